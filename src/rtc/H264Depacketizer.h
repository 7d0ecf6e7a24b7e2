#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "MediaHandler.h"

namespace Ostrel::Rtc {

// RTP packets back into access units (RFC 6184: single NAL unit, STAP-A and
// FU-A), one frame per RTP timestamp, each NAL unit behind the chosen
// separator. Packets are put back in sequence order, and a frame waits for
// its missing packets (which the receiving session asks again for) until too
// much has arrived behind it.
class H264Depacketizer : public MediaHandler
{
public:
    // Packets waited for behind a gap before its frame is given up.
    static constexpr int64_t MaxWait = 512;
    // The largest frame taken, in RTP payload bytes (a fuller one is dropped
    // with the rest of its packets). The console decodes pictures up to
    // 8192 x 4352 (VideoLimits in src/media), 139,264 macroblocks of 384 bytes
    // raw in 8-bit 4:2:0; H.264's MinCR, 2 or more at every level, keeps a
    // coded picture within half of that (the levels allow more only after a
    // pause, which no encoder's rate control spends): 26,738,688 bytes.
    static constexpr size_t MaxFrameBytes = size_t{8192 / 16} * (4352 / 16) * 384 / 2;

    explicit H264Depacketizer(int separator) : m_separator(separator) {}
    void Incoming(MediaMessages& messages, MediaContext& context) override;
    bool IsCodec() const override { return true; }

private:
    struct Packet
    {
        std::vector<uint8_t> payload;
        uint32_t timestamp = 0;
        bool marker = false;
    };

    int64_t Extend(uint16_t sequence);
    void TakeFrames(MediaMessages& out);
    void GiveUp();
    MediaMessage Assemble(int64_t first, int64_t last);

    const int m_separator;
    std::map<int64_t, Packet> m_packets;
    std::optional<int64_t> m_next;
    std::optional<int64_t> m_highest;
    // The timestamp of a frame refused for its size, whose later packets go too.
    std::optional<uint32_t> m_refused;
};

// Each RTP packet's payload is one Opus frame.
class OpusDepacketizer : public MediaHandler
{
public:
    void Incoming(MediaMessages& messages, MediaContext& context) override;
    bool IsCodec() const override { return true; }
};

}
