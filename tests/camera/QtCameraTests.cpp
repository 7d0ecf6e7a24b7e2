/*
 * Runs QtCamera on a scripted picture source instead of a device. Source sends numbered pictures
 * from a QTimer and may end with an inactive or error report; Received gathers what the picture
 * callback and Faulted bring from the camera's thread. The tests wait on Received's condition
 * variable, then compare under its lock. They cover delivery, failed openings, faults while
 * running, and Dispose from outside and from inside the handlers.
 */
#include "media/Camera/QtCamera.h"

#include <QTimer>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

using namespace Ostrel::Media;
using namespace std::chrono_literals;

namespace {

// Not in the system's list: an error of this camera reads as "device gone".
const CameraDevice Device{QStringLiteral("test:camera"), QStringLiteral("Caméra de test")};

// 1280 x 720 NV12 pictures whose luma is the picture's number.
QVideoFrame Picture(int number)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(1280, 720), QVideoFrameFormat::Format_NV12));
    frame.map(QVideoFrame::WriteOnly);
    // Rows are addressed through bytesPerLine, since a row in memory may be longer than its 1280
    // pixels. Picture 0 has luma 16 and picture 4 has 20; picture 200 starts again at 16.
    for (int row = 0; row < 720; ++row)
        std::memset(frame.bits(0) + row * frame.bytesPerLine(0), 16 + number % 200, 1280);
    // The chroma plane has half the rows, each with 640 interleaved pairs, so again 1280 bytes;
    // 128 is neutral, which leaves a plain grey.
    for (int row = 0; row < 360; ++row)
        std::memset(frame.bits(1) + row * frame.bytesPerLine(1), 128, 1280);
    frame.unmap();
    return frame;
}

// A source that sends a picture every 5 ms; after stopAfter pictures it calls
// the chosen hook (none: it goes on until the camera is disposed).
enum class Ending { None, Inactive, Error };
QtCamera::SourceStarter Source(int stopAfter = -1, Ending ending = Ending::None, int delayMs = 0)
{
    return [=](QObject* context, QVideoSink* sink, const QtCamera::SourceHooks& hooks) {
        hooks.Active(true);
        // As a child of context the timer is deleted with it, which ends the pictures.
        auto* timer = new QTimer(context);
        // The count is shared through a pointer because the lambda holds its captures by value and
        // can't change them.
        auto sent = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, context, [=] {
            // The test comes before the sending: with 4, pictures 0 to 3 leave and the fifth tick
            // ends the source; with 0 the first tick ends it without a picture; -1 never matches.
            if (stopAfter >= 0 && *sent == stopAfter) {
                timer->stop();
                if (ending == Ending::Inactive)
                    hooks.Active(false);
                else if (ending == Ending::Error)
                    hooks.Error(QStringLiteral("Device or resource busy"));
                return;
            }
            sink->setVideoFrame(Picture((*sent)++));
        });
        // The timer is also the context of the delayed start, so nothing fires if it is deleted
        // during the delay.
        QTimer::singleShot(delayMs, timer, [timer] { timer->start(5); });
    };
}

// Written on the camera's thread and read by the test, so each access to the lists goes through
// Lock while the camera may still run.
struct Received {
    std::mutex Lock;
    std::condition_variable Changed;
    QList<CameraFrame> Frames;
    QList<int> Lumas;
    std::thread::id Thread;
    QList<std::exception_ptr> Faults;
    std::thread::id FaultThread;

    ICameraCapture::FrameCallback Callback()
    {
        return [this](const CameraFrame& frame) {
            std::lock_guard lock(Lock);
            Frames.append(frame);
            // The luma is noted at delivery because the stored frames can't tell pictures apart
            // later: they are expected to compare equal in Data to the first one.
            Lumas.append(uchar(frame.Data[0]));
            Thread = std::this_thread::get_id();
            Changed.notify_all();
        };
    }
    void Watch(QtCamera& camera)
    {
        // The direct connection runs the handler on the emitting thread, which is what FaultThread
        // has to record; a queued one would need an event loop on the receiver's thread.
        QObject::connect(&camera, &ICameraCapture::Faulted, &camera, [this](ICameraCapture*, std::exception_ptr error) {
            std::lock_guard lock(Lock);
            Faults.append(error);
            FaultThread = std::this_thread::get_id();
            Changed.notify_all();
        }, Qt::DirectConnection);
    }
    template <typename Predicate>
    bool WaitFor(Predicate predicate)
    {
        std::unique_lock lock(Lock);
        // The predicate runs with Lock held, so it reads the lists directly; calling Count() in it
        // would lock the same mutex twice. The result is false if the condition still doesn't hold
        // after 5 seconds.
        return Changed.wait_for(lock, 5s, predicate);
    }
    qsizetype Count()
    {
        std::lock_guard lock(Lock);
        return Frames.size();
    }
};

// Rethrowing is the way to look inside an exception_ptr. An exception of another type passes
// through to the calling test and fails it.
CameraUnavailableException Unavailable(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CameraUnavailableException& e) {
        return e;
    }
}

} // namespace

TEST(QtCamera, DeliversScaledNv12PicturesInOneBufferUntilDisposed)
{
    Received received;
    QtCamera camera(received.Callback(), Device, QSize(1280, 720), Source(), 5s);
    // The constructor returns once the first picture has arrived; its delivery
    // to the callback follows on the camera's thread.
    ASSERT_TRUE(received.WaitFor([&] { return received.Frames.size() >= 1; }));
    // 1280 x 720 is halved to 640 x 360, which keeps its proportions.
    EXPECT_EQ(camera.Width(), 640);
    EXPECT_EQ(camera.Height(), 360);
    ASSERT_TRUE(received.WaitFor([&] { return received.Frames.size() >= 5; }));

    camera.Dispose();
    const qsizetype count = received.Count();
    // 50 ms is ten periods of the source's timer, time enough for a late picture to show up.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(received.Count(), count) << "nothing after Dispose";
    // A second Dispose has to be accepted.
    camera.Dispose();

    std::lock_guard lock(received.Lock);
    EXPECT_NE(received.Thread, std::this_thread::get_id());
    for (int i = 0; i < received.Frames.size(); ++i) {
        const CameraFrame& frame = received.Frames[i];
        EXPECT_EQ(frame, (CameraFrame{640, 360, CameraPixelFormat::Nv12, received.Frames.first().Data})) << i;
        EXPECT_EQ(frame.Data.size(), 640 * 360 * 3 / 2);
        // Picture i left with luma 16 + i, so a lost or swapped picture shifts the values; the
        // tolerance of 1 leaves room for rounding in the scaling.
        EXPECT_NEAR(received.Lumas[i], 16 + i, 1) << "pictures in order, none lost while the callback runs";
    }
}

TEST(QtCamera, FailsTheOpeningWhenNoPictureComes)
{
    Received received;
    const auto started = std::chrono::steady_clock::now();
    try {
        // The source reports itself active but holds its first picture back for 60 seconds, so the
        // 300 ms limit of the opening decides. The 3 second bound below also shows that the failed
        // constructor doesn't wait for the source.
        QtCamera camera(received.Callback(), Device, QSize(640, 480), Source(-1, Ending::None, 60'000), 300ms);
        FAIL();
    } catch (const CameraUnavailableException& error) {
        EXPECT_EQ(error.Reason(), CameraUnavailableReason::Other);
        EXPECT_STREQ(error.what(), "la caméra n'envoie aucune image");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_EQ(received.Count(), 0);
}

TEST(QtCamera, FailsTheOpeningWithAnErrorBeforeThePicture)
{
    Received received;
    try {
        // With stopAfter at 0 the error comes on the first tick, well within the 5 seconds
        // allowed, so the source's own message must win over the timeout's.
        QtCamera camera(received.Callback(), Device, QSize(640, 480), Source(0, Ending::Error), 5s);
        FAIL();
    } catch (const CameraUnavailableException& error) {
        EXPECT_EQ(error.Reason(), CameraUnavailableReason::NoCamera) << "the device is not listed: it went away";
        EXPECT_STREQ(error.what(), "Device or resource busy");
    }
    // A camera that stops before its first picture.
    try {
        QtCamera camera(received.Callback(), Device, QSize(640, 480), Source(0, Ending::Inactive), 5s);
        FAIL();
    } catch (const CameraUnavailableException& error) {
        EXPECT_EQ(error.Reason(), CameraUnavailableReason::Busy);
        EXPECT_STREQ(error.what(), "la caméra s'est arrêtée");
    }
    // A size with a zero side is refused even though this source would send pictures.
    EXPECT_THROW(QtCamera(received.Callback(), Device, QSize(0, 480), Source(), 5s), CameraUnavailableException);
}

TEST(QtCamera, RaisesFaultedOnceWhenTheCameraStops)
{
    for (const Ending ending : {Ending::Inactive, Ending::Error}) {
        Received received;
        QtCamera camera(received.Callback(), Device, QSize(1280, 720), Source(4, ending), 5s);
        received.Watch(camera);
        ASSERT_TRUE(received.WaitFor([&] { return !received.Faults.isEmpty(); }));
        // Leaves time for a second Faulted, or a fifth picture, before the counts are checked.
        std::this_thread::sleep_for(30ms);
        std::lock_guard lock(received.Lock);
        ASSERT_EQ(received.Faults.size(), 1);
        EXPECT_EQ(received.Frames.size(), 4);
        EXPECT_NE(received.FaultThread, std::this_thread::get_id());
        const CameraUnavailableException error = Unavailable(received.Faults.first());
        if (ending == Ending::Inactive) {
            EXPECT_EQ(error.Reason(), CameraUnavailableReason::Busy);
            EXPECT_STREQ(error.what(), "la caméra s'est arrêtée");
        } else {
            EXPECT_EQ(error.Reason(), CameraUnavailableReason::NoCamera);
        }
    }
}

TEST(QtCamera, AFailingPictureHandlerEndsTheCapture)
{
    std::atomic<int> calls{0};
    Received received;
    // The third call throws while the source would go on for ever. The capture must stop there,
    // with calls staying at 3, and Faulted must carry the handler's own exception rather than a
    // camera error.
    QtCamera camera([&](const CameraFrame&) {
        if (++calls == 3)
            throw std::runtime_error("handler failed");
    }, Device, QSize(640, 480), Source(), 5s);
    received.Watch(camera);
    ASSERT_TRUE(received.WaitFor([&] { return !received.Faults.isEmpty(); }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls, 3);
    std::lock_guard lock(received.Lock);
    EXPECT_EQ(received.Faults.size(), 1);
    EXPECT_THROW(std::rethrow_exception(received.Faults.first()), std::runtime_error);
}

TEST(QtCamera, CanBeDisposedFromItsOwnHandlers)
{
    // From the picture callback.
    std::atomic<int> calls{0};
    std::unique_ptr<QtCamera> camera;
    std::atomic<bool> disposedInside{false};
    std::mutex ready;
    // Pictures may arrive before make_unique has returned and camera is assigned. The third call
    // therefore waits for this mutex, which is released once the pointer is set.
    ready.lock();
    camera = std::make_unique<QtCamera>([&](const CameraFrame&) {
        if (++calls == 3) {
            std::lock_guard wait(ready);
            camera->Dispose();
            disposedInside = true;
        }
    }, Device, QSize(640, 480), Source(), 5s);
    ready.unlock();
    // Waits for at least a second in all, 500 steps of 2 ms, and stops early once the handler is
    // through.
    for (int i = 0; i < 500 && !disposedInside; ++i)
        std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(disposedInside);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls, 3);
    // camera is declared before disposedInside and ready, so at the end of the scope it would be
    // destroyed after them; destroying it here keeps its callback from outliving what it uses.
    camera.reset();

    // From Faulted.
    Received received;
    std::atomic<bool> faultedDisposed{false};
    QtCamera stopping(received.Callback(), Device, QSize(640, 480), Source(2, Ending::Inactive), 5s);
    QObject::connect(&stopping, &ICameraCapture::Faulted, &stopping, [&](ICameraCapture* sender, std::exception_ptr) {
        // This runs on the thread that raised Faulted, where a Dispose that waited for that same
        // thread to finish would never return.
        sender->Dispose();
        faultedDisposed = true;
    }, Qt::DirectConnection);
    for (int i = 0; i < 500 && !faultedDisposed; ++i)
        std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(faultedDisposed);
}
