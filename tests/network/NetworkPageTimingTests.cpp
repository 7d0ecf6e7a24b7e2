// When the network page checks and refreshes: network changes, Shown, the
// timers, failures, refresh answers that come late, row replacement and
// disposal, on the test clock with a scripted probe and fake changes.
#include "App/Ostrel.App/Texts/NetworkTexts.h"
#include "App/Ostrel.App/Texts/ShellTexts.h"
#include "NetworkPageFixture.h"
#include "client/Auth/LoginMessages.h"
#include "localization/CompositeFormat.h"

#include <QAbstractItemModel>
#include <QLocale>

#include <cctype>
#include <functional>
#include <string>

using namespace NetworkTest;
using Ostrel::App::Texts::NetworkTexts;
using Ostrel::App::Texts::ShellTexts;

namespace {

using Seconds = std::vector<std::chrono::seconds>;

// Drives the network page through scripted moments of a test clock and checks when its relay
// checks start and what it shows in between. A table case sets up relays, lets its script start
// the page and move time, then compares the recorded starts with its expected list. The single
// tests follow the row model's signals, the label and the busy flags. A probe or server must be
// held before the clock reaches the moment it has to catch, and released before its result is
// expected.
struct TimingCase {
    const char* Name;
    std::function<void(NetworkPage&)> Script;
    // Seconds on the test clock at which checks must start, in order. The whole list is compared,
    // so a check too many fails as well as a missing one.
    Seconds Starts;
};

QString Clock(const QDateTime& at)
{
    return QLocale().toString(at.toLocalTime().time(), QStringLiteral("HH:mm"));
}

// Each case runs on a page of its own, started at 0 s of a fresh clock.
const TimingCase TimingCases[] = {
    { "a change 20 s after a check started: the next one 60 s after that start",
        [](NetworkPage& raw) {
            auto& t = raw;
            t.Started();
            t.RunTo(20s);
            // A change waits 5 s for others, which would end at 25 s, but a start must also be 60
            // s after the previous one, so the check comes at 60 s.
            t.changes.Change();
            t.RunTo(90s);
        },
        { 0s, 60s } },
    { "three changes 1 s apart 2 min after a check: one check 5 s after the third",
        [](NetworkPage& raw) {
            auto& t = raw;
            t.Started();
            t.RunTo(120s);
            t.changes.Change();
            t.RunTo(121s);
            t.changes.Change();
            t.RunTo(122s);
            // Each change begins the 5 s wait anew: 125 s, then 126 s, then 127 s. A wait counted
            // from the first change would show up as a start at 125 s.
            t.changes.Change();
            t.RunTo(170s);
        },
        { 0s, 127s } },
    { "a change during a check: one more 60 s after its start",
        [](NetworkPage& raw) {
            auto& t = raw;
            t.probe.Hold();
            t.Started();
            t.RunTo(10s);
            t.changes.Change();
            t.RunTo(20s);
            t.probe.Release();
            t.RunTo(100s);
        },
        { 0s, 60s } },
    { "a change during a check that takes 75 s: one more at once when it ends",
        [](NetworkPage& raw) {
            auto& t = raw;
            t.probe.Hold();
            t.Started();
            t.RunTo(10s);
            t.changes.Change();
            t.RunTo(75s);
            t.probe.Release();
            t.RunTo(100s);
        },
        { 0s, 75s } },
    { "Shown at 30 s: a refresh and no check",
        [](NetworkPage& raw) {
            auto& t = raw;
            t.Started();
            t.RunTo(30s);
            const int before = t.CheckRequests();
            t.page->Shown();
            t.Settle();
            EXPECT_EQ(t.CheckRequests(), before + 1);
            t.RunTo(59s);
        },
        { 0s } },
    { "Shown at 2 min: a check and no refresh",
        [](NetworkPage& raw) {
            auto& t = raw;
            t.Started();
            t.RunTo(120s);
            const int before = t.CheckRequests();
            t.page->Shown();
            t.Settle();
            // A refresh and a check each cost one server request, so the count rules out both
            // happening; the start at 120 s tells which one it was.
            EXPECT_EQ(t.CheckRequests(), before + 1);
            t.RunTo(130s);
        },
        { 0s, 120s } },
    { "a 15-min tick during a check is ignored; the next tick checks",
        [](NetworkPage& raw) {
            auto& t = raw;
            t.Started();
            t.RunTo(890s);
            t.probe.Hold();
            // The last start is 890 s back, so Shown starts a check, and the held probe keeps it
            // running across the tick at 900 s. That tick is dropped, not kept for later: no start
            // follows at 910 s or 950 s, just the one at 1800 s.
            t.page->Shown();
            t.RunTo(910s);
            t.probe.Release();
            t.RunTo(1805s);
        },
        { 0s, 890s, 1800s } },
    { "a failed first check is retried from the status tick 60 s after its start",
        [](NetworkPage& raw) {
            auto& t = raw;
            t.Fail(503);
            t.Started();
            EXPECT_TRUE(t.page->LastCheckFailed());
            EXPECT_EQ(t.page->Summary(), App::Core::Auth::LoginMessages::ServerUnavailable());
            EXPECT_EQ(t.page->ChipLabel(), ShellTexts::RelayUnknown());
            t.RunTo(30s);
            // The tick asked for a check instead of the server.
            EXPECT_EQ(t.CheckRequests(), 1);
            t.RunTo(100s);
            EXPECT_FALSE(t.page->LastCheckFailed());
            EXPECT_EQ(t.page->ChipLabel(), ShellTexts::RelayAvailable());
        },
        { 0s, 60s } },
    { "a relay that goes offline requests a check, 60 s after the last start",
        [](NetworkPage& raw) {
            auto& t = raw;
            t.Started();
            t.RunTo(10s);
            // The page learns the new state from the server, at its 30 s tick; the check this asks
            // for then waits until 60 s.
            t.TwoRelays(0.2, false);
            t.RunTo(100s);
        },
        { 0s, 60s } },
};

} // namespace

class NetworkTiming : public NetworkPage, public ::testing::WithParamInterface<TimingCase> {
};

QString Label(const QDateTime& check, const std::optional<QDateTime>& refresh = std::nullopt)
{
    return refresh ? *Localization::CompositeFormat(NetworkTexts::LastCheckAndStatus(), { Clock(check), Clock(*refresh) })
                   : *Localization::CompositeFormat(NetworkTexts::LastCheck(), { Clock(check) });
}

// The signals of a list model, by name, in order.
class ModelSignals {
public:
    explicit ModelSignals(QAbstractItemModel& model)
    {
        const auto note = [this](const char* name) { return [this, name] { events << QString::fromLatin1(name); }; };
        QObject::connect(&model, &QAbstractItemModel::modelReset, &context, note("reset"));
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &context, note("inserted"));
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &context, note("removed"));
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &context,
            [this](const QModelIndex& from, const QModelIndex& to) {
                // Keeps the first and last row, so a change of row 1 alone reads "changed 1-1".
                events << QStringLiteral("changed %1-%2").arg(from.row()).arg(to.row());
            });
    }
    // Receiver of the connections: Qt drops them when it is destroyed, so the model cannot call
    // into a recorder that is gone.
    QObject context;
    QStringList events;
};

TEST_P(NetworkTiming, ChecksStartAtTheirTimes)
{
    TwoRelays();
    GetParam().Script(*this);
    EXPECT_EQ(starts, GetParam().Starts);
}

// Each case named after its words.
std::string CaseName(const ::testing::TestParamInfo<TimingCase>& info)
{
    // GoogleTest restricts the characters in a name, so all but letters and digits are dropped and
    // the letter after them is raised: "Shown at 30 s: a refresh" becomes "ShownAt30SARefresh".
    // Two cases must not come out alike.
    std::string name;
    bool upper = true;
    for (const char* c = info.param.Name; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, NetworkTiming, ::testing::ValuesIn(TimingCases), CaseName);

TEST_F(NetworkPage, AFillChangeReplacesOnlyItsRowKeepsItsProbeLinesAndLabelsTheRefresh)
{
    TwoRelays(0.2);
    Started();
    const QDateTime checked = clock.UtcNow();
    ASSERT_EQ(page->Relays().Rows().size(), 2);
    const RelayItem first = page->Relays().At(0);
    const RelayItem second = page->Relays().At(1);
    EXPECT_EQ(page->LastCheckLabel(), Label(checked));
    // Created after the first check, so filling the model is not among the events.
    ModelSignals model(*page->RelayModel());

    TwoRelays(0.8);
    RunTo(30s);
    const QDateTime refreshed = clock.UtcNow();
    EXPECT_EQ(model.events, QStringList { QStringLiteral("changed 1-1") });
    EXPECT_EQ(page->Relays().At(0), first);
    // A refresh brings a new status but no probing, so the earlier results must be carried over
    // into the new row.
    EXPECT_EQ(page->Relays().At(1).Results(), second.Results());
    EXPECT_EQ(page->Relays().At(1).Status()->Fill, 0.8);
    EXPECT_TRUE(page->Relays().At(1).IsLoadHigh());
    EXPECT_EQ(page->LastCheckLabel(), Label(checked, refreshed));
    // The same relay set asks for no check.
    RunTo(100s);
    EXPECT_EQ(starts, (Seconds { 0s }));
}

TEST_F(NetworkPage, ARefreshAnswerAfterACheckStartedIsIgnoredAndTheNextTickRefreshes)
{
    TwoRelays(0.2);
    Started();
    const QDateTime checked = clock.UtcNow();
    HoldServer();
    RunTo(30s, true);
    ASSERT_TRUE(page->IsRefreshing());
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return ServerHeld() == 1; }));
    // A check starts while the refresh waits; its probe is held, so it is
    // still under way when both answers come.
    TwoRelays(0.9, false);
    probe.Hold();
    RunTo(61s, true);
    // 61 s after the last start a check is allowed again, so Shown starts one at once, and its
    // request is the second one held.
    page->Shown();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return ServerHeld() == 2; }));
    ModelSignals model(*page->RelayModel());
    ReleaseServer();
    Settle();
    EXPECT_FALSE(page->IsRefreshing());
    EXPECT_TRUE(page->IsChecking());
    // Neither the rows nor the label took the late answer.
    EXPECT_TRUE(model.events.isEmpty());
    EXPECT_EQ(page->LastCheckLabel(), Label(checked));
    probe.Release();
    Settle();
    const QDateTime rechecked = clock.UtcNow();
    EXPECT_EQ(page->LastCheckLabel(), Label(rechecked));
    RunTo(90s);
    EXPECT_EQ(page->LastCheckLabel(), Label(rechecked, clock.UtcNow()));
    EXPECT_EQ(starts, (Seconds { 0s, 61s }));
}

TEST_F(NetworkPage, RefreshingIsClearedOnEveryWayOut)
{
    TwoRelays();
    Started();
    struct Case {
        const char* Name;
        std::function<void()> Before;
    };
    const Case cases[] = {
        { "an answer", [] {} },
        { "a failure", [&] { Fail(503); } },
        { "a refusal", [&] { Fail(400); } },
    };
    auto tick = 30s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Before();
        // Taken anew for each case: a failed or refused refresh must cost one request as well,
        // with no immediate retry.
        const int before = CheckRequests();
        RunTo(tick);
        EXPECT_FALSE(page->IsRefreshing());
        EXPECT_EQ(CheckRequests(), before + 1);
        tick += 30s;
    }
    // The next tick refreshes again.
    const int before = CheckRequests();
    // After the rounds at 30, 60 and 90 s, tick stands at 120 s; the refresh held below falls at
    // 150 s.
    RunTo(tick);
    EXPECT_EQ(CheckRequests(), before + 1);
    // A page disposed while its refresh waits.
    HoldServer();
    RunTo(tick + 30s, true);
    ASSERT_TRUE(page->IsRefreshing());
    page->Dispose();
    ReleaseServer();
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->IsRefreshing());
    EXPECT_EQ(starts, (Seconds { 0s }));
}

TEST_F(NetworkPage, DisposeDuringACheckEndsQuietlyAndNothingFollows)
{
    TwoRelays();
    probe.Hold();
    Started();
    ASSERT_TRUE(page->IsChecking());
    const QString summary = page->Summary();
    // Asks for a follow-up check while one is running, which disposal must cancel together with
    // the timers.
    changes.Change();
    page->Dispose();
    EXPECT_EQ(clock.RunningTimers(), 0);
    probe.Release();
    const int requests = CheckRequests();
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Crosses the 15-min ticks at 900 s and 1800 s and many refresh ticks; none may have an effect
    // on a disposed page.
    clock.Advance(std::chrono::minutes(31));
    changes.Change();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(CheckRequests(), requests);
    // A result that comes after disposal is dropped, so the flag and the summary stay as they were
    // during the check. A refresh cut off by disposal, in the test above, does clear its flag.
    EXPECT_TRUE(page->IsChecking());
    EXPECT_EQ(page->Summary(), summary);
    EXPECT_FALSE(page->LastCheckFailed());
    EXPECT_EQ(starts, (Seconds { 0s }));
}
