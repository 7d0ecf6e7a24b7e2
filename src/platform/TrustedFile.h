#pragma once

#include <sys/types.h>

namespace Ostrel::Platform {

// Closes a descriptor when the scope ends.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) noexcept : m_fd(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;

    int Get() const noexcept { return m_fd; }
    int Release() noexcept;
    bool Valid() const noexcept { return m_fd >= 0; }
    void Reset() noexcept;

private:
    int m_fd;
};

// Why an open file may hold what someone other than its expected owner wrote.
enum class Distrust {
    None,
    Unreadable,     // fstat failed
    WrongKind,      // not a folder, or not a regular file
    OtherOwner,
    OthersMayWrite, // its group or others may write it
};

// Only `owner` can have written what `fd` opens: a folder (`folder`) or a
// regular file that `owner` owns and that neither group nor others may write.
Distrust CheckWrittenOnlyBy(int fd, uid_t owner, bool folder);
inline bool WrittenOnlyBy(int fd, uid_t owner, bool folder)
{
    return CheckWrittenOnlyBy(fd, owner, folder) == Distrust::None;
}

// Opens the folder `name` in `parent` (AT_FDCWD: a path) for reading, never
// through a symbolic link as its last part (that fails with ELOOP or ENOTDIR).
int OpenFolderNoFollow(int parent, const char* name);

} // namespace Ostrel::Platform
