/*
 * Runs a function, plain or a task, behind a check that both execution and the view's enabled
 * state go through. The async command reuses the base's predicate but keeps its own function, and
 * m_running closes the command for the length of a run. Execute and ExecuteAsync share RunAsync
 * and differ in where a failure goes.
 */
#include "RelayCommand.h"

#include "common/Errors.h"
#include "common/PostToUi.h"

#include <QPointer>

namespace Ostrel::App::ViewModels {

RelayCommand::RelayCommand(ExecuteFunction execute, CanExecuteFunction canExecute, QObject* parent)
    : QObject(parent)
    , m_execute(std::move(execute))
    , m_canExecute(std::move(canExecute))
{
    if (!m_execute)
        throw ArgumentError(QStringLiteral("execute"));
}

RelayCommand::RelayCommand(CanExecuteFunction canExecute, QObject* parent)
    : QObject(parent)
    , m_canExecute(std::move(canExecute))
{
}

bool RelayCommand::CanExecute(const QVariant& parameter) const
{
    return !m_canExecute || m_canExecute(parameter);
}

void RelayCommand::Execute(const QVariant& parameter)
{
    // m_execute is empty when the object was built through the protected constructor, and calling
    // an empty std::function would throw.
    if (!CanExecute(parameter) || !m_execute)
        return;
    try {
        m_execute(parameter);
    } catch (...) {
        ReportUiError(std::current_exception());
    }
}

void RelayCommand::NotifyCanExecuteChanged()
{
    emit CanExecuteChanged();
}

AsyncRelayCommand::AsyncRelayCommand(TaskFunction execute, CanExecuteFunction canExecute, QObject* parent)
    : RelayCommand(std::move(canExecute), parent)
    , m_task(std::move(execute))
{
    if (!m_task)
        throw ArgumentError(QStringLiteral("execute"));
}

bool AsyncRelayCommand::CanExecute(const QVariant& parameter) const
{
    return !m_running && RelayCommand::CanExecute(parameter);
}

void AsyncRelayCommand::Execute(const QVariant& parameter)
{
    if (!CanExecute(parameter))
        return;
    // Not awaited: the run reports its own failure.
    RunAsync(parameter, true);
}

QCoro::Task<void> AsyncRelayCommand::ExecuteAsync(QVariant parameter)
{
    if (!CanExecute(parameter))
        co_return;
    co_await RunAsync(std::move(parameter), false);
}

void AsyncRelayCommand::SetRunning(bool running)
{
    if (m_running == running)
        return;
    // Stored before the signals, so a handler that asks CanExecute again gets the new answer.
    m_running = running;
    emit IsRunningChanged();
    emit CanExecuteChanged();
}

QCoro::Task<void> AsyncRelayCommand::RunAsync(QVariant parameter, bool reportFailure)
{
    QPointer<AsyncRelayCommand> self(this);
    // The run may outlive the command: keep the function in this frame.
    TaskFunction task = m_task;
    // A QCoro task starts at once, so this happens before Execute returns and a second call during
    // the run is refused.
    SetRunning(true);
    // Held until the running flag is cleared, so whoever receives the failure finds the run
    // already ended.
    std::exception_ptr failure;
    try {
        co_await task(std::move(parameter));
    } catch (const OperationCanceled&) {
    } catch (...) {
        failure = std::current_exception();
    }
    // Null when the command was destroyed during the await; the rest uses only this frame's
    // values.
    if (self)
        self->SetRunning(false);
    if (failure) {
        if (reportFailure)
            ReportUiError(failure);
        else
            std::rethrow_exception(failure);
    }
}

} // namespace Ostrel::App::ViewModels
