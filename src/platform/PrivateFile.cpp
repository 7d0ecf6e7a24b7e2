/*
 * Creates folders and files that are closed to other users, and checks owner and mode again before
 * reading one back. A new file is written through NewFile: Write, then FlushToDisk, then Close,
 * after which the first two fail with EBADF. Failures are thrown as StorageError with the errno
 * value, while Remove just returns false.
 */
#include "PrivateFile.h"

#include "common/AtomicFile.h"
#include "common/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace Ostrel::Platform::PrivateFile {

namespace {

[[noreturn]] void Fail(const char* what, int error)
{
    throw StorageError(error, what);
}

QByteArray NativePath(const QString& path)
{
    if (path.isEmpty())
        Fail("empty path", ENOENT);
    return QFile::encodeName(path);
}

} // namespace

void CreateDirectory(const QString& path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString current;
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        current += u'/' + part;
        const QByteArray native = QFile::encodeName(current);
        // Folders already there are accepted with the mode they have.
        if (::mkdir(native.constData(), 0700) == 0 || errno == EEXIST)
            continue;
        Fail("mkdir", errno);
    }
    struct stat info {};
    // EEXIST above is also what a plain file gives, so the last part is checked to be a folder.
    if (::stat(QFile::encodeName(absolute).constData(), &info) != 0)
        Fail("stat", errno);
    if (!S_ISDIR(info.st_mode))
        Fail("not a folder", ENOTDIR);
}

QByteArray Read(const QString& path)
{
    const QByteArray native = NativePath(path);
    int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        Fail("open", errno == ELOOP ? EACCES : errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    // Asks about the open descriptor, not the path, so the file checked is the file read.
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        Fail("fstat", errno);
    if (!S_ISREG(info.st_mode))
        Fail("not a regular file", EACCES);
    if (info.st_uid != ::geteuid())
        Fail("file of another user", EACCES);
    // Mode 0640 leaves 040 under the mask and is refused; 0600 leaves 0.
    if ((info.st_mode & 077) != 0)
        Fail("file open to other users", EACCES);

    // One byte more than the size, so that the end shows without growing the
    // buffer (growing would leave a copy of a key behind).
    QByteArray bytes;
    // For 32 bytes the buffer has 33: one read fills 32, and the next returns 0 with room to
    // spare.
    bytes.resize(static_cast<qsizetype>(info.st_size) + 1);
    qsizetype done = 0;
    for (;;) {
        // Reached only if the file has grown since fstat.
        if (done == bytes.size())
            bytes.resize(bytes.size() + 4096);
        ssize_t n = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, as later calls may change errno.
            int error = errno;
            OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
            Fail("read", error);
        }
        if (n == 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

bool Remove(const QString& path) noexcept
{
    if (path.isEmpty())
        return false;
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

NewFile::NewFile(const QString& path)
{
    const QByteArray native = NativePath(path);
    m_fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (m_fd < 0)
        Fail("open", errno);
    // The umask can only narrow the mode; make it exactly 0600 all the same.
    ::fchmod(m_fd, 0600);
}

// A close error is lost here; call Close to learn of it. The file itself stays.
NewFile::~NewFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void NewFile::Write(QByteArrayView bytes)
{
    if (m_fd < 0)
        Fail("write", EBADF);
    AtomicFile::WriteAll(m_fd, bytes);
}

void NewFile::FlushToDisk()
{
    if (m_fd < 0)
        Fail("fsync", EBADF);
    if (::fsync(m_fd) != 0)
        Fail("fsync", errno);
}

void NewFile::Close()
{
    if (m_fd < 0)
        return;
    int fd = m_fd;
    // Cleared before the close, so the destructor does not repeat it even when it fails.
    m_fd = -1;
    if (::close(fd) != 0)
        Fail("close", errno);
}

} // namespace Ostrel::Platform::PrivateFile
