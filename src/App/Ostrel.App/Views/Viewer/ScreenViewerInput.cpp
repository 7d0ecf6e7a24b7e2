// The remote pointer, the input mode, the key combinations and the sound
// controls of the screen viewer view.
#include "ScreenViewerView.h"

#include "App/Ostrel.App/Views/Viewer/PhysicalKeys.h"
#include "App/Ostrel.App/Views/Viewer/RemoteInput.h"
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"
#include "App/Ostrel.App/Views/Viewer/ScreensPanel.h"
#include "App/Ostrel.App/Views/Viewer/ViewerParts.h"
#include "common/Tasks.h"
#include "localization/CurrentLanguage.h"

#include <QKeyEvent>
#include <QPixmap>

#include <cmath>
#include <cstring>
#include <utility>

namespace Ostrel::App::Views {

namespace {

using ViewerParts::Text;
using ViewerParts::Checked;

// 96 dpi.
constexpr int DotsPerMeter = 3780;

} // namespace

// Connects the controls that exist, as a layout may lack some of them. The pointer timer and the
// input object must exist already, since they are used without a test.
void ScreenViewerView::WireInput()
{
    if (m_inputBox)
        connect(m_inputBox, SIGNAL(checkedChanged()), this, SLOT(OnInputToggled()));
    if (m_audioSwitch)
        connect(m_audioSwitch, SIGNAL(checkedChanged()), this, SLOT(OnAudioToggled()));
    if (m_volumeSlider)
        connect(m_volumeSlider, SIGNAL(valueChanged()), this, SLOT(OnVolumeChanged()));
    if (m_menuBackground)
        connect(m_menuBackground, SIGNAL(triggered()), this, SLOT(OnBackgroundPicked()));
    for (QQuickItem* item : { m_keyWindows.data(), m_keyDesktop.data(), m_keyRun.data(), m_keyExplorer.data(),
             m_keyAltTab.data(), m_keyTaskManager.data() })
        if (item)
            connect(item, SIGNAL(triggered()), this, SLOT(OnKeyPicked()));
    // The timer is needed besides the movement signal: a local move stops being recent merely
    // because time passes, and no event announces that.
    connect(m_pointerTimer.get(), &IUiTimer::Tick, this, &ScreenViewerView::UpdatePointer);
    connect(m_input.get(), &RemoteInput::LocalPointerMoved, this, &ScreenViewerView::UpdatePointer);
    if (auto* panel = qobject_cast<ScreensPanel*>(m_screenArea.data()))
        connect(panel, &ScreensPanel::LaidOut, this, &ScreenViewerView::UpdatePointer);
    // What is set from here no longer follows the layout's own texts.
    connect(&Localization::CurrentLanguage::Instance(), &Localization::CurrentLanguage::Changed, this, [this] {
        UpdateInputMode();
        UpdateAudio();
        ShowKeyWindowsText();
    });
    // The signals above only tell of changes, so the starting state is shown once by hand.
    UpdateInputMode();
    UpdateAudio();
}

// The pointer

void ScreenViewerView::ApplyShape(const Contracts::Screen::PointerShape& shape)
{
    // Widened before multiplying so that large sizes do not overflow an int. A shape of 32 by 32
    // has rows of 128 bytes and needs at least 4096 in all.
    const qsizetype rowBytes = qsizetype(shape.Width) * 4;
    // The reader bounds the shape; a malformed one still never reads past its bytes.
    if (shape.Width <= 0 || shape.Height <= 0 || shape.Bgra.size() < rowBytes * shape.Height)
        return;
    // Blue, green, red, alpha in memory: a 32-bit ARGB word on this byte order.
    QImage bitmap(shape.Width, shape.Height, QImage::Format_ARGB32);
    // QImage is null when its memory could not be allocated, and the previous pointer then stays
    // in use.
    if (bitmap.isNull())
        return;
    bitmap.setDotsPerMeterX(DotsPerMeter);
    bitmap.setDotsPerMeterY(DotsPerMeter);
    for (int row = 0; row < shape.Height; ++row)
        std::memcpy(bitmap.scanLine(row), shape.Bgra.constData() + row * rowBytes, size_t(rowBytes));
    // Built while the bitmap still holds its pixels, as it is moved into the member further down.
    QCursor cursor(QPixmap::fromImage(bitmap), shape.HotX, shape.HotY);

    // The surfaces let go of the previous ones before these go.
    std::optional<QCursor> previousCursor = std::exchange(m_pointerCursor, std::move(cursor));
    QImage previousBitmap = std::exchange(m_pointerBitmap, std::move(bitmap));
    m_pointerShape = shape;
    UpdatePointer();
}

// Recomputes the pointer on all surfaces from the current state, so the timer, local moves, layout
// changes and new shapes can all call it in any order.
void ScreenViewerView::UpdatePointer()
{
    const bool control = Checked(m_inputBox) && m_session;
    // True while the last local move is younger than the span. Exactly at the span it no longer
    // counts.
    const bool recent = m_time->Now() - m_input->LastLocalMove() < PointerHideSpan;
    const ScreenSurface* over = control ? m_input->PointerOver() : nullptr;
    for (ScreenSurface* surface : AllSurfaces()) {
        const int index = surface->ScreenIndex();
        // The index is checked before it reaches the array. A surface without a valid screen gets
        // no position.
        const std::optional<Contracts::Screen::PointerPosition> position
            = index >= 0 && index < MaxScreens ? m_pointerPositions[index] : std::nullopt;
        const bool here = over == surface;
        // The local cursor takes the remote shape only on the surface under it, with control on
        // and the remote pointer visible. In all other cases the surface goes back to its normal
        // cursor.
        if (here && m_pointerCursor && position && position->Visible)
            surface->setCursor(*m_pointerCursor);
        else
            surface->unsetCursor();
        surface->ShowPointer(position, m_pointerShape, m_pointerBitmap, here && recent);
    }
}

// The input mode

void ScreenViewerView::OnInputToggled()
{
    const bool on = Checked(m_inputBox);
    // Set only when it differs, so that two boxes kept in step do not go on triggering each other.
    if (m_floatingInputBox && Checked(m_floatingInputBox) != on)
        m_floatingInputBox->setProperty("checked", on);
    if (on) {
        m_input->HideGuide();
    } else {
        // Held keys are released before SetControl turns control off below, so that none stays
        // down on the remote side. The pending copy goes too, in line with OfferClientCopy, which
        // refuses copies while the box is off.
        m_input->ReleaseAll();
        WithdrawClientCopy();
    }
    if (m_session)
        m_session->SetControl(on);
    UpdateInputMode();
    UpdatePointer();
    FocusScreen();
}

void ScreenViewerView::UpdateInputMode()
{
    const bool guide = m_session && m_session->SupportsGuide();
    const bool guiding = IsGuiding();
    const QString kind = guiding ? QStringLiteral("pointeur") : QStringLiteral("souris");
    // Guiding in progress comes first, then a session that could guide, then plain input.
    const QString tip = guiding ? Text("GuideModeTip") : guide ? Text("InputGuideTip") : Text("InputTip");
    for (QQuickItem* box : { m_inputBox.data(), m_floatingInputBox.data() }) {
        if (!box)
            continue;
        box->setProperty("iconKind", kind);
        box->setProperty("toolTip", tip);
    }
    if (m_menuInput)
        m_menuInput->setProperty("toolTip", guide ? Text("InputGuideMenuTip") : Text("InputMenuTip"));
    UpdateAnnotationMode();
}

// Keys

void ScreenViewerView::OnKeyPicked()
{
    const QObject* item = sender();
    QStringList codes;
    // The codes name physical keys, so they do not depend on the local keyboard layout. Modifiers
    // stand before the key they apply to.
    if (item == m_keyWindows)
        codes = { QStringLiteral("MetaLeft") };
    else if (item == m_keyDesktop)
        codes = { QStringLiteral("MetaLeft"), QStringLiteral("KeyD") };
    else if (item == m_keyRun)
        codes = { QStringLiteral("MetaLeft"), QStringLiteral("KeyR") };
    else if (item == m_keyExplorer)
        codes = { QStringLiteral("MetaLeft"), QStringLiteral("KeyE") };
    else if (item == m_keyAltTab)
        codes = { QStringLiteral("AltLeft"), QStringLiteral("Tab") };
    else if (item == m_keyTaskManager)
        codes = { QStringLiteral("ControlLeft"), QStringLiteral("ShiftLeft"), QStringLiteral("Escape") };
    else
        return;
    m_input->SendCombo(codes);
    FocusScreen();
}

// Returns true when the key was used up here, and false to let it take its normal course.
bool ScreenViewerView::OnWindowKeyDown(QKeyEvent* event)
{
    // The local system never lets Ctrl+Alt+Delete through: End stands in for it.
    const Qt::KeyboardModifiers held = event->modifiers();
    if (!m_shown || !m_secureAttention || !held.testFlag(Qt::ControlModifier) || !held.testFlag(Qt::AltModifier)
        || PhysicalKeys::ToW3CCode(event->nativeScanCode()) != QStringLiteral("End"))
        return false;
    event->accept();
    // Ctrl and Alt are physically down at this point and may already have been sent, so they are
    // released before the secure attention request goes out.
    m_input->ReleaseAll();
    FireAndForget(SendSecureAttentionAsync(), QStringLiteral("screen viewer"));
    return true;
}

// Keeps the Super key and Alt+Tab and hides the other combinations for a Linux agent. The
// background item is hidden as well, and ShowBackgroundItem can bring it back, so that one has to
// be called afterwards.
void ScreenViewerView::SetLinuxAgent(bool value)
{
    m_linuxAgent = value;
    ShowKeyWindowsText();
    for (QQuickItem* item :
        { m_keyDesktop.data(), m_keyRun.data(), m_keyExplorer.data(), m_keyTaskManager.data(), m_menuBackground.data() })
        if (item)
            item->setVisible(!value);
}

void ScreenViewerView::ShowKeyWindowsText()
{
    if (m_keyWindows)
        m_keyWindows->setProperty("text", m_linuxAgent ? Text("KeySuper") : Text("KeyWindows"));
}

// A Linux desktop may have no plain background to offer.
void ScreenViewerView::ShowBackgroundItem()
{
    // For other agents the visibility set by SetLinuxAgent stands.
    if (m_linuxAgent && m_menuBackground)
        m_menuBackground->setVisible(m_session && m_session->SupportsPlainBackground());
}

void ScreenViewerView::OnBackgroundPicked()
{
    ViewerChoices& choices = Choices();
    // The choice is flipped even without a session, so it is kept in the view's choices and not
    // lost.
    choices.PlainBackground = !choices.PlainBackground;
    if (m_session)
        m_session->SetPlainBackground(choices.PlainBackground);
    FocusScreen();
}

// Sound

void ScreenViewerView::OnAudioToggled()
{
    if (m_session)
        m_session->SetAudio(Checked(m_audioSwitch));
    UpdateAudio();
}

void ScreenViewerView::OnVolumeChanged()
{
    if (!m_volumeSlider)
        return;
    // The slider runs in percent and the session takes a fraction: 45 is stored as 45 and sent as
    // 0.45. The value is not rounded here, only for display.
    const double value = m_volumeSlider->property("value").toDouble();
    Choices().Volume = value;
    if (m_session)
        m_session->SetVolume(value / 100.0);
    UpdateAudio();
}

void ScreenViewerView::UpdateAudio()
{
    const bool on = Checked(m_audioSwitch);
    // The default rounding mode: ties go to the even neighbour.
    const int level = m_volumeSlider ? int(std::nearbyint(m_volumeSlider->property("value").toDouble())) : 0;
    // Being off wins over the level. The rounded level decides the rest: 66.5 goes to the even 66
    // and gives "son-2", while 0.5 goes to 0 and gives "son-0".
    const QString kind = !on   ? QStringLiteral("son-coupe")
        : level >= 67          ? QStringLiteral("son-3")
        : level >= 34          ? QStringLiteral("son-2")
        : level >= 1           ? QStringLiteral("son-1")
                               : QStringLiteral("son-0");
    if (m_audioButton) {
        m_audioButton->setProperty("iconKind", kind);
        m_audioButton->setProperty("tipText", on ? Text("AudioTip") : Text("AudioMutedTip"));
    }
    if (m_volumeIcon)
        m_volumeIcon->setProperty("kind", kind);
    if (m_volumeLabel)
        m_volumeLabel->setProperty("text", QString::number(level) + QStringLiteral(" %"));
    // Disabling the slider leaves its value alone, so the same level is back when the sound is
    // switched on again.
    if (m_volumeSlider)
        m_volumeSlider->setEnabled(on);
}

} // namespace Ostrel::App::Views
