#pragma once

#include "media/ExceptionMetaType.h"

#include "AudioEndpoints.h"
#include "AudioFrameAssembler.h"
#include "OpusAudioCodec.h"
#include "PlaybackBuffer.h"

#include "common/CancellationToken.h"
#include "common/TimeSource.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>

class QThread;

namespace Ostrel::Media::Audio {

namespace Detail {
struct AudioThreadState;
}

// What the capture and the player share: a thread of their own, above
// normal priority, that runs one stream at a time and reopens it 500 ms after
// it ends, fails, loses its endpoint or sees the preference change.
class AudioThreadOwner : public QObject {
    Q_OBJECT
public:
    ~AudioThreadOwner() override;

    const QString& Name() const;
    // Stops the thread, waiting at most 2 s; a thread that is late is left
    // to end by itself.
    void Dispose();

    static constexpr std::chrono::milliseconds Poll { 10 };
    static constexpr std::chrono::milliseconds Reopen { 500 };
    static constexpr std::chrono::milliseconds StopLimit { 2000 };

signals:
    // On the audio thread; never for an endpoint that went away, nor once
    // stopping has begun.
    void Faulted(QObject* sender, std::exception_ptr error);

protected:
    using Body = std::function<void(const CancellationToken&)>;
    AudioThreadOwner(QString name, QObject* parent);
    void StartThread(Body body);
    std::shared_ptr<Detail::AudioThreadState> m_state;

private:
    QThread* m_thread = nullptr;
};

// Waits on the audio thread's own event loop; false when cancelled.
bool WaitOnAudioThread(const CancellationToken& token, std::chrono::milliseconds delay);

// The capture engine: reads a stream, assembles 20-ms frames of 48 kHz
// stereo, stamps them, encodes them and hands each packet to its owner on
// the capture thread.
class AudioCapture : public AudioThreadOwner {
    Q_OBJECT
public:
    // Packet bytes and timestamp in 48 kHz sample units.
    using PacketCallback = std::function<void(const QByteArray& packet, qint64 timestamp)>;
    using OpenFunction = std::function<std::unique_ptr<IAudioStream>()>;

    AudioCapture(QString name, PacketCallback onFrame, std::unique_ptr<OpusAudioEncoder> encoder, OpenFunction open,
                 const TimeSource* time = nullptr, QObject* parent = nullptr);
    ~AudioCapture() override;

    // Stamps, encodes and sends one full frame (the assembler's callback).
    void OnFrame(const QList<float>& frame);
    qint64 LastTimestamp() const { return m_core->LastTimestamp.load(); }

private:
    struct Core {
        PacketCallback OnFrame;
        std::unique_ptr<OpusAudioEncoder> Encoder;
        OpenFunction Open;
        const TimeSource* Time;
        std::chrono::steady_clock::time_point Started;
        std::atomic<qint64> LastTimestamp { -960 };
        std::unique_ptr<AudioFrameAssembler> Assembler;

        void Stamp(const QList<float>& frame);
        void Capture(const CancellationToken& token);
    };
    std::shared_ptr<Core> m_core;
};

// The microphone: the preferred input, else the default one, at its own format.
class MicrophoneCapture : public AudioCapture {
    Q_OBJECT
public:
    MicrophoneCapture(PacketCallback onFrame, std::shared_ptr<IAudioEndpoints> endpoints,
                      const TimeSource* time = nullptr, QObject* parent = nullptr);

    static std::unique_ptr<IAudioStream> Open(IAudioEndpoints& endpoints);
};

// Keeps the preferred (or default) output fed from a playback buffer, with
// silence when the buffer is empty.
class AudioPlayer : public AudioThreadOwner {
    Q_OBJECT
public:
    AudioPlayer(std::shared_ptr<PlaybackBuffer> buffer, std::shared_ptr<IAudioEndpoints> endpoints,
                QObject* parent = nullptr);
    ~AudioPlayer() override;

    // Owners store a value already clamped to 0..1.
    float Volume() const { return m_core->Volume.load(); }
    void SetVolume(float volume) { m_core->Volume.store(volume); }

private:
    struct Core {
        std::shared_ptr<PlaybackBuffer> Buffer;
        std::shared_ptr<IAudioEndpoints> Endpoints;
        std::atomic<float> Volume { 1.0f };

        void Play(const CancellationToken& token);
    };
    std::shared_ptr<Core> m_core;
};

class AudioPlayers {
public:
    // A running player over the buffer; a missing buffer is an argument error naming "buffer".
    static std::unique_ptr<AudioPlayer> Create(std::shared_ptr<PlaybackBuffer> buffer,
                                               std::shared_ptr<IAudioEndpoints> endpoints = nullptr);
    // A running microphone capture with a 32 kbit/s voice encoder; a missing
    // callback is an argument error naming "onFrame".
    static std::unique_ptr<MicrophoneCapture> CreateMicrophone(AudioCapture::PacketCallback onFrame,
                                                               std::shared_ptr<IAudioEndpoints> endpoints = nullptr,
                                                               const TimeSource* time = nullptr);
};

} // namespace Ostrel::Media::Audio

