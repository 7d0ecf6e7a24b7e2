/*
 * Lets one console run per user and session: a lock file decides who came first, and a local
 * socket wakes that console. TryAcquire takes the lock or, when it is held, sends the activation
 * message and returns null. The holder then calls StartListening, whose thread accepts clients and
 * runs the callback. Both sides derive the paths from the same folder and name rules, so they must
 * pass equal names. Dispose sets the thread's stop flag and waits a limited time for it before
 * releasing the lock.
 */
#include "SingleInstance.h"

#include "common/Errors.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ostrel::Platform {

namespace {

// The user's own folder, closed to everyone else: nobody else can have made a
// lock or a socket in it.
bool IsPrivateFolder(const QString& path)
{
    // lstat judges the last name itself, so a symbolic link fails S_ISDIR even when it points to a
    // proper folder. Mode 0700 passes; 0750 fails, as 0750 & 077 leaves 050.
    struct stat info { };
    const QByteArray name = QFile::encodeName(path);
    return ::lstat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
        && (info.st_mode & 077) == 0;
}

std::optional<QString> FindRuntimeFolder(bool create)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(u'/') && IsPrivateFolder(runtime))
        return runtime;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return std::nullopt;
    const QString own = data + QStringLiteral("/Ostrel/run");
    // A separate mkdir makes the last folder so that it starts closed to others. Its result is
    // ignored: the folder may be there already, and IsPrivateFolder decides either way. A folder
    // with a wider mode is refused, not repaired.
    if (create && QDir().mkpath(data + QStringLiteral("/Ostrel")))
        ::mkdir(QFile::encodeName(own).constData(), 0700);
    if (IsPrivateFolder(own))
        return own;
    return std::nullopt;
}

bool IsAlive(qint64 pid)
{
    // Signal 0 just tests whether the process exists; EPERM means it does, under another user.
    // Zero and negative ids are kept out because kill takes them as process groups.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Only this user's processes may activate us, and we signal only theirs.
bool PeerIsThisUser(qintptr descriptor)
{
    // The kernel supplies these credentials, so the peer cannot choose them in its message.
    ucred credentials {};
    socklen_t length = sizeof credentials;
    return descriptor >= 0
        && ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0
        && credentials.uid == ::getuid();
}

bool HasLiveServer(const QString& path)
{
    QLocalSocket probe;
    probe.connectToServer(path, QIODevice::WriteOnly);
    const bool live = probe.waitForConnected(200);
    probe.abort();
    return live;
}

// Up to the message's length, or fewer when the client closes, stops or the time is up.
QByteArray ReadMessage(QLocalSocket& socket, const std::atomic<bool>& stop)
{
    const qsizetype wanted = SingleInstance::ActivationMessage.size();
    QByteArray received;
    QDeadlineTimer deadline(SingleInstance::PipeTimeLimitMs);
    while (received.size() < wanted && !stop.load()) {
        // Buffered bytes are taken before the state is looked at: a client may send its message
        // and close at once, and its data must still count.
        if (socket.bytesAvailable() > 0) {
            received += socket.read(wanted - received.size());
            continue;
        }
        if (socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired())
            break;
        // Slices of at most 100 ms let a stop request be noticed soon, even while a client stays
        // silent.
        socket.waitForReadyRead(static_cast<int>(std::min<qint64>(100, std::max<qint64>(1, deadline.remainingTime()))));
    }
    return received;
}

} // namespace

// Owned jointly by the object and the thread's function, so the stop flag outlives the object if a
// callback is still running.
struct SingleInstance::Listener {
    std::atomic<bool> stop { false };
    QThread* thread = nullptr;
};

// m_pipeName is declared before m_pipePath and so is initialised first, while pipePath still has
// its text. A null lock comes with an empty path.
SingleInstance::SingleInstance(std::unique_ptr<QLockFile> lock, QString pipePath)
    : m_lock(std::move(lock))
    , m_pipeName(QFileInfo(pipePath).fileName())
    , m_pipePath(std::move(pipePath))
{
}

SingleInstance::~SingleInstance()
{
    Dispose();
}

// Running it twice changes nothing, so TryAcquire may sanitise a name that PipeName has already
// treated. ":0" becomes "_0".
QString SingleInstance::Sanitize(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        const char16_t u = c.unicode();
        const bool kept = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-'
            || u == '.' || u == '_';
        if (!kept)
            c = u'_';
    }
    return result;
}

QString SingleInstance::SessionId()
{
    for (const char* name : { "XDG_SESSION_ID", "WAYLAND_DISPLAY", "DISPLAY" }) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return QStringLiteral("0");
}

// Identity "1000" and session "2" give "Ostrel.App.1000.2".
QString SingleInstance::PipeName(const QString& identity, const QString& session)
{
    return QStringLiteral("Ostrel.App.") + Sanitize(identity) + u'.' + Sanitize(session);
}

QString SingleInstance::DefaultPipeName()
{
    return PipeName(QString::number(::getuid()), SessionId());
}

std::optional<QString> SingleInstance::RuntimeFolder()
{
    return FindRuntimeFolder(true);
}

QString SingleInstance::LockPath(const QString& folder, const QString& mutexName)
{
    // The session is part of the name, so two sessions of one user have separate locks:
    // "Local\Ostrel.App" in session "2" gives "Local_Ostrel.App.2.lock". Slashes become "_" too,
    // which keeps the file inside the folder.
    return folder + u'/' + Sanitize(mutexName + u'.' + SessionId()) + QStringLiteral(".lock");
}

std::unique_ptr<SingleInstance> SingleInstance::TryAcquire(const QString& mutexName, const QString& pipeName)
{
    const auto folder = RuntimeFolder();
    if (!folder)
        return std::unique_ptr<SingleInstance>(new SingleInstance(nullptr, QString()));
    const QString lockPath = LockPath(*folder, mutexName);
    auto lock = std::make_unique<QLockFile>(lockPath);
    // Only the lock of a process that has died is taken over, never one by age.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return std::unique_ptr<SingleInstance>(
            new SingleInstance(std::move(lock), *folder + u'/' + Sanitize(pipeName)));
    const auto error = lock->error();
    // A permission error counts as a held lock when the file is there. Without the file, as with
    // other errors, the console starts with neither lock nor socket.
    if (error == QLockFile::LockFailedError || (error == QLockFile::PermissionError && QFileInfo::exists(lockPath))) {
        SignalExistingInstance(pipeName);
        return nullptr;
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(nullptr, QString()));
}

// Judges by the file's contents and does not try to lock, so it cannot get in the way of a console
// that is starting. What cannot be read or checked counts as held.
bool SingleInstance::IsHeld(const QString& mutexName)
{
    const auto folder = FindRuntimeFolder(false);
    if (!folder)
        return false;
    const QString lockPath = LockPath(*folder, mutexName);
    if (!QFileInfo::exists(lockPath))
        return false;
    QFile file(lockPath);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    file.close();
    QLockFile lock(lockPath);
    qint64 pid = 0;
    QString host;
    QString application;
    if (!lock.getLockInfo(&pid, &host, &application))
        return true;
    // A process id means nothing on another machine, so a foreign host's lock counts as held.
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return true;
    return IsAlive(pid);
}

void SingleInstance::SignalExistingInstance(const QString& pipeName)
{
    const auto folder = FindRuntimeFolder(false);
    if (!folder)
        return;
    QLocalSocket socket;
    socket.connectToServer(*folder + u'/' + Sanitize(pipeName), QIODevice::WriteOnly);
    // The server's user is checked before anything is sent. The three waits here have their own
    // limit of 2000 ms, so the worst case is about 6 s.
    if (!socket.waitForConnected(PipeTimeLimitMs) || !PeerIsThisUser(socket.socketDescriptor())) {
        socket.abort();
        return;
    }
    socket.write(ActivationMessage);
    socket.waitForBytesWritten(PipeTimeLimitMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(PipeTimeLimitMs);
}

bool SingleInstance::HoldsLock() const
{
    return m_lock != nullptr;
}

void SingleInstance::StartListening(std::function<void()> onActivate)
{
    if (!onActivate)
        throw ArgumentError(QStringLiteral("onActivate"));
    // Repeated calls, calls after Dispose and calls without a lock do nothing.
    if (m_listener || m_disposed.load() || m_pipePath.isEmpty())
        return;
    auto listener = std::make_shared<Listener>();
    const QString path = m_pipePath;
    // Server and clients are made inside the thread because Qt sockets belong to the thread that
    // creates them. It runs no event loop, hence the blocking waits. The function holds copies and
    // does not touch the SingleInstance object.
    listener->thread = QThread::create([listener, path, onActivate = std::move(onActivate)] {
        QLocalServer server;
        server.setSocketOptions(QLocalServer::UserAccessOption);
        server.setMaxPendingConnections(1);
        if (!server.listen(path)) {
            // A socket left by a console that died; a live one keeps its name.
            if (server.serverError() != QAbstractSocket::AddressInUseError || HasLiveServer(path))
                return;
            QLocalServer::removeServer(path);
            if (!server.listen(path))
                return;
        }
        while (!listener->stop.load()) {
            bool timedOut = false;
            if (!server.waitForNewConnection(100, &timedOut)) {
                // A failure that is not a time-out may return at once; the pause keeps a lasting
                // error from spinning the loop.
                if (!timedOut)
                    QThread::msleep(100);
                continue;
            }
            std::unique_ptr<QLocalSocket> client(server.nextPendingConnection());
            if (!client)
                continue;
            // The flag is read again right before the callback, as reading the message can take up
            // to 2 s and Dispose may have run meanwhile.
            if (PeerIsThisUser(client->socketDescriptor()) && ReadMessage(*client, listener->stop) == ActivationMessage
                && !listener->stop.load())
                onActivate();
            client->abort();
        }
        server.close();
    });
    listener->thread->setObjectName(QStringLiteral("ostrel-activation"));
    m_listener = listener;
    listener->thread->start();
}

void SingleInstance::Dispose()
{
    // The exchange lets one caller through, so the destructor may follow an explicit Dispose.
    if (m_disposed.exchange(1) != 0)
        return;
    if (m_listener) {
        m_listener->stop.store(true);
        QThread* thread = m_listener->thread;
        // Dispose was called from the callback. A thread cannot wait for itself, so its object is
        // deleted after it has finished.
        if (thread == QThread::currentThread()) {
            QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        } else if (thread->wait(QDeadlineTimer(ListenerStopLimitMs))) {
            delete thread;
        } else {
            // Still in the callback: it ends on its own and is deleted then.
            QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
            // The thread may have ended between the time-out and the connect, so that finished was
            // emitted before the connection existed. Asking twice still deletes once.
            if (thread->isFinished())
                thread->deleteLater();
        }
        m_listener->thread = nullptr;
        m_listener.reset();
    }
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}

} // namespace Ostrel::Platform
