#pragma once

#include "transport/Files/FileTransfer.h"
#include "transport/Files/FolderListing.h"
#include "transport/Files/IFileChannel.h"
#include "transport/Files/OneShot.h"
#include "transport/Files/PartialReceipts.h"

#include "contracts/Files/FileControl.h"
#include "contracts/Texts/CodedText.h"

#include "common/CancellationToken.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace Ostrel::Transport {

using FileTransferPtr = std::shared_ptr<FileTransfer>;

// Files and file-system requests over one "files" channel. Received messages
// go through one unbounded queue to one processing thread, in order; every
// state change of a transfer happens under one reentrant engine lock.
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

    // A null channel is an argument error naming "channel". Starts the
    // processing thread.
    explicit FileTransferEngine(std::shared_ptr<IFileChannel> channel, QObject* parent = nullptr);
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
    // flight is dropped (and fails the incoming transfers); control frames are
    // always queued, so that outgoing work and requests go on.
    void OnMessage(const QByteArray& message);

    // Ends every active transfer as Failed with the reason and completes the
    // pending listings and requests; only the first call acts.
    void Close(const Contracts::Texts::CodedText& reason);
    // Closes ("file_exchange_interrupted"), stops the processing thread and
    // waits for it at most 2 s.
    void Dispose();

signals:
    void Changed(Ostrel::Transport::FileTransferEngine* engine, Ostrel::Transport::FileTransferPtr transfer);
    void Offered(Ostrel::Transport::FileTransferEngine* engine, Ostrel::Transport::FileTransferPtr transfer);

private:
    friend class OstrelTest::FileTransferEngineProbe;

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
    void FailIncomingOnOverflow();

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
};

} // namespace Ostrel::Transport
