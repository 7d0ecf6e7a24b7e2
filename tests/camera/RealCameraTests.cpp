// Run by hand with a camera attached (tests/manual/camera.md); CI has none.
#include "media/Camera/CameraPixels.h"
#include "media/Camera/Cameras.h"
#include "media/Camera/CameraEncoders.h"
#include "media/Camera/OpenH264CameraEncoder.h"
#include "media/H264Decoder.h"

#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace Ostrel::Media;

// The DISABLED_ prefix makes GoogleTest skip this unless disabled tests are asked for. It records
// units from the camera first and decodes them after the capture has stopped.
TEST(RealCamera, DISABLED_OpensEncodesAndStops)
{
    const QList<CameraDevice> cameras = Cameras::List();
    ASSERT_FALSE(cameras.isEmpty()) << "no camera listed";
    for (const CameraDevice& camera : cameras)
        std::printf("camera: %s (%s)\n", qPrintable(camera.Name), qPrintable(camera.Id));
    // The preference is matched ignoring case.
    Cameras::Prefer(qEnvironmentVariable("OSTREL_CAMERA_ID", cameras.first().Id).toUpper());

    std::mutex lock;
    std::unique_ptr<ICameraEncoder> encoder;
    QList<QByteArray> units;
    QByteArray last;
    int width = 0, height = 0;
    std::atomic<int> pictures{0};
    QElapsedTimer timer;
    timer.start();
    auto capture = Cameras::Open([&](const CameraFrame& frame) {
        // Guards the encoder, units and last picture against overlapping calls; the test reads
        // them without the lock only after Dispose, when no more pictures may come.
        std::lock_guard guard(lock);
        EXPECT_EQ(frame.Format, CameraPixelFormat::Nv12);
        EXPECT_TRUE(frame.Width <= 640 && frame.Height <= 480 && frame.Width % 2 == 0 && frame.Height % 2 == 0);
        // The encoder is made at the first picture, because the camera's real size is known only
        // then.
        if (!encoder) {
            width = frame.Width;
            height = frame.Height;
            encoder = CameraEncoders::Create(width, height, 15, 300'000);
        }
        if (auto unit = encoder->Encode(frame, 0))
            units.append(*unit);
        // A deep copy, so the last picture doesn't depend on a buffer the camera may fill again.
        last = QByteArray(frame.Data.constData(), qsizetype(width) * height * 3 / 2);
        ++pictures;
    });
    std::printf("first picture after %lld ms\n", (long long)timer.elapsed());
    bool faulted = false;
    QObject::connect(capture.get(), &ICameraCapture::Faulted, capture.get(),
                     [&](ICameraCapture*, std::exception_ptr) { faulted = true; }, Qt::DirectConnection);

    // A second opening of the same camera is refused while it runs (on most drivers: Busy).
    try {
        // Either outcome passes, since drivers differ; the result is only printed.
        auto second = Cameras::Open([](const CameraFrame&) {});
        std::printf("a second opening worked too: the driver shares the camera\n");
    } catch (const CameraUnavailableException& error) {
        std::printf("second opening: reason %d, %s\n", int(error.Reason()), error.what());
    }

    // 45 pictures take 3 seconds at 15 a second; the 15 second limit counts from before the
    // opening.
    while (pictures < 45 && timer.elapsed() < 15000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    timer.restart();
    capture->Dispose();
    std::printf("%d pictures of %dx%d; stopped in %lld ms\n", int(pictures), width, height, (long long)timer.elapsed());
    EXPECT_GE(pictures, 45);
    EXPECT_FALSE(faulted);
    const int stopped = pictures;
    // 200 ms would bring about three more pictures at 15 a second if the capture were still
    // running.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(pictures, stopped);

    auto decoder = H264Decoders::Create();
    int decoded = 0;
    // The units go through one decoder in order, since pictures after a key frame build on earlier
    // ones.
    for (const QByteArray& unit : units)
        decoder->Decode(unit, 0, true, [](qsizetype size) { return QByteArray(size, '\0'); },
                        [&](const DecodedImage&) { ++decoded; });
    EXPECT_EQ(decoded, units.size());

    QByteArray bgra(qsizetype(width) * height * 4, '\0');
    CameraPixels::ToBgra(CameraFrame{width, height, CameraPixelFormat::Nv12, last}, bgra);
    const QString png = qEnvironmentVariable("OSTREL_CAMERA_PNG", QStringLiteral("/tmp/ostrel-camera.png"));
    // QImage uses the bytes of bgra without copying them, so the array must live until save
    // returns. Format_RGB32 matches the B, G, R order on little-endian machines.
    QImage(reinterpret_cast<const uchar*>(bgra.constData()), width, height, width * 4, QImage::Format_RGB32).save(png);
    std::printf("last picture: %s\n", qPrintable(png));
    // The preference is static and would otherwise carry over to later tests in the same process.
    Cameras::Prefer(std::nullopt);
}
