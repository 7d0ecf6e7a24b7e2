/*
 * Runs a Qt Multimedia camera on a thread of its own and passes each picture, scaled to NV12, to
 * the owner's callback. The constructor picks a device and a format, then Start launches the
 * thread and blocks until the first picture, a failure or the timeout. Afterwards, pictures and
 * failures enter through State, where FrameLock serializes them and the first failure ends the
 * capture. Dispose stops deliveries first, then has the Qt objects destroyed on their own thread.
 * State is held through a shared pointer, so a handler may destroy the QtCamera while State is
 * still in use.
 */
#include "media/Camera/QtCamera.h"

#include "common/Errors.h"
#include "common/Trace.h"
#include "media/Camera/Cameras.h"
#include "media/Camera/CameraPictureScaler.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QCoreApplication>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace Ostrel::Media {

namespace {

constexpr auto FirstPictureTimeout = std::chrono::seconds(10);
// Dispose may wait this long twice, 4 s in all, before it leaves the thread behind.
constexpr unsigned long StopWaitMilliseconds = 2000;

QString NameOf(const QCameraDevice& device)
{
    const QString name = device.description();
    return name.isEmpty() ? QStringLiteral("Caméra") : name;
}

QList<QCameraDevice> SystemCameras()
{
    // Qt Multimedia needs the application object, so its absence is reported before any device
    // query. From the constructor this error goes straight to whoever opens the camera.
    if (!QCoreApplication::instance())
        throw InvalidOperation(QStringLiteral("Qt Multimedia demande une application Qt."));
    return QMediaDevices::videoInputs();
}

// Whether the device node can be opened; V4L2 and most backends name the node in the id.
void Probe(const CameraDevice& device)
{
    if (!device.Id.startsWith(QLatin1String("/dev/")))
        return;
    // O_NONBLOCK keeps the open from waiting on the device, and O_CLOEXEC keeps the descriptor out
    // of a process started meanwhile.
    const int fd = ::open(device.Id.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Copied at once, because the calls that build the message may change errno.
        const int error = errno;
        throw CameraUnavailableException(QtCamera::ReasonForDeviceError(error),
                                         device.Name + QStringLiteral(" : ") + QString::fromLocal8Bit(std::strerror(error)));
    }
    ::close(fd);
}

// Marks the current thread as running a handler of the camera's owner.
struct HandlerScope {
    explicit HandlerScope(std::atomic<std::thread::id>& slot)
        : Slot(slot)
        , Previous(slot.exchange(std::this_thread::get_id()))
    {
    }
    // Puts back the previous id rather than clearing it: when a picture callback throws, the
    // Faulted handler's scope nests inside the picture's, and the outer one must remain marked.
    ~HandlerScope() { Slot = Previous; }
    std::atomic<std::thread::id>& Slot;
    std::thread::id Previous;
};

} // namespace

struct QtCamera::State {
    FrameCallback OnFrame;
    CameraDevice Device;
    int Width = 0;
    int Height = 0;
    QByteArray Buffer;
    std::unique_ptr<CameraPictureScaler> Scaler;
    // One picture at a time in the buffer and the callback; recursive, as a
    // picture or Faulted handler may dispose the camera.
    std::recursive_mutex FrameLock;
    std::atomic<std::thread::id> HandlerThread{}; // the thread running a handler, if any

    // Guards FirstPicture and FirstError, on which Start waits. Where both locks are needed,
    // FrameLock is taken first; Start holds this one alone, so waiting for the first picture does
    // not block its delivery.
    std::mutex SignalLock;
    std::condition_variable SignalChanged;
    bool FirstPicture = false;
    std::exception_ptr FirstError;

    // Stopping means the owner is closing the camera, Ended that a failure was recorded, and
    // Disposed that teardown has begun. They are atomic because some checks happen without
    // FrameLock.
    std::atomic<bool> Stopping{false};
    std::atomic<bool> Ended{false};
    std::atomic<bool> Disposed{false};
    QtCamera* Owner = nullptr; // cleared under FrameLock when the camera is disposed

    QThread* Thread = nullptr;
    QObject* Context = nullptr; // lives on Thread; parent of the Qt Multimedia objects
    // Tells a camera that stopped from one that has not started yet.
    bool WasActive = false;

    void OnVideoFrame(const QVideoFrame& frame)
    {
        std::lock_guard lock(FrameLock);
        if (Stopping || Ended)
            return;
        const HandlerScope scope(HandlerThread);
        try {
            // In place, never detached: receivers get this same array with every picture.
            auto* storage = reinterpret_cast<std::uint8_t*>(const_cast<char*>(Buffer.constData()));
            // A picture that cannot be read is dropped without ending the capture, and does not
            // count as the first picture.
            if (!Scaler->Scale(frame, storage))
                return;
            {
                // Signalled before the callback runs, so a slow callback does not delay the
                // opening. It also means that an exception from the very first callback is
                // reported through Faulted, not by the constructor.
                std::lock_guard signal(SignalLock);
                if (!FirstPicture) {
                    FirstPicture = true;
                    SignalChanged.notify_all();
                }
            }
            OnFrame(CameraFrame{Width, Height, CameraPixelFormat::Nv12, Buffer});
        } catch (...) {
            EndLocked(std::current_exception());
        }
    }

    void OnError(const QString& message)
    {
        // Worked out before FrameLock is taken, as it lists the devices and may open the device
        // node.
        const CameraUnavailableReason reason = ReasonFromDevice();
        std::lock_guard lock(FrameLock);
        EndLocked(std::make_exception_ptr(CameraUnavailableException(reason, message)));
    }

    void OnActiveChanged(bool active)
    {
        if (active) {
            WasActive = true;
            return;
        }
        // An inactive report before the first active one is no failure, nor is one caused by
        // Dispose stopping the camera.
        if (!WasActive || Stopping)
            return;
        std::lock_guard lock(FrameLock);
        EndLocked(std::make_exception_ptr(
            CameraUnavailableException(CameraUnavailableReason::Busy, QStringLiteral("la caméra s'est arrêtée"))));
    }

    // The first failure ends the capture: before the first picture the opening
    // fails with it, afterwards the owner hears of it through Faulted.
    void EndLocked(std::exception_ptr error)
    {
        // The exchange lets one failure through; for instance, an error followed by the camera
        // going inactive is reported once, with the error's reason.
        if (Ended.exchange(true))
            return;
        {
            std::lock_guard signal(SignalLock);
            // Nobody can be connected to Faulted while the constructor is still waiting, so the
            // error is left for Start to throw.
            if (!FirstPicture) {
                FirstError = error;
                SignalChanged.notify_all();
                return;
            }
        }
        if (Stopping)
            return;
        Trace(QStringLiteral("Caméra arrêtée : "), error);
        const HandlerScope scope(HandlerThread);
        // Emitted with FrameLock held. The handler may call Dispose, which takes the recursive
        // lock again and clears Owner.
        if (Owner)
            emit Owner->Faulted(Owner, error);
    }

    // A camera error means, by the device's state: gone, refused, or held by another program.
    CameraUnavailableReason ReasonFromDevice() const
    {
        bool listed = false;
        try {
            for (const QCameraDevice& camera : QMediaDevices::videoInputs())
                listed = listed || QString::fromUtf8(camera.id()) == Device.Id;
        } catch (...) {
        }
        if (!listed)
            return CameraUnavailableReason::NoCamera;
        try {
            Probe(Device);
        } catch (const CameraUnavailableException& error) {
            return error.Reason();
        }
        return CameraUnavailableReason::Busy;
    }
};

QList<CameraDevice> QtCamera::List()
{
    QList<CameraDevice> devices;
    for (const QCameraDevice& camera : SystemCameras()) {
        const QString id = QString::fromUtf8(camera.id());
        // A device without an id could be neither preferred nor found again, so it is left out
        // here and in the constructor.
        if (id.isEmpty())
            continue;
        devices.append(CameraDevice{id, NameOf(camera)});
    }
    return devices;
}

CameraUnavailableReason QtCamera::ReasonForDeviceError(int errorNumber)
{
    switch (errorNumber) {
    case EACCES:
    case EPERM:
        return CameraUnavailableReason::AccessDenied;
    case EBUSY:
        return CameraUnavailableReason::Busy;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return CameraUnavailableReason::NoCamera;
    default:
        return CameraUnavailableReason::Other;
    }
}

CameraModes::Subtype QtCamera::SubtypeOf(int pixelFormat)
{
    switch (QVideoFrameFormat::PixelFormat(pixelFormat)) {
    case QVideoFrameFormat::Format_NV12: return CameraModes::Subtype::Nv12;
    case QVideoFrameFormat::Format_YUYV: return CameraModes::Subtype::Yuy2;
    case QVideoFrameFormat::Format_Jpeg: return CameraModes::Subtype::Mjpg;
    default: return CameraModes::Subtype::Other;
    }
}

QtCamera::QtCamera(FrameCallback onFrame, const std::optional<QString>& preferredId)
    : m_state(std::make_shared<State>())
{
    if (!onFrame)
        throw ArgumentError(QStringLiteral("onFrame"));
    const QList<QCameraDevice> cameras = SystemCameras();
    QList<CameraDevice> devices;
    for (const QCameraDevice& camera : cameras)
        if (!camera.id().isEmpty())
            devices.append(CameraDevice{QString::fromUtf8(camera.id()), NameOf(camera)});
    // Probe opens and closes the node, so a camera that is refused or gone is passed over before
    // any thread is created. An automatic choice then moves to the next device.
    const CameraDevice chosen = Cameras::ActivateFirst(Cameras::Candidates(devices, preferredId), &Probe);
    QCameraDevice device;
    for (const QCameraDevice& camera : cameras)
        if (QString::fromUtf8(camera.id()) == chosen.Id)
            device = camera;

    // The lowest score wins, and the first format wins a tie. A format that does not score below
    // NoScore is not taken, so mode stays null when none is usable.
    int best = CameraModes::NoScore;
    QCameraFormat mode;
    for (const QCameraFormat& format : device.videoFormats()) {
        const int score = CameraModes::Score(format.resolution().width(), format.resolution().height(),
                                             format.maxFrameRate(), SubtypeOf(format.pixelFormat()));
        if (score < best) {
            best = score;
            mode = format;
        }
    }
    if (mode.isNull())
        throw CameraUnavailableException(CameraUnavailableReason::FormatUnsupported, QStringLiteral("aucun format d'image"));

    Start(std::move(onFrame), chosen, mode.resolution(),
          [device, mode](QObject* context, QVideoSink* sink, const SourceHooks& hooks) {
              // Camera and session are children of context, which lets Dispose find them and has
              // them deleted along with it. Signals are connected before start() so that an early
              // failure is heard.
              auto* camera = new QCamera(device, context);
              auto* session = new QMediaCaptureSession(context);
              camera->setCameraFormat(mode);
              QObject::connect(camera, &QCamera::errorOccurred, context, [hooks](QCamera::Error error, const QString& text) {
                  if (error != QCamera::NoError)
                      hooks.Error(text.isEmpty() ? QStringLiteral("erreur de la caméra") : text);
              });
              QObject::connect(camera, &QCamera::activeChanged, context, hooks.Active);
              session->setCamera(camera);
              session->setVideoSink(sink);
              camera->start();
          },
          FirstPictureTimeout);
}

QtCamera::QtCamera(FrameCallback onFrame, const CameraDevice& device, QSize nativeSize, const SourceStarter& starter,
                   std::chrono::milliseconds firstPictureTimeout)
    : m_state(std::make_shared<State>())
{
    if (!onFrame)
        throw ArgumentError(QStringLiteral("onFrame"));
    Start(std::move(onFrame), device, nativeSize, starter, firstPictureTimeout);
}

void QtCamera::Start(FrameCallback onFrame, const CameraDevice& device, QSize nativeSize, const SourceStarter& starter,
                     std::chrono::milliseconds firstPictureTimeout)
{
    State& state = *m_state;
    state.OnFrame = std::move(onFrame);
    state.Owner = this;
    state.Device = device;
    // Buffer and scaler are fixed to this size for the capture's life, whatever size the frames
    // have. A 1280 x 720 target takes 1382400 bytes.
    const QSize target = CameraModes::TargetSize(nativeSize.width(), nativeSize.height());
    if (target.isEmpty())
        throw CameraUnavailableException(CameraUnavailableReason::FormatUnsupported, QStringLiteral("aucun format d'image"));
    state.Width = target.width();
    state.Height = target.height();
    state.Buffer = QByteArray(qsizetype(state.Width) * state.Height * 3 / 2, '\0');
    state.Scaler = std::make_unique<CameraPictureScaler>(state.Width, state.Height);

    state.Thread = new QThread;
    state.Thread->setObjectName(QStringLiteral("Caméra (Qt Multimedia)"));
    // A thread that cannot be waited for is deleted later by the application's loop.
    if (QCoreApplication* application = QCoreApplication::instance())
        state.Thread->moveToThread(application->thread());
    state.Context = new QObject;
    state.Context->moveToThread(state.Thread);
    state.Thread->start();
    // The queued start and the hooks hold weak references, so they do not keep State alive. Each
    // hook locks its reference for the length of the call, which preserves State if the handler
    // destroys the QtCamera.
    std::weak_ptr<State> weak = m_state;
    QObject* context = state.Context;
    // Queued so that the sink and the camera are created on the thread that will own them. If
    // Dispose came first, nothing is started.
    QMetaObject::invokeMethod(context, [weak, starter, context] {
        const auto shared = weak.lock();
        if (!shared || shared->Stopping)
            return;
        auto* sink = new QVideoSink(context);
        // A direct connection handles the picture on whichever thread the sink emits from. That
        // may not be Thread, hence the separate HandlerThread record.
        QObject::connect(sink, &QVideoSink::videoFrameChanged, context,
                         [weak](const QVideoFrame& frame) { if (auto st = weak.lock()) st->OnVideoFrame(frame); },
                         Qt::DirectConnection);
        SourceHooks hooks;
        hooks.Error = [weak](const QString& message) { if (auto st = weak.lock()) st->OnError(message); };
        hooks.Active = [weak](bool active) { if (auto st = weak.lock()) st->OnActiveChanged(active); };
        try {
            starter(context, sink, hooks);
        } catch (const std::exception& error) {
            // An exception from the starter takes the same path as a camera error, so the waiting
            // constructor fails at once instead of running into the timeout.
            hooks.Error(QString::fromUtf8(error.what()));
        }
    }, Qt::QueuedConnection);

    std::exception_ptr failure;
    {
        std::unique_lock lock(state.SignalLock);
        // The predicate covers a picture or error that arrives before the wait begins, as well as
        // spurious wake-ups.
        if (!state.SignalChanged.wait_for(lock, firstPictureTimeout, [&] { return state.FirstPicture || state.FirstError; }))
            failure = std::make_exception_ptr(
                CameraUnavailableException(CameraUnavailableReason::Other, QStringLiteral("la caméra n'envoie aucune image")));
        else if (state.FirstError)
            failure = state.FirstError;
    }
    if (failure) {
        // Needed here because the destructor does not run when a constructor throws; without it
        // the thread would go on running.
        Dispose();
        std::rethrow_exception(failure);
    }
}

QtCamera::~QtCamera()
{
    Dispose();
}

int QtCamera::Width() const
{
    return m_state->Width;
}

int QtCamera::Height() const
{
    return m_state->Height;
}

void QtCamera::Dispose()
{
    State& state = *m_state;
    // Teardown runs once; the destructor's call after an explicit Dispose returns here.
    if (state.Disposed.exchange(true))
        return;
    // Set before taking FrameLock, so pictures already queued on the lock return without calling
    // the owner. Taking the lock then waits for a handler running on another thread, after which
    // Owner can be cleared and no further callback begins.
    state.Stopping = true;
    {
        std::lock_guard lock(state.FrameLock);
        state.Owner = nullptr;
    }
    if (!state.Thread)
        return;
    QThread* thread = state.Thread;
    QObject* context = state.Context;
    // The Qt Multimedia objects go on their own thread, which then ends.
    // Disposed from one of its own handlers: the thread ends once the handler
    // returns, and cannot be waited for from inside it.
    const bool fromHandler =
        QThread::currentThread() == thread || state.HandlerThread.load() == std::this_thread::get_id();
    // Connected before the stop is queued, so that the thread cannot finish before the connection
    // exists.
    if (fromHandler)
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Captures plain pointers and nothing of State, which may be gone by the time this runs when a
    // handler destroyed the camera. The camera is stopped and the session emptied before context
    // deletes them, and quit() comes last so the event loop lasts until then.
    QMetaObject::invokeMethod(context, [context, thread] {
        for (QCamera* camera : context->findChildren<QCamera*>())
            camera->stop();
        for (QMediaCaptureSession* session : context->findChildren<QMediaCaptureSession*>()) {
            session->setVideoSink(nullptr);
            session->setCamera(nullptr);
        }
        delete context;
        thread->quit();
    }, Qt::QueuedConnection);

    if (fromHandler)
        return;
    if (!thread->wait(StopWaitMilliseconds)) {
        // Asks again in case the queued stop has not reached its own quit().
        thread->quit();
        if (!thread->wait(StopWaitMilliseconds)) {
            Trace(QStringLiteral("Caméra : le fil de lecture ne s'arrête pas, lecteur laissé."));
            // Deleting a QThread that is still running aborts the program, so the object is left
            // to delete itself once the thread finishes.
            QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
            return;
        }
    }
    delete thread;
}

} // namespace Ostrel::Media
