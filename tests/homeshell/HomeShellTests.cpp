// The home page's frame offscreen over the real home page on the development
// server in this process: the side menu in its two states, the counts on it,
// the status bar and the page header, with requests, devices, the hub and
// the relays set through the server's test controls. The view's windows are
// fakes that fail the test when anything asks for one.
#include "App/Ostrel.App/Texts/ShellTexts.h"
#include "App/Ostrel.App/ViewModels/Devices/DevicesViewModel.h"
#include "App/Ostrel.App/Views/Home/HomeView.h"
#include "App/Ostrel.App/Views/PageViews.h"
#include "home/HomeFixture.h"
#include "views/ViewPictures.h"

#include <QQmlProperty>
#include <QTest>

#include <gtest/gtest.h>

// The views' and the kit's QML modules.
[[maybe_unused]] static const bool viewModules = (Ostrel::App::Views::ImportViewModules(), true);

namespace HomeShellTest {

using namespace Ostrel;
using namespace Ostrel::App::ViewModels;
using namespace std::chrono_literals;
using Ostrel::App::Views::HomeView;
using namespace Ostrel::App::Views;
using DevServer::Json;
using Ostrel::App::Texts::ShellTexts;

// The order follows the integer values of HomeSection: the section test compares a position in
// this list with int(row.Section). A section added to the enum needs its name here at the same
// place, and the loop bound of 6 in that test raised with it.
const char* const Sections[] = { "SessionsSection", "DevicesSection", "TeamSection", "NetworkSection", "AccountSection",
    "OptionsSection" };

// Tests set up the server, the profile and the parts first and call Open afterwards. Everything
// that reads `home` or looks for an item, such as Collapse, Item or Box, has to come after Open.
class HomeShell : public ViewTest::PageViewTest<HomeTest::HomePage> {
protected:
    void TearDown() override
    {
        // The view goes first, while the page it shows is still there. Events posted as it goes
        // are delivered before the base class takes the rest down.
        view.reset();
        QCoreApplication::processEvents();
        PageViewTest::TearDown();
    }

    // Ann's home page with what the server was given beforehand, in a window
    // of `size`.
    void Open(QSize size = QSize(1200, 800))
    {
        // The page is made here and not in a SetUp, so that it starts with the requests, devices,
        // profile name or relay probe a test has set beforehand.
        home = Home();
        ASSERT_TRUE(home);
        LoadPage("qrc:/Ostrel/App/Views/Home/HomeView.qml", home, size);
        auto* homeView = qobject_cast<HomeView*>(view.get());
        ASSERT_TRUE(homeView);
        // Put in before Settle runs the event loop, so that a window asked for from then on fails
        // the test.
        homeView->SetWindows(NoWindows());
        Settle();
    }
    // ADD_FAILURE records a failure without leaving the function, so each opener can still return
    // null to the view; an ASSERT needs a function that returns nothing. Only these four openers
    // are replaced, the other members keep what a default HomeWindows holds.
    static HomeWindows NoWindows()
    {
        HomeWindows windows;
        windows.CreateViewer = [](const ScreenViewRequest&) -> IScreenViewer* {
            ADD_FAILURE() << "a viewer";
            return nullptr;
        };
        windows.CreateTabs = []() -> IScreenTabs* {
            ADD_FAILURE() << "a tabs window";
            return nullptr;
        };
        windows.CreateChat = [](ChatSessionViewModel*, bool) -> IChatWindow* {
            ADD_FAILURE() << "a chat window";
            return nullptr;
        };
        windows.CreateNotices = [](QWindow*) -> IHomeWindow* {
            ADD_FAILURE() << "a notices window";
            return nullptr;
        };
        return windows;
    }
    // Lets bindings, layouts and a frame run.
    static void Settle() { QTest::qWait(50); }

    // Adds `count` requests to those already there. A test that wants a certain total passes the
    // difference, as the counts test does.
    void SeedRequests(int count)
    {
        for (int i = 0; i < count; ++i)
            Seed(Json::object());
    }
    void SeedDevice(bool online)
    {
        server.AddDevice({ { "technician", HomeTest::Ann.toStdString() }, { "isOnline", online } });
    }
    void Collapse(bool collapsed)
    {
        // The command only switches over, so the present state is compared first. Asking for the
        // state the menu is already in changes nothing, which lets the loops below start from
        // either state.
        if (home->IsSidebarCollapsed() != collapsed)
            home->ToggleSidebarCommand()->Execute();
        ASSERT_EQ(home->IsSidebarCollapsed(), collapsed);
        Settle();
    }

    // Unlike Find, a missing item is recorded as a failure here. The test goes on, so the callers
    // still have to cope with null.
    QQuickItem* Item(const char* name) const
    {
        QQuickItem* item = Find(name);
        EXPECT_TRUE(item) << name;
        return item;
    }
    // An item inside a hidden parent counts as hidden, as isVisible gives the effective state. A
    // misspelt name gives false but also fails the test through Item, so
    // EXPECT_FALSE(Visible(...)) cannot pass for an item that does not exist.
    bool Visible(const char* name) const { return Item(name) && Item(name)->isVisible(); }
    QString Text(const char* name) const { return Item(name) ? Item(name)->property("text").toString() : QString(); }
    QStringList Classes(const char* name) const
    {
        return Item(name) ? Item(name)->property("classes").toStringList() : QStringList();
    }
    // The item's box in the window.
    QRectF Box(const char* name) const
    {
        // In scene coordinates boxes of items with different parents can be compared, and their
        // centres can be handed to QTest's mouse functions as they are.
        QQuickItem* item = Item(name);
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    }
    // Every element of the view with the style class, with whether it shows.
    QList<QPair<QQuickItem*, bool>> WithClass(const QString& name) const
    {
        // Hidden elements are kept with false, because the menu test has to see both that labels
        // show and that they are hidden. An element without a `classes` property gives an empty
        // list and is passed over.
        QList<QPair<QQuickItem*, bool>> found;
        for (QQuickItem* item : view->findChildren<QQuickItem*>())
            if (item->property("classes").toStringList().contains(name))
                found.append({ item, item->isVisible() });
        return found;
    }
    // Whether the button's tool tip opens when the pointer rests on it.
    bool TipOpens(const char* name)
    {
        QQuickItem* button = Item(name);
        auto* tip = button ? button->findChild<QObject*>(QStringLiteral("ButtonToolTip")) : nullptr;
        EXPECT_TRUE(tip) << name;
        if (!tip)
            return false;
        const QPoint centre = Box(name).center().toPoint();
        QTest::mouseMove(&window, centre);
        // `opened` turns true only once the tip is fully open. For a button whose tip must stay
        // away the wait runs its full 1500 ms, so the three such rows of the expanded menu take
        // about 4.5 s.
        const bool opened = OstrelTest::WaitUntil([&] { return tip->property("opened").toBool(); }, 1500ms);
        // The result is already kept. The pointer now goes to the upper right corner, away from
        // the menu, and the wait for `visible` to drop keeps this tip from still showing when the
        // next button is tried.
        QTest::mouseMove(&window, QPoint(window.width() - 2, 2));
        OstrelTest::WaitUntil([&] { return !tip->property("visible").toBool(); }, 1500ms);
        return opened;
    }
    void Pictures(const QString& state)
    {
        ViewTest::Pictures(window, QStringLiteral("homeshell"), state, [] {
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
        });
    }

    HomeViewModel* home = nullptr;
};

TEST_F(HomeShell, TheTwoMenuStatesShowLabelsOrPipsRulesAndTips)
{
    // Requests and an online device are both needed, since a pip with nothing to count stays
    // hidden even in the collapsed menu. The offline device checks that only the online one of the
    // two is counted.
    SeedRequests(7);
    SeedDevice(true);
    SeedDevice(false);
    Open();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return home->Support()->Devices()->OnlineCount() == 1; }));
    Settle();

    // The third round expands the menu again, so that whatever collapsing changed has to come
    // back.
    for (const bool collapsed : { false, true, false }) {
        SCOPED_TRACE(collapsed ? "collapsed" : "expanded");
        Collapse(collapsed);
        EXPECT_EQ(Item("SideMenu")->width(), collapsed ? 68 : 236);
        EXPECT_EQ(Classes("SideMenu").contains(QStringLiteral("collapsed")), collapsed);
        const auto labels = WithClass(QStringLiteral("side-label"));
        // the logo, three captions, six names, two counts, the warning's panel, the account's name and role
        EXPECT_GE(labels.size(), 14);
        for (const auto& [item, shown] : labels) {
            // rows without a third column
            static const QStringList none { "NavExtra2", "NavExtra4", "NavExtra5" };
            // These stay hidden in both states, so the rule below, shown exactly while expanded,
            // must not be applied to them.
            if (none.contains(item->objectName())) {
                EXPECT_FALSE(shown);
                continue;
            }
            EXPECT_EQ(shown, !collapsed) << item->objectName().toStdString() << ' ' << item->property("text").toString().toStdString();
        }
        // The opposite group: each of these shows exactly while the labels are hidden.
        for (const char* shownWhenCollapsed : { "SidePip0", "SidePip1", "Pip0", "Pip1", "SideRule1", "SideRule2" })
            EXPECT_EQ(Visible(shownWhenCollapsed), collapsed) << shownWhenCollapsed;
        // The navigation's padding; the account button keeps its own.
        EXPECT_EQ(Item("Nav2")->property("leftPadding").toReal(), collapsed ? 11 : 10);
        EXPECT_EQ(Item("Nav2")->property("topPadding").toReal(), collapsed ? 9 : 7);
        EXPECT_EQ(Item("AccountButton")->property("leftPadding").toReal(), 6);
        EXPECT_EQ(Item("AccountButton")->property("topPadding").toReal(), 6);
        // The pip hangs over the icon's lower right corner.
        if (collapsed) {
            // Right and bottom edges beyond the glyph, left and top edges inside it: together they
            // say that the two boxes overlap at that corner and no other. The last check keeps the
            // pip within its button.
            const QRectF glyph = Box("NavGlyph0");
            const QRectF pip = Box("Pip0");
            EXPECT_GT(pip.right(), glyph.right());
            EXPECT_GT(pip.bottom(), glyph.bottom());
            EXPECT_LT(pip.left(), glyph.right());
            EXPECT_LT(pip.top(), glyph.bottom());
            EXPECT_LE(pip.right(), Box("Nav0").right());
        }
    }

    // Tool tips of the navigation only while collapsed; the toggle and
    // sign-out buttons keep theirs.
    const struct {
        const char* Button;
        bool Expanded;
        bool Collapsed;
    } tips[] = { { "Nav1", false, true }, { "Nav5", false, true }, { "AccountButton", false, true },
        { "SideToggle", true, true }, { "SignOutButton", true, true } };
    for (const bool collapsed : { false, true }) {
        Collapse(collapsed);
        for (const auto& row : tips)
            EXPECT_EQ(TipOpens(row.Button), collapsed ? row.Collapsed : row.Expanded) << row.Button << ' ' << collapsed;
    }
    // The loop ended with the menu collapsed, so the toggle now offers to expand it. After
    // Collapse(false) the same button has to offer the opposite.
    EXPECT_EQ(Item("Nav1")->findChild<QObject*>(QStringLiteral("ButtonToolTip"))->property("text").toString(),
        ShellTexts::Devices());
    EXPECT_EQ(Item("AccountButton")->property("toolTip").toString(), QStringLiteral("My account"));
    EXPECT_EQ(Item("SideToggle")->property("toolTip").toString(), ShellTexts::ExpandMenu());
    Collapse(false);
    EXPECT_EQ(Item("SideToggle")->property("toolTip").toString(), ShellTexts::CollapseMenu());
}

TEST_F(HomeShell, TheToggleAndSignOutButtonsMoveWithTheMenuState)
{
    Open();
    Collapse(false);
    // Boxes are copies and do not follow the items, so they are taken again after each change of
    // state. `menu` stays the expanded box: its left edge serves for the collapsed menu too, and
    // its right edge is used again at the end.
    const QRectF menu = Box("SideMenu");
    QRectF account = Box("AccountButton");
    QRectF signOut = Box("SignOutButton");
    QRectF toggle = Box("SideToggle");
    // Beside the account button, in its row; the toggle right of the logo.
    EXPECT_GE(signOut.left(), account.right() + 4 - 0.5);
    EXPECT_NEAR(signOut.center().y(), account.center().y(), 1);
    // With a menu from 0 to 236 the toggle has to end at 236 - 1 - 12 = 223, give or take one
    // pixel.
    EXPECT_NEAR(toggle.right(), menu.right() - 1 - 12, 1);
    EXPECT_GT(toggle.left(), Box("SideLogo").right());
    EXPECT_NEAR(toggle.center().y(), Box("SideLogo").center().y(), 1);

    Collapse(true);
    account = Box("AccountButton");
    signOut = Box("SignOutButton");
    toggle = Box("SideToggle");
    // Half of 67, so 33.5 from the menu's left edge. The toggle and the sign-out button both have
    // to be centred there within a pixel.
    const qreal middle = menu.left() + (68 - 1) / 2.0;
    // Under the avatar, centred; the toggle alone in its row, centred.
    EXPECT_GE(signOut.top(), account.bottom() + 6 - 0.5);
    EXPECT_NEAR(signOut.center().x(), account.center().x(), 1);
    EXPECT_NEAR(toggle.center().x(), middle, 1);
    EXPECT_NEAR(signOut.center().x(), middle, 1);
    EXPECT_LE(account.width(), 68 - 24);
    EXPECT_LE(signOut.bottom(), Box("StatusBar").top());

    // And back.
    Collapse(false);
    EXPECT_NEAR(Box("SignOutButton").center().y(), Box("AccountButton").center().y(), 1);
    EXPECT_NEAR(Box("SideToggle").right(), menu.right() - 1 - 12, 1);
}

TEST_F(HomeShell, CountsOnTheMenuFollowTheRequestsAndTheOnlineDevices)
{
    SeedDevice(false);
    SeedDevice(false);
    Open();
    // Waiting for an online count of 0 would prove nothing, as that may hold before the list has
    // arrived; IsLoaded tells a loaded list from one still to come.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return home->Support()->Devices()->IsLoaded(); }));
    Settle();
    // A loaded empty list: neither count nor pip. Devices listed, none online:
    // the count reads 0, no pip.
    ASSERT_TRUE(home->Support()->IsLoaded());
    Pictures(QStringLiteral("expanded-none"));
    Collapse(true);
    Pictures(QStringLiteral("collapsed-none"));
    // Pips are checked while collapsed and counts while expanded. In the other state each is
    // hidden anyway, and the check would pass for nothing.
    EXPECT_FALSE(Visible("Pip0"));
    EXPECT_FALSE(Visible("Pip1"));
    Collapse(false);
    EXPECT_FALSE(Visible("SessionsCount"));
    EXPECT_TRUE(Visible("DevicesCount"));
    // The text is looked up inside its own count element, because SessionsCount holds one of the
    // same name.
    EXPECT_EQ(Find("DevicesCount")->findChild<QQuickItem*>(QStringLiteral("CountText"))->property("text").toString(),
        QStringLiteral("0"));

    // More requests, listed again once the hub is back.
    const struct {
        int Total;
        const char* Count;
        const char* Pip;
        const char* Picture;
    } cases[] = { { 7, "7", "7", "seven" }, { 100, "100", "99+", "hundred" } };
    int seeded = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Total);
        // First 7 and then 93 more, which makes 100.
        SeedRequests(row.Total - seeded);
        seeded = row.Total;
        // The dropped connection makes the page connect again and list the requests afresh. The
        // wait is given 10 s because it covers the whole reconnection.
        Control("POST", QStringLiteral("hub/drop"), { { "technician", HomeTest::Ann.toStdString() } });
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return home->Support()->Requests().size() == row.Total; }, 10s));
        Settle();
        Collapse(false);
        ASSERT_TRUE(Visible("SessionsCount"));
        EXPECT_EQ(Find("SessionsCount")->findChild<QQuickItem*>(QStringLiteral("CountText"))->property("text").toString(),
            QLatin1String(row.Count));
        Pictures(QStringLiteral("expanded-") + QLatin1String(row.Picture));
        Collapse(true);
        EXPECT_TRUE(Visible("Pip0"));
        EXPECT_EQ(Text("PipText0"), QLatin1String(row.Pip));
        // The devices are still offline, so a growing number of requests must not bring up their
        // pip.
        EXPECT_FALSE(Visible("Pip1"));
        Pictures(QStringLiteral("collapsed-") + QLatin1String(row.Picture));
    }
}

TEST_F(HomeShell, StatusButtonsShowTheHubAndTheRelaysAndOpenTheNetworkSection)
{
    // A probe to which STUN answers and TURN does not: direct connections only.
    HomeParts parts = Parts();
    // Only the relay probe is replaced, the other parts stay the fixture's. SetHomeParts has to
    // come before Open, which makes the page from them.
    parts.Relays = [](std::optional<QStringList> urls, CancellationToken) -> QCoro::Task<QList<Relay::RelayCheck>> {
        QList<Relay::RelayCheck> checks;
        for (const QString& url : urls.value_or(QStringList {})) {
            Relay::RelayCheck check;
            check.Kind = url.startsWith(QLatin1String("turn")) ? QStringLiteral("TURN") : QStringLiteral("STUN");
            // Takes what follows the last @ and of that the last two parts between colons. A turn
            // address with user and password and the plain "stun:silent-a:3478" both come out as
            // "silent-a:3478".
            check.Host = url.section(u'@', -1).section(u':', -2);
            check.Succeeded = check.Kind == QLatin1String("STUN");
            check.Outcome = check.Succeeded ? Relay::RelayCheckOutcome::Reachable : Relay::RelayCheckOutcome::NoResponse;
            checks.append(check);
        }
        co_return checks;
    };
    navigator->SetHomeParts(parts);
    Open();
    EXPECT_EQ(Text("ServerStatus"), QStringLiteral("Server: connected"));
    EXPECT_FALSE(Classes("ServerStatus").contains(QStringLiteral("danger")));
    EXPECT_FALSE(Classes("NetworkStatus").contains(QStringLiteral("danger")));
    EXPECT_FALSE(home->Network()->IsWarning());
    EXPECT_EQ(Item("ServerStatus")->property("toolTip").toString(), home->Network()->ServerAddress());
    EXPECT_EQ(Text("VersionText"), home->Network()->VersionLabel());
    EXPECT_FALSE(Visible("NetworkWarning"));

    // The hub down and kept down.
    Control("POST", QStringLiteral("hub/refuse"), { { "count", 1000 } });
    Control("POST", QStringLiteral("hub/drop"), { { "technician", HomeTest::Ann.toStdString() } });
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !home->Support()->IsLive(); }));
    Settle();
    EXPECT_EQ(Text("ServerStatus"), QStringLiteral("Server: reconnecting…"));
    EXPECT_TRUE(Classes("ServerStatus").contains(QStringLiteral("danger")));

    // A relay whose TURN answers nothing.
    Control("POST", QStringLiteral("ice-servers"),
        { { "urls", Json::array() },
            { "relays",
                Json::array({ { { "host", "relay-a" }, { "online", true }, { "activeAssistances", 1 }, { "fill", 0.3 },
                    { "urls", Json::array({ "stun:silent-a:3478", "turn:tech:pw@silent-a:3478" }) } } }) } });
    // The new addresses are probed only when a check runs, so it is started by hand. The probe
    // above answers for the STUN address and not for the TURN one, which is enough for the
    // warning.
    home->Network()->CheckCommand()->Execute();
    // The relay check's warning.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return home->Network()->IsWarning(); }, 5s));
    Settle();
    EXPECT_TRUE(Classes("NetworkStatus").contains(QStringLiteral("danger")));
    // Compared with the view model's own texts, so this checks that the button shows them and not
    // how they are worded.
    EXPECT_EQ(Text("NetworkStatus"), home->Network()->ChipLabel());
    EXPECT_EQ(Item("NetworkStatus")->property("toolTip").toString(), home->Network()->Summary());
    EXPECT_TRUE(Visible("NetworkWarning"));
    Pictures(QStringLiteral("hub-down-network-warning"));
    Collapse(true);
    EXPECT_FALSE(Visible("NetworkWarning"));
    Pictures(QStringLiteral("collapsed-hub-down-network-warning"));
    Collapse(false);

    // Either button opens the Network section.
    for (const char* button : { "ServerStatus", "NetworkStatus" }) {
        // Back to Sessions each time. Otherwise the second button would find the Network section
        // already open and pass without doing anything.
        home->ShowSectionCommand()->Execute(int(HomeSection::Sessions));
        Settle();
        QTest::mouseClick(&window, Qt::LeftButton, {}, Box(button).center().toPoint());
        Settle();
        EXPECT_TRUE(home->IsNetwork()) << button;
        EXPECT_TRUE(Visible("NetworkSection")) << button;
    }
    Control("POST", QStringLiteral("hub/refuse"), { { "count", 0 } });
}

TEST_F(HomeShell, SectionsAreBuiltAtOnceAndOneShowsWithItsHeader)
{
    Open();
    // All six exist before any but the first was shown.
    for (const char* section : Sections)
        EXPECT_TRUE(Find(section)) << section;
    EXPECT_TRUE(home->IsSessions());
    const struct {
        HomeSection Section;
        const char* Nav;
    } rows[] = { { HomeSection::Devices, "Nav1" }, { HomeSection::Team, "Nav2" }, { HomeSection::Network, "Nav3" },
        { HomeSection::Account, "AccountButton" }, { HomeSection::Options, "Nav5" }, { HomeSection::Account, "Nav4" },
        { HomeSection::Sessions, "Nav0" } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Nav);
        QTest::mouseClick(&window, Qt::LeftButton, {}, Box(row.Nav).center().toPoint());
        Settle();
        ASSERT_EQ(home->Section(), row.Section);
        const int shown = int(row.Section);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(Visible(Sections[i]), i == shown) << Sections[i];
        EXPECT_EQ(Text("SectionTitle"), home->SectionTitle());
        EXPECT_EQ(Visible("NewCodeButton"), row.Section == HomeSection::Sessions);
        EXPECT_TRUE(Classes(row.Nav).contains(QStringLiteral("selected")));
        // The account button is marked whenever the Account section is open, also when Nav4 opened
        // it.
        EXPECT_EQ(Classes("AccountButton").contains(QStringLiteral("selected")), row.Section == HomeSection::Account);
    }
    EXPECT_EQ(Text("SectionTitle"), ShellTexts::SessionsTitle());
}

TEST_F(HomeShell, TextsFollowTheLanguageAtOnceAndNamesStayPlain)
{
    // The profile's name as the server gave it: shown as it is, on one line, cut short.
    profile.DisplayName = QStringLiteral("<b>Ann</b> Lee-Montgomery-Fitzgerald-Santos");
    Open();
    EXPECT_EQ(Text("DisplayName"), profile.DisplayName);
    EXPECT_EQ(Item("DisplayName")->property("textFormat").toInt(), int(Qt::PlainText));
    // The name ends inside its button and the button ends before the sign-out button, so a long
    // name pushes nothing aside.
    EXPECT_LE(Box("DisplayName").right(), Box("AccountButton").right());
    EXPECT_LE(Box("AccountButton").right(), Box("SignOutButton").left());

    EXPECT_EQ(Text("NavText1"), QStringLiteral("Installed computers"));
    // The view stays open across the change: the texts have to follow through their bindings,
    // without the page being loaded again.
    Use(Localization::AppLanguage::French, "fr-FR");
    Settle();
    EXPECT_EQ(Text("NavText1"), QStringLiteral("Ordinateurs installés"));
    EXPECT_EQ(Item("AccountButton")->property("toolTip").toString(), QStringLiteral("Mon compte"));
    EXPECT_EQ(Text("NewCodeButton"), QStringLiteral("Nouveau code"));
    EXPECT_EQ(Text("ServerStatus"), QStringLiteral("Serveur : connecté"));
    bool caption = false;
    // The captions are searched by style class, and one with the French text is enough.
    for (const auto& [item, shown] : WithClass(QStringLiteral("caps")))
        caption = caption || item->property("text").toString() == QStringLiteral("ACCÈS PERMANENT");
    EXPECT_TRUE(caption);
    Pictures(QStringLiteral("french-long-name"));
}

} // namespace HomeShellTest
