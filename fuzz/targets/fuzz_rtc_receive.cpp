// The WebRTC library's receive path for media: RTP and RTCP packets from the
// remote through the receiving session, the NACK responder and both
// depacketizers. The input is a run of packets, each behind its length in
// two bytes (big-endian).
#include <cstdint>
#include <cstdlib>
#include <set>

#include "H264Depacketizer.h"
#include "Rtcp.h"
#include "RtcpNackResponder.h"
#include "RtcpReceivingSession.h"
#include "Rtp.h"
#include "include/rtc/rtc.h"

using namespace Ostrel::Rtc;

namespace {

constexpr uint32_t SentSsrc = 0x01020304;
constexpr size_t Kept = 64;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RtcpReceivingSession session(0x0a0b0c0d);
    RtcpNackResponder responder(Kept);
    H264Depacketizer h264(RTC_NAL_SEPARATOR_LONG_START_SEQUENCE);
    OpusDepacketizer opus;

    // What the responder holds: packets of our own stream.
    MediaMessages sent;
    for (uint16_t s = 0; s < Kept; ++s)
        sent.push_back({MediaMessage::Kind::Rtp, Rtp::Make(102, false, s, 0, SentSsrc, std::vector<uint8_t>{1}), 0});
    MediaContext ignored;
    responder.Outgoing(sent, ignored);

    while (size >= 2) {
        const size_t length = std::min<size_t>(Rtp::Read16(data), size - 2);
        const std::vector<uint8_t> packet(data + 2, data + 2 + length);
        data += 2 + length;
        size -= 2 + length;
        const auto kind = Rtp::IsRtcp(packet) ? MediaMessage::Kind::Rtcp : MediaMessage::Kind::Rtp;

        MediaMessages messages{{kind, packet, 0}};
        MediaContext context;
        session.Incoming(messages, context);
        for (const MediaMessage& control : context.control)
            Check(control.data.size() <= 12 + 4 * RtcpReceivingSession::MaxNackItems
                  || control.kind != MediaMessage::Kind::Rtcp);

        MediaContext repairs;
        responder.Incoming(messages, repairs);
        // Never more than what is kept, never a packet twice.
        Check(repairs.control.size() <= Kept);
        std::set<uint16_t> resent;
        for (const MediaMessage& repair : repairs.control) {
            Rtp::Header header;
            Check(Rtp::Parse(repair.data, header) && header.ssrc == SentSsrc);
            Check(resent.insert(header.sequence).second);
        }

        MediaMessages video = messages;
        MediaContext videoContext;
        h264.Incoming(video, videoContext);
        for (const MediaMessage& frame : video)
            Check(frame.kind == MediaMessage::Kind::Frame || frame.kind == MediaMessage::Kind::Rtcp);
        MediaMessages audio = messages;
        MediaContext audioContext;
        opus.Incoming(audio, audioContext);
    }
    return 0;
}
