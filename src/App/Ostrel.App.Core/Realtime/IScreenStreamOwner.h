#pragma once

#include "ScreenImage.h"

#include "common/CancellationToken.h"
#include "common/TimeSource.h"
#include "media/H264Decoder.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Ostrel::App::Core::Realtime {

// What a screen's decode stream uses of its session (the screen viewer).
// Every member may be called from the peer's threads and from decode
// threads at the same time.
class IScreenStreamOwner {
public:
    // Time since the session's start (the session clock).
    using SessionTime = std::chrono::steady_clock::duration;
    // Queue delay in ms of a frame from its RTP timestamp and arrival time.
    using QueueDelayEstimate = std::function<double(std::uint32_t rtpTimestamp, SessionTime arrival)>;

    // The latency rings a stream feeds.
    enum class Ring { Arrival, Queue, Decode, Convert };

    virtual ~IScreenStreamOwner() = default;

    // Monotonic clock of the session and its origin.
    virtual const TimeSource& Clock() const = 0;
    virtual std::chrono::steady_clock::time_point SessionOrigin() const = 0;
    // Cancelled when the session closes: the decode loop ends.
    virtual CancellationToken ClosingToken() const = 0;

    // Called once per stream, at its construction.
    virtual std::unique_ptr<Media::IH264Decoder> CreateDecoder() = 0;
    // One per stream, used on the peer's thread only; empty when the session
    // measures no queue delay.
    virtual QueueDelayEstimate CreateQueueDelayEstimator() = 0;

    // The session's largest queue delay since its last report and its list of them.
    virtual void NoteQueueDelay(int milliseconds) = 0;
    // When the frame of this RTP timestamp was captured on the session clock;
    // none while clock sync knows no anchor for the screen.
    virtual std::optional<SessionTime> CaptureTime(int screen, std::uint32_t rtpTimestamp) = 0;
    virtual void AddLatency(Ring ring, double milliseconds) = 0;

    virtual void CountSkippedFrame() = 0;
    virtual void CountDecodeFailure() = 0;
    virtual void CountDecodedImage() = 0;

    // A key frame of that screen from the agent; ignored once the peer is gone.
    virtual void RequestPeerKeyFrame(int screen) = 0;

    // The image buffer pool.
    virtual QByteArray Rent(qsizetype size) = 0;
    virtual void ReturnBuffer(QByteArray buffer) = 0;

    // Raises ImageReady. False when nobody receives images: the stream then
    // gives the buffer back itself.
    virtual bool DeliverImage(const ScreenImage& image) = 0;
};

} // namespace Ostrel::App::Core::Realtime
