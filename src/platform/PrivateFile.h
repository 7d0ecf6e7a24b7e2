#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace Ostrel::Platform {

// Files that only their owner may read: created 0600 in folders created 0700.
// Failures are StorageError; a file that others could read or replace,
// or that belongs to another user, is refused with permission_denied.
namespace PrivateFile {

// Creates the folder and its missing parents, each with mode 0700.
void CreateDirectory(const QString& path);

// Reads a whole file of the user's own. A symbolic link, a file that is not
// regular, one of another owner or one with any group or other permission is
// refused.
QByteArray Read(const QString& path);

// Deletes a file; returns false when it could not (missing included).
bool Remove(const QString& path) noexcept;

// A file created new (O_CREAT | O_EXCL | O_NOFOLLOW), mode 0600, write only.
class NewFile {
public:
    explicit NewFile(const QString& path);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    void Write(QByteArrayView bytes);
    // Flushes the written bytes through to the disk.
    void FlushToDisk();
    void Close();

private:
    int m_fd = -1;
};

} // namespace PrivateFile

} // namespace Ostrel::Platform
