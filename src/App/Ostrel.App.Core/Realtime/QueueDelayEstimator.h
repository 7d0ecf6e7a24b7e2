#pragma once

#include "SessionClock.h"

#include <cstdint>
#include <deque>
#include <utility>

namespace Ostrel::App::Core::Realtime {

// How much later than the best frame of the last 10 s a frame arrives,
// against its own media time. One per screen stream, used on one thread.
class QueueDelayEstimator {
public:
    static constexpr SessionTime Window = std::chrono::seconds(10);

    // The queue delay of this frame in ms, never negative.
    double Add(uint32_t rtpTimestamp, SessionTime arrival);

private:
    int64_t m_extended = 0;
    uint32_t m_last = 0;
    bool m_started = false;
    // Offsets in seconds with their arrivals, offsets increasing.
    std::deque<std::pair<double, SessionTime>> m_window;
};

} // namespace Ostrel::App::Core::Realtime
