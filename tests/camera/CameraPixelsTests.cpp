/*
 * Checks the conversions between I420, NV12 and BGRA on a tiny hand-written picture and on
 * generated ones. Expected values for BGRA come from calling ColorConversion directly on the three
 * I420 planes, and black and white are also checked against fixed bytes. Other tests cover buffer
 * lengths, writing in place into a shared buffer, and the comparison of frames by storage.
 */
#include "CameraTestPictures.h"

#include "common/Errors.h"
#include "media/Camera/CameraPixels.h"
#include "media/ColorConversion.h"

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace Ostrel::Media;
using namespace OstrelTest::Camera;

namespace {

// 4 x 2 picture: luma 0..7 spread over the range, one U, V pair per 2 x 2 block.
const QByteArray I420Small = QByteArray::fromHex("10305070 90b0d0eb" "4080" "c020");
// The picture above with its chroma interleaved: U 40 80 and V c0 20 become 40 c0 80 20.
const QByteArray Nv12Small = QByteArray::fromHex("10305070 90b0d0eb" "40c08020");

// Splits packed I420 into its planes for the converter. For 4 x 2, n is 8, so U starts at byte 8
// and V at byte 10, both with a stride of 2. Width and height must be even.
QByteArray Expected(const QByteArray& i420, int width, int height)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(i420.constData());
    const int n = width * height;
    QByteArray out(n * 4, '\0');
    ColorConversion::I420ToBgra(data, width, data + n, width / 2, data + n + n / 4, width / 2, width, height,
                                reinterpret_cast<std::uint8_t*>(out.data()));
    return out;
}

} // namespace

TEST(CameraPixels, I420ToNv12InterleavesTheChromaPlanes)
{
    // 4 x 2 needs 8 luma and 4 chroma bytes. The filler makes a byte that was not written show up
    // in the comparison.
    QByteArray out(12, '\x55');
    CameraPixels::I420ToNv12(I420Small, 4, 2, out);
    EXPECT_EQ(out.toHex(), Nv12Small.toHex());

    const QByteArray big = MakeNv12(64, 48, 3);
    QByteArray roundTrip(big.size(), '\0');
    // Splitting the chroma and interleaving it again must give back the same bytes, this time with
    // many rows.
    CameraPixels::I420ToNv12(Nv12ToI420(big, 64, 48), 64, 48, roundTrip);
    EXPECT_EQ(roundTrip, big);
}

TEST(CameraPixels, I420ToNv12RefusesShortBuffers)
{
    QByteArray out(12, '\0');
    // One byte short is enough to be refused, first in the source and then in the destination.
    EXPECT_THROW(CameraPixels::I420ToNv12(I420Small.left(11), 4, 2, out), ArgumentError);
    QByteArray shortOut(11, '\0');
    EXPECT_THROW(CameraPixels::I420ToNv12(I420Small, 4, 2, shortOut), ArgumentError);
    // Longer arrays are fine: only the picture's bytes are touched.
    QByteArray longOut(16, '\x55');
    CameraPixels::I420ToNv12(I420Small + "xx", 4, 2, longOut);
    EXPECT_EQ(longOut.left(12), Nv12Small);
    EXPECT_EQ(longOut.mid(12), QByteArray(4, '\x55'));
}

TEST(CameraPixels, ToBgraConvertsBothFormatsExactly)
{
    const QByteArray expected = Expected(I420Small, 4, 2);
    for (const auto& [format, data] : {std::pair{CameraPixelFormat::I420, I420Small}, std::pair{CameraPixelFormat::Nv12, Nv12Small}}) {
        QByteArray bgra(32, '\0');
        CameraPixels::ToBgra(CameraFrame{4, 2, format, data}, bgra);
        EXPECT_EQ(bgra.toHex(), expected.toHex()) << int(format);
    }
    // Limited-range black and white with neutral chroma, alpha opaque.
    QByteArray bgra(32, '\0');
    const QByteArray black = QByteArray::fromHex("10101010 10101010 8080 8080");
    CameraPixels::ToBgra(CameraFrame{4, 2, CameraPixelFormat::I420, black}, bgra);
    // Luma 0x10 is 16, the limited-range black, and 0x80 is neutral chroma. Each of the 8 pixels
    // must be B, G, R zero and alpha ff.
    EXPECT_EQ(bgra.toHex(), QByteArray("000000ff").repeated(8));
    const QByteArray white = QByteArray::fromHex("ebebebeb ebebebeb 8080 8080");
    CameraPixels::ToBgra(CameraFrame{4, 2, CameraPixelFormat::Nv12, white}, bgra);
    EXPECT_EQ(bgra.toHex(), QByteArray("ffffffff").repeated(8));
}

TEST(CameraPixels, ToBgraWritesIntoTheCallersBuffer)
{
    QByteArray bgra(64 * 48 * 4 + 16, '\x7f');
    // This second reference makes the array shared, so an ordinary call to data() would detach it
    // and the preview would keep the old picture. The conversion has to write into the existing
    // storage, which both names must still point to afterwards.
    const QByteArray shared = bgra; // the preview hands the same buffer out by identity
    const char* storage = bgra.constData();
    const QByteArray picture = MakeNv12(64, 48, 1);
    CameraPixels::ToBgra(CameraFrame{64, 48, CameraPixelFormat::Nv12, picture}, bgra);
    EXPECT_EQ(bgra.constData(), storage);
    EXPECT_EQ(shared.constData(), storage);
    EXPECT_EQ(bgra.left(64 * 48 * 4), Expected(Nv12ToI420(picture, 64, 48), 64, 48));
    // The 16 bytes past the picture's 12288 must keep their filler.
    EXPECT_EQ(bgra.mid(64 * 48 * 4), QByteArray(16, '\x7f'));
}

TEST(CameraPixels, ToBgraRefusesMissingOrShortBuffers)
{
    const CameraFrame frame{4, 2, CameraPixelFormat::Nv12, Nv12Small};
    QByteArray missing;
    try {
        CameraPixels::ToBgra(frame, missing);
        FAIL();
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.Parameter(), QStringLiteral("bgra"));
    }
    struct Case { const char* Name; CameraFrame Frame; qsizetype Size; };
    // The frame needs 12 bytes and the destination 4 * 2 * 4 = 32, so each row breaks just one of
    // the two lengths.
    const Case cases[] = {
        {"destination one byte short", frame, 31},
        {"picture one byte short", CameraFrame{4, 2, CameraPixelFormat::Nv12, Nv12Small.left(11)}, 32},
        {"empty picture", CameraFrame{4, 2, CameraPixelFormat::I420, QByteArray()}, 32},
    };
    for (const Case& c : cases) {
        QByteArray bgra(c.Size, '\0');
        try {
            CameraPixels::ToBgra(c.Frame, bgra);
            ADD_FAILURE() << c.Name;
        } catch (const ArgumentError& error) {
            // The error names the destination even when it is the picture that is too short.
            EXPECT_EQ(error.Parameter(), QStringLiteral("bgra")) << c.Name;
            // Only the start is compared, so the message may go on after it.
            EXPECT_TRUE(QString::fromStdString(error.what()).startsWith(QStringLiteral("Tampon trop petit pour l'image."))) << c.Name;
        }
    }
}

TEST(CameraFrame, ComparesPicturesByIdentity)
{
    const QByteArray data(12, '\0');
    const CameraFrame frame{4, 2, CameraPixelFormat::Nv12, data};
    EXPECT_EQ(frame, (CameraFrame{4, 2, CameraPixelFormat::Nv12, data}));
    // The same twelve zero bytes in another array are unequal, while copies of one QByteArray
    // share their storage and compare equal.
    EXPECT_NE(frame, (CameraFrame{4, 2, CameraPixelFormat::Nv12, QByteArray(12, '\0')}));
    EXPECT_NE(frame, (CameraFrame{4, 2, CameraPixelFormat::I420, data}));
}
