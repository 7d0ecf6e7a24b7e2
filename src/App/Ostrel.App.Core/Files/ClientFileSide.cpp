/*
 * Turns file requests into engine calls, each under its own time limit. Listings and walks share
 * one paging loop that gathers the pages into a single answer. Operations that change files go
 * through ReportedAsync, which waits for the engine's answer first and then reports a success
 * through the callback. In both paths the caller's own cancellation leaves as an exception, while
 * an expired limit becomes the "client_not_responding" answer.
 */
#include "ClientFileSide.h"

#include "FileSideErrors.h"

#include "common/Errors.h"
#include "common/Trace.h"

#include <new>

namespace Ostrel::App::Core::Files {

using Contracts::App::FileOperationReport;
using Contracts::Texts::CodedText;
using Transport::FileOperationResult;
using Transport::FolderListing;

// The static is built on the first call and lives until the program ends, so callers may keep the
// reference.
const CodedText& ClientFileSide::NotResponding()
{
    static const CodedText text(QStringLiteral("client_not_responding"), QStringLiteral("Le poste du client ne répond pas."));
    return text;
}

ClientFileSide::ClientFileSide(ReportCallback report, Transport::FileTransferEngine* engine, const TimeSource& time,
                               std::chrono::milliseconds answerLimit)
    : ClientFileSide(std::move(report), FileEngineCalls::Over(engine), time, answerLimit)
{
}

ClientFileSide::ClientFileSide(ReportCallback report, std::shared_ptr<FileEngineCalls> calls, const TimeSource& time,
                               std::chrono::milliseconds answerLimit)
    : m_report(std::move(report))
    , m_calls(std::move(calls))
    , m_time(time)
    , m_answerLimit(answerLimit)
{
    // The member is tested because the parameter has already been moved from.
    if (!m_calls)
        throw ArgumentError(QStringLiteral("engine"));
}

// Offsets come from the pages themselves: if the page at 0 brings entries and names 500, the next
// request asks for 500, and a page there that names 500 again is an error. The listings built here
// on failure carry the requested path and no entries, so a partial list is never taken for a whole
// one.
QCoro::Task<FolderListing> ClientFileSide::AllPagesAsync(std::optional<QString> path, PageRequest request, qsizetype limit,
                                                         CodedText tooMany, CancellationToken cancellation) const
{
    QList<Contracts::Files::FolderEntry> entries;
    std::optional<QString> folder = path;
    int64_t offset = 0;
    for (;;) {
        FolderListing page;
        try {
            // The limit's token lives as long as the wait: the linked source holds it only weakly.
            const CancellationToken limit = m_time.CancelAfter(m_answerLimit);
            // Either token cancels the request. The limit starts anew for each page, so a long
            // listing may take longer than one limit in all. Inside this block the name hides the
            // entry limit given as a parameter.
            CancellationTokenSource linked { cancellation, limit };
            page = co_await request(offset, linked.Token());
        } catch (const OperationCanceled&) {
            // When both tokens have fired, the caller's cancellation wins over the timeout answer.
            if (cancellation.IsCancellationRequested())
                throw;
            co_return FolderListing { path, {}, NotResponding(), std::nullopt };
        }
        // The engine's error goes back unchanged, and the entries gathered so far are dropped.
        if (page.Error)
            co_return page;
        // The last folder named by a page is the one returned; the requested path stands if none
        // names any.
        if (page.Folder)
            folder = page.Folder;
        const bool brought = !page.Entries.isEmpty();
        entries.append(page.Entries);
        // The customer's pages fill this list: it stays bounded.
        if (entries.size() > limit)
            co_return FolderListing { path, {}, tooMany, std::nullopt };
        // No next offset means the listing is complete, even if this page was empty, as for an
        // empty folder.
        if (!page.Next)
            co_return FolderListing { folder, entries, std::nullopt, std::nullopt };
        // A page that names no later offset, or brings nothing, would end the
        // listing early while more is announced: a copy would then miss files.
        if (*page.Next <= offset || !brought)
            co_return FolderListing { path, {}, FileSideErrors::FolderUnreadable(), std::nullopt };
        // Each further round has added at least one entry, so the entry limit also bounds the
        // number of requests.
        offset = *page.Next;
    }
}

// Gives one operation a single answer limit, whatever it does in the engine.
QCoro::Task<FileOperationResult> ClientFileSide::AnswerAsync(Operation operation, CancellationToken cancellation) const
{
    try {
        const CancellationToken limit = m_time.CancelAfter(m_answerLimit);
        CancellationTokenSource linked { cancellation, limit };
        // Awaited here rather than handing the task on: the tokens must live until the operation
        // ends, and its cancellation must be caught below.
        co_return co_await operation(linked.Token());
    } catch (const OperationCanceled&) {
        if (cancellation.IsCancellationRequested())
            throw;
    }
    // Reached only when the cancellation did not come from the caller.
    co_return FileOperationResult::Failed(NotResponding());
}

QCoro::Task<void> ClientFileSide::ReportAsync(FileOperationResult result, ReportBuilder builder) const
{
    // A success without a resulting path is not reported either, since the builder needs one.
    if (result.Error || !result.Path || !m_report)
        co_return;
    try {
        // The builder runs inside the try as well, so its exceptions are traced like those of the
        // callback.
        co_await m_report(builder(*result.Path));
    } catch (const std::bad_alloc&) {
        // Running out of memory is the one failure passed on to the caller.
        throw;
    } catch (const std::exception& error) {
        Trace(QStringLiteral("Opération sur les fichiers non déclarée : "), error);
    } catch (...) {
        Trace(QStringLiteral("Opération sur les fichiers non déclarée : exception inconnue"));
    }
}

// The result is returned only once the callback has finished. The callback gets neither the token
// nor the answer limit, so a slow one delays the caller.
QCoro::Task<FileOperationResult> ClientFileSide::ReportedAsync(Operation operation, ReportBuilder builder,
                                                               CancellationToken cancellation) const
{
    const FileOperationResult result = co_await AnswerAsync(operation, cancellation);
    co_await ReportAsync(result, builder);
    co_return result;
}

// The requests and report builders are named before they are handed to a
// coroutine: a temporary argument there is not safe with this compiler.
QCoro::Task<FolderListing> ClientFileSide::ListAsync(std::optional<QString> path, CancellationToken cancellation)
{
    // The lambda holds its own share of the engine calls and captures no pointer to this object.
    std::shared_ptr<FileEngineCalls> engine = m_calls;
    const PageRequest request = [engine, path](int64_t offset, CancellationToken token) {
        return engine->BrowseAsync(path, offset, token);
    };
    const CodedText tooMany = FileSideErrors::FolderUnreadable();
    co_return co_await AllPagesAsync(path, request, ListLimit, tooMany, cancellation);
}

QCoro::Task<FolderListing> ClientFileSide::WalkAsync(QString path, CancellationToken cancellation)
{
    std::shared_ptr<FileEngineCalls> engine = m_calls;
    const PageRequest request = [engine, path](int64_t offset, CancellationToken token) {
        return engine->WalkAsync(path, offset, token);
    };
    // The text carries the limit itself, here 50000.
    const CodedText tooMany = FileSideErrors::FolderTooLarge(static_cast<int>(WalkLimit));
    co_return co_await AllPagesAsync(path, request, WalkLimit, tooMany, cancellation);
}

QCoro::Task<FileOperationResult> ClientFileSide::CreateFolderAsync(QString parent, QString name, CancellationToken cancellation)
{
    std::shared_ptr<FileEngineCalls> engine = m_calls;
    const Operation operation = [engine, parent, name](CancellationToken token) { return engine->CreateFolderAsync(parent, name, token); };
    // The new folder's resulting path is the report's first path; the second stays empty.
    const ReportBuilder builder = [](const QString& result) {
        return FileOperationReport { QStringLiteral("create_folder"), result, QString() };
    };
    co_return co_await ReportedAsync(operation, builder, cancellation);
}

QCoro::Task<FileOperationResult> ClientFileSide::RenameAsync(QString path, QString newName, CancellationToken cancellation)
{
    std::shared_ptr<FileEngineCalls> engine = m_calls;
    const Operation operation = [engine, path, newName](CancellationToken token) { return engine->RenameAsync(path, newName, token); };
    // The report gives the old path first, then the one the engine answered with.
    const ReportBuilder builder = [path](const QString& result) { return FileOperationReport { QStringLiteral("rename"), path, result }; };
    co_return co_await ReportedAsync(operation, builder, cancellation);
}

QCoro::Task<FileOperationResult> ClientFileSide::MoveAsync(QString path, QString targetFolder, CancellationToken cancellation)
{
    std::shared_ptr<FileEngineCalls> engine = m_calls;
    const Operation operation = [engine, path, targetFolder](CancellationToken token) {
        return engine->MoveAsync(path, targetFolder, token);
    };
    const ReportBuilder builder = [path](const QString& result) { return FileOperationReport { QStringLiteral("move"), path, result }; };
    co_return co_await ReportedAsync(operation, builder, cancellation);
}

QCoro::Task<FileOperationResult> ClientFileSide::DeleteAsync(QString path, bool permanent, CancellationToken cancellation)
{
    std::shared_ptr<FileEngineCalls> engine = m_calls;
    const Operation operation = [engine, path, permanent](CancellationToken token) { return engine->DeleteAsync(path, permanent, token); };
    // The resulting path is ignored because the report names what was deleted, yet ReportAsync
    // still needs one to report at all.
    const ReportBuilder builder = [path, permanent](const QString&) {
        return FileOperationReport { permanent ? QStringLiteral("delete") : QStringLiteral("trash"), path, QString() };
    };
    co_return co_await ReportedAsync(operation, builder, cancellation);
}

} // namespace Ostrel::App::Core::Files
