#pragma once

#include "common/CancellationToken.h"
#include "common/Errors.h"
#include "common/Tasks.h"

#include <QCoroSignal>
#include <QCoroTask>

#include <exception>
#include <mutex>
#include <optional>

namespace Ostrel::Transport {

// A result set once, from any thread; the first value wins. Waiters resume
// on their own threads, never inline on the thread that sets it.
template <typename T>
class OneShot {
public:
    bool TrySet(T value)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_value)
                return false;
            m_value.emplace(std::move(value));
        }
        m_done.Cancel();
        return true;
    }

    std::optional<T> TryGet() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    // Cancelled once the value is set.
    CancellationToken Done() const { return m_done.Token(); }

    // The value, or OperationCanceled when the token is cancelled first.
    QCoro::Task<T> WaitAsync(CancellationToken cancellation = {})
    {
        cancellation.ThrowIfCancellationRequested();
        ::Ostrel::Detail::Completion completion;
        {
            auto onSet = Done().Register([&completion] { completion.PostComplete(); });
            auto onCancel = cancellation.Register([&completion] { completion.PostComplete(); });
            if (!TryGet() && !cancellation.IsCancellationRequested())
                co_await qCoro(&completion, &::Ostrel::Detail::Completion::completed);
        }
        if (auto value = TryGet())
            co_return std::move(*value);
        throw OperationCanceled();
    }

private:
    mutable std::mutex m_mutex;
    std::optional<T> m_value;
    CancellationTokenSource m_done;
};

// A value or the failure that stood in its place, handed across threads
// through a OneShot and taken where it is awaited.
template <typename T>
struct Outcome {
    std::optional<T> Value;
    std::exception_ptr Error;

    T Take()
    {
        if (Error)
            std::rethrow_exception(Error);
        return std::move(*Value);
    }
};

} // namespace Ostrel::Transport
