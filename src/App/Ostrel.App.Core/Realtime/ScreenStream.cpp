/*
 * Takes received H.264 units from the peer's thread through a bounded queue to a decode thread
 * started by the constructor. Enqueue counts and queues a unit, Run takes units in order, and
 * Process either skips ahead to a key frame or decodes; the decoder's callback then hands the
 * picture to the owner. m_lock guards the queue and its two flags, while LoopEnd carries the
 * loop's outcome to StopAsync. CompleteQueue lets the loop drain; Dispose aborts it and joins the
 * thread before the decoder goes.
 */
#include "ScreenStream.h"

#include "common/Errors.h"
#include "common/Tasks.h"
#include "common/Trace.h"
#include "media/H264Bitstream.h"

#include <QPointer>

#include <cxxabi.h>
#include <pthread.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

namespace Ostrel::App::Core::Realtime {

namespace {

// Slice of an IDR picture, from which decoding can start without any earlier picture.
constexpr int IdrNalType = 5;

double Milliseconds(std::chrono::steady_clock::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

// Saturates first, because casting NaN or an out-of-range double to int is undefined behaviour:
// 3e9 gives INT_MAX, 12.9 gives 12.
int ToInt(double milliseconds)
{
    if (std::isnan(milliseconds))
        return 0;
    if (milliseconds >= 2147483648.0)
        return INT_MAX;
    if (milliseconds <= -2147483648.0)
        return INT_MIN;
    return static_cast<int>(milliseconds);
}

// The dynamic type of the exception being handled, readable.
QString CurrentExceptionTypeName()
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type)
        return QStringLiteral("exception");
    int status = 0;
    // The demangler allocates the name with malloc, hence the free below once QString has copied
    // it; free also accepts the null of a failed call.
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type->name());
    std::free(demangled);
    return name;
}

// Rethrows the current exception to read its text, so it may only be called inside a catch block:
// with none active, the bare throw ends the process.
QString CurrentExceptionMessage()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return {};
    }
}

} // namespace

// Hand-over of the loop's end to whoever awaits it on an event-loop thread.
struct ScreenStream::LoopEnd {
    std::mutex lock;
    bool ended = false;
    // Set by the first StopAsync that gets past the wait, so a failure is reported once.
    bool traced = false;
    std::exception_ptr error;
    std::vector<std::shared_ptr<Detail::Completion>> waiters;
};

ScreenStream::ScreenStream(IScreenStreamOwner& owner, int screen)
    : m_owner(owner)
    , m_screen(screen)
    , m_decoder(owner.CreateDecoder())
    , m_queueDelay(owner.CreateQueueDelayEstimator())
    , m_end(std::make_shared<LoopEnd>())
{
    // Thrown before the thread exists, so there is nothing to join.
    if (!m_decoder)
        throw InvalidOperation(QStringLiteral("No H.264 decoder."));
    m_rent = [this](qsizetype size) { return m_owner.Rent(size); };
    m_onImage = [this](const Media::DecodedImage& image) { OnImage(image); };
    // Taking the lock keeps the notification from falling between the loop's test of its condition
    // and its sleep, where it would be lost.
    m_closing = owner.ClosingToken().Register([this] {
        std::lock_guard lock(m_lock);
        m_wake.notify_all();
    });
    // Started last, since Run uses the members set above.
    m_thread = std::thread([this] { Run(); });
}

ScreenStream::~ScreenStream()
{
    Dispose();
}

void ScreenStream::Enqueue(const Transport::ReceivedFrame& frame)
{
    const auto now = m_owner.Clock().Now();
    const auto sinceStart = now - m_owner.SessionOrigin();

    if (m_queueDelay)
        m_owner.NoteQueueDelay(ToInt(m_queueDelay(frame.RtpTimestamp, sinceStart)));
    if (const auto captured = m_owner.CaptureTime(m_screen, frame.RtpTimestamp))
        m_owner.AddLatency(IScreenStreamOwner::Ring::Arrival, Milliseconds(sinceStart - *captured));

    // Counted before the push, so the loop's decrement cannot come first and make the count
    // negative; a refused frame is taken off again below.
    m_pending.fetch_add(1);
    bool written = false;
    {
        std::lock_guard lock(m_lock);
        if (!m_completed && m_queue.size() < std::size_t(Capacity)) {
            m_queue.push_back(AccessUnit { frame.Data, frame.RtpTimestamp, now });
            written = true;
        }
    }
    if (written) {
        m_wake.notify_one();
        return;
    }
    m_pending.fetch_sub(1);
    // Process picks this up with the next unit it takes and then waits for a key frame, because
    // the gap breaks the references.
    m_dropped.store(1);
    m_owner.CountSkippedFrame();
    RequestKeyFrameThrottled();
}

void ScreenStream::RequestKeyFrameThrottled()
{
    const std::int64_t now = m_owner.Clock().Now().time_since_epoch().count();
    const std::int64_t last = m_lastKeyFrameRequest.load();
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(KeyFrameInterval).count();
    // With a last request at 5000 ms, one at 6000 ms is still held back and one at 6001 ms passes.
    if (last != 0 && now - last <= interval)
        return;
    // Two threads passing together cost one extra request at most.
    m_lastKeyFrameRequest.exchange(now);
    m_owner.RequestPeerKeyFrame(m_screen);
}

void ScreenStream::RequestKeyFrameNow()
{
    m_lastKeyFrameRequest.store(m_owner.Clock().Now().time_since_epoch().count());
    m_owner.RequestPeerKeyFrame(m_screen);
}

void ScreenStream::CompleteQueue()
{
    {
        std::lock_guard lock(m_lock);
        m_completed = true;
    }
    m_wake.notify_all();
}

void ScreenStream::Run()
{
    // Named for profilers and the pipeline benchmark ("ostrel-screen1" to 4).
    pthread_setname_np(pthread_self(), ("ostrel-screen" + std::to_string(m_screen + 1)).c_str());
    const CancellationToken closing = m_owner.ClosingToken();
    std::exception_ptr error;
    try {
        for (;;) {
            AccessUnit unit;
            {
                std::unique_lock lock(m_lock);
                m_wake.wait(lock, [&] {
                    return m_abort || !m_queue.empty() || m_completed || closing.IsCancellationRequested();
                });
                // The order of these tests decides how the loop ends: abort leaves at once,
                // cancellation throws and becomes the recorded error, and completion counts only
                // when the queue is empty.
                if (m_abort)
                    break;
                closing.ThrowIfCancellationRequested();
                if (m_queue.empty())
                    break;
                // Moved out under the lock but decoded outside it, so Enqueue never waits for a
                // decode.
                unit = std::move(m_queue.front());
                m_queue.pop_front();
            }
            Process(unit);
        }
    } catch (...) {
        // An exception leaving a thread's function would end the process, so it is kept for
        // StopAsync.
        error = std::current_exception();
    }
    m_current = {};

    std::vector<std::shared_ptr<Detail::Completion>> waiters;
    {
        std::lock_guard lock(m_end->lock);
        // Set under the same lock that empties the waiters: a StopAsync either is in this list or
        // sees ended, so none waits for a completion that nobody signals.
        m_end->ended = true;
        m_end->error = error;
        waiters.swap(m_end->waiters);
    }
    for (const auto& waiter : waiters)
        waiter->PostComplete();
}

void ScreenStream::Process(const AccessUnit& unit)
{
    // fetch_sub returns the count before the subtraction: with 5 pending, 4 remain behind this
    // unit, which reaches SkipBacklog.
    const int remaining = m_pending.fetch_sub(1) - 1;
    const bool key = Media::H264Bitstream::ContainsNal(unit.Data, IdrNalType);

    if (m_dropped.exchange(0) != 0)
        m_waitingForKeyFrame = true;
    if (remaining >= SkipBacklog && !m_waitingForKeyFrame) {
        m_waitingForKeyFrame = true;
        RequestKeyFrameThrottled();
    }
    // Tested after the backlog, so a key frame that itself starts a skip also ends it and is
    // decoded.
    if (m_waitingForKeyFrame) {
        if (!key) {
            m_owner.CountSkippedFrame();
            RequestKeyFrameThrottled();
            return;
        }
        m_waitingForKeyFrame = false;
    }

    const bool continuous = m_continuity.Accept(unit.Data);

    // OnImage reads both of these during Decode, so they are set before it.
    m_current = unit;
    m_decodeStart = m_owner.Clock().Now();
    m_owner.AddLatency(IScreenStreamOwner::Ring::Queue, Milliseconds(m_decodeStart - unit.ArrivedAt));

    int status = Media::IH264Decoder::Failed;
    // Running out of memory or a cancellation ends the loop through Run; any other exception costs
    // this one image and counts as a failed decode.
    try {
        // Only the newest unit is converted; the others just advance the reference pictures.
        status = m_decoder->Decode(unit.Data, 0, remaining == 0, m_rent, m_onImage);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const OperationCanceled&) {
        throw;
    } catch (...) {
        Trace(QStringLiteral("Image écartée (écran ") + QString::number(m_screen + 1) + QStringLiteral(") : ")
              + CurrentExceptionTypeName() + QStringLiteral(" : ") + CurrentExceptionMessage());
        status = Media::IH264Decoder::Failed;
    }

    if (status != Media::IH264Decoder::Clean || !continuous) {
        m_owner.CountDecodeFailure();
        RequestKeyFrameThrottled();
    }
}

void ScreenStream::OnImage(const Media::DecodedImage& image)
{
    m_owner.CountDecodedImage();
    const auto now = m_owner.Clock().Now();
    m_owner.AddLatency(IScreenStreamOwner::Ring::Decode, Milliseconds(now - m_decodeStart));
    m_owner.AddLatency(IScreenStreamOwner::Ring::Convert, image.ConvertMilliseconds);

    const ScreenImage screenImage { m_screen, image, ImageTiming { m_current.RtpTimestamp, now } };
    // False means nobody took the image, so its buffer goes back here.
    if (!m_owner.DeliverImage(screenImage))
        m_owner.ReturnBuffer(image.Bgra);
}

QCoro::Task<void> ScreenStream::StopAsync()
{
    CompleteQueue();
    // This copy keeps the state alive while the coroutine is suspended.
    const auto end = m_end;
    std::shared_ptr<Detail::Completion> completion;
    {
        std::lock_guard lock(end->lock);
        if (!end->ended) {
            completion = std::make_shared<Detail::Completion>();
            end->waiters.push_back(completion);
        }
    }
    // The completion may already be done by now, and awaiting a signal that has been emitted would
    // never resume.
    if (completion && !completion->IsDone())
        co_await qCoro(completion.get(), &Detail::Completion::completed);

    std::exception_ptr error;
    {
        std::lock_guard lock(end->lock);
        if (!end->traced) {
            end->traced = true;
            error = end->error;
        }
    }
    if (!error)
        co_return;
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        Trace(QStringLiteral("Décodage de l'écran ") + QString::number(m_screen + 1)
              + QStringLiteral(" arrêté sur erreur : ") + CurrentExceptionMessage());
    }
}

void ScreenStream::Join()
{
    // Concurrent callers block until the one join has finished.
    std::call_once(m_joined, [this] {
        if (m_thread.joinable())
            m_thread.join();
    });
}

void ScreenStream::Dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    {
        std::lock_guard lock(m_lock);
        // The loop leaves with units still queued, but a decode in progress is finished first, as
        // Join waits for it.
        m_abort = true;
        m_completed = true;
    }
    m_wake.notify_all();
    Join();
    m_closing.Dispose();
    if (m_decoder)
        m_decoder->Dispose();
}

} // namespace Ostrel::App::Core::Realtime
