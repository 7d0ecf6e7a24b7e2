/*
 * Drives the path from Opus packets to the audio player, using fake endpoints in place of a sound
 * card. The first packet makes a buffer and a player through the factory given to the sound; later
 * packets append decoded frames, and gaps between their 48 kHz timestamps decide whether frames
 * are concealed or the decoder starts again. Most tests read the buffer count or the player's gain
 * right after a packet. The last one runs in real time and measures the tone that the player
 * wrote.
 */
#include "SoundFixtures.h"

#include "client/TraceCapture.h"

#include "App/Ostrel.App.Core/Realtime/ScreenSound.h"

#include "media/Audio/AudioDevices.h"
#include "media/Audio/OpusAudioCodec.h"

#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

using namespace Ostrel;
using namespace Ostrel::App::Core::Realtime;
using namespace std::chrono_literals;
using AudioTests::FakeEndpoints;

namespace {

using namespace ClockSyncTests;

class ScreenSoundTest : public ::testing::Test {
protected:
    // The device preferences are process-wide, so a choice made by an earlier test would otherwise
    // still apply.
    void SetUp() override { Media::Audio::AudioDevices::Prefer(std::nullopt, std::nullopt); }
};

} // namespace

TEST_F(ScreenSoundTest, LostFramesAreConcealedOrResetTheDecoder)
{
    struct Case {
        const char* Name;
        uint32_t First;
        uint32_t Second;
        int Frames; // 20-ms frames in the buffer after both packets
    };
    // A packet adds its own frame plus one for each lost frame, up to five. A distance of 6 * 960
    // means five lost, so 1 + 5 + 1 = 7 frames; at 7 * 960 nothing is filled in and 2 remain.
    // Distances are cut to whole frames, so 1919 counts as one. 4294966336 is 960 below 2^32,
    // which makes timestamp 0 the very next frame.
    const Case cases[] = {
        { "next frame", 48000, 48000 + 960, 2 },
        { "one frame lost", 48000, 48000 + 2 * 960, 3 },
        { "five frames lost", 48000, 48000 + 6 * 960, 7 },
        { "six frames lost reset", 48000, 48000 + 7 * 960, 2 },
        { "just under two frames", 48000, 48000 + 1919, 2 },
        { "same timestamp", 48000, 48000, 2 },
        { "across the wrap", 4294966336u, 0, 2 },
        { "across the wrap, one lost", 4294966336u, 960, 3 },
        { "reordered", 48000, 48000 - 960, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScreenSound sound(PlayerOn(SilentEndpoints()));
        EXPECT_EQ(sound.BufferForTesting(), nullptr);
        sound.OnPacket(TonePacket(), c.First);
        // The same buffer is read again after the second packet, so a decoder reset must not
        // replace it.
        auto buffer = sound.BufferForTesting();
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->Count(), FrameFloats);
        sound.OnPacket(TonePacket(), c.Second);
        EXPECT_EQ(buffer->Count(), c.Frames * FrameFloats);
    }
}

TEST_F(ScreenSoundTest, ALongGapStartsTheDecoderAfresh)
{
    const QList<QByteArray> packets = TonePackets(4);
    // What a fresh decoder makes of the last three packets.
    std::vector<float> fresh;
    {
        Media::Audio::OpusAudioDecoder decoder;
        // Room for the longest Opus packet: 120 ms at 48 kHz is 5760 samples for each of two
        // channels.
        std::vector<float> frame(11520);
        // Packet 0 is skipped so that this decoder has no history when it meets packet 1.
        for (int i = 1; i < 4; ++i) {
            const int samples = decoder.Decode(packets[i], frame);
            fresh.insert(fresh.end(), frame.begin(), frame.begin() + samples * 2);
        }
    }
    // The last three frames the sound path buffered after the first packet,
    // with the gap before the second one.
    auto played = [&](uint32_t gap) {
        ScreenSound sound(PlayerOn(SilentEndpoints()));
        sound.OnPacket(packets[0], 48000);
        // The gap comes once, before packet 1. With 7 * 960 the timestamps are 48000, 54720, 55680
        // and 56640.
        for (int i = 1; i < 4; ++i)
            sound.OnPacket(packets[i], 48000 + gap + (i - 1) * 960);
        std::vector<float> all(sound.BufferForTesting()->Count());
        // Trims the vector to what was really read, so that counting three frames back from the
        // end skips packet 0.
        all.resize(sound.BufferForTesting()->Read(all));
        return std::vector<float>(all.end() - 3 * FrameFloats, all.end());
    };
    // Exact float equality is possible because both decoders start from the same state and get the
    // same packets.
    EXPECT_EQ(played(7 * 960), fresh);
    // Without the gap the decoder carries on from the first packet.
    EXPECT_NE(played(960), fresh);
}

TEST_F(ScreenSoundTest, VolumeIsTheSquareOfTheLevel)
{
    ScreenSound sound(PlayerOn(SilentEndpoints()));
    EXPECT_FLOAT_EQ(sound.Volume(), 1.0f);
    // The level is clamped to 0..1 before squaring: 2.0 gives 1 and -1.0 gives 0, where squaring
    // alone would give 4 and 1. NaN mutes.
    const std::pair<double, float> cases[] = {
        { 0.5, 0.25f }, { 2.0, 1.0f }, { -1.0, 0.0f }, { 0.1, 0.01f }, { 1.0, 1.0f }, { std::nan(""), 0.0f },
    };
    for (const auto& [level, gain] : cases) {
        SCOPED_TRACE(level);
        sound.SetVolume(level);
        EXPECT_FLOAT_EQ(sound.Volume(), gain);
    }
    // A player made later takes the current gain; a change reaches the running one.
    sound.SetVolume(0.5);
    // Setting the volume does not create a player; the first packet does.
    EXPECT_FALSE(sound.HasPlayerForTesting());
    sound.OnPacket(TonePacket(), 960);
    EXPECT_FLOAT_EQ(sound.PlayerVolumeForTesting(), 0.25f);
    sound.SetVolume(0.8);
    EXPECT_FLOAT_EQ(sound.PlayerVolumeForTesting(), 0.64f);
}

TEST_F(ScreenSoundTest, SwitchingOffDropsThePlayerAndOnMakesANewOne)
{
    int created = 0;
    ScreenSound sound(PlayerOn(SilentEndpoints(), &created));
    EXPECT_TRUE(sound.Enabled());
    sound.OnPacket(TonePacket(), 960);
    EXPECT_TRUE(sound.HasPlayerForTesting());
    EXPECT_EQ(created, 1);

    sound.SetEnabled(false);
    EXPECT_FALSE(sound.Enabled());
    // Stop drops the player and the buffer but leaves the enabled flag as it is, which the end of
    // this test checks.
    sound.Stop();
    EXPECT_FALSE(sound.HasPlayerForTesting());
    EXPECT_EQ(sound.BufferForTesting(), nullptr);
    // A packet that arrives while the sound is off must not bring the player back.
    sound.OnPacket(TonePacket(), 1920);
    EXPECT_FALSE(sound.HasPlayerForTesting());

    // Set while no player exists, this gain has to be kept for the next one, which starts at 0.25.
    sound.SetVolume(0.5);
    sound.SetEnabled(true);
    EXPECT_FALSE(sound.HasPlayerForTesting());
    // Far from the last timestamp: the forgotten one is not used for loss counting.
    sound.OnPacket(TonePacket(), 960 * 3);
    EXPECT_EQ(created, 2);
    EXPECT_FLOAT_EQ(sound.PlayerVolumeForTesting(), 0.25f);
    // 2880 is two frames after 960, so a remembered timestamp would have added a concealed frame
    // and made this two.
    EXPECT_EQ(sound.BufferForTesting()->Count(), FrameFloats);

    sound.Stop();
    EXPECT_TRUE(sound.Enabled());
    EXPECT_FALSE(sound.HasPlayerForTesting());
}

// Without a sound output every packet would retry and trace, fifty a second.
TEST_F(ScreenSoundTest, APlayerThatCannotBeMadeIsTriedOnceUntilTheSoundIsSwitchedOnAgain)
{
    TraceCapture trace;
    int attempts = 0;
    // Captured by reference, so clearing it later lets the same factory succeed.
    bool fail = true;
    ScreenSound sound([&](std::shared_ptr<Media::Audio::PlaybackBuffer> buffer) {
        ++attempts;
        if (fail)
            throw std::runtime_error("no output");
        // PlayerOn returns a factory, which is called at once with the buffer.
        return PlayerOn(SilentEndpoints())(std::move(buffer));
    });
    // Two seconds of sound, all of it after the first failure.
    for (uint32_t i = 1; i <= 100; ++i)
        sound.OnPacket(TonePacket(), 960 * i);
    EXPECT_EQ(attempts, 1);
    EXPECT_FALSE(sound.HasPlayerForTesting());
    EXPECT_EQ(trace.Lines().filter(QStringLiteral("Lecture du son : no output")).size(), 1) << trace.Lines().join('\n').toStdString();

    // Switching the sound off and on tries again at once.
    fail = false;
    sound.SetEnabled(false);
    sound.Stop();
    sound.SetEnabled(true);
    sound.OnPacket(TonePacket(), 960 * 101);
    EXPECT_EQ(attempts, 2);
    EXPECT_TRUE(sound.HasPlayerForTesting());
    sound.Stop();
}

TEST_F(ScreenSoundTest, PacketsAfterClosingAreDropped)
{
    CancellationTokenSource closing;
    ScreenSound sound(PlayerOn(SilentEndpoints()), closing.Token());
    // Cancelled after construction, so the token has to be looked at when a packet arrives.
    closing.Cancel();
    sound.OnPacket(TonePacket(), 960);
    EXPECT_FALSE(sound.HasPlayerForTesting());
}

TEST_F(ScreenSoundTest, ACorruptPacketIsTracedAndDropped)
{
    TraceCapture trace;
    ScreenSound sound(PlayerOn(SilentEndpoints()));
    sound.OnPacket(TonePacket(), 960);
    sound.OnPacket(QByteArray("\xff\xff", 2), 1920);
    auto buffer = sound.BufferForTesting();
    EXPECT_EQ(buffer->Count(), FrameFloats);
    // This is two frames after the last good packet, yet only one frame is added: the corrupt
    // packet in between does not count as lost, or concealment would make the total three.
    sound.OnPacket(TonePacket(), 2880);
    EXPECT_EQ(buffer->Count(), 2 * FrameFloats);
    const QStringList lines = trace.Lines();
    EXPECT_EQ(lines.filter(QStringLiteral("Trame de son écartée : ")).size(), 1) << lines.join('\n').toStdString();
}

TEST_F(ScreenSoundTest, AToneReachesThePlayerAtTheChosenGain)
{
    auto endpoints = std::make_shared<FakeEndpoints>();
    ScreenSound sound(PlayerOn(endpoints));
    sound.SetVolume(0.5);
    const QList<QByteArray> packets = TonePackets(25);
    uint32_t timestamp = 96000;
    // Paced as they would arrive: the jitter buffer holds 250 ms at most.
    for (const QByteArray& packet : packets) {
        sound.OnPacket(packet, timestamp);
        timestamp += 960;
        // One packet lasts 20 ms, so the 25 packets take about 500 ms to send.
        QThread::msleep(20);
    }

    // The left channel of what the player wrote, after the codec's warm-up.
    std::vector<float> left;
    // The player may still be writing after the last packet, so the output is polled; the deadline
    // turns a silent player into a failure instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        left = PlayedLeft(*endpoints);
        if (left.size() >= 9600)
            break;
        QThread::msleep(10);
    }
    ASSERT_GE(left.size(), 9600u);
    // Skips 2400 samples, or 50 ms, and keeps the next 7200.
    const std::vector<float> steady(left.begin() + 2400, left.begin() + 9600); // 150 ms
    // Compares magnitudes, so the result may be a negative sample; hence the abs in the check
    // below.
    const float peak = *std::max_element(steady.begin(), steady.end(),
                                         [](float a, float b) { return std::abs(a) < std::abs(b); });
    // 0.4 at a gain of 0.25.
    EXPECT_NEAR(std::abs(peak), 0.1, 0.02);
    // 440 Hz over 150 ms crosses zero 132 times.
    EXPECT_NEAR(ZeroCrossings(steady), 132, 6);
}
