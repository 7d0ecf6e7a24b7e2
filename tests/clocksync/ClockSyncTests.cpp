#include "FakeClock.h"

#include "App/Ostrel.App.Core/Realtime/ClockSync.h"
#include "App/Ostrel.App.Core/Realtime/QueueDelayEstimator.h"

#include "common/Errors.h"

#include <gtest/gtest.h>

using namespace Ostrel::App::Core::Realtime;
using Ostrel::Contracts::Screen::ScreenClock;
using ClockSyncTests::Ms;

namespace {

QList<ScreenClock> Clocks(int screen, uint32_t rtp)
{
    return { ScreenClock { screen, rtp, 4.0, 9.0, QStringLiteral("openh264") } };
}

} // namespace

TEST(ClockSync, OffsetReadsTheDifferenceAsSigned32Bits)
{
    const struct {
        uint32_t Difference;
        int64_t Ticks;
    } cases[] = {
        { 0, 0 },
        { 90000, 10'000'000 },
        { 90, 10'000 },
        { 1, 111 }, // 111.1 truncated
        { static_cast<uint32_t>(-1), -111 },
        { static_cast<uint32_t>(-90000), -10'000'000 },
        // The counter wrapped: 100 past 2^32 from an anchor 100 below it.
        { 100u - 4294967196u, 22222 },
        { 0x7fffffffu, static_cast<int64_t>(2147483647 / 90000.0 * 1e7) },
        { 0x80000000u, static_cast<int64_t>(-2147483648.0 / 90000.0 * 1e7) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Difference);
        EXPECT_EQ(ClockSync::Offset(c.Difference).count(), c.Ticks);
    }
}

TEST(ClockSync, PongsSmoothTheRoundTripAndSetAnchors)
{
    ClockSync sync;
    EXPECT_EQ(sync.RoundTripMilliseconds(), std::nullopt);
    EXPECT_EQ(sync.CaptureTime(0, 1000), std::nullopt);

    const int first = sync.StartPing(Ms(1000));
    EXPECT_EQ(first, 1);
    // Odd tick count: half of 400,001 ticks is 200,000.5, rounded to the even 200,000.
    ASSERT_TRUE(sync.OnPong(first, Clocks(0, 90000), Ms(1040) + SessionTime(1)));
    EXPECT_DOUBLE_EQ(*sync.RoundTripMilliseconds(), 40.0001);
    auto anchor = sync.AnchorOf(0);
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->At, Ms(1020));
    EXPECT_EQ(anchor->RtpTimestamp, 90000u);
    EXPECT_EQ(anchor->RoundTrip, Ms(40) + SessionTime(1));
    EXPECT_EQ(sync.CaptureTime(0, 90000 + 9000), Ms(1120));
    EXPECT_EQ(sync.CaptureTime(0, 90000 - 900), Ms(1010));
    EXPECT_EQ(sync.CaptureTime(1, 90000), std::nullopt);

    // 3 ticks: half is 1.5, ties to even give 2.
    const int second = sync.StartPing(Ms(2000));
    EXPECT_EQ(second, 2);
    ASSERT_TRUE(sync.OnPong(second, Clocks(1, 7), Ms(2000) + SessionTime(3)));
    EXPECT_EQ(sync.AnchorOf(1)->At, Ms(2000) + SessionTime(2));
    EXPECT_NEAR(*sync.RoundTripMilliseconds(), 40.0001 + (0.0003 - 40.0001) * 0.25, 1e-9);

    // Same id twice, an unknown id, a pong before its ping.
    EXPECT_FALSE(sync.OnPong(second, {}, Ms(2100)));
    EXPECT_FALSE(sync.OnPong(99, {}, Ms(2100)));
    const int third = sync.StartPing(Ms(3000));
    EXPECT_FALSE(sync.OnPong(third, Clocks(0, 1), Ms(2999)));
    EXPECT_EQ(sync.AnchorOf(0)->RtpTimestamp, 90000u);
}

TEST(ClockSync, AnchorIsKeptOrReplaced)
{
    // The first pong: ping at 1000 ms, answered at 1020 ms, so the agent
    // stamped `Base` at 1010 ms with a 20 ms round trip. A second pong whose
    // RTP timestamp says exactly "1020 ms later" agrees with it; the
    // tolerance for a 60 ms round trip is (20 + 60) / 2 + 5 = 45 ms.
    struct Case {
        const char* Name;
        uint32_t Base;
        double PingAt;
        double RoundTrip;
        int64_t RtpAfterBase;
        bool Kept;
    };
    const uint32_t base = 90000;
    const uint32_t nearWrap = static_cast<uint32_t>((1ull << 32) - 91800);
    const Case cases[] = {
        { "slower and consistent", base, 2000, 60, 1020 * 90, true },
        { "faster replaces", base, 2000, 10, 1015 * 90, false },
        { "equal round trip replaces", base, 2000, 20, 1020 * 90, false },
        { "slower, 45 ms late still agrees", base, 2000, 60, (1020 + 45) * 90, true },
        { "slower, 45 ms early still agrees", base, 2000, 60, (1020 - 45) * 90, true },
        { "slower and inconsistent", base, 2000, 60, (1020 + 46) * 90, false },
        { "slower, older than the agent's clock", base, 2000, 60, -90000, false },
        // The anchor is exactly 10 s old at the pong: kept; any later it is stale.
        { "ten seconds old", base, 10980, 30, (10995 - 1010) * 90, true },
        { "stale", base, 10990, 30, (11005 - 1010) * 90, false },
        // The 32-bit counter wrapped between the two pongs.
        { "across the wrap", nearWrap, 2000, 60, 1020 * 90, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ClockSync sync;
        ASSERT_TRUE(sync.OnPong(sync.StartPing(Ms(1000)), Clocks(2, c.Base), Ms(1020)));
        const auto first = *sync.AnchorOf(2);
        EXPECT_EQ(first.At, Ms(1010));

        const auto rtp = static_cast<uint32_t>(static_cast<int64_t>(c.Base) + c.RtpAfterBase);
        ASSERT_TRUE(sync.OnPong(sync.StartPing(Ms(c.PingAt)), Clocks(2, rtp), Ms(c.PingAt + c.RoundTrip)));
        const auto now = *sync.AnchorOf(2);
        if (c.Kept) {
            EXPECT_EQ(now, first);
        } else {
            EXPECT_EQ(now.At, Ms(c.PingAt + c.RoundTrip / 2));
            EXPECT_EQ(now.RtpTimestamp, rtp);
            EXPECT_EQ(now.RoundTrip, Ms(c.RoundTrip));
        }
        // Other screens of the same pong are left alone.
        EXPECT_EQ(sync.AnchorOf(0), std::nullopt);
    }
}

TEST(ClockSync, TooManyPendingPingsAreForgotten)
{
    ClockSync sync;
    for (int i = 1; i <= 16; ++i)
        EXPECT_EQ(sync.StartPing(Ms(i)), i);
    // Sixteen pending: the seventeenth forgets them all.
    EXPECT_EQ(sync.StartPing(Ms(17)), 17);
    EXPECT_FALSE(sync.OnPong(1, {}, Ms(100)));
    EXPECT_FALSE(sync.OnPong(16, {}, Ms(100)));
    EXPECT_TRUE(sync.OnPong(17, {}, Ms(100)));
    EXPECT_DOUBLE_EQ(*sync.RoundTripMilliseconds(), 83.0);
}

TEST(QueueDelayEstimator, DelayOverTheBestFrameOfTenSeconds)
{
    QueueDelayEstimator estimator;
    // 30 frames a second at a constant 50 ms delay.
    auto rtp = static_cast<uint32_t>((1ull << 32) - 3000u * 10); // wraps during the run
    double arrival = 50;
    for (int i = 0; i < 30; ++i, rtp += 3000, arrival += 1000.0 / 30)
        EXPECT_NEAR(estimator.Add(rtp, Ms(arrival)), 0.0, 1e-3) << i;
    // One frame queued 40 ms longer, then one early frame.
    EXPECT_NEAR(estimator.Add(rtp, Ms(arrival + 40)), 40.0, 1e-3);
    rtp += 3000;
    arrival += 1000.0 / 30;
    EXPECT_EQ(estimator.Add(rtp, Ms(arrival - 5)), 0.0);
    rtp += 3000;
    arrival += 1000.0 / 30;
    EXPECT_NEAR(estimator.Add(rtp, Ms(arrival)), 5.0, 1e-3);

    // The early frame leaves the window after 10 s; the old delay becomes the best.
    rtp += 90000 * 10;
    arrival += 10000;
    EXPECT_NEAR(estimator.Add(rtp, Ms(arrival)), 0.0, 1e-3);
    rtp += 3000;
    arrival += 1000.0 / 30;
    EXPECT_NEAR(estimator.Add(rtp, Ms(arrival + 12)), 12.0, 1e-3);
}
