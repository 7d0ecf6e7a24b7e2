// Two peers on 127.0.0.1, one reliable channel: a 32-byte ping that the other
// peer echoes from its message callback, one at a time. Prints the median and
// the 99th percentile of the round trip.
//
//   rtc_roundtrip [pings=5000]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <rtc/rtc.h>

#include "../common/LoopbackPeer.h"

namespace {

using namespace std::chrono_literals;
using OstrelBench::WaitFor;

struct Peer : OstrelBench::LoopbackPeer
{
    // Stays -1 until the echoing side has been handed its channel.
    std::atomic<int> remoteChannel{-1};
    std::atomic<uint32_t> echoes{0};
};

}

int main(int argc, char** argv)
{
    const int pings = argc > 1 ? std::atoi(argv[1]) : 5000;
    // Also catches text that is not a number, which parses as 0; the percentiles need at least one
    // sample.
    if (pings <= 0)
        return 1;

    Peer sender;
    Peer echo;
    OstrelBench::CreateLoopbackPeer(sender);
    OstrelBench::CreateLoopbackPeer(echo);
    if (sender.id < 0 || echo.id < 0)
        return 1;
    // The echoing side answers on the channel the message came on.
    rtcSetDataChannelCallback(echo.id, [](int, int dc, void* p) {
        rtcSetUserPointer(dc, p);
        rtcSetMessageCallback(dc, [](int channel, const char* data, int size, void*) {
            rtcSendMessage(channel, data, size);
        });
        // Stored last, after the echo callback is in place, so a main thread that sees the id
        // knows pings will be answered.
        OstrelBench::Of<Peer>(p)->remoteChannel = dc;
    });
    rtcDataChannelInit init{};
    // Created before the negotiation so that the offer includes the data channel section.
    const int dc = rtcCreateDataChannelEx(sender.id, "ping", &init);
    // Converted to the base type before it becomes a void pointer; the callback gets back to Peer
    // through Of, so the two must agree on the type.
    rtcSetUserPointer(dc, static_cast<OstrelBench::LoopbackPeer*>(&sender));
    rtcSetMessageCallback(dc, [](int, const char*, int, void* p) {
        Peer* self = OstrelBench::Of<Peer>(p);
        self->echoes.fetch_add(1);
        self->echoes.notify_one();
    });
    if (!OstrelBench::Negotiate(sender, echo))
        return 2;
    // rtcIsOpen tells about the sending end alone, so the echoing end's channel is awaited as
    // well.
    if (!WaitFor([&] { return rtcIsOpen(dc) && echo.remoteChannel >= 0; })) {
        std::fprintf(stderr, "channel did not open\n");
        return 3;
    }

    const std::vector<char> ping(32, 'p');
    std::vector<double> micros;
    micros.reserve(static_cast<size_t>(pings));
    for (int i = 0; i < pings; ++i) {
        // Read before the send. If the echo came first, the new count would pass for the old one
        // and the wait below would not end.
        const uint32_t before = sender.echoes.load();
        const auto start = std::chrono::steady_clock::now();
        if (rtcSendMessage(dc, ping.data(), static_cast<int>(ping.size())) < 0) {
            std::fprintf(stderr, "send failed\n");
            return 4;
        }
        // The wait returns at once if the count has already moved on, so an echo that lands
        // between the check and the wait is not missed. There is no time limit.
        while (sender.echoes.load() == before)
            sender.echoes.wait(before);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    // Of 5000 sorted values, 0.5 picks index 2500 and 0.99 index 4950. The min keeps a quantile of
    // 1 inside the list.
    const auto at = [&](double q) { return micros[std::min(micros.size() - 1, static_cast<size_t>(q * static_cast<double>(micros.size())))]; };
    std::printf("%d pings of 32 bytes: round trip median %.1f us, 99th percentile %.1f us\n", pings, at(0.5), at(0.99));

    rtcDeletePeerConnection(sender.id);
    rtcDeletePeerConnection(echo.id);
    return 0;
}
