/*
 * Runs the worker coroutine on a Qt event loop and tells systemd how it goes. The signal handler
 * only writes a byte to a socket pair; a notifier on the other end wakes the loop, which announces
 * the stop and cancels the worker's token. The worker then ends by itself, the supervising
 * coroutine records how, and the loop quits. The socket pair has to exist before the handlers are
 * installed, and the default handlers have to be back before it is closed.
 */
#include "UpdaterService.h"

#include "common/Errors.h"
#include "common/Trace.h"

#include <QEventLoop>
#include <QSocketNotifier>

#include <systemd/sd-daemon.h>

#include <csignal>
#include <exception>
#include <fcntl.h>
#include <new>
#include <sys/socket.h>
#include <unistd.h>

namespace Ostrel::App::Updater::UpdaterService {

namespace {

int g_signalPipe[2] = { -1, -1 };

void OnStopSignal(int)
{
    // A signal can land between a failed call and the reading of its errno, and write may change
    // that value.
    int saved = errno;
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

void Notify(const QString& state)
{
    ::sd_notify(0, state.toUtf8().constData());
}

struct Outcome {
    bool done = false;
    std::exception_ptr failure;
};

// Takes the worker by value, so its captures live in the coroutine frame while it runs. The
// outcome and the loop belong to the caller and must outlive the coroutine.
QCoro::Task<void> Supervise(Worker worker, CancellationToken token, Outcome* outcome, QEventLoop* loop)
{
    try {
        co_await worker(token);
    } catch (...) {
        outcome->failure = std::current_exception();
    }
    outcome->done = true;
    loop->quit();
}

} // namespace

int Run(Worker worker)
{
    if (qEnvironmentVariableIsEmpty("NOTIFY_SOCKET"))
        return NotUnderServiceManager;

    Notify(QStringLiteral("STATUS=Démarrage"));
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0) {
        Notify(QStringLiteral("STATUS=Service de mise à jour : signaux d'arrêt non reçus"));
        return WorkerFailed;
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    int result = 0;
    {
        CancellationTokenSource stopping;
        QSocketNotifier stopSignal(static_cast<qintptr>(g_signalPipe[0]), QSocketNotifier::Read);
        QObject::connect(&stopSignal, &QSocketNotifier::activated, [&] {
            char buffer[16];
            // The socket does not block, so reading ends once it is empty; bytes left behind would
            // wake the notifier again.
            while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
            }
            if (!stopping.IsCancellationRequested()) {
                Notify(QStringLiteral("STOPPING=1\nSTATUS=Arrêt"));
                stopping.Cancel();
            }
        });

        Notify(QStringLiteral("READY=1\nSTATUS=En service"));
        QEventLoop loop;
        Outcome outcome;
        auto supervisor = Supervise(std::move(worker), stopping.Token(), &outcome, &loop);
        // A worker that finishes without suspending has already called quit, which does nothing
        // before exec; entering the loop then would wait forever.
        if (!outcome.done)
            loop.exec();

        if (outcome.failure) {
            QString message;
            try {
                std::rethrow_exception(outcome.failure);
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const OperationCanceled& error) {
                message = ExceptionText(error);
            } catch (const std::exception& error) {
                message = ExceptionText(error);
            } catch (...) {
                message = QStringLiteral("unknown exception");
            }
            // One line: a line break would start another field of the notification.
            message.replace(u'\n', u' ');
            Trace(QStringLiteral("Service de mise à jour : ") + message);
            Notify(QStringLiteral("STOPPING=1\nSTATUS=Service de mise à jour : ") + message);
            result = WorkerFailed;
        } else {
            Notify(QStringLiteral("STOPPING=1\nSTATUS=Arrêté"));
        }
    }
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
    return result;
}

} // namespace Ostrel::App::Updater::UpdaterService
