/*
 * Passes a single lock from holder to holder through a queue: WaitAsync takes a free lock at once
 * or queues a waiter, and Release grants the lock straight to the oldest waiter. During that
 * handover m_held stays true, so a newcomer cannot slip in between.
 */
#include "AsyncLock.h"

#include "common/Errors.h"
#include "common/Tasks.h"

#include <QCoroSignal>

#include <algorithm>

namespace Ostrel::App::ViewModels {

struct AsyncLock::Waiter {
    Detail::Completion Completion;
    bool Granted = false;
};

AsyncLock::AsyncLock() = default;
AsyncLock::~AsyncLock() = default;

QCoro::Task<void> AsyncLock::WaitAsync(CancellationToken cancellation)
{
    cancellation.ThrowIfCancellationRequested();
    if (!m_held && m_waiters.empty()) {
        m_held = true;
        co_return;
    }
    auto waiter = std::make_shared<Waiter>();
    m_waiters.push_back(waiter);
    {
        auto registration = cancellation.Register([w = waiter.get()] { w->Completion.PostComplete(); });
        if (!waiter->Completion.IsDone() && !waiter->Granted)
            co_await qCoro(&waiter->Completion, &Detail::Completion::completed);
    }
    if (waiter->Granted) {
        // Handed over and given up at the same moment: pass it on.
        if (cancellation.IsCancellationRequested()) {
            Release();
            throw OperationCanceled();
        }
        co_return;
    }
    // Not granted means the token woke it, so it still stands in the queue; left there, a later
    // Release would grant the lock to someone who has gone.
    m_waiters.erase(std::remove(m_waiters.begin(), m_waiters.end(), waiter), m_waiters.end());
    throw OperationCanceled();
}

void AsyncLock::Release()
{
    if (m_waiters.empty()) {
        m_held = false;
        return;
    }
    const std::shared_ptr<Waiter> next = m_waiters.front();
    m_waiters.pop_front();
    next->Granted = true;
    next->Completion.PostComplete();
}

} // namespace Ostrel::App::ViewModels
