#pragma once

#include <chrono>

#include "MediaHandler.h"

namespace Ostrel::Rtc {

// Sender reports (RFC 3550 6.4.1) of what the track sent, about once a second.
class RtcpSrReporter : public MediaHandler
{
public:
    void Outgoing(MediaMessages& messages, MediaContext& context) override;

private:
    uint32_t m_packets = 0;
    uint32_t m_octets = 0;
    std::chrono::steady_clock::time_point m_lastReport{};
};

}
