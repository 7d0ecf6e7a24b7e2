// The Team, Network, Account and Options sections offscreen in the real home
// view over the real home page on the development server in this process:
// how wide their cards grow, the team's loading, rows and error line, the
// network banner through the results of a scripted probe, the two account
// notes and the licences button, and the option cards bound both ways to
// their pages, clicked through QTest. The update check runs over a check
// socket and an updater store of the test's own. Pictures in the light and
// the dark variant at 1400 wide.
#include "App/Ostrel.App.Core/Hosting/ConsoleInstallation.h"
#include "App/Ostrel.App/Themes/Styled.h"
#include "App/Ostrel.App/Texts/NetworkTexts.h"
#include "App/Ostrel.App/Texts/OptionsTexts.h"
#include "App/Ostrel.App/Texts/TeamTexts.h"
#include "App/Ostrel.App/ViewModels/Options/AppearanceOptionsViewModel.h"
#include "App/Ostrel.App/ViewModels/Options/ScreenOptionsViewModel.h"
#include "App/Ostrel.App/Views/Home/HomeView.h"
#include "App/Ostrel.App/Views/PageViews.h"
#include "home/HomeFixture.h"
#include "media/Audio/AudioDevices.h"
#include "platform/CheckRequestEvent.h"
#include "platform/MachineRegistry.h"
#include "views/QuickSearch.h"
#include "views/ViewPictures.h"

#include <QAbstractItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include <unistd.h>

// The views' and the kit's QML modules.
[[maybe_unused]] static const bool viewModules = (Ostrel::App::Views::ImportViewModules(), true);

namespace HomeSectionsTest {

using namespace Ostrel;
using namespace Ostrel::App::ViewModels;
using namespace Ostrel::App::Views;
using namespace std::chrono_literals;
using DevServer::Json;
using Ostrel::App::Texts::NetworkTexts;
using Ostrel::App::Texts::OptionsTexts;
using Ostrel::App::Texts::TeamTexts;

// A notices window that records what the view asks of it.
class FakeWindow : public IHomeWindow {
public:
    using IHomeWindow::IHomeWindow;
    void Show() override { ++Shown; }
    // Both ways of bringing a window forward add to the same counter, so a test sees that the
    // window was raised but not by which of the two calls.
    void RestoreAndRaise() override { ++Raised; }
    void Raise() override { ++Raised; }
    // Closing only emits the signal. The object stays alive in the fixture's list, so its counters
    // can still be read afterwards.
    void Close() override { emit Closed(); }
    int Shown = 0;
    int Raised = 0;
};

// What the scripted relay probe answers.
enum class Probe { Reachable, TurnSilent, Broken };

// Each test opens a home page through Open or Load, picks a section with Show, then compares what
// the QML items show with the view model behind them. Items are found by object name, so renaming
// one in the QML breaks the tests that look it up.
class HomeSections : public ViewTest::PageViewTest<HomeTest::HomePage> {
protected:
    void SetUp() override
    {
        // A fatal assertion in the base only leaves the base's SetUp, hence the check that
        // follows: without it the lines below would work on a half-built fixture.
        PageViewTest::SetUp();
        if (HasFatalFailure())
            return;
        // The preferred devices belong to the process, not to a page. They are cleared before and
        // after each test so that a device picked in one cannot reach the next.
        Media::Audio::AudioDevices::Prefer(std::nullopt, std::nullopt);
        // Every probe answers as the test says, STUN and TURN alike.
        HomeParts parts = Parts();
        // The closure holds its own share of the probe's answer and reads it when a check runs, so
        // a test can change the answer after the page was built. The body never awaits, so the
        // check finishes within the call. A throw is kept in the task and reaches whoever awaits
        // it.
        parts.Relays = [probe = probe](std::optional<QStringList> urls,
                           CancellationToken) -> QCoro::Task<QList<Relay::RelayCheck>> {
            if (*probe == Probe::Broken)
                throw std::runtime_error("probe socket refused");
            QList<Relay::RelayCheck> checks;
            // No list at all is treated like an empty one: no checks come back, and no error.
            for (const QString& url : urls.value_or(QStringList {})) {
                Relay::RelayCheck check;
                check.Kind = url.startsWith(QLatin1String("turn")) ? QStringLiteral("TURN") : QStringLiteral("STUN");
                // Keeps host and port only. "turn:tech:pw@relay-a.ostrel.test:3478" is first cut
                // after the @, then to its last two colon fields, giving
                // "relay-a.ostrel.test:3478". A STUN address has no @, so the first cut leaves it
                // whole and the second drops "stun:".
                check.Host = url.section(u'@', -1).section(u':', -2);
                // With TurnSilent, STUN addresses still succeed and only TURN ones fail. With
                // Reachable both succeed. Broken has thrown before this point.
                check.Succeeded = *probe == Probe::Reachable || check.Kind == QLatin1String("STUN");
                check.Outcome
                    = check.Succeeded ? Relay::RelayCheckOutcome::Reachable : Relay::RelayCheckOutcome::NoResponse;
                check.Elapsed = check.Succeeded ? std::chrono::microseconds(24000) : std::chrono::microseconds(0);
                // what the server reports: the address seen for STUN, the allocated port for TURN
                if (check.Succeeded && check.Kind == QLatin1String("STUN"))
                    check.Address = QStringLiteral("203.0.113.7:50412");
                else if (check.Succeeded)
                    check.Detail = QStringLiteral("49160");
                checks.append(check);
            }
            co_return checks;
        };
        // Installed before any test body opens a home page, so that even a check the page starts
        // by itself runs the scripted probe.
        navigator->SetHomeParts(parts);
    }

    void TearDown() override
    {
        // The view goes first, while the page it is bound to and the lists its callbacks write
        // into still exist.
        view.reset();
        QCoreApplication::processEvents();
        // The update test points the installation at a temporary folder that is deleted when the
        // test ends. Going back to the default keeps later tests from looking there.
        App::Core::ConsoleInstallation::UseEnvironment(App::Core::InstallEnvironment::Default());
        Media::Audio::AudioDevices::Prefer(std::nullopt, std::nullopt);
        PageViewTest::TearDown();
    }

    // The home view over `page` in a window of `size`, its windows recorded.
    void Load(HomeViewModel* page, QSize size)
    {
        // A failed assertion in this helper ends the helper, not the calling test.
        ASSERT_TRUE(page);
        home = page;
        LoadPage("qrc:/Ostrel/App/Views/Home/HomeView.qml", home, size);
        homeView = qobject_cast<HomeView*>(view.get());
        ASSERT_TRUE(homeView);
        HomeWindows windows;
        // The view gets a bare pointer while the fixture keeps ownership. Each window has its own
        // allocation, so pointers handed out earlier stay valid when the list grows.
        windows.CreateNotices = [this](QWindow*) -> IHomeWindow* {
            notices.push_back(std::make_unique<FakeWindow>());
            return notices.back().get();
        };
        homeView->SetWindows(std::move(windows));
        homeView->SetClipboard([this](const QString& text) { clipboard << text; });
        // The view measures time on the test's clock, which lets a test use Advance to run out a
        // delay such as the copy feedback without really waiting.
        homeView->SetTime(&clock);
        Settle();
    }
    // Ann's home page with what the server was given beforehand.
    void Open(QSize size = QSize(1400, 900)) { Load(Home(), size); }

    void Resize(QSize size)
    {
        // The view is sized by hand along with the window, so both have to be changed together for
        // the layout to see the new width.
        window.resize(size);
        view->setSize(QSizeF(size));
        Settle();
    }
    void Show(HomeSection section)
    {
        home->ShowSection(section);
        Settle();
    }
    // Lets bindings, layouts and a frame run.
    static void Settle() { QTest::qWait(50); }

    // A missing item is recorded as a failure but does not stop the test, and null comes back.
    // Visible, Text, Classes and BoxOf cope with that null; code that dereferences the result
    // directly needs the name to exist.
    QQuickItem* Item(const char* name) const
    {
        QQuickItem* item = ViewTest::Named(view.get(), name);
        EXPECT_TRUE(item) << name;
        return item;
    }
    // An item counts as visible only if all its ancestors are too, so its section must be showing.
    // A misspelt name fails in Item, so an expectation of "not visible" cannot pass by mistake.
    bool Visible(const char* name) const { return Item(name) && Item(name)->isVisible(); }
    // An item without a text property also reads as an empty string.
    QString Text(const char* name) const { return Item(name) ? Item(name)->property("text").toString() : QString(); }
    // The classes come back in the order the item holds them, and the tests compare the whole
    // list: "alert" alone differs from "alert" followed by "success".
    QStringList Classes(const char* name) const
    {
        return Item(name) ? Item(name)->property("classes").toStringList() : QStringList();
    }
    // The item's box in the window.
    static QRectF BoxOf(QQuickItem* item)
    {
        // Scene coordinates make boxes comparable whatever parents the items have. A null item
        // gives an empty box at the origin.
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    }
    QRectF Box(const char* name) const { return BoxOf(Item(name)); }
    // The delegates under the item with that name, top to bottom.
    QList<QQuickItem*> Rows(const char* list, const char* row) const
    {
        QList<QQuickItem*> rows;
        // A breadth-first walk over visual children rather than QObject children, because
        // delegates hang below the list as items. If the list is missing, the only entry is null,
        // it is skipped and the result is empty.
        QList<QQuickItem*> pending { Item(list) };
        while (!pending.isEmpty()) {
            QQuickItem* at = pending.takeFirst();
            if (!at)
                continue;
            for (QQuickItem* child : at->childItems()) {
                // Hidden delegates are left out, so the result holds what a user would see rather
                // than everything the list has created.
                if (child->objectName() == QLatin1String(row) && child->isVisible())
                    rows << child;
                // Matching and hidden children are searched as well, so rows nested at any depth
                // are found.
                pending << child;
            }
        }
        // The order of child items need not be their order on screen, so the rows are sorted by
        // their top edge. Tests can then take index 0 as the first row shown.
        std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) { return BoxOf(a).top() < BoxOf(b).top(); });
        return rows;
    }
    // A side of a styled border's thickness, as the sheet gives it there.
    static qreal Thickness(QQuickItem* border, const char* side)
    {
        // Passing false asks for an existing attached object without creating one. A border that
        // was never styled therefore gives -1, which cannot be confused with a styled thickness of
        // 0.
        auto* styled = qobject_cast<Ostrel::App::Themes::Styled*>(
            qmlAttachedPropertiesObject<Ostrel::App::Themes::Styled>(border, false));
        if (!styled)
            return -1;
        // A missing BorderThickness or side falls through the empty maps and reads as 0.
        return styled->Values().value(QStringLiteral("BorderThickness")).toMap().value(QLatin1String(side)).toReal();
    }
    void Click(const char* name)
    {
        QQuickItem* item = Item(name);
        ASSERT_TRUE(item);
        // This is a real mouse click at the item's position in the window, so the item has to be
        // within the window and not covered by a popup.
        ViewTest::ClickCentre(window, item);
        Settle();
    }
    // Opens the picker and clicks the entry that reads `label`, as a user does.
    void Pick(const char* picker, const QString& label)
    {
        // Nothing is scrolled here: the picker's bottom edge must already lie inside the window.
        // The tests that pick options meet this by opening at 1150 high instead of the default
        // 900.
        QQuickItem* combo = Item(picker);
        ASSERT_TRUE(combo);
        // brought into sight first: the options scroll
        ASSERT_LE(BoxOf(combo).bottom(), window.height()) << picker;
        ViewTest::ClickCentre(window, combo);
        // A popup is a plain QObject in Qt Quick Controls, not an item, so it is fetched as one
        // and searched with FindIn.
        auto* popup = qvariant_cast<QObject*>(combo->property("popup"));
        ASSERT_TRUE(popup);
        // "opened" turns true only once the enter transition has ended. Before that the entries
        // may still be moving and a click could miss.
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return popup->property("opened").toBool(); }));
        Settle();
        // The label alone is not enough to match on, since a text inside the delegate can carry
        // the same string. Only the delegate itself is accepted. It is tested by class name, which
        // needs no private Qt header.
        auto* entry = qobject_cast<QQuickItem*>(ViewTest::FindIn(popup, [&](QObject* o) {
            return o->inherits("QQuickItemDelegate") && o->property("text").toString() == label;
        }));
        ASSERT_TRUE(entry) << label.toStdString();
        ViewTest::ClickCentre(window, entry);
        // Waits for the popup to be gone entirely. While it is still closing it could take the
        // next click meant for the page.
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !popup->property("visible").toBool(); }));
        Settle();
    }
    // The row of the entry that reads `label` in a page's list.
    static int RowOf(QAbstractItemModel* model, const QString& label)
    {
        // Looks the role number up by its name. If the model has no such role the number is -1, no
        // row matches and the method returns -1, the same as for an unknown label.
        const int role = model->roleNames().key("Label", -1);
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data(role).toString() == label)
                return row;
        return -1;
    }
    void Pictures(const QString& state)
    {
        ViewTest::Pictures(window, QStringLiteral("homesections"), state, [] {
            // Handling one event can post others, for example when a new theme variant leads to
            // new bindings and then a new layout. Several rounds and a short wait let that chain
            // run out.
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            QTest::qWait(20);
        });
    }

    // The server's relays: `count` of them, each with a STUN and a TURN address.
    void Relays(int count)
    {
        Json relays = Json::array();
        for (int i = 0; i < count; ++i) {
            // Hosts are named by letter: a count of 2 gives relay-a.ostrel.test and
            // relay-b.ostrel.test. Letters run out after 26.
            const std::string host = "relay-" + std::string(1, char('a' + i)) + ".ostrel.test";
            relays.push_back({ { "host", host }, { "online", true }, { "activeAssistances", i + 1 }, { "fill", 0.3 },
                { "urls", Json::array({ "stun:" + host + ":3478", "turn:tech:pw@" + host + ":3478" }) } });
        }
        // The plain address list is sent empty, so the relays are the only source of addresses.
        // The page learns of them at its next check, so call this before Check.
        Control("POST", QStringLiteral("ice-servers"), { { "urls", Json::array() }, { "relays", relays } });
    }
    // A test of the network page, run to its end.
    void Check(Probe answer)
    {
        *probe = answer;
        NetworkStatusViewModel* network = home->Network();
        // The wait below relies on the command marking the page as checking before it returns.
        // Otherwise it would end at once on the previous result.
        network->CheckCommand()->Execute();
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !network->IsChecking(); }, 5s));
        Settle();
    }

    // Borrowed, not owned. Load sets it, so it is null until a test has called Open or Load.
    HomeViewModel* home = nullptr;
    HomeView* homeView = nullptr;
    // Shared with the probe closure and atomic, so a test can change the answer while a check is
    // still under way.
    std::shared_ptr<std::atomic<Probe>> probe = std::make_shared<std::atomic<Probe>>(Probe::Reachable);
    // In the order the view opened them. Closed windows stay in the list, so its size is the
    // number opened so far.
    std::vector<std::unique_ptr<FakeWindow>> notices;
    // Every copied text is appended, so a test also notices a text copied twice.
    QStringList clipboard;
};

TEST_F(HomeSections, CardsGrowUpTo880AndStayOnTheLeft)
{
    Open();
    // One row per section: the area, the padded content, the stack whose width is limited, and the
    // cards that must fill that stack. The team has a single card, which is its own stack.
    const struct {
        HomeSection Section;
        const char* Area;
        const char* Content;
        const char* Stack;
        std::vector<const char*> Cards;
    } sections[] = {
        { HomeSection::Team, "TeamSection", "TeamContent", "TeamCard", { "TeamCard" } },
        { HomeSection::Network, "NetworkSection", "NetworkContent", "NetworkStack", { "RelaysCard", "ServerCard" } },
        { HomeSection::Account, "AccountSection", "AccountContent", "AccountStack", { "AccountCard" } },
        { HomeSection::Options, "OptionsSection", "OptionsContent", "OptionsColumn",
            { "SoundCard", "CameraCard", "ScreensCard", "AppearanceCard", "LanguageCard", "UpdatesCard" } },
    };
    // The two widths lie on either side of both limits. At 1400 the sidebar is open and the
    // content is wider than 880. At 700 the sidebar is collapsed, and two margins of 24 leave the
    // content at most 652.
    for (const int width : { 1400, 700 }) {
        Resize(QSize(width, 900));
        EXPECT_EQ(home->IsSidebarCollapsed(), width < 1000);
        for (const auto& row : sections) {
            SCOPED_TRACE(std::string(row.Content) + " at " + std::to_string(width));
            Show(row.Section);
            const QRectF area = Box(row.Area);
            const QRectF content = Box(row.Content);
            const QRectF stack = Box(row.Stack);
            // margin 24, on the left
            EXPECT_NEAR(content.left(), area.left() + 24, 0.5);
            EXPECT_NEAR(content.top(), area.top() + 24, 0.5);
            EXPECT_NEAR(stack.left(), content.left(), 0.5);
            if (width == 1400) {
                // Checked first because the limit proves something only when there is more room
                // than 880. In the narrow case the stack has to follow the content instead.
                EXPECT_GT(content.width(), 880);
                EXPECT_NEAR(stack.width(), 880, 0.5);
            } else {
                EXPECT_LT(content.width(), 880);
                EXPECT_NEAR(stack.width(), content.width(), 0.5);
                EXPECT_NEAR(content.right(), area.right() - 24, 0.5);
            }
            for (const char* card : row.Cards) {
                EXPECT_NEAR(Box(card).left(), stack.left(), 0.5) << card;
                EXPECT_NEAR(Box(card).width(), stack.width(), 0.5) << card;
            }
        }
    }
}

TEST_F(HomeSections, TheTeamLoadsThenListsItsMembersWithoutALineAboveTheFirst)
{
    const QString team = HomeTest::Api + QStringLiteral("/team");
    // Held before the page opens. Otherwise the team could arrive before the loading state was
    // looked at.
    Hold(team, "GET");
    Open();
    Show(HomeSection::Team);
    ASSERT_TRUE(WaitHeld(team, 1));
    Settle();
    EXPECT_EQ(Text("TeamSummary"), QStringLiteral("Loading the team…"));
    EXPECT_EQ(Item("TeamMembers")->property("count").toInt(), 0);
    // No error: no banner, and no room kept for it.
    EXPECT_FALSE(Visible("TeamError"));
    // The list starts right where the header ends, so the hidden banner leaves neither its height
    // nor its spacing behind.
    EXPECT_NEAR(Box("TeamMembers").top(), Box("TeamHeader").bottom(), 0.5);
    Pictures(QStringLiteral("team-loading"));

    Release(team);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return home->Team()->Members().Rows().size() == 2; }));
    Settle();
    EXPECT_EQ(Text("TeamSummary"), home->Team()->Summary());
    EXPECT_NE(Text("TeamSummary"), TeamTexts::Loading());
    EXPECT_FALSE(Visible("TeamError"));
    const QList<QQuickItem*> rows = Rows("TeamMembers", "TeamMemberRow");
    ASSERT_EQ(rows.size(), 2);
    // The line between members is each row's top border: 0 on the first and 1 on the second, so
    // nothing is drawn above the list.
    EXPECT_EQ(Thickness(rows[0], "top"), 0);
    EXPECT_EQ(Thickness(rows[1], "top"), 1);
    // The rows fill the card and reach into its sides as the sheet's margin says.
    EXPECT_NEAR(BoxOf(rows[0]).width(), Box("TeamCard").width() + 16, 0.5);
    EXPECT_NEAR(BoxOf(rows[0]).left(), Box("TeamCard").left() - 8, 0.5);
    QStringList names;
    for (QQuickItem* row : rows)
        names << ViewTest::Named(row, "MemberName")->property("text").toString();
    EXPECT_EQ(names, (QStringList { QStringLiteral("Ann Lee (you)"), QStringLiteral("Bob Kent") }));
    Pictures(QStringLiteral("team-members"));
}

TEST_F(HomeSections, ATeamErrorShowsAsAPlainAlert)
{
    // The failure is set up before the page opens, with a count high enough that repeated loads
    // fail too. The 404 matters: it is what leads to the "not supported" text expected below.
    Control("POST", QStringLiteral("failures"),
        { { "path", (HomeTest::Api + QStringLiteral("/team")).toStdString() }, { "method", "GET" }, { "status", 404 },
            { "code", "not_found" }, { "count", 1000 } });
    Open();
    Show(HomeSection::Team);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return home->Team()->HasError(); }));
    Settle();
    EXPECT_TRUE(Visible("TeamError"));
    EXPECT_EQ(Classes("TeamError"), QStringList { QStringLiteral("alert") });
    EXPECT_EQ(Text("TeamErrorText"), TeamTexts::NotSupported());
    // The banner sits at least 14 below the header. The 0.5 allows for rounding in the layout.
    EXPECT_GE(Box("TeamError").top(), Box("TeamHeader").bottom() + 14 - 0.5);
    Pictures(QStringLiteral("team-error"));
}

TEST_F(HomeSections, TheNetworkBannerFollowsTheResults)
{
    // The first test held by the server: no result yet.
    const QString check = HomeTest::Api + QStringLiteral("/network-check");
    // Held before signing in, so that whichever step starts the first check, its request is
    // caught.
    Hold(check, "GET");
    SignIn();
    navigator->ShowHome(profile);
    // The qualified name is needed because the picture window of the view fixture is also called
    // window and hides this one, which holds the current page.
    auto* page = qobject_cast<HomeViewModel*>(HomeTest::HomePage::window.CurrentPage());
    ASSERT_TRUE(page);
    page->Support()->SetFileLinkParts(OstrelTest::DevServerCalls::QuietLinks());
    // Live updates and the request list are settled first, so that only the network check is still
    // pending when the view loads.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return page->Support()->IsLive() && page->Support()->IsLoaded(); }));
    Load(page, QSize(1400, 900));
    Show(HomeSection::Network);
    ASSERT_TRUE(WaitHeld(check, 1));
    Settle();
    ASSERT_TRUE(home->Network()->IsChecking());
    EXPECT_EQ(Classes("StatusBanner"), QStringList { QStringLiteral("alert") });
    EXPECT_EQ(Text("StatusSummary"), QStringLiteral("Network test in progress…"));
    EXPECT_TRUE(Visible("CheckProgress"));
    EXPECT_EQ(Text("LastCheck"), QString());
    EXPECT_EQ(Text("RelaysDescription"), home->Network()->RelaysDescription());
    Pictures(QStringLiteral("network-checking"));

    // No relay on the server.
    Release(check);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !home->Network()->IsChecking(); }));
    Settle();
    EXPECT_EQ(Classes("StatusBanner"), QStringList { QStringLiteral("alert") });
    // With no relay the banner keeps its plain look: neither success nor warning is added,
    // although the check itself has finished.
    EXPECT_EQ(Text("StatusSummary"), QStringLiteral("No relay configured on the server: direct connection only."));
    EXPECT_FALSE(Visible("CheckProgress"));
    EXPECT_TRUE(Rows("RelayList", "RelayHost").isEmpty());
    EXPECT_EQ(Text("LastCheck"), home->Network()->LastCheckLabel());
    EXPECT_FALSE(Text("LastCheck").isEmpty());
    Pictures(QStringLiteral("network-no-relay"));

    // Two relays that answer.
    Relays(2);
    Check(Probe::Reachable);
    ASSERT_TRUE(home->Network()->IsOk());
    EXPECT_EQ(Classes("StatusBanner"), (QStringList { QStringLiteral("alert"), QStringLiteral("success") }));
    EXPECT_EQ(Text("StatusSummary"), home->Network()->Summary());
    // Relays are counted, not addresses: the two hosts have four addresses between them and the
    // summary still says 2 of 2.
    EXPECT_TRUE(Text("StatusSummary").endsWith(QStringLiteral("2 of 2 relays reachable from this computer.")));
    const QList<QQuickItem*> hosts = Rows("RelayList", "RelayHost");
    ASSERT_EQ(hosts.size(), 2);
    EXPECT_EQ(hosts[0]->property("text").toString(), QStringLiteral("relay-a.ostrel.test"));
    Pictures(QStringLiteral("network-reachable"));

    // A test under way keeps the class until its result; then a failed one
    // keeps it too and says why.
    Hold(check, "GET");
    // Run directly and not through Check, which waits for the end of a test that cannot end while
    // the server holds its request.
    home->Network()->CheckCommand()->Execute();
    ASSERT_TRUE(WaitHeld(check, 1));
    Settle();
    EXPECT_TRUE(Visible("CheckProgress"));
    EXPECT_EQ(Classes("StatusBanner"), (QStringList { QStringLiteral("alert"), QStringLiteral("success") }));
    *probe = Probe::Broken;
    // The answer was switched while the request was held. The probe reads it only when it runs, so
    // this check fails even though it began after a success.
    Release(check);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !home->Network()->IsChecking(); }));
    Settle();
    EXPECT_FALSE(Visible("CheckProgress"));
    EXPECT_EQ(Classes("StatusBanner"), (QStringList { QStringLiteral("alert"), QStringLiteral("success") }));
    // The text of the probe's exception is carried through to the banner.
    EXPECT_EQ(Text("StatusSummary"), QStringLiteral("The network test failed: probe socket refused"));
    Pictures(QStringLiteral("network-failed-after-success"));

    // TURN silent: direct connections only.
    Check(Probe::TurnSilent);
    ASSERT_TRUE(home->Network()->IsWarning());
    // A new result replaces the class of the last one: "success" is gone, not joined by "warning".
    EXPECT_EQ(Classes("StatusBanner"), (QStringList { QStringLiteral("alert"), QStringLiteral("warning") }));
    EXPECT_EQ(Text("StatusSummary"), home->Network()->Summary());
    Pictures(QStringLiteral("network-warning"));
}

TEST_F(HomeSections, TheServerCardShowsTheConnectionAndCopiesTheAddress)
{
    Open();
    Show(HomeSection::Network);
    NetworkStatusViewModel* network = home->Network();
    EXPECT_EQ(Text("ServerAddressValue"), network->ServerAddress());
    // Plain text keeps an address from being read as markup.
    EXPECT_EQ(Item("ServerAddressValue")->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(Text("LiveValue"), QStringLiteral("Live updates"));
    EXPECT_EQ(Text("VersionValue"), network->AppVersion());
    EXPECT_EQ(Item("ServerCopyAddress")->property("toolTip").toString(),
        QStringLiteral("Copy the address to the clipboard"));
    Click("ServerCopyAddress");
    EXPECT_EQ(clipboard, QStringList { network->ServerAddress() });
    EXPECT_EQ(Item("ServerCopyIcon")->property("kind").toString(), QStringLiteral("valide"));
    // Moves the clock by the full feedback time, after which the icon has to be back to its first
    // kind.
    Advance(HomeView::CopyFeedback);
    EXPECT_EQ(Item("ServerCopyIcon")->property("kind").toString(), QStringLiteral("copier"));

    // The live line follows the hub.
    Control("POST", QStringLiteral("hub/refuse"), { { "count", 1000 } });
    Control("POST", QStringLiteral("hub/drop"), { { "technician", HomeTest::Ann.toStdString() } });
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !home->Support()->IsLive(); }));
    Settle();
    EXPECT_EQ(Text("LiveValue"), QStringLiteral("Connecting to live updates…"));
    // Lets the hub accept connections again before the page is torn down.
    Control("POST", QStringLiteral("hub/refuse"), { { "count", 0 } });
}

TEST_F(HomeSections, ThePortalAccountShowsOnlyThePortalNote)
{
    // The profile is changed before Open, which signs in with it; the account section shows what
    // was signed in.
    profile.FromDirectory = false;
    Open();
    Show(HomeSection::Account);
    EXPECT_EQ(Item("AccountInitials")->property("initials").toString(), QStringLiteral("AL"));
    EXPECT_EQ(Item("AccountInitials")->width(), 52);
    EXPECT_EQ(Item("AccountInitials")->height(), 52);
    EXPECT_EQ(Text("AccountName"), QStringLiteral("Ann Lee"));
    EXPECT_EQ(Text("AccountSummary"), QStringLiteral("Admin · Acme"));
    const std::pair<const char*, QString> facts[] = { { "NameValue", QStringLiteral("Ann Lee") },
        { "EmailValue", HomeTest::Ann }, { "OrganizationValue", QStringLiteral("Acme") },
        { "RoleValue", QStringLiteral("Admin") } };
    for (const auto& [name, value] : facts) {
        EXPECT_EQ(Text(name), value) << name;
        EXPECT_EQ(Item(name)->property("textFormat").toInt(), int(Qt::PlainText)) << name;
    }
    EXPECT_TRUE(Visible("PortalNote"));
    EXPECT_FALSE(Visible("DirectoryNote"));
    EXPECT_EQ(Text("PortalNote"),
        QStringLiteral("Password, two-factor authentication and permissions are managed on the web portal."));
    EXPECT_TRUE(Visible("AccountSignOut"));
    Pictures(QStringLiteral("account-portal"));
}

TEST_F(HomeSections, TheDirectoryAccountShowsOnlyTheDirectoryNote)
{
    profile.FromDirectory = true;
    // A single-word name gives one initial, where "Ann Lee" gives two.
    profile.DisplayName = QStringLiteral("Zoë");
    Open();
    Show(HomeSection::Account);
    EXPECT_EQ(Item("AccountInitials")->property("initials").toString(), QStringLiteral("Z"));
    EXPECT_FALSE(Visible("PortalNote"));
    EXPECT_TRUE(Visible("DirectoryNote"));
    EXPECT_TRUE(Text("DirectoryNote").startsWith(QStringLiteral("Your password (your Windows password)")));
    Pictures(QStringLiteral("account-directory"));
}

TEST_F(HomeSections, TheLicencesButtonOpensOneNoticesWindowAtATime)
{
    Open();
    Show(HomeSection::Account);
    Click("NoticesButton");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0]->Shown, 1);
    // Open already: brought forward.
    Click("NoticesButton");
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0]->Raised, 1);
    // Closed: the next click opens a new one.
    notices[0]->Close();
    Click("NoticesButton");
    ASSERT_EQ(notices.size(), 2u);
    // The second window is shown, not raised, which proves that the view no longer holds on to the
    // closed one.
    EXPECT_EQ(notices[1]->Shown, 1);
}

TEST_F(HomeSections, AnUnpluggedDeviceIsShownWithItsWarningUntilAnotherIsPicked)
{
    // Stored before the page opens, so it is read as an earlier choice. The output "out-gone" is
    // missing from the device list set below, while no microphone is stored, so only the speakers
    // may warn.
    Client::AudioOptionsStore(Client::AudioOptionsStore::DefaultFilePath())
        .Save({ QStringLiteral("out-gone"), QStringLiteral("USB headset"), QString(), QString(), false, true });
    devices->Set({ { QStringLiteral("out-1"), QStringLiteral("Speakers") } },
        { { QStringLiteral("in-1"), QStringLiteral("Headset") } });
    Open(QSize(1400, 1150));
    Show(HomeSection::Options);
    OptionsViewModel* audio = home->Options();
    // Waiting for "not refreshing" alone could pass before the first refresh has begun, so at
    // least one listing of the devices is required as well.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return devices->Listings() >= 1 && !audio->IsRefreshing(); }));
    Settle();
    ASSERT_TRUE(audio->HasOutputWarning());
    EXPECT_TRUE(Visible("SpeakersWarning"));
    EXPECT_EQ(Text("SpeakersWarning"), audio->OutputWarning());
    EXPECT_EQ(Text("SpeakersWarning"),
        QStringLiteral("This device is not plugged in: the system default device replaces it. It will be used again as "
                       "soon as it is plugged back in."));
    EXPECT_FALSE(Visible("MicrophoneWarning"));
    EXPECT_EQ(Item("SpeakersPicker")->property("currentIndex").toInt(), audio->SelectedOutputIndex());
    // The name can only come from the stored options, since the device list no longer has this
    // headset.
    EXPECT_TRUE(Item("SpeakersPicker")->property("displayText").toString().contains(QStringLiteral("USB headset")));
    Pictures(QStringLiteral("options-unplugged"));

    // Another choice through the picker: stored, the warning gone.
    Pick("SpeakersPicker", QStringLiteral("Speakers"));
    EXPECT_EQ(audio->SelectedOutputIndex(), RowOf(audio->OutputsModel(), QStringLiteral("Speakers")));
    // A second store reads the file afresh, which shows that the choice was written and not just
    // kept in the page.
    EXPECT_EQ(Client::AudioOptionsStore(Client::AudioOptionsStore::DefaultFilePath()).Load().OutputId,
        QStringLiteral("out-1"));
    EXPECT_FALSE(Visible("SpeakersWarning"));
}

TEST_F(HomeSections, PickersAndCheckBoxesReachTheirPagesBothWays)
{
    Open(QSize(1400, 1150));
    Show(HomeSection::Options);

    // A check box: to the page and back.
    ScreenOptionsViewModel* screens = home->ScreenOptions();
    // The starting value is read, not assumed, so the test holds whatever the default is.
    const bool before = screens->WindowPerSupport();
    EXPECT_EQ(Item("WindowPerSupport")->property("checked").toBool(), before);
    Click("WindowPerSupport");
    EXPECT_EQ(screens->WindowPerSupport(), !before);
    screens->SetWindowPerSupport(before);
    Settle();
    EXPECT_EQ(Item("WindowPerSupport")->property("checked").toBool(), before);
    const bool microphone = home->Options()->MicrophoneAtStart();
    Click("MicrophoneAtStart");
    EXPECT_EQ(home->Options()->MicrophoneAtStart(), !microphone);

    // A picker: the page stores and applies the choice.
    AppearanceOptionsViewModel* appearance = home->Appearance();
    const QString dark = OptionsTexts::BrightnessDark();
    // Themes may have been applied while the page opened. Counting from here shows that one pick
    // applies the theme exactly once.
    const size_t applied = calls->Applied.size();
    Pick("BrightnessPicker", dark);
    EXPECT_EQ(appearance->SelectedBrightnessIndex(), RowOf(appearance->BrightnessesModel(), dark));
    ASSERT_EQ(calls->Applied.size(), applied + 1);
    EXPECT_EQ(calls->Applied.back().Brightness, Client::ThemeBrightness::Dark);
    // And from the page to the picker.
    appearance->SetSelectedBrightnessIndex(RowOf(appearance->BrightnessesModel(), OptionsTexts::BrightnessLight()));
    Settle();
    EXPECT_EQ(Item("BrightnessPicker")->property("currentIndex").toInt(), appearance->SelectedBrightnessIndex());
    EXPECT_EQ(Item("BrightnessPicker")->property("displayText").toString(), OptionsTexts::BrightnessLight());
}

TEST_F(HomeSections, TheRestartRowShowsOnlyForAnotherLanguage)
{
    Open(QSize(1400, 1150));
    Show(HomeSection::Options);
    LanguageOptionsViewModel* language = home->Language();
    EXPECT_FALSE(Visible("RestartRow"));

    Pick("LanguagePicker", QStringLiteral("Français"));
    ASSERT_TRUE(language->RestartNeeded());
    EXPECT_TRUE(Visible("RestartRow"));
    EXPECT_EQ(Text("RestartButton"), QStringLiteral("Restart now"));
    // Compared with the command and not with a fixed value, so the test checks the binding without
    // deciding whether a restart is possible here.
    EXPECT_EQ(Item("RestartButton")->property("enabled").toBool(), language->RestartCommand()->IsEnabled());
    // The running language again.
    Pick("LanguagePicker", QStringLiteral("English"));
    EXPECT_FALSE(language->RestartNeeded());
    EXPECT_FALSE(Visible("RestartRow"));

    Pick("LanguagePicker", QStringLiteral("Deutsch"));
    EXPECT_TRUE(Visible("RestartRow"));
    Pictures(QStringLiteral("options-restart"));
    // The console keeps its language store for the process: back to the system's.
    language->SetSelectedIndex(0);
}

TEST_F(HomeSections, AnUpdateWhileACustomerIsConnectedShowsTheNoteAndADisabledButton)
{
    // A machine-wide console whose updater listens and has a version ready.
    QTemporaryDir hosting;
    ASSERT_TRUE(hosting.isValid());
    const QString registry = hosting.filePath(QStringLiteral("registry"));
    const QString program = hosting.filePath(QStringLiteral("Machine/Console"));
    const QString run = hosting.filePath(QStringLiteral("run"));
    for (const QString& folder : { registry, program, run })
        ASSERT_TRUE(QDir().mkpath(folder));
    // Sets the mode to 0755 whatever the umask: full access for the owner, read and enter for
    // everyone else, write for nobody else.
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    App::Core::InstallEnvironment environment;
    environment.RegistryRoot = registry;
    // The test's files belong to the user running it, so that user is named as the expected owner
    // here, in the registry store and in the check socket.
    environment.Owner = ::getuid();
    environment.ApplicationFolder = program;
    environment.CheckSocketPath = run + QStringLiteral("/console-updater-check");
    // Switched before Open, so that the page finds this installation when it is built.
    App::Core::ConsoleInstallation::UseEnvironment(environment);
    const Platform::MachineRegistry store(registry, ::getuid());
    Platform::RegistryKey install;
    // The install folder written here is the same path as the application folder above; that match
    // makes the running console the installed one.
    install.SetString(QStringLiteral("InstallFolder"), program);
    store.WriteKey(App::Core::ConsoleInstallation::ConsoleKey, install);
    // Stands in for the listening updater. It has to exist before the button is clicked and stay
    // in scope to the end of the test.
    Platform::CheckRequestEvent checkSocket(run, ::getuid());

    // A customer connected to one of Ann's requests.
    const QUuid id = Seed(HomeTest::HomePage::Connected());
    Open(QSize(1400, 1150));
    // The change is sent to the open page, and the wait below is needed because it arrives
    // asynchronously. Without a connected customer the install would not be blocked.
    server.Update(id, Json::object(), true);
    ASSERT_TRUE(
        OstrelTest::WaitUntil([&] { return home->Support()->Find(id) && home->Support()->Find(id)->HasAgent(); }));
    Show(HomeSection::Options);
    UpdateOptionsViewModel* updates = home->Updates();
    EXPECT_FALSE(Visible("InstallRow"));
    EXPECT_FALSE(Visible("UpdateStatus"));
    EXPECT_EQ(Text("UpdatesCardDescription"), updates->Description());

    Click("CheckUpdates");
    ASSERT_TRUE(updates->IsBusy());
    // From here the test plays the updater and writes the result the page is waiting for. The
    // version is far above the running one, so it counts as an update.
    Platform::RegistryKey updater;
    updater.SetString(QStringLiteral("State"), QStringLiteral("Ready"));
    updater.SetString(QStringLiteral("Version"), QStringLiteral("99.1.0"));
    // Three digits of milliseconds plus four literal zeros make seven decimals. The time comes
    // from the page's own clock, so the result is not older than the request made by the click.
    updater.SetString(QStringLiteral("CheckedAt"),
        clock.UtcNow().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz0000Z")));
    updater.SetString(QStringLiteral("Detail"), QString());
    updater.SetDWord(QStringLiteral("FailedAttempts"), 0);
    store.WriteKey(App::Core::ConsoleInstallation::UpdaterKey, updater);
    // The page looks for the updater's answer at intervals on the test's clock, so one interval
    // has to pass before it can see the key just written.
    Advance(UpdateOptionsViewModel::ReadInterval);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return updates->HasUpdate(); }));
    Settle();
    EXPECT_TRUE(updates->InstallBlocked());
    EXPECT_TRUE(Visible("UpdateStatus"));
    EXPECT_EQ(Text("UpdateStatus"), updates->Status());
    EXPECT_TRUE(Visible("InstallRow"));
    EXPECT_TRUE(Visible("InstallBlockedNote"));
    EXPECT_EQ(Text("InstallBlockedNote"),
        QStringLiteral("A customer is connected: end the support sessions first, Tavrin Console must close to update."));
    EXPECT_EQ(Text("InstallButton"), QStringLiteral("Close and install"));
    EXPECT_FALSE(Item("InstallButton")->property("enabled").toBool());
    // The button keeps to the right of the note.
    EXPECT_GE(Box("InstallButton").left(), Box("InstallBlockedNote").right() + 12 - 0.5);
    EXPECT_NEAR(Box("InstallButton").right(), Box("UpdatesCard").right(), 0.5);
    Pictures(QStringLiteral("options-blocked-install"));
}

} // namespace HomeSectionsTest
