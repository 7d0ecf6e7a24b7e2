/*
 * Reads, writes and hashes files through plain descriptors; interrupted calls are retried and
 * other failures become std::system_error.
 */
#include "DownloadFiles.h"

#include "App/Ostrel.App.Core/Hosting/FeedHttp.h"

#include <QCryptographicHash>

#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace Ostrel::App::Core::DownloadFiles {

void ThrowErrno(const char* what)
{
    // errno must still be that of the failed call, so nothing may run in between.
    throw std::system_error(errno, std::generic_category(), what);
}

void WriteAll(int fd, const QByteArray& chunk)
{
    const char* data = chunk.constData();
    qsizetype left = chunk.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno("write");
        }
        // Of 100 bytes with 60 written, the next pass starts at byte 60 with 40 left.
        data += written;
        left -= written;
    }
}

std::pair<qint64, QString> Measure(int fd)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(FeedHttp::CopyBufferBytes, Qt::Uninitialized);
    qint64 length = 0;
    for (;;) {
        // The offset comes from length, so the descriptor's own position neither matters nor
        // moves.
        const ssize_t n = ::pread(fd, buffer.data(), static_cast<size_t>(buffer.size()), length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno("read");
        }
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), n));
        length += n;
    }
    return { length, QString::fromLatin1(hash.result().toHex()) };
}

Descriptor::~Descriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace Ostrel::App::Core::DownloadFiles
