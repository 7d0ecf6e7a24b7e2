#pragma once

#include "common/CancellationToken.h"
#include "common/TimeSource.h"
#include "common/UiTimer.h"

#include <QDateTime>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace OstrelTest {

class FakeUiTimer;

// A clock that moves only when the test advances it. Its delayed
// cancellations and its UI timers fire then, in the order of their due
// times, with the clock standing at each due time while they run. Timers
// must go before the clock. A delayed cancellation keeps alive what the
// system clock's would: only its observers hold it, never the clock.
class ManualClock : public Ostrel::TimeSource {
public:
    ManualClock() = default;
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    QDateTime UtcNow() const override;
    std::chrono::steady_clock::time_point Now() const override;
    Ostrel::CancellationToken CancelAfter(std::chrono::milliseconds delay) const override;
    std::unique_ptr<Ostrel::IUiTimer> CreateUiTimer() const override;

    // Moves the clock on; UI thread only (the timers' ticks run in this call).
    void Advance(std::chrono::microseconds by);
    // Whole milliseconds: a timer's tick may stand between two.
    std::chrono::milliseconds Elapsed() const;
    // Timers made by this clock that are running.
    int RunningTimers() const;
    // Every delay asked of CancelAfter, in order.
    std::vector<std::chrono::milliseconds> Delays() const;
    // Delayed cancellations not yet due that something still observes.
    int PendingCancellations() const;

private:
    friend class FakeUiTimer;
    // The time since the start, to the microsecond.
    std::chrono::microseconds Exact() const;
    struct Cancellation {
        std::chrono::microseconds Due;
        Ostrel::CancellationTrigger Trigger;
    };

    mutable std::mutex m_mutex;
    std::chrono::microseconds m_elapsed { 0 };
    mutable std::vector<Cancellation> m_cancellations;
    mutable std::vector<std::chrono::milliseconds> m_delays;
    // UI thread only.
    mutable std::vector<FakeUiTimer*> m_timers;
};

// A UI timer that ticks when its ManualClock is advanced past its due time.
class FakeUiTimer final : public Ostrel::IUiTimer {
public:
    explicit FakeUiTimer(const ManualClock* clock);
    ~FakeUiTimer() override;

    void Start(std::chrono::microseconds interval) override;
    void Stop() override;
    bool IsRunning() const override { return m_running; }
    std::chrono::microseconds Interval() const override { return m_interval; }
    // Ticks so far.
    int Ticks() const { return m_ticks; }

private:
    friend class ManualClock;
    const ManualClock* m_clock;
    std::chrono::microseconds m_interval { 0 };
    std::chrono::microseconds m_due { 0 };
    // Orders timers due at the same time: the earlier start ticks first.
    unsigned long long m_sequence = 0;
    bool m_running = false;
    int m_ticks = 0;
};

} // namespace OstrelTest
