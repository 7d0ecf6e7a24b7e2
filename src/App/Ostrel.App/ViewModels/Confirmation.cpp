/*
 * Ties the two-step decision to a timer and a bindable armed flag: Click asks the core, then
 * either starts the countdown or reports the confirmation.
 */
#include "App/Ostrel.App/ViewModels/Confirmation.h"

namespace Ostrel::App::ViewModels {

Confirmation::Confirmation(const TimeSource& time, QObject* parent)
    : ViewModelBase(parent)
    , m_core([&time] { return time.Now(); })
    , m_timer(time.CreateUiTimer())
{
    // The timer repeats; Disarm stops it, so it ticks once per arming.
    connect(m_timer.get(), &IUiTimer::Tick, this, &Confirmation::Disarm);
}

Confirmation::~Confirmation() = default;

bool Confirmation::Click()
{
    const bool confirmed = m_core.Click();
    // Stopped on both paths, so a confirmation leaves no countdown running and each arming starts
    // a full window.
    m_timer->Stop();
    if (!confirmed)
        m_timer->Start(DisarmAfter);
    SetProperty(m_armed, !confirmed, "IsArmed");
    return confirmed;
}

void Confirmation::Disarm()
{
    m_core.Disarm();
    m_timer->Stop();
    SetProperty(m_armed, false, "IsArmed");
}

} // namespace Ostrel::App::ViewModels
