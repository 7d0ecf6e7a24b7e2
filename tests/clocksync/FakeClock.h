/*
 * Gives the timing tests a steppable clock and a millisecond helper that truncates to 100 ns
 * ticks.
 */
#pragma once

#include "App/Ostrel.App.Core/Realtime/SessionClock.h"

#include "support/StepClock.h"

#include <chrono>

namespace ClockSyncTests {

using FakeClock = OstrelTest::StepClock;

using Ostrel::App::Core::Realtime::SessionTime;

inline SessionTime Ms(double milliseconds)
{
    return SessionTime(static_cast<int64_t>(milliseconds * 10000.0));
}

} // namespace ClockSyncTests
