// The requests this side sends to the other computer: the handshake, the
// listings, the four operations and the fetch of a file.
#include "FileTransferEngine.h"

#include "contracts/Files/FileControlTypes.h"

#include "common/Errors.h"

#include <QScopeGuard>

namespace Ostrel::Transport {

using Contracts::Files::FileControl;
using Contracts::Files::FileControlTypes;
using Contracts::Texts::CodedText;

namespace {

// The fresh random Id is the key under which the waiter for the answer is filed, so calls built
// here do not share a table entry.
FileControl Request(QStringView type)
{
    FileControl control;
    control.Type = type.toString();
    control.Id = QUuid::createUuid();
    return control;
}

CodedText LinkNotEstablished()
{
    return CodedText(QStringLiteral("file_link_not_established"), QStringLiteral("La liaison avec l'autre poste n'est pas établie."));
}

} // namespace

// Files a waiter under the control's Id, sends the control, then suspends until the waiter is set.
// A closed engine or a refused send gives nullopt at once; a cancelled wait throws
// OperationCanceled, which passes through the callers below.
QCoro::Task<std::optional<FileControl>> FileTransferEngine::RequestAsync(FileControl control, CancellationToken cancellation)
{
    // Shared by this coroutine and the table, so the waiter stays valid for whichever of them lets
    // go last.
    auto completion = std::make_shared<OneShot<std::optional<FileControl>>>();
    const QUuid id = control.Id;
    {
        // The entry goes in before the send, because the answer may arrive on another thread
        // before SendControl has even returned. The block ends the lock early: a std::mutex must
        // not be held across the co_await, which may resume on a different thread.
        std::lock_guard lock(m_tablesMutex);
        m_pendingRequests.insert(id, completion);
    }
    // Runs on every way out, the exception of a cancelled wait included, so no entry outlives its
    // call. It goes through this, so the engine has to outlive the pending request.
    auto remove = qScopeGuard([this, id] {
        std::lock_guard lock(m_tablesMutex);
        m_pendingRequests.remove(id);
    });
    if (IsClosed() || !SendControl(control))
        co_return std::nullopt;
    co_return co_await completion->WaitAsync(cancellation);
}

// Returns the capabilities the other computer announced, or 0 when nothing came back or the answer
// was not a hello. A peer that announces none also gives 0, so callers cannot tell these cases
// apart.
QCoro::Task<int32_t> FileTransferEngine::HelloAsync(CancellationToken cancellation)
{
    FileControl hello = Request(FileControlTypes::Hello);
    hello.Capabilities = OwnCapabilities;
    const std::optional<FileControl> answer = co_await RequestAsync(hello, cancellation);
    if (!answer || answer->Type != FileControlTypes::Hello)
        co_return 0;
    // Bits are added and none is cleared: with 1 already stored and 2 in the answer, the field
    // becomes 3 while the caller gets 2.
    m_peerCapabilities.fetch_or(answer->Capabilities, std::memory_order_acq_rel);
    co_return answer->Capabilities;
}

// Folds the outcomes of a request into one result: no answer is a link failure, Ok is success, and
// any other type is a failure carrying the peer's reason or, without one, a general refusal.
QCoro::Task<FileOperationResult> FileTransferEngine::OperationAsync(FileControl control, CancellationToken cancellation)
{
    const std::optional<FileControl> answer = co_await RequestAsync(control, cancellation);
    if (!answer)
        co_return FileOperationResult::Failed(LinkNotEstablished());
    // The path in the answer comes first, then what was asked for. A folder creation sets no Path,
    // so an answer without one reports the parent Folder; a rename or move reports the source
    // path. This is why control was copied into the request and not moved.
    if (answer->Type == FileControlTypes::Ok)
        co_return FileOperationResult { answer->Path ? answer->Path : control.Path ? control.Path : control.Folder ? control.Folder : QString(), std::nullopt };
    co_return FileOperationResult::Failed(answer->Reason ? *answer->Reason
                                                         : CodedText(QStringLiteral("file_rejected_by_peer"), QStringLiteral("Refusé par l'autre poste.")));
}

QCoro::Task<FileOperationResult> FileTransferEngine::CreateFolderAsync(QString folder, QString name, CancellationToken cancellation)
{
    FileControl control = Request(FileControlTypes::Mkdir);
    control.Folder = folder;
    control.Name = name;
    co_return co_await OperationAsync(std::move(control), cancellation);
}

QCoro::Task<FileOperationResult> FileTransferEngine::RenameAsync(QString path, QString newName, CancellationToken cancellation)
{
    FileControl control = Request(FileControlTypes::Rename);
    control.Path = path;
    control.Name = newName;
    co_return co_await OperationAsync(std::move(control), cancellation);
}

// Path is the entry to move and Folder its destination, both as the other computer names them.
QCoro::Task<FileOperationResult> FileTransferEngine::MoveAsync(QString path, QString targetFolder, CancellationToken cancellation)
{
    FileControl control = Request(FileControlTypes::Move);
    control.Path = path;
    control.Folder = targetFolder;
    co_return co_await OperationAsync(std::move(control), cancellation);
}

QCoro::Task<FileOperationResult> FileTransferEngine::DeleteAsync(QString path, bool permanent, CancellationToken cancellation)
{
    FileControl control = Request(FileControlTypes::Delete);
    control.Path = path;
    control.Permanent = permanent;
    co_return co_await OperationAsync(std::move(control), cancellation);
}

// Works as RequestAsync does, but with its own table, whose waiters receive a whole FolderListing.
// A send that fails comes back as a listing with Error set, so callers need to check that field;
// only cancellation throws.
QCoro::Task<FolderListing> FileTransferEngine::ListingAsync(FileControl control, CancellationToken cancellation)
{
    auto completion = std::make_shared<OneShot<FolderListing>>();
    const QUuid id = control.Id;
    {
        std::lock_guard lock(m_tablesMutex);
        m_pendingListings.insert(id, completion);
    }
    auto remove = qScopeGuard([this, id] {
        std::lock_guard lock(m_tablesMutex);
        m_pendingListings.remove(id);
    });
    // The listing echoes the requested folder and leaves Next unset, so it offers no further page.
    if (IsClosed() || !SendControl(control))
        co_return FolderListing { control.Folder, {},
                                  CodedText(QStringLiteral("folders_link_not_established"),
                                            QStringLiteral("La liaison avec le poste du client n'est pas établie.")),
                                  std::nullopt };
    co_return co_await completion->WaitAsync(cancellation);
}

QCoro::Task<FolderListing> FileTransferEngine::BrowseAsync(std::optional<QString> folder, int64_t offset, CancellationToken cancellation)
{
    FileControl control = Request(FileControlTypes::Browse);
    control.Folder = folder;
    // A negative offset is raised to the start: -5 is sent as 0, while 200 stays 200.
    control.Offset = std::max<int64_t>(offset, 0);
    co_return co_await ListingAsync(std::move(control), cancellation);
}

QCoro::Task<FolderListing> FileTransferEngine::WalkAsync(QString folder, int64_t offset, CancellationToken cancellation)
{
    // Unlike BrowseAsync, which may send no folder at all, a walk needs a starting point. As this
    // is a coroutine, the error surfaces when the task is awaited.
    if (folder.isEmpty())
        throw ArgumentError(QStringLiteral("folder"));
    FileControl control = Request(FileControlTypes::Walk);
    control.Folder = folder;
    control.Offset = std::max<int64_t>(offset, 0);
    co_return co_await ListingAsync(std::move(control), cancellation);
}

// Asks the other computer for a file under an id chosen by the caller. Only path is sent;
// localPath and overwrite wait in the pending entry on this side.
QCoro::Task<FileFetch> FileTransferEngine::FetchAsync(QString path, QString localPath, bool overwrite, QUuid id,
                                                      CancellationToken cancellation)
{
    if (path.isEmpty())
        throw ArgumentError(QStringLiteral("path"));
    if (localPath.isEmpty())
        throw ArgumentError(QStringLiteral("localPath"));
    auto completion = std::make_shared<OneShot<std::optional<CodedText>>>();
    {
        std::lock_guard lock(m_tablesMutex);
        // The check and the insertion share one lock, so two calls with the same id cannot both
        // pass. The refused call leaves before its guard exists and so cannot remove the first
        // call's entry.
        if (m_transfers.contains(id) || m_pendingFetches.contains(id)) {
            const QString text = id.toString(QUuid::WithoutBraces);
            co_return FileFetch { id, CodedText(QStringLiteral("file_operation_failed"), QStringLiteral("Opération impossible (%1).").arg(text),
                                                QStringList { text }) };
        }
        m_pendingFetches.insert(id, PendingFetch { localPath, overwrite, completion });
    }
    // Only this call's own entry: the offer may have taken it out already.
    auto remove = qScopeGuard([this, id, completion] {
        std::lock_guard lock(m_tablesMutex);
        // Suppose the entry of call A was taken out and call B then registered the same id: when A
        // ends, the lookup finds B's entry, whose Completion differs, and leaves it alone.
        if (const auto it = m_pendingFetches.constFind(id); it != m_pendingFetches.cend() && it->Completion == completion)
            m_pendingFetches.erase(it);
    });
    // Filled in by hand because Request would assign a random Id in place of the caller's.
    FileControl fetch;
    fetch.Type = FileControlTypes::Fetch.toString();
    fetch.Id = id;
    fetch.Path = path;
    fetch.Capabilities = OwnCapabilities;
    if (IsClosed() || !SendControl(fetch))
        co_return FileFetch { id, LinkNotEstablished() };
    // Cancelling here ends the wait and drops the entry if it is still there; this method sends
    // the peer nothing about it.
    const std::optional<CodedText> reason = co_await completion->WaitAsync(cancellation);
    co_return FileFetch { id, reason };
}

} // namespace Ostrel::Transport
