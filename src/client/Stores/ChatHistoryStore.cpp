/*
 * Keeps the chat of each support request in a protected file of its own, inside a folder per
 * account. The request id runs through everything: it names the file, forms part of the entropy
 * and is checked again in the record and in each message. Load and Save must therefore derive path
 * and entropy the same way. Without a data protector, a store that does nothing takes the place of
 * the file store, so callers need no special case.
 */
#include "ChatHistoryStore.h"

#include "client/Storage/ProtectedFile.h"
#include "client/Stores/UserDataFolder.h"
#include "common/Errors.h"
#include "platform/PrivateFile.h"

#include <QDir>
#include <QFileInfo>

namespace Ostrel::Client {

using Contracts::App::ChatMessageDto;
namespace Storage = App::Core::Storage;

namespace {

QString IdText(const QUuid& id)
{
    // Id128 is the plain 32-digit form without braces or hyphens, which ParseId128 reads back from
    // file names.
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
    // QUuid::fromString expects hyphens, so the digits are regrouped as 8-4-4-4-12.
    const QString hyphenated = digits.mid(0, 8) + u'-' + digits.mid(8, 4) + u'-' + digits.mid(12, 4) + u'-'
        + digits.mid(16, 4) + u'-' + digits.mid(20, 12);
    QUuid id = QUuid::fromString(hyphenated);
    // fromString returns the null id both on failure and for 32 zeros; comparing the text tells
    // the two apart.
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

// The result has 43 bytes: 27 of label and 16 of id. Any change to this layout makes existing
// histories impossible to open.
QByteArray ProtectedChatHistoryStore::Entropy(const QUuid& requestId)
{
    QByteArray entropy(EntropyLabel, sizeof(EntropyLabel) - 1);
    // Appends the lowest byte first whatever the machine's byte order: 0x00112233 in 4 bytes
    // becomes 33 22 11 00.
    auto little = [&entropy](quint64 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            entropy.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    little(requestId.data1, 4);
    little(requestId.data2, 2);
    little(requestId.data3, 2);
    // The last field is already a byte array, so it has no byte order to settle.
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
    const Storage::ProtectedFile file(PathOf(requestId), m_protector, Entropy(requestId));
    auto content = file.ReadRecord<HistoryFile>([&requestId](const HistoryFile& read) {
        return read.Version == 1 && read.Messages && read.RequestId == requestId;
    });
    if (!content)
        return {};

    QList<ChatMessageDto> messages;
    for (const auto& message : *content->Messages) {
        // A null message or one of another request is skipped by itself; the rest of the history
        // still loads.
        if (message && message->RequestId == requestId)
            messages.append(*message);
    }
    // Drops from the front, so the end of the chat survives: of 520 messages the first 20 go.
    if (messages.size() > MaximumMessages)
        messages.remove(0, messages.size() - MaximumMessages);
    return messages;
}

void ProtectedChatHistoryStore::Save(const QUuid& requestId, const QList<ChatMessageDto>& messages)
{
    const Storage::ProtectedFile file(PathOf(requestId), m_protector, Entropy(requestId));
    // An empty chat is stored as no file at all, which Load reads back as an empty list.
    if (messages.isEmpty()) {
        file.Remove();
        return;
    }
    QList<std::optional<ChatMessageDto>> kept;
    // With 520 messages first is 20 and the last 500 are kept; with 3 the difference is -497 and
    // max lifts it to 0.
    const qsizetype first = std::max<qsizetype>(0, messages.size() - MaximumMessages);
    kept.reserve(messages.size() - first);
    for (qsizetype i = first; i < messages.size(); ++i)
        kept.append(messages[i]);
    file.WriteRecord(HistoryFile{ 1, requestId, std::move(kept) });
}

void ProtectedChatHistoryStore::DeleteAllExcept(const QSet<QUuid>& openRequests)
{
    // A missing or unreadable folder lists nothing.
    const QFileInfoList entries =
        QDir(m_directory).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.endsWith(QStringLiteral(".dat"), Qt::CaseInsensitive)) {
            // Cuts off ".dat". What remains must be a full id, so a name such as notes.dat yields
            // nothing and is not spared.
            auto id = ParseId128(QStringView(name).chopped(4));
            if (id && openRequests.contains(*id))
                continue;
        }
        // Reached by any listed file that is not the history of an open request, leftovers with
        // other names included. Subfolders stay, since only files are listed.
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
    // Comparing pointers is enough, because None() hands out one shared instance and CreateDefault
    // returns that same one. The empty set then spares no file.
    if (store != None())
        store->DeleteAllExcept({});
}

const std::shared_ptr<IChatHistoryStore>& ChatHistoryStores::None()
{
    // Created at the first call and shared from then on; DeleteAll relies on this identity.
    static const std::shared_ptr<IChatHistoryStore> none = std::make_shared<NoChatHistoryStore>();
    return none;
}

} // namespace Ostrel::Client
