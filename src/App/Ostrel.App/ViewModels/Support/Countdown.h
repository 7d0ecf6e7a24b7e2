#pragma once

#include "common/TimeSource.h"

#include <QString>

#include <cstdint>

namespace Ostrel::App::ViewModels {

// The countdowns of the support panel (a code's validity, a colleague's
// offer) on the monotonic clock of a time source.
class Countdown {
public:
    // The clock's monotonic milliseconds.
    static int64_t NowTick(const TimeSource& time);
    // Now plus the seconds, a negative count as none.
    static int64_t ExpiryTick(const TimeSource& time, int32_t seconds);
    // Whole minutes, a colon and two-digit seconds, digits of the invariant
    // culture whatever the language: 545,700 ms is "9:05", 75 minutes "75:00".
    // A negative time reads "0:00".
    static QString Text(int64_t remainingMilliseconds);
};

} // namespace Ostrel::App::ViewModels
