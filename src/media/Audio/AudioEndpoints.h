#pragma once

#include "StreamFormat.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <span>

namespace Ostrel::Media::Audio {

// One block of captured frames as the endpoint delivers them.
struct CapturedPacket {
    QByteArray Data;
    int Frames = 0;
    // The endpoint says the block is silence, whatever the bytes.
    bool Silent = false;
};

// One open, initialized endpoint stream. Used on the one thread that opened
// it. Failures are AudioError; DeviceLost means the endpoint went away.
class IAudioStream {
public:
    virtual ~IAudioStream() = default;
    virtual StreamFormat Format() const = 0;
    // The endpoint buffer, in frames.
    virtual int BufferFrames() const = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;

    // Capture: the next waiting block, or nothing when none is waiting.
    virtual std::optional<CapturedPacket> NextPacket() = 0;

    // Render: frames still queued in the endpoint.
    virtual int Padding() = 0;
    // Render: the most frames the player keeps queued (40 ms unless the
    // endpoint needs more before it plays at all).
    virtual int QueueLimitFrames() const { return 1920; }
    // Render: queues `frames` frames of interleaved floats, or silence.
    virtual void Write(std::span<const float> samples, int frames, bool silent) = 0;
};

// Opens streams on the preferred endpoint, or on the default one when no
// preference is given or the preferred endpoint is not there.
class IAudioEndpoints {
public:
    virtual ~IAudioEndpoints() = default;
    // At the endpoint's own preferred format, 100-ms buffer.
    virtual std::unique_ptr<IAudioStream> OpenCapture(const std::optional<QString>& deviceId) = 0;
    // Float samples at the given rate and channel count, 100-ms buffer.
    virtual std::unique_ptr<IAudioStream> OpenRender(const std::optional<QString>& deviceId, int sampleRate,
                                                     int channels) = 0;

    // Qt Multimedia's endpoints.
    static std::shared_ptr<IAudioEndpoints> System();
};

} // namespace Ostrel::Media::Audio
