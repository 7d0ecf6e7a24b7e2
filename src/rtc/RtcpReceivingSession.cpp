#include "RtcpReceivingSession.h"

#include "Rtcp.h"
#include "Rtp.h"

namespace Ostrel::Rtc {

namespace {

constexpr auto NackInterval = std::chrono::milliseconds(40);

}

void RtcpReceivingSession::Incoming(MediaMessages& messages, MediaContext& context)
{
    const auto now = Clock::now();
    for (const MediaMessage& message : messages) {
        if (message.kind == MediaMessage::Kind::Rtp) {
            OnRtp(message, context, now);
            continue;
        }
        if (message.kind != MediaMessage::Kind::Rtcp)
            continue;
        Rtcp::ForEach(message.data, [&](uint8_t type, uint8_t, Bytes packet) {
            if (type == Rtcp::SenderReport && packet.size() >= 20 && Rtp::Read32(&packet[4]) == m_remoteSsrc) {
                // The middle 32 bits of the NTP time (RFC 3550 6.4.1).
                m_lastSr = Rtp::Read32(&packet[10]);
                m_lastSrArrival = now;
            }
        });
    }
    if (m_highest)
        AskAgain(context, now);
    if (m_highest && now - m_lastReport >= std::chrono::seconds(1))
        Report(context, now);
}

void RtcpReceivingSession::OnRtp(const MediaMessage& message, MediaContext& context, Clock::time_point now)
{
    Rtp::Header header;
    if (!Rtp::Parse(message.data, header))
        return;
    if (header.ssrc != m_remoteSsrc) {
        // A new stream starts its counting afresh.
        m_remoteSsrc = header.ssrc;
        m_highest.reset();
        m_missing.clear();
        m_received = 0;
    }
    ++m_received;
    if (!m_highest) {
        m_highest = header.sequence + int64_t{65536};
        m_first = *m_highest;
        return;
    }
    const int64_t sequence = Rtp::Extend(*m_highest, header.sequence);
    if (sequence <= *m_highest) {
        m_missing.erase(sequence);
        return;
    }
    std::vector<uint16_t> lost;
    for (int64_t s = *m_highest + 1; s < sequence; ++s) {
        if (m_missing.size() >= MaxMissing)
            m_missing.erase(m_missing.begin());
        m_missing[s] = Missing{now, 1};
        lost.push_back(static_cast<uint16_t>(s));
    }
    m_highest = sequence;
    if (!lost.empty())
        context.control.push_back({MediaMessage::Kind::Rtcp, Rtcp::MakeNack(m_ssrc, m_remoteSsrc, lost), 0});
}

void RtcpReceivingSession::AskAgain(MediaContext& context, Clock::time_point now)
{
    std::vector<uint16_t> lost;
    for (auto it = m_missing.begin(); it != m_missing.end();) {
        if (now - it->second.asked < NackInterval) {
            ++it;
            continue;
        }
        if (it->second.times >= MaxNacks) {
            it = m_missing.erase(it);
            continue;
        }
        it->second.asked = now;
        ++it->second.times;
        lost.push_back(static_cast<uint16_t>(it->first));
        ++it;
    }
    if (!lost.empty())
        context.control.push_back({MediaMessage::Kind::Rtcp, Rtcp::MakeNack(m_ssrc, m_remoteSsrc, lost), 0});
}

void RtcpReceivingSession::Report(MediaContext& context, Clock::time_point now)
{
    m_lastReport = now;
    Rtcp::ReportBlock block;
    block.ssrc = m_remoteSsrc;
    const int64_t expected = *m_highest - m_first + 1;
    block.cumulativeLost = static_cast<int32_t>(std::max<int64_t>(0, expected - static_cast<int64_t>(m_received)));
    block.highestSequence = static_cast<uint32_t>(*m_highest - 65536);
    block.lastSr = m_lastSr;
    if (m_lastSr != 0) {
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(now - m_lastSrArrival).count();
        block.delaySinceLastSr = static_cast<uint32_t>(delay * 65536 / 1000000); // units of 1/65536 s
    }
    context.control.push_back({MediaMessage::Kind::Rtcp, Rtcp::MakeReceiverReport(m_ssrc, block), 0});
}

}
