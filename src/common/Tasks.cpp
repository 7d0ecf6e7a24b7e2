/*
 * Runs tasks that nobody awaits, and a delay that can be cancelled. FireAndForget wraps its task
 * in Observe, which drops cancellations and hands other exceptions to the installed handler, or to
 * the trace when there is none. DelayAsync lets a timer and a token compete for one Completion.
 */
#include "Tasks.h"

#include "Trace.h"

#include <QMetaObject>
#include <QTimer>

#include <mutex>

namespace Ostrel {

namespace {

std::mutex g_handlerMutex;
UnobservedTaskHandler g_handler;

QCoro::Task<void> Observe(QCoro::Task<void> task, QString source)
{
    try {
        co_await std::move(task);
    } catch (const OperationCanceled&) {
    } catch (...) {
        ReportUnobserved(std::current_exception(), source);
    }
}

} // namespace

void SetUnobservedTaskHandler(UnobservedTaskHandler handler)
{
    std::lock_guard lock(g_handlerMutex);
    g_handler = std::move(handler);
}

void ReportUnobserved(std::exception_ptr error, const QString& source)
{
    UnobservedTaskHandler handler;
    {
        std::lock_guard lock(g_handlerMutex);
        // Copied so that the handler runs without the lock and may itself replace the handler.
        handler = g_handler;
    }
    try {
        if (handler)
            handler(error, source);
        else
            Trace(QStringLiteral("Tâche non observée (") + source + QStringLiteral(") : "), error);
    } catch (...) {
        // A failing hook must not take the process down.
    }
}

void FireAndForget(QCoro::Task<void> task, const QString& source)
{
    Observe(std::move(task), source);
}

void Detail::Completion::PostComplete()
{
    // Queued even on the same thread, so completed is not emitted from inside the cancelling call.
    QMetaObject::invokeMethod(this, [this] { Complete(); }, Qt::QueuedConnection);
}

QCoro::Task<void> DelayAsync(std::chrono::milliseconds delay, CancellationToken token)
{
    token.ThrowIfCancellationRequested();
    auto completion = std::make_unique<Detail::Completion>();
    bool elapsed = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, completion.get(), [&] {
        elapsed = true;
        completion->Complete();
    });
    timer.start(delay);
    {
        // Leaving this scope drops the registration, which waits for a running callback, before
        // completion is destroyed.
        auto registration = token.Register([c = completion.get()] { c->PostComplete(); });
        if (!completion->IsDone())
            co_await qCoro(completion.get(), &Detail::Completion::completed);
    }
    if (!elapsed)
        throw OperationCanceled();
}

} // namespace Ostrel
