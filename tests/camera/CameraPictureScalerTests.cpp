/*
 * Feeds hand-made video frames in NV12, YUYV and BGRA to the scaler and checks single points of
 * the NV12 picture it writes. MakeFrame fills a mapped frame row by row, Scale runs the scaler
 * into a fresh buffer, and Scaled reads luma and chroma back by picture coordinates. Points are
 * compared within 1 to allow for rounding. The last test checks that a refused frame leaves the
 * output as it was.
 */
#include "media/Camera/CameraPictureScaler.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

using namespace Ostrel::Media;

namespace {

// A frame of the given format, each plane filled by fill(plane, row, bytes).
QVideoFrame MakeFrame(int width, int height, QVideoFrameFormat::PixelFormat format,
                      const std::function<void(int, int, uchar*, int)>& fill)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(width, height), format));
    EXPECT_TRUE(frame.map(QVideoFrame::WriteOnly));
    for (int plane = 0; plane < frame.planeCount(); ++plane) {
        // NV12's second plane has one chroma row for two luma rows. The other formats used here
        // have a single plane.
        const int rows = plane == 0 ? height : (format == QVideoFrameFormat::Format_NV12 ? height / 2 : height);
        // Rows start at multiples of bytesPerLine, which may be wider than the pixels because of
        // padding.
        for (int row = 0; row < rows; ++row)
            fill(plane, row, frame.bits(plane) + row * frame.bytesPerLine(plane), frame.bytesPerLine(plane));
    }
    frame.unmap();
    return frame;
}

// Reads tightly packed NV12: Width * Height luma bytes, then U, V pairs shared by 2 x 2 pixels. In
// a 640 x 360 picture U(100, 100) is at 230400 + 50 * 640 + 50 * 2 = 262500 and V is the next
// byte. The uchar casts keep values above 127 from turning negative.
struct Scaled {
    int Width;
    int Height;
    QByteArray Nv12;
    int Y(int x, int y) const { return uchar(Nv12[y * Width + x]); }
    int U(int x, int y) const { return uchar(Nv12[Width * Height + (y / 2) * Width + (x / 2) * 2]); }
    int V(int x, int y) const { return uchar(Nv12[Width * Height + (y / 2) * Width + (x / 2) * 2 + 1]); }
};

Scaled Scale(CameraPictureScaler& scaler, const QVideoFrame& frame, int width, int height)
{
    // The scaler gets a bare pointer, so width and height must be those it was built with.
    Scaled out{width, height, QByteArray(width * height * 3 / 2, '\x01')};
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(scaler.Scale(frame, reinterpret_cast<std::uint8_t*>(out.Nv12.data())));
    return out;
}

} // namespace

TEST(CameraPictureScaler, ScalesNv12DownKeepingWhatIsWhere)
{
    // Left half dark, right half bright; chroma 90/170.
    const QVideoFrame frame = MakeFrame(1280, 720, QVideoFrameFormat::Format_NV12, [](int plane, int, uchar* row, int) {
        if (plane == 0) {
            std::memset(row, 40, 640);
            std::memset(row + 640, 200, 640);
        } else {
            for (int i = 0; i < 640; ++i) {
                row[2 * i] = 90;
                row[2 * i + 1] = 170;
            }
        }
    });
    CameraPictureScaler scaler(640, 360);
    const Scaled out = Scale(scaler, frame, 640, 360);
    // The edge at source column 640 lands on output column 320. Columns 300 and 340 lie 20 pixels
    // to each side, out of reach of blending at the edge.
    for (const auto& [x, y, luma] : {std::tuple{0, 0, 40}, {300, 180, 40}, {340, 180, 200}, {639, 359, 200}})
        EXPECT_NEAR(out.Y(x, y), luma, 1) << x << "," << y;
    EXPECT_NEAR(out.U(100, 100), 90, 1);
    EXPECT_NEAR(out.V(500, 300), 170, 1);

    // The same scaler takes another source size and format.
    const QVideoFrame yuyv = MakeFrame(1280, 1024, QVideoFrameFormat::Format_YUYV, [](int, int rowIndex, uchar* row, int) {
        // YUYV packs two pixels into the four bytes Y, U, Y, V, so 640 groups make a row of 1280.
        for (int i = 0; i < 640; ++i) {
            const uchar y = rowIndex < 512 ? 60 : 180;
            row[4 * i] = y;
            row[4 * i + 1] = 110;
            row[4 * i + 2] = y;
            row[4 * i + 3] = 140;
        }
    });
    const Scaled tall = Scale(scaler, yuyv, 640, 360);
    // The brightness changes halfway down the source, at row 512 of 1024, so output rows 10 and
    // 350 are well inside the two halves.
    EXPECT_NEAR(tall.Y(320, 10), 60, 1);
    EXPECT_NEAR(tall.Y(320, 350), 180, 1);
    EXPECT_NEAR(tall.U(320, 10), 110, 1);
    EXPECT_NEAR(tall.V(320, 350), 140, 1);
}

TEST(CameraPictureScaler, ConvertsRgbPictures)
{
    // BGRA white and black halves: limited-range luma 235 and 16, neutral chroma.
    const QVideoFrame frame = MakeFrame(64, 48, QVideoFrameFormat::Format_BGRA8888, [](int, int, uchar* row, int) {
        std::memset(row, 255, 32 * 4);
        // Black needs its own loop because alpha must stay 255 while the colours are 0.
        for (int i = 32; i < 64; ++i) {
            row[4 * i] = row[4 * i + 1] = row[4 * i + 2] = 0;
            row[4 * i + 3] = 255;
        }
    });
    CameraPictureScaler scaler(64, 48);
    const Scaled out = Scale(scaler, frame, 64, 48);
    EXPECT_NEAR(out.Y(4, 4), 235, 1);
    EXPECT_NEAR(out.Y(60, 40), 16, 1);
    EXPECT_NEAR(out.U(4, 4), 128, 1);
    EXPECT_NEAR(out.V(60, 40), 128, 1);
}

TEST(CameraPictureScaler, RefusesPicturesItCannotRead)
{
    CameraPictureScaler scaler(64, 48);
    QByteArray out(64 * 48 * 3 / 2, '\x01');
    EXPECT_FALSE(scaler.Scale(QVideoFrame(), reinterpret_cast<std::uint8_t*>(out.data())));
    EXPECT_EQ(out, QByteArray(64 * 48 * 3 / 2, '\x01'));
}
