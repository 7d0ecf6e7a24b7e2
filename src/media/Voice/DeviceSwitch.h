#pragma once

#include <QFuture>
#include <QString>

#include <QCoroTask>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace Ostrel::Media {

// Runs every on/off request of one device in order on the thread pool,
// remembers what the technician wants, and switches off once on a fault.
class DeviceSwitch {
public:
    // Gets the wanted state and answers the state the device ended in.
    using ApplyFunction = std::function<bool(bool on)>;

    explicit DeviceSwitch(ApplyFunction apply);

    // Completes once this request's switch has run, with the state the device
    // ended in; fails when the apply function failed.
    QCoro::Task<bool> SetAsync(bool on);
    // The same as a future, for callers without an event loop.
    QFuture<bool> Queue(bool on);

    // True exactly when the device was wanted on; a switch-off is then queued.
    bool Fail();

    bool Wanted() const;

    // The sentence the technician reads for a microphone or camera failure.
    static QString DescribeMicrophone(std::exception_ptr exception);
    static QString DescribeCamera(std::exception_ptr exception);

private:
    struct State {
        ApplyFunction Apply;
        std::atomic<int> Wanted { 0 };
        bool ApplyWanted();
    };

    std::shared_ptr<State> m_state;
    std::mutex m_lock;
    QFuture<void> m_tail;
};

} // namespace Ostrel::Media
