/*
 * Cuts encoded access units into NAL units and turns each into RTP packets, whole when it fits and
 * in FU-A fragments when it does not. Outgoing walks the messages, has SplitNalUnits find the
 * units and builds the packets through RtpSender. RtpSender holds the sequence number and
 * timestamp under its mutex, since the timestamp can be moved while packets are made. A frame's
 * timestamp has to be set before the frame gets here, as a packet takes whichever value is
 * current.
 */
#include "H264Packetizer.h"

#include "Rtp.h"
#include "include/rtc/rtc.h"

namespace Ostrel::Rtc {

void RtpSender::SetTimestamp(uint32_t timestamp)
{
    std::lock_guard lock(m_mutex);
    m_config.timestamp = timestamp;
}

uint32_t RtpSender::Timestamp()
{
    std::lock_guard lock(m_mutex);
    return m_config.timestamp;
}

std::vector<uint8_t> RtpSender::Packet(bool marker, Bytes payload)
{
    std::lock_guard lock(m_mutex);
    // The sequence number grows by one per packet, under the same lock that reads the timestamp,
    // and wraps from 65535 to 0.
    return Rtp::Make(m_config.payloadType, marker, m_config.sequenceNumber++, m_config.timestamp, m_config.ssrc,
                     payload);
}

// The returned units are views into frame, so they are valid only as long as its bytes are. Empty
// units are left out.
std::vector<Bytes> H264Packetizer::SplitNalUnits(Bytes frame, int separator)
{
    std::vector<Bytes> units;
    if (separator == RTC_NAL_SEPARATOR_LENGTH) {
        size_t offset = 0;
        while (offset + 4 <= frame.size()) {
            const size_t length = Rtp::Read32(&frame[offset]);
            offset += 4;
            if (length > frame.size() - offset)
                break; // a cut unit is not sent
            if (length > 0)
                units.push_back(frame.subspan(offset, length));
            offset += length;
        }
        return units;
    }
    // Start codes: 00 00 01, possibly after a further zero byte.
    auto startAt = [&](size_t i, size_t& codeLength) {
        if (i + 3 <= frame.size() && frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1) {
            codeLength = 3;
            return separator != RTC_NAL_SEPARATOR_LONG_START_SEQUENCE;
        }
        if (i + 4 <= frame.size() && frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 0 && frame[i + 3] == 1) {
            codeLength = 4;
            return separator != RTC_NAL_SEPARATOR_SHORT_START_SEQUENCE;
        }
        return false;
    };
    // SIZE_MAX means no start code has been found yet; bytes before the first one belong to no
    // unit and are dropped.
    size_t unitStart = SIZE_MAX;
    size_t i = 0;
    while (i < frame.size()) {
        size_t codeLength = 0;
        if (startAt(i, codeLength)) {
            if (unitStart != SIZE_MAX && i > unitStart)
                units.push_back(frame.subspan(unitStart, i - unitStart));
            i += codeLength;
            unitStart = i;
            continue;
        }
        ++i;
    }
    if (unitStart != SIZE_MAX && unitStart < frame.size())
        units.push_back(frame.subspan(unitStart));
    return units;
}

void H264Packetizer::Outgoing(MediaMessages& messages, MediaContext&)
{
    MediaMessages out;
    const size_t maxSize = m_sender.Config().maxFragmentSize ? m_sender.Config().maxFragmentSize : DefaultFragmentSize;
    for (MediaMessage& message : messages) {
        // Messages that are not frames keep their place among the new packets.
        if (message.kind != MediaMessage::Kind::Frame) {
            out.push_back(std::move(message));
            continue;
        }
        const auto units = SplitNalUnits(message.data, m_sender.Config().nalSeparator);
        for (size_t u = 0; u < units.size(); ++u) {
            const Bytes unit = units[u];
            const bool lastUnit = u + 1 == units.size();
            if (unit.size() <= maxSize) {
                out.push_back({MediaMessage::Kind::Rtp, m_sender.Packet(lastUnit, unit), 0});
                continue;
            }
            // FU-A: the NAL header is carried in the indicator and FU header.
            const uint8_t indicator = static_cast<uint8_t>((unit[0] & 0xe0) | 28);
            const uint8_t type = unit[0] & 0x1f;
            // Two bytes of each payload go to the indicator and FU header. With the default 1100
            // and a unit of 2500 bytes, chunk is 1098 and the 2499 bytes after the NAL header make
            // payloads of 1100, 1100 and 305 bytes.
            const size_t chunk = maxSize - 2;
            std::vector<uint8_t> payload;
            for (size_t offset = 1; offset < unit.size(); offset += chunk) {
                const size_t size = std::min(chunk, unit.size() - offset);
                const bool start = offset == 1;
                const bool end = offset + size == unit.size();
                payload.assign({indicator, static_cast<uint8_t>((start ? 0x80 : 0) | (end ? 0x40 : 0) | type)});
                payload.insert(payload.end(), unit.begin() + static_cast<ptrdiff_t>(offset),
                               unit.begin() + static_cast<ptrdiff_t>(offset + size));
                out.push_back({MediaMessage::Kind::Rtp, m_sender.Packet(lastUnit && end, payload), 0});
            }
        }
    }
    messages = std::move(out);
}

}
