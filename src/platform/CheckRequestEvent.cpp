/*
 * Carries a "something was requested" signal between processes over a Unix datagram socket. The
 * constructor checks the folder, takes an exclusive lock, clears a leftover socket and binds, in
 * that order, because removing the old socket is justified by holding the lock. Waiting first
 * empties the queue, then lets socket, timer and cancellation compete to complete one shared
 * completion, and the recorded outcome decides the result. The sender uses a short-lived socket of
 * its own and does not block.
 */
#include "CheckRequestEvent.h"

#include "common/Errors.h"
#include "common/Tasks.h"
#include "platform/TrustedFile.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace Ostrel::Platform {

namespace {

[[noreturn]] void Fail(const char* what, int error)
{
    throw std::system_error(error, std::generic_category(), what);
}

// The path must leave room for the terminating zero: with Linux's 108-byte sun_path, 107 bytes fit
// and 108 are refused. The length is that of the encoded name, which can exceed the QString's
// length when it has accented letters.
bool FillAddress(const QString& path, sockaddr_un& address)
{
    QByteArray native = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (native.isEmpty() || native.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
    return true;
}

// The folder must be the owner's alone, or someone else could swap the socket.
void CheckFolder(const QByteArray& folder, uid_t owner)
{
    // The mode given to mkdir is reduced by the umask, so chmod sets it again. A folder that
    // existed already keeps its mode and has to pass the check below.
    if (::mkdir(folder.constData(), 0755) == 0)
        ::chmod(folder.constData(), 0755);
    else if (errno != EEXIST)
        Fail("mkdir", errno);
    // A link or a non-folder at this name is reported as EACCES, like a folder with the wrong
    // owner or mode.
    FileDescriptor fd(OpenFolderNoFollow(AT_FDCWD, folder.constData()));
    if (!fd.Valid())
        Fail("open folder", errno == ELOOP || errno == ENOTDIR ? EACCES : errno);
    if (!WrittenOnlyBy(fd.Get(), owner, true))
        Fail("check-request folder not trusted", EACCES);
}

} // namespace

CheckRequestEvent::CheckRequestEvent(QString folder, uid_t owner)
{
    if (folder.isEmpty())
        throw ArgumentError(QStringLiteral("folder"));
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    m_path = folder + u'/' + SocketName();
    QByteArray nativeFolder = QFile::encodeName(folder);
    CheckFolder(nativeFolder, owner);

    sockaddr_un address {};
    if (!FillAddress(m_path, address))
        Fail("socket path too long", ENAMETOOLONG);

    QByteArray lockPath = QFile::encodeName(m_path + QStringLiteral(".lock"));
    // The lock file is separate from the socket because the socket's name is removed and made anew
    // at each start. The descriptor stays open for the object's lifetime, since closing it gives
    // up the lock.
    m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_lockFd < 0)
        Fail("open lock", errno);
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may change errno. The descriptors are closed by hand on each
        // failure here because a constructor that throws does not get its destructor run.
        int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(m_lockFd);
        m_lockFd = -1;
        Fail("another receiver holds the check-request socket", error);
    }

    // Holding the lock, anything left at the socket's name is a previous run's.
    struct stat old {};
    // bind fails with EADDRINUSE when the name exists, even if no process listens there. lstat
    // looks at a link itself, not its target.
    if (::lstat(address.sun_path, &old) == 0 && !S_ISDIR(old.st_mode))
        ::unlink(address.sun_path);

    m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_socket < 0) {
        int error = errno;
        ::close(m_lockFd);
        m_lockFd = -1;
        Fail("socket", error);
    }
    // bind creates the socket file under the umask; chmod then gives group and others the write
    // permission that sending to it requires.
    if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::chmod(address.sun_path, 0622) != 0) {
        int error = errno;
        ::unlink(address.sun_path);
        ::close(m_socket);
        ::close(m_lockFd);
        m_socket = m_lockFd = -1;
        Fail("bind", error);
    }
}

CheckRequestEvent::~CheckRequestEvent()
{
    // The name is removed while the lock is still held. Released earlier, the lock could go to a
    // new receiver whose fresh socket this unlink would then delete.
    if (m_socket >= 0) {
        ::unlink(QFile::encodeName(m_path).constData());
        ::close(m_socket);
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool CheckRequestEvent::Drain()
{
    bool any = false;
    char buffer[64];
    for (;;) {
        ssize_t n = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
        // Zero counts too: an empty datagram is still a request. Content beyond the buffer is cut
        // off, which is harmless as the bytes are not read.
        if (n >= 0) {
            any = true;
            continue;
        }
        if (errno == EINTR)
            continue;
        return any;
    }
}

QCoro::Task<bool> CheckRequestEvent::WaitAsync(std::chrono::milliseconds delay, CancellationToken token)
{
    // Cancellation is tested before draining, so a token already cancelled leaves pending requests
    // in the queue.
    token.ThrowIfCancellationRequested();
    if (Drain())
        co_return true;

    enum class Outcome { Waiting, Signalled, Elapsed };
    auto completion = std::make_unique<Detail::Completion>();
    Outcome outcome = Outcome::Waiting;
    auto finish = [&](Outcome how) {
        // The first event wins. If the completion is already done without an outcome, cancellation
        // came first and the outcome stays Waiting, which leads to the throw at the end.
        if (outcome == Outcome::Waiting && !completion->IsDone())
            outcome = how;
        completion->Complete();
    };
    QSocketNotifier notifier(static_cast<qintptr>(m_socket), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, completion.get(), [&] { finish(Outcome::Signalled); });
    QTimer timer;
    timer.setSingleShot(true);
    // Hours-long waits: a coarse timer could be minutes late.
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, completion.get(), [&] { finish(Outcome::Elapsed); });
    timer.start(std::max(delay, std::chrono::milliseconds(0)));
    {
        // The inner scope ends the registration before the completion it points to is destroyed.
        auto registration = token.Register([c = completion.get()] { c->PostComplete(); });
        if (!completion->IsDone())
            co_await qCoro(completion.get(), &Detail::Completion::completed);
    }
    notifier.setEnabled(false);
    timer.stop();
    switch (outcome) {
    case Outcome::Signalled:
        // The notifier reports that the socket is readable but consumes nothing; without this the
        // same requests would satisfy the next wait as well.
        Drain();
        co_return true;
    case Outcome::Elapsed:
        // A request that came with the time-out stays pending for the next wait.
        co_return false;
    case Outcome::Waiting:
        break;
    }
    throw OperationCanceled();
}

bool CheckRequestEvent::Signal(const QString& path)
{
    sockaddr_un address {};
    if (!FillAddress(path, address))
        return false;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const char request = 1;
    ssize_t sent = ::sendto(fd, &request, 1, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                            sizeof address);
    // Read before close can overwrite it.
    int error = errno;
    ::close(fd);
    // A full queue means requests are pending already: this one counts as them.
    return sent == 1 || (sent < 0 && (error == EAGAIN || error == EWOULDBLOCK));
}

} // namespace Ostrel::Platform
