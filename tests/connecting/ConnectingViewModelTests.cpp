/*
 * Drives the connecting page from its first request to the page that follows it, home or sign-in,
 * with the server's answers and the clock under the test's control. Refusals are queued with Fail
 * before Show, because the page is already trying when Show returns. Waits are then moved on by
 * clock.Advance followed by Settle, so that the page has reacted before its texts and counters are
 * read. Current tells which page is up and shown which ones have appeared so far. One test runs on
 * the system clock instead and really waits.
 */
#include "ConnectingFixture.h"

#include "App/Ostrel.App/Texts/ConnectingTexts.h"
#include "App/Ostrel.App/Texts/LoginTexts.h"
#include "client/ServerFailures.h"
#include "common/PostToUi.h"
#include "localization/Texts/AuthTexts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace OstrelConnecting;
using Ostrel::App::Texts::ConnectingTexts;

namespace {

TEST_F(ConnectingPage, AnAnswerLeadsHomeWithTheProfile)
{
    auto* page = Show();
    // These checks run before the event loop turns again, so they see the first attempt still
    // under way even though no failure is queued.
    EXPECT_EQ(page->Title(), ConnectingTexts::ConnectingToServer());
    EXPECT_EQ(page->Detail(), std::nullopt);
    EXPECT_TRUE(page->IsTrying());
    EXPECT_FALSE(page->IsWaiting());
    ASSERT_TRUE(OstrelTest::WaitUntil([this] { return Current<HomeViewModel>() != nullptr; }));
    EXPECT_EQ(Current<HomeViewModel>()->Profile().Email, Email);
    EXPECT_EQ(shown, QStringList({ "Ostrel::App::ViewModels::ConnectingViewModel", "Ostrel::App::ViewModels::HomeViewModel" }));
}

TEST_F(ConnectingPage, ARetryAfterOfTwoMinutesIsWaitedOutSecondBySecond)
{
    // The back-off alone would wait 1 s after a first failure, so a countdown that starts at 120
    // shows that the server's Retry-After decides.
    Fail(MePath, 503, 1, 120);
    auto* page = Show({ 0.0 });
    ASSERT_TRUE(WaitForWait(page));
    EXPECT_EQ(page->Title(), ConnectingTexts::ServerUnreachable());
    EXPECT_FALSE(page->IsTrying());
    EXPECT_EQ(page->FailureCount(), 1);
    int changes = 0;
    // Connected only once the first countdown text stands, so the counter sees the later steps and
    // not the change that began the wait.
    QObject::connect(page, &ConnectingViewModel::DetailChanged, page, [&] { ++changes; });
    // Each pass moves the clock by one second in two halves, so the 120 passes use up exactly the
    // 120 s of the wait.
    for (int left = 120; left >= 1; --left) {
        ASSERT_TRUE(page->Detail().has_value());
        // A reason, then the countdown.
        ASSERT_TRUE(page->Detail()->endsWith(CountdownSuffix(left))) << page->Detail()->toStdString();
        ASSERT_GT(page->Detail()->size(), CountdownSuffix(left).size());
        ASSERT_TRUE(page->IsWaiting());
        // Half a second wakes nothing; the full second one step.
        changes = 0;
        clock.Advance(500ms);
        Settle();
        ASSERT_EQ(changes, 0) << left;
        clock.Advance(500ms);
        Settle();
        // The last step ends the wait and starts the next attempt, which changes the detail in its
        // own way, so the count is checked only down to 2.
        if (left > 1) {
            ASSERT_EQ(changes, 1) << left;
        }
    }
    ASSERT_TRUE(OstrelTest::WaitUntil([this] { return Current<HomeViewModel>() != nullptr; }));
}

// The page's one-second steps are linked sources of delayed tokens it does
// not keep: on the system clock the retry must still come by itself.
TEST_F(ConnectingPageOnTheSystemClock, ARetryAfterIsWaitedOutAndRetriedByItself)
{
    Fail(MePath, 503, 1, 1);
    auto* page = Show({ 0.0 });
    ASSERT_TRUE(WaitForWait(page));
    ASSERT_TRUE(page->Detail().has_value());
    EXPECT_TRUE(page->Detail()->endsWith(CountdownSuffix(1))) << page->Detail()->toStdString();
    EXPECT_EQ(page->FailureCount(), 1);
    // The wait itself is one real second; the 15 s limit only leaves room for a slow machine.
    EXPECT_TRUE(OstrelTest::WaitUntil([this] { return Current<HomeViewModel>() != nullptr; }, 15s));
}

TEST_F(ConnectingPage, BackOffWaitsOfTheFirstSevenFailuresLieInTheirRanges)
{
    // One row per failure, in order. From the third failure the range doubles, 2 to 4, 4 to 8, up
    // to 16 to 32, and the seventh stops at 30 to 60 where doubling would give 32 to 64.
    struct Case {
        double Jitter;
        double Low, High; // seconds
    };
    const QList<Case> cases = {
        { 0.0, 1, 1 }, { 0.999, 1, 2 }, { 0.5, 2, 4 }, { 0.0, 4, 8 },
        { 0.25, 8, 16 }, { 0.999, 16, 32 }, { 0.75, 30, 60 },
    };
    QList<double> jitters;
    for (const Case& c : cases)
        jitters.append(c.Jitter);
    // As many refusals as rows, so the attempt after the last wait is answered and leads home.
    Fail(MePath, 500, int(cases.size()));
    auto* page = Show(jitters);
    for (int n = 1; n <= cases.size(); ++n) {
        const Case& c = cases.at(n - 1);
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return page->IsWaiting() && page->FailureCount() == n; })) << n;
        // Works out the delay from the same failure number and jitter as the row, rounded up to
        // whole milliseconds so that advancing by it never falls short of the real one.
        const auto delay = std::chrono::ceil<std::chrono::milliseconds>(
            Client::ReconnectBackoff::GetDelay(n, std::nullopt, c.Jitter));
        EXPECT_GE(delay, std::chrono::milliseconds(qint64(c.Low * 1000))) << n;
        EXPECT_LE(delay, std::chrono::milliseconds(qint64(c.High * 1000))) << n;
        // The countdown rounds up to whole seconds: a delay of 1500 ms would first be shown as 2.
        const qint64 firstShown = std::chrono::ceil<std::chrono::seconds>(delay).count();
        EXPECT_TRUE(page->Detail()->endsWith(CountdownSuffix(firstShown))) << page->Detail()->toStdString();
        // Just short of the delay the page still waits; at the delay it tries.
        auto passed = 0ms;
        // Goes in whole seconds so that the countdown can take its steps. The strict comparison
        // leaves between 1 and 1000 ms over, so the advance after the loop is never negative: a
        // delay of 3000 ms stops at 2000, then moves by 999 and by 1.
        while (passed + 1000ms < delay) {
            clock.Advance(1000ms);
            passed += 1000ms;
            Settle();
        }
        clock.Advance(delay - passed - 1ms);
        Settle();
        ASSERT_TRUE(page->IsWaiting()) << n;
        ASSERT_EQ(page->FailureCount(), n);
        // The next attempt may fail again before this thread looks: count it.
        clock.Advance(1ms);
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Current<HomeViewModel>() || page->FailureCount() > n; })) << n;
    }
    ASSERT_TRUE(OstrelTest::WaitUntil([this] { return Current<HomeViewModel>() != nullptr; }));
}

TEST_F(ConnectingPage, TryAgainNowStartsAtOnceAndKeepsTheFailureCount)
{
    // Both refusals ask for 120 s and the clock stands still, so only a retry by hand can end
    // either wait.
    Fail(MePath, 503, 2, 120);
    auto* page = Show({ 1.0 });
    ASSERT_TRUE(WaitForWait(page));
    QStringList titles;
    QObject::connect(page, &ConnectingViewModel::TitleChanged, page, [&] { titles.append(page->Title()); });
    // No time passes on the clock: the next attempt goes at once.
    page->RetryNowCommand()->Execute();
    ASSERT_TRUE(OstrelTest::WaitUntil([page] { return page->IsWaiting() && page->FailureCount() == 2; }));
    // Exactly one change to trying and one back: the list was connected during the first wait, so
    // that wait's own title is not in it.
    EXPECT_EQ(titles, QStringList({ ConnectingTexts::ConnectingToServer(), ConnectingTexts::ServerUnreachable() }));
    page->RetryNow();
    ASSERT_TRUE(OstrelTest::WaitUntil([this] { return Current<HomeViewModel>() != nullptr; }));
}

TEST_F(ConnectingPage, ServerRefusalsWithoutRetryAfterUseTheBackOffAlone)
{
    // The second failure with a jitter of 1 waits 2 s, shown as such.
    Fail(MePath, 503, 2);
    auto* page = Show({ 1.0 });
    ASSERT_TRUE(WaitForWait(page));
    // The first failure waits 1 s whatever the jitter; its range is 1 to 1.
    EXPECT_TRUE(page->Detail()->endsWith(CountdownSuffix(1)));
    page->RetryNow();
    ASSERT_TRUE(OstrelTest::WaitUntil([page] { return page->IsWaiting() && page->FailureCount() == 2; }));
    EXPECT_TRUE(page->Detail()->endsWith(CountdownSuffix(2))) << page->Detail()->toStdString();
    clock.Advance(1s);
    Settle();
    EXPECT_TRUE(page->Detail()->endsWith(CountdownSuffix(1))) << page->Detail()->toStdString();
}

TEST_F(ConnectingPage, ARefusalShowsItsMessageAsTheReasonAndIsRetried)
{
    const QString code = QStringLiteral("<b>odd_code</b>");
    Fail(MePath, 400, 1, std::nullopt, code);
    auto* page = Show({ 0.0 });
    ASSERT_TRUE(WaitForWait(page));
    EXPECT_EQ(page->Title(), ConnectingTexts::ServerUnreachable());
    EXPECT_EQ(page->FailureCount(), 1);
    const QString reason = Client::AppApiException::FormatMessage(400, code);
    // Compares the whole text, not just its end, so the message has to appear unchanged, followed
    // directly by the countdown.
    EXPECT_EQ(page->Detail(), reason + CountdownSuffix(1));
    clock.Advance(1s);
    ASSERT_TRUE(OstrelTest::WaitUntil([this] { return Current<HomeViewModel>() != nullptr; }));
}

TEST_F(ConnectingPage, AnOutdatedConsoleWaitsForTryAgainNow)
{
    // This status is no ordinary failure: the page counts as waiting, but without a countdown and
    // with the failure count left at 0. Two hours on the clock bring no new attempt; only the
    // command does.
    Fail(MePath, 426, 1);
    auto* page = Show();
    ASSERT_TRUE(WaitForWait(page));
    EXPECT_EQ(page->Title(), ConnectingTexts::UpdateRequired());
    EXPECT_EQ(page->Detail(), App::Core::Texts::AuthTexts::ClientOutdated());
    EXPECT_FALSE(page->IsTrying());
    EXPECT_EQ(page->FailureCount(), 0);
    clock.Advance(std::chrono::hours(2));
    Settle();
    EXPECT_TRUE(page->IsWaiting());
    EXPECT_EQ(page->Title(), ConnectingTexts::UpdateRequired());
    page->RetryNowCommand()->Execute();
    ASSERT_TRUE(OstrelTest::WaitUntil([this] { return Current<HomeViewModel>() != nullptr; }));
}

TEST_F(ConnectingPage, AnEndedSessionLeadsToSignInWithItsMessage)
{
    Fail(MePath, 401, 1);
    // The refresh is refused as well, so the session cannot be renewed and the page has to give up
    // instead of retrying.
    Fail(QStringLiteral("/api/app/v1/auth/refresh"), 401, 1, std::nullopt, QStringLiteral("invalid_grant"));
    Show();
    ASSERT_TRUE(OstrelTest::WaitUntil([this] { return Current<LoginViewModel>() != nullptr; }));
    // Read by name through Qt's property system: a property of another name would give an empty
    // string here, not a compile error.
    EXPECT_EQ(Current<LoginViewModel>()->property("InformationMessage").toString(),
              App::Texts::LoginTexts::SessionEnded());
    EXPECT_FALSE(shown.contains("Ostrel::App::ViewModels::HomeViewModel"));
}

TEST_F(ConnectingPage, SignOutDuringACountdownStopsItAndEndsOnSignIn)
{
    Fail(MePath, 503, 1, 120);
    auto* page = Show();
    ASSERT_TRUE(WaitForWait(page));
    clock.Advance(3s);
    Settle();
    // One jump of 3 s must show 120 - 3 = 117, although the page was not woken for the seconds in
    // between.
    ASSERT_TRUE(page->Detail()->endsWith(CountdownSuffix(117)));
    // Navigation may delete the page, so whatever reads it after the sign-out goes through this
    // guarded pointer.
    QPointer<ConnectingViewModel> watched(page);
    QStringList titles;
    int detailChanges = 0;
    QObject::connect(page, &ConnectingViewModel::TitleChanged, page, [&] { titles.append(watched->Title()); });
    QObject::connect(page, &ConnectingViewModel::DetailChanged, page, [&] { ++detailChanges; });
    page->SignOutCommand()->Execute();
    // Title and command change within Execute itself, before any event is processed, which keeps a
    // second sign-out from starting.
    EXPECT_EQ(page->Title(), ConnectingTexts::SigningOut());
    EXPECT_FALSE(page->SignOutCommand()->CanExecute());
    ASSERT_TRUE(OstrelTest::WaitUntil([this] { return Current<LoginViewModel>() != nullptr; }));
    // A countdown still alive would change the detail during these 5 s.
    clock.Advance(5s);
    Settle();
    EXPECT_EQ(titles, QStringList({ ConnectingTexts::SigningOut() }));
    EXPECT_EQ(detailChanges, 0);
    if (watched) {
        EXPECT_FALSE(watched->IsRunning());
    }
    EXPECT_FALSE(services->Tokens()->User().has_value());
}

TEST_F(ConnectingPage, AFailedSignOutReachesTheUiErrorHook)
{
    QStringList errors;
    SetUiErrorHandler([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            errors.append(QString::fromUtf8(e.what()));
        }
    });
    // Suspends before it throws, so the error comes out of a resumed coroutine and not straight
    // out of Execute.
    navigator->SetCloseViewers([]() -> QCoro::Task<void> {
        co_await QCoro::sleepFor(1ms);
        throw std::runtime_error("viewers would not close");
    });
    auto* page = Show();
    page->SignOutCommand()->Execute();
    // An EXPECT, so that a timeout still reaches the reset below: the handler holds a reference to
    // the local errors list.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return !errors.isEmpty(); }));
    SetUiErrorHandler({});
    EXPECT_EQ(errors, QStringList({ "viewers would not close" }));
    // A failed sign-out leaves the user on the same page with the command enabled, ready for
    // another try.
    EXPECT_EQ(Current<ConnectingViewModel>(), page);
    EXPECT_TRUE(page->SignOutCommand()->CanExecute());
}

TEST_F(ConnectingPage, LeavingDuringARequestEndsTheLoopWithoutGoingHome)
{
    auto* page = Show();
    QPointer<ConnectingViewModel> watched(page);
    ASSERT_TRUE(page->IsRunning());
    // No events have run since Show, so the page is left while its first request is still open.
    navigator->ShowLogin();
    EXPECT_TRUE(page->IsDisposed());
    // Give the answer every chance to arrive.
    QElapsedTimer timer;
    // There is no state to wait for when something must not happen, so events are pumped for a
    // fixed half second.
    timer.start();
    while (timer.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_NE(Current<LoginViewModel>(), nullptr);
    EXPECT_FALSE(shown.contains("Ostrel::App::ViewModels::HomeViewModel"));
    if (watched) {
        EXPECT_FALSE(watched->IsRunning());
    }
}

} // namespace
