/*
 * Negotiates one offer and answer, then brings the transports up in turn: ICE connects, DTLS
 * shakes hands over it, and its keys open SRTP for the tracks while SCTP runs inside it for the
 * data channels. Incoming datagrams are sorted by their first byte and climb the same layers.
 * Descriptions are guarded by m_mutex, transports by m_transportMutex, channels by m_channelMutex
 * and the track list by m_trackMutex. Where locks nest, m_channelMutex comes before m_mutex and
 * m_mutex before m_trackMutex. State changes reach the listener through the event loop.
 */
#include "PeerConnection.h"

#include <openssl/rand.h>

#include <algorithm>

#include "EventLoop.h"
#include "Rtp.h"
#include "Wipe.h"
#include "include/rtc/rtc.h"

namespace Ostrel::Rtc {

// Construction takes two steps because Init calls weak_from_this, which gives a usable pointer
// only once a shared_ptr owns the object. Returns null when the random session id, the certificate
// or the ICE transport cannot be made.
std::shared_ptr<PeerConnection> PeerConnection::Create(const Config& config, std::weak_ptr<PeerListener> listener)
{
    std::shared_ptr<PeerConnection> connection(new PeerConnection(config, std::move(listener)));
    if (!connection->Init())
        return nullptr;
    return connection;
}

PeerConnection::PeerConnection(const Config& config, std::weak_ptr<PeerListener> listener)
    : m_config(config), m_listener(std::move(listener))
{
}

PeerConnection::~PeerConnection()
{
    // Stopped from the top layer down, so that what SCTP and DTLS send on stopping still has a
    // transport beneath it. The pointers are null if the connection never got that far.
    if (m_sctp)
        m_sctp->Stop();
    if (m_dtls)
        m_dtls->Stop();
    if (m_ice)
        m_ice->Stop();
}

bool PeerConnection::Init()
{
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&m_sessionId), sizeof m_sessionId) != 1)
        return false;
    // Clears the two top bits, which keeps the id below 2^62 and so positive when read as a signed
    // 64-bit number.
    m_sessionId &= 0x3fffffffffffffffULL;
    m_certificate = Certificate::Generate();
    if (!m_certificate)
        return false;
    m_ice = IceTransport::Create(m_config.ice);
    if (!m_ice)
        return false;

    // The callbacks hold weak references: m_ice belongs to this object, and a strong one would
    // form a cycle that keeps both alive.
    std::weak_ptr<PeerConnection> weak = weak_from_this();
    m_ice->StateChanged = [weak](IceTransport::State state) {
        if (auto self = weak.lock())
            self->OnIceState(state);
    };
    m_ice->GatheringDone = [weak] {
        if (auto self = weak.lock())
            self->ChangeGatheringState(GatheringComplete);
    };
    m_ice->OnReceive([weak](Bytes data) {
        if (auto self = weak.lock())
            self->OnIceData(data);
    });
    return true;
}

int PeerConnection::SetLocalDescription(std::optional<Description::Type> type)
{
    if (m_closed)
        return RTC_ERR_CLOSED;
    std::lock_guard lock(m_mutex);
    // Without a given type, a remote offer calls for an answer and anything else for an offer.
    if (!type)
        type = m_remote && m_remote->type == Description::Type::Offer ? Description::Type::Answer
                                                                      : Description::Type::Offer;
    return SetLocalLocked(*type);
}

// The caller holds m_mutex. It is reached from SetLocalDescription and, for the automatic answer,
// from SetRemoteDescription. The description is built in a local variable and stored only when
// complete, so an early return leaves m_local empty.
int PeerConnection::SetLocalLocked(Description::Type type)
{
    if (m_local) // the description is made once; asking again keeps it
        return m_local->type == type ? RTC_ERR_SUCCESS : RTC_ERR_INVALID;

    Description local;
    local.type = type;
    local.iceUfrag = m_ice->LocalUfrag();
    local.icePassword = m_ice->LocalPassword();
    local.fingerprintAlgorithm = "sha-256";
    local.fingerprint = m_certificate->Fingerprint();
    local.maxMessageSize = m_config.maxMessageSize;

    if (type == Description::Type::Offer) {
        if (m_remote)
            return RTC_ERR_INVALID;
        // The offerer leaves the DTLS role open; the setup value of the answer settles it in
        // SetRemoteDescription.
        local.setup = "actpass";
        for (const auto& track : Tracks())
            local.media.push_back(track->OfferMedia());
        Description::Media application;
        application.kind = "application";
        application.protocol = "UDP/DTLS/SCTP";
        application.formats = "webrtc-datachannel";
        application.mid = "data";
        local.media.push_back(std::move(application));
        m_ice->SetControlling(true);
    } else {
        if (!m_remote || m_remote->type != Description::Type::Offer)
            return RTC_ERR_INVALID;
        // Only a remote that insists on being active makes us the DTLS server; for "actpass" or
        // "passive" we take the active role, which is the client.
        local.setup = m_remote->setup == "active" ? "passive" : "active";
        m_dtlsClient = local.setup == "active";
        const auto tracks = Tracks();
        // SDP pairs the media sections of offer and answer by position, so every offered section
        // gets one here, in the offered order, even when it is refused.
        for (const Description::Media& offered : m_remote->media) {
            if (offered.kind == "audio" || offered.kind == "video") {
                std::optional<Description::Media> answered;
                auto track = std::find_if(tracks.begin(), tracks.end(),
                                          [&](const auto& t) { return t->Mid() == offered.mid; });
                if (!offered.rejected && track != tracks.end())
                    answered = (*track)->AnswerMedia(offered);
                // No track has this mid, the remote rejected the section itself, or the track
                // found nothing to agree on: a rejected section holds the place.
                if (!answered) {
                    answered.emplace();
                    answered->kind = offered.kind;
                    answered->protocol = offered.protocol;
                    answered->formats = offered.formats;
                    answered->mid = offered.mid;
                    answered->rejected = true;
                }
                local.media.push_back(std::move(*answered));
                continue;
            }
            Description::Media media;
            media.kind = offered.kind;
            media.protocol = offered.protocol;
            media.formats = offered.formats;
            media.mid = offered.mid;
            // Only an application section over SCTP is accepted: "application" with
            // "UDP/DTLS/SCTP" passes, while a kind such as "text" is echoed as rejected.
            media.rejected = offered.rejected || offered.kind != "application" || offered.protocol.find("SCTP") == std::string::npos;
            local.media.push_back(std::move(media));
        }
        m_ice->SetControlling(false);
    }
    m_local = std::move(local);

    // Announced before gathering starts, since gathering states only move forward: a completion
    // that came first would swallow this one.
    ChangeGatheringState(GatheringInProgress);
    m_ice->Gather();
    // True when answering. An offerer has no remote description yet and gets to Connecting in
    // SetRemoteDescription.
    if (m_remote)
        StartConnectingLocked();
    return RTC_ERR_SUCCESS;
}

int PeerConnection::LocalDescription(std::string& sdp) const
{
    std::lock_guard lock(m_mutex);
    if (!m_local)
        return RTC_ERR_NOT_AVAIL;
    // Works on a copy: the candidates grow while gathering runs, so each call adds those known by
    // now and m_local stays without them.
    Description local = *m_local;
    local.candidates = m_ice->LocalCandidates();
    local.endOfCandidates = m_ice->IsGatheringDone();
    sdp = local.Generate(m_sessionId);
    return RTC_ERR_SUCCESS;
}

int PeerConnection::SetRemoteDescription(const std::string& sdp, std::optional<Description::Type> type)
{
    if (m_closed)
        return RTC_ERR_CLOSED;
    std::lock_guard lock(m_mutex);
    if (m_remote)
        return RTC_ERR_INVALID; // renegotiation is not supported
    // The mirror of SetLocalDescription: after our own offer this must be the answer, otherwise it
    // is an offer.
    if (!type)
        type = m_local && m_local->type == Description::Type::Offer ? Description::Type::Answer
                                                                    : Description::Type::Offer;
    // An answer needs an offer of ours to refer to, and an offer is refused once we have a local
    // description, so two crossing offers are not resolved here.
    if (*type == Description::Type::Answer && !(m_local && m_local->type == Description::Type::Offer))
        return RTC_ERR_INVALID;
    if (*type == Description::Type::Offer && m_local)
        return RTC_ERR_INVALID;

    auto remote = Description::Parse(sdp, *type);
    if (!remote)
        return RTC_ERR_INVALID;
    // ICE takes the credentials and candidates before m_remote is stored, so a failure here or in
    // parsing leaves the connection without a remote description.
    if (!m_ice->SetRemote(remote->iceUfrag, remote->icePassword, remote->candidates))
        return RTC_ERR_FAILURE;
    m_remote = std::move(remote);
    // Zero means the remote sets no limit.
    m_remoteMaxMessageSize = m_remote->maxMessageSize == 0 ? SIZE_MAX : m_remote->maxMessageSize;
    m_remoteSctpPort = m_remote->sctpPort;
    if (*type == Description::Type::Answer) {
        // The answer names the remote's role: "active" means it opens the handshake and we are the
        // server; with any other value we are the client.
        m_dtlsClient = m_remote->setup != "active";
        for (const auto& track : Tracks())
            for (const Description::Media& media : m_remote->media)
                if (media.mid == track->Mid() && !media.rejected)
                    track->ApplyRemote(media);
    }

    if (*type == Description::Type::Offer) {
        // The answer is made under the same lock and its result is returned. It also closes the
        // track list, since AddTrack refuses once m_local exists, so an application that chooses
        // tracks after seeing the offer has to disable this and call SetLocalDescription itself.
        if (!m_config.disableAutoNegotiation)
            return SetLocalLocked(Description::Type::Answer);
        return RTC_ERR_SUCCESS;
    }
    StartConnectingLocked();
    return RTC_ERR_SUCCESS;
}

// Only moves the state, and only from New, so that a connection already further on is not set
// back. The handshake itself starts from the ICE callbacks.
void PeerConnection::StartConnectingLocked()
{
    if (m_state == New)
        ChangeState(Connecting);
}

bool PeerConnection::SelectedPair(std::string& local, std::string& remote) const
{
    if (m_closed)
        return false;
    return m_ice->SelectedPair(local, remote);
}

void PeerConnection::Close()
{
    // The exchange lets one caller through. The flag is raised before anything stops, so the ICE
    // and DTLS handlers ignore what the shutdown itself sets off and do not report it as a
    // failure.
    if (m_closed.exchange(true))
        return;
    CloseChannels();
    // Own references keep both transports alive while they are stopped outside the lock.
    std::shared_ptr<DtlsTransport> dtls;
    std::shared_ptr<SctpTransport> sctp;
    {
        std::lock_guard lock(m_transportMutex);
        dtls = m_dtls;
        sctp = m_sctp;
    }
    // The abort and the close_notify tell the remote at once.
    if (sctp)
        sctp->Stop();
    if (dtls)
        dtls->Stop();
    m_ice->Stop();
    for (const auto& track : Tracks())
        track->Close();
    // ChangeState does not look at m_closed, so this last report still goes out.
    ChangeState(Closed);
}

void PeerConnection::CloseChannels()
{
    // Works on a copy, so that OnClosed runs without m_channelMutex. The channels stay in their
    // containers, so one can be told again by a later call.
    std::vector<std::shared_ptr<DataChannel>> channels;
    {
        std::lock_guard lock(m_channelMutex);
        channels = m_pendingChannels;
        for (auto& [stream, channel] : m_channels)
            channels.push_back(channel);
    }
    for (auto& channel : channels)
        channel->OnClosed();
}

// Before SCTP is connected the channel is only queued and OnSctpConnected gives it a stream;
// afterwards it gets one here. On failure the result is null and error tells why.
std::shared_ptr<DataChannel> PeerConnection::CreateDataChannel(std::string label, DataChannel::Options options,
                                                               int& error)
{
    if (m_closed || m_state == Failed) {
        error = RTC_ERR_CLOSED;
        return nullptr;
    }
    std::shared_ptr<SctpTransport> sctp;
    {
        std::lock_guard lock(m_transportMutex);
        sctp = m_sctp;
    }
    auto channel = std::make_shared<DataChannel>(std::move(label), options);
    {
        std::lock_guard lock(m_mutex);
        // Until the remote description is there, our own limit stands in; OnSctpConnected replaces
        // it for queued channels.
        channel->SetMaxMessageSize(m_remote ? m_remoteMaxMessageSize : m_config.maxMessageSize);
    }
    std::optional<uint16_t> stream;
    {
        std::lock_guard lock(m_channelMutex);
        // A stream asked for by number must be free among both the attached and the queued
        // channels: a second request for stream 4 fails even before the association is up.
        if (options.stream
            && (m_channels.contains(*options.stream)
                || std::any_of(m_pendingChannels.begin(), m_pendingChannels.end(),
                               [&](const auto& c) { return c->Stream() == options.stream; }))) {
            error = RTC_ERR_INVALID;
            return nullptr;
        }
        if (!sctp || !sctp->IsConnected()) {
            m_pendingChannels.push_back(channel);
            error = RTC_ERR_SUCCESS;
            return channel;
        }
        stream = options.stream ? options.stream : FreeStreamLocked();
        if (!stream) {
            error = RTC_ERR_FAILURE;
            return nullptr;
        }
        m_channels[*stream] = channel;
    }
    // The channel is in m_channels before it is attached, so a reply on its stream finds it.
    channel->Attach(sctp, *stream);
    error = RTC_ERR_SUCCESS;
    return channel;
}

// The caller holds m_channelMutex and m_mutex is taken inside it, so code that holds m_mutex must
// not take m_channelMutex. Returns nullopt when no stream of our parity is left.
std::optional<uint16_t> PeerConnection::FreeStreamLocked()
{
    // The DTLS client takes even streams, the server odd ones.
    bool client;
    {
        std::lock_guard lock(m_mutex);
        client = m_dtlsClient;
    }
    // A client tries 0, 2, 4 up to 1022 and a server 1, 3, 5 up to 1023, 512 each, so both sides
    // can open channels at the same moment without picking the same number.
    for (uint32_t stream = client ? 0 : 1; stream < 1024; stream += 2) {
        const auto id = static_cast<uint16_t>(stream);
        if (!m_channels.contains(id)
            && std::none_of(m_pendingChannels.begin(), m_pendingChannels.end(),
                            [&](const auto& c) { return c->Stream() == id; }))
            return id;
    }
    return std::nullopt;
}

// Sorts datagrams by their first byte: 22, a DTLS handshake record, goes to DTLS, and 128, a plain
// RTP version 2 header, to SRTP. Other values are dropped, as is media that arrives before the
// keys are there.
void PeerConnection::OnIceData(Bytes data)
{
    if (data.empty() || m_closed)
        return;
    // RFC 7983: 20 to 63 is DTLS.
    if (data[0] >= 20 && data[0] <= 63) {
        std::shared_ptr<DtlsTransport> dtls;
        {
            std::lock_guard lock(m_transportMutex);
            dtls = m_dtls;
        }
        // The remote's handshake can arrive before our side saw ICE connect.
        if (!dtls) {
            StartDtls();
            std::lock_guard lock(m_transportMutex);
            dtls = m_dtls;
        }
        // Still null when the remote description is not set yet or the transport could not be
        // made; the datagram is then dropped.
        if (dtls)
            dtls->Incoming(data);
    } else if (data[0] >= 128 && data[0] <= 191) { // RTP and RTCP
        std::shared_ptr<SrtpTransport> srtp;
        {
            std::lock_guard lock(m_transportMutex);
            srtp = m_srtp;
        }
        if (srtp)
            srtp->Incoming(data);
    }
}

// Called when ICE connects and when a first DTLS datagram comes in, whichever is earlier. What it
// needs from the descriptions is copied under m_mutex, which is released before m_transportMutex
// is taken.
void PeerConnection::StartDtls()
{
    bool client;
    std::string algorithm;
    std::string fingerprint;
    {
        std::lock_guard lock(m_mutex);
        if (!m_remote)
            return;
        client = m_dtlsClient;
        algorithm = m_remote->fingerprintAlgorithm;
        fingerprint = m_remote->fingerprint;
    }
    std::shared_ptr<DtlsTransport> dtls;
    {
        std::lock_guard lock(m_transportMutex);
        // The check and the creation share one lock, so a second call finds the transport and
        // leaves it alone.
        if (m_dtls)
            return;
        // Without a fingerprint to check, the remote could be anyone.
        if (!fingerprint.empty())
            m_dtls = DtlsTransport::Create(m_ice, m_certificate, client, algorithm, fingerprint);
        dtls = m_dtls;
    }
    if (!dtls) {
        ChangeState(Failed);
        return;
    }
    std::weak_ptr<PeerConnection> weak = weak_from_this();
    // The callbacks are in place before Start, so no state change or data of the handshake is
    // missed.
    dtls->StateChanged = [weak](DtlsTransport::State state) {
        if (auto self = weak.lock())
            self->OnDtlsState(state);
    };
    dtls->OnReceive([weak](Bytes data) {
        if (auto self = weak.lock()) {
            // Looked up for each message, because SCTP is created only after the handshake; until
            // then there is nobody to take the data.
            std::shared_ptr<SctpTransport> sctp;
            {
                std::lock_guard lock(self->m_transportMutex);
                sctp = self->m_sctp;
            }
            if (sctp)
                sctp->Incoming(data);
        }
    });
    dtls->Start();
}

void PeerConnection::OnDtlsState(DtlsTransport::State state)
{
    if (m_closed)
        return;
    switch (state) {
    case DtlsTransport::State::Connected: {
        // SRTP comes first, so the negotiated tracks are opened before Connected is reported.
        StartSrtp();
        bool application;
        {
            std::lock_guard lock(m_mutex);
            // Both sides must have an application section; a connection with media alone has no
            // association to wait for.
            application = m_remote && m_remote->Application() && m_local && m_local->Application();
        }
        if (application)
            StartSctp(); // connected once the association is up too
        else
            ChangeState(Connected);
        break;
    }
    case DtlsTransport::State::Failed:
        CloseChannels();
        ChangeState(Failed);
        break;
    case DtlsTransport::State::Closed:
        // The remote closed the connection.
        CloseChannels();
        {
            std::lock_guard lock(m_transportMutex);
            if (m_sctp)
                m_sctp->Stop();
        }
        // m_closed stays false here, so a later Close by the application still stops ICE and
        // closes the tracks.
        ChangeState(Closed);
        break;
    default:
        break;
    }
}

void PeerConnection::StartSctp()
{
    uint16_t remotePort;
    {
        std::lock_guard lock(m_mutex);
        remotePort = m_remoteSctpPort;
    }
    std::weak_ptr<PeerConnection> weak = weak_from_this();
    SctpTransport::Listener listener;
    listener.Connected = [weak] {
        if (auto self = weak.lock())
            self->OnSctpConnected();
    };
    // The end of the association closes the channels but leaves the connection's state to DTLS and
    // ICE.
    listener.Closed = [weak] {
        if (auto self = weak.lock())
            self->CloseChannels();
    };
    listener.Message = [weak](uint16_t stream, uint32_t ppid, Bytes data) {
        if (auto self = weak.lock())
            self->OnSctpMessage(stream, ppid, data);
    };
    listener.StreamsReset = [weak](std::vector<uint16_t> streams) {
        if (auto self = weak.lock())
            self->OnStreamsReset(streams);
    };
    std::shared_ptr<DtlsTransport> dtls;
    {
        std::lock_guard lock(m_transportMutex);
        dtls = m_dtls;
    }
    auto sctp = SctpTransport::Create(dtls, 5000, remotePort, m_config.maxMessageSize, std::move(listener));
    if (!sctp) {
        ChangeState(Failed);
        return;
    }
    std::lock_guard lock(m_transportMutex);
    m_sctp = std::move(sctp);
}

// Tracks can be added until the local description is made. Each needs a mid of its own, and "data"
// is taken by the application section of our offer.
std::shared_ptr<Track> PeerConnection::AddTrack(Track::Settings settings, int& error)
{
    if (m_closed) {
        error = RTC_ERR_CLOSED;
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    std::lock_guard trackLock(m_trackMutex);
    // Renegotiation is not supported: a track must be in the one exchange.
    if (m_local || settings.mid.empty() || settings.mid == "data"
        || std::any_of(m_tracks.begin(), m_tracks.end(), [&](const auto& t) { return t->Mid() == settings.mid; })) {
        error = RTC_ERR_INVALID;
        return nullptr;
    }
    auto track = std::make_shared<Track>(std::move(settings));
    m_tracks.push_back(track);
    error = RTC_ERR_SUCCESS;
    return track;
}

// Returns a copy of the list, so callers can loop over the tracks and call into them without
// holding m_trackMutex.
std::vector<std::shared_ptr<Track>> PeerConnection::Tracks() const
{
    std::lock_guard lock(m_trackMutex);
    return m_tracks;
}

// Runs once DTLS is connected, as the SRTP keys come out of its handshake. Without negotiated
// tracks no SRTP transport is made.
void PeerConnection::StartSrtp()
{
    std::vector<std::shared_ptr<Track>> negotiated;
    for (const auto& track : Tracks())
        if (track->Negotiated())
            negotiated.push_back(track);
    if (negotiated.empty())
        return;
    bool client;
    {
        std::lock_guard lock(m_mutex);
        client = m_dtlsClient;
    }
    std::shared_ptr<DtlsTransport> dtls;
    {
        std::lock_guard lock(m_transportMutex);
        dtls = m_dtls;
    }
    unsigned long profile = 0;
    std::vector<uint8_t> material;
    // Declared after material, so it is destroyed first, on every return path, while the key bytes
    // are still there.
    const WipeOnExit wipe(material);
    std::shared_ptr<SrtpTransport> srtp;
    if (dtls && dtls->SrtpKeys(profile, material))
        srtp = SrtpTransport::Create(m_ice, profile, material, client);
    if (!srtp)
        return; // the data channels still work; the tracks stay closed
    std::weak_ptr<PeerConnection> weak = weak_from_this();
    // Set before m_srtp is published below, since OnIceData passes packets on as soon as it finds
    // the transport there.
    srtp->OnReceive([weak](Bytes packet) {
        if (auto self = weak.lock())
            self->OnMediaPacket(packet);
    });
    {
        std::lock_guard lock(m_transportMutex);
        m_srtp = srtp;
    }
    for (const auto& track : negotiated)
        track->Open(srtp);
}

// RTCP goes to every open track, while an RTP packet goes to the first open one that accepts its
// SSRC and payload type. A packet that does not parse or that no track accepts is dropped.
void PeerConnection::OnMediaPacket(Bytes packet)
{
    const auto tracks = Tracks();
    if (Rtp::IsRtcp(packet)) {
        // Each handler picks the reports about its own stream.
        for (const auto& track : tracks)
            if (track->IsOpen())
                track->Incoming(packet);
        return;
    }
    Rtp::Header header;
    if (!Rtp::Parse(packet, header))
        return;
    for (const auto& track : tracks)
        if (track->IsOpen() && track->Accepts(header.ssrc, header.payloadType)) {
            track->Incoming(packet);
            return;
        }
}

void PeerConnection::OnSctpConnected()
{
    std::shared_ptr<SctpTransport> sctp;
    {
        std::lock_guard lock(m_transportMutex);
        sctp = m_sctp;
    }
    std::vector<std::pair<std::shared_ptr<DataChannel>, uint16_t>> attach;
    {
        std::lock_guard lock(m_channelMutex);
        // Channels with a stream of their own first, so that the free ones skip them.
        std::vector<std::shared_ptr<DataChannel>> automatic;
        // For a client with a queue of automatic, stream 0, automatic, the second channel keeps 0
        // and the others get 2 and 4.
        for (auto& channel : m_pendingChannels) {
            if (auto stream = channel->Stream(); stream) {
                m_channels[*stream] = channel;
                attach.emplace_back(channel, *stream);
            } else {
                automatic.push_back(channel);
            }
        }
        m_pendingChannels.clear();
        for (auto& channel : automatic) {
            const std::optional<uint16_t> stream = FreeStreamLocked();
            if (!stream) {
                // With no number left the channel is closed rather than left waiting for a stream.
                channel->OnClosed();
                continue;
            }
            m_channels[*stream] = channel;
            attach.emplace_back(channel, *stream);
        }
    }
    size_t remoteMax;
    {
        std::lock_guard lock(m_mutex);
        remoteMax = m_remoteMaxMessageSize;
    }
    // Attached only after m_channelMutex is released, with all channels already in the map.
    for (auto& [channel, stream] : attach) {
        // Made before the remote description told its limit.
        channel->SetMaxMessageSize(remoteMax);
        channel->Attach(sctp, stream);
    }
    // Only now can a channel made in the state callback open at once.
    ChangeState(Connected);
}

// A stream with a channel gets its messages whatever their type. On an unknown stream only a
// control message counts, as it may be the remote's request to open a channel.
void PeerConnection::OnSctpMessage(uint16_t stream, uint32_t ppid, Bytes data)
{
    std::shared_ptr<DataChannel> channel;
    {
        std::lock_guard lock(m_channelMutex);
        auto it = m_channels.find(stream);
        if (it != m_channels.end())
            channel = it->second;
    }
    if (channel) {
        channel->OnMessage(ppid, data);
        return;
    }
    if (ppid != DataChannel::PpidControl)
        return;
    std::shared_ptr<SctpTransport> sctp;
    {
        std::lock_guard lock(m_transportMutex);
        sctp = m_sctp;
    }
    if (!sctp)
        return;
    channel = DataChannel::FromOpenRequest(data, stream, sctp);
    if (!channel)
        return;
    {
        std::lock_guard lock(m_mutex);
        channel->SetMaxMessageSize(m_remoteMaxMessageSize);
    }
    {
        std::lock_guard lock(m_channelMutex);
        // Stored before the listener hears of it, so the messages that follow on this stream find
        // the channel.
        m_channels[stream] = channel;
    }
    if (auto listener = m_listener.lock())
        listener->OnDataChannel(channel);
}

// Handles streams the remote has reset. The entry is removed first, which frees the number, and
// the channel is closed outside the lock; a stream without a channel is skipped.
void PeerConnection::OnStreamsReset(const std::vector<uint16_t>& streams)
{
    for (uint16_t stream : streams) {
        std::shared_ptr<DataChannel> channel;
        {
            std::lock_guard lock(m_channelMutex);
            auto it = m_channels.find(stream);
            if (it == m_channels.end())
                continue;
            channel = it->second;
            m_channels.erase(it);
        }
        // Our side of the stream goes too, which completes the close.
        channel->Close();
    }
}

// Closed is final, Failed can only become Closed, and repeating a state reports nothing: a late
// Connected after Failed is dropped. When another thread changes the state in between, the
// exchange fails, reloads previous and the rules are checked again.
void PeerConnection::ChangeState(State state)
{
    State previous = m_state.load();
    do {
        if (previous == state || previous == Closed || (previous == Failed && state != Closed))
            return;
    } while (!m_state.compare_exchange_weak(previous, state));
    // Reported on the event thread, in order, never from the caller's call.
    std::weak_ptr<PeerListener> listener = m_listener;
    EventLoop::Instance().Post([listener, state] {
        if (auto target = listener.lock())
            target->OnState(state);
    });
}

// States are compared as numbers and only move up, so each is reported at most once and a late
// GatheringInProgress after GatheringComplete is dropped.
void PeerConnection::ChangeGatheringState(GatheringState state)
{
    int previous = m_gatheringState.load();
    do {
        if (previous >= state)
            return;
    } while (!m_gatheringState.compare_exchange_weak(previous, state));
    std::weak_ptr<PeerListener> listener = m_listener;
    EventLoop::Instance().Post([listener, state] {
        if (auto target = listener.lock())
            target->OnGatheringState(state);
    });
}

void PeerConnection::OnIceState(IceTransport::State state)
{
    if (m_closed)
        return;
    switch (state) {
    // On the first connect the handshake starts here, unless an early datagram already started it
    // in OnIceData.
    case IceTransport::State::Connected:
        if (m_state == Disconnected)
            ChangeState(Connected);
        else
            StartDtls();
        break;
    case IceTransport::State::Disconnected:
        // Channels and transports are kept, since ICE can come back from this state.
        ChangeState(Disconnected);
        break;
    case IceTransport::State::Failed:
        // Nothing reaches the remote any more: its channels are gone too.
        CloseChannels();
        ChangeState(Failed);
        break;
    default:
        break;
    }
}

}
