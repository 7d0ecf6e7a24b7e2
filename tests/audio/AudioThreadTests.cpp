/*
 * Runs the real capture and playback threads against scripted endpoints. Creating a capture or a
 * player is enough to make its thread open a stream; the tests then wait for a visible effect,
 * call Dispose, and compare what was recorded. Callbacks arrive on the audio thread, so the
 * recorders lock, and their lists are read directly only after Dispose. Tests of timestamps and of
 * gaps in the data use a clock stepped by hand, while retries and late stops are measured in real
 * time.
 */
#include "FakeEndpoints.h"

#include "media/Audio/AudioDevices.h"
#include "media/Audio/AudioStreams.h"

#include "client/TraceCapture.h"
#include "support/StepClock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <cmath>
#include <mutex>

using namespace Ostrel;
using namespace Ostrel::Media::Audio;
using namespace std::chrono_literals;
using AudioTests::FakeEndpoints;

namespace {

// Records encoded packets and their timestamps. Both are appended under one lock, so the same
// index in the two lists belongs to the same packet. The callback holds a pointer to this object,
// so it must outlive the capture that uses it; the tests declare it first for that reason.
struct Sent {
    std::mutex Lock;
    QList<QByteArray> Packets;
    QList<qint64> Stamps;
    AudioCapture::PacketCallback Callback()
    {
        return [this](const QByteArray& packet, qint64 stamp) {
            std::lock_guard lock(Lock);
            Packets.append(packet);
            Stamps.append(stamp);
        };
    }
    // Takes the lock so that it can be polled while the capture is still running.
    qsizetype Count()
    {
        std::lock_guard lock(Lock);
        return Stamps.size();
    }
};

// Records the faults an audio thread reports, with the sender and the text of each exception. The
// slot holds a pointer to this object, which must therefore outlive the last signal.
struct Faults {
    std::mutex Lock;
    QStringList Messages;
    QList<QObject*> Senders;
    void Watch(AudioThreadOwner* owner)
    {
        // A direct connection runs the slot on the thread that emits, at once. A queued one would
        // need an event loop on the owner's thread before anything was counted.
        QObject::connect(owner, &AudioThreadOwner::Faulted, owner,
                         [this](QObject* sender, std::exception_ptr error) {
                             std::lock_guard lock(Lock);
                             Senders.append(sender);
                             Messages.append(ExceptionText(error));
                         },
                         Qt::DirectConnection);
    }
    qsizetype Count()
    {
        std::lock_guard lock(Lock);
        return Messages.size();
    }
};

// One complete 20 ms frame, 960 pairs, for handing straight to OnFrame without going through the
// assembler.
QList<float> Frame(float value)
{
    return QList<float>(1920, value);
}

// The count is in frames, each with two channels of 4 bytes: 480 frames are 960 floats or 3840
// bytes, 10 ms at 48 kHz.
CapturedPacket FloatPacket(int frames, float value)
{
    std::vector<float> samples(static_cast<size_t>(frames) * 2, value);
    return { QByteArray(reinterpret_cast<const char*>(samples.data()), static_cast<qsizetype>(samples.size() * 4)),
             frames, false };
}

// A 440 Hz tone (the voice encoder drops a constant level).
CapturedPacket TonePacket(int frames, float amplitude)
{
    std::vector<float> samples(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] = amplitude * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / 48000.0));
    return { QByteArray(reinterpret_cast<const char*>(samples.data()), static_cast<qsizetype>(samples.size() * 4)),
             frames, false };
}

// The preference is shared by the whole process and decides which device a thread opens. Clearing
// it before and after keeps one test's choice out of the next, and lets the tests expect an empty
// id on the first open.
class AudioThreads : public ::testing::Test {
protected:
    void SetUp() override { AudioDevices::Prefer(std::nullopt, std::nullopt); }
    void TearDown() override { AudioDevices::Prefer(std::nullopt, std::nullopt); }
};

} // namespace

TEST_F(AudioThreads, FramesAreStampedOnTheMonotonicClockAndSilenceIsSkipped)
{
    // No packets are scripted, so the capture thread produces no frames of its own and the frames
    // come only from this test, in a known order.
    auto endpoints = std::make_shared<FakeEndpoints>();
    OstrelTest::StepClock clock;
    Sent sent;
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { AudioPlayers::CreateMicrophone(nullptr, endpoints); }), "onFrame");
    auto capture = AudioPlayers::CreateMicrophone(sent.Callback(), endpoints, &clock);
    EXPECT_EQ(capture->Name(), "Capture du micro");
    // One frame before zero, so that the first stamp, the last one plus 960, is 0.
    EXPECT_EQ(capture->LastTimestamp(), -960);

    // Each stamp is the larger of the last one plus 960 and the clock less 100 ms, at 48 samples
    // per ms. At 30 ms the clock gives 1440 - 4800, below zero, so 960 wins. The silent frame uses
    // up 1920 and the next gets 2880. At 1 s the clock gives 48000 - 4800 = 43200, well past 3840,
    // so it takes over.
    capture->OnFrame(Frame(0.1f)); // at once: 0
    clock.Advance(30ms);
    capture->OnFrame(Frame(0.1f)); // the wall clock lags: +960
    capture->OnFrame(Frame(0.0f)); // silent: spent, not sent
    capture->OnFrame(Frame(0.1f));
    clock.Advance(970ms); // 1 s in
    capture->OnFrame(Frame(0.1f)); // after a stall: the wall clock less 100 ms
    capture->Dispose();

    ASSERT_EQ(sent.Count(), 4);
    EXPECT_EQ(sent.Stamps, (QList<qint64> { 0, 960, 2880, 48000 - 4800 }));
    for (const QByteArray& packet : sent.Packets)
        EXPECT_GT(packet.size(), 0);
}

TEST_F(AudioThreads, CaptureTurnsPacketsIntoEncodedFrames)
{
    auto endpoints = std::make_shared<FakeEndpoints>();
    // Two packets of 480 frames fill one codec frame and the packet of 960 fills the second, so
    // four 10 ms parts give two callbacks.
    endpoints->Packets = { FloatPacket(480, 0.2f), FloatPacket(480, 0.2f), FloatPacket(960, 0.3f) };
    Sent sent;
    auto capture = AudioPlayers::CreateMicrophone(sent.Callback(), endpoints);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return sent.Count() == 2; }, 5s));
    capture->Dispose();
    EXPECT_EQ(sent.Stamps[1] - sent.Stamps[0], 960);
    // Without a preference the fake records an empty id. The single stop comes from Dispose, as
    // the stream was never reopened.
    EXPECT_EQ(endpoints->Opens(), QStringList { "" });
    EXPECT_EQ(endpoints->Stops(), 1);
}

TEST_F(AudioThreads, AFaultIsReportedAndRetriedEveryHalfSecond)
{
    auto endpoints = std::make_shared<FakeEndpoints>();
    // Attempts count from 1: the first two are refused and the third succeeds.
    endpoints->BeforeOpen = [](int attempt) {
        if (attempt <= 2)
            throw AudioError(AudioErrorCode::AccessDenied, QStringLiteral("micro refusé"));
    };
    Faults faults;
    Sent sent;
    auto capture = std::make_unique<MicrophoneCapture>(sent.Callback(), endpoints);
    faults.Watch(capture.get());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return endpoints->Opens().size() >= 3; }, 5s));
    // Two waits of half a second lie before the third attempt. The limit is 900 ms because the
    // first attempt may start before the clock is read here.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);
    capture->Dispose();
    // The first attempt may run before the test watches.
    EXPECT_GE(faults.Count(), 1);
    EXPECT_LE(faults.Count(), 2);
    for (const QString& message : faults.Messages)
        EXPECT_EQ(message, "micro refusé");
    for (QObject* sender : faults.Senders)
        EXPECT_EQ(sender, capture.get());
}

TEST_F(AudioThreads, ALostDeviceReopensQuietly)
{
    auto endpoints = std::make_shared<FakeEndpoints>();
    // The fake throws this once, on the player's first look at the queue, so the stream opened
    // next works. Unlike the refused access above, a lost device must cause a reopen without a
    // Faulted signal.
    endpoints->StreamFailure = AudioError(AudioErrorCode::DeviceLost, QStringLiteral("débranché"));
    auto buffer = std::make_shared<PlaybackBuffer>();
    auto player = AudioPlayers::Create(buffer, endpoints);
    Faults faults;
    faults.Watch(player.get());
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return endpoints->Opens().size() >= 2; }, 5s));
    player->Dispose();
    EXPECT_EQ(faults.Count(), 0);
    EXPECT_GE(endpoints->Stops(), 1);
}

TEST_F(AudioThreads, APreferenceChangeReopensOnTheNewDevice)
{
    auto endpoints = std::make_shared<FakeEndpoints>();
    Sent sent;
    auto capture = AudioPlayers::CreateMicrophone(sent.Callback(), endpoints);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return endpoints->Opens().size() == 1; }, 5s));
    // Only the input changes, since this is a capture. The running stream must notice within a
    // second; waiting for the stop before the second open also checks that the old stream is
    // closed by then.
    AudioDevices::Prefer(std::nullopt, QStringLiteral("usb-headset"));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return endpoints->Stops() == 1; }, 1s));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return endpoints->Opens().size() == 2; }, 5s));
    capture->Dispose();
    EXPECT_EQ(endpoints->Opens(), (QStringList { "", "usb-headset" }));
}

TEST_F(AudioThreads, ThePlayerFeedsSilenceThenTheBufferAtItsVolume)
{
    auto endpoints = std::make_shared<FakeEndpoints>();
    auto buffer = std::make_shared<PlaybackBuffer>();
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { AudioPlayers::Create(nullptr, endpoints); }), "buffer");
    auto player = AudioPlayers::Create(buffer, endpoints);
    EXPECT_EQ(player->Name(), "Lecture du son");
    EXPECT_EQ(player->Volume(), 1.0f);
    // Set before any sound is buffered, so that each audible write has this volume.
    player->SetVolume(0.5f);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !endpoints->Writes().isEmpty(); }, 5s));
    // The buffer is still empty, so the player sends 10 ms marked as silent to keep the endpoint
    // fed.
    const auto silence = endpoints->Writes().first();
    EXPECT_TRUE(silence.Silent);
    EXPECT_EQ(silence.Frames, 480);

    // Exactly the 60 ms that the buffer waits for before it releases anything; with less the
    // player would go on writing silence.
    buffer->Write(std::vector<float>(5760, 0.8f));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !endpoints->Writes().last().Silent; }, 5s));
    player->Dispose();
    const auto sound = endpoints->Writes().last();
    // 1920 frames are 40 ms, or 3840 interleaved floats, and 0.8 x 0.5 gives 0.4.
    EXPECT_EQ(sound.Frames, 1920);
    EXPECT_EQ(sound.Samples.size(), 3840);
    EXPECT_EQ(sound.Samples.first(), 0.4f);
}

TEST_F(AudioThreads, ThePlayerWritesNothingWhileEnoughIsQueued)
{
    auto endpoints = std::make_shared<FakeEndpoints>();
    // The endpoint claims that 10 ms are still queued, which must be enough for the player to hold
    // back even silence.
    endpoints->QueuedFrames = 480;
    auto player = AudioPlayers::Create(std::make_shared<PlaybackBuffer>(), endpoints);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return endpoints->Opens().size() == 1; }, 5s));
    // An absence cannot be waited for: this leaves the thread time to pass its write decision
    // repeatedly before the check.
    QThread::msleep(100);
    player->Dispose();
    EXPECT_TRUE(endpoints->Writes().isEmpty());
}

TEST_F(AudioThreads, ALateStopIsTracedAndLeftToEnd)
{
    auto endpoints = std::make_shared<FakeEndpoints>();
    std::atomic<bool> ended { false };
    // The fake records the open before it calls this hook, so seeing one open below means the
    // thread is already in the sleep.
    endpoints->BeforeOpen = [&](int) {
        QThread::msleep(2600); // an endpoint that hangs, deaf to cancellation
        ended = true;
    };
    Sent sent;
    auto capture = AudioPlayers::CreateMicrophone(sent.Callback(), endpoints);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return endpoints->Opens().size() == 1; }, 5s));
    TraceCapture trace;
    const auto before = std::chrono::steady_clock::now();
    capture->Dispose();
    const auto waited = std::chrono::steady_clock::now() - before;
    // Dispose must give up after about two seconds. The upper limit stays below the 2600 ms sleep,
    // which tells giving up from waiting for the thread to finish.
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, 2500ms);
    EXPECT_EQ(trace.Lines(), QStringList { "Capture du micro : arrêt en retard, le fil se termine seul (jeton d'arrêt "
                                           "laissé au ramasse-miettes)." });
    // The capture is destroyed while its thread still sleeps, so that thread must be able to end
    // without its owner.
    capture.reset();
    // The hook writes to a local variable by reference, so the test must not return before the
    // thread has done so.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return ended.load(); }, 5s));
    // Let the finished thread go.
    OstrelTest::WaitUntil([] { return false; }, 100ms);
    EXPECT_EQ(endpoints->Opens().size(), 1);
}

TEST_F(AudioThreads, AfterAHundredMillisecondsWithoutDataTheNextFrameStartsEmpty)
{
    auto endpoints = std::make_shared<FakeEndpoints>();
    OstrelTest::StepClock clock;
    Sent sent;
    endpoints->Packets = { TonePacket(480, 0.9f) }; // half a frame, then nothing
    auto capture = AudioPlayers::CreateMicrophone(sent.Callback(), endpoints, &clock);
    // The clock may move only once the half frame has been taken; otherwise the gap would come
    // before the data and not after it.
    ASSERT_TRUE(OstrelTest::WaitUntil(
        [&] {
            QMutexLocker lock(&endpoints->Lock);
            return endpoints->Packets.empty();
        },
        5s));
    clock.Advance(150ms);
    QThread::msleep(50); // a few polls see the silence and drop the half frame
    {
        QMutexLocker lock(&endpoints->Lock);
        // Had the loud half frame survived, these 960 frames would complete it and the first
        // packet would mix both levels.
        endpoints->Packets = { TonePacket(960, 0.2f) };
    }
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return sent.Count() == 1; }, 5s));
    capture->Dispose();
    // The only frame sent is the new data alone, stamped by the wall clock.
    OpusAudioDecoder decoder;
    std::vector<float> out(5760 * 2);
    ASSERT_EQ(decoder.Decode(sent.Packets[0], out), 960);
    float peak = 0;
    for (int i = 0; i < 1920; ++i)
        peak = std::max(peak, std::abs(out[i]));
    // 0.5 lies between the two amplitudes, 0.2 and 0.9, with room for coding error. The stamp is
    // 7200 - 4800 = 2400, later than the 0 a first frame would otherwise get.
    EXPECT_LT(peak, 0.5f);
    EXPECT_EQ(sent.Stamps[0], 150 * 48 - 4800);
}
