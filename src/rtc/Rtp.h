#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Transport.h"

namespace Ostrel::Rtc {

// Reading and writing the fixed parts of RTP (RFC 3550) and RTCP packets.
namespace Rtp {

// A 16-bit sequence number extended to the value nearest `reference`, an
// already extended one, so that counting goes on across the wrap.
int64_t Extend(int64_t reference, uint16_t sequence);

inline uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t Read32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline void Write16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void Write32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// RFC 5761: with RTCP multiplexed, the second byte tells RTCP (192 to 223).
inline bool IsRtcp(Bytes packet) { return packet.size() >= 2 && packet[1] >= 192 && packet[1] <= 223; }

struct Header
{
    bool marker = false;
    uint8_t payloadType = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    size_t payloadOffset = 0; // after CSRCs and extensions
    size_t payloadSize = 0;   // without padding
};

// False for anything that is no RTP packet of version 2.
bool Parse(Bytes packet, Header& header);

// A packet with a 12-byte header and the payload.
std::vector<uint8_t> Make(uint8_t payloadType, bool marker, uint16_t sequence, uint32_t timestamp, uint32_t ssrc,
                          Bytes payload);

// Seconds since 1900 in 32.32 fixed point, as RTCP sender reports carry it.
uint64_t NtpNow();

}

}
