#pragma once

#include "common/CancellationToken.h"

#include <QCoroTask>

#include <deque>
#include <memory>

namespace Ostrel::App::ViewModels {

// A one-at-a-time lock whose waiters are served in the order they came and
// may give up through their token. UI thread only: a waiter resumes from a
// posted event, never inside Release. Held through a shared pointer by
// everyone who may still release it, so a release after its owner let it go
// is harmless.
class AsyncLock {
public:
    AsyncLock();
    ~AsyncLock();
    AsyncLock(const AsyncLock&) = delete;
    AsyncLock& operator=(const AsyncLock&) = delete;

    // Takes the lock; OperationCanceled when the token fires first (the lock
    // is then not held).
    QCoro::Task<void> WaitAsync(CancellationToken cancellation = {});
    // Hands the lock to the first waiter, or frees it.
    void Release();

    bool IsHeld() const { return m_held; }
    int Waiting() const { return static_cast<int>(m_waiters.size()); }

private:
    struct Waiter;
    bool m_held = false;
    std::deque<std::shared_ptr<Waiter>> m_waiters;
};

} // namespace Ostrel::App::ViewModels
