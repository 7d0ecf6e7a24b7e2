/*
 * Receives the messages of a file exchange, queues them and handles them one by one on a thread of
 * its own. OnMessage limits the bytes waiting; Process takes each message and Handle passes it to
 * the incoming data, a waiting caller or a transfer. Close fails the active transfers and answers
 * the pending waits, and Dispose also stops the thread. Transfer files are guarded by
 * m_engineLock, lookups by m_tablesMutex and the queue by m_queueMutex. The tables lock is taken
 * inside the engine lock here, so keep that order.
 */
#include "FileTransferEngine.h"

#include "transport/Files/Sha256.h"

#include "contracts/Files/FileControlTypes.h"
#include "contracts/Files/FileTransferProtocol.h"

#include "common/Errors.h"
#include "common/Tasks.h"
#include "common/Trace.h"

#include <QFile>

#include <cxxabi.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

namespace Ostrel::Transport {

using Contracts::Files::FileControl;
using Contracts::Files::FileControlTypes;
using Contracts::Files::FileTransferProtocol;
using Contracts::Texts::CodedText;

namespace {

CodedText Coded(const char* code, const QString& text)
{
    return CodedText(QString::fromLatin1(code), text);
}

FileControl Control(QStringView type, const QUuid& id)
{
    FileControl control;
    control.Type = type.toString();
    control.Id = id;
    return control;
}

// type_info::name() is mangled under this ABI. The demangled buffer comes from malloc, hence
// std::free, which also accepts the null of a failed call.
QString TypeName(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type.name());
    std::free(demangled);
    return name;
}

} // namespace

const CodedText& FileTransferEngine::ReceiveOverflow()
{
    static const CodedText overflow = Coded("file_receive_overflow",
        QStringLiteral("Réception interrompue : les données arrivent plus vite qu'elles ne s'écrivent sur le disque."));
    return overflow;
}

const CodedText& FileTransferEngine::UnreadableAnswer()
{
    static const CodedText unreadable = Coded("file_answer_unreadable", QStringLiteral("Réponse illisible de l'autre poste."));
    return unreadable;
}

// Counts the blocks open to unprivileged users, in units of f_frsize. The product is made in 128
// bits so that it cannot wrap, then capped at INT64_MAX. A folder that cannot be queried gives
// nullopt.
std::optional<int64_t> FileTransferEngine::DiskFreeSpace(const QString& folder)
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return std::nullopt;
    const unsigned __int128 bytes = static_cast<unsigned __int128>(info.f_bavail) * info.f_frsize;
    return bytes > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

FileTransferEngine::FileTransferEngine(std::shared_ptr<IFileChannel> channel, FreeSpace freeSpace, QObject* parent)
    : QObject(parent)
    , m_freeSpace(std::move(freeSpace))
    , m_channel(std::move(channel))
{
    if (!m_channel)
        throw ArgumentError(QStringLiteral("channel"));
    if (!m_freeSpace)
        throw ArgumentError(QStringLiteral("freeSpace"));
    // The lock keeps the wake-up from falling between the moment Process tests its condition and
    // the moment it sleeps, where it would be lost.
    m_lifetimeWake = m_lifetime.Token().Register([this] {
        std::lock_guard lock(m_queueMutex);
        m_queueSignal.notify_all();
    });
    // Started last: the argument checks above may throw, and destroying a std::thread that is
    // still joinable ends the process.
    m_processing = std::thread([this] { Process(); });
}

FileTransferEngine::~FileTransferEngine()
{
    Dispose();
    if (m_processing.joinable()) {
        if (m_processing.get_id() == std::this_thread::get_id())
            m_processing.detach();
        else
            m_processing.join();
    }
    // Close cancelled every transfer, so the tasks end at their next step.
    std::unique_lock lock(m_tasksMutex);
    m_tasksSignal.wait(lock, [&] { return m_tasks == 0; });
}

std::shared_ptr<PartialReceipts> FileTransferEngine::Receipts() const
{
    std::lock_guard lock(m_tablesMutex);
    return m_receipts;
}

void FileTransferEngine::SetReceipts(std::shared_ptr<PartialReceipts> receipts)
{
    std::lock_guard lock(m_tablesMutex);
    m_receipts = std::move(receipts);
}

// A snapshot, which callers walk without the lock; a transfer in it may change state meanwhile.
QList<FileTransferPtr> FileTransferEngine::Transfers() const
{
    std::lock_guard lock(m_tablesMutex);
    return m_transfers.values();
}

FileTransferPtr FileTransferEngine::TryGetTransfer(const QUuid& id) const
{
    std::lock_guard lock(m_tablesMutex);
    return m_transfers.value(id);
}

void FileTransferEngine::OnMessage(const QByteArray& message)
{
    const int64_t length = message.size();
    // The bytes are reserved before the test, so concurrent callers see each other's share. With a
    // limit of 100 and 90 waiting, a message of 20 makes 110, is refused and gives its 20 back.
    // Each reservation is returned exactly once: here on refusal, or by Process when the message
    // leaves the queue.
    const int64_t total = m_bytesInFlight.fetch_add(length, std::memory_order_acq_rel) + length;
    if (total > MaxBytesInFlight) {
        m_bytesInFlight.fetch_sub(length, std::memory_order_acq_rel);
        if (!message.isEmpty() && message[0] == FileTransferProtocol::ControlMarker) {
            // A control frame is never dropped silently: the engine ends instead
            // (on its processing thread), and takes nothing more meanwhile.
            std::lock_guard lock(m_queueMutex);
            if (!m_queueCompleted) {
                m_queueCompleted = true;
                m_overflowClose = true;
                m_queueSignal.notify_all();
            }
            return;
        }
        // Only lost file data fails the incoming transfers; anything else would be ignored anyway.
        if (!message.isEmpty() && message[0] == FileTransferProtocol::DataMarker)
            m_overflow.exchange(true, std::memory_order_acq_rel);
        return;
    }
    {
        std::lock_guard lock(m_queueMutex);
        if (!m_queueCompleted) {
            m_queue.push_back(message);
            m_queueSignal.notify_one();
            return;
        }
    }
    m_bytesInFlight.fetch_sub(length, std::memory_order_acq_rel);
}

void FileTransferEngine::Process()
{
    const CancellationToken lifetime = m_lifetime.Token();
    for (;;) {
        QByteArray message;
        std::deque<QByteArray> discarded;
        bool overflowClose = false;
        {
            std::unique_lock lock(m_queueMutex);
            // Cancellation leaves the loop at once, whatever is still queued. A queue completed by
            // Close is emptied first: its remaining messages are handled, and the loop ends when
            // none is left.
            m_queueSignal.wait(lock, [&] { return !m_queue.empty() || m_queueCompleted || lifetime.IsCancellationRequested(); });
            if (lifetime.IsCancellationRequested())
                break;
            if (m_overflowClose) {
                overflowClose = true;
                m_overflowClose = false;
                discarded.swap(m_queue);
            } else {
                if (m_queue.empty())
                    break;
                message = std::move(m_queue.front());
                m_queue.pop_front();
            }
        }
        if (overflowClose) {
            // What the flood queued is not worth handling on an engine that ends.
            for (const QByteArray& dropped : discarded)
                m_bytesInFlight.fetch_sub(dropped.size(), std::memory_order_acq_rel);
            discarded.clear();
            try {
                CloseOnOverflow();
            } catch (const std::exception& error) {
                Trace(QStringLiteral("Échange de fichiers : fin sur débordement incomplète (") + TypeName(typeid(error)) + QStringLiteral(")."));
            }
            break;
        }
        // Given back before handling, so the count covers what waits in the queue and not the
        // message in hand.
        m_bytesInFlight.fetch_sub(message.size(), std::memory_order_acq_rel);
        try {
            // OnMessage sets the flag when it drops data. Testing it before each message fails the
            // incoming transfers before anything queued after the gap is handled.
            if (m_overflow.exchange(false, std::memory_order_acq_rel))
                FailIncomingOnOverflow();
            Handle(message);
        } catch (const std::bad_alloc&) {
            // Out of memory: this engine stops taking messages rather than the process.
            ReportUnobserved(std::current_exception(), QStringLiteral("échange de fichiers"));
            break;
        } catch (const std::exception& error) {
            Trace(QStringLiteral("Échange de fichiers : message ignoré (") + TypeName(typeid(error)) + QStringLiteral(")."));
        } catch (...) {
            Trace(QStringLiteral("Échange de fichiers : message ignoré (inconnu)."));
        }
    }
    // Each way out of the loop passes here, since Dispose waits for this flag.
    std::lock_guard lock(m_finishedMutex);
    m_finished = true;
    m_finishedSignal.notify_all();
}

// Control frames alone passed the cap on bytes in flight: every active
// transfer ends with the overflow reason, the peer hears it for each, and the
// engine closes; its owner starts afresh.
void FileTransferEngine::CloseOnOverflow()
{
    // Collected before Close, which leaves no transfer active to find afterwards.
    QList<FileTransferPtr> active;
    for (const FileTransferPtr& transfer : Transfers())
        if (transfer->IsActive())
            active.append(transfer);
    // Read before Close sets it, so that an engine already closed does not raise Faulted.
    const bool first = !IsClosed();
    Close(ReceiveOverflow());
    for (const FileTransferPtr& transfer : std::as_const(active)) {
        // A transfer that ended otherwise in the meantime keeps its own outcome, and the peer is
        // not told of an overflow for it.
        if (transfer->State() != FileTransferState::Failed || transfer->Error() != ReceiveOverflow())
            continue;
        FileControl error = Control(FileControlTypes::Error, transfer->Id());
        error.Reason = ReceiveOverflow();
        SendControl(error);
    }
    Trace(QStringLiteral("Échange de fichiers : trop de messages de contrôle en attente, échange fermé."));
    if (first)
        emit Faulted(this, ReceiveOverflow());
}

// Data is tried first, then a complete control frame. A message that is neither may still have a
// readable type and id, enough to release a caller waiting for it.
void FileTransferEngine::Handle(const QByteArray& message)
{
    QUuid id;
    QByteArrayView payload;
    if (FileTransferProtocol::TryParseData(message, id, payload)) {
        OnIncomingData(id, payload);
        return;
    }
    FileControl control;
    if (FileTransferProtocol::TryParseControl(message, control)) {
        Dispatch(control);
        return;
    }
    QString type;
    if (FileTransferProtocol::TryReadHeader(message, type, id))
        FailUnreadableAnswer(type, id);
}

// An answer that names a waiting request but cannot be read ends that wait at
// once; the caller would otherwise wait for its own time limit. Anything else
// unreadable is ignored as before.
void FileTransferEngine::FailUnreadableAnswer(const QString& type, const QUuid& id)
{
    if (type == FileControlTypes::Hello || type == FileControlTypes::Ok || type == FileControlTypes::Reject) {
        RequestCompletion request;
        {
            std::lock_guard lock(m_tablesMutex);
            request = m_pendingRequests.value(id);
        }
        if (request) {
            FileControl refusal = Control(FileControlTypes::Reject, id);
            refusal.Reason = UnreadableAnswer();
            request->TrySet(refusal);
            return;
        }
    }
    // An offer can be the answer to a fetch, so an unreadable one ends the fetch under its id just
    // as a refusal does.
    if (type == FileControlTypes::Reject || type == FileControlTypes::Offer) {
        std::shared_ptr<OneShot<std::optional<CodedText>>> fetch;
        {
            // Taken out, so that a later offer under the id is not saved for a caller told it failed.
            std::lock_guard lock(m_tablesMutex);
            if (const auto it = m_pendingFetches.find(id); it != m_pendingFetches.end()) {
                fetch = it->Completion;
                m_pendingFetches.erase(it);
            }
        }
        if (fetch) {
            fetch->TrySet(UnreadableAnswer());
            return;
        }
    }
    if (type == FileControlTypes::Folders) {
        ListingCompletion listing;
        {
            std::lock_guard lock(m_tablesMutex);
            listing = m_pendingListings.value(id);
        }
        if (listing)
            listing->TrySet(FolderListing { std::nullopt, {}, UnreadableAnswer(), std::nullopt });
    }
}

// The order of the tests decides who gets an answer. Hello, Ok and Reject go first to a request
// waiting under their id. A Hello nobody waits for is an announcement of capabilities, and a
// Reject nobody waits for is tried on a pending fetch, then on the transfer itself.
void FileTransferEngine::Dispatch(const FileControl& control)
{
    const QString& type = control.Type;
    if (type == FileControlTypes::Offer)
        return RecordOffer(control);
    if (type == FileControlTypes::List || type == FileControlTypes::Browse)
        return AnswerListRequest(control);
    if (type == FileControlTypes::Fetch)
        return AnswerFetchRequest(control);
    if (type == FileControlTypes::Hello || type == FileControlTypes::Ok || type == FileControlTypes::Reject) {
        RequestCompletion request;
        {
            std::lock_guard lock(m_tablesMutex);
            request = m_pendingRequests.value(control.Id);
        }
        if (request) {
            // Completed after the tables lock is released, so that code reacting to the answer can
            // take that lock.
            request->TrySet(control);
            return;
        }
    }
    if (type == FileControlTypes::Hello) {
        // Bits are only added: 1 followed by 2 gives 3, and a later Hello cannot withdraw a
        // capability.
        m_peerCapabilities.fetch_or(control.Capabilities, std::memory_order_acq_rel);
        return;
    }
    if (type == FileControlTypes::Walk)
        return AnswerListRequest(control);
    if (FileControlTypes::IsOperation(type))
        return AnswerOperationRequest(control);
    if (type == FileControlTypes::Reject) {
        std::shared_ptr<OneShot<std::optional<CodedText>>> fetch;
        {
            std::lock_guard lock(m_tablesMutex);
            if (const auto it = m_pendingFetches.constFind(control.Id); it != m_pendingFetches.cend())
                fetch = it->Completion;
        }
        if (fetch) {
            fetch->TrySet(control.Reason ? *control.Reason : Coded("file_rejected_by_peer", QStringLiteral("Refusé par l'autre poste.")));
            return;
        }
    }
    if (type == FileControlTypes::Folders) {
        ListingCompletion listing;
        {
            std::lock_guard lock(m_tablesMutex);
            listing = m_pendingListings.value(control.Id);
        }
        if (!listing)
            return;
        FolderListing page;
        page.Folder = control.Folder;
        // The presence of the list marks success, so an empty folder is a valid page with no
        // entries. Only a missing list is an error.
        if (control.Entries) {
            page.Entries = *control.Entries;
            page.Next = control.Next;
        } else {
            page.Error = control.Reason ? *control.Reason : Coded("folder_unreadable", QStringLiteral("Dossier illisible."));
        }
        listing->TrySet(std::move(page));
        return;
    }
    if (const FileTransferPtr transfer = TryGetTransfer(control.Id))
        OnTransferRecord(transfer, control);
}

void FileTransferEngine::FailIncomingOnOverflow()
{
    // Gathered first and failed afterwards; FailTransfer checks the state again under the engine
    // lock and skips a transfer that has ended since.
    QList<FileTransferPtr> incoming;
    for (const FileTransferPtr& transfer : Transfers())
        if (!transfer->IsOutgoing() && transfer->IsActive())
            incoming.append(transfer);
    for (const FileTransferPtr& transfer : std::as_const(incoming))
        FailTransfer(transfer, ReceiveOverflow(), true);
}

void FileTransferEngine::Close(const CodedText& reason)
{
    // Only the first caller goes on, so its reason is the one recorded and later calls change
    // nothing.
    if (m_closed.exchange(true, std::memory_order_acq_rel))
        return;
    {
        // The queue is completed first, so no new message enters while the transfers are being
        // failed.
        std::lock_guard lock(m_queueMutex);
        m_queueCompleted = true;
        m_queueSignal.notify_all();
    }
    {
        std::lock_guard lock(m_engineLock);
        for (const FileTransferPtr& transfer : Transfers()) {
            if (!transfer->IsActive())
                continue;
            // Must come first: it needs the Transferring state and the open part file. On success
            // it clears m_partPath, which leaves ReleaseFile nothing to delete; otherwise the part
            // is removed. The error is set before the state so that a reader who sees Failed finds
            // its reason. These calls take m_engineLock again, so it has to be recursive.
            KeepPartial(*transfer);
            transfer->SetError(reason);
            ReleaseFile(*transfer, true);
            transfer->SetState(FileTransferState::Failed);
            transfer->m_cancellation.Cancel();
            RaiseChanged(transfer);
        }
    }
    QList<ListingCompletion> listings;
    QList<QPair<QUuid, RequestCompletion>> requests;
    QList<PendingFetch> fetches;
    {
        // The waits are copied under the lock and answered outside it. Each kind gets the reason
        // in its own form: an error page, a Reject, or the bare text.
        std::lock_guard lock(m_tablesMutex);
        listings = m_pendingListings.values();
        fetches = m_pendingFetches.values();
        for (auto it = m_pendingRequests.cbegin(); it != m_pendingRequests.cend(); ++it)
            requests.append({ it.key(), it.value() });
    }
    for (const ListingCompletion& listing : std::as_const(listings))
        listing->TrySet(FolderListing { std::nullopt, {}, reason, std::nullopt });
    for (const auto& [id, request] : std::as_const(requests)) {
        FileControl refusal = Control(FileControlTypes::Reject, id);
        refusal.Reason = reason;
        request->TrySet(refusal);
    }
    // A fetch would otherwise wait for a link that is gone until its caller gives up.
    for (const PendingFetch& fetch : std::as_const(fetches))
        fetch.Completion->TrySet(reason);
}

void FileTransferEngine::Dispose()
{
    if (m_disposed.exchange(true, std::memory_order_acq_rel))
        return;
    Close(Coded("file_exchange_interrupted", QStringLiteral("Échange interrompu.")));
    m_lifetime.Cancel();
    // The processing thread cannot wait for its own end. Other callers wait at most two seconds
    // here, while the destructor joins without a limit.
    if (m_processing.get_id() == std::this_thread::get_id())
        return;
    std::unique_lock lock(m_finishedMutex);
    m_finishedSignal.wait_for(lock, std::chrono::seconds(2), [&] { return m_finished; });
}

void FileTransferEngine::FailTransfer(const FileTransferPtr& transfer, const CodedText& reason, bool tellPeer)
{
    {
        std::lock_guard lock(m_engineLock);
        // Tested under the lock, so a transfer ends once and its first outcome stands. Unlike
        // Close, this path keeps no partial file.
        if (!transfer->IsActive())
            return;
        transfer->SetError(reason);
        ReleaseFile(*transfer, true);
        transfer->SetState(FileTransferState::Failed);
        transfer->m_cancellation.Cancel();
        RaiseChanged(transfer);
    }
    if (tellPeer) {
        FileControl error = Control(FileControlTypes::Error, transfer->Id());
        error.Reason = reason;
        SendControl(error);
    }
}

void FileTransferEngine::ReleaseFile(FileTransfer& transfer, bool deletePart)
{
    std::lock_guard lock(m_engineLock);
    // The file object goes first, which closes the part before it is removed. The path is cleared
    // even when removal fails, so the deletion is not tried again.
    transfer.m_partFile.reset();
    transfer.m_hash.reset();
    if (deletePart && !transfer.m_partPath.isEmpty()) {
        QFile part(transfer.m_partPath);
        if (part.exists() && !part.remove())
            Trace(QStringLiteral("Fichier partiel non supprimé : ") + part.errorString());
        transfer.m_partPath.clear();
    }
}

// Hands a part file over to the receipts so that it outlives this engine. It returns false and
// leaves the part in place for ReleaseFile unless the transfer is incoming, resumable and under
// way, with an open file and both paths known.
bool FileTransferEngine::KeepPartial(FileTransfer& transfer)
{
    std::lock_guard lock(m_engineLock);
    const std::shared_ptr<PartialReceipts> store = Receipts();
    if (!store || transfer.IsOutgoing() || !transfer.m_canResume || transfer.State() != FileTransferState::Transferring
        || !transfer.m_partFile || !transfer.m_partFile->isOpen() || transfer.m_partPath.isEmpty()
        || transfer.m_targetPath.isEmpty())
        return false;
    // flush() empties QFile's own buffer, which fsync cannot see, and the handle is valid only
    // while the file is open, so both come before close().
    QFile& file = *transfer.m_partFile;
    // Through to the disk: a kept part must survive a crash as it was hashed.
    if (!file.flush() || ::fsync(file.handle()) != 0) {
        // A failed fsync leaves no error in QFile, so the text then comes from errno.
        const QString message = file.error() != QFileDevice::NoError ? file.errorString() : QString::fromLocal8Bit(strerror(errno));
        Trace(QStringLiteral("Fichier partiel non gardé : ") + message);
        return false;
    }
    file.close();
    PartialReceipt receipt;
    receipt.Id = transfer.Id();
    receipt.PartPath = transfer.m_partPath;
    receipt.TargetPath = transfer.m_targetPath;
    receipt.Overwrite = transfer.m_overwrite;
    receipt.Size = transfer.Size();
    transfer.m_partFile.reset();
    // From here the receipt alone names the part; a path left behind would let ReleaseFile delete
    // it.
    transfer.m_partPath.clear();
    store->Keep(receipt);
    return true;
}

// The failure paths ignore the result, because the local state is final by then whether or not the
// peer hears of it.
bool FileTransferEngine::SendControl(const FileControl& control)
{
    return m_channel->TrySend(FileTransferProtocol::Format(control));
}

// Close and FailTransfer call this with m_engineLock held, so a directly connected slot must not
// wait for another thread that needs the lock.
void FileTransferEngine::RaiseChanged(const FileTransferPtr& transfer)
{
    emit Changed(this, transfer);
}

} // namespace Ostrel::Transport
