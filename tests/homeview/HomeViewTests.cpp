// The home view offscreen over the real home page on the development server
// in this process: the test raises the support panel's six events itself and
// the windows are fakes that log what they are asked; the notices window,
// the clipboard and the clock are once the real ones.
#include "App/Ostrel.App/Themes/LineIcon.h"
#include "App/Ostrel.App/ViewModels/Confirmation.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceItemViewModel.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceTabViewModel.h"
#include "App/Ostrel.App/ViewModels/Devices/DevicesViewModel.h"
#include "App/Ostrel.App/ViewModels/Options/ScreenOptionsViewModel.h"
#include "App/Ostrel.App/Views/Home/HomeView.h"
#include "App/Ostrel.App/Views/PageViews.h"
#include "App/Ostrel.App/Views/Support/AdminCredentialsWindow.h"
#include "home/HomeFixture.h"
#include "homeview/FakeWindows.h"
#include "support_panel/SealedCredentials.h"
#include "views/ViewPictures.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>

#include <gtest/gtest.h>

#include <stdexcept>

// The views' and the kit's QML modules.
[[maybe_unused]] static const bool viewModules = (Ostrel::App::Views::ImportViewModules(), true);

namespace HomeViewTest {

using namespace Ostrel;
using namespace Ostrel::App::ViewModels;
using namespace std::chrono_literals;
using Ostrel::App::Themes::LineIcon;
using Ostrel::App::Views::HomeView;
using DevServer::Json;

// The senders of the markup, as the sections give them: a tile's actions
// menu with its tagged items, the copy button, and a button outside any menu.
const char* const Senders = R"(
import QtQuick
import Ostrel.App.Themes
Item {
    property QtObject dataContext
    Button {
        objectName: "Actions"
        Menu {
            objectName: "Menu"
            MenuItem { objectName: "End"; property string tag: "end" }
            MenuItem { objectName: "Permanent"; property string tag: "permanent" }
            MenuItem { objectName: "OneTime" }
        }
    }
    Button {
        objectName: "Copy"
        property string toolTip: ""
        contentItem: LineIcon { kind: "copier" }
    }
    Button { objectName: "Plain"; property string toolTip: "" }
}
)";

// Tests raise the panel's signals or call the view's handlers, the view asks the fakes for
// windows, and the log shows what was asked in which order. Request A is a connected session with
// control granted, B is seeded with the server's defaults.
class HomeViewFixture : public ViewTest::PageViewTest<HomeTest::HomePage> {
protected:
    void SetUp() override
    {
        PageViewTest::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it has to be asked for
        // here before anything is built on it.
        if (HasFatalFailure())
            return;
        Json connected = Connected();
        connected["control"] = "granted";
        // This address comes back in the description of the target that the credentials test
        // expects.
        connected["agent"]["address"] = "203.0.113.7";
        a = Seed(QStringLiteral("A"), connected);
        b = Seed(QStringLiteral("B"), Json::object());
        home = Home();
        ASSERT_TRUE(home);
        // The requests reach the page some time after it is made. The tests use Tile(a) without a
        // check for null, so SetUp waits for both tiles.
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Tile(a) && Tile(b); }));
        LoadPage("qrc:/Ostrel/App/Views/Home/HomeView.qml", home, QSize(1200, 800));
        homeView = qobject_cast<HomeView*>(view.get());
        ASSERT_TRUE(homeView);
        homeView->SetWindows(Fakes());
        // The resets after a copy run on the fixture's clock, so a test moves them with Advance
        // instead of waiting.
        homeView->SetTime(&clock);
        // Stands for the system clipboard. With clipboardFailure set it throws, and the text of
        // the exception is what the view has to show in the button's tool tip.
        homeView->SetClipboard([this](const QString& text) {
            if (clipboardFailure)
                throw std::runtime_error(clipboardFailure);
            log.Add(QStringLiteral("clipboard"), text);
        });
        // Made after the view, because they are put inside it and take their window from it.
        senders.reset(MakeSenders());
        ASSERT_TRUE(senders);
    }

    void TearDown() override
    {
        // Before the fakes, the clock and the page it watches.
        senders.reset();
        // A view that leaves its window closes its viewers and chats. Those calls go to the fakes
        // and from there into the log, so both must outlive it.
        view.reset();
        QCoreApplication::processEvents();
        PageViewTest::TearDown();
    }

    // Named `name` in the log lines.
    QUuid Seed(const QString& name, Json spec)
    {
        // The name makes the log lines readable: the fakes look it up by the request's id. An id
        // seeded any other way shows as "?" or as an empty name.
        const QUuid id = HomePage::Seed(std::move(spec));
        names.insert(id, name);
        return id;
    }
    SupportRequestItemViewModel* Tile(const QUuid& id) const { return home->Support()->Find(id); }
    SupportPanelViewModel* Panel() const { return home->Support(); }

    HomeWindows Fakes()
    {
        // Each opener that makes a window writes its "make" line before it returns the fake, so
        // that line comes ahead of any call on the window. A fresh set is returned each time, and
        // a test may change its copy, for instance by taking CreateTabs away.
        HomeWindows windows;
        windows.CreateViewer = [this](const ScreenViewRequest& request) -> IScreenViewer* {
            const QString name = names.value(request.RequestId, QStringLiteral("?"));
            log.Add(QStringLiteral("make"), QStringLiteral("viewer ") + name);
            return Keep(std::make_unique<FakeViewer>(log, QStringLiteral("viewer ") + name));
        };
        windows.CreateViewerWindow = [this](IScreenViewer* viewer) -> IHomeWindow* {
            auto* fake = static_cast<FakeViewer*>(viewer);
            // Cuts off the seven characters of "viewer ", so the window of "viewer B" is called
            // "window B".
            const QString name = QStringLiteral("window ") + fake->Name().mid(7);
            log.Add(QStringLiteral("make"), name);
            auto* own = Keep(std::make_unique<FakeWindow>(log, name));
            // The viewer learns its window here; in the tabs case FakeTabs::Add does the same. The
            // view reads the host to bring an open viewer forward, and FakeViewer::Close closes a
            // host that is a window of its own.
            fake->SetHost(own);
            return own;
        };
        windows.CreateTabs = [this]() -> IScreenTabs* {
            // Counted from 1, so that a replacement is told from the window it replaces: tabs1,
            // then tabs2.
            const QString name = QStringLiteral("tabs%1").arg(++tabsMade);
            log.Add(QStringLiteral("make"), name);
            return Keep(std::make_unique<FakeTabs>(log, name));
        };
        windows.CreateChat = [this](ChatSessionViewModel* chat, bool activate) -> IChatWindow* {
            const QString name = QStringLiteral("chat ") + NameOfChat(chat);
            log.Add(QStringLiteral("make"), name + (activate ? QStringLiteral(" focused") : QStringLiteral(" quiet")));
            return Keep(std::make_unique<FakeChat>(log, name));
        };
        windows.OpenFiles = [this](ChatSessionViewModel* chat, QWindow* owner) {
            // "owned" is written only if the view passed the fixture's own window as owner, which
            // makes the owner part of the expected lines.
            log.Add(QStringLiteral("files"), NameOfChat(chat) + (owner == &window ? QStringLiteral(" owned") : QString()));
        };
        windows.CloseFilesFor = [this](const QUuid& id) { log.Add(QStringLiteral("files"), QStringLiteral("close ") + names.value(id)); };
        windows.CreateAccess = [this](DeviceAccessViewModel* model, QWindow* owner) -> IHomeWindow* {
            // Kept in the order made: access1 belongs to the first model, access2 to the second.
            accessModels << model;
            const QString name = QStringLiteral("access%1").arg(accessModels.size());
            log.Add(QStringLiteral("make"), name + (owner == &window ? QStringLiteral(" owned") : QString()));
            return Keep(std::make_unique<FakeWindow>(log, name));
        };
        windows.CreateNotices = [this](QWindow* owner) -> IHomeWindow* {
            const QString name = QStringLiteral("notices%1").arg(++noticesMade);
            log.Add(QStringLiteral("make"), name + (owner == &window ? QStringLiteral(" owned") : QString()));
            return Keep(std::make_unique<FakeWindow>(log, name));
        };
        windows.ShowCredentials
            = [this](const QString& target, const QString& warning, SendCredentials send, QWindow* owner) {
                  log.Add(QStringLiteral("credentials"), target + QStringLiteral(" | ") + warning
                          + (owner == &window ? QStringLiteral(" | owned") : QString()));
                  // No dialog opens. The function it would call on submit is kept, and a test
                  // calls it in the dialog's place.
                  sendCredentials = std::move(send);
              };
        return windows;
    }
    // The fixture owns the fake and the view gets a plain pointer. Nothing is removed from the
    // list when a window closes, so a test can still let an old window raise a late Closed.
    template <class T> T* Keep(std::unique_ptr<T> made)
    {
        T* raw = made.get();
        fakes.push_back(std::move(made));
        return raw;
    }
    QString NameOfChat(ChatSessionViewModel* chat) const
    {
        // A chat does not carry the request's name, so the tile that holds this very chat object
        // is searched for.
        for (SupportRequestItemViewModel* tile : home->Support()->Requests())
            if (tile->Chat() == chat)
                return names.value(tile->Id());
        return QStringLiteral("?");
    }
    template <class T> T* Fake(const QString& name) const
    {
        // Gives the oldest fake of that name. After a second "viewer B" or "chat B" has been made
        // this still finds the first, which the tests of late closes rely on. T has to be the
        // exact kind of fake: a tabs window is no FakeWindow.
        for (const auto& fake : fakes) {
            auto* typed = dynamic_cast<T*>(fake.get());
            if (!typed)
                continue;
            if constexpr (std::is_same_v<T, FakeViewer>) {
                if (typed->Name() == name)
                    return typed;
            } else if (typed->Name() == name) {
                return typed;
            }
        }
        return nullptr;
    }

    QQuickItem* MakeSenders()
    {
        QQmlComponent component(&engine);
        component.setData(Senders, QUrl(QStringLiteral("qrc:/homeview/Senders.qml")));
        auto* made = qobject_cast<QQuickItem*>(component.create());
        EXPECT_TRUE(made) << component.errorString().toStdString();
        // This gives the senders a place in the view and its window, but no owner; they belong to
        // the `senders` pointer.
        if (made)
            made->setParentItem(view.get());
        return made;
    }
    QObject* Sender(const char* name) const { return senders->findChild<QObject*>(QString::fromLatin1(name)); }
    QObject* Menu() const { return Sender("Menu"); }
    // The context sits on the outermost item alone. The buttons and the menu have none of their
    // own, so the view has to find it from the sender outwards.
    void SetSendersContext(QObject* context) { senders->setProperty("dataContext", QVariant::fromValue(context)); }
    // While a menu fades out `opened` is already false and `visible` still true. Asking for both
    // means that a wait for the opposite ends only when the menu is gone.
    bool MenuOpen() const { return Menu()->property("opened").toBool() || Menu()->property("visible").toBool(); }
    void OpenMenu()
    {
        QMetaObject::invokeMethod(Menu(), "open");
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Menu()->property("opened").toBool(); }));
    }

    ScreenViewRequest Screen(const QUuid& id)
    {
        ScreenViewRequest request;
        request.RequestId = id;
        request.Title = names.value(id);
        // Ending a request shows up in the log as "end" and its name. The tests look for that
        // line, or for its absence, to tell the technician's close from the panel's.
        request.EndWhenClosed = [this, id]() -> QCoro::Task<void> {
            log.Add(QStringLiteral("end"), names.value(id));
            co_return;
        };
        return request;
    }
    void RequestScreen(const QUuid& id) { emit Panel()->ScreenViewRequested(Screen(id)); }
    void RequestChat(const QUuid& id, bool activate) { emit Panel()->ChatViewRequested({ Tile(id), activate }); }
    void WindowPerSupport(bool on) { home->ScreenOptions()->SetWindowPerSupport(on); }

    HomeViewModel* home = nullptr;
    HomeView* homeView = nullptr;
    QUuid a;
    QUuid b;
    QHash<QUuid, QString> names;
    CallLog log;
    // Declared after `log`, to which each fake holds a reference, so the fakes are destroyed
    // before it.
    std::vector<std::unique_ptr<QObject>> fakes;
    int tabsMade = 0;
    int noticesMade = 0;
    QList<DeviceAccessViewModel*> accessModels;
    SendCredentials sendCredentials;
    // While this is not null, each copy fails with this text.
    const char* clipboardFailure = nullptr;
    std::unique_ptr<QQuickItem> senders;
};

using HomeViewBehaviour = HomeViewFixture;

TEST_F(HomeViewBehaviour, NarrowStrictlyBelowAThousandOnResizeAndOnANewPage)
{
    const struct {
        qreal Width;
        bool Narrow;
    } cases[] = { { 1000, false }, { 999, true }, { 999.5, true }, { 1600, false }, { 400, true } };
    for (const auto& row : cases) {
        view->setWidth(row.Width);
        EXPECT_EQ(home->IsSidebarCollapsed(), row.Narrow) << row.Width;
    }

    // No page: nobody told; the page arriving takes the width there is.
    homeView->SetPage(nullptr);
    // 1400 would expand the menu if the page were told. It stays collapsed until SetPage hands the
    // page back, and then the view passes on its present width at once.
    view->setWidth(1400);
    EXPECT_TRUE(home->IsSidebarCollapsed());
    homeView->SetPage(home);
    EXPECT_FALSE(home->IsSidebarCollapsed());
    homeView->SetPage(nullptr);
    view->setWidth(700);
    homeView->SetPage(home);
    EXPECT_TRUE(home->IsSidebarCollapsed());
}

TEST_F(HomeViewBehaviour, ScreensGoToTabsOrOwnWindowsAsTheOptionSaysAtEachRequest)
{
    WindowPerSupport(false);
    RequestScreen(a);
    RequestScreen(b);
    // The first request makes the tabs window and the second one uses it again, so there is a
    // single "make tabs1".
    EXPECT_EQ(log.Take(), (QStringList { "make viewer A", "make tabs1", "tabs1 add viewer A", "make viewer B",
                              "tabs1 add viewer B" }));
    // A second request only brings the open viewer forward.
    RequestScreen(a);
    EXPECT_EQ(log.Take(), QStringList { "tabs1 present viewer A" });

    // Read at each request: A stays a tab, a new viewer gets its own window.
    WindowPerSupport(true);
    RequestScreen(a);
    // The option now asks for single windows, but A already has a host, and an open viewer is
    // brought forward where it is.
    EXPECT_EQ(log.Take(), QStringList { "tabs1 present viewer A" });
    // B has to be closed before it can be opened anew, otherwise the next request would only
    // present it. The log is emptied of that close, which is not the point here.
    emit Panel()->ScreenViewClosed(b);
    log.Take();
    RequestScreen(b);
    RequestScreen(b);
    // The first request shows the new window; the second finds it open and restores and raises it.
    EXPECT_EQ(log.Take(), (QStringList { "make viewer B", "make window B", "window B show", "window B restore-raise" }));
    EXPECT_EQ(homeView->ScreenTabs(), Fake<FakeTabs>(QStringLiteral("tabs1")));
}

TEST_F(HomeViewBehaviour, AViewerWithoutHostIsLeftAloneAndAClosedTabsWindowIsReplaced)
{
    HomeWindows windows = Fakes();
    // Without an opener for tabs the viewer gets no host. It is still registered, so the second
    // request makes no other viewer, and with no host there is nothing to bring forward.
    windows.CreateTabs = nullptr;
    homeView->SetWindows(windows);
    RequestScreen(a);
    RequestScreen(a);
    EXPECT_EQ(log.Take(), QStringList { "make viewer A" });
    EXPECT_TRUE(homeView->ViewerFor(a));

    homeView->SetWindows(Fakes());
    RequestScreen(b);
    auto* first = Fake<FakeTabs>(QStringLiteral("tabs1"));
    ASSERT_TRUE(first);
    first->CloseByUser();
    EXPECT_EQ(homeView->ScreenTabs(), nullptr);
    // Closing the fake tabs window does not stop the viewers in it, so B is still registered. The
    // panel's close takes it out, and the next request then needs a new viewer and a new tabs
    // window.
    emit Panel()->ScreenViewClosed(b);
    log.Take();
    RequestScreen(b);
    EXPECT_EQ(log.Take(), (QStringList { "make viewer B", "make tabs2", "tabs2 add viewer B" }));

    // An older window's late Closed leaves the newer one in place.
    emit first->Closed();
    EXPECT_EQ(homeView->ScreenTabs(), Fake<FakeTabs>(QStringLiteral("tabs2")));
}

TEST_F(HomeViewBehaviour, OnlyTheTechniciansCloseOfARegisteredViewerEndsTheRequest)
{
    RequestScreen(a);
    RequestScreen(b);
    log.Take();

    // The panel's close: the viewer closes, the request is not ended.
    emit Panel()->ScreenViewClosed(a);
    // The fake viewer raises Closed from within Close. No "end A" may follow, so the view must
    // have let go of the viewer before it closes it, or otherwise know the close as its own.
    EXPECT_EQ(log.Take(), QStringList { "viewer A close" });
    EXPECT_FALSE(homeView->ViewerFor(a));

    // The technician's: the viewer stops by itself.
    Fake<FakeViewer>(QStringLiteral("viewer B"))->Stop();
    // The end runs as a coroutine and may come after Stop has returned.
    OstrelTest::WaitUntil([&] { return !log.Lines.isEmpty(); });
    EXPECT_EQ(log.Take(), QStringList { "end B" });
    EXPECT_FALSE(homeView->ViewerFor(b));
    // Once only, and a replaced viewer's late stop ends nothing.
    Fake<FakeViewer>(QStringLiteral("viewer B"))->Stop();
    RequestScreen(b);
    log.Take();
    Fake<FakeViewer>(QStringLiteral("viewer A"))->Stop();
    // Time for an end that must not come; an empty log right after the call would not rule out a
    // later one.
    HomeTest::HomePage::Linger(50ms);
    EXPECT_TRUE(log.Take().isEmpty());
}

TEST_F(HomeViewBehaviour, EventsForRequestsWithoutAViewerDoNothing)
{
    const QUuid unknown = QUuid::createUuid();
    emit Panel()->ScreenViewClosed(a);
    emit Panel()->ScreenViewReconnectRequested(a);
    emit Panel()->TransferNoticeRaised({ a, QStringLiteral("Bob took the session.") });
    emit Panel()->ChatViewClosed(unknown);
    // Closing a chat passes the id on to CloseFilesFor even when no chat window is known. The
    // unknown id has no name, which leaves the line ending in a blank. The other three events
    // write nothing.
    EXPECT_EQ(log.Take(), QStringList { "files close " });

    RequestScreen(a);
    log.Take();
    // Now A has a viewer and B has none, so the two silent events for B show that the view goes by
    // the id and not by whichever viewer is open.
    emit Panel()->ScreenViewReconnectRequested(b);
    emit Panel()->TransferNoticeRaised({ b, QStringLiteral("no") });
    emit Panel()->ScreenViewReconnectRequested(a);
    emit Panel()->TransferNoticeRaised({ a, QStringLiteral("Bob took the session.") });
    EXPECT_EQ(log.Take(), (QStringList { "viewer A reconnect", "viewer A notice Bob took the session." }));
}

TEST_F(HomeViewBehaviour, ChatsOpenRaiseOrGoToTheViewerByActivation)
{
    struct Case {
        const char* Name;
        bool Window;   // a chat window is open
        int Viewer;    // 0: none, 1: its chat panel shows, 2: it does not
        bool Activate;
        QStringList Expected;
    };
    // A quiet request leaves an open window alone, else tries the viewer's chat panel, and makes a
    // quiet window only if that panel cannot show. An activating request goes to a window of its
    // own, existing or new, even when a viewer is there.
    const Case cases[] = {
        { "nothing open, quiet", false, 0, false, { "make chat A quiet", "chat A show" } },
        { "nothing open, asked", false, 0, true, { "make chat A focused", "chat A show" } },
        { "window open, quiet", true, 0, false, {} },
        { "window open, asked", true, 1, true, { "chat A restore-raise", "chat A watch" } },
        { "viewer shows it, quiet", false, 1, false, { "viewer A show-chat" } },
        { "viewer cannot, quiet", false, 2, false, { "viewer A show-chat", "make chat A quiet", "chat A show" } },
        { "viewer there, asked", false, 1, true, { "make chat A focused", "chat A show" } },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.Name);
        // Each row starts with neither chat nor viewer. Closing what is not open is harmless apart
        // from log lines, which are dropped before the request under test.
        emit Panel()->ChatViewClosed(a);
        emit Panel()->ScreenViewClosed(a);
        if (row.Viewer) {
            RequestScreen(a);
            ASSERT_TRUE(homeView->ViewerFor(a));
            // The cast holds because the fixture's openers make no other kind of viewer. The value
            // is what ShowChat will answer: 1 for shown, 2 for not.
            static_cast<FakeViewer*>(homeView->ViewerFor(a))->ChatShows = row.Viewer == 1;
        }
        if (row.Window)
            RequestChat(a, true);
        // Checks the row's starting state, so that a wrong result below is not due to a chat left
        // over or never opened.
        ASSERT_EQ(homeView->ChatFor(a) != nullptr, row.Window);
        log.Take();
        RequestChat(a, row.Activate);
        EXPECT_EQ(log.Take(), row.Expected);
    }
}

TEST_F(HomeViewBehaviour, AChatLeavesWithItsWindowOrThePanelAndTheFilesGoEitherWay)
{
    RequestChat(a, true);
    log.Take();
    emit Panel()->ChatViewClosed(a);
    EXPECT_EQ(log.Take(), (QStringList { "chat A close", "files close A" }));
    EXPECT_FALSE(homeView->ChatFor(a));
    emit Panel()->ChatViewClosed(a);
    // The second close finds no window but still passes the request on, so files opened without a
    // chat window are closed as well.
    EXPECT_EQ(log.Take(), QStringList { "files close A" });

    // Closed by the technician: the next request opens a new one.
    RequestChat(b, true);
    Fake<FakeChat>(QStringLiteral("chat B"))->CloseByUser();
    EXPECT_FALSE(homeView->ChatFor(b));
    log.Take();
    RequestChat(b, true);
    EXPECT_EQ(log.Take(), (QStringList { "make chat B focused", "chat B show" }));
    // The first one's late Closed leaves the second registered.
    emit Fake<FakeChat>(QStringLiteral("chat B"))->Closed();
    EXPECT_TRUE(homeView->ChatFor(b));
}

TEST_F(HomeViewBehaviour, TheAccessWindowIsRaisedWhileOpenAndRebuiltAfterItsClose)
{
    DevicesViewModel* devices = Panel()->Devices();
    homeView->OpenDeviceAccess(Sender("Plain"));
    homeView->OpenDeviceAccess(Sender("Plain"));
    // One "make" for two calls: the second raises the window it finds and builds no second model.
    EXPECT_EQ(log.Take(), (QStringList { "make access1 owned", "access1 show", "access1 raise" }));
    ASSERT_EQ(accessModels.size(), 1);
    EXPECT_EQ(devices->Access(), accessModels[0]);

    Fake<FakeWindow>(QStringLiteral("access1"))->CloseByUser();
    // With the window gone the devices page must let go of the model too, or the next window would
    // be opened on one that has had its time.
    EXPECT_EQ(devices->Access(), nullptr);
    EXPECT_EQ(homeView->DeviceAccessWindow(), nullptr);
    homeView->OpenDeviceAccess(Sender("Plain"));
    EXPECT_EQ(log.Take(), (QStringList { "make access2 owned", "access2 show" }));
    ASSERT_EQ(accessModels.size(), 2);
    EXPECT_NE(accessModels[1], accessModels[0]);
    EXPECT_EQ(devices->Access(), accessModels[1]);
}

TEST_F(HomeViewBehaviour, TheNoticesWindowOpensOnceAndAgainAfterItsClose)
{
    homeView->OpenNotices(Sender("Plain"));
    homeView->OpenNotices(Sender("Plain"));
    EXPECT_EQ(log.Take(), (QStringList { "make notices1 owned", "notices1 show", "notices1 raise" }));
    Fake<FakeWindow>(QStringLiteral("notices1"))->CloseByUser();
    homeView->OpenNotices(Sender("Plain"));
    // The number 2 proves that a new window was built and not the closed one shown again.
    EXPECT_EQ(log.Take(), (QStringList { "make notices2 owned", "notices2 show" }));
}

TEST_F(HomeViewBehaviour, TheRealNoticesWindowIsKeptUntilItCloses)
{
    // A view as the page host makes it, with the windows the console gives it.
    Ostrel::App::Views::WireWindowOpeners(&engine);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Ostrel/App/Views/Home/HomeView.qml")));
    std::unique_ptr<QQuickItem> made(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({ { QStringLiteral("page"), QVariant::fromValue<QObject*>(home) } })));
    auto* fresh = qobject_cast<HomeView*>(made.get());
    ASSERT_TRUE(fresh) << component.errorString().toStdString();
    // The view needs a window before it opens anything, since the notices window takes it as its
    // transient parent.
    made->setParentItem(window.contentItem());

    fresh->OpenNotices(nullptr);
    auto* first = qobject_cast<OwnedWindow*>(fresh->NoticesWindow());
    ASSERT_TRUE(first);
    // This pointer turns null when the window is deleted. That is how the test later sees that a
    // closed window is destroyed and not just hidden.
    QPointer<QWindow> shown = first->Window();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->transientParent(), &window);
    fresh->OpenNotices(nullptr);
    EXPECT_EQ(fresh->NoticesWindow(), first);
    // Raising leaves a minimised window as it is; restoring brings it back.
    shown->showMinimized();
    first->Raise();
    EXPECT_TRUE(shown->windowStates() & Qt::WindowMinimized);
    first->RestoreAndRaise();
    EXPECT_FALSE(shown->windowStates() & Qt::WindowMinimized);
    EXPECT_TRUE(shown->isVisible());

    shown->close();
    // The view forgets the window at once, while the window itself is deleted later, hence the
    // wait on the next line.
    EXPECT_EQ(fresh->NoticesWindow(), nullptr);
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return shown.isNull(); }));
    fresh->OpenNotices(nullptr);
    ASSERT_TRUE(fresh->NoticesWindow());
    EXPECT_NE(qobject_cast<OwnedWindow*>(fresh->NoticesWindow())->Window(), nullptr);
    // Closing through the interface has to clear the view's pointer just as closing the window
    // itself did.
    fresh->NoticesWindow()->Close();
    EXPECT_EQ(fresh->NoticesWindow(), nullptr);
}

TEST_F(HomeViewBehaviour, AnArmedEndKeepsItsMenuOpenAndTheConfirmingClickClosesIt)
{
    SupportRequestItemViewModel* tile = Tile(a);
    SetSendersContext(tile);
    OpenMenu();
    // The click's command runs after the handler was called, as a click runs both.
    homeView->CloseActionsMenu(Sender("End"), Menu());
    EXPECT_FALSE(tile->Confirmation()->Click());
    // A menu that closed late would still be caught here.
    HomeTest::HomePage::Linger(50ms);
    EXPECT_TRUE(Menu()->property("opened").toBool());

    homeView->CloseActionsMenu(Sender("End"), Menu());
    EXPECT_TRUE(tile->Confirmation()->Click());
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return !MenuOpen(); }));

    // Any other item closes the menu, armed or not.
    OpenMenu();
    // Armed by hand this time, to show that the state of the confirmation matters for the "end"
    // item only.
    EXPECT_FALSE(tile->Confirmation()->Click());
    homeView->CloseActionsMenu(Sender("OneTime"), Menu());
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return !MenuOpen(); }));
}

TEST_F(HomeViewBehaviour, AClosingMenuDisarmsWhatItsTargetGuards)
{
    Contracts::App::DeviceDto device;
    device.Id = QUuid::createUuid();
    device.Name = QStringLiteral("PC-1");
    DeviceItemViewModel row(device, true, profile.Id, clock);
    DeviceTabViewModel tab(QUuid::createUuid(), QStringLiteral("Servers"), clock);
    SupportRequestItemViewModel* tile = Tile(a);

    // All four confirmations are armed together, so each step below shows both what is disarmed
    // and what is left. For a device row the removal is disarmed and the take-over stays armed.
    tile->Confirmation()->Click();
    row.RemoveConfirmation().Click();
    row.TakeOverConfirmation().Click();
    tab.DeleteConfirmation().Click();
    SetSendersContext(&row);
    homeView->DisarmConfirmations(Menu());
    EXPECT_FALSE(row.RemoveConfirmation().IsArmed());
    EXPECT_TRUE(row.TakeOverConfirmation().IsArmed());
    EXPECT_TRUE(tile->Confirmation()->IsArmed());
    SetSendersContext(&tab);
    homeView->DisarmConfirmations(Menu());
    EXPECT_FALSE(tab.DeleteConfirmation().IsArmed());
    SetSendersContext(tile);
    homeView->DisarmConfirmations(Menu());
    EXPECT_FALSE(tile->Confirmation()->IsArmed());

    // A sender that is not a menu, or a target of another kind, disarms nothing.
    row.RemoveConfirmation().Click();
    SetSendersContext(&row);
    homeView->DisarmConfirmations(Sender("Actions"));
    SetSendersContext(home);
    homeView->DisarmConfirmations(Menu());
    EXPECT_TRUE(row.RemoveConfirmation().IsArmed());
}

TEST_F(HomeViewBehaviour, FilesAndColleaguesFollowTheSendersRequest)
{
    SetSendersContext(Tile(a));
    homeView->OpenFiles(Sender("Actions"));
    EXPECT_EQ(log.Take(), QStringList { "files A owned" });

    server.AddAccount({ { "email", "cy@ostrel.test" }, { "password", "password" }, { "displayName", "Cy Moss" },
        { "role", "Technician" }, { "roleLabel", "Technician" } });
    homeView->LoadColleagues(Menu());
    // The account was added first so that the team has a colleague to list. The request has to
    // reach the server, and the tile's loading mark has to go away again once the answer is in.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return Count(QStringLiteral("GET /team")) > 0; }));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return !Tile(a)->IsLoadingColleagues(); }));
}

TEST_F(HomeViewBehaviour, CredentialsDescribeTheTargetAndSendTheFlagOfTheirButton)
{
    SupportRequestItemViewModel* tile = Tile(a);
    SetSendersContext(tile);
    OpenMenu();
    homeView->OpenAdminCredentials(Sender("Permanent"), Menu());
    // The line holds the target, the warning and the owner between bars. The warning is empty
    // here, which leaves two blanks between the first two bars.
    EXPECT_EQ(log.Take(), QStringList { "credentials PC-LEA · lea · address 203.0.113.7 |  | owned" });
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return !MenuOpen(); }));

    // The dialog's send goes to the panel with the button's flag.
    server.Update(a, { { "elevation", "requested" } }, true);
    ASSERT_TRUE(sendCredentials);
    // Empties the server's record of requests, so that the lookup below finds this send and none
    // before it.
    Control("DELETE", QStringLiteral("received"));
    const auto sent = OstrelTest::Run(
        sendCredentials(QStringLiteral("admin"), QStringLiteral("CORP"), QStringLiteral("s3cret")));
    EXPECT_EQ(sent, std::nullopt);
    const auto posted = [&] {
        for (const Json& entry : Control("GET", QStringLiteral("received")))
            if (entry.value("method", "") == "POST"
                && QString::fromStdString(entry.value("path", "")).endsWith(QStringLiteral("/elevation")))
                return Json::parse(entry.value("body", "{}"), nullptr, false);
        return Json();
    };
    // The mode comes from the button that opened the dialog: "Permanent" is tagged so, while
    // "OneTime" has no tag and gives "one_time" further down.
    EXPECT_EQ(posted().value("mode", ""), "permanent");

    homeView->OpenAdminCredentials(Sender("OneTime"), Menu());
    log.Take();
    // The request is put back to "requested" before the second send, as it was before the first.
    server.Update(a, { { "elevation", "requested" } }, true);
    Control("DELETE", QStringLiteral("received"));
    EXPECT_EQ(OstrelTest::Run(sendCredentials(QStringLiteral("admin"), QString(), QStringLiteral("s3cret"))),
        std::nullopt);
    EXPECT_EQ(posted().value("mode", ""), "one_time");
}

TEST_F(HomeViewBehaviour, TheCredentialsWindowSealsWhatWasTypedForTheAgentsKey)
{
    SupportRequestItemViewModel* tile = Tile(a);
    SetSendersContext(tile);
    OpenMenu();
    homeView->OpenAdminCredentials(Sender("OneTime"), Menu());
    log.Take();
    ASSERT_TRUE(sendCredentials);
    server.Update(a, { { "elevation", "requested" } }, true);
    Control("DELETE", QStringLiteral("received"));

    // The real dialog, given the function the view handed to the fake opener, so the whole way
    // from the typed text to the server is run.
    auto dialog = App::Views::AdminCredentialsWindow::Create(engine, &window, QStringLiteral("PC-LEA"), QString(), sendCredentials);
    ASSERT_TRUE(dialog);
    dialog->show();
    const auto control = [&](const char* name) { return dialog->Control(QString::fromLatin1(name)); };
    control("Verified")->setProperty("checked", true);
    // The blanks are there on purpose: user and domain have to arrive without them, the password
    // with the one at its end, since a blank may belong to a password. Its umlauts check the
    // encoding.
    control("User")->setProperty("text", QStringLiteral(" admin "));
    control("Domain")->setProperty("text", QStringLiteral(" ."));
    control("Password")->setProperty("text", QString::fromUtf8("pässwörd "));
    QMetaObject::invokeMethod(control("Submit"), "clicked");
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return !dialog->isVisible(); }));
    // The field must not keep the password once the dialog has gone.
    EXPECT_EQ(control("Password")->property("text").toString(), QString());

    std::string envelope;
    for (const Json& entry : Control("GET", QStringLiteral("received")))
        if (entry.value("method", "") == "POST"
            && QString::fromStdString(entry.value("path", "")).endsWith(QStringLiteral("/elevation/secret")))
            envelope = Json::parse(entry.value("body", "{}"), nullptr, false).value("envelope", "");
    ASSERT_FALSE(envelope.empty());
    // The envelope is opened with the key fetched from the server and compared as a whole, so an
    // extra or a missing field fails too.
    EXPECT_EQ(SealedCredentials::Open(Control("GET", QStringLiteral("elevation-key")), envelope),
        (Json { { "u", "admin" }, { "d", "." }, { "p", "pässwörd " } }));
}

TEST_F(HomeViewBehaviour, ACopyShowsItsFeedbackForOneAndAHalfSecondsEach)
{
    auto* button = qobject_cast<QQuickItem*>(Sender("Copy"));
    auto* icon = qvariant_cast<LineIcon*>(button->property("contentItem"));
    const QString address = home->Network()->ServerAddress();
    ASSERT_FALSE(address.isEmpty());

    homeView->CopyServerAddress(button);
    EXPECT_EQ(log.Take(), QStringList { "clipboard " + address });
    EXPECT_EQ(icon->kind(), QStringLiteral("valide"));
    EXPECT_EQ(button->property("toolTip").toString(), QStringLiteral("Address copied"));
    // The copies are made at 0 and 1000 ms, so their resets are due at 1500 and 2500. The checks
    // fall at 1499, where the icon still shows success, and at 1500, where the first reset puts it
    // back although the second is still to come.
    clock.Advance(1000ms);
    homeView->CopyServerAddress(button);
    EXPECT_EQ(homeView->CopyTimers(), 2);
    // The first copy's reset comes at its own time.
    clock.Advance(499ms);
    EXPECT_EQ(icon->kind(), QStringLiteral("valide"));
    clock.Advance(1ms);
    EXPECT_EQ(icon->kind(), QStringLiteral("copier"));
    EXPECT_EQ(button->property("toolTip").toString(), QStringLiteral("Copy the address to the clipboard"));
    clock.Advance(1000ms);
    // Lets finished timers be cleared away before they are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(homeView->CopyTimers(), 0);

    // A refusal says why, keeps the icon and starts no reset.
    clipboardFailure = "the clipboard is busy";
    homeView->CopyServerAddress(button);
    EXPECT_EQ(icon->kind(), QStringLiteral("copier"));
    EXPECT_EQ(button->property("toolTip").toString(), QStringLiteral("Copy failed: the clipboard is busy"));
    EXPECT_EQ(homeView->CopyTimers(), 0);
    // Until the next copy that works.
    clipboardFailure = nullptr;
    // The failure text has no reset of its own, so it takes a copy that works and that copy's 1.5
    // seconds to bring the usual tool tip back.
    homeView->CopyServerAddress(button);
    clock.Advance(1500ms);
    EXPECT_EQ(button->property("toolTip").toString(), QStringLiteral("Copy the address to the clipboard"));
}

TEST_F(HomeViewBehaviour, ACopyOnTheSystemClipboardResetsOnTheRealClock)
{
    homeView->SetClipboard(SystemClipboard());
    // Null puts the view back on the real clock, so this reset needs its 1.5 seconds; the wait
    // allows 5.
    homeView->SetTime(nullptr);
    // A known text first, so that finding the address afterwards can only be due to the copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    auto* button = qobject_cast<QQuickItem*>(Sender("Copy"));
    auto* icon = qvariant_cast<LineIcon*>(button->property("contentItem"));
    homeView->CopyServerAddress(button);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), home->Network()->ServerAddress());
    EXPECT_EQ(icon->kind(), QStringLiteral("valide"));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return icon->kind() == QStringLiteral("copier"); }, 5s));
}

TEST_F(HomeViewBehaviour, LeavingTheWindowClosesViewersAndChatsOnly)
{
    RequestScreen(a);
    // Changed between the two requests, so that A sits in the tabs and B in a window of its own
    // and both kinds of host are covered.
    WindowPerSupport(true);
    RequestScreen(b);
    RequestChat(a, true);
    RequestChat(b, true);
    homeView->OpenNotices(Sender("Plain"));
    homeView->OpenDeviceAccess(Sender("Plain"));
    log.Take();

    // Without a parent item the view no longer belongs to a window, which is what leaving the page
    // amounts to.
    view->setParentItem(nullptr);
    QStringList closed = log.Take();
    // The order in which the windows are closed is left open, so the lines are sorted before they
    // are compared.
    closed.sort();
    EXPECT_EQ(closed, (QStringList { "chat A close", "chat B close", "viewer A close", "viewer B close" }));
    EXPECT_FALSE(homeView->ViewerFor(a) || homeView->ViewerFor(b) || homeView->ChatFor(a) || homeView->ChatFor(b));
    // B's window closes because its viewer closes it, and writes no line of its own since that
    // goes through CloseByUser. The tabs window is shared and stays.
    EXPECT_TRUE(Fake<FakeWindow>(QStringLiteral("window B"))->IsClosed());
    EXPECT_FALSE(Fake<FakeTabs>(QStringLiteral("tabs1"))->IsClosed());
    EXPECT_TRUE(homeView->NoticesWindow() && homeView->DeviceAccessWindow() && homeView->ScreenTabs());
    HomeTest::HomePage::Linger(50ms);
    EXPECT_TRUE(log.Take().isEmpty()) << "no request ended";
}

TEST_F(HomeViewBehaviour, HandlersWhosePreconditionFailsDoNothing)
{
    QObject plain;
    SupportRequestItemViewModel* tile = Tile(a);
    // Runs the handlers that depend on what the sender is or belongs to. Passing the menu
    // separately lets a valid menu go with a sender that is not.
    const auto all = [&](QObject* sender, QObject* menu) {
        homeView->OpenFiles(sender);
        homeView->OpenAdminCredentials(sender, menu);
        homeView->LoadColleagues(sender);
        homeView->DisarmConfirmations(sender);
        homeView->CopyServerAddress(sender);
    };
    // Menu open and confirmation armed beforehand, so that a handler which closes or disarms by
    // mistake leaves a trace that nothingHappened can see.
    OpenMenu();
    tile->Confirmation()->Click();
    const auto nothingHappened = [&] {
        HomeTest::HomePage::Linger(50ms);
        EXPECT_TRUE(log.Take().isEmpty());
        EXPECT_TRUE(Menu()->property("opened").toBool());
        EXPECT_TRUE(tile->Confirmation()->IsArmed());
        EXPECT_EQ(Panel()->Devices()->Access(), nullptr);
    };

    // Senders of the wrong kind: none, no item, a menu where an item is due
    // and the other way round, a button without an icon.
    SetSendersContext(tile);
    all(nullptr, Menu());
    all(&plain, Menu());
    homeView->CloseActionsMenu(nullptr, Menu());
    homeView->CloseActionsMenu(Menu(), Menu());
    homeView->CloseActionsMenu(Sender("OneTime"), &plain);
    homeView->CloseActionsMenu(Sender("OneTime"), Sender("Actions"));
    homeView->OpenFiles(Menu());
    homeView->OpenAdminCredentials(Menu(), Menu());
    homeView->LoadColleagues(Sender("Actions"));
    homeView->DisarmConfirmations(Sender("Actions"));
    homeView->CopyServerAddress(Sender("Plain"));
    homeView->CopyServerAddress(Menu());
    nothingHappened();

    // The sender's data context is no request.
    SetSendersContext(home);
    all(Sender("OneTime"), Menu());
    all(Menu(), Menu());
    SetSendersContext(nullptr);
    all(Sender("Permanent"), Menu());
    nothingHappened();
    EXPECT_EQ(Count(QStringLiteral("GET /team")), 0);

    // The view's data context is no home page.
    SetSendersContext(tile);
    // The other way round now: the senders have their request, but the view holds a tile in place
    // of the page. The copy button has its icon too, so only the missing page can stop the copy.
    homeView->SetPage(tile);
    homeView->OpenAdminCredentials(Sender("Permanent"), Menu());
    homeView->OpenDeviceAccess(Sender("Plain"));
    homeView->CopyServerAddress(Sender("Copy"));
    homeView->LoadColleagues(Menu());
    nothingHappened();
    EXPECT_EQ(qvariant_cast<LineIcon*>(Sender("Copy")->property("contentItem"))->kind(), QStringLiteral("copier"));
    EXPECT_EQ(Count(QStringLiteral("GET /team")), 0);

    // Without a window there is no owner.
    homeView->SetPage(home);
    // The page is back in place first, so the missing window is the only thing left to stop the
    // two handlers. Both ask for a window with an owner.
    view->setParentItem(nullptr);
    homeView->OpenAdminCredentials(Sender("Permanent"), Menu());
    homeView->OpenDeviceAccess(Sender("Plain"));
    nothingHappened();
}

TEST_F(HomeViewBehaviour, PicturesInTheLightAndTheDarkVariant)
{
    // The test's own buttons would otherwise be in the pictures.
    senders.reset();
    // The page brush behind the view, as the main window paints it.
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Ostrel.App.Themes\nRectangle { color: VariantScope.palette.PageBrush }",
        QUrl(QStringLiteral("qrc:/homeview/Backdrop.qml")));
    std::unique_ptr<QQuickItem> backdrop(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(backdrop) << component.errorString().toStdString();
    backdrop->setParentItem(window.contentItem());
    // Below the view, which lets it through where it paints nothing itself. Its size is set once,
    // as the view keeps the same size here.
    backdrop->setZ(-1);
    backdrop->setSize(view->size());
    ViewTest::Pictures(window, QStringLiteral("homeview"), QStringLiteral("home"), [] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    });
}

} // namespace HomeViewTest
