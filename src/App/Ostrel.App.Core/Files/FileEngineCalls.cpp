/*
 * Adapts a FileTransferEngine to the FileEngineCalls interface, so that lookups, change notices
 * and sends hand out value snapshots instead of the engine's live transfer objects. Folder and
 * file operations pass straight through to the engine and return its tasks. Change notices run
 * from the engine's signal through a lambda to the caller's handler; the lambda and the
 * subscription share one Guard, whose mutex decides between a running call and the end of the
 * subscription. The engine is borrowed, so it must outlive the adapter.
 */
#include "FileEngineCalls.h"

#include "common/Errors.h"

#include <QObject>

#include <mutex>

namespace Ostrel::App::Core::Files {

using Transport::FileTransferEngine;
using Transport::FileTransferPtr;

TransferSnapshot TransferSnapshot::Of(const Transport::FileTransfer& transfer)
{
    // The state first: bytes read after a final state are the final bytes.
    const Transport::FileTransferState state = transfer.State();
    // Read the other way round, a transfer that ends between the two reads could show a final
    // state with an old count, say 90 bytes of 100.
    return TransferSnapshot { transfer.Id(), state, transfer.Error(), transfer.Transferred() };
}

namespace {

// The handler behind a connection; dropping the subscription waits for a
// call that is running, so nothing it captured is used after.
struct Guard {
    // Held for the whole handler call, not just for the check of Alive.
    std::mutex Mutex;
    bool Alive = true;
    FileEngineCalls::ChangeHandler Handler;
};

class EngineSubscription final : public FileEngineCalls::Subscription {
public:
    EngineSubscription(QMetaObject::Connection connection, std::shared_ptr<Guard> guard)
        : m_connection(connection)
        , m_guard(std::move(guard))
    {
    }
    ~EngineSubscription() override
    {
        // Disconnecting stops later signals, but a lambda already entered on another thread may
        // still be on its way to the handler. The lock waits for one that is inside, and Alive
        // turns away one that comes after.
        QObject::disconnect(m_connection);
        // The mutex is not recursive: a handler must not drop its own subscription, nor may the
        // dropping thread hold a lock that the handler needs.
        std::lock_guard lock(m_guard->Mutex);
        m_guard->Alive = false;
        // The lambda may keep the Guard for longer than this object lives, so what the handler
        // captured is released here.
        m_guard->Handler = nullptr;
    }

private:
    QMetaObject::Connection m_connection;
    std::shared_ptr<Guard> m_guard;
};

class EngineCalls final : public FileEngineCalls {
public:
    explicit EngineCalls(FileTransferEngine* engine)
        : m_engine(engine)
    {
    }

    FileTransferEngine* Engine() const override { return m_engine; }
    const void* Identity() const override { return m_engine; }
    bool IsClosed() const override { return m_engine->IsClosed(); }

    std::optional<TransferSnapshot> TryGetTransfer(const QUuid& id) const override
    {
        const FileTransferPtr transfer = m_engine->TryGetTransfer(id);
        if (!transfer)
            return std::nullopt;
        return TransferSnapshot::Of(*transfer);
    }

    std::unique_ptr<Subscription> Subscribe(ChangeHandler handler) override
    {
        auto guard = std::make_shared<Guard>();
        guard->Handler = std::move(handler);
        // Direct, so the lambda runs on the thread that emits, with no event loop needed. It holds
        // its own share of the Guard and touches neither this adapter nor the subscription.
        const QMetaObject::Connection connection = QObject::connect(m_engine, &FileTransferEngine::Changed, m_engine,
            [guard](FileTransferEngine*, const FileTransferPtr& transfer) {
                if (!transfer)
                    return;
                std::lock_guard lock(guard->Mutex);
                // An empty handler is skipped too, as calling an empty std::function throws.
                if (guard->Alive && guard->Handler)
                    guard->Handler(TransferSnapshot::Of(*transfer));
            },
            Qt::DirectConnection);
        return std::make_unique<EngineSubscription>(connection, guard);
    }

    QCoro::Task<Transport::FolderListing> BrowseAsync(std::optional<QString> folder, int64_t offset,
                                                      CancellationToken cancellation) override
    {
        // The engine's task is handed on without being awaited, so nothing in this adapter has to
        // live until it completes.
        return m_engine->BrowseAsync(std::move(folder), offset, std::move(cancellation));
    }
    QCoro::Task<Transport::FolderListing> WalkAsync(QString folder, int64_t offset, CancellationToken cancellation) override
    {
        return m_engine->WalkAsync(std::move(folder), offset, std::move(cancellation));
    }
    QCoro::Task<Transport::FileOperationResult> CreateFolderAsync(QString folder, QString name,
                                                                 CancellationToken cancellation) override
    {
        return m_engine->CreateFolderAsync(std::move(folder), std::move(name), std::move(cancellation));
    }
    QCoro::Task<Transport::FileOperationResult> RenameAsync(QString path, QString newName, CancellationToken cancellation) override
    {
        return m_engine->RenameAsync(std::move(path), std::move(newName), std::move(cancellation));
    }
    QCoro::Task<Transport::FileOperationResult> MoveAsync(QString path, QString targetFolder,
                                                         CancellationToken cancellation) override
    {
        return m_engine->MoveAsync(std::move(path), std::move(targetFolder), std::move(cancellation));
    }
    QCoro::Task<Transport::FileOperationResult> DeleteAsync(QString path, bool permanent, CancellationToken cancellation) override
    {
        return m_engine->DeleteAsync(std::move(path), permanent, std::move(cancellation));
    }
    QCoro::Task<Transport::FileFetch> FetchAsync(QString path, QString localPath, bool overwrite, QUuid id,
                                                 CancellationToken cancellation) override
    {
        return m_engine->FetchAsync(std::move(path), std::move(localPath), overwrite, id, std::move(cancellation));
    }
    TransferSnapshot Send(const QString& path, const std::optional<QString>& folder, const QUuid& id, bool overwrite) override
    {
        const FileTransferPtr transfer = m_engine->Send(path, std::nullopt, folder, id, overwrite);
        return TransferSnapshot::Of(*transfer);
    }
    void Cancel(const QUuid& id) override { m_engine->Cancel(id); }

private:
    FileTransferEngine* const m_engine;
};

} // namespace

std::shared_ptr<FileEngineCalls> FileEngineCalls::Over(FileTransferEngine* engine)
{
    // Refused here once, so that the methods of EngineCalls can use the pointer unchecked.
    if (!engine)
        throw ArgumentError(QStringLiteral("engine"));
    return std::make_shared<EngineCalls>(engine);
}

} // namespace Ostrel::App::Core::Files
