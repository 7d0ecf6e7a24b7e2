#pragma once

#include "transport/Files/FileTransferEngine.h"
#include "transport/Files/FileTransferState.h"
#include "transport/Files/FolderListing.h"

#include "contracts/Texts/CodedText.h"

#include "common/CancellationToken.h"

#include <QCoroTask>

#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Ostrel::App::Core::Files {

// What a transfer looked like at one moment.
struct TransferSnapshot {
    QUuid Id;
    Transport::FileTransferState State = Transport::FileTransferState::Offered;
    std::optional<Contracts::Texts::CodedText> Error;
    int64_t Transferred = 0;

    bool IsActive() const { return Transport::IsActiveState(State); }
    static TransferSnapshot Of(const Transport::FileTransfer& transfer);
    bool operator==(const TransferSnapshot&) const = default;
};

// The engine calls that the customer's side and the copier make, so that
// tests can put a scripted engine behind them. Over(engine) is the real one.
class FileEngineCalls {
public:
    // Raised on the engine's threads, possibly under its lock: return quickly.
    using ChangeHandler = std::function<void(const TransferSnapshot&)>;

    // Ends a subscription; once it is gone, no handler call is running or
    // will start.
    class Subscription {
    public:
        virtual ~Subscription() = default;
    };

    virtual ~FileEngineCalls() = default;

    // The real engine's calls; a null engine is an argument error naming "engine".
    static std::shared_ptr<FileEngineCalls> Over(Transport::FileTransferEngine* engine);

    // The engine behind the calls, when it is the real one.
    virtual Transport::FileTransferEngine* Engine() const { return nullptr; }
    // Two call sets over the same engine have the same identity.
    virtual const void* Identity() const { return this; }

    virtual bool IsClosed() const = 0;
    virtual std::optional<TransferSnapshot> TryGetTransfer(const QUuid& id) const = 0;
    [[nodiscard]] virtual std::unique_ptr<Subscription> Subscribe(ChangeHandler handler) = 0;

    virtual QCoro::Task<Transport::FolderListing> BrowseAsync(std::optional<QString> folder, int64_t offset,
                                                              CancellationToken cancellation) = 0;
    virtual QCoro::Task<Transport::FolderListing> WalkAsync(QString folder, int64_t offset, CancellationToken cancellation) = 0;
    virtual QCoro::Task<Transport::FileOperationResult> CreateFolderAsync(QString folder, QString name,
                                                                         CancellationToken cancellation) = 0;
    virtual QCoro::Task<Transport::FileOperationResult> RenameAsync(QString path, QString newName,
                                                                   CancellationToken cancellation) = 0;
    virtual QCoro::Task<Transport::FileOperationResult> MoveAsync(QString path, QString targetFolder,
                                                                 CancellationToken cancellation) = 0;
    virtual QCoro::Task<Transport::FileOperationResult> DeleteAsync(QString path, bool permanent,
                                                                   CancellationToken cancellation) = 0;
    virtual QCoro::Task<Transport::FileFetch> FetchAsync(QString path, QString localPath, bool overwrite, QUuid id,
                                                         CancellationToken cancellation) = 0;
    // Offers a local file to the customer's folder; throws as the engine's Send does.
    virtual TransferSnapshot Send(const QString& path, const std::optional<QString>& folder, const QUuid& id, bool overwrite) = 0;
    virtual void Cancel(const QUuid& id) = 0;
};

} // namespace Ostrel::App::Core::Files
