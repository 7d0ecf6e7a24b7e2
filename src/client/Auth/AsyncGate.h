#pragma once

#include "common/CancellationToken.h"
#include "common/Tasks.h"

#include <QCoroTask>

#include <deque>
#include <memory>
#include <mutex>

namespace Ostrel::App::Core::Auth {

// An asynchronous semaphore: waiters queue in arrival order and resume on
// their own thread's event loop, never inside Release.
class AsyncGate {
public:
    explicit AsyncGate(int permits = 1, int maximum = 1);
    ~AsyncGate();
    AsyncGate(const AsyncGate&) = delete;
    AsyncGate& operator=(const AsyncGate&) = delete;

    // True once a permit is held; false when the token was cancelled first.
    QCoro::Task<bool> WaitAsync(CancellationToken cancellation = {});
    // Hands the permit to the first waiter, or puts it back.
    void Release();
    int CurrentCount() const;
    // Further waits fail with InvalidOperation.
    void Dispose();

private:
    struct Waiter {
        Ostrel::Detail::Completion Completion;
        bool Granted = false;
    };

    mutable std::mutex m_mutex;
    int m_count;
    int m_maximum;
    bool m_disposed = false;
    std::deque<std::shared_ptr<Waiter>> m_waiters;
};

} // namespace Ostrel::App::Core::Auth
