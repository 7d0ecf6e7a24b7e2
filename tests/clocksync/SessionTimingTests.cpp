/*
 * Checks the periodic receiver report, the latency figures gathered beside it, and the timer that
 * can drive such reports. The SessionTiming tests mostly step a fake clock, so their rates and
 * delays are exact. NextReport turns running totals into differences since the previous call and
 * sometimes starts a ping, whose pong then lets ImageShown work out end-to-end latency. The
 * ReportTimer tests use real time and therefore wait with generous deadlines.
 */
#include "FakeClock.h"

#include "App/Ostrel.App.Core/Realtime/ReportTimer.h"
#include "App/Ostrel.App.Core/Realtime/SessionTiming.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <limits>
#include <thread>

using namespace Ostrel::App::Core::Realtime;
using namespace std::chrono_literals;
using ClockSyncTests::FakeClock;
using ClockSyncTests::Ms;
using Ostrel::Contracts::Screen::ReceiverReport;
using Ostrel::Contracts::Screen::ScreenClock;

TEST(SessionTiming, ReportFieldsCountSinceTheLastReport)
{
    FakeClock clock;
    SessionTiming timing(clock);

    // No queue delay yet: the median is 0, and it is always present.
    clock.Advance(1s);
    // The first period runs from construction: 125000 bytes in 1 s are 1,000,000 bits a second.
    auto tick = timing.NextReport(125000, 30, 2);
    EXPECT_EQ(tick.Report, (ReceiverReport { 1000000, 30, 2, 0, 0 }));
    ASSERT_TRUE(tick.PingId); // the first report pings
    EXPECT_EQ(*tick.PingId, 1);

    for (double delay : { 7.9, 3.0, 40.2, 12.0 })
        timing.AddQueueDelay(delay);
    clock.Advance(500ms);
    // The arguments are totals. 62500 new bytes in 500 ms give the same rate again, and the counts
    // are 45 - 30 = 15 and 5 - 2 = 3.
    tick = timing.NextReport(125000 + 62500, 45, 5);
    // Upper median of 3, 7, 12, 40 is 12; the largest is 40 (truncated).
    EXPECT_EQ(tick.Report, (ReceiverReport { 1000000, 15, 3, 40, 12 }));
    EXPECT_FALSE(tick.PingId);

    // Both were taken: the next report starts again from none.
    clock.Advance(50ms);
    // 1000 bytes are 8000 bits, which over 200 ms makes 40000 a second; over the real 50 ms it
    // would be 160000.
    tick = timing.NextReport(125000 + 62500 + 1000, 45, 5);
    // Less than 200 ms counts as 200 ms.
    EXPECT_EQ(tick.Report, (ReceiverReport { 40000, 0, 0, 0, 0 }));
}

TEST(SessionTiming, BitRateConversionSaturates)
{
    EXPECT_EQ(SessionTiming::BitsPerSecond(std::nan("")), 0);
    // Just above the int64_t maximum of about 9.22e18. Converting such a double directly is
    // undefined in C++, so the limit has to be applied first.
    EXPECT_EQ(SessionTiming::BitsPerSecond(9.3e18), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(SessionTiming::BitsPerSecond(1234.9), 1234);

    FakeClock clock;
    SessionTiming timing(clock);
    clock.Advance(200ms);
    EXPECT_EQ(timing.NextReport(std::numeric_limits<uint64_t>::max(), 0, 0).Report.ReceivedBitsPerSecond,
              std::numeric_limits<int64_t>::max());
}

TEST(SessionTiming, OneReportInFivePingsAtTheShortestInterval)
{
    FakeClock clock;
    SessionTiming timing(clock);
    // True because the stored value changes, from 1000 ms to the 200 ms minimum.
    EXPECT_TRUE(timing.SetReportInterval(50ms));
    EXPECT_EQ(timing.ReportInterval(), 200ms);
    int pings = 0;
    QList<int> pingedAt;
    for (int i = 0; i < 15; ++i) {
        clock.Advance(200ms);
        // No pong is ever delivered here, so unanswered pings must not hold back later ones.
        if (auto id = timing.NextReport(0, 0, 0).PingId) {
            ++pings;
            pingedAt.append(i);
            EXPECT_EQ(*id, pings);
        }
    }
    EXPECT_EQ(pingedAt, (QList<int> { 0, 5, 10 }));
}

TEST(SessionTiming, ReportIntervalIsClamped)
{
    SessionTiming timing;
    EXPECT_EQ(timing.ReportInterval(), 1000ms);
    const struct {
        std::chrono::milliseconds Asked;
        std::chrono::milliseconds Stored;
        bool Changed;
    } cases[] = {
        { 1000ms, 1000ms, false }, { 5000ms, 1000ms, false }, { 50ms, 200ms, true },
        { 200ms, 200ms, false },   { 350ms, 350ms, true },    { -3ms, 200ms, true },
    };
    // The cases share one object and depend on their order: 200 ms changes nothing because 50 ms
    // was already stored as 200, while -3 ms does because 350 came before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Asked.count());
        EXPECT_EQ(timing.SetReportInterval(c.Asked), c.Changed);
        EXPECT_EQ(timing.ReportInterval(), c.Stored);
    }
}

TEST(SessionTiming, PongsAndShownImagesFeedTheLatencyReport)
{
    FakeClock clock;
    SessionTiming timing(clock);
    EXPECT_EQ(timing.Latency(), LatencyReport {});

    clock.Advance(1s);
    auto id = timing.NextReport(0, 0, 0).PingId;
    ASSERT_TRUE(id);
    const QList<ScreenClock> clocks { { 0, 900000, 5, 8, QStringLiteral("openh264") } };
    // A pong for another ping changes nothing.
    EXPECT_FALSE(timing.OnPong(*id + 1, clocks));
    clock.Advance(30ms);
    // The refused pong must leave the real ping pending. This one arrives at 1030 ms, a 30 ms
    // round trip whose midpoint is 1015 ms.
    ASSERT_TRUE(timing.OnPong(*id, clocks));
    // The agent stamped 900000 at 1015 ms; 90 ticks later is 1 ms later.
    EXPECT_EQ(timing.Sync().CaptureTime(0, 900000 + 90 * 10), Ms(1025));
    EXPECT_EQ(timing.Sync().CaptureTime(1, 900000), std::nullopt);

    clock.Advance(65ms); // now 1095 ms
    // Display time runs from the given moment to the clock's now: 1095 - 1090 = 5 ms. End to end
    // starts at the capture time: 1095 - 1015 = 80 ms.
    timing.ImageShown(0, 900000, Ms(1090));
    // Screen 3 has no clock anchor, so its 10 ms count for display but give no end-to-end sample.
    timing.ImageShown(3, 900000, Ms(1085));

    const LatencyReport report = timing.Latency();
    EXPECT_DOUBLE_EQ(*report.RoundTrip, 30.0);
    EXPECT_EQ(report.Encoders, clocks);
    ASSERT_TRUE(report.Display);
    EXPECT_EQ(report.Display->Count, 2);
    EXPECT_DOUBLE_EQ(report.Display->Max, 10.0);
    ASSERT_TRUE(report.EndToEnd);
    EXPECT_EQ(report.EndToEnd->Count, 1);
    EXPECT_DOUBLE_EQ(report.EndToEnd->Median, 80.0);
    // Nothing fed these stages, so they stay unset instead of reading zero.
    EXPECT_FALSE(report.Arrival);
    EXPECT_FALSE(report.Queue);
    EXPECT_FALSE(report.Decode);
    EXPECT_FALSE(report.Convert);
}

TEST(ReportTimer, TicksAtItsPeriodAndChangesInPlace)
{
    // Atomic because the ticks run on another thread while this one sleeps.
    std::atomic<int> ticks { 0 };
    ReportTimer timer([&] { ++ticks; }, 1000ms);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ticks.load(), 0);
    EXPECT_TRUE(timer.Change(20ms));
    EXPECT_EQ(timer.Period(), 20ms);
    // Only an upper bound for a slow machine; the loop ends at the fifth tick.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (ticks.load() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_GE(ticks.load(), 5);
    timer.Dispose();
    const int stopped = ticks.load();
    // Three periods, long enough for a timer that was still running to tick again.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(ticks.load(), stopped);
    // A change after disposal is dropped.
    EXPECT_FALSE(timer.Change(20ms));
}

TEST(ReportTimer, DisposeWaitsForARunningTick)
{
    std::promise<void> entered;
    std::atomic<bool> finished { false };
    std::atomic<bool> first { true };
    ReportTimer timer(
        [&] {
            // Only the first tick may go on: setting the promise a second time would throw.
            if (!first.exchange(false))
                return;
            entered.set_value();
            std::this_thread::sleep_for(200ms);
            finished = true;
        },
        10ms);
    // Without this wait, Dispose could come before any tick had started and would have nothing to
    // wait for.
    entered.get_future().wait();
    const auto began = std::chrono::steady_clock::now();
    timer.Dispose();
    EXPECT_TRUE(finished.load());
    // Less than the 200 ms sleep, since part of it may have passed before `began` was read.
    EXPECT_GE(std::chrono::steady_clock::now() - began, 100ms);
}

TEST(ReportTimer, ATickThatThrowsKeepsTheTimerGoing)
{
    std::atomic<int> ticks { 0 };
    // Declared after `ticks`, which its callback captures, so it is destroyed first.
    ReportTimer timer(
        [&] {
            ++ticks;
            // Thrown after counting, so three ticks are reached only if the timer outlives the
            // exception.
            throw std::runtime_error("refusé");
        },
        10ms);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (ticks.load() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_GE(ticks.load(), 3);
}
