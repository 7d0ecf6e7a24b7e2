#pragma once

#include "common/TimeSource.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace OstrelTest {

// A monotonic clock that moves only when the test says so; any thread may
// read it. It starts far from zero, as a real counter does. (ManualClock is
// the one with delayed cancellations and UI timers.)
class StepClock : public Ostrel::TimeSource {
public:
    std::chrono::steady_clock::time_point Now() const override
    {
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(m_nanoseconds.load()));
    }
    void Advance(std::chrono::nanoseconds step) { m_nanoseconds += step.count(); }

private:
    std::atomic<int64_t> m_nanoseconds { 1'000'000'000'000 };
};

} // namespace OstrelTest
