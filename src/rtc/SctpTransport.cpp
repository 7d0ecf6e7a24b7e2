#include "SctpTransport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>

#include <usrsctp.h>

#include "EventLoop.h"

namespace Ostrel::Rtc {

namespace {

std::mutex g_registryMutex;
std::unordered_map<uintptr_t, std::weak_ptr<SctpTransport>> g_registry;
uintptr_t g_nextId = 1;

// usrsctp is process-wide: started with the first transport, finished when
// the library goes away.
struct Stack
{
    explicit Stack(int (*output)(void*, void*, size_t, uint8_t, uint8_t))
    {
        usrsctp_init(0, output, nullptr);
        usrsctp_sysctl_set_sctp_ecn_enable(0);
        usrsctp_sysctl_set_sctp_pr_enable(1);
        usrsctp_sysctl_set_sctp_delayed_sack_time_default(20);
        usrsctp_sysctl_set_sctp_max_chunks_on_queue(10 * 1024);
        usrsctp_sysctl_set_sctp_sendspace(1024 * 1024);
        usrsctp_sysctl_set_sctp_recvspace(1024 * 1024);
        usrsctp_sysctl_set_sctp_initial_cwnd(10);
        usrsctp_sysctl_set_sctp_heartbeat_interval_default(10000);
        usrsctp_sysctl_set_sctp_rto_initial_default(1000);
        usrsctp_sysctl_set_sctp_rto_min_default(200);
    }
    ~Stack()
    {
        // Fails while sockets are still being torn down.
        for (int i = 0; i < 300 && usrsctp_finish() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};

void EnsureStack(int (*output)(void*, void*, size_t, uint8_t, uint8_t))
{
    static Stack stack(output);
}

template <typename T>
bool SetOption(struct socket* socket, int level, int name, const T& value)
{
    return usrsctp_setsockopt(socket, level, name, &value, sizeof value) == 0;
}

}

std::shared_ptr<SctpTransport> SctpTransport::Create(std::shared_ptr<Transport> lower, uint16_t localPort,
                                                     uint16_t remotePort, size_t maxMessageSize, Listener listener)
{
    EnsureStack(ConnOutput);
    std::shared_ptr<SctpTransport> transport(new SctpTransport(std::move(lower), maxMessageSize, std::move(listener)));
    {
        std::lock_guard lock(g_registryMutex);
        transport->m_id = g_nextId++;
        g_registry.emplace(transport->m_id, transport);
    }
    if (!transport->Init(localPort, remotePort)) {
        transport->Stop();
        return nullptr;
    }
    return transport;
}

SctpTransport::SctpTransport(std::shared_ptr<Transport> lower, size_t maxMessageSize, Listener listener)
    : m_lower(std::move(lower)), m_listener(std::move(listener)), m_maxMessageSize(maxMessageSize)
{
}

SctpTransport::~SctpTransport()
{
    Stop();
}

std::shared_ptr<SctpTransport> SctpTransport::Find(uintptr_t id)
{
    std::lock_guard lock(g_registryMutex);
    auto it = g_registry.find(id);
    return it == g_registry.end() ? nullptr : it->second.lock();
}

bool SctpTransport::Init(uint16_t localPort, uint16_t remotePort)
{
    void* address = reinterpret_cast<void*>(m_id);
    usrsctp_register_address(address);
    m_socket = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, nullptr, nullptr, 0, nullptr);
    if (!m_socket)
        return false;
    if (usrsctp_set_upcall(m_socket, UpcallThunk, address) != 0)
        return false;
    if (usrsctp_set_non_blocking(m_socket, 1) != 0)
        return false;

    linger abortOnClose{1, 0};
    sctp_assoc_value reset{SCTP_ALL_ASSOC, SCTP_ENABLE_RESET_STREAM_REQ};
    sctp_initmsg init{};
    init.sinit_num_ostreams = 1024;
    init.sinit_max_instreams = 1024;
    const int on = 1;
    const int buffer = 4 * 1024 * 1024;
    if (!SetOption(m_socket, SOL_SOCKET, SO_LINGER, abortOnClose) || !SetOption(m_socket, IPPROTO_SCTP, SCTP_ENABLE_STREAM_RESET, reset)
        || !SetOption(m_socket, IPPROTO_SCTP, SCTP_INITMSG, init) || !SetOption(m_socket, IPPROTO_SCTP, SCTP_NODELAY, on)
        || !SetOption(m_socket, IPPROTO_SCTP, SCTP_RECVRCVINFO, on) || !SetOption(m_socket, SOL_SOCKET, SO_SNDBUF, buffer)
        || !SetOption(m_socket, SOL_SOCKET, SO_RCVBUF, buffer))
        return false;
    // Packets must fit a 1280-byte IPv6 path once DTLS, UDP and IP are added.
    sctp_paddrparams path{};
    path.spp_assoc_id = SCTP_FUTURE_ASSOC;
    path.spp_flags = SPP_PMTUD_DISABLE;
    path.spp_pathmtu = 1200;
    if (!SetOption(m_socket, IPPROTO_SCTP, SCTP_PEER_ADDR_PARAMS, path))
        return false;
    // Heartbeats every few seconds keep traffic coming from the remote on an
    // idle association, which the ICE layer takes as its consent.
    sctp_paddrparams heartbeat{};
    heartbeat.spp_assoc_id = SCTP_FUTURE_ASSOC;
    heartbeat.spp_flags = SPP_HB_ENABLE;
    heartbeat.spp_hbinterval = 5000;
    if (!SetOption(m_socket, IPPROTO_SCTP, SCTP_PEER_ADDR_PARAMS, heartbeat))
        return false;
    for (uint16_t type : {SCTP_ASSOC_CHANGE, SCTP_STREAM_RESET_EVENT}) {
        sctp_event event{};
        event.se_assoc_id = SCTP_ALL_ASSOC;
        event.se_type = type;
        event.se_on = 1;
        if (!SetOption(m_socket, IPPROTO_SCTP, SCTP_EVENT, event))
            return false;
    }

    sockaddr_conn local{};
    local.sconn_family = AF_CONN;
    local.sconn_port = htons(localPort);
    local.sconn_addr = address;
    if (usrsctp_bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return false;
    sockaddr_conn remote = local;
    remote.sconn_port = htons(remotePort);
    const int rc = usrsctp_connect(m_socket, reinterpret_cast<sockaddr*>(&remote), sizeof remote);
    return rc == 0 || errno == EINPROGRESS;
}

void SctpTransport::Stop()
{
    if (m_stopped.exchange(true))
        return;
    m_connected = false;
    // Not while the event thread reads or a sender writes on the socket.
    std::scoped_lock socketLock(m_sendMutex, m_socketMutex);
    if (m_socket) {
        usrsctp_set_upcall(m_socket, nullptr, nullptr);
        usrsctp_shutdown(m_socket, SHUT_RDWR);
        usrsctp_close(m_socket);
        m_socket = nullptr;
    }
    usrsctp_deregister_address(reinterpret_cast<void*>(m_id));
    std::lock_guard lock(g_registryMutex);
    g_registry.erase(m_id);
}

void SctpTransport::Incoming(Bytes data)
{
    if (m_stopped)
        return;
    usrsctp_conninput(reinterpret_cast<void*>(m_id), data.data(), data.size(), 0);
}

void SctpTransport::Output(const void* data, size_t length)
{
    m_lower->Send(Bytes(static_cast<const uint8_t*>(data), length));
}

int SctpTransport::TrySendLocked(uint16_t stream, uint32_t ppid, const Reliability& reliability, Bytes data)
{
    sctp_sendv_spa spa{};
    spa.sendv_flags = SCTP_SEND_SNDINFO_VALID;
    spa.sendv_sndinfo.snd_sid = stream;
    spa.sendv_sndinfo.snd_ppid = htonl(ppid);
    spa.sendv_sndinfo.snd_flags = SCTP_EOR | (reliability.unordered ? SCTP_UNORDERED : 0);
    if (reliability.policy != Reliability::Policy::Reliable) {
        spa.sendv_flags |= SCTP_SEND_PRINFO_VALID;
        spa.sendv_prinfo.pr_policy =
            reliability.policy == Reliability::Policy::Retransmits ? SCTP_PR_SCTP_RTX : SCTP_PR_SCTP_TTL;
        spa.sendv_prinfo.pr_value = reliability.value;
    }
    const ssize_t rc = usrsctp_sendv(m_socket, data.data(), data.size(), nullptr, 0, &spa, sizeof spa, SCTP_SENDV_SPA, 0);
    if (rc >= 0)
        return 1;
    return errno == EWOULDBLOCK || errno == EAGAIN ? 0 : -1;
}

SctpTransport::SendResult SctpTransport::SendMessage(uint16_t stream, uint32_t ppid, const Reliability& reliability,
                                                     Bytes data)
{
    std::lock_guard lock(m_sendMutex);
    if (m_stopped || !m_connected || !m_socket)
        return SendResult::Failed;
    if (m_queue.empty()) {
        const int rc = TrySendLocked(stream, ppid, reliability, data);
        if (rc > 0)
            return SendResult::Sent;
        if (rc < 0)
            return SendResult::Failed;
    }
    Pending message{stream, ppid, reliability, std::vector<uint8_t>(data.begin(), data.end())};
    m_buffered[stream] += message.data.size();
    m_queue.push_back(std::move(message));
    return SendResult::Queued;
}

size_t SctpTransport::BufferedAmount(uint16_t stream) const
{
    std::lock_guard lock(m_sendMutex);
    auto it = m_buffered.find(stream);
    return it == m_buffered.end() ? 0 : it->second;
}

void SctpTransport::Flush()
{
    std::lock_guard lock(m_sendMutex);
    if (m_stopped || !m_socket)
        return;
    while (!m_queue.empty()) {
        const Pending& front = m_queue.front();
        const int rc = TrySendLocked(front.stream, front.ppid, front.reliability, Bytes(front.data.data(), front.data.size()));
        if (rc == 0)
            break;
        // A message usrsctp refuses for good is dropped; the queue moves on.
        m_buffered[m_queue.front().stream] -= m_queue.front().data.size();
        m_queue.pop_front();
    }
}

void SctpTransport::ResetStream(uint16_t stream)
{
    if (m_stopped || !m_connected)
        return;
    std::vector<uint8_t> storage(sizeof(sctp_reset_streams) + sizeof(uint16_t));
    auto* reset = reinterpret_cast<sctp_reset_streams*>(storage.data());
    reset->srs_assoc_id = SCTP_ALL_ASSOC;
    reset->srs_flags = SCTP_STREAM_RESET_OUTGOING;
    reset->srs_number_streams = 1;
    reset->srs_stream_list[0] = stream;
    std::lock_guard lock(m_sendMutex);
    if (!m_socket)
        return;
    usrsctp_setsockopt(m_socket, IPPROTO_SCTP, SCTP_RESET_STREAMS, reset, static_cast<socklen_t>(storage.size()));
}

void SctpTransport::Queue(Received item)
{
    bool post = false;
    {
        std::lock_guard lock(m_receiveMutex);
        m_received.push_back(std::move(item));
        if (!m_drainPosted)
            post = m_drainPosted = true;
    }
    if (post) {
        // Never call upwards from inside usrsctp: the upper layers send, and
        // usrsctp holds its locks here.
        std::weak_ptr<SctpTransport> weak = weak_from_this();
        EventLoop::Instance().Post([weak] {
            if (auto self = weak.lock())
                self->Drain();
        });
    }
}

void SctpTransport::Drain()
{
    std::deque<Received> items;
    {
        std::lock_guard lock(m_receiveMutex);
        items.swap(m_received);
        m_drainPosted = false;
    }
    for (Received& item : items) {
        if (m_stopped)
            return;
        switch (item.kind) {
        case Received::Kind::Connected:
            if (m_listener.Connected)
                m_listener.Connected();
            break;
        case Received::Kind::Closed:
            if (m_listener.Closed)
                m_listener.Closed();
            break;
        case Received::Kind::Message:
            if (m_listener.Message)
                m_listener.Message(item.stream, item.ppid, std::move(item.data));
            break;
        case Received::Kind::Reset:
            if (m_listener.StreamsReset)
                m_listener.StreamsReset(std::move(item.streams));
            break;
        }
    }
}

void SctpTransport::OnEvents()
{
    // Cleared first: an upcall from here on posts again.
    m_eventsPosted = false;
    int events = 0;
    {
        std::lock_guard lock(m_socketMutex);
        if (m_stopped || !m_socket)
            return;
        events = usrsctp_get_events(m_socket);
        if (events & SCTP_EVENT_READ)
            ReadAll();
    }
    // Level-triggered: a writable socket takes what waits, an empty queue
    // costs nothing.
    if (events & SCTP_EVENT_WRITE)
        Flush();
}

void SctpTransport::ReadAll() // under m_socketMutex
{
    if (m_readBuffer.empty())
        m_readBuffer.resize(64 * 1024);
    while (!m_stopped) {
        sctp_rcvinfo info{};
        socklen_t infoLength = sizeof info;
        unsigned int infoType = 0;
        int flags = 0;
        sockaddr_conn from{};
        socklen_t fromLength = sizeof from;
        const ssize_t length = usrsctp_recvv(m_socket, m_readBuffer.data(), m_readBuffer.size(),
                                             reinterpret_cast<sockaddr*>(&from), &fromLength, &info, &infoLength,
                                             &infoType, &flags);
        if (length < 0 || (length == 0 && !(flags & MSG_NOTIFICATION)))
            return; // nothing more for now, or the association is gone
        const uint16_t stream = infoType == SCTP_RECVV_RCVINFO ? info.rcv_sid : 0;
        const uint32_t ppid = infoType == SCTP_RECVV_RCVINFO ? ntohl(info.rcv_ppid) : 0;
        OnData(m_readBuffer.data(), static_cast<size_t>(length), stream, ppid, flags);
    }
}

void SctpTransport::OnData(const uint8_t* bytes, size_t length, uint16_t stream, uint32_t ppid, int flags)
{
    if (flags & MSG_NOTIFICATION) {
        // Notifications are small; the buffer holds a whole one.
        OnNotification(bytes, length);
        return;
    }
    std::vector<uint8_t>& partial = m_partial[stream];
    // A remote that ignores our advertised limit must not fill memory.
    if (m_discarding[stream] || partial.size() + length > m_maxMessageSize) {
        partial.clear();
        m_discarding[stream] = !(flags & MSG_EOR);
        return;
    }
    partial.insert(partial.end(), bytes, bytes + length);
    if (!(flags & MSG_EOR))
        return;
    std::vector<uint8_t> message;
    message.swap(partial);
    m_partial.erase(stream);
    Received item{Received::Kind::Message, stream, ppid, std::move(message), {}};
    Queue(std::move(item));
}

void SctpTransport::OnNotification(const uint8_t* data, size_t length)
{
    if (length < 8) // the notification header
        return;
    const auto* notification = reinterpret_cast<const sctp_notification*>(data);
    switch (notification->sn_header.sn_type) {
    case SCTP_ASSOC_CHANGE: {
        const sctp_assoc_change& change = notification->sn_assoc_change;
        if (change.sac_state == SCTP_COMM_UP) {
            m_connected = true;
            Queue({Received::Kind::Connected, 0, 0, {}, {}});
        } else if (change.sac_state == SCTP_COMM_LOST || change.sac_state == SCTP_SHUTDOWN_COMP
                   || change.sac_state == SCTP_CANT_STR_ASSOC) {
            m_connected = false;
            Queue({Received::Kind::Closed, 0, 0, {}, {}});
        }
        break;
    }
    case SCTP_STREAM_RESET_EVENT: {
        const sctp_stream_reset_event& event = notification->sn_strreset_event;
        if (!(event.strreset_flags & SCTP_STREAM_RESET_INCOMING_SSN))
            break;
        const size_t count = (event.strreset_length - sizeof(sctp_stream_reset_event)) / sizeof(uint16_t);
        Received item{Received::Kind::Reset, 0, 0, {}, {}};
        for (size_t i = 0; i < count; ++i)
            item.streams.push_back(event.strreset_stream_list[i]);
        Queue(std::move(item));
        break;
    }
    default:
        break;
    }
}

int SctpTransport::ConnOutput(void* address, void* buffer, size_t length, uint8_t, uint8_t)
{
    if (auto self = Find(reinterpret_cast<uintptr_t>(address)))
        self->Output(buffer, length);
    return 0;
}

void SctpTransport::UpcallThunk(struct socket*, void* arg, int)
{
    // usrsctp holds its locks here: only wake the event thread.
    std::weak_ptr<SctpTransport> weak = Find(reinterpret_cast<uintptr_t>(arg));
    auto self = weak.lock();
    if (!self || self->m_eventsPosted.exchange(true))
        return;
    self.reset();
    EventLoop::Instance().Post([weak] {
        if (auto self = weak.lock())
            self->OnEvents();
    });
}

}
