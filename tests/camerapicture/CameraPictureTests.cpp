// The camera picture: its buffer and bitmap, what it refuses, and frames
// from other threads while the UI thread is busy.
#include "App/Ostrel.App/ViewModels/Chat/CameraPicture.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using Ostrel::App::ViewModels::CameraPicture;
using Ostrel::Media::DecodedImage;

namespace {

// A frame of one BGRA value; the buffer may be longer than the picture, as a
// rented one is.
DecodedImage Frame(int width, int height, quint32 pixel, qsizetype extra = 0)
{
    const qsizetype pixels = qsizetype(width) * height;
    QByteArray bytes(pixels * 4 + std::max<qsizetype>(extra, 0), char(0x5a));
    auto* data = reinterpret_cast<quint32*>(bytes.data());
    for (qsizetype i = 0; i < pixels; ++i)
        data[i] = pixel;
    if (extra < 0)
        bytes.resize(pixels * 4 + extra);
    return DecodedImage { width, height, bytes, 0 };
}

struct Watched {
    CameraPicture picture;
    int changes = 0;
    Watched()
    {
        QObject::connect(&picture, &CameraPicture::Changed, &picture, [this] { ++changes; });
    }
    // Lets every posted apply run.
    static void Settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

} // namespace

TEST(CameraPicture, ABurstWhileTheUiThreadIsBusyGivesOneApplyOfTheNewest)
{
    Watched watched;
    watched.picture.Activate();
    // The UI thread waits in join: nothing it posted can run meanwhile.
    std::thread worker([&] {
        for (quint32 i = 0; i < 100; ++i)
            watched.picture.Push(Frame(16, 8, 0xff000000u | i));
    });
    worker.join();
    EXPECT_EQ(watched.changes, 0);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return watched.changes > 0; }));
    Watched::Settle();
    EXPECT_EQ(watched.changes, 1);
    const QImage& bitmap = watched.picture.Bitmap();
    ASSERT_EQ(bitmap.size(), QSize(16, 8));
    EXPECT_EQ(bitmap.format(), QImage::Format_RGB32);
    EXPECT_EQ(bitmap.pixel(0, 0), 0xff000063u);
    EXPECT_EQ(bitmap.pixel(15, 7), 0xff000063u);
    EXPECT_EQ(bitmap.dotsPerMeterX(), 3780);
}

TEST(CameraPicture, TheBitmapIsReusedWhileItsSizeStaysAndReplacedAfterChangedOtherwise)
{
    Watched watched;
    watched.picture.Activate();
    watched.picture.Push(Frame(4, 2, 0xff102030u));
    Watched::Settle();
    ASSERT_EQ(watched.changes, 1);
    const uchar* first = watched.picture.Bitmap().constBits();

    watched.picture.Push(Frame(4, 2, 0xff405060u));
    Watched::Settle();
    EXPECT_EQ(watched.changes, 2);
    EXPECT_EQ(watched.picture.Bitmap().constBits(), first) << "same size, same bitmap";
    EXPECT_EQ(watched.picture.Bitmap().pixel(3, 1), 0xff405060u);

    // A view that holds the shown bitmap keeps it whole while it is redrawn.
    QImage held = watched.picture.Bitmap();
    watched.picture.Push(Frame(4, 2, 0xff708090u));
    Watched::Settle();
    EXPECT_EQ(held.pixel(0, 0), 0xff405060u);
    EXPECT_EQ(watched.picture.Bitmap().pixel(0, 0), 0xff708090u);
    held = QImage();

    // Another size: at Changed the new bitmap is in place.
    QSize seen;
    QObject::connect(
        &watched.picture, &CameraPicture::Changed, &watched.picture, [&] { seen = watched.picture.Bitmap().size(); });
    watched.picture.Push(Frame(8, 6, 0xffabcdefu));
    Watched::Settle();
    EXPECT_EQ(watched.changes, 4);
    EXPECT_EQ(seen, QSize(8, 6));
    EXPECT_EQ(watched.picture.Bitmap().pixel(7, 5), 0xffabcdefu);
}

TEST(CameraPicture, FramesWhileInactiveAreDroppedAndClearDropsTheBitmapOnce)
{
    Watched watched;
    watched.picture.Push(Frame(4, 4, 0xff111111u));
    Watched::Settle();
    EXPECT_EQ(watched.changes, 0);
    EXPECT_TRUE(watched.picture.Bitmap().isNull());

    watched.picture.Clear();
    EXPECT_EQ(watched.changes, 0) << "nothing to drop";

    watched.picture.Activate();
    watched.picture.Push(Frame(4, 4, 0xff222222u));
    Watched::Settle();
    ASSERT_EQ(watched.changes, 1);

    watched.picture.Clear();
    EXPECT_EQ(watched.changes, 2);
    EXPECT_TRUE(watched.picture.Bitmap().isNull());
    EXPECT_FALSE(watched.picture.IsActive());

    // A frame buffered in the moment of Clear is not shown.
    watched.picture.Activate();
    watched.picture.Push(Frame(4, 4, 0xff333333u));
    watched.picture.Clear();
    watched.picture.Push(Frame(4, 4, 0xff444444u));
    Watched::Settle();
    EXPECT_EQ(watched.changes, 2);
    EXPECT_TRUE(watched.picture.Bitmap().isNull());

    // Active again: the first frame makes a new bitmap.
    watched.picture.Activate();
    watched.picture.Push(Frame(2, 2, 0xff555555u));
    Watched::Settle();
    EXPECT_EQ(watched.changes, 3);
    EXPECT_EQ(watched.picture.Bitmap().pixel(1, 1), 0xff555555u);
}

TEST(CameraPicture, BadFramesAreRefusedAndALongBufferIsCopiedToItsPictureSize)
{
    struct Case {
        const char* Name;
        DecodedImage Image;
        bool Shown;
    };
    const Case cases[] = {
        { "exact", Frame(3, 2, 0xff010203u), true },
        { "longer buffer", Frame(3, 2, 0xff010203u, 64), true },
        { "one byte short", Frame(3, 2, 0xff010203u, -1), false },
        { "zero width", DecodedImage { 0, 2, QByteArray(64, 'x'), 0 }, false },
        { "negative height", DecodedImage { 2, -2, QByteArray(64, 'x'), 0 }, false },
        { "size overflowing 32 bits", DecodedImage { 65536, 65536, QByteArray(64, 'x'), 0 }, false },
        { "largest size", DecodedImage { 2147483647, 2147483647, QByteArray(64, 'x'), 0 }, false },
        { "empty buffer", DecodedImage { 1, 1, QByteArray(), 0 }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Watched watched;
        watched.picture.Activate();
        watched.picture.Push(c.Image);
        Watched::Settle();
        EXPECT_EQ(watched.changes, c.Shown ? 1 : 0);
        if (c.Shown) {
            EXPECT_EQ(watched.picture.Bitmap().size(), QSize(3, 2));
            EXPECT_EQ(watched.picture.Bitmap().pixel(2, 1), 0xff010203u);
        }
    }

    // The pushed buffer is the caller's to reuse once Push returns.
    Watched watched;
    watched.picture.Activate();
    DecodedImage rented = Frame(2, 1, 0xff0000ffu);
    watched.picture.Push(rented);
    rented.Bgra.fill(char(0));
    Watched::Settle();
    EXPECT_EQ(watched.picture.Bitmap().pixel(0, 0), 0xff0000ffu);

    // Alpha from outside is not trusted: the bitmap is opaque.
    watched.picture.Push(Frame(2, 1, 0x00123456u));
    Watched::Settle();
    EXPECT_EQ(watched.picture.Bitmap().pixel(1, 0), 0xff123456u);
}

TEST(CameraPicture, APusherThatOutlivesThePictureDropsItsFrames)
{
    std::function<void(const DecodedImage&)> push;
    {
        CameraPicture picture;
        picture.Activate();
        push = picture.Pusher();
        push(Frame(2, 2, 0xff000001u)); // posted, never run
    }
    EXPECT_NO_THROW(push(Frame(2, 2, 0xff000002u)));
    Watched::Settle();
}

TEST(CameraPicture, PushersOnTwoThreadsMeetTheUiThreadsAppliesAndClears)
{
    Watched watched;
    watched.picture.Activate();
    std::atomic<bool> stop { false };
    auto push = watched.picture.Pusher();
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w) {
        workers.emplace_back([&, w] {
            for (quint32 i = 0; !stop.load(); ++i)
                push(Frame(8 + 8 * w, 4 + (i % 3), 0xff000000u | i));
        });
    }
    // At least 200 rounds and 20 applies (the workers may start late on a busy machine).
    QElapsedTimer elapsed;
    elapsed.start();
    int applied = 0;
    for (int round = 0; (round < 200 || applied < 20) && elapsed.elapsed() < 20000; ++round) {
        const int before = watched.changes;
        QCoreApplication::processEvents();
        applied += watched.changes - before;
        const QImage& bitmap = watched.picture.Bitmap();
        if (!bitmap.isNull()) {
            // Every row comes from one frame: never a half copied picture.
            const QRgb first = bitmap.pixel(0, 0);
            EXPECT_EQ(bitmap.pixel(bitmap.width() - 1, bitmap.height() - 1), first);
        }
        if (round % 50 == 49) {
            watched.picture.Clear();
            EXPECT_TRUE(watched.picture.Bitmap().isNull());
            watched.picture.Activate();
        }
    }
    stop = true;
    for (auto& worker : workers)
        worker.join();
    Watched::Settle();
    EXPECT_GE(applied, 20);
}
