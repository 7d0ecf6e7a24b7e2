// The home view with the console's own windows, offscreen, over the real
// home page on the development server in this process, with the test agent
// attached to the first request: what opens on a granted request, on the
// handlers' clicks, and what closes with the request or with the page.
#include "App/Ostrel.App/ViewModels/Options/ScreenOptionsViewModel.h"
#include "App/Ostrel.App/Views/Chat/ChatWindow.h"
#include "App/Ostrel.App/Views/Devices/DeviceAccessWindow.h"
#include "App/Ostrel.App/Views/Files/FileCommanderWindow.h"
#include "App/Ostrel.App/Views/Home/HomeView.h"
#include "App/Ostrel.App/Views/PageViews.h"
#include "App/Ostrel.App/Views/Support/AdminCredentialsWindow.h"
#include "App/Ostrel.App/Views/Viewer/ScreenTabsWindow.h"
#include "App/Ostrel.App/Views/Viewer/ScreenViewerView.h"
#include "App/Ostrel.App/Views/Viewer/ScreenViewerWindow.h"
#include "home/HomeFixture.h"
#include "testagent/AgentHarness.h"
#include "transport/Rtc.h"
#include "views/ViewPictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>

#include <gtest/gtest.h>

// The views' and the kit's QML modules.
[[maybe_unused]] static const bool viewModules = (Ostrel::App::Views::ImportViewModules(), true);

namespace HomeWindowsTest {

using namespace Ostrel;
using namespace Ostrel::App::ViewModels;
using namespace Ostrel::App::Views;
using namespace std::chrono_literals;
using DevServer::Json;

// Request a is seeded with this code and the agent attaches with it, which is how the agent ends
// up online on that request's tile.
const QString AgentCode = QStringLiteral("35793579");

// A tile's files button and its actions menu, and a button outside any menu.
const char* const Senders = R"(
import QtQuick
import Ostrel.App.Themes
Item {
    property QtObject dataContext
    Button {
        objectName: "Files"
        Menu {
            objectName: "Menu"
            MenuItem { objectName: "OneTime" }
        }
    }
    Button { objectName: "Plain" }
}
)";

// The shown top-level windows of that class.
template <class Window> QList<Window*> OpenWindows()
{
    // The window list of Qt also holds hidden windows, so one that is closed but not yet deleted
    // doesn't count. The result is a snapshot of raw pointers: put one in a QPointer before doing
    // anything that may close it.
    QList<Window*> found;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (auto* typed = qobject_cast<Window*>(window); typed && typed->isVisible())
            found << typed;
    return found;
}

// One home page with two requests: a has a live agent behind it, b has none. The tests drive the
// page through the server, the panel or the view's handlers, then count the windows that are open
// in this process. Everything here shares the process-wide window list, so TearDown has to leave
// none behind for the next test.
class HomeWindowsFixture : public ViewTest::PageViewTest<HomeTest::HomePageOnTheSystemClock> {
protected:
    void SetUp() override
    {
        // GoogleTest still calls TearDown after a skip here, with nothing below set up; hence the
        // check for a skip there.
        if (qEnvironmentVariable("OSTREL_TEST_NETNS") != QStringLiteral("veth"))
            GTEST_SKIP() << "needs the network namespace of veth.sh";
        Transport::Rtc::SetLibraryPath(QStringLiteral(OSTREL_DATACHANNEL_PATH));
        PageViewTest::SetUp();
        // A failed ASSERT in the base's SetUp only returns from that function, so without this
        // check the rest would run on a half-built page.
        if (HasFatalFailure())
            return;
        ScreenViewerView::UseTime(TimeSource::System());
        a = Seed({ { "code", AgentCode.toStdString() } });
        // A customer without an agent of ours: its viewer never gets a picture.
        Json other = Connected();
        // Already granted when the page loads, yet no viewer is expected from that: the tests
        // count a's windows alone until they open b's themselves.
        other["control"] = "granted";
        b = Seed(other);
        ASSERT_TRUE(agentFolder.isValid());
        agent = AgentHarness::StartAttached(AgentHarness::LocalOptions(server.Port(), AgentCode, agentFolder.path()));
        ASSERT_TRUE(agent);
        home = Home();
        ASSERT_TRUE(home);
        // The tiles reach the model some time after the seeding. From here on Tile(a) and Tile(b)
        // are used without a null check, and a's viewer needs its agent online.
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Tile(a) && Tile(b) && Tile(a)->IsAgentOnline(); }));
        WireWindowOpeners(&engine);
        LoadPage("qrc:/Ostrel/App/Views/Home/HomeView.qml", home, QSize(1200, 800));
        homeView = qobject_cast<HomeView*>(view.get());
        ASSERT_TRUE(homeView);

        QQmlComponent component(&engine);
        component.setData(Senders, QUrl(QStringLiteral("qrc:/homewindows/Senders.qml")));
        senders.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(senders) << component.errorString().toStdString();
        // This sets the visual parent only; the fixture's pointer stays the owner.
        senders->setParentItem(view.get());
        // The QML property is declared as QtObject, so the tile goes in as a plain QObject
        // pointer. This is what ties the buttons to request a.
        senders->setProperty("dataContext", QVariant::fromValue<QObject*>(Tile(a)));
    }

    void TearDown() override
    {
        // After a skip the base was never set up, so its TearDown is left out as well.
        if (IsSkipped()) {
            return;
        }
        // Every viewer stopped and every window gone before the page and the agent.
        OstrelTest::Run(ScreenViewerView::CloseAllAsync(20s));
        FileCommanderWindow::CloseAll();
        // Takes what the two calls above don't cover, such as chats and dialogs. The page's own
        // window is spared, since the base class still works with it.
        for (QWindow* open : QGuiApplication::topLevelWindows())
            if (open != &window && open->isVisible())
                open->close();
        // The condition never holds, so this simply runs the event loop for 200 ms and lets the
        // closings finish.
        OstrelTest::WaitUntil([] { return false; }, 200ms);
        // The senders sit inside the page's item and refer to a tile, so they go before the page.
        senders.reset();
        view.reset();
        QCoreApplication::processEvents();
        agent.reset();
        PageViewTest::TearDown();
    }

    // Looked up anew on each call, because the tile disappears when its request ends; the result
    // is then null.
    SupportRequestItemViewModel* Tile(const QUuid& id) const { return home->Support()->Find(id); }
    SupportPanelViewModel* Panel() const { return home->Support(); }
    QObject* Sender(const char* name) const { return senders->findChild<QObject*>(QString::fromLatin1(name)); }
    void Grant(const QUuid& id, bool granted = true)
    {
        // Taking the control back writes a JSON null rather than another word. Both branches are
        // spelled as Json so that the conditional has one type.
        server.Update(id, { { "control", granted ? Json("granted") : Json(nullptr) } }, true);
    }
    static bool Live(ScreenViewerView* viewer)
    {
        // Gives the outcome back instead of asserting, so the caller can add the link state to its
        // message. Meant for a's viewers, as b has no agent to connect to.
        return OstrelTest::WaitUntil([&] { return viewer->LinkState() == QStringLiteral("ok"); }, 60s);
    }
    static QList<ScreenViewerView*> TabViews(ScreenTabsWindow* tabs)
    {
        // A null window gives an empty list, so a wait can ask for the tabs before the window
        // exists: no window yet means size 0, and the wait goes on.
        return tabs ? tabs->Tabs().Tabs() : QList<ScreenViewerView*> {};
    }

    HomeViewModel* home = nullptr;
    HomeView* homeView = nullptr;
    QUuid a;
    QUuid b;
    // Declared before the agent, so it is destroyed after it and the agent never outlives its
    // folder.
    QTemporaryDir agentFolder;
    std::unique_ptr<TestAgent::Agent> agent;
    std::unique_ptr<QQuickItem> senders;
};

using RealHomeWindows = HomeWindowsFixture;

TEST_F(RealHomeWindows, AGrantedRequestOpensATabOrItsOwnWindowAndItsChatOnActivation)
{
    // The option decides at the moment a viewer opens. The test sets it to false for the first
    // grant and to true for the second, on the same request.
    home->ScreenOptions()->SetWindowPerSupport(false);
    Grant(a);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return OpenWindows<ScreenTabsWindow>().size() == 1; }, 20s));
    ScreenTabsWindow* tabs = OpenWindows<ScreenTabsWindow>().first();
    ASSERT_EQ(TabViews(tabs).size(), 1);
    ScreenViewerView* tab = TabViews(tabs).first();
    EXPECT_EQ(tab->MachineName(), Tile(a)->MachineName());
    EXPECT_EQ(tab->Chat(), Tile(a)->Chat());
    // The owner's viewer can invite or pass the session from its menu.
    EXPECT_TRUE(tab->Transfer().has_value());
    EXPECT_TRUE(Live(tab)) << tab->LinkState().toStdString();
    ASSERT_TRUE(homeView->ViewerFor(a));
    // For a tab the host is the shared tabs window; for a viewer with its own window, as at the
    // end of this test, it is an OwnedWindow around it.
    EXPECT_EQ(homeView->ViewerFor(a)->Host(), homeView->ScreenTabs());
    EXPECT_TRUE(OpenWindows<ScreenViewerWindow>().isEmpty());
    // The agent's first pictures, for the picture of the window.
    OstrelTest::WaitUntil([&] { return false; }, 1500ms);
    QDir().mkpath(QDir::temp().filePath(QStringLiteral("homewindows")));
    const QString picture = QDir::temp().filePath(QStringLiteral("homewindows/tabs.png"));
    EXPECT_TRUE(tabs->grabWindow().save(picture));
    std::printf("picture: %s\n", qPrintable(picture));

    // Asked for by the technician: a window of its own, with the focus.
    Panel()->OpenChat(Tile(a));
    // Counted without a wait: the chat window has to be there when OpenChat returns.
    ASSERT_EQ(OpenWindows<ChatWindow>().size(), 1);
    ChatWindow* chat = OpenWindows<ChatWindow>().first();
    EXPECT_EQ(chat->Chat(), Tile(a)->Chat());
    EXPECT_FALSE(chat->flags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(chat->transientParent(), nullptr);
    EXPECT_TRUE(homeView->ChatFor(a));
    Panel()->OpenChat(Tile(a));
    EXPECT_EQ(OpenWindows<ChatWindow>().size(), 1);
    // A customer's message without a viewer: a window that leaves the focus where it is.
    emit Panel()->ChatViewRequested({ Tile(b), false });
    ASSERT_EQ(OpenWindows<ChatWindow>().size(), 2);
    // Both sides must agree for each window: a's chat has no such flag and isn't b's chat, false
    // and false; b's chat has the flag, true and true.
    for (ChatWindow* open : OpenWindows<ChatWindow>())
        EXPECT_EQ(bool(open->flags() & Qt::WindowDoesNotAcceptFocus), open->Chat() == Tile(b)->Chat());

    // The control taken back closes the tab; the last tab takes its window along.
    QPointer<ScreenTabsWindow> watched(tabs);
    Grant(a, false);
    // The window may be deleted or merely hidden by then, and either will do. The plain pointer
    // must not be used past this point.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !homeView->ViewerFor(a) && (!watched || !watched->isVisible()); }, 20s));

    // With a window per support, the next grant gets a window without an owner.
    home->ScreenOptions()->SetWindowPerSupport(true);
    Grant(a);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return OpenWindows<ScreenViewerWindow>().size() == 1; }, 20s));
    ScreenViewerWindow* own = OpenWindows<ScreenViewerWindow>().first();
    ASSERT_TRUE(own->View());
    EXPECT_EQ(own->transientParent(), nullptr);
    EXPECT_TRUE(Live(own->View())) << own->View()->LinkState().toStdString();
    EXPECT_TRUE(OpenWindows<ScreenTabsWindow>().isEmpty());
    ASSERT_TRUE(homeView->ViewerFor(a));
    auto* host = qobject_cast<OwnedWindow*>(homeView->ViewerFor(a)->Host());
    ASSERT_TRUE(host);
    EXPECT_EQ(host->Window(), own);
}

TEST_F(RealHomeWindows, TheHandlersOpenTheCommanderTheAccessWindowAndTheCredentialsDialog)
{
    homeView->OpenFiles(Sender("Files"));
    homeView->OpenFiles(Sender("Files"));
    // Two clicks, one commander. After the wait, pending events are run and the count is taken
    // again, so that a second window that comes late would show up.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return OpenWindows<FileCommanderWindow>().size() == 1; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(OpenWindows<FileCommanderWindow>().size(), 1);
    FileCommanderWindow* files = OpenWindows<FileCommanderWindow>().first();
    EXPECT_EQ(FileCommanderWindow::For(a), files);
    EXPECT_EQ(files->transientParent(), &window);

    homeView->OpenDeviceAccess(Sender("Plain"));
    auto* access = qobject_cast<OwnedWindow*>(homeView->DeviceAccessWindow());
    ASSERT_TRUE(access);
    auto* accessWindow = qobject_cast<DeviceAccessWindow*>(access->Window());
    ASSERT_TRUE(accessWindow);
    EXPECT_TRUE(accessWindow->isVisible());
    EXPECT_EQ(accessWindow->transientParent(), &window);
    EXPECT_EQ(accessWindow->modality(), Qt::NonModal);
    homeView->OpenDeviceAccess(Sender("Plain"));
    EXPECT_EQ(OpenWindows<DeviceAccessWindow>().size(), 1);

    QObject* menu = Sender("Menu");
    QMetaObject::invokeMethod(menu, "open");
    // The menu has to be fully open first, or the check below that the handler closed it would
    // prove nothing.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return menu->property("opened").toBool(); }));
    homeView->OpenAdminCredentials(Sender("OneTime"), menu);
    // Shown at once and not waited for: the call is back while it is open.
    ASSERT_EQ(OpenWindows<AdminCredentialsWindow>().size(), 1);
    AdminCredentialsWindow* dialog = OpenWindows<AdminCredentialsWindow>().first();
    EXPECT_EQ(dialog->transientParent(), &window);
    EXPECT_NE(dialog->modality(), Qt::NonModal);
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return !menu->property("opened").toBool(); }));
    QPointer<AdminCredentialsWindow> closing(dialog);
    dialog->close();
    // Closing must also delete the dialog, not just hide it; the guarded pointer turns null only
    // then.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return closing.isNull(); }));
}

TEST_F(RealHomeWindows, TheRequestsRemovalClosesItsViewerChatAndCommander)
{
    home->ScreenOptions()->SetWindowPerSupport(true);
    Grant(a);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return OpenWindows<ScreenViewerWindow>().size() == 1; }, 20s));
    ScreenViewerWindow* own = OpenWindows<ScreenViewerWindow>().first();
    ASSERT_TRUE(Live(own->View()));
    Panel()->OpenChat(Tile(a));
    homeView->OpenFiles(Sender("Files"));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return FileCommanderWindow::For(a); }));
    ASSERT_EQ(OpenWindows<ChatWindow>().size(), 1);
    QPointer<QWindow> viewer(own);
    QPointer<QWindow> chat(OpenWindows<ChatWindow>().first());
    QPointer<QWindow> files(FileCommanderWindow::For(a));
    // The tile is about to go away with its request, so the senders let go of it first.
    senders->setProperty("dataContext", QVariant());

    server.Update(a, { { "status", "ended" } }, true);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !Tile(a); }));
    // The viewer is given up to 20 seconds to close. The chat and the commander get no wait of
    // their own and must be gone by the time the viewer is.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return !viewer || !viewer->isVisible(); }, 20s));
    EXPECT_TRUE(!chat || !chat->isVisible());
    EXPECT_TRUE(!files || !files->isVisible());
    EXPECT_EQ(FileCommanderWindow::For(a), nullptr);
    EXPECT_FALSE(homeView->ViewerFor(a) || homeView->ChatFor(a));
}

TEST_F(RealHomeWindows, LeavingThePageClosesViewerAndChatWindowsAndStopsTheTabs)
{
    home->ScreenOptions()->SetWindowPerSupport(false);
    Grant(a);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return TabViews(OpenWindows<ScreenTabsWindow>().value(0)).size() == 1; }, 20s));
    ScreenTabsWindow* tabs = OpenWindows<ScreenTabsWindow>().first();
    QPointer<ScreenViewerView> tab = TabViews(tabs).first();
    ASSERT_TRUE(Live(tab));
    // Changed while a's tab is open: the tab stays where it is, and only b's viewer, opened next,
    // gets its own window.
    home->ScreenOptions()->SetWindowPerSupport(true);
    Panel()->OpenScreen(Tile(b));
    ASSERT_EQ(OpenWindows<ScreenViewerWindow>().size(), 1);
    QPointer<QWindow> own(OpenWindows<ScreenViewerWindow>().first());
    Panel()->OpenChat(Tile(a));
    Panel()->OpenChat(Tile(b));
    ASSERT_EQ(OpenWindows<ChatWindow>().size(), 2);
    QPointer<ScreenTabsWindow> watched(tabs);

    // Taking the item out of the scene is what leaving the page means to the view. The object
    // itself lives on in the fixture, so it can still be asked what it holds.
    view->setParentItem(nullptr);
    EXPECT_FALSE(homeView->ViewerFor(a) || homeView->ViewerFor(b) || homeView->ChatFor(a) || homeView->ChatFor(b));
    // The tab's viewer is stopped; the view leaves its window alone.
    ASSERT_TRUE(tab);
    EXPECT_TRUE(tab->StopBegun());
    ASSERT_TRUE(watched);
    EXPECT_TRUE(watched->isVisible());
    EXPECT_TRUE(homeView->ScreenTabs());
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return !own || !own->isVisible(); }, 20s));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return OpenWindows<ChatWindow>().isEmpty(); }));
    // Nothing of it ended a request.
    HomeTest::HomePage::Linger(200ms);
    EXPECT_TRUE(Tile(a) && Tile(b));
}

} // namespace HomeWindowsTest
