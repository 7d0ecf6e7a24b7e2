#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Transport.h"

namespace Ostrel::Rtc::Rtcp {

constexpr uint8_t SenderReport = 200;
constexpr uint8_t ReceiverReport = 201;
constexpr uint8_t SourceDescription = 202;
constexpr uint8_t TransportFeedback = 205; // RFC 4585 RTPFB
constexpr uint8_t PayloadFeedback = 206;   // RFC 4585 PSFB
constexpr uint8_t GenericNack = 1;         // RTPFB format
constexpr uint8_t Pli = 1;                 // PSFB format
constexpr uint8_t Fir = 4;                 // PSFB format (RFC 5104)

// Each packet of a compound: its type, the count/format field and the whole
// packet (header included). Stops at the first malformed packet.
void ForEach(Bytes compound, const std::function<void(uint8_t type, uint8_t count, Bytes packet)>& visit);

std::vector<uint8_t> MakeNack(uint32_t sender, uint32_t media, const std::vector<uint16_t>& lost);
std::vector<uint8_t> MakePli(uint32_t sender, uint32_t media);
std::vector<uint8_t> MakeSenderReport(uint32_t ssrc, uint64_t ntp, uint32_t rtpTimestamp, uint32_t packets,
                                      uint32_t octets);

// A source description with the CNAME item (RFC 3550 6.5), which a compound
// report must carry after its sender or receiver report.
std::vector<uint8_t> MakeSourceDescription(uint32_t ssrc, const std::string& cname);

struct ReportBlock
{
    uint32_t ssrc = 0;
    uint8_t fractionLost = 0;
    int32_t cumulativeLost = 0;
    uint32_t highestSequence = 0;
    uint32_t jitter = 0;
    uint32_t lastSr = 0;
    uint32_t delaySinceLastSr = 0;
};
std::vector<uint8_t> MakeReceiverReport(uint32_t ssrc, const ReportBlock& block);

// The sequence numbers a generic NACK asks for.
std::vector<uint16_t> NackedSequences(Bytes packet);
// The same, one at a time, until visit answers false.
void ForEachNacked(Bytes packet, const std::function<bool(uint16_t)>& visit);

}
