/*
 * Carries datagrams over one libnice stream with a single component, from gathering candidates to
 * watching the remote's consent. Create sets up the agent, Gather and SetRemote feed it, and its
 * signals come back through the thunks to OnComponentState, OnGatheringDone and OnData. Send
 * either hands a datagram to libnice or collects it in a batch that FlushLocked writes straight to
 * the selected pair's socket, which RefreshPath keeps current. m_sendMutex guards the batch and
 * the path. Stop and a lost consent both end sending and receiving for good.
 */
#include "IceTransport.h"

#include <agent.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include "EventLoop.h"

namespace Ostrel::Rtc {

// What the agent's callbacks get as user data. The weak reference makes them do nothing once the
// transport is gone, while the Handle itself lives until the task posted by the destructor deletes
// it.
struct IceTransport::Handle
{
    std::weak_ptr<IceTransport> transport;
};

namespace {

// Numeric address of host, resolved on the calling thread.
std::string Resolve(const std::string& host, bool tcp)
{
    // Both address families are asked for, but only the first address returned is used. On failure
    // the empty result makes Gather skip the server.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = tcp ? SOCK_STREAM : SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result)
        return {};
    char text[NI_MAXHOST] = {};
    const int rc = getnameinfo(result->ai_addr, result->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
    freeaddrinfo(result);
    return rc == 0 ? std::string(text) : std::string();
}

// libnice writes the line as an SDP attribute; the a= is cut here, and SetRemote puts one before
// the remote's lines to parse them. Empty when libnice gives no text.
std::string CandidateLine(NiceAgent* agent, NiceCandidate* candidate)
{
    gchar* sdp = nice_agent_generate_local_candidate_sdp(agent, candidate);
    if (!sdp)
        return {};
    std::string line(sdp);
    g_free(sdp);
    if (line.starts_with("a="))
        line.erase(0, 2);
    return line;
}

}

// Init needs weak_from_this, which is empty until a shared_ptr owns the object, so it cannot run
// in the constructor. When it fails, the destructor releases what was set up so far.
std::shared_ptr<IceTransport> IceTransport::Create(const Config& config)
{
    std::shared_ptr<IceTransport> transport(new IceTransport(config));
    if (!transport->Init())
        return nullptr;
    return transport;
}

IceTransport::IceTransport(const Config& config) : m_config(config) {}

bool IceTransport::Init()
{
    EventLoop& loop = EventLoop::Instance();
    // libnice's consent freshness fails the connection for good after one
    // unanswered check; WatchConsent allows the 30 s of RFC 7675 instead.
    m_agent = nice_agent_new_full(loop.Context(), NICE_COMPATIBILITY_RFC5245, NICE_AGENT_OPTION_NONE);
    if (!m_agent)
        return false;
    // UPnP would announce us to the local network's gateway.
    g_object_set(m_agent, "upnp", FALSE, "ice-tcp", m_config.enableTcp ? TRUE : FALSE, "ice-udp", TRUE,
                 "force-relay", m_config.relayOnly ? TRUE : FALSE, nullptr);

    // One Handle serves the three signals and the receive callback, so it may be deleted only
    // after all of them are disconnected.
    m_handle = new Handle{weak_from_this()};
    g_signal_connect(m_agent, "component-state-changed", G_CALLBACK(ComponentStateThunk), m_handle);
    g_signal_connect(m_agent, "candidate-gathering-done", G_CALLBACK(GatheringDoneThunk), m_handle);
    g_signal_connect(m_agent, "new-selected-pair-full", G_CALLBACK(SelectedPairThunk), m_handle);

    if (!m_config.bindAddress.empty()) {
        NiceAddress address;
        nice_address_init(&address);
        if (!nice_address_set_from_string(&address, m_config.bindAddress.c_str()))
            return false;
        if (!nice_agent_add_local_address(m_agent, &address))
            return false;
    }

    m_stream = nice_agent_add_stream(m_agent, 1);
    if (m_stream == 0)
        return false;
    nice_agent_set_stream_name(m_agent, m_stream, "application");
    // A range with only a beginning reaches up to 65535: 50000 and 0 give 50000 to 65535. With
    // both zero no range is set.
    if (m_config.portRangeBegin != 0 || m_config.portRangeEnd != 0)
        nice_agent_set_port_range(m_agent, m_stream, 1, m_config.portRangeBegin,
                                  m_config.portRangeEnd ? m_config.portRangeEnd : 65535);

    gchar* ufrag = nullptr;
    gchar* password = nullptr;
    if (!nice_agent_get_local_credentials(m_agent, m_stream, &ufrag, &password))
        return false;
    m_ufrag = ufrag;
    m_password = password;
    g_free(ufrag);
    g_free(password);

    nice_agent_attach_recv(m_agent, m_stream, 1, loop.Context(), ReceiveThunk, m_handle);
    return true;
}

IceTransport::~IceTransport()
{
    // Nothing waits here: a pending round end holds a reference.
    if (m_pathSocket)
        g_object_unref(m_pathSocket);
    NiceAgent* agent = m_agent;
    Handle* handle = m_handle;
    const unsigned stream = m_stream;
    if (!agent) {
        delete handle;
        return;
    }
    // The agent may be inside one of its own signals right now: release it
    // later on the event thread, where its callbacks run.
    EventLoop::Instance().Post([agent, handle, stream] {
        // The lambda works on copies because the transport is gone when it runs. Receiving is
        // detached and the signals are disconnected before the Handle is deleted, since both carry
        // its pointer.
        if (stream != 0)
            nice_agent_attach_recv(agent, stream, 1, nullptr, nullptr, nullptr);
        g_signal_handlers_disconnect_matched(agent, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, handle);
        delete handle;
        g_object_unref(agent);
    });
}

void IceTransport::SetControlling(bool controlling)
{
    g_object_set(m_agent, "controlling-mode", controlling ? TRUE : FALSE, nullptr);
}

void IceTransport::Gather()
{
    if (m_gatheringStarted.exchange(true))
        return;
    bool stunSet = false;
    for (const IceServer& server : m_config.servers) {
        const bool tcp = server.kind == IceServer::Kind::Turn && server.relay == IceServer::Relay::Tcp;
        // The lookup can block the calling thread. A server that does not resolve is left out and
        // the others are still used.
        const std::string address = Resolve(server.host, tcp);
        if (address.empty())
            continue;
        if (server.kind == IceServer::Kind::Stun) {
            // libnice takes one STUN server per agent.
            if (!stunSet) {
                g_object_set(m_agent, "stun-server", address.c_str(), "stun-server-port", unsigned(server.port), nullptr);
                stunSet = true;
            }
        } else {
            nice_agent_set_relay_info(m_agent, m_stream, 1, address.c_str(), server.port, server.user.c_str(),
                                      server.password.c_str(), tcp ? NICE_RELAY_TYPE_TURN_TCP : NICE_RELAY_TYPE_TURN_UDP);
        }
    }
    if (!nice_agent_gather_candidates(m_agent, m_stream)) {
        // When gathering could not start, no signal will report its end, so that is done here, on
        // the caller's thread.
        m_gatheringDone = true;
        if (GatheringDone)
            GatheringDone();
    }
}

std::vector<std::string> IceTransport::LocalCandidates() const
{
    std::vector<std::string> lines;
    GSList* candidates = nice_agent_get_local_candidates(m_agent, m_stream, 1);
    for (GSList* item = candidates; item; item = item->next) {
        auto* candidate = static_cast<NiceCandidate*>(item->data);
        std::string line = CandidateLine(m_agent, candidate);
        if (!line.empty())
            lines.push_back(std::move(line));
        // The list and its candidates belong to the caller, unlike the pair that SelectedPair
        // gets, which stays the agent's.
        nice_candidate_free(candidate);
    }
    g_slist_free(candidates);
    return lines;
}

bool IceTransport::SetRemote(const std::string& ufrag, const std::string& password,
                             const std::vector<std::string>& candidates)
{
    if (ufrag.empty() || password.empty())
        return false;
    if (!nice_agent_set_remote_credentials(m_agent, m_stream, ufrag.c_str(), password.c_str()))
        return false;
    GSList* list = nullptr;
    for (const std::string& line : candidates) {
        const std::string sdp = "a=" + line;
        NiceCandidate* candidate = nice_agent_parse_remote_candidate_sdp(m_agent, m_stream, sdp.c_str());
        if (!candidate)
            continue; // unusable candidates (e.g. mDNS names) are skipped
        // The stream has one component, so a candidate for another, such as 2 for separate RTCP,
        // has no use.
        if (candidate->component_id != 1) {
            nice_candidate_free(candidate);
            continue;
        }
        list = g_slist_prepend(list, candidate);
    }
    list = g_slist_reverse(list);
    // A list with nothing usable counts as 0 added and is a success; only a negative result from
    // libnice is a failure.
    const int added = list ? nice_agent_set_remote_candidates(m_agent, m_stream, 1, list) : 0;
    g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
    m_remoteSet = true;
    return added >= 0;
}

bool IceTransport::SelectedPair(std::string& local, std::string& remote) const
{
    NiceCandidate* localCandidate = nullptr;
    NiceCandidate* remoteCandidate = nullptr;
    if (!nice_agent_get_selected_pair(m_agent, m_stream, 1, &localCandidate, &remoteCandidate))
        return false;
    local = CandidateLine(m_agent, localCandidate);
    remote = CandidateLine(m_agent, remoteCandidate);
    return !local.empty() && !remote.empty();
}

void IceTransport::Stop()
{
    // What waits (a DTLS close_notify among it) still leaves.
    std::lock_guard lock(m_sendMutex);
    // Flushing and setting m_stopped under one lock means no datagram can join the batch in
    // between, for Send looks at m_stopped again once it holds the lock.
    FlushLocked();
    m_stopped = true;
}

#ifdef OSTREL_RTC_TEST_HOOKS
namespace {

std::mutex g_filterMutex;
std::function<bool(Bytes)> g_sendFilter;
std::atomic<bool> g_filtered{false};
std::function<void(const IceTransport*, Bytes, bool)> g_wireObserver;
std::atomic<bool> g_observed{false};

void ObserveWire(const IceTransport* transport, Bytes data, bool batched)
{
    if (g_observed) {
        // The senders hold m_sendMutex when they get here, so g_filterMutex is taken second. Send
        // lets go of it after the filter, before it takes m_sendMutex; holding both the other way
        // round could deadlock.
        std::lock_guard lock(g_filterMutex);
        if (g_wireObserver)
            g_wireObserver(transport, data, batched);
    }
}

}

void IceTransport::SetSendFilter(std::function<bool(Bytes)> filter)
{
    std::lock_guard lock(g_filterMutex);
    g_filtered = static_cast<bool>(filter);
    g_sendFilter = std::move(filter);
}

void IceTransport::SetWireObserver(std::function<void(const IceTransport*, Bytes, bool)> observer)
{
    std::lock_guard lock(g_filterMutex);
    g_observed = static_cast<bool>(observer);
    g_wireObserver = std::move(observer);
}
#else
namespace {

void ObserveWire(const IceTransport*, Bytes, bool) {}

}
#endif

bool IceTransport::Send(Bytes data)
{
    if (m_stopped || m_consentLost)
        return false; // without consent nothing more goes to the remote
#ifdef OSTREL_RTC_TEST_HOOKS
    if (g_filtered) {
        std::lock_guard lock(g_filterMutex);
        if (g_sendFilter && !g_sendFilter(data))
            return true; // lost on the way
    }
#endif
    std::unique_lock lock(m_sendMutex);
    if (m_stopped)
        return false;
    // Without a direct socket, or with a datagram too large for a slot, libnice sends it alone.
    const bool batchable = m_pathSocket && data.size() <= BatchSlot;
    const bool eventThread = EventLoop::Instance().IsCurrentThread();
    if (batchable && (eventThread || m_windowOpen)) {
        if (!m_batch)
            m_batch = std::make_unique<uint8_t[]>(Batch * BatchSlot);
        // Copied, because the caller's bytes need not outlast the call. The true returned below
        // means taken into the batch, not sent.
        std::memcpy(m_batch.get() + m_batchCount * BatchSlot, data.data(), data.size());
        m_batchSizes[m_batchCount++] = data.size();
        // A full batch leaves at once, so the next datagram finds slot 0 free. Otherwise the end
        // of the event thread's round, or of the window, sends it.
        if (m_batchCount == Batch) {
            FlushLocked();
        } else if (eventThread && !m_roundEndPending) {
            m_roundEndPending = true;
            EventLoop::Instance().AfterRound(shared_from_this());
        }
        return true;
    }
    // What was collected earlier goes first, so a datagram sent alone does not overtake it.
    FlushLocked();
    const bool sent = SendSingleLocked(data);
    if (!batchable || eventThread)
        return sent;
    // The first of a burst from another thread leaves at once; those that
    // follow before the event thread gets to the window's end join the batch.
    m_windowOpen = true;
    lock.unlock();
    // CloseWindow takes m_sendMutex itself, so the lock is let go first. The captured reference
    // keeps the transport alive until the window is closed.
    EventLoop::Instance().Post([self = shared_from_this()] { self->CloseWindow(); });
    return sent;
}

void IceTransport::CloseWindow()
{
    std::lock_guard lock(m_sendMutex);
    m_windowOpen = false;
    FlushLocked();
}

bool IceTransport::SendSingleLocked(Bytes data)
{
    ObserveWire(this, data, false);
    return nice_agent_send(m_agent, m_stream, 1, static_cast<guint>(data.size()),
                           reinterpret_cast<const gchar*>(data.data())) >= 0;
}

// Call with m_sendMutex held. The batch is empty afterwards in each case: a datagram goes to the
// path's socket, else to libnice, or is dropped when consent is lost.
void IceTransport::FlushLocked()
{
    const size_t count = m_batchCount;
    if (count == 0)
        return;
    m_batchCount = 0;
    if (m_consentLost)
        return; // without consent not even what waits goes out
    size_t sent = 0;
    const int fd = m_pathSocket ? g_socket_get_fd(m_pathSocket) : -1;
    if (fd >= 0) {
        // A run of equal datagrams (the last may be shorter) is one message
        // that the kernel cuts into datagrams (UDP_SEGMENT): one trip down
        // the stack for the run.
        std::array<iovec, Batch> parts;
        std::array<mmsghdr, Batch> messages{};
        // For sizes 1200, 1200, 1200, 300 and 1200 with segmenting on, the first four make one
        // message and the last its own, so first holds 0, 4, 5. If only one message is sent,
        // first[1] = 4 says that datagram 4 is still to go.
        std::array<size_t, Batch + 1> first; // each message's first datagram
        alignas(cmsghdr) std::array<std::array<uint8_t, CMSG_SPACE(sizeof(uint16_t))>, Batch> controls;
        size_t messageCount = 0;
        for (size_t i = 0; i < count;) {
            parts[i] = {m_batch.get() + i * BatchSlot, m_batchSizes[i]};
            size_t run = 1;
            if (m_segmenting) {
                while (i + run < count && m_batchSizes[i + run] == m_batchSizes[i])
                    ++run;
                // A shorter datagram can only close a run, because the kernel cuts every piece but
                // the last to the full segment size. A run of one takes none: 1200 and 300 stay
                // two messages.
                if (i + run < count && run > 1 && m_batchSizes[i + run] < m_batchSizes[i])
                    ++run;
            }
            for (size_t j = i + 1; j < i + run; ++j)
                parts[j] = {m_batch.get() + j * BatchSlot, m_batchSizes[j]};
            msghdr& header = messages[messageCount].msg_hdr;
            header.msg_name = &m_pathAddress;
            header.msg_namelen = m_pathAddressLength;
            header.msg_iov = &parts[i];
            header.msg_iovlen = run;
            if (run > 1) {
                header.msg_control = controls[messageCount].data();
                header.msg_controllen = controls[messageCount].size();
                cmsghdr* control = CMSG_FIRSTHDR(&header);
                control->cmsg_level = SOL_UDP;
                control->cmsg_type = UDP_SEGMENT;
                control->cmsg_len = CMSG_LEN(sizeof(uint16_t));
                const auto segment = static_cast<uint16_t>(m_batchSizes[i]);
                std::memcpy(CMSG_DATA(control), &segment, sizeof segment);
            }
            first[messageCount++] = i;
            i += run;
        }
        first[messageCount] = count;
        size_t sentMessages = 0;
        while (sentMessages < messageCount) {
            // sendmmsg may take only some of the messages, so the loop goes on after the last one
            // taken. MSG_DONTWAIT keeps a full socket buffer from blocking the thread while it
            // holds m_sendMutex.
            const int rc = sendmmsg(fd, messages.data() + sentMessages, static_cast<unsigned>(messageCount - sentMessages),
                                    MSG_DONTWAIT);
            if (rc > 0) {
                sentMessages += static_cast<size_t>(rc);
                continue;
            }
            if (rc < 0 && errno == EINTR)
                continue;
            // A device that cannot segment, or a path MTU smaller than the
            // datagrams, refuses the run: the rest and all later batches go
            // without.
            if (rc < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS
                && messages[sentMessages].msg_hdr.msg_iovlen > 1)
                m_segmenting = false;
            // A full buffer ends the loop too but leaves segmenting on, since it says nothing
            // about the run.
            break;
        }
        sent = first[sentMessages];
        for (size_t i = 0; i < sent; ++i)
            ObserveWire(this, Bytes(m_batch.get() + i * BatchSlot, m_batchSizes[i]), true);
    }
    // What the socket did not take tries libnice's way, in order.
    for (size_t i = sent; i < count; ++i)
        SendSingleLocked(Bytes(m_batch.get() + i * BatchSlot, m_batchSizes[i]));
}

void IceTransport::AtRoundEnd()
{
    std::lock_guard lock(m_sendMutex);
    m_roundEndPending = false;
    FlushLocked();
}

// Chooses the socket and address for batches, or none, in which case datagrams go through libnice.
// Callers set m_state and m_consentLost first, as both decide the outcome.
void IceTransport::RefreshPath()
{
    GSocket* socket = nullptr;
    sockaddr_storage address{};
    socklen_t length = 0;
    NiceCandidate* local = nullptr;
    NiceCandidate* remote = nullptr;
    // A relayed pair must go through the relay, and a peer-reflexive local
    // candidate may have been learnt through one: only these are plain UDP.
    if (m_state == State::Connected && !m_stopped && !m_consentLost
        && nice_agent_get_selected_pair(m_agent, m_stream, 1, &local, &remote) && local && remote
        && local->transport == NICE_CANDIDATE_TRANSPORT_UDP
        && (local->type == NICE_CANDIDATE_TYPE_HOST || local->type == NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE)) {
        nice_address_copy_to_sockaddr(&remote->addr, reinterpret_cast<sockaddr*>(&address));
        if (address.ss_family == AF_INET)
            length = sizeof(sockaddr_in);
        else if (address.ss_family == AF_INET6)
            length = sizeof(sockaddr_in6);
        // Another address family leaves length 0 and so no socket. The socket comes with a
        // reference of its own, which m_pathSocket takes over.
        if (length != 0)
            socket = nice_agent_get_selected_socket(m_agent, m_stream, 1);
    }
    GSocket* previous;
    {
        std::lock_guard lock(m_sendMutex);
        // What waits leaves by the path it was meant for.
        FlushLocked();
        previous = m_pathSocket;
        m_pathSocket = socket;
        m_pathAddress = address;
        m_pathAddressLength = length;
    }
    if (socket && socket != previous) {
        // What the remote has in flight waits in this socket while the event
        // thread works; the default buffer holds about a hundred small
        // datagrams, and each one dropped costs a retransmission and half the
        // congestion window. As large as SCTP's own buffer.
        const int size = ReceiveBuffer;
        setsockopt(g_socket_get_fd(socket), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    // Needed even when the socket has not changed: the lookup gave a new reference, so the old one
    // has to go.
    if (previous)
        g_object_unref(previous);
}

void IceTransport::OnComponentState(unsigned state)
{
    if (m_stopped || m_consentLost)
        return;
    State next = m_state;
    switch (state) {
    case NICE_COMPONENT_STATE_CONNECTING:
        // Checks that start again on a connected transport mean its path is in doubt, so they are
        // reported as Disconnected and not as Checking.
        next = m_state == State::Connected ? State::Disconnected : State::Checking;
        break;
    case NICE_COMPONENT_STATE_CONNECTED:
    case NICE_COMPONENT_STATE_READY:
        next = State::Connected;
        break;
    case NICE_COMPONENT_STATE_FAILED:
        next = State::Failed;
        break;
    case NICE_COMPONENT_STATE_DISCONNECTED:
        if (m_state == State::Connected)
            next = State::Disconnected;
        break;
    default:
        break;
    }
    // CONNECTED and READY both give Connected, so the second brings no StateChanged, but the
    // selected pair may have moved in the meantime.
    if (next == m_state) {
        RefreshPath();
        return;
    }
    m_state = next;
    RefreshPath();
    // A single chain of WatchConsent calls serves the transport, so a reconnection must not start
    // another. The time is set first, so that the timeout counts from the connection.
    if (next == State::Connected && !m_watching) {
        m_watching = true;
        m_lastReceived = std::chrono::steady_clock::now().time_since_epoch().count();
        WatchConsent();
    }
    if (StateChanged)
        StateChanged(next);
}

void IceTransport::WatchConsent()
{
    if (m_stopped || m_consentLost)
        return;
    // The remote's traffic (SCTP heartbeats every few seconds at least, RTCP
    // with media) stands for its consent, whose answers libnice keeps to itself.
    const auto last = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_lastReceived.load()));
    if (std::chrono::steady_clock::now() - last > ConsentTimeout) {
        // Set before RefreshPath, which then lets go of the socket and has FlushLocked drop what
        // waits. From here on OnComponentState and OnData return at once, so the failure is final.
        m_consentLost = true;
        m_state = State::Failed;
        RefreshPath();
        if (StateChanged)
            StateChanged(State::Failed);
        return;
    }
    // A weak reference, so the timer does not keep the transport alive. With a look every 500 ms,
    // the loss is noticed about half a second late at worst.
    std::weak_ptr<IceTransport> weak = weak_from_this();
    EventLoop::Instance().PostDelayed(500, [weak] {
        if (auto self = weak.lock())
            self->WatchConsent();
    });
}

void IceTransport::OnGatheringDone()
{
    if (m_gatheringDone.exchange(true))
        return;
    if (GatheringDone)
        GatheringDone();
}

void IceTransport::OnData(const char* data, unsigned length)
{
    if (m_stopped || m_consentLost)
        return;
    m_lastReceived = std::chrono::steady_clock::now().time_since_epoch().count();
    // The bytes lie in libnice's buffer and hold only during the callback, so what is kept longer
    // must be copied.
    Deliver(Bytes(reinterpret_cast<const uint8_t*>(data), length));
}

void IceTransport::ComponentStateThunk(NiceAgent*, unsigned, unsigned, unsigned state, void* data)
{
    // The locked reference keeps the transport alive for the whole callback; the other thunks do
    // the same.
    if (auto self = static_cast<Handle*>(data)->transport.lock())
        self->OnComponentState(state);
}

void IceTransport::GatheringDoneThunk(NiceAgent*, unsigned, void* data)
{
    if (auto self = static_cast<Handle*>(data)->transport.lock())
        self->OnGatheringDone();
}

void IceTransport::SelectedPairThunk(NiceAgent*, unsigned, unsigned, NiceCandidate*, NiceCandidate*, void* data)
{
    if (auto self = static_cast<Handle*>(data)->transport.lock(); self && !self->m_stopped)
        self->RefreshPath();
}

void IceTransport::ReceiveThunk(NiceAgent*, unsigned, unsigned, unsigned length, char* buffer, void* data)
{
    if (auto self = static_cast<Handle*>(data)->transport.lock())
        self->OnData(buffer, length);
}

}
