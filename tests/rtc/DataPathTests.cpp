#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Channels.h"
#include "support/Turn.h"
#include "rtc/EventLoop.h"
#include "rtc/IceTransport.h"
#include "rtc/SctpTransport.h"

using namespace RtcTest;
using Ostrel::Rtc::Bytes;
using Ostrel::Rtc::SctpTransport;

namespace {

// A reliable channel from the offerer, open at both ends once negotiated.
void OpenReliableChannel(ChannelPeer& offerer, ChannelPeer& answerer, const char* label, int& dc, int& remote)
{
    dc = offerer.CreateChannel(label, false);
    ASSERT_GT(dc, 0);
    ASSERT_TRUE(Negotiate(offerer, answerer));
    ASSERT_TRUE(offerer.WaitOpen(dc));
    remote = answerer.WaitRemoteChannel();
    ASSERT_GT(remote, 0);
}

uint32_t BitwiseCrc32c(const std::vector<uint8_t>& data)
{
    uint32_t crc = 0xffffffff;
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? crc >> 1 ^ 0x82f63b78 : crc >> 1;
    }
    return ~crc;
}

std::vector<uint8_t> Filled(size_t size, uint8_t (*byte)(size_t))
{
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = byte(i);
    return data;
}

}

// The check values of RFC 3720 B.4 and the usual "123456789".
TEST(Crc32c, MatchesTheKnownValues)
{
    const struct
    {
        std::vector<uint8_t> data;
        uint32_t crc;
    } cases[] = {
        {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0xe3069283},
        {Filled(32, [](size_t) -> uint8_t { return 0x00; }), 0x8a9136aa},
        {Filled(32, [](size_t) -> uint8_t { return 0xff; }), 0x62a8ab43},
        {Filled(32, [](size_t i) { return static_cast<uint8_t>(i); }), 0x46dd794e},
        {Filled(32, [](size_t i) { return static_cast<uint8_t>(31 - i); }), 0x113fdb5c},
        {{}, 0x00000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SctpTransport::Crc32c(Bytes(c.data.data(), c.data.size())), c.crc) << c.data.size();
        EXPECT_EQ(SctpTransport::Crc32cByTable(Bytes(c.data.data(), c.data.size())), c.crc) << c.data.size();
    }
}

// Every length and alignment, so that the wide steps and the byte tail agree.
TEST(Crc32c, AgreesWithTheBitwiseDefinition)
{
    const std::vector<uint8_t> data = Filled(300, [](size_t i) { return static_cast<uint8_t>(i * 131 + 7); });
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t length = 0; offset + length <= data.size(); length += 1 + length / 16) {
            const std::vector<uint8_t> part(data.begin() + static_cast<long>(offset),
                                            data.begin() + static_cast<long>(offset + length));
            const uint32_t expected = BitwiseCrc32c(part);
            ASSERT_EQ(SctpTransport::Crc32c(Bytes(part.data(), part.size())), expected) << offset << "+" << length;
            ASSERT_EQ(SctpTransport::Crc32cByTable(Bytes(part.data(), part.size())), expected) << offset << "+" << length;
        }
    }
}

// What waits for room in usrsctp comes out as it went in, whatever the mix of
// sizes, through the buffer's growth and its moves to the front.
TEST(PendingQueue, KeepsOrderAndBytesThroughGrowthAndMoves)
{
    using Queue = SctpTransport::PendingQueue;
    Queue queue;
    std::deque<std::pair<Queue::Header, std::vector<uint8_t>>> model;
    uint32_t next = 0;
    const size_t sizes[] = {0, 1, 7, 8, 9, 64, 1000, 16384, 70000, 3};
    auto push = [&](size_t size) {
        std::vector<uint8_t> data(size);
        for (size_t i = 0; i < size; ++i)
            data[i] = static_cast<uint8_t>(next * 31 + i);
        Queue::Header header{static_cast<uint16_t>(next % 5), next, {next % 2 == 0, SctpTransport::Reliability::Policy::Retransmits, next}, size};
        queue.Push(header, Bytes(data.data(), data.size()));
        model.emplace_back(header, std::move(data));
        ++next;
    };
    auto pop = [&] {
        ASSERT_FALSE(queue.Empty());
        Bytes data;
        const Queue::Header header = queue.Front(data);
        const auto& [expected, bytes] = model.front();
        ASSERT_EQ(header.ppid, expected.ppid);
        ASSERT_EQ(header.stream, expected.stream);
        ASSERT_EQ(header.reliability.unordered, expected.reliability.unordered);
        ASSERT_EQ(header.reliability.value, expected.reliability.value);
        ASSERT_EQ(header.size, bytes.size());
        ASSERT_TRUE(std::equal(data.begin(), data.end(), bytes.begin(), bytes.end())) << header.ppid;
        queue.Pop();
        model.pop_front();
    };
    // Pushes ahead of pops, then pops ahead, so that the queue grows with
    // data in it, moves what is left to the front, and empties.
    for (int round = 0; round < 40 && !HasFatalFailure(); ++round) {
        for (int i = 0; i < 7 + round % 5; ++i)
            push(sizes[(round + i) % std::size(sizes)]);
        for (int i = 0; i < 5 + round % 7 && !model.empty() && !HasFatalFailure(); ++i)
            pop();
    }
    while (!model.empty() && !HasFatalFailure())
        pop();
    EXPECT_TRUE(queue.Empty());
    push(5);
    pop();
    EXPECT_TRUE(queue.Empty());
}

// Handshake and data, both ways: no datagram may need more than the IPv6
// minimum MTU once UDP (8) and IPv6 (40) headers are added.
TEST(DatagramSize, FitsTheIpv6MinimumMtu)
{
    std::atomic<size_t> largest{0};
    std::atomic<size_t> dtls{0};
    Ostrel::Rtc::IceTransport::SetSendFilter([&](Bytes datagram) {
        if (!datagram.empty() && datagram[0] >= 20 && datagram[0] <= 63) {
            ++dtls;
            size_t seen = largest;
            while (datagram.size() > seen && !largest.compare_exchange_weak(seen, datagram.size())) {
            }
        }
        return true;
    });
    {
        ChannelPeer offerer;
        ChannelPeer answerer;
        int dc = 0;
        int remote = 0;
        ASSERT_NO_FATAL_FAILURE(OpenReliableChannel(offerer, answerer, "size", dc, remote));
        for (int size : {65536, 1300, 1200, 1170, 1}) {
            const std::string message(static_cast<size_t>(size), 'm');
            ASSERT_EQ(rtcSendMessage(dc, message.data(), size), RTC_ERR_SUCCESS);
            ASSERT_EQ(rtcSendMessage(remote, message.data(), size), RTC_ERR_SUCCESS);
        }
        ASSERT_TRUE(answerer.WaitMessages(remote, 5));
        ASSERT_TRUE(offerer.WaitMessages(dc, 5));
        EXPECT_EQ(answerer.Messages(remote)[0].data.size(), 65536u);
    }
    Ostrel::Rtc::IceTransport::SetSendFilter({});
    EXPECT_GT(dtls.load(), 50u);
    EXPECT_LE(largest.load() + 8 + 40, 1280u);
    // Full packets are used, not a needlessly small MTU.
    EXPECT_GT(largest.load() + 8 + 40, 1270u);
}

namespace {

// Epoch and sequence number of a DTLS application-data record; -1 for
// anything else (handshake flights are retransmitted, and STUN is libnice's).
int64_t RecordNumber(Bytes datagram)
{
    if (datagram.size() < 13 || datagram[0] != 23)
        return -1;
    int64_t number = 0;
    for (size_t i = 3; i < 11; ++i)
        number = number << 8 | datagram[i];
    return number;
}

struct Wire
{
    std::mutex mutex;
    std::map<const void*, int64_t> last; // per transport
    size_t records = 0;
    size_t outOfOrder = 0;
    size_t batched = 0;
    bool burst = false;
    size_t burstRecords = 0;
    size_t burstBytes = 0;
    size_t burstBatched = 0;
};

// Takes the observer away when the test ends, however it ends.
struct WireObserverReset
{
    ~WireObserverReset() { Ostrel::Rtc::IceTransport::SetWireObserver({}); }
};

enum class Path { Direct, Relayed };

class SendBatching : public testing::TestWithParam<Path>
{
};

}

// Messages both ways, from the test's thread and from the library's (what
// the remote's acknowledgements release), while the order in which records
// leave each transport is watched: batched or not, none may leave before one
// written earlier. A relayed pair is never batched.
TEST_P(SendBatching, KeepsTheOrderOfRecords)
{
    const bool relayed = GetParam() == Path::Relayed;
    OstrelTest::Turn turn(34790);
    std::string url;
    std::vector<const char*> servers;
    rtcConfiguration config = Peer::LoopbackConfiguration(true);
    if (relayed) {
        if (!turn.Start())
            GTEST_SKIP() << "turnserver did not start";
        url = turn.Url();
        servers.push_back(url.c_str());
        config.iceServers = servers.data();
        config.iceServersCount = 1;
        config.iceTransportPolicy = RTC_TRANSPORT_POLICY_RELAY;
    }

    constexpr int Count = 3000;
    constexpr int Burst = 12;
    constexpr size_t BurstSize = 300; // larger than any acknowledgement
    Wire wire;
    Ostrel::Rtc::IceTransport::SetWireObserver([&](const Ostrel::Rtc::IceTransport* transport, Bytes datagram, bool batched) {
        std::lock_guard lock(wire.mutex);
        wire.batched += batched ? 1 : 0;
        const int64_t number = RecordNumber(datagram);
        if (number < 0)
            return;
        ++wire.records;
        if (wire.burst && datagram.size() > BurstSize) {
            ++wire.burstRecords;
            wire.burstBytes += datagram.size();
            wire.burstBatched += batched ? 1 : 0;
        }
        auto [last, added] = wire.last.try_emplace(transport, number);
        if (!added) {
            if (number <= last->second)
                ++wire.outOfOrder;
            last->second = number;
        }
    });
    const WireObserverReset reset;
    {
        ChannelPeer offerer(config);
        ChannelPeer answerer(config);
        int dc = 0;
        int remote = 0;
        ASSERT_NO_FATAL_FAILURE(OpenReliableChannel(offerer, answerer, "order", dc, remote));
        char local[256] = {};
        char selectedRemote[256] = {};
        ASSERT_GT(rtcGetSelectedCandidatePair(offerer.id, local, sizeof local, selectedRemote, sizeof selectedRemote), 0);
        EXPECT_NE(std::string(local).find(relayed ? " typ relay" : " typ host"), std::string::npos) << local;
        for (int i = 0; i < Count; ++i) {
            std::string message = std::to_string(i);
            message.resize(1100, '.');
            for (int channel : {dc, remote}) {
                ASSERT_TRUE(offerer.waiter.WaitFor([&] { return rtcGetBufferedAmount(channel) < 256 * 1024; }));
                ASSERT_EQ(rtcSendMessage(channel, message.data(), static_cast<int>(message.size())), RTC_ERR_SUCCESS);
            }
            // Pauses let the congestion window open, so that sends from
            // this thread leave at once, amid what the library's thread sends.
            if (i % 16 == 15)
                std::this_thread::sleep_for(200us);
        }
        ASSERT_TRUE(answerer.WaitMessages(remote, Count, 60s));
        ASSERT_TRUE(offerer.WaitMessages(dc, Count, 60s));
        // Then, with the congestion window wide open, a burst from this
        // thread alone: after its first record the rest may wait for the
        // library's thread, in order.
        std::this_thread::sleep_for(50ms);
        {
            std::lock_guard lock(wire.mutex);
            wire.burst = true;
        }
        // The library's thread is held for the burst, so that the window the
        // first record opens cannot close before the others are sent.
        std::promise<void> held;
        std::promise<void> release;
        Ostrel::Rtc::EventLoop::Instance().Post([&held, released = release.get_future().share()] {
            held.set_value();
            released.wait();
        });
        held.get_future().wait();
        for (int i = Count; i < Count + Burst; ++i) {
            std::string message = std::to_string(i);
            message.resize(BurstSize, '.');
            const int sent = rtcSendMessage(dc, message.data(), static_cast<int>(message.size()));
            if (sent != RTC_ERR_SUCCESS)
                release.set_value();
            ASSERT_EQ(sent, RTC_ERR_SUCCESS);
        }
        release.set_value();
        ASSERT_TRUE(answerer.WaitMessages(remote, Count + Burst, 60s));
        const auto received = answerer.Messages(remote);
        ASSERT_EQ(received.size(), size_t(Count + Burst));
        for (int i = 0; i < Count + Burst; ++i)
            ASSERT_EQ(received[size_t(i)].data.substr(0, received[size_t(i)].data.find('.')), std::to_string(i));
        const auto echoed = offerer.Messages(dc);
        ASSERT_EQ(echoed.size(), size_t(Count));
        for (int i = 0; i < Count; ++i)
            ASSERT_EQ(echoed[size_t(i)].data.substr(0, echoed[size_t(i)].data.find('.')), std::to_string(i));
    }
    std::lock_guard lock(wire.mutex);
    EXPECT_EQ(wire.last.size(), 2u);
    EXPECT_GT(wire.records, size_t(2 * Count));
    EXPECT_EQ(wire.outOfOrder, 0u);
    // The whole burst was seen; after a loss (a relay under load drops some)
    // the congestion window holds part of it back, and that part leaves
    // bundled, several messages to a record.
    EXPECT_GE(wire.burstBytes, size_t(Burst) * BurstSize);
    if (relayed) {
        EXPECT_EQ(wire.batched, 0u);
    } else {
        // Most of it leaves in batches, a burst from another thread too.
        EXPECT_GT(wire.batched, wire.records / 2);
        EXPECT_GT(wire.burstBatched, 0u);
        EXPECT_LT(wire.burstBatched, wire.burstRecords);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, SendBatching, testing::Values(Path::Direct, Path::Relayed),
                         [](const testing::TestParamInfo<Path>& info) {
                             return info.param == Path::Direct ? "Direct" : "Relayed";
                         });

namespace {

// The port of a candidate line ("... <address> <port> typ <type> ...").
int CandidatePort(const std::string& candidate)
{
    std::istringstream words(candidate);
    std::string previous;
    std::string word;
    while (words >> word) {
        if (word == "typ")
            return std::atoi(previous.c_str());
        previous = word;
    }
    return -1;
}

// What the kernel dropped for a full receive buffer on the UDP sockets bound
// to this port (the last column of /proc/net/udp and udp6).
long ReceiveDrops(int port)
{
    long drops = 0;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream file(table);
        std::string line;
        std::getline(file, line); // the header
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot;
            std::string local;
            fields >> slot >> local;
            const auto colon = local.rfind(':');
            if (colon == std::string::npos || std::stoi(local.substr(colon + 1), nullptr, 16) != port)
                continue;
            std::string field;
            std::string last;
            while (fields >> field)
                last = field;
            drops += std::atol(last.c_str());
        }
    }
    return drops;
}

}

// A backlog of small messages goes out in full packets. usrsctp's fill used to
// take one message more than the packet could hold, and that message then left
// alone, so every other packet carried a single message.
TEST(PacketFill, ABacklogOfSmallMessagesLeavesInFullPackets)
{
    struct Sizes
    {
        std::mutex mutex;
        std::map<const void*, std::vector<size_t>> sent; // application data, per transport
    } sizes;
    const WireObserverReset reset;
    ChannelPeer offerer;
    ChannelPeer answerer;
    int dc = 0;
    int remote = 0;
    ASSERT_NO_FATAL_FAILURE(OpenReliableChannel(offerer, answerer, "fill", dc, remote));
    Ostrel::Rtc::IceTransport::SetWireObserver([&](const Ostrel::Rtc::IceTransport* transport, Bytes datagram, bool) {
        if (!datagram.empty() && datagram[0] == 23) {
            std::lock_guard lock(sizes.mutex);
            sizes.sent[transport].push_back(datagram.size());
        }
    });
    constexpr int Count = 30000;
    const std::string message(64, 'f');
    for (int i = 0; i < Count; ++i)
        ASSERT_EQ(rtcSendMessage(dc, message.data(), static_cast<int>(message.size())), RTC_ERR_SUCCESS);
    ASSERT_TRUE(answerer.WaitMessages(remote, Count, 120s));
    Ostrel::Rtc::IceTransport::SetWireObserver({});

    // The sender's transport is the one that sent the most bytes.
    std::vector<size_t> data;
    size_t most = 0;
    for (auto& [transport, list] : sizes.sent) {
        size_t bytes = 0;
        for (size_t size : list)
            bytes += size;
        if (bytes > most) {
            most = bytes;
            data = list;
        }
    }
    // 14 such messages fill a packet; one alone makes a datagram of about 130
    // bytes. The fault made one such datagram for every full one. A few still
    // leave when the sending thread falls behind (under load) and finds
    // nothing waiting: those go at once.
    const auto full = static_cast<size_t>(std::count_if(data.begin(), data.end(), [](size_t size) { return size >= 1000; }));
    const auto small = static_cast<size_t>(std::count_if(data.begin(), data.end(), [](size_t size) { return size < 400; }));
    EXPECT_GE(full, static_cast<size_t>(Count / 14 * 9 / 10));
    EXPECT_LT(small * 4, full) << small << " small and " << full << " full datagrams";
}

// Both peers share the library's one thread here, so what one sends waits in
// the other's socket until that thread gets to it: a full receive buffer drops
// datagrams, and each costs a retransmission and a smaller congestion window.
// A stream of small messages keeps the most packets in flight.
TEST(ReceiveBuffer, AStreamOfSmallMessagesLosesNoDatagram)
{
    ChannelPeer offerer;
    ChannelPeer answerer;
    int dc = 0;
    int remote = 0;
    ASSERT_NO_FATAL_FAILURE(OpenReliableChannel(offerer, answerer, "stream", dc, remote));
    std::vector<int> ports;
    for (const ChannelPeer* peer : {&offerer, &answerer}) {
        char local[256] = {};
        char selectedRemote[256] = {};
        ASSERT_GT(rtcGetSelectedCandidatePair(peer->id, local, sizeof local, selectedRemote, sizeof selectedRemote), 0);
        ports.push_back(CandidatePort(local));
        ASSERT_GT(ports.back(), 0) << local;
    }
    std::vector<long> before;
    for (int port : ports)
        before.push_back(ReceiveDrops(port));

    constexpr int Count = 100000;
    const std::string message(64, 's');
    for (int i = 0; i < Count; ++i) {
        while (rtcGetBufferedAmount(dc) > 1024 * 1024)
            std::this_thread::sleep_for(100us);
        ASSERT_EQ(rtcSendMessage(dc, message.data(), static_cast<int>(message.size())), RTC_ERR_SUCCESS);
    }
    ASSERT_TRUE(answerer.WaitMessages(remote, Count, 120s));
    for (size_t i = 0; i < ports.size(); ++i)
        EXPECT_EQ(ReceiveDrops(ports[i]) - before[i], 0) << (i == 0 ? "offerer" : "answerer");
}
