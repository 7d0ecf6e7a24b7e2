// Two peers on 127.0.0.1, one H.264 track from the answerer to the offerer
// with NACK repair and receiver reports. Access units of 100 KB go one after
// the other, each as soon as the previous one arrived; prints frames per
// second and the latency from send to frame callback (median, 99th, max).
//
//   rtc_media [frames=500] [kilobytes=100] [pacing-mbit/s=0 (off)]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <rtc/rtc.h>

#include "../common/LoopbackPeer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Peer : OstrelBench::LoopbackPeer
{
    // Raised in the frame callback on a library thread while the main thread polls it, hence
    // atomic.
    std::atomic<int> frames{0};
    std::atomic<size_t> lastSize{0};
};

// Polls with a yield instead of a sleep, so that a sleep interval does not add to the measured
// latencies; the price is a busy core while waiting. Returns false once the limit has passed.
template <typename F>
bool WaitFor(F condition, std::chrono::seconds limit = 20s)
{
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Both ends describe the same track and differ in direction and ssrc. The text fields point to
// literals, so they stay valid in the returned copy.
rtcTrackInit Video(rtcDirection direction, uint32_t ssrc)
{
    rtcTrackInit init{};
    init.direction = direction;
    init.codec = RTC_CODEC_H264;
    init.payloadType = 96;
    init.ssrc = ssrc;
    init.mid = "video";
    init.name = "video";
    init.msid = "bench";
    init.trackId = "screen0";
    init.profile = "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f";
    return init;
}

}

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 500;
    // Kilobytes are decimal here: 100 gives 100000 bytes.
    const size_t size = (argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 100) * 1000;
    const double pacing = argc > 3 ? std::atof(argv[3]) : 0;

    Peer receiver, sender;
    OstrelBench::CreateLoopbackPeer(receiver);
    OstrelBench::CreateLoopbackPeer(sender);
    auto init = Video(RTC_DIRECTION_RECVONLY, 1111);
    const int in = rtcAddTrackEx(receiver.id, &init);
    // The depacketizer is set first and the RTCP session chained behind it. It joins the packets
    // of a unit again and puts a four-byte start code before each NAL unit.
    rtcSetH264Depacketizer(in, RTC_NAL_SEPARATOR_LONG_START_SEQUENCE);
    rtcChainRtcpReceivingSession(in);
    // The callback casts this pointer straight back to Peer, so it must be set to a Peer and
    // before frames can come.
    rtcSetUserPointer(in, &receiver);
    rtcSetFrameCallback(in, [](int, const char*, int bytes, const rtcFrameInfo*, void* p) {
        auto* peer = static_cast<Peer*>(p);
        peer->lastSize = static_cast<size_t>(bytes);
        ++peer->frames;
    });
    rtcSetLocalDescription(receiver.id, "offer");
    // The description is read after gathering has finished, so that it carries the candidates;
    // nothing here passes them on later.
    if (!WaitFor([&] { return receiver.gathered.load(); }))
        return 1;
    rtcSetRemoteDescription(sender.id, OstrelBench::LocalDescription(receiver.id).c_str(), "offer");
    init = Video(RTC_DIRECTION_SENDONLY, 2222);
    // Added between the remote offer and the local answer, with the same mid as the offered track,
    // so the answer can describe it as sending.
    const int out = rtcAddTrackEx(sender.id, &init);
    rtcPacketizerInit packetizer{};
    packetizer.ssrc = 2222;
    packetizer.cname = "bench";
    packetizer.payloadType = 96;
    packetizer.clockRate = 90000;
    packetizer.nalSeparator = RTC_NAL_SEPARATOR_LONG_START_SEQUENCE;
    // Setting the packetizer installs the track's media handler, and the calls below append to it,
    // so it has to come first.
    rtcSetH264Packetizer(out, &packetizer);
    rtcChainRtcpSrReporter(out);
    // Keeps up to 512 sent packets for retransmission when the receiver reports a gap.
    rtcChainRtcpNackResponder(out, 512);
    // The argument is in Mbit/s and the handler takes bits per second: 50 becomes 50000000,
    // released at 5 ms intervals.
    if (pacing > 0)
        rtcChainPacingHandler(out, pacing * 1e6, 5);
    rtcSetLocalDescription(sender.id, "answer");
    if (!WaitFor([&] { return sender.gathered.load(); }))
        return 1;
    rtcSetRemoteDescription(receiver.id, OstrelBench::LocalDescription(sender.id).c_str(), "answer");
    if (!WaitFor([&] { return rtcIsOpen(in) && rtcIsOpen(out); })) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }

    // One IDR-like NAL unit of the whole size; no zero byte inside.
    std::vector<char> unit(size + 5, 7);
    // Start code 00 00 00 01, then 0x65, the header of an IDR slice. The filling of sevens cannot
    // be mistaken for another start code. With the default size the unit is 100005 bytes long.
    unit[0] = unit[1] = unit[2] = 0;
    unit[3] = 1;
    unit[4] = 0x65;

    std::vector<double> latencies;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        // Read before the send; a frame that arrived at once would otherwise already be in the
        // count, and the wait would miss it.
        const int before = receiver.frames;
        const auto sent = Clock::now();
        // Steps of 3000 on the 90 kHz clock are 1/30 s of media time, whatever the real pace. Each
        // unit needs a timestamp of its own so the receiver can tell it from the one before.
        rtcSetTrackRtpTimestamp(out, static_cast<uint32_t>(i) * 3000);
        rtcSendMessage(out, unit.data(), static_cast<int>(unit.size()));
        // One frame is in flight at a time, so the rate printed below follows from the latency. A
        // frame missing for five seconds ends the run.
        if (!WaitFor([&] { return receiver.frames > before; }, 5s)) {
            std::fprintf(stderr, "frame %d lost\n", i);
            return 1;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(latencies.begin(), latencies.end());
    std::printf("%d frames of %zu bytes in %.2f s: %.1f frames/s, %.1f Mbit/s\n", count, unit.size(), seconds,
                count / seconds, static_cast<double>(unit.size()) * 8 * count / seconds / 1e6);
    // With 500 frames the median is index 250 and the 99th percentile index 495 of the sorted
    // list.
    std::printf("latency ms: median %.2f, 99th %.2f, max %.2f\n", latencies[latencies.size() / 2],
                latencies[latencies.size() * 99 / 100], latencies.back());
    rtcDeletePeerConnection(sender.id);
    rtcDeletePeerConnection(receiver.id);
    return 0;
}
