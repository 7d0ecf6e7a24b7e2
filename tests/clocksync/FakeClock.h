#pragma once

#include "App/Ostrel.App.Core/Realtime/SessionClock.h"

#include "common/TimeSource.h"

#include <atomic>
#include <chrono>

namespace ClockSyncTests {

// A monotonic clock that moves only when the test says so.
class FakeClock : public Ostrel::TimeSource {
public:
    std::chrono::steady_clock::time_point Now() const override
    {
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(m_nanoseconds.load()));
    }
    void Advance(std::chrono::nanoseconds step) { m_nanoseconds += step.count(); }

private:
    std::atomic<int64_t> m_nanoseconds { 1'000'000'000'000 };
};

using Ostrel::App::Core::Realtime::SessionTime;

inline SessionTime Ms(double milliseconds)
{
    return SessionTime(static_cast<int64_t>(milliseconds * 10000.0));
}

} // namespace ClockSyncTests
