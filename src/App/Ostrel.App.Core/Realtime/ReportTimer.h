#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace Ostrel::App::Core::Realtime {

// A periodic timer on a thread of its own, for the receiver reports: the
// period can change in place, and disposing waits for a running tick.
class ReportTimer {
public:
    // First tick after `period`, then every `period`. A tick that throws is caught and traced.
    ReportTimer(std::function<void()> tick, std::chrono::milliseconds period);
    ~ReportTimer();
    ReportTimer(const ReportTimer&) = delete;
    ReportTimer& operator=(const ReportTimer&) = delete;

    // Next tick `period` from now, then every `period`; false once disposed.
    bool Change(std::chrono::milliseconds period);
    std::chrono::milliseconds Period() const;
    // Stops the timer; returns after a running tick has finished (unless
    // called from the tick itself).
    void Dispose();

private:
    void Run();

    std::function<void()> m_tick;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::chrono::milliseconds m_period;
    std::chrono::steady_clock::time_point m_due;
    bool m_disposed = false;
    std::thread m_thread;
};

} // namespace Ostrel::App::Core::Realtime
