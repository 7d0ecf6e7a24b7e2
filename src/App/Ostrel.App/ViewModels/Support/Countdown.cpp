/*
 * Turns a lifetime in seconds into a deadline in clock milliseconds, and the milliseconds left
 * into a label.
 */
#include "App/Ostrel.App/ViewModels/Support/Countdown.h"

#include <algorithm>
#include <chrono>

namespace Ostrel::App::ViewModels {

int64_t Countdown::NowTick(const TimeSource& time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.Now().time_since_epoch()).count();
}

int64_t Countdown::ExpiryTick(const TimeSource& time, int32_t seconds)
{
    // Widened before multiplying: 3,000,000 seconds is 3,000,000,000 ms, too large for 32 bits.
    return NowTick(time) + static_cast<int64_t>(std::max<int32_t>(seconds, 0)) * 1000;
}

QString Countdown::Text(int64_t remainingMilliseconds)
{
    // Part seconds are dropped, so 1,999 ms reads "0:01".
    const int64_t totalSeconds = std::max<int64_t>(remainingMilliseconds, 0) / 1000;
    // QString::number writes C-locale digits, never the UI culture's.
    return QString::number(totalSeconds / 60) + u':' + QString::number(totalSeconds % 60).rightJustified(2, u'0');
}

} // namespace Ostrel::App::ViewModels
