/*
 * Runs the decoder on streams made by libx264 and compares its BGRA output with the source
 * pictures, which MustEncode keeps beside the packets. Sink supplies the two callbacks of Decode,
 * one that hands out a buffer and one that receives the image, and records both so that a test can
 * tell whether either was called. Lossless streams allow exact comparison, while the lossy ones
 * serve for damage and refusal. Units must go to a decoder in stream order, since P pictures build
 * on those before them. Table tests of the size limits and the NV12 geometry complete the set.
 */
#include "H264Fixtures.h"

#include "common/Errors.h"
#include "media/ColorConversion.h"
#include "media/H264Decoder.h"
#include "media/MediaErrors.h"
#include "media/Nv12Layout.h"
#include "media/VideoLimits.h"

#include <gtest/gtest.h>

using namespace Ostrel::Media;
using namespace OstrelTest::Media;

namespace {

// Converts the source with the library's own I420 routine, so a comparison covers decoding,
// cropping and plane handling rather than the colour formula. The planes are tightly packed, hence
// the picture and chroma widths serve as strides.
QByteArray ExpectedBgra(const YuvPicture& p)
{
    QByteArray out(qsizetype(p.Width) * p.Height * 4, '\0');
    ColorConversion::I420ToBgra(reinterpret_cast<const std::uint8_t*>(p.Y.constData()), p.Width,
                                reinterpret_cast<const std::uint8_t*>(p.U.constData()), p.ChromaWidth(),
                                reinterpret_cast<const std::uint8_t*>(p.V.constData()), p.ChromaWidth(),
                                p.Width, p.Height, reinterpret_cast<std::uint8_t*>(out.data()));
    return out;
}

// Decodes units and keeps what came out.
struct Sink {
    QList<DecodedImage> Images;
    // Sizes asked for, one entry per request. An empty list shows that the decoder gave up, or
    // skipped conversion, before it wanted a buffer.
    QList<qsizetype> Rented;

    int Decode(IH264Decoder& decoder, QByteArrayView unit, bool wantImage = true)
    {
        // The buffer is filled with 0x7f rather than zeros, so pixels the decoder fails to write
        // do not pass for black.
        return decoder.Decode(unit, 0, wantImage,
            [this](qsizetype size) { Rented.append(size); return QByteArray(size, '\x7f'); },
            [this](const DecodedImage& image) { Images.append(image); });
    }
};

// Cuts the array to the packed picture, because a rented buffer may be longer than the image in
// it.
QByteArray Pixels(const DecodedImage& image)
{
    return image.Bgra.left(qsizetype(image.Width) * image.Height * 4);
}

// Keeps types 7 and 8, the sequence and picture parameter sets, and writes them again with
// four-byte start codes. WithoutParameterSets gives the complement, so the two results together
// carry every NAL unit of the access unit.
QByteArray ParameterSets(const QByteArray& idrUnit)
{
    QList<QByteArray> sets;
    for (const QByteArray& nal : SplitNals(idrUnit))
        if (NalType(nal) == 7 || NalType(nal) == 8)
            sets.append(nal);
    return AnnexB(sets);
}

QByteArray WithoutParameterSets(const QByteArray& idrUnit)
{
    QList<QByteArray> rest;
    for (const QByteArray& nal : SplitNals(idrUnit))
        if (NalType(nal) != 7 && NalType(nal) != 8)
            rest.append(nal);
    return AnnexB(rest);
}

} // namespace

struct LosslessCase {
    const char* Name;
    int Width;
    int Height;
    const char* Params;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const LosslessCase& c, std::ostream* os)
{
    *os << c.Name;
}

class LosslessDecoding : public ::testing::TestWithParam<LosslessCase> {};

// A lossless stream gives back its source exactly, so any fault in cropping,
// strides or plane order shows as a pixel difference.
TEST_P(LosslessDecoding, EachPictureLeavesOnTheCallThatCompletesIt)
{
    const auto& c = GetParam();
    auto options = Options(c.Width, c.Height, 5, true);
    options.X264Params = c.Params;
    // A second IDR in mid-stream checks that a restart neither holds back nor repeats a picture.
    options.ForcedIdr = { 3 };
    const auto stream = MustEncode(options);
    auto decoder = H264Decoders::Create();
    Sink sink;
    for (int i = 0; i < stream.AccessUnits.size(); ++i) {
        ASSERT_EQ(sink.Decode(*decoder, stream.AccessUnits[i]), IH264Decoder::Clean) << i;
        // One more image after each call means no delay. This relies on Encode using no B
        // pictures, so that decoding order equals display order.
        ASSERT_EQ(sink.Images.size(), i + 1) << i;
        const DecodedImage& image = sink.Images.back();
        EXPECT_EQ(image.Width, c.Width);
        EXPECT_EQ(image.Height, c.Height);
        // The request is for the visible size. A 100x58 picture is coded as 112x64 in whole
        // macroblocks, yet 100 * 58 * 4 = 23200 bytes are expected, not 28672.
        EXPECT_EQ(sink.Rented.back(), qsizetype(c.Width) * c.Height * 4);
        EXPECT_GE(image.ConvertMilliseconds, 0.0);
        ASSERT_EQ(Pixels(image), ExpectedBgra(stream.Pictures[i])) << "picture " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, LosslessDecoding, ::testing::Values(
    LosslessCase { "AlignedToMacroblocks", 64, 48, "" },
    LosslessCase { "CroppedRightAndBottom", 100, 58, "" },
    LosslessCase { "SeveralSlicesAndBlocks", 320, 240, "slices=4" }),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(H264Decoder, ParameterSetsAloneAreTakenWithoutAPicture)
{
    const auto stream = MustEncode(Options(64, 48, 2, true));
    auto decoder = H264Decoders::Create();
    Sink sink;
    // Clean does not imply a picture: a unit of parameter sets alone gives the same result without
    // calling either callback.
    EXPECT_EQ(sink.Decode(*decoder, ParameterSets(stream.AccessUnits[0])), IH264Decoder::Clean);
    EXPECT_TRUE(sink.Images.isEmpty());
    // The IDR slice alone now decodes with the sets taken before.
    EXPECT_EQ(sink.Decode(*decoder, WithoutParameterSets(stream.AccessUnits[0])), IH264Decoder::Clean);
    ASSERT_EQ(sink.Images.size(), 1);
    EXPECT_EQ(Pixels(sink.Images[0]), ExpectedBgra(stream.Pictures[0]));
}

TEST(H264Decoder, SkippedPicturesStillAdvanceTheReferences)
{
    const auto stream = MustEncode(Options(64, 48, 4, true));
    auto decoder = H264Decoders::Create();
    Sink sink;
    // With wantImage false the unit is decoded but not converted, so no buffer is requested and no
    // image delivered.
    EXPECT_EQ(sink.Decode(*decoder, stream.AccessUnits[0], false), IH264Decoder::Clean);
    EXPECT_EQ(sink.Decode(*decoder, stream.AccessUnits[1], false), IH264Decoder::Clean);
    EXPECT_TRUE(sink.Rented.isEmpty());
    EXPECT_TRUE(sink.Images.isEmpty());
    // An empty unit is refused and leaves the decoder as it was.
    EXPECT_EQ(sink.Decode(*decoder, QByteArrayView()), IH264Decoder::Failed);
    EXPECT_TRUE(sink.Rented.isEmpty());
    EXPECT_EQ(sink.Decode(*decoder, stream.AccessUnits[2]), IH264Decoder::Clean);
    ASSERT_EQ(sink.Images.size(), 1);
    // Unit 2 is predicted from the pictures before it. An exact match is possible only if the two
    // skipped units were really decoded and the empty one changed nothing.
    EXPECT_EQ(Pixels(sink.Images[0]), ExpectedBgra(stream.Pictures[2]));
}

TEST(H264Decoder, NewSizeInTheStreamIsFollowedByTheSameDecoder)
{
    const auto small = MustEncode(Options(64, 48, 2, true));
    const auto large = MustEncode(Options(96, 80, 2, true));
    auto decoder = H264Decoders::Create();
    Sink sink;
    // Going from small to large and back covers growth as well as shrinkage. Each stream opens
    // with an IDR and its own parameter sets, which is what lets one decoder switch.
    for (const auto* stream : { &small, &large, &small }) {
        for (int i = 0; i < stream->AccessUnits.size(); ++i) {
            ASSERT_EQ(sink.Decode(*decoder, stream->AccessUnits[i]), IH264Decoder::Clean);
            const DecodedImage& image = sink.Images.back();
            EXPECT_EQ(image.Width, stream->Pictures[i].Width);
            EXPECT_EQ(image.Height, stream->Pictures[i].Height);
            EXPECT_EQ(Pixels(image), ExpectedBgra(stream->Pictures[i]));
        }
    }
}

TEST(H264Decoder, DamagedPicturesAreDeliveredAndMarked)
{
    const auto stream = MustEncode(Options(64, 48, 4, false));
    auto decoder = H264Decoders::Create();
    Sink sink;
    // A P picture with no IDR before it refers to pictures never seen.
    EXPECT_EQ(sink.Decode(*decoder, ParameterSets(stream.AccessUnits[0]) + stream.AccessUnits[2]), IH264Decoder::Corrupted);
    EXPECT_EQ(sink.Images.size(), 1);

    EXPECT_EQ(sink.Decode(*decoder, stream.AccessUnits[0]), IH264Decoder::Clean);
    // Half a picture: the rest is concealed.
    const QByteArray& next = stream.AccessUnits[1];
    EXPECT_EQ(sink.Decode(*decoder, next.left(next.size() / 2)), IH264Decoder::Corrupted);
    // Each of the three calls delivered a picture, the two corrupted ones included, so a caller
    // has to look at the result to learn of damage.
    EXPECT_EQ(sink.Images.size(), 3);
}

TEST(H264Decoder, RefusedUnitFlushesAndTheNextKeyFrameDecodes)
{
    const auto stream = MustEncode(Options(64, 48, 2, true));
    auto decoder = H264Decoders::Create();
    Sink sink;
    // The header 0x65 announces an IDR slice, but this new decoder has no parameter sets to read
    // it with. The length is given explicitly and counts the header and eight bytes of 0xff.
    const QByteArray garbage = AnnexB({ QByteArray("\x65\xff\xff\xff\xff\xff\xff\xff\xff", 9) });
    EXPECT_EQ(sink.Decode(*decoder, garbage), IH264Decoder::Failed);
    EXPECT_TRUE(sink.Images.isEmpty());
    EXPECT_EQ(sink.Decode(*decoder, stream.AccessUnits[0]), IH264Decoder::Clean);
    EXPECT_EQ(sink.Decode(*decoder, stream.AccessUnits[1]), IH264Decoder::Clean);
    ASSERT_EQ(sink.Images.size(), 2);
    EXPECT_EQ(Pixels(sink.Images[1]), ExpectedBgra(stream.Pictures[1]));
}

TEST(H264Decoder, PictureIsWrittenIntoTheRentedArrayItself)
{
    const auto stream = MustEncode(Options(64, 48, 2, true));
    auto decoder = H264Decoders::Create();
    const qsizetype pictureBytes = 64 * 48 * 4;
    // The 16 extra bytes are a guard: they must still hold 0x11 at the end, which shows that
    // nothing was written past the picture.
    QByteArray buffer(pictureBytes + 16, '\x11');
    QList<DecodedImage> images;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(decoder->Decode(stream.AccessUnits[i], 0, true,
            [&](qsizetype) { return buffer; },
            [&](const DecodedImage& image) { images.append(image); }), IH264Decoder::Clean);
        EXPECT_EQ(buffer.left(pictureBytes), ExpectedBgra(stream.Pictures[i]));
    }
    ASSERT_EQ(images.size(), 2);
    // constData is needed here because data() would detach the shared array and change the
    // address. Both images name the same storage, so after the second call the first one shows the
    // second picture too.
    EXPECT_EQ(images[0].Bgra.constData(), buffer.constData());
    EXPECT_EQ(images[1].Bgra.constData(), buffer.constData());
    EXPECT_EQ(buffer.right(16), QByteArray(16, '\x11'));
}

TEST(H264Decoder, ShortRentedArrayIsRefusedUntouched)
{
    const auto stream = MustEncode(Options(64, 48, 1, true));
    auto decoder = H264Decoders::Create();
    // One byte short of the 12288 that 64x48 needs. The unchanged filler afterwards shows that the
    // size is checked before the first write.
    QByteArray shortBuffer(64 * 48 * 4 - 1, '\x22');
    EXPECT_THROW(decoder->Decode(stream.AccessUnits[0], 0, true,
        [&](qsizetype) { return shortBuffer; }, [](const DecodedImage&) {}), Ostrel::InvalidOperation);
    EXPECT_EQ(shortBuffer, QByteArray(64 * 48 * 4 - 1, '\x22'));
}

TEST(H264Decoder, MissingCallbacksAreArgumentErrors)
{
    auto decoder = H264Decoders::Create();
    const auto rent = [](qsizetype size) { return QByteArray(size, '\0'); };
    const auto onImage = [](const DecodedImage&) {};
    try {
        // The unit is empty on purpose. An empty unit alone gives Failed, so the exception shows
        // that the callbacks are checked before the data.
        decoder->Decode(QByteArrayView(), 0, true, nullptr, onImage);
        FAIL() << "no error";
    } catch (const Ostrel::ArgumentError& error) {
        EXPECT_EQ(error.Parameter(), QStringLiteral("rent"));
    }
    try {
        decoder->Decode(QByteArrayView(), 0, true, rent, nullptr);
        FAIL() << "no error";
    } catch (const Ostrel::ArgumentError& error) {
        EXPECT_EQ(error.Parameter(), QStringLiteral("onImage"));
    }
}

TEST(H264Decoder, PicturesOtherThan420AreNotSupported)
{
    auto options = Options(64, 48, 1, false);
    options.Chroma444 = true;
    const auto stream = MustEncode(options);
    auto decoder = H264Decoders::Create();
    Sink sink;
    try {
        sink.Decode(*decoder, stream.AccessUnits[0]);
        FAIL() << "no error";
    } catch (const NotSupportedError& error) {
        // The text is compared exactly, accents included, so a change of wording in the decoder
        // has to be repeated here.
        EXPECT_STREQ(error.what(), "Le décodeur H.264 ne propose pas de sortie NV12.");
    }
    EXPECT_TRUE(sink.Images.isEmpty());
}

struct LimitCase {
    int Width;
    int Height;
    bool Fits;
};

TEST(VideoLimits, PictureSizes)
{
    // Either orientation of 8192 by 4352 fits, and one more row does not. 8193 by 1 has few pixels
    // and still fails, so the length of a side is bounded separately.
    const LimitCase cases[] = {
        { 8192, 4352, true }, { 4352, 8192, true }, { 1, 1, true }, { 8192, 4353, false },
        { 8193, 1, false }, { 1, 8193, false }, { 0, 100, false }, { 100, 0, false }, { -2, 10, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoLimits::Fits(c.Width, c.Height), c.Fits) << c.Width << "x" << c.Height;
}

struct BoundCase {
    const char* Name;
    int Width;
    int Height;
    int Stride;
    Nv12Aperture Aperture;
    // Listed as validity, buffer rows, stride, visible width and visible height. Rows and visible
    // height stay apart because NV12 chroma follows the full luma buffer: 1088 rows locate it even
    // when 1080 are shown.
    Nv12Layout Expected;
};

TEST(Nv12Layout, BoundFromTheOutputGeometry)
{
    // Visible sizes are rounded down to even numbers because chroma covers pairs of pixels: 769
    // gives 768, and a width of 1 gives 0 and is refused. An empty layout is the refusal. An
    // aperture beyond the frame is clamped, and an invalid one leaves the whole frame visible.
    const BoundCase cases[] = {
        { "aperture inside a taller buffer", 1920, 1088, 1920, { true, 1920, 1080 }, { true, 1088, 1920, 1920, 1080 } },
        { "odd sizes rounded down", 1366, 769, 1376, {}, { true, 769, 1376, 1366, 768 } },
        { "odd aperture rounded down", 640, 480, 640, { true, 639, 479 }, { true, 480, 640, 638, 478 } },
        { "aperture larger than the frame", 64, 48, 64, { true, 128, 96 }, { true, 48, 64, 64, 48 } },
        { "invalid aperture ignored", 64, 48, 64, { false, 2, 2 }, { true, 48, 64, 64, 48 } },
        { "widest stride", 8192, 16, 16384, {}, { true, 16, 16384, 8192, 16 } },
        { "stride too wide", 64, 48, 16385, {}, {} },
        { "stride below width", 64, 48, 63, {}, {} },
        { "too many pixels", 8192, 4353, 8192, {}, {} },
        { "one pixel wide", 1, 48, 64, {}, {} },
        { "aperture of nothing", 64, 48, 64, { true, 1, 48 }, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Nv12Layout::Bound(c.Width, c.Height, c.Stride, c.Aperture), c.Expected) << c.Name;
}

TEST(H264Decoder, PictureBeyondTheLimitsIsRefusedWhenConverted)
{
    // 8208 is 513 macroblocks of 16, one more than the 512 that make up the 8192 limit.
    const auto stream = MustEncode(Options(8208, 16, 2));
    auto decoder = H264Decoders::Create();
    Sink sink;
    // Skipping the image succeeds at this size, so the limit applies at conversion and not at
    // decoding. The call also gives the next P picture its reference.
    EXPECT_EQ(sink.Decode(*decoder, stream.AccessUnits[0], false), IH264Decoder::Clean);
    try {
        sink.Decode(*decoder, stream.AccessUnits[1]);
        FAIL() << "no error";
    } catch (const Ostrel::InvalidOperation& error) {
        EXPECT_STREQ(error.what(), "Format de l'image décodée hors limites.");
    }
    // The limit is tested before a buffer is requested, so an oversized picture causes no
    // allocation through the callback.
    EXPECT_TRUE(sink.Rented.isEmpty());
}
