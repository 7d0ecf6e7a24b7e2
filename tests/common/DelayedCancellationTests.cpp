#include "common/CancellationToken.h"
#include "common/TimeSource.h"

#include "support/ManualClock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace Ostrel;
using namespace std::chrono_literals;
using OstrelTest::ManualClock;

namespace {

// One clock under test: the system one, where time passes by itself, or the
// manual one, moved on by the test.
struct Clock {
    const char* Name;
    bool PassesByItself;
    std::function<const TimeSource&()> Source;
    // Lets the 20 ms pass, then waits (generously) until the condition holds.
    std::function<bool(const std::function<bool()>&)> PassAndWait;
};

std::vector<Clock> Clocks(ManualClock& manual)
{
    return {
        { "system", true, []() -> const TimeSource& { return TimeSource::System(); },
          [](const std::function<bool()>& done) { return OstrelTest::WaitUntil(done, 10s); } },
        { "manual", false, [&manual]() -> const TimeSource& { return manual; },
          [&manual](const std::function<bool()>& done) {
              manual.Advance(20ms);
              return done();
          } },
    };
}

} // namespace

// The caller keeps nothing of the delayed token but what it made from it: a
// linked source or a registration. The wait must still end.
TEST(DelayedCancellation, ATemporaryTokenStillEndsWhatWasMadeFromIt)
{
    ManualClock manual;
    for (const Clock& clock : Clocks(manual)) {
        SCOPED_TRACE(clock.Name);
        CancellationTokenSource page;
        CancellationTokenSource step { clock.Source().CancelAfter(20ms), page.Token() };
        std::atomic<bool> fired = false;
        auto registration = clock.Source().CancelAfter(20ms).Register([&] { fired = true; });
        if (!clock.PassesByItself) {
            EXPECT_FALSE(step.IsCancellationRequested());
        }
        EXPECT_TRUE(clock.PassAndWait([&] { return step.IsCancellationRequested() && fired.load(); }))
            << "linked " << step.IsCancellationRequested() << ", registered " << fired.load();
        EXPECT_FALSE(page.IsCancellationRequested());
    }
}

TEST(DelayedCancellation, TheSystemTimerKeepsNothingThatNobodyObserves)
{
    // A long delay nobody listens to any more is let go at once.
    CancellationTrigger unheard;
    {
        CancellationTokenSource source;
        source.CancelAfter(1h);
        unheard = CancellationTrigger(source);
        EXPECT_TRUE(unheard.IsObserved());
    }
    EXPECT_FALSE(unheard.IsObserved());
    EXPECT_FALSE(unheard.Fire());

    // A registration alone holds it until it fires, and no longer.
    CancellationTrigger heard;
    std::atomic<bool> fired = false;
    CancellationRegistration registration;
    {
        CancellationTokenSource source;
        source.CancelAfter(20ms);
        heard = CancellationTrigger(source);
        registration = source.Token().Register([&] { fired = true; });
    }
    EXPECT_TRUE(heard.IsObserved());
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return fired.load(); }, 10s));
    registration.Dispose();
    // The timer thread holds the state while it runs the callbacks, so it goes
    // a moment after the callback has run.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return !heard.IsObserved(); }, 10s));

    // Cancelled before it is due: the same.
    CancellationTrigger cancelled;
    {
        CancellationTokenSource source;
        source.CancelAfter(1h);
        cancelled = CancellationTrigger(source);
        auto early = source.Token().Register([] {});
        source.Cancel();
    }
    EXPECT_FALSE(cancelled.IsObserved());
}

// The same rule on the manual clock, which the tests' fakes build on.
TEST(DelayedCancellation, TheManualClockKeepsNothingThatNobodyObserves)
{
    ManualClock clock;
    {
        const CancellationToken unheard = clock.CancelAfter(1h);
        EXPECT_EQ(clock.PendingCancellations(), 1);
    }
    EXPECT_EQ(clock.PendingCancellations(), 0);

    std::atomic<bool> fired = false;
    auto registration = clock.CancelAfter(20ms).Register([&] { fired = true; });
    EXPECT_EQ(clock.PendingCancellations(), 1);
    clock.Advance(19ms);
    EXPECT_FALSE(fired.load());
    clock.Advance(1ms);
    EXPECT_TRUE(fired.load());
    EXPECT_EQ(clock.PendingCancellations(), 0);
    EXPECT_EQ(clock.Delays(), (std::vector<std::chrono::milliseconds> { 1h, 20ms }));
}

TEST(DelayedCancellation, TheEarliestOfSeveralDelaysWins)
{
    CancellationTokenSource source;
    source.CancelAfter(1h);
    source.CancelAfter(20ms);
    source.CancelAfter(2h);
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return source.IsCancellationRequested(); }, 10s));
}

// States that go while their timers come due, from several threads at once:
// the timer thread and the states' ends must not trip over each other.
TEST(DelayedCancellation, TimersOfStatesThatComeAndGoOnManyThreads)
{
    std::atomic<int> fired = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&fired, t] {
            for (int i = 0; i < 500; ++i) {
                const auto delay = std::chrono::milliseconds((i + t) % 3);
                if (i % 2 == 0) {
                    auto registration = TimeSource::System().CancelAfter(delay).Register([&fired] { ++fired; });
                    if (i % 4 == 0)
                        std::this_thread::sleep_for(1ms);
                } else {
                    CancellationTokenSource source;
                    source.CancelAfter(delay + 1ms);
                    if (i % 3 == 0)
                        source.Cancel();
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // The timer thread still serves.
    std::atomic<bool> done = false;
    auto registration = TimeSource::System().CancelAfter(5ms).Register([&] { done = true; });
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return done.load(); }, 10s));
    EXPECT_GT(fired.load(), 0);
}
