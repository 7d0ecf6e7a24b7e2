// The home page's small item templates offscreen over the real home page on
// the development server in this process: the device tab strip with its
// menu (rename, moves, the two-click delete on the test clock), the access
// and tab-choice rows, the colleague rows of a support request and the relay
// list panel. Clicks and keys go through QTest; pictures in the light and
// the dark variant.
#include "App/Ostrel.App/Texts/DevicesTexts.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceAccessViewModel.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceItemViewModel.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceTabChoice.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceTabViewModel.h"
#include "App/Ostrel.App/ViewModels/Devices/DevicesViewModel.h"
#include "App/Ostrel.App/ViewModels/Network/RelayItem.h"
#include "App/Ostrel.App/ViewModels/Support/SupportRequestItemViewModel.h"
#include "App/Ostrel.App/ViewModels/Support/TransferColleagueViewModel.h"
#include "App/Ostrel.App/Views/Home/HomeView.h"
#include "client/TechnicianHubClient.h"
#include "home/HomeFixture.h"
#include "views/QuickSearch.h"
#include "views/ViewPictures.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QStyleHints>
#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <functional>

// Nothing else here refers to the plugin classes of these statically linked QML modules, so
// without the imports the linker could leave them out and the import lines in HostQml would not
// resolve.
Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_HomePlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_DevicesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_SupportPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_NetworkPlugin)

namespace {

using namespace HomeTest;
using Ostrel::App::Texts::DevicesTexts;
using Ostrel::App::Views::HomeView;

// The templates as the home view's sections place them, on the page's
// background, the home view's rules in force.
const char* const HostQml = R"(
import QtQuick
import Ostrel.App.Themes
import Ostrel.App.Views.Devices
import Ostrel.App.Views.Network
import Ostrel.App.Views.Support
Rectangle {
    id: host
    property QtObject devices
    property QtObject home
    property QtObject network
    property QtObject tile
    property QtObject device
    property var checks: []
    property var relays: []
    // which template shows: "tabs", "checks", "choices", "colleagues", "relays"
    property string show: "tabs"
    color: VariantScope.palette.PageBrush
    Styled.sheet: "qrc:/Ostrel/App/Views/Home/HomeStyles.txt"

    DeviceTabPanel {
        objectName: "Strip"
        visible: host.show === "tabs"
        x: 16; y: 16
        width: host.width - 32
        model: host.devices ? host.devices.Tabs : null
        delegate: DeviceTab { devices: host.devices; home: host.home }
    }
    Column {
        visible: host.show === "checks"
        x: 16; y: 16
        width: 300
        Repeater {
            model: host.checks
            delegate: AccessCheckRow {
                required property var modelData
                width: parent.width
                check: modelData
            }
        }
    }
    Column {
        visible: host.show === "choices"
        x: 16; y: 16
        Repeater {
            model: host.device ? host.device.TabChoices : null
            delegate: TabChoiceRow { }
        }
    }
    Column {
        visible: host.show === "colleagues"
        x: 16; y: 16
        width: 300
        Repeater {
            model: host.tile ? host.tile.Colleagues : null
            delegate: ColleagueRow { width: parent.width }
        }
    }
    RelayListPanel {
        objectName: "Relays"
        visible: host.show === "relays"
        x: 16; y: 16
        width: host.width - 32
        model: host.relays
        delegate: RelayRow {
            required property var modelData
            width: parent.width
            relay: modelData
            page: host.network
        }
    }
}
)";

// A colleague's console online: signed in with its hub connected.
struct Online {
    // The hub is made by the services, so it is declared after them: members are destroyed in
    // reverse order and the hub goes first.
    std::unique_ptr<App::Core::AppServices> services;
    std::unique_ptr<Client::TechnicianHubClient> hub;
};

// Builds the home page's view models and view, then one host item that holds all five templates
// and shows the one its "show" property names. Tests act through real clicks and keys or straight
// on the view models, then check the items, the view models and the requests the server has
// recorded. Replies arrive through the event loop, so anything that depends on the server is
// awaited with WaitUntil or driven by Run.
class ItemTemplates : public ViewTest::PageViewTest<HomeTest::HomePage> {
protected:
    void SetUp() override
    {
        PageViewTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so this stops the rest from
        // running on a half-built page.
        if (HasFatalFailure())
            return;
        // A session of Ann's with its customer connected, for the colleague rows.
        request = Seed(Connected());
        home = Home();
        ASSERT_TRUE(home);
        devices = home->Support()->Devices();
        // setParentItem makes the view a visual child only; the unique_ptr stays its owner and
        // TearDown decides when it goes.
        homeView = std::make_unique<HomeView>();
        homeView->setParentItem(window.contentItem());
        QQmlComponent component(&engine);
        // The QML comes from the string. The URL names it in error messages and serves as the base
        // for relative references.
        component.setData(HostQml, QUrl(QStringLiteral("qrc:/itemtemplates/Host.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        // Initial properties are in place before creation completes, so the host does not have to
        // appear with empty models first. A root that is not an Item casts to null and fails the
        // ASSERT below.
        host.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            { { QStringLiteral("devices"), QVariant::fromValue<QObject*>(devices) },
                { QStringLiteral("home"), QVariant::fromValue<QObject*>(homeView.get()) },
                { QStringLiteral("network"), QVariant::fromValue<QObject*>(home->Network()) } })));
        ASSERT_TRUE(host) << component.errorString().toStdString();
        host->setParentItem(window.contentItem());
        Resize(QSize(640, 480));
        window.show();
        // Clicks before the first frame are lost.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        // The empty string matches none of the template names, so every template is hidden before
        // the host is destroyed.
        if (host)
            host->setProperty("show", QString());
        // The host goes before the home view, because its tab delegates hold the view in their
        // "home" property.
        host.reset();
        homeView.reset();
        QCoreApplication::processEvents();
        // processEvents does not deliver deferred deletes when no event loop is running, so
        // objects released with deleteLater are destroyed here, before the base class takes its
        // part down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (Online& other : colleagues) {
            other.hub.reset();
            other.services.reset();
        }
        PageViewTest::TearDown();
    }

    void Resize(QSize size)
    {
        // The host is not anchored to the window, so both sizes are set together; otherwise
        // pictures would show it cut off or with a bare margin.
        host->setSize(QSizeF(size));
        window.resize(size);
    }
    void Show(const char* what)
    {
        // The name is compared as plain text, so a misspelt one raises no error and simply shows
        // nothing.
        host->setProperty("show", QString::fromLatin1(what));
        Settle();
    }
    static void Settle()
    {
        // Handling one event can post another, such as a binding change that leads to a new
        // layout, hence several passes. It does not wait for the server.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Personal tabs of Ann's on the server, in this order, and the page's list reloaded.
    QList<QUuid> MakeTabs(const QStringList& names)
    {
        // The ids come back in the order of the names, so ids[1] belongs to names[1]. The page's
        // own list has the All tab in front, which shifts it by one.
        const QList<QUuid> ids = CreateTabs(names);
        ReloadTabs();
        return ids;
    }
    void ReloadTabs()
    {
        OstrelTest::Run(devices->ReloadTabsAsync());
        Settle();
    }
    QUuid AddDevice(const char* name)
    {
        // Only the server knows the device after this; the page sees it once the caller has run
        // devices->ReloadAsync().
        const Json made = server.AddDevice({ { "name", name }, { "isOnline", true }, { "enroller", Ann.toStdString() } });
        return QUuid::fromString(QString::fromStdString(made["id"].get<std::string>()));
    }
    DeviceTabViewModel* Tab(const QString& name) const
    {
        // Searches the current list on each call and gives null when the name is absent. Tests
        // poll this to see a rename arrive or a deleted tab disappear.
        for (DeviceTabViewModel* tab : devices->Tabs())
            if (tab->Name() == name)
                return tab;
        return nullptr;
    }

    static QObject* FindIn(QObject* root, const std::function<bool(QObject*)>& match) { return ViewTest::FindIn(root, match); }
    static QQuickItem* Named(QObject* root, const char* name) { return ViewTest::Named(root, name); }
    // Every item of that name in the templates, in order.
    QList<QQuickItem*> All(const char* name) const
    {
        QList<QQuickItem*> found;
        FindIn(host.get(), [&](QObject* o) {
            if (o->objectName() == QLatin1String(name))
                found << qobject_cast<QQuickItem*>(o);
            // Never reporting a match keeps FindIn walking through the whole tree, and the items
            // are gathered on the way.
            return false;
        });
        return found;
    }
    void Picture(const char* state)
    {
        ViewTest::Pictures(window, QStringLiteral("itemtemplates"), QString::fromLatin1(state), [] { Settle(); });
    }
    // The delegate of the tab.
    QQuickItem* TabItem(const DeviceTabViewModel* tab) const
    {
        // The property test is needed for a null tab: an object without "dataContext" yields an
        // invalid variant, which casts to null and would then match.
        return qobject_cast<QQuickItem*>(FindIn(host.get(), [&](QObject* o) {
            return o->metaObject()->indexOfProperty("dataContext") >= 0
                && qvariant_cast<QObject*>(o->property("dataContext")) == tab;
        }));
    }
    QObject* MenuOf(const DeviceTabViewModel* tab) const
    {
        QQuickItem* item = TabItem(tab);
        return item ? FindIn(item, [](QObject* o) { return o->objectName() == QLatin1String("DeviceTabMenu"); }) : nullptr;
    }
    // Something of the tab's menu.
    QQuickItem* InMenu(const DeviceTabViewModel* tab, const char* name) const
    {
        QObject* menu = MenuOf(tab);
        return menu ? Named(menu, name) : nullptr;
    }
    // Null counts as closed, so a wait for closing also ends when the delegate is gone. "opened"
    // turns false as soon as the exit transition starts, which is why NoMenuShows reads "visible"
    // instead.
    static bool IsOpen(QObject* popup) { return popup && popup->property("opened").toBool(); }

    void Click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton)
    {
        // A failed ASSERT leaves only this helper and the test goes on, so tests check what the
        // click should have caused.
        ASSERT_TRUE(item);
        ViewTest::ClickCentre(window, item, button);
        Settle();
    }
    // Every tab's menu closed, its exit transition included.
    bool NoMenuShows() const
    {
        for (const DeviceTabViewModel* tab : devices->Tabs())
            if (QObject* menu = MenuOf(tab); menu && menu->property("visible").toBool())
                return false;
        return true;
    }
    void OpenMenu(const DeviceTabViewModel* tab)
    {
        // A press while another menu is still closing goes to that menu's overlay.
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return NoMenuShows(); }));
        // Under load a press can still reach the closed menu's overlay: a
        // technician would simply press again.
        for (int attempt = 0; attempt < 3 && !IsOpen(MenuOf(tab)); ++attempt) {
            // At most three right clicks, each given three seconds to open the menu. The loop ends
            // at the first success, and the ASSERT after it decides if all three fail.
            Click(Named(TabItem(tab), "DeviceTabButton"), Qt::RightButton);
            OstrelTest::WaitUntil([&] { return IsOpen(MenuOf(tab)); }, std::chrono::seconds(3));
        }
        ASSERT_TRUE(IsOpen(MenuOf(tab)));
        Settle();
    }
    void Type(const QString& text)
    {
        // Each character is sent as a single Latin-1 byte, so text outside Latin-1 cannot be typed
        // this way.
        for (const QChar c : text)
            QTest::keyClick(&window, c.toLatin1());
        Settle();
    }
    void Escape()
    {
        QTest::keyClick(&window, Qt::Key_Escape);
        Settle();
    }

    // The bodies the server received for that method and path.
    QStringList Bodies(const char* method, const QString& path)
    {
        // Fetches the server's whole log each time and compares full paths, so a count covers all
        // requests since the log began. A request with an empty body still adds an entry, which
        // lets tests count DELETE requests.
        QStringList bodies;
        for (const Json& entry : Control("GET", QStringLiteral("received")))
            if (entry.value("method", "") == method && QString::fromStdString(entry.value("path", "")) == Api + path)
                bodies << QString::fromStdString(entry.value("body", ""));
        return bodies;
    }
    static QString TabPath(const QUuid& tab)
    {
        // QUuid::toString puts braces around the id by default, and a path with them would match
        // nothing in the log.
        return QStringLiteral("/me/device-tabs/") + tab.toString(QUuid::WithoutBraces);
    }

    // Colleagues signed in elsewhere with their hub connected.
    void GoOnline(const QString& email, const char* name)
    {
        server.AddAccount({ { "email", email.toStdString() }, { "password", "password" }, { "displayName", name },
            { "role", "Technician" }, { "roleLabel", "Technician" } });
        // A second, complete set of services against the same server. Its memory-only token store
        // keeps the colleague's sign-in apart from the page's, and it runs on the fixture's clock.
        Online other;
        other.services = std::make_unique<App::Core::AppServices>(
            Client::ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:%1").arg(server.Port())),
            Client::ClientInfo("2.4.1", "TEST-PC (Linux)"), std::make_shared<App::Core::Storage::MemoryOnlyTokenStore>(),
            std::make_shared<Client::Http::PrimaryHandler>(), &Clock());
        const auto login = other.services->CreateLoginRequest(email, QStringLiteral("password"), {}, {}, false, {}, {});
        ASSERT_TRUE(OstrelTest::Run(other.services->Tokens()->LoginAsync(login)).Tokens());
        other.hub = other.services->CreateTechnicianHub();
        bool connected = false;
        QObject::connect(other.hub.get(), &Client::TechnicianHubClient::ConnectionChanged, other.hub.get(),
            [&connected](bool now) { connected = now; });
        // Started only after the handler is connected, so the first change to connected cannot be
        // missed.
        other.hub->TryStartLoop();
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return connected; }));
        // The handler writes to a local variable of this function. Left connected, it would write
        // to a dead stack frame when the hub drops its connection later, at the latest in
        // TearDown.
        QObject::disconnect(other.hub.get(), &Client::TechnicianHubClient::ConnectionChanged, nullptr, nullptr);
        // Moves only the two pointers; the hub and the services stay where they are, so
        // connections to them remain valid.
        colleagues.push_back(std::move(other));
    }

    QUuid request;
    // Borrowed from the page: set in SetUp and not deleted by this fixture.
    HomeViewModel* home = nullptr;
    DevicesViewModel* devices = nullptr;
    std::unique_ptr<HomeView> homeView;
    std::unique_ptr<QQuickItem> host;
    std::vector<Online> colleagues;
};

// The same on the system's clock, for the confirmation's own timer.
class ItemTemplatesOnTheSystemClock : public ItemTemplates {
protected:
    // Time cannot be pushed forward here, so a test has to make both clicks within the five real
    // seconds.
    const TimeSource& Clock() const override { return TimeSource::System(); }
};

TEST_F(ItemTemplates, TheAllTabsMenuIsEmptyAndPersonalMenusRenameAndMove)
{
    const QList<QUuid> ids = MakeTabs({ QStringLiteral("Clients"), QStringLiteral("Servers") });
    // The All tab comes first, so the personal tabs start at index 1: All, Clients, Servers.
    DeviceTabViewModel* all = devices->Tabs().first();
    DeviceTabViewModel* clients = Tab(QStringLiteral("Clients"));
    DeviceTabViewModel* servers = Tab(QStringLiteral("Servers"));
    ASSERT_TRUE(all && clients && servers);
    ASSERT_TRUE(all->IsAll());

    // All: the menu opens, under the tab, left edges aligned, with nothing in it.
    OpenMenu(all);
    QQuickItem* content = InMenu(all, "DeviceTabMenuContent");
    ASSERT_TRUE(content);
    // The content item exists in this menu as well and is merely hidden, so its presence alone
    // would prove nothing.
    EXPECT_FALSE(content->isVisible());
    QQuickItem* allButton = Named(TabItem(all), "DeviceTabButton");
    EXPECT_NEAR(MenuOf(all)->property("x").toReal(), 0, 1);
    EXPECT_NEAR(MenuOf(all)->property("y").toReal(), allButton->height(), 2);
    Escape();
    EXPECT_FALSE(IsOpen(MenuOf(all)));

    // The moves end where the personal tabs do.
    OpenMenu(clients);
    EXPECT_TRUE(InMenu(clients, "DeviceTabMenuContent")->isVisible());
    // With two personal tabs, Clients is the first and cannot go left, although All stands to its
    // left; Servers is the last and cannot go right.
    EXPECT_FALSE(InMenu(clients, "DeviceTabMoveLeft")->isEnabled());
    EXPECT_TRUE(InMenu(clients, "DeviceTabMoveRight")->isEnabled());
    EXPECT_NEAR(InMenu(clients, "DeviceTabMoveLeft")->width(), InMenu(clients, "DeviceTabMoveRight")->width(), 0.5);
    Escape();
    OpenMenu(servers);
    EXPECT_TRUE(InMenu(servers, "DeviceTabMoveLeft")->isEnabled());
    EXPECT_FALSE(InMenu(servers, "DeviceTabMoveRight")->isEnabled());

    // Rename: the edited name goes out, and the menu closes once it has.
    Click(InMenu(servers, "DeviceTabNameBox"));
    // Selects the old name, so the typed text replaces it. Otherwise the box could end up with
    // both names run together.
    QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
    Type(QStringLiteral("Backup"));
    Settle();
    EXPECT_EQ(servers->EditName(), QStringLiteral("Backup"));
    Click(InMenu(servers, "DeviceTabRename"));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !IsOpen(MenuOf(servers)); }));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Tab(QStringLiteral("Backup")) != nullptr; }));
    const QStringList renames = Bodies("PATCH", TabPath(ids[1]));
    // Exactly one request: a rename sent twice, for example by both the button and the box losing
    // focus, would fail here.
    ASSERT_EQ(renames.size(), 1);
    EXPECT_EQ(Json::parse(renames[0].toStdString()).value("name", ""), "Backup");

    // Move → on the first personal tab puts it after the other.
    OpenMenu(clients);
    Click(InMenu(clients, "DeviceTabMoveRight"));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !IsOpen(MenuOf(clients)); }));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] {
        // Read afresh on each poll, because the move reaches the list only after the server has
        // answered. All, Clients, Backup must become All, Backup, Clients.
        const auto tabs = devices->Tabs();
        return tabs.size() == 3 && tabs[1]->Name() == QStringLiteral("Backup") && tabs[2]->Name() == QStringLiteral("Clients");
    }));
}

TEST_F(ItemTemplates, DeleteArmsWithTheMenuOpenClosingDisarmsAndTwoClicksWithinFiveSecondsDelete)
{
    const QList<QUuid> ids = MakeTabs({ QStringLiteral("Old") });
    DeviceTabViewModel* old = Tab(QStringLiteral("Old"));
    ASSERT_TRUE(old);
    OpenMenu(old);
    QQuickItem* remove = InMenu(old, "DeviceTabDelete");
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->property("text").toString(), DevicesTexts::DeleteTab());
    Click(remove);
    EXPECT_EQ(remove->property("text").toString(), DevicesTexts::ConfirmDeleteTab());
    // Leaves time for an unwanted close to show itself: the first click must arm the button and
    // keep the menu open for the second.
    HomePage::Linger(100ms);
    EXPECT_TRUE(IsOpen(MenuOf(old)));
    Escape();
    EXPECT_FALSE(IsOpen(MenuOf(old)));
    EXPECT_EQ(old->DeleteLabel(), DevicesTexts::DeleteTab());
    // The first click sent nothing, and closing the menu took the armed state back.
    EXPECT_TRUE(Bodies("DELETE", TabPath(ids[0])).isEmpty());

    // Armed and left 5 s: the next click arms again, and only a click within 5 s deletes.
    OpenMenu(old);
    Click(InMenu(old, "DeviceTabDelete"));
    // Just past the limit of five seconds, so the label falls back and the next click only arms
    // again. The later step of 4000 ms stays inside the limit, so the click after it deletes.
    Advance(5100ms);
    EXPECT_EQ(old->DeleteLabel(), DevicesTexts::DeleteTab());
    Click(InMenu(old, "DeviceTabDelete"));
    EXPECT_TRUE(Bodies("DELETE", TabPath(ids[0])).isEmpty());
    Advance(4000ms);
    Click(InMenu(old, "DeviceTabDelete"));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Tab(QStringLiteral("Old")) == nullptr; }));
    EXPECT_EQ(Bodies("DELETE", TabPath(ids[0])).size(), 1);
}

TEST_F(ItemTemplatesOnTheSystemClock, TwoClicksOnDeleteInARowDeleteTheTab)
{
    const QList<QUuid> ids = MakeTabs({ QStringLiteral("Old") });
    DeviceTabViewModel* old = Tab(QStringLiteral("Old"));
    ASSERT_TRUE(old);
    OpenMenu(old);
    Click(InMenu(old, "DeviceTabDelete"));
    EXPECT_EQ(old->DeleteLabel(), DevicesTexts::ConfirmDeleteTab());
    // This click falls on the same spot right after the first. It has to count as the confirmation
    // even if Qt takes the pair for a double click.
    Click(InMenu(old, "DeviceTabDelete"));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Tab(QStringLiteral("Old")) == nullptr; }));
    EXPECT_EQ(Bodies("DELETE", TabPath(ids[0])).size(), 1);
}

TEST_F(ItemTemplates, WhileTheServerHoldsARenameEveryTabsRenameIsDisabled)
{
    const QList<QUuid> ids = MakeTabs({ QStringLiteral("One"), QStringLiteral("Two") });
    DeviceTabViewModel* one = Tab(QStringLiteral("One"));
    DeviceTabViewModel* two = Tab(QStringLiteral("Two"));
    one->SetEditName(QStringLiteral("First"));
    // Placed before the click, so the request is sure to be caught. The path needs the Api prefix,
    // as the server sees it.
    Hold(Api + TabPath(ids[0]), "PATCH");
    OpenMenu(one);
    Click(InMenu(one, "DeviceTabRename"));
    // Waits until the request has reached the server; checked earlier, the buttons might still be
    // enabled only because nothing had been sent.
    ASSERT_TRUE(WaitHeld(Api + TabPath(ids[0]), 1));
    // The PATCH is still held at this point, so the menu closes without waiting for the answer.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !IsOpen(MenuOf(one)); }));
    OpenMenu(two);
    EXPECT_FALSE(InMenu(two, "DeviceTabRename")->isEnabled());
    // The menu of this tab is closed, but its items still exist and can be asked for their state.
    EXPECT_FALSE(InMenu(one, "DeviceTabRename")->isEnabled());
    Release(Api + TabPath(ids[0]));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return InMenu(two, "DeviceTabRename")->isEnabled(); }));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return Tab(QStringLiteral("First")) != nullptr; }));
}

TEST_F(ItemTemplates, TheNameBoxTakesFortyCharactersAndALongerNameIsRefusedOnTheErrorLine)
{
    MakeTabs({ QStringLiteral("Short") });
    DeviceTabViewModel* tab = Tab(QStringLiteral("Short"));
    OpenMenu(tab);
    QQuickItem* box = InMenu(tab, "DeviceTabNameBox");
    Click(box);
    QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
    // One character more than the box takes: the 41st is dropped, and the view model must hold the
    // same 40 as the box.
    Type(QString(41, u'x'));
    Settle();
    EXPECT_EQ(box->property("text").toString(), QString(40, u'x'));
    EXPECT_EQ(tab->EditName(), QString(40, u'x'));
    Escape();

    // Past the box, straight to the command: the server refuses and the page says so.
    tab->SetEditName(QString(41, u'y'));
    // The edit name was set on the view model, where the box's limit does not apply, so all 41
    // characters go to the server.
    OstrelTest::Run(devices->RenameTabCommand()->ExecuteAsync(QVariant::fromValue<QObject*>(tab)));
    EXPECT_TRUE(devices->HasError());
    EXPECT_FALSE(devices->ErrorMessageText().isEmpty());
    // A refused rename leaves the tab in the list under its old name.
    EXPECT_NE(Tab(QStringLiteral("Short")), nullptr);
}

TEST_F(ItemTemplates, ALongNameIsCutAt220AndWholeInTheToolTip)
{
    const QString name = QString(300, u'W');
    // Not one of the page's tabs: the delegate is built alone around it. It is declared before the
    // item, so the item that is bound to it is destroyed first.
    DeviceTabViewModel tab(QUuid::createUuid(), name);
    QQmlComponent component(&engine);
    component.setData("import Ostrel.App.Views.Devices\nDeviceTab { }", QUrl(QStringLiteral("qrc:/itemtemplates/Tab.qml")));
    std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({ { QStringLiteral("tab"), QVariant::fromValue<QObject*>(&tab) },
            { QStringLiteral("devices"), QVariant::fromValue<QObject*>(devices) },
            { QStringLiteral("home"), QVariant::fromValue<QObject*>(homeView.get()) } })));
    ASSERT_TRUE(item) << component.errorString().toStdString();
    item->setParentItem(window.contentItem());
    Settle();
    QQuickItem* text = Named(item.get(), "DeviceTabName");
    ASSERT_TRUE(text);
    // Three hundred wide letters need far more than the limit, so the width is exactly 220. Only
    // the drawing is shortened; the text property keeps the whole name.
    EXPECT_EQ(text->width(), 220);
    EXPECT_TRUE(text->property("truncated").toBool());
    EXPECT_EQ(text->property("text").toString(), name);
    QObject* tip = FindIn(item.get(), [](QObject* o) { return o->objectName() == QLatin1String("DeviceTabTip"); });
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->property("text").toString(), name);
    // A short name takes only its own width.
    Contracts::App::DeviceTabDto renamed;
    // The update carries the same id, so it is the same tab under a new name, and the existing
    // delegate has to shrink through its bindings.
    renamed.Id = *tab.Id();
    renamed.Name = QStringLiteral("Lab");
    tab.Update(renamed, 1);
    Settle();
    EXPECT_LT(text->width(), 60);
    EXPECT_FALSE(text->property("truncated").toBool());
    item.reset();
}

TEST_F(ItemTemplates, AccessChecksShowTheirDetailOnlyWhenTheyHaveOneAndTicksWriteBack)
{
    AccessCheck plain(QUuid::createUuid(), QStringLiteral("Accounting"), std::nullopt, false);
    AccessCheck detailed(QUuid::createUuid(), QStringLiteral("Bob Kent"), QStringLiteral("bob@ostrel.test"), true);
    // The list holds bare pointers to the two objects on this test's stack.
    host->setProperty("checks", QVariantList { QVariant::fromValue<QObject*>(&plain), QVariant::fromValue<QObject*>(&detailed) });
    Show("checks");
    const QList<QQuickItem*> boxes = All("AccessCheckBox");
    ASSERT_EQ(boxes.size(), 2);
    QQuickItem* plainDetail = Named(boxes[0], "CheckBoxDetail");
    QQuickItem* detail = Named(boxes[1], "CheckBoxDetail");
    ASSERT_TRUE(plainDetail && detail);
    EXPECT_FALSE(plainDetail->isVisible());
    EXPECT_TRUE(detail->isVisible());
    EXPECT_EQ(detail->property("text").toString(), QStringLiteral("bob@ostrel.test"));
    EXPECT_EQ(detail->property("classes").toStringList(), (QStringList { "secondary", "small" }));
    // The detail starts below the top edge of the box, on a line of its own under the name.
    EXPECT_GT(detail->mapToItem(boxes[1], QPointF()).y(), 0);

    // Ticked from the keyboard, as the access menu is used too.
    for (QQuickItem* box : boxes) {
        // A key press goes to the item with the focus, so each box needs it before Space can
        // toggle it.
        box->forceActiveFocus();
        QTest::keyClick(&window, Qt::Key_Space);
        Settle();
    }
    // One box started clear and the other ticked, so both directions of the write back are
    // covered.
    EXPECT_TRUE(plain.IsChecked());
    EXPECT_FALSE(detailed.IsChecked());
    Resize(QSize(340, 110));
    Picture("access-checks");
    // Both checks are destroyed when the test body ends, before TearDown runs, so the host must
    // let go of them here.
    host->setProperty("checks", QVariantList());
}

TEST_F(ItemTemplates, TickingATabChoiceFilesTheComputerAndUntickingTakesItOut)
{
    const QList<QUuid> ids = MakeTabs({ QStringLiteral("Desks"), QStringLiteral("Lab") });
    const QUuid pc = AddDevice("PC-LEA");
    OstrelTest::Run(devices->ReloadAsync());
    DeviceItemViewModel* row = devices->Find(pc);
    ASSERT_TRUE(row);
    // One choice for each personal tab, in tab order; All is not offered, so the choices share
    // their indexes with ids.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return row->TabChoices().size() == 2; }));
    host->setProperty("device", QVariant::fromValue<QObject*>(row));
    Show("choices");
    const QList<QQuickItem*> boxes = All("TabChoiceBox");
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1]->property("text").toString(), QStringLiteral("Lab"));

    const QString filing = TabPath(ids[1]) + QStringLiteral("/devices/") + pc.toString(QUuid::WithoutBraces);
    Click(boxes[1]);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Bodies("PUT", filing).size() == 1; }));
    // The count is awaited separately, because the server logs the request before the page has
    // dealt with the answer.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return Tab(QStringLiteral("Lab"))->Count() == 1; }));
    // The other tab must get no request: a tick files the computer in its own tab only.
    EXPECT_TRUE(Bodies("PUT", TabPath(ids[0]) + QStringLiteral("/devices/") + pc.toString(QUuid::WithoutBraces)).isEmpty());
    Resize(QSize(240, 100));
    Picture("tab-choices");

    // Uses the item found before the first click, so it relies on the row surviving the change
    // that click made.
    Click(boxes[1]);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Bodies("DELETE", filing).size() == 1; }));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return Tab(QStringLiteral("Lab"))->Count() == 0; }));
    EXPECT_FALSE(row->TabChoices()[1]->IsChecked());
}

TEST_F(ItemTemplates, EachColleagueRowsButtonsOfferTheRequestToItsOwnColleague)
{
    GoOnline(QStringLiteral("cy@ostrel.test"), "Cy Moss");
    GoOnline(QStringLiteral("dee@ostrel.test"), "Dee Ward");
    // An ASSERT that fails inside GoOnline returns only from there, so the test has to stop
    // itself.
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return home->Support()->Find(request) != nullptr; }));
    SupportRequestItemViewModel* tile = home->Support()->Find(request);
    // An empty result means that the colleagues were loaded without an error message.
    ASSERT_EQ(OstrelTest::Run(home->Support()->LoadColleaguesAsync(tile)), std::nullopt);
    ASSERT_EQ(tile->Colleagues()->Rows().size(), 2);
    const TransferColleagueViewModel* dee = tile->Colleagues()->Rows()[1];
    ASSERT_EQ(dee->Name(), QStringLiteral("Dee Ward"));
    host->setProperty("tile", QVariant::fromValue<QObject*>(tile));
    Show("colleagues");
    const QList<QQuickItem*> passes = All("ColleaguePass");
    ASSERT_EQ(passes.size(), 2);
    Resize(QSize(340, 110));
    Picture("colleagues");

    const QString transfer = QStringLiteral("/support-requests/") + request.toString(QUuid::WithoutBraces) + QStringLiteral("/transfer");
    // The second row is used on purpose: a button wired to the first colleague would send the
    // wrong technicianId and be noticed below.
    Click(passes[1]);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Bodies("POST", transfer).size() == 1; }));
    const Json body = Json::parse(Bodies("POST", transfer)[0].toStdString());
    EXPECT_EQ(QUuid::fromString(QString::fromStdString(body.value("technicianId", ""))), dee->TechnicianId());
    // Gives a second request from the same click time to arrive before the count is checked again.
    HomePage::Linger(200ms);
    EXPECT_EQ(Bodies("POST", transfer).size(), 1);
}

TEST_F(ItemTemplates, TheRelayPanelStacksItsRows14Apart)
{
    Contracts::App::RelayStatusDto first;
    first.Host = QStringLiteral("relay-eu-1.tavrin.example");
    first.Online = true;
    first.Fill = 0.3;
    Contracts::App::RelayStatusDto second = first;
    second.Host = QStringLiteral("relay-us-1.tavrin.example");
    second.Online = false;
    second.Fill = 0.9;
    // Unlike the access checks, these items are stored by value in the variants, so nothing has to
    // be cleared at the end.
    host->setProperty("relays", QVariantList { QVariant::fromValue(RelayItem(first, {})), QVariant::fromValue(RelayItem(second, {})) });
    Show("relays");
    QQuickItem* panel = Named(host.get(), "Relays");
    ASSERT_TRUE(panel);
    QList<QQuickItem*> rows;
    // The panel can have helper children without a size, such as a repeater, so only visible
    // children with a height count as rows.
    for (QQuickItem* child : panel->childItems())
        if (child->isVisible() && child->height() > 0)
            rows << child;
    ASSERT_EQ(rows.size(), 2);
    // The gap runs from the bottom of the first row to the top of the second: a first row at 0
    // with a height of 40 would put the second at 54.
    EXPECT_EQ(rows[1]->y() - (rows[0]->y() + rows[0]->height()), 14);
    Resize(QSize(560, 150));
    Picture("relays");
}

TEST_F(ItemTemplates, Pictures)
{
    // The 14 letters of "Workshop units" replace the first 14 of 40, so the third name keeps the
    // full 40 characters the name box allows.
    MakeTabs({ QStringLiteral("Clients"), QStringLiteral("Servers"), QString(40, u'N').replace(0, 14, QStringLiteral("Workshop units")),
        QStringLiteral("Lab"), QStringLiteral("Reception desks") });
    const QUuid pc = AddDevice("PC-LEA");
    OstrelTest::Run(devices->ReloadAsync());
    // Filed through the API instead of a click, so the page learns of it only from the reload that
    // follows.
    OstrelTest::Run(services->Api().FileDeviceAsync(Tab(QStringLiteral("Clients"))->Id().value(), pc, true));
    ReloadTabs();
    devices->SelectTabCommand()->Execute(QVariant::fromValue<QObject*>(Tab(QStringLiteral("Clients"))));
    Settle();
    // Narrow enough for the strip to go on on a second line.
    Resize(QSize(560, 120));
    Picture("strip");

    // Taller again, because the menu opens below its tab and would not fit in the 120 used for the
    // strip.
    Resize(QSize(560, 480));
    OpenMenu(Tab(QStringLiteral("Servers")));
    Picture("menu");
    // One click only, to picture the armed label; Escape then closes the menu and disarms it, so
    // the tab stays.
    Click(InMenu(Tab(QStringLiteral("Servers")), "DeviceTabDelete"));
    Picture("menu-armed");
    Escape();
    OpenMenu(devices->Tabs().first());
    Picture("menu-all");
    Escape();
}

} // namespace
