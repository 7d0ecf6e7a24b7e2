#pragma once

// Peer set-up shared by the WebRTC benchmarks: a peer connection that gathers
// only 127.0.0.1 and negotiates by hand, its state and gathering followed.
#include <rtc/rtc.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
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

// The derived peer behind a callback's user pointer.
template <typename Derived>
Derived* Of(void* user)
{
    return static_cast<Derived*>(static_cast<LoopbackPeer*>(user));
}

// Polls every millisecond: the benchmarks wait on the library's threads.
template <typename F>
bool WaitFor(F condition, std::chrono::seconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline std::string LocalDescription(int pc)
{
    std::vector<char> buffer(65536);
    return rtcGetLocalDescription(pc, buffer.data(), static_cast<int>(buffer.size())) > 0 ? std::string(buffer.data())
                                                                                          : std::string();
}

// Offer and answer, each sent once its side has gathered; false when a side
// did not finish gathering.
inline bool Negotiate(LoopbackPeer& offerer, LoopbackPeer& answerer)
{
    rtcSetLocalDescription(offerer.id, "offer");
    if (!WaitFor([&] { return offerer.gathered.load(); }))
        return false;
    rtcSetRemoteDescription(answerer.id, LocalDescription(offerer.id).c_str(), "offer");
    rtcSetLocalDescription(answerer.id, "answer");
    if (!WaitFor([&] { return answerer.gathered.load(); }))
        return false;
    rtcSetRemoteDescription(offerer.id, LocalDescription(answerer.id).c_str(), "answer");
    return true;
}

} // namespace OstrelBench
