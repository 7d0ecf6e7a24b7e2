/*
 * Checks the audio building blocks one at a time, on the test's own thread and without a device:
 * reading and converting formats, assembling 20 ms frames, buffering playback, coding with Opus
 * and storing the preferred devices. Inputs are ramps, constants or a tone, so each expected value
 * can be worked out by hand. The stages share one layout, interleaved stereo at 48 kHz, where 20
 * ms is 960 sample pairs or 1920 floats. The assembler and the playback buffer count floats, while
 * the decoder returns samples per channel. The device preference is process-wide, so its versions
 * are compared with a starting value.
 */
#include "media/Audio/AudioDevices.h"
#include "media/Audio/AudioFrameAssembler.h"
#include "media/Audio/AudioErrors.h"
#include "media/Audio/OpusAudioCodec.h"
#include "media/Audio/PlaybackBuffer.h"
#include "media/Audio/StreamFormat.h"
#include "media/MediaErrors.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <opus.h>

#include <cmath>
#include <numeric>
#include <vector>

using namespace Ostrel;
using namespace Ostrel::Media;
using namespace Ostrel::Media::Audio;

// The last field is the size of one frame in bytes over both channels: 2 x 4 = 8 for Float, 2 x 2
// = 4 for Int16.
TEST(StreamFormat, ReadsTheSampleKindOfTheFormat)
{
    QAudioFormat format;
    format.setSampleRate(44100);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Float);
    EXPECT_EQ(StreamFormat::Read(format), (StreamFormat { 2, 44100, 32, true, 8 }));
    format.setSampleFormat(QAudioFormat::Int16);
    EXPECT_EQ(StreamFormat::Read(format), (StreamFormat { 2, 44100, 16, false, 4 }));
    // Unknown gives no sample width to derive the frame size from, so Read must throw; FAIL()
    // catches a normal return.
    format.setSampleFormat(QAudioFormat::Unknown);
    try {
        StreamFormat::Read(format);
        FAIL();
    } catch (const NotSupportedError& e) {
        EXPECT_STREQ(e.what(), "Format de son non pris en charge.");
    }
}

TEST(StreamFormat, ToFloatConvertsEachWidth)
{
    // The frame count is not stored: it follows from the expected values divided by the channels.
    struct Case {
        const char* name;
        StreamFormat format;
        QByteArray raw;
        std::vector<float> expected;
    };
    // Samples are little-endian and divided by 2 to the power (bits - 1): 00 00 40 in 24 bits is
    // 4194304 / 8388608 = 0.5. The byte arrays need explicit lengths, since a zero byte would
    // otherwise end the text early. In the last case a frame takes 6 bytes but its two samples
    // only 4, so the reader must advance by the frame size and skip EE EE.
    const QList<Case> cases = {
        { "16-bit maximum", { 1, 48000, 16, false, 2 }, QByteArray("\xFF\x7F", 2), { 32767.0f / 32768.0f } },
        { "16-bit minimum", { 1, 48000, 16, false, 2 }, QByteArray("\x00\x80", 2), { -1.0f } },
        { "24-bit 00 00 80", { 1, 48000, 24, false, 3 }, QByteArray("\x00\x00\x80", 3), { -1.0f } },
        { "24-bit half", { 1, 48000, 24, false, 3 }, QByteArray("\x00\x00\x40", 3), { 0.5f } },
        { "32-bit integer", { 1, 48000, 32, false, 4 }, QByteArray("\x00\x00\x00\xC0", 4), { -0.5f } },
        { "8-bit reads as silence", { 1, 48000, 8, false, 1 }, QByteArray("\x7F", 1), { 0.0f } },
        { "64-bit float reads as silence", { 1, 48000, 64, true, 8 }, QByteArray(8, '\x11'), { 0.0f } },
        { "stereo frames with padding bytes", { 2, 48000, 16, false, 6 },
          QByteArray("\x00\x40\x00\xC0\xEE\xEE\xFF\x7F\x00\x00\xEE\xEE", 12), { 0.5f, -0.5f, 32767.0f / 32768.0f, 0.0f } },
    };
    for (const Case& c : cases) {
        // One float more than needed, preset to 9, shows that ToFloat writes exactly frames x
        // channels values and leaves the rest of the span alone.
        std::vector<float> out(c.expected.size() + 1, 9.0f);
        const int frames = static_cast<int>(c.expected.size()) / c.format.Channels;
        c.format.ToFloat(c.raw, frames, out);
        EXPECT_EQ(std::vector<float>(out.begin(), out.end() - 1), c.expected) << c.name;
        EXPECT_EQ(out.back(), 9.0f) << c.name;
    }
    // A 32-bit float needs no scaling, so its own bytes must come back as the same value.
    const float value = 0.25f;
    std::vector<float> out(1);
    StreamFormat { 1, 48000, 32, true, 4 }.ToFloat(QByteArray(reinterpret_cast<const char*>(&value), 4), 1, out);
    EXPECT_EQ(out[0], 0.25f);
    // One stereo frame needs two floats and the output holds one: ToFloat must throw rather than
    // write past the end.
    std::vector<float> tooShort(1);
    EXPECT_THROW((StreamFormat { 2, 48000, 16, false, 4 }.ToFloat(QByteArray(4, 0), 1, tooShort)), std::out_of_range);
}

namespace {

// Collects what the assembler emits. The callback keeps a pointer to this object, so an instance
// must stay where it was built; the list is declared after the assembler, which is fine as the
// callback runs only once samples are added.
struct Frames {
    AudioFrameAssembler assembler { [this](QList<float> f) { frames.append(f); } };
    QList<QList<float>> frames;
};

} // namespace

TEST(AudioFrameAssembler, MonoAt48kHzDoublesEachSample)
{
    Frames f;
    // A ramp gives each sample its own index as value, so one lost, repeated or swapped at the
    // split between the two calls shows up.
    std::vector<float> mono(960);
    std::iota(mono.begin(), mono.end(), 0.0f);
    f.assembler.Add(std::span<const float>(mono.data(), 500), AudioFormat { 1, 48000 });
    EXPECT_TRUE(f.frames.isEmpty());
    // 500 mono samples become 1000 floats, short of the 1920 that complete a frame; the next 460
    // add the missing 920.
    EXPECT_EQ(f.assembler.FillPosition(), 1000);
    f.assembler.Add(std::span<const float>(mono.data() + 500, 460), AudioFormat { 1, 48000 });
    ASSERT_EQ(f.frames.size(), 1);
    for (int i = 0; i < 960; ++i) {
        EXPECT_EQ(f.frames[0][2 * i], static_cast<float>(i));
        EXPECT_EQ(f.frames[0][2 * i + 1], static_cast<float>(i));
    }
}

TEST(AudioFrameAssembler, ExtraChannelsAreIgnored)
{
    Frames f;
    // Channel c holds c + 1 throughout, so the values 1 and 2 in the output prove that the first
    // two channels were taken and not a mix of all six.
    std::vector<float> six(960 * 6);
    for (int i = 0; i < 960; ++i) {
        for (int c = 0; c < 6; ++c)
            six[i * 6 + c] = static_cast<float>(c + 1);
    }
    f.assembler.Add(six, AudioFormat { 6, 48000 });
    ASSERT_EQ(f.frames.size(), 1);
    EXPECT_EQ(f.frames[0][0], 1.0f);
    EXPECT_EQ(f.frames[0][1], 2.0f);
}

TEST(AudioFrameAssembler, ResamplesAcrossBlocksFromTheLastFrameBefore)
{
    Frames f;
    // 20 ms at 44,100 Hz, ten times: 10 frames of output, give or take the carry.
    const std::vector<float> low(882, 0.25f);
    const std::vector<float> high(882, 1.0f);
    f.assembler.Add(low, AudioFormat { 1, 44100 });
    // Everything produced so far, in floats: the complete frames plus the part still being filled.
    // The tolerance of 2 is one stereo pair.
    const int afterFirst = static_cast<int>(f.frames.size()) * 1920 + f.assembler.FillPosition();
    EXPECT_NEAR(afterFirst, 1920, 2);
    f.assembler.Add(high, AudioFormat { 1, 44100 });
    for (int i = 2; i < 10; ++i)
        f.assembler.Add(high, AudioFormat { 1, 44100 });
    // Ten blocks of 882 samples make 8820, or 9600 pairs at 48 kHz, hence 19200 floats. The
    // tolerance does not grow with the blocks, so a rounding error repeated in each one would fail
    // here.
    const int total = static_cast<int>(f.frames.size()) * 1920 + f.assembler.FillPosition();
    EXPECT_NEAR(total, 19200, 2);

    // The first output of the second block comes from the last frame of the
    // first (one frame of delay), then it rises towards the new level.
    QList<float> all;
    for (const auto& frame : f.frames)
        all += frame;
    const int second = afterFirst; // float index of the second block's first output
    // An input step is 44100 / 48000 = 0.91875 frames, so outputs fall between two inputs. The
    // first may already lean slightly from 0.25 towards 1.0, which the 0.07 allows for. Adding 2
    // reaches the next sample of the same channel, and adding 20 is ten pairs on, where both
    // neighbours are 1.0.
    EXPECT_NEAR(all[second], 0.25f, 0.07f);
    EXPECT_GT(all[second + 2], all[second]);
    EXPECT_EQ(all[second + 20], 1.0f);
    EXPECT_EQ(all[0], 0.0f); // before the first block: silence
}

TEST(AudioFrameAssembler, UnusableFormatsAreIgnoredAndAFormatChangeRestarts)
{
    Frames f;
    const std::vector<float> block(2000, 0.5f);
    // No channels, or a rate as low as 6000 Hz, drops the block without an error. A missing format
    // is different: it throws and names the parameter.
    f.assembler.Add(block, AudioFormat { 0, 48000 });
    f.assembler.Add(block, AudioFormat { 2, 6000 });
    EXPECT_TRUE(f.frames.isEmpty());
    EXPECT_EQ(f.assembler.FillPosition(), 0);
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { f.assembler.Add(block, std::nullopt); }), "format");

    f.assembler.Add(std::span<const float>(block.data(), 100), AudioFormat { 2, 48000 });
    EXPECT_EQ(f.assembler.FillPosition(), 100);
    // 100 mono samples add 200 floats. A fill of 200 and not 300 shows that the 100 stereo floats
    // waiting from the old format were discarded.
    f.assembler.Add(std::span<const float>(block.data(), 100), AudioFormat { 1, 48000 });
    EXPECT_EQ(f.assembler.FillPosition(), 200);
    f.assembler.Reset();
    EXPECT_EQ(f.assembler.FillPosition(), 0);
}

TEST(PlaybackBuffer, WaitsForSixtyMillisecondsAfterEachUnderrun)
{
    PlaybackBuffer buffer;
    std::vector<float> out(10000);
    // 60 ms of stereo at 48 kHz is 2880 x 2 = 5760 floats. One pair less still reads as nothing;
    // the next write of 2 reaches the threshold.
    buffer.Write(std::vector<float>(5758, 0.1f));
    EXPECT_EQ(buffer.Read(out), 0);
    buffer.Write(std::vector<float>(2, 0.1f));
    // An odd request is rounded down to whole pairs, 7 to 6, so left and right never swap. Once
    // playback has started the threshold no longer applies, and the remaining 5754 come out at
    // once.
    EXPECT_EQ(buffer.Read(std::span<float>(out.data(), 7)), 6);
    EXPECT_EQ(buffer.Read(out), 5754);
    // Run empty: waiting again.
    buffer.Write(std::vector<float>(100, 0.2f));
    EXPECT_EQ(buffer.Read(out), 0);
    // 100 + 5660 is again exactly 5760: samples written during the wait are kept and count towards
    // the threshold.
    buffer.Write(std::vector<float>(5660, 0.2f));
    EXPECT_EQ(buffer.Read(std::span<float>(out.data(), 4)), 4);
    EXPECT_EQ(out[0], 0.2f);
}

TEST(PlaybackBuffer, OverflowKeepsTheNewestEightyMilliseconds)
{
    struct Case {
        const char* name;
        int held;
        int written;
        int expectedCount;
        int oldKept;
    };
    // 250 ms is 24000 floats and 80 ms is 7680. 20000 + 5000 passes the limit, so the 5000 new
    // floats stay with the newest 2680 old ones. In 17000 + 8000 the write alone exceeds 7680 and
    // is kept whole, with nothing old. A write of 100000 is cut to its newest 96000.
    const QList<Case> cases = {
        { "within 250 ms", 10000, 5000, 15000, 10000 },
        { "20,000 + 5,000", 20000, 5000, 7680, 2680 },
        { "17,000 + 8,000", 17000, 8000, 8000, 0 },
        { "a write beyond the ring", 0, 100000, 96000, 0 },
    };
    for (const Case& c : cases) {
        PlaybackBuffer buffer;
        // The old samples are a ramp and the new ones -1 with a final -2, so the values read back
        // tell which were dropped and whether the newest survived.
        std::vector<float> old(c.held);
        std::iota(old.begin(), old.end(), 0.0f);
        buffer.Write(old);
        std::vector<float> fresh(c.written, -1.0f);
        if (c.written > 0)
            fresh.back() = -2.0f;
        buffer.Write(fresh);
        EXPECT_EQ(buffer.Count(), c.expectedCount) << c.name;
        std::vector<float> out(PlaybackBuffer::RingFloats);
        const int read = buffer.Read(out);
        ASSERT_EQ(read, c.expectedCount) << c.name;
        if (c.oldKept > 0) {
            // The ramp value equals its index: with 20000 held and 2680 kept, the first float out
            // must be 17320.
            EXPECT_EQ(out[0], static_cast<float>(c.held - c.oldKept)) << c.name;
        }
        EXPECT_EQ(out[c.oldKept], -1.0f) << c.name;
        EXPECT_EQ(out[read - 1], -2.0f) << c.name;
    }
}

TEST(OpusAudioEncoder, UsesTheVoiceSettingsAndRefusesOtherFrameSizes)
{
    OpusAudioEncoder encoder(32000, OPUS_APPLICATION_VOIP);
    // Settings are read back from libopus through its own request codes, so this checks what the
    // encoder really uses and not what was asked for.
    EXPECT_EQ(encoder.Get(OPUS_GET_BITRATE_REQUEST), 32000);
    EXPECT_EQ(encoder.Get(OPUS_GET_COMPLEXITY_REQUEST), 5);
    EXPECT_EQ(encoder.Get(OPUS_GET_INBAND_FEC_REQUEST), 1);
    EXPECT_EQ(encoder.Get(OPUS_GET_PACKET_LOSS_PERC_REQUEST), 5);
    EXPECT_EQ(encoder.Get(OPUS_GET_APPLICATION_REQUEST), OPUS_APPLICATION_VOIP);

    // 1918 floats are still whole pairs, 959 of them, so it is the frame size that is refused and
    // not an odd count.
    const std::vector<float> wrong(1918);
    try {
        encoder.Encode(wrong);
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.Parameter(), "interleaved");
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Trame de taille inattendue.")) << e.what();
    }
}

TEST(OpusAudioCodec, RoundTripConcealmentAndCorruptPackets)
{
    OpusAudioEncoder encoder(32000, OPUS_APPLICATION_VOIP);
    OpusAudioDecoder decoder;
    std::vector<float> tone(1920);
    for (int i = 0; i < 960; ++i)
        tone[2 * i] = tone[2 * i + 1] = 0.5f * std::sin(2 * M_PI * 440.0 * i / 48000.0);
    // Room for 5760 samples per channel, 120 ms at 48 kHz, the longest duration an Opus packet can
    // hold.
    std::vector<float> out(5760 * 2);
    double energy = 0;
    // Several frames go through the same encoder and decoder because both keep state between
    // calls, and the codec's delay makes the first output incomplete.
    for (int frame = 0; frame < 5; ++frame) {
        const QByteArray packet = encoder.Encode(tone);
        ASSERT_GT(packet.size(), 0);
        ASSERT_LE(packet.size(), 1275);
        EXPECT_EQ(decoder.Decode(packet, out), 960);
    }
    // Only the last decoded frame is measured. A perfect copy would give about 1920 x 0.125 = 240,
    // so 10 proves that sound came through without demanding an exact waveform from a lossy codec.
    for (int i = 0; i < 1920; ++i)
        energy += out[i] * out[i];
    EXPECT_GT(energy, 10.0);

    // An empty packet stands for a lost one: the decoder fills the gap from its state, with a
    // length bounded by the output. Conceal instead produces the length it is given.
    const int concealed = decoder.Decode(QByteArrayView(), out);
    EXPECT_GT(concealed, 0);
    EXPECT_LE(concealed, 5760);
    EXPECT_EQ(decoder.Conceal(out, 960), 960);

    const QByteArray corrupt("\xFF\x00", 2); // code 3 with a frame count of 0
    try {
        decoder.Decode(corrupt, out);
        FAIL();
    } catch (const InvalidDataError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Trame Opus illisible (")) << e.what();
        EXPECT_TRUE(QString::fromUtf8(e.what()).endsWith(").")) << e.what();
        EXPECT_EQ(e.CodecError(), OPUS_INVALID_PACKET);
    }
    // The packet is the same corrupt one, yet the error must be about the argument: the output
    // size is judged before the packet is.
    std::vector<float> small(100);
    EXPECT_THROW(decoder.Decode(corrupt, small), ArgumentError);
}

TEST(AudioDevices, PreferCountsEveryStoredChange)
{
    // Process-wide state: start from no preference.
    AudioDevices::Prefer(std::nullopt, std::nullopt);
    // Earlier calls in this process may have raised the version already. Repeating the same pair
    // must leave it alone.
    const int start = AudioDevices::PreferenceVersion();
    AudioDevices::Prefer(std::nullopt, std::nullopt);
    EXPECT_EQ(AudioDevices::PreferenceVersion(), start);

    AudioDevices::Prefer(QStringLiteral("out-1"), QStringLiteral("in-1"));
    EXPECT_EQ(AudioDevices::PreferenceVersion(), start + 1);
    EXPECT_EQ(AudioDevices::PreferredOutputId(), "out-1");
    EXPECT_EQ(AudioDevices::PreferredInputId(), "in-1");
    AudioDevices::Prefer(QStringLiteral("out-1"), QStringLiteral("in-1"));
    EXPECT_EQ(AudioDevices::PreferenceVersion(), start + 1);
    // One changed id is enough to count, and both ids changing together above counted once: the
    // pair is compared and stored as a whole.
    AudioDevices::Prefer(QStringLiteral("out-1"), QStringLiteral("in-2"));
    EXPECT_EQ(AudioDevices::PreferenceVersion(), start + 2);
    EXPECT_EQ(AudioDevices::PreferredInputId(), "in-2");

    AudioDevices::Prefer(std::nullopt, std::nullopt);
    EXPECT_EQ(AudioDevices::PreferenceVersion(), start + 3);
    // Compared before empty texts become none: stored again, counted again.
    AudioDevices::Prefer(QString(""), QString(""));
    EXPECT_EQ(AudioDevices::PreferenceVersion(), start + 4);
    EXPECT_EQ(AudioDevices::PreferredOutputId(), std::nullopt);
    EXPECT_EQ(AudioDevices::PreferredInputId(), std::nullopt);
}
