/*
 * Checks a writer that turns H.264 Annex B access units with 90 kHz timestamps into a fragmented
 * MP4. Expected bytes are built by Be, Box and ExpectedInit, while Boxes and Fragments parse the
 * output back for tests that look only at timing, flags or offsets. A Recording ties one writer to
 * a buffer in memory. The tests follow the writer's life: the first usable key frame emits the
 * init segment, samples are held until a fragment is cut, and Finish or a change of parameter sets
 * writes out the rest. The last test has ffprobe decode a real encoded stream.
 */
#include "H264Fixtures.h"

#include "client/TraceCapture.h"
#include "common/Errors.h"
#include "media/Recording/FragmentedMp4Writer.h"

#include <QBuffer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Ostrel::Media::Recording::FragmentedMp4Writer;
using Ostrel::Media::Recording::WriteOutcome;
using namespace OstrelTest::Media;

namespace {

// Big-endian bytes, built independently of the writer's own box code.
struct Be {
    // Each call appends and returns the same object, so a box reads as one chain of fields in file
    // order.
    QByteArray b;
    // The cast keeps only the low byte, which is why u16 can pass its whole value for the second
    // byte.
    Be& u8(int v) { b.append(char(v)); return *this; }
    Be& u16(int v) { return u8(v >> 8).u8(v); }
    Be& u32(std::uint32_t v) { return u16(int(v >> 16)).u16(int(v & 0xFFFF)); }
    Be& u64(std::uint64_t v) { return u32(std::uint32_t(v >> 32)).u32(std::uint32_t(v)); }
    Be& zeros(int n) { b.append(n, '\0'); return *this; }
    Be& raw(QByteArrayView v) { b.append(v); return *this; }
    // The identity transform: 1.0 is 0x10000 in the 16.16 entries and 0x40000000 in the last one,
    // which is 2.30 fixed point. Nine words, 36 bytes.
    Be& matrix() { return u32(0x10000).u32(0).u32(0).u32(0).u32(0x10000).u32(0).u32(0).u32(0).u32(0x40000000); }
};

// The size field counts its own four bytes and the type's four, so an empty box has size 8. Type
// must be exactly four characters.
QByteArray Box(const char* type, const QByteArray& content)
{
    return Be().u32(std::uint32_t(content.size() + 8)).raw(type).raw(content).b;
}

const QByteArray Sps = MakeSps(SpsFields{}); // 64x48 Baseline
const QByteArray Pps = QByteArray::fromHex("68ce3880");
const QByteArray Idr = QByteArray::fromHex("65888421");
const QByteArray PSlice = QByteArray::fromHex("419a02");

// Only the IDR is expected in the stored sample; the delimiter and the parameter sets are left out
// of it, the latter because avcC carries them.
QByteArray KeyUnit(const QByteArray& sps = Sps, const QByteArray& pps = Pps)
{
    // A delimiter, 4-byte and 3-byte start codes mixed.
    return QByteArray::fromHex("0000000109f0") + AnnexB({ sps, pps }) + QByteArray::fromHex("000001") + Idr;
}
QByteArray PUnit() { return AnnexB({ PSlice }); }

// The MP4 form of an access unit: each NAL unit has a 4-byte length in place of its start code.
// The three bytes of PSlice become seven.
QByteArray Sample(const QList<QByteArray>& nals)
{
    Be out;
    for (const QByteArray& nal : nals)
        out.u32(std::uint32_t(nal.size())).raw(nal);
    return out.b;
}

struct Box_ {
    QByteArray Type;
    // Counted from the start of the array given to Boxes, so it is a file offset only for
    // top-level boxes.
    qsizetype Start = 0; // of the header
    QByteArray Body;
};

// Each byte is widened to unsigned before the shift, so values of 0x80 and above don't spill into
// the sign. There is no bounds check: four bytes must exist at the offset.
std::uint32_t U32(const QByteArray& b, qsizetype at)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(b.constData()) + at;
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Splits one level only; nested boxes are reached by calling it again on a Body. A negative end
// means the whole array.
QList<Box_> Boxes(const QByteArray& b, qsizetype from = 0, qsizetype to = -1)
{
    if (to < 0)
        to = b.size();
    QList<Box_> out;
    for (qsizetype at = from; at + 8 <= to;) {
        const std::uint32_t size = U32(b, at);
        EXPECT_GE(size, 8u);
        EXPECT_LE(at + size, to);
        // A size below 8 would never move past the header, and one beyond the end would read
        // outside the parent. Either is recorded as a failure and ends the walk with the boxes
        // found so far.
        if (size < 8 || at + qsizetype(size) > to)
            break;
        out.append({ b.mid(at + 4, 4), at, b.mid(at + 8, size - 8) });
        at += size;
    }
    return out;
}

// One moof with the mdat after it. The three lists run in parallel, one entry per sample, and
// DataOffset is counted from MoofStart.
struct Fragment {
    std::uint32_t Sequence = 0;
    std::uint64_t BaseTime = 0;
    QList<std::uint32_t> Durations;
    QList<std::uint32_t> Sizes;
    QList<std::uint32_t> Flags;
    qsizetype MoofStart = 0;
    std::uint32_t DataOffset = 0;
    qsizetype MdatBodyStart = 0;
};

QList<Fragment> Fragments(const QByteArray& file)
{
    QList<Fragment> out;
    for (const Box_& top : Boxes(file)) {
        if (top.Type == "moof") {
            Fragment f;
            f.MoofStart = top.Start;
            for (const Box_& child : Boxes(top.Body)) {
                // Offset 4 skips the version and flags word that opens each of the boxes read
                // here.
                if (child.Type == "mfhd")
                    f.Sequence = U32(child.Body, 4);
                if (child.Type != "traf")
                    continue;
                for (const Box_& t : Boxes(child.Body)) {
                    // The base time is read as 64 bits, high word first, which is the version 1
                    // layout of tfdt.
                    if (t.Type == "tfdt")
                        f.BaseTime = (std::uint64_t(U32(t.Body, 4)) << 32) | U32(t.Body, 8);
                    if (t.Type == "trun") {
                        const std::uint32_t count = U32(t.Body, 4);
                        f.DataOffset = U32(t.Body, 8);
                        // Assumes that a sample entry is duration, size and flags, 12 bytes in
                        // all, starting at offset 12. The second sample is thus at 24, 28 and 32.
                        // A trun with other optional fields would be misread.
                        for (std::uint32_t i = 0; i < count; ++i) {
                            f.Durations.append(U32(t.Body, 12 + 12 * i));
                            f.Sizes.append(U32(t.Body, 16 + 12 * i));
                            f.Flags.append(U32(t.Body, 20 + 12 * i));
                        }
                    }
                }
            }
            out.append(f);
        } else if (top.Type == "mdat" && !out.isEmpty()) {
            // The mdat belongs to the latest moof. Adding 8 skips its header and gives the file
            // offset of the first sample byte.
            out.last().MdatBodyStart = top.Start + 8;
        }
    }
    return out;
}

// Member order matters: the buffer points at bytes and the writer refers to the buffer, so each is
// built after what it uses and destroyed before it. The buffer is opened only after the writer
// exists, but before the first Write.
struct Recording {
    QByteArray bytes;
    QBuffer buffer{ &bytes };
    FragmentedMp4Writer writer{ buffer };
    Recording() { buffer.open(QIODevice::WriteOnly); }
};

// The init segment for one video track, spelled out field by field. Durations are 0 and the sample
// tables empty, since the samples come later in fragments.
QByteArray ExpectedInit(const QByteArray& sps, const QByteArray& pps, int width, int height)
{
    // 8 header bytes, brand, version and four compatible brands of 4 bytes each: 32 in all.
    const QByteArray ftyp = Box("ftyp", Be().raw("isom").u32(512).raw("isomiso6avc1mp41").b);
    const QByteArray mvhd = Box("mvhd", Be().u32(0).u32(0).u32(0).u32(1000).u32(0).u32(0x10000).u16(0x100)
                                            .zeros(10).matrix().zeros(24).u32(2).b);
    // Width and height are 16.16 fixed point here, so 64 becomes 0x400000, while avc1 below stores
    // plain 16-bit pixels.
    const QByteArray tkhd = Box("tkhd", Be().u32(3).u32(0).u32(0).u32(1).u32(0).u32(0).zeros(8)
                                            .u16(0).u16(0).u16(0).u16(0).matrix()
                                            .u32(std::uint32_t(width) << 16).u32(std::uint32_t(height) << 16).b);
    // The media clock is 90000 ticks per second, the unit of the timestamps passed to Write, so
    // tick differences are stored unscaled. The movie header above uses 1000.
    const QByteArray mdhd = Box("mdhd", Be().u32(0).u32(0).u32(0).u32(90000).u32(0).u16(0x55C4).u16(0).b);
    const QByteArray hdlr = Box("hdlr", Be().u32(0).u32(0).raw("vide").zeros(12).raw("Tavrin").zeros(1).b);
    const QByteArray vmhd = Box("vmhd", Be().u32(1).zeros(8).b);
    const QByteArray dinf = Box("dinf", Box("dref", Be().u32(0).u32(1).raw(Box("url ", Be().u32(1).b)).b));
    // Profile, compatibility and level are copied from bytes 1 to 3 of the SPS. The low two bits
    // of 0xFF announce 4-byte NAL lengths, which must agree with Sample, and the low bits of 0xE1
    // a single SPS.
    const QByteArray avcC = Box("avcC", Be().u8(1).u8(sps[1]).u8(sps[2]).u8(sps[3]).u8(0xFF).u8(0xE1)
                                            .u16(int(sps.size())).raw(sps).u8(1).u16(int(pps.size())).raw(pps).b);
    const QByteArray avc1 = Box("avc1", Be().zeros(6).u16(1).zeros(16).u16(width).u16(height).u32(0x480000)
                                            .u32(0x480000).u32(0).u16(1).zeros(32).u16(0x18).u16(0xFFFF).raw(avcC).b);
    const QByteArray stsd = Box("stsd", Be().u32(0).u32(1).raw(avc1).b);
    const QByteArray empty = Be().u32(0).u32(0).b;
    // stsz has one word more than the other empty tables, a common sample size ahead of the count.
    const QByteArray stbl = Box("stbl", stsd + Box("stts", empty) + Box("stsc", empty) + Box("stco", empty)
                                            + Box("stsz", Be().u32(0).u32(0).u32(0).b));
    const QByteArray minf = Box("minf", vmhd + dinf + stbl);
    const QByteArray trak = Box("trak", tkhd + Box("mdia", mdhd + hdlr + minf));
    // The mvex box tells a reader to expect fragments. Its default duration, size and flags are 0,
    // so each trun has to give these for its samples.
    const QByteArray mvex = Box("mvex", Box("trex", Be().u32(0).u32(1).u32(1).u32(0).u32(0).u32(0).b));
    return ftyp + Box("moov", mvhd + trak + mvex);
}

} // namespace

TEST(FragmentedMp4Writer, FirstKeyFrameEmitsExactlyTheInitSegment)
{
    Recording r;
    // The first frame's sample is held back, since its duration is known only when the next
    // timestamp arrives. The output is therefore the init segment and nothing else.
    EXPECT_EQ(r.writer.Write(KeyUnit(), 1000), WriteOutcome::Accepted);

    EXPECT_EQ(r.bytes, ExpectedInit(Sps, Pps, 64, 48));
    EXPECT_EQ(U32(r.bytes, 0), 32u); // ftyp
    // Well-known fixed sizes of the version-0 boxes.
    const QList<Box_> moov = Boxes(Boxes(r.bytes)[1].Body);
    ASSERT_EQ(moov.size(), 3);
    EXPECT_EQ(moov[0].Body.size() + 8, 108); // mvhd
    EXPECT_EQ(Boxes(moov[1].Body)[0].Body.size() + 8, 92); // tkhd
    EXPECT_EQ(r.writer.BytesWritten(), r.bytes.size());
    ASSERT_TRUE(r.writer.Parameters().has_value());
    EXPECT_EQ(r.writer.Parameters()->Width, 64);
    EXPECT_EQ(r.writer.Parameters()->Height, 48);
}

// Pins down the whole layout of a moof and mdat pair, so the looser tests can rely on the offsets
// that Fragments reads.
TEST(FragmentedMp4Writer, FragmentOfTwoSamplesHasExactBytes)
{
    Recording r;
    ASSERT_EQ(r.writer.Write(KeyUnit(), 1000), WriteOutcome::Accepted);
    const qsizetype initSize = r.bytes.size();
    ASSERT_EQ(r.writer.Write(PUnit(), 4000), WriteOutcome::Accepted);
    EXPECT_EQ(r.bytes.size(), initSize); // held until a key frame, 2 s or Finish
    r.writer.Finish();

    const QByteArray s1 = Sample({ Idr });
    const QByteArray s2 = Sample({ PSlice });
    const QByteArray mfhd = Box("mfhd", Be().u32(0).u32(1).b);
    const QByteArray tfhd = Box("tfhd", Be().u32(0x20000).u32(1).b);
    // Base times start at 0 although the first timestamp was 1000: the recording's clock is
    // relative to its first frame.
    const QByteArray tfdt = Box("tfdt", Be().u32(0x01000000).u64(0).b);
    // moof: 8 + mfhd 16 + traf (8 + tfhd 16 + tfdt 20 + trun 44) = 112; data at 120.
    const QByteArray trun = Box("trun", Be().u32(0x701).u32(2).u32(120)
                                            .u32(3000).u32(std::uint32_t(s1.size())).u32(0x02000000)
                                            .u32(3000).u32(std::uint32_t(s2.size())).u32(0x01010000).b);
    // The first duration is 4000 - 1000. The second sample has no successor, so Finish closes it
    // with 3000 ticks.
    const QByteArray expected = Box("moof", mfhd + Box("traf", tfhd + tfdt + trun)) + Box("mdat", s1 + s2);
    EXPECT_EQ(r.bytes.mid(initSize).toHex(), expected.toHex());
    EXPECT_EQ(r.writer.BytesWritten(), r.bytes.size());
    // 6000 ticks at 90000 per second are 66,666,666.67 ns, and the fraction is dropped.
    EXPECT_EQ(r.writer.Duration(), std::chrono::nanoseconds(66666666)); // 6000 ticks
}

TEST(FragmentedMp4Writer, FramesBeforeAStartingKeyFrameLeaveNoBytes)
{
    struct Case {
        const char* Name;
        QByteArray Unit;
    };
    // 1025 macroblocks of 16 pixels make a width of 16400, which the writer treats as unreadable.
    SpsFields tooWide;
    tooWide.WidthMbsMinus1 = 1024;
    const Case cases[] = {
        { "P slice", PUnit() },
        { "IDR alone", AnnexB({ Idr }) },
        { "IDR with SPS only", AnnexB({ Sps, Idr }) },
        { "IDR with PPS only", AnnexB({ Pps, Idr }) },
        { "SPS and PPS only", AnnexB({ Sps, Pps }) },
        { "P slice with SPS and PPS", AnnexB({ Sps, Pps, PSlice }) },
        { "IDR with an unreadable SPS", KeyUnit(MakeSps(tooWide)) },
        { "no start code", Idr },
        { "empty", {} },
    };
    // A new Recording per case keeps parameter sets seen in one case from helping the next one
    // start. Finish on a writer that never started must also write nothing.
    for (const Case& c : cases) {
        Recording r;
        EXPECT_EQ(r.writer.Write(c.Unit, 0), WriteOutcome::NotStarted) << c.Name;
        r.writer.Finish();
        EXPECT_TRUE(r.bytes.isEmpty()) << c.Name;
        EXPECT_EQ(r.writer.BytesWritten(), 0) << c.Name;
    }
}

TEST(FragmentedMp4Writer, ParameterOnlyUnitsAfterTheStartAreAccepted)
{
    Recording r;
    r.writer.Write(KeyUnit(), 0);
    const qsizetype size = r.bytes.size();
    // Without a slice there is nothing to store, yet the result is Accepted: the repeated sets
    // equal those in use, so they are no change either.
    EXPECT_EQ(r.writer.Write(AnnexB({ Sps, Pps }), 3000), WriteOutcome::Accepted);
    EXPECT_EQ(r.writer.Write(QByteArray::fromHex("0000000109f0"), 3000), WriteOutcome::Accepted);
    EXPECT_EQ(r.bytes.size(), size);
    r.writer.Finish();
    // The parameter-only units took no part in the timing: one sample of 3000.
    const QList<Fragment> f = Fragments(r.bytes);
    ASSERT_EQ(f.size(), 1);
    EXPECT_EQ(f[0].Durations, QList<std::uint32_t>{ 3000 });
}

// A duration is the difference of two 32-bit timestamps, taken modulo 2^32 and kept between 1 and
// 5,400,000 ticks, which is one minute.
TEST(FragmentedMp4Writer, SampleDurationsFromTimestamps)
{
    struct Case {
        std::uint32_t Previous;
        std::uint32_t Next;
        std::uint32_t Duration;
    };
    // From 0xFFFFF000 to 0xBB8 the clock wraps: 4096 ticks up to the wrap and 3000 after it give
    // 7096. One tick backwards looks like a jump of 2^32 - 1 and meets the upper limit, while
    // equal timestamps give 1.
    const Case cases[] = {
        { 1000, 4000, 3000 },
        { 5, 5, 1 },
        { 3000, 2999, 5'400'000 },
        { 0xFFFFF000u, 0x00000BB8u, 7096 },
        { 10, 10 + 5'400'000, 5'400'000 },
        { 10, 10 + 5'400'001, 5'400'000 },
    };
    for (const Case& c : cases) {
        Recording r;
        r.writer.Write(KeyUnit(), c.Previous);
        r.writer.Write(PUnit(), c.Next);
        r.writer.Finish();
        std::uint32_t first = 0;
        // The long durations exceed two seconds and split the two samples over two fragments, so
        // the first duration is looked for across all of them.
        for (const Fragment& f : Fragments(r.bytes))
            if (!f.Durations.isEmpty() && first == 0)
                first = f.Durations[0];
        EXPECT_EQ(first, c.Duration) << c.Previous << " -> " << c.Next;
        // The last sample adds its closing 3000 ticks whatever the first one lasted. One tick is
        // 100000 / 9 ns; multiplying first keeps the precision.
        EXPECT_EQ(r.writer.Duration(), std::chrono::nanoseconds((std::int64_t(c.Duration) + 3000) * 100000 / 9));
    }
}

TEST(FragmentedMp4Writer, KeyFramesOpenFragments)
{
    Recording r;
    // Key frames at 0, 30 and 60, one second apart, so the two-second cut never comes into play.
    for (int i = 0; i < 90; ++i)
        r.writer.Write(i % 30 == 0 ? KeyUnit() : PUnit(), std::uint32_t(i * 3000));
    r.writer.Finish();

    const QList<Fragment> f = Fragments(r.bytes);
    ASSERT_EQ(f.size(), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(f[k].Sequence, std::uint32_t(k + 1));
        // Each base time is the sum of the durations before it: 30 samples of 3000 ticks make
        // 90000.
        EXPECT_EQ(f[k].BaseTime, std::uint64_t(k) * 90000);
        ASSERT_EQ(f[k].Flags.size(), 30);
        // A key frame is flagged as a sync sample that depends on no other; the other frames carry
        // the non-sync flags. Players seek by these.
        EXPECT_EQ(f[k].Flags[0], 0x02000000u);
        EXPECT_EQ(f[k].Flags[29], 0x01010000u);
        EXPECT_EQ(f[k].Durations, QList<std::uint32_t>(30, 3000));
    }
    EXPECT_EQ(r.writer.Duration(), std::chrono::seconds(3));
    EXPECT_EQ(r.writer.BytesWritten(), r.bytes.size());
}

TEST(FragmentedMp4Writer, WithoutKeyFramesAFragmentIsCutAtTwoSeconds)
{
    Recording r;
    for (int i = 0; i < 130; ++i)
        r.writer.Write(i == 0 ? KeyUnit() : PUnit(), std::uint32_t(i * 3000));
    // The 61st frame found 60 known durations of 3000 (180,000 ticks) and the
    // 121st the next 60; the last ten wait for Finish.
    QList<Fragment> f = Fragments(r.bytes);
    ASSERT_EQ(f.size(), 2);
    EXPECT_EQ(f[0].Durations.size(), 60);
    EXPECT_EQ(f[1].Durations.size(), 60);
    EXPECT_EQ(f[1].BaseTime, 180000u);
    // A cut by time can fall on a P slice, so the first sample of a fragment is not necessarily a
    // sync sample.
    EXPECT_EQ(f[1].Flags[0], 0x01010000u);

    r.writer.Finish();
    f = Fragments(r.bytes);
    ASSERT_EQ(f.size(), 3);
    EXPECT_EQ(f[2].Durations.size(), 10);
    EXPECT_EQ(f[2].Durations.last(), 3000u);
    EXPECT_EQ(f[2].BaseTime, 360000u);

    // A second Finish, and one with nothing held, emit nothing.
    const qsizetype size = r.bytes.size();
    r.writer.Finish();
    EXPECT_EQ(r.bytes.size(), size);
    // A finished writer takes no more frames; it throws instead of returning an outcome.
    EXPECT_THROW(r.writer.Write(PUnit(), 1), Ostrel::InvalidOperation);
}

TEST(FragmentedMp4Writer, NewParametersFinishTheWriter)
{
    Recording r;
    r.writer.Write(KeyUnit(), 0);
    r.writer.Write(PUnit(), 3000);
    // The same pair again changes nothing.
    EXPECT_EQ(r.writer.Write(KeyUnit(), 6000), WriteOutcome::Accepted);
    // The key frame at 6000 closed the fragment of the first two samples and is now the only
    // sample held.
    const qsizetype beforeChange = r.bytes.size();

    SpsFields wider;
    // Eight macroblocks, 128 pixels, against the 64 of the running recording.
    wider.WidthMbsMinus1 = 7;
    EXPECT_EQ(r.writer.Write(KeyUnit(MakeSps(wider)), 9000), WriteOutcome::ParametersChanged);
    // The held sample went out with the closing 3000 ticks; the new frame was not stored.
    const QList<Fragment> f = Fragments(r.bytes);
    ASSERT_EQ(f.size(), 2);
    EXPECT_GT(r.bytes.size(), beforeChange);
    EXPECT_EQ(f[1].Durations, QList<std::uint32_t>{ 3000 });
    // Three stored samples of 3000 ticks each. The refused frame adds nothing, and Parameters
    // keeps describing what the file holds.
    EXPECT_EQ(r.writer.Duration(), std::chrono::nanoseconds(std::int64_t(9000) * 100000 / 9));
    EXPECT_EQ(r.writer.Parameters()->Width, 64);

    // A different PPS alone counts as a change too.
    Recording s;
    s.writer.Write(KeyUnit(), 0);
    EXPECT_EQ(s.writer.Write(KeyUnit(Sps, QByteArray::fromHex("68ee3c80")), 3000), WriteOutcome::ParametersChanged);
}

// 65535 bytes is the largest length that fits and must still be taken; one byte more must be
// refused, with one trace line that names the set and its size.
TEST(FragmentedMp4Writer, ParameterSetsTooLongForTheirSixteenBitLengthsAreRefused)
{
    // avcC stores each parameter set's length in 16 bits. The filler holds no
    // start code and leaves the SPS readable.
    const auto padded = [](const QByteArray& nal, qsizetype size) { return nal + QByteArray(size - nal.size(), '\x55'); };
    struct Case {
        const char* Name;
        QByteArray Sps;
        QByteArray Pps;
        const char* Traced; // none: taken
    };
    const Case cases[] = {
        { "SPS of 65535 bytes", padded(Sps, 65535), Pps, nullptr },
        { "PPS of 65535 bytes", Sps, padded(Pps, 65535), nullptr },
        { "SPS of 65536 bytes", padded(Sps, 65536), Pps, "SPS de 65536 octets" },
        { "PPS of 65536 bytes", Sps, padded(Pps, 65536), "PPS de 65536 octets" },
        { "SPS of 1 MiB", padded(Sps, 1 << 20), Pps, "SPS de 1048576 octets" },
    };
    // Each refused set is tried twice, with a writer that has not started and with one that is
    // running.
    for (const Case& c : cases) {
        {
            // As the first key frame: the writer starts only with what avcC can hold.
            TraceCapture trace;
            // A new trace and a new writer for each half, so the line counts below belong to one
            // writer only.
            Recording r;
            const WriteOutcome outcome = r.writer.Write(KeyUnit(c.Sps, c.Pps), 0);
            if (!c.Traced) {
                EXPECT_EQ(outcome, WriteOutcome::Accepted) << c.Name;
                EXPECT_EQ(r.bytes, ExpectedInit(c.Sps, c.Pps, 64, 48)) << c.Name;
                EXPECT_TRUE(trace.Lines().isEmpty()) << c.Name;
                // Leaves the whole iteration, so the second half runs only for sets that are
                // refused.
                continue;
            }
            EXPECT_EQ(outcome, WriteOutcome::NotStarted) << c.Name;
            // The same again is refused without a second line.
            EXPECT_EQ(r.writer.Write(KeyUnit(c.Sps, c.Pps), 3000), WriteOutcome::NotStarted) << c.Name;
            r.writer.Finish();
            EXPECT_TRUE(r.bytes.isEmpty()) << c.Name;
            ASSERT_EQ(trace.Lines().size(), 1) << c.Name;
            EXPECT_TRUE(trace.Lines()[0].contains(QString::fromUtf8(c.Traced))) << trace.Lines()[0].toStdString();
        }
        {
            // After the start: the part ends as for new parameters, traced.
            TraceCapture trace;
            Recording r;
            r.writer.Write(KeyUnit(), 0);
            r.writer.Write(PUnit(), 3000);
            EXPECT_EQ(r.writer.Write(KeyUnit(c.Sps, c.Pps), 6000), WriteOutcome::ParametersChanged) << c.Name;
            const qsizetype size = r.bytes.size();
            // The moov box still describes the first pair: the oversized set ended the recording
            // and left no mark on the header.
            EXPECT_EQ(Boxes(r.bytes)[1].Body, Boxes(ExpectedInit(Sps, Pps, 64, 48))[1].Body) << c.Name;
            ASSERT_EQ(Fragments(r.bytes).size(), 1) << c.Name;
            // The first 3000 is the timestamp difference, the second the closing duration. The
            // refused frame at 6000 is not stored.
            EXPECT_EQ(Fragments(r.bytes)[0].Durations, (QList<std::uint32_t>{ 3000, 3000 })) << c.Name;
            EXPECT_EQ(r.writer.BytesWritten(), size) << c.Name;
            ASSERT_EQ(trace.Lines().size(), 1) << c.Name;
            EXPECT_TRUE(trace.Lines()[0].contains(QString::fromUtf8(c.Traced))) << trace.Lines()[0].toStdString();
        }
    }
}

// The offset depends on the size of the moof it is stored in, which grows by 12 bytes per sample:
// 96 + 12 * count, so 108 for one sample and 456 for thirty.
TEST(FragmentedMp4Writer, TrunDataOffsetPointsAtTheFirstSampleByte)
{
    for (int count : { 1, 2, 7, 30 }) {
        Recording r;
        for (int i = 0; i < count; ++i) {
            // Each P slice has a different length, so an offset or size taken from the wrong
            // sample would show. The filler bytes are never zero and can't form a start code.
            QByteArray p = AnnexB({ PSlice + QByteArray(i + 1, char(0x40 + i)) });
            r.writer.Write(i == 0 ? KeyUnit() : p, std::uint32_t(i * 3000));
        }
        r.writer.Finish();
        const QList<Fragment> f = Fragments(r.bytes);
        // Thirty samples last 90000 ticks, under the two-second cut, so each count fits into one
        // fragment.
        ASSERT_EQ(f.size(), 1) << count;
        EXPECT_EQ(f[0].Durations.size(), count);
        EXPECT_EQ(f[0].MoofStart + qsizetype(f[0].DataOffset), f[0].MdatBodyStart) << count;
        EXPECT_EQ(r.bytes.mid(f[0].MdatBodyStart, 4 + Idr.size()), Sample({ Idr })) << count;
    }
}

TEST(FragmentedMp4Writer, NalUnitsAreSplitAtBothStartCodeForms)
{
    // One zero before a start code belongs to the start code, a second one
    // to the unit; a unit ending in zero at the buffer's end keeps it.
    const QByteArray sliceWithTail = QByteArray::fromHex("4101020300");
    // The leading ff lies before the first start code and must be dropped. PSlice is followed by
    // four zeros and a 1: three of those zeros belong to the start code and one stays with the
    // slice.
    QByteArray unit = QByteArray::fromHex("ff") + KeyUnit() + QByteArray::fromHex("00000001") + PSlice
        + QByteArray::fromHex("0000000001") + sliceWithTail;
    Recording r;
    r.writer.Write(unit, 0);
    r.writer.Finish();
    const QList<Fragment> f = Fragments(r.bytes);
    ASSERT_EQ(f.size(), 1);
    // One access unit makes one sample, even when it holds several slices.
    const QByteArray expected = Sample({ Idr, PSlice + QByteArray::fromHex("00"), sliceWithTail });
    EXPECT_EQ(r.bytes.mid(f[0].MdatBodyStart).toHex(), expected.toHex());
}

TEST(FragmentedMp4Writer, FfprobeReadsTheRecordingBack)
{
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    // A missing tool fails the test rather than skipping it, so the check can't drop out
    // unnoticed.
    ASSERT_FALSE(ffprobe.isEmpty()) << "ffprobe (Debian's ffmpeg) is missing";
    EncoderOptions options = Options(96, 64, 75);
    // Extra key frames at 30 and 60 make the writer cut fragments in mid-stream. Since each Write
    // must return Accepted, they have to repeat the same parameter sets.
    options.ForcedIdr = { 30, 60 };
    const EncodedStream stream = MustEncode(options);

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("screen.mp4")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    {
        // The writer only refers to the file, so it lives in an inner scope and is gone before the
        // file is closed.
        FragmentedMp4Writer writer(file);
        for (int i = 0; i < stream.AccessUnits.size(); ++i)
            ASSERT_EQ(writer.Write(stream.AccessUnits[i], 123456u + std::uint32_t(i) * 3000), WriteOutcome::Accepted);
        writer.Finish();
        EXPECT_EQ(writer.Duration(), std::chrono::milliseconds(2500)); // 75 frames at 30 per second
    }
    // Flushes what Qt still buffers; the separate ffprobe process would otherwise see a shortened
    // file.
    file.close();

    QProcess probe;
    // Counting frames makes ffprobe decode the stream, so 75 frames read means that the samples
    // themselves are usable and not just the boxes around them.
    probe.start(ffprobe, { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                           QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                           QStringLiteral("stream=codec_name,width,height,nb_read_frames:format=duration"),
                           QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1"), file.fileName() });
    ASSERT_TRUE(probe.waitForFinished(30000));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("codec_name=h264"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("width=96"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("height=64"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("nb_read_frames=75"))) << out.toStdString();
    // 75 * 3000 ticks are 225000, or 2.5 s. The first timestamp of 123456 must not appear as a
    // delay.
    EXPECT_TRUE(out.contains(QStringLiteral("duration=2.500000"))) << out.toStdString();
}
