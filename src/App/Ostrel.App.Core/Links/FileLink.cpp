/*
 * Keeps a peer connection for file transfers open for one request, reconnecting until cancelled.
 * Start posts RunLoopAsync to a worker thread, and each turn awaits ConnectOnceAsync, then a delay
 * based on consecutive failures. One connection fetches the ICE servers, sends an offer, applies
 * the answer, waits for the first outcome, announces the engine and stays until the peer goes
 * down. Server calls hop to this object's own thread and return through a shared Answer.
 * Cancellation sources also serve as one-shot signals between threads.
 */
#include "FileLink.h"
#include "LinkRetry.h"

#include "client/Api/ApiClient.h"
#include "client/ServerFailures.h"
#include "common/Errors.h"
#include "common/PostToUi.h"
#include "common/Tasks.h"
#include "common/Trace.h"
#include "contracts/Texts/CodedText.h"
#include "transport/Files/RtcFileChannel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <atomic>
#include <new>

namespace Ostrel::App::Core::Links {

using namespace std::chrono_literals;
using Transport::FileLinkPeer;
using Transport::FileTransferEngine;
using Transport::PeerState;
using Transport::VoiceLink;

namespace {

// Counted from the moment the answer is applied; the server calls and the making of the offer
// before it are not covered.
constexpr auto ConnectLimit = 20s;

// Completes once the token is cancelled, on the awaiting thread.
QCoro::Task<void> UntilCancelledAsync(CancellationToken token)
{
    Ostrel::Detail::Completion completion;
    auto registration = token.Register([&completion] { completion.PostComplete(); });
    // Checked after registering: a cancellation that came earlier is seen here, a later one
    // arrives through the callback.
    if (!token.IsCancellationRequested())
        co_await qCoro(&completion, &Ostrel::Detail::Completion::completed);
}

// The delay on the clock; OperationCanceled when the token comes first.
QCoro::Task<void> DelayOnAsync(const TimeSource& time, std::chrono::milliseconds delay, CancellationToken cancellation)
{
    // Either the clock or the caller's token ends the wait. The check after it tells them apart:
    // time elapsed returns normally, cancellation throws.
    CancellationTokenSource either { time.CancelAfter(delay), cancellation };
    const CancellationToken any = either.Token();
    co_await UntilCancelledAsync(any);
    cancellation.ThrowIfCancellationRequested();
}

// What a connection's callbacks reach from the library's threads: the
// signals, and the engine until it is let go.
struct Wiring {
    // The first outcome wins, since first only ever changes from None. Once TimedOut is stored, a
    // late Connected cannot turn it into Up.
    enum First { None, Up, Down, TimedOut };
    std::atomic<int> first { None };
    CancellationTokenSource up;
    CancellationTokenSource down;
    std::mutex engineMutex;
    // Not owned: ConnectOnceAsync holds the engine and calls Release before destroying it.
    FileTransferEngine* engine = nullptr;

    void Deliver(const QByteArray& data)
    {
        std::lock_guard lock(engineMutex);
        if (engine)
            engine->OnMessage(data);
    }
    void Release()
    {
        // Deliver holds this lock throughout OnMessage, so this waits for a delivery in progress;
        // later messages find null and are dropped.
        std::lock_guard lock(engineMutex);
        engine = nullptr;
    }
};

Contracts::Texts::CodedText LinkLost()
{
    return Contracts::Texts::CodedText(
        QStringLiteral("file_link_lost"), QStringLiteral("La liaison des fichiers avec le poste du client est perdue."));
}

// The answer of a server call made on another thread.
template <typename T> struct Answer {
    // RunCallAsync fills either this or error, then cancels done; the waiter reads them only after
    // seeing done.
    std::optional<T> value;
    std::exception_ptr error;
    CancellationTokenSource done;
};

// Takes call by value so that the callable and its captures live in this coroutine's frame until
// the call ends.
template <typename T>
QCoro::Task<void> RunCallAsync(std::function<QCoro::Task<T>()> call, std::shared_ptr<Answer<T>> answer)
{
    try {
        T value = co_await call();
        answer->value.emplace(std::move(value));
    } catch (...) {
        // Nobody awaits this coroutine, so the error travels in the answer and OnApiThreadAsync
        // rethrows it to the real caller.
        answer->error = std::current_exception();
    }
    answer->done.Cancel();
}

} // namespace

FileLink::FileLink(Client::ApiClient& api, QUuid requestId, std::shared_ptr<Transport::PartialReceipts> receipts,
    FileLinkParts parts, QObject* parent)
    : FileLink(requestId, std::move(receipts),
        [&api, parts = std::move(parts)]() mutable {
            // Only missing calls are filled in, so supplied ones win. The defaults hold api by
            // reference: it must outlive the calls made here.
            if (!parts.GetIceServers)
                parts.GetIceServers = [&api](QUuid id, CancellationToken cancellation) {
                    return api.GetIceServersAsync(id, std::move(cancellation));
                };
            if (!parts.StartFileLink)
                parts.StartFileLink = [&api](QUuid id, QString sdp, CancellationToken cancellation) {
                    return api.StartFileLinkAsync(id, std::move(sdp), std::move(cancellation));
                };
            return std::move(parts);
        }(),
        parent)
{
}

FileLink::FileLink(
    QUuid requestId, std::shared_ptr<Transport::PartialReceipts> receipts, FileLinkParts parts, QObject* parent)
    : QObject(parent)
    , m_requestId(requestId)
    , m_receipts(std::move(receipts))
    , m_parts(std::move(parts))
    , m_time(m_parts.Time ? m_parts.Time : &TimeSource::System())
{
    // These two have no default at this point; the ApiClient constructor fills them before
    // delegating, while direct callers must supply both.
    if (!m_parts.GetIceServers || !m_parts.StartFileLink)
        throw ArgumentError(QStringLiteral("parts"), QStringLiteral("Les appels au serveur manquent."));
    if (!m_parts.CreatePeer)
        m_parts.CreatePeer = [](const QStringList& iceServers, bool voice, bool camera) {
            return std::make_unique<FileLinkPeer>(iceServers, true, voice, camera);
        };
    if (!m_parts.CreateEngine)
        m_parts.CreateEngine = [](FileLinkPeer& peer) {
            return std::make_unique<FileTransferEngine>(std::make_shared<Transport::RtcFileChannel>(&peer));
        };
    if (!m_parts.CreateVoiceLink)
        m_parts.CreateVoiceLink = [](FileLinkPeer& peer) { return std::make_unique<VoiceLink>(peer); };
    m_thread.setObjectName(QStringLiteral("FileLink"));
}

FileLink::~FileLink()
{
    // Start sets this and DisposeAsync resets it, so a link never started or already disposed
    // skips the wait.
    if (m_cancellation) {
        m_cancellation->Cancel();
        // The server calls need this thread's events to see their cancellation.
        const QDeadlineTimer deadline(5s);
        while (!m_loopDone->IsCancellationRequested() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    StopThread();
}

void FileLink::StopThread()
{
    m_thread.quit();
    m_thread.wait();
    // Deleted only after the thread has finished, so no event can still be running on it. Quit and
    // wait do nothing on a thread that is not running, so a repeated call is harmless.
    m_worker.reset();
}

FileLinkMedia FileLink::NextMedia() const
{
    std::lock_guard lock(m_mediaMutex);
    return m_nextMedia;
}

void FileLink::Start()
{
    // Nothing sets the flag back, so a second Start does nothing, even after DisposeAsync.
    if (m_started.exchange(true))
        return;
    m_cancellation = std::make_unique<CancellationTokenSource>();
    m_loopDone = std::make_shared<CancellationTokenSource>();
    m_worker = std::make_unique<QObject>();
    // Gives the worker the new thread's affinity, so the lambda posted to it below starts the loop
    // there and not on the caller's thread.
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    const CancellationToken token = m_cancellation->Token();
    PostTo(m_worker.get(), [this, token] { FireAndForget(RunLoopAsync(token), QStringLiteral("liaison des fichiers")); });
}

QCoro::Task<void> FileLink::DisposeAsync()
{
    if (!m_cancellation)
        co_return;
    m_cancellation->Cancel();
    const std::shared_ptr<CancellationTokenSource> done = m_loopDone;
    const CancellationToken ended = done->Token();
    co_await UntilCancelledAsync(ended);
    StopThread();
    // Reset before the rethrow, so the destructor does not wait again even when this call ends
    // with the loop's error.
    m_cancellation.reset();
    if (const std::exception_ptr error = std::exchange(m_loopError, nullptr))
        std::rethrow_exception(error);
}

QCoro::Task<void> FileLink::RunLoopAsync(CancellationToken cancellation)
{
    const std::shared_ptr<CancellationTokenSource> done = m_loopDone;
    try {
        int failures = 0;
        while (!cancellation.IsCancellationRequested()) {
            const bool opened = co_await ConnectOnceAsync(cancellation);
            // Counts consecutive failures: two failed attempts and then one that opens give
            // Delay(1), Delay(2) and Delay(0).
            failures = opened ? 0 : failures + 1;
            if (cancellation.IsCancellationRequested())
                break;
            const std::chrono::milliseconds delay = LinkRetry::Delay(failures);
            co_await DelayOnAsync(*m_time, delay, cancellation);
        }
    } catch (const OperationCanceled&) {
        // Cancellation of this loop is its normal end; a cancellation from elsewhere is kept as an
        // error.
        if (!cancellation.IsCancellationRequested())
            m_loopError = std::current_exception();
    } catch (...) {
        // ConnectOnceAsync absorbs ordinary connection failures, so what arrives here, such as
        // exhausted memory, ends the loop and waits for DisposeAsync to rethrow it.
        m_loopError = std::current_exception();
    }
    // Signalled last, after m_loopError is written, because DisposeAsync reads the error once this
    // wakes it.
    done->Cancel();
}

template <typename T>
QCoro::Task<T> FileLink::OnApiThreadAsync(std::function<QCoro::Task<T>()> call, CancellationToken cancellation)
{
    // Shared with the posted call, which may finish after this coroutine has given up on
    // cancellation.
    auto answer = std::make_shared<Answer<T>>();
    PostTo(this, [call = std::move(call), answer]() mutable {
        FireAndForget(RunCallAsync<T>(std::move(call), answer));
    });
    {
        // A call that does not end at once on cancellation runs on by itself.
        CancellationTokenSource either { answer->done.Token(), cancellation };
        const CancellationToken any = either.Token();
        co_await UntilCancelledAsync(any);
    }
    // Tests done, not the cancellation, so an answer that arrived together with the cancellation
    // is still used.
    if (!answer->done.IsCancellationRequested())
        throw OperationCanceled();
    if (answer->error)
        std::rethrow_exception(answer->error);
    T value = std::move(*answer->value);
    co_return value;
}

void FileLink::OnRefused()
{
    FileLinkMedia next;
    {
        std::lock_guard lock(m_mediaMutex);
        // Once some media has opened, a refusal goes back to it; before that, each refusal steps
        // one level down from the current offer.
        m_nextMedia = m_lastOpened ? *m_lastOpened : NextLowerMedia(m_nextMedia);
        next = m_nextMedia;
    }
    Trace(QStringLiteral("Liaison des fichiers refusée par l'agent ; prochaine offre : ") + FileLinkMediaName(next)
        + QLatin1Char('.'));
}

QCoro::Task<bool> FileLink::ConnectOnceAsync(CancellationToken cancellation)
{
    bool opened = false;
    // Declared outside the try so that the clean-up reaches whatever was created before a failure.
    std::unique_ptr<FileLinkPeer> peer;
    std::unique_ptr<FileTransferEngine> engine;
    std::unique_ptr<VoiceLink> voice;
    // The handlers capture this by value, so a late callback still finds it alive.
    const auto wiring = std::make_shared<Wiring>();
    std::exception_ptr failure;
    try {
        const QUuid id = m_requestId;
        const CancellationToken token = cancellation;
        // Named first: GCC 12 mishandles temporaries built inside a co_await.
        std::function<QCoro::Task<Contracts::App::IceServersDto>()> getServers
            = [call = m_parts.GetIceServers, id, token] { return call(id, token); };
        const Contracts::App::IceServersDto servers
            = co_await OnApiThreadAsync<Contracts::App::IceServersDto>(std::move(getServers), cancellation);
        // Read once per attempt, so the media recorded as last opened is the one really offered.
        const FileLinkMedia media = NextMedia();
        // FilesOnly asks for neither voice nor camera, VoiceAndCamera for both, and other values
        // for voice alone.
        peer = m_parts.CreatePeer(servers.Urls.value_or(QStringList {}), media != FileLinkMedia::FilesOnly, media == FileLinkMedia::VoiceAndCamera);
        engine = m_parts.CreateEngine(*peer);
        // The receipts belong to the link, so each reconnection hands the same object to its fresh
        // engine.
        engine->SetReceipts(m_receipts);
        {
            std::lock_guard lock(wiring->engineMutex);
            wiring->engine = engine.get();
        }
        // A direct connection runs the handler on the emitting thread, which is why it touches
        // only the wiring. Other channel labels are ignored.
        connect(
            peer.get(), &FileLinkPeer::MessageReceived, peer.get(),
            [wiring](const Transport::DataChannelMessage& message) {
                if (message.Label == QLatin1String("files"))
                    wiring->Deliver(message.Data);
            },
            Qt::DirectConnection);
        // An engine that ended itself (a flood from the agent) ends the
        // connection: the next one gets a fresh engine.
        connect(
            engine.get(), &FileTransferEngine::Faulted, engine.get(),
            [wiring](FileTransferEngine*, const Contracts::Texts::CodedText&) { wiring->down.Cancel(); },
            Qt::DirectConnection);
        connect(
            peer.get(), &FileLinkPeer::StateChanged, peer.get(),
            [wiring](PeerState state) {
                int none = Wiring::None;
                if (state == PeerState::Connected) {
                    // Stored before the signal, so the waiter that up wakes finds the outcome
                    // already decided.
                    wiring->first.compare_exchange_strong(none, Wiring::Up);
                    wiring->up.Cancel();
                } else if (state == PeerState::Failed || state == PeerState::Closed) {
                    wiring->first.compare_exchange_strong(none, Wiring::Down);
                    // Cancelled even when first already holds Up: this is how a connection that
                    // opened reports its later loss.
                    wiring->down.Cancel();
                }
            },
            Qt::DirectConnection);

        const QString offer = co_await peer->CreateOfferAsync(cancellation);
        std::function<QCoro::Task<Contracts::App::FileLinkAnswerResponse>()> sendOffer
            = [call = m_parts.StartFileLink, id, offer, token] { return call(id, offer, token); };
        const Contracts::App::FileLinkAnswerResponse answer
            = co_await OnApiThreadAsync<Contracts::App::FileLinkAnswerResponse>(std::move(sendOffer), cancellation);
        peer->ApplyAnswer(answer.Sdp);

        {
            CancellationTokenSource first { wiring->up.Token(), wiring->down.Token(), m_time->CancelAfter(ConnectLimit),
                                            cancellation };
            const CancellationToken any = first.Token();
            co_await UntilCancelledAsync(any);
        }
        cancellation.ThrowIfCancellationRequested();
        int none = Wiring::None;
        // Settles the race with the callbacks: if neither Up nor Down came, the attempt is closed
        // as timed out.
        wiring->first.compare_exchange_strong(none, Wiring::TimedOut);
        if (wiring->first.load() == Wiring::Up) {
            {
                std::lock_guard lock(m_mediaMutex);
                m_lastOpened = media;
            }
            opened = true;
            // Receivers only borrow the engine, which is destroyed in the clean-up; they must let
            // go of it by Closed.
            emit Opened(this, engine.get());
            if (peer->HasVoice()) {
                voice = m_parts.CreateVoiceLink(*peer);
                emit VoiceOpened(this, voice.get());
            }
            // If the peer was lost during the signals above, down is already cancelled and the
            // wait returns at once.
            CancellationTokenSource ended { wiring->down.Token(), cancellation };
            const CancellationToken either = ended.Token();
            co_await UntilCancelledAsync(either);
        }
    } catch (...) {
        // Kept rather than handled here, so the clean-up runs first and a rethrow can follow it.
        failure = std::current_exception();
    }

    bool outOfMemory = false;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const OperationCanceled&) {
            if (!cancellation.IsCancellationRequested())
                Trace(QStringLiteral("Liaison des fichiers non établie : "), failure);
        } catch (const Client::AppApiException& refused) {
            // Only this code changes the next offer; after other errors the same media is tried
            // again.
            if (refused.ErrorCode() == QStringLiteral("screen_unavailable"))
                OnRefused();
            else
                Trace(QStringLiteral("Liaison des fichiers non établie : "), failure);
        } catch (const std::bad_alloc&) {
            // Not absorbed like the rest: it is rethrown after the clean-up and ends the loop.
            outOfMemory = true;
        } catch (...) {
            Trace(QStringLiteral("Liaison des fichiers non établie : "), failure);
        }
    }

    // The clean-up, in its order, whatever ended the connection.
    if (voice) {
        // Sent before disposal, so handlers still receive a live object.
        emit VoiceClosed(this, voice.get());
        voice->Dispose();
        voice.reset();
    }
    // Pairs with Opened: an attempt that never opened announces no closing.
    if (opened)
        emit Closed(this, engine.get());
    if (engine) {
        engine->Close(LinkLost());
        engine->Dispose();
        wiring->Release();
    }
    if (peer)
        peer->Dispose();
    // The engine's channel points at the peer: the engine goes first.
    engine.reset();
    peer.reset();

    if (outOfMemory)
        std::rethrow_exception(failure);
    // True even though the connection has since ended, which resets the loop's failure count.
    co_return opened;
}

} // namespace Ostrel::App::Core::Links
