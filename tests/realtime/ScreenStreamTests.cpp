/*
 * Drives a ScreenStream against a fake session and a scripted decoder, checking which units are
 * decoded, skipped or presented and what the stream reports back. The test thread enqueues units
 * while the stream's own loop decodes them, so a test that needs a backlog blocks the loop inside
 * one unit, fills the queue and then opens the gate. Results are polled, because they appear on
 * the other thread. Time comes from the owner's step clock and moves only when a test or the
 * scripted decoder advances it, which makes throttles and latencies exact.
 */
#include "StreamFakes.h"

#include "App/Ostrel.App.Core/Realtime/ScreenStream.h"
#include "client/TraceCapture.h"
#include "media/H264Fixtures.h"
#include "support/TestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <thread>

using namespace OstrelTest::Realtime;
using Ostrel::App::Core::Realtime::ScreenStream;
using Ostrel::Transport::ReceivedFrame;
using Call = DecoderScript::Call;
using Ring = FakeOwner::Ring;

namespace {

// The screen field stays 0; the stream under test takes its screen number from its constructor
// instead.
ReceivedFrame Frame(int id, bool idr, std::uint32_t rtp = 0)
{
    return { FakeUnit(id, idr), rtp, 0 };
}

class ScreenStreamTest : public ::testing::Test {
protected:
    // Declared before the stream, which works on it by reference, so that it is destroyed after
    // it.
    FakeOwner owner;
    std::unique_ptr<ScreenStream> stream;

    void Start(int screen = 0) { stream = std::make_unique<ScreenStream>(owner, screen); }

    // Holds the loop inside the decode of unit `id`, so that later units queue up.
    void HoldAt(int id, bool idr = true)
    {
        // The gate has to be set before the unit is queued, or the loop could decode the unit
        // before there is anything to block on.
        owner.script->Gate(id);
        stream->Enqueue(Frame(id, idr));
        ASSERT_TRUE(owner.script->WaitEntered());
    }

    // An empty queue is not enough on its own: the unit being decoded has already left it, so its
    // effects may still be to come. The condition names the effect to wait for.
    bool Settle(const std::function<bool()>& condition)
    {
        return OstrelTest::WaitUntil([&] { return stream->Pending() == 0 && condition(); });
    }

    void TearDown() override
    {
        // A test that left early on a failed ASSERT may have the loop still blocked in Decode.
        // Opening the gate first lets that decode end before the stream is destroyed.
        owner.script->Open();
        stream.reset();
    }
};

// Covers both ways a unit is lost: refused at the door when the queue is full, and skipped by the
// loop when the backlog is too long.
TEST_F(ScreenStreamTest, FullQueueDropsAtOnceAndDecodingResumesAtTheNextIdr)
{
    Start();
    HoldAt(0);
    for (int id = 1; id <= ScreenStream::Capacity; ++id)
        stream->Enqueue(Frame(id, id == 20));
    // Unit 0 is inside the decoder and no longer counts as pending, so the queue can hold its full
    // capacity behind it.
    EXPECT_EQ(stream->Pending(), ScreenStream::Capacity);
    EXPECT_EQ(owner.skipped, 0);

    // These are IDRs and are dropped all the same: a full queue makes no exception for them.
    for (int id = 37; id <= 39; ++id)
        stream->Enqueue(Frame(id, true));
    EXPECT_EQ(owner.skipped, 3);
    EXPECT_EQ(owner.keyFrameRequests, 1) << "one request within the second";
    EXPECT_EQ(stream->Pending(), ScreenStream::Capacity);

    // One millisecond past the throttle's second, so the next drop may ask again; the drop after
    // it falls within the new second.
    owner.clock.Advance(1001ms);
    stream->Enqueue(Frame(40, false));
    stream->Enqueue(Frame(41, false));
    EXPECT_EQ(owner.skipped, 5);
    EXPECT_EQ(owner.keyFrameRequests, 2);

    owner.script->Open();
    // 1-19 wait for the IDR 20; behind 20 the backlog is still 16, so 21-36 wait again.
    ASSERT_TRUE(Settle([&] { return owner.skipped == 5 + 19 + 16; }));
    // With the queue empty again, an IDR is what ends the wait; the P unit 101 can then be decoded
    // because it follows directly.
    stream->Enqueue(Frame(100, true));
    ASSERT_TRUE(Settle([&] { return owner.script->Calls().size() == 3; }));
    stream->Enqueue(Frame(101, false));
    ASSERT_TRUE(Settle([&] { return owner.script->Calls().size() == 4; }));

    // Unit 20 is decoded without an image because newer units were waiting behind it. Units 0, 100
    // and 101 had nothing behind them when taken, so they are presented.
    const std::vector<Call> expected { { 0, true }, { 20, false }, { 100, true }, { 101, true } };
    EXPECT_EQ(owner.script->Calls(), expected);
    EXPECT_EQ(owner.failures, 0);
    EXPECT_EQ(owner.keyFrameRequests, 2) << "the clock stood still since the last request";
}

// Pins the threshold between catching up by decoding without images and jumping ahead to the next
// IDR.
TEST_F(ScreenStreamTest, BacklogOfFourSkipsToTheIdrAndThreeDoesNot)
{
    struct Case {
        int queuedBehind; // units waiting when the loop takes the first of them is this minus one
        std::vector<Call> calls;
        int skipped;
        int requests;
    };
    const std::vector<Case> cases {
        // The first P unit leaves 3 behind: all decoded, only the last presented.
        { 4, { { 0, true }, { 1, false }, { 2, false }, { 3, false }, { 4, true } }, 0, 0 },
        // The first leaves 4 behind: skip until the IDR at 6, which is presented.
        { 6, { { 0, true }, { 6, true } }, 5, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queuedBehind);
        // A fresh script starts with an empty call list. The owner's constructor wired the clock
        // into the first script only, so it has to be set again here.
        owner.script = std::make_shared<DecoderScript>();
        owner.script->Clock = &owner.clock;
        owner.skipped = 0;
        owner.keyFrameRequests = 0;
        Start();
        HoldAt(0);
        // Only the second case reaches id 6, so the first one queues no IDR at all. In the second,
        // units 1 to 5 are the five skipped.
        for (int id = 1; id <= c.queuedBehind; ++id)
            stream->Enqueue(Frame(id, id == 6));
        owner.script->Open();
        ASSERT_TRUE(Settle([&] { return owner.script->Calls().size() == c.calls.size(); }));
        EXPECT_EQ(owner.script->Calls(), c.calls);
        EXPECT_EQ(owner.skipped, c.skipped);
        EXPECT_EQ(owner.keyFrameRequests, c.requests);
        // The old loop must be gone before the next round replaces the script and zeroes the
        // counters it writes to.
        stream.reset();
    }
}

// Follows one picture from the queue to the receiver, then checks who gives the buffer back when
// there is no receiver.
TEST_F(ScreenStreamTest, PresentsTheNewestImageWithItsTimingAndPooledBuffer)
{
    owner.script->DecodeTime = 4ms;
    Start(2);
    stream->Enqueue(Frame(1, true, 90000));
    ASSERT_TRUE(Settle([&] { return owner.Images().size() == 1; }));

    const auto image = owner.Images().front();
    EXPECT_EQ(image.Screen, 2);
    EXPECT_EQ(image.Image.Width, 8);
    EXPECT_EQ(image.Image.Height, 4);
    // Width 8 by height 4 at 4 bytes a pixel: 128 bytes.
    EXPECT_EQ(image.Image.Bgra.size(), 8 * 4 * 4);
    ASSERT_TRUE(image.Timing.has_value());
    EXPECT_EQ(image.Timing->RtpTimestamp, 90000u);
    // The clock moves 4 ms inside Decode and then stands still, so the current time is still the
    // moment decoding ended.
    EXPECT_EQ(image.Timing->DecodedAt, owner.clock.Now());
    EXPECT_EQ(owner.decoded, 1);
    EXPECT_EQ(owner.rented, 1);
    EXPECT_TRUE(owner.Returned().isEmpty()) << "the receiver owns the buffer";
    EXPECT_EQ(owner.Samples(Ring::Decode), std::vector<double> { 4.0 });
    // The 0.5 is the conversion time the scripted decoder reports with each picture, not something
    // measured here.
    EXPECT_EQ(owner.Samples(Ring::Convert), std::vector<double> { 0.5 });

    // Nobody listening: the stream hands every buffer straight back.
    owner.receivesImages = false;
    // Units go in one at a time so that nothing waits behind them; with a newer unit queued, no
    // image would be wanted and no buffer rented.
    stream->Enqueue(Frame(2, false));
    ASSERT_TRUE(Settle([&] { return owner.Returned().size() == 1; }));
    stream->Enqueue(Frame(3, false));
    ASSERT_TRUE(Settle([&] { return owner.Returned().size() == 2; }));
    EXPECT_EQ(owner.Images().size(), 1);
    // Pictures count as decoded even when nobody received them.
    EXPECT_EQ(owner.decoded, 3);
}

// Checks the conversion of the estimator's doubles to whole milliseconds, and the arrival and
// queue latencies measured on the session's clock.
TEST_F(ScreenStreamTest, FeedsTheSessionsQueueDelayAndLatencyRings)
{
    // In order: 12.7 is cut to 12, not a number becomes 0, 3e9 exceeds an int and is held at
    // INT_MAX, and a negative estimate becomes 0.
    std::vector<double> estimates { 12.7, std::nan(""), 3e9, -0.5 };
    std::vector<std::pair<std::uint32_t, FakeOwner::SessionTime>> seen;
    // The owner hands out a copy of this function, so it is set before the stream starts. Its
    // counter picks one estimate per unit, unit 0 included.
    owner.queueDelay = [&, next = 0](std::uint32_t rtp, FakeOwner::SessionTime arrival) mutable {
        seen.emplace_back(rtp, arrival);
        return estimates[next++];
    };
    owner.clock.Advance(500ms);
    // Captured 30 ms before it arrives, 500 ms into the session.
    owner.SetCaptureTime(3000, 470ms);
    Start();
    HoldAt(0);
    stream->Enqueue(Frame(1, false, 3000));
    stream->Enqueue(Frame(2, false, 6000));
    stream->Enqueue(Frame(3, false, 9000));
    // Units 1 to 3 wait these 25 ms behind the gate. Unit 0 was taken before the clock moved, so
    // its queue time is 0.
    owner.clock.Advance(25ms);
    owner.script->Open();
    ASSERT_TRUE(Settle([&] { return owner.script->Calls().size() == 4; }));

    EXPECT_EQ(owner.QueueDelays(), (std::vector<int> { 12, 0, INT_MAX, 0 }));
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].first, 3000u);
    // The arrival is the time of the Enqueue, 500 ms, not the 525 ms at which the unit was
    // decoded.
    EXPECT_EQ(seen[1].second, FakeOwner::SessionTime(500ms));
    // Arrived at 500 ms and captured at 470 ms, so 30 ms; the other timestamps have no capture
    // time registered and leave no sample.
    EXPECT_EQ(owner.Samples(Ring::Arrival), std::vector<double> { 30.0 }) << "only where the capture time is known";
    EXPECT_EQ(owner.Samples(Ring::Queue), (std::vector<double> { 0.0, 25.0, 25.0, 25.0 }));
}

// A nonzero status and an exception have the same effect on the counters; only the exception is
// traced.
TEST_F(ScreenStreamTest, DecodeFailuresAreCountedAndAskForAKeyFrame)
{
    struct Case {
        const char* name;
        std::function<void(DecoderScript&)> script;
        int failures;
    };
    const std::vector<Case> cases {
        { "clean", [](DecoderScript&) {}, 0 },
        { "corrupted", [](DecoderScript& s) { s.SetStatus(1, 1); }, 1 },
        { "empty", [](DecoderScript& s) { s.SetStatus(1, 2); }, 1 },
        { "exception", [](DecoderScript& s) { s.SetThrows(1); }, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TraceCapture trace;
        owner.script = std::make_shared<DecoderScript>();
        owner.failures = 0;
        owner.keyFrameRequests = 0;
        c.script(*owner.script);
        Start(1);
        // The call is recorded before the script throws, so waiting for one call works for the
        // exception case too.
        stream->Enqueue(Frame(1, true));
        ASSERT_TRUE(Settle([&] { return owner.script->Calls().size() == 1; }));
        // The loop goes on after any outcome.
        stream->Enqueue(Frame(2, false));
        // Units are decoded one after the other, so once the second has reached the decoder the
        // first one's failure has been fully handled.
        ASSERT_TRUE(Settle([&] { return owner.script->Calls().size() == 2; }));
        EXPECT_EQ(owner.failures, c.failures);
        // The clock does not move between cases, yet each failing case gets its request: the
        // throttle belongs to the stream and starts afresh with it.
        EXPECT_EQ(owner.keyFrameRequests, c.failures);
        // The trace numbers screens from one, so screen 1 appears as 2.
        const QStringList expectedTrace = std::string(c.name) == "exception"
            ? QStringList { QStringLiteral("Image écartée (écran 2) : std::runtime_error : boom") }
            : QStringList {};
        stream.reset();
        EXPECT_EQ(trace.Lines(), expectedTrace);
    }
}

TEST_F(ScreenStreamTest, KeyFrameRequestsShareOneThrottlePerScreen)
{
    enum Action { Throttled, Now };
    struct Step {
        std::chrono::milliseconds advance;
        Action action;
        bool sent;
    };
    // The calls fall at 0, 500, 1000, 1001, 1500, 2400 and 2501 ms. A throttled request needs more
    // than 1000 ms since the last one sent: 1001 passes, while 2400 is only 900 after the
    // immediate request at 1500.
    const std::vector<Step> steps {
        { 0ms, Throttled, true },
        { 500ms, Throttled, false },
        { 500ms, Throttled, false }, // exactly one second: not yet
        { 1ms, Throttled, true },
        { 499ms, Now, true },        // a full image is never held back
        { 900ms, Throttled, false }, // and restarts the second
        { 101ms, Throttled, true },
    };
    Start();
    int expected = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        owner.clock.Advance(steps[i].advance);
        if (steps[i].action == Now)
            stream->RequestKeyFrameNow();
        else
            stream->RequestKeyFrameThrottled();
        expected += steps[i].sent ? 1 : 0;
        EXPECT_EQ(owner.keyFrameRequests, expected);
    }
}

// Stopping closes the queue to new units but still decodes the ones already in it.
TEST_F(ScreenStreamTest, StopDrainsACompletedQueueAndRefusesLaterUnits)
{
    TraceCapture trace;
    Start();
    HoldAt(0);
    stream->Enqueue(Frame(1, false));
    stream->Enqueue(Frame(2, false));
    // The timer fires from the event loop that Run turns, so the stop is requested while unit 0 is
    // still held and units 1 and 2 are queued.
    QTimer::singleShot(20, [&] { owner.script->Open(); });
    OstrelTest::Run(stream->StopAsync());

    EXPECT_EQ(owner.script->DecodedIds(), (std::vector<int> { 0, 1, 2 }));
    // A unit refused after the stop counts as skipped, like one dropped from a full queue.
    stream->Enqueue(Frame(3, true));
    EXPECT_EQ(owner.skipped, 1);
    EXPECT_EQ(stream->Pending(), 0);
    // Stopping twice is allowed and traces nothing.
    OstrelTest::Run(stream->StopAsync());
    EXPECT_TRUE(trace.Lines().isEmpty());

    stream->Dispose();
    EXPECT_TRUE(owner.script->Disposed());
}

// Cancelling the session, unlike a plain stop, abandons the queue.
TEST_F(ScreenStreamTest, ClosingEndsTheLoopAndStopTracesIt)
{
    TraceCapture trace;
    Start();
    HoldAt(0);
    stream->Enqueue(Frame(1, false));
    // Cancelled while unit 0 is still held, so the loop meets the cancellation before it can take
    // unit 1.
    owner.closing.Cancel();
    owner.script->Open();
    OstrelTest::Run(stream->StopAsync());

    EXPECT_EQ(owner.script->DecodedIds(), std::vector<int> { 0 }) << "nothing after the cancellation";
    EXPECT_EQ(trace.Lines(), QStringList { QStringLiteral("Décodage de l'écran 1 arrêté sur erreur : The operation was canceled.") });
}

TEST_F(ScreenStreamTest, DisposeStopsWithoutDecodingWhatIsQueued)
{
    Start();
    HoldAt(0);
    // IDRs can be decoded without what came before, so if they are missing from the result it is
    // because of the disposal and not a wait for a key frame.
    for (int id = 1; id <= 10; ++id)
        stream->Enqueue(Frame(id, true));
    // Dispose waits for the unit being decoded, then leaves the queue alone.
    std::thread disposer([&] { stream->Dispose(); });
    // Gives the other thread time to get into Dispose before the gate opens; otherwise the loop
    // could move on to the queued units.
    std::this_thread::sleep_for(200ms);
    owner.script->Open();
    disposer.join();
    EXPECT_EQ(owner.script->DecodedIds(), std::vector<int> { 0 });
    EXPECT_TRUE(owner.script->Disposed());
}

// The decoder of src/media on a real stream: pictures of the stream's size,
// and a lost reference picture noticed by the continuity check. Small enough
// to be converted in one block, on the decode thread alone.
TEST_F(ScreenStreamTest, RealDecoderProducesTheStreamsPictures)
{
    const auto stream264 = OstrelTest::Media::Encode(OstrelTest::Media::Options(64, 32, 8));
    if (!stream264)
        GTEST_SKIP() << "no H.264 encoder";
    // Has to be set before Start, so that the stream gets this decoder in place of the scripted
    // one.
    owner.decoderFactory = [] { return Ostrel::Media::H264Decoders::Create(); };
    Start();
    const auto& units = stream264->AccessUnits;
    for (int i = 0; i < 4; ++i) {
        stream->Enqueue({ units[i], std::uint32_t(i * 3000), 0 });
        // Waiting for each picture before sending the next keeps the queue short, so none is
        // skipped or decoded without an image.
        ASSERT_TRUE(Settle([&] { return owner.decoded == i + 1; })) << i;
    }
    const auto first = owner.Images().front();
    EXPECT_EQ(first.Image.Width, 64);
    EXPECT_EQ(first.Image.Height, 32);
    EXPECT_GE(first.Image.Bgra.size(), 64 * 32 * 4);
    EXPECT_EQ(first.Timing->RtpTimestamp, 0u);
    EXPECT_EQ(owner.failures, 0);

    // Picture 4 never arrives: 5 breaks continuity, is still decoded, and a key frame is asked for.
    owner.clock.Advance(2s);
    const int requests = owner.keyFrameRequests;
    stream->Enqueue({ units[5], 5 * 3000, 0 });
    // The failure is counted just before the request is made.
    ASSERT_TRUE(Settle([&] { return owner.failures >= 1 && owner.keyFrameRequests > requests; }));
    EXPECT_EQ(owner.keyFrameRequests, requests + 1);
}

} // namespace
