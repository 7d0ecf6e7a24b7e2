#include "H264Fixtures.h"

#include "media/H264Decoder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Ostrel::Media;
using namespace OstrelTest::Media;

namespace {

// One access unit of about a hundred bytes: an SPS of the given size in
// macroblocks, a PPS and the start of an IDR slice.
QByteArray UnitDeclaring(int widthMbs, int heightMbs)
{
    SpsFields sps;
    sps.Level = 51;
    sps.WidthMbsMinus1 = widthMbs - 1;
    sps.HeightMapUnitsMinus1 = heightMbs - 1;
    const QByteArray pps = BitWriter()
                               .Ue(0).Ue(0).Bits(0, 1).Bits(0, 1).Ue(0).Ue(0).Ue(0).Bits(0, 1).Bits(0, 2)
                               .Se(0).Se(0).Se(0).Bits(1, 1).Bits(0, 1).Bits(0, 1)
                               .Trailing()
                               .Bytes();
    // first_mb 0, slice type I, PPS 0, frame_num 0 (4 bits), idr_pic_id 0,
    // no marking flags, qp delta 0, deblocking off; then a few macroblocks' worth of bits.
    BitWriter slice;
    slice.Ue(0).Ue(7).Ue(0).Bits(0, 4).Ue(0).Bits(0, 1).Bits(0, 1).Se(0).Ue(1);
    for (int i = 0; i < 40; ++i)
        slice.Bits(0xA5, 8);
    slice.Trailing();
    return AnnexB({ MakeSps(sps), MakeNal(3, 8, pps), MakeNal(3, 5, slice.Bytes()) });
}

} // namespace

TEST(HostileStreams, AnOversizedPictureFailsFastWithBoundedMemory)
{
    // 16000 x 16000: far beyond the limits; without a limit in the decoder
    // its buffers alone take over a gigabyte.
    const QByteArray unit = UnitDeclaring(1000, 1000);
    ASSERT_LT(unit.size(), 200);
    const auto cost = OstrelTest::RunInChild([&unit] {
        auto decoder = H264Decoders::Create();
        const int outcome = decoder->Decode(unit, 0, true, [](qsizetype n) { return QByteArray(n, '\0'); },
                                            [](const DecodedImage&) {});
        return outcome == IH264Decoder::Failed ? 0 : 10 + outcome;
    });
    ASSERT_TRUE(cost.Exited) << cost.Text().toStdString();
    EXPECT_EQ(cost.ExitCode, 0) << "the unit is refused: " << cost.Text().toStdString();
    EXPECT_LT(cost.PeakGrowthKiB, 50 * 1024) << cost.Text().toStdString();
    EXPECT_LT(cost.Elapsed, std::chrono::seconds(20)) << cost.Text().toStdString();
}

TEST(HostileStreams, APictureWithinTheLimitsStillDecodes)
{
    // The same crafted unit at 64 x 48 is taken (its slice data is junk, so
    // any outcome but a crash will do); the limit changes nothing below it.
    const QByteArray unit = UnitDeclaring(4, 3);
    auto decoder = H264Decoders::Create();
    EXPECT_NO_THROW(decoder->Decode(unit, 0, true, [](qsizetype n) { return QByteArray(n, '\0'); },
                                    [](const DecodedImage&) {}));
}
