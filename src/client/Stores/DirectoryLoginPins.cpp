/*
 * Remembers logins as hashes in a small JSON list that is read at first use and rewritten after
 * each change. The public methods take the lock, turn the login into a key with KeyOf and work on
 * the list from Keys(). A file that cannot be read or parsed counts as an empty list, and a failed
 * save leaves the list in memory as it is.
 */
#include "DirectoryLoginPins.h"

#include "client/Stores/UserDataFolder.h"
#include "common/AtomicFile.h"
#include "common/Errors.h"
#include "contracts/Json/JsonRead.h"
#include "contracts/Json/JsonWriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <system_error>

namespace Ostrel::Client {

namespace {

namespace Json = Contracts::Json;

// A SHA-256 hash has 32 bytes, which makes 64 hex digits.
constexpr qsizetype KeyLength = 64;

} // namespace

DirectoryLoginPins::DirectoryLoginPins(const std::optional<QString>& filePath, const QString& serverOrigin)
    : m_serverOrigin(serverOrigin)
{
    if (serverOrigin.isEmpty())
        throw ArgumentError(QStringLiteral("serverOrigin"));
    if (filePath) {
        // No path and an empty path differ: the first means memory only, the second is refused.
        if (filePath->isEmpty())
            throw ArgumentError(QStringLiteral("filePath"), QStringLiteral("The path is empty."));
        m_filePath = QFileInfo(*filePath).absoluteFilePath();
    }
}

QString DirectoryLoginPins::DefaultFilePath()
{
    return QDir(UserDataFolder()).filePath(QStringLiteral("directory-logins.json"));
}

bool DirectoryLoginPins::IsPinned(const QString& login)
{
    QMutexLocker lock(&m_lock);
    return Keys().contains(KeyOf(login));
}

void DirectoryLoginPins::Pin(const QString& login)
{
    // Held from the lookup to the save, so two threads cannot overwrite each other's change.
    // Keys() and SaveKeys() do not lock and count on the caller for it; QMutex is not recursive.
    QMutexLocker lock(&m_lock);
    const QString key = KeyOf(login);
    QList<QString>& keys = Keys();
    // Pinning again does not move a key to the end, so age counts from the first pin.
    if (keys.contains(key))
        return;
    keys.append(key);
    // The oldest keys go first: the 101st pin removes the one at the front.
    if (keys.size() > MaximumPins)
        keys.remove(0, keys.size() - MaximumPins);
    SaveKeys();
}

void DirectoryLoginPins::Forget(const QString& login)
{
    QMutexLocker lock(&m_lock);
    if (Keys().removeOne(KeyOf(login)))
        SaveKeys();
}

QString DirectoryLoginPins::KeyOf(const QString& login) const
{
    // The line break keeps origin and login apart, so "ab" with "c" and "a" with "bc" hash
    // differently. Trimming and lower case give " USER1 " and "user1" the same key.
    const QByteArray text = (m_serverOrigin + u'\n' + login.trimmed().toLower()).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

QList<QString>& DirectoryLoginPins::Keys()
{
    if (m_keys)
        return *m_keys;
    // Set before the file is touched, so every early return below leaves a valid empty list and
    // the file is not read again.
    m_keys.emplace();
    if (!m_filePath)
        return *m_keys;
    QFile file(*m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return *m_keys;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return *m_keys;
    auto document = Json::Parse(bytes);
    if (!document || !document->is_object())
        return *m_keys;
    const Json::json* logins = Json::MemberIgnoreCase(*document, "logins");
    if (!logins || !logins->is_array())
        return *m_keys;
    // Anything but a key-sized string is dropped; the rest stays in file order.
    for (const Json::json& entry : *logins) {
        auto key = Json::AsString(&entry);
        if (key && key->size() == KeyLength)
            m_keys->append(*key);
    }
    return *m_keys;
}

void DirectoryLoginPins::SaveKeys() const
{
    if (!m_filePath)
        return;
    Json::JsonWriter writer;
    writer.StartObject().Name(u"logins").StartArray();
    // Needs m_keys to be filled; Pin and Forget call Keys() before they come here.
    for (const QString& key : *m_keys)
        writer.String(key);
    writer.EndArray().EndObject();
    try {
        AtomicFile::SaveViaTmp(*m_filePath, writer.Bytes());
    } catch (const StorageError&) {
        // The pin still holds for this run.
    }
}

} // namespace Ostrel::Client
