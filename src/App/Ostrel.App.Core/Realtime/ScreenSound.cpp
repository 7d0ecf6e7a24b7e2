/*
 * Plays a session's sound from incoming Opus packets. OnPacket creates what is absent, fills short
 * gaps, decodes into m_samples and writes the result to the buffer it shares with the player. One
 * mutex guards this state, since the controls may be called while a packet is being handled. Stop
 * releases the playback objects but keeps the switch and the volume, so a later packet resumes
 * with both.
 */
#include "App/Ostrel.App.Core/Realtime/ScreenSound.h"

#include "common/Errors.h"
#include "common/Trace.h"
#include "media/Audio/AudioErrors.h"

#include <QObject>

#include <algorithm>
#include <cmath>
#include <new>
#include <span>
#include <stdexcept>

namespace Ostrel::App::Core::Realtime {

using namespace Media::Audio;

namespace {
constexpr auto RetryDelay = std::chrono::seconds(5);
}

ScreenSound::ScreenSound(PlayerFactory createPlayer, CancellationToken closing)
    : m_createPlayer(std::move(createPlayer))
    , m_closing(std::move(closing))
    , m_samples(static_cast<size_t>(OpusAudioDecoder::MaxFrameSamples) * OpusAudioEncoder::Channels)
{
    if (!m_createPlayer)
        m_createPlayer = [](std::shared_ptr<PlaybackBuffer> buffer) { return AudioPlayers::Create(std::move(buffer)); };
}

ScreenSound::~ScreenSound()
{
    Stop();
}

// The caller holds m_lock. Each part is made only if absent, so a retry after a failed player
// keeps the decoder and buffer already made.
void ScreenSound::CreateLocked()
{
    if (!m_decoder)
        m_decoder = std::make_unique<OpusAudioDecoder>();
    if (!m_buffer)
        m_buffer = std::make_shared<PlaybackBuffer>();
    if (!m_player) {
        m_player = m_createPlayer(m_buffer);
        m_player->SetVolume(std::clamp(m_volume, 0.0f, 1.0f));
        // A direct connection runs the handler on the thread that raises the fault, without
        // needing an event loop.
        QObject::connect(m_player.get(), &AudioThreadOwner::Faulted, m_player.get(),
                         [](QObject*, std::exception_ptr error) { Trace(QStringLiteral("Lecture du son : "), error); },
                         Qt::DirectConnection);
    }
}

void ScreenSound::WriteLocked(int samples)
{
    // The count is per channel and the samples are stereo: 960 samples make 1920 floats.
    m_buffer->Write(std::span<const float>(m_samples).first(static_cast<size_t>(samples) * 2));
}

void ScreenSound::OnPacket(QByteArrayView packet, uint32_t timestamp)
{
    // Held for the whole packet, so Stop cannot release the decoder or buffer halfway through.
    std::lock_guard lock(m_lock);
    if (!m_enabled || m_closing.IsCancellationRequested())
        return;
    if (m_retryAt && std::chrono::steady_clock::now() < *m_retryAt)
        return;
    try {
        CreateLocked();
        m_retryAt.reset();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        // No decoder or no player: no sound for a while, then another attempt.
        Trace(QStringLiteral("Lecture du son : "), error);
        m_retryAt = std::chrono::steady_clock::now() + RetryDelay;
        return;
    }
    try {
        if (m_hasLast) {
            // Unsigned subtraction handles timestamp wrap-around. A step of 960 gives 0 missing
            // frames and 2880 gives 2, which are concealed. A repeated timestamp gives -1 and is
            // simply decoded. A step back by 960 wraps to a huge count and resets the decoder.
            const int64_t missing = static_cast<int64_t>(static_cast<uint32_t>(timestamp - m_last) / FrameSamples) - 1;
            if (missing >= 1 && missing <= MaxConcealedFrames) {
                for (int64_t i = 0; i < missing; ++i)
                    WriteLocked(m_decoder->Conceal(m_samples, FrameSamples));
            } else if (missing > MaxConcealedFrames) {
                // A long gap, a reordered packet or a restarted stream: start afresh.
                m_decoder->Reset();
            }
        }
        m_hasLast = true;
        // Recorded before decoding, so a packet the decoder rejects is not also counted as missing
        // when the next one arrives.
        m_last = timestamp;
        WriteLocked(m_decoder->Decode(packet, m_samples));
    } catch (const std::invalid_argument& error) {
        Trace(QStringLiteral("Trame de son écartée : "), error);
    } catch (const InvalidOperation& error) {
        Trace(QStringLiteral("Trame de son écartée : "), error);
    } catch (const InvalidDataError& error) {
        Trace(QStringLiteral("Trame de son écartée : "), error);
    }
}

void ScreenSound::SetEnabled(bool on)
{
    std::lock_guard lock(m_lock);
    m_enabled = on;
}

void ScreenSound::SetVolume(double level)
{
    std::lock_guard lock(m_lock);
    // NaN would pass through the clamp, so it is taken as silence.
    const double clamped = std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0);
    // Stored even without a player, since CreateLocked applies it to the next one. Level 0.5 gives
    // a gain of 0.25.
    m_volume = static_cast<float>(clamped * clamped);
    if (m_player)
        m_player->SetVolume(std::clamp(m_volume, 0.0f, 1.0f));
}

void ScreenSound::Stop()
{
    // Moved out under the lock and disposed after it is released, so a packet arriving meanwhile
    // can already create a new player.
    std::unique_ptr<AudioPlayer> player;
    {
        std::lock_guard lock(m_lock);
        player = std::move(m_player);
        m_decoder.reset();
        m_buffer.reset();
        m_hasLast = false;
        m_retryAt.reset();
    }
    // Disposing waits for the player's thread: never under the sound lock.
    if (player)
        player->Dispose();
}

bool ScreenSound::Enabled() const
{
    std::lock_guard lock(m_lock);
    return m_enabled;
}

// Returns the squared gain, not the level that was set: 0.25 after SetVolume(0.5).
float ScreenSound::Volume() const
{
    std::lock_guard lock(m_lock);
    return m_volume;
}

std::shared_ptr<PlaybackBuffer> ScreenSound::BufferForTesting() const
{
    std::lock_guard lock(m_lock);
    return m_buffer;
}

float ScreenSound::PlayerVolumeForTesting() const
{
    std::lock_guard lock(m_lock);
    // Gains lie between 0 and 1, so -1 clearly means that there is no player.
    return m_player ? m_player->Volume() : -1.0f;
}

bool ScreenSound::HasPlayerForTesting() const
{
    std::lock_guard lock(m_lock);
    return m_player != nullptr;
}

} // namespace Ostrel::App::Core::Realtime
