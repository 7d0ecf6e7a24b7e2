/*
 * Turns RTP packets into encoded frames, replacing the message list in place and passing other
 * kinds of message through. The H.264 side keeps payloads in m_packets, ordered by extended
 * sequence number; TakeFrames looks for an unbroken run from m_next to the end of a frame and has
 * Assemble join it, while GiveUp drops a frame that stays incomplete too long or grows too large.
 * The Opus side keeps no state, as each payload is a frame.
 */
#include "H264Depacketizer.h"

#include "Rtp.h"
#include "include/rtc/rtc.h"

namespace Ostrel::Rtc {

// Widens the 16-bit sequence number so that order survives its wrap. A first packet numbered 5
// becomes 65541, and later ones are placed relative to m_highest.
int64_t H264Depacketizer::Extend(uint16_t sequence)
{
    if (!m_highest)
        return sequence + 65536; // room below for packets that were late
    return Rtp::Extend(*m_highest, sequence);
}

void H264Depacketizer::Incoming(MediaMessages& messages, MediaContext&)
{
    MediaMessages out;
    for (MediaMessage& message : messages) {
        if (message.kind != MediaMessage::Kind::Rtp) {
            out.push_back(std::move(message));
            continue;
        }
        Rtp::Header header;
        // Empty payloads stop here; the code below reads p[0] without checking.
        if (!Rtp::Parse(message.data, header) || header.payloadSize == 0)
            continue;
        const int64_t sequence = Extend(header.sequence);
        // Everything before m_next has been handed out or given up, so such a packet can't
        // complete anything.
        if (m_next && sequence < *m_next)
            continue; // late or repeated
        if (!m_highest || sequence > *m_highest)
            m_highest = sequence;
        const auto begin = message.data.begin() + static_cast<ptrdiff_t>(header.payloadOffset);
        // A repeat of a packet still waiting just replaces its entry.
        m_packets[sequence] = Packet{std::vector<uint8_t>(begin, begin + static_cast<ptrdiff_t>(header.payloadSize)),
                                     header.timestamp, header.marker};
        TakeFrames(out);
    }
    messages = std::move(out);
}

// Each pass hands out a frame, drops packets or returns to wait for more, so one packet that fills
// a gap can release several frames.
void H264Depacketizer::TakeFrames(MediaMessages& out)
{
    for (;;) {
        if (m_packets.empty())
            return;
        // Until the first frame, packets may still come in before the
        // earliest one seen; a fragment's middle is no frame's start.
        const int64_t start = m_next ? *m_next : m_packets.begin()->first;
        if (!m_next) {
            const auto& p = m_packets.begin()->second.payload;
            // Type 28 is a fragment, which begins a unit only if the top bit of its second byte is
            // set. The other types begin one by themselves.
            const bool startsUnit = (p[0] & 0x1f) != 28 || (p.size() >= 2 && (p[1] & 0x80));
            if (!startsUnit) {
                // The wait is counted in sequence numbers, not in time: it ends once a packet more
                // than MaxWait past start has been seen.
                if (*m_highest - start <= MaxWait)
                    return;
                m_next = start;
                GiveUp();
                continue;
            }
        }
        // GiveUp removed only the packets of the oversized frame that had arrived; the rest, known
        // by their timestamp, are dropped here one by one.
        if (m_refused) {
            auto front = m_packets.find(start);
            if (front != m_packets.end() && front->second.timestamp == *m_refused) {
                m_packets.erase(front);
                m_next = start + 1;
                continue;
            }
        }
        std::optional<int64_t> last;
        size_t bytes = 0;
        bool tooLarge = false;
        for (int64_t s = start;; ++s) {
            auto it = m_packets.find(s);
            // A gap: last stays empty, and the frame waits or is given up below.
            if (it == m_packets.end())
                break;
            bytes += it->second.payload.size();
            if (bytes > MaxFrameBytes) {
                tooLarge = true;
                break;
            }
            if (it->second.marker) {
                last = s;
                break;
            }
            // A sender without markers still ends a frame with a new timestamp.
            auto following = m_packets.find(s + 1);
            if (following != m_packets.end() && following->second.timestamp != it->second.timestamp) {
                last = s;
                break;
            }
        }
        if (tooLarge) {
            // Dropped once it outgrows every allowed picture, not held to its end.
            m_refused = m_packets.find(start)->second.timestamp;
            m_next = start;
            GiveUp();
            continue;
        }
        if (!last) {
            if (*m_highest - start <= MaxWait)
                return;
            // GiveUp reads m_next, which is still unset before the first frame.
            m_next = start;
            GiveUp();
            continue;
        }
        out.push_back(Assemble(start, *last));
        m_next = *last + 1;
        // A complete frame ends the refusal, so the same timestamp coming round again much later
        // isn't dropped.
        m_refused.reset();
    }
}

void H264Depacketizer::GiveUp()
{
    // The frame at the front is damaged: drop every packet of its timestamp.
    auto first = m_packets.lower_bound(*m_next);
    // Nothing is held from m_next on, so the search for a start begins anew, as before the first
    // frame.
    if (first == m_packets.end()) {
        m_next.reset();
        return;
    }
    const uint32_t damaged = first->second.timestamp;
    // If 100 is missing, 101 and 102 carry timestamp 3000 and 103 carries 6000, then 101 and 102
    // go and m_next becomes 103.
    while (first != m_packets.end() && first->second.timestamp == damaged)
        first = m_packets.erase(first);
    m_packets.erase(m_packets.begin(), first);
    if (m_packets.empty())
        m_next = *m_highest + 1;
    else
        m_next = m_packets.begin()->first;
}

// Every packet from first to last must be present, as TakeFrames has checked: extracting a missing
// one gives an empty node that can't be read. The packets leave m_packets here.
MediaMessage H264Depacketizer::Assemble(int64_t first, int64_t last)
{
    std::vector<std::vector<uint8_t>> units;
    bool inFragment = false;
    uint32_t timestamp = 0;
    for (int64_t s = first; s <= last; ++s) {
        auto node = m_packets.extract(s);
        const Packet& packet = node.mapped();
        timestamp = packet.timestamp;
        const auto& p = packet.payload;
        const uint8_t type = p[0] & 0x1f;
        // A single unit, whose payload is already the complete NAL unit.
        if (type >= 1 && type <= 23) {
            units.emplace_back(p.begin(), p.end());
            inFragment = false;
        } else if (type == 24) { // STAP-A
            // After the type byte come pairs of a 16-bit size and a unit. In 13 bytes with sizes 5
            // and 3, the units begin at 3 and 10, and offset ends at 13.
            size_t offset = 1;
            while (offset + 2 <= p.size()) {
                const size_t size = Rtp::Read16(&p[offset]);
                offset += 2;
                // The loop condition keeps offset within the payload, so the subtraction can't
                // wrap. A bad size ends this packet, but the units already read stay.
                if (size == 0 || size > p.size() - offset)
                    break;
                units.emplace_back(p.begin() + static_cast<ptrdiff_t>(offset),
                                   p.begin() + static_cast<ptrdiff_t>(offset + size));
                offset += size;
            }
            inFragment = false;
        } else if (type == 28 && p.size() >= 2) { // FU-A
            const bool start = p[1] & 0x80;
            if (start) {
                units.emplace_back();
                // Rebuilds the unit's own header byte from the two fragment bytes: the upper three
                // bits of the first and the type in the second. 0x7c and 0x85 give 0x65.
                units.back().push_back(static_cast<uint8_t>((p[0] & 0xe0) | (p[1] & 0x1f)));
                inFragment = true;
            }
            // A fragment whose start wasn't seen is skipped, as there is no unit to add it to. The
            // two fragment bytes are left out.
            if (inFragment)
                units.back().insert(units.back().end(), p.begin() + 2, p.end());
            if (p[1] & 0x40)
                inFragment = false;
        }
    }
    MediaMessage frame;
    frame.kind = MediaMessage::Kind::Frame;
    frame.timestamp = timestamp;
    for (const auto& unit : units) {
        // Units are joined either with a four-byte size before each or with a start code; any
        // separator not named here gets the four-byte start code.
        if (m_separator == RTC_NAL_SEPARATOR_LENGTH) {
            uint8_t length[4];
            Rtp::Write32(length, static_cast<uint32_t>(unit.size()));
            frame.data.insert(frame.data.end(), length, length + 4);
        } else if (m_separator == RTC_NAL_SEPARATOR_SHORT_START_SEQUENCE) {
            frame.data.insert(frame.data.end(), {0, 0, 1});
        } else {
            frame.data.insert(frame.data.end(), {0, 0, 0, 1});
        }
        frame.data.insert(frame.data.end(), unit.begin(), unit.end());
    }
    return frame;
}

// Packets come out in the order they arrive, with no sorting or waiting for lost ones.
void OpusDepacketizer::Incoming(MediaMessages& messages, MediaContext&)
{
    MediaMessages out;
    for (MediaMessage& message : messages) {
        if (message.kind != MediaMessage::Kind::Rtp) {
            out.push_back(std::move(message));
            continue;
        }
        Rtp::Header header;
        if (!Rtp::Parse(message.data, header) || header.payloadSize == 0)
            continue;
        const auto begin = message.data.begin() + static_cast<ptrdiff_t>(header.payloadOffset);
        // The payload is copied without its RTP header, and the RTP timestamp goes along with it.
        out.push_back({MediaMessage::Kind::Frame,
                       std::vector<uint8_t>(begin, begin + static_cast<ptrdiff_t>(header.payloadSize)),
                       header.timestamp});
    }
    messages = std::move(out);
}

}
