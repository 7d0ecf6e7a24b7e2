#include "ManualClock.h"

#include "common/Errors.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <optional>

namespace OstrelTest {

using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {

std::atomic<unsigned long long> g_sequence { 0 };

} // namespace

ManualClock::~ManualClock()
{
    for (FakeUiTimer* timer : m_timers) {
        timer->m_clock = nullptr;
        timer->m_running = false;
    }
}

QDateTime ManualClock::UtcNow() const
{
    return QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc()).addMSecs(Elapsed().count());
}

std::chrono::steady_clock::time_point ManualClock::Now() const
{
    // Far from zero, as a real monotonic clock is.
    return std::chrono::steady_clock::time_point(std::chrono::hours(1000) + Exact());
}

milliseconds ManualClock::Elapsed() const
{
    return std::chrono::duration_cast<milliseconds>(Exact());
}

microseconds ManualClock::Exact() const
{
    std::lock_guard lock(m_mutex);
    return m_elapsed;
}

Ostrel::CancellationToken ManualClock::CancelAfter(milliseconds delay) const
{
    Ostrel::CancellationTokenSource source;
    std::lock_guard lock(m_mutex);
    // Nothing listens any more to a cancellation whose state is gone.
    std::erase_if(m_cancellations, [](const Cancellation& c) { return !c.Trigger.IsObserved(); });
    m_cancellations.push_back({ m_elapsed + std::max(delay, milliseconds::zero()), Ostrel::CancellationTrigger(source) });
    m_delays.push_back(delay);
    return source.Token();
}

std::vector<milliseconds> ManualClock::Delays() const
{
    std::lock_guard lock(m_mutex);
    return m_delays;
}

int ManualClock::PendingCancellations() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count_if(m_cancellations.begin(), m_cancellations.end(),
                                          [](const Cancellation& c) { return c.Trigger.IsObserved(); }));
}

std::unique_ptr<Ostrel::IUiTimer> ManualClock::CreateUiTimer() const
{
    return std::make_unique<FakeUiTimer>(this);
}

int ManualClock::RunningTimers() const
{
    return static_cast<int>(std::count_if(m_timers.begin(), m_timers.end(), [](FakeUiTimer* t) { return t->m_running; }));
}

void ManualClock::Advance(microseconds by)
{
    const microseconds target = Exact() + std::max(by, microseconds::zero());
    // One event at a time, earliest first: a tick may start, stop or delete
    // timers and make cancellations, and those due before the target fire too.
    for (;;) {
        FakeUiTimer* timer = nullptr;
        for (FakeUiTimer* candidate : m_timers) {
            if (!candidate->m_running || candidate->m_due > target)
                continue;
            if (!timer || candidate->m_due < timer->m_due
                || (candidate->m_due == timer->m_due && candidate->m_sequence < timer->m_sequence))
                timer = candidate;
        }
        std::optional<Cancellation> cancellation;
        {
            std::lock_guard lock(m_mutex);
            auto first = m_cancellations.end();
            for (auto it = m_cancellations.begin(); it != m_cancellations.end(); ++it)
                if (it->Due <= target && (first == m_cancellations.end() || it->Due < first->Due))
                    first = it;
            // A cancellation due with a tick goes first: the delay was asked before.
            if (first != m_cancellations.end() && (!timer || first->Due <= timer->m_due)) {
                cancellation = std::move(*first);
                m_cancellations.erase(first);
                m_elapsed = std::max(m_elapsed, cancellation->Due);
            } else if (timer) {
                m_elapsed = std::max(m_elapsed, timer->m_due);
            }
        }
        if (cancellation) {
            cancellation->Trigger.Fire();
            continue;
        }
        if (!timer)
            break;
        timer->m_due += timer->m_interval;
        timer->m_sequence = ++g_sequence;
        ++timer->m_ticks;
        // The timer may be gone after its tick.
        emit timer->Tick();
    }
    std::lock_guard lock(m_mutex);
    m_elapsed = target;
}

FakeUiTimer::FakeUiTimer(const ManualClock* clock)
    : m_clock(clock)
{
    m_clock->m_timers.push_back(this);
}

FakeUiTimer::~FakeUiTimer()
{
    if (m_clock)
        std::erase(m_clock->m_timers, this);
}

void FakeUiTimer::Start(microseconds interval)
{
    if (interval <= microseconds::zero())
        throw Ostrel::ArgumentError(QStringLiteral("interval"), QStringLiteral("The interval must be positive."));
    if (!m_clock)
        return;
    m_interval = interval;
    m_due = m_clock->Exact() + interval;
    m_sequence = ++g_sequence;
    m_running = true;
}

void FakeUiTimer::Stop()
{
    m_running = false;
}

} // namespace OstrelTest
