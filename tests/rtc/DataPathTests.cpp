#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "Channels.h"
#include "rtc/IceTransport.h"
#include "rtc/SctpTransport.h"

using namespace RtcTest;
using Ostrel::Rtc::Bytes;
using Ostrel::Rtc::SctpTransport;

namespace {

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
        const int dc = offerer.CreateChannel("size", false);
        ASSERT_GT(dc, 0);
        ASSERT_TRUE(Negotiate(offerer, answerer));
        ASSERT_TRUE(offerer.WaitOpen(dc));
        const int remote = answerer.WaitRemoteChannel();
        ASSERT_GT(remote, 0);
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
