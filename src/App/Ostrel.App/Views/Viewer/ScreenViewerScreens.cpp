// The screen viewer's screens: which monitors the main area shows, detached
// screens, fit or actual size, image quality and full screen.
#include "ScreenViewerView.h"

#include "App/Ostrel.App/Views/Viewer/DetachedScreenWindow.h"
#include "App/Ostrel.App/Views/Viewer/IScreenViewerHost.h"
#include "App/Ostrel.App/Views/Viewer/ProgramClosing.h"
#include "App/Ostrel.App/Views/Viewer/RemoteInput.h"
#include "App/Ostrel.App/Views/Viewer/ScreenAnnotations.h"
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"
#include "App/Ostrel.App/Views/Viewer/ScreensPanel.h"
#include "App/Ostrel.App/Views/Viewer/ViewerParts.h"
#include "common/Tasks.h"
#include "common/Trace.h"
#include "localization/CompositeFormat.h"

#include <QQmlEngine>
#include <QVariant>

#include <algorithm>
#include <array>

namespace Ostrel::App::Views {

namespace {

using ViewerParts::Text;

// QQuickScrollBar::Policy
constexpr int ScrollBarAsNeeded = 0;
constexpr int ScrollBarAlwaysOff = 1;

} // namespace

void ScreenViewerView::WireScreens()
{
    if (m_screenPicker)
        connect(m_screenPicker, SIGNAL(currentIndexChanged()), this, SLOT(OnPickerChanged()));
    if (m_detachButton)
        connect(m_detachButton, SIGNAL(clicked()), this, SLOT(DetachSelected()));
    if (m_fullScreenButton)
        connect(m_fullScreenButton, SIGNAL(clicked()), this, SLOT(EnterFullScreen()));
    if (m_exitFullScreenButton)
        connect(m_exitFullScreenButton, SIGNAL(clicked()), this, SLOT(ExitFullScreen()));
    connect(m_floatingBarTimer.get(), &IUiTimer::Tick, this, &ScreenViewerView::HideFloatingBar);
    // No layout may have arrived yet; RebuildScreens then makes one surface, for screen 0.
    RebuildScreens();
}

// An empty result stands for the view of all screens, in which m_selectedScreen has no meaning.
std::optional<int> ScreenViewerView::SelectedScreen() const
{
    if (!m_singleScreen)
        return std::nullopt;
    return m_selectedScreen;
}

// Surfaces for the main area and for detached windows are both made here, so that none misses its
// input handling. m_input has to exist by then, while the annotations are optional.
ScreenSurface* ScreenViewerView::MakeSurface(int screen, QQuickItem* parent)
{
    auto* surface = new ScreenSurface(screen, parent);
    m_input->Attach(surface);
    if (m_annotations)
        m_annotations->Attach(surface);
    return surface;
}

// Takes over a new list of monitors: filters it, stores it, corrects the selection, closes
// detached windows whose screen has gone and rebuilds the rest. The list is stored before the
// later steps, because they read m_screens.
void ScreenViewerView::OnLayoutChanged(const QList<Contracts::Screen::ScreenInfo>& screens)
{
    QList<Contracts::Screen::ScreenInfo> kept;
    std::array<bool, MaxScreens> seen {};
    for (const Contracts::Screen::ScreenInfo& screen : screens) {
        // The range is tested before the index is used on the array. Of two entries with the same
        // index the first is kept: 1, 0, 1 leaves two screens.
        if (screen.Index < 0 || screen.Index >= MaxScreens || seen[screen.Index])
            continue;
        seen[screen.Index] = true;
        kept.append(screen);
    }
    // In index order, so that a picker position is the screen's index.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.Index < b.Index; });
    m_screens = kept;
    if (!m_session || !m_session->SupportsGuide())
        m_input->HideGuide();
    ShowBackgroundItem();
    // The layout says whether the agent draws the guide pointer.
    UpdateInputMode();
    const int count = int(m_screens.size());
    // With screen 2 selected and two screens left, the selection falls back to screen 0.
    if (m_singleScreen && m_selectedScreen >= count)
        m_selectedScreen = 0;
    // Closing takes the window out of the map and rebuilds.
    std::vector<int> keys;
    for (const auto& [index, window] : m_detachedWindows)
        keys.push_back(index);
    // The indexes were copied because closing a window erases its map entry, which would break a
    // loop over the map itself. For the same reason each one is looked up again before use.
    // Windows of screens that still exist stay open.
    for (int index : keys) {
        if (index < count)
            continue;
        const auto found = m_detachedWindows.find(index);
        if (found != m_detachedWindows.end() && found->second)
            ProgramClosing::Close(found->second);
    }
    RebuildScreens();
}

// Brings the main area, the picker, the detach button and the screens menu in line with m_screens,
// the selection and the detached windows. Code that changes one of these calls it afterwards.
void ScreenViewerView::RebuildScreens()
{
    const int count = int(m_screens.size());
    const bool several = count > 1;
    // At least one, so that the main area has a surface for screen 0 while the layout is still
    // empty.
    const int n = std::max(count, 1);

    QList<int> wanted;
    // A selected screen is shown in the main area even if it is detached as well; the view of all
    // screens leaves detached ones out.
    if (m_singleScreen) {
        wanted.append(m_selectedScreen);
    } else {
        for (int index = 0; index < n; ++index)
            if (!m_detachedWindows.contains(index))
                wanted.append(index);
    }
    auto* panel = qobject_cast<ScreensPanel*>(m_screenArea.data());
    if (panel) {
        QList<int> current;
        for (ScreenSurface* surface : panel->Surfaces())
            current.append(surface->ScreenIndex());
        // Surfaces are made anew only when the set of screens differs. A layout that changes
        // nothing but labels or sizes keeps them.
        if (current != wanted) {
            for (ScreenSurface* surface : panel->Surfaces()) {
                // Leaves the panel's item tree at once, while the object itself lives on until the
                // event loop runs, in case one of its own events led here.
                surface->setParentItem(nullptr);
                surface->deleteLater();
            }
            for (int index : wanted)
                MakeSurface(index, panel);
            // The overlay comes back for new surfaces only while no frame has been shown.
            if (m_overlay && m_framesShown.load() == 0)
                m_overlay->setProperty("shown", true);
        }
        panel->SetScreens(m_screens);
        panel->polish();
    }

    if (m_screenPicker) {
        // Setting the model or the index makes the picker emit currentIndexChanged. Without this
        // flag OnPickerChanged would take that for a pick, change the selection and rebuild again
        // from within.
        m_suppressPickerEvents = true;
        QStringList items;
        if (several) {
            for (const Contracts::Screen::ScreenInfo& screen : m_screens) {
                const QString label = screen.Label();
                items.append(m_detachedWindows.contains(screen.Index)
                        ? Localization::CompositeFormat(Text("ScreenDetached"), { label }).value_or(label)
                        : label);
            }
            items.append(Text("AllScreens"));
        }
        // A pick from the open list keeps its entries: refilled, the list
        // would drop the entry that is still announcing the pick.
        if (m_screenPicker->property("model").toStringList() != items)
            m_screenPicker->setProperty("model", items);
        // The labels take positions 0 to n - 1 and the entry for all screens follows at n: with
        // three screens that is position 3. With one screen the list is empty and the index -1.
        m_screenPicker->setProperty("currentIndex", several ? (m_singleScreen ? m_selectedScreen : n) : -1);
        m_suppressPickerEvents = false;
        m_screenPicker->setVisible(several);
    }
    if (m_detachButton)
        m_detachButton->setVisible(several && m_singleScreen);
    RebuildScreensMenu(n);
    ShowScreens();
}

// The count is at least 1, as RebuildScreens passes it. Old items are cleared even when the menu
// ends up hidden, so none is left over from a larger layout.
void ScreenViewerView::RebuildScreensMenu(int count)
{
    if (!m_menuScreens)
        return;
    m_menuScreens->setProperty("entryVisible", count > 1);
    QMetaObject::invokeMethod(m_menuScreens, "clearScreens");
    if (count < 2)
        return;
    // Same numbering as the picker: the position after the last screen means all screens.
    const int checked = m_singleScreen ? m_selectedScreen : count;
    QStringList labels;
    for (const Contracts::Screen::ScreenInfo& screen : m_screens)
        labels.append(screen.Label());
    labels.append(Text("AllScreens"));
    for (int position = 0; position < labels.size(); ++position) {
        QVariant made;
        QMetaObject::invokeMethod(m_menuScreens, "addScreen", Q_RETURN_ARG(QVariant, made),
            Q_ARG(QVariant, labels[position]), Q_ARG(QVariant, position == checked));
        auto* item = made.value<QObject*>();
        if (!item)
            continue;
        connect(item, SIGNAL(triggered()), this, SLOT(OnScreenItemPicked()));
        // OnScreenItemPicked reads this back, as the triggered signal carries no position.
        item->setProperty("screenPosition", position);
    }
}

// Goes through the picker, whose index change then leads to OnPickerChanged; the selection is thus
// changed in one place. Picking the position already current changes no index and so does nothing.
void ScreenViewerView::OnScreenItemPicked()
{
    const QVariant position = sender() ? sender()->property("screenPosition") : QVariant();
    if (m_screenPicker && position.isValid())
        m_screenPicker->setProperty("currentIndex", position.toInt());
}

void ScreenViewerView::OnPickerChanged()
{
    if (m_suppressPickerEvents || !m_screenPicker)
        return;
    const int position = m_screenPicker->property("currentIndex").toInt();
    if (position < 0)
        return;
    // With two screens, positions 0 and 1 select one screen and position 2 selects all. A negative
    // position, meaning no entry, was turned away above.
    if (position < m_screens.size()) {
        m_singleScreen = true;
        m_selectedScreen = position;
    } else {
        m_singleScreen = false;
        m_selectedScreen = 0;
    }
    RebuildScreens();
    FocusScreen();
}

// Opens the selected screen in a window of its own, or brings that window forward if there is one,
// then moves the main area on to the screens that remain. Does nothing in the view of all screens,
// with a single screen, or while closing.
void ScreenViewerView::DetachSelected()
{
    const int count = int(m_screens.size());
    if (!m_singleScreen || count < 2 || m_closing)
        return;
    const int index = m_selectedScreen;
    QPointer<QWindow> window = DetachedWindow(index);
    if (!window) {
        // Tested before the surface is made, so that leaving here has nothing to clean up.
        QQmlEngine* engine = qmlEngine(this);
        if (!engine)
            return;
        const auto label = m_screens.value(index).Label();
        // Made without a parent item, so if creating the window throws, it has to be deleted by
        // hand below.
        ScreenSurface* surface = MakeSurface(index, nullptr);
        std::unique_ptr<DetachedScreenWindow> made;
        try {
            made = DetachedScreenWindow::Create(*engine, m_title + QStringLiteral(" — ") + label, surface);
        } catch (const std::exception& error) {
            delete surface;
            Trace(QStringLiteral("Écran détaché : "), error);
            return;
        }
        // From here on no smart pointer owns the window; the Closed handler below deletes it.
        DetachedScreenWindow* detached = made.release();
        window = detached;
        connect(detached, &QWindow::activeChanged, this, [this, detached] {
            // Coming to a detached screen is coming back to the viewer.
            if (detached->isActive())
                FireAndForget(SendLocalClipboardAsync(), QStringLiteral("screen viewer"));
            else
                m_input->ReleaseAll();
        });
        connect(detached, &DetachedScreenWindow::Closed, this, [this, index, detached] {
            const auto found = m_detachedWindows.find(index);
            // Acts only if the map still holds this very window. A second Closed signal, or a
            // newer window for the same screen, is left alone.
            if (found == m_detachedWindows.end() || found->second != detached)
                return;
            // Erased before RebuildScreens, which reads the map to decide which screens the main
            // area shows and which labels are marked as detached. deleteLater is used because the
            // window is still emitting its signal.
            m_detachedWindows.erase(found);
            if (QPointer<ScreenSurface> surface = m_detachedSurfaces[index])
                surface->deleteLater();
            m_detachedSurfaces.erase(index);
            detached->deleteLater();
            if (!m_released)
                RebuildScreens();
        });
        // Registered before the count of remaining screens and the rebuild below, as both consult
        // this map.
        m_detachedWindows[index] = detached;
        m_detachedSurfaces[index] = surface;
        detached->show();
    }
    window->raise();
    window->requestActivate();

    QList<int> remaining;
    for (int screen = 0; screen < count; ++screen)
        if (!m_detachedWindows.contains(screen))
            remaining.append(screen);
    // With two screens and screen 0 detached, screen 1 remains and is selected. With three, two
    // remain and the view switches to all. If none remains the selection stays, and the screen is
    // then shown both here and in its window.
    if (remaining.size() == 1) {
        m_singleScreen = true;
        m_selectedScreen = remaining.first();
    } else if (remaining.size() >= 2) {
        m_singleScreen = false;
        m_selectedScreen = 0;
    }
    RebuildScreens();
}

// Null both when no window was opened for the screen and when the window has been destroyed, since
// the map holds guarded pointers.
QWindow* ScreenViewerView::DetachedWindow(int screen) const
{
    const auto found = m_detachedWindows.find(screen);
    return found == m_detachedWindows.end() ? nullptr : found->second.data();
}

QList<ScreenSurface*> ScreenViewerView::AllSurfaces() const
{
    QList<ScreenSurface*> surfaces;
    if (auto* panel = qobject_cast<ScreensPanel*>(m_screenArea.data()))
        surfaces = panel->Surfaces();
    for (const auto& [index, surface] : m_detachedSurfaces)
        if (surface)
            surfaces.append(surface);
    return surfaces;
}

// Can return two surfaces for one screen: the main area and a detached window may show it at the
// same time.
QList<ScreenSurface*> ScreenViewerView::SurfacesOf(int screen) const
{
    QList<ScreenSurface*> surfaces;
    for (ScreenSurface* surface : MainSurfaces())
        if (surface->ScreenIndex() == screen)
            surfaces.append(surface);
    const auto found = m_detachedSurfaces.find(screen);
    if (found != m_detachedSurfaces.end() && found->second)
        surfaces.append(found->second);
    return surfaces;
}

// Stores the choice first, so that it holds even when the scroll area or the panel is missing.
// When fitting, the scroll bars are switched off and disabled; at actual size they appear as
// needed. The focus flag is false when the view is being wired and true for a pick.
void ScreenViewerView::SetActualSize(bool actual, bool focus)
{
    Choices().ActualSize = actual;
    if (m_screenScroll) {
        for (const char* name : { "HorizontalScrollBar", "VerticalScrollBar" }) {
            if (QObject* bar = m_screenScroll->findChild<QObject*>(QLatin1String(name))) {
                bar->setProperty("policy", actual ? ScrollBarAsNeeded : ScrollBarAlwaysOff);
                bar->setProperty("enabled", actual);
            }
        }
    }
    if (auto* panel = qobject_cast<ScreensPanel*>(m_screenArea.data())) {
        panel->SetActualSize(actual);
        panel->polish();
    }
    if (focus)
        FocusScreen();
}

void ScreenViewerView::OnFitWindowPicked()
{
    SetActualSize(false, true);
}

void ScreenViewerView::OnActualSizePicked()
{
    SetActualSize(true, true);
}

// The automatic text also covers 0 and numbers outside the known range.
QString ScreenViewerView::QualityNotice(int quality)
{
    switch (quality) {
    case 1:
        return Text("QualitySpeedNotice");
    case 2:
        return Text("QualityQualityNotice");
    default:
        return Text("QualityAutomaticNotice");
    }
}

// The choice is stored and announced even without a session, in which case nothing is sent.
void ScreenViewerView::SetQuality(int quality)
{
    Choices().Quality = quality;
    if (m_session)
        m_session->SetQuality(quality);
    ShowNotice(QualityNotice(quality));
    FocusScreen();
}

void ScreenViewerView::OnQualityPicked()
{
    QObject* item = sender();
    if (item == m_menuQualitySpeed)
        SetQuality(1);
    else if (item == m_menuQualityQuality)
        SetQuality(2);
    else if (item == m_menuQualityAutomatic)
        SetQuality(0);
}

// Sets m_fullScreen, which EnterFullScreen and ExitFullScreen just read: they ask the host and
// leave the state to this method. The toolbar gives way to the floating bar in full screen.
void ScreenViewerView::ApplyFullScreen(bool on)
{
    m_fullScreen = on;
    if (m_toolbar)
        m_toolbar->setVisible(!on);
    if (on) {
        ShowFloatingBar();
    } else {
        // Stopped so that no tick follows after full screen has ended.
        m_floatingBarTimer->Stop();
        if (m_floatingBar)
            m_floatingBar->setVisible(false);
    }
}

void ScreenViewerView::EnterFullScreen()
{
    if (m_fullScreen || !m_host)
        return;
    m_host->SetFullScreen(this, true);
    FocusScreen();
}

void ScreenViewerView::ExitFullScreen()
{
    if (!m_fullScreen || !m_host)
        return;
    m_host->SetFullScreen(this, false);
    FocusScreen();
}

void ScreenViewerView::OnHostPointerMoved(QPointF position)
{
    // Kept outside full screen as well, because HideFloatingBar needs the last position even if
    // the pointer hasn't moved since the switch.
    m_hostPointer = position;
    if (!m_fullScreen)
        return;
    if (position.y() <= 4) {
        ShowFloatingBar();
        return;
    }
    // The hiding delay starts once the pointer is more than 24 below the bar: for a bar at 0 with
    // a height of 40, beyond 64. A running timer is left alone, since restarting it at every move
    // would put off the hiding for as long as the pointer moves.
    if (m_floatingBar && m_floatingBar->isVisible()
        && position.y() > m_floatingBar->y() + m_floatingBar->height() + 24 && !m_floatingBarTimer->IsRunning())
        m_floatingBarTimer->Start(FloatingBarDelay);
}

// Each call restarts the full delay, so the bar stays while the pointer keeps moving along the top
// edge.
void ScreenViewerView::ShowFloatingBar()
{
    if (m_floatingBar)
        m_floatingBar->setVisible(true);
    m_floatingBarTimer->Stop();
    m_floatingBarTimer->Start(FloatingBarDelay);
}

// Runs at the timer's tick. With the pointer on the bar, the bar stays and the timer is left
// stopped; OnHostPointerMoved starts it again when the pointer has moved far enough below. If no
// position is known yet, the bar is hidden.
void ScreenViewerView::HideFloatingBar()
{
    m_floatingBarTimer->Stop();
    if (!m_floatingBar)
        return;
    const QRectF bar(m_floatingBar->position(), m_floatingBar->size());
    if (m_hostPointer && bar.contains(*m_hostPointer))
        return;
    m_floatingBar->setVisible(false);
}

} // namespace Ostrel::App::Views
