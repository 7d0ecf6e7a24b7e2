/*
 * Owns file descriptors and checks who could have written to an open file or folder. The check
 * works on the descriptor, not on a path, so its answer concerns the very object the caller goes
 * on to read.
 */
#include "TrustedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ostrel::Platform {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        Reset();
        m_fd = other.Release();
    }
    return *this;
}

int FileDescriptor::Release() noexcept
{
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

void FileDescriptor::Reset() noexcept
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

Distrust CheckWrittenOnlyBy(int fd, uid_t owner, bool folder)
{
    // The first failed test names the reason. Mode 0664 gives OthersMayWrite, 0644 passes.
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return Distrust::Unreadable;
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
        return Distrust::WrongKind;
    if (info.st_uid != owner)
        return Distrust::OtherOwner;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return Distrust::OthersMayWrite;
    return Distrust::None;
}

int OpenFolderNoFollow(int parent, const char* name)
{
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace Ostrel::Platform
