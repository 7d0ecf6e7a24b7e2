/*
 * Scans incoming RTCP for key frame requests naming one SSRC and queues the callback in the
 * context's events instead of calling it here; the messages stay untouched.
 */
#include "PliHandler.h"

#include "Rtcp.h"
#include "Rtp.h"

namespace Ostrel::Rtc {

void PliHandler::Incoming(MediaMessages& messages, MediaContext& context)
{
    for (const MediaMessage& message : messages) {
        if (message.kind != MediaMessage::Kind::Rtcp)
            continue;
        bool asked = false;
        Rtcp::ForEach(message.data, [&](uint8_t type, uint8_t format, Bytes packet) {
            if (type != Rtcp::PayloadFeedback || packet.size() < 12)
                return;
            if (format == Rtcp::Pli && Rtp::Read32(&packet[8]) == m_ssrc)
                asked = true;
            // FIR names the stream in its entries (RFC 5104 4.3.1).
            if (format == Rtcp::Fir)
                for (size_t offset = 12; offset + 8 <= packet.size(); offset += 8)
                    if (Rtp::Read32(&packet[offset]) == m_ssrc)
                        asked = true;
        });
        // The flag covers the whole message, so a compound with both a PLI and a FIR for this
        // stream queues one event; an empty callback queues none.
        if (asked && m_requested)
            context.events.push_back(m_requested);
    }
}

}
