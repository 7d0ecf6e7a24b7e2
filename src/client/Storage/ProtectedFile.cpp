/*
 * Reads and writes one encrypted file, keeping a null QByteArray apart from an empty one to tell
 * "nothing" from "empty content". Reading goes from file bytes through the protector to plaintext.
 * Writing protects first, then fills a temporary file and renames it over the target.
 */
#include "ProtectedFile.h"

#include "common/AtomicFile.h"
#include "common/Errors.h"
#include "contracts/Crypto/CryptographicError.h"
#include "platform/DataProtection.h"
#include "platform/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace Ostrel::App::Core::Storage {

ProtectedFile::ProtectedFile(QString path, std::shared_ptr<IDataProtector> protector, QByteArray entropy)
    : m_path(std::move(path))
    , m_protector(std::move(protector))
    , m_entropy(std::move(entropy))
{
    if (m_path.isEmpty())
        throw ArgumentError(QStringLiteral("path"));
    if (!m_protector)
        throw ArgumentError(QStringLiteral("protector"));
}

QByteArray ProtectedFile::ReadPlain() const
{
    QByteArray protectedBytes;
    try {
        protectedBytes = Platform::PrivateFile::Read(m_path);
    } catch (const StorageError&) {
        return {};
    }
    try {
        QByteArray plain = m_protector->Unprotect(protectedBytes, m_entropy);
        // An empty plaintext must still read as something.
        if (plain.isNull())
            plain = QByteArray("");
        return plain;
    } catch (const Contracts::Crypto::CryptographicError&) {
        // The bytes cannot be opened with this key and entropy, so the file is dropped, unlike the
        // read failure above, which leaves it.
        Remove();
    } catch (const StorageError&) {
        // The key cannot be had now (its file refused): the file may open later.
    }
    return {};
}

void ProtectedFile::WritePlain(QByteArray plain) const
{
    const QFileInfo target(m_path);
    const QString folder = target.absolutePath();
    QByteArray protectedBytes;
    try {
        Platform::PrivateFile::CreateDirectory(folder);
        protectedBytes = m_protector->Protect(plain, m_entropy);
    } catch (...) {
        // The plaintext is wiped on the failure path as well, before the exception leaves.
        Platform::Cleanse(plain);
        throw;
    }
    Platform::Cleanse(plain);

    // The temporary file sits in the target's folder because a rename is atomic only within one
    // file system. The random id keeps concurrent writers apart: "session.dat" gives "session.",
    // 32 hex digits and ".tmp".
    const QString temporary = folder + u'/' + target.completeBaseName() + u'.'
        + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
    try {
        Platform::PrivateFile::NewFile file(temporary);
        file.Write(protectedBytes);
        // Flushed before the rename, so that after a crash the target's name does not point at
        // contents that never reached the disk.
        file.FlushToDisk();
        file.Close();
        AtomicFile::RenameDurably(QFile::encodeName(temporary), QFile::encodeName(target.absoluteFilePath()));
    } catch (...) {
        Platform::PrivateFile::Remove(temporary);
        throw;
    }
}

void ProtectedFile::Remove() const noexcept
{
    Platform::PrivateFile::Remove(m_path);
}

} // namespace Ostrel::App::Core::Storage
