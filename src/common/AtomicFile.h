#pragma once

#include <QByteArray>
#include <QString>

namespace Ostrel::AtomicFile {

// Writes the bytes to a new, uniquely named temporary file in the target's
// folder, flushes it to disk, renames it over the target and flushes the
// folder, so that a save that returned survives a power cut. Creates the
// folder when missing. Throws StorageError on failure; the old file then
// stays as it was. `mode` is the permission of the new file.
void Save(const QString& path, QByteArrayView bytes, unsigned mode = 0644);

// Writes every byte to the descriptor, retrying short writes and EINTR.
// Throws StorageError on failure.
void WriteAll(int fd, QByteArrayView bytes);

// Renames `from` over `to`, then flushes the folder of `to` to disk, so that
// the rename itself is durable. Throws StorageError (when the rename itself
// failed, `from` stays).
void RenameDurably(const QByteArray& from, const QByteArray& to);

// Flushes the folder that holds `path` (its entries: a new name, a rename) to disk.
void SyncFolderOf(const QByteArray& path);

// Same as Save, through the fixed temporary name `path` + ".tmp".
void SaveViaTmp(const QString& path, QByteArrayView bytes, unsigned mode = 0644);

} // namespace Ostrel::AtomicFile
