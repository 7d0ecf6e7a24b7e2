/*
 * Builds the viewer's resolution menu from the sizes the session knows, passes a pick on to the
 * session and shows the outcome as a notice. RebuildResolutionMenu fills m_resolutionEntries and
 * m_resolutionsShown, and FillResolutionMenu turns the entries into items that carry their
 * position. PickResolution uses that position to find the entry again, so entries and items have
 * to be replaced together. A change is answered later, through the signal that WireResolution
 * connects: one notice says it is under way, another tells how it ended.
 */
#include "ScreenViewerView.h"
#include "App/Ostrel.App.Core/UiThread/ScreenViewerOnUi.h"
#include "App/Ostrel.App.Core/Viewer/ResolutionFit.h"
#include "localization/CompositeFormat.h"
#include "localization/ReceivedTexts.h"
#include "localization/TextCatalog.h"

#include <QMetaObject>
#include <QQuickWindow>

#include <cmath>
#include <limits>

namespace Ostrel::App::Views {

using Contracts::Screen::ResolutionResult;
using Contracts::Screen::ScreenResolutions;
using Contracts::Screen::ScreenSize;

namespace {

// The prefix is added here, so Text("Changed") looks up ResolutionTexts.Changed.
QString Text(const char* key)
{
    return Localization::TextCatalog::Get(QStringLiteral("ResolutionTexts.") + QLatin1String(key));
}

QString Text(const char* key, const QVariantList& args)
{
    // If the values can't be put into the format, the bare format is shown rather than an empty
    // notice.
    const QString format = Text(key);
    return Localization::CompositeFormatValues(format, args).value_or(format);
}

} // namespace

// Turns a length in window units into whole device pixels, rounded down so that the result doesn't
// exceed the space there is: 1001 at a scale of 1.25 is 1251.25 and gives 1251. NaN gives 0, and
// values beyond the integer range are clamped, because casting them would be undefined behaviour.
std::int32_t ScreenViewerView::DevicePixels(double length, double scale)
{
    const double product = std::floor(length * scale);
    if (std::isnan(product))
        return 0;
    if (product >= 2147483648.0)
        return std::numeric_limits<std::int32_t>::max();
    if (product <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(product);
}

void ScreenViewerView::WireResolution(Session* session)
{
    // The adapter must already belong to this session when this is called; otherwise nothing is
    // connected and results go unseen.
    if (!m_sessionEvents || m_sessionEvents->Viewer() != session)
        return;
    // The adapter brings the result over to the UI thread; a replaced
    // session's result is dropped.
    connect(m_sessionEvents.get(), &Core::ScreenViewerOnUi::ResolutionChanged, this,
        [this](Session* from, const ResolutionResult& result) {
            if (from == m_session.get())
                ShowResolutionResult(result);
        });
}

void ScreenViewerView::RebuildResolutionMenu()
{
    QList<ScreenResolutions> known;
    if (m_session) {
        QList<std::int32_t> screens;
        // One selected screen gives one number, the view of all screens gives every index of the
        // layout. Screens whose resolutions the session doesn't know are left out below.
        if (const std::optional<int> single = SelectedScreen())
            screens.append(*single);
        else
            for (const Contracts::Screen::ScreenInfo& screen : m_screens)
                screens.append(screen.Index);
        for (std::int32_t screen : screens)
            if (std::optional<ScreenResolutions> resolutions = m_session->ResolutionsOf(screen))
                known.append(*resolutions);
    }
    // Cleared before the early return, so that a late pick from an old item finds no entry.
    m_resolutionEntries.clear();
    m_resolutionsShown.clear();
    if (m_menuResolution)
        m_menuResolution->setProperty("entryVisible", !known.isEmpty());
    if (known.isEmpty()) {
        FillResolutionMenu(m_menuResolution, {}, -1);
        return;
    }

    // The remote modes are in pixels, so the video area is converted too: 1000 units wide at a
    // scale of 1.5 counts as 1500. Without a window the scale is 1, without a video area the size
    // is 0.
    const double scale = m_window ? m_window->effectiveDevicePixelRatio() : 1.0;
    const std::int32_t width = DevicePixels(m_videoHost ? m_videoHost->width() : 0.0, scale);
    const std::int32_t height = DevicePixels(m_videoHost ? m_videoHost->height() : 0.0, scale);
    for (const ScreenResolutions& resolutions : known)
        m_resolutionsShown[resolutions.Screen] = resolutions;

    // A single screen has its entries directly in the menu. In the view of all screens each known
    // one gets a submenu, even if it is the only one known, so that its label tells which screen
    // is meant.
    if (SelectedScreen() || m_screens.size() <= 1) {
        m_resolutionEntries = ResolutionItems(known.first(), width, height);
    } else {
        for (const ScreenResolutions& resolutions : known) {
            ResolutionEntry screen;
            screen.Kind = ResolutionEntry::EntryKind::Screen;
            screen.Screen = resolutions.Screen;
            for (const Contracts::Screen::ScreenInfo& info : m_screens) {
                if (info.Index == resolutions.Screen) {
                    screen.Text = info.Label();
                    break;
                }
            }
            screen.Items = ResolutionItems(resolutions, width, height);
            m_resolutionEntries.append(screen);
        }
    }
    FillResolutionMenu(m_menuResolution, m_resolutionEntries, -1);
}

// The order is modes, separator, fit, original. With three modes the fit entry is at position 4
// and the original at 5; the separator counts, because picks are resolved by position.
QList<ResolutionEntry> ScreenViewerView::ResolutionItems(
    const ScreenResolutions& resolutions, std::int32_t windowWidth, std::int32_t windowHeight) const
{
    QList<ResolutionEntry> items;
    // The screen number keeps the check marks of two screens in separate groups.
    const QString group = QStringLiteral("resolution") + QString::number(resolutions.Screen);
    for (const ScreenSize& mode : resolutions.Modes) {
        ResolutionEntry item;
        item.Text = mode.ToString();
        item.Group = group;
        item.Checked = mode == resolutions.Current;
        item.Screen = resolutions.Screen;
        item.Size = mode;
        items.append(item);
    }
    ResolutionEntry separator;
    separator.Kind = ResolutionEntry::EntryKind::Separator;
    separator.Screen = resolutions.Screen;
    items.append(separator);

    ResolutionEntry fit;
    fit.Kind = ResolutionEntry::EntryKind::FitWindow;
    fit.Screen = resolutions.Screen;
    fit.Size = Core::Realtime::ResolutionFit::Choose(resolutions.Modes, windowWidth, windowHeight);
    fit.Text = fit.Size ? Text("FitWindow", { fit.Size->ToString() }) : Text("FitWindowNone");
    // Disabled when no mode was chosen, and also when the chosen one is already in use.
    fit.Enabled = fit.Size && *fit.Size != resolutions.Current;
    fit.ToolTip = Text("FitWindowTip");
    items.append(fit);

    ResolutionEntry original;
    original.Kind = ResolutionEntry::EntryKind::Original;
    original.Screen = resolutions.Screen;
    original.Size = resolutions.Original;
    original.Text = resolutions.Original ? Text("Original", { resolutions.Original->ToString() })
                                         : Text("OriginalUnchanged");
    original.Enabled = resolutions.Original.has_value();
    original.ToolTip = Text("OriginalTip");
    items.append(original);
    return items;
}

// A negative top means the menu itself, otherwise it is the position of the screen whose submenu
// is filled. The submenu was just made by addEntry, so only the outer menu is cleared.
void ScreenViewerView::FillResolutionMenu(QObject* menu, const QList<ResolutionEntry>& entries, int top)
{
    if (!menu)
        return;
    if (top < 0)
        QMetaObject::invokeMethod(menu, "clearEntries");
    for (int position = 0; position < entries.size(); ++position) {
        const ResolutionEntry& entry = entries[position];
        QVariant made;
        // Found by name and argument types at run time. A changed signature on the menu's side
        // would go unnoticed by the compiler and leave the entry out, as made stays empty.
        QMetaObject::invokeMethod(menu, "addEntry", Q_RETURN_ARG(QVariant, made),
            Q_ARG(QVariant, static_cast<int>(entry.Kind)), Q_ARG(QVariant, entry.Text), Q_ARG(QVariant, entry.ToolTip),
            Q_ARG(QVariant, entry.Group), Q_ARG(QVariant, entry.Checked), Q_ARG(QVariant, entry.Enabled));
        auto* item = made.value<QObject*>();
        if (!item)
            continue;
        if (entry.Kind == ResolutionEntry::EntryKind::Screen) {
            FillResolutionMenu(item, entry.Items, position);
            continue;
        }
        if (entry.Kind == ResolutionEntry::EntryKind::Separator)
            continue;
        // Position 4 of the menu itself is stored as 4 and -1; position 2 in the second screen's
        // submenu as 1 and 2.
        item->setProperty("entryTop", top < 0 ? position : top);
        item->setProperty("entrySub", top < 0 ? -1 : position);
        connect(item, SIGNAL(triggered()), this, SLOT(OnResolutionItemPicked()));
    }
}

void ScreenViewerView::OnResolutionItemPicked()
{
    if (!sender())
        return;
    const QVariant top = sender()->property("entryTop");
    const QVariant sub = sender()->property("entrySub");
    if (top.isValid())
        PickResolution(top.toInt(), sub.isValid() ? sub.toInt() : -1);
}

void ScreenViewerView::PickResolution(int top, int sub)
{
    if (top < 0 || top >= m_resolutionEntries.size())
        return;
    // Starts at the outer entry; a sub of 0 or more then steps into that screen's own items.
    const ResolutionEntry* entry = &m_resolutionEntries[top];
    if (sub >= 0) {
        if (sub >= entry->Items.size())
            return;
        entry = &entry->Items[sub];
    }
    const auto found = m_resolutionsShown.find(entry->Screen);
    if (found == m_resolutionsShown.end() || !m_session)
        return;
    // A copy, so that it stays valid if the calls below lead to a refill of the map.
    const ScreenResolutions resolutions = found->second;
    switch (entry->Kind) {
    case ResolutionEntry::EntryKind::Mode:
    case ResolutionEntry::EntryKind::FitWindow:
        if (entry->Size)
            RequestResolution(resolutions, *entry->Size);
        break;
    case ResolutionEntry::EntryKind::Original:
        if (m_session->RestoreResolution(resolutions.Screen))
            ShowNotice(Text("Changing"));
        FocusScreen();
        break;
    // A separator or a screen's own row has nothing to send.
    default:
        break;
    }
}

// Picking the size already in use sends nothing and just returns the focus. A real change needs
// the input box to be checked; otherwise a notice says so and the session isn't asked.
void ScreenViewerView::RequestResolution(const ScreenResolutions& resolutions, ScreenSize size)
{
    const bool change = size != resolutions.Current;
    if (change && !(m_inputBox && m_inputBox->property("checked").toBool())) {
        ShowNotice(Text("NeedsInput"));
        FocusScreen();
        return;
    }
    if (change && m_session && m_session->SetResolution(resolutions.Screen, size))
        ShowNotice(Text("Changing"));
    FocusScreen();
}

// An error takes precedence over a size, and a result with neither shows nothing. With several
// screens the notice names the one concerned, counted from 1: index 0 is shown as 1.
void ScreenViewerView::ShowResolutionResult(const std::optional<ResolutionResult>& result)
{
    if (!result)
        return;
    if (result->Error) {
        ShowNotice(Text("Failed", { Localization::ReceivedTexts::Render(*result->Error) }));
    } else if (result->Current) {
        if (m_screens.size() > 1)
            ShowNotice(Text("ChangedScreen", { result->Screen + 1, result->Current->ToString() }));
        else
            ShowNotice(Text("Changed", { result->Current->ToString() }));
    }
}

} // namespace Ostrel::App::Views
