/*
 * Copies or moves chosen files and folders between the two computers. CopyAsync starts the worker
 * thread, queues RunAsync there and waits for its end. RunAsync first flattens the choice into a
 * list of steps, then carries them out in order: each folder found or made is noted with its
 * target path, and later steps look their parent up there. ReconnectAsync swaps the client side
 * for one over a new link, so code that outlives a reconnect must fetch the side again.
 * TransferAsync turns the engine's change events into one awaited end, while ProgressState gathers
 * counters from both the worker and the engine's threads.
 */
#include "FileCopier.h"

#include "FileSideErrors.h"
#include "LocalFileSide.h"

#include "transport/Files/FileNames.h"
#include "transport/Files/OneShot.h"

#include "localization/ReceivedTexts.h"

#include "common/Errors.h"
#include "common/Tasks.h"
#include "common/Trace.h"

#include <QFile>

#include <cerrno>
#include <exception>
#include <cstring>
#include <new>
#include <system_error>

#include <unistd.h>

namespace Ostrel::App::Core::Files {

using Contracts::Files::FolderEntry;
using Contracts::Texts::CodedText;
using Transport::FileOperationResult;
using Transport::FileTransferState;
using Transport::FolderListing;

namespace {

CodedText OperationImpossible(const QString& argument)
{
    return CodedText(QStringLiteral("file_operation_failed"), QStringLiteral("Opération impossible ({0})."), QStringList { argument });
}

// IsLinkLoss knows this code, so a transfer that ends with it is sent again after a reconnect.
CodedText LinkNotEstablished()
{
    return CodedText(QStringLiteral("file_link_not_established"), QStringLiteral("La liaison avec l'autre poste n'est pas établie."));
}

// A walked entry whose folder the job has no place for.
CodedText NoTargetFolder()
{
    return OperationImpossible(QStringLiteral("dossier parent introuvable"));
}

// Names the state for the failure line when a step ends without an error of its own. A value
// outside the enum comes out as its number.
QString StateName(FileTransferState state)
{
    switch (state) {
    case FileTransferState::Offered:
        return QStringLiteral("Offered");
    case FileTransferState::Transferring:
        return QStringLiteral("Transferring");
    case FileTransferState::Completed:
        return QStringLiteral("Completed");
    case FileTransferState::Rejected:
        return QStringLiteral("Rejected");
    case FileTransferState::Canceled:
        return QStringLiteral("Canceled");
    case FileTransferState::Failed:
        return QStringLiteral("Failed");
    }
    return QString::number(static_cast<int>(state));
}

// The error is rendered to text here, so the outcome carries finished lines and not codes.
QString Line(const QString& item, const CodedText& error)
{
    return item + QStringLiteral(" : ") + Localization::ReceivedTexts::Render(error);
}

// Names that differ only in case share one key: "Report.TXT" and "report.txt" count as the same
// entry, on either side.
QString Key(const QString& name)
{
    return name.toCaseFolded();
}

// The root folder already ends with a slash: "/" and "a" give "/a", while "/home" and "a" give
// "/home/a".
QString LocalJoin(const QString& folder, const QString& name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// What the change handler and the waiting job share; the handler may still
// hold it for a moment after the job has gone on.
struct TransferShared {
    // Empty until TransferAsync sets the id; until then the handler ignores every event.
    FileCopier::TransferWatch Watch;
    // Offered a final snapshot from three places: the change handler, the answer of Send, and the
    // lookup made just before waiting.
    Transport::OneShot<TransferSnapshot> Done;
    std::shared_ptr<FileCopier::ProgressState> Progress;
    std::function<void()> Raise;
};

} // namespace

// Set on the worker thread while the handler may be reading on an engine thread, hence the lock.
void FileCopier::TransferWatch::Set(const QUuid& id)
{
    std::lock_guard lock(m_mutex);
    m_id = id;
}

std::optional<QUuid> FileCopier::TransferWatch::Id() const
{
    std::lock_guard lock(m_mutex);
    return m_id;
}

// The clock starts here, after planning, so the time spent walking folders does not lower the
// reported speed.
FileCopier::ProgressState::ProgressState(int32_t files, int64_t bytes, const TimeSource& time)
    : m_time(time)
    , m_started(time.Now())
    , m_files(files)
    , m_bytes(bytes)
{
}

void FileCopier::ProgressState::Start()
{
    std::lock_guard lock(m_mutex);
    m_inFlight = 0;
}

// The engine reports the total for the running transfer, not an increment, so the value replaces
// the last one.
void FileCopier::ProgressState::Current(int64_t bytesDone)
{
    std::lock_guard lock(m_mutex);
    m_inFlight = bytesDone;
}

// Moves a file from in flight to finished. With 300 bytes finished and 40 in flight, completing a
// 100-byte file gives 400 finished and 0 in flight. RunAsync also calls it for skipped and failed
// files, which then count with their full size.
void FileCopier::ProgressState::Complete(int64_t size)
{
    std::lock_guard lock(m_mutex);
    ++m_filesDone;
    m_finished += size;
    m_inFlight = 0;
}

// All counters are read under one lock, so a snapshot never mixes the state before and after a
// Complete. The lock is released before Raise emits the signal.
CopyProgress FileCopier::ProgressState::Snapshot(const std::optional<QString>& current, bool reconnecting) const
{
    std::lock_guard lock(m_mutex);
    CopyProgress progress;
    progress.Files = m_files;
    progress.FilesDone = m_filesDone;
    progress.Bytes = m_bytes;
    progress.BytesDone = m_finished + m_inFlight;
    progress.Current = current;
    const double seconds = std::chrono::duration<double>(m_time.Now() - m_started).count();
    // An average over the whole job, waits for answers and links included: 340 bytes after 2
    // seconds give 170 per second. Up to half a second it stays 0, which avoids a division by
    // almost nothing.
    progress.BytesPerSecond = seconds > 0.5 ? static_cast<double>(progress.BytesDone) / seconds : 0.0;
    progress.Reconnecting = reconnecting;
    return progress;
}

// Both callbacks may be empty: without a reconnect callback a lost link is not waited for, and
// without a conflict callback both entries are kept.
FileCopier::FileCopier(std::shared_ptr<IFileSide> localSide, ClientSidePtr clientSide, ReconnectCallback reconnect,
                       ConflictCallback conflict, const TimeSource& time, QObject* parent)
    : QObject(parent)
    , m_localSide(std::move(localSide))
    , m_clientSide(std::move(clientSide))
    , m_reconnect(std::move(reconnect))
    , m_conflict(std::move(conflict))
    , m_time(time)
{
    // The members are tested, not the parameters, which were moved from above.
    if (!m_localSide)
        throw ArgumentError(QStringLiteral("localSide"));
    if (!m_clientSide)
        throw ArgumentError(QStringLiteral("clientSide"));
}

// After a finished job the thread has already stopped and this does nothing more. It must not run
// when the members are destroyed: m_context goes first and still belongs to it, and Qt aborts on
// destroying a running QThread.
FileCopier::~FileCopier()
{
    m_worker.quit();
    m_worker.wait();
}

// "a/b/c" gives "a/b", and "a" gives the empty string, which is the key of the job's target folder
// in RunAsync's folder map.
QString FileCopier::ParentOf(const QString& relative)
{
    const qsizetype slash = relative.lastIndexOf(u'/');
    return slash < 0 ? QString() : relative.left(slash);
}

QString FileCopier::LastOf(const QString& relative)
{
    const qsizetype slash = relative.lastIndexOf(u'/');
    return slash < 0 ? relative : relative.mid(slash + 1);
}

// For "a/b/c.txt" this adds "a/b", "a" and the path itself. After a move, RunAsync leaves the
// source folders in this set alone, so one missing file keeps its whole chain of parents.
void FileCopier::MarkIncomplete(QSet<QString>& incomplete, const QString& relative)
{
    for (QString parent = ParentOf(relative); !parent.isEmpty(); parent = ParentOf(parent))
        incomplete.insert(parent);
    incomplete.insert(relative);
}

// The backslash is refused because it separates folders on Windows, even though a Linux file name
// may contain one. The drive test looks at the second character only: "x:notes" is refused and
// "ab:c" passes.
bool FileCopier::IsUnsafeRelative(const QString& name)
{
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(u'\\') || name.contains(QChar(0)))
        return true;
    // "C:" and the like would be a drive on the customer's computer.
    if (name.size() >= 2 && name[1] == u':')
        return true;
    // The split keeps empty parts, so "a//b" and "a/" are caught by the empty segment.
    for (const QString& segment : name.split(u'/')) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return true;
        if (segment.size() >= 2 && segment[1] == u':')
            return true;
    }
    return false;
}

void FileCopier::Raise(const ProgressState& progress, const std::optional<QString>& current, bool reconnecting)
{
    emit Progress(this, progress.Snapshot(current, reconnecting));
}

// Decides whether a failed step is worth a reconnect and another try. Errors about the file or
// folder itself return false and go straight to the failure list.
bool FileCopier::IsLinkLoss(const std::optional<CodedText>& error) const
{
    if (!error)
        return false;
    const QString& code = error->Code;
    if (code == QLatin1String("file_link_lost") || code == QLatin1String("file_link_not_established")
        || code == QLatin1String("file_link_closed") || code == QLatin1String("file_exchange_interrupted")
        || code == QLatin1String("folders_link_not_established"))
        return true;
    // Silence alone is no link loss: a side that fails to answer while its engine is still open
    // just fails the step.
    return code == ClientFileSide::NotResponding().Code && m_clientSide->Calls().IsClosed();
}

QCoro::Task<CopyOutcome> FileCopier::CopyAsync(const QList<FolderEntry>* items, bool toClient, QString targetFolder, bool move,
                                               CancellationToken cancellation)
{
    // This runs inside a coroutine, so the error surfaces when the task is awaited and not at the
    // call.
    if (!items)
        throw ArgumentError(QStringLiteral("items"));
    co_return co_await CopyAsync(*items, toClient, std::move(targetFolder), move, std::move(cancellation));
}

namespace {

// Carries the job's result from the worker to the caller's thread: either the outcome or the
// exception is set.
struct JobEnd {
    std::optional<CopyOutcome> Outcome;
    std::exception_ptr Error;
};

} // namespace

QCoro::Task<CopyOutcome> FileCopier::CopyAsync(QList<FolderEntry> items, bool toClient, QString targetFolder, bool move,
                                               CancellationToken cancellation)
{
    if (targetFolder.isEmpty())
        throw ArgumentError(QStringLiteral("targetFolder"), QStringLiteral("The target folder is empty."));
    // The context doubles as the mark that a job was started and is never reset, so a second call
    // is refused even after the first has ended. A call with an empty target folder throws before
    // this and does not use up the copier.
    if (m_context)
        throw InvalidOperation(QStringLiteral("A copier serves one job."));
    m_context = std::make_unique<QObject>();
    m_context->moveToThread(&m_worker);
    m_worker.setObjectName(QStringLiteral("FileCopier"));
    m_worker.start();

    const auto end = std::make_shared<Transport::OneShot<JobEnd>>();
    // The lambda captures nothing on purpose: a coroutine's parameters are copied into its frame,
    // while captures would stay in a lambda object that may be gone at the first suspension.
    const auto run = [](FileCopier* self, QList<FolderEntry> items, bool toClient, QString targetFolder, bool move,
                        CancellationToken cancellation, std::shared_ptr<Transport::OneShot<JobEnd>> end) -> QCoro::Task<void> {
        JobEnd result;
        try {
            result.Outcome.emplace(co_await self->RunAsync(std::move(items), toClient, std::move(targetFolder), move, cancellation));
        } catch (...) {
            result.Error = std::current_exception();
        }
        // Reached on success and on failure alike; without it CopyAsync would wait forever.
        end->TrySet(std::move(result));
    };
    const std::function<void()> start = [this, run, items, toClient, targetFolder, move, cancellation, end] {
        FireAndForget(run(this, items, toClient, targetFolder, move, cancellation, end), QStringLiteral("copie de fichiers"));
    };
    // The context lives on the worker, so the queued call runs in that thread's event loop, and
    // the job with it.
    QMetaObject::invokeMethod(m_context.get(), start, Qt::QueuedConnection);

    JobEnd result = co_await end->WaitAsync();
    // The loop may stop only now, since RunAsync needed it to resume after its awaits. The
    // exception is rethrown below, once the thread is gone.
    m_worker.quit();
    m_worker.wait();
    if (result.Error)
        std::rethrow_exception(result.Error);
    co_return std::move(*result.Outcome);
}

QCoro::Task<CopyOutcome> FileCopier::RunAsync(QList<FolderEntry> items, bool toClient, QString targetFolder, bool move,
                                              CancellationToken cancellation)
{
    const bool localSource = toClient;
    QList<CopyStep> plan;
    QStringList failures;
    QStringList refused; // walked names left out for their shape

    // Planning: the walks are neither retried nor reconnected.
    for (const FolderEntry& item : std::as_const(items)) {
        // Planning lies outside the try block below: a cancel here leaves RunAsync as an
        // exception, while one in the main loop becomes a canceled outcome.
        cancellation.ThrowIfCancellationRequested();
        // A chosen item must be a single segment, so a slash is refused too; walked names may
        // contain slashes.
        if (IsUnsafeRelative(item.Name) || item.Name.contains(u'/')) {
            failures.append(Line(item.Name, FileSideErrors::FileNameInvalid()));
            continue;
        }
        if (item.IsFile) {
            plan.append(CopyStep { item.Name, item.Path, true, item.Size, item.Modified });
            continue;
        }
        plan.append(CopyStep { item.Name, item.Path, false, 0, item.Modified });
        const std::shared_ptr<IFileSide> source = localSource ? m_localSide : std::shared_ptr<IFileSide>(m_clientSide);
        const FolderListing walk = co_await source->WalkAsync(item.Path, cancellation);
        if (walk.Error) {
            failures.append(Line(item.Name, *walk.Error));
            // Nothing was added after the folder's own step, so the last step is that folder.
            // Taking it out keeps an unreadable folder from being made empty on the target side.
            plan.removeLast();
            continue;
        }
        for (const FolderEntry& entry : walk.Entries) {
            // Walked names are relative to the chosen folder: "2024/a.jpg" under "Photos" becomes
            // "Photos/2024/a.jpg".
            const QString relative = item.Name + u'/' + entry.Name;
            if (IsUnsafeRelative(entry.Name)) {
                failures.append(Line(relative, FileSideErrors::FileNameInvalid()));
                refused.append(relative);
                continue;
            }
            plan.append(CopyStep { relative, entry.Path, entry.IsFile, entry.IsFile ? entry.Size : 0, entry.Modified });
        }
    }

    int32_t files = 0;
    int64_t bytes = 0;
    for (const CopyStep& step : std::as_const(plan)) {
        if (step.IsFile) {
            ++files;
            bytes += step.Size;
        }
    }
    const auto progress = std::make_shared<ProgressState>(files, bytes, m_time);
    Raise(*progress, std::nullopt, false);

    // Maps each relative folder to its full path on the target side. The empty key stands for the
    // target folder itself, so top-level items need no special case.
    QHash<QString, QString> folderMap { { QString(), targetFolder } };
    ListingCache cache;
    QStringList skippedFolders;
    QSet<QString> incomplete;
    // A folder that held a refused name is not whole on the target side.
    for (const QString& relative : std::as_const(refused))
        MarkIncomplete(incomplete, relative);
    std::optional<ConflictAnswer> remembered;
    int32_t copied = 0;
    int32_t skipped = 0;
    // Reads m_clientSide at each call, so after a reconnect it returns the side over the new link.
    const auto target = [this, toClient]() -> std::shared_ptr<IFileSide> {
        return toClient ? std::shared_ptr<IFileSide>(m_clientSide) : m_localSide;
    };

    bool canceled = false;
    try {
        for (const CopyStep& step : std::as_const(plan)) {
            cancellation.ThrowIfCancellationRequested();
            bool inSkipped = false;
            for (const QString& folder : std::as_const(skippedFolders)) {
                // The slash matters: a skipped "Photos" covers "Photos/a.jpg" but not
                // "Photos2/a.jpg".
                if (step.Relative.startsWith(folder + u'/')) {
                    inSkipped = true;
                    break;
                }
            }
            if (inSkipped)
                continue;

            const auto parent = folderMap.constFind(ParentOf(step.Relative));
            if (parent == folderMap.constEnd()) {
                // Its folder was never listed before it: never put it elsewhere.
                failures.append(Line(step.Relative, NoTargetFolder()));
                MarkIncomplete(incomplete, step.Relative);
                if (step.IsFile) {
                    progress->Complete(step.Size);
                    Raise(*progress, std::nullopt, false);
                } else {
                    skippedFolders.append(step.Relative);
                }
                continue;
            }
            const QString targetPath = *parent;
            const QString name = LastOf(step.Relative);

            // Both directions need the link, so a closed one is replaced before the step. The
            // answer is not used: if no link comes back, the step runs into its own error and is
            // listed as failed.
            if (m_clientSide->Calls().IsClosed())
                co_await ReconnectAsync(*progress, step.Relative, cancellation);

            if (!step.IsFile) {
                FileOperationResult result;
                QString checked;
                try {
                    checked = LocalFileSide::CheckName(name);
                } catch (const LocalFileSide::InvalidNameException&) {
                    result = FileOperationResult::Failed(FileSideErrors::FileNameInvalid());
                }
                if (!result.Error) {
                    // EnsureFolderAsync takes a plain reference, so this pointer keeps the side
                    // alive while it is awaited.
                    const std::shared_ptr<IFileSide> first = target();
                    result = co_await EnsureFolderAsync(*first, targetPath, checked, cache, cancellation);
                    if (IsLinkLoss(result.Error) && co_await ReconnectAsync(*progress, step.Relative, cancellation)) {
                        const std::shared_ptr<IFileSide> again = target();
                        result = co_await EnsureFolderAsync(*again, targetPath, checked, cache, cancellation);
                    }
                }
                if (!result.Error && result.Path) {
                    // The path the side reports is used, not one joined here, so the folder's
                    // contents follow it wherever it was made.
                    folderMap.insert(step.Relative, *result.Path);
                    if (!cache.contains(*result.Path))
                        cache.insert(*result.Path, NameTable());
                } else {
                    failures.append(Line(step.Relative, result.Error.value_or(OperationImpossible(StateName(FileTransferState::Failed)))));
                    // Whatever lies below this folder is passed over without a failure line of its
                    // own.
                    skippedFolders.append(step.Relative);
                    MarkIncomplete(incomplete, step.Relative);
                }
                continue;
            }

            const std::shared_ptr<IFileSide> side = target();
            const std::optional<FolderEntry> existing = co_await FindAsync(*side, targetPath, name, cache, cancellation);
            bool overwrite = false;
            if (existing) {
                ConflictAnswer answer;
                if (remembered) {
                    answer = *remembered;
                } else {
                    FileConflict conflict { name, targetPath, toClient, step.Size, step.Modified,
                                            existing->IsFile ? std::optional<int64_t>(existing->Size) : std::nullopt,
                                            existing->Modified };
                    answer = co_await AskAsync(std::move(conflict));
                    // The job may have been canceled while the question was open; the answer then
                    // no longer counts.
                    cancellation.ThrowIfCancellationRequested();
                }
                if (answer.ForAll)
                    remembered = answer;
                // Ends the job at once: files already copied stay, and the source folders of a
                // move are not deleted.
                if (answer.Choice == ConflictChoice::Cancel)
                    co_return CopyOutcome { copied, skipped, failures, true };
                if (answer.Choice == ConflictChoice::Skip) {
                    ++skipped;
                    progress->Complete(step.Size);
                    Raise(*progress, std::nullopt, false);
                    MarkIncomplete(incomplete, step.Relative);
                    continue;
                }
                // A folder is not overwritten by a file: when the existing entry is one, the flag
                // stays false, as it does for keeping both.
                if (answer.Choice == ConflictChoice::Replace)
                    overwrite = existing->IsFile;
            }

            const QUuid id = QUuid::createUuid();
            TransferEnd end = co_await TransferAsync(step, toClient, targetPath, overwrite, id, progress, cancellation);
            // With MaxRetries at 10 a file is sent at most 11 times. Only a lost link leads to
            // another try, and giving up on the link leaves the last error for the failure line.
            for (int retries = 0; end.State != FileTransferState::Completed && IsLinkLoss(end.Error) && retries < MaxRetries; ++retries) {
                if (!co_await ReconnectAsync(*progress, step.Relative, cancellation))
                    break;
                // Under the same id the receiving side goes on from the part it kept.
                end = co_await TransferAsync(step, toClient, targetPath, overwrite, id, progress, cancellation);
            }

            if (end.State == FileTransferState::Completed) {
                ++copied;
                // The listing no longer matches the folder. Reading it again lets a later "a.txt"
                // meet the "A.txt" just written.
                cache.remove(targetPath);
                if (move) {
                    const std::optional<CodedText> error = co_await DeleteSourceAsync(localSource, step.Path, cancellation);
                    // The file still counts as copied when its source can't be deleted; the
                    // failure is listed and its folders stay.
                    if (error) {
                        failures.append(Line(step.Relative, *error));
                        MarkIncomplete(incomplete, step.Relative);
                    }
                }
                continue;
            }
            failures.append(Line(step.Relative, end.Error.value_or(OperationImpossible(StateName(end.State)))));
            progress->Complete(step.Size);
            Raise(*progress, std::nullopt, false);
            MarkIncomplete(incomplete, step.Relative);
        }

        if (move) {
            // Deepest first: a folder's step always comes before the steps inside it.
            for (qsizetype i = plan.size() - 1; i >= 0; --i) {
                const CopyStep& step = plan[i];
                if (step.IsFile || incomplete.contains(step.Relative))
                    continue;
                co_await DeleteSourceFolderAsync(localSource, step.Path, cancellation);
            }
        }
    } catch (...) {
        // Once a cancel was requested, whatever exception comes up is taken as its effect, and the
        // outcome reports the work done so far. Otherwise the exception goes on to the caller of
        // CopyAsync.
        if (!cancellation.IsCancellationRequested())
            throw;
        canceled = true;
    }
    co_return CopyOutcome { copied, skipped, failures, canceled };
}

// Returns true only when m_clientSide has been replaced. One failed attempt sets m_gaveUp, and
// from then on the job no longer waits for a link, so the remaining steps fail quickly instead of
// each waiting in turn.
QCoro::Task<bool> FileCopier::ReconnectAsync(ProgressState& progress, QString current, CancellationToken cancellation)
{
    if (m_gaveUp || !m_reconnect)
        co_return false;
    Raise(progress, current, true);
    const ClientSidePtr lost = m_clientSide;
    const ClientSidePtr next = co_await m_reconnect(lost, cancellation);
    // The lost link's engine may be gone and a new one take its address: an
    // open engine behind the same identity is the new link, not the lost one.
    const bool sameEngine = next && (next == lost || (next->Calls().Identity() == lost->Calls().Identity() && next->Calls().IsClosed()));
    if (!next || sameEngine) {
        // The next snapshot of the job clears the reconnecting state.
        m_gaveUp = true;
        co_return false;
    }
    m_clientSide = next;
    Raise(progress, current, false);
    co_return true;
}

QCoro::Task<FileCopier::TransferEnd> FileCopier::TransferAsync(CopyStep step, bool toClient, QString targetFolder, bool overwrite,
                                                               QUuid id, std::shared_ptr<ProgressState> progress,
                                                               CancellationToken cancellation)
{
    // The whole transfer stays with one side and one engine, both kept alive by these pointers. A
    // retry calls TransferAsync again and picks up the new side.
    const ClientSidePtr side = m_clientSide;
    const std::shared_ptr<FileEngineCalls> calls = side->SharedCalls();
    const auto shared = std::make_shared<TransferShared>();
    shared->Progress = progress;
    const QString relative = step.Relative;
    shared->Raise = [this, progress, relative] { Raise(*progress, relative, false); };

    // Subscribed before anything is sent; the handler only stores the bytes
    // and ends the wait: the job goes on on its own thread.
    const FileEngineCalls::ChangeHandler handler = [shared](const TransferSnapshot& transfer) {
        const std::optional<QUuid> watched = shared->Watch.Id();
        // Drops events of other transfers, and late ones that come after the end is known.
        if (!watched || *watched != transfer.Id || shared->Done.TryGet())
            return;
        if (transfer.IsActive()) {
            shared->Progress->Current(transfer.Transferred);
            shared->Raise();
        } else {
            shared->Done.TrySet(transfer);
        }
    };
    const std::unique_ptr<FileEngineCalls::Subscription> subscription = calls->Subscribe(handler);

    progress->Start();
    Raise(*progress, relative, false);

    // The id is ours: watching it before the request misses no early change.
    shared->Watch.Set(id);
    if (toClient) {
        try {
            const TransferSnapshot sent = calls->Send(step.Path, targetFolder, id, overwrite);
            // A transfer that has already ended may raise no further event, so its end is taken
            // from the answer.
            if (!sent.IsActive())
                shared->Done.TrySet(sent);
        } catch (const InvalidOperation& error) {
            co_return TransferEnd::Failed(OperationImpossible(QString::fromUtf8(error.what())));
        } catch (const Transport::FileNotFoundError& error) {
            co_return TransferEnd::Failed(OperationImpossible(QString::fromUtf8(error.what())));
        } catch (const std::system_error& error) {
            co_return TransferEnd::Failed(OperationImpossible(QString::fromUtf8(error.what())));
        }
    } else {
        // The name comes from the other computer, so only its last segment is used, and only after
        // sanitizing.
        const QString localPath = LocalJoin(targetFolder, Transport::FileNames::Sanitize(LastOf(step.Relative)));
        Transport::FileFetch fetch;
        try {
            // The limit covers the request only, not the transfer that follows.
            const CancellationToken limit = m_time.CancelAfter(FetchAnswerTimeout);
            CancellationTokenSource linked { cancellation, limit };
            fetch = co_await calls->FetchAsync(step.Path, localPath, overwrite, id, linked.Token());
        } catch (const OperationCanceled&) {
            // Tells the two sources of the linked token apart: a canceled job goes on unwinding,
            // while a passed time limit becomes an ordinary failure of this file.
            if (cancellation.IsCancellationRequested())
                throw;
            co_return TransferEnd::Failed(ClientFileSide::NotResponding());
        }
        // A fetch that reports no error but is unknown to the engine would never end the wait, so
        // it is treated as a missing link.
        if (fetch.Error || !calls->TryGetTransfer(fetch.Id))
            co_return TransferEnd::Failed(fetch.Error.value_or(LinkNotEstablished()));
        if (fetch.Id != id)
            shared->Watch.Set(fetch.Id);
    }
    const QUuid watched = *shared->Watch.Id();
    // The transfer may have ended before its id was being watched, and that event was ignored.
    // Asking once here keeps the wait from lasting forever.
    if (const std::optional<TransferSnapshot> now = calls->TryGetTransfer(watched); now && !now->IsActive())
        shared->Done.TrySet(*now);

    TransferSnapshot final;
    {
        // A cancel only asks the engine to stop; the wait still lasts until the transfer reports a
        // final state.
        const CancellationRegistration onCancel = cancellation.Register([calls, watched] { calls->Cancel(watched); });
        final = co_await shared->Done.WaitAsync();
    }
    // Only success is counted here. RunAsync counts a failed file after its last retry, so a file
    // sent several times is not counted several times.
    if (final.State == FileTransferState::Completed) {
        progress->Complete(step.Size);
        Raise(*progress, std::nullopt, false);
    }
    // A cancel wins even over a transfer that has just completed: RunAsync then neither counts the
    // file as copied nor deletes its source.
    cancellation.ThrowIfCancellationRequested();
    co_return TransferEnd { final.State, final.Error };
}

// Lists a folder on first use and answers from the cache afterwards, so whoever changes the folder
// must remove its listing.
QCoro::Task<std::optional<FolderEntry>> FileCopier::FindAsync(IFileSide& side, QString folder, QString name, ListingCache& cache,
                                                              CancellationToken cancellation)
{
    if (!cache.contains(folder)) {
        const FolderListing listing = co_await side.ListAsync(folder, cancellation);
        NameTable table;
        for (const FolderEntry& entry : listing.Entries) {
            const QString key = Key(entry.Name);
            // Of entries that differ only in case, the first one listed is kept.
            if (!table.contains(key))
                table.insert(key, entry);
        }
        // A failed listing counts as finding nothing and is not cached, so the next lookup tries
        // again. Overwrite stays false in that case.
        if (listing.Error)
            co_return std::nullopt;
        cache.insert(folder, table);
    }
    const NameTable& table = cache[folder];
    // The sanitized name comes first, because that is the name a fetched file gets here; the raw
    // name is tried after it.
    if (const auto it = table.constFind(Key(Transport::FileNames::Sanitize(name))); it != table.constEnd())
        co_return *it;
    if (const auto it = table.constFind(Key(name)); it != table.constEnd())
        co_return *it;
    co_return std::nullopt;
}

// An existing folder is reused, so its contents are merged. If a file holds the name, creation is
// still requested and the side's answer decides.
QCoro::Task<FileOperationResult> FileCopier::EnsureFolderAsync(IFileSide& side, QString parent, QString name, ListingCache& cache,
                                                               CancellationToken cancellation)
{
    const std::optional<FolderEntry> existing = co_await FindAsync(side, parent, name, cache, cancellation);
    if (existing && !existing->IsFile)
        co_return FileOperationResult { existing->Path, std::nullopt };
    const FileOperationResult result = co_await side.CreateFolderAsync(parent, name, cancellation);
    // Dropped even after a failure, since the folder may have been made although the answer was
    // lost.
    cache.remove(parent);
    co_return result;
}

// On this computer the file is deleted for good. On the client it goes to the Recycle Bin, and is
// deleted for good only when the answer is "trash_unavailable"; other errors leave it in place and
// are returned.
QCoro::Task<std::optional<CodedText>> FileCopier::DeleteSourceAsync(bool localSource, QString path, CancellationToken cancellation)
{
    if (localSource) {
        const FileOperationResult result = co_await m_localSide->DeleteAsync(path, true, cancellation);
        co_return result.Error;
    }
    const ClientSidePtr side = m_clientSide;
    FileOperationResult result = co_await side->DeleteAsync(path, false, cancellation);
    if (result.Error && result.Error->Code == QLatin1String("trash_unavailable"))
        result = co_await side->DeleteAsync(path, true, cancellation);
    co_return result.Error;
}

// Tidying up after a move: a folder that stays behind is not reported as a failure, since its
// files have already been dealt with one by one.
QCoro::Task<void> FileCopier::DeleteSourceFolderAsync(bool localSource, QString path, CancellationToken cancellation)
{
    if (localSource) {
        // rmdir takes an empty folder only: nothing made meanwhile is lost.
        const QByteArray native = QFile::encodeName(path);
        if (::rmdir(native.constData()) != 0) {
            // Saved at once, because later calls may change errno. A folder that is already gone
            // or still holds something is expected and not traced.
            const int error = errno;
            if (error != ENOENT && error != ENOTEMPTY && error != EEXIST)
                Trace(QStringLiteral("Dossier déplacé laissé en place : ") + QString::fromLocal8Bit(std::strerror(error)));
        }
        co_return;
    }
    // The Recycle Bin would take whatever the folder still holds, listed or
    // not: only a folder that is empty now goes there.
    const ClientSidePtr side = m_clientSide;
    const FolderListing listing = co_await side->ListAsync(path, cancellation);
    // If the listing fails, nobody knows whether the folder is empty, so it stays.
    if (listing.Error || !listing.Entries.isEmpty())
        co_return;
    co_await side->DeleteAsync(path, false, cancellation);
}

QCoro::Task<ConflictAnswer> FileCopier::AskAsync(FileConflict conflict)
{
    // Keeping both needs no decision and overwrites nothing.
    if (!m_conflict)
        co_return ConflictAnswer { ConflictChoice::KeepBoth, false };
    co_return co_await m_conflict(std::move(conflict));
}

} // namespace Ostrel::App::Core::Files
