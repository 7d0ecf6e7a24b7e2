/*
 * Stores the language choice as a bare code in a small file and reads it back through
 * AppLanguage::FromTag, so Read returns the code of a recognised language rather than the raw file
 * text. A file that cannot be opened or recognised reads as no preference, while failures in Write
 * are thrown.
 */
#include "LanguagePreference.h"

#include "common/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <system_error>

namespace Ostrel::Localization {

std::optional<QString> LanguagePreference::Read(const QString& path)
{
    if (path.isEmpty())
        throw ArgumentError(QStringLiteral("path"), QStringLiteral("The path is empty."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // At most 64 bytes are read, so an unexpectedly large file costs no more than a small one.
    QByteArray head = file.read(64);
    const AppLanguage* language = AppLanguage::FromTag(QString::fromUtf8(head));
    if (!language)
        return std::nullopt;
    return language->Code();
}

void LanguagePreference::Write(const QString& path, const AppLanguage* language)
{
    if (path.isEmpty())
        throw ArgumentError(QStringLiteral("path"), QStringLiteral("The path is empty."));
    QFileInfo info(path);
    if (!language) {
        // exists() follows links and is false for a dangling one, so isSymLink() is needed to
        // remove that too.
        if (info.exists() || info.isSymLink()) {
            if (!QFile::remove(info.absoluteFilePath()))
                throw StorageError(EACCES, "language preference not removed");
        }
        return;
    }
    if (!QDir().mkpath(info.absolutePath()))
        throw StorageError(EACCES, "language preference folder not created");
    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw StorageError(EACCES, "language preference not written");
    QByteArray code = language->Code().toUtf8();
    // QFile buffers writes, so a full disk may show only at the flush.
    if (file.write(code) != code.size() || !file.flush())
        throw StorageError(EIO, "language preference not written");
}

} // namespace Ostrel::Localization
