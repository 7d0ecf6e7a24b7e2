// The C interface: id tables over the library's objects.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "CallbackGate.h"
#include "H264Depacketizer.h"
#include "H264Packetizer.h"
#include "OpusPacketizer.h"
#include "PacingHandler.h"
#include "PliHandler.h"
#include "RtcpNackResponder.h"
#include "RtcpReceivingSession.h"
#include "RtcpSrReporter.h"
#include "IceServer.h"
#include "PeerConnection.h"
#include "include/rtc/rtc.h"

using namespace Ostrel::Rtc;

namespace {

// One data channel as the interface sees it.
struct ChannelEntry
{
    int id = 0;
    std::shared_ptr<DataChannel> channel;
    CallbackGate gate;
    // Guards user and messageCallback, which client threads may change while messages arrive.
    std::mutex mutex;
    void* user = nullptr;
    rtcMessageCallbackFunc messageCallback = nullptr;

    // Hands a message to the client in the C convention: binary data with its size, text with a
    // negative size that also counts the terminating zero.
    void OnMessage(Bytes data, bool text)
    {
        CallbackScope scope(gate);
        if (!scope)
            return;
        rtcMessageCallbackFunc callback;
        void* pointer;
        {
            // Both values are copied under the lock and the callback runs without it. The callback
            // may then call rtcSetUserPointer or rtcSetMessageCallback for this same channel,
            // which would deadlock on the non-recursive mutex otherwise.
            std::lock_guard lock(mutex);
            callback = messageCallback;
            pointer = user;
        }
        if (!callback)
            return;
        if (text) {
            // The received bytes need not end in a zero, so the text is copied into a string that
            // does.
            const std::string message(data.begin(), data.end());
            // "abc" is reported as -4 and an empty text as -1, which keeps it apart from an empty
            // binary message, reported as 0.
            callback(id, message.c_str(), -static_cast<int>(message.size()) - 1, pointer);
        } else {
            // Gives the client a non-null pointer even when there are no bytes.
            static const char empty = 0;
            callback(id, data.empty() ? &empty : reinterpret_cast<const char*>(data.data()),
                     static_cast<int>(data.size()), pointer);
        }
    }
};

// Declared early because PeerEntry::OnDataChannel needs it; the definition has to follow the id
// tables.
std::shared_ptr<ChannelEntry> RegisterChannel(std::shared_ptr<DataChannel> channel, void* user);

// One track as the interface sees it.
struct TrackEntry
{
    int id = 0;
    std::shared_ptr<Track> track;
    CallbackGate gate;
    std::mutex mutex;
    void* user = nullptr;
    rtcFrameCallbackFunc frameCallback = nullptr;
    rtcPliHandlerCallbackFunc pliCallback = nullptr;

    // Follows the same pattern as ChannelEntry::OnMessage: pass the gate, copy the callback and
    // pointer under the lock, call without it.
    void OnFrame(const std::vector<uint8_t>& data, uint32_t timestamp)
    {
        CallbackScope scope(gate);
        if (!scope)
            return;
        rtcFrameCallbackFunc callback;
        void* pointer;
        {
            std::lock_guard lock(mutex);
            callback = frameCallback;
            pointer = user;
        }
        if (!callback)
            return;
        static const char empty = 0;
        // Lives on the stack, so the pointer the client receives is valid only during the
        // callback.
        const rtcFrameInfo info{timestamp};
        callback(id, data.empty() ? &empty : reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()),
                 &info, pointer);
    }

    // Reached through the handler that rtcChainPliHandler chains to the track. A null callback
    // drops the request.
    void OnPli()
    {
        CallbackScope scope(gate);
        if (!scope)
            return;
        rtcPliHandlerCallbackFunc callback;
        void* pointer;
        {
            std::lock_guard lock(mutex);
            callback = pliCallback;
            pointer = user;
        }
        if (callback)
            callback(id, pointer);
    }
};

// One peer connection as the interface sees it: its callbacks, its user
// pointer and the gate that keeps callbacks away once it is deleted.
struct PeerEntry : PeerListener
{
    std::vector<std::shared_ptr<ChannelEntry>> channels; // under mutex
    std::vector<std::shared_ptr<TrackEntry>> tracks;     // under mutex

    // Assigned only after the connection has been created with this entry as its listener. The
    // callbacks are still null at that time, so no client sees the id 0.
    int id = 0;
    std::shared_ptr<PeerConnection> connection;
    CallbackGate gate;
    std::mutex mutex;
    void* user = nullptr;
    rtcStateChangeCallbackFunc stateCallback = nullptr;
    rtcGatheringStateCallbackFunc gatheringCallback = nullptr;
    rtcDataChannelCallbackFunc dataChannelCallback = nullptr;

    void OnState(int state) override
    {
        CallbackScope scope(gate);
        if (!scope)
            return;
        auto [callback, pointer] = Read(&PeerEntry::stateCallback);
        // The number is cast unchanged, so the connection's states must be numbered as rtcState
        // is. The same holds for the gathering states below.
        if (callback)
            callback(id, static_cast<rtcState>(state), pointer);
    }

    void OnGatheringState(int state) override
    {
        CallbackScope scope(gate);
        if (!scope)
            return;
        auto [callback, pointer] = Read(&PeerEntry::gatheringCallback);
        if (callback)
            callback(id, static_cast<rtcGatheringState>(state), pointer);
    }

    // Handles a channel opened by the remote side. It is registered and added to channels before
    // the client hears of it, so the client can use the new id, for example to set a message
    // callback, from inside the callback.
    void OnDataChannel(std::shared_ptr<DataChannel> channel) override
    {
        CallbackScope scope(gate);
        if (!scope)
            return;
        void* pointer;
        {
            std::lock_guard lock(mutex);
            // The channel starts with the peer's user pointer. The lock is released before
            // RegisterChannel takes g_tableMutex.
            pointer = user;
        }
        auto channelEntry = RegisterChannel(std::move(channel), pointer);
        {
            std::lock_guard lock(mutex);
            channels.push_back(channelEntry);
        }
        // Reads the pointer again, since the client may have changed it while the channel was
        // being registered.
        auto [callback, current] = Read(&PeerEntry::dataChannelCallback);
        if (callback)
            callback(id, channelEntry->id, current);
    }

    // Takes a callback and the user pointer under one lock, so the two belong together, and
    // returns copies that can be used after the lock is gone.
    template <typename F>
    std::pair<F, void*> Read(F PeerEntry::*member)
    {
        std::lock_guard lock(mutex);
        return {this->*member, user};
    }
};

// Guards the three tables and g_nextId. It is not held together with an entry's mutex anywhere
// here, so the two have no lock order to respect; keep it that way when adding calls.
std::mutex g_tableMutex;
// Never destroyed: a program may exit with connections it did not delete,
// and destroying them after the event loop has gone would post to a dead loop.
auto& g_peers = *new std::unordered_map<int, std::shared_ptr<PeerEntry>>;
auto& g_channels = *new std::unordered_map<int, std::shared_ptr<ChannelEntry>>;
auto& g_tracks = *new std::unordered_map<int, std::shared_ptr<TrackEntry>>;
int g_nextId = 1; // under g_tableMutex

// Returns shared ownership, so the entry stays alive for the caller even if another thread deletes
// its peer and erases the id meanwhile.
std::shared_ptr<ChannelEntry> FindChannel(int id)
{
    std::lock_guard lock(g_tableMutex);
    auto it = g_channels.find(id);
    return it == g_channels.end() ? nullptr : it->second;
}

std::shared_ptr<TrackEntry> FindTrack(int id)
{
    std::lock_guard lock(g_tableMutex);
    auto it = g_tracks.find(id);
    return it == g_tracks.end() ? nullptr : it->second;
}

// Runs work on a track while holding a reference to its entry. Exceptions become RTC_ERR_FAILURE,
// because they must not cross the C interface.
template <typename F>
int WithTrack(int tr, F&& work)
{
    auto entry = FindTrack(tr);
    if (!entry)
        return RTC_ERR_INVALID;
    try {
        return work(*entry);
    } catch (...) {
        return RTC_ERR_FAILURE;
    }
}

bool ReadPacketizer(const rtcPacketizerInit* init, PacketizerConfig& config)
{
    // The separator test relies on the enum values being contiguous. Payload types stop at 127
    // because RTP gives them 7 bits. A fragment size of 0 is let through as it is, while 1 and 2
    // are refused.
    if (!init || init->nalSeparator < RTC_NAL_SEPARATOR_LENGTH || init->nalSeparator > RTC_NAL_SEPARATOR_START_SEQUENCE
        || init->payloadType > 127 || (init->maxFragmentSize != 0 && init->maxFragmentSize < 3))
        return false;
    config.ssrc = init->ssrc;
    // A null name becomes an empty one, which the packetizer setters take as leaving the track's
    // CNAME alone.
    config.cname = init->cname ? init->cname : "";
    config.payloadType = init->payloadType;
    config.clockRate = init->clockRate;
    config.sequenceNumber = init->sequenceNumber;
    config.timestamp = init->timestamp;
    config.maxFragmentSize = init->maxFragmentSize;
    config.nalSeparator = init->nalSeparator;
    return true;
}

// Finds the RTP sender inside whichever packetizer the track has, or null if it has neither, as on
// a track that was only given a depacketizer. The packetizer owns the sender, so the pointer
// should not be kept.
RtpSender* SenderOf(Track& track)
{
    if (auto h264 = track.Find<H264Packetizer>())
        return &h264->Sender();
    if (auto opus = track.Find<OpusPacketizer>())
        return &opus->Sender();
    return nullptr;
}

std::shared_ptr<PeerEntry> FindPeer(int id)
{
    std::lock_guard lock(g_tableMutex);
    auto it = g_peers.find(id);
    return it == g_peers.end() ? nullptr : it->second;
}

// The caller must hold g_tableMutex until the id is in its table, or two threads could get the
// same one. Peers, channels and tracks share one id space, which lets calls such as
// rtcSetUserPointer and rtcIsOpen take an id of more than one kind.
int NextId()
{
    // Ids stay positive; after wrapping, ids still in use are skipped.
    for (;;) {
        const int id = g_nextId;
        // After 2147483647 the next candidate is 1, which avoids signed overflow and never yields
        // 0 or a negative number that would look like an error code.
        g_nextId = g_nextId == INT32_MAX ? 1 : g_nextId + 1;
        if (!g_peers.contains(id) && !g_channels.contains(id) && !g_tracks.contains(id))
            return id;
    }
}

std::shared_ptr<ChannelEntry> RegisterChannel(std::shared_ptr<DataChannel> channel, void* user)
{
    auto entry = std::make_shared<ChannelEntry>();
    entry->channel = std::move(channel);
    entry->user = user;
    // The channel stores this handler and the entry owns the channel, so a strong reference would
    // form a cycle and neither would be freed.
    std::weak_ptr<ChannelEntry> weak = entry;
    entry->channel->MessageReceived = [weak](Bytes data, bool text) {
        if (auto target = weak.lock())
            target->OnMessage(data, text);
    };
    // The id is chosen and the entry inserted under the same lock, as NextId requires.
    std::lock_guard lock(g_tableMutex);
    entry->id = NextId();
    g_channels.emplace(entry->id, entry);
    return entry;
}

// Returns the number of bytes written including the terminating zero: "abc" needs a size of at
// least 4 and returns 4. If the buffer is too small, nothing is written.
int CopyOut(const std::string& text, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return RTC_ERR_INVALID;
    if (text.size() + 1 > static_cast<size_t>(size))
        return RTC_ERR_TOO_SMALL;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size() + 1);
}

// Checks the C structure and translates it. Options that cannot be honoured give
// RTC_ERR_NOT_SUPPORTED and bad values RTC_ERR_INVALID. On an error out may already hold some
// servers, so the caller must discard it.
int ParseConfiguration(const rtcConfiguration& config, PeerConnection::Config& out)
{
    if (config.proxyServer || config.enableIceUdpMux || config.forceMediaTransport)
        return RTC_ERR_NOT_SUPPORTED;
    if (config.certificateType != RTC_CERTIFICATE_DEFAULT && config.certificateType != RTC_CERTIFICATE_ECDSA)
        return RTC_ERR_NOT_SUPPORTED;
    if (config.iceTransportPolicy != RTC_TRANSPORT_POLICY_ALL && config.iceTransportPolicy != RTC_TRANSPORT_POLICY_RELAY)
        return RTC_ERR_INVALID;
    if (config.iceServersCount < 0 || (config.iceServersCount > 0 && !config.iceServers))
        return RTC_ERR_INVALID;
    if (config.maxMessageSize < 0 || config.mtu < 0)
        return RTC_ERR_INVALID;
    // An end of 0 skips the order check, so a range of 5000 to 0 passes while 5000 to 4000 is
    // refused.
    if (config.portRangeEnd != 0 && config.portRangeBegin > config.portRangeEnd)
        return RTC_ERR_INVALID;

    for (int i = 0; i < config.iceServersCount; ++i) {
        // A single null or unparsable server fails the whole configuration instead of being
        // skipped.
        if (!config.iceServers[i])
            return RTC_ERR_INVALID;
        auto server = IceServer::Parse(config.iceServers[i]);
        if (!server)
            return RTC_ERR_INVALID;
        out.ice.servers.push_back(std::move(*server));
    }
    if (config.bindAddress)
        out.ice.bindAddress = config.bindAddress;
    out.ice.relayOnly = config.iceTransportPolicy == RTC_TRANSPORT_POLICY_RELAY;
    out.ice.enableTcp = config.enableIceTcp;
    out.ice.portRangeBegin = config.portRangeBegin;
    out.ice.portRangeEnd = config.portRangeEnd;
    out.disableAutoNegotiation = config.disableAutoNegotiation;
    // Zero keeps the default already in the configuration.
    if (config.maxMessageSize > 0)
        out.maxMessageSize = static_cast<size_t>(config.maxMessageSize);
    return RTC_ERR_SUCCESS;
}

// Looks the peer up and holds a reference while work runs, without keeping g_tableMutex, so work
// may register channels and tracks. Exceptions pass through it, unlike in WithTrack.
template <typename F>
int WithPeer(int pc, F&& work)
{
    auto entry = FindPeer(pc);
    if (!entry)
        return RTC_ERR_INVALID;
    return work(*entry);
}

// One setter for the different callback types, chosen by member pointer. It takes the same mutex
// as PeerEntry::Read, and a null callback switches that notification off.
template <typename F>
int SetPeerCallback(int pc, F PeerEntry::*member, F callback)
{
    return WithPeer(pc, [&](PeerEntry& entry) {
        std::lock_guard lock(entry.mutex);
        entry.*member = callback;
        return RTC_ERR_SUCCESS;
    });
}

// A null or empty type lets the connection pick; false for an unknown type.
bool ReadType(const char* type, std::optional<Description::Type>& out)
{
    out.reset();
    if (!type || !*type)
        return true;
    out = Description::ParseType(type);
    return out.has_value();
}

}

extern "C" {

int rtcCreatePeerConnection(const rtcConfiguration* config)
{
    if (!config)
        return RTC_ERR_INVALID;
    try {
        PeerConnection::Config parsed;
        // Success is 0 and errors are negative, so only a negative result ends the call here.
        if (const int rc = ParseConfiguration(*config, parsed); rc < 0)
            return rc;
        auto entry = std::make_shared<PeerEntry>();
        entry->connection = PeerConnection::Create(parsed, entry);
        if (!entry->connection)
            return RTC_ERR_FAILURE;
        std::lock_guard lock(g_tableMutex);
        entry->id = NextId();
        g_peers.emplace(entry->id, entry);
        return entry->id;
    } catch (...) {
        return RTC_ERR_FAILURE;
    }
}

// The entry stays in the table, so the id still has to be released with rtcDeletePeerConnection.
int rtcClosePeerConnection(int pc)
{
    return WithPeer(pc, [](PeerEntry& entry) {
        entry.connection->Close();
        return RTC_ERR_SUCCESS;
    });
}

// Takes the peer apart in a fixed order: out of the table, gate closed, its channels and tracks
// out of their tables, their gates closed, and the connection closed last.
int rtcDeletePeerConnection(int pc)
{
    std::shared_ptr<PeerEntry> entry;
    {
        std::lock_guard lock(g_tableMutex);
        auto it = g_peers.find(pc);
        if (it == g_peers.end())
            return RTC_ERR_INVALID;
        // Taking the entry out under the lock lets only one caller delete it; a second call with
        // the same id gets RTC_ERR_INVALID.
        entry = std::move(it->second);
        g_peers.erase(it);
    }
    // Called with no lock held, so a callback still in progress can go on to take g_tableMutex or
    // the entry's mutex.
    entry->gate.CloseAndWait();
    // No channel can join now: OnDataChannel runs behind the closed gate.
    std::vector<std::shared_ptr<ChannelEntry>> channels;
    std::vector<std::shared_ptr<TrackEntry>> tracks;
    {
        // The lists are swapped out first so that this mutex is released before g_tableMutex is
        // taken.
        std::lock_guard lock(entry->mutex);
        channels.swap(entry->channels);
        tracks.swap(entry->tracks);
    }
    {
        std::lock_guard lock(g_tableMutex);
        for (auto& channel : channels)
            g_channels.erase(channel->id);
        for (auto& track : tracks)
            g_tracks.erase(track->id);
    }
    // Done after the ids are gone from the tables and again outside the locks, for the same reason
    // as with the peer's gate.
    for (auto& channel : channels)
        channel->gate.CloseAndWait();
    for (auto& track : tracks)
        track->gate.CloseAndWait();
    // Closed last, so whatever the connection reports while closing meets closed gates and does
    // not reach the client.
    entry->connection->Close();
    return RTC_ERR_SUCCESS;
}

// Tries peers, then channels, then tracks; an unknown id is ignored. Channels and tracks copied
// the peer's pointer when they were created, so changing it on the peer later does not change
// theirs.
void rtcSetUserPointer(int id, void* ptr)
{
    if (auto entry = FindPeer(id)) {
        std::lock_guard lock(entry->mutex);
        entry->user = ptr;
    } else if (auto channel = FindChannel(id)) {
        std::lock_guard lock(channel->mutex);
        channel->user = ptr;
    } else if (auto track = FindTrack(id)) {
        std::lock_guard lock(track->mutex);
        track->user = ptr;
    }
}

int rtcSetStateChangeCallback(int pc, rtcStateChangeCallbackFunc cb)
{
    return SetPeerCallback(pc, &PeerEntry::stateCallback, cb);
}

int rtcSetGatheringStateChangeCallback(int pc, rtcGatheringStateCallbackFunc cb)
{
    return SetPeerCallback(pc, &PeerEntry::gatheringCallback, cb);
}

int rtcSetDataChannelCallback(int pc, rtcDataChannelCallbackFunc cb)
{
    return SetPeerCallback(pc, &PeerEntry::dataChannelCallback, cb);
}

int rtcSetLocalDescription(int pc, const char* type)
{
    std::optional<Description::Type> parsed;
    // An unknown type is refused before the peer is looked up; a null or empty one goes on as no
    // type, leaving the choice to the connection.
    if (!ReadType(type, parsed))
        return RTC_ERR_INVALID;
    return WithPeer(pc, [&](PeerEntry& entry) { return entry.connection->SetLocalDescription(parsed); });
}

int rtcGetLocalDescription(int pc, char* buffer, int size)
{
    return WithPeer(pc, [&](PeerEntry& entry) {
        if (entry.connection->CurrentState() == PeerConnection::Closed)
            return RTC_ERR_CLOSED;
        std::string sdp;
        if (const int rc = entry.connection->LocalDescription(sdp); rc < 0)
            return rc;
        return CopyOut(sdp, buffer, size);
    });
}

int rtcSetRemoteDescription(int pc, const char* sdp, const char* type)
{
    if (!sdp)
        return RTC_ERR_INVALID;
    std::optional<Description::Type> parsed;
    if (!ReadType(type, parsed))
        return RTC_ERR_INVALID;
    return WithPeer(pc, [&](PeerEntry& entry) { return entry.connection->SetRemoteDescription(sdp, parsed); });
}

// Fills both buffers and returns the larger byte count: "abcd" and "ab" take 5 and 3 bytes, so the
// result is 5. If the remote text does not fit, the local buffer has already been written.
int rtcGetSelectedCandidatePair(int pc, char* local, int localSize, char* remote, int remoteSize)
{
    return WithPeer(pc, [&](PeerEntry& entry) {
        if (entry.connection->CurrentState() == PeerConnection::Closed)
            return RTC_ERR_CLOSED;
        std::string localText;
        std::string remoteText;
        if (!entry.connection->SelectedPair(localText, remoteText))
            return RTC_ERR_NOT_AVAIL;
        const int a = CopyOut(localText, local, localSize);
        if (a < 0)
            return a;
        const int b = CopyOut(remoteText, remote, remoteSize);
        if (b < 0)
            return b;
        return std::max(a, b);
    });
}

int rtcCreateDataChannelEx(int pc, const char* label, const rtcDataChannelInit* init)
{
    if (!label)
        return RTC_ERR_INVALID;
    DataChannel::Options options;
    if (init) {
        options.unordered = init->reliability.unordered;
        options.unreliable = init->reliability.unreliable;
        options.maxPacketLifeTime = init->reliability.maxPacketLifeTime;
        options.maxRetransmits = init->reliability.maxRetransmits;
        options.protocol = init->protocol ? init->protocol : "";
        options.negotiated = init->negotiated;
        // The stream number is read only when the client picks it, and must then be 0 to 1023.
        // Otherwise init->stream is ignored and the option keeps its default.
        if (init->manualStream || init->negotiated) {
            if (init->stream >= 1024)
                return RTC_ERR_INVALID;
            options.stream = init->stream;
        }
    }
    // The message that opens a data channel carries the label and protocol lengths in 16-bit
    // fields.
    if (std::strlen(label) > 65535 || options.protocol.size() > 65535)
        return RTC_ERR_INVALID;
    // WithPeer does not catch, so this block keeps exceptions from reaching the C caller.
    try {
        return WithPeer(pc, [&](PeerEntry& entry) {
            int error = RTC_ERR_SUCCESS;
            auto channel = entry.connection->CreateDataChannel(label, options, error);
            if (!channel)
                return error;
            void* pointer;
            {
                // Held only for the copy, because RegisterChannel takes g_tableMutex next.
                std::lock_guard lock(entry.mutex);
                pointer = entry.user;
            }
            auto channelEntry = RegisterChannel(std::move(channel), pointer);
            std::lock_guard lock(entry.mutex);
            // Lets rtcDeletePeerConnection find the channel and close it along with the peer.
            entry.channels.push_back(channelEntry);
            return channelEntry->id;
        });
    } catch (...) {
        return RTC_ERR_FAILURE;
    }
}

int rtcGetDataChannelLabel(int dc, char* buffer, int size)
{
    auto entry = FindChannel(dc);
    if (!entry)
        return RTC_ERR_INVALID;
    return CopyOut(entry->channel->Label(), buffer, size);
}

// Takes data channel ids only; tracks use rtcSetFrameCallback. A null callback makes OnMessage
// drop what arrives.
int rtcSetMessageCallback(int id, rtcMessageCallbackFunc cb)
{
    auto entry = FindChannel(id);
    if (!entry)
        return RTC_ERR_INVALID;
    std::lock_guard lock(entry->mutex);
    entry->messageCallback = cb;
    return RTC_ERR_SUCCESS;
}

bool rtcIsOpen(int id)
{
    if (auto track = FindTrack(id))
        return track->track->IsOpen();
    auto entry = FindChannel(id);
    return entry && entry->channel->IsOpen();
}

// Tracks take binary data only, so a negative size is an error there. For a channel, a negative
// size means text ending at its first zero byte, which matches the sign convention of the message
// callback.
int rtcSendMessage(int id, const char* data, int size)
{
    if (auto track = FindTrack(id)) {
        if (!data || size < 0)
            return RTC_ERR_INVALID;
        try {
            return track->track->Send(Bytes(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(size)));
        } catch (...) {
            return RTC_ERR_FAILURE;
        }
    }
    auto entry = FindChannel(id);
    if (!entry)
        return RTC_ERR_INVALID;
    // Null is accepted only with size 0, an empty binary message. With a negative size it would
    // end up in strlen.
    if (!data && size != 0)
        return RTC_ERR_INVALID;
    try {
        if (size < 0)
            return entry->channel->Send(reinterpret_cast<const uint8_t*>(data), std::strlen(data), true);
        return entry->channel->Send(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(size), false);
    } catch (...) {
        return RTC_ERR_FAILURE;
    }
}

int rtcGetBufferedAmount(int id)
{
    auto entry = FindChannel(id);
    if (!entry)
        return RTC_ERR_INVALID;
    if (entry->channel->IsClosed())
        return RTC_ERR_CLOSED;
    return entry->channel->BufferedAmount();
}

int rtcAddTrackEx(int pc, const rtcTrackInit* init)
{
    if (!init || !init->mid || init->payloadType < 0 || init->payloadType > 127)
        return RTC_ERR_INVALID;
    // The range test needs contiguous direction values, and the casts below need Track's enums to
    // be numbered like the C ones.
    if (init->direction < RTC_DIRECTION_SENDONLY || init->direction > RTC_DIRECTION_INACTIVE)
        return RTC_ERR_INVALID;
    if (init->codec != RTC_CODEC_H264 && init->codec != RTC_CODEC_OPUS)
        return RTC_ERR_NOT_SUPPORTED;
    Track::Settings settings;
    settings.direction = static_cast<Track::Direction>(init->direction);
    settings.codec = static_cast<Track::Codec>(init->codec);
    settings.payloadType = init->payloadType;
    settings.ssrc = init->ssrc;
    settings.mid = init->mid;
    settings.name = init->name ? init->name : "";
    settings.msid = init->msid ? init->msid : "";
    settings.trackId = init->trackId ? init->trackId : "";
    settings.profile = init->profile ? init->profile : "";
    // These go into SDP lines as they are.
    for (const std::string* text : {&settings.mid, &settings.name, &settings.msid, &settings.trackId, &settings.profile})
        if (text->find_first_of("\r\n") != std::string::npos || text->size() > 255)
            return RTC_ERR_INVALID;
    // The profile is left out of this loop, so it may contain spaces; the other four may not.
    for (const std::string* text : {&settings.mid, &settings.name, &settings.msid, &settings.trackId})
        if (text->find(' ') != std::string::npos)
            return RTC_ERR_INVALID;
    try {
        return WithPeer(pc, [&](PeerEntry& entry) {
            int error = RTC_ERR_SUCCESS;
            auto track = entry.connection->AddTrack(std::move(settings), error);
            if (!track)
                return error;
            auto trackEntry = std::make_shared<TrackEntry>();
            trackEntry->track = track;
            {
                // The track starts with the peer's current user pointer, as a data channel does.
                std::lock_guard lock(entry.mutex);
                trackEntry->user = entry.user;
            }
            // Weak for the same reason as in RegisterChannel: the entry owns the track, which
            // holds the handler. Once the entry is gone, frames are dropped.
            std::weak_ptr<TrackEntry> weak = trackEntry;
            track->SetFrameHandler([weak](const std::vector<uint8_t>& data, uint32_t timestamp) {
                if (auto target = weak.lock())
                    target->OnFrame(data, timestamp);
            });
            {
                std::lock_guard lock(g_tableMutex);
                // The handler is already installed by now, but frameCallback stays null until the
                // client has this id, so no frame is delivered with id 0.
                trackEntry->id = NextId();
                g_tracks.emplace(trackEntry->id, trackEntry);
            }
            std::lock_guard lock(entry.mutex);
            entry.tracks.push_back(trackEntry);
            return trackEntry->id;
        });
    } catch (...) {
        return RTC_ERR_FAILURE;
    }
}

int rtcSetH264Packetizer(int tr, const rtcPacketizerInit* init)
{
    PacketizerConfig config;
    if (!ReadPacketizer(init, config))
        return RTC_ERR_INVALID;
    return WithTrack(tr, [&](TrackEntry& entry) {
        entry.track->SetCodec(std::make_shared<H264Packetizer>(config));
        // An empty name leaves the track's existing CNAME in place.
        if (!config.cname.empty())
            entry.track->SetCname(config.cname);
        return RTC_ERR_SUCCESS;
    });
}

int rtcSetOpusPacketizer(int tr, const rtcPacketizerInit* init)
{
    PacketizerConfig config;
    if (!ReadPacketizer(init, config))
        return RTC_ERR_INVALID;
    return WithTrack(tr, [&](TrackEntry& entry) {
        entry.track->SetCodec(std::make_shared<OpusPacketizer>(config));
        if (!config.cname.empty())
            entry.track->SetCname(config.cname);
        return RTC_ERR_SUCCESS;
    });
}

int rtcChainRtcpSrReporter(int tr)
{
    return WithTrack(tr, [&](TrackEntry& entry) {
        // The CNAME is read at this call, so a packetizer that brings its own has to be set before
        // the reporter is chained.
        entry.track->Chain(std::make_shared<RtcpSrReporter>(entry.track->Cname()));
        return RTC_ERR_SUCCESS;
    });
}

int rtcChainRtcpNackResponder(int tr, unsigned int maxStoredPacketsCount)
{
    return WithTrack(tr, [&](TrackEntry& entry) {
        entry.track->Chain(std::make_shared<RtcpNackResponder>(maxStoredPacketsCount));
        return RTC_ERR_SUCCESS;
    });
}

int rtcChainPliHandler(int tr, rtcPliHandlerCallbackFunc cb)
{
    return WithTrack(tr, [&](TrackEntry& entry) {
        {
            std::lock_guard lock(entry.mutex);
            // Stored before the handler is chained, so the first request already finds it.
            entry.pliCallback = cb;
        }
        // The stream the receiver names is the one the packetizer sends.
        RtpSender* sender = SenderOf(*entry.track);
        // Uses the packetizer's SSRC if there is one and the track's own otherwise. The choice is
        // made once, so the packetizer has to be set first for its SSRC to count.
        const uint32_t ssrc = sender ? sender->Config().ssrc : entry.track->Init().ssrc;
        // WithTrack passes only a reference, so the entry is looked up again to get shared
        // ownership. If the track was deleted in between, the weak pointer is empty and the
        // handler does nothing.
        std::weak_ptr<TrackEntry> weak = FindTrack(tr);
        entry.track->Chain(std::make_shared<PliHandler>(ssrc, [weak] {
            if (auto target = weak.lock())
                target->OnPli();
        }));
        return RTC_ERR_SUCCESS;
    });
}

int rtcChainPacingHandler(int tr, double bitsPerSecond, int sendIntervalMs)
{
    // Written as a negated comparison so that NaN is refused too: NaN > 0 is false, while NaN <= 0
    // would let it through.
    if (!(bitsPerSecond > 0) || sendIntervalMs <= 0)
        return RTC_ERR_INVALID;
    return WithTrack(tr, [&](TrackEntry& entry) {
        entry.track->Chain(std::make_shared<PacingHandler>(bitsPerSecond, sendIntervalMs));
        return RTC_ERR_SUCCESS;
    });
}

int rtcSetTrackRtpTimestamp(int tr, uint32_t timestamp)
{
    return WithTrack(tr, [&](TrackEntry& entry) {
        RtpSender* sender = SenderOf(*entry.track);
        // Only a packetizer has a timestamp to set, so a track without one gets RTC_ERR_INVALID.
        if (!sender)
            return RTC_ERR_INVALID;
        sender->SetTimestamp(timestamp);
        return RTC_ERR_SUCCESS;
    });
}

int rtcSetH264Depacketizer(int tr, rtcNalUnitSeparator separator)
{
    if (separator < RTC_NAL_SEPARATOR_LENGTH || separator > RTC_NAL_SEPARATOR_START_SEQUENCE)
        return RTC_ERR_INVALID;
    return WithTrack(tr, [&](TrackEntry& entry) {
        entry.track->SetCodec(std::make_shared<H264Depacketizer>(separator));
        return RTC_ERR_SUCCESS;
    });
}

int rtcSetOpusDepacketizer(int tr)
{
    return WithTrack(tr, [&](TrackEntry& entry) {
        entry.track->SetCodec(std::make_shared<OpusDepacketizer>());
        return RTC_ERR_SUCCESS;
    });
}

int rtcChainRtcpReceivingSession(int tr)
{
    return WithTrack(tr, [&](TrackEntry& entry) {
        // Takes the SSRC from the settings the track was created with, as there is no packetizer
        // to ask on the receiving side.
        entry.track->Chain(std::make_shared<RtcpReceivingSession>(entry.track->Init().ssrc));
        return RTC_ERR_SUCCESS;
    });
}

int rtcSetFrameCallback(int tr, rtcFrameCallbackFunc cb)
{
    return WithTrack(tr, [&](TrackEntry& entry) {
        // The same mutex OnFrame copies under, so a frame sees either the old callback or the new
        // one. Null stops delivery.
        std::lock_guard lock(entry.mutex);
        entry.frameCallback = cb;
        return RTC_ERR_SUCCESS;
    });
}

int rtcRequestKeyframe(int tr)
{
    return WithTrack(tr, [&](TrackEntry& entry) {
        // A track that does not receive is a caller's mistake, RTC_ERR_INVALID; a request the
        // track could not make is reported as RTC_ERR_NOT_AVAIL.
        if (!entry.track->Receives())
            return RTC_ERR_INVALID;
        return entry.track->RequestKeyframe() ? RTC_ERR_SUCCESS : RTC_ERR_NOT_AVAIL;
    });
}

}
