/*
 * Runs a fake camera through the real encoder and decoder. The camera's thread calls the picture
 * callback, which encodes on the spot; the test thread waits, disposes the camera and then looks
 * at the results. One test replays a file until it runs out and compares the decoded pictures with
 * the originals, the other takes generated pictures until the camera is disposed. Dispose joins
 * the camera thread, so what the callback collected without a lock may be read only after it.
 */
#include "CameraTestPictures.h"
#include "FakeCameraCapture.h"

#include "media/Camera/CameraPixels.h"
#include "media/Camera/CameraEncoders.h"
#include "media/Camera/OpenH264CameraEncoder.h"
#include "media/H264Bitstream.h"
#include "media/H264Decoder.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Ostrel::Media;
using namespace OstrelTest::Camera;

namespace {

constexpr int Width = 320;
constexpr int Height = 240;

// Carries faults from the camera thread to the waiting test.
struct Faults {
    std::mutex Lock;
    std::condition_variable Changed;
    QList<std::exception_ptr> Errors;
    std::thread::id Thread;

    bool WaitForOne()
    {
        // The predicate is tested before sleeping, so a fault raised before the wait is not
        // missed. After ten seconds without one the result is false.
        std::unique_lock lock(Lock);
        return Changed.wait_for(lock, std::chrono::seconds(10), [&] { return !Errors.isEmpty(); });
    }
};

} // namespace

// What the camera call does with a camera: every picture encoded on the
// camera's thread as it comes; the units decode back to the camera's pictures.
TEST(CameraPipeline, PicturesFromACameraFileEncodeAndDecodeBack)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("camera.nv12"));
    QList<QByteArray> pictures;
    {
        // The inner block closes the file, so every byte is written out before the camera opens
        // it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 12; ++i) {
            // Each step of 3 moves the square 24 pixels. With 320 x 240 its left edge wraps at
            // 260, so the last picture (index 33, 264) jumps back to column 4.
            pictures.append(MakeNv12(Width, Height, i * 3));
            file.write(pictures.last());
        }
    }

    auto encoder = CameraEncoders::Create(Width, Height, 15, 600'000);
    QList<QByteArray> units;
    QList<const char*> storages;
    std::thread::id pictureThread;
    Faults faults;
    // Runs on the camera's thread and touches the lists without a lock.
    FakeCameraCapture camera(Width, Height, [&](const CameraFrame& frame) {
        pictureThread = std::this_thread::get_id();
        storages.append(frame.Data.constData());
        if (auto unit = encoder->Encode(frame, qint64(units.size()) * 666666))
            units.append(*unit);
        // With units 0 to 4 done, the request makes the next one, unit 5, a key frame.
        if (units.size() == 5)
            encoder->RequestKeyFrame();
    }, path);
    // Connected before Start, as the thread could otherwise fail before anyone listens. The direct
    // connection runs the handler on the camera's thread, which the thread check below relies on.
    QObject::connect(&camera, &ICameraCapture::Faulted, &camera, [&](ICameraCapture* sender, std::exception_ptr error) {
        EXPECT_EQ(sender, &camera);
        std::lock_guard lock(faults.Lock);
        faults.Errors.append(error);
        faults.Thread = std::this_thread::get_id();
        faults.Changed.notify_all();
    }, Qt::DirectConnection);
    camera.Start();

    ASSERT_TRUE(faults.WaitForOne());
    camera.Dispose();
    ASSERT_EQ(faults.Errors.size(), 1);
    EXPECT_EQ(faults.Thread, pictureThread);
    try {
        std::rethrow_exception(faults.Errors.first());
    } catch (const CameraUnavailableException& error) {
        // The fake reports the end of its file as a camera that stopped, with reason Busy.
        EXPECT_EQ(error.Reason(), CameraUnavailableReason::Busy);
    }
    // A frame kept by the encoder would share the camera's buffer, and the next write would then
    // detach it to a new address.
    EXPECT_EQ(storages.count(storages.first()), storages.size()) << "one buffer for every picture";

    ASSERT_EQ(units.size(), pictures.size());
    // NAL type 5 is an IDR slice: expected in the first unit and in the one after the request.
    for (int i = 0; i < units.size(); ++i)
        EXPECT_EQ(H264Bitstream::ContainsNal(units[i], 5), i == 0 || i == 5) << i;

    auto decoder = H264Decoders::Create();
    QList<QByteArray> shown;
    for (const QByteArray& unit : units)
        EXPECT_EQ(decoder->Decode(unit, 0, true, [](qsizetype size) { return QByteArray(size, '\0'); },
                                  [&](const DecodedImage& image) {
                                      EXPECT_EQ(image.Width, Width);
                                      EXPECT_EQ(image.Height, Height);
                                      shown.append(image.Bgra.left(qsizetype(Width) * Height * 4));
                                  }), IH264Decoder::Clean);
    ASSERT_EQ(shown.size(), pictures.size());
    for (int i = 0; i < shown.size(); ++i) {
        QByteArray expected(qsizetype(Width) * Height * 4, '\0');
        CameraPixels::ToBgra(CameraFrame{Width, Height, CameraPixelFormat::Nv12, pictures[i]}, expected);
        // H.264 is lossy, so the pictures may differ by less than 4 levels of 255 per colour byte
        // on average.
        EXPECT_LT(MeanDifference(shown[i], expected, Width, Height), 4.0) << i;
    }
}

TEST(CameraPipeline, ASyntheticCameraRunsUntilDisposed)
{
    std::atomic<int> keyFrames{0};
    auto encoder = CameraEncoders::Create(Width, Height, 15, 300'000);
    // Declared before the camera, like the encoder, so the camera's thread has ended before either
    // is destroyed.
    std::mutex encoderLock; // the camera call's gate lock around Encode
    FakeCameraCapture camera(Width, Height, [&](const CameraFrame& frame) {
        std::lock_guard lock(encoderLock);
        if (auto unit = encoder->Encode(frame, 0); unit && H264Bitstream::ContainsNal(*unit, 5))
            ++keyFrames;
    }, {}, std::chrono::milliseconds(2));
    camera.Start();
    while (camera.Delivered() < 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    {
        std::lock_guard lock(encoderLock);
        encoder->RequestKeyFrame();
    }
    // A picture may be in the middle of its callback when the request is made. Waiting for five
    // more guarantees that some are encoded wholly after it.
    const int target = camera.Delivered() + 5;
    while (camera.Delivered() < target)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    camera.Dispose();
    const int delivered = camera.Delivered();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(camera.Delivered(), delivered) << "nothing after Dispose";
    // One for the first picture and one for the request.
    EXPECT_EQ(keyFrames, 2);
}
