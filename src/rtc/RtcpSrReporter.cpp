/*
 * Counts the RTP packets and payload bytes going out and, at most once a second, queues a sender
 * report joined with a source description as one compound. A batch without RTP sends nothing, as
 * the report takes its SSRC and timestamp from the batch's last packet.
 */
#include "RtcpSrReporter.h"

#include "Rtcp.h"
#include "Rtp.h"

namespace Ostrel::Rtc {

void RtcpSrReporter::Outgoing(MediaMessages& messages, MediaContext& context)
{
    Rtp::Header last;
    bool any = false;
    for (const MediaMessage& message : messages) {
        Rtp::Header header;
        if (message.kind != MediaMessage::Kind::Rtp || !Rtp::Parse(message.data, header))
            continue;
        ++m_packets;
        // Payload only, without header, extension or padding; the sum wraps at 32 bits.
        m_octets += static_cast<uint32_t>(header.payloadSize);
        last = header;
        any = true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!any || now - m_lastReport < std::chrono::seconds(1))
        return;
    m_lastReport = now;
    // The frame just sent is "now" on both clocks.
    auto report = Rtcp::MakeSenderReport(last.ssrc, Rtp::NtpNow(), last.timestamp, m_packets, m_octets);
    const auto description = Rtcp::MakeSourceDescription(last.ssrc, m_cname);
    report.insert(report.end(), description.begin(), description.end());
    context.control.push_back({MediaMessage::Kind::Rtcp, std::move(report), 0});
}

}
