/*
 * Runs a callback periodically on its own thread. Run sleeps until m_due, while Change and Dispose
 * alter the shared state under m_lock and then wake it through m_wake.
 */
#include "App/Ostrel.App.Core/Realtime/ReportTimer.h"

#include "common/Trace.h"

#include <QString>

#include <exception>
#include <new>

namespace Ostrel::App::Core::Realtime {

ReportTimer::ReportTimer(std::function<void()> tick, std::chrono::milliseconds period)
    : m_tick(std::move(tick))
    , m_period(period)
    , m_due(std::chrono::steady_clock::now() + period)
{
    // Started last, once the members that Run reads are set.
    m_thread = std::thread([this] { Run(); });
}

ReportTimer::~ReportTimer()
{
    Dispose();
}

bool ReportTimer::Change(std::chrono::milliseconds period)
{
    {
        std::lock_guard lock(m_lock);
        if (m_disposed)
            return false;
        m_period = period;
        m_due = std::chrono::steady_clock::now() + period;
    }
    m_wake.notify_all();
    return true;
}

std::chrono::milliseconds ReportTimer::Period() const
{
    std::lock_guard lock(m_lock);
    return m_period;
}

void ReportTimer::Dispose()
{
    {
        std::lock_guard lock(m_lock);
        m_disposed = true;
    }
    m_wake.notify_all();
    if (!m_thread.joinable())
        return;
    // A thread cannot join itself, so a tick that disposes its own timer detaches instead.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void ReportTimer::Run()
{
    std::unique_lock lock(m_lock);
    while (!m_disposed) {
        if (m_wake.wait_until(lock, m_due, [this] { return m_disposed || std::chrono::steady_clock::now() >= m_due; })
            && m_disposed)
            break;
        // Change may have moved the due time during the wait, so it is checked again before
        // ticking.
        if (std::chrono::steady_clock::now() < m_due)
            continue;
        // Counting from the due time avoids drift: with a 1000 ms period, a tick due at 5000 but
        // run at 5003 is followed by one at 6000.
        m_due += m_period;
        // Late ticks are not caught up: the next one is a period after this one.
        if (m_due < std::chrono::steady_clock::now())
            m_due = std::chrono::steady_clock::now() + m_period;
        // The tick runs unlocked so that it can call Change, Period or Dispose without deadlock.
        lock.unlock();
        try {
            m_tick();
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& error) {
            Trace(QStringLiteral("Rapport de réception non envoyé : "), error);
        } catch (...) {
            Trace(QStringLiteral("Rapport de réception non envoyé."));
        }
        lock.lock();
    }
}

} // namespace Ostrel::App::Core::Realtime
