/*
 * Drives the home page's view model through its sections, sidebar, profile header and sign-out,
 * against a server whose calls are counted and can be held back. Most tests take the page from
 * Home(), trigger one change, then compare announced property names, call counts or timer states.
 * Announcements are drained by Take(), so a comparison covers just what was raised since the
 * Take() before it. Asynchronous effects are polled with WaitUntil before the next step, while
 * checks that nothing happened first let time pass with Linger() or Advance().
 * HomePageOnTheSystemClock waits real seconds instead of advancing the clock.
 */
#include "HomeFixture.h"

#include "App/Ostrel.App/Shell/PanelDeviceSessions.h"
#include "App/Ostrel.App/ViewModels/Login/LoginViewModel.h"

#include <QPointer>
#include <QSignalSpy>

namespace HomeTest {

namespace {

// The order matters: the lists are compared entry by entry, so these names must stand in the order
// in which the page announces them.
const QStringList SectionNames { QStringLiteral("Section"), QStringLiteral("IsSessions"), QStringLiteral("IsDevices"),
    QStringLiteral("IsTeam"), QStringLiteral("IsNetwork"), QStringLiteral("IsAccount"), QStringLiteral("IsOptions"),
    QStringLiteral("SectionTitle") };

// The announcements of a section change: the eight changing, then the eight changed.
QStringList SectionChange()
{
    QStringList events;
    // The minus marks the announcement made before a value changes. The list thus runs from
    // "-Section" to "-SectionTitle", and its ninth entry is the plain "Section".
    for (const QString& name : SectionNames)
        events << u'-' + name;
    return events + SectionNames;
}

// Compared as it stands, without minus entries: the sidebar's two properties are announced after
// the change only.
const QStringList SidebarChange { QStringLiteral("IsSidebarCollapsed"), QStringLiteral("SidebarToggleTip") };

} // namespace

TEST_F(HomePage, ANewPageShowsTheSessionsAndHasStartedThePanelAndTheNetworkPage)
{
    HomeViewModel* home = Home();
    ASSERT_TRUE(home);
    EXPECT_EQ(home->Section(), HomeSection::Sessions);
    EXPECT_TRUE(home->IsSessions());
    EXPECT_FALSE(home->IsDevices() || home->IsTeam() || home->IsNetwork() || home->IsAccount() || home->IsOptions());
    EXPECT_EQ(home->SectionTitle(), QStringLiteral("Support sessions"));
    EXPECT_FALSE(home->IsSidebarCollapsed());
    EXPECT_EQ(home->SidebarToggleTip(), QStringLiteral("Collapse the menu"));
    EXPECT_FALSE(home->IsSigningOut());

    // The panel's hub connection and listing, and the network page's check.
    EXPECT_EQ(HubConnections(), 1);
    // A lower bound, as more than one listing may have run by now; the hub connection above must
    // be exactly one.
    EXPECT_GE(Listings(), 1);
    EXPECT_GE(NetworkCalls(), 1);
    EXPECT_EQ(TeamCalls(), 0);
    // Nothing of the team and option sections runs until they are shown.
    EXPECT_FALSE(home->Team()->IsRefreshTimerRunning());
    EXPECT_FALSE(home->Options()->IsRefreshTimerRunning());
    EXPECT_FALSE(home->CameraOptions()->IsRefreshTimerRunning());
    // This counts the audio device lists asked of the fixture's devices, not the panel's listings
    // counted by Listings() above.
    EXPECT_EQ(devices->Listings(), 0);
    EXPECT_EQ(calls->Cameras, 0);
    // The commands are made once.
    EXPECT_EQ(home->ShowSectionCommand(), home->ShowSectionCommand());
    // Compared by address, so a getter that built a new command at each call would fail here.
    EXPECT_EQ(home->ToggleSidebarCommand(), home->ToggleSidebarCommand());
    EXPECT_EQ(home->SignOutCommand(), home->SignOutCommand());
}

// The count goes to 1 on the first show, to 2 and 3 with two advances of ten seconds, stays 3
// while hidden, and reaches 4 on the return without any advance.
TEST_F(HomePage, TheTeamSectionRefreshesAtOnceAndEveryTenSecondsWhileShown)
{
    HomeViewModel* home = Home();
    ASSERT_TRUE(home);
    OstrelTest::Announcements events(*home);

    home->ShowSection(HomeSection::Team);
    EXPECT_EQ(events.Take(), SectionChange());
    EXPECT_TRUE(home->IsTeam());
    EXPECT_EQ(home->SectionTitle(), QStringLiteral("Team"));
    EXPECT_TRUE(home->Team()->IsRefreshTimerRunning());
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return TeamCalls() == 1; }));

    // The visible section again: nothing is raised, nothing is asked.
    home->ShowSectionCommand()->Execute(QVariant::fromValue(HomeSection::Team));
    // Waiting for a condition can't prove that a call stays away, so a wrong second request gets
    // time to arrive before the count is read.
    Linger();
    EXPECT_TRUE(events.Take().isEmpty());
    EXPECT_EQ(TeamCalls(), 1);

    Advance(10s);
    // Each tick's call is awaited before the clock moves again, so that one advance accounts for
    // one call.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return TeamCalls() == 2; }));
    Advance(10s);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return TeamCalls() == 3; }));

    home->ShowSection(HomeSection::Devices);
    EXPECT_EQ(events.Take(), SectionChange());
    EXPECT_FALSE(home->Team()->IsRefreshTimerRunning());
    // Three refresh periods: a timer left running would have raised the count.
    Advance(30s);
    EXPECT_EQ(TeamCalls(), 3);

    home->ShowSection(HomeSection::Team);
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return TeamCalls() == 4; }));
    EXPECT_EQ(home->Team()->Members().Rows().size(), 2);
}

// Both halves start from the team section with its timer running, so the move to the sessions also
// has to stop that timer, though nobody calls ShowSection for it.
TEST_F(HomePage, AColleaguesOfferOrADeviceSessionBringsTheSessionsForward)
{
    HomeViewModel* home = Home();
    ASSERT_TRUE(home);

    // A transfer offer pushed by the server to Ann's hub connection.
    home->ShowSection(HomeSection::Team);
    ASSERT_TRUE(home->Team()->IsRefreshTimerRunning());
    Json offer { { "requestId", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() },
        { "fromName", "Bob Kent" }, { "expiresInSeconds", 60 } };
    // The arguments array has one entry, so the offer is the pushed method's single argument.
    Control("POST", QStringLiteral("hub/push"),
        { { "technician", Ann.toStdString() }, { "method", "SupportTransferOffered" },
            { "arguments", Json::array({ offer }) } });
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return home->IsSessions(); }));
    EXPECT_EQ(home->Support()->IncomingTransfers().size(), 1);
    EXPECT_FALSE(home->Team()->IsRefreshTimerRunning());
    // Taken after the switch instead of assuming a number, since a team refresh may or may not
    // have been sent by then. The 20 seconds that follow span two refresh periods.
    const int teamCalls = TeamCalls();
    Advance(20s);
    EXPECT_EQ(TeamCalls(), teamCalls);

    // A device session opened from the devices section.
    home->ShowSection(HomeSection::Team);
    ASSERT_TRUE(home->Team()->IsRefreshTimerRunning());
    const QUuid id = Seed(DeviceSession());
    std::optional<Contracts::App::SupportRequestDto> record;
    // Seed gives only the id, while opening a session needs the full record, so the server's
    // listing is searched for it. Without a match the optional stays empty and the assertion stops
    // the test before it is dereferenced.
    for (const auto& listed : OstrelTest::Run(services->Api().ListSupportRequestsAsync()))
        if (listed.Id == id)
            record = listed;
    ASSERT_TRUE(record);
    OstrelTest::Run(home->Support()->OpenDeviceSessionAsync(*record));
    EXPECT_TRUE(home->IsSessions());
    EXPECT_FALSE(home->Team()->IsRefreshTimerRunning());
}

TEST_F(HomePage, TheOptionsSectionListsDevicesEveryThreeSecondsAndAsksTheRestartAndInstallAgain)
{
    devices->Set({ { QStringLiteral("out-1"), QStringLiteral("Speakers") } },
        { { QStringLiteral("in-1"), QStringLiteral("Headset") } });
    HomeViewModel* home = Home();
    ASSERT_TRUE(home);
    // Both spies must be connected before the section is shown, as the signals they count are
    // raised by that show.
    QSignalSpy restart(home->Language()->RestartCommand(), &RelayCommand::CanExecuteChanged);
    QSignalSpy install(home->Updates(), &UpdateOptionsViewModel::InstallBlockedChanged);

    home->ShowSection(HomeSection::Options);
    EXPECT_TRUE(home->IsOptions());
    EXPECT_EQ(home->SectionTitle(), QStringLiteral("Options"));
    EXPECT_TRUE(home->Options()->IsRefreshTimerRunning());
    EXPECT_TRUE(home->CameraOptions()->IsRefreshTimerRunning());
    EXPECT_EQ(restart.count(), 1);
    EXPECT_EQ(install.count(), 1);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return devices->Listings() == 1 && calls->Cameras == 1; }));
    // A list that has been asked for isn't yet filled in, so the rows are read only once both
    // pages have finished refreshing.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !home->Options()->IsRefreshing() && !home->CameraOptions()->IsRefreshing(); }));
    EXPECT_EQ(home->Options()->Outputs()->Rows().size(), 2); // the system's default and the speakers

    Advance(3s);
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return devices->Listings() == 2 && calls->Cameras == 2; }));

    // Leaving stops both lists; the network section asks its page for fresh news.
    const int checks = NetworkCalls();
    home->ShowSection(HomeSection::Network);
    EXPECT_FALSE(home->Options()->IsRefreshTimerRunning());
    EXPECT_FALSE(home->CameraOptions()->IsRefreshTimerRunning());
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return NetworkCalls() == checks + 1; }));
    // Long enough for three more ticks of the three-second timers, had leaving not stopped them.
    Advance(10s);
    EXPECT_EQ(devices->Listings(), 2);
    EXPECT_EQ(calls->Cameras, 2);
    // Only the options section asks the two pages again.
    EXPECT_EQ(restart.count(), 1);
    EXPECT_EQ(install.count(), 1);
}

TEST_F(HomePageOnTheSystemClock, TheOptionsListsComeAgainAfterThreeSecondsAndStopWhenLeft)
{
    HomeViewModel* home = Home();
    ASSERT_TRUE(home);
    home->ShowSection(HomeSection::Options);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return devices->Listings() == 1 && calls->Cameras == 1; }));
    // The second listing comes from the real three-second timer; the limit of five seconds leaves
    // some slack for a slow machine.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return devices->Listings() == 2 && calls->Cameras == 2; }, 5s));
    home->ShowSection(HomeSection::Account);
    // On the real clock another tick may have come before the switch, so the counts are read after
    // leaving and not assumed to be 2.
    const int listed = devices->Listings();
    const int cameras = calls->Cameras;
    // Half a second more than one refresh period, so a timer still running would show in the
    // counts.
    Linger(3500ms);
    EXPECT_EQ(devices->Listings(), listed);
    EXPECT_EQ(calls->Cameras, cameras);
}

TEST_F(HomePage, TheRestartTestsFollowTheConnectedAgents)
{
    HomeViewModel* home = Home();
    ASSERT_TRUE(home);
    EXPECT_TRUE(home->Language()->CanRestart());

    const QUuid id = Seed(Connected());
    server.Update(id, Json::object(), true);
    // Find gives null until the request is listed, so it is tested before the agent is read.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return home->Support()->Find(id) && home->Support()->Find(id)->HasAgent(); }));
    // Asked at each call: no section change needed.
    EXPECT_FALSE(home->Language()->CanRestart());
}

TEST_F(HomePage, TheHeaderCarriesTheProfile)
{
    SignIn();
    // The summary joins role and organisation with a dot that stays when either is empty. The
    // initials are upper case: "ann martin" gives AM, a single word gives one letter, and an empty
    // name gives a question mark.
    const struct {
        const char* name;
        QString displayName;
        QString roleLabel;
        QString organization;
        bool fromDirectory;
        QString summary;
        QString initials;
    } cases[] {
        { "full", QStringLiteral("ann martin"), QStringLiteral("Admin"), QStringLiteral("Acme"), true,
            QStringLiteral("Admin \u00B7 Acme"), QStringLiteral("AM") },
        { "no organisation", QStringLiteral("\u00E9lodie"), QStringLiteral("Admin"), QString(), false,
            QStringLiteral("Admin \u00B7 "), QStringLiteral("\u00C9") },
        { "nothing", QString(), QString(), QString(), false, QStringLiteral(" \u00B7 "), QStringLiteral("?") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Contracts::App::AppUserProfile given = profile;
        given.DisplayName = c.displayName;
        given.RoleLabel = c.roleLabel;
        given.OrganizationName = c.organization;
        given.FromDirectory = c.fromDirectory;
        // Built directly instead of through Home(), so that each case can hand in its own profile.
        HomeViewModel home(navigator.get(), given);
        EXPECT_EQ(home.DisplayName(), c.displayName);
        EXPECT_EQ(home.Email(), Ann);
        EXPECT_EQ(home.RoleLabel(), c.roleLabel);
        EXPECT_EQ(home.OrganizationName(), c.organization);
        EXPECT_EQ(home.FromDirectory(), c.fromDirectory);
        EXPECT_EQ(home.Summary(), c.summary);
        EXPECT_EQ(home.Initials(), c.initials);
        // Read by name through Qt's property system as well, the way a QML binding gets it.
        EXPECT_EQ(home.property("Initials").toString(), c.initials);
        // The window doesn't show this page, so no page change will dispose it; the test does so
        // before it goes out of scope.
        home.Dispose();
    }
    // The double space yields no empty word, and the third word is left out: M and C, without the
    // D.
    EXPECT_EQ(HomeViewModel::GetInitials(QStringLiteral("marie  claire dupont")), QStringLiteral("MC"));
}

TEST_F(HomePage, TheSidebarFollowsTheWidthUntilToggledAndTheToggleHoldsOnItsSide)
{
    HomeViewModel* home = Home();
    ASSERT_TRUE(home);
    OstrelTest::Announcements events(*home);

    // The width decides until a toggle overrides it, and the override lasts until the width
    // changes side. Each step below checks one of these transitions.
    home->SetNarrow(true);
    EXPECT_EQ(events.Take(), SidebarChange);
    EXPECT_TRUE(home->IsSidebarCollapsed());
    EXPECT_EQ(home->SidebarToggleTip(), QStringLiteral("Expand the menu"));

    home->ToggleSidebarCommand()->Execute();
    EXPECT_EQ(events.Take(), SidebarChange);
    EXPECT_FALSE(home->IsSidebarCollapsed());
    EXPECT_EQ(home->SidebarToggleTip(), QStringLiteral("Collapse the menu"));

    // A resize that stays narrow keeps the technician's choice.
    home->SetNarrow(true);
    EXPECT_TRUE(events.Take().isEmpty());
    EXPECT_FALSE(home->IsSidebarCollapsed());

    // Wide drops the toggle; narrow again collapses.
    home->ToggleSidebar();
    EXPECT_TRUE(home->IsSidebarCollapsed());
    // Drops what the toggle announced, so that the next comparison sees the width change alone.
    events.Take();
    home->SetNarrow(false);
    EXPECT_EQ(events.Take(), SidebarChange);
    EXPECT_FALSE(home->IsSidebarCollapsed());
    home->SetNarrow(true);
    EXPECT_TRUE(home->IsSidebarCollapsed());

    // Toggled while wide, it collapses and stays so until the width changes side.
    home->SetNarrow(false);
    // The page is wide and open here, so the toggle collapses it; repeating the wide width is no
    // change of side and must leave it collapsed.
    home->ToggleSidebar();
    EXPECT_TRUE(home->IsSidebarCollapsed());
    home->SetNarrow(false);
    EXPECT_TRUE(home->IsSidebarCollapsed());
}

TEST_F(HomePage, TheSectionCommandTakesASectionOrItsNumberAndIgnoresTheRest)
{
    HomeViewModel* home = Home();
    ASSERT_TRUE(home);
    RelayCommand* show = home->ShowSectionCommand();
    // The command is enabled even without a parameter; unsuitable ones are turned away when it
    // executes.
    EXPECT_TRUE(show->CanExecute(QVariant()));
    OstrelTest::Announcements events(*home);

    // The rows run in order on one page, so an ignored parameter expects the section left by the
    // row before. The text "1" moves to Devices, and 2.5, "Team", nothing, true and an object all
    // stay there. The 9 is taken although no section has that number, and 1e12, too large for one,
    // leaves the 9 in place.
    const struct {
        const char* name;
        QVariant parameter;
        HomeSection section;
    } cases[] {
        { "section", QVariant::fromValue(HomeSection::Account), HomeSection::Account },
        { "number", QVariant(3), HomeSection::Network },
        { "whole number from QML", QVariant(2.0), HomeSection::Team },
        { "number as text", QVariant(QStringLiteral("1")), HomeSection::Devices },
        { "fraction", QVariant(2.5), HomeSection::Devices },
        { "word", QVariant(QStringLiteral("Team")), HomeSection::Devices },
        { "nothing", QVariant(), HomeSection::Devices },
        { "flag", QVariant(true), HomeSection::Devices },
        { "object", QVariant::fromValue<QObject*>(home), HomeSection::Devices },
        { "unknown number", QVariant(9), static_cast<HomeSection>(9) },
        { "out of range", QVariant(1e12), static_cast<HomeSection>(9) },
        { "the property", QVariant(), HomeSection::Sessions },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HomeSection before = home->Section();
        // Compared as a string_view because == on two char pointers would compare addresses. This
        // row sets the property with a plain 0, which stands for the sessions.
        if (std::string_view(c.name) == "the property")
            EXPECT_TRUE(home->setProperty("Section", 0));
        else
            EXPECT_NO_THROW(show->Execute(c.parameter));
        EXPECT_EQ(home->Section(), c.section);
        // Sixteen announcements when the section moves and none when it stays: the row "number"
        // goes from Account to Network, while "fraction" stays on Devices.
        EXPECT_EQ(events.Take(), before == c.section ? QStringList() : SectionChange());
    }
    EXPECT_TRUE(uiFailures.empty());

    // An unknown section titles as the sessions and is none of the six.
    home->ShowSection(static_cast<HomeSection>(9));
    EXPECT_EQ(home->SectionTitle(), QStringLiteral("Support sessions"));
    EXPECT_FALSE(home->IsSessions() || home->IsDevices() || home->IsTeam() || home->IsNetwork() || home->IsAccount()
        || home->IsOptions());
    EXPECT_EQ(HomeViewModel::TitleOf(HomeSection::Devices), QStringLiteral("Installed computers"));
    EXPECT_EQ(HomeViewModel::TitleOf(HomeSection::Network), QStringLiteral("Network"));
    EXPECT_EQ(HomeViewModel::TitleOf(HomeSection::Account), QStringLiteral("Account"));
}

TEST_F(HomePage, ASecondClickDuringTheSignOutSendsNoSecondOneAndTheSignInPageDisposesThePage)
{
    HomeViewModel* home = Home();
    ASSERT_TRUE(home);
    // Both sections are visited so that their timers have been started; otherwise finding them
    // stopped later would prove little.
    home->ShowSection(HomeSection::Team);
    home->ShowSection(HomeSection::Options);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return TeamCalls() == 1 && devices->Listings() == 1; }));
    // A QPointer turns null when its object is deleted, which lets the end of the test see that
    // the page is really gone.
    QPointer<HomeViewModel> page(home);
    QPointer<SupportPanelViewModel> panel(home->Support());
    QPointer<NetworkStatusViewModel> network(home->Network());
    QPointer<TeamViewModel> team(home->Team());
    QPointer<OptionsViewModel> audio(home->Options());
    QPointer<CameraOptionsViewModel> camera(home->CameraOptions());
    // What the page and its sections are when the sign-in page replaces it.
    QStringList disposed;
    // The states are read inside the signal, while the page still exists, which shows that
    // disposal comes before the announcement of the new page. With home as context, the connection
    // ends with the page.
    QObject::connect(&window, &MainWindowViewModel::CurrentPageChanged, home, [&] {
        const std::pair<const char*, bool> states[] { { "page", page->IsDisposed() },
            { "panel", panel->IsDisposed() }, { "network", network->IsDisposed() }, { "team", team->IsDisposed() },
            { "audio", audio->IsDisposed() }, { "camera", camera->IsDisposed() },
            { "team timer", !team->IsRefreshTimerRunning() }, { "audio timer", !audio->IsRefreshTimerRunning() },
            { "camera timer", !camera->IsRefreshTimerRunning() } };
        for (const auto& [name, done] : states)
            if (done)
                disposed << QString::fromLatin1(name);
    });
    OstrelTest::Announcements events(*home);
    const QString logout = Api + QStringLiteral("/auth/logout");
    // Held before the command starts, or the request could slip through before the second click is
    // tried.
    Hold(logout, "POST");

    AsyncRelayCommand* signOut = home->SignOutCommand();
    signOut->Execute();
    EXPECT_TRUE(home->IsSigningOut());
    EXPECT_EQ(events.Take(), (QStringList { QStringLiteral("-IsSigningOut"), QStringLiteral("IsSigningOut") }));
    // The local session goes at once; the server is told while the command runs.
    EXPECT_TRUE(qobject_cast<LoginViewModel*>(window.CurrentPage()) || signOut->IsRunning());
    ASSERT_TRUE(WaitHeld(logout, 1));
    EXPECT_FALSE(signOut->CanExecute());
    // The second click comes while the first logout is still held; after some time the server must
    // still hold just one.
    signOut->Execute();
    Linger();
    EXPECT_TRUE(WaitHeld(logout, 1));

    Release(logout);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return qobject_cast<LoginViewModel*>(window.CurrentPage()) != nullptr; }));
    EXPECT_TRUE(uiFailures.empty());
    // Left behind, the page and each of its working sections are disposed.
    EXPECT_EQ(disposed, (QStringList { "page", "panel", "network", "team", "audio", "camera", "team timer",
                            "audio timer", "camera timer" }));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return HubConnections() == 0; }));

    // Nothing of the page works on: no team, network or listing call, no device list.
    Control("DELETE", QStringLiteral("received"));
    Advance(16min);
    Advance(30s);
    EXPECT_EQ(Received(), QStringList());
    // Still the one listing from showing the options; the clock hasn't moved between that show and
    // the sign-out.
    EXPECT_EQ(devices->Listings(), 1);
    // Disposal and deletion are separate steps: the page was disposed at the switch, but its
    // deletion may come later and is waited for.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return page.isNull(); }));
}

TEST_F(HomePage, AFailingSignOutReachesTheUiHookAndStaysSigningOut)
{
    HomeViewModel* home = Home();
    ASSERT_TRUE(home);
    navigator->SetCloseViewers([]() -> QCoro::Task<void> {
        throw InvalidOperation(QStringLiteral("viewers stuck"));
        // Not reached, but it makes the lambda a coroutine: the exception is then kept in the task
        // and surfaces where that is awaited, not at the call.
        co_return;
    });
    home->SignOutCommand()->Execute();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !uiFailures.empty(); }));
    EXPECT_EQ(ExceptionText(uiFailures.front()), QStringLiteral("viewers stuck"));
    EXPECT_TRUE(home->IsSigningOut());
    EXPECT_EQ(window.CurrentPage(), home);
    // The command is free again; the page stays signing out.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return home->SignOutCommand()->CanExecute(); }));
    // The failure comes before the local session is dropped, so the user is still signed in.
    EXPECT_TRUE(services->Tokens()->User());
}

TEST_F(HomePage, TheMainWindowsCloseAsksTheHomePagesPanelForItsDeviceSessions)
{
    const App::App::DeviceSessionsFinder finder = App::PanelDeviceSessions::Finder();
    EXPECT_EQ(finder(nullptr), nullptr);
    HomeViewModel* home = Home();
    ASSERT_TRUE(home);
    // Without a device session there is nothing to wait for.
    App::IDeviceSessions* sessions = finder(home);
    ASSERT_TRUE(sessions);
    // The cast relies on this finder handing out PanelDeviceSessions behind the interface.
    EXPECT_EQ(static_cast<App::PanelDeviceSessions*>(sessions)->Panel(), home->Support());
    EXPECT_FALSE(sessions->HasDeviceSessions());

    const QUuid id = Seed(DeviceSession());
    server.Update(id, Json::object(), true);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return home->Support()->Find(id) != nullptr; }));
    // A repeated lookup for the same page gives the same object, so the pointer taken earlier can
    // be used on.
    EXPECT_EQ(finder(home), sessions);
    ASSERT_TRUE(sessions->HasDeviceSessions());

    // The close waits for the session's end on the server.
    const QString path = Api + QStringLiteral("/support-requests/") + id.toString(QUuid::WithoutBraces);
    Hold(path, "DELETE");
    bool ended = false;
    // The lambda takes parameters and captures nothing: its closure is a temporary gone after this
    // statement, while parameters live in the coroutine's frame. The flag is passed by reference,
    // so it has to outlive the task.
    auto ending = [](App::IDeviceSessions* s, bool& done) -> QCoro::Task<void> {
        co_await s->EndDeviceSessionsAsync(4s);
        done = true;
    }(sessions, ended);
    // Once the server holds the deletion, the task is known to be waiting for the answer, and the
    // flag must still be false.
    ASSERT_TRUE(WaitHeld(path, 1));
    EXPECT_FALSE(ended);
    Release(path);
    OstrelTest::Run(std::move(ending));
    EXPECT_TRUE(ended);
    EXPECT_EQ(Count(QStringLiteral("DELETE /support-requests/") + id.toString(QUuid::WithoutBraces)), 1);

    // Another page has no device sessions to end.
    navigator->ShowLogin();
    EXPECT_EQ(finder(window.CurrentPage()), nullptr);
}

TEST_F(HomePage, SigningInThroughTheNavigatorShowsTheHeaderWithItsSectionsStarted)
{
    navigator->ShowLogin();
    auto* login = qobject_cast<LoginViewModel*>(window.CurrentPage());
    ASSERT_TRUE(login);
    login->SetEmail(Ann);
    login->SetPassword(QStringLiteral("password"));
    OstrelTest::Run(login->SubmitAsync());
    auto* home = qobject_cast<HomeViewModel*>(window.CurrentPage());
    // On a failed sign-in the window still shows the login page, so its error text is printed with
    // the failure.
    ASSERT_TRUE(home) << login->ErrorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(home->DisplayName(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(home->Email(), Ann);
    EXPECT_EQ(home->Initials(), QStringLiteral("AL"));
    EXPECT_TRUE(home->Summary().startsWith(QStringLiteral("Admin \u00B7 ")));
    // Live and loaded are separate states of the panel, and both must be reached before its start
    // counts as finished.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return home->Support()->IsLive() && home->Support()->IsLoaded(); }));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return NetworkCalls() >= 1; }));
    EXPECT_EQ(HubConnections(), 1);

    // The appearance page applies through the shell's callback.
    home->Appearance()->SetSelectedBrightnessIndex(2);
    // The size is asserted first because back() on an empty container is undefined. Index 2 of the
    // brightness choice must arrive as Dark, in a single call.
    ASSERT_EQ(calls->Applied.size(), 1u);
    EXPECT_EQ(calls->Applied.back().Brightness, Client::ThemeBrightness::Dark);
}

} // namespace HomeTest
