/*
 * Declares the codec end of an audio chain, whose single RtpSender, also reachable through Sender,
 * builds the packets for outgoing frames.
 */
#pragma once

#include "H264Packetizer.h"

namespace Ostrel::Rtc {

// One Opus packet per RTP packet (RFC 7587).
class OpusPacketizer : public MediaHandler
{
public:
    explicit OpusPacketizer(const PacketizerConfig& config) : m_sender(config) {}
    void Outgoing(MediaMessages& messages, MediaContext& context) override;
    bool IsCodec() const override { return true; }
    RtpSender& Sender() { return m_sender; }

private:
    RtpSender m_sender;
};

}
