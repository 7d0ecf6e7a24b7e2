/*
 * Splits received RTCP compounds into packets and builds outgoing ones as byte vectors. Each
 * builder starts from Header, which sizes and zeroes the packet and fills its first four bytes,
 * and then writes its own fields behind them. Readers get the packet with its header, so offsets
 * mean the same on both sides. Nothing here keeps state between calls.
 */
#include "Rtcp.h"

#include "Rtp.h"

#include <algorithm>

namespace Ostrel::Rtc::Rtcp {

void ForEach(Bytes compound, const std::function<void(uint8_t, uint8_t, Bytes)>& visit)
{
    while (compound.size() >= 4) {
        if ((compound[0] >> 6) != 2)
            return;
        // The field holds the length in 32-bit words less one: 6 means 28 bytes. The result is at
        // least 4, so the loop always advances.
        const size_t length = (static_cast<size_t>(Rtp::Read16(&compound[2])) + 1) * 4;
        if (length > compound.size())
            return;
        visit(compound[1], compound[0] & 0x1f, compound.first(length));
        compound = compound.subspan(length);
    }
}

namespace {

// The word count includes the header and must be at least 1; count must fit five bits, or it
// spills into the padding and version bits.
std::vector<uint8_t> Header(uint8_t count, uint8_t type, size_t words)
{
    std::vector<uint8_t> packet(words * 4);
    packet[0] = static_cast<uint8_t>(0x80 | count);
    packet[1] = type;
    Rtp::Write16(&packet[2], static_cast<uint16_t>(words - 1));
    return packet;
}

}

std::vector<uint8_t> MakeNack(uint32_t sender, uint32_t media, const std::vector<uint16_t>& lost)
{
    // Pairs of a packet id and a bitmask of the 16 following (RFC 4585 6.2.1).
    std::vector<std::pair<uint16_t, uint16_t>> items;
    for (uint16_t sequence : lost) {
        if (!items.empty()) {
            // The 16-bit distance carries across the wrap: 0 is 1 away from 65535. For 10, 12, 26,
            // 27 the first item is 10 with bits 1 and 15 set, and 27, being 17 away, opens a
            // second, which makes 20 bytes.
            const uint16_t distance = static_cast<uint16_t>(sequence - items.back().first);
            if (distance >= 1 && distance <= 16) {
                items.back().second |= static_cast<uint16_t>(1u << (distance - 1));
                continue;
            }
        }
        items.emplace_back(sequence, 0);
    }
    auto packet = Header(GenericNack, TransportFeedback, 3 + items.size());
    Rtp::Write32(&packet[4], sender);
    Rtp::Write32(&packet[8], media);
    for (size_t i = 0; i < items.size(); ++i) {
        Rtp::Write16(&packet[12 + 4 * i], items[i].first);
        Rtp::Write16(&packet[14 + 4 * i], items[i].second);
    }
    return packet;
}

void ForEachNacked(Bytes packet, const std::function<bool(uint16_t)>& visit)
{
    // Items start behind the header and two SSRCs; a rest shorter than four bytes is ignored. The
    // packet's type is not checked here, so the caller has to do it.
    for (size_t offset = 12; offset + 4 <= packet.size(); offset += 4) {
        const uint16_t id = Rtp::Read16(&packet[offset]);
        const uint16_t mask = Rtp::Read16(&packet[offset + 2]);
        if (!visit(id))
            return;
        for (int bit = 0; bit < 16; ++bit)
            if ((mask & (1u << bit)) && !visit(static_cast<uint16_t>(id + bit + 1)))
                return;
    }
}

std::vector<uint16_t> NackedSequences(Bytes packet)
{
    std::vector<uint16_t> sequences;
    ForEachNacked(packet, [&](uint16_t sequence) {
        sequences.push_back(sequence);
        return true;
    });
    return sequences;
}

std::vector<uint8_t> MakePli(uint32_t sender, uint32_t media)
{
    auto packet = Header(Pli, PayloadFeedback, 3);
    Rtp::Write32(&packet[4], sender);
    Rtp::Write32(&packet[8], media);
    return packet;
}

std::vector<uint8_t> MakeSenderReport(uint32_t ssrc, uint64_t ntp, uint32_t rtpTimestamp, uint32_t packets,
                                      uint32_t octets)
{
    auto packet = Header(0, SenderReport, 7);
    Rtp::Write32(&packet[4], ssrc);
    Rtp::Write32(&packet[8], static_cast<uint32_t>(ntp >> 32));
    Rtp::Write32(&packet[12], static_cast<uint32_t>(ntp));
    Rtp::Write32(&packet[16], rtpTimestamp);
    Rtp::Write32(&packet[20], packets);
    Rtp::Write32(&packet[24], octets);
    return packet;
}

std::vector<uint8_t> MakeSourceDescription(uint32_t ssrc, const std::string& cname)
{
    // The item text is at most 255 bytes; a zero byte ends the item list and
    // zeros pad the chunk to a 32-bit boundary.
    const size_t length = std::min<size_t>(cname.size(), 255);
    const size_t chunk = 4 + 2 + length + 1;
    // Rounds the chunk up to whole words: a 6-byte name makes 13 bytes, so 4 words plus the
    // header, 20 bytes in all, with the tail already zero.
    auto packet = Header(1, SourceDescription, 1 + (chunk + 3) / 4);
    Rtp::Write32(&packet[4], ssrc);
    packet[8] = 1; // CNAME
    packet[9] = static_cast<uint8_t>(length);
    std::copy_n(cname.begin(), length, packet.begin() + 10);
    return packet;
}

std::vector<uint8_t> MakeReceiverReport(uint32_t ssrc, const ReportBlock& block)
{
    auto packet = Header(1, ReceiverReport, 8);
    Rtp::Write32(&packet[4], ssrc);
    Rtp::Write32(&packet[8], block.ssrc);
    // The field is signed, 24 bits wide and shares its word with the fraction, so a larger count
    // sticks at the limit; -1 is written as 0xffffff.
    const int32_t lost = std::clamp(block.cumulativeLost, -0x800000, 0x7fffff);
    Rtp::Write32(&packet[12], static_cast<uint32_t>(block.fractionLost) << 24 | (static_cast<uint32_t>(lost) & 0xffffff));
    Rtp::Write32(&packet[16], block.highestSequence);
    Rtp::Write32(&packet[20], block.jitter);
    Rtp::Write32(&packet[24], block.lastSr);
    Rtp::Write32(&packet[28], block.delaySinceLastSr);
    return packet;
}

}
