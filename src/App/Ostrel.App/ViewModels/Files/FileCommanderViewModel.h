#pragma once

#include "App/Ostrel.App.Core/Files/ClientFileSide.h"
#include "App/Ostrel.App.Core/Files/ConflictAnswer.h"
#include "App/Ostrel.App.Core/Files/FileConflict.h"
#include "App/Ostrel.App.Core/Files/IFileSide.h"
#include "App/Ostrel.App/ViewModels/Files/AsyncLock.h"
#include "App/Ostrel.App/ViewModels/Files/CopyJobViewModel.h"
#include "App/Ostrel.App/ViewModels/Files/FilePaneViewModel.h"
#include "App/Ostrel.App/ViewModels/RowListModel.h"
#include "App/Ostrel.App/ViewModels/ViewModelBase.h"
#include "common/CancellationToken.h"
#include "common/TimeSource.h"
#include "contracts/Files/FileControl.h"
#include "transport/Files/FileTransferEngine.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Ostrel::App::ViewModels {

class ChatSessionViewModel;

// What tests replace in a file commander; every limit runs on `Time`, which
// must outlive the commander and its copies.
struct FileCommanderOptions {
    using ClientSideFactory = std::function<std::shared_ptr<Core::Files::ClientFileSide>(
        Transport::FileTransferEngine* engine, Core::Files::ClientFileSide::ReportCallback report)>;
    // This computer's side; none: a LocalFileSide.
    std::shared_ptr<Core::Files::IFileSide> LocalSide;
    // The customer's side over an engine; none: a ClientFileSide over it.
    ClientSideFactory ClientSide;
    const TimeSource* Time = nullptr;
};

// The file commander of one support session: this computer's pane and the
// customer's, bound to the session's file link after a capability handshake,
// copies and moves between them (one running job per direction, later jobs
// of that direction waiting their turn in order), and the operations within
// one side. Questions go to the window through three callbacks. UI thread
// only; the copies run on their own threads and reach back through
// WaitForClientAsync, AskConflictAsync and posted progress.
class FileCommanderViewModel : public ViewModelBase {
    Q_OBJECT
    Q_PROPERTY(Ostrel::App::ViewModels::FilePaneViewModel* Local READ Local CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::FilePaneViewModel* Client READ Client CONSTANT)
    Q_PROPERTY(QAbstractListModel* Jobs READ JobsModel CONSTANT)
    Q_PROPERTY(bool HasJobs READ HasJobs NOTIFY HasJobsChanged)
    Q_PROPERTY(bool HasRunningJobs READ HasRunningJobs NOTIFY HasRunningJobsChanged)
    Q_PROPERTY(Ostrel::App::ViewModels::FilePaneViewModel* Active READ Active NOTIFY ActiveChanged)
    Q_PROPERTY(Ostrel::App::ViewModels::FilePaneViewModel* Other READ Other NOTIFY OtherChanged)
    Q_PROPERTY(QString Title READ Title NOTIFY TitleChanged)
public:
    using ClientSidePtr = std::shared_ptr<Core::Files::ClientFileSide>;
    using JobPtr = std::shared_ptr<CopyJobViewModel>;
    // Role "job" (the card); keyed by the card.
    using JobList = RowListModel<JobPtr, CopyJobViewModel*>;

    using AskNameCallback = std::function<QCoro::Task<std::optional<QString>>(QString title, QString initial)>;
    using ConfirmCallback = std::function<QCoro::Task<bool>(QString question, QString confirmLabel)>;
    using ResolveConflictCallback = std::function<QCoro::Task<Core::Files::ConflictAnswer>(Core::Files::FileConflict)>;
    using ClientSideFactory = FileCommanderOptions::ClientSideFactory;

    using Options = FileCommanderOptions;

    static constexpr std::chrono::milliseconds HelloTimeout { 10000 };
    static constexpr std::chrono::milliseconds ReconnectTimeout { 300000 };

    // A null chat is an argument error naming "chat".
    explicit FileCommanderViewModel(ChatSessionViewModel* chat, Options options = {}, QObject* parent = nullptr);
    ~FileCommanderViewModel() override;

    FilePaneViewModel* Local() const { return m_local; }
    FilePaneViewModel* Client() const { return m_client; }
    JobList* Jobs() const { return m_jobs; }
    QAbstractListModel* JobsModel() const { return m_jobs; }
    bool HasJobs() const { return !m_jobs->Rows().isEmpty(); }
    bool HasRunningJobs() const;
    FilePaneViewModel* Active() const { return m_client->IsActive() ? m_client : m_local; }
    FilePaneViewModel* Other() const { return m_client->IsActive() ? m_local : m_client; }
    QString Title() const;

    void SetAskName(AskNameCallback callback) { m_askName = std::move(callback); }
    void SetConfirm(ConfirmCallback callback) { m_confirm = std::move(callback); }
    void SetResolveConflict(ResolveConflictCallback callback) { m_resolveConflict = std::move(callback); }

    // The customer's side in use, or none.
    ClientSidePtr ClientSide() const;
    Transport::FileTransferEngine* CurrentEngine() const { return m_engine; }
    bool IsDisposed() const { return m_disposed; }

    QCoro::Task<void> StartAsync();
    void Activate(FilePaneViewModel* pane);
    // From the active pane into the other pane's folder.
    QCoro::Task<void> CopyAsync(QList<Contracts::Files::FolderEntry> items, bool move);
    QCoro::Task<void> CopyAsync(FilePaneViewModel* sourcePane, QList<Contracts::Files::FolderEntry> items,
                                std::optional<QString> targetFolder, bool move);
    // Local files and folders dropped on the customer's pane.
    QCoro::Task<void> UploadAsync(QStringList paths, std::optional<QString> targetFolder);
    QCoro::Task<void> MoveWithinAsync(FilePaneViewModel* pane, QList<Contracts::Files::FolderEntry> items, QString targetFolder);
    QCoro::Task<void> DeleteAsync(QList<Contracts::Files::FolderEntry> items);
    QCoro::Task<void> RenameAsync(std::optional<Contracts::Files::FolderEntry> item);
    QCoro::Task<void> CreateFolderAsync();
    void CancelAll();
    void Dispose();

    // The copier's reconnect callback (any thread): a side over a newer link
    // that is still open; none after five minutes without one.
    QCoro::Task<ClientSidePtr> WaitForClientAsync(ClientSidePtr failed, CancellationToken cancellation);
    // The copier's conflict callback (any thread): the window's answer, asked
    // on the UI thread.
    QCoro::Task<Core::Files::ConflictAnswer> AskConflictAsync(Core::Files::FileConflict conflict);
    // The chat session's FilesChanged: a connection attempt, posted.
    void OnFilesChanged();

signals:
    void HasJobsChanged();
    void HasRunningJobsChanged();
    void ActiveChanged();
    void OtherChanged();
    void TitleChanged();

private:
    // What the copies' threads read: the side in use and the one-shot that
    // fires when a newer side is made. Outlives the commander while a copy
    // still holds it.
    struct ClientState;

    QCoro::Task<void> ConnectClientAsync();
    QCoro::Task<void> AfterOperationAsync(Transport::FileOperationResult result, FilePaneViewModel* pane,
                                          std::optional<QString> select);
    QCoro::Task<void> RefreshShowingAsync(FilePaneViewModel* pane, std::optional<QString> folder);
    void SetClientSide(ClientSidePtr side);
    void RemoveJob(CopyJobViewModel* job);

    static QCoro::Task<ClientSidePtr> WaitForClient(std::shared_ptr<ClientState> state, const TimeSource* time,
                                                    ClientSidePtr failed, CancellationToken cancellation);
    static QCoro::Task<Core::Files::ConflictAnswer> AskConflict(QPointer<FileCommanderViewModel> self,
                                                                Core::Files::FileConflict conflict);

    QPointer<ChatSessionViewModel> m_chat;
    const TimeSource* m_time;
    const std::shared_ptr<Core::Files::IFileSide> m_localSide;
    ClientSideFactory m_clientSideFactory;
    const std::shared_ptr<ClientState> m_state;
    std::shared_ptr<AsyncLock> m_toClientLock;
    std::shared_ptr<AsyncLock> m_fromClientLock;
    FilePaneViewModel* m_local = nullptr;
    FilePaneViewModel* m_client = nullptr;
    JobList* m_jobs = nullptr;
    Transport::FileTransferEngine* m_engine = nullptr;
    std::shared_ptr<CancellationTokenSource> m_hello;
    QMetaObject::Connection m_filesChanged;
    AskNameCallback m_askName;
    ConfirmCallback m_confirm;
    ResolveConflictCallback m_resolveConflict;
    bool m_disposed = false;
};

} // namespace Ostrel::App::ViewModels
