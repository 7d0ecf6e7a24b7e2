#pragma once

#include "media/Audio/AudioEndpoints.h"
#include "media/Audio/AudioStreams.h"
#include "media/Audio/OpusAudioCodec.h"
#include "media/Audio/PlaybackBuffer.h"

#include "common/TimeSource.h"

#include <QByteArray>
#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Ostrel::Media {

// The two-way voice of a support session: the microphone's Opus packets go
// to the send function, the other side's packets are decoded, their losses
// concealed, and played.
class VoiceCall : public QObject {
    Q_OBJECT
public:
    // Packet bytes and timestamp in 48 kHz sample units.
    using SendFunction = Audio::AudioCapture::PacketCallback;

    // A missing send function is an argument error naming "send". The
    // endpoints default to the system's.
    explicit VoiceCall(SendFunction send, std::shared_ptr<Audio::IAudioEndpoints> endpoints = nullptr,
                       const TimeSource* time = nullptr, QObject* parent = nullptr);
    ~VoiceCall() override;

    // The requested state, or false once disposed.
    bool SetMicrophone(bool on);
    // One packet of the other side with its RTP timestamp.
    void Receive(const QByteArray& opusFrame, quint32 timestamp);
    // Returns once no capture of this call runs any more, one that a switch
    // on another thread is stopping included (a thread past the stop limit
    // aside).
    void Dispose();

    bool MicrophoneOn() const;
    // What the incoming side has queued for the player; none before the first packet.
    std::shared_ptr<Audio::PlaybackBuffer> PlaybackForTesting() const;

    static constexpr int FrameSamples = 960;

signals:
    // The microphone capture or the player failed (on its thread).
    void Faulted(QObject* sender, std::exception_ptr error);
    // The microphone capture failed; raised right after Faulted.
    void MicrophoneFaulted(QObject* sender, std::exception_ptr error);

private:
    void StartPlaybackLocked();

    SendFunction m_send;
    std::shared_ptr<Audio::IAudioEndpoints> m_endpoints;
    const TimeSource* m_time;

    // Taken before m_lock; held while the microphone starts or stops.
    std::mutex m_switchLock;
    mutable std::mutex m_lock;
    std::vector<float> m_decodeBuffer;
    std::unique_ptr<Audio::MicrophoneCapture> m_capture;
    std::unique_ptr<Audio::OpusAudioDecoder> m_decoder;
    std::shared_ptr<Audio::PlaybackBuffer> m_buffer;
    std::unique_ptr<Audio::AudioPlayer> m_player;
    bool m_disposed = false;
    bool m_hasPrevious = false;
    quint32 m_previous = 0;
    float m_volume = 1.0f;
};

} // namespace Ostrel::Media
