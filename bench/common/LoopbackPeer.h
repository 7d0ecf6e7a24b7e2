#pragma once

// Peer set-up shared by the WebRTC benchmarks: a peer connection that gathers
// only 127.0.0.1 and negotiates by hand, its state and gathering followed.
#include <rtc/rtc.h>

#include <atomic>
#include <string>
#include <vector>

namespace OstrelBench {

struct LoopbackPeer {
    int id = -1;
    std::atomic<int> state{RTC_NEW};
    std::atomic<bool> gathered{false};
};

// The peer's user pointer is the LoopbackPeer; callbacks of a derived peer
// cast it back through LoopbackPeer*.
inline int CreateLoopbackPeer(LoopbackPeer& peer)
{
    rtcConfiguration config{};
    config.bindAddress = "127.0.0.1";
    config.disableAutoNegotiation = true;
    peer.id = rtcCreatePeerConnection(&config);
    rtcSetUserPointer(peer.id, &peer);
    rtcSetStateChangeCallback(peer.id, [](int, rtcState state, void* p) {
        static_cast<LoopbackPeer*>(p)->state = state;
    });
    rtcSetGatheringStateChangeCallback(peer.id, [](int, rtcGatheringState state, void* p) {
        if (state == RTC_GATHERING_COMPLETE)
            static_cast<LoopbackPeer*>(p)->gathered = true;
    });
    return peer.id;
}

inline std::string LocalDescription(int pc)
{
    std::vector<char> buffer(65536);
    return rtcGetLocalDescription(pc, buffer.data(), static_cast<int>(buffer.size())) > 0 ? std::string(buffer.data())
                                                                                          : std::string();
}

} // namespace OstrelBench
