#pragma once

#include "transport/Files/FileTransferEngine.h"

#include "contracts/Files/FileTransferProtocol.h"

#include "common/TimeSource.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace OstrelTest {

// Reaches the engine's and the transfers' own state, so that a test can set up
// transfers in a given state and look at the counters.
class FileTransferEngineProbe {
public:
    using FileTransfer = Ostrel::Transport::FileTransfer;
    using FileTransferEngine = Ostrel::Transport::FileTransferEngine;
    using FileTransferPtr = Ostrel::Transport::FileTransferPtr;
    using State = Ostrel::Transport::FileTransferState;

    static void SetState(FileTransfer& transfer, State state) { transfer.SetState(state); }
    static void SetLocalPath(FileTransfer& transfer, const QString& path) { transfer.SetLocalPath(path); }

    // An incoming transfer in Transferring with an open part file in the folder.
    static FileTransferPtr AddIncoming(FileTransferEngine& engine, const QString& folder, bool canResume,
                                       const QByteArray& written = "partial bytes", int64_t size = 1000)
    {
        const QUuid id = QUuid::createUuid();
        auto transfer = std::make_shared<FileTransfer>(id, QStringLiteral("incoming.bin"), size, false, QStringLiteral("downloads"), std::nullopt);
        transfer->m_targetPath = folder + QStringLiteral("/incoming-") + id.toString(QUuid::Id128) + QStringLiteral(".bin");
        transfer->m_partPath = transfer->m_targetPath + QStringLiteral(".part");
        transfer->m_partFile = std::make_unique<QFile>(transfer->m_partPath);
        transfer->m_partFile->open(QIODevice::WriteOnly | QIODevice::NewOnly);
        transfer->m_partFile->write(written);
        transfer->m_canResume = canResume;
        transfer->m_overwrite = true;
        transfer->SetState(State::Transferring);
        Insert(engine, transfer);
        return transfer;
    }

    static FileTransferPtr AddOutgoing(FileTransferEngine& engine, State state = State::Transferring)
    {
        auto transfer = std::make_shared<FileTransfer>(QUuid::createUuid(), QStringLiteral("outgoing.bin"), 1000, true,
                                                       QStringLiteral("clipboard"), std::nullopt);
        transfer->SetState(state);
        Insert(engine, transfer);
        return transfer;
    }

    static void Insert(FileTransferEngine& engine, const FileTransferPtr& transfer)
    {
        std::lock_guard lock(engine.m_tablesMutex);
        engine.m_transfers.insert(transfer->Id(), transfer);
    }

    static QString PartPath(const FileTransfer& transfer) { return transfer.m_partPath; }

    static std::shared_ptr<Ostrel::Transport::OneShot<Ostrel::Transport::FolderListing>> AddPendingListing(FileTransferEngine& engine, const QUuid& id)
    {
        auto completion = std::make_shared<Ostrel::Transport::OneShot<Ostrel::Transport::FolderListing>>();
        std::lock_guard lock(engine.m_tablesMutex);
        engine.m_pendingListings.insert(id, completion);
        return completion;
    }

    static std::shared_ptr<Ostrel::Transport::OneShot<std::optional<Ostrel::Contracts::Files::FileControl>>> AddPendingRequest(
        FileTransferEngine& engine, const QUuid& id)
    {
        auto completion = std::make_shared<Ostrel::Transport::OneShot<std::optional<Ostrel::Contracts::Files::FileControl>>>();
        std::lock_guard lock(engine.m_tablesMutex);
        engine.m_pendingRequests.insert(id, completion);
        return completion;
    }

    static std::shared_ptr<Ostrel::Transport::OneShot<std::optional<Ostrel::Contracts::Texts::CodedText>>> AddPendingFetch(
        FileTransferEngine& engine, const QUuid& id)
    {
        FileTransferEngine::PendingFetch fetch;
        fetch.LocalPath = QStringLiteral("/tmp/unused");
        fetch.Completion = std::make_shared<Ostrel::Transport::OneShot<std::optional<Ostrel::Contracts::Texts::CodedText>>>();
        std::lock_guard lock(engine.m_tablesMutex);
        engine.m_pendingFetches.insert(id, fetch);
        return fetch.Completion;
    }

    static int64_t BytesInFlight(const FileTransferEngine& engine) { return engine.m_bytesInFlight.load(); }
    static int32_t PeerCapabilities(const FileTransferEngine& engine) { return engine.m_peerCapabilities.load(); }
};

// Free space as the accepting side sees it, handed to the engine at its
// construction: the disk's own until a test sets a figure (none: unknown).
class FreeSpaceAnswer {
public:
    using FileTransferEngine = Ostrel::Transport::FileTransferEngine;

    static FileTransferEngine::FreeSpace Of(std::shared_ptr<FreeSpaceAnswer> answer)
    {
        return [answer](const QString& folder) { return answer->Get(folder); };
    }
    void Set(std::optional<int64_t> bytes)
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
        m_bytes = bytes;
    }
    std::optional<int64_t> Get(const QString& folder) const
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_set)
                return m_bytes;
        }
        return FileTransferEngine::DiskFreeSpace(folder);
    }

private:
    mutable std::mutex m_mutex;
    bool m_set = false;
    std::optional<int64_t> m_bytes;
};

// One end of an in-memory "files" channel: keeps what the engine sends and
// hands it on to the peer's receive function, if any.
class MemoryChannel : public Ostrel::Transport::IFileChannel {
public:
    bool TrySend(QByteArrayView frame) override
    {
        std::function<void(const QByteArray&)> deliver;
        {
            std::lock_guard lock(m_mutex);
            if (!m_open)
                return false;
            m_sent.append(frame.toByteArray());
            deliver = Deliver;
        }
        if (deliver)
            deliver(frame.toByteArray());
        return true;
    }
    int32_t BufferedAmount() const override { return 0; }

    QList<QByteArray> Sent() const
    {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }
    // The control records sent, parsed.
    QList<Ostrel::Contracts::Files::FileControl> SentControls() const
    {
        QList<Ostrel::Contracts::Files::FileControl> controls;
        for (const QByteArray& frame : Sent()) {
            Ostrel::Contracts::Files::FileControl control;
            if (Ostrel::Contracts::Files::FileTransferProtocol::TryParseControl(frame, control))
                controls.append(control);
        }
        return controls;
    }
    void SetOpen(bool open)
    {
        std::lock_guard lock(m_mutex);
        m_open = open;
    }

    std::function<void(const QByteArray&)> Deliver;

private:
    mutable std::mutex m_mutex;
    bool m_open = true;
    QList<QByteArray> m_sent;
};

// A clock that moves only when told; its delayed cancellations fire then.
class FakeClock : public Ostrel::TimeSource {
public:
    QDateTime UtcNow() const override
    {
        std::lock_guard lock(m_mutex);
        return m_origin.addMSecs(m_elapsed.count());
    }
    std::chrono::steady_clock::time_point Now() const override
    {
        std::lock_guard lock(m_mutex);
        return std::chrono::steady_clock::time_point(m_elapsed);
    }
    Ostrel::CancellationToken CancelAfter(std::chrono::milliseconds delay) const override
    {
        // A trigger keeps nothing alive, as the system clock's timer does.
        Ostrel::CancellationTokenSource source;
        std::lock_guard lock(m_mutex);
        m_timers.push_back({ m_elapsed + delay, Ostrel::CancellationTrigger(source) });
        m_delays.push_back(delay);
        return source.Token();
    }
    void Advance(std::chrono::milliseconds by)
    {
        std::vector<Ostrel::CancellationTrigger> due;
        {
            std::lock_guard lock(m_mutex);
            m_elapsed += by;
            for (auto it = m_timers.begin(); it != m_timers.end();) {
                if (it->first <= m_elapsed) {
                    due.push_back(it->second);
                    it = m_timers.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const auto& trigger : due)
            trigger.Fire();
    }
    // Every delay asked of CancelAfter, in order.
    std::vector<std::chrono::milliseconds> Delays() const
    {
        std::lock_guard lock(m_mutex);
        return m_delays;
    }

private:
    mutable std::mutex m_mutex;
    QDateTime m_origin = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    std::chrono::milliseconds m_elapsed { 0 };
    mutable std::vector<std::pair<std::chrono::milliseconds, Ostrel::CancellationTrigger>> m_timers;
    mutable std::vector<std::chrono::milliseconds> m_delays;
};

} // namespace OstrelTest
