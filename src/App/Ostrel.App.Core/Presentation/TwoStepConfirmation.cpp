/*
 * Holds the time of the arming click and measures its age on demand, so no timer is needed.
 */
#include "App/Ostrel.App.Core/Presentation/TwoStepConfirmation.h"

namespace Ostrel::App::Core::Presentation {

TwoStepConfirmation::TwoStepConfirmation(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now))
{
}

bool TwoStepConfirmation::IsArmed() const
{
    // The limit is exclusive: exactly 5 s later the button is no longer armed.
    return m_armedAt && m_clock() - *m_armedAt < Window;
}

bool TwoStepConfirmation::Click()
{
    if (IsArmed()) {
        m_armedAt.reset();
        return true;
    }
    // A click that comes too late arms again.
    m_armedAt = m_clock();
    return false;
}

void TwoStepConfirmation::Disarm()
{
    m_armedAt.reset();
}

} // namespace Ostrel::App::Core::Presentation
