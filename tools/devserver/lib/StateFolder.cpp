/*
 * Keeps files in one private folder that is opened once and then reached only through its
 * descriptor. Open makes the folder if needed and checks owner and mode on the open descriptor, so
 * what was checked is what is used. Read and Write take names within that folder and work relative
 * to the descriptor; the stored path serves for messages. A failure comes back as an empty or
 * false result with its reason in the error argument.
 */
#include "StateFolder.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DevServer {

namespace {

// Reads errno, so it must be called straight after the failed call, before another one overwrites
// it.
QString Reason(const QString& what)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// One write may take fewer bytes than asked. With 10000 bytes of which the first call takes 4096,
// the next starts at offset 4096 with 5904 left. Empty content succeeds without a call.
bool WriteAll(int descriptor, const QByteArray& content)
{
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t written = ::write(descriptor, content.constData() + done, static_cast<size_t>(content.size() - done));
        // A signal came before any byte was taken, so the same range is tried again.
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, or the loop would never advance.
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

StateFolder::StateFolder(QString path, int descriptor)
    : m_path(std::move(path))
    , m_descriptor(descriptor)
{
}

StateFolder::~StateFolder()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

std::unique_ptr<StateFolder> StateFolder::Open(const QString& path, QString& error)
{
    // Cleaning also drops a trailing slash, with which the open below would go through a link in
    // spite of O_NOFOLLOW.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QByteArray native = QFile::encodeName(absolute);
    const QString parent = QFileInfo(absolute).path();
    if (!QDir().mkpath(parent)) {
        error = QStringLiteral("cannot make %1").arg(parent);
        return nullptr;
    }
    // The folder itself is made apart from its parents so that it is private from its first
    // moment. An existing entry is no error yet; the checks below decide whether it will do.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        error = Reason(QStringLiteral("cannot make %1").arg(absolute));
        return nullptr;
    }
    const int descriptor = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        // Which of the two codes a link gives depends on the flags and the platform, so both share
        // one message.
        error = errno == ELOOP || errno == ENOTDIR ? QStringLiteral("%1 is a link or not a folder").arg(absolute)
                                                   : Reason(QStringLiteral("cannot open %1").arg(absolute));
        return nullptr;
    }
    // From here the object owns the descriptor, and each early return closes it through the
    // destructor. The constructor is private, so make_unique cannot be used.
    std::unique_ptr<StateFolder> folder(new StateFolder(absolute, descriptor));
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        error = Reason(QStringLiteral("cannot read %1").arg(absolute));
        return nullptr;
    }
    if (info.st_uid != ::geteuid()) {
        error = QStringLiteral("%1 belongs to another user").arg(absolute);
        return nullptr;
    }
    // A folder of the user's made by hand may be open to others; it holds secrets.
    if ((info.st_mode & 07777) != 0700 && ::fchmod(descriptor, 0700) != 0) {
        error = Reason(QStringLiteral("cannot restrict %1").arg(absolute));
        return nullptr;
    }
    return folder;
}

std::optional<QByteArray> StateFolder::Read(const QString& name, QString& error) const
{
    const QString shown = m_path + QLatin1Char('/') + name;
    // O_NONBLOCK keeps the open from waiting on a named pipe with no writer; the plain-file check
    // below then refuses it.
    const int descriptor = ::openat(m_descriptor, QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        if (errno == ENOENT)
            return QByteArray();
        error = errno == ELOOP ? QStringLiteral("%1 is a link").arg(shown) : Reason(QStringLiteral("cannot open %1").arg(shown));
        return std::nullopt;
    }
    struct stat info {};
    // Stays empty through each failing branch, so all of them share the one close at the end.
    std::optional<QByteArray> content;
    if (::fstat(descriptor, &info) != 0) {
        error = Reason(QStringLiteral("cannot read %1").arg(shown));
    } else if (!S_ISREG(info.st_mode)) {
        error = QStringLiteral("%1 is not a plain file").arg(shown);
    } else if (info.st_uid != ::geteuid()) {
        error = QStringLiteral("%1 belongs to another user").arg(shown);
    } else if (info.st_size > MaxFileBytes) {
        error = QStringLiteral("%1 is larger than %2 bytes").arg(shown).arg(MaxFileBytes);
    } else {
        // Sized from fstat, so bytes appended later are not read. If the file shrinks meanwhile,
        // say from 100 to 60 bytes, the read ends early and the truncate below leaves 60.
        QByteArray bytes(static_cast<qsizetype>(info.st_size), Qt::Uninitialized);
        qsizetype done = 0;
        bool failed = false;
        while (done < bytes.size()) {
            const ssize_t got = ::read(descriptor, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                failed = got < 0;
                break;
            }
            done += got;
        }
        if (failed) {
            error = Reason(QStringLiteral("cannot read %1").arg(shown));
        } else {
            bytes.truncate(done);
            content = bytes;
        }
    }
    ::close(descriptor);
    return content;
}

// The new content goes to a second file and reaches the disk before the rename, so the name leads
// to either the old content or the whole new one. The temporary name is fixed per file: calls for
// the same name must not overlap.
bool StateFolder::Write(const QString& name, const QByteArray& content, QString& error) const
{
    const QByteArray target = QFile::encodeName(name);
    const QByteArray temporary = target + ".tmp";
    // A server stopped in the middle leaves its temporary file; it is ours to replace.
    ::unlinkat(m_descriptor, temporary.constData(), 0);
    const int descriptor = ::openat(m_descriptor, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        error = Reason(QStringLiteral("cannot write %1/%2").arg(m_path, QString::fromLocal8Bit(temporary)));
        return false;
    }
    const bool written = WriteAll(descriptor, content) && ::fsync(descriptor) == 0;
    // The close may change errno, which the message below still needs.
    const int savedErrno = errno;
    ::close(descriptor);
    if (!written) {
        errno = savedErrno;
        error = Reason(QStringLiteral("cannot write %1/%2").arg(m_path, QString::fromLocal8Bit(temporary)));
        ::unlinkat(m_descriptor, temporary.constData(), 0);
        return false;
    }
    if (::renameat(m_descriptor, temporary.constData(), m_descriptor, target.constData()) != 0) {
        error = Reason(QStringLiteral("cannot replace %1/%2").arg(m_path, name));
        ::unlinkat(m_descriptor, temporary.constData(), 0);
        return false;
    }
    ::fsync(m_descriptor);
    // The rename has already taken effect, so the result of syncing the folder does not alter the
    // answer.
    return true;
}

} // namespace DevServer
