#pragma once

#include <functional>

namespace Ostrel::Transport {

// The system's timer-period request, as a pair of calls that answer 0 on
// success. Linux has no such request: the system calls do nothing and succeed.
struct TimerPeriodCalls {
    std::function<unsigned(unsigned periodMs)> Begin;
    std::function<unsigned(unsigned periodMs)> End;

    static TimerPeriodCalls System();
};

// A 1 ms timer resolution held while a screen is viewed. The request is
// ended once, and only when it had succeeded.
class TimerResolution {
public:
    TimerResolution();
    explicit TimerResolution(TimerPeriodCalls calls);
    ~TimerResolution();
    TimerResolution(const TimerResolution&) = delete;
    TimerResolution& operator=(const TimerResolution&) = delete;

    bool Succeeded() const { return m_succeeded; }
    void Dispose();

private:
    TimerPeriodCalls m_calls;
    bool m_succeeded = false;
    bool m_disposed = false;
};

} // namespace Ostrel::Transport
