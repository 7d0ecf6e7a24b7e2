#include "TimerResolution.h"

namespace Ostrel::Transport {

namespace {

constexpr unsigned PeriodMs = 1;

} // namespace

TimerPeriodCalls TimerPeriodCalls::System()
{
    // The kernel's timers are already fine-grained; there is nothing to ask for.
    return { [](unsigned) { return 0u; }, [](unsigned) { return 0u; } };
}

TimerResolution::TimerResolution()
    : TimerResolution(TimerPeriodCalls::System())
{
}

TimerResolution::TimerResolution(TimerPeriodCalls calls)
    : m_calls(std::move(calls))
{
    m_succeeded = m_calls.Begin && m_calls.Begin(PeriodMs) == 0;
}

TimerResolution::~TimerResolution()
{
    Dispose();
}

void TimerResolution::Dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_succeeded && m_calls.End)
        m_calls.End(PeriodMs);
}

} // namespace Ostrel::Transport
