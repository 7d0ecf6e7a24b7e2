/*
 * Hands out a limited number of permits to coroutines. WaitAsync takes a free permit at once or
 * queues a waiter; Release gives its permit straight to the oldest waiter, or raises the count
 * when nobody waits. One mutex guards the count and the queue, and completions are posted after it
 * is let go.
 */
#include "AsyncGate.h"

#include "common/Errors.h"

#include <algorithm>

namespace Ostrel::App::Core::Auth {

AsyncGate::AsyncGate(int permits, int maximum)
    : m_count(permits)
    , m_maximum(maximum)
{
}

AsyncGate::~AsyncGate() = default;

int AsyncGate::CurrentCount() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

void AsyncGate::Dispose()
{
    std::lock_guard lock(m_mutex);
    m_disposed = true;
}

QCoro::Task<bool> AsyncGate::WaitAsync(CancellationToken cancellation)
{
    auto waiter = std::make_shared<Waiter>();
    {
        std::lock_guard lock(m_mutex);
        if (m_disposed)
            throw InvalidOperation(QStringLiteral("The gate is disposed."));
        if (m_count > 0) {
            --m_count;
            waiter->Granted = true;
        } else if (!cancellation.IsCancellationRequested()) {
            m_waiters.push_back(waiter);
        }
    }
    if (waiter->Granted)
        co_return true;
    if (cancellation.IsCancellationRequested())
        co_return false;

    {
        auto registration = cancellation.Register([this, waiter] {
            {
                // Release may have granted this waiter first; the grant then stands, and the wait
                // returns true despite the cancellation.
                std::lock_guard lock(m_mutex);
                if (!waiter->Granted)
                    m_waiters.erase(std::remove(m_waiters.begin(), m_waiters.end(), waiter), m_waiters.end());
            }
            waiter->Completion.PostComplete();
        });
        if (!waiter->Completion.IsDone())
            co_await qCoro(&waiter->Completion, &Ostrel::Detail::Completion::completed);
    }
    std::lock_guard lock(m_mutex);
    co_return waiter->Granted;
}

void AsyncGate::Release()
{
    std::shared_ptr<Waiter> next;
    {
        std::lock_guard lock(m_mutex);
        if (m_waiters.empty()) {
            if (m_count >= m_maximum)
                throw InvalidOperation(QStringLiteral("The gate holds all its permits."));
            ++m_count;
            return;
        }
        // With the only permit held by A and B queued, A's release grants B while the count stays
        // 0, so a newcomer cannot overtake B.
        next = std::move(m_waiters.front());
        m_waiters.pop_front();
        next->Granted = true;
    }
    next->Completion.PostComplete();
}

} // namespace Ostrel::App::Core::Auth
