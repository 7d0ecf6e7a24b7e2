/*
 * Implements the library's C API without any network: the entry points record their arguments in
 * one global state and mostly return a scripted result or a plain default. Tests reach that state
 * through rtcShimState, clear it with rtcShimReset, and play the remote side with the Fire
 * functions, which call the registered callbacks on the caller's own thread. The state's mutex
 * guards the recording, but callbacks and the beforeSend hook run with it released, so they can
 * call back into the API.
 */
#include "RtcShim.h"

#include <cstring>

namespace {

RtcShim::State g_state;

// The scripted result of an entry point, else its normal one; counts the call.
int Result(const char* name, int normal)
{
    // The caller must hold the lock. The call is counted even when its result is scripted, and a
    // script changes only what is returned: a scripted error for rtcSendMessage still leaves the
    // message in sent.
    auto& calls = g_state.calls[name];
    ++calls;
    const auto it = g_state.results.find(name);
    return it == g_state.results.end() ? normal : it->second;
}

// Follows the library's convention of counting the terminator: the text "v=0\r\n" has 5
// characters, needs a size of 6 and returns 6. With a size of 5 the buffer stays untouched and
// RTC_ERR_TOO_SMALL is returned.
int CopyOut(const std::string& text, char* buffer, int size)
{
    if (size < static_cast<int>(text.size()) + 1)
        return RTC_ERR_TOO_SMALL;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size()) + 1;
}

// Called with the state locked.
void Log(std::string entry)
{
    g_state.log.push_back(std::move(entry));
}

// Takes the lock itself, unlike Result and Log, so the Fire functions call it only after releasing
// theirs. An id without a pointer gives null.
void* Pointer(int id)
{
    std::lock_guard lock(g_state.mutex);
    const auto it = g_state.userPointers.find(id);
    return it == g_state.userPointers.end() ? nullptr : it->second;
}

}

// C linkage keeps the names unmangled, so they match the library's own symbols.
#define EXPORT extern "C"
// Declares a variable, so the lock lasts to the end of the enclosing braces and can be taken once
// per scope.
#define LOCKED std::lock_guard lock(g_state.mutex)

// Hands out the state without locking; a test that reads it while other threads call the API has
// to lock its mutex.
EXPORT RtcShim::State* rtcShimState() { return &g_state; }

EXPORT void rtcShimReset()
{
    // The id counter is not reset, so ids keep rising from test to test and one left over from an
    // earlier test does not match a new object.
    LOCKED;
    g_state.results.clear();
    g_state.calls.clear();
    g_state.beforeSend = nullptr;
    g_state.iceServers.clear();
    g_state.iceServersNull = false;
    g_state.config = {};
    g_state.localDescription = "v=0\r\n";
    g_state.setRemoteSdp.clear();
    g_state.setRemoteType.clear();
    g_state.setLocalType.clear();
    g_state.labels.clear();
    g_state.open.clear();
    g_state.pairLocal.clear();
    g_state.pairRemote.clear();
    g_state.sent.clear();
    g_state.userPointers.clear();
    g_state.stateCallback = nullptr;
    g_state.gatheringCallback = nullptr;
    g_state.dataChannelCallback = nullptr;
    g_state.messageCallbacks.clear();
    g_state.frameCallbacks.clear();
    g_state.tracks.clear();
    g_state.packetizers.clear();
    g_state.log.clear();
    g_state.channelInits.clear();
    g_state.pliCallbacks.clear();
}

namespace RtcShim {

// The callback is copied under the lock and called after its release, since it may call entry
// points that lock again. There is one slot for all connections: pc only selects the user pointer
// and is passed on. Without a callback nothing happens.
void FireState(int pc, int state)
{
    rtcStateChangeCallbackFunc cb;
    { LOCKED; cb = g_state.stateCallback; }
    if (cb)
        cb(pc, static_cast<rtcState>(state), Pointer(pc));
}

void FireGathering(int pc, int state)
{
    rtcGatheringStateCallbackFunc cb;
    { LOCKED; cb = g_state.gatheringCallback; }
    if (cb)
        cb(pc, static_cast<rtcGatheringState>(state), Pointer(pc));
}

// The callback gets the connection's user pointer, not the channel's. The channel needs an entry
// in labels if the callback is to read its label.
void FireDataChannel(int pc, int dc)
{
    rtcDataChannelCallbackFunc cb;
    { LOCKED; cb = g_state.dataChannelCallback; }
    if (cb)
        cb(pc, dc, Pointer(pc));
}

// The size is passed on unchanged, so a negative one can stand for null-terminated text as in the
// C API. The user pointer is the one set on this very id, or null.
void FireMessage(int id, const char* data, int size)
{
    rtcMessageCallbackFunc cb = nullptr;
    {
        LOCKED;
        if (auto it = g_state.messageCallbacks.find(id); it != g_state.messageCallbacks.end())
            cb = it->second;
    }
    // Like the library, a message for a channel nobody tracked still reaches
    // the connection's callback when the test registered one on that id.
    if (cb)
        cb(id, data, size, Pointer(id));
}

// Data and info are passed through without a copy and need to live only until this call returns.
void FireFrame(int tr, const char* data, int size, const rtcFrameInfo* info)
{
    rtcFrameCallbackFunc cb = nullptr;
    {
        LOCKED;
        if (auto it = g_state.frameCallbacks.find(tr); it != g_state.frameCallbacks.end())
            cb = it->second;
    }
    if (cb)
        cb(tr, data, size, info, Pointer(tr));
}

void FirePli(int tr)
{
    rtcPliHandlerCallbackFunc cb = nullptr;
    {
        LOCKED;
        if (auto it = g_state.pliCallbacks.find(tr); it != g_state.pliCallbacks.end())
            cb = it->second;
    }
    if (cb)
        cb(tr, Pointer(tr));
}

std::vector<std::string> Logged(const std::string& prefix)
{
    LOCKED;
    std::vector<std::string> found;
    // A match is a plain prefix: "rtcSendMessage 1" also finds the entries of channel 12. An empty
    // prefix returns the whole log.
    for (const auto& entry : g_state.log)
        if (entry.rfind(prefix, 0) == 0)
            found.push_back(entry);
    return found;
}

}

EXPORT int rtcCreatePeerConnection(const rtcConfiguration* config)
{
    LOCKED;
    g_state.config = *config;
    // Noted separately because the pointer itself is dropped below, and a test may need to tell a
    // null list from an empty one.
    g_state.iceServersNull = config->iceServers == nullptr;
    g_state.iceServers.clear();
    for (int i = 0; i < config->iceServersCount; ++i)
        g_state.iceServers.emplace_back(config->iceServers[i]);
    // The array belongs to the caller and may be gone after this call, so only the copied strings
    // are kept.
    g_state.config.iceServers = nullptr;
    return Result("rtcCreatePeerConnection", g_state.nextId++);
}

// Closing and deleting leave callbacks and user pointers in place, so a test can still fire late
// events afterwards.
EXPORT int rtcClosePeerConnection(int) { LOCKED; return Result("rtcClosePeerConnection", 0); }
EXPORT int rtcDeletePeerConnection(int) { LOCKED; return Result("rtcDeletePeerConnection", 0); }

EXPORT void rtcSetUserPointer(int id, void* ptr)
{
    LOCKED;
    Result("rtcSetUserPointer", 0);
    // Logged like rtcSetMessageCallback, so that a test can check which of the two came first for
    // an id.
    Log("rtcSetUserPointer " + std::to_string(id));
    g_state.userPointers[id] = ptr;
}

EXPORT int rtcSetStateChangeCallback(int, rtcStateChangeCallbackFunc cb)
{
    LOCKED;
    // The connection id is ignored and the last registration wins. A null callback unregisters,
    // because FireState skips it.
    g_state.stateCallback = cb;
    return Result("rtcSetStateChangeCallback", 0);
}

EXPORT int rtcSetGatheringStateChangeCallback(int, rtcGatheringStateCallbackFunc cb)
{
    LOCKED;
    g_state.gatheringCallback = cb;
    return Result("rtcSetGatheringStateChangeCallback", 0);
}

EXPORT int rtcSetDataChannelCallback(int, rtcDataChannelCallbackFunc cb)
{
    LOCKED;
    g_state.dataChannelCallback = cb;
    return Result("rtcSetDataChannelCallback", 0);
}

EXPORT int rtcSetLocalDescription(int, const char* type)
{
    LOCKED;
    // A null type is recorded as an empty string here, while rtcSetRemoteDescription records
    // "<null>".
    g_state.setLocalType = type ? type : "";
    return Result("rtcSetLocalDescription", 0);
}

EXPORT int rtcGetLocalDescription(int, char* buffer, int size)
{
    LOCKED;
    // The buffer is filled before a script is consulted, so a scripted error can come with text
    // already copied.
    const int normal = CopyOut(g_state.localDescription, buffer, size);
    return Result("rtcGetLocalDescription", normal);
}

EXPORT int rtcSetRemoteDescription(int, const char* sdp, const char* type)
{
    LOCKED;
    g_state.setRemoteSdp = sdp ? sdp : "<null>";
    g_state.setRemoteType = type ? type : "<null>";
    return Result("rtcSetRemoteDescription", 0);
}

EXPORT int rtcGetSelectedCandidatePair(int, char* local, int localSize, char* remote, int remoteSize)
{
    LOCKED;
    const int rc = Result("rtcGetSelectedCandidatePair", 1);
    // A scripted error returns before either buffer is written.
    if (rc < 0)
        return rc;
    CopyOut(g_state.pairLocal, local, localSize);
    CopyOut(g_state.pairRemote, remote, remoteSize);
    return rc;
}

EXPORT int rtcCreateDataChannelEx(int, const char* label, const rtcDataChannelInit* init)
{
    LOCKED;
    // The label and options are stored under this fresh id even if a script makes the call return
    // something else.
    const int id = g_state.nextId++;
    g_state.labels[id] = label;
    if (init)
        g_state.channelInits[id] = *init;
    Log("rtcCreateDataChannelEx " + std::to_string(id) + " " + label);
    return Result("rtcCreateDataChannelEx", id);
}

EXPORT int rtcGetDataChannelLabel(int dc, char* buffer, int size)
{
    LOCKED;
    const auto it = g_state.labels.find(dc);
    // An unknown channel gives RTC_ERR_INVALID unless a result is scripted, and the buffer is left
    // alone.
    if (it == g_state.labels.end())
        return Result("rtcGetDataChannelLabel", RTC_ERR_INVALID);
    return Result("rtcGetDataChannelLabel", CopyOut(it->second, buffer, size));
}

EXPORT int rtcSetMessageCallback(int id, rtcMessageCallbackFunc cb)
{
    LOCKED;
    g_state.messageCallbacks[id] = cb;
    Log("rtcSetMessageCallback " + std::to_string(id));
    return Result("rtcSetMessageCallback", 0);
}

EXPORT bool rtcIsOpen(int id)
{
    LOCKED;
    Result("rtcIsOpen", 0);
    // The answer comes from the open map alone; a scripted result has no effect here. An id not
    // yet in the map is added as closed.
    return g_state.open[id];
}

EXPORT int rtcSendMessage(int id, const char* data, int size)
{
    std::function<void(int, const char*, int)> beforeSend;
    {
        LOCKED;
        // The hook is copied out so that it can run unlocked and may block, fire callbacks or send
        // by itself. The outer message is recorded after the hook returns, so anything the hook
        // sends stands before it in sent.
        beforeSend = g_state.beforeSend;
    }
    if (beforeSend)
        beforeSend(id, data, size);
    LOCKED;
    RtcShim::Sent sent;
    sent.id = id;
    // Null and size are kept apart from the bytes, which are empty for a null pointer, for size 0
    // and for negative sizes alike.
    sent.dataWasNull = data == nullptr;
    sent.size = size;
    if (data && size > 0)
        sent.bytes.assign(data, static_cast<size_t>(size));
    g_state.sent.push_back(sent);
    Log("rtcSendMessage " + std::to_string(id));
    return Result("rtcSendMessage", 0);
}

EXPORT int rtcGetBufferedAmount(int) { LOCKED; return Result("rtcGetBufferedAmount", 0); }
namespace {
// Keeps a null pointer distinguishable from an empty string in the records.
std::string Text(const char* text)
{
    return text ? std::string(text) : std::string("<null>");
}
}

EXPORT int rtcAddTrackEx(int, const rtcTrackInit* init)
{
    LOCKED;
    g_state.tracks.push_back({ init->direction, init->codec, init->payloadType, init->ssrc, Text(init->mid),
        Text(init->name), Text(init->msid), Text(init->trackId), Text(init->profile) });
    // The log gets the id that is returned, so a scripted -1 is logged as "rtcAddTrackEx -1",
    // whereas rtcCreateDataChannelEx logs the id it drew.
    const int id = Result("rtcAddTrackEx", g_state.nextId++);
    Log("rtcAddTrackEx " + std::to_string(id) + " " + Text(init->mid));
    return id;
}

namespace {
// Needs the lock held by the caller. The cname is kept as a string of its own and the pointer in
// the copied init is cleared, as it belongs to the caller.
int Packetizer(const char* name, int tr, const rtcPacketizerInit* init, rtcCodec codec)
{
    g_state.packetizers.push_back({ *init, Text(init->cname), tr, codec });
    g_state.packetizers.back().init.cname = nullptr;
    Log(std::string(name) + " " + std::to_string(tr));
    return Result(name, 0);
}
// Also needs the lock. Track 3 with the argument 512 is logged as "name 3 512"; the order of these
// entries shows the order in which handlers were chained.
int Chained(const char* name, int tr, const std::string& arguments = {})
{
    Log(std::string(name) + " " + std::to_string(tr) + (arguments.empty() ? "" : " " + arguments));
    return Result(name, 0);
}
}

EXPORT int rtcSetH264Packetizer(int tr, const rtcPacketizerInit* init)
{
    LOCKED;
    return Packetizer("rtcSetH264Packetizer", tr, init, RTC_CODEC_H264);
}
EXPORT int rtcSetOpusPacketizer(int tr, const rtcPacketizerInit* init)
{
    LOCKED;
    return Packetizer("rtcSetOpusPacketizer", tr, init, RTC_CODEC_OPUS);
}
EXPORT int rtcChainRtcpSrReporter(int tr) { LOCKED; return Chained("rtcChainRtcpSrReporter", tr); }
EXPORT int rtcChainRtcpNackResponder(int tr, unsigned int count)
{
    LOCKED;
    return Chained("rtcChainRtcpNackResponder", tr, std::to_string(count));
}
EXPORT int rtcChainPliHandler(int tr, rtcPliHandlerCallbackFunc cb)
{
    LOCKED;
    g_state.pliCallbacks[tr] = cb;
    return Chained("rtcChainPliHandler", tr);
}
EXPORT int rtcChainPacingHandler(int tr, double bitsPerSecond, int sendIntervalMs)
{
    LOCKED;
    // The cast drops the fraction, so 2500000.0 is logged as "2500000" and not with the six
    // decimals to_string gives a double.
    return Chained("rtcChainPacingHandler", tr,
        std::to_string(static_cast<long long>(bitsPerSecond)) + " " + std::to_string(sendIntervalMs));
}
EXPORT int rtcSetTrackRtpTimestamp(int tr, uint32_t timestamp)
{
    LOCKED;
    return Chained("rtcSetTrackRtpTimestamp", tr, std::to_string(timestamp));
}
EXPORT int rtcSetH264Depacketizer(int tr, rtcNalUnitSeparator separator)
{
    LOCKED;
    // The separator is logged as its numeric enum value.
    return Chained("rtcSetH264Depacketizer", tr, std::to_string(static_cast<int>(separator)));
}
EXPORT int rtcSetOpusDepacketizer(int tr) { LOCKED; return Chained("rtcSetOpusDepacketizer", tr); }
EXPORT int rtcChainRtcpReceivingSession(int tr) { LOCKED; return Chained("rtcChainRtcpReceivingSession", tr); }

EXPORT int rtcSetFrameCallback(int tr, rtcFrameCallbackFunc cb)
{
    LOCKED;
    g_state.frameCallbacks[tr] = cb;
    Log("rtcSetFrameCallback " + std::to_string(tr));
    return Result("rtcSetFrameCallback", 0);
}

EXPORT int rtcRequestKeyframe(int tr) { LOCKED; return Chained("rtcRequestKeyframe", tr); }
