/*
 * Checks the repeating UI timer in two forms: one driven by a ManualClock, where time passes only
 * through Advance, and the system's own on the event loop. With the manual clock the tests demand
 * exact tick times. With the real one they demand only that no tick comes early and that none
 * comes after Stop. Both forms must refuse an interval of zero or less.
 */
#include "common/Errors.h"
#include "common/TimeSource.h"
#include "common/UiTimer.h"
#include "support/ManualClock.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using OstrelTest::ManualClock;

namespace {

// The clock's time at each tick of the timer.
struct TickLog {
    // The connection holds the addresses of this log and of the clock, so both have to live as
    // long as the timer may tick.
    explicit TickLog(Ostrel::IUiTimer& timer, const ManualClock& clock)
    {
        QObject::connect(&timer, &Ostrel::IUiTimer::Tick, &timer, [this, &clock] { At.push_back(clock.Elapsed()); });
    }
    std::vector<std::chrono::milliseconds> At;
};

} // namespace

TEST(UiTimer, FakeTicksEachIntervalAtItsDueTime)
{
    ManualClock clock;
    auto timer = clock.CreateUiTimer();
    TickLog log(*timer, clock);
    EXPECT_FALSE(timer->IsRunning());
    timer->Start(1s);
    EXPECT_TRUE(timer->IsRunning());
    EXPECT_EQ(timer->Interval(), 1s);
    clock.Advance(999ms);
    EXPECT_TRUE(log.At.empty());
    clock.Advance(1ms);
    // One step from 1 s to 4.5 s passes three due times. Each tick must see the clock at its own
    // due time, 2 s, 3 s and 4 s, and not at the end of the step.
    clock.Advance(3500ms);
    EXPECT_EQ(log.At, (std::vector<std::chrono::milliseconds> { 1s, 2s, 3s, 4s }));
    EXPECT_EQ(clock.Elapsed(), 4500ms);

    // A part of a millisecond: due at it exactly.
    timer->Start(2500us);
    const auto started = clock.Now();
    clock.Advance(2499us);
    EXPECT_EQ(log.At.size(), 4u);
    clock.Advance(1us);
    EXPECT_EQ(log.At.size(), 5u);
    EXPECT_EQ(clock.Now() - started, 2500us);
}

TEST(UiTimer, FakeStopsAndRestartsFromNow)
{
    ManualClock clock;
    auto timer = clock.CreateUiTimer();
    TickLog log(*timer, clock);
    timer->Start(1s);
    clock.Advance(1500ms);
    timer->Stop();
    EXPECT_FALSE(timer->IsRunning());
    clock.Advance(5s);
    EXPECT_EQ(log.At.size(), 1u);

    // A start while running counts the interval from the start again.
    timer->Start(1s);
    clock.Advance(600ms);
    // The clock was at 6.5 s at the first start and is at 7.1 s now. The old interval would end at
    // 7.5 s, so there must be no tick at 7.7 s; the new one ends at 8.1 s.
    timer->Start(1s);
    clock.Advance(600ms);
    EXPECT_EQ(log.At.size(), 1u);
    clock.Advance(400ms);
    ASSERT_EQ(log.At.size(), 2u);
    EXPECT_EQ(log.At.back(), 8100ms);

    // Started at 8.1 s with a shorter interval, it ticks at 8.35 s and 8.6 s.
    timer->Start(250ms);
    clock.Advance(500ms);
    EXPECT_EQ(log.At.back(), 8600ms);
    EXPECT_EQ(log.At.size(), 4u);
}

TEST(UiTimer, FakeTicksMayStopOrDeleteTimersAndInterleaveWithDelays)
{
    ManualClock clock;
    auto first = clock.CreateUiTimer();
    auto second = clock.CreateUiTimer();
    std::vector<QString> order;
    QObject::connect(first.get(), &Ostrel::IUiTimer::Tick, first.get(), [&] {
        order.push_back(QStringLiteral("first"));
        // The entries so far are first at 1 s, delay at 1.5 s and first at 2 s. The timer thus
        // stops inside its second tick, and none follows at 3 s.
        if (order.size() >= 3)
            first->Stop();
    });
    Ostrel::IUiTimer* secondRaw = second.get();
    QObject::connect(secondRaw, &Ostrel::IUiTimer::Tick, secondRaw, [&] {
        order.push_back(QStringLiteral("second"));
        // Deletes the timer while its own tick is being handled, so the clock must not use it
        // after the signal returns.
        second.reset();
    });
    const Ostrel::CancellationToken delay = clock.CancelAfter(1500ms);
    auto registration = delay.Register([&] { order.push_back(QStringLiteral("delay")); });
    first->Start(1s);
    second->Start(2500ms);
    clock.Advance(10s);
    EXPECT_EQ(order, (std::vector<QString> { QStringLiteral("first"), QStringLiteral("delay"), QStringLiteral("first"),
                                             QStringLiteral("second") }));
    EXPECT_EQ(second, nullptr);
    // One timer was stopped and the other deleted, and neither may still count as running.
    EXPECT_EQ(clock.RunningTimers(), 0);
}

// A refused start must leave the timer stopped, for the manual and the real one alike.
TEST(UiTimer, RefusesAnIntervalThatIsNotPositive)
{
    ManualClock clock;
    auto fake = clock.CreateUiTimer();
    auto real = Ostrel::TimeSource::System().CreateUiTimer();
    for (Ostrel::IUiTimer* timer : { fake.get(), real.get() }) {
        EXPECT_THROW(timer->Start(0ms), Ostrel::ArgumentError);
        EXPECT_THROW(timer->Start(-5ms), Ostrel::ArgumentError);
        EXPECT_FALSE(timer->IsRunning());
    }
}

// The same timer on the real clock, for a whole interval (a QTimer) and one
// with a part of a millisecond (a kernel timer): never early, stopped, and
// restarted.
TEST(UiTimer, RealTimerTicksOnTheEventLoopUntilStopped)
{
    using Clock = std::chrono::steady_clock;
    for (const std::chrono::microseconds interval : { std::chrono::microseconds(10ms), 2500us }) {
        auto timer = Ostrel::TimeSource::System().CreateUiTimer();
        std::vector<Clock::time_point> ticks;
        QObject::connect(timer.get(), &Ostrel::IUiTimer::Tick, timer.get(), [&] { ticks.push_back(Clock::now()); });
        // Taken before Start, so a slow start can only lengthen the measured time and never make a
        // tick look early.
        const auto started = Clock::now();
        timer->Start(interval);
        EXPECT_TRUE(timer->IsRunning());
        EXPECT_EQ(timer->Interval(), interval);
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return ticks.size() >= 3; })) << interval.count();
        EXPECT_GE(ticks.front() - started, interval);
        timer->Stop();
        EXPECT_FALSE(timer->IsRunning());
        const std::size_t stoppedAt = ticks.size();
        QElapsedTimer wait;
        wait.start();
        // 60 ms is six of the 10 ms intervals and 24 of the 2.5 ms ones, so a timer that went on
        // after Stop would show here.
        while (wait.elapsed() < 60)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(ticks.size(), stoppedAt) << interval.count();

        // Restarted, it ticks again.
        timer->Start(interval);
        EXPECT_TRUE(OstrelTest::WaitUntil([&] { return ticks.size() > stoppedAt; }));
    }
}

// From one kind of interval to the other while running: the new one alone counts.
TEST(UiTimer, RealTimerSwitchesBetweenWholeAndFineIntervals)
{
    using Clock = std::chrono::steady_clock;
    auto timer = Ostrel::TimeSource::System().CreateUiTimer();
    std::vector<Clock::time_point> ticks;
    QObject::connect(timer.get(), &Ostrel::IUiTimer::Tick, timer.get(), [&] { ticks.push_back(Clock::now()); });
    timer->Start(5ms);
    auto restarted = Clock::now();
    timer->Start(1200us);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !ticks.empty(); }));
    EXPECT_GE(ticks.front() - restarted, 1200us);
    // No events are handled between this count and the next Start, so ticks[fine] is the first
    // tick of the new interval.
    const std::size_t fine = ticks.size();
    restarted = Clock::now();
    timer->Start(5ms);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return ticks.size() > fine; }));
    EXPECT_GE(ticks[fine] - restarted, 5ms);
}
