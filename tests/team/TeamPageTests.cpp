// The team page against the development server: presence and sessions,
// list changes, failures, overlapping refreshes, disposal and the timer.
#include "App/Ostrel.App/Texts/TeamTexts.h"
#include "TeamFixture.h"
#include "client/Auth/LoginMessages.h"

#include <chrono>

using namespace TeamTest;
using Ostrel::App::Texts::TeamTexts;

namespace {

// Returns null when no row has exactly this address. The pointer leads into the page's list, so
// look the row up again after a refresh instead of keeping it.
const TeamMemberItem* Row(const TeamViewModel& page, const QString& email)
{
    for (const TeamMemberItem& item : page.Members().Rows())
        if (item.Email == email)
            return &item;
    return nullptr;
}

// Presence follows the hub connection, not the login: Ann is signed in from the start, yet the
// first summary counts 0 online.
TEST_F(TeamPage, AColleagueWhoseHubConnectsIsOnlineAtTheNextRefreshAndTheirRequestGivesTheBadge)
{
    // Kept from before the first refresh and compared near the end: the page must go on using one
    // model object, whatever its rows do.
    ValueListModel* members = page->MemberModel();
    Refresh();
    EXPECT_EQ(page->Summary(), QStringLiteral("Ostrel Test: 2 members, 0 online."));
    EXPECT_EQ(Names(), QStringList({ QStringLiteral("Ann Lee (you)"), QStringLiteral("Bob Stone") }));
    ASSERT_TRUE(Row(*page, Bob));
    EXPECT_FALSE(Row(*page, Bob)->IsOnline);

    // Bob's console connects its hub, and a customer's agent joins his request.
    auto bob = SignedIn(Bob);
    ASSERT_TRUE(bob);
    auto hub = bob->CreateTechnicianHub();
    bool connected = false;
    // Connected before the loop starts, so the first change cannot be missed.
    QObject::connect(hub.get(), &Client::TechnicianHubClient::ConnectionChanged, hub.get(),
        [&](bool now) { connected = now; });
    hub->TryStartLoop();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return connected; }));
    // The request names its technician by address. This single one, with an agent connected, gives
    // Bob the badge text for one session and leaves Ann without a badge.
    Json request;
    request["technician"] = Bob.toStdString();
    request["status"] = "agent_connected";
    request["agent"] = Json::object();
    server.AddRequest(request);

    Refresh();
    EXPECT_EQ(page->Summary(), QStringLiteral("Ostrel Test: 2 members, 1 online."));
    const TeamMemberItem* row = Row(*page, Bob);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->IsOnline);
    EXPECT_EQ(row->StatusLabel, TeamTexts::Online());
    EXPECT_EQ(row->AssistancesLabel, TeamTexts::InSupportSession());
    EXPECT_FALSE(Row(*page, Ann)->HasAssistances());
    // The roles the row binds.
    const QModelIndex index = members->index(1);
    EXPECT_EQ(members->data(index, members->RoleOf("HasAssistances")).toBool(), true);
    EXPECT_EQ(members->data(index, members->RoleOf("AssistancesLine")).toString(), TeamTexts::InSupportSession());
    EXPECT_EQ(members->data(index, members->RoleOf("Initials")).toString(), QStringLiteral("BS"));
    EXPECT_EQ(page->MemberModel(), members);

    // Offline again once the server has seen the hub go.
    OstrelTest::Run(hub->DisposeAsync());
    // The server notices the closed hub in its own time, and the page changes by refreshing, so
    // the condition refreshes on each try.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] {
        Refresh();
        return !Row(*page, Bob)->IsOnline;
    }));
}

TEST_F(TeamPage, AnEqualAnswerLeavesTheModelSilentAndARenameThatMovesAMemberResetsIt)
{
    Refresh();
    // The recorders are attached after the first refresh, so its filling of the list is not
    // counted.
    Announcements announced(*page);
    ModelSignals model(*page->MemberModel());
    Refresh();
    EXPECT_TRUE(announced.Take().isEmpty());
    EXPECT_TRUE(model.Take().isEmpty());

    // As "Zoe Lee", Ann goes from the first row to the last. The model reports a single reset for
    // this, not a move plus a data change.
    Rename(Ann, "Zoe Lee");
    Refresh();
    EXPECT_EQ(model.Take(), QStringList({ QStringLiteral("reset") }));
    EXPECT_EQ(Names(), QStringList({ QStringLiteral("Bob Stone"), QStringLiteral("Zoe Lee (you)") }));
    EXPECT_EQ(page->Members().Rows().last().Initials, QStringLiteral("ZL"));
    // Neither the summary nor the alert changed.
    EXPECT_TRUE(announced.Take().isEmpty());
}

TEST_F(TeamPage, FailuresShowTheirTextAndKeepWhatWasShown)
{
    struct Case {
        int Status;
        std::optional<QString> Code;
        QString Text;
    };
    // Only the 404 that carries the code not_found gets the text for an unsupported feature. A
    // bare 404 gets the same text as 403 and 503.
    const Case cases[] = {
        { 404, QStringLiteral("not_found"), TeamTexts::NotSupported() },
        { 404, std::nullopt, App::Core::Auth::LoginMessages::ServerUnavailable() },
        { 403, QStringLiteral("forbidden"), App::Core::Auth::LoginMessages::ServerUnavailable() },
        { 503, std::nullopt, App::Core::Auth::LoginMessages::ServerUnavailable() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Status);
        // A new page for each case, since the successful refresh at the end of the last one filled
        // the list and replaced the loading text.
        page = std::make_unique<TeamViewModel>(navigator.get());
        Fail(c.Status, c.Code);
        Announcements announced(*page);
        Refresh();
        EXPECT_EQ(page->ErrorMessage(), c.Text);
        EXPECT_TRUE(page->HasError());
        // The summary and the list keep what they held.
        EXPECT_EQ(page->Summary(), TeamTexts::Loading());
        EXPECT_TRUE(page->Members().Rows().isEmpty());
        // The list is exact in content and order: both entries with a minus come before the two
        // without, and neither Summary nor IsRefreshing appears.
        EXPECT_EQ(announced.Take(), (QStringList { "-ErrorMessage", "-HasError", "ErrorMessage", "HasError" }));
        // The failure rule was good for one request, so this refresh succeeds and clears the
        // error.
        Refresh();
        EXPECT_FALSE(page->HasError());
    }
}

TEST_F(TeamPage, NotFoundFirstKeepsLoadingAndAnOutageKeepsTheShownList)
{
    // The first answer ever is a failure, so there is no earlier list to keep and the loading text
    // stays.
    Fail(404, QStringLiteral("not_found"));
    Refresh();
    EXPECT_EQ(page->ErrorMessage(), TeamTexts::NotSupported());
    EXPECT_EQ(page->Summary(), QStringLiteral("Loading the team…"));
    EXPECT_TRUE(page->Members().Rows().isEmpty());

    Refresh();
    EXPECT_FALSE(page->HasError());
    const QString summary = page->Summary();
    const QStringList names = Names();
    ASSERT_EQ(names.size(), 2);

    // Now a list is on show. The outage sets the error text beside it and leaves summary, names
    // and model untouched.
    Fail(503);
    ModelSignals model(*page->MemberModel());
    Refresh();
    EXPECT_EQ(page->ErrorMessage(), App::Core::Auth::LoginMessages::ServerUnavailable());
    EXPECT_EQ(page->Summary(), summary);
    EXPECT_EQ(Names(), names);
    EXPECT_TRUE(model.Take().isEmpty());

    Announcements announced(*page);
    Refresh();
    // A cleared error is no value, not an empty text, and clearing it announces the same four
    // entries as setting it.
    EXPECT_EQ(page->ErrorMessage(), std::nullopt);
    EXPECT_EQ(announced.Take(), (QStringList { "-ErrorMessage", "-HasError", "ErrorMessage", "HasError" }));
}

TEST_F(TeamPage, AnEndedSessionIsSilent)
{
    // Two rules are needed: the first refuses the team request, the second the token refresh, so
    // that a renewed token cannot turn the refusal into a normal answer.
    Fail(401);
    Fail(401, QStringLiteral("invalid_grant"), QStringLiteral("/api/app/v1/auth/refresh"));
    Announcements announced(*page);
    Refresh();
    EXPECT_TRUE(announced.Take().isEmpty());
    EXPECT_FALSE(page->HasError());
    // The flag must fall even on this silent path, or the page would look busy for good.
    EXPECT_FALSE(page->IsRefreshing());
}

TEST_F(TeamPage, ASecondRefreshWhileTheFirstIsHeldReturnsAtOnce)
{
    Hold();
    // The call already sends the request; the task is kept so that its end can be awaited after
    // Release.
    QCoro::Task<void> first = page->RefreshAsync();
    ASSERT_TRUE(WaitHeld(1));
    EXPECT_TRUE(page->IsRefreshing());
    // Leaving the section and showing it again before the answer came.
    page->StartRefreshTimer();
    page->StopRefreshTimer();
    // This returns although the answer is still held. If it waited for the first refresh, the test
    // would be stuck here, before Release.
    OstrelTest::Run(page->RefreshAsync());
    page->StartRefreshTimer();
    EXPECT_TRUE(page->IsRefreshTimerRunning());
    // Neither the second refresh nor the two timer starts sent a request of their own.
    EXPECT_EQ(TeamRequests(), 1);
    EXPECT_EQ(page->Summary(), TeamTexts::Loading());

    Release();
    // A QCoro task can be moved but not copied, hence the move.
    OstrelTest::Run(std::move(first));
    EXPECT_FALSE(page->IsRefreshing());
    EXPECT_EQ(Names().size(), 2);
    EXPECT_EQ(TeamRequests(), 1);
}

TEST_F(TeamPage, DisposeDuringAHeldAnswerChangesNothingAndLaterRefreshesReturnAtOnce)
{
    Refresh();
    const QString summary = page->Summary();
    // The rename makes the held answer differ from the list on show. Without it, an answer applied
    // by mistake would go unnoticed.
    Rename(Bob, "Abe Stone");
    Hold();
    page->StartRefreshTimer();
    QCoro::Task<void> held = page->RefreshAsync();
    ASSERT_TRUE(WaitHeld(1));
    Announcements announced(*page);
    ModelSignals model(*page->MemberModel());

    // Dispose both stops the timer and ends the waiting refresh, which is why the task can be
    // awaited before Release.
    page->Dispose();
    EXPECT_FALSE(page->IsRefreshTimerRunning());
    // The refresh ends with the page, before the answer comes.
    OstrelTest::Run(std::move(held));
    Release();
    // Gives the released answer time to arrive, so that the silence checked next means something.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(announced.Take().isEmpty());
    EXPECT_TRUE(model.Take().isEmpty());
    EXPECT_EQ(page->Summary(), summary);
    EXPECT_FALSE(page->HasError());

    // After Dispose a refresh sends nothing and the timer cannot be started again. The 30 seconds
    // would have been three ticks, yet the total stays at 2: the first refresh and the held one.
    Refresh();
    page->StartRefreshTimer();
    EXPECT_FALSE(page->IsRefreshTimerRunning());
    clock.Advance(30s);
    EXPECT_EQ(TeamRequests(), 2);
    EXPECT_EQ(Names(), QStringList({ QStringLiteral("Ann Lee (you)"), QStringLiteral("Bob Stone") }));
}

TEST_F(TeamPage, TheTimerTicksEveryTenSecondsOnlyWhileStarted)
{
    EXPECT_FALSE(page->IsRefreshTimerRunning());
    clock.Advance(60s);
    EXPECT_EQ(TeamRequests(), 0);

    page->StartRefreshTimer();
    // Starting the timer does not refresh at once, and 9999 ms are not enough; one more
    // millisecond makes the full ten seconds and brings the tick.
    clock.Advance(9999ms);
    EXPECT_EQ(TeamRequests(), 0);
    clock.Advance(1ms);
    // Advance returns before the refresh it set off has its answer, so the test waits for the rows
    // and for the flag to fall.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !page->IsRefreshing() && page->Members().Rows().size() == 2; }));
    EXPECT_EQ(TeamRequests(), 1);
    clock.Advance(10s);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return TeamRequests() == 2 && !page->IsRefreshing(); }));

    // A tick while a refresh waits for its answer does nothing.
    Hold();
    // This tick sends the third request and is held. The next two fall into the wait and are
    // dropped, not saved up: the total is still 3 at the end of the test.
    clock.Advance(10s);
    ASSERT_TRUE(WaitHeld(1));
    clock.Advance(10s);
    clock.Advance(10s);
    EXPECT_EQ(TeamRequests(), 3);
    Release();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !page->IsRefreshing(); }));

    // A minute would be six ticks. The event passes let a request sent by mistake reach the server
    // before the count.
    page->StopRefreshTimer();
    clock.Advance(60s);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(TeamRequests(), 3);
}

// The same page on the system clock: the timer's first tick comes after ten
// seconds, not before.
class TeamPageOnTheSystemClock : public TeamPage {
protected:
    // SetUp asks for the clock through this virtual method, so the services are built on the
    // system's time from the start. Advancing `clock` has no effect on them.
    const TimeSource& Clock() const override { return TimeSource::System(); }
};

TEST_F(TeamPageOnTheSystemClock, TheFirstTickComesTenSecondsAfterTheStartNotSooner)
{
    // Taken before the timer starts, so the measured time covers the whole interval; loading the
    // answer can only add to it. The test really takes ten seconds, and the limit of 20 leaves
    // room for the load.
    const auto started = std::chrono::steady_clock::now();
    page->StartRefreshTimer();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return page->Members().Rows().size() == 2; }, 20s));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GE(elapsed, TeamViewModel::RefreshInterval);
    // A refresh at the start of the timer would show up here as a second request.
    EXPECT_EQ(TeamRequests(), 1);
    EXPECT_EQ(page->Summary(), QStringLiteral("Ostrel Test: 2 members, 0 online."));
}

} // namespace
