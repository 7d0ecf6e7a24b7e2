/*
 * Feeds encoded packets with chosen timestamps to a VoiceCall and counts the floats in its
 * playback buffer, then checks disposal and the microphone's faults. Most tests use endpoints that
 * cannot be opened, since a working player would empty the buffer while it is being counted. The
 * microphone test lets opens succeed after the first, to watch the capture recover.
 */
#include "audio/FakeEndpoints.h"

#include "media/Audio/AudioDevices.h"
#include "media/Audio/OpusAudioCodec.h"
#include "media/Voice/VoiceCall.h"

#include "client/TraceCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

using namespace Ostrel;
using namespace Ostrel::Media;
using AudioTests::FakeEndpoints;

namespace {

// One frame: 960 samples for each of two channels, or 20 ms at 48000 samples a second. Timestamps
// count samples per channel, so a frame moves them by 960, not 1920.
constexpr int FrameFloats = 1920;

// One encoded frame of a 440 Hz tone, the same value on both channels. It is encoded once and
// shared, so packets differ only in the timestamp given to Receive.
QByteArray TonePacket()
{
    static const QByteArray packet = [] {
        Audio::OpusAudioEncoder encoder(32000, 2048);
        std::vector<float> tone(FrameFloats);
        for (int i = 0; i < 960; ++i)
            tone[2 * i] = tone[2 * i + 1] = 0.4f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / 48000.0));
        return encoder.Encode(tone);
    }();
    return packet;
}

// Endpoints that refuse every open: the player never drains the buffer, so
// what the call wrote stays countable.
std::shared_ptr<FakeEndpoints> SilentEndpoints()
{
    auto endpoints = std::make_shared<FakeEndpoints>();
    endpoints->BeforeOpen = [](int) {
        throw Audio::AudioError(Audio::AudioErrorCode::NoDevice, QStringLiteral("aucun"));
    };
    return endpoints;
}

class VoiceCallTest : public ::testing::Test {
protected:
    // The preferred devices are shared by the whole process; clearing them keeps an earlier test's
    // choice out of this one.
    void SetUp() override { Audio::AudioDevices::Prefer(std::nullopt, std::nullopt); }
};

} // namespace

TEST_F(VoiceCallTest, GapsBetweenPacketsAreConcealedOrReset)
{
    struct Case {
        const char* Name;
        quint32 First;
        quint32 Second;
        int Frames; // frames in the buffer after both packets
    };
    // The step between timestamps, divided by 960 and rounded down, gives the frames to account
    // for. A step of 2880 is three: two concealed plus the two received make 4. A step of 5760 is
    // six: five concealed, 7 in all. At 6720, seven, nothing is concealed. 1919 still counts as
    // one. The wrap case adds 960 to 4294966336 and lands on 0, an ordinary next frame in 32-bit
    // arithmetic. A repeated or earlier timestamp conceals nothing.
    const Case cases[] = {
        { "next frame", 48000, 48000 + 960, 2 },
        { "two frames lost", 48000, 48000 + 2880, 4 },
        { "six frames lost", 48000, 48000 + 6720 - 960, 7 },
        { "gap 7 resets", 48000, 48000 + 6720, 2 },
        { "just under two frames", 48000, 48000 + 1919, 2 },
        { "same timestamp", 48000, 48000, 2 },
        { "wrap", 4294966336u, 0, 2 },
        { "from the past", 48000, 48000 - 960, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        VoiceCall call([](const QByteArray&, qint64) {}, SilentEndpoints());
        // The buffer is made by the first packet, not by the constructor.
        EXPECT_EQ(call.PlaybackForTesting(), nullptr);
        call.Receive(TonePacket(), c.First);
        auto buffer = call.PlaybackForTesting();
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->Count(), FrameFloats);
        call.Receive(TonePacket(), c.Second);
        EXPECT_EQ(buffer->Count(), c.Frames * FrameFloats);
        call.Dispose();
    }
}

TEST_F(VoiceCallTest, UndecodablePacketIsTracedAndDropped)
{
    VoiceCall call([](const QByteArray&, qint64) {}, SilentEndpoints());
    TraceCapture trace;
    call.Receive(TonePacket(), 0);
    call.Receive(QByteArray("\xFF\x00", 2), 960);
    call.Receive(TonePacket(), 1920);
    // Only the two good packets are in the buffer. Their timestamps are 1920 apart, yet no
    // concealed frame stands in for the dropped one.
    EXPECT_EQ(call.PlaybackForTesting()->Count(), 2 * FrameFloats);
    QStringList dropped = trace.Lines().filter(QStringLiteral("Trame de voix écartée : Trame Opus illisible ("));
    EXPECT_EQ(dropped.size(), 1) << trace.Lines().join('\n').toStdString();
}

TEST_F(VoiceCallTest, AfterDisposeNothingHappens)
{
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { VoiceCall call(nullptr); }), "send");
    auto endpoints = SilentEndpoints();
    VoiceCall call([](const QByteArray&, qint64) {}, endpoints);
    // From here each entry point must still be callable and do nothing, a second Dispose included.
    // The empty list of opens shows that neither the packet nor the microphone request reached a
    // device.
    call.Dispose();
    call.Receive(TonePacket(), 0);
    EXPECT_EQ(call.PlaybackForTesting(), nullptr);
    EXPECT_FALSE(call.SetMicrophone(true));
    EXPECT_FALSE(call.MicrophoneOn());
    call.Dispose();
    EXPECT_TRUE(endpoints->Opens().isEmpty());
}

TEST_F(VoiceCallTest, MicrophoneOnTwiceMakesOneCaptureAndFaultsAreRaised)
{
    auto endpoints = std::make_shared<FakeEndpoints>();
    std::atomic<int> faults { 0 };
    std::atomic<int> microphoneFaults { 0 };
    // The capture's first open fails; later ones work.
    endpoints->BeforeOpen = [](int attempt) {
        if (attempt == 1)
            throw Audio::AudioError(Audio::AudioErrorCode::AccessDenied, QStringLiteral("refusé"));
    };
    VoiceCall call([](const QByteArray&, qint64) {}, endpoints);
    // A direct connection runs the handler on the thread that raises the signal, before the next
    // signal goes out. That makes the order of the two signals testable, and is why the counters
    // are atomic.
    QObject::connect(&call, &VoiceCall::Faulted, &call, [&](QObject* sender, std::exception_ptr) {
        EXPECT_EQ(sender, &call);
        ++faults;
    }, Qt::DirectConnection);
    QObject::connect(&call, &VoiceCall::MicrophoneFaulted, &call, [&](QObject* sender, std::exception_ptr error) {
        EXPECT_EQ(sender, &call);
        EXPECT_EQ(faults.load(), microphoneFaults.load() + 1); // right after Faulted
        EXPECT_EQ(ExceptionText(error), "refusé");
        ++microphoneFaults;
    }, Qt::DirectConnection);

    EXPECT_FALSE(call.SetMicrophone(false)); // no capture yet: nothing to stop
    EXPECT_TRUE(call.SetMicrophone(true));
    // A second "on" answers true without starting anything: another capture would show as a
    // further open.
    EXPECT_TRUE(call.SetMicrophone(true));
    EXPECT_TRUE(call.MicrophoneOn());
    // Failed opens are listed too, so two entries mean the failure and the retry. The microphone
    // is switched off before the counts are compared, so that no later open can change them.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return endpoints->Opens().size() >= 2; }));
    EXPECT_FALSE(call.SetMicrophone(false));
    EXPECT_FALSE(call.MicrophoneOn());
    // One capture: one failed open, then its reopen 500 ms later.
    EXPECT_EQ(endpoints->Opens().size(), 2);
    EXPECT_EQ(microphoneFaults.load(), 1);
    EXPECT_EQ(faults.load(), 1);
    EXPECT_GE(endpoints->Stops(), 1);
}
