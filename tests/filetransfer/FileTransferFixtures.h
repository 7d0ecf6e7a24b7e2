#pragma once

#include "transport/Files/FileTransferEngine.h"

#include "contracts/Files/FileTransferProtocol.h"

#include "common/TimeSource.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QHash>
#include <QUuid>
#include <QFile>
#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace OstrelTest {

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
//
// Marks show how far the engine's processing thread has got, through its own
// answers: the engine answers the peer's "browse" with "folders" under the
// same id, and the answer to a mark is taken here, neither kept nor handed on.
// A holding mark keeps the processing thread inside that answer until released.
class MemoryChannel : public Ostrel::Transport::IFileChannel {
public:
    bool TrySend(QByteArrayView frame) override
    {
        if (TakeMark(frame))
            return true;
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
    void ClearSent()
    {
        std::lock_guard lock(m_mutex);
        m_sent.clear();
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

    QUuid NewMark(bool hold)
    {
        const QUuid id = QUuid::createUuid();
        std::lock_guard lock(m_markMutex);
        m_marks.insert(id, Mark { hold, false });
        return id;
    }
    // True once the engine answered the mark (and, holding, is held there).
    bool WaitMark(const QUuid& id, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_markMutex);
        return m_markSignal.wait_for(lock, limit, [&] { return m_marks.value(id).Answered; });
    }
    void ReleaseMark(const QUuid& id)
    {
        std::lock_guard lock(m_markMutex);
        if (const auto it = m_marks.find(id); it != m_marks.end())
            it->Hold = false;
        m_markSignal.notify_all();
    }

    std::function<void(const QByteArray&)> Deliver;

private:
    struct Mark {
        bool Hold = false;
        bool Answered = false;
    };

    bool TakeMark(QByteArrayView frame)
    {
        Ostrel::Contracts::Files::FileControl control;
        if (frame.isEmpty() || frame[0] != Ostrel::Contracts::Files::FileTransferProtocol::ControlMarker
            || !Ostrel::Contracts::Files::FileTransferProtocol::TryParseControl(frame, control)
            || control.Type != QStringLiteral("folders"))
            return false;
        std::unique_lock lock(m_markMutex);
        const auto it = m_marks.find(control.Id);
        if (it == m_marks.end())
            return false;
        it->Answered = true;
        m_markSignal.notify_all();
        m_markSignal.wait(lock, [&] { return !m_marks.value(control.Id).Hold; });
        return true;
    }

    mutable std::mutex m_mutex;
    bool m_open = true;
    QList<QByteArray> m_sent;

    std::mutex m_markMutex;
    std::condition_variable m_markSignal;
    QHash<QUuid, Mark> m_marks;
};

// The peer's request to browse a folder, which the engine refuses with "folders".
inline QByteArray BrowseRequest(const QUuid& id)
{
    Ostrel::Contracts::Files::FileControl control;
    control.Type = QStringLiteral("browse");
    control.Id = id;
    return Ostrel::Contracts::Files::FileTransferProtocol::Format(control);
}

// Waits until the engine has handled every message handed to it before.
inline bool Flush(Ostrel::Transport::FileTransferEngine& engine, MemoryChannel& channel)
{
    const QUuid mark = channel.NewMark(false);
    engine.OnMessage(BrowseRequest(mark));
    return channel.WaitMark(mark);
}

// Holds the engine's processing thread inside one message from construction
// until Release (or the end of the gate).
class Gate {
public:
    Gate(Ostrel::Transport::FileTransferEngine& engine, MemoryChannel& channel)
        : m_channel(channel)
        , m_mark(channel.NewMark(true))
    {
        engine.OnMessage(BrowseRequest(m_mark));
        m_entered = channel.WaitMark(m_mark);
    }
    ~Gate() { Release(); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    bool Entered() const { return m_entered; }
    void Release() { m_channel.ReleaseMark(m_mark); }

private:
    MemoryChannel& m_channel;
    const QUuid m_mark;
    bool m_entered = false;
};

// Transfers in a given state, made the way the peer and the users make them.
class TransferMaker {
public:
    using FileTransferEngine = Ostrel::Transport::FileTransferEngine;
    using FileTransferPtr = Ostrel::Transport::FileTransferPtr;
    using FileControl = Ostrel::Contracts::Files::FileControl;
    using FileTransferProtocol = Ostrel::Contracts::Files::FileTransferProtocol;
    using State = Ostrel::Transport::FileTransferState;

    TransferMaker(FileTransferEngine& engine, MemoryChannel& channel, QString folder)
        : m_engine(engine)
        , m_channel(channel)
        , m_folder(std::move(folder))
    {
    }

    // The peer's offer, as the engine recorded it (Offered, or refused at once).
    FileTransferPtr Offered(const QString& name, int64_t size, const std::optional<QString>& destination = QStringLiteral("downloads"),
                            bool canResume = false, QUuid id = {})
    {
        if (id.isNull())
            id = QUuid::createUuid();
        FileControl offer;
        offer.Type = QStringLiteral("offer");
        offer.Id = id;
        offer.Name = name;
        offer.Size = size;
        offer.Destination = destination;
        offer.Capabilities = canResume ? FileTransferEngine::ResumeFlag : 0;
        m_engine.OnMessage(FileTransferProtocol::Format(offer));
        if (!Flush(m_engine, m_channel))
            return nullptr;
        return m_engine.TryGetTransfer(id);
    }

    // Where Receiving saves a transfer; its part file is this path with ".part" appended.
    QString TargetOf(const FileTransferPtr& transfer) const
    {
        return m_folder + QStringLiteral("/incoming-") + transfer->Id().toString(QUuid::Id128) + QStringLiteral(".bin");
    }

    // An incoming transfer accepted into the folder (overwrite on), with `written`
    // bytes received: Transferring, its part file open.
    FileTransferPtr Receiving(bool canResume, const QByteArray& written = "partial bytes", int64_t size = 1000,
                              const std::optional<QString>& destination = QStringLiteral("downloads"))
    {
        const FileTransferPtr transfer = Offered(QStringLiteral("incoming.bin"), size, destination, canResume);
        if (!transfer)
            return nullptr;
        m_engine.Accept(transfer->Id(), TargetOf(transfer), true);
        if (!written.isEmpty())
            m_engine.OnMessage(FileTransferProtocol::FormatData(transfer->Id(), written));
        if (!Flush(m_engine, m_channel) || transfer->State() != State::Transferring)
            return nullptr;
        return transfer;
    }

    // A received file, whole and saved (Completed, LocalPath set).
    FileTransferPtr Received(const std::optional<QString>& destination = QStringLiteral("downloads"))
    {
        const QByteArray bytes = "whole file";
        const FileTransferPtr transfer = Receiving(false, bytes, bytes.size(), destination);
        if (!transfer)
            return nullptr;
        Finish(transfer, bytes);
        return Settled(transfer, State::Completed) ? transfer : nullptr;
    }

    // Takes a transfer to its end as a whole file: an incoming offer is
    // accepted into the folder and receives Size() bytes; a file this side
    // sends is accepted by the peer and acknowledged with "done".
    bool Complete(const FileTransferPtr& transfer)
    {
        if (transfer->IsOutgoing()) {
            Peer(QStringLiteral("accept"), transfer->Id());
            if (!WaitUntilSent(QStringLiteral("end"), transfer->Id()))
                return false;
            Peer(QStringLiteral("done"), transfer->Id());
            return Settled(transfer, State::Completed);
        }
        if (transfer->State() == State::Offered)
            m_engine.Accept(transfer->Id(), TargetOf(transfer), true);
        const QByteArray bytes(transfer->Size(), 'c');
        for (qsizetype at = 0; at < bytes.size(); at += FileTransferProtocol::MaxPayloadBytes)
            m_engine.OnMessage(FileTransferProtocol::FormatData(transfer->Id(), QByteArrayView(bytes).sliced(at).first(
                std::min<qsizetype>(FileTransferProtocol::MaxPayloadBytes, bytes.size() - at))));
        Finish(transfer, bytes);
        return Settled(transfer, State::Completed);
    }

    // Ends an active transfer as Canceled (this side), Rejected (this side
    // refuses the offer) or Failed (the peer's "error").
    bool End(const FileTransferPtr& transfer, State state)
    {
        if (state == State::Canceled)
            m_engine.Cancel(transfer->Id());
        else if (state == State::Rejected)
            m_engine.Reject(transfer->Id(), Ostrel::Contracts::Texts::CodedText(QStringLiteral("file_refused_by_technician"), QStringLiteral("Refusé.")));
        else {
            Peer(QStringLiteral("error"), transfer->Id());
            return Settled(transfer, state);
        }
        return WaitFor(transfer, state);
    }

    // The peer's "end" with the hash of the bytes.
    void Finish(const FileTransferPtr& transfer, const QByteArray& bytes)
    {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(bytes);
        FileControl end;
        end.Type = QStringLiteral("end");
        end.Id = transfer->Id();
        end.Hash = QString::fromLatin1(hash.result().toHex());
        m_engine.OnMessage(FileTransferProtocol::Format(end));
    }

    // A file this side sends: Offered; Transferring once the peer accepted
    // (its bytes all sent); Completed once the peer said "done".
    FileTransferPtr Sending(State state = State::Offered, const std::optional<QString>& destination = QStringLiteral("clipboard"))
    {
        const QUuid id = QUuid::createUuid();
        const QString path = m_folder + QStringLiteral("/outgoing-") + id.toString(QUuid::Id128) + QStringLiteral(".bin");
        {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(1000, 'o')) != 1000)
                return nullptr;
        }
        const FileTransferPtr transfer = m_engine.Send(path, destination, std::nullopt, id, false);
        if (state == State::Offered)
            return transfer;
        Peer(QStringLiteral("accept"), id);
        if (!WaitFor(transfer, State::Transferring) || !WaitUntilSent(QStringLiteral("end"), id))
            return nullptr;
        if (state == State::Transferring)
            return transfer;
        Peer(QStringLiteral("done"), id);
        return Settled(transfer, State::Completed) ? transfer : nullptr;
    }

    // A bare record of the peer's about the transfer.
    void Peer(const QString& type, const QUuid& id)
    {
        FileControl control;
        control.Type = type;
        control.Id = id;
        m_engine.OnMessage(FileTransferProtocol::Format(control));
    }

    static bool WaitFor(const FileTransferPtr& transfer, State state)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (transfer->State() != state) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    // A state the peer's message brings: the engine's thread sets it before it
    // reports the change and answers, so the wait also lets that message finish.
    bool Settled(const FileTransferPtr& transfer, State state)
    {
        return WaitFor(transfer, state) && Flush(m_engine, m_channel);
    }

    bool WaitUntilSent(const QString& type, const QUuid& id) const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            for (const FileControl& control : m_channel.SentControls())
                if (control.Type == type && control.Id == id)
                    return true;
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    FileTransferEngine& m_engine;
    MemoryChannel& m_channel;
    const QString m_folder;
};

} // namespace OstrelTest
