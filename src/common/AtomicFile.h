#pragma once

#include <QByteArray>
#include <QString>

namespace Ostrel::AtomicFile {

// Writes the bytes to a new, uniquely named temporary file in the target's
// folder, flushes it to disk, then renames it over the target. Creates the
// folder when missing. Throws std::system_error on failure; the old file then
// stays as it was. `mode` is the permission of the new file.
void Save(const QString& path, QByteArrayView bytes, unsigned mode = 0644);

// Writes every byte to the descriptor, retrying short writes and EINTR.
// Throws std::system_error on failure.
void WriteAll(int fd, QByteArrayView bytes);

// Same as Save, through the fixed temporary name `path` + ".tmp".
void SaveViaTmp(const QString& path, QByteArrayView bytes, unsigned mode = 0644);

} // namespace Ostrel::AtomicFile
