/*
 * Plays a 440 Hz tone into a private PulseAudio server's sink and checks that it comes back
 * through that server's microphone as Opus packets. The test first waits for both devices to be
 * listed and makes them the preferred ones, then starts a player and a capture. Samples go from
 * the playback buffer to the sink, and the capture's callback decodes each packet and counts the
 * loud ones. The count crosses threads as an atomic, and faults are gathered under a mutex to
 * explain a failure.
 */
#include "media/Audio/AudioDevices.h"
#include "media/Audio/AudioStreams.h"
#include "media/Audio/OpusAudioCodec.h"

#include "support/PrivatePulseAudio.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <cmath>

using namespace Ostrel;
using namespace Ostrel::Media::Audio;
using namespace std::chrono_literals;

namespace {

// Gives the id of the first listed device whose id or name contains the text. No match is a normal
// answer while the server is still starting, so the caller polls.
std::optional<QString> FindDevice(bool output, const QString& name)
{
    for (const AudioDevice& device : AudioDevices::List(output)) {
        if (device.Id.contains(name) || device.Name.contains(name))
            return device.Id;
    }
    return std::nullopt;
}

} // namespace

TEST(PulseAudio, APlayedToneReachesTheMicrophone)
{
    // Qt Multimedia reads its backend once per process: before any use.
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    // Declared before the player and the capture, so it is destroyed after them.
    OstrelTest::PrivatePulseAudio pulse;
    if (!pulse.Start())
        GTEST_SKIP() << "no PulseAudio server could be started";

    std::optional<QString> sink;
    std::optional<QString> mic;
    OstrelTest::WaitUntil(
        [&] {
            sink = FindDevice(true, QStringLiteral("ostrel_sink"));
            mic = FindDevice(false, QStringLiteral("ostrel_mic"));
            return sink && mic;
        },
        10s);
    ASSERT_TRUE(sink && mic) << "the private server's devices are not listed";
    AudioDevices::Prefer(sink, mic);

    auto buffer = std::make_shared<PlaybackBuffer>();
    auto player = AudioPlayers::Create(buffer);
    std::atomic<int> loudFrames { 0 };
    std::atomic<int> packets { 0 };
    OpusAudioDecoder decoder;
    std::vector<float> decoded(5760 * 2);
    auto capture = AudioPlayers::CreateMicrophone([&](const QByteArray& packet, qint64) {
        ++packets;
        const int samples = decoder.Decode(packet, decoded);
        double energy = 0;
        for (int i = 0; i < samples * 2; ++i)
            energy += decoded[i] * decoded[i];
        // Root mean square over both channels. A 0.5 sine measures about 0.35, so the 0.05 limit
        // leaves room for loss on the way while silence stays below it.
        if (samples > 0 && std::sqrt(energy / (samples * 2)) > 0.05)
            ++loudFrames;
    });

    QStringList faults;
    std::mutex faultLock;
    // Direct connections run the handler on the thread that raises the fault, hence the mutex
    // around the list.
    for (AudioThreadOwner* owner : { static_cast<AudioThreadOwner*>(player.get()), static_cast<AudioThreadOwner*>(capture.get()) })
        QObject::connect(owner, &AudioThreadOwner::Faulted, owner, [&](QObject* sender, std::exception_ptr error) {
            std::lock_guard lock(faultLock);
            faults << static_cast<AudioThreadOwner*>(sender)->Name() + ": " + ExceptionText(error);
        }, Qt::DirectConnection);
    std::vector<float> tone(1920);
    // Runs on across blocks and polls, so the sine has no jump where two blocks meet.
    int phase = 0;
    const bool heard = OstrelTest::WaitUntil(
        [&] {
            // Keep about 100 ms queued: the buffer trims what is more.
            while (buffer->Count() < 4800) {
                for (int i = 0; i < 960; ++i, ++phase)
                    tone[2 * i] = tone[2 * i + 1] = 0.5f * std::sin(2 * M_PI * 440.0 * phase / 48000.0);
                buffer->Write(tone);
            }
            return loudFrames.load() >= 5;
        },
        30s);
    capture->Dispose();
    player->Dispose();
    // The preference is static state and would otherwise carry over to later tests in this
    // process.
    AudioDevices::Prefer(std::nullopt, std::nullopt);
    EXPECT_TRUE(heard) << "packets captured: " << packets.load() << "; faults: " << faults.join("; ").toStdString()
                       << "; devices " << sink->toStdString() << " / " << mic->toStdString();
}
