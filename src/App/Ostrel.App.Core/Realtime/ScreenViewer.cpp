/*
 * Runs one remote-screen session, from the WebRTC offer to the ordered shutdown. Start-up builds
 * the peer, file engine, report timer and optional recorder, and exchanges offer and answer
 * through the API. Frames then go to the recorder and to one ScreenStream per screen, channel
 * messages become state and signals, and a timer sends reports. Members own these objects and
 * publish them through atomic pointers, so callbacks on other threads find null until an object is
 * built. Disposal cancels, waits for start-up, and only then takes the parts down.
 */
#include "ScreenViewer.h"

#include "QueueDelayEstimator.h"
#include "ScreenStream.h"

#include "App/Ostrel.App.Core/Recording/SessionRecorder.h"
#include "client/Api/ApiClient.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "common/Trace.h"
#include "contracts/Screen/ClipboardFilesProtocol.h"
#include "contracts/Screen/ClipboardProtocol.h"
#include "contracts/Screen/InputProtocol.h"
#include "contracts/Screen/ScreenLayoutProtocol.h"
#include "contracts/Screen/ScreenUnavailableProtocol.h"
#include "contracts/Screen/SwitchProtocols.h"
#include "localization/Texts/ViewerTexts.h"
#include "transport/Files/FileTransferEngine.h"
#include "transport/ScreenReceiverPeer.h"
#include "transport/TimerResolution.h"

#include <QMetaMethod>

#include <algorithm>
#include <limits>
#include <new>

namespace Ostrel::App::Core::Realtime {

using namespace Contracts::Screen;
using Contracts::Texts::CodedText;
using Transport::DataChannelMessage;
using Transport::PeerState;
using Transport::ReceivedFrame;

namespace {

// Data channel labels by which OnMessage routes; the feedback and reliable input ones also carry
// what the viewer sends.
const QString ScreenFeedbackLabel = QStringLiteral("screen-feedback");
const QString PointerMotionLabel = QStringLiteral("pointer-motion");
const QString PointerShapeLabel = QStringLiteral("pointer-shape");
const QString FilesLabel = QStringLiteral("files");
const QString InputReliableLabel = QStringLiteral("input-reliable");

} // namespace

// The start-up's outcome, awaited by the caller of StartAsync and by disposal.
struct ScreenViewer::StartState {
    Detail::Completion Done;
    std::exception_ptr Error;
    // Tested before awaiting Done, whose signal may have been emitted before anyone listened.
    bool Finished = false;
};

// Parts left empty fall back to the system clock, a ScreenReceiverPeer and the H264Decoders
// factory. The clock must be chosen before m_origin is read from it.
ScreenViewer::ScreenViewer(Client::ApiClient* api, QUuid requestId, ScreenViewerParts parts, QObject* parent)
    : IScreenSession(parent)
    , m_api(api)
    , m_requestId(requestId)
    , m_parts(std::move(parts))
    , m_time(m_parts.Time ? m_parts.Time : &TimeSource::System())
    , m_origin(m_time->Now())
{
    if (!api)
        throw ArgumentError(QStringLiteral("api"));
    if (!m_parts.CreatePeer)
        m_parts.CreatePeer = [](const std::optional<QStringList>& iceServers) -> std::unique_ptr<Transport::IScreenPeer> {
            return std::make_unique<Transport::ScreenReceiverPeer>(iceServers);
        };
    if (!m_parts.CreateDecoder)
        m_parts.CreateDecoder = [] { return Media::H264Decoders::Create(); };
    // The lowest value lets the first position win in OnPointerPosition, even with sequence 0.
    for (auto& sequence : m_pointerSequences)
        sequence.store(std::numeric_limits<std::int64_t>::min());
}

ScreenViewer::~ScreenViewer()
{
    // An owner that never disposed: stop the native side before members go.
    m_closing.CancelAndWait();
    // Stopped before the peer, which SendReport uses on the timer's thread.
    if (m_reportTimerOwner)
        m_reportTimerOwner->Dispose();
    // Completed before the peer goes, so a frame still arriving is refused by the queue.
    for (ScreenStream* stream : AllStreams())
        stream->CompleteQueue();
    if (auto* peer = m_peer.load())
        peer->Dispose();
    // Joins the decode threads, which call back into this object for buffers, latencies and
    // delivery and so must end while its members are alive.
    for (auto& stream : m_streamOwners)
        stream->Dispose();
    if (m_filesOwner)
        m_filesOwner->Dispose();
}

QCoro::Task<void> ScreenViewer::StartAsync(CancellationToken cancellation)
{
    if (IsDisposed())
        throw InvalidOperation(QStringLiteral("Cannot access a disposed object. Object name: 'ScreenViewer'."));
    // m_start is kept after a failure too, so a viewer can be started once only.
    if (m_start)
        throw InvalidOperation(QStringLiteral("Affichage déjà démarré."));
    m_timerResolution = std::make_unique<Transport::TimerResolution>();
    auto state = std::make_shared<StartState>();
    m_start = state;
    // The runner goes on by itself once its task object is dropped; disposal
    // waits for it through the state.
    auto runner = [](ScreenViewer* self, std::shared_ptr<StartState> s,
                             CancellationToken token) -> QCoro::Task<void> {
        // Everything used here is a parameter, stored in the coroutine's frame; a capture would
        // belong to the lambda object, which is gone once StartAsync returns.
        try {
            co_await self->RunStartupAsync(std::move(token));
        } catch (...) {
            s->Error = std::current_exception();
        }
        // Set after Error, so whoever sees Finished or is resumed by Done finds the outcome in
        // place.
        s->Finished = true;
        s->Done.Complete();
    };
    { QCoro::Task<void> started = runner(this, state, std::move(cancellation)); }
    // A start-up failure reaches the caller from here, since the runner stores it instead of
    // throwing.
    co_await AwaitStartAsync(state);
}

// Shared by StartAsync and DisposeAsync: both can wait on the same state, and each gets the stored
// exception rethrown.
QCoro::Task<void> ScreenViewer::AwaitStartAsync(std::shared_ptr<StartState> state)
{
    if (!state->Finished)
        co_await qCoro(&state->Done, &Detail::Completion::completed);
    if (state->Error)
        std::rethrow_exception(state->Error);
}

QCoro::Task<void> ScreenViewer::RunStartupAsync(CancellationToken cancellation)
{
    // Either the caller's token or the closing of the viewer cancels the start-up.
    CancellationTokenSource linked { cancellation, m_closing.Token() };
    const CancellationToken token = linked.Token();

    const Contracts::App::IceServersDto ice = co_await m_api->GetIceServersAsync(m_requestId, token);
    // Checked again after the await, so no peer is built once closing has begun.
    token.ThrowIfCancellationRequested();

    m_peerOwner = m_parts.CreatePeer(ice.Urls);
    Transport::IScreenPeer* peer = m_peerOwner.get();
    // The release store pairs with the acquire loads in the callbacks, so a thread that sees the
    // pointer also sees the finished object.
    m_peer.store(peer, std::memory_order_release);

    // Built before Subscribe, so the first file message already finds an engine.
    m_filesOwner = std::make_unique<Transport::FileTransferEngine>(peer->FileChannel());
    m_files.store(m_filesOwner.get(), std::memory_order_release);

    // The handlers capture this, so the peer has to be disposed before the viewer goes;
    // DisposeAsync and the destructor both see to it.
    peer->Subscribe(Transport::ScreenPeerHandlers {
        [this](const ReceivedFrame& frame) { OnFrame(frame); },
        [this](const ReceivedFrame& frame) { OnAudio(frame); },
        [this](PeerState state) { OnState(state); },
        [this](const DataChannelMessage& message) { OnMessage(message); },
    });

    // The reports run on the timer's own thread, never behind the UI.
    m_reportTimerOwner = std::make_unique<ReportTimer>([this] { SendReport(); }, m_timing.ReportInterval());
    m_reportTimer.store(m_reportTimerOwner.get(), std::memory_order_release);

    const QString offer = co_await peer->CreateOfferAsync(token);
    const Contracts::App::ScreenAnswerResponse answer = co_await m_api->StartScreenAsync(m_requestId, offer, token);
    {
        // Known before the check below, so that a disposal from here on ends
        // the session on the server.
        std::lock_guard lock(m_sessionMutex);
        m_sessionId = answer.SessionId;
    }
    token.ThrowIfCancellationRequested();

    if (answer.Record) {
        m_recorderOwner = std::make_unique<SessionRecorder>(
            *m_api, m_requestId, answer.SessionId, [this](int screen) { RequestKeyFrame(screen); }, m_time);
        // A direct connection runs the lambda on the thread that emits Interrupted, so
        // RecordingInterrupted comes out on that thread as well.
        connect(m_recorderOwner.get(), &SessionRecorder::Interrupted, this, [this] { emit RecordingInterrupted(this); },
                Qt::DirectConnection);
        m_recorder.store(m_recorderOwner.get(), std::memory_order_release);
    }
    // Applied last: media can flow only once the answer is set, and by then the handlers and the
    // recorder are in place to take the first frame.
    peer->ApplyAnswer(answer.Sdp);
}

QCoro::Task<void> ScreenViewer::DisposeAsync()
{
    // Only the first call does the work; a later one returns at once, without waiting for the
    // first to finish.
    if (m_disposed.exchange(1) != 0)
        co_return;
    // Ends the decode loops and any running start-up.
    m_closing.CancelAndWait();

    // Start-up has to be over before the steps below, or it could create a peer, timer or recorder
    // after they were taken down. Its error belongs to the caller of StartAsync and is dropped
    // here, except for a lack of memory.
    if (const std::shared_ptr<StartState> start = m_start) {
        try {
            co_await AwaitStartAsync(start);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
        }
    }

    // Waits for a report being sent.
    if (m_reportTimerOwner)
        m_reportTimerOwner->Dispose();

    CloseFiles(QStringLiteral("screen_view_closed"), QStringLiteral("L'affichage de l'écran est fermé."));
    StopAudio();

    // Unpublished first, so new frames no longer find it. A callback that already loaded the
    // pointer still has a live object, which m_recorderOwner keeps.
    if (SessionRecorder* recorder = m_recorder.exchange(nullptr))
        co_await recorder->DisposeAsync();

    // All queues are completed before the server is called, so the loops can end during that wait.
    for (ScreenStream* stream : AllStreams())
        stream->CompleteQueue();

    // Without an id no answer was received and there is no session to stop. A failed call is only
    // traced, so the local clean-up below still runs; the time limit keeps a silent server from
    // holding it up.
    if (const std::optional<QUuid> session = SessionId()) {
        try {
            co_await m_api->StopScreenAsync(m_requestId, *session, m_time->CancelAfter(StopScreenLimit));
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& error) {
            Trace(QStringLiteral("Fin de l'affichage non transmise : "), error);
        }
    }

    // Awaits each loop without blocking the event loop, so the join in the later Dispose has
    // little or nothing left to wait for.
    for (ScreenStream* stream : AllStreams())
        co_await stream->StopAsync();

    if (auto* peer = m_peer.load())
        peer->Dispose();
    if (auto* files = m_files.load())
        files->Dispose();
    for (ScreenStream* stream : AllStreams())
        stream->Dispose();
    if (m_timerResolution)
        m_timerResolution->Dispose();
    // The closing source itself stays until the viewer goes: streams and
    // callbacks already running may still read its token.
}

// ---- Peer callbacks --------------------------------------------------------

void ScreenViewer::OnFrame(const ReceivedFrame& frame)
{
    // The recorder gets the frame before the stream does, so it also receives frames that the
    // stream then drops or skips.
    if (SessionRecorder* recorder = m_recorder.load(std::memory_order_acquire))
        recorder->Add(frame);
    // Null for a screen index out of range or once the session is closing; the frame is then not
    // decoded.
    if (ScreenStream* stream = StreamOf(frame.Screen))
        stream->Enqueue(frame);
}

void ScreenViewer::OnAudio(const ReceivedFrame& frame)
{
    m_sound.OnPacket(frame.Data, frame.RtpTimestamp);
}

void ScreenViewer::StopAudio()
{
    m_sound.Stop();
}

void ScreenViewer::OnState(PeerState state)
{
    Transport::IScreenPeer* peer = m_peer.load(std::memory_order_acquire);
    if (state == PeerState::Connected && peer) {
        // Asked before taking the lock, which covers just the two texts that the getters read from
        // other threads.
        const bool relayed = peer->IsRelayed();
        {
            std::lock_guard lock(m_reportsMutex);
            m_route = relayed ? QStringLiteral("relais") : QStringLiteral("direct");
            m_routeText = relayed ? Texts::ViewerTexts::PathRelay() : Texts::ViewerTexts::PathDirect();
        }
        // Screen 0 is asked for directly at the peer, since its stream may not exist yet and the
        // throttle lives in the stream.
        if (!peer->IsDisposed() && peer->HasScreenTracks())
            peer->RequestKeyFrame(0);
    } else if (state == PeerState::Failed || state == PeerState::Closed) {
        CloseFiles(QStringLiteral("file_link_lost"), QStringLiteral("La liaison avec le poste du client a été perdue."));
    }
    // Emitted after the route is stored, so a slot that calls Route() gets the new value.
    emit StateChanged(this, state);
}

// Routes by channel label. Unknown labels and position or shape messages that do not parse are
// dropped silently.
void ScreenViewer::OnMessage(const DataChannelMessage& message)
{
    const QString& label = message.Label;
    if (label == ScreenFeedbackLabel) {
        OnScreenFeedback(message.Data);
    } else if (label == PointerMotionLabel) {
        PointerPosition position;
        if (PointerProtocol::TryParsePosition(message.Data, position))
            OnPointerPosition(position);
    } else if (label == PointerShapeLabel) {
        PointerShape shape;
        if (PointerProtocol::TryParseShape(message.Data, shape)) {
            // Ends the pointer refresh requests that SendReport otherwise makes with each report.
            m_pointerShapeReceived.store(true);
            emit PointerShapeChanged(this, shape);
        }
    } else if (label == FilesLabel) {
        if (auto* files = m_files.load(std::memory_order_acquire))
            files->OnMessage(message.Data);
    } else if (label == InputReliableLabel) {
        // Clipboard messages arrive on this channel and are discarded while control is off.
        if (m_controlEnabled.load())
            OnInput(message.Data);
    }
}

// Several kinds of message share this channel, so the parsers are tried in turn and the first that
// accepts the bytes ends the search. A new kind must be one that the parsers before it refuse.
void ScreenViewer::OnScreenFeedback(const QByteArray& bytes)
{
    if (CodedText reason { QString(), QString() }; ScreenUnavailableProtocol::TryParse(bytes, reason)) {
        std::lock_guard lock(m_reportsMutex);
        m_unavailable = reason;
        return;
    }
    if (SenderRate rate; ScreenFeedback::TryParseRate(bytes, rate)) {
        std::lock_guard lock(m_reportsMutex);
        m_rate = rate;
        return;
    }
    {
        std::int32_t id = 0;
        QList<ScreenClock> clocks;
        std::optional<std::int32_t> interval;
        if (LatencyProtocol::TryParsePong(bytes, id, clocks, interval)) {
            OnPong(id, clocks, interval);
            return;
        }
    }
    {
        QList<ScreenInfo> screens;
        bool guide = false, clipboardFiles = false, clipboardImages = true, plain = false, resolution = false;
        std::int32_t annotations = 0;
        if (ScreenLayoutProtocol::TryParseLayout(bytes, screens, guide, clipboardFiles, clipboardImages, plain,
                                                 resolution, annotations)) {
            OnLayout(std::move(screens), guide, clipboardFiles, clipboardImages, plain, resolution, annotations);
            return;
        }
    }
    if (ScreenResolutions resolutions; ResolutionProtocol::TryParseResolutions(bytes, resolutions)) {
        std::lock_guard lock(m_layoutMutex);
        // Kept per screen, the latest list replacing the one before; ResolutionsOf reads it under
        // the same lock.
        m_resolutions[resolutions.Screen] = resolutions;
        return;
    }
    if (ResolutionResult result; ResolutionProtocol::TryParseResult(bytes, result))
        emit ResolutionChanged(this, result);
}

void ScreenViewer::OnInput(const QByteArray& bytes)
{
    // As with the feedback channel, the first parser that accepts the bytes decides what the
    // message is.
    if (QString text; ClipboardProtocol::TryParse(bytes, text)) {
        emit ClipboardReceived(this, text);
        return;
    }
    if (ClipboardImageChunk chunk; ClipboardImageProtocol::TryParse(bytes, chunk)) {
        std::optional<QByteArray> png;
        {
            std::lock_guard lock(m_clipboardMutex);
            png = m_clipboardImages.Add(chunk);
        }
        // Nothing is emitted until a chunk makes Add return an image. The signal comes after the
        // lock is released, so no slot runs while it is held.
        if (png)
            emit ClipboardImageReceived(this, *png);
        return;
    }
    if (QList<QUuid> ids; ClipboardFilesProtocol::TryParse(bytes, ids))
        emit ClipboardFilesAnnounced(this, ids);
}

void ScreenViewer::OnLayout(QList<ScreenInfo> screens, bool guide, bool clipboardFiles, bool clipboardImages,
                            bool plain, bool resolution, std::int32_t annotations)
{
    bool changed = false;
    {
        std::lock_guard lock(m_layoutMutex);
        // Compared before the new values are stored. Only these four count as a change of layout;
        // the clipboard and resolution abilities are updated without a signal.
        changed = screens != m_screens || guide != m_supportsGuide.load() || plain != m_supportsPlainBackground.load()
            || annotations != m_annotationLevel.load();
        m_screens = screens;
        m_supportsGuide.store(guide);
        m_supportsPlainBackground.store(plain);
        m_annotationLevel.store(annotations);
        m_supportsClipboardFiles.store(clipboardFiles);
        m_supportsClipboardImages.store(clipboardImages);
        m_supportsResolution.store(resolution);
    }
    // Puts the stores above before the reads of the technician's choices below; Show has the same
    // fence between storing its list and reading the peer.
    std::atomic_thread_fence(std::memory_order_seq_cst);

    // The agent's layout is when the technician's choices are applied again.
    SendFeedback(ScreenLayoutProtocol::FormatShow(ShownScreens()));
    SendFeedback(AudioProtocol::Format(AudioEnabled()));
    SendFeedback(ControlProtocol::Format(m_controlEnabled.load()));
    SendFeedback(BackgroundProtocol::Format(m_plainBackground.load()));
    SendFeedback(QualityProtocol::Format(m_quality.load()));

    // The choices are sent again for each layout, but the signal is kept for real changes. It is
    // emitted outside the lock, as a slot may call Screens(), which takes the same mutex.
    if (changed)
        emit LayoutChanged(this, screens);
}

void ScreenViewer::OnPointerPosition(const PointerPosition& position)
{
    // The index comes from the message, so it is checked before it is used on the array.
    if (position.Screen < 0 || position.Screen >= int(m_pointerSequences.size()))
        return;
    auto& last = m_pointerSequences[static_cast<size_t>(position.Screen)];
    std::int64_t seen = last.load();
    // The motion channel is unordered: only a newer position wins.
    while (position.Sequence > seen) {
        // A failed exchange reloads seen and the loop compares again. If 5 was seen and two
        // threads bring 7 and 9, the one with 7 gives up without a signal once 9 is stored.
        if (last.compare_exchange_weak(seen, position.Sequence)) {
            emit PointerMoved(this, position);
            return;
        }
    }
}

void ScreenViewer::OnPong(std::int32_t id, const QList<ScreenClock>& clocks, std::optional<std::int32_t> interval)
{
    m_timing.OnPong(id, clocks);
    // The agent's interval holds even for a pong that clock sync refused.
    if (interval)
        SetReportInterval(std::chrono::milliseconds(*interval));
}

// ---- Latency and receiver reports -------------------------------------------

void ScreenViewer::SetReportInterval(std::chrono::milliseconds interval)
{
    // The timer is given the value that m_timing holds, not the argument. If there is no timer
    // yet, start-up creates it with that same value.
    if (!m_timing.SetReportInterval(interval))
        return;
    // A disposed timer drops the change.
    if (ReportTimer* timer = m_reportTimer.load(std::memory_order_acquire))
        timer->Change(m_timing.ReportInterval());
}

void ScreenViewer::SendReport()
{
    Transport::IScreenPeer* peer = m_peer.load(std::memory_order_acquire);
    if (!peer)
        return;
    // Units that failed to decode and units that were skipped are reported as one sum.
    const SessionTiming::Tick tick = m_timing.NextReport(static_cast<std::uint64_t>(peer->ReceivedBytes()),
                                                         static_cast<std::uint64_t>(peer->ReceivedFrames()),
                                                         DecodeFailures() + SkippedFrames());
    SendFeedback(ScreenFeedback::Format(tick.Report));
    // Not every tick carries a ping; the id is what OnPong later passes back to m_timing to match
    // the reply.
    if (tick.PingId)
        SendFeedback(LatencyProtocol::FormatPing(*tick.PingId));
    // Repeated with each report until a first pointer shape has been received and parsed.
    if (!m_pointerShapeReceived.load())
        peer->RequestPointerRefresh();
}

void ScreenViewer::ImageShown(const ScreenImage& image)
{
    // An image without timing leaves the latency figures unchanged.
    if (!image.Timing)
        return;
    m_timing.ImageShown(image.Screen, image.Timing->RtpTimestamp, m_timing.Clock().At(image.Timing->DecodedAt));
}

// ---- Commands --------------------------------------------------------------

void ScreenViewer::Show(QList<std::int32_t> screens)
{
    // std::unique removes only neighbouring duplicates, hence the sort: 2, 0, 2 becomes 0, 2.
    std::sort(screens.begin(), screens.end());
    screens.erase(std::unique(screens.begin(), screens.end()), screens.end());
    bool anyScreen = false;
    {
        // Storing the list and reading the layout under one lock leaves no gap with OnLayout: if
        // this comes first, OnLayout sends the new list; if it comes second, it finds the screens
        // and sends the list itself.
        std::lock_guard lock(m_layoutMutex);
        m_shownScreens = screens;
        anyScreen = !m_screens.isEmpty();
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
    Transport::IScreenPeer* peer = m_peer.load(std::memory_order_acquire);
    // An empty list is held back while no layout is known; after that it is sent like any other.
    if ((anyScreen || !screens.isEmpty()) && peer)
        SendFeedback(ScreenLayoutProtocol::FormatShow(screens));
    // A newly shown screen needs a key frame to start from; screens that already have a stream go
    // through its throttle.
    for (std::int32_t screen : screens)
        RequestKeyFrame(screen);
}

// Bypasses the throttle of a stream that exists and restarts its interval. A screen without a
// stream has no throttle, so the peer is asked directly.
void ScreenViewer::RequestFullImage()
{
    for (std::int32_t screen : ShownScreens()) {
        if (ScreenStream* stream = ExistingStream(screen))
            stream->RequestKeyFrameNow();
        else
            RequestPeerKeyFrame(screen);
    }
}

// The choice is stored before it is sent. With no peer yet the message is lost, but OnLayout sends
// the stored value when the agent's layout arrives. SetQuality and SetPlainBackground work the
// same way.
void ScreenViewer::SetControl(bool on)
{
    m_controlEnabled.store(on);
    SendFeedback(ControlProtocol::Format(on));
}

void ScreenViewer::SetQuality(std::int32_t mode)
{
    m_quality.store(mode);
    SendFeedback(QualityProtocol::Format(mode));
}

void ScreenViewer::SetPlainBackground(bool plain)
{
    m_plainBackground.store(plain);
    SendFeedback(BackgroundProtocol::Format(plain));
}

void ScreenViewer::SetAudio(bool on)
{
    m_sound.SetEnabled(on);
    SendFeedback(AudioProtocol::Format(on));
    // Stops the sound here as well, without waiting for the agent to act on the message.
    if (!on)
        StopAudio();
}

void ScreenViewer::SetVolume(double level)
{
    m_sound.SetVolume(level);
}

void ScreenViewer::SendButton(std::int32_t screen, double x, double y, std::int32_t button, bool down)
{
    if (!m_peer.load(std::memory_order_acquire))
        return;
    // The pointer is moved first, so the button acts at x, y and not where the pointer was.
    SendInput(InputProtocol::MoveMessage(x, y, screen));
    SendInput(InputProtocol::ButtonMessage(button, down));
}

void ScreenViewer::HideGuide()
{
    SendInput(GuideProtocol::HideMessage());
}

bool ScreenViewer::WakeDisplay()
{
    // With control off nothing is sent and the result is false; a true result means the channel
    // took the message.
    return m_controlEnabled.load() && SendInput(InputProtocol::WakeMessage());
}

bool ScreenViewer::SendClipboard(const QString& message)
{
    return m_controlEnabled.load() && SendInput(message);
}

// Stops at the first message refused, when the earlier ones have already gone out. An empty list
// gives true.
bool ScreenViewer::SendClipboard(const QStringList& messages)
{
    for (const QString& message : messages)
        if (!SendClipboard(message))
            return false;
    return true;
}

std::optional<ScreenResolutions> ScreenViewer::ResolutionsOf(std::int32_t screen) const
{
    if (!m_supportsResolution.load())
        return std::nullopt;
    std::lock_guard lock(m_layoutMutex);
    // Checked against the current layout, because OnLayout does not clear m_resolutions and modes
    // of a screen that has gone may still be there.
    if (screen < 0 || screen >= m_screens.size())
        return std::nullopt;
    const auto it = m_resolutions.find(screen);
    if (it == m_resolutions.end() || it->second.Modes.isEmpty())
        return std::nullopt;
    return it->second;
}

bool ScreenViewer::SetResolution(std::int32_t screen, ScreenSize size)
{
    return m_controlEnabled.load() && SendFeedback(ResolutionProtocol::FormatRequest(screen, size));
}

// Unlike SetResolution this does not need control, so a screen can be put back after control was
// switched off.
bool ScreenViewer::RestoreResolution(std::int32_t screen)
{
    return SendFeedback(ResolutionProtocol::FormatRequest(screen, std::nullopt));
}

// Looks up the stream without creating it, since a mere request should not start a decoder and its
// thread.
void ScreenViewer::RequestKeyFrame(int screen)
{
    if (ScreenStream* stream = ExistingStream(screen))
        stream->RequestKeyFrameThrottled();
    else
        RequestPeerKeyFrame(screen);
}

void ScreenViewer::RequestPeerKeyFrame(int screen)
{
    Transport::IScreenPeer* peer = m_peer.load(std::memory_order_acquire);
    if (peer && !peer->IsDisposed())
        peer->RequestKeyFrame(screen);
}

// ---- Image buffers and what the streams use --------------------------------

QByteArray ScreenViewer::Rent(qsizetype size)
{
    {
        std::lock_guard lock(m_poolMutex);
        // Buffers that are too small are discarded on the way, so after a change to a larger
        // picture the pool clears itself of the old size. A larger one is handed out whole: a
        // request for 100 bytes may get 200, so callers must not take size() for the size of the
        // image.
        while (!m_pool.empty()) {
            QByteArray buffer = std::move(m_pool.back());
            m_pool.pop_back();
            if (buffer.size() >= size)
                return buffer;
        }
    }
    // Allocated outside the lock, and with undefined contents that the caller has to overwrite.
    return QByteArray(size, Qt::Uninitialized);
}

void ScreenViewer::ReturnBuffer(QByteArray buffer)
{
    if (buffer.isNull())
        return;
    std::lock_guard lock(m_poolMutex);
    // Beyond PoolLimit the buffer is let go instead of kept, which bounds the memory the pool
    // holds.
    if (m_pool.size() < PoolLimit)
        m_pool.push_back(std::move(buffer));
}

std::unique_ptr<Media::IH264Decoder> ScreenViewer::CreateDecoder()
{
    return m_parts.CreateDecoder();
}

IScreenStreamOwner::QueueDelayEstimate ScreenViewer::CreateQueueDelayEstimator()
{
    // Each call makes a new estimator, so every stream measures its own RTP timestamps; the
    // returned function keeps it alive.
    auto estimator = std::make_shared<QueueDelayEstimator>();
    return [estimator](std::uint32_t rtpTimestamp, SessionTime arrival) {
        return estimator->Add(rtpTimestamp, std::chrono::duration_cast<Realtime::SessionTime>(arrival));
    };
}

void ScreenViewer::NoteQueueDelay(int milliseconds)
{
    m_timing.AddQueueDelay(milliseconds);
}

// Empty when clock sync has no time for this timestamp; ScreenStream then records no arrival
// latency for the frame.
std::optional<IScreenStreamOwner::SessionTime> ScreenViewer::CaptureTime(int screen, std::uint32_t rtpTimestamp)
{
    if (const auto captured = m_timing.Sync().CaptureTime(screen, rtpTimestamp))
        return std::chrono::duration_cast<SessionTime>(*captured);
    return std::nullopt;
}

void ScreenViewer::AddLatency(Ring ring, double milliseconds)
{
    switch (ring) {
    case Ring::Arrival:
        m_timing.Arrival.Add(milliseconds);
        break;
    case Ring::Queue:
        m_timing.Queue.Add(milliseconds);
        break;
    case Ring::Decode:
        m_timing.Decode.Add(milliseconds);
        break;
    case Ring::Convert:
        m_timing.Convert.Add(milliseconds);
        break;
    }
}

bool ScreenViewer::DeliverImage(const ScreenImage& image)
{
    // Looked up once, on the first image, and reused for all later ones.
    static const QMetaMethod signal = QMetaMethod::fromSignal(&ScreenViewer::ImageReady);
    // False makes the stream take the buffer back. With a receiver connected the buffer travels
    // with the image, and the stream does not return it itself.
    if (!isSignalConnected(signal))
        return false;
    emit ImageReady(this, image);
    return true;
}

// ---- Helpers ---------------------------------------------------------------

ScreenStream* ScreenViewer::ExistingStream(int screen) const
{
    if (screen < 0 || screen >= int(m_streams.size()))
        return nullptr;
    return m_streams[static_cast<size_t>(screen)].load(std::memory_order_acquire);
}

ScreenStream* ScreenViewer::StreamOf(int screen)
{
    if (screen < 0 || screen >= int(m_streams.size()))
        return nullptr;
    auto& slot = m_streams[static_cast<size_t>(screen)];
    // The usual path, without a lock, as this runs for each frame.
    if (ScreenStream* stream = slot.load(std::memory_order_acquire))
        return stream;
    std::lock_guard lock(m_streamsMutex);
    // Looked at again under the lock, since another thread may have created the stream in between;
    // without this a screen could get two decoders.
    if (ScreenStream* stream = slot.load(std::memory_order_acquire))
        return stream;
    // No new stream once the session closes: its loop would never be stopped.
    if (m_closing.IsCancellationRequested())
        return nullptr;
    // If the constructor throws, nothing is added and the slot stays null, so the next frame tries
    // again. The vector holds pointers, so its growth does not move streams that other threads are
    // using.
    m_streamOwners.push_back(std::make_unique<ScreenStream>(*this, screen));
    slot.store(m_streamOwners.back().get(), std::memory_order_release);
    return m_streamOwners.back().get();
}

// Returns a copy, so callers can wait for streams without holding the lock. Taken after m_closing
// is cancelled, the list is complete, because StreamOf checks the token under this same mutex and
// adds no more.
std::vector<ScreenStream*> ScreenViewer::AllStreams() const
{
    std::lock_guard lock(m_streamsMutex);
    std::vector<ScreenStream*> streams;
    for (const auto& stream : m_streamOwners)
        streams.push_back(stream.get());
    return streams;
}

// False also when there is no peer yet, so callers need no check of their own.
bool ScreenViewer::SendFeedback(const QString& message)
{
    Transport::IScreenPeer* peer = m_peer.load(std::memory_order_acquire);
    return peer && peer->SendOnChannel(ScreenFeedbackLabel, message);
}

bool ScreenViewer::SendInput(const QString& message)
{
    Transport::IScreenPeer* peer = m_peer.load(std::memory_order_acquire);
    return peer && peer->SendOnChannel(InputReliableLabel, message);
}

// Does nothing before start-up has built the file engine.
void ScreenViewer::CloseFiles(const QString& code, const QString& text)
{
    if (auto* files = m_files.load(std::memory_order_acquire))
        files->Close(CodedText(code, text));
}

std::optional<QUuid> ScreenViewer::SessionId() const
{
    std::lock_guard lock(m_sessionMutex);
    return m_sessionId;
}

// This and the three getters below return copies made under the lock, because peer callbacks write
// these fields. Each is empty until its first message or connection.
std::optional<CodedText> ScreenViewer::Unavailable() const
{
    std::lock_guard lock(m_reportsMutex);
    return m_unavailable;
}

std::optional<SenderRate> ScreenViewer::Rate() const
{
    std::lock_guard lock(m_reportsMutex);
    return m_rate;
}

std::optional<QString> ScreenViewer::Route() const
{
    std::lock_guard lock(m_reportsMutex);
    return m_route;
}

std::optional<QString> ScreenViewer::RouteText() const
{
    std::lock_guard lock(m_reportsMutex);
    return m_routeText;
}

QList<ScreenInfo> ScreenViewer::Screens() const
{
    std::lock_guard lock(m_layoutMutex);
    return m_screens;
}

QList<std::int32_t> ScreenViewer::ShownScreens() const
{
    std::lock_guard lock(m_layoutMutex);
    return m_shownScreens;
}

} // namespace Ostrel::App::Core::Realtime
