#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <map>
#include <vector>

#include "Certificate.h"
#include "DataChannel.h"
#include "Description.h"
#include "DtlsTransport.h"
#include "IceTransport.h"
#include "SctpTransport.h"
#include "SrtpTransport.h"
#include "Track.h"

namespace Ostrel::Rtc {

// What a peer connection reports; called on the library's threads with no
// lock of the connection held.
class PeerListener
{
public:
    virtual ~PeerListener() = default;
    virtual void OnState(int state) = 0;
    virtual void OnGatheringState(int state) = 0;
    // A channel the remote opened; on the event thread, before any of its
    // messages.
    virtual void OnDataChannel(std::shared_ptr<DataChannel> channel) = 0;
};

// One peer connection: the SDP offer/answer exchange without trickle and the
// transport stack below it.
class PeerConnection : public std::enable_shared_from_this<PeerConnection>
{
public:
    enum State { New = 0, Connecting = 1, Connected = 2, Disconnected = 3, Failed = 4, Closed = 5 };
    enum GatheringState { GatheringNew = 0, GatheringInProgress = 1, GatheringComplete = 2 };

    struct Config
    {
        IceTransport::Config ice;
        bool disableAutoNegotiation = false;
        size_t maxMessageSize = 262144;
    };

    // Nothing when the transport cannot be set up.
    static std::shared_ptr<PeerConnection> Create(const Config& config, std::weak_ptr<PeerListener> listener);
    ~PeerConnection();

    // The results are RTC_ERR_* codes.
    int SetLocalDescription(std::optional<Description::Type> type);
    int LocalDescription(std::string& sdp) const;
    int SetRemoteDescription(const std::string& sdp, std::optional<Description::Type> type);
    bool SelectedPair(std::string& local, std::string& remote) const;

    // Nothing when closed (error then says why, an RTC_ERR_* code).
    std::shared_ptr<DataChannel> CreateDataChannel(std::string label, DataChannel::Options options, int& error);

    // Before the local description; nothing when closed, the description is
    // made or the mid is taken (error says which).
    std::shared_ptr<Track> AddTrack(Track::Settings settings, int& error);

    State CurrentState() const { return m_state; }
    void Close();

private:
    PeerConnection(const Config& config, std::weak_ptr<PeerListener> listener);
    bool Init();

    int SetLocalLocked(Description::Type type);
    void StartConnectingLocked();
    void ChangeState(State state);
    void ChangeGatheringState(GatheringState state);
    void OnIceState(IceTransport::State state);
    void OnIceData(Bytes data);
    void StartDtls();
    void OnDtlsState(DtlsTransport::State state);
    void StartSctp();
    void StartSrtp();
    void OnMediaPacket(Bytes packet);
    std::vector<std::shared_ptr<Track>> Tracks() const;
    void OnSctpConnected();
    void OnSctpMessage(uint16_t stream, uint32_t ppid, Bytes data);
    void OnStreamsReset(const std::vector<uint16_t>& streams);
    void CloseChannels();
    // Under m_channelMutex: the next stream of our parity that is free.
    std::optional<uint16_t> FreeStreamLocked();

    Config m_config;
    std::weak_ptr<PeerListener> m_listener;
    std::shared_ptr<Certificate> m_certificate;
    std::shared_ptr<IceTransport> m_ice;
    uint64_t m_sessionId = 0;

    mutable std::mutex m_mutex; // the descriptions
    std::optional<Description> m_local;
    std::optional<Description> m_remote;

    bool m_dtlsClient = false;          // under m_mutex, fixed by the descriptions
    size_t m_remoteMaxMessageSize = 65536; // under m_mutex
    uint16_t m_remoteSctpPort = 5000;      // under m_mutex

    mutable std::mutex m_transportMutex;
    std::shared_ptr<DtlsTransport> m_dtls;
    std::shared_ptr<SctpTransport> m_sctp;
    std::shared_ptr<SrtpTransport> m_srtp;

    mutable std::mutex m_trackMutex; // taken after m_mutex when both are
    std::vector<std::shared_ptr<Track>> m_tracks;

    std::mutex m_channelMutex;
    std::vector<std::shared_ptr<DataChannel>> m_pendingChannels; // waiting for SCTP
    std::map<uint16_t, std::shared_ptr<DataChannel>> m_channels;

    std::atomic<State> m_state{New};
    std::atomic<int> m_gatheringState{GatheringNew};
    std::atomic<bool> m_closed{false};
};

}
