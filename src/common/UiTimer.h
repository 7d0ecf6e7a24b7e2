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
    // from now, then one every interval. The interval must be positive.
    virtual void Start(std::chrono::milliseconds interval) = 0;
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
    // The interval of the last Start; zero before the first.
    virtual std::chrono::milliseconds Interval() const = 0;

signals:
    void Tick();
};

// The real one: a precise QTimer of the calling thread, which never ticks early.
std::unique_ptr<IUiTimer> CreateQtUiTimer();

} // namespace Ostrel
