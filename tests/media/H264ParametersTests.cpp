/*
 * Feeds hand-built and encoder-made SPS units to H264Parameters and compares the picture size it
 * reads with the size worked out from the fields. Each table entry starts from a 1920 x 1088 coded
 * picture and changes a few fields that move or rescale the values behind them, since one misread
 * bit shifts everything up to the cropping. Units that are cut short or that declare impossible
 * sizes have to give no value instead of a wrong one. The last test covers the comparison of
 * parameter sets.
 */
#include "H264Fixtures.h"

#include "media/Recording/H264Parameters.h"

#include <gtest/gtest.h>

using Ostrel::Media::Recording::H264Parameters;
using Ostrel::Media::Recording::SpsSize;
using namespace OstrelTest::Media;

namespace {

// The coded size is (119 + 1) * 16 = 1920 by (67 + 1) * 16 = 1088. With 4:2:0 frames a vertical
// crop unit is two rows, so CropBottom 4 removes 8 rows and leaves 1080. Cases that change the
// chroma format or field coding change that unit as well, and with it what the inherited 4
// removes.
SpsFields Full1080(int profile)
{
    SpsFields f;
    f.Profile = profile;
    f.WidthMbsMinus1 = 119;
    f.HeightMapUnitsMinus1 = 67;
    f.CropBottom = 4;
    return f;
}

// A scaling list stores differences from a running value that begins at 8, so a single 8 followed
// by zeros gives 16 throughout. The count must be at least 1, because the first element is written
// unconditionally.
QList<int> FlatDeltas(int count)
{
    QList<int> deltas(count, 0);
    deltas[0] = 8; // 8 -> 16, then unchanged
    return deltas;
}

} // namespace

// An empty Expected means that the reader must refuse the unit.
struct SpsCase {
    const char* Name;
    SpsFields Fields;
    std::optional<SpsSize> Expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SpsCase. It makes failures show the case name.
void PrintTo(const SpsCase& c, std::ostream* os)
{
    *os << c.Name;
}

class SpsSizes : public ::testing::TestWithParam<SpsCase> {};

TEST_P(SpsSizes, ReadUpToTheCroppingFields)
{
    const auto& c = GetParam();
    EXPECT_EQ(H264Parameters::ReadSize(MakeSps(c.Fields)), c.Expected);
}

const SpsCase SpsCases[] = {
    { "Baseline1080", Full1080(66), SpsSize { 1920, 1080, 1920, 1088 } },
    { "High1080", Full1080(100), SpsSize { 1920, 1080, 1920, 1088 } },
    { "HighWithScalingLists", [] {
        // Only profiles such as 100 carry chroma format and scaling matrix fields. A list read
        // with the wrong length would shift the size fields that follow.
        auto f = Full1080(100);
        // a 4x4 list that ends early (next scale 0), a full 4x4 one, an 8x8 one
        f.ScalingLists = { { -8 }, FlatDeltas(16), {}, {}, {}, {}, FlatDeltas(64) };
        return f; }(), SpsSize { 1920, 1080, 1920, 1088 } },
    { "High444WithTwelveScalingLists", [] {
        // In 4:4:4 a crop unit is one sample each way, so 8 rows and 3 columns give 1080 and 1917.
        // This format also has twelve list flags instead of eight.
        auto f = Full1080(244);
        f.ChromaFormat = 3;
        f.ScalingListCount = 12;
        f.ScalingLists = { {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, FlatDeltas(64) };
        f.CropBottom = 8;
        f.CropRight = 3;
        return f; }(), SpsSize { 1917, 1080, 1920, 1088 } },
    { "SeparateColourPlanes", [] {
        // Separately coded planes are cropped in single samples, like monochrome: 1920 - 1 = 1919,
        // and the inherited CropBottom takes 4 rows, 1088 - 4 = 1084.
        auto f = Full1080(244);
        f.ChromaFormat = 3;
        f.SeparateColourPlane = true;
        f.CropRight = 1;
        return f; }(), SpsSize { 1919, 1084, 1920, 1088 } },
    { "Monochrome", [] {
        auto f = Full1080(100);
        f.ChromaFormat = 0;
        f.CropLeft = 3;
        return f; }(), SpsSize { 1917, 1084, 1920, 1088 } },
    { "Interlaced", [] {
        // Map units now count field rows: 34 * 2 * 16 = 1088. The vertical crop unit doubles to
        // four rows, so 2 * 4 = 8 rows go.
        auto f = Full1080(77);
        f.FrameMbsOnly = false;
        f.HeightMapUnitsMinus1 = 33;
        f.CropBottom = 2;
        return f; }(), SpsSize { 1920, 1080, 1920, 1088 } },
    { "PicOrderType0", [] {
        auto f = Full1080(66);
        f.PocType = 0;
        return f; }(), SpsSize { 1920, 1080, 1920, 1088 } },
    { "PicOrderType1WithCycle", [] {
        // The cycle writes its length and then that many signed offsets, which the reader must
        // step over one by one to reach the size.
        auto f = Full1080(66);
        f.PocType = 1;
        f.PocCycle = { 1, -2, 300 };
        return f; }(), SpsSize { 1920, 1080, 1920, 1088 } },
    { "WidestCodedPicture", [] {
        // 1024 * 16 = 16384 is the largest width accepted here; the next case, at 1025 * 16 =
        // 16400, is refused.
        auto f = Full1080(66);
        f.WidthMbsMinus1 = 1023;
        f.CropBottom = 0;
        return f; }(), SpsSize { 16384, 1088, 16384, 1088 } },
    { "CodedWidthTooLarge", [] {
        auto f = Full1080(66);
        f.WidthMbsMinus1 = 1024;
        return f; }(), std::nullopt },
    { "CodedHeightTooLarge", [] {
        // 513 map units * 2 * 16 = 16416 rows, past the same bound. Ignoring the field flag would
        // give 8208 and let it through.
        auto f = Full1080(66);
        f.FrameMbsOnly = false;
        f.HeightMapUnitsMinus1 = 512;
        return f; }(), std::nullopt },
    { "CropRemovesTheWholeWidth", [] {
        // Four macroblocks are 64 samples wide, and (16 + 16) * 2 = 64 removes them all; a width
        // of zero counts as invalid.
        auto f = Full1080(66);
        f.WidthMbsMinus1 = 3;
        f.CropLeft = 16;
        f.CropRight = 16;
        return f; }(), std::nullopt },
    { "CropBeyondTheHeight", [] {
        auto f = Full1080(66);
        f.CropTop = 600;
        return f; }(), std::nullopt },
    { "HugeCropValues", [] {
        // Doubling or adding these values overflows 32 bits, so a wrapped result could look like a
        // small, valid crop.
        auto f = Full1080(66);
        f.CropLeft = 2147483647;
        f.CropRight = 2147483647;
        return f; }(), std::nullopt },
};

INSTANTIATE_TEST_SUITE_P(Fields, SpsSizes, ::testing::ValuesIn(SpsCases),
    [](const auto& info) { return std::string(info.param.Name); });

// The same fields are read with and without the inserted 03 bytes, and both must give the same
// size.
TEST(H264Parameters, EmulationPreventionBytesAreDropped)
{
    auto f = Full1080(66);
    f.Level = 0;
    f.SpsId = 64; // 00 00 02 after profile and level: an 03 must go in
    f.PocType = 0;
    // The code for this value is 23 zeros, a 1 and 23 more zeros, which yields whole zero bytes in
    // the middle of the unit.
    f.PocLsbMinus4 = (1u << 23) - 1; // a long run of zero bits
    const QByteArray withPrevention = MakeSps(f);
    ASSERT_TRUE(withPrevention.contains(QByteArray("\0\0\3", 3)));
    const QByteArray raw = QByteArray(1, '\x67') + SpsRbsp(f);
    // If the raw form happened to hold 00 00 03, the reader would drop a data byte and the second
    // comparison would mean nothing.
    ASSERT_FALSE(raw.contains(QByteArray("\0\0\3", 3)));
    const SpsSize expected { 1920, 1080, 1920, 1088 };
    EXPECT_EQ(H264Parameters::ReadSize(withPrevention), expected);
    EXPECT_EQ(H264Parameters::ReadSize(raw), expected);
}

TEST(H264Parameters, DamagedUnitsGiveNothing)
{
    // The longest prefix tried below lacks two bytes, since the last byte alone can hold nothing
    // but the VUI flag and trailing bits.
    const QByteArray sps = MakeSps(Full1080(100));
    EXPECT_EQ(H264Parameters::ReadSize(sps.left(3)), std::nullopt);
    EXPECT_EQ(H264Parameters::ReadSize(QByteArrayView()), std::nullopt);
    // cut inside the size fields
    for (qsizetype length = 4; length < sps.size() - 1; ++length)
        EXPECT_EQ(H264Parameters::ReadSize(sps.left(length)), std::nullopt) << length;
    // 32 zero bits where seq_parameter_set_id begins
    EXPECT_EQ(H264Parameters::ReadSize(QByteArray("\x67\x42\x00\x1e\x00\x00\x00\x00\x80\xff", 10)), std::nullopt);
}

TEST(H264Parameters, EncoderParameterSetsAreRead)
{
    const std::pair<int, int> sizes[] = { { 100, 58 }, { 64, 48 }, { 1366, 768 } };
    for (const auto& [width, height] : sizes) {
        const auto stream = MustEncode(Options(width, height, 1));
        QByteArray sps;
        for (const QByteArray& nal : SplitNals(stream.AccessUnits[0]))
            if (NalType(nal) == 7)
                sps = nal;
        ASSERT_FALSE(sps.isEmpty());
        const auto size = H264Parameters::ReadSize(sps);
        ASSERT_TRUE(size.has_value()) << width;
        // The coded size is rounded up to whole macroblocks: 100 x 58 becomes 112 x 64, 1366 x 768
        // becomes 1376 x 768, and 64 x 48 stays.
        EXPECT_EQ(*size, (SpsSize { width, height, (width + 15) / 16 * 16, (height + 15) / 16 * 16 }));
        EXPECT_EQ(H264Parameters::ReadDimensions(sps), (std::pair { width, height }));
    }
    EXPECT_EQ(H264Parameters::ReadDimensions(QByteArray("\x67\x42\x00", 3)), std::nullopt);
}

TEST(H264Parameters, SameAsComparesOnlyTheParameterSets)
{
    // The explicit length keeps the bytes after the embedded zero, where a plain C string would
    // end.
    const QByteArray sps("\x67\x42\x00\x1e", 4);
    const QByteArray pps("\x68\xce", 2);
    const H264Parameters a { sps, pps, 640, 480 };
    // The bytes are copied into a separate buffer, so equality here cannot rest on shared storage.
    const H264Parameters resized { QByteArray(sps.constData(), sps.size()), pps, 1280, 720 };
    const H264Parameters otherPps { sps, QByteArray("\x68\xcf", 2), 640, 480 };
    const H264Parameters longerSps { sps + QByteArray(1, '\0'), pps, 640, 480 };
    EXPECT_TRUE(a.SameAs(&resized));
    EXPECT_FALSE(a == resized);
    EXPECT_FALSE(a.SameAs(&otherPps));
    EXPECT_FALSE(a.SameAs(&longerSps));
    EXPECT_FALSE(a.SameAs(nullptr));
    EXPECT_TRUE(a == H264Parameters(a));
}
