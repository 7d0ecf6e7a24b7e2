/*
 * Hosts several screen views in one window and shows the selected one. The hosted views, the
 * strip's rows and the tab selection are kept in three lists, which Add and Remove change
 * together; a change of selection comes back through OnSelectionChanged, which switches
 * visibility, full screen and title. Views are started once the window has first been shown.
 * Closing goes through the views: they are told to stop, each one's Closed signal removes it, and
 * the window closes itself when none is left.
 */
#include "ScreenTabsWindow.h"

#include "App/Ostrel.App/Themes/BrandIcon.h"
#include "App/Ostrel.App/Themes/WindowPlacement.h"
#include "App/Ostrel.App/Views/Viewer/ProgramClosing.h"
#include "App/Ostrel.App/Views/Viewer/ScreenTab.h"
#include "App/Ostrel.App/Views/Viewer/ScreenViewerView.h"
#include "App/Ostrel.App/Views/Viewer/ViewerParts.h"
#include "App/Ostrel.App/Views/Viewer/WindowMarkup.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "localization/CompositeFormat.h"


namespace Ostrel::App::Views {

namespace {

using ViewerParts::Text;

ScreenTab* TabOf(QObject* object)
{
    return qobject_cast<ScreenTab*>(object);
}

} // namespace

QUrl ScreenTabsWindow::FileUrl()
{
    return QUrl(QStringLiteral("qrc:/Ostrel/App/Views/Viewer/ScreenTabsWindow.qml"));
}

std::unique_ptr<ScreenTabsWindow> ScreenTabsWindow::Create(QQmlEngine& engine)
{
    return CreateFromMarkup<ScreenTabsWindow>(engine, FileUrl(), QStringLiteral("screen tabs window"));
}

ScreenTabsWindow::ScreenTabsWindow(QWindow* parent)
    : QQuickWindow(parent)
    , m_tabItems([](ScreenTab* const& tab) { return tab; },
          { { QByteArrayLiteral("tab"), [](ScreenTab* const& tab) { return QVariant::fromValue<QObject*>(tab); } } })
{
    setIcon(Themes::BrandIcon());
    m_tabs.OnSelectionChanged([this](const Core::Presentation::ScreenTabSelection<ScreenViewerView>& selection) {
        OnSelectionChanged(selection.Previous, selection.Current);
    });
    connect(this, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
        // Minimizing leaves the strip and the selected view as they are; the state change on
        // restoring brings them up to date.
        if (state != Qt::WindowMinimized)
            ApplyFullScreen();
    });
}

ScreenTabsWindow::~ScreenTabsWindow()
{
    const QList<ScreenTab*> tabs = m_tabItems.Rows();
    // The rows are emptied first so that the markup holds no tab that is already deleted. The tabs
    // have no parent and must be deleted by hand.
    m_tabItems.Reset({});
    qDeleteAll(tabs);
    // The views are also this window's children, but the base class would delete them only after
    // the members are gone. A view that is already deleted reads as null here.
    for (const QPointer<ScreenViewerView>& view : m_views)
        delete view.data();
}

void ScreenTabsWindow::componentComplete()
{
    // The markup's items can be found only once the component is complete. From then on the views
    // follow the size of their container.
    if (QQuickItem* views = Named("ScreenViews")) {
        connect(views, &QQuickItem::widthChanged, this, &ScreenTabsWindow::Fill);
        connect(views, &QQuickItem::heightChanged, this, &ScreenTabsWindow::Fill);
    }
}

QQuickItem* ScreenTabsWindow::Named(const char* name) const
{
    // Items of a window's markup are its children as objects.
    return findChild<QQuickItem*>(QLatin1String(name));
}

QObject* ScreenTabsWindow::Flyout() const
{
    return findChild<QObject*>(QStringLiteral("CloseAllFlyout"));
}

void ScreenTabsWindow::Fill()
{
    QQuickItem* views = Named("ScreenViews");
    if (!views)
        return;
    for (const QPointer<ScreenViewerView>& view : m_views)
        if (view)
            view->setSize(views->size());
}

void ScreenTabsWindow::Add(ScreenViewerView* view)
{
    if (!view)
        throw ArgumentError(QStringLiteral("view"));
    view->SetHost(this);
    view->setVisible(false);
    connect(view, &ScreenViewerView::Closed, this, [this, view] { Remove(view); });
    view->setParent(this);
    if (QQuickItem* views = Named("ScreenViews")) {
        view->setParentItem(views);
        view->setSize(views->size());
    }
    m_views.append(view);
    QList<ScreenTab*> rows = m_tabItems.Rows();
    rows.append(new ScreenTab(view));
    // The row must exist before Open, so that a selection change it causes finds the tab to mark
    // as selected.
    m_tabItems.Update(rows);
    m_tabs.Open(view);
    // After the first showing, a new view is started here. Before it, show() leads to showEvent,
    // which starts the views added so far, so none is started twice.
    if (m_opened) {
        FireAndForget(view->StartAsync(), QStringLiteral("screen tabs window"));
        Present(view);
    } else if (!isVisible()) {
        show();
    }
}

void ScreenTabsWindow::Remove(ScreenViewerView* view)
{
    if (!view)
        return;
    m_tabs.Close(view);
    QList<ScreenTab*> rows = m_tabItems.Rows();
    const auto found = std::find_if(rows.begin(), rows.end(), [view](ScreenTab* tab) { return tab->View() == view; });
    if (found != rows.end()) {
        ScreenTab* tab = *found;
        rows.erase(found);
        m_tabItems.Update(rows);
        tab->deleteLater();
    }
    m_views.removeAll(QPointer<ScreenViewerView>(view));
    view->setVisible(false);
    // This runs inside the view's own Closed signal; deleting at once would destroy the sender
    // while it is still emitting.
    view->deleteLater();
    if (m_tabs.Tabs().isEmpty()) {
        // Queued so that the close happens after the current signal has returned. The second test
        // covers a view added in the meantime, which keeps the window open.
        QMetaObject::invokeMethod(this, [this] {
            if (m_tabs.Tabs().isEmpty())
                ProgramClosing::Close(this);
        }, Qt::QueuedConnection);
    }
}

void ScreenTabsWindow::Present(ScreenViewerView* view)
{
    // A view that was never added or is already removed is ignored, and the window does not come
    // forward.
    if (!view || !m_tabs.Tabs().contains(view))
        return;
    m_tabs.Select(view);
    BringToFront();
}

void ScreenTabsWindow::BringToFront()
{
    if (windowStates().testFlag(Qt::WindowMinimized))
        showNormal();
    raise();
    requestActivate();
}

void ScreenTabsWindow::CloseAll()
{
    // Works on its own list, since a view that closes is removed from m_tabs. Views already
    // stopping are skipped, so repeated calls do no harm.
    const QList<ScreenViewerView*> views = m_tabs.Tabs();
    for (ScreenViewerView* view : views)
        if (view && !view->StopBegun())
            FireAndForget(view->StopAsync(), QStringLiteral("screen tabs window"));
}

void ScreenTabsWindow::OnSelectionChanged(ScreenViewerView* previous, ScreenViewerView* current)
{
    if (previous) {
        previous->setVisible(false);
        // Only the view leaves full screen, not the window; the newly selected view takes over the
        // window's state below.
        previous->ApplyFullScreen(false);
        previous->SetShown(false);
    }
    const bool full = windowStates().testFlag(Qt::WindowFullScreen);
    if (current) {
        current->setVisible(true);
        current->ApplyFullScreen(full);
        current->SetShown(true);
    }
    for (ScreenTab* tab : m_tabItems.Rows())
        tab->SetSelected(tab->View() == current);
    if (current) {
        const QString format = Text("TabsWindowTitle");
        // When the format cannot be filled in, the title is the raw format text.
        setTitle(Localization::CompositeFormat(format, { current->Title() }).value_or(format));
    } else {
        setTitle(Text("TabsTitle"));
    }
}

void ScreenTabsWindow::ApplyFullScreen()
{
    const bool full = windowStates().testFlag(Qt::WindowFullScreen);
    if (QQuickItem* strip = Named("TabStrip"))
        strip->setVisible(!full);
    if (ScreenViewerView* selected = m_tabs.Selected())
        selected->ApplyFullScreen(full);
}

// A request from a view in the background is dropped, because full screen belongs to the whole
// window. A real change of state reaches ApplyFullScreen through windowStateChanged.
void ScreenTabsWindow::SetFullScreen(ScreenViewerView* view, bool on)
{
    if (!view || view != m_tabs.Selected())
        return;
    // Already so: the view only follows.
    if (!ChangeFullScreen(*this, on, m_restoreState))
        ApplyFullScreen();
}

void ScreenTabsWindow::SelectTab(QObject* tab)
{
    if (ScreenTab* screenTab = TabOf(tab); screenTab && screenTab->View())
        m_tabs.Select(screenTab->View());
}

void ScreenTabsWindow::CloseTab(QObject* tab)
{
    // This only asks the view to close; the tab stays until the view emits Closed.
    if (ScreenTab* screenTab = TabOf(tab); screenTab && screenTab->View())
        screenTab->View()->Close();
}

bool ScreenTabsWindow::CloseAllShown() const
{
    QObject* flyout = Flyout();
    return flyout && flyout->property("visible").toBool();
}

void ScreenTabsWindow::CancelCloseAll()
{
    if (QObject* flyout = Flyout())
        QMetaObject::invokeMethod(flyout, "close");
}

void ScreenTabsWindow::ConfirmCloseAll()
{
    CancelCloseAll();
    CloseAll();
}

// Returns whether the window may close now. With three tabs, the first attempt opens the flyout
// and is refused; confirming stops the three views, and the last Remove queues another close,
// which finds no tabs and goes through. A single tab, or the whole program closing, skips the
// question but still waits for the views.
bool ScreenTabsWindow::OnClosing()
{
    const qsizetype count = m_tabs.Tabs().size();
    if (count == 0)
        return true;
    if (count < 2 || ProgramClosing::IsSet()) {
        CloseAll();
        return false;
    }
    // The flyout could not be seen in a minimized window.
    if (windowStates().testFlag(Qt::WindowMinimized))
        BringToFront();
    if (QObject* flyout = Flyout())
        QMetaObject::invokeMethod(flyout, "open");
    return false;
}

void ScreenTabsWindow::showEvent(QShowEvent* event)
{
    QQuickWindow::showEvent(event);
    // A window gets this event each time it is shown again; centring and starting the views belong
    // to the first time only.
    if (m_opened)
        return;
    m_opened = true;
    Themes::CentreOnOwner(*this);
    const QList<ScreenViewerView*> views = m_tabs.Tabs();
    for (ScreenViewerView* view : views)
        if (view)
            FireAndForget(view->StartAsync(), QStringLiteral("screen tabs window"));
}

bool ScreenTabsWindow::event(QEvent* event)
{
    // A refused close never reaches the base class, so nothing else treats the window as closing.
    if (event->type() == QEvent::Close && !OnClosing()) {
        event->ignore();
        return true;
    }
    const bool handled = QQuickWindow::event(event);
    // Tested after the base class has run, as a handler there may still refuse the close. The flag
    // keeps Closed from being emitted twice.
    if (event->type() == QEvent::Close && event->isAccepted() && !m_closed) {
        m_closed = true;
        CloseAll();
        emit Closed();
    }
    return handled;
}

} // namespace Ostrel::App::Views
