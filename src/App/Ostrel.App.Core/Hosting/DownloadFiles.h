#pragma once

#include <QByteArray>
#include <QString>

#include <utility>

// The file steps the update downloads share: plain descriptors, so that the
// package is opened without following links and stays open while it is checked.
namespace Ostrel::App::Core::DownloadFiles {

// Throws std::system_error for the current errno.
[[noreturn]] void ThrowErrno(const char* what);

// Writes the whole chunk, across short writes and interruptions.
void WriteAll(int fd, const QByteArray& chunk);

// Length and SHA-256 (lower-case hex) of the file behind the descriptor.
std::pair<qint64, QString> Measure(int fd);

// Closes its descriptor unless released.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

} // namespace Ostrel::App::Core::DownloadFiles
