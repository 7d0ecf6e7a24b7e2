#include "ChatHistoryStore.h"

#include "client/Storage/PrivateFiles.h"
#include "client/Stores/UserDataFolder.h"
#include "common/Errors.h"
#include "contracts/Crypto/CryptographicError.h"
#include "contracts/Json/JsonRead.h"
#include "platform/DataProtection.h"
#include "platform/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace Ostrel::Client {

using Contracts::App::ChatMessageDto;
namespace Storage = App::Core::Storage;

namespace {

QString IdText(const QUuid& id)
{
    return id.toString(QUuid::Id128);
}

// The 32-digit form, either letter case; nothing for any other text.
std::optional<QUuid> ParseId128(QStringView text)
{
    if (text.size() != 32)
        return std::nullopt;
    for (QChar c : text) {
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex)
            return std::nullopt;
    }
    const QString digits = text.toString();
    const QString hyphenated = digits.mid(0, 8) + u'-' + digits.mid(8, 4) + u'-' + digits.mid(12, 4) + u'-'
        + digits.mid(16, 4) + u'-' + digits.mid(20, 12);
    QUuid id = QUuid::fromString(hyphenated);
    if (id.isNull() && hyphenated != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

class NoChatHistoryStore : public IChatHistoryStore {
public:
    QList<ChatMessageDto> Load(const QUuid&) override { return {}; }
    void Save(const QUuid&, const QList<ChatMessageDto>&) override {}
    void DeleteAllExcept(const QSet<QUuid>&) override {}
};

} // namespace

ProtectedChatHistoryStore::ProtectedChatHistoryStore(const QString& directory,
                                                     std::shared_ptr<Storage::IDataProtector> protector)
    : m_protector(std::move(protector))
{
    if (directory.isEmpty())
        throw ArgumentError(QStringLiteral("directory"));
    if (!m_protector)
        throw ArgumentError(QStringLiteral("protector"));
    m_directory = QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
}

QString ProtectedChatHistoryStore::DefaultDirectory(const QUuid& accountId)
{
    return UserDataFolder() + QStringLiteral("/Discussions/") + IdText(accountId);
}

QByteArray ProtectedChatHistoryStore::Entropy(const QUuid& requestId)
{
    QByteArray entropy(EntropyLabel, sizeof(EntropyLabel) - 1);
    auto little = [&entropy](quint64 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            entropy.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    little(requestId.data1, 4);
    little(requestId.data2, 2);
    little(requestId.data3, 2);
    entropy.append(reinterpret_cast<const char*>(requestId.data4), 8);
    return entropy;
}

void ProtectedChatHistoryStore::TryDelete(const QString& path) noexcept
{
    Platform::PrivateFile::Remove(path);
}

QString ProtectedChatHistoryStore::PathOf(const QUuid& requestId) const
{
    return m_directory + u'/' + IdText(requestId) + QStringLiteral(".dat");
}

QList<ChatMessageDto> ProtectedChatHistoryStore::Load(const QUuid& requestId)
{
    const QString path = PathOf(requestId);
    QByteArray protectedBytes;
    try {
        protectedBytes = Platform::PrivateFile::Read(path);
    } catch (const std::system_error&) {
        // Missing, unreadable, or refused (another owner, open to others): left alone.
        return {};
    }

    QByteArray plain;
    try {
        plain = m_protector->Unprotect(protectedBytes, Entropy(requestId));
    } catch (const Contracts::Crypto::CryptographicError&) {
        TryDelete(path);
        return {};
    }
    auto file = Contracts::Records::FromJson<HistoryFile>(plain);
    Platform::Cleanse(plain);
    if (!file || file->Version != 1 || !file->Messages || file->RequestId != requestId) {
        TryDelete(path);
        return {};
    }

    QList<ChatMessageDto> messages;
    for (const auto& message : *file->Messages) {
        if (message && message->RequestId == requestId)
            messages.append(*message);
    }
    if (messages.size() > MaximumMessages)
        messages.remove(0, messages.size() - MaximumMessages);
    return messages;
}

void ProtectedChatHistoryStore::Save(const QUuid& requestId, const QList<ChatMessageDto>& messages)
{
    const QString path = PathOf(requestId);
    if (messages.isEmpty()) {
        TryDelete(path);
        return;
    }
    Storage::PrivateFiles::CreateDirectory(m_directory);

    QList<std::optional<ChatMessageDto>> kept;
    const qsizetype first = std::max<qsizetype>(0, messages.size() - MaximumMessages);
    kept.reserve(messages.size() - first);
    for (qsizetype i = first; i < messages.size(); ++i)
        kept.append(messages[i]);
    QByteArray plain = Contracts::Records::ToJson(HistoryFile{ 1, requestId, std::move(kept) });
    QByteArray protectedBytes;
    try {
        protectedBytes = m_protector->Protect(plain, Entropy(requestId));
    } catch (...) {
        Platform::Cleanse(plain);
        throw;
    }
    Platform::Cleanse(plain);

    const QString temporary =
        m_directory + u'/' + IdText(requestId) + u'.' + IdText(QUuid::createUuid()) + QStringLiteral(".tmp");
    try {
        auto file = Storage::PrivateFiles::CreateNew(temporary);
        file->Write(protectedBytes);
        file->FlushToDisk();
        file->Close();
        if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
            throw std::system_error(errno, std::generic_category(), "rename");
    } catch (...) {
        TryDelete(temporary);
        throw;
    }
}

void ProtectedChatHistoryStore::DeleteAllExcept(const QSet<QUuid>& openRequests)
{
    // A missing or unreadable folder lists nothing.
    const QFileInfoList entries =
        QDir(m_directory).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.endsWith(QStringLiteral(".dat"), Qt::CaseInsensitive)) {
            auto id = ParseId128(QStringView(name).chopped(4));
            if (id && openRequests.contains(*id))
                continue;
        }
        TryDelete(entry.absoluteFilePath());
    }
}

std::shared_ptr<IChatHistoryStore> ChatHistoryStores::CreateDefault(const QUuid& accountId)
{
    auto protector = Storage::DataProtectors::Default();
    if (!protector)
        return None();
    return std::make_shared<ProtectedChatHistoryStore>(ProtectedChatHistoryStore::DefaultDirectory(accountId),
                                                       std::move(protector));
}

void ChatHistoryStores::DeleteAll(const QUuid& accountId)
{
    auto store = CreateDefault(accountId);
    if (store != None())
        store->DeleteAllExcept({});
}

const std::shared_ptr<IChatHistoryStore>& ChatHistoryStores::None()
{
    static const std::shared_ptr<IChatHistoryStore> none = std::make_shared<NoChatHistoryStore>();
    return none;
}

} // namespace Ostrel::Client
