#pragma once

#include "client/Storage/DataProtectors.h"
#include "contracts/App/SupportRecords.h"
#include "contracts/Records/Record.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace Ostrel::Client {

// The chats of one technician's open requests, kept across restarts.
class IChatHistoryStore {
public:
    virtual ~IChatHistoryStore() = default;
    // Never fails for a missing or unusable file: the chat then starts empty.
    virtual QList<Contracts::App::ChatMessageDto> Load(const QUuid& requestId) = 0;
    virtual void Save(const QUuid& requestId, const QList<Contracts::App::ChatMessageDto>& messages) = 0;
    // Removes every file of the account folder but the histories of these requests.
    virtual void DeleteAllExcept(const QSet<QUuid>& openRequests) = 0;
};

// A history file's content, before protection.
struct HistoryFile {
    int32_t Version = 0;
    QUuid RequestId{};
    // Items may be null in a file; they are skipped on reading.
    Contracts::Records::List<std::optional<Contracts::App::ChatMessageDto>> Messages{};

    static constexpr auto Fields()
    {
        using Contracts::Records::Member;
        using T = HistoryFile;
        return std::tuple{ Member("version", &T::Version), Member("requestId", &T::RequestId),
                           Member("messages", &T::Messages) };
    }
    OSTREL_RECORD(HistoryFile)
};

// One file per request in the account folder, protected for the current user
// with an entropy that binds it to its request: a file renamed to another
// request does not open.
class ProtectedChatHistoryStore : public IChatHistoryStore {
public:
    static constexpr qsizetype MaximumMessages = 500;

    // Fixed: files protected with one label never open with another.
    static constexpr char EntropyLabel[] = "Ostrel.App.Chat.History.v01";
    static_assert(sizeof(EntropyLabel) - 1 == 27);

    ProtectedChatHistoryStore(const QString& directory, std::shared_ptr<App::Core::Storage::IDataProtector> protector);

    // <per-user data folder>/Ostrel/Discussions/<account id, 32 hex digits>
    static QString DefaultDirectory(const QUuid& accountId);
    // The label, then the id's 16 bytes with its first three fields little-endian.
    static QByteArray Entropy(const QUuid& requestId);
    static void TryDelete(const QString& path) noexcept;

    const QString& Directory() const { return m_directory; }
    QString PathOf(const QUuid& requestId) const;

    QList<Contracts::App::ChatMessageDto> Load(const QUuid& requestId) override;
    // Throws the file and protection failures after removing its temporary
    // file; the previous history then stays.
    void Save(const QUuid& requestId, const QList<Contracts::App::ChatMessageDto>& messages) override;
    void DeleteAllExcept(const QSet<QUuid>& openRequests) override;

private:
    QString m_directory;
    std::shared_ptr<App::Core::Storage::IDataProtector> m_protector;
};

class ChatHistoryStores {
public:
    // The protected store of the account, or None where no data protection exists.
    static std::shared_ptr<IChatHistoryStore> CreateDefault(const QUuid& accountId);
    // Removes the account's whole history (at sign-out).
    static void DeleteAll(const QUuid& accountId);
    // The store that keeps nothing.
    static const std::shared_ptr<IChatHistoryStore>& None();
};

} // namespace Ostrel::Client
