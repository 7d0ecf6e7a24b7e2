#pragma once

#include <QObject>

#include <chrono>
#include <memory>

namespace Ostrel {

// A repeating timer of the UI thread, made by a TimeSource so that tests
// move it with their clock. Made, started and stopped on the UI thread;
// Tick is emitted there.
class IUiTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts, or restarts when running: the first tick comes one interval
    // from now, then one every interval. The interval must be positive; it
    // may hold a part of a millisecond.
    virtual void Start(std::chrono::microseconds interval) = 0;
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
    // The interval of the last Start; zero before the first.
    virtual std::chrono::microseconds Interval() const = 0;

signals:
    void Tick();
};

// The real one, of the calling thread's event loop, which never ticks early:
// a precise QTimer, or a kernel timer for an interval with a part of a millisecond.
std::unique_ptr<IUiTimer> CreateQtUiTimer();

} // namespace Ostrel
