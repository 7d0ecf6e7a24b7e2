#pragma once

#include "common/CancellationToken.h"
#include "media/Audio/AudioStreams.h"
#include "media/Audio/OpusAudioCodec.h"
#include "media/Audio/PlaybackBuffer.h"

#include <QByteArrayView>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Ostrel::App::Core::Realtime {

// The customer's computer sound in a screen session: each Opus packet is
// decoded on the peer's thread into a playback buffer that a player drains.
// Decoder, buffer and player exist only from the first packet until the
// sound is switched off or stopped, so a silent session holds no device.
class ScreenSound {
public:
    using PlayerFactory
        = std::function<std::unique_ptr<Media::Audio::AudioPlayer>(std::shared_ptr<Media::Audio::PlaybackBuffer>)>;

    static constexpr int FrameSamples = 960;
    static constexpr int MaxConcealedFrames = 5;

    // The factory defaults to the system's player; packets are dropped once
    // `closing` is cancelled.
    explicit ScreenSound(PlayerFactory createPlayer = {}, CancellationToken closing = {});
    ~ScreenSound();
    ScreenSound(const ScreenSound&) = delete;
    ScreenSound& operator=(const ScreenSound&) = delete;

    // One packet of the sound track with its 48 kHz RTP timestamp (peer thread).
    void OnPacket(QByteArrayView packet, uint32_t timestamp);
    // The technician's switch; packets are dropped while off. The caller
    // tells the agent, then stops the sound when off.
    void SetEnabled(bool on);
    // The player's gain is the square of the level, the level clamped to 0..1.
    void SetVolume(double level);
    // Drops decoder, buffer and player; the next packet makes new ones.
    void Stop();

    bool Enabled() const;
    float Volume() const;

    // For checks: the buffer and the player of the current sound, if any.
    std::shared_ptr<Media::Audio::PlaybackBuffer> BufferForTesting() const;
    float PlayerVolumeForTesting() const;
    bool HasPlayerForTesting() const;

private:
    void CreateLocked();
    void WriteLocked(int samples);

    PlayerFactory m_createPlayer;
    CancellationToken m_closing;

    mutable std::mutex m_lock;
    bool m_enabled = true;
    float m_volume = 1.0f;
    std::unique_ptr<Media::Audio::OpusAudioDecoder> m_decoder;
    std::shared_ptr<Media::Audio::PlaybackBuffer> m_buffer;
    std::unique_ptr<Media::Audio::AudioPlayer> m_player;
    std::vector<float> m_samples;
    bool m_hasLast = false;
    uint32_t m_last = 0;
    // After a failed creation (no sound output, say) the next attempt waits:
    // packets come fifty a second, and each would retry and trace.
    std::optional<std::chrono::steady_clock::time_point> m_retryAt;
};

} // namespace Ostrel::App::Core::Realtime
