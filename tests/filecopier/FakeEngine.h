/*
 * Plays the customer's end of a file link without a network, from three parts: a tree of paths, a
 * script that decides how transfers end and logs requests, and an engine that serves both.
 * Listings and folder operations are answered directly from the tree. A transfer is recorded as
 * offered, then run on its own thread, which raises a half-way change and a final one to the
 * subscribers. Engines of one test share tree and script, while transfers and handlers belong to
 * one engine. Script calls that lock are made without the engine's mutex held, because a held
 * transfer takes the two locks in the order script, then engine.
 */
#pragma once

#include "App/Ostrel.App.Core/Files/FileEngineCalls.h"

#include "contracts/Texts/CodedText.h"

#include "common/Errors.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace OstrelTest {

using Ostrel::Contracts::Texts::CodedText;
using Ostrel::Transport::FileTransferState;

inline CodedText Coded(const char* code)
{
    // The fallback text is the same for all codes, so a test can tell errors apart by their code
    // but not by this text.
    return CodedText(QString::fromLatin1(code), QStringLiteral("Texte de repli."));
}

// The customer's files as the scripted engine serves them: "/"-separated
// full paths, folders and files with their sizes.
class FakeTree {
public:
    struct Node {
        bool IsFile = false;
        int64_t Size = 0;
    };

    void AddFolder(const QString& path)
    {
        std::lock_guard lock(m_mutex);
        // Parents are not added: "/src/bad" can exist without a node for "/src", and listing
        // "/src" then fails as unreadable. Adding a path again replaces its node.
        m_nodes.insert(path, Node { false, 0 });
    }
    void AddFile(const QString& path, int64_t size)
    {
        std::lock_guard lock(m_mutex);
        m_nodes.insert(path, Node { true, size });
    }
    bool Contains(const QString& path) const
    {
        std::lock_guard lock(m_mutex);
        return m_nodes.contains(path);
    }
    std::optional<Node> Get(const QString& path) const
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_nodes.constFind(path);
        if (it == m_nodes.constEnd())
            return std::nullopt;
        return *it;
    }
    void Remove(const QString& path)
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_nodes.begin(); it != m_nodes.end();) {
            // The added slash keeps siblings apart: removing "/src/dir" takes "/src/dir/a.txt"
            // along but leaves "/src/dir2".
            if (it.key() == path || it.key().startsWith(path + u'/'))
                it = m_nodes.erase(it);
            else
                ++it;
        }
    }
    // Entries below the folder: its children only, or all of them by walk,
    // a folder before what it holds.
    QList<std::pair<QString, Node>> Below(const QString& folder, bool all) const
    {
        std::lock_guard lock(m_mutex);
        QList<std::pair<QString, Node>> found;
        // The root already ends in a slash; a second one would give "//", which matches no path.
        const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
        // The map is sorted by path and a path sorts before its own extensions, which is what puts
        // a folder before its contents.
        for (auto it = m_nodes.constBegin(); it != m_nodes.constEnd(); ++it) {
            if (!it.key().startsWith(prefix))
                continue;
            const QString rest = it.key().mid(prefix.size());
            // Below "/src", the path "/src/dir/a.txt" leaves the rest "dir/a.txt". Its slash marks
            // it as deeper than a child, so it is kept only when all is set.
            if (all || !rest.contains(u'/'))
                found.append({ rest, it.value() });
        }
        return found;
    }
    QStringList Paths() const
    {
        std::lock_guard lock(m_mutex);
        return m_nodes.keys();
    }

private:
    mutable std::mutex m_mutex;
    QMap<QString, Node> m_nodes;
};

// What the scripted engines did and how their transfers end; shared by the
// engines of one test, so that a new "link" goes on where the old one stopped.
class FakeScript {
public:
    struct Outcome {
        FileTransferState State = FileTransferState::Completed;
        std::optional<CodedText> Error;
        // The engine closes itself as the transfer ends (a lost link).
        bool Close = false;
        // The transfer stays Transferring until cancelled or Release.
        bool Hold = false;
    };
    struct Request {
        QString Type; // "send", "fetch", "mkdir", "delete", "browse", "walk"
        QString Path;
        QString Target; // send: the folder; fetch: the local path; mkdir: the name
        bool Flag = false; // overwrite, or a permanent delete
        QUuid Id;
    };
    // The source path and how often its id was tried before.
    std::function<Outcome(const QString& path, int attempt)> Decide = [](const QString&, int) { return Outcome {}; };
    // Answers of walks and listings, by folder; none: the tree's.
    QHash<QString, CodedText> WalkErrors;
    // Makes each delete to the bin fail with "trash_unavailable"; permanent deletes still work.
    bool TrashUnavailable = false;
    // A cancel comes too late: the transfer ends as decided.
    bool IgnoreCancel = false;
    // Called after the walk of a folder has been answered.
    std::function<void(const QString& folder)> AfterWalk;

    void Record(Request request)
    {
        std::lock_guard lock(m_mutex);
        m_requests.append(std::move(request));
    }
    QList<Request> Requests(const QString& type = {}) const
    {
        std::lock_guard lock(m_mutex);
        QList<Request> found;
        for (const Request& request : m_requests)
            if (type.isEmpty() || request.Type == type)
                found.append(request);
        return found;
    }
    int NextAttempt(const QUuid& id)
    {
        std::lock_guard lock(m_mutex);
        // An id not seen before starts at 0 and the count is raised after it is read, so the first
        // try gets 0 and the first retry 1.
        return m_attempts[id]++;
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        // The release stays in force: a transfer held later passes WaitRelease at once.
        m_released = true;
        m_signal.notify_all();
    }
    // Waits for Release or for the stop condition.
    void WaitRelease(const std::function<bool()>& stop)
    {
        std::unique_lock lock(m_mutex);
        // The stop condition runs with this mutex held and may lock the engine's, so nobody may
        // call into the script while holding the engine's mutex. The ten seconds keep a forgotten
        // release from blocking a test for good.
        m_signal.wait_for(lock, std::chrono::seconds(10), [&] { return m_released || stop(); });
    }
    void Wake()
    {
        // What stop() reads changes under another mutex. Taking this one before notifying means a
        // waiter has either yet to check its condition or is already waiting, so the wake-up is
        // not lost between the two.
        std::lock_guard lock(m_mutex);
        m_signal.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_signal;
    QList<Request> m_requests;
    // Counted by id for all engines that share the script, so a retry over a new link goes on from
    // the count of the old one.
    QHash<QUuid, int> m_attempts;
    bool m_released = false;
};

// A scripted engine: answers listings and operations from the tree at once,
// and runs each transfer on a thread of its own, which raises its changes
// (one with half the bytes, then the end the script decides).
class FakeEngine final : public Ostrel::App::Core::Files::FileEngineCalls {
public:
    using TransferSnapshot = Ostrel::App::Core::Files::TransferSnapshot;
    using FolderListing = Ostrel::Transport::FolderListing;
    using FileOperationResult = Ostrel::Transport::FileOperationResult;
    using FolderEntry = Ostrel::Contracts::Files::FolderEntry;

    FakeEngine(std::shared_ptr<FakeTree> tree, std::shared_ptr<FakeScript> script)
        : m_tree(std::move(tree))
        , m_script(std::move(script))
    {
    }
    ~FakeEngine() override
    {
        {
            // The flag ends held transfers. The lock is released before Wake(), since a waiter
            // holds the script's mutex while it asks for this one.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_script->Wake();
        // The threads use this engine's members, so they must end before any member is destroyed.
        for (std::thread& thread : m_threads)
            thread.join();
    }

    void Close()
    {
        m_closed = true;
    }
    bool IsClosed() const override { return m_closed; }
    // Stands for an engine made where a freed one was: the same identity.
    void SetIdentity(const void* identity) { m_identity = identity; }
    // Without a set identity the engine's own address stands for it, which differs between engines
    // alive at the same time.
    const void* Identity() const override { return m_identity ? m_identity : this; }
    int Subscribers() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_handlers.size());
    }

    std::optional<TransferSnapshot> TryGetTransfer(const QUuid& id) const override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_transfers.constFind(id);
        if (it == m_transfers.constEnd())
            return std::nullopt;
        return *it;
    }

    std::unique_ptr<Subscription> Subscribe(ChangeHandler handler) override
    {
        std::lock_guard lock(m_mutex);
        // Keys are not reused within an engine, so a subscription that goes late can't remove
        // another one's handler.
        const int key = ++m_nextHandler;
        // Held by shared pointer so that Raise() can copy the list and call the handlers without
        // m_mutex.
        m_handlers.insert(key, std::make_shared<ChangeHandler>(std::move(handler)));
        return std::make_unique<Unsubscribe>(this, key);
    }

    QCoro::Task<FolderListing> BrowseAsync(std::optional<QString> folder, int64_t, Ostrel::CancellationToken) override
    {
        m_script->Record({ QStringLiteral("browse"), folder.value_or(QString()), {}, false, {} });
        co_return Listing(folder.value_or(QStringLiteral("/")), false);
    }
    QCoro::Task<FolderListing> WalkAsync(QString folder, int64_t, Ostrel::CancellationToken) override
    {
        m_script->Record({ QStringLiteral("walk"), folder, {}, false, {} });
        // The listing is taken before the hook runs, so what the hook adds to the tree is absent
        // from the answer, like a file created just after a walk.
        FolderListing listing = Listing(folder, true);
        if (m_script->AfterWalk)
            m_script->AfterWalk(folder);
        co_return listing;
    }
    QCoro::Task<FileOperationResult> CreateFolderAsync(QString folder, QString name, Ostrel::CancellationToken) override
    {
        // Recorded before any check, so refused requests show up in the log too.
        m_script->Record({ QStringLiteral("mkdir"), folder, name, false, {} });
        if (m_closed)
            co_return FileOperationResult::Failed(Coded("file_link_closed"));
        const QString path = Join(folder, name);
        if (m_tree->Contains(path))
            co_return FileOperationResult::Failed(Coded("file_name_taken"));
        m_tree->AddFolder(path);
        co_return FileOperationResult { path, std::nullopt };
    }
    QCoro::Task<FileOperationResult> RenameAsync(QString, QString, Ostrel::CancellationToken) override
    {
        co_return FileOperationResult::Failed(Coded("file_operation_failed"));
    }
    QCoro::Task<FileOperationResult> MoveAsync(QString, QString, Ostrel::CancellationToken) override
    {
        co_return FileOperationResult::Failed(Coded("file_operation_failed"));
    }
    QCoro::Task<FileOperationResult> DeleteAsync(QString path, bool permanent, Ostrel::CancellationToken) override
    {
        m_script->Record({ QStringLiteral("delete"), path, {}, permanent, {} });
        // This refusal leaves the tree as it was, so a permanent delete of the same path can
        // follow and still find it.
        if (!permanent && m_script->TrashUnavailable)
            co_return FileOperationResult::Failed(Coded("trash_unavailable"));
        if (!m_tree->Contains(path))
            co_return FileOperationResult::Failed(Coded("entry_not_changeable"));
        m_tree->Remove(path);
        co_return FileOperationResult { path, std::nullopt };
    }
    QCoro::Task<Ostrel::Transport::FileFetch> FetchAsync(QString path, QString localPath, bool overwrite, QUuid id,
                                                         Ostrel::CancellationToken) override
    {
        m_script->Record({ QStringLiteral("fetch"), path, localPath, overwrite, id });
        // A refused fetch is told through the returned error and leaves no transfer behind,
        // whereas a send over a closed link records a failed one.
        if (m_closed)
            co_return Ostrel::Transport::FileFetch { id, Coded("file_link_not_established") };
        const std::optional<FakeTree::Node> node = m_tree->Get(path);
        if (!node || !node->IsFile)
            co_return Ostrel::Transport::FileFetch { id, Coded("file_not_found") };
        const int64_t size = node->Size;
        Start(id, path, size, [localPath, overwrite, size] {
            QString target = localPath;
            // Without overwrite, the first free name is taken: "f.txt", then "f.txt (1)", then
            // "f.txt (2)". The number follows the extension, and with overwrite the loop doesn't
            // run at all.
            for (int n = 1; QFileInfo::exists(target) && !overwrite; ++n)
                target = localPath + QStringLiteral(" (%1)").arg(n);
            QFile file(target);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(QByteArray(size, 'd'));
        });
        co_return Ostrel::Transport::FileFetch { id, std::nullopt };
    }
    TransferSnapshot Send(const QString& path, const std::optional<QString>& folder, const QUuid& id, bool overwrite) override
    {
        m_script->Record({ QStringLiteral("send"), path, folder.value_or(QString()), overwrite, id });
        {
            std::lock_guard lock(m_mutex);
            // An id can be sent once per engine, even after its transfer has ended. A retry under
            // the same id therefore needs a new engine, whose transfers start empty.
            if (m_transfers.contains(id))
                throw Ostrel::InvalidOperation(QStringLiteral("Un transfert porte déjà cet identifiant."));
        }
        const QFileInfo info(path);
        const int64_t size = info.size();
        const QString target = Join(folder.value_or(QStringLiteral("/")), info.fileName());
        std::shared_ptr<FakeTree> tree = m_tree;
        // The failure is stored and returned but no change is raised, so a caller has to look at
        // the returned snapshot and not wait for a handler.
        if (m_closed) {
            const TransferSnapshot failed { id, FileTransferState::Failed, Coded("file_link_not_established"), 0 };
            std::lock_guard lock(m_mutex);
            m_transfers.insert(id, failed);
            return failed;
        }
        return Start(id, path, size, [tree, target, overwrite, size] {
            QString name = target;
            for (int n = 1; tree->Contains(name) && !overwrite; ++n)
                name = target + QStringLiteral(" (%1)").arg(n);
            tree->AddFile(name, size);
        });
    }
    void Cancel(const QUuid& id) override
    {
        // Logged ahead of IgnoreCancel, so a test can count cancels that have no effect.
        m_script->Record({ QStringLiteral("cancel"), {}, {}, false, id });
        if (m_script->IgnoreCancel)
            return;
        std::optional<TransferSnapshot> canceled;
        {
            std::lock_guard lock(m_mutex);
            const auto it = m_transfers.find(id);
            // A transfer that has already ended keeps its end. Since the worker checks the same
            // state under the same lock, either the cancel or the completion wins, and just one
            // final change is raised.
            if (it == m_transfers.end() || !it->IsActive())
                return;
            it->State = FileTransferState::Canceled;
            it->Error = Coded("file_canceled");
            canceled = *it;
        }
        // Ends the wait of a held transfer, whose stop condition now finds it inactive. It comes
        // after the lock is released, as the waiter may be asking for that lock.
        m_script->Wake();
        Raise(*canceled);
    }

    static QString Join(const QString& folder, const QString& name)
    {
        return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
    }

private:
    class Unsubscribe final : public Subscription {
    public:
        Unsubscribe(FakeEngine* engine, int key)
            : m_engine(engine)
            , m_key(key)
        {
        }
        ~Unsubscribe() override
        {
            {
                // The inner block gives m_mutex back before m_raiseMutex is taken. Raise() locks
                // them the other way round, so holding both here could deadlock.
                std::lock_guard lock(m_engine->m_mutex);
                m_engine->m_handlers.remove(m_key);
            }
            // A call under way ends before the subscriber goes.
            std::lock_guard raising(m_engine->m_raiseMutex);
        }

    private:
        FakeEngine* m_engine;
        int m_key;
    };

    FolderListing Listing(const QString& folder, bool walk) const
    {
        // Scripted errors apply to walks and not to browsing, and they come before the check for a
        // closed link.
        if (const auto it = m_script->WalkErrors.constFind(folder); walk && it != m_script->WalkErrors.constEnd())
            return FolderListing { folder, {}, *it, std::nullopt };
        if (m_closed)
            return FolderListing { folder, {}, Coded("folders_link_not_established"), std::nullopt };
        // The root can be listed without having a node of its own.
        if (folder != QLatin1String("/") && !m_tree->Contains(folder))
            return FolderListing { folder, {}, Coded("folder_unreadable"), std::nullopt };
        FolderListing listing { folder, {}, std::nullopt, std::nullopt };
        // In a walk the name is the path relative to the folder, such as "sub/b.txt", and Join()
        // rebuilds the full path from it.
        for (const auto& [name, node] : m_tree->Below(folder, walk))
            listing.Entries.append(FolderEntry { name, Join(folder, name), node.IsFile, node.Size, std::nullopt });
        return listing;
    }

    void Raise(const TransferSnapshot& transfer)
    {
        // Held during the calls, so changes reach the handlers one at a time and a subscription
        // going away can wait for the call under way.
        std::lock_guard raising(m_raiseMutex);
        QList<std::shared_ptr<ChangeHandler>> handlers;
        {
            std::lock_guard lock(m_mutex);
            handlers = m_handlers.values();
        }
        for (const auto& handler : handlers)
            (*handler)(transfer);
    }

    bool Update(const QUuid& id, FileTransferState state, std::optional<CodedText> error, int64_t bytes, TransferSnapshot& out)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_transfers.find(id);
        // Refuses to touch a transfer that has ended, so a cancel is not overwritten by a later
        // step of the worker; the caller then raises nothing.
        if (it == m_transfers.end() || !it->IsActive())
            return false;
        it->State = state;
        it->Error = std::move(error);
        it->Transferred = bytes;
        out = *it;
        return true;
    }

    TransferSnapshot Start(const QUuid& id, const QString& path, int64_t size, std::function<void()> complete)
    {
        // The end is decided here, on the caller's thread, before the transfer runs and before
        // m_mutex is taken, because both calls go into the script.
        const FakeScript::Outcome outcome = m_script->Decide(path, m_script->NextAttempt(id));
        const TransferSnapshot offered { id, FileTransferState::Offered, std::nullopt, 0 };
        // The lock is held until the return, so the new thread's first Update() waits until the
        // transfer and its thread are both recorded.
        std::lock_guard lock(m_mutex);
        m_transfers.insert(id, offered);
        m_threads.emplace_back([this, id, size, outcome, complete = std::move(complete)] {
            TransferSnapshot now;
            // Half is rounded down: 5 bytes report 2. A cancel that came first makes this fail,
            // and the thread ends without a change.
            if (!Update(id, FileTransferState::Transferring, std::nullopt, size / 2, now))
                return;
            Raise(now);
            if (outcome.Hold)
                m_script->WaitRelease([this, id] {
                    std::lock_guard lock(m_mutex);
                    return m_stopping || !m_transfers.value(id).IsActive();
                });
            // Closed before the final change is raised, so a subscriber that hears of the failure
            // already finds the link closed.
            if (outcome.Close)
                m_closed = true;
            if (outcome.State == FileTransferState::Completed) {
                // A cancelled transfer leaves nothing behind.
                bool completed = false;
                {
                    std::lock_guard lock(m_mutex);
                    const auto it = m_transfers.find(id);
                    if (it != m_transfers.end() && it->IsActive()) {
                        // The file is made with m_mutex held, in one step with the change of
                        // state. A cancel thus comes either before, and no file appears, or after,
                        // and finds the transfer ended.
                        complete();
                        it->State = FileTransferState::Completed;
                        it->Transferred = size;
                        now = *it;
                        completed = true;
                    }
                }
                if (completed)
                    Raise(now);
            } else if (Update(id, outcome.State, outcome.Error, size / 2, now)) {
                // An end other than Completed keeps the half-way byte count and creates no file.
                Raise(now);
            }
        });
        return offered;
    }

    const std::shared_ptr<FakeTree> m_tree;
    const std::shared_ptr<FakeScript> m_script;
    std::atomic<bool> m_closed { false };
    const void* m_identity = nullptr;
    mutable std::mutex m_mutex;
    // Recursive, so that a handler may cancel a transfer or drop a subscription from within its
    // own call, on the thread that already holds this mutex.
    std::recursive_mutex m_raiseMutex;
    QHash<QUuid, TransferSnapshot> m_transfers;
    QHash<int, std::shared_ptr<ChangeHandler>> m_handlers;
    int m_nextHandler = 0;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

} // namespace OstrelTest
