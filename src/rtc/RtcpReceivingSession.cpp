/*
 * Follows one incoming RTP stream, notes gaps in its sequence numbers and puts NACKs and receiver
 * reports on the context's control list. Incoming hands RTP to OnRtp, which updates m_highest and
 * m_missing, notes sender reports, and then lets AskAgain and Report work on that state. There is
 * no timer: repeats and reports go out only when Incoming is called. Sequence numbers are kept
 * extended to 64 bits, so m_missing stays in stream order across a 16-bit wrap.
 */
#include "RtcpReceivingSession.h"

#include "Rtcp.h"
#include "Rtp.h"

namespace Ostrel::Rtc {

namespace {

constexpr auto NackInterval = std::chrono::milliseconds(40);

// Collects sequence numbers for one NACK while its items fit.
class NackList
{
public:
    // False when the number would need an item beyond the limit.
    bool Add(uint16_t sequence)
    {
        // Groups numbers as MakeNack does, so m_items equals the number of items it will write;
        // the two must change together.
        const uint16_t distance = static_cast<uint16_t>(sequence - m_itemStart);
        if (m_items == 0 || distance < 1 || distance > 16) {
            if (m_items == RtcpReceivingSession::MaxNackItems)
                return false;
            ++m_items;
            m_itemStart = sequence;
        }
        m_lost.push_back(sequence);
        return true;
    }
    const std::vector<uint16_t>& Lost() const { return m_lost; }

private:
    std::vector<uint16_t> m_lost;
    size_t m_items = 0;
    uint16_t m_itemStart = 0;
};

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
    // Before the first RTP packet there is no stream to ask and no highest number for Report to
    // dereference.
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
        Restart(header.sequence);
        return;
    }
    const int64_t sequence = Rtp::Extend(*m_highest, header.sequence);
    if (sequence <= *m_highest) {
        if (*m_highest - sequence > MaxGap)
            Restart(header.sequence); // far behind: the sender started over
        else
            m_missing.erase(sequence);
        return;
    }
    if (sequence - *m_highest > MaxGap) {
        Restart(header.sequence);
        return;
    }
    NackList nack;
    // After 100, a packet 103 enters 101 and 102 as asked once and names both in one NACK.
    for (int64_t s = *m_highest + 1; s < sequence; ++s) {
        if (m_missing.size() >= MaxMissing)
            m_missing.erase(m_missing.begin());
        // Numbers beyond one NACK's room are asked for on the next round.
        const bool asked = nack.Add(static_cast<uint16_t>(s));
        m_missing[s] = asked ? Missing{now, 1} : Missing{now - NackInterval, 0};
    }
    m_highest = sequence;
    if (!nack.Lost().empty())
        context.control.push_back({MediaMessage::Kind::Rtcp, Rtcp::MakeNack(m_ssrc, m_remoteSsrc, nack.Lost()), 0});
}

void RtcpReceivingSession::Restart(int64_t sequence)
{
    // Starting one cycle up keeps numbers just before the start positive: after a start at 0, kept
    // as 65536, a late 65535 extends to 65535 and not to -1.
    m_highest = (sequence & 0xffff) + int64_t{65536};
    m_first = *m_highest;
    m_received = 1;
    m_missing.clear();
}

void RtcpReceivingSession::AskAgain(MediaContext& context, Clock::time_point now)
{
    NackList nack;
    for (auto it = m_missing.begin(); it != m_missing.end();) {
        if (now - it->second.asked < NackInterval) {
            ++it;
            continue;
        }
        // Tested only once the interval has passed, so the last NACK also gets its 40 ms before
        // the number is given up. The NACK from OnRtp counts as the first.
        if (it->second.times >= MaxNacks) {
            it = m_missing.erase(it);
            continue;
        }
        if (!nack.Add(static_cast<uint16_t>(it->first)))
            break; // the rest waits for the next round
        it->second.asked = now;
        ++it->second.times;
        ++it;
    }
    if (!nack.Lost().empty())
        context.control.push_back({MediaMessage::Kind::Rtcp, Rtcp::MakeNack(m_ssrc, m_remoteSsrc, nack.Lost()), 0});
}

void RtcpReceivingSession::Report(MediaContext& context, Clock::time_point now)
{
    m_lastReport = now;
    Rtcp::ReportBlock block;
    block.ssrc = m_remoteSsrc;
    const int64_t expected = *m_highest - m_first + 1;
    // Duplicates count as received and can exceed what was expected, hence the floor of zero. From
    // 65636 to 65645 ten are expected; with eight received, two are lost.
    block.cumulativeLost = static_cast<int32_t>(std::max<int64_t>(0, expected - static_cast<int64_t>(m_received)));
    // Takes off the cycle that Restart added, so 65645 is reported as 109.
    block.highestSequence = static_cast<uint32_t>(*m_highest - 65536);
    block.lastSr = m_lastSr;
    if (m_lastSr != 0) {
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(now - m_lastSrArrival).count();
        // Half a second is 500000 microseconds and gives 32768.
        block.delaySinceLastSr = static_cast<uint32_t>(delay * 65536 / 1000000); // units of 1/65536 s
    }
    context.control.push_back({MediaMessage::Kind::Rtcp, Rtcp::MakeReceiverReport(m_ssrc, block), 0});
}

}
