#include "PeerConnection.h"

#include <openssl/rand.h>

#include "EventLoop.h"
#include "include/rtc/rtc.h"

namespace Ostrel::Rtc {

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
    if (m_ice)
        m_ice->Stop();
}

bool PeerConnection::Init()
{
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&m_sessionId), sizeof m_sessionId) != 1)
        return false;
    m_sessionId &= 0x3fffffffffffffffULL;
    m_certificate = Certificate::Generate();
    if (!m_certificate)
        return false;
    m_ice = IceTransport::Create(m_config.ice);
    if (!m_ice)
        return false;

    std::weak_ptr<PeerConnection> weak = weak_from_this();
    m_ice->StateChanged = [weak](IceTransport::State state) {
        if (auto self = weak.lock())
            self->OnIceState(state);
    };
    m_ice->GatheringDone = [weak] {
        if (auto self = weak.lock())
            self->ChangeGatheringState(GatheringComplete);
    };
    return true;
}

int PeerConnection::SetLocalDescription(std::optional<Description::Type> type)
{
    if (m_closed)
        return RTC_ERR_CLOSED;
    std::lock_guard lock(m_mutex);
    if (!type)
        type = m_remote && m_remote->type == Description::Type::Offer ? Description::Type::Answer
                                                                      : Description::Type::Offer;
    return SetLocalLocked(*type);
}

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
        local.setup = "actpass";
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
        local.setup = m_remote->setup == "active" ? "passive" : "active";
        for (const Description::Media& offered : m_remote->media) {
            Description::Media media;
            media.kind = offered.kind;
            media.protocol = offered.protocol;
            media.formats = offered.formats;
            media.mid = offered.mid;
            media.rejected = offered.rejected || offered.kind != "application" || offered.protocol.find("SCTP") == std::string::npos;
            local.media.push_back(std::move(media));
        }
        m_ice->SetControlling(false);
    }
    m_local = std::move(local);

    ChangeGatheringState(GatheringInProgress);
    m_ice->Gather();
    if (m_remote)
        StartConnectingLocked();
    return RTC_ERR_SUCCESS;
}

int PeerConnection::LocalDescription(std::string& sdp) const
{
    std::lock_guard lock(m_mutex);
    if (!m_local)
        return RTC_ERR_NOT_AVAIL;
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
    if (!type)
        type = m_local && m_local->type == Description::Type::Offer ? Description::Type::Answer
                                                                    : Description::Type::Offer;
    if (*type == Description::Type::Answer && !(m_local && m_local->type == Description::Type::Offer))
        return RTC_ERR_INVALID;
    if (*type == Description::Type::Offer && m_local)
        return RTC_ERR_INVALID;

    auto remote = Description::Parse(sdp, *type);
    if (!remote)
        return RTC_ERR_INVALID;
    if (!m_ice->SetRemote(remote->iceUfrag, remote->icePassword, remote->candidates))
        return RTC_ERR_FAILURE;
    m_remote = std::move(remote);

    if (*type == Description::Type::Offer) {
        if (!m_config.disableAutoNegotiation)
            return SetLocalLocked(Description::Type::Answer);
        return RTC_ERR_SUCCESS;
    }
    StartConnectingLocked();
    return RTC_ERR_SUCCESS;
}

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
    if (m_closed.exchange(true))
        return;
    m_ice->Stop();
    ChangeState(Closed);
}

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
    case IceTransport::State::Connected:
        ChangeState(Connected);
        break;
    case IceTransport::State::Disconnected:
        ChangeState(Disconnected);
        break;
    case IceTransport::State::Failed:
        ChangeState(Failed);
        break;
    default:
        break;
    }
}

}
