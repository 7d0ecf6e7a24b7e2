#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "MediaHandler.h"
#include "Transport.h"

namespace Ostrel::Rtc {

// Settings of a sending track's packetizer.
struct PacketizerConfig
{
    uint32_t ssrc = 0;
    std::string cname;
    uint8_t payloadType = 0;
    uint32_t clockRate = 0;
    uint16_t sequenceNumber = 0;
    uint32_t timestamp = 0;
    uint16_t maxFragmentSize = 0; // 0: the default
    int nalSeparator = 0;        // rtcNalUnitSeparator
};

// RTP sequence and timestamp of a sending track, shared by its packetizer
// and the calls that move the timestamp.
class RtpSender
{
public:
    explicit RtpSender(const PacketizerConfig& config) : m_config(config) {}
    const PacketizerConfig& Config() const { return m_config; }
    void SetTimestamp(uint32_t timestamp);
    // One packet of the current frame.
    std::vector<uint8_t> Packet(bool marker, Bytes payload);
    uint32_t Timestamp();

private:
    PacketizerConfig m_config;
    std::mutex m_mutex;
};

// Access units into RTP packets (RFC 6184): single NAL unit packets, FU-A for
// NAL units above the fragment size; the marker on the last packet.
class H264Packetizer : public MediaHandler
{
public:
    static constexpr uint16_t DefaultFragmentSize = 1100;

    explicit H264Packetizer(const PacketizerConfig& config) : m_sender(config) {}
    void Outgoing(MediaMessages& messages, MediaContext& context) override;
    bool IsCodec() const override { return true; }
    RtpSender& Sender() { return m_sender; }

    // The NAL units of an access unit in the given separator mode.
    static std::vector<Bytes> SplitNalUnits(Bytes frame, int separator);

private:
    RtpSender m_sender;
};

}
