/*
 * Runs relay checks on a private thread with its own event loop and hands the rows back to the
 * awaiting caller. ProbeAsync posts one functor per target to a context object on that thread;
 * each starts a coroutine that leaves its row or error in a shared Run. The last to finish
 * completes the Run, which wakes the caller. A separate counter spans the runs, so the destructor
 * can wait for probes of any of them.
 */
#include "App/Ostrel.App/ViewModels/Network/RelayProbeRunner.h"

#include "common/Tasks.h"
#include "relay/RelayProbe.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <mutex>
#include <vector>

namespace Ostrel::App::ViewModels {

struct RelayProbeRunner::Run {
    explicit Run(qsizetype count)
        : rows(static_cast<size_t>(count))
        , remaining(static_cast<int>(count))
    {
    }
    std::mutex mutex;
    // Sized up front, so each probe fills the slot of its own target whatever order they finish
    // in.
    std::vector<std::optional<RelayItem>> rows;
    // The first error by time of finishing, not by target order; later ones are dropped.
    std::exception_ptr failure;
    std::atomic<int> remaining;
    // On the awaiting thread; told from the probe thread.
    Detail::Completion done;

    void Finish(size_t index, std::optional<RelayItem> row, std::exception_ptr error)
    {
        {
            std::lock_guard lock(mutex);
            if (error && !failure)
                failure = error;
            rows[index] = std::move(row);
        }
        // Counted down only after the slot is written, so whoever reaches zero knows that all rows
        // are in place.
        if (--remaining == 0)
            done.PostComplete();
    }
};

RelayProbeRunner::RelayProbeRunner(RelayChecker checker)
    : m_checker(checker ? std::move(checker) : RelayChecker(&Relay::RelayProbe::CheckAsync))
    , m_running(std::make_shared<std::atomic<int>>(0))
    , m_thread(std::make_unique<QThread>())
    , m_context(std::make_unique<QObject>())
{
    m_thread->setObjectName(QStringLiteral("relay probes"));
    m_context->moveToThread(m_thread.get());
    m_thread->start();
}

RelayProbeRunner::~RelayProbeRunner()
{
    // Cancelled probes end on the probe thread's loop; give them the time
    // their cancellation takes.
    QElapsedTimer waited;
    waited.start();
    // The loop must still be running here, since suspended probes resume on it; quitting first
    // would leave them stuck and the count above zero.
    while (*m_running > 0 && waited.elapsed() < 5000)
        QThread::msleep(2);
    // The context goes on its own thread, then the loop ends.
    QObject* context = m_context.release();
    QMetaObject::invokeMethod(context, [context] { delete context; }, Qt::QueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

QCoro::Task<QList<RelayItem>> RelayProbeRunner::ProbeAsync(QList<ProbeTarget> targets, CancellationToken cancellation)
{
    cancellation.ThrowIfCancellationRequested();
    if (targets.isEmpty())
        co_return QList<RelayItem>();
    auto run = std::make_shared<Run>(targets.size());
    for (qsizetype i = 0; i < targets.size(); ++i) {
        // Counted before posting, so the destructor also waits for a probe still queued.
        ++*m_running;
        QMetaObject::invokeMethod(
            m_context.get(),
            [run, running = m_running, checker = m_checker, target = targets[i], index = static_cast<size_t>(i),
                cancellation] {
                // The coroutine lambda captures nothing and takes parameters instead: these are
                // copied into the coroutine frame, while captures would die with the posted
                // functor after the first suspension.
                FireAndForget([](std::shared_ptr<Run> run, std::shared_ptr<std::atomic<int>> running, RelayChecker checker,
                                  ProbeTarget target, size_t index, CancellationToken cancellation) -> QCoro::Task<void> {
                    struct Done {
                        std::atomic<int>& count;
                        ~Done() { --count; }
                    } done { *running };
                    try {
                        QList<Relay::RelayCheck> checks = co_await checker(target.Urls, cancellation);
                        run->Finish(index, RelayItem(std::move(target.Relay), std::move(checks)), nullptr);
                    } catch (...) {
                        run->Finish(index, std::nullopt, std::current_exception());
                    }
                }(run, running, checker, target, index, cancellation));
            },
            Qt::QueuedConnection);
    }
    if (!run->done.IsDone())
        co_await qCoro(&run->done, &Detail::Completion::completed);
    std::lock_guard lock(run->mutex);
    if (run->failure)
        std::rethrow_exception(run->failure);
    QList<RelayItem> rows;
    rows.reserve(targets.size());
    // With no failure each slot was filled, so the dereference holds.
    for (auto& row : run->rows)
        rows.append(std::move(*row));
    co_return rows;
}

} // namespace Ostrel::App::ViewModels
