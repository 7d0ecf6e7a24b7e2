/*
 * Turns the events of a support panel and the clicks of the page's markup into windows, and keeps
 * track of those that are open. SetPage connects the panel's signals; from then on a request's id
 * is the key under which its viewer and its chat are stored, found again and closed. Windows are
 * made through the factories in m_windows, where an empty function or a null result means that no
 * window opens. The registries hold QPointers, so a deleted handle reads as null. The view takes
 * an entry out before it closes that window itself, and this order is what tells its own closes
 * from the technician's.
 */
#include "HomeView.h"

#include "App/Ostrel.App/Themes/LineIcon.h"
#include "App/Ostrel.App/ViewModels/Confirmation.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceItemViewModel.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceTabViewModel.h"
#include "App/Ostrel.App/ViewModels/Devices/DevicesViewModel.h"
#include "App/Ostrel.App/ViewModels/Network/NetworkStatusViewModel.h"
#include "App/Ostrel.App/ViewModels/Options/ScreenOptionsViewModel.h"
#include "App/Ostrel.App/ViewModels/Support/ChatViewRequest.h"
#include "App/Ostrel.App/ViewModels/Support/ScreenViewRequest.h"
#include "App/Ostrel.App/ViewModels/Support/SupportPanelViewModel.h"
#include "App/Ostrel.App/ViewModels/Support/SupportRequestItemViewModel.h"
#include "App/Ostrel.App/Views/Home/HomeRealWindows.h"
#include "common/Tasks.h"
#include "localization/CompositeFormat.h"
#include "localization/TextCatalog.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QVariant>

#include <exception>
#include <new>

namespace Ostrel::App::Views {

namespace {

using namespace ViewModels;

// A text of the catalog in the language of the moment.
QString Text(const char* key)
{
    return Localization::TextCatalog::Get(QString::fromLatin1(key));
}

// One opener for the whole process, made on first use, so it can be set before a view exists. It
// is empty until then, and callers have to test it.
HomeView::NoticesOpener& DefaultNotices()
{
    static HomeView::NoticesOpener opener;
    return opener;
}

// An item without a `tag` property reads as an empty string and so matches no tag that has text.
// `sender` must not be null.
bool HasTag(const QObject* sender, QLatin1String tag)
{
    return sender->property("tag").toString() == tag;
}

// When the formatting yields nothing, the pattern itself is shown, placeholders included, rather
// than an empty text.
QString Format(const QString& format, const QStringList& args)
{
    return Localization::CompositeFormat(format, args).value_or(format);
}

// Tested by class name, base classes included, so menus and dialogs count too and the private Qt
// header is not needed.
bool IsPopup(const QObject* object)
{
    return object && object->inherits("QQuickPopup");
}

// A popup's target: the item it hangs on.
QQuickItem* TargetOf(const QObject* popup)
{
    return IsPopup(popup) ? qvariant_cast<QQuickItem*>(popup->property("parent")) : nullptr;
}

// An exception of the task still comes out of the co_await; only its result is dropped.
QCoro::Task<void> Ignore(QCoro::Task<std::optional<QString>> task)
{
    co_await std::move(task);
}

// The panel is the page's and may go while the dialog is open: nothing is
// sent then, as when the page's own token ends the send.
SendCredentials SendThrough(SupportPanelViewModel* panel, QUuid requestId, bool permanent)
{
    return [panel = QPointer<SupportPanelViewModel>(panel), requestId, permanent](
               QString user, QString domain, QString password) -> QCoro::Task<std::optional<QString>> {
        // The password goes in as a parameter, so the coroutine holds it in its own frame; a
        // capture would belong to the temporary lambda. The caller gets no failure text back, the
        // same as after a send that went through.
        if (!panel)
            return [](QString secret) -> QCoro::Task<std::optional<QString>> {
                secret.fill(QChar(u'\0'));
                co_return std::nullopt;
            }(std::move(password));
        return panel->SealAndSendCredentialsAsync(
            requestId, std::move(user), std::move(domain), std::move(password), permanent);
    };
}

} // namespace

HomeView::HomeView(QQuickItem* parent)
    : QQuickItem(parent)
    , m_clipboard(SystemClipboard())
{
    m_windows = RealHomeWindows(*this);
    // Set after RealHomeWindows, whose assignment replaces the whole struct. The engine and the
    // opener are looked up at each call because a view has no QML engine yet while it is being
    // constructed, and the opener may be set later.
    m_windows.CreateNotices = [this](QWindow* owner) -> IHomeWindow* {
        QQmlEngine* engine = qmlEngine(this);
        const NoticesOpener& opener = DefaultNotices();
        return engine && opener ? opener(*engine, owner) : nullptr;
    };
}

// Reaches existing views as well, as long as they still use the factory made in their constructor,
// since it reads the opener on each call. An empty opener means no notices window.
void HomeView::SetDefaultNotices(NoticesOpener opener)
{
    DefaultNotices() = std::move(opener);
}

// When QQuickItem's own destructor takes the item out of its scene, the itemChange override can no
// longer be reached, so the detach has to run here, while the registries still exist.
HomeView::~HomeView()
{
    // A view deleted in its window leaves nothing open behind it either.
    if (m_inWindow)
        Detach();
}

// Replaces the whole set, the constructor's CreateNotices included: a function left empty in
// `windows` turns that window off. Handles already held are kept.
void HomeView::SetWindows(HomeWindows windows)
{
    m_windows = std::move(windows);
}

void HomeView::SetPage(QObject* page)
{
    if (m_page == page)
        return;
    // The old page's connections go first, or its panel would still open windows here. Viewers and
    // chats that are already open stay in the registries.
    disconnect(m_destroyedConnection);
    for (const auto& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_page = page;
    m_model = qobject_cast<HomeViewModel*>(page);
    // The QPointers clear by themselves when the page is deleted, but the markup's bindings learn
    // of it only through PageChanged.
    if (page)
        m_destroyedConnection = connect(page, &QObject::destroyed, this, [this] {
            m_page = nullptr;
            m_model = nullptr;
            emit PageChanged();
        });
    if (m_model) {
        Follow(m_model);
        // A width of 0 means the view has no layout yet, and 0 < 1000 would wrongly report narrow.
        // geometryChange reports the width once there is one.
        if (width() > 0)
            m_model->SetNarrow(width() < NarrowWidth);
    }
    emit PageChanged();
}

// The panel is read once, when the page is set. The connections are collected so that SetPage can
// cut exactly these when the page changes.
void HomeView::Follow(HomeViewModel* model)
{
    SupportPanelViewModel* panel = model->Support();
    if (!panel)
        return;
    m_connections << connect(panel, &SupportPanelViewModel::ScreenViewRequested, this, &HomeView::OpenScreen)
                  << connect(panel, &SupportPanelViewModel::ScreenViewClosed, this, &HomeView::OnScreenViewClosed)
                  << connect(panel, &SupportPanelViewModel::ScreenViewReconnectRequested, this,
                         &HomeView::OnScreenViewReconnectRequested)
                  << connect(panel, &SupportPanelViewModel::ChatViewRequested, this, &HomeView::OpenChat)
                  << connect(panel, &SupportPanelViewModel::ChatViewClosed, this, &HomeView::OnChatViewClosed)
                  << connect(panel, &SupportPanelViewModel::TransferNoticeRaised, this, &HomeView::OnTransferNotice);
}

void HomeView::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change != ItemSceneChange)
        return;
    if (value.window) {
        // Remembers the stay in a window, so that the detach runs once on leaving it and not for a
        // view that never was in one.
        m_inWindow = true;
    } else if (m_inWindow) {
        m_inWindow = false;
        Detach();
    }
}

void HomeView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A mere move is skipped. At a width of 1000 the view is still wide, at 999 it is narrow.
    if (m_model && newGeometry.size() != oldGeometry.size())
        m_model->SetNarrow(newGeometry.width() < NarrowWidth);
}

// `field` is captured by reference and must therefore be a member of this view; the connection has
// the view as its context and ends with it.
template <class Window> void HomeView::Keep(QPointer<Window>& field, Window* window)
{
    // An older window's late close leaves a newer one in place.
    connect(window, &IHomeWindow::Closed, this, [&field, made = QPointer<Window>(window)] {
        if (field == made)
            field = nullptr;
    });
    field = window;
}

QWindow* HomeView::Owner() const
{
    return window();
}

void HomeView::OpenScreen(const ScreenViewRequest& request)
{
    const QUuid id = request.RequestId;
    // An absent id and a deleted viewer both give null here, and both lead to a new viewer. An
    // open one is brought forward instead: by its tab when its host is the tabs window, else by
    // its own window, and not at all while it has no host.
    if (IScreenViewer* open = m_screenViewers.value(id)) {
        IHomeWindow* host = open->Host();
        if (auto* tabs = qobject_cast<IScreenTabs*>(host))
            tabs->Present(open);
        else if (host)
            host->RestoreAndRaise();
        return;
    }
    if (!m_windows.CreateViewer)
        return;
    IScreenViewer* viewer = m_windows.CreateViewer(request);
    if (!viewer)
        return;
    // The handler carries its own copies of the id and of EndWhenClosed, because `request` is only
    // a reference for the length of this call.
    QPointer<IScreenViewer> made(viewer);
    connect(viewer, &IScreenViewer::Closed, this, [this, id, made, end = request.EndWhenClosed] {
        // Only the technician's own close ends the request: the panel's close
        // and the view's detach took the entry out first.
        auto entry = m_screenViewers.constFind(id);
        // An entry that holds another viewer belongs to a newer one and is left alone. `!made` is
        // tested separately because two cleared pointers compare equal.
        if (entry == m_screenViewers.cend() || entry.value() != made || !made)
            return;
        // Removed before end() runs, so that a ScreenViewClosed raised by the ending finds no
        // entry and does not close the viewer a second time.
        m_screenViewers.remove(id);
        if (end)
            FireAndForget(end(), QStringLiteral("HomeView.EndWhenClosed"));
    });
    // Registered before a window shows it, so that a close right after showing already finds its
    // entry.
    m_screenViewers.insert(id, made);

    // Without a model or its options the viewer goes to the shared tabs.
    ScreenOptionsViewModel* options = m_model ? m_model->ScreenOptions() : nullptr;
    if (options && options->Options().WindowPerSupport) {
        if (!m_windows.CreateViewerWindow)
            return;
        if (IHomeWindow* own = m_windows.CreateViewerWindow(viewer))
            own->Show();
        return;
    }
    // Null before the first tab and again after the tabs window closed, as Keep clears it; in
    // between, later viewers join the same window.
    if (!m_screenTabs) {
        if (!m_windows.CreateTabs)
            return;
        IScreenTabs* tabs = m_windows.CreateTabs();
        if (!tabs)
            return;
        Keep(m_screenTabs, tabs);
    }
    m_screenTabs->Add(viewer);
}

void HomeView::OnScreenViewClosed(const QUuid& requestId)
{
    // take() empties the entry before Close, so the Closed handler finds nothing and does not end
    // a request that the panel itself has closed. An unknown id gives null and does nothing.
    QPointer<IScreenViewer> viewer = m_screenViewers.take(requestId);
    if (viewer)
        viewer->Close();
}

void HomeView::OnScreenViewReconnectRequested(const QUuid& requestId)
{
    if (IScreenViewer* viewer = m_screenViewers.value(requestId))
        viewer->Reconnect();
}

void HomeView::OnTransferNotice(const TransferNotice& notice)
{
    if (IScreenViewer* viewer = m_screenViewers.value(notice.RequestId))
        viewer->ShowNotice(notice.Text);
}

// Tries three places in order: the chat window already open, the chat panel of the request's
// viewer, then a new window. ShowChat returning false, when the panel is not visible, falls
// through to the window.
void HomeView::OpenChat(const ChatViewRequest& request)
{
    if (!request.Item)
        return;
    const QUuid id = request.Item->Id();
    if (IChatWindow* open = m_chatWindows.value(id)) {
        // Without Activate an open window is left exactly as it is, so that an incoming chat does
        // not take the focus from the technician's work.
        if (request.Activate) {
            open->RestoreAndRaise();
            open->Watch();
        }
        return;
    }
    // A chat the technician did not ask for goes to the viewer's panel when one shows it.
    if (!request.Activate) {
        if (IScreenViewer* viewer = m_screenViewers.value(id); viewer && viewer->ShowChat())
            return;
    }
    if (!m_windows.CreateChat)
        return;
    IChatWindow* chat = m_windows.CreateChat(request.Item->Chat(), request.Activate);
    if (!chat)
        return;
    QPointer<IChatWindow> made(chat);
    connect(chat, &IHomeWindow::Closed, this, [this, id, made] {
        // A late close of an older window leaves the newer entry in place. Two cleared pointers
        // may match here, which merely removes a dead entry.
        if (m_chatWindows.value(id) == made)
            m_chatWindows.remove(id);
    });
    m_chatWindows.insert(id, made);
    chat->Show();
}

void HomeView::OnChatViewClosed(const QUuid& requestId)
{
    QPointer<IChatWindow> chat = m_chatWindows.take(requestId);
    if (chat)
        chat->Close();
    // The request's file commander is closed too, even when no chat window was open.
    if (m_windows.CloseFilesFor)
        m_windows.CloseFilesFor(requestId);
}

void HomeView::Detach()
{
    // Out of the registry first, so that no Closed handler ends a request.
    const auto viewers = m_screenViewers;
    // Walks a copy, since removing entries, and handlers run by Close, change the registry itself.
    // A second Detach finds it empty and does nothing.
    for (auto entry = viewers.cbegin(); entry != viewers.cend(); ++entry) {
        m_screenViewers.remove(entry.key());
        if (entry.value())
            entry.value()->Close();
    }
    const auto chats = m_chatWindows;
    for (auto entry = chats.cbegin(); entry != chats.cend(); ++entry) {
        m_chatWindows.remove(entry.key());
        if (entry.value())
            entry.value()->Close();
    }
}

QObject* HomeView::DataContextOf(QObject* item) const
{
    for (QObject* at = item; at && at != this;) {
        // The nearest declaration wins even when its value is null: the search does not go on to
        // an outer context. Only declared properties count, not ones added at run time with
        // setProperty.
        if (at->metaObject()->indexOfProperty("dataContext") >= 0)
            return qvariant_cast<QObject*>(at->property("dataContext"));
        // Where it was declared first: a menu's items lead to the menu, the
        // menu to the item that holds it.
        QObject* next = at->parent();
        // An item without a QObject parent is followed through its visual parent instead, so that
        // the walk does not stop there.
        if (!next)
            if (auto* visual = qobject_cast<QQuickItem*>(at))
                next = visual->parentItem();
        at = next;
    }
    return nullptr;
}

void HomeView::OpenFiles(QObject* sender)
{
    if (!qobject_cast<QQuickItem*>(sender))
        return;
    auto* item = qobject_cast<SupportRequestItemViewModel*>(DataContextOf(sender));
    if (!item || !m_windows.OpenFiles)
        return;
    // The owner may be null here, whereas the device access and credentials windows do not open
    // without one.
    m_windows.OpenFiles(item->Chat(), Owner());
}

void HomeView::OpenDeviceAccess(QObject*)
{
    QWindow* owner = Owner();
    if (!m_model || !owner || !m_model->Support())
        return;
    DevicesViewModel* devices = m_model->Support()->Devices();
    if (!devices)
        return;
    // Asked for only after the checks above, so that no access is opened when there is no owner
    // for its window. Existed means that one is already open, and its window is just raised.
    const DevicesViewModel::OpenedAccess opened = devices->OpenAccess();
    if (opened.Existed) {
        if (m_deviceAccessWindow)
            m_deviceAccessWindow->Raise();
        return;
    }
    IHomeWindow* access = m_windows.CreateAccess ? m_windows.CreateAccess(opened.ViewModel, owner) : nullptr;
    if (!access) {
        // Nothing shows the model: the next opening makes a fresh one.
        devices->SetAccess(nullptr);
        return;
    }
    // The window may outlive the device list, hence the QPointer. Clearing the access on close
    // keeps the next click from taking the Existed branch with no window to raise.
    connect(access, &IHomeWindow::Closed, this, [list = QPointer<DevicesViewModel>(devices)] {
        if (list)
            list->SetAccess(nullptr);
    });
    Keep(m_deviceAccessWindow, access);
    access->Show();
}

void HomeView::OpenAdminCredentials(QObject* sender, QObject* popup)
{
    if (!qobject_cast<QQuickItem*>(sender))
        return;
    auto* item = qobject_cast<SupportRequestItemViewModel*>(DataContextOf(sender));
    QWindow* owner = Owner();
    if (!item || !m_model || !m_model->Support() || !owner)
        return;
    // The closing is queued, so the sender and its data context can still be read below.
    CloseActionsMenu(sender, popup);
    // The clicked item's tag chooses the kind of send: "permanent" gives true, another tag or none
    // gives false.
    const bool permanent = HasTag(sender, QLatin1String("permanent"));
    // The order of the three values has to match the placeholders of the catalog text.
    const QString target
        = Format(Text("ElevationTexts.TargetDescription"), { item->MachineName(), item->UserLabel(), item->AddressLabel() });
    if (m_windows.ShowCredentials)
        m_windows.ShowCredentials(
            target, item->AddressWarning(), SendThrough(m_model->Support(), item->Id(), permanent), owner);
}

void HomeView::CloseActionsMenu(QObject* sender, QObject* popup)
{
    if (!qobject_cast<QQuickItem*>(sender) || !IsPopup(popup))
        return;
    // After the click's own command, which may have armed the item's confirmation.
    QMetaObject::invokeMethod(
        this, [this, sender = QPointer<QObject>(sender), popup = QPointer<QObject>(popup)] { FinishMenu(sender, popup); },
        Qt::QueuedConnection);
}

// Runs from the event loop, where either object may be gone: without the popup there is nothing to
// close, without the sender the menu simply closes. For an "end" item, a click that leaves the
// confirmation armed keeps the menu open, and one that leaves it unarmed closes it.
void HomeView::FinishMenu(QPointer<QObject> sender, QPointer<QObject> popup)
{
    if (!popup)
        return;
    if (sender && HasTag(sender, QLatin1String("end"))) {
        auto* item = qobject_cast<SupportRequestItemViewModel*>(DataContextOf(sender));
        // The first click of a two-click end: the menu stays for the second.
        if (item && item->Confirmation() && item->Confirmation()->IsArmed())
            return;
    }
    QMetaObject::invokeMethod(popup, "close");
}

// Here the sender is the popup, not an item in it. Anything else gives a null target, then a null
// context, and ends at the check below.
void HomeView::LoadColleagues(QObject* sender)
{
    auto* item = qobject_cast<SupportRequestItemViewModel*>(DataContextOf(TargetOf(sender)));
    if (!item || !m_model || !m_model->Support())
        return;
    FireAndForget(Ignore(m_model->Support()->LoadColleaguesAsync(item)), QStringLiteral("HomeView.LoadColleagues"));
}

void HomeView::DisarmConfirmations(QObject* sender)
{
    QObject* context = DataContextOf(TargetOf(sender));
    if (!context)
        return;
    // The context is at most one of these three types; another type is ignored. Only the support
    // request's confirmation is a pointer that can be null.
    if (auto* item = qobject_cast<SupportRequestItemViewModel*>(context)) {
        if (item->Confirmation())
            item->Confirmation()->Disarm();
    } else if (auto* row = qobject_cast<DeviceItemViewModel*>(context)) {
        row->RemoveConfirmation().Disarm();
    } else if (auto* tab = qobject_cast<DeviceTabViewModel*>(context)) {
        tab->DeleteConfirmation().Disarm();
    }
}

void HomeView::OpenNotices(QObject*)
{
    // Null again once the window closed, so a click either raises the open window or makes a new
    // one.
    if (m_noticesWindow) {
        m_noticesWindow->Raise();
        return;
    }
    IHomeWindow* notices = m_windows.CreateNotices ? m_windows.CreateNotices(Owner()) : nullptr;
    if (!notices)
        return;
    Keep(m_noticesWindow, notices);
    notices->Show();
}

void HomeView::CopyServerAddress(QObject* sender)
{
    auto* button = qobject_cast<QQuickItem*>(sender);
    if (!button || !button->inherits("QQuickAbstractButton"))
        return;
    auto* icon = qvariant_cast<Themes::LineIcon*>(button->property("contentItem"));
    if (!icon || !m_model || !m_model->Network() || !m_clipboard)
        return;
    const QString address = m_model->Network()->ServerAddress();
    if (address.isEmpty())
        return;
    // Setting a property that the item does not declare would only add a dynamic one that the
    // markup never sees, so such a target is skipped.
    const auto tip = [](QQuickItem* target, const QString& text) {
        if (target->metaObject()->indexOfProperty("toolTip") >= 0)
            target->setProperty("toolTip", text);
    };
    // bad_alloc is itself a std::exception and has to be caught first to be passed on. Other
    // failures end up in the tooltip, such as the "no clipboard" of SystemClipboard, and the icon
    // keeps its kind.
    try {
        m_clipboard(address);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& failure) {
        tip(button, Format(Text("SessionsTexts.CopyFailed"), { QString::fromUtf8(failure.what()) }));
        return;
    } catch (...) {
        tip(button, Format(Text("SessionsTexts.CopyFailed"), { QString() }));
        return;
    }
    icon->setKind(QStringLiteral("valide"));
    tip(button, Text("SessionsTexts.AddressCopied"));
    // Each copy its own reset: a second copy does not lengthen the first's feedback.
    std::unique_ptr<IUiTimer> made = m_time->CreateUiTimer();
    // With copies at 0 and 1000 ms, the first timer resets the icon at 1500 ms and the second does
    // so again at 2500 ms. The raw pointer stays valid when `made` moves into the list below.
    IUiTimer* timer = made.get();
    connect(timer, &IUiTimer::Tick, this,
        [this, timer, tip, button = QPointer<QQuickItem>(button), icon = QPointer<Themes::LineIcon>(icon)] {
            timer->Stop();
            if (icon)
                icon->setKind(QStringLiteral("copier"));
            if (button)
                tip(button, Text("SessionsTexts.CopyAddressTip"));
            for (auto it = m_copyTimers.begin(); it != m_copyTimers.end(); ++it) {
                if (it->get() == timer) {
                    // The timer is still emitting Tick, so it is released and deleted later
                    // instead of being destroyed by the erase. The erase invalidates the iterator,
                    // hence the break.
                    it->release()->deleteLater();
                    m_copyTimers.erase(it);
                    break;
                }
            }
        });
    m_copyTimers.push_back(std::move(made));
    timer->Start(CopyFeedback);
}

} // namespace Ostrel::App::Views
