/*
 * Copies outgoing RTP packets into a store keyed by sequence number and answers incoming NACKs
 * from it through the context's control list. Outgoing fills the store and sets the SSRC that
 * Incoming matches against, so nothing is resent before something was sent. m_order holds each
 * stored key once, oldest first, and decides what is dropped.
 */
#include "RtcpNackResponder.h"

#include <bitset>

#include "Rtcp.h"
#include "Rtp.h"

namespace Ostrel::Rtc {

void RtcpNackResponder::Outgoing(MediaMessages& messages, MediaContext&)
{
    for (const MediaMessage& message : messages) {
        Rtp::Header header;
        if (message.kind != MediaMessage::Kind::Rtp || !Rtp::Parse(message.data, header))
            continue;
        m_ssrc = header.ssrc;
        // A number stored again replaces its bytes but keeps its place in m_order; a second entry
        // would let the older one erase the newer packet.
        if (m_stored.insert_or_assign(header.sequence, message.data).second)
            m_order.push_back(header.sequence);
        while (m_order.size() > m_maxStored) {
            m_stored.erase(m_order.front());
            m_order.pop_front();
        }
    }
}

void RtcpNackResponder::Incoming(MediaMessages& messages, MediaContext& context)
{
    for (const MediaMessage& message : messages) {
        if (message.kind != MediaMessage::Kind::Rtcp)
            continue;
        // A compound naming a packet again and again, in one NACK or in
        // several, gets it once, and never more than what is kept.
        std::bitset<65536> sent;
        size_t resent = 0;
        Rtcp::ForEach(message.data, [&](uint8_t type, uint8_t format, Bytes packet) {
            // With an empty store the limit is zero, so this leaves at once.
            if (type != Rtcp::TransportFeedback || format != Rtcp::GenericNack || packet.size() < 12
                || Rtp::Read32(&packet[8]) != m_ssrc || resent >= m_stored.size())
                return;
            Rtcp::ForEachNacked(packet, [&](uint16_t sequence) {
                if (sent.test(sequence))
                    return true;
                sent.set(sequence);
                if (auto it = m_stored.find(sequence); it != m_stored.end()) {
                    context.control.push_back({MediaMessage::Kind::Rtp, it->second, 0});
                    ++resent;
                }
                return resent < m_stored.size();
            });
        });
    }
}

}
