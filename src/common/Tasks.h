#pragma once

#include "CancellationToken.h"
#include "Errors.h"

#include <QObject>
#include <QPointer>

#include <QCoroSignal>
#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace Ostrel {

// Where exceptions of tasks that nobody awaits end up (the error log, once
// the shell installs it). The default writes a trace line.
using UnobservedTaskHandler = std::function<void(std::exception_ptr, const QString& source)>;
void SetUnobservedTaskHandler(UnobservedTaskHandler handler);
void ReportUnobserved(std::exception_ptr error, const QString& source);

// Starts the task without awaiting it; an exception that leaves it is reported,
// never rethrown. Cancellation is not an error.
void FireAndForget(QCoro::Task<void> task, const QString& source = {});

namespace Detail {

class Completion : public QObject {
    Q_OBJECT
public:
    void Complete()
    {
        if (m_done)
            return;
        m_done = true;
        emit completed();
    }
    bool IsDone() const { return m_done; }
    // Completes on this object's thread, from any thread.
    void PostComplete();

signals:
    void completed();

private:
    bool m_done = false;
};

} // namespace Detail

// Waits for the delay; throws OperationCanceled when the token is cancelled first.
QCoro::Task<void> DelayAsync(std::chrono::milliseconds delay, CancellationToken token = {});

// Waits until the task is done or the token is cancelled, whichever comes
// first. Cancellation ends only this wait: the task itself runs on to its end.
template <typename T>
QCoro::Task<T> WaitAsync(QCoro::Task<T> task, CancellationToken token)
{
    token.ThrowIfCancellationRequested();
    struct State {
        Detail::Completion completion;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value {};
        std::exception_ptr error;
        bool finished = false;
    };
    auto state = std::make_shared<State>();
    auto runner = [](QCoro::Task<T> inner, std::shared_ptr<State> s) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
            } else {
                s->value.emplace(co_await std::move(inner));
            }
        } catch (...) {
            s->error = std::current_exception();
        }
        s->finished = true;
        s->completion.Complete();
    };
    auto running = runner(std::move(task), state);
    if (!state->finished) {
        auto registration = token.Register([s = state.get()] { s->completion.PostComplete(); });
        if (!state->completion.IsDone())
            co_await qCoro(&state->completion, &Detail::Completion::completed);
    }
    if (!state->finished)
        throw OperationCanceled();
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*state->value);
}

} // namespace Ostrel
