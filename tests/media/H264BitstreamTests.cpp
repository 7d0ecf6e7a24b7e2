/*
 * Checks the scanning of Annex B units and the tracking of frame numbers, first with tables of
 * hand-built NAL units and then with a real encoder stream. Bytes gives raw patterns, while SpsOf,
 * MakeSps and MakeSlice write parameter sets and slice headers bit by bit and AnnexB joins them
 * into access units. A continuity case is a list of steps fed in order to one FrameContinuity,
 * because an answer depends on the units accepted before it. The step builders pair each unit with
 * its expected answer, so a row reads as a sequence of frame numbers.
 */
#include "H264Fixtures.h"

#include "media/FrameContinuity.h"
#include "media/H264Bitstream.h"

#include <gtest/gtest.h>

using Ostrel::Media::FrameContinuity;
using Ostrel::Media::H264Bitstream;
using Ostrel::Media::Recording::SpsSize;
using namespace OstrelTest::Media;

namespace {

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

// Takes the size in macroblocks of 16 samples, so SpsOf(40, 30) describes 640x480 and stores 39
// and 29. A log2 value of 0 stands for frame numbers of 4 bits, which wrap at 16.
SpsFields SpsOf(int widthMbs, int heightMbs, int log2MaxFrameNumMinus4 = 0)
{
    SpsFields f;
    f.WidthMbsMinus1 = widthMbs - 1;
    f.HeightMapUnitsMinus1 = heightMbs - 1;
    f.Log2MaxFrameNumMinus4 = log2MaxFrameNumMinus4;
    return f;
}

} // namespace

TEST(H264Bitstream, ContainsNal)
{
    struct Case {
        const char* Name;
        QByteArray Data;
        int Type;
        bool Expected;
    };
    // The type is the low five bits of the header: 0x65 and 0x25 differ in their reference bits
    // but both give 5.
    const Case cases[] = {
        { "empty", {}, 5, false },
        { "start code without header", Bytes({ 0, 0, 1 }), 5, false },
        { "three-byte start code", Bytes({ 0, 0, 1, 0x65 }), 5, true },
        { "four-byte start code", Bytes({ 0, 0, 0, 1, 0x65, 0x88 }), 5, true },
        { "type from the low five bits", Bytes({ 0, 0, 1, 0x25 }), 5, true },
        { "later unit", Bytes({ 0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xce, 0, 0, 1, 0x65, 0x88 }), 5, true },
        { "other types only", Bytes({ 0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x41, 0x9a }), 5, false },
        { "type byte without start code", Bytes({ 0x65, 0x65, 0, 1, 0x65 }), 5, false },
        { "parameter set", Bytes({ 0, 0, 1, 0x67, 0x42 }), 7, true },
        { "ones that start nothing, then a unit", Bytes({ 1, 1, 0, 1, 7, 0, 1, 1, 0, 0, 1, 0x65 }), 5, true },
        { "one zero before the one", Bytes({ 0x41, 0, 1, 0x65, 0x88 }), 5, false },
        { "start code in the last bytes", Bytes({ 0x88, 0x88, 0x88, 0, 0, 1, 0x65 }), 5, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(H264Bitstream::ContainsNal(c.Data, c.Type), c.Expected) << c.Name;
}

TEST(H264Bitstream, TryReadSps)
{
    const QByteArray small = MakeSps(SpsOf(40, 30));
    const QByteArray wide = MakeSps(SpsOf(80, 10));
    // Its 20 by 45 macroblocks are 320x720. The other two sets are 480 and 160 high, so the 720
    // expected below can come from this unit alone, whose type is 0x6f & 0x1f = 15.
    QByteArray subset = MakeSps(SpsOf(20, 45));
    subset[0] = char(0x6f); // subset SPS, same syntax up to the size
    const QByteArray pps = Bytes({ 0x68, 0xce, 0x38, 0x80 });
    const QByteArray slice = MakeSlice(5, 3, 0, 0, 4);
    // Five bytes hold the header, three fixed bytes and one byte of variable-length codes. The
    // width code for 39 needs 11 bits by itself, so reading must run out before the size.
    const QByteArray broken = small.left(5);

    struct Case {
        const char* Name;
        QByteArray Unit;
        bool Found;
        std::optional<SpsSize> Size;
    };
    const Case cases[] = {
        { "no SPS", AnnexB({ pps, slice }), false, std::nullopt },
        { "nothing", {}, false, std::nullopt },
        { "one SPS", AnnexB({ small, pps, slice }), true, SpsSize { 640, 480, 640, 480 } },
        { "three-byte start codes", Bytes({ 0, 0, 1 }) + small + Bytes({ 0, 0, 1 }) + slice, true, SpsSize { 640, 480, 640, 480 } },
        { "largest of each dimension", AnnexB({ small, wide, subset, pps, slice }), true, SpsSize { 1280, 720, 1280, 720 } },
        { "one unreadable", AnnexB({ small, broken, pps }), true, std::nullopt },
        { "SPS last in the unit", AnnexB({ pps, wide }), true, SpsSize { 1280, 160, 1280, 160 } },
    };
    for (const auto& c : cases) {
        // Starts with a value no case expects, so a missing or unreadable SPS passes only if the
        // call resets the result to nullopt.
        std::optional<SpsSize> size = SpsSize { 1, 1, 1, 1 };
        EXPECT_EQ(H264Bitstream::TryReadSps(c.Unit, size), c.Found) << c.Name;
        EXPECT_EQ(size, c.Size) << c.Name;
    }
}

namespace {

// One access unit given to FrameContinuity and what it must answer.
struct Step {
    QList<QByteArray> Nals;
    bool Expected;
};

QByteArray Sps(int log2MaxFrameNumMinus4 = 0)
{
    return MakeSps(SpsOf(4, 3, log2MaxFrameNumMinus4));
}

// The optional arguments stand in the opposite order to those of P: bits come first here, the
// expected answer first there. Idr(0, 17) therefore sets the bit count, as does P(5, true, 17).
Step Idr(std::uint32_t frameNum, int bits = 4, bool expected = true)
{
    return { { MakeSlice(5, 3, 0, frameNum, bits) }, expected };
}

Step P(std::uint32_t frameNum, bool expected = true, int bits = 4)
{
    return { { MakeSlice(1, 2, 0, frameNum, bits) }, expected };
}

// A reference value of 0 marks a picture that later ones do not refer to, so the next picture may
// carry the same frame number.
Step NonReference(std::uint32_t frameNum, bool expected = true)
{
    return { { MakeSlice(1, 0, 0, frameNum, 4) }, expected };
}

// The SPS goes in front because it tells how many bits the frame number has. The log2 value must
// match the slices: 0 goes with 4 bits, 12 with 16 and 13 with 17.
Step WithSps(Step step, int log2MaxFrameNumMinus4 = 0)
{
    step.Nals.prepend(Sps(log2MaxFrameNumMinus4));
    return step;
}

struct ContinuityCase {
    const char* Name;
    QList<Step> Steps;
};

QList<Step> CountedRound()
{
    QList<Step> steps { WithSps(Idr(0)) };
    // The last round gives 16 % 16 = 0 after 15, which is the wrap of a 4-bit number.
    for (std::uint32_t n = 1; n <= 16; ++n)
        steps.append(P(n % 16));
    return steps;
}

} // namespace

TEST(FrameContinuity, FollowsFrameNumbers)
{
    SpsFields scaling = SpsOf(4, 3);
    scaling.Profile = 100;
    scaling.ScalingLists = { { -8 } };
    const QByteArray scalingSps = MakeSps(scaling);

    // A refused number still becomes the new base: after 0, the 2 is refused and the 3 accepted.
    // Non-reference pictures do not move the base, so 5, 6 (non-reference), 7 fails because 6 was
    // still due.
    const ContinuityCase cases[] = {
        { "no SPS seen yet", { Idr(0), P(5), P(9) } },
        { "counts round through zero", CountedRound() },
        { "a missing picture", { WithSps(Idr(0)), P(2, false), P(3) } },
        { "a repeated picture", { WithSps(Idr(0)), P(1), P(1, false) } },
        { "non-reference pictures keep the count", {
            WithSps(Idr(0)), P(1), P(2), P(3), NonReference(4), NonReference(4), P(4), P(5), NonReference(6), P(7, false) } },
        { "IDR restarts without a check", { WithSps(Idr(0)), P(1), Idr(9), P(10) } },
        { "after an SPS only an IDR restarts checking", { WithSps(Idr(0)), P(1), WithSps(P(7)), P(3), Idr(0), P(2, false) } },
        { "further slices of a picture are not checked", {
            WithSps(Idr(0)), { { MakeSlice(1, 2, 0, 1, 4), MakeSlice(1, 2, 12, 1, 4), MakeSlice(1, 2, 30, 9, 4) }, true }, P(2) } },
        { "every unit of an access unit is examined", { WithSps(Idr(0)), { { MakeSlice(1, 2, 0, 3, 4), MakeSlice(1, 2, 0, 4, 4) }, false }, P(5) } },
        { "scaling matrices switch checking off", { { { scalingSps, MakeSlice(5, 3, 0, 0, 4) }, true }, P(5), P(11) } },
        { "too long a frame number switches checking off", { WithSps(Idr(0, 17), 13), P(5, true, 17), P(11, true, 17) } },
        { "longest frame number", { WithSps(Idr(65535, 16), 12), P(0, true, 16), P(2, false, 16) } },
        { "slice header cut short", { WithSps(Idr(0)), { { Bytes({ 0x41, 0x80 }) }, true }, P(1) } },
        { "emulation prevention inside the slice header", { WithSps({ { MakeSlice(5, 3, 0, 0, 4, 8388607) }, true }),
            { { MakeSlice(1, 2, 0, 1, 4, 8388607) }, true }, { { MakeSlice(1, 2, 0, 3, 4, 8388607) }, false } } },
    };
    // Confirms that the last case really holds an inserted 3. It falls just before the byte with
    // the first three frame number bits, so a reader that kept it would see 6 instead of 1.
    ASSERT_TRUE(MakeSlice(1, 2, 0, 1, 4, 8388607).contains(QByteArray("\0\0\3", 3)));
    for (const auto& c : cases) {
        FrameContinuity continuity;
        for (int i = 0; i < c.Steps.size(); ++i)
            EXPECT_EQ(continuity.Accept(AnnexB(c.Steps[i].Nals)), c.Steps[i].Expected) << c.Name << ", step " << i;
    }
}

TEST(FrameContinuity, ThreeByteStartCodesAndTrailingZeros)
{
    FrameContinuity continuity;
    const QByteArray three = Bytes({ 0, 0, 1 });
    EXPECT_TRUE(continuity.Accept(three + Sps() + three + MakeSlice(5, 3, 0, 0, 4) + Bytes({ 0, 0 })));
    EXPECT_TRUE(continuity.Accept(three + MakeSlice(1, 2, 0, 1, 4)));
    // The refusal proves that the SPS and slices were read. Had the three-byte start codes been
    // missed, checking would never have begun and everything would be accepted.
    EXPECT_FALSE(continuity.Accept(three + MakeSlice(1, 2, 0, 3, 4)));
}

TEST(FrameContinuity, EncoderStreamWithALostPicture)
{
    auto options = Options(64, 48, 12);
    options.ForcedIdr = { 8 };
    const auto stream = MustEncode(options);
    FrameContinuity whole;
    for (const QByteArray& unit : stream.AccessUnits)
        EXPECT_TRUE(whole.Accept(unit));

    FrameContinuity lossy;
    for (int i = 0; i < stream.AccessUnits.size(); ++i) {
        if (i == 4)
            continue; // lost in transit
        // Unit 5 is refused for the gap left by unit 4, then becomes the new base, so 6 and 7 pass
        // and the IDR at 8 restarts the count.
        EXPECT_EQ(lossy.Accept(stream.AccessUnits[i]), i != 5) << i;
        EXPECT_EQ(H264Bitstream::ContainsNal(stream.AccessUnits[i], 5), i == 0 || i == 8) << i;
    }
}
