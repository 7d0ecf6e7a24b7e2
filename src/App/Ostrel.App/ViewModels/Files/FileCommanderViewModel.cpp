/*
 * Drives a two-pane file window: the local pane has its side from the start, the client pane once
 * a handshake with the chat's file engine has succeeded. Engine changes arrive through
 * OnFilesChanged, which drops the old side at once and posts ConnectClientAsync to try the new
 * one. CopyAsync gives each copy a card, queues it behind earlier ones in its direction and runs a
 * FileCopier, whose progress, questions and reports reach the UI thread by posts. Copies may
 * outlive the commander, so they work from shared state and locks and reach the commander through
 * a QPointer.
 */
#include "FileCommanderViewModel.h"

#include "App/Ostrel.App.Core/Files/FileCopier.h"
#include "App/Ostrel.App.Core/Files/LocalFileSide.h"
#include "App/Ostrel.App.Core/Files/SidePaths.h"
#include "App/Ostrel.App/Texts/FilesTexts.h"
#include "App/Ostrel.App/ViewModels/Chat/ChatSessionViewModel.h"
#include "common/Errors.h"
#include "common/PostToUi.h"
#include "common/Tasks.h"
#include "localization/CompositeFormat.h"
#include "localization/ReceivedTexts.h"
#include "transport/Files/OneShot.h"

#include <QFileInfo>

#include <exception>
#include <mutex>
#include <utility>

namespace Ostrel::App::ViewModels {

using Contracts::Files::FolderEntry;
using Core::Files::ClientFileSide;
using Core::Files::ConflictAnswer;
using Core::Files::ConflictChoice;
using Core::Files::CopyOutcome;
using Core::Files::CopyProgress;
using Core::Files::FileConflict;
using Core::Files::FileCopier;
using Core::Files::SidePaths;
using Texts::FilesTexts;
using Transport::FileOperationResult;
using Transport::FileTransferEngine;

// The current client side and the signal for the next one, both guarded by Mutex. It is shared
// with running copies, which can then wait for a new link even after the commander is gone.
struct FileCommanderViewModel::ClientState {
    mutable std::mutex Mutex;
    ClientSidePtr Side;
    std::shared_ptr<Transport::OneShot<ClientSidePtr>> Ready = std::make_shared<Transport::OneShot<ClientSidePtr>>();
};

namespace {

QString Format(const QString& format, const QVariantList& args)
{
    return Localization::CompositeFormatValues(format, args).value_or(format);
}

// The name to select after a reload, taken from the path the operation reports rather than from
// the name the user typed. Without a path nothing is selected.
std::optional<QString> SelectionOf(const FileOperationResult& result)
{
    if (!result.Path)
        return std::nullopt;
    return SidePaths::NameOf(*result.Path);
}

bool IsTrashUnavailable(const FileOperationResult& result)
{
    return result.Error && result.Error->Code == QLatin1String("trash_unavailable");
}

QString FailureLine(const FolderEntry& item, const Contracts::Texts::CodedText& error)
{
    return item.Name + QStringLiteral(" : ") + Localization::ReceivedTexts::Render(error);
}

// A call made on the UI thread from any thread, awaited without blocking.
// When the posted call never runs (the application is going), the caller
// gets `dropped`.
template <typename T>
struct UiAnswer {
    // Held by a shared pointer of its own, so the waiting caller can keep the result without
    // keeping this object alive.
    std::shared_ptr<Transport::OneShot<Transport::Outcome<T>>> Result = std::make_shared<Transport::OneShot<Transport::Outcome<T>>>();
    T Dropped;
    explicit UiAnswer(T dropped)
        : Dropped(std::move(dropped))
    {
    }
    // Runs when the last holder lets go. After a normal answer the result is already set and this
    // attempt changes nothing; if the post was discarded, it is what wakes the caller.
    ~UiAnswer() { Result->TrySet(Transport::Outcome<T> { Dropped, nullptr }); }
};

// Runs the body and stores its value or its exception, so a failure surfaces in the awaiting
// caller and not in the detached task. Both parameters are taken by value and live in the
// coroutine frame, which keeps the body's captures valid across its waits.
template <typename T>
QCoro::Task<void> RunAnswer(std::function<QCoro::Task<T>()> body, std::shared_ptr<UiAnswer<T>> answer)
{
    Transport::Outcome<T> outcome;
    try {
        outcome.Value.emplace(co_await body());
    } catch (...) {
        outcome.Error = std::current_exception();
    }
    answer->Result->TrySet(std::move(outcome));
}

template <typename T>
QCoro::Task<T> OnUiAsync(std::function<QCoro::Task<T>()> body, T dropped)
{
    auto answer = std::make_shared<UiAnswer<T>>(std::move(dropped));
    // Only the result is kept here; the answer itself moves into the post. Holding the answer as
    // well would keep its destructor from running when the post is discarded, and the wait below
    // would not end.
    const auto result = answer->Result;
    PostToUi([body = std::move(body), answer = std::move(answer)]() mutable {
        FireAndForget(RunAnswer<T>(std::move(body), std::move(answer)), QStringLiteral("question des fichiers"));
    });
    Transport::Outcome<T> outcome = co_await result->WaitAsync();
    co_return outcome.Take();
}

// The chat pointer is tested here, on the UI thread, and a chat that has gone simply drops the
// report. The bool carries no information: OnUiAsync needs a value to hand back.
QCoro::Task<bool> ReportOnUi(QPointer<ChatSessionViewModel> chat, Contracts::App::FileOperationReport report)
{
    if (chat)
        co_await chat->ReportFileOperationAsync(std::move(report));
    co_return true;
}

QCoro::Task<void> ReportFromAnyThread(QPointer<ChatSessionViewModel> chat, Contracts::App::FileOperationReport report)
{
    // Named first: a lambda temporary inside the await's expression is not safe with this compiler.
    std::function<QCoro::Task<bool>()> body = [chat, report]() { return ReportOnUi(chat, report); };
    co_await OnUiAsync<bool>(std::move(body), false);
}

// Wraps a ready answer in a task, so that a plain lambda can return the same type as one that
// really asks.
QCoro::Task<ConflictAnswer> AnswerAsync(ConflictAnswer answer)
{
    co_return answer;
}

// Takes its own copy of the callback, which keeps it alive while the question is open even if the
// commander goes.
QCoro::Task<ConflictAnswer> ResolveWith(FileCommanderViewModel::ResolveConflictCallback resolve, FileConflict conflict)
{
    co_return co_await resolve(std::move(conflict));
}

} // namespace

FileCommanderViewModel::FileCommanderViewModel(ChatSessionViewModel* chat, Options options, QObject* parent)
    : ViewModelBase(parent)
    , m_chat(chat)
    , m_time(options.Time ? options.Time : &TimeSource::System())
    , m_localSide(options.LocalSide ? std::move(options.LocalSide) : std::make_shared<Core::Files::LocalFileSide>())
    , m_clientSideFactory(std::move(options.ClientSide))
    , m_state(std::make_shared<ClientState>())
    , m_toClientLock(std::make_shared<AsyncLock>())
    , m_fromClientLock(std::make_shared<AsyncLock>())
{
    if (!chat)
        throw ArgumentError(QStringLiteral("chat"));
    // The default factory captures the time source and not the commander, so it does not depend on
    // this object.
    if (!m_clientSideFactory) {
        const TimeSource* time = m_time;
        m_clientSideFactory = [time](FileTransferEngine* engine, ClientFileSide::ReportCallback report) {
            return std::make_shared<ClientFileSide>(std::move(report), engine, *time);
        };
    }
    m_jobs = new JobList([](const JobPtr& job) { return job.get(); },
        { { "job", [](const JobPtr& job) { return QVariant::fromValue(static_cast<QObject*>(job.get())); } } }, this);

    // The local pane gets its side here and is active first; the client pane has none until
    // ConnectClientAsync succeeds.
    m_local = new FilePaneViewModel(FilesTexts::MyComputer(), false, this);
    m_client = new FilePaneViewModel(FilesTexts::ClientComputer(), true, this);
    m_local->SetSide(m_localSide);
    m_local->SetUnavailableReason(std::nullopt);
    m_local->SetIsActive(true);

    m_filesChanged = connect(chat, &ChatSessionViewModel::FilesChanged, this, &FileCommanderViewModel::OnFilesChanged);
    connect(chat, &ChatSessionViewModel::TitleChanged, this, &FileCommanderViewModel::TitleChanged);
    connect(m_jobs, &JobList::CountChanged, this, [this] { OnPropertyChanged("HasJobs"); });
}

FileCommanderViewModel::~FileCommanderViewModel()
{
    Dispose();
}

bool FileCommanderViewModel::HasRunningJobs() const
{
    for (const JobPtr& job : m_jobs->Rows())
        if (job->IsRunning())
            return true;
    return false;
}

QString FileCommanderViewModel::Title() const
{
    return Format(FilesTexts::CommanderTitle(), { m_chat ? m_chat->Title() : QString() });
}

FileCommanderViewModel::ClientSidePtr FileCommanderViewModel::ClientSide() const
{
    std::lock_guard lock(m_state->Mutex);
    return m_state->Side;
}

void FileCommanderViewModel::SetClientSide(ClientSidePtr side)
{
    // The signal fires once, so it is taken and replaced under the same lock that stores the side.
    // A waiter that reads both under the lock sees either the new side or the signal about to
    // fire, and misses neither. Firing happens outside the lock, because a woken waiter takes the
    // mutex again. A null side fires nothing, so waiters go on waiting.
    std::shared_ptr<Transport::OneShot<ClientSidePtr>> fired;
    {
        std::lock_guard lock(m_state->Mutex);
        m_state->Side = side;
        if (side) {
            fired = std::move(m_state->Ready);
            m_state->Ready = std::make_shared<Transport::OneShot<ClientSidePtr>>();
        }
    }
    // Every copy waiting for a new link looks again.
    if (fired)
        fired->TrySet(side);
}

QCoro::Task<void> FileCommanderViewModel::StartAsync()
{
    // The commander may be destroyed while the local folder loads, so members are touched again
    // only after this pointer is tested.
    const QPointer<FileCommanderViewModel> self(this);
    co_await m_local->LoadAsync(std::nullopt, std::nullopt);
    if (!self)
        co_return;
    co_await ConnectClientAsync();
}

void FileCommanderViewModel::OnFilesChanged()
{
    // A detached engine may be destroyed right after this returns: nothing
    // here may use it any more, so its side and handshake go at once. The
    // pane shows the new state when the posted attempt runs.
    if (!m_disposed && m_engine && (!m_chat || m_chat->FileEngine() != m_engine)) {
        if (m_hello) {
            m_hello->Cancel();
            m_hello.reset();
        }
        m_engine = nullptr;
        SetClientSide(nullptr);
        m_client->SetSide(nullptr);
    }
    PostTo(this, [this] { FireAndForget(ConnectClientAsync(), QStringLiteral("connexion aux fichiers du client")); });
}

// Brings the client pane in line with the chat's present engine. It can run several times, even
// while an earlier handshake is pending: the newest attempt cancels the older one and replaces
// m_hello, and each attempt checks after its wait that it is still the current one.
QCoro::Task<void> FileCommanderViewModel::ConnectClientAsync()
{
    if (m_disposed)
        co_return;
    FileTransferEngine* usable = m_chat ? m_chat->FileEngine() : nullptr;
    const QString reason = m_chat ? m_chat->FilesUnavailableReason() : FilesTexts::LinkPending();
    // With the same engine there are three cases: no engine only refreshes the reason shown, an
    // engine with a side is already connected, and an engine without a side falls through to a new
    // handshake.
    if (usable == m_engine) {
        if (!usable) {
            m_client->SetUnavailable(reason);
            co_return;
        }
        if (ClientSide())
            co_return;
    }
    if (m_hello) {
        m_hello->Cancel();
        m_hello.reset();
    }
    m_engine = usable;
    SetClientSide(nullptr);
    if (!usable) {
        m_client->SetUnavailable(reason);
        co_return;
    }

    const auto hello = std::make_shared<CancellationTokenSource>(std::initializer_list<CancellationToken> { m_time->CancelAfter(HelloTimeout) });
    m_hello = hello;
    m_client->SetUnavailable(FilesTexts::ClientConnecting());

    const QPointer<FileCommanderViewModel> self(this);
    int32_t capabilities = 0;
    try {
        const CancellationToken limit = hello->Token();
        capabilities = co_await usable->HelloAsync(limit);
    } catch (const OperationCanceled&) {
        capabilities = 0;
    }
    // The engine may have been destroyed during the wait, so its pointer is only compared here and
    // not followed.
    if (!self || m_disposed || m_engine != usable)
        co_return;
    // A newer attempt on the same engine took over: its result is the one shown.
    if (m_hello != hello)
        co_return;

    if (capabilities & FileTransferEngine::ServesFilesFlag) {
        // The report callback may be called off the UI thread and after the chat has gone, so it
        // carries a weak pointer that is tested only once the call has reached the UI thread.
        const QPointer<ChatSessionViewModel> chat = m_chat;
        ClientSidePtr side = m_clientSideFactory(usable, [chat](Contracts::App::FileOperationReport report) {
            return ReportFromAnyThread(chat, std::move(report));
        });
        // Published before the pane loads, so copies waiting for a link resume without waiting for
        // the folder listing.
        SetClientSide(side);
        m_client->SetSide(side);
        m_client->SetUnavailableReason(std::nullopt);
        std::optional<QString> shown = m_client->Folder();
        co_await m_client->LoadAsync(std::move(shown), std::nullopt);
        co_return;
    }
    m_client->SetUnavailable(FilesTexts::AgentTooOld());
}

QCoro::Task<FileCommanderViewModel::ClientSidePtr> FileCommanderViewModel::WaitForClientAsync(ClientSidePtr failed,
                                                                                             CancellationToken cancellation)
{
    return WaitForClient(m_state, m_time, std::move(failed), std::move(cancellation));
}

// Waits for a side other than the failed one whose calls are open. It is static and works on the
// shared state, so a copy can use it without the commander. One time limit covers the whole wait,
// however many sides come and go; a null result means that limit ran out.
QCoro::Task<FileCommanderViewModel::ClientSidePtr> FileCommanderViewModel::WaitForClient(std::shared_ptr<ClientState> state,
    const TimeSource* time, ClientSidePtr failed, CancellationToken cancellation)
{
    CancellationTokenSource linked { cancellation, time->CancelAfter(ReconnectTimeout) };
    for (;;) {
        // Read afresh on each round: the side that fired the signal may have been replaced or
        // closed before this waiter resumes.
        ClientSidePtr side;
        std::shared_ptr<Transport::OneShot<ClientSidePtr>> ready;
        {
            std::lock_guard lock(state->Mutex);
            side = state->Side;
            ready = state->Ready;
        }
        // A new engine may take the lost one's address: sides are made once per
        // engine, so the side itself tells a new link from the lost one.
        if (side && side != failed && !side->Calls().IsClosed())
            co_return side;
        try {
            const CancellationToken until = linked.Token();
            co_await ready->WaitAsync(until);
        } catch (const OperationCanceled&) {
            // Both tokens end the wait in the same exception. Only the caller's own cancellation
            // is passed on; otherwise the time limit fired and the copy is told that no link came
            // back.
            if (cancellation.IsCancellationRequested())
                throw;
            co_return ClientSidePtr {};
        }
    }
}

QCoro::Task<ConflictAnswer> FileCommanderViewModel::AskConflictAsync(FileConflict conflict)
{
    return AskConflict(QPointer<FileCommanderViewModel>(this), std::move(conflict));
}

QCoro::Task<ConflictAnswer> FileCommanderViewModel::AskConflict(QPointer<FileCommanderViewModel> self, FileConflict conflict)
{
    // A question that can no longer be shown stops the copy.
    const ConflictAnswer stop { ConflictChoice::Cancel, false };
    // The lambda is not a coroutine: it picks a task and hands over what that task needs by value,
    // so no task refers back to the captures. Without a callback to ask, both files are kept.
    std::function<QCoro::Task<ConflictAnswer>()> body = [self, conflict]() {
        if (!self || self->m_disposed)
            return AnswerAsync(ConflictAnswer { ConflictChoice::Cancel, false });
        if (!self->m_resolveConflict)
            return AnswerAsync(ConflictAnswer { ConflictChoice::KeepBoth, false });
        return ResolveWith(self->m_resolveConflict, conflict);
    };
    co_return co_await OnUiAsync<ConflictAnswer>(std::move(body), stop);
}

void FileCommanderViewModel::Activate(FilePaneViewModel* pane)
{
    m_local->SetIsActive(pane == m_local);
    m_client->SetIsActive(pane == m_client);
    OnPropertyChanged("Active");
    OnPropertyChanged("Other");
}

QCoro::Task<void> FileCommanderViewModel::CopyAsync(QList<FolderEntry> items, bool move)
{
    // The source pane and the target folder are fixed here, before any wait, so a later change of
    // active pane or folder does not redirect the copy.
    FilePaneViewModel* source = Active();
    std::optional<QString> target = Other()->Folder();
    co_await CopyAsync(source, std::move(items), std::move(target), move);
}

void FileCommanderViewModel::RemoveJob(CopyJobViewModel* job)
{
    // Works on a copy of the rows and holds the removed job until the end. The call comes from the
    // job's own Dismissed signal, so the job must survive it; its deleter defers the destruction
    // to the event loop.
    QList<JobPtr> rows = m_jobs->Rows();
    JobPtr removed;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].get() == job) {
            removed = rows.takeAt(i);
            break;
        }
    }
    if (!removed)
        return;
    m_jobs->Update(std::move(rows));
    removed->Dispose();
    OnPropertyChanged("HasRunningJobs");
}

// Runs one copy from the first checks to the refreshed panes. The early returns leave no card, and
// an unusable client or target is reported in the source pane. Once the card is shown, each path
// ends it with Finish, and once the lock is taken, each path releases it.
QCoro::Task<void> FileCommanderViewModel::CopyAsync(FilePaneViewModel* sourcePane, QList<FolderEntry> items,
                                                    std::optional<QString> targetFolder, bool move)
{
    if (!sourcePane)
        throw ArgumentError(QStringLiteral("sourcePane"));
    if (m_disposed)
        co_return;
    FilePaneViewModel* targetPane = sourcePane == m_local ? m_client : m_local;
    if (items.isEmpty())
        co_return;
    const ClientSidePtr clientSide = ClientSide();
    if (!clientSide || !m_engine) {
        sourcePane->ShowError(m_client->UnavailableReason().value_or(FilesTexts::LinkPending()));
        co_return;
    }
    if (!targetFolder) {
        sourcePane->ShowError(FilesTexts::OpenTargetFolderFirst());
        co_return;
    }

    const bool toClient = targetPane == m_client;
    const JobPtr job(new CopyJobViewModel(toClient, move, static_cast<int32_t>(items.size()), *targetFolder),
        [](CopyJobViewModel* dropped) { dropped->deleteLater(); });
    // The raw pointer is deliberate: a shared pointer stored in the job's own connection would
    // keep the job alive through itself.
    connect(job.get(), &CopyJobViewModel::Dismissed, this, [this, raw = job.get()] { RemoveJob(raw); });
    m_jobs->Update(m_jobs->Rows() + QList<JobPtr> { job });
    OnPropertyChanged("HasRunningJobs");

    // What the copy needs after its waits, whether or not the commander is still there.
    const QPointer<FileCommanderViewModel> self(this);
    // One lock for each direction: two copies to the client run one after the other, while one in
    // the opposite direction can run beside them. The local reference is needed because Dispose
    // clears the members.
    const std::shared_ptr<AsyncLock> lock = toClient ? m_toClientLock : m_fromClientLock;
    const std::shared_ptr<Core::Files::IFileSide> localSide = m_localSide;
    const std::shared_ptr<ClientState> state = m_state;
    const TimeSource* time = m_time;
    const CancellationToken jobToken = job->Token();

    try {
        co_await lock->WaitAsync(jobToken);
    } catch (const OperationCanceled&) {
        // Cancelled while still queued: the lock was not obtained, so it must not be released
        // here, and the card ends with nothing copied.
        job->Finish(CopyOutcome { 0, 0, {}, true });
        if (self)
            OnPropertyChanged("HasRunningJobs");
        co_return;
    }

    std::optional<CopyOutcome> outcome;
    std::exception_ptr failure;
    try {
        FileCopier copier(
            localSide, clientSide,
            [state, time](ClientSidePtr lost, CancellationToken cancellation) {
                return WaitForClient(state, time, std::move(lost), std::move(cancellation));
            },
            [self](FileConflict conflict) { return AskConflict(self, std::move(conflict)); }, *time);
        CopyJobViewModel* card = job.get();
        // The direct connection runs in whichever thread emits, so it does no more than post to
        // the card. The card stays valid meanwhile because this coroutine holds the job.
        connect(&copier, &FileCopier::Progress, &copier,
            [card](FileCopier*, CopyProgress progress) {
                PostTo(card, [card, progress] { card->Update(progress); });
            },
            Qt::DirectConnection);
        job->SetDetails(FilesTexts::Preparing());
        // Caught here rather than only outside, so that the copier is still in scope to be
        // disconnected after a failed copy.
        try {
            const QString into = *targetFolder;
            outcome = co_await copier.CopyAsync(items, toClient, into, move, jobToken);
        } catch (...) {
            failure = std::current_exception();
        }
        copier.disconnect();
    } catch (...) {
        failure = std::current_exception();
    }
    if (outcome) {
        job->Finish(*outcome);
    } else if (failure) {
        // A job that ended on an exception still ends its card: stopped when
        // cancelled, otherwise failed with the fault's text.
        CopyOutcome ended;
        try {
            std::rethrow_exception(failure);
        } catch (const OperationCanceled&) {
            ended.Canceled = true;
        } catch (...) {
            ended.Failures.append(Format(FilesTexts::Failed(), { ExceptionText(failure) }));
        }
        job->Finish(ended);
    }
    // Comes before the test of the commander: copies queued behind this one have to move on even
    // when the window has gone.
    lock->Release();
    if (!self)
        co_return;
    OnPropertyChanged("HasRunningJobs");
    // Passed to the caller only after the card has ended and the lock has been handed on. The
    // panes are then not refreshed.
    if (failure)
        std::rethrow_exception(failure);

    co_await RefreshShowingAsync(targetPane, targetFolder);
    // Only a move changes the source folder. The commander is tested again because the first
    // refresh was a wait, and the panes are its children.
    if (move && self) {
        std::optional<QString> shown = sourcePane->Folder();
        co_await RefreshShowingAsync(sourcePane, std::move(shown));
    }
}

QCoro::Task<void> FileCommanderViewModel::UploadAsync(QStringList paths, std::optional<QString> targetFolder)
{
    // Turns dropped paths into the entries a pane would supply. A folder goes in with size 0 and
    // no date, and a path that is neither folder nor file is left out; if none remains, CopyAsync
    // returns without a card.
    QList<FolderEntry> items;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            items.append(FolderEntry { SidePaths::NameOf(path), path, false, 0, std::nullopt });
        } else if (info.isFile()) {
            items.append(FolderEntry { info.fileName(), info.absoluteFilePath(), true, info.size(),
                                       info.lastModified().toLocalTime() });
        }
    }
    co_await CopyAsync(m_local, std::move(items), std::move(targetFolder), false);
}

QCoro::Task<void> FileCommanderViewModel::MoveWithinAsync(FilePaneViewModel* pane, QList<FolderEntry> items, QString targetFolder)
{
    if (!pane || !pane->Side())
        co_return;
    // Held for the whole loop, so the moves finish on the side they began on even if the pane is
    // given another one.
    const std::shared_ptr<Core::Files::IFileSide> side = pane->Side();
    const QPointer<FilePaneViewModel> target(pane);
    QStringList failures;
    for (const FolderEntry& item : items) {
        // A folder dropped onto itself is passed over without an error.
        if (item.Path == targetFolder)
            continue;
        const FileOperationResult result = co_await side->MoveAsync(item.Path, targetFolder, {});
        if (result.Error)
            failures.append(FailureLine(item, *result.Error));
    }
    // One failed item does not stop the others; the failures are gathered and shown together after
    // the reload.
    if (!target)
        co_return;
    std::optional<QString> shown = pane->Folder();
    co_await pane->LoadAsync(std::move(shown), std::nullopt);
    if (target && !failures.isEmpty())
        pane->ShowError(failures.join(QStringLiteral("\r\n")));
}

// Deletes the active pane's items after one question: for good on the local side, to the trash on
// the client. The pane, its side and the confirm callback are taken before the first wait, so
// switching panes while the question is open does not change what is deleted.
QCoro::Task<void> FileCommanderViewModel::DeleteAsync(QList<FolderEntry> items)
{
    FilePaneViewModel* pane = Active();
    if (items.isEmpty() || !pane->Side() || !m_confirm)
        co_return;
    const std::shared_ptr<Core::Files::IFileSide> side = pane->Side();
    const ConfirmCallback confirm = m_confirm;
    const QPointer<FilePaneViewModel> target(pane);
    const bool local = side == m_localSide;

    const QString label = items.size() == 1 ? items.first().Name
                                            : Format(FilesTexts::ItemCount(), { QVariant::fromValue(static_cast<int32_t>(items.size())) });
    const QString question = Format(local ? FilesTexts::DeleteLocalQuestion() : FilesTexts::TrashQuestion(), { label });
    const QString button = local ? FilesTexts::DeletePermanently() : FilesTexts::MoveToTrash();
    const bool yes = co_await confirm(question, button);
    if (!yes)
        co_return;

    bool permanent = local;
    // Local deletion is permanent from the start and counts as already asked. On the client,
    // suppose the trash is unavailable for the second of three items: the question appears once. A
    // yes deletes the second again permanently and the third permanently at once; a no lists the
    // second as failed and still tries the trash for the third.
    bool asked = local;
    QStringList failures;
    for (const FolderEntry& item : items) {
        FileOperationResult result = co_await side->DeleteAsync(item.Path, permanent, {});
        if (IsTrashUnavailable(result) && !local && !asked) {
            asked = true;
            const QString again = Format(FilesTexts::TrashUnavailableQuestion(), { item.Name });
            permanent = co_await confirm(again, FilesTexts::DeletePermanently());
            if (permanent)
                result = co_await side->DeleteAsync(item.Path, true, {});
        }
        if (result.Error)
            failures.append(FailureLine(item, *result.Error));
    }
    if (!target)
        co_return;
    std::optional<QString> shown = pane->Folder();
    co_await pane->LoadAsync(std::move(shown), std::nullopt);
    if (target && !failures.isEmpty())
        pane->ShowError(failures.join(QStringLiteral("\r\n")));
}

QCoro::Task<void> FileCommanderViewModel::RenameAsync(std::optional<FolderEntry> item)
{
    FilePaneViewModel* pane = Active();
    if (!item || !pane->Side() || !m_askName)
        co_return;
    const std::shared_ptr<Core::Files::IFileSide> side = pane->Side();
    const AskNameCallback askName = m_askName;
    const QPointer<FileCommanderViewModel> self(this);
    const QString title = FilesTexts::RenameTitle();
    const QString current = item->Name;
    const std::optional<QString> name = co_await askName(title, current);
    // A closed dialog, an empty name or the old name ends here without a call to the side.
    if (!name || name->isEmpty() || *name == current)
        co_return;
    const QString path = item->Path;
    const FileOperationResult result = co_await side->RenameAsync(path, *name, {});
    // The pane is a child of the commander, so testing the commander covers the pane as well.
    if (!self)
        co_return;
    std::optional<QString> select = SelectionOf(result);
    co_await AfterOperationAsync(result, pane, std::move(select));
}

QCoro::Task<void> FileCommanderViewModel::CreateFolderAsync()
{
    FilePaneViewModel* pane = Active();
    if (!pane->Side() || !pane->Folder() || !m_askName)
        co_return;
    const std::shared_ptr<Core::Files::IFileSide> side = pane->Side();
    // Copied before the dialog opens, so the folder is created where the user asked for it, even
    // if the pane has moved on by the time the name is given.
    const QString folder = *pane->Folder();
    const AskNameCallback askName = m_askName;
    const QPointer<FileCommanderViewModel> self(this);
    const QString title = FilesTexts::NewFolderTitle();
    const QString initial = FilesTexts::NewFolderName();
    const std::optional<QString> name = co_await askName(title, initial);
    if (!name || name->isEmpty())
        co_return;
    const FileOperationResult result = co_await side->CreateFolderAsync(folder, *name, {});
    if (!self)
        co_return;
    std::optional<QString> select = SelectionOf(result);
    co_await AfterOperationAsync(result, pane, std::move(select));
}

// Shared ending of rename and folder creation. An error is shown without a reload; success reloads
// the folder the pane shows at that moment, which may no longer be the one worked in, and asks for
// the new name to be selected.
QCoro::Task<void> FileCommanderViewModel::AfterOperationAsync(FileOperationResult result, FilePaneViewModel* pane,
                                                              std::optional<QString> select)
{
    if (result.Error) {
        pane->ShowError(Localization::ReceivedTexts::Render(*result.Error));
        co_return;
    }
    std::optional<QString> folder = pane->Folder();
    co_await pane->LoadAsync(std::move(folder), std::move(select));
}

QCoro::Task<void> FileCommanderViewModel::RefreshShowingAsync(FilePaneViewModel* pane, std::optional<QString> folder)
{
    // Reloads only a pane that still shows the folder, so a user who has gone elsewhere is left
    // there. Case is ignored, so C:\Data and c:\data count as the same folder.
    if (!pane->Folder() || !folder || pane->Folder()->compare(*folder, Qt::CaseInsensitive) != 0)
        co_return;
    co_await pane->LoadAsync(std::move(folder), std::nullopt);
}

void FileCommanderViewModel::CancelAll()
{
    for (const JobPtr& job : m_jobs->Rows())
        job->CancelCommand()->Execute();
}

void FileCommanderViewModel::Dispose()
{
    if (m_disposed)
        return;
    // Set before anything is cancelled, so whatever resumes from the cancellations already finds
    // the commander disposed. It also makes the destructor's second call do nothing, and CopyAsync
    // tests it before it would use the locks cleared below.
    m_disposed = true;
    disconnect(m_filesChanged);
    CancelAll();
    if (m_hello) {
        m_hello->Cancel();
        m_hello.reset();
    }
    // Copies still unwinding hold their own reference and release into it.
    m_toClientLock.reset();
    m_fromClientLock.reset();
}

} // namespace Ostrel::App::ViewModels
