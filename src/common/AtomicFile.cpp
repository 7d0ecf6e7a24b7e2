#include "AtomicFile.h"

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
    throw std::system_error(error, std::generic_category(), what);
}

QByteArray PrepareFolder(const QString& path)
{
    if (path.isEmpty())
        throw std::invalid_argument("empty path");
    QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    return QFile::encodeName(info.absoluteFilePath());
}

void Finish(int fd, const QByteArray& temp, const QByteArray& target, QByteArrayView bytes)
{
    try {
        WriteAll(fd, bytes);
        if (::fsync(fd) != 0)
            Fail("fsync", errno);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.constData());
        throw;
    }
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temp.constData());
        Fail("close", error);
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        int error = errno;
        ::unlink(temp.constData());
        Fail("rename", error);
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
        data += n;
        left -= n;
    }
}

void Save(const QString& path, QByteArrayView bytes, unsigned mode)
{
    QByteArray target = PrepareFolder(path);
    QByteArray temp = target + ".XXXXXX";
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
    int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        Fail("open", errno);
    Finish(fd, temp, target, bytes);
}

} // namespace Ostrel::AtomicFile
