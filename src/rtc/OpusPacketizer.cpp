/*
 * Replaces each outgoing frame in place with one RTP packet from m_sender, first dropping empty
 * frames, while other kinds pass unchanged.
 */
#include "OpusPacketizer.h"

namespace Ostrel::Rtc {

void OpusPacketizer::Outgoing(MediaMessages& messages, MediaContext&)
{
    std::erase_if(messages, [](const MediaMessage& m) { return m.kind == MediaMessage::Kind::Frame && m.data.empty(); });
    for (MediaMessage& message : messages)
        if (message.kind == MediaMessage::Kind::Frame && !message.data.empty())
            message = {MediaMessage::Kind::Rtp, m_sender.Packet(false, message.data), 0};
}

}
