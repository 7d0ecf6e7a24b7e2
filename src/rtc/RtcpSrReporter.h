#pragma once

#include <chrono>
#include <string>

#include "MediaHandler.h"

namespace Ostrel::Rtc {

// Sender reports (RFC 3550 6.4.1) of what the track sent, about once a second,
// each with the CNAME that the description announces for the stream.
class RtcpSrReporter : public MediaHandler
{
public:
    explicit RtcpSrReporter(std::string cname) : m_cname(std::move(cname)) {}
    void Outgoing(MediaMessages& messages, MediaContext& context) override;

private:
    const std::string m_cname;
    uint32_t m_packets = 0;
    uint32_t m_octets = 0;
    std::chrono::steady_clock::time_point m_lastReport{};
};

}
