#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Certificate.h"
#include "Description.h"
#include "IceTransport.h"

namespace Ostrel::Rtc {

// What a peer connection reports; called on the library's threads with no
// lock of the connection held.
class PeerListener
{
public:
    virtual ~PeerListener() = default;
    virtual void OnState(int state) = 0;
    virtual void OnGatheringState(int state) = 0;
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

    Config m_config;
    std::weak_ptr<PeerListener> m_listener;
    std::shared_ptr<Certificate> m_certificate;
    std::shared_ptr<IceTransport> m_ice;
    uint64_t m_sessionId = 0;

    mutable std::mutex m_mutex; // the descriptions
    std::optional<Description> m_local;
    std::optional<Description> m_remote;

    std::atomic<State> m_state{New};
    std::atomic<int> m_gatheringState{GatheringNew};
    std::atomic<bool> m_closed{false};
};

}
