/*
 * Reads and writes RTP packets and supplies the wall clock and sequence arithmetic for RTCP,
 * without state of its own. Parse describes the payload as an offset and size within the caller's
 * packet, so its result is of use only together with those bytes.
 */
#include "Rtp.h"

#include <algorithm>
#include <chrono>

namespace Ostrel::Rtc::Rtp {

bool Parse(Bytes packet, Header& header)
{
    if (packet.size() < 12 || (packet[0] >> 6) != 2)
        return false;
    const size_t csrcs = packet[0] & 0x0f;
    size_t offset = 12 + 4 * csrcs;
    if (packet[0] & 0x10) {
        if (packet.size() < offset + 4)
            return false;
        // The length counts words behind the extension's own 4 bytes: without CSRCs, a length of 2
        // puts the payload at 12 + 4 + 8 = 24.
        offset += 4 + 4 * static_cast<size_t>(Read16(&packet[offset + 2]));
    }
    size_t end = packet.size();
    if (packet[0] & 0x20) {
        const size_t padding = packet.back();
        // The last byte counts itself as padding, so zero is malformed.
        if (padding == 0 || padding > end)
            return false;
        end -= padding;
    }
    // Catches an extension or CSRC list running past the end, which would make the payload size
    // wrap. The header is written only after this last check.
    if (offset > end)
        return false;
    header.marker = (packet[1] & 0x80) != 0;
    header.payloadType = packet[1] & 0x7f;
    header.sequence = Read16(&packet[2]);
    header.timestamp = Read32(&packet[4]);
    header.ssrc = Read32(&packet[8]);
    header.payloadOffset = offset;
    header.payloadSize = end - offset;
    return true;
}

std::vector<uint8_t> Make(uint8_t payloadType, bool marker, uint16_t sequence, uint32_t timestamp, uint32_t ssrc,
                          Bytes payload)
{
    std::vector<uint8_t> packet(12 + payload.size());
    packet[0] = 0x80;
    packet[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | (payloadType & 0x7f));
    Write16(&packet[2], sequence);
    Write32(&packet[4], timestamp);
    Write32(&packet[8], ssrc);
    std::copy(payload.begin(), payload.end(), packet.begin() + 12);
    return packet;
}

uint64_t NtpNow()
{
    using namespace std::chrono;
    const auto since1970 = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const uint64_t seconds = static_cast<uint64_t>(since1970 / 1000000) + 2208988800ULL;
    // Scales microseconds to units of 1/2^32 s: 500000 becomes 0x80000000. The shifted value stays
    // below 2^52, so it cannot overflow.
    const uint64_t fraction = (static_cast<uint64_t>(since1970 % 1000000) << 32) / 1000000;
    return seconds << 32 | fraction;
}

int64_t Extend(int64_t reference, uint16_t sequence)
{
    // Places the number in the reference's cycle, then moves it one cycle if that is over half a
    // cycle away: for reference 131071 and number 2, 65538 becomes 131074.
    int64_t candidate = (reference & ~int64_t{0xffff}) | sequence;
    if (candidate - reference > 32768)
        candidate -= 65536;
    else if (reference - candidate > 32768)
        candidate += 65536;
    return candidate;
}

}
