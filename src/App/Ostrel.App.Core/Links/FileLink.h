#pragma once

#include "FileLinkMedia.h"

#include "common/CancellationToken.h"
#include "common/TimeSource.h"
#include "contracts/App/SupportActionRecords.h"
#include "transport/FileLinkPeer.h"
#include "transport/Files/FileTransferEngine.h"
#include "transport/Files/PartialReceipts.h"
#include "transport/VoiceLink.h"

#include <QObject>
#include <QStringList>
#include <QThread>
#include <QUuid>

#include <QCoroTask>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace Ostrel::Client {
class ApiClient;
}

namespace Ostrel::App::Core::Links {

// What each connection of a file link is made of. Empty members take the
// real ones: the API client's calls, a FileLinkPeer on the ICE servers, an
// engine on the peer's "files" channel, a voice link on the system's devices
// and the system clock.
struct FileLinkParts {
    using IceServersCall = std::function<QCoro::Task<Contracts::App::IceServersDto>(QUuid, CancellationToken)>;
    using OfferCall
        = std::function<QCoro::Task<Contracts::App::FileLinkAnswerResponse>(QUuid, QString, CancellationToken)>;
    using PeerFactory
        = std::function<std::unique_ptr<Transport::FileLinkPeer>(const QStringList& iceServers, bool voice, bool camera)>;
    using EngineFactory = std::function<std::unique_ptr<Transport::FileTransferEngine>(Transport::FileLinkPeer& peer)>;
    using VoiceLinkFactory = std::function<std::unique_ptr<Transport::VoiceLink>(Transport::FileLinkPeer& peer)>;

    IceServersCall GetIceServers;
    OfferCall StartFileLink;
    PeerFactory CreatePeer;
    EngineFactory CreateEngine;
    VoiceLinkFactory CreateVoiceLink;
    const TimeSource* Time = nullptr;
};

// Keeps the file link of one support request alive: connects to the agent
// through the server, waits while the connection lives and connects again
// after LinkRetry's pause whenever it drops or fails, asking for less media
// when the agent refuses the offer.
//
// The run loop runs on a thread of the link's own; the server calls run on
// the thread that created the link (the API client's), whose event loop must
// run. Opened, Closed, VoiceOpened and VoiceClosed are raised on the link's
// thread: connect with Qt::DirectConnection and move to the UI thread
// yourself. The engine and the voice link are usable from their event until
// Closed and VoiceClosed.
class FileLink : public QObject {
    Q_OBJECT
public:
    FileLink(Client::ApiClient& api, QUuid requestId, std::shared_ptr<Transport::PartialReceipts> receipts,
        FileLinkParts parts = {}, QObject* parent = nullptr);
    // Without an API client: the parts carry both server calls (an argument
    // error naming "parts" otherwise).
    FileLink(QUuid requestId, std::shared_ptr<Transport::PartialReceipts> receipts, FileLinkParts parts,
        QObject* parent = nullptr);
    // Cancels a loop that DisposeAsync did not end and waits a few seconds for it.
    ~FileLink() override;
    FileLink(const FileLink&) = delete;
    FileLink& operator=(const FileLink&) = delete;

    // Starts the run loop; a second call, or one after DisposeAsync, does nothing.
    void Start();
    // Cancels the run loop and waits for its end; a failure of the loop other
    // than its cancellation is raised here.
    QCoro::Task<void> DisposeAsync();

    // The media the next offer asks for.
    FileLinkMedia NextMedia() const;

signals:
    void Opened(QObject* sender, Ostrel::Transport::FileTransferEngine* engine);
    void Closed(QObject* sender, Ostrel::Transport::FileTransferEngine* engine);
    void VoiceOpened(QObject* sender, Ostrel::Transport::VoiceLink* link);
    void VoiceClosed(QObject* sender, Ostrel::Transport::VoiceLink* link);

private:
    QCoro::Task<void> RunLoopAsync(CancellationToken cancellation);
    QCoro::Task<bool> ConnectOnceAsync(CancellationToken cancellation);
    // Runs a server call on the API thread and resumes on the link's thread.
    template <typename T>
    QCoro::Task<T> OnApiThreadAsync(std::function<QCoro::Task<T>()> call, CancellationToken cancellation);
    void OnRefused();
    void StopThread();

    const QUuid m_requestId;
    const std::shared_ptr<Transport::PartialReceipts> m_receipts;
    FileLinkParts m_parts;
    const TimeSource* m_time;

    mutable std::mutex m_mediaMutex;
    FileLinkMedia m_nextMedia = FileLinkMedia::VoiceAndCamera;
    std::optional<FileLinkMedia> m_lastOpened;

    std::atomic<bool> m_started { false };
    QThread m_thread;
    std::unique_ptr<QObject> m_worker; // lives on m_thread
    std::unique_ptr<CancellationTokenSource> m_cancellation;
    std::shared_ptr<CancellationTokenSource> m_loopDone;
    std::exception_ptr m_loopError;
};

} // namespace Ostrel::App::Core::Links
