/*
 * Runs the two directions of a call side by side. Outgoing, switching on creates a capture that is
 * given the send callback, and switching off takes it out and stops it. Incoming, the first packet
 * builds decoder, buffer and player; each packet's timestamp is then compared with the previous
 * one, a short gap is filled, a long one resets the decoder, and the decoded samples go into the
 * player's buffer. One mutex guards this state; a second, taken first when switching, lets
 * disposal wait for a switch-off in progress.
 */
#include "media/Voice/VoiceCall.h"

#include "media/Audio/AudioErrors.h"

#include "common/Errors.h"
#include "common/Trace.h"

#include <algorithm>
#include <span>
#include <stdexcept>

namespace Ostrel::Media {

using namespace Audio;

// The clock is kept as a bare pointer and handed to captures, so it must outlive them. The decode
// buffer has two floats per sample for the longest frame.
VoiceCall::VoiceCall(SendFunction send, std::shared_ptr<IAudioEndpoints> endpoints, const TimeSource* time,
                     QObject* parent)
    : QObject(parent)
    , m_send(std::move(send))
    , m_endpoints(std::move(endpoints))
    , m_time(time)
    , m_decodeBuffer(static_cast<size_t>(OpusAudioDecoder::MaxFrameSamples) * 2)
{
    if (!m_send)
        throw ArgumentError(QStringLiteral("send"));
}

VoiceCall::~VoiceCall()
{
    Dispose();
}

bool VoiceCall::SetMicrophone(bool on)
{
    // Held until a removed capture has stopped, so that Dispose can wait for it.
    std::lock_guard switching(m_switchLock);
    std::unique_ptr<MicrophoneCapture> removed;
    {
        std::lock_guard lock(m_lock);
        if (m_disposed)
            return false;
        if (on) {
            if (!m_capture) {
                m_capture = AudioPlayers::CreateMicrophone(m_send, m_endpoints, m_time);
                // With a direct connection the handler runs on the thread that raised the fault,
                // so slots connected directly to these signals run there too.
                connect(m_capture.get(), &AudioThreadOwner::Faulted, this,
                        [this](QObject*, std::exception_ptr error) {
                            emit Faulted(this, error);
                            emit MicrophoneFaulted(this, error);
                        },
                        Qt::DirectConnection);
            }
        } else {
            removed = std::move(m_capture);
        }
    }
    // Stopping waits for the capture thread: never under the lock.
    if (removed)
        removed->Dispose();
    return on;
}

bool VoiceCall::MicrophoneOn() const
{
    std::lock_guard lock(m_lock);
    return m_capture != nullptr;
}

std::shared_ptr<PlaybackBuffer> VoiceCall::PlaybackForTesting() const
{
    std::lock_guard lock(m_lock);
    return m_buffer;
}

void VoiceCall::StartPlaybackLocked()
{
    m_decoder = std::make_unique<OpusAudioDecoder>();
    m_buffer = std::make_shared<PlaybackBuffer>();
    m_player = AudioPlayers::Create(m_buffer, m_endpoints);
    m_player->SetVolume(std::clamp(m_volume, 0.0f, 1.0f));
    connect(m_player.get(), &AudioThreadOwner::Faulted, this,
            [this](QObject*, std::exception_ptr error) { emit Faulted(this, error); }, Qt::DirectConnection);
}

void VoiceCall::Receive(const QByteArray& opusFrame, quint32 timestamp)
{
    std::lock_guard lock(m_lock);
    if (m_disposed)
        return;
    if (!m_decoder)
        StartPlaybackLocked();

    std::span<float> decoded(m_decodeBuffer);
    // With a previous timestamp of 9600 and a new one of 12480, the gap is 2880 / 960 = 3, so two
    // frames are concealed before this packet is decoded. A gap of 1 is the normal succession and
    // adds nothing. Across the wrap, 4294966336 followed by 0 still gives 960, a gap of 1.
    if (m_hasPrevious) {
        // Unsigned arithmetic wraps like the RTP clock.
        quint32 gap = static_cast<quint32>(timestamp - m_previous) / FrameSamples;
        if (gap >= 2 && gap <= 6) {
            for (quint32 i = 1; i < gap; ++i) {
                int samples = m_decoder->Conceal(decoded, FrameSamples);
                m_buffer->Write(decoded.first(static_cast<size_t>(samples) * 2));
            }
        } else if (gap > 6) {
            m_decoder->Reset();
        }
    }
    // Recorded before decoding, so a packet that is then discarded counts as received and the next
    // one does not conceal its place.
    m_hasPrevious = true;
    m_previous = timestamp;

    try {
        int samples = m_decoder->Decode(opusFrame, decoded);
        m_buffer->Write(decoded.first(static_cast<size_t>(samples) * 2));
    } catch (const std::invalid_argument& error) {
        Trace(QStringLiteral("Trame de voix écartée : ") + QString::fromUtf8(error.what()));
    } catch (const InvalidOperation& error) {
        Trace(QStringLiteral("Trame de voix écartée : ") + QString::fromUtf8(error.what()));
    } catch (const InvalidDataError& error) {
        Trace(QStringLiteral("Trame de voix écartée : ") + QString::fromUtf8(error.what()));
    }
}

void VoiceCall::Dispose()
{
    std::unique_ptr<MicrophoneCapture> capture;
    std::unique_ptr<AudioPlayer> player;
    {
        std::lock_guard lock(m_lock);
        if (m_disposed)
            return;
        m_disposed = true;
        // Moved out under the lock and stopped after it is released, for the same reason as in
        // SetMicrophone.
        capture = std::move(m_capture);
        player = std::move(m_player);
        m_buffer.reset();
        m_decoder.reset();
    }
    if (capture)
        capture->Dispose();
    if (player)
        player->Dispose();
    // A switch-off running on another thread has taken its capture out
    // already; that capture still reads the clock and sends until stopped.
    std::lock_guard switching(m_switchLock);
}

} // namespace Ostrel::Media
