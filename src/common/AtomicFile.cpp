/*
 * Replaces files so that a reader of the target finds the old content or the new, not a
 * half-written mix. Save and SaveViaTmp differ in how they open the temporary file; Finish then
 * writes, flushes, closes and renames it. The temporary file lies beside the target because rename
 * cannot cross file systems.
 */
#include "AtomicFile.h"

#include "common/Errors.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace Ostrel::AtomicFile {

namespace {

[[noreturn]] void Fail(const char* what, int error)
{
    throw StorageError(error, what);
}

QByteArray PrepareFolder(const QString& path)
{
    if (path.isEmpty())
        throw std::invalid_argument("empty path");
    QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    return QFile::encodeName(info.absoluteFilePath());
}

// Takes over the descriptor and closes it on success and failure alike; callers must not use it
// afterwards.
void Finish(int fd, const QByteArray& temp, const QByteArray& target, QByteArrayView bytes)
{
    try {
        WriteAll(fd, bytes);
        // Comes before the rename, so that the target's name does not reach data still missing
        // from the disk.
        if (::fsync(fd) != 0)
            Fail("fsync", errno);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.constData());
        throw;
    }
    if (::close(fd) != 0) {
        // Saved first because unlink may overwrite errno.
        int error = errno;
        ::unlink(temp.constData());
        Fail("close", error);
    }
    try {
        RenameDurably(temp, target);
    } catch (...) {
        ::unlink(temp.constData());
        throw;
    }
}

} // namespace

void WriteAll(int fd, QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail("write", errno);
        }
        // After a short write of 4 out of 10 bytes, the next round writes the remaining 6.
        data += n;
        left -= n;
    }
}

void RenameDurably(const QByteArray& from, const QByteArray& to)
{
    if (::rename(from.constData(), to.constData()) != 0)
        Fail("rename", errno);
    SyncFolderOf(to);
}

void SyncFolderOf(const QByteArray& path)
{
    QByteArray folder = path;
    const qsizetype slash = folder.lastIndexOf('/');
    // "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".".
    folder = slash > 0 ? folder.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        Fail("open folder", errno);
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    // Some file systems cannot flush a folder; the rename stands all the same.
    if (synced != 0 && error != EINVAL && error != EROFS)
        Fail("fsync folder", error);
}

void Save(const QString& path, QByteArrayView bytes, unsigned mode)
{
    QByteArray target = PrepareFolder(path);
    QByteArray temp = target + ".XXXXXX";
    // Fills in the X characters inside temp itself, so temp holds the real name afterwards.
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        Fail("mkostemp", errno);
    ::fchmod(fd, mode);
    Finish(fd, temp, target, bytes);
}

void SaveViaTmp(const QString& path, QByteArrayView bytes, unsigned mode)
{
    QByteArray target = PrepareFolder(path);
    QByteArray temp = target + ".tmp";
    // Truncation clears a leftover from an interrupted save, and a symbolic link at this name
    // makes the open fail.
    int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        Fail("open", errno);
    Finish(fd, temp, target, bytes);
}

} // namespace Ostrel::AtomicFile
