// Inputs a hostile peer can send: each must be refused or bounded quickly,
// with memory that does not grow with what the peer asks for.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include <rtc/rtc.h>

#include "rtc/Description.h"
#include "rtc/Rtcp.h"
#include "rtc/RtcpNackResponder.h"
#include "rtc/RtcpReceivingSession.h"
#include "rtc/Rtp.h"

using namespace Ostrel::Rtc;
using namespace std::chrono_literals;

namespace {

long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return -1;
}

// Runs work in a child process; true when it finished within `limit` and its
// peak resident memory grew by less than `maxGrowthKb`. A hang is killed.
bool Bounded(const std::function<void()>& work, std::chrono::seconds limit, long maxGrowthKb)
{
    const pid_t child = fork();
    if (child == 0) {
        const long before = StatusKb("VmRSS:");
        alarm(static_cast<unsigned>(limit.count()));
        work();
        const long growth = StatusKb("VmHWM:") - before;
        _exit(growth < maxGrowthKb ? 0 : 3);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

MediaMessage RtpPacket(uint16_t sequence, uint32_t ssrc = 77)
{
    return {MediaMessage::Kind::Rtp, Rtp::Make(96, false, sequence, 0, ssrc, std::vector<uint8_t>{1}), 0};
}

std::vector<uint16_t> Nacked(const MediaMessages& control, size_t* largest = nullptr)
{
    std::vector<uint16_t> asked;
    for (const auto& m : control) {
        if (largest)
            *largest = std::max(*largest, m.data.size());
        Rtcp::ForEach(m.data, [&](uint8_t type, uint8_t, Bytes p) {
            if (type == Rtcp::TransportFeedback) {
                auto s = Rtcp::NackedSequences(p);
                asked.insert(asked.end(), s.begin(), s.end());
            }
        });
    }
    return asked;
}

// Sequence numbers jumping half the number space on every packet: each jump
// is a new start of the stream, and nothing is asked for.
TEST(HostileRtp, HugeSequenceJumpsAreRestartsNotLoss)
{
    auto flood = [] {
        RtcpReceivingSession session(55);
        uint16_t sequence = 0;
        size_t asked = 0;
        for (int i = 0; i < 20000; ++i) {
            MediaMessages messages{RtpPacket(sequence)};
            sequence = static_cast<uint16_t>(sequence + 32767);
            MediaContext context;
            session.Incoming(messages, context);
            asked += Nacked(context.control).size();
        }
        if (asked != 0)
            _exit(4);
    };
    EXPECT_TRUE(Bounded(flood, 20s, 16 * 1024));

    // After such a restart, ordinary loss is asked for again.
    RtcpReceivingSession session(55);
    MediaMessages messages{RtpPacket(10), RtpPacket(40000), RtpPacket(40001), RtpPacket(40003)};
    MediaContext context;
    session.Incoming(messages, context);
    EXPECT_EQ(Nacked(context.control), (std::vector<uint16_t>{40002}));
}

// Losses spread so that no two share a NACK item: what is asked again goes
// out in NACKs that each fit one datagram, and every number is asked for.
// NACKs are counted from the first packet on: on a slow machine the rounds
// that ask again already run while the packets are still going in.
TEST(HostileRtp, NacksStayWithinOnePacket)
{
    RtcpReceivingSession session(55);
    std::set<uint16_t> missing;
    std::map<uint16_t, int> timesAsked;
    size_t largest = 0;
    const auto take = [&](MediaMessages messages) {
        MediaContext context;
        session.Incoming(messages, context);
        for (uint16_t s : Nacked(context.control, &largest))
            ++timesAsked[s];
    };
    const auto askedAgain = [&] {
        return static_cast<size_t>(std::count_if(timesAsked.begin(), timesAsked.end(), [](const auto& entry) { return entry.second > 1; }));
    };
    take({RtpPacket(0)});
    // Gaps of one, 20 apart.
    for (uint16_t s = 1; s < 20 * 1100; ++s) {
        if (s % 20 == 0)
            missing.insert(s);
        else
            take({RtpPacket(s)});
    }
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (askedAgain() < RtcpReceivingSession::MaxMissing && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(45ms);
        take({});
    }
    EXPECT_LE(largest, 12 + 4 * RtcpReceivingSession::MaxNackItems);
    EXPECT_LE(largest, 1200u - 30u);
    EXPECT_GT(askedAgain(), RtcpReceivingSession::MaxNackItems); // more than one NACK's worth
    EXPECT_EQ(timesAsked.size(), missing.size()); // each at least when its gap showed
    for (const auto& [s, times] : timesAsked)
        EXPECT_TRUE(missing.contains(s)) << s;
}

// One NACK of 1,200 bytes naming the same packets again and again: each
// stored packet goes out at most once.
TEST(HostileRtp, RepeatedNackResendsEachPacketOnce)
{
    RtcpNackResponder responder(512);
    MediaMessages sent;
    for (uint16_t s = 0; s < 600; ++s)
        sent.push_back(RtpPacket(s));
    MediaContext ignored;
    responder.Outgoing(sent, ignored);

    struct Case
    {
        const char* name;
        std::vector<uint16_t> items; // each with a full bitmask
        size_t expected;
    };
    std::vector<Case> cases{{"the same item", std::vector<uint16_t>(297, 100), 17},
                            {"every kept packet, repeated", {}, 512},
                            {"nothing kept", std::vector<uint16_t>(297, 30000), 0}};
    for (int round = 0; round < 10; ++round)
        for (uint16_t s = 88; s < 600; s += 17)
            cases[1].items.push_back(s);
    for (const auto& c : cases) {
        std::vector<uint8_t> nack(12 + 4 * c.items.size());
        nack[0] = 0x80 | Rtcp::GenericNack;
        nack[1] = Rtcp::TransportFeedback;
        Rtp::Write16(&nack[2], static_cast<uint16_t>(nack.size() / 4 - 1));
        Rtp::Write32(&nack[4], 55);
        Rtp::Write32(&nack[8], 77);
        for (size_t i = 0; i < c.items.size(); ++i) {
            Rtp::Write16(&nack[12 + 4 * i], c.items[i]);
            Rtp::Write16(&nack[14 + 4 * i], 0xffff);
        }
        // Twice in one compound: still once each.
        std::vector<uint8_t> compound = nack;
        compound.insert(compound.end(), nack.begin(), nack.end());
        MediaMessages messages{{MediaMessage::Kind::Rtcp, compound, 0}};
        MediaContext repairs;
        responder.Incoming(messages, repairs);
        std::set<uint16_t> resent;
        for (const auto& m : repairs.control) {
            Rtp::Header header;
            ASSERT_TRUE(Rtp::Parse(m.data, header));
            EXPECT_TRUE(resent.insert(header.sequence).second) << c.name << ": " << header.sequence << " twice";
            EXPECT_GE(header.sequence, 88) << c.name; // only what is kept
        }
        EXPECT_EQ(resent.size(), c.expected) << c.name;
    }
}

std::string OfferWithCandidates(int count, bool distinct)
{
    std::string sdp = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
                      "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\n"
                      "a=ice-ufrag:AbCd\r\na=ice-pwd:0123456789abcdefghijklmn\r\n"
                      "a=fingerprint:sha-256 AB:CD:EF\r\na=setup:actpass\r\na=mid:0\r\n";
    for (int i = 0; i < count; ++i) {
        const int n = distinct ? i : 0;
        sdp += "a=candidate:" + std::to_string(n % 1000) + " 1 udp 2122260223 127.0.0." + std::to_string(1 + n / 60000)
            + " " + std::to_string(1024 + n % 60000) + " typ host\r\n";
    }
    return sdp;
}

TEST(HostileSdp, TooManyCandidatesAreRefusedQuickly)
{
    const std::string flood = OfferWithCandidates(40000, true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Description::Parse(flood, Description::Type::Offer));

    rtcConfiguration config{};
    config.bindAddress = "127.0.0.1";
    const int pc = rtcCreatePeerConnection(&config);
    ASSERT_GT(pc, 0);
    EXPECT_EQ(rtcSetRemoteDescription(pc, flood.c_str(), "offer"), RTC_ERR_INVALID);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    // The same candidate repeated counts once; the cap itself is accepted.
    const auto repeated = Description::Parse(OfferWithCandidates(40000, false), Description::Type::Offer);
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->candidates.size(), 1u);
    const auto atCap = Description::Parse(OfferWithCandidates(Description::MaxCandidates, true), Description::Type::Offer);
    ASSERT_TRUE(atCap);
    EXPECT_EQ(atCap->candidates.size(), Description::MaxCandidates);
    EXPECT_FALSE(Description::Parse(OfferWithCandidates(Description::MaxCandidates + 1, true), Description::Type::Offer));
    rtcDeletePeerConnection(pc);
}

}
