#pragma once

#include <cstdint>
#include <deque>
#include <map>

#include "MediaHandler.h"

namespace Ostrel::Rtc {

// Keeps the last packets sent and sends again those a generic NACK
// (RFC 4585 6.2.1) asks for.
class RtcpNackResponder : public MediaHandler
{
public:
    explicit RtcpNackResponder(size_t maxStored) : m_maxStored(maxStored == 0 ? 1 : maxStored) {}
    void Outgoing(MediaMessages& messages, MediaContext& context) override;
    void Incoming(MediaMessages& messages, MediaContext& context) override;

private:
    const size_t m_maxStored;
    uint32_t m_ssrc = 0;
    std::map<uint16_t, std::vector<uint8_t>> m_stored;
    std::deque<uint16_t> m_order;
};

}
