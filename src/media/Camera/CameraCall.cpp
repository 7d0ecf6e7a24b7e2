/*
 * Runs both directions of a camera call. Outgoing pictures arrive in OnFrame on the camera's
 * callback, which thins them, offers a preview, encodes under m_gate and sends after releasing it.
 * Incoming units go from Receive through a bounded queue to DecodeLoop, which after a break in the
 * stream resumes only at an IDR picture. SetCamera and SwitchCamera hold m_switch, so one camera
 * change runs at a time, while m_disposed and m_camera under m_gate tell late callbacks and late
 * openings to give up.
 */
#include "media/Camera/CameraCall.h"

#include "media/Camera/CameraEncoders.h"
#include "media/Camera/CameraPixels.h"
#include "media/Camera/Cameras.h"
#include "media/FrameContinuity.h"
#include "media/H264Bitstream.h"

#include "common/Errors.h"
#include "common/Trace.h"

#include <QMetaMethod>
#include <QThreadPool>

#include <limits>
#include <new>

namespace Ostrel::Media {

namespace {

// The counter is the steady clock in nanoseconds.
constexpr std::int64_t Frequency = 1'000'000'000;
// Stands for no frame yet. It is compared before any subtraction, because now minus this minimum
// would overflow.
constexpr std::int64_t NoFrame = std::numeric_limits<std::int64_t>::min();

QString SizeText(const std::optional<Recording::SpsSize>& size)
{
    if (!size)
        return QStringLiteral("illisible");
    return QStringLiteral("SpsSize { Width = %1, Height = %2, CodedWidth = %3, CodedHeight = %4 }")
        .arg(size->Width)
        .arg(size->Height)
        .arg(size->CodedWidth)
        .arg(size->CodedHeight);
}

} // namespace

// m_followsPreference is read from the member m_openCamera, already filled since it is declared
// earlier, and before the body puts the default opener in. The argument checks come before the
// thread starts: a throw while m_decodeThread is joinable would end the program.
CameraCall::CameraCall(SendFunction send, KeyFrameRequestFunction requestKeyFrame, CameraOpener openCamera,
                       EncoderFactory createEncoder, DecoderFactory createDecoder, const TimeSource* clock,
                       QObject* parent)
    : QObject(parent)
    , m_send(std::move(send))
    , m_requestKeyFrame(std::move(requestKeyFrame))
    , m_openCamera(std::move(openCamera))
    , m_createEncoder(std::move(createEncoder))
    , m_createDecoder(std::move(createDecoder))
    , m_clock(clock ? clock : &TimeSource::System())
    , m_followsPreference(!m_openCamera)
    , m_lastFrame(NoFrame)
    , m_switches(QtFuture::makeReadyFuture())
{
    if (!m_send)
        throw ArgumentError(QStringLiteral("send"));
    if (!m_requestKeyFrame)
        throw ArgumentError(QStringLiteral("requestKeyFrame"));
    if (!m_openCamera)
        m_openCamera = [](ICameraCapture::FrameCallback onFrame) { return Cameras::Open(std::move(onFrame)); };
    if (!m_createEncoder)
        m_createEncoder = &CameraEncoders::Create;
    if (!m_createDecoder)
        m_createDecoder = &H264Decoders::Create;

    // The loop's failure travels as a value, since an exception leaving a thread function
    // terminates the process. The future also gives Dispose a wait with a time limit, which a join
    // lacks.
    std::promise<std::exception_ptr> done;
    m_decodeDone = done.get_future();
    m_decodeThread = std::thread([this, done = std::move(done)]() mutable {
        std::exception_ptr failure;
        try {
            DecodeLoop();
        } catch (...) {
            failure = std::current_exception();
        }
        done.set_value(failure);
    });

    if (m_followsPreference) {
        // The direct connection runs this in the emitting thread, which only chains the work and
        // does not wait for a camera. Each switch follows the previous one on the pool. Errors are
        // caught inside, because a failed future would make the continuations after it be skipped.
        m_preferenceConnection = connect(&Cameras::Instance(), &Cameras::PreferenceChanged, this, [this] {
            std::lock_guard lock(m_switchesLock);
            if (m_switchesClosed)
                return;
            m_switches = m_switches.then(QThreadPool::globalInstance(), [this] {
                try {
                    SwitchCamera();
                } catch (...) {
                    ReportUnobservedSwitch(std::current_exception());
                }
            });
        }, Qt::DirectConnection);
    }
}

CameraCall::~CameraCall()
{
    // Disposing first makes a switch still waiting in the chain return early. Once
    // m_switchesClosed is set no further one is added, so the wait covers them all.
    Dispose();
    {
        std::lock_guard lock(m_switchesLock);
        m_switchesClosed = true;
        m_switches.waitForFinished();
    }
    // Dispose waits a bounded time; the thread uses this object, so it is
    // joined before the object goes, however long that takes.
    if (m_decodeThread.joinable())
        m_decodeThread.join();
}

void CameraCall::ReportUnobservedSwitch(std::exception_ptr error)
{
    Trace(QStringLiteral("Caméra : "), error);
}

// Nanoseconds of the injected clock; frame thinning and key frame throttling both measure with it.
std::int64_t CameraCall::Now() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(m_clock->Now().time_since_epoch()).count();
}

std::shared_ptr<ICameraCapture> CameraCall::Open()
{
    // The callback keeps a bare pointer to this object, so the camera has to be stopped before the
    // object goes. It may run before the caller has stored the camera; OnFrame ignores such
    // frames.
    std::shared_ptr<ICameraCapture> camera = m_openCamera([this](const CameraFrame& frame) { OnFrame(frame); });
    if (!camera)
        throw InvalidOperation(QStringLiteral("Aucune caméra n'a été ouverte."));
    connect(camera.get(), &ICameraCapture::Faulted, this,
            [this](ICameraCapture*, std::exception_ptr error) { emit CameraFaulted(this, error); },
            Qt::DirectConnection);
    return camera;
}

bool CameraCall::SetCamera(bool on)
{
    // Held until a camera taken out or opened here has stopped or is in place,
    // so that Dispose can wait for it.
    std::lock_guard switching(m_switch);
    if (!on) {
        std::shared_ptr<ICameraCapture> camera;
        {
            std::lock_guard lock(m_gate);
            // Emptying m_camera under the gate makes OnFrame give up from here on. The camera is
            // stopped outside the gate, since OnFrame needs that lock to finish.
            camera = std::move(m_camera);
        }
        if (camera)
            camera->Dispose();
        // Comes after m_camera is cleared, so that OnFrame cannot create a new encoder behind it.
        DropEncoder();
        return false;
    }

    {
        std::lock_guard lock(m_gate);
        if (m_disposed)
            return false;
        if (m_camera)
            return true;
    }
    std::shared_ptr<ICameraCapture> camera = Open();
    bool isOn = false;
    {
        std::lock_guard lock(m_gate);
        // Dispose sets m_disposed without holding m_switch, so the call may have closed while the
        // camera was opening. The new camera is then stopped here instead of being stored.
        if (!m_disposed && !m_camera) {
            m_camera = std::move(camera);
            return true;
        }
        isOn = m_camera != nullptr;
    }
    camera->Dispose();
    DropEncoder();
    return isOn;
}

bool CameraCall::CameraOn() const
{
    std::lock_guard lock(m_gate);
    return m_camera != nullptr;
}

// Stops the old camera before opening the new one, and leaves it in m_camera meanwhile so that
// CameraOn stays true. The encoder is kept; OnFrame replaces it if the new pictures differ in
// size.
void CameraCall::SwitchCamera()
{
    std::lock_guard switching(m_switch);
    std::shared_ptr<ICameraCapture> current;
    {
        std::lock_guard lock(m_gate);
        if (m_disposed || !m_camera)
            return;
        current = m_camera;
    }
    current->Dispose();
    std::shared_ptr<ICameraCapture> fresh;
    try {
        fresh = Open();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        // The stopped camera stays recorded: the call counts as on until
        // its owner switches it off.
        const std::exception_ptr error = std::current_exception();
        Trace(QStringLiteral("Caméra : "), error);
        emit CameraFaulted(this, error);
        return;
    }
    {
        std::lock_guard lock(m_gate);
        // Dispose may have taken the old camera out during the opening; the fresh one then has no
        // owner and is stopped below.
        if (!m_disposed && m_camera == current) {
            m_camera = std::move(fresh);
            return;
        }
    }
    fresh->Dispose();
}

// Takes the encoder out under the gate, so that no Encode call is running on it, then disposes it
// without holding the lock.
void CameraCall::DropEncoder()
{
    std::unique_ptr<ICameraEncoder> encoder;
    {
        std::lock_guard lock(m_gate);
        encoder = std::move(m_encoder);
        m_encoderWidth = m_encoderHeight = 0;
    }
    if (encoder)
        encoder->Dispose();
}

void CameraCall::OnFrame(const CameraFrame& frame)
{
    const std::int64_t now = Now();
    const std::int64_t interval = Frequency / (m_sharing.load() ? SharingFrameRate : FrameRate);
    const std::int64_t last = m_lastFrame.load();
    // Three quarters of the interval leaves room for jitter. At 15 frames a second the interval is
    // 66,666,666 ns and the threshold 49,999,999 ns: a camera giving a picture every 33 ms has
    // every second one kept, and one giving a picture every 60 ms loses none.
    if (last != NoFrame && now - last < interval * 3 / 4)
        return;
    m_lastFrame.store(now);

    {
        std::lock_guard lock(m_gate);
        if (!m_camera)
            return;
    }

    try {
        // The conversion costs time on every picture, so it is done only when someone listens. The
        // buffer holds 4 bytes a pixel, 1,228,800 for 640 x 480, and is replaced only when that
        // size changes.
        if (isSignalConnected(QMetaMethod::fromSignal(&CameraCall::LocalImage))) {
            const qsizetype size = static_cast<qsizetype>(frame.Width) * frame.Height * 4;
            if (m_preview.size() != size)
                m_preview = QByteArray(size, Qt::Uninitialized);
            CameraPixels::ToBgra(frame, m_preview);
            emit LocalImage(this, DecodedImage { frame.Width, frame.Height, m_preview, 0 });
        }

        // Nanoseconds to 100 ns units: 1,000,000 ns become 10,000 ticks.
        const Ticks time(now / 100);
        std::optional<QByteArray> unit;
        {
            std::lock_guard lock(m_gate);
            // Checked again because the preview ran without the lock. If the camera went off
            // meanwhile, going on would create an encoder after DropEncoder had removed it.
            if (!m_camera)
                return;
            // An encoder is made for one picture size. The old one is cleared before the factory
            // runs, so if that throws, the next frame simply tries again.
            if (!m_encoder || m_encoderWidth != frame.Width || m_encoderHeight != frame.Height) {
                if (m_encoder) {
                    std::unique_ptr<ICameraEncoder> old = std::move(m_encoder);
                    m_encoderWidth = m_encoderHeight = 0;
                    old->Dispose();
                }
                m_encoder = m_createEncoder(frame.Width, frame.Height, FrameRate,
                                            m_sharing.load() ? SharingBitrate : Bitrate);
                if (!m_encoder)
                    throw InvalidOperation(QStringLiteral("Aucun encodeur H.264 n'a été créé."));
                m_encoderWidth = frame.Width;
                m_encoderHeight = frame.Height;
            }
            unit = m_encoder->Encode(frame, time.count());
        }
        // Sent after the gate is released, so a slow or re-entrant send function cannot block the
        // other methods. No unit or an empty one means nothing to send for this picture.
        if (unit && !unit->isEmpty())
            m_send(*unit, time);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        Trace(QStringLiteral("Caméra : "), error);
        emit CameraFaulted(this, error);
    }
}

void CameraCall::SetSharing(bool sharing)
{
    // Stored before taking the gate: an encoder being created at this moment either reads the new
    // value or exists by the time the lock is taken and gets its bit rate below.
    m_sharing.store(sharing);
    std::lock_guard lock(m_gate);
    if (m_encoder)
        m_encoder->SetBitrate(sharing ? SharingBitrate : Bitrate);
}

void CameraCall::RequestKeyFrame()
{
    std::lock_guard lock(m_gate);
    if (m_encoder)
        m_encoder->RequestKeyFrame();
}

void CameraCall::Receive(const QByteArray& accessUnit)
{
    if (accessUnit.isNull())
        throw ArgumentError(QStringLiteral("accessUnit"));
    std::lock_guard lock(m_queueLock);
    if (m_queueCompleted)
        return;
    // A full queue refuses the newest unit instead of blocking the caller. Thirty entries are two
    // seconds at 15 frames a second. m_dropped tells DecodeLoop that the stream now has a gap.
    if (m_queue.size() >= ReceiveQueueCapacity) {
        m_dropped.store(true);
        return;
    }
    m_queue.emplace_back(accessUnit);
    m_queueReady.notify_one();
}

void CameraCall::ResetReceive()
{
    std::lock_guard lock(m_queueLock);
    if (m_queueCompleted)
        return;
    if (m_queue.size() >= ReceiveQueueCapacity) {
        m_dropped.store(true);
        return;
    }
    // The reset travels through the queue so that it takes effect after the units received before
    // it.
    m_queue.emplace_back(std::nullopt);
    m_queueReady.notify_one();
}

void CameraCall::RequestKeyFrameThrottled(std::optional<std::int64_t>& lastRequest)
{
    const std::int64_t now = Now();
    if (lastRequest && now - *lastRequest < Frequency)
        return;
    lastRequest = now;
    m_requestKeyFrame();
}

// Runs on m_decodeThread. Decoder, continuity and flags are locals of this thread; only the queue
// and m_dropped are shared.
void CameraCall::DecodeLoop()
{
    std::unique_ptr<IH264Decoder> decoder;
    FrameContinuity continuity;
    bool waitingForKey = true;
    bool oversize = false;
    std::optional<std::int64_t> lastRequest;
    QByteArray buffer;

    // Lends one buffer that grows but does not shrink, so it may be larger than the size asked
    // for. The limit is 1280 * 960 * 4 = 4,915,200 bytes.
    const IH264Decoder::RentFunction rent = [&buffer](qsizetype size) {
        if (size < 1 || size > MaxRemoteBytes)
            throw InvalidOperation(QStringLiteral("Image de la caméra de l'autre côté trop grande (%1 octets).")
                                       .arg(size));
        if (buffer.size() < size)
            buffer = QByteArray(size, Qt::Uninitialized);
        return buffer;
    };
    const IH264Decoder::ImageHandler onImage = [this](const DecodedImage& image) {
        // The byte limit alone does not bound the sides: 4800 x 256 also takes 4,915,200 bytes but
        // is too wide.
        if (image.Width > MaxRemoteWidth || image.Height > MaxRemoteHeight)
            return;
        emit RemoteImage(this, image);
    };
    const auto dropDecoder = [&decoder] {
        if (decoder) {
            std::unique_ptr<IH264Decoder> old = std::move(decoder);
            old->Dispose();
        }
    };
    // However the loop ends.
    struct DropAtEnd {
        const decltype(dropDecoder)& Drop;
        ~DropAtEnd() { Drop(); }
    } dropAtEnd { dropDecoder };

    for (;;) {
        std::optional<QByteArray> entry;
        {
            std::unique_lock lock(m_queueLock);
            m_queueReady.wait(lock, [this] { return m_queueCompleted || !m_queue.empty(); });
            // Tested before the queue is read, so closing abandons whatever is still waiting.
            if (m_queueCompleted)
                break;
            entry = std::move(m_queue.front());
            m_queue.pop_front();
        }

        if (!entry) {
            dropDecoder();
            continuity = FrameContinuity();
            waitingForKey = true;
            oversize = false;
            continue;
        }
        const QByteArray& unit = *entry;

        if (m_dropped.exchange(false))
            waitingForKey = true;

        std::optional<Recording::SpsSize> size;
        if (H264Bitstream::TryReadSps(unit, size)) {
            // A parameter set found but not readable leaves size empty and counts as too large.
            // The verdict holds for the following units until another parameter set or a reset
            // arrives.
            oversize = !size || size->Width > MaxRemoteWidth || size->Height > MaxRemoteHeight
                || size->CodedWidth > MaxRemoteWidth || size->CodedHeight > MaxRemoteHeight;
            if (oversize)
                Trace(QStringLiteral("Image de la caméra de l'autre côté écartée : taille annoncée ") + SizeText(size)
                      + u'.');
        }
        if (oversize) {
            waitingForKey = true;
            continue;
        }

        // NAL type 5 is a slice of an IDR picture, which decodes without earlier pictures. Accept
        // is called outside the condition below, so that an IDR unit is also fed to the continuity
        // check and not skipped by short-circuiting.
        const bool isIdr = H264Bitstream::ContainsNal(unit, 5);
        const bool continuous = continuity.Accept(unit);
        if (!isIdr && !continuous)
            waitingForKey = true;
        if (waitingForKey && !isIdr) {
            RequestKeyFrameThrottled(lastRequest);
            continue;
        }

        waitingForKey = false;
        try {
            if (!decoder)
                decoder = m_createDecoder();
            if (!decoder)
                throw InvalidOperation(QStringLiteral("Aucun décodeur H.264 n'a été créé."));
            // An unclean result keeps the decoder and waits for the next IDR picture. An
            // exception, handled below, also discards the decoder and the continuity state.
            if (decoder->Decode(unit, 0, true, rent, onImage) != IH264Decoder::Clean) {
                waitingForKey = true;
                RequestKeyFrameThrottled(lastRequest);
            }
        } catch (const std::bad_alloc&) {
            // Leaves the loop for good; the thread function catches it and hands it to Dispose
            // through the promise.
            throw;
        } catch (...) {
            Trace(QStringLiteral("Image de la caméra de l'autre côté écartée : "), std::current_exception());
            dropDecoder();
            continuity = FrameContinuity();
            waitingForKey = true;
            RequestKeyFrameThrottled(lastRequest);
        }
    }
}

// A repeated call, such as the destructor's after an explicit one, returns at once. The camera
// stops before the encoder is dropped, and the queue is closed last.
void CameraCall::Dispose()
{
    std::shared_ptr<ICameraCapture> camera;
    {
        std::lock_guard lock(m_gate);
        if (m_disposed)
            return;
        m_disposed = true;
        camera = std::move(m_camera);
    }
    if (m_preferenceConnection)
        disconnect(m_preferenceConnection);
    if (camera)
        camera->Dispose();
    DropEncoder();
    // A switch on another thread may hold a camera of its own still: one it
    // is stopping, or one it opened and now stops since the call is closed.
    {
        std::lock_guard switching(m_switch);
    }

    {
        std::lock_guard lock(m_queueLock);
        m_queueCompleted = true;
        m_queue.clear();
    }
    m_queueReady.notify_all();
    // If the five seconds run out, the thread is left running and the destructor joins it. A
    // future can be read only once, which the early return on m_disposed ensures.
    if (m_decodeDone.valid() && m_decodeDone.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
        if (const std::exception_ptr failure = m_decodeDone.get()) {
            QString message;
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                message = QString::fromUtf8(error.what());
            } catch (...) {
            }
            Trace(QStringLiteral("Caméra de l'autre côté : ") + message);
        }
    }
}

} // namespace Ostrel::Media
