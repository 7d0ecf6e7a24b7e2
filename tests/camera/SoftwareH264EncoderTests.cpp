/*
 * Checks the software encoder by decoding its output again and by reading the NAL types of its
 * units. Collector takes the frames the encoder calls back with, and Decoded turns them into
 * pictures to compare with the source. Where a working library wouldn't fail, skip or leave out
 * headers, FakeOpenH264 is put in through the factory. The last two tests drive the camera encoder
 * interface, which returns each unit instead of calling back.
 */
#include "CameraTestPictures.h"
#include "FakeOpenH264.h"

#include "common/Errors.h"
#include "media/Camera/CameraPixels.h"
#include "media/Camera/CameraEncoders.h"
#include "media/Camera/OpenH264CameraEncoder.h"
#include "media/Camera/OpenH264Error.h"
#include "media/Camera/SoftwareH264Encoder.h"
#include "media/H264Bitstream.h"
#include "media/H264Decoder.h"
#include "media/MediaErrors.h"

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace Ostrel::Media;
using namespace OstrelTest::Camera;

namespace {

constexpr int Width = 320;
constexpr int Height = 240;
// 10,000,000 / 15 is 666,666.67, cut to a whole number.
constexpr qint64 FrameTime = 666666; // 15 frames a second in 100-ns units

// The NAL unit types of an Annex B unit, in order.
QList<int> NalTypes(const QByteArray& unit)
{
    QList<int> types;
    // Looking for 00 00 01 finds both start code lengths, as the longer one ends in the same three
    // bytes. In 00 00 00 01 67 the match is at 1 and the header 0x67 gives type 7. The bound i + 3
    // keeps the header byte inside the unit.
    for (qsizetype i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) {
            types.append(unit[i + 3] & 0x1f);
            i += 3;
        }
    }
    return types;
}

struct Collector {
    QList<EncodedFrame> Frames;
    SoftwareH264Encoder::FrameCallback Callback()
    {
        // The callback holds this pointer, so a Collector is declared before the encoder that uses
        // it.
        return [this](const EncodedFrame& frame) { Frames.append(frame); };
    }
};

// Decodes units with our decoder, keeping each picture's BGRA.
struct Decoded {
    std::unique_ptr<IH264Decoder> Decoder = H264Decoders::Create();
    QList<QByteArray> Pictures;
    int Width = 0;
    int Height = 0;

    int Decode(const QByteArray& unit)
    {
        return Decoder->Decode(unit, 0, true, [](qsizetype size) { return QByteArray(size, '\0'); },
                               [this](const DecodedImage& image) {
                                   Width = image.Width;
                                   Height = image.Height;
                                   // Cut to the picture's own size, four bytes a pixel, in case
                                   // the rented array is longer.
                                   Pictures.append(image.Bgra.left(qsizetype(image.Width) * image.Height * 4));
                               });
    }
};

// The expected side goes through the camera code's own NV12 conversion, so both sides of a
// comparison are BGRA.
QByteArray Bgra(const QByteArray& nv12, int width, int height)
{
    QByteArray out(qsizetype(width) * height * 4, '\0');
    CameraPixels::ToBgra(CameraFrame{width, height, CameraPixelFormat::Nv12, nv12}, out);
    return out;
}

} // namespace

TEST(SoftwareH264Encoder, EncodesPicturesOurDecoderShowsBack)
{
    Collector out;
    SoftwareH264Encoder encoder(Width, Height, 15, 1'500'000, out.Callback());
    QList<QByteArray> pictures;
    for (int i = 0; i < 8; ++i) {
        pictures.append(MakeNv12(Width, Height, i));
        const qsizetype before = out.Frames.size();
        encoder.EncodeNv12(pictures.last(), i * FrameTime);
        // The encoder must not hold pictures back: a live call can't wait for a later picture to
        // push this one out.
        ASSERT_EQ(out.Frames.size(), before + 1) << "each picture leaves on its own call";
    }

    const EncodedFrame& first = out.Frames.first();
    EXPECT_TRUE(first.IsKeyFrame);
    EXPECT_TRUE((NalTypes(first.Data).mid(0, 2) == QList{7, 8})) << "SPS and PPS come first";
    EXPECT_TRUE(NalTypes(first.Data).contains(5));
    // Bytes 0 to 3 are the start code and byte 4 the SPS header, so byte 5 is the profile number,
    // 66 for Baseline.
    EXPECT_EQ(uchar(first.Data[5]), 66) << "Baseline profile";
    for (int i = 1; i < out.Frames.size(); ++i) {
        EXPECT_FALSE(out.Frames[i].IsKeyFrame) << i << ": key frames come only on request";
        EXPECT_FALSE(H264Bitstream::ContainsNal(out.Frames[i].Data, 5)) << i;
        EXPECT_EQ(out.Frames[i].SampleTime100ns, i * FrameTime);
        EXPECT_GE(out.Frames[i].EncodeMilliseconds, 0);
    }

    Decoded decoded;
    // One decoder takes the frames in order, because each later picture refers back to earlier
    // ones.
    for (const EncodedFrame& frame : out.Frames)
        EXPECT_EQ(decoded.Decode(frame.Data), IH264Decoder::Clean);
    ASSERT_EQ(decoded.Pictures.size(), pictures.size());
    EXPECT_EQ(decoded.Width, Width);
    EXPECT_EQ(decoded.Height, Height);
    // The coding loses detail, so the pictures need only be close: a mean difference under 4.
    for (int i = 0; i < pictures.size(); ++i)
        EXPECT_LT(MeanDifference(decoded.Pictures[i], Bgra(pictures[i], Width, Height), Width, Height), 4.0) << i;
}

TEST(SoftwareH264Encoder, KeyFramesComeOnRequestOnce)
{
    Collector out;
    SoftwareH264Encoder encoder(Width, Height, 15, 300'000, out.Callback());
    int index = 0;
    const auto encode = [&] { encoder.EncodeNv12(MakeNv12(Width, Height, index), index * FrameTime); ++index; };
    encode();
    encode();
    encoder.RequestKeyFrame();
    encode();
    // Two requests before the same picture make one key frame, not two.
    encoder.RequestKeyFrame();
    encoder.RequestKeyFrame();
    encode();
    encode();
    QList<bool> keys;
    for (const EncodedFrame& frame : out.Frames)
        keys.append(frame.IsKeyFrame);
    // Picture 0 is a key frame as the first of the stream, 2 answers the single request, 3 answers
    // the double one, and 4 shows that nothing is left over.
    EXPECT_EQ(keys, (QList<bool>{true, false, true, true, false}));
    EXPECT_TRUE((NalTypes(out.Frames[2].Data).mid(0, 2) == QList{7, 8}));

    // A key frame in the middle of the stream starts decoding by itself.
    Decoded late;
    EXPECT_EQ(late.Decode(out.Frames[3].Data), IH264Decoder::Clean);
    EXPECT_EQ(late.Decode(out.Frames[4].Data), IH264Decoder::Clean);
    EXPECT_EQ(late.Pictures.size(), 2);
}

TEST(SoftwareH264Encoder, ChecksItsInputAndItsState)
{
    Collector out;
    SoftwareH264Encoder encoder(Width, Height, 15, 300'000, out.Callback());
    const QByteArray picture = MakeNv12(Width, Height, 0);
    try {
        // A 320 x 240 picture needs 320 * 240 * 3 / 2 = 115,200 bytes; one byte less must be
        // refused before anything is encoded.
        encoder.EncodeNv12(QByteArrayView(picture).first(picture.size() - 1), 0);
        FAIL();
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.Parameter(), QStringLiteral("nv12"));
        EXPECT_TRUE(QString::fromStdString(error.what()).startsWith(QStringLiteral("Image NV12 trop petite.")));
    }
    EXPECT_TRUE(out.Frames.isEmpty());
    encoder.EncodeNv12(picture + QByteArray(100, '\x10'), 0);
    EXPECT_EQ(out.Frames.size(), 1) << "longer input is accepted";

    EXPECT_TRUE(encoder.SetBitrate(200'000));
    encoder.Dispose();
    encoder.Dispose();
    // After Dispose a bitrate change only reports false, while encoding throws.
    EXPECT_FALSE(encoder.SetBitrate(200'000));
    EXPECT_THROW(encoder.EncodeNv12(picture, 0), InvalidOperation);
    EXPECT_THROW(SoftwareH264Encoder(Width, Height, 15, 300'000, {}), ArgumentError);
    // 321 is odd, and NV12 stores one chroma pair for two pixels across, so the width must be
    // even.
    EXPECT_THROW(SoftwareH264Encoder(321, Height, 15, 300'000, out.Callback()), ArgumentError);
}

TEST(SoftwareH264Encoder, ChangesTheBitrateWhileRunning)
{
    // Declared before the encoder, which uses it through a handle that doesn't own it.
    FakeOpenH264 library;
    Collector out;
    SoftwareH264Encoder encoder(Width, Height, 15, 300'000, out.Callback(), library.Factory());
    // Nothing below 1 bit/s is handed on (OpenH264 itself wants at least a bit a frame).
    encoder.SetBitrate(0);
    encoder.SetBitrate(-5);
    EXPECT_TRUE(encoder.SetBitrate(120'000));
    // 0 and -5 are both raised to 1. Their return values aren't checked above, because the real
    // library may refuse so low a rate.
    EXPECT_EQ(library.Bitrates, (QList<int>{1, 1, 120'000}));
    encoder.EncodeNv12(MakeNv12(Width, Height, 0), 0);
    EXPECT_EQ(out.Frames.size(), 1);

    library.RefuseBitrate = true;
    EXPECT_FALSE(encoder.SetBitrate(90'000));
    encoder.Dispose();
    EXPECT_TRUE(library.Uninitialized);
    EXPECT_FALSE(encoder.SetBitrate(90'000));
    // The fourth entry is the refused 90,000, which the fake records before refusing. The call
    // after Dispose adds none, so it never reached the library.
    EXPECT_EQ(library.Bitrates.size(), 4);
}

TEST(SoftwareH264Encoder, PutsTheSequenceHeaderBeforeKeyFramesThatLackIt)
{
    FakeOpenH264 library;
    // The fake takes SPS and PPS out of EncodeFrame's output, but EncodeParameterSets still passes
    // through to the library.
    library.StripParameterSets = true;
    Collector out;
    SoftwareH264Encoder encoder(Width, Height, 15, 300'000, out.Callback(), library.Factory());
    encoder.EncodeNv12(MakeNv12(Width, Height, 0), 0);
    encoder.EncodeNv12(MakeNv12(Width, Height, 1), FrameTime);
    ASSERT_EQ(out.Frames.size(), 2);
    // Types 7 and 8 can only have been put back by the encoder, and they must stand before the key
    // picture, type 5.
    EXPECT_EQ(NalTypes(out.Frames[0].Data).mid(0, 3), (QList{7, 8, 5}));
    EXPECT_FALSE(NalTypes(out.Frames[1].Data).contains(7)) << "only key frames get it";

    Decoded decoded;
    for (const EncodedFrame& frame : out.Frames)
        EXPECT_EQ(decoded.Decode(frame.Data), IH264Decoder::Clean);
    EXPECT_EQ(decoded.Pictures.size(), 2);
}

TEST(SoftwareH264Encoder, RetriesARefusedKeyFrameRequest)
{
    FakeOpenH264 library;
    Collector out;
    SoftwareH264Encoder encoder(Width, Height, 15, 300'000, out.Callback(), library.Factory());
    encoder.EncodeNv12(MakeNv12(Width, Height, 0), 0);
    library.RefuseForceIntra = true;
    encoder.RequestKeyFrame();
    encoder.EncodeNv12(MakeNv12(Width, Height, 1), FrameTime);
    // The refused request gives an ordinary picture, not an error, and stays pending for the next
    // one.
    EXPECT_FALSE(out.Frames.last().IsKeyFrame);
    library.RefuseForceIntra = false;
    encoder.EncodeNv12(MakeNv12(Width, Height, 2), 2 * FrameTime);
    EXPECT_TRUE(out.Frames.last().IsKeyFrame);
    encoder.EncodeNv12(MakeNv12(Width, Height, 3), 3 * FrameTime);
    EXPECT_FALSE(out.Frames.last().IsKeyFrame);
    // One refused call and one successful retry. The first picture, a key frame anyway, and the
    // last, with no request pending, make no call.
    EXPECT_EQ(library.ForceIntraCalls, 2);

    // A requested key frame that the rate control dropped comes with the next picture.
    library.SkipPictures = true;
    encoder.RequestKeyFrame();
    const qsizetype before = out.Frames.size();
    // ForceIntraFrame succeeds here but no picture comes out, so the request may count as met only
    // once a key frame has really been delivered.
    encoder.EncodeNv12(MakeNv12(Width, Height, 4), 4 * FrameTime);
    EXPECT_EQ(out.Frames.size(), before);
    library.SkipPictures = false;
    encoder.EncodeNv12(MakeNv12(Width, Height, 5), 5 * FrameTime);
    EXPECT_TRUE(out.Frames.last().IsKeyFrame);
    // Two more calls: one for the dropped picture and one for the picture that replaced it.
    EXPECT_EQ(library.ForceIntraCalls, 4);
}

TEST(SoftwareH264Encoder, ReportsLibraryFailures)
{
    try {
        // A factory that gives a null handle must make the constructor throw, with a message that
        // names the library.
        SoftwareH264Encoder(Width, Height, 15, 300'000, [](const EncodedFrame&) {},
                            [] { return SoftwareH264Encoder::EncoderHandle(nullptr, [](ISVCEncoder*) {}); });
        FAIL();
    } catch (const NotSupportedError& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("OpenH264")));
    }

    FakeOpenH264 library;
    Collector out;
    SoftwareH264Encoder encoder(Width, Height, 15, 300'000, out.Callback(), library.Factory());
    library.FailEncodeWith = cmMallocMemeError;
    try {
        encoder.EncodeNv12(MakeNv12(Width, Height, 0), 0);
        FAIL();
    } catch (const OpenH264Error& error) {
        // The library's result code reaches the caller unchanged, and no frame is called back.
        EXPECT_EQ(error.Code(), cmMallocMemeError);
    }
    EXPECT_TRUE(out.Frames.isEmpty());
}

TEST(OpenH264CameraEncoder, GivesOneUnitPerPictureOrNone)
{
    FakeOpenH264 library;
    OpenH264CameraEncoder encoder(Width, Height, 15, 300'000, library.Factory());
    const QByteArray picture = MakeNv12(Width, Height, 0);
    const auto unit = encoder.Encode(CameraFrame{Width, Height, CameraPixelFormat::Nv12, picture}, 0);
    ASSERT_TRUE(unit);
    EXPECT_TRUE(H264Bitstream::ContainsNal(*unit, 5));

    library.SkipPictures = true;
    // A skipped picture gives no value at all, which the caller can tell apart from an encoded
    // unit.
    EXPECT_EQ(encoder.Encode(CameraFrame{Width, Height, CameraPixelFormat::Nv12, picture}, FrameTime), std::nullopt);
}

TEST(OpenH264CameraEncoder, EncodesI420PicturesAsTheirNv12Twins)
{
    // The same settings and pictures make the same stream, whichever layout came in.
    auto nv12Encoder = CameraEncoders::Create(Width, Height, 15, 300'000);
    auto i420Encoder = CameraEncoders::Create(Width, Height, 15, 300'000);
    for (int i = 0; i < 4; ++i) {
        const QByteArray nv12 = MakeNv12(Width, Height, i);
        const QByteArray i420 = Nv12ToI420(nv12, Width, Height);
        // Both encoders get the request before the same picture; otherwise their streams would
        // differ from there on.
        if (i == 2) {
            nv12Encoder->RequestKeyFrame();
            i420Encoder->RequestKeyFrame();
        }
        const auto a = nv12Encoder->Encode(CameraFrame{Width, Height, CameraPixelFormat::Nv12, nv12}, i * FrameTime);
        const auto b = i420Encoder->Encode(CameraFrame{Width, Height, CameraPixelFormat::I420, i420}, i * FrameTime);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(*a, *b) << i;
        // Key frames fall on picture 0, the first, and on 2, the requested one, for both layouts
        // alike.
        EXPECT_EQ(H264Bitstream::ContainsNal(*a, 5), i == 0 || i == 2) << i;
    }
    EXPECT_TRUE(nv12Encoder->SetBitrate(100'000));
    nv12Encoder->Dispose();
    EXPECT_FALSE(nv12Encoder->SetBitrate(100'000));
    EXPECT_THROW(nv12Encoder->Encode(CameraFrame{Width, Height, CameraPixelFormat::Nv12, MakeNv12(Width, Height, 0)}, 0),
                 InvalidOperation);
}
