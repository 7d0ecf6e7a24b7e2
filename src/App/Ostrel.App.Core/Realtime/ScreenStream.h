#pragma once

#include "AccessUnit.h"
#include "IScreenStreamOwner.h"

#include "media/FrameContinuity.h"
#include "media/H264Decoder.h"
#include "transport/ReceivedFrame.h"

#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace Ostrel::App::Core::Realtime {

// The received video of one remote screen: a bounded queue filled by the
// peer's thread and one decode loop on a thread of its own. Under load it
// drops whole stretches up to the next key frame rather than fall behind.
class ScreenStream {
public:
    static constexpr int Capacity = 36;
    // Units waiting behind the current one from which the loop skips to the next IDR.
    static constexpr int SkipBacklog = 4;
    static constexpr std::chrono::milliseconds KeyFrameInterval { 1000 };

    // Creates the decoder and starts the decode loop. The owner outlives the stream.
    ScreenStream(IScreenStreamOwner& owner, int screen);
    // Stops the loop (without draining the queue) and releases the decoder.
    ~ScreenStream();
    ScreenStream(const ScreenStream&) = delete;
    ScreenStream& operator=(const ScreenStream&) = delete;

    int Screen() const { return m_screen; }

    // Peer thread: queues the frame, or drops it at once when the queue is
    // full or completed.
    void Enqueue(const Transport::ReceivedFrame& frame);

    // Asks the agent for a key frame unless one was asked for within the last second.
    void RequestKeyFrameThrottled();
    // Asks at once and restarts the throttle's second.
    void RequestKeyFrameNow();

    // No further unit is accepted; the loop decodes what is queued and ends.
    void CompleteQueue();
    // Completes the queue and waits for the loop; a failure of the loop
    // (its cancellation included) is only traced.
    QCoro::Task<void> StopAsync();
    // Stops the loop if it still runs and releases the decoder.
    void Dispose();

    // Units written and not yet taken by the loop.
    int Pending() const { return m_pending.load(); }

private:
    struct LoopEnd;

    void Run();
    void Process(const AccessUnit& unit);
    void OnImage(const Media::DecodedImage& image);
    void Join();

    IScreenStreamOwner& m_owner;
    const int m_screen;
    std::unique_ptr<Media::IH264Decoder> m_decoder;
    IScreenStreamOwner::QueueDelayEstimate m_queueDelay;

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<AccessUnit> m_queue;
    bool m_completed = false;
    bool m_abort = false;

    std::atomic<int> m_pending { 0 };
    std::atomic<int> m_dropped { 0 };
    // Ticks of the clock's time point; 0 before the first request.
    std::atomic<std::int64_t> m_lastKeyFrameRequest { 0 };

    // The loop's own.
    bool m_waitingForKeyFrame = false;
    AccessUnit m_current;
    std::chrono::steady_clock::time_point m_decodeStart {};
    Media::FrameContinuity m_continuity;
    Media::IH264Decoder::RentFunction m_rent;
    Media::IH264Decoder::ImageHandler m_onImage;

    std::shared_ptr<LoopEnd> m_end;
    CancellationRegistration m_closing;
    std::thread m_thread;
    std::once_flag m_joined;
    bool m_disposed = false;
};

} // namespace Ostrel::App::Core::Realtime
