/*
 * Tests the RTP and RTCP handlers on their own, without a connection. Messages are built in memory
 * and passed straight to a handler's Outgoing or Incoming; the test then looks at the rewritten
 * message list, at the control packets left in the context, or at its queued events. The H.264
 * tests feed packetizer output or handmade packets to a depacketizer and compare whole access
 * units. The feedback tests connect handlers by hand, passing the control packets of one to the
 * other as incoming messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "Media.h"
#include "rtc/H264Depacketizer.h"
#include "rtc/H264Packetizer.h"
#include "rtc/PliHandler.h"
#include "rtc/Rtcp.h"
#include "rtc/RtcpNackResponder.h"
#include "rtc/RtcpReceivingSession.h"
#include "rtc/RtcpSrReporter.h"
#include "rtc/Rtp.h"

using namespace Ostrel::Rtc;
using namespace RtcTest;

namespace {

// Sends one frame through a fresh packetizer. Outgoing replaces the frame in `messages` with its
// RTP packets, so the same list is the result. SSRC 1234 is what the sender report test expects to
// read back.
MediaMessages Packetize(const std::vector<uint8_t>& frame, uint16_t fragmentSize, int separator, uint32_t timestamp,
                        uint16_t sequence = 65530)
{
    PacketizerConfig config;
    config.ssrc = 1234;
    config.payloadType = 96;
    config.sequenceNumber = sequence;
    config.timestamp = timestamp;
    config.maxFragmentSize = fragmentSize;
    config.nalSeparator = separator;
    H264Packetizer packetizer(config);
    MediaMessages messages{{MediaMessage::Kind::Frame, frame, 0}};
    MediaContext context;
    packetizer.Outgoing(messages, context);
    return messages;
}

// Takes the packets by value because Incoming rewrites the list: packets go in, completed frames
// come out, and an empty result means nothing was finished. The depacketizer is passed by
// reference since it holds unfinished frames between calls.
MediaMessages Depacketize(H264Depacketizer& depacketizer, MediaMessages packets)
{
    MediaContext context;
    depacketizer.Incoming(packets, context);
    return packets;
}


// Rewrites an access unit from start codes into another separator.
std::vector<uint8_t> WithSeparator(const std::vector<uint8_t>& frame, int separator)
{
    // The input must use four-byte start codes. Units made by AccessUnit hold no zero byte, so the
    // shorter codes written here cannot be confused with their content.
    std::vector<uint8_t> out;
    for (Bytes unit : H264Packetizer::SplitNalUnits(frame, RTC_NAL_SEPARATOR_LONG_START_SEQUENCE)) {
        if (separator == RTC_NAL_SEPARATOR_LENGTH) {
            uint8_t length[4];
            Rtp::Write32(length, static_cast<uint32_t>(unit.size()));
            out.insert(out.end(), length, length + 4);
        } else if (separator == RTC_NAL_SEPARATOR_SHORT_START_SEQUENCE) {
            out.insert(out.end(), {0, 0, 1});
        } else {
            out.insert(out.end(), {0, 0, 0, 1});
        }
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

// One access unit to send through the packetizer and back, with the fragment size, the separator
// of the input and the number of packets it must take.
struct RoundTrip
{
    const char* name;
    std::vector<std::pair<uint8_t, size_t>> units;
    uint16_t fragmentSize;
    int separator;
    size_t packets; // expected RTP packets
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class H264RoundTrip : public testing::TestWithParam<RoundTrip>
{
};

TEST_P(H264RoundTrip, ComesBackAsTheSameAccessUnit)
{
    const RoundTrip& c = GetParam();
    const auto frame = AccessUnit(c.units);
    // The packetizer gets the case's separator, but the depacketizer below writes four-byte start
    // codes, so the result is compared with the original `frame` and not with the converted one.
    const auto packets = Packetize(WithSeparator(frame, c.separator), c.fragmentSize, c.separator, 90000);
    ASSERT_EQ(packets.size(), c.packets);
    for (size_t i = 0; i < packets.size(); ++i) {
        Rtp::Header header;
        ASSERT_TRUE(Rtp::Parse(packets[i].data, header));
        // The marker bit ends an access unit, so it belongs on the last packet alone, even when
        // several NAL units are sent.
        EXPECT_EQ(header.marker, i + 1 == packets.size()) << i;
        EXPECT_EQ(header.sequence, static_cast<uint16_t>(65530 + i)); // across the wrap
        EXPECT_LE(header.payloadSize, c.fragmentSize);
    }
    H264Depacketizer depacketizer(RTC_NAL_SEPARATOR_LONG_START_SEQUENCE);
    const auto frames = Depacketize(depacketizer, packets);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].timestamp, 90000u);
    EXPECT_EQ(frames[0].data, frame);
}

// A unit that fits the fragment size takes one packet; a longer one loses its header byte and is
// cut into pieces of the fragment size less two FU-A bytes. ShortStartCodes: 2499 / 1198 needs
// three fragments, plus one packet for the small unit, makes 4. LengthPrefixes: 1499 / 998 needs
// two, plus one, makes 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, H264RoundTrip,
    testing::Values(RoundTrip{"SingleUnits", {{7, 20}, {8, 5}, {5, 900}}, 1000, RTC_NAL_SEPARATOR_LONG_START_SEQUENCE, 3},
                    RoundTrip{"UnitOfExactlyTheFragmentSize", {{5, 1000}}, 1000, RTC_NAL_SEPARATOR_LONG_START_SEQUENCE, 1},
                    // 2999 bytes after the header, 998 per fragment: four FU-A packets.
                    RoundTrip{"FragmentedUnit", {{7, 12}, {5, 3000}}, 1000, RTC_NAL_SEPARATOR_LONG_START_SEQUENCE, 5},
                    RoundTrip{"ShortStartCodes", {{7, 12}, {1, 2500}}, 1200, RTC_NAL_SEPARATOR_SHORT_START_SEQUENCE, 4},
                    RoundTrip{"LengthPrefixes", {{6, 40}, {5, 1500}}, 1000, RTC_NAL_SEPARATOR_LENGTH, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The sample has a long, a short and a long start code in front of three units of two bytes each,
// so the sizes show which codes were taken as separators.
TEST(H264Packetizer, EitherStartCodeSplitsAndOnlyTheChosenOneOtherwise)
{
    const std::vector<uint8_t> mixed{0, 0, 0, 1, 0x67, 9, 0, 0, 1, 0x68, 7, 0, 0, 0, 1, 0x65, 5};
    auto sizes = [&](int separator) {
        std::vector<size_t> out;
        for (Bytes unit : H264Packetizer::SplitNalUnits(mixed, separator))
            out.push_back(unit.size());
        return out;
    };
    EXPECT_EQ(sizes(RTC_NAL_SEPARATOR_START_SEQUENCE), (std::vector<size_t>{2, 2, 2}));
    // A long code is a zero byte and a short one: the zero stays with the unit before.
    EXPECT_EQ(sizes(RTC_NAL_SEPARATOR_SHORT_START_SEQUENCE), (std::vector<size_t>{2, 3, 2}));
    // The short code is no separator here: 67 09 00 00 01 68 07 stays together as one unit of
    // seven bytes.
    EXPECT_EQ(sizes(RTC_NAL_SEPARATOR_LONG_START_SEQUENCE), (std::vector<size_t>{7, 2}));
}

// A STAP-A payload is a header byte of type 24 (0x78 here), then units that each follow a two-byte
// length: 0, 3 precedes the three bytes from 0x67. Each must come out behind its own start code,
// in one frame with the slice that shares timestamp 3000.
TEST(H264Depacketizer, ReadsStapAPackets)
{
    // STAP-A with SPS and PPS, then the IDR slice in one packet.
    const std::vector<uint8_t> stap{0x78, 0, 3, 0x67, 1, 2, 0, 2, 0x68, 3};
    const std::vector<uint8_t> idr{0x65, 4, 5, 6};
    MediaMessages packets{{MediaMessage::Kind::Rtp, Rtp::Make(96, false, 10, 3000, 1, stap), 0},
                          {MediaMessage::Kind::Rtp, Rtp::Make(96, true, 11, 3000, 1, idr), 0}};
    H264Depacketizer depacketizer(RTC_NAL_SEPARATOR_LONG_START_SEQUENCE);
    const auto frames = Depacketize(depacketizer, packets);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].data,
              (std::vector<uint8_t>{0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 4, 5, 6}));
}

TEST(H264Depacketizer, PutsReorderedPacketsBackAndWaitsForMissingOnes)
{
    // 4999 bytes after the header, at 998 per fragment, make six packets, numbered 100 to 105; the
    // second frame takes four, 106 to 109. The second must start right after the first, or the
    // depacketizer would see a gap that no packet fills.
    const auto first = AccessUnit({{5, 5000}}, 2);
    const auto second = AccessUnit({{1, 3000}}, 3);
    auto packets = Packetize(first, 1000, RTC_NAL_SEPARATOR_LONG_START_SEQUENCE, 100, 100);
    const auto more = Packetize(second, 1000, RTC_NAL_SEPARATOR_LONG_START_SEQUENCE, 200,
                                static_cast<uint16_t>(100 + packets.size()));
    packets.insert(packets.end(), more.begin(), more.end());
    // The fixed seed keeps the order the same from run to run.
    std::mt19937 random(7);
    std::shuffle(packets.begin(), packets.end(), random);

    // Hold one packet of the first frame back: nothing of either comes out.
    auto held = std::find_if(packets.begin(), packets.end(), [](const MediaMessage& m) {
        Rtp::Header header;
        return Rtp::Parse(m.data, header) && header.sequence == 102;
    });
    // Copied before the erase, which invalidates `held`.
    const MediaMessage late = *held;
    packets.erase(held);
    H264Depacketizer depacketizer(RTC_NAL_SEPARATOR_LONG_START_SEQUENCE);
    // The second frame is complete at this point, but it is held back too: frames come out in
    // sequence order, so a later one cannot overtake the gap.
    EXPECT_TRUE(Depacketize(depacketizer, packets).empty());

    // The one missing packet releases both frames in a single call, the older first.
    const auto frames = Depacketize(depacketizer, {late});
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].data, first);
    EXPECT_EQ(frames[0].timestamp, 100u);
    EXPECT_EQ(frames[1].data, second);
    EXPECT_EQ(frames[1].timestamp, 200u);
    // A copy of a packet already used is ignored.
    EXPECT_TRUE(Depacketize(depacketizer, {late}).empty());
}

TEST(H264Depacketizer, GivesUpAFrameWhoseLossIsNotRepaired)
{
    H264Depacketizer depacketizer(RTC_NAL_SEPARATOR_LONG_START_SEQUENCE);
    auto damaged = Packetize(AccessUnit({{5, 3000}}, 4), 1000, RTC_NAL_SEPARATOR_LONG_START_SEQUENCE, 10, 0);
    // The slice was cut into four packets, 0 to 3; without number 1 the frame can never be
    // completed.
    damaged.erase(damaged.begin() + 1);
    EXPECT_TRUE(Depacketize(depacketizer, damaged).empty());

    // Frames behind the gap wait, until the wait is too long.
    MediaMessages frames;
    // Continues after the damaged frame's numbers 0 to 3, so that number 1 is the only gap. From
    // here each frame is a single packet.
    uint16_t sequence = 4;
    // Ends at the first frame that comes out. The bound of 2000 makes a depacketizer that waits
    // forever fail the check below and not hang.
    for (uint32_t timestamp = 20; frames.empty() && sequence < 2000; timestamp += 10) {
        const auto unit = AccessUnit({{1, 100}}, timestamp);
        auto out = Depacketize(depacketizer, Packetize(unit, 1000, RTC_NAL_SEPARATOR_LONG_START_SEQUENCE, timestamp,
                                                       sequence++));
        frames.insert(frames.end(), out.begin(), out.end());
    }
    ASSERT_FALSE(frames.empty());
    // `sequence` is one past the last number sent, so this shows that the frames were held back
    // for long enough and not let through at once.
    EXPECT_GT(sequence, H264Depacketizer::MaxWait);
    EXPECT_EQ(frames.front().timestamp, 20u); // the first intact frame, not the damaged one
}

namespace {

// One FU-A unit (an IDR slice) carried in exactly `bytes` of RTP payload, in
// packets of at most 60,000 bytes, as a sender with large datagrams would.
MediaMessages FragmentedFrame(size_t bytes, uint32_t timestamp, uint16_t& sequence)
{
    // `sequence` is advanced for the caller, so the next frame can follow without a gap. Two FU-A
    // bytes are written into each payload, so `bytes` must not leave a last piece of a single
    // byte, as 60001 would.
    MediaMessages out;
    size_t left = bytes;
    while (left > 0) {
        const size_t size = std::min<size_t>(left, 60000);
        const bool first = left == bytes;
        left -= size;
        std::vector<uint8_t> payload(size, 0x55);
        payload[0] = 0x7c;
        // The start bit (0x80) goes on the first packet, the end bit (0x40) on the last, and 5 is
        // the type of the unit being carried. In a frame of three packets the bytes are 0x85, 0x05
        // and 0x45.
        payload[1] = static_cast<uint8_t>((first ? 0x80 : 0) | (left == 0 ? 0x40 : 0) | 5);
        out.push_back({MediaMessage::Kind::Rtp, Rtp::Make(96, left == 0, sequence++, timestamp, 1, payload), 0});
    }
    return out;
}

} // namespace

TEST(H264Depacketizer, RefusesAFrameLargerThanAnyAllowedPicture)
{
    H264Depacketizer depacketizer(RTC_NAL_SEPARATOR_LONG_START_SEQUENCE);
    uint16_t sequence = 1;
    // At the bound: taken, whole.
    const size_t largest = H264Depacketizer::MaxFrameBytes;
    const auto packets = FragmentedFrame(largest, 3000, sequence);
    // Keeps the packet count below the wait limit, so that size alone decides whether the frame is
    // taken.
    ASSERT_LT(packets.size(), static_cast<size_t>(H264Depacketizer::MaxWait));
    auto frames = Depacketize(depacketizer, packets);
    ASSERT_EQ(frames.size(), 1u);
    // Each packet's two FU-A bytes become the one header byte and a start code.
    EXPECT_EQ(frames[0].data.size(), largest - 2 * packets.size() + 1 + 4);

    // One byte more: refused, and so is the rest of its packets; the next
    // frame comes through.
    auto oversized = FragmentedFrame(largest + 1, 6000, sequence);
    // The tail holds the end bit and the marker. Without it the frame is still within the bound
    // but unfinished; with it the payload reaches largest + 1 bytes, and again no frame may come
    // out.
    const MediaMessage tail = oversized.back();
    oversized.pop_back();
    EXPECT_TRUE(Depacketize(depacketizer, oversized).empty());
    EXPECT_TRUE(Depacketize(depacketizer, {tail}).empty());
    const auto next = AccessUnit({{1, 300}}, 5);
    // FragmentedFrame has left `sequence` just behind the refused frame, so this frame shows that
    // the refusal leaves no gap to wait for.
    frames = Depacketize(depacketizer, Packetize(next, 1000, RTC_NAL_SEPARATOR_LONG_START_SEQUENCE, 9000, sequence));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].timestamp, 9000u);
    EXPECT_EQ(frames[0].data, next);
}

TEST(Rtcp, NackListsReadBackAcrossTheBitmaskAndTheWrap)
{
    // A NACK item names one number and has a bitmask for the 16 after it. 21 is 5 + 16 and still
    // fits the item of 5, while 22 needs a second one. From 65535, the numbers 0 and 3 are offsets
    // 1 and 4. In the last list 1 covers up to 17, and 18 starts a new item.
    const std::vector<std::vector<uint16_t>> cases{{5}, {5, 6, 21}, {5, 22}, {65535, 0, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}};
    for (const auto& lost : cases) {
        const auto packet = Rtcp::MakeNack(1, 2, lost);
        int visited = 0;
        Rtcp::ForEach(packet, [&](uint8_t type, uint8_t format, Bytes p) {
            ++visited;
            EXPECT_EQ(type, Rtcp::TransportFeedback);
            EXPECT_EQ(format, Rtcp::GenericNack);
            EXPECT_EQ(Rtcp::NackedSequences(p), lost);
        });
        // Lists that need two items must still travel in a single RTCP packet.
        EXPECT_EQ(visited, 1);
    }
}

// Every sender report goes out as one compound packet with the stream's CNAME,
// whatever the name's length does to the padding.
TEST(RtcpSrReporter, ReportsCarryTheCnameOfTheStream)
{
    // Lengths 13 and 3 end at different places within a 32-bit word, and 300 is more than the
    // one-byte length field can hold, so 255 characters are expected back.
    for (const std::string& cname : {std::string("ostrel-camera"), std::string("abc"), std::string(300, 'n')}) {
        RtcpSrReporter reporter(cname);
        MediaMessages packets = Packetize(std::vector<uint8_t>{0, 0, 0, 1, 0x65, 1, 2, 3}, 1200,
                                          RTC_NAL_SEPARATOR_LONG_START_SEQUENCE, 9000);
        MediaContext context;
        reporter.Outgoing(packets, context);
        ASSERT_EQ(context.control.size(), 1u);
        std::vector<uint8_t> types;
        std::string described;
        Rtcp::ForEach(context.control[0].data, [&](uint8_t type, uint8_t count, Bytes p) {
            types.push_back(type);
            if (type == Rtcp::SenderReport) {
                // In a sender report the sender's SSRC is at offset 4 and the RTP timestamp at 16,
                // after eight bytes of NTP time. Both must match what Packetize was given.
                EXPECT_EQ(Rtp::Read32(&p[4]), 1234u);
                EXPECT_EQ(Rtp::Read32(&p[16]), 9000u);
            }
            if (type == Rtcp::SourceDescription) {
                ASSERT_EQ(count, 1);
                // The text starts at offset 10 and needs a zero after it, then padding to a
                // multiple of four. "abc" ends at 13, so the zeros run up to 16; the 13-character
                // name ends at 23, where the single zero completes 24 bytes.
                EXPECT_EQ(p.size() % 4, 0u);
                EXPECT_EQ(Rtp::Read32(&p[4]), 1234u);
                ASSERT_EQ(p[8], 1); // CNAME
                described.assign(p.begin() + 10, p.begin() + 10 + p[9]);
                EXPECT_EQ(p[10 + p[9]], 0); // the end of the items
            }
        });
        // The order matters as well: a compound packet opens with the report, and the description
        // follows.
        EXPECT_EQ(types, (std::vector<uint8_t>{Rtcp::SenderReport, Rtcp::SourceDescription}));
        EXPECT_EQ(described, cname.substr(0, 255));
    }
}

// Follows a loss from the gap the receiver notices, through its NACK, to the repair by the sender.
// Eight packets pass through a responder that keeps four, so 5 to 8 remain.
TEST(RtcpFeedback, SessionNacksGapsAndResponderResendsOnlyWhatItKept)
{
    // The sender keeps four packets; the receiver lost 3 and 4 of 1..8.
    RtcpNackResponder responder(4);
    MediaMessages sent;
    for (uint16_t s = 1; s <= 8; ++s)
        sent.push_back({MediaMessage::Kind::Rtp, Rtp::Make(96, false, s, 0, 77, std::vector<uint8_t>{1}), 0});
    MediaContext ignored;
    responder.Outgoing(sent, ignored);

    RtcpReceivingSession session(55);
    MediaMessages received;
    for (const auto& m : sent) {
        Rtp::Header header;
        Rtp::Parse(m.data, header);
        // The numbers withheld are 3 and 6: one the responder has already dropped and one it still
        // keeps.
        if (header.sequence != 3 && header.sequence != 6)
            received.push_back(m);
    }
    MediaContext feedback;
    session.Incoming(received, feedback);
    std::vector<uint16_t> asked;
    for (const auto& m : feedback.control)
        Rtcp::ForEach(m.data, [&](uint8_t type, uint8_t, Bytes p) {
            if (type == Rtcp::TransportFeedback) {
                // 55 is the receiver's own SSRC, given to the session; 77 is the SSRC of the media
                // stream it asks about.
                EXPECT_EQ(Rtp::Read32(&p[4]), 55u);
                EXPECT_EQ(Rtp::Read32(&p[8]), 77u);
                auto s = Rtcp::NackedSequences(p);
                asked.insert(asked.end(), s.begin(), s.end());
            }
        });
    EXPECT_EQ(asked, (std::vector<uint16_t>{3, 6}));

    MediaMessages nacks;
    // What one side leaves in `control` to be sent is what the other side receives, so it is
    // wrapped again as incoming RTCP.
    for (auto& m : feedback.control)
        nacks.push_back({MediaMessage::Kind::Rtcp, m.data, 0});
    MediaContext repairs;
    responder.Incoming(nacks, repairs);
    std::vector<uint16_t> resent;
    for (const auto& m : repairs.control) {
        Rtp::Header header;
        ASSERT_TRUE(Rtp::Parse(m.data, header));
        resent.push_back(header.sequence);
    }
    EXPECT_EQ(resent, (std::vector<uint16_t>{6})); // 3 was no longer kept

    // A NACK about another stream is not answered.
    MediaMessages other{{MediaMessage::Kind::Rtcp, Rtcp::MakeNack(55, 78, {6}), 0}};
    MediaContext none;
    // Packet 6 is still kept and was resent just above, so only the different SSRC, 78, can
    // account for the silence.
    responder.Incoming(other, none);
    EXPECT_TRUE(none.control.empty());
}

TEST(PliHandler, AnswersPliAndFirForItsOwnStreamOnly)
{
    // A full intra request names its target in the entry at offset 12, and the media field of the
    // header, at offset 8, stays zero. The length field counts 32-bit words less one: 20 bytes
    // give 4.
    auto fir = [](uint32_t media) {
        std::vector<uint8_t> p(20, 0);
        p[0] = 0x80 | Rtcp::Fir;
        p[1] = Rtcp::PayloadFeedback;
        Rtp::Write16(&p[2], 4);
        Rtp::Write32(&p[12], media);
        return p;
    };
    // Both request types are tried with the handler's own SSRC and with another. The NACK names
    // the right stream but asks for packets, not for a key frame, so it must not trigger the
    // callback.
    const std::vector<std::pair<std::vector<uint8_t>, bool>> cases{
        {Rtcp::MakePli(1, 42), true}, {Rtcp::MakePli(1, 43), false}, {fir(42), true}, {fir(43), false},
        {Rtcp::MakeNack(1, 42, {1}), false}};
    for (const auto& [packet, expected] : cases) {
        int calls = 0;
        PliHandler handler(42, [&] { ++calls; });
        MediaMessages messages{{MediaMessage::Kind::Rtcp, packet, 0}};
        MediaContext context;
        handler.Incoming(messages, context);
        // The handler can leave its callback in the context's events, so these are run here before
        // the calls are counted.
        for (auto& event : context.events)
            event();
        EXPECT_EQ(calls, expected ? 1 : 0);
    }
}

}
