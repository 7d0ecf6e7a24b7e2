#pragma once

#include "ClientFileSide.h"
#include "ConflictAnswer.h"
#include "CopyOutcome.h"
#include "CopyProgress.h"
#include "FileConflict.h"
#include "IFileSide.h"

#include "transport/Files/FileTransferState.h"

#include "contracts/Files/FileControl.h"
#include "contracts/Texts/CodedText.h"

#include "common/CancellationToken.h"
#include "common/TimeSource.h"

#include <QCoroTask>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QThread>
#include <QString>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace Ostrel::App::Core::Files {

// One copy or move job between this computer and the customer's: plans by
// walking the chosen folders, rebuilds the tree on the target side, asks
// about taken names, sends one file at a time through the file link, waits
// for a new link when it is lost and sends the file again under the same id,
// and for a move deletes each source once its copy is whole.
//
// Names that come from the customer are never joined as paths: a target
// folder comes only from the folders this job made or found, and each name
// is checked (folders) or made safe (files) before it is used here.
//
// CopyAsync is called once and awaited to its end before the copier goes.
// The job runs one step at a time on a worker thread of its own, never on
// the caller's nor on the engine's: the engine's change events only store the
// bytes and end the wait. The callbacks are awaited from the worker thread;
// Progress is raised there and on the engine's threads: connect with
// Qt::DirectConnection and move to the UI thread yourself. The caller's
// thread needs an event loop to resume.
class FileCopier : public QObject {
    Q_OBJECT
public:
    using ClientSidePtr = std::shared_ptr<ClientFileSide>;
    // Waits for the link to come back: a side over the new link, or none.
    using ReconnectCallback = std::function<QCoro::Task<ClientSidePtr>(ClientSidePtr lost, CancellationToken)>;
    using ConflictCallback = std::function<QCoro::Task<ConflictAnswer>(FileConflict)>;

    // A transfer's retries after a lost link, at most.
    static constexpr int MaxRetries = 10;
    static constexpr std::chrono::milliseconds FetchAnswerTimeout = ClientFileSide::AnswerTimeout;

    struct CopyStep {
        QString Relative; // below the target folder, "/"-separated, from the chosen item's name on
        QString Path;     // full path on the source side
        bool IsFile = false;
        int64_t Size = 0;
        std::optional<QDateTime> Modified;
        bool operator==(const CopyStep&) const = default;
    };

    struct TransferEnd {
        Transport::FileTransferState State = Transport::FileTransferState::Failed;
        std::optional<Contracts::Texts::CodedText> Error;
        static TransferEnd Failed(const Contracts::Texts::CodedText& error) { return { Transport::FileTransferState::Failed, error }; }
        bool operator==(const TransferEnd&) const = default;
    };

    // The transfer of one step, once it is known.
    class TransferWatch {
    public:
        void Set(const QUuid& id);
        std::optional<QUuid> Id() const;

    private:
        mutable std::mutex m_mutex;
        std::optional<QUuid> m_id;
    };

    // The counters behind the snapshots, under one lock.
    class ProgressState {
    public:
        ProgressState(int32_t files, int64_t bytes, const TimeSource& time = TimeSource::System());
        void Start();
        void Current(int64_t bytesDone);
        void Complete(int64_t size);
        CopyProgress Snapshot(const std::optional<QString>& current, bool reconnecting) const;

    private:
        const TimeSource& m_time;
        const std::chrono::steady_clock::time_point m_started;
        const int32_t m_files;
        const int64_t m_bytes;
        mutable std::mutex m_mutex;
        int32_t m_filesDone = 0;
        int64_t m_finished = 0;
        int64_t m_inFlight = 0;
    };

    // A null local or client side is an argument error naming it.
    FileCopier(std::shared_ptr<IFileSide> localSide, ClientSidePtr clientSide, ReconnectCallback reconnect = {},
               ConflictCallback conflict = {}, const TimeSource& time = TimeSource::System(), QObject* parent = nullptr);
    ~FileCopier() override;

    ClientSidePtr ClientSide() const { return m_clientSide; }

    QCoro::Task<CopyOutcome> CopyAsync(QList<Contracts::Files::FolderEntry> items, bool toClient, QString targetFolder, bool move,
                                       CancellationToken cancellation);
    // Null items: the same, as an argument error naming "items".
    QCoro::Task<CopyOutcome> CopyAsync(const QList<Contracts::Files::FolderEntry>* items, bool toClient, QString targetFolder,
                                       bool move, CancellationToken cancellation);

    // The relative path's helpers.
    static QString ParentOf(const QString& relative);
    static QString LastOf(const QString& relative);
    static void MarkIncomplete(QSet<QString>& incomplete, const QString& relative);
    // A walked name that could leave its folder: an empty, "." or ".."
    // segment, a backslash, a drive form or a leading "/".
    static bool IsUnsafeRelative(const QString& name);

signals:
    void Progress(Ostrel::App::Core::Files::FileCopier* sender, Ostrel::App::Core::Files::CopyProgress progress);

private:
    using NameTable = QHash<QString, Contracts::Files::FolderEntry>; // keys folded to lower case
    using ListingCache = QHash<QString, NameTable>;

    QCoro::Task<CopyOutcome> RunAsync(QList<Contracts::Files::FolderEntry> items, bool toClient, QString targetFolder, bool move,
                                      CancellationToken cancellation);
    QCoro::Task<bool> ReconnectAsync(ProgressState& progress, QString current, CancellationToken cancellation);
    bool IsLinkLoss(const std::optional<Contracts::Texts::CodedText>& error) const;
    QCoro::Task<TransferEnd> TransferAsync(CopyStep step, bool toClient, QString targetFolder, bool overwrite, QUuid id,
                                           std::shared_ptr<ProgressState> progress, CancellationToken cancellation);
    QCoro::Task<Transport::FileOperationResult> EnsureFolderAsync(IFileSide& side, QString parent, QString name, ListingCache& cache,
                                                                  CancellationToken cancellation);
    QCoro::Task<std::optional<Contracts::Files::FolderEntry>> FindAsync(IFileSide& side, QString folder, QString name,
                                                                        ListingCache& cache, CancellationToken cancellation);
    QCoro::Task<std::optional<Contracts::Texts::CodedText>> DeleteSourceAsync(bool localSource, QString path,
                                                                              CancellationToken cancellation);
    QCoro::Task<void> DeleteSourceFolderAsync(bool localSource, QString path, CancellationToken cancellation);
    QCoro::Task<ConflictAnswer> AskAsync(FileConflict conflict);
    void Raise(const ProgressState& progress, const std::optional<QString>& current, bool reconnecting);

    const std::shared_ptr<IFileSide> m_localSide;
    ClientSidePtr m_clientSide;
    const ReconnectCallback m_reconnect;
    const ConflictCallback m_conflict;
    const TimeSource& m_time;
    bool m_gaveUp = false;
    QThread m_worker;
    std::unique_ptr<QObject> m_context; // lives on m_worker
};

} // namespace Ostrel::App::Core::Files
