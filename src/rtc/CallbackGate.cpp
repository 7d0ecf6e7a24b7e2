/*
 * Counts a gate's running callbacks under its mutex and lists the gates each thread has entered,
 * so a closing thread can discount its own entries.
 */
#include "CallbackGate.h"

#include <algorithm>
#include <vector>

namespace Ostrel::Rtc {

namespace {
thread_local std::vector<const CallbackGate*> t_entered;
}

bool CallbackGate::Enter()
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return false;
    ++m_running;
    t_entered.push_back(this);
    return true;
}

void CallbackGate::Leave()
{
    {
        std::lock_guard lock(m_mutex);
        --m_running;
        // Searches from the back, so nested entries drop the newest first; next(it).base() points
        // at the found element.
        auto it = std::find(t_entered.rbegin(), t_entered.rend(), this);
        if (it != t_entered.rend())
            t_entered.erase(std::next(it).base());
    }
    m_idle.notify_all();
}

void CallbackGate::CloseAndWait()
{
    std::unique_lock lock(m_mutex);
    m_closed = true;
    const auto own = std::count(t_entered.begin(), t_entered.end(), this);
    m_idle.wait(lock, [&] { return m_running <= own; });
}

}
