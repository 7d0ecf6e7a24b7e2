#pragma once

#include "common/CancellationToken.h"

#include <QString>

#include <QCoroTask>

#include <chrono>

#include <sys/types.h>

namespace Ostrel::Platform {

// The console's "check now" request to the updater: a Unix datagram socket
// that the updater binds in a folder only the owner (root) may write, with
// mode 0622, so that any user may signal it and nobody else can take the
// signal. The datagrams carry nothing: requests that arrive between two waits
// stay pending and count as one.
class CheckRequestEvent {
public:
    static QString DefaultFolder() { return QStringLiteral("/run/tavrin"); }
    static QString SocketName() { return QStringLiteral("console-updater-check"); }
    static QString DefaultPath() { return DefaultFolder() + u'/' + SocketName(); }

    // The receiving end. Binds at once: makes the folder (0755) when missing,
    // refuses one that is not the owner's or that group or others may write, and
    // refuses a second receiver while this one lives (a lock file beside the
    // socket). Throws std::system_error.
    explicit CheckRequestEvent(QString folder = DefaultFolder(), uid_t owner = 0);
    ~CheckRequestEvent();
    CheckRequestEvent(const CheckRequestEvent&) = delete;
    CheckRequestEvent& operator=(const CheckRequestEvent&) = delete;

    const QString& Path() const { return m_path; }

    // True when a request arrived (or was pending) before the delay ran out,
    // false when it ran out; throws OperationCanceled when the token is
    // cancelled first. Every pending request is taken. Runs on the calling
    // thread's event loop.
    QCoro::Task<bool> WaitAsync(std::chrono::milliseconds delay, CancellationToken token);

    // The console's side: sends one request to an existing socket; false when
    // there is none (no updater) or it cannot be reached. Never creates one.
    static bool Signal(const QString& path = DefaultPath());

private:
    // Takes every pending datagram; true when there was one.
    bool Drain();

    QString m_path;
    int m_lockFd = -1;
    int m_socket = -1;
};

} // namespace Ostrel::Platform
