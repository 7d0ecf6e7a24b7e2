#pragma once

// A stand-in for libdatachannel.so with scripted results, for the binding's
// tests. The test program links it and points the binding at the same file,
// so both see one copy of this state.

#include <rtc/rtc.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace RtcShim {

struct Sent {
    int id = 0;
    bool dataWasNull = false;
    int size = 0;
    std::string bytes;
};

struct State {
    std::mutex mutex;
    std::map<std::string, int> results; // scripted results by entry point
    std::map<std::string, int> calls;   // calls by entry point
    std::vector<std::string> iceServers;
    bool iceServersNull = false;
    rtcConfiguration config {};
    std::string localDescription = "v=0\r\n";
    std::string setRemoteSdp;
    std::string setRemoteType;
    std::string setLocalType;
    std::map<int, std::string> labels;
    std::map<int, bool> open;
    std::string pairLocal;
    std::string pairRemote;
    std::vector<Sent> sent;
    std::map<int, void*> userPointers;
    rtcStateChangeCallbackFunc stateCallback = nullptr;
    rtcGatheringStateCallbackFunc gatheringCallback = nullptr;
    rtcDataChannelCallbackFunc dataChannelCallback = nullptr;
    std::map<int, rtcMessageCallbackFunc> messageCallbacks;
    std::map<int, rtcFrameCallbackFunc> frameCallbacks;
    struct TrackCopy {
        rtcDirection direction;
        rtcCodec codec;
        int payloadType;
        uint32_t ssrc;
        std::string mid, name, msid, trackId, profile; // "<null>" for a null pointer
    };
    std::vector<TrackCopy> tracks;
    struct PacketizerCopy {
        rtcPacketizerInit init;
        std::string cname;
        int track = 0;
        rtcCodec codec = RTC_CODEC_H264;
    };
    std::vector<PacketizerCopy> packetizers;
    // The calls that set up ids, in order, as "<entry point> <id> [arguments]".
    std::vector<std::string> log;
    std::map<int, rtcDataChannelInit> channelInits;
    std::map<int, rtcPliHandlerCallbackFunc> pliCallbacks;
    // Runs first in every rtcSendMessage, without the lock, on the sending
    // thread: a test holds a sender there until it says.
    std::function<void(int id, const char* data, int size)> beforeSend;
    int nextId = 1;
};

}

extern "C" {
__attribute__((visibility("default"))) RtcShim::State* rtcShimState();
__attribute__((visibility("default"))) void rtcShimReset();
}

namespace RtcShim {

inline State& Get() { return *rtcShimState(); }
inline int Calls(const std::string& name)
{
    std::lock_guard lock(Get().mutex);
    return Get().calls[name];
}
inline void Script(const std::string& name, int result)
{
    std::lock_guard lock(Get().mutex);
    Get().results[name] = result;
}

// What the library would do: call back with the registered user pointer.
void FireState(int pc, int state);
void FireGathering(int pc, int state);
void FireDataChannel(int pc, int dc);
void FireMessage(int id, const char* data, int size);
void FireFrame(int tr, const char* data, int size, const rtcFrameInfo* info);
void FirePli(int tr);

// The log's entries that begin with the prefix.
std::vector<std::string> Logged(const std::string& prefix);

}
