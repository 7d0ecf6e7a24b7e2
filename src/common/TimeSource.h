#pragma once

#include "CancellationToken.h"
#include "UiTimer.h"

#include <QDateTime>

#include <chrono>
#include <memory>

namespace Ostrel {

// The clock, replaceable in tests.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual QDateTime UtcNow() const { return QDateTime::currentDateTimeUtc(); }
    virtual std::chrono::steady_clock::time_point Now() const { return std::chrono::steady_clock::now(); }
    // A token that is cancelled once the delay has passed on this clock. The
    // caller need not keep it: a linked source or a registration made from it
    // is reached as well. Nothing is kept once nothing listens; a fake clock
    // holds a CancellationTrigger for the same rule.
    virtual CancellationToken CancelAfter(std::chrono::milliseconds delay) const
    {
        CancellationTokenSource source(delay);
        return source.Token();
    }
    // A UI-thread timer that runs on this clock.
    virtual std::unique_ptr<IUiTimer> CreateUiTimer() const { return CreateQtUiTimer(); }

    static const TimeSource& System()
    {
        static const TimeSource system;
        return system;
    }
};

} // namespace Ostrel
