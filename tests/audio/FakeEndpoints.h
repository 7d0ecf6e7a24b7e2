#pragma once

#include "media/Audio/AudioEndpoints.h"
#include "media/Audio/AudioErrors.h"

#include <QList>
#include <QMutex>
#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>

namespace AudioTests {

using namespace Ostrel::Media::Audio;

// A scripted endpoint layer. Every call comes from the audio thread; the
// test reads what happened under the lock.
class FakeEndpoints : public IAudioEndpoints {
public:
    struct Written {
        int Frames;
        bool Silent;
        QList<float> Samples;
    };

    // Before each open: throw to refuse it.
    std::function<void(int attempt)> BeforeOpen;
    StreamFormat CaptureFormat { 2, 48000, 32, true, 8 };
    // Captured blocks handed out one per NextPacket call.
    std::deque<CapturedPacket> Packets;
    // Thrown by the next NextPacket/Padding call once the packets are out.
    std::optional<AudioError> StreamFailure;
    int QueuedFrames = 0;
    int BufferFrames = 4800;

    std::unique_ptr<IAudioStream> OpenCapture(const std::optional<QString>& deviceId) override;
    std::unique_ptr<IAudioStream> OpenRender(const std::optional<QString>& deviceId, int sampleRate, int channels) override;

    // Opens so far, with the device asked for ("" for the default).
    QStringList Opens() const;
    int Stops() const;
    QList<Written> Writes() const;

    mutable QMutex Lock;
    QStringList m_opens;
    int m_stops = 0;
    QList<Written> m_writes;
};

} // namespace AudioTests
