#pragma once

#include "common/TimeSource.h"

#include <chrono>
#include <cstdint>
#include <ratio>

namespace Ostrel::App::Core::Realtime {

// A time on a screen session's clock, in 100-ns ticks since the session began.
using SessionTime = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;

inline double Milliseconds(SessionTime span)
{
    return static_cast<double>(span.count()) / 10000.0;
}

// The monotonic clock of one screen session; its origin is taken at construction.
class SessionClock {
public:
    explicit SessionClock(const TimeSource& time = TimeSource::System())
        : m_time(&time)
        , m_origin(time.Now())
    {
    }
    // A clock whose origin its owner already took.
    SessionClock(const TimeSource& time, std::chrono::steady_clock::time_point origin)
        : m_time(&time)
        , m_origin(origin)
    {
    }

    SessionTime SinceStart() const
    {
        return std::chrono::duration_cast<SessionTime>(m_time->Now() - m_origin);
    }

    // A time point of the same monotonic clock as a time since start.
    SessionTime At(std::chrono::steady_clock::time_point time) const
    {
        return std::chrono::duration_cast<SessionTime>(time - m_origin);
    }

    const TimeSource& Source() const { return *m_time; }
    std::chrono::steady_clock::time_point Origin() const { return m_origin; }

private:
    const TimeSource* m_time;
    std::chrono::steady_clock::time_point m_origin;
};

} // namespace Ostrel::App::Core::Realtime
