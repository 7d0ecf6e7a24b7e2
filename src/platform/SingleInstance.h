#pragma once

#include <QString>

#include <QByteArray>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

class QLockFile;

namespace Ostrel::Platform {

// One console per user session. The session's lock is a lock file in the
// user's runtime folder; a second start connects to the first console's local
// socket in the same folder, sends "activate" and gives way. Both live only in
// a folder of the user's own that nobody else may enter.
class SingleInstance {
public:
    static inline const QString ConsoleMutexName = QStringLiteral("Local\\Ostrel.App");
    static inline const QByteArray ActivationMessage = QByteArrayLiteral("activate");
    static constexpr int PipeTimeLimitMs = 2000;
    static constexpr int ListenerStopLimitMs = 1000;

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // A new object when this process took the session's lock; none when
    // another console holds it (that console has been signalled then).
    static std::unique_ptr<SingleInstance> TryAcquire(const QString& mutexName, const QString& pipeName);
    // "Ostrel.App." + user id + "." + session, sanitised.
    static QString DefaultPipeName();
    static QString PipeName(const QString& identity, const QString& session);
    // Every character but A-Z, a-z, 0-9, "-", "." and "_" becomes "_".
    static QString Sanitize(const QString& text);
    // XDG_SESSION_ID, else the display's name, else "0".
    static QString SessionId();
    // Never fails; gives up after the pipe time limit.
    static void SignalExistingInstance(const QString& pipeName);
    // Whether a live process holds the session's lock; creates nothing.
    static bool IsHeld(const QString& mutexName);

    // $XDG_RUNTIME_DIR when it is the user's own and closed to others, else
    // "run" in the per-user folder, made 0700; none when neither is safe.
    static std::optional<QString> RuntimeFolder();
    static QString LockPath(const QString& folder, const QString& mutexName);

    // The callback runs on the listener's thread for each valid message.
    void StartListening(std::function<void()> onActivate);
    void Dispose();

    const QString& PipeName() const { return m_pipeName; }
    // False when no safe folder was found: the console runs unguarded.
    bool HoldsLock() const;

private:
    struct Listener;
    SingleInstance(std::unique_ptr<QLockFile> lock, QString pipePath);

    std::unique_ptr<QLockFile> m_lock;
    QString m_pipeName;
    QString m_pipePath;
    std::shared_ptr<Listener> m_listener;
    std::atomic<int> m_disposed { 0 };
};

} // namespace Ostrel::Platform
