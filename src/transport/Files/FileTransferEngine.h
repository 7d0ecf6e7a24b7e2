#pragma once

#include "transport/Files/FileTransfer.h"
#include "transport/Files/FolderListing.h"
#include "transport/Files/IFileChannel.h"
#include "transport/Files/OneShot.h"
#include "transport/Files/PartialReceipts.h"

#include "contracts/Files/FileControl.h"
#include "contracts/Texts/CodedText.h"

#include "common/CancellationToken.h"

#include <QCoroTask>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace Ostrel::Transport {

using FileTransferPtr = std::shared_ptr<FileTransfer>;

// Send of a local file that does not exist.
class FileNotFoundError : public std::runtime_error {
public:
    FileNotFoundError(const QString& message, const QString& path)
        : std::runtime_error(message.toStdString())
        , m_path(path)
    {
    }
    const QString& Path() const noexcept { return m_path; }

private:
    QString m_path;
};

// The answer to a file operation on the other computer.
struct FileOperationResult {
    std::optional<QString> Path;
    std::optional<Contracts::Texts::CodedText> Error;

    static FileOperationResult Failed(const Contracts::Texts::CodedText& error) { return { std::nullopt, error }; }
    bool operator==(const FileOperationResult&) const = default;
};

// A fetch asked of the other computer: its transfer id, and why it is not coming.
struct FileFetch {
    QUuid Id;
    std::optional<Contracts::Texts::CodedText> Error;

    bool operator==(const FileFetch&) const = default;
};

// Files and file-system requests over one "files" channel. Received messages
// go through one queue, bounded by the bytes in it, to one processing thread,
// in order; every state change of a transfer happens under one reentrant
// engine lock.
//
// Changed and Offered are emitted on the processing thread and on the threads
// of the callers of the public operations, Changed often with the engine lock
// held: connect with Qt::DirectConnection, return quickly, never wait there
// for another thread that may need the engine, and post view work to the UI
// thread yourself.
class FileTransferEngine : public QObject {
    Q_OBJECT
public:
    // Bytes received and not yet taken from the queue, at most.
    static constexpr int64_t MaxBytesInFlight = 134217728;
    // What this side announces: resume and large files; it serves no file system.
    static constexpr int32_t OwnCapabilities = 6;
    static constexpr int32_t ServesFilesFlag = 1;
    static constexpr int32_t ResumeFlag = 2;

    static const Contracts::Texts::CodedText& ReceiveOverflow();
    // What a request gets when its answer arrives but cannot be read.
    static const Contracts::Texts::CodedText& UnreadableAnswer();

    // Bytes the user may still write in the folder; none when unknown.
    using FreeSpace = std::function<std::optional<int64_t>(const QString& folder)>;
    // The file system's answer (statvfs).
    static std::optional<int64_t> DiskFreeSpace(const QString& folder);

    // A null channel is an argument error naming "channel"; a null free
    // space is an argument error naming "freeSpace". Starts the processing thread.
    explicit FileTransferEngine(
        std::shared_ptr<IFileChannel> channel, FreeSpace freeSpace = DiskFreeSpace, QObject* parent = nullptr);
    // Disposes, then waits for the processing thread to finish its message.
    ~FileTransferEngine() override;
    FileTransferEngine(const FileTransferEngine&) = delete;
    FileTransferEngine& operator=(const FileTransferEngine&) = delete;

    // The store for resume; set by the owner before any message arrives.
    std::shared_ptr<PartialReceipts> Receipts() const;
    void SetReceipts(std::shared_ptr<PartialReceipts> receipts);

    // A snapshot of every transfer, in no defined order.
    QList<FileTransferPtr> Transfers() const;
    FileTransferPtr TryGetTransfer(const QUuid& id) const;
    bool IsClosed() const { return m_closed.load(std::memory_order_acquire); }

    // One message of the "files" channel, on the library's thread: never
    // blocks on the engine or the disk. A data frame beyond the cap on bytes in
    // flight is dropped (and fails the incoming transfers); a control frame is
    // never dropped silently: one beyond the cap ends the engine (Faulted).
    void OnMessage(const QByteArray& message);

    // Offers a local file under the caller's id. A folder drops the
    // destination; without one, overwrite is false.
    FileTransferPtr Send(const QString& path, const std::optional<QString>& destination,
                         const std::optional<QString>& folder, const QUuid& id, bool overwrite);
    // Takes an incoming offer into the full target path.
    void Accept(const QUuid& id, const QString& targetPath, bool overwrite);
    // False when the id is unknown or not an incoming offer still waiting.
    bool Reject(const QUuid& id, const Contracts::Texts::CodedText& reason);
    void Cancel(const QUuid& id);

    // Requests to the other computer; each waits only as long as the token allows.
    QCoro::Task<int32_t> HelloAsync(CancellationToken cancellation = {});
    QCoro::Task<FolderListing> BrowseAsync(std::optional<QString> folder, int64_t offset, CancellationToken cancellation = {});
    QCoro::Task<FolderListing> WalkAsync(QString folder, int64_t offset, CancellationToken cancellation = {});
    QCoro::Task<FileOperationResult> CreateFolderAsync(QString folder, QString name, CancellationToken cancellation = {});
    QCoro::Task<FileOperationResult> RenameAsync(QString path, QString newName, CancellationToken cancellation = {});
    QCoro::Task<FileOperationResult> MoveAsync(QString path, QString targetFolder, CancellationToken cancellation = {});
    QCoro::Task<FileOperationResult> DeleteAsync(QString path, bool permanent, CancellationToken cancellation = {});
    QCoro::Task<FileFetch> FetchAsync(QString path, QString localPath, bool overwrite, QUuid id,
                                      CancellationToken cancellation = {});

    // Ends every active transfer as Failed with the reason and completes the
    // pending listings and requests; only the first call acts.
    void Close(const Contracts::Texts::CodedText& reason);
    // Closes ("file_exchange_interrupted"), stops the processing thread and
    // waits for it at most 2 s.
    void Dispose();

signals:
    void Changed(Ostrel::Transport::FileTransferEngine* engine, Ostrel::Transport::FileTransferPtr transfer);
    void Offered(Ostrel::Transport::FileTransferEngine* engine, Ostrel::Transport::FileTransferPtr transfer);
    // The engine closed itself (the peer flooded it with control frames), on
    // its processing thread; the owner drops the connection and starts afresh.
    void Faulted(Ostrel::Transport::FileTransferEngine* engine, Ostrel::Contracts::Texts::CodedText reason);

private:
    struct PendingFetch {
        QString LocalPath;
        bool Overwrite = false;
        std::shared_ptr<OneShot<std::optional<Contracts::Texts::CodedText>>> Completion;
    };
    using ListingCompletion = std::shared_ptr<OneShot<FolderListing>>;
    using RequestCompletion = std::shared_ptr<OneShot<std::optional<Contracts::Files::FileControl>>>;

    void Process();
    void Handle(const QByteArray& message);
    void Dispatch(const Contracts::Files::FileControl& control);
    void FailUnreadableAnswer(const QString& type, const QUuid& id);
    void FailIncomingOnOverflow();
    void CloseOnOverflow();

    // The transfer and request steps.
    void RecordOffer(const Contracts::Files::FileControl& control);
    void AnswerListRequest(const Contracts::Files::FileControl& control);
    void AnswerFetchRequest(const Contracts::Files::FileControl& control);
    void AnswerOperationRequest(const Contracts::Files::FileControl& control);
    void OnTransferRecord(const FileTransferPtr& transfer, const Contracts::Files::FileControl& control);
    void OnIncomingData(const QUuid& id, QByteArrayView payload);

    // Ending a transfer.
    void FailTransfer(const FileTransferPtr& transfer, const Contracts::Texts::CodedText& reason, bool tellPeer);
    void ReleaseFile(FileTransfer& transfer, bool deletePart);
    // Hands a cut download's part file to the store when it qualifies.
    bool KeepPartial(FileTransfer& transfer);

    bool SendControl(const Contracts::Files::FileControl& control);
    void RaiseChanged(const FileTransferPtr& transfer);

    void Refuse(const FileTransferPtr& transfer, const Contracts::Texts::CodedText& reason);
    void Finish(const FileTransferPtr& transfer, FileTransferState state, const std::optional<Contracts::Texts::CodedText>& reason);
    void SendAccept(const FileTransferPtr& transfer, int64_t offset);
    void ReportProgress(FileTransfer& transfer);
    void StartTask(std::function<void()> task);
    void Stream(const FileTransferPtr& transfer);
    void Rehash(const FileTransferPtr& transfer, int64_t offset);
    void CompleteIncoming(const FileTransferPtr& transfer, const Contracts::Files::FileControl& control);
    QCoro::Task<std::optional<Contracts::Files::FileControl>> RequestAsync(Contracts::Files::FileControl control,
                                                                          CancellationToken cancellation);
    QCoro::Task<FileOperationResult> OperationAsync(Contracts::Files::FileControl control, CancellationToken cancellation);
    QCoro::Task<FolderListing> ListingAsync(Contracts::Files::FileControl control, CancellationToken cancellation);

    const FreeSpace m_freeSpace;

    const std::shared_ptr<IFileChannel> m_channel;
    std::shared_ptr<PartialReceipts> m_receipts;

    mutable std::recursive_mutex m_engineLock;

    mutable std::mutex m_tablesMutex;
    QHash<QUuid, FileTransferPtr> m_transfers;
    QHash<QUuid, ListingCompletion> m_pendingListings;
    QHash<QUuid, PendingFetch> m_pendingFetches;
    QHash<QUuid, RequestCompletion> m_pendingRequests;

    std::mutex m_queueMutex;
    std::condition_variable m_queueSignal;
    std::deque<QByteArray> m_queue;
    bool m_queueCompleted = false;
    bool m_overflowClose = false;

    std::atomic<int64_t> m_bytesInFlight { 0 };
    std::atomic<int32_t> m_peerCapabilities { 0 };
    std::atomic<bool> m_closed { false };
    std::atomic<bool> m_overflow { false };
    std::atomic<bool> m_disposed { false };

    CancellationTokenSource m_lifetime;
    CancellationRegistration m_lifetimeWake;
    std::mutex m_finishedMutex;
    std::condition_variable m_finishedSignal;
    bool m_finished = false;
    std::thread m_processing;

    // Streaming and re-hash tasks still running; the destructor waits for them.
    std::mutex m_tasksMutex;
    std::condition_variable m_tasksSignal;
    int m_tasks = 0;
};

} // namespace Ostrel::Transport
