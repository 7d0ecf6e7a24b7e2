/*
 * Records the H.264 frames of each remote screen as fragmented MP4 parts and uploads them while
 * they are being written. Add queues frames; one loop takes them in order and gives each to its
 * screen's track, whose current part writes MP4 bytes into a pending buffer. A separate upload per
 * part sends that buffer in chunks and drops what the server has stored. The shared state is held
 * by the recorder, the loop and the uploads together, so the last two can outlive the recorder.
 * DisposeAsync lets the loop drain before it finishes the parts and waits for their uploads.
 */
#include "App/Ostrel.App.Core/Recording/SessionRecorder.h"

#include "client/ServerFailures.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "common/Trace.h"
#include "contracts/App/RecordingApi.h"
#include "media/H264Bitstream.h"

#include <QPointer>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace Ostrel::App::Core::Realtime {

using namespace std::chrono_literals;
using Media::Recording::FragmentedMp4Writer;
using Media::Recording::WriteOutcome;

namespace {

constexpr qint64 ChunkBytes = 0x100000;      // 1 MiB per PUT
constexpr qint64 PartCeiling = 0x8000000;    // 128 MiB pending closes a part
constexpr qint64 LimitMargin = 0x1000000;    // 16 MiB below the server's limit
constexpr qint64 TrackCeiling = 0x2000000;   // 32 MiB pending drops frames
// Longest sleep of an idle upload before it looks at its part again; a post wakes it sooner.
constexpr std::chrono::milliseconds WakeWait = 1s;
constexpr std::chrono::milliseconds DisposeLimit = 10s;

QString ScreenLabel(int screen)
{
    // Screens count from 0 and labels from 1; widening first keeps the addition from overflowing
    // an int.
    return QStringLiteral("Enregistrement de l'écran ") + QString::number(static_cast<qint64>(screen) + 1);
}

// A signal posted from any thread and awaited on the event loop. A one-shot
// signal keeps its state for every later wait; a wake-up drops a new post
// while one is still waiting to be taken.
class Signal {
public:
    explicit Signal(bool sticky)
        : m_sticky(sticky)
    {
    }

    void Post()
    {
        // The waiter is completed under the lock, and WaitAsync clears m_waiter under the same
        // lock before its completion is freed, so a post never reaches a dead object. There is
        // room for one waiter at a time.
        std::lock_guard lock(m_mutex);
        m_set = true;
        if (m_waiter)
            m_waiter->PostComplete();
    }

    bool IsSet() const
    {
        std::lock_guard lock(m_mutex);
        return m_set;
    }

    // Returns when posted or when the token is cancelled, whichever is first.
    QCoro::Task<void> WaitAsync(CancellationToken token)
    {
        auto completion = std::make_unique<Detail::Completion>();
        {
            std::lock_guard lock(m_mutex);
            if (m_set) {
                // A wake-up is consumed here, while a one-shot signal stays set.
                m_set = m_sticky;
                co_return;
            }
            m_waiter = completion.get();
        }
        {
            // The inner block ends the registration before the completion it points to is
            // destroyed. The check after it covers a post or cancellation that came before the
            // await.
            auto registration = token.Register([c = completion.get()] { c->PostComplete(); });
            if (!completion->IsDone())
                co_await qCoro(completion.get(), &Detail::Completion::completed);
        }
        std::lock_guard lock(m_mutex);
        m_waiter = nullptr;
        // A post that ended this wait is consumed too, or the next wait would return at once for
        // old news.
        if (m_set)
            m_set = m_sticky;
    }

private:
    mutable std::mutex m_mutex;
    const bool m_sticky;
    bool m_set = false;
    Detail::Completion* m_waiter = nullptr;
};

} // namespace

// State that must survive the recorder. The owner pointer becomes null when the recorder is
// destroyed, but the API client is a plain reference and has to outlive the loop and every upload.
struct SessionRecorder::Shared {
    Client::ApiClient& api;
    QUuid requestId;
    QUuid sessionId;
    KeyFrameRequest requestKeyFrame;
    const TimeSource* time;
    CancellationTokenSource source;
    QPointer<SessionRecorder> owner;

    std::mutex framesMutex;
    std::deque<Transport::ReceivedFrame> frames;
    bool framesCompleted = false;
    Signal framesWake{ false };

    std::atomic<int> interrupted{ 0 };
    // Touched only by the recording loop (and by disposal once it has ended).
    std::map<int, std::unique_ptr<ScreenTrack>> tracks;

    Shared(Client::ApiClient& a, QUuid request, QUuid session, KeyFrameRequest callback, const TimeSource* t)
        : api(a)
        , requestId(request)
        , sessionId(session)
        , requestKeyFrame(std::move(callback))
        , time(t)
    {
    }

    void Disable()
    {
        // The exchange lets the signal go out at most once, however many uploads are refused. The
        // flag is never cleared, so recording stays off for the rest of the session.
        if (interrupted.exchange(1) == 0 && owner)
            emit owner->Interrupted();
    }
};

// One MP4 file in the making. Member order matters: the stream refers to the pending buffer and
// the wake signal, and the writer to the stream, so each is built after what it uses and destroyed
// before it.
struct SessionRecorder::Part {
    PendingBytes pending;
    Signal wake{ false };
    Signal done{ true };
    PendingStream stream;
    FragmentedMp4Writer writer;
    int screen = 0;
    int index = 0;
    std::atomic<int> finished{ 0 };
    std::atomic<bool> limitKnown{ false };
    std::atomic<qint64> limit{ 0 };

    Part(int screenIndex, int partIndex)
        : stream(pending, [this] { wake.Post(); })
        , writer(stream)
        , screen(screenIndex)
        , index(partIndex)
    {
    }

    void Finish()
    {
        if (finished.exchange(1) != 0)
            return;
        writer.Finish();
        // Wakes the upload even if finishing added no bytes, so that it sees the finished flag
        // without sleeping out its wait.
        wake.Post();
    }
};

namespace {

// Waits on the recorder's clock; the token cuts it short.
QCoro::Task<void> WaitAsync(const TimeSource* time, std::chrono::milliseconds delay, CancellationToken token)
{
    // Ends on the delay or on the caller's token, whichever comes first.
    CancellationTokenSource either{ token, time->CancelAfter(delay) };
    auto completion = std::make_unique<Detail::Completion>();
    {
        auto registration = either.Token().Register([c = completion.get()] { c->PostComplete(); });
        if (!completion->IsDone())
            co_await qCoro(completion.get(), &Detail::Completion::completed);
    }
    // Only the caller's token throws; a delay that ran out returns normally.
    token.ThrowIfCancellationRequested();
}

QCoro::Task<void> UploadAsync(std::shared_ptr<SessionRecorder::Shared> shared,
                              std::shared_ptr<SessionRecorder::Part> part);

} // namespace

// Splits one screen's frames into parts. It holds a raw pointer to the shared state because that
// state owns the tracks, and a shared pointer back would keep both alive forever.
struct SessionRecorder::ScreenTrack {
    Shared* shared;
    std::vector<std::shared_ptr<Part>> parts;
    std::shared_ptr<Part> current;
    int screen;
    bool keyFrameRequested = false;
    int nextPart = 0;

    ScreenTrack(Shared* s, int screenIndex)
        : shared(s)
        , screen(screenIndex)
    {
    }

    void Write(const Transport::ReceivedFrame& frame, const std::shared_ptr<Shared>& owner)
    {
        // NAL type 5 is an IDR slice, which decodes without earlier frames, so a part can begin
        // there.
        const bool key = Media::H264Bitstream::ContainsNal(frame.Data, 5);
        if (current) {
            // The upload is far behind, so the part closes at once without waiting for a key
            // frame.
            if (current->pending.Count() > PartCeiling) {
                FinishCurrent();
            } else if (current->limitKnown && current->writer.BytesWritten() > current->limit - LimitMargin) {
                if (key)
                    FinishCurrent();
                else
                    RequestKeyFrame();
            }
        }
        if (!current) {
            // Bytes of closed parts count as well. After a part closes at 128 MiB pending, frames
            // are dropped, key frames included, until the uploads bring the total down to 32 MiB.
            qint64 held = 0;
            for (const auto& p : parts)
                held += p->pending.Count();
            if (held > TrackCeiling)
                return;
            if (!key) {
                RequestKeyFrame();
                return;
            }
            StartPart(owner);
        }
        if (current->writer.Write(frame.Data, frame.RtpTimestamp) == WriteOutcome::ParametersChanged) {
            // The same frame is written again so that the new part starts with it and its new
            // parameters.
            FinishCurrent();
            StartPart(owner);
            current->writer.Write(frame.Data, frame.RtpTimestamp);
        }
    }

    void FinishCurrent()
    {
        current->Finish();
        current.reset();
    }

    void RequestKeyFrame()
    {
        // One request is enough until a new part starts, which clears the flag; otherwise each
        // delta frame would ask again.
        if (keyFrameRequested)
            return;
        keyFrameRequested = true;
        if (shared->requestKeyFrame)
            shared->requestKeyFrame(screen);
    }

    void StartPart(const std::shared_ptr<Shared>& owner)
    {
        keyFrameRequested = false;
        // Parts whose upload has ended are forgotten here; the others stay listed for the held
        // total and for disposal.
        std::erase_if(parts, [](const std::shared_ptr<Part>& p) { return p->done.IsSet(); });
        auto part = std::make_shared<Part>(screen, nextPart++);
        parts.push_back(part);
        current = part;
        Trace(ScreenLabel(screen) + QStringLiteral(", partie ") + QString::number(static_cast<qint64>(part->index) + 1)
              + QStringLiteral("."));
        // The upload takes shared ownership of the state and the part, so both last until it ends,
        // even if the track forgets the part.
        FireAndForget(UploadAsync(owner, part), QStringLiteral("enregistrement"));
    }
};

namespace {

// Sends one part from first byte to completion. The offset is what the server has confirmed, and
// bytes leave the pending buffer only after that, so a failed request is repeated from the same
// place.
QCoro::Task<void> UploadAsync(std::shared_ptr<SessionRecorder::Shared> shared,
                              std::shared_ptr<SessionRecorder::Part> part)
{
    const CancellationToken token = shared->source.Token();
    bool started = false;
    QUuid recordingId;
    qint64 offset = 0;
    int attempt = 0;
    try {
        while (!token.IsCancellationRequested()) {
            if (part->pending.Count() == 0) {
                if (part->finished)
                    break;
                CancellationTokenSource either{ token, shared->time->CancelAfter(WakeWait) };
                co_await part->wake.WaitAsync(either.Token());
                continue;
            }
            // A catch block cannot contain co_await, so the outcome is noted here and acted on
            // after the handlers.
            std::optional<std::chrono::milliseconds> wait;
            bool refused = false;
            bool giveUp = false;
            try {
                // The recording is opened once bytes are pending, so an empty part never reaches
                // the server. A retry after a successful start goes straight to the append.
                if (!started) {
                    const auto& parameters = *part->writer.Parameters();
                    const Contracts::App::RecordingStartRequest request{ shared->sessionId, part->screen,
                                                                         parameters.Width, parameters.Height };
                    const auto answer = co_await shared->api.SendAsync<Contracts::App::RecordingStartResponse>(
                        "POST", Contracts::App::RecordingApi::RecordingsPath(shared->requestId), token, request);
                    recordingId = answer.RecordingId;
                    part->limit = answer.MaxBytes;
                    // Set after the limit itself, so the track never compares against the initial
                    // 0.
                    part->limitKnown = true;
                    started = true;
                }
                const QByteArray chunk = part->pending.Peek(ChunkBytes);
                const auto result =
                    co_await shared->api.AppendRecordingAsync(shared->requestId, recordingId, offset, chunk, token);
                const qint64 size = result.Size;
                // The server's size decides how far the upload got. At offset 1,048,576 with a 1
                // MiB chunk, an answer of 1,572,864 drops 524,288 bytes and continues from there.
                // An answer below the offset or past the chunk's end cannot be matched to the
                // buffer, so the part is given up.
                if (size < offset || size > offset + chunk.size()) {
                    giveUp = true;
                } else if (size == offset) {
                    wait = SessionRecorder::Backoff(++attempt);
                } else {
                    part->pending.Drop(size - offset);
                    offset = size;
                    attempt = 0;
                }
            } catch (const Client::ServerUnavailableException& e) {
                // A wait named by the server is used as it is and does not raise the attempt
                // count.
                wait = e.RetryAfter() ? std::chrono::milliseconds(*e.RetryAfter())
                                      : std::chrono::milliseconds(SessionRecorder::Backoff(++attempt));
            } catch (const Client::AppApiException&) {
                refused = true;
            }
            if (refused) {
                // A refusal stops the whole recording, whereas giving up ends just this part.
                shared->Disable();
                break;
            }
            if (giveUp)
                break;
            if (wait)
                co_await WaitAsync(shared->time, *wait, token);
        }
        // A refused or abandoned part still has bytes pending, so it is not reported as complete.
        if (started && part->pending.Count() == 0)
            co_await shared->api.CompleteRecordingAsync(shared->requestId, recordingId, part->writer.Duration(), token);
    } catch (const OperationCanceled&) {
    } catch (const Client::ServerFailure&) {
        // Outdated console, session ended, refused or unreachable completion: the part ends here.
    } catch (const std::exception& e) {
        Trace(ScreenLabel(part->screen) + QStringLiteral(" : "), e);
    }
    // Frees the memory and takes the part out of the track's held total; the one-shot signal then
    // releases disposal.
    part->pending.Clear();
    part->done.Post();
}

} // namespace

void SessionRecorder::PendingBytes::Append(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    m_arrays.emplace_back(bytes.toByteArray());
    m_count += bytes.size();
}

// Copies up to max bytes from the front without removing them. With arrays of 10 and 20 bytes and
// a head offset of 4, Peek(12) takes 6 bytes from each.
QByteArray SessionRecorder::PendingBytes::Peek(qint64 max) const
{
    std::lock_guard lock(m_mutex);
    QByteArray out;
    const qint64 total = std::min(m_count, std::max<qint64>(max, 0));
    out.reserve(total);
    qsizetype skip = m_headOffset;
    for (const QByteArray& array : m_arrays) {
        if (out.size() >= total)
            break;
        const qsizetype take = std::min<qsizetype>(array.size() - skip, total - out.size());
        out.append(array.constData() + skip, take);
        skip = 0;
    }
    return out;
}

void SessionRecorder::PendingBytes::Drop(qint64 n)
{
    std::lock_guard lock(m_mutex);
    // Clamping to the count keeps the loop from reading the front of an empty queue.
    n = std::min(std::max<qint64>(n, 0), m_count);
    m_count -= n;
    while (n > 0) {
        const qsizetype left = m_arrays.front().size() - m_headOffset;
        if (n >= left) {
            n -= left;
            m_arrays.pop_front();
            m_headOffset = 0;
        } else {
            // A partly sent array stays in place and only the offset moves, which avoids shifting
            // its bytes.
            m_headOffset += n;
            n = 0;
        }
    }
}

void SessionRecorder::PendingBytes::Clear()
{
    std::lock_guard lock(m_mutex);
    m_arrays.clear();
    m_count = 0;
    m_headOffset = 0;
}

qint64 SessionRecorder::PendingBytes::Count() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

SessionRecorder::PendingStream::PendingStream(PendingBytes& pending, std::function<void()> afterWrite)
    : m_pending(pending)
    , m_afterWrite(std::move(afterWrite))
{
    // Opened during construction because the part builds its writer on this stream right
    // afterwards.
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 SessionRecorder::PendingStream::readData(char*, qint64)
{
    return -1;
}

qint64 SessionRecorder::PendingStream::writeData(const char* data, qint64 size)
{
    m_pending.Append(QByteArrayView(data, size));
    if (m_afterWrite)
        m_afterWrite();
    // Accepts every write in full; the size ceilings are enforced by ScreenTrack::Write, not here.
    return size;
}

SessionRecorder::SessionRecorder(Client::ApiClient& api, QUuid requestId, QUuid sessionId,
                                 KeyFrameRequest requestKeyFrame, const TimeSource* time, QObject* parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>(api, requestId, sessionId, std::move(requestKeyFrame), time))
{
    m_shared->owner = this;
    m_loop.emplace(RunLoopAsync(m_shared));
}

SessionRecorder::~SessionRecorder()
{
    // After DisposeAsync has begun there is nothing left to stop here.
    if (m_disposed.exchange(1) != 0)
        return;
    // Not disposed: stop at once; the loop and the uploads end on their own.
    m_shared->interrupted = 1;
    {
        std::lock_guard lock(m_shared->framesMutex);
        m_shared->framesCompleted = true;
    }
    m_shared->framesWake.Post();
    m_shared->source.Cancel();
}

void SessionRecorder::Add(Transport::ReceivedFrame frame)
{
    if (m_shared->interrupted)
        return;
    {
        std::lock_guard lock(m_shared->framesMutex);
        // Checked under the lock, so no frame can enter once disposal has closed the queue.
        if (m_shared->framesCompleted)
            return;
        m_shared->frames.push_back(std::move(frame));
    }
    m_shared->framesWake.Post();
}

std::chrono::seconds SessionRecorder::Backoff(int n)
{
    // Doubles from 2 s at the first attempt through 4, 8 and 16 s; from the fifth on, 32 is cut to
    // 30 s.
    const int exponent = std::clamp(n, 0, 5);
    return std::chrono::seconds(std::min(1 << exponent, 30));
}

QCoro::Task<void> SessionRecorder::RunLoopAsync(std::shared_ptr<Shared> shared)
{
    for (;;) {
        std::optional<Transport::ReceivedFrame> frame;
        bool completed = false;
        {
            std::lock_guard lock(shared->framesMutex);
            if (!shared->frames.empty()) {
                frame = std::move(shared->frames.front());
                shared->frames.pop_front();
            } else {
                // Completion is read only when the queue is empty, so frames queued before
                // disposal are still written.
                completed = shared->framesCompleted;
            }
        }
        if (!frame) {
            if (completed)
                break;
            // No timeout is needed: the signal remembers a post made before this wait, and one
            // post is enough for several frames because the loop empties the queue first.
            co_await shared->framesWake.WaitAsync({});
            continue;
        }
        // After an interruption the remaining frames are taken out and discarded.
        if (shared->interrupted)
            continue;
        auto& track = shared->tracks[frame->Screen];
        if (!track)
            track = std::make_unique<ScreenTrack>(shared.get(), frame->Screen);
        try {
            track->Write(*frame, shared);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            Trace(ScreenLabel(frame->Screen) + QStringLiteral(" : "), e);
        }
    }
}

QCoro::Task<void> SessionRecorder::DisposeAsync()
{
    if (m_disposed.exchange(1) != 0)
        co_return;
    const std::shared_ptr<Shared> shared = m_shared;
    {
        std::lock_guard lock(shared->framesMutex);
        shared->framesCompleted = true;
    }
    shared->framesWake.Post();
    if (m_loop) {
        try {
            // Waiting for the loop's end comes before touching the tracks, which have no lock of
            // their own.
            co_await std::move(*m_loop);
        } catch (const std::exception& e) {
            Trace(QStringLiteral("Enregistrement : "), e);
        }
        m_loop.reset();
    }

    // Every track's uploads share one 10-s limit, so waiting in turn is waiting in parallel.
    const CancellationToken limit = shared->time->CancelAfter(DisposeLimit);
    // Open parts must be finished first, since an upload ends normally only when its part is
    // finished and empty.
    for (auto& [screen, track] : shared->tracks)
        if (track->current)
            track->FinishCurrent();
    for (auto& [screen, track] : shared->tracks)
        for (const auto& part : track->parts)
            co_await part->done.WaitAsync(limit);
    // Stops the uploads that did not end within the limit.
    shared->source.Cancel();
}

} // namespace Ostrel::App::Core::Realtime
