/*
 * Runs one SCTP association in usrsctp over the transport below it. An outgoing message goes
 * straight to usrsctp, or into a queue once usrsctp has no room; the packets usrsctp builds come
 * back through ConnOutput, which adds the checksum and passes them down. Received packets enter
 * through Incoming, and the upcall then posts OnEvents to the event loop, which reads messages up
 * to the listener and flushes the queue. m_sendMutex guards writes, the queue and the buffered
 * amounts, m_socketMutex guards reads, and Stop takes both before it closes the socket. usrsctp
 * holds a Link rather than the transport itself, so late callbacks find a cleared owner instead of
 * a dead object.
 */
#include "SctpTransport.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <usrsctp.h>

#include "EventLoop.h"

namespace Ostrel::Rtc {

namespace {

// usrsctp may still call out for an address after its socket is closed (its
// timers run on their own thread), so a link outlives its transport: retired
// links stay until usrsctp is finished. A few bytes per association.
std::mutex g_retiredMutex;
std::vector<void*> g_retired;

// usrsctp is process-wide: started with the first transport, finished when
// the library goes away.
struct Stack
{
    // The settings below are defaults that a socket takes over when it is created, so they are
    // made here, before the first transport opens one.
    explicit Stack(int (*output)(void*, void*, size_t, uint8_t, uint8_t))
    {
        // Port 0 means no UDP encapsulation by usrsctp itself; AF_CONN packets leave through
        // output.
        usrsctp_init(0, output, nullptr);
        // DTLS rejects any altered packet before usrsctp sees it; ConnOutput
        // fills in the outgoing checksum for peers that check it.
        usrsctp_enable_crc32c_offload();
        usrsctp_sysctl_set_sctp_ecn_enable(0);
        // Needed for the Retransmits and Lifetime policies that TrySendLocked asks for.
        usrsctp_sysctl_set_sctp_pr_enable(1);
        usrsctp_sysctl_set_sctp_delayed_sack_time_default(20);
        usrsctp_sysctl_set_sctp_max_chunks_on_queue(10 * 1024);
        usrsctp_sysctl_set_sctp_sendspace(1024 * 1024);
        usrsctp_sysctl_set_sctp_recvspace(1024 * 1024);
        usrsctp_sysctl_set_sctp_initial_cwnd(10);
        usrsctp_sysctl_set_sctp_heartbeat_interval_default(10000);
        // Milliseconds: the first retransmission timeout is 1 s, and measured round trips can
        // bring it down to 200 ms but no lower.
        usrsctp_sysctl_set_sctp_rto_initial_default(1000);
        usrsctp_sysctl_set_sctp_rto_min_default(200);
    }
    ~Stack()
    {
        // Fails while sockets are still being torn down.
        for (int i = 0; i < 300 && usrsctp_finish() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        FreeRetiredLinks();
    }
    static void FreeRetiredLinks();
};

void EnsureStack(int (*output)(void*, void*, size_t, uint8_t, uint8_t))
{
    // A local static is built once even when several threads create transports together. Only the
    // first call's output is used, which is enough because Create passes the same function each
    // time.
    static Stack stack(output);
}

constexpr uint32_t Crc32cPolynomial = 0x82f63b78; // reflected

// Each entry is the CRC of one byte value, worked out bit by bit from the low end. For i = 0x80,
// seven shifts leave 1, and the eighth shifts that out and XORs in the polynomial, so table[0x80]
// is 0x82f63b78.
constexpr std::array<uint32_t, 256> Crc32cTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? crc >> 1 ^ Crc32cPolynomial : crc >> 1;
        table[i] = crc;
    }
    return table;
}

// Takes and returns the raw CRC register; the starting value and the final inversion are left to
// the callers, as in the SSE version, so the two are interchangeable.
uint32_t Crc32cTableUpdate(uint32_t crc, const uint8_t* data, size_t length)
{
    static constexpr std::array<uint32_t, 256> table = Crc32cTable();
    for (size_t i = 0; i < length; ++i)
        crc = table[(crc ^ data[i]) & 0xff] ^ crc >> 8;
    return crc;
}

#if defined(__x86_64__)
// The target attribute allows SSE4.2 in this function alone, so it may run only after ChooseCrc32c
// has found the processor able to.
__attribute__((target("sse4.2"))) uint32_t Crc32cSse42Update(uint32_t crc, const uint8_t* data, size_t length)
{
    uint64_t wide = crc;
    for (; length >= 8; data += 8, length -= 8) {
        uint64_t word;
        // memcpy because data need not be aligned to 8 bytes.
        std::memcpy(&word, data, 8);
        wide = __builtin_ia32_crc32di(wide, word);
    }
    // The instruction leaves the upper 32 bits zero, so nothing is lost. The loop below takes the
    // 0 to 7 bytes left over: 21 bytes are two words and five single bytes.
    auto narrow = static_cast<uint32_t>(wide);
    for (; length > 0; ++data, --length)
        narrow = __builtin_ia32_crc32qi(narrow, *data);
    return narrow;
}
#endif

using Crc32cUpdate = uint32_t (*)(uint32_t, const uint8_t*, size_t);

Crc32cUpdate ChooseCrc32c()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.2") ? Crc32cSse42Update : Crc32cTableUpdate;
#else
    return Crc32cTableUpdate;
#endif
}

// The option length comes from T, so the value must have the exact type usrsctp expects for that
// option, such as int for a switch.
template <typename T>
bool SetOption(struct socket* socket, int level, int name, const T& value)
{
    return usrsctp_setsockopt(socket, level, name, &value, sizeof value) == 0;
}

}

// What usrsctp knows the association by. owner is cleared when the transport
// stops; users counts calls from usrsctp that are under way.
struct SctpTransport::Link
{
    std::atomic<SctpTransport*> owner;
    std::atomic<int> users{0};
};

// Defined down here because deleting a Link needs its complete type; until then the list holds
// plain void pointers.
void Stack::FreeRetiredLinks()
{
    std::lock_guard lock(g_retiredMutex);
    for (void* link : g_retired)
        delete static_cast<SctpTransport::Link*>(link);
    g_retired.clear();
}

uint32_t SctpTransport::Crc32c(Bytes data)
{
    // The processor is asked once, at the first call; later calls go straight through the pointer.
    static const Crc32cUpdate update = ChooseCrc32c();
    // CRC32c starts with all bits set and inverts the result, so that leading zero bytes count
    // too.
    return ~update(0xffffffff, data.data(), data.size());
}

uint32_t SctpTransport::Crc32cByTable(Bytes data)
{
    return ~Crc32cTableUpdate(0xffffffff, data.data(), data.size());
}

std::shared_ptr<SctpTransport> SctpTransport::Create(std::shared_ptr<Transport> lower, uint16_t localPort,
                                                     uint16_t remotePort, size_t maxMessageSize, Listener listener)
{
    EnsureStack(ConnOutput);
    std::shared_ptr<SctpTransport> transport(new SctpTransport(std::move(lower), maxMessageSize, std::move(listener)));
    // The link must exist before Init, which gives it to usrsctp as the address. The shared_ptr
    // must exist as well, since an upcall may ask for weak_from_this as soon as the socket is
    // connecting.
    transport->m_link = new Link{transport.get()};
    if (!transport->Init(localPort, remotePort)) {
        // Init may fail halfway; Stop closes whatever was opened and retires the link.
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

bool SctpTransport::Init(uint16_t localPort, uint16_t remotePort)
{
    void* address = m_link;
    usrsctp_register_address(address);
    m_socket = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, nullptr, nullptr, 0, nullptr);
    if (!m_socket)
        return false;
    if (usrsctp_set_upcall(m_socket, UpcallThunk, address) != 0)
        return false;
    // Without this, connect and send would block the calling thread; with it they report
    // EINPROGRESS and EWOULDBLOCK, which Init and TrySendLocked expect.
    if (usrsctp_set_non_blocking(m_socket, 1) != 0)
        return false;

    // Lingering for zero seconds makes close abort the association at once instead of waiting for
    // unsent data.
    linger abortOnClose{1, 0};
    sctp_assoc_value reset{SCTP_ALL_ASSOC, SCTP_ENABLE_RESET_STREAM_REQ};
    sctp_initmsg init{};
    init.sinit_num_ostreams = 1024;
    init.sinit_max_instreams = 1024;
    const int on = 1;
    // More gives no throughput and costs memory at small messages.
    const int buffer = 1024 * 1024;
    // All of this is set before connect, because the stream counts go out in the first handshake
    // packet. SCTP_RECVRCVINFO is what gives ReadAll the stream and the protocol identifier of a
    // message.
    if (!SetOption(m_socket, SOL_SOCKET, SO_LINGER, abortOnClose) || !SetOption(m_socket, IPPROTO_SCTP, SCTP_ENABLE_STREAM_RESET, reset)
        || !SetOption(m_socket, IPPROTO_SCTP, SCTP_INITMSG, init) || !SetOption(m_socket, IPPROTO_SCTP, SCTP_NODELAY, on)
        || !SetOption(m_socket, IPPROTO_SCTP, SCTP_RECVRCVINFO, on) || !SetOption(m_socket, SOL_SOCKET, SO_SNDBUF, buffer)
        || !SetOption(m_socket, SOL_SOCKET, SO_RCVBUF, buffer))
        return false;
    // usrsctp adds its common header (12 bytes) to the path MTU of an AF_CONN
    // address.
    sctp_paddrparams path{};
    path.spp_assoc_id = SCTP_FUTURE_ASSOC;
    path.spp_flags = SPP_PMTUD_DISABLE;
    // 1280 - 40 - 8 - 37 is 1195, so the path MTU is 1183. With discovery switched off it stays at
    // that value.
    path.spp_pathmtu = MaxPacketSize - 12;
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
    // Only these two events are subscribed to, and OnNotification handles just these.
    for (uint16_t type : {SCTP_ASSOC_CHANGE, SCTP_STREAM_RESET_EVENT}) {
        sctp_event event{};
        event.se_assoc_id = SCTP_ALL_ASSOC;
        event.se_type = type;
        event.se_on = 1;
        if (!SetOption(m_socket, IPPROTO_SCTP, SCTP_EVENT, event))
            return false;
    }

    // Both ends carry the same address, the link, and differ only in their ports. usrsctp hands
    // this address back to ConnOutput.
    sockaddr_conn local{};
    local.sconn_family = AF_CONN;
    local.sconn_port = htons(localPort);
    local.sconn_addr = address;
    if (usrsctp_bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return false;
    sockaddr_conn remote = local;
    remote.sconn_port = htons(remotePort);
    const int rc = usrsctp_connect(m_socket, reinterpret_cast<sockaddr*>(&remote), sizeof remote);
    // EINPROGRESS is the normal outcome: the handshake has only begun, and m_connected turns true
    // later, with SCTP_COMM_UP.
    return rc == 0 || errno == EINPROGRESS;
}

void SctpTransport::Stop()
{
    // Only the first call does the work, so the destructor may call Stop again after an explicit
    // one.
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
    usrsctp_deregister_address(m_link);
    // Calls from usrsctp's own threads finish before this object can go.
    m_link->owner = nullptr;
    // Callbacks raise users before they read owner. So a callback either sees the null owner or is
    // seen here and waited for; clearing owner after this loop would leave a gap.
    while (m_link->users != 0)
        std::this_thread::yield();
    std::lock_guard lock(g_retiredMutex);
    g_retired.push_back(m_link);
}

void SctpTransport::Incoming(Bytes data)
{
    if (m_stopped)
        return;
    // The link tells usrsctp which association the packet belongs to. The last argument carries
    // the ECN bits, which are not used.
    usrsctp_conninput(m_link, data.data(), data.size(), 0);
}

void SctpTransport::Output(const void* data, size_t length)
{
    // The result is ignored: to SCTP a packet that could not be sent is the same as one lost on
    // the way.
    m_lower->Send(Bytes(static_cast<const uint8_t*>(data), length));
}

// Returns 1 when usrsctp took the message, 0 when it has no room now and -1 when it refuses it.
// The caller holds m_sendMutex and has checked m_socket.
int SctpTransport::TrySendLocked(uint16_t stream, uint32_t ppid, const Reliability& reliability, Bytes data)
{
    sctp_sendv_spa spa{};
    spa.sendv_flags = SCTP_SEND_SNDINFO_VALID;
    spa.sendv_sndinfo.snd_sid = stream;
    // usrsctp carries the identifier untouched, so it is put into network order here and turned
    // back in ReadAll.
    spa.sendv_sndinfo.snd_ppid = htonl(ppid);
    spa.sendv_sndinfo.snd_flags = SCTP_EOR | (reliability.unordered ? SCTP_UNORDERED : 0);
    if (reliability.policy != Reliability::Policy::Reliable) {
        spa.sendv_flags |= SCTP_SEND_PRINFO_VALID;
        spa.sendv_prinfo.pr_policy =
            reliability.policy == Reliability::Policy::Retransmits ? SCTP_PR_SCTP_RTX : SCTP_PR_SCTP_TTL;
        // The value is a number of retransmissions or a lifetime in milliseconds, depending on the
        // policy; Retransmits with 0 sends each message once.
        spa.sendv_prinfo.pr_value = reliability.value;
    }
    const ssize_t rc = usrsctp_sendv(m_socket, data.data(), data.size(), nullptr, 0, &spa, sizeof spa, SCTP_SENDV_SPA, 0);
    if (rc >= 0)
        return 1;
    return errno == EWOULDBLOCK || errno == EAGAIN ? 0 : -1;
}

// Sent means that usrsctp has taken the message, not that the remote has it.
SctpTransport::SendResult SctpTransport::SendMessage(uint16_t stream, uint32_t ppid, const Reliability& reliability,
                                                     Bytes data)
{
    std::lock_guard lock(m_sendMutex);
    if (m_stopped || !m_connected || !m_socket)
        return SendResult::Failed;
    // While anything waits, new messages join the end of the queue, even if usrsctp has room
    // again; otherwise they would overtake older ones.
    if (m_queue.Empty()) {
        const int rc = TrySendLocked(stream, ppid, reliability, data);
        if (rc > 0)
            return SendResult::Sent;
        if (rc < 0)
            return SendResult::Failed;
    }
    m_queue.Push({stream, ppid, reliability, data.size()}, data);
    // Only payload bytes count, not the queue's headers and padding: a queued message of 1000
    // bytes raises the amount by 1000.
    m_buffered[stream] += data.size();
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
    while (!m_queue.Empty()) {
        Bytes data;
        const PendingQueue::Header front = m_queue.Front(data);
        const int rc = TrySendLocked(front.stream, front.ppid, front.reliability, data);
        // The message stays at the front, and the next writable event tries it again.
        if (rc == 0)
            break;
        // A message usrsctp refuses for good is dropped; the queue moves on.
        m_buffered[front.stream] -= front.size;
        // Popped only after the send, since data points into the queue's own buffer.
        m_queue.Pop();
    }
}

void SctpTransport::PendingQueue::Push(const Header& header, Bytes data)
{
    // A record is the header plus the payload rounded up to 8 bytes, so 10 bytes of payload take
    // up 16.
    const size_t record = Record(data.size());
    if (m_tail + record > m_capacity) {
        const size_t live = m_tail - m_head;
        // With a capacity of 65536, head 40000, tail 60000 and a record of 8000, the 28000 bytes
        // needed fit in half the buffer, so the 20000 live ones move to the front. With head 30000
        // the need is 38000, so a new buffer of 76000 is made. The half keeps a nearly full buffer
        // from being shifted again and again.
        if (live + record <= m_capacity / 2) {
            // Moved to the front: at most as many bytes as were taken since.
            std::memmove(m_bytes.get(), m_bytes.get() + m_head, live);
        } else {
            const size_t capacity = std::max<size_t>(2 * (live + record), 64 * 1024);
            auto bytes = std::make_unique_for_overwrite<uint8_t[]>(capacity);
            // The first Push arrives here with no buffer to copy from.
            if (live != 0)
                std::memcpy(bytes.get(), m_bytes.get() + m_head, live);
            m_bytes = std::move(bytes);
            m_capacity = capacity;
        }
        m_head = 0;
        m_tail = live;
    }
    std::memcpy(m_bytes.get() + m_tail, &header, sizeof header);
    if (!data.empty())
        std::memcpy(m_bytes.get() + m_tail + sizeof header, data.data(), data.size());
    m_tail += record;
}

// The queue must not be empty. A Push may move the bytes too, so the caller keeps m_sendMutex for
// as long as it uses data.
SctpTransport::PendingQueue::Header SctpTransport::PendingQueue::Front(Bytes& data) const
{
    Header header;
    std::memcpy(&header, m_bytes.get() + m_head, sizeof header);
    data = Bytes(m_bytes.get() + m_head + sizeof header, header.size);
    return header;
}

void SctpTransport::PendingQueue::Pop()
{
    Header header;
    std::memcpy(&header, m_bytes.get() + m_head, sizeof header);
    m_head += Record(header.size);
    if (m_head != m_tail)
        return;
    // An empty queue starts again at the front, which saves the next Push from moving or growing
    // anything.
    m_head = m_tail = 0;
    // Kept for the next backlog, unless an unusual one made it large.
    if (m_capacity > 4 * 1024 * 1024) {
        m_bytes.reset();
        m_capacity = 0;
    }
}

void SctpTransport::ResetStream(uint16_t stream)
{
    if (m_stopped || !m_connected)
        return;
    // The struct ends in an open array of stream ids, so room for one id is added behind it.
    std::vector<uint8_t> storage(sizeof(sctp_reset_streams) + sizeof(uint16_t));
    auto* reset = reinterpret_cast<sctp_reset_streams*>(storage.data());
    reset->srs_assoc_id = SCTP_ALL_ASSOC;
    // Resets only our sending direction; a reset by the remote arrives as an event and goes to
    // StreamsReset.
    reset->srs_flags = SCTP_STREAM_RESET_OUTGOING;
    reset->srs_number_streams = 1;
    reset->srs_stream_list[0] = stream;
    std::lock_guard lock(m_sendMutex);
    if (!m_socket)
        return;
    usrsctp_setsockopt(m_socket, IPPROTO_SCTP, SCTP_RESET_STREAMS, reset, static_cast<socklen_t>(storage.size()));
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
        // The lock ends with this block because ReadAll takes the same mutex, which is not
        // recursive.
        events = usrsctp_get_events(m_socket);
    }
    if (events & SCTP_EVENT_READ)
        ReadAll();
    // Level-triggered: a writable socket takes what waits, an empty queue
    // costs nothing.
    if (events & SCTP_EVENT_WRITE)
        Flush();
}

void SctpTransport::ReadAll()
{
    // Allocated at the first read and then reused. A message longer than these 64 KiB arrives in
    // parts, the last of them marked MSG_EOR.
    if (m_readBuffer.empty())
        m_readBuffer.resize(64 * 1024);
    for (;;) {
        sctp_rcvinfo info{};
        socklen_t infoLength = sizeof info;
        unsigned int infoType = 0;
        int flags = 0;
        sockaddr_conn from{};
        socklen_t fromLength = sizeof from;
        ssize_t length;
        {
            std::lock_guard lock(m_socketMutex);
            // Checked again on each round, as a handler called from OnData may have stopped the
            // transport. The task that runs OnEvents holds a shared_ptr, so the object itself is
            // still there.
            if (m_stopped || !m_socket)
                return;
            length = usrsctp_recvv(m_socket, m_readBuffer.data(), m_readBuffer.size(), reinterpret_cast<sockaddr*>(&from),
                                   &fromLength, &info, &infoLength, &infoType, &flags);
        }
        if (length < 0 || (length == 0 && !(flags & MSG_NOTIFICATION)))
            return; // nothing more for now, or the association is gone
        const uint16_t stream = infoType == SCTP_RECVV_RCVINFO ? info.rcv_sid : 0;
        const uint32_t ppid = infoType == SCTP_RECVV_RCVINFO ? ntohl(info.rcv_ppid) : 0;
        // Handed up without the socket lock: the layers above send, and may
        // stop this transport, from inside their handlers.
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
    const bool end = (flags & MSG_EOR) != 0;
    // The rest of an oversized message is skipped up to its end mark, after which the stream is
    // received normally again.
    if (auto skipped = m_discarding.find(stream); skipped != m_discarding.end()) {
        if (end)
            m_discarding.erase(skipped);
        return;
    }
    auto partial = m_partial.find(stream);
    const size_t before = partial == m_partial.end() ? 0 : partial->second.size();
    // A remote that ignores our advertised limit must not fill memory.
    if (before + length > m_maxMessageSize) {
        if (partial != m_partial.end())
            m_partial.erase(partial);
        if (!end)
            m_discarding.insert(stream);
        return;
    }
    if (partial == m_partial.end()) {
        if (end) {
            // The usual case: a whole message, passed up where it lies.
            if (m_listener.Message)
                m_listener.Message(stream, ppid, Bytes(bytes, length));
            return;
        }
        partial = m_partial.emplace(stream, std::vector<uint8_t>()).first;
    }
    partial->second.insert(partial->second.end(), bytes, bytes + length);
    if (!end)
        return;
    // Taken out of the map before the handler runs, so the stream is ready for its next message
    // whatever the handler does.
    const std::vector<uint8_t> message = std::move(partial->second);
    m_partial.erase(partial);
    if (m_listener.Message)
        m_listener.Message(stream, ppid, Bytes(message.data(), message.size()));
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
            // Set before the handler is called, so that it can already send.
            m_connected = true;
            if (m_listener.Connected)
                m_listener.Connected();
        } else if (change.sac_state == SCTP_COMM_LOST || change.sac_state == SCTP_SHUTDOWN_COMP
                   || change.sac_state == SCTP_CANT_STR_ASSOC) {
            // Covers an association that broke, one that was shut down and one that never came up.
            // Cleared first, so a send from the handler fails at once.
            m_connected = false;
            if (m_listener.Closed)
                m_listener.Closed();
        }
        break;
    }
    case SCTP_STREAM_RESET_EVENT: {
        const sctp_stream_reset_event& event = notification->sn_strreset_event;
        // Events about our own outgoing resets end here; only streams the remote reset are
        // reported.
        if (!(event.strreset_flags & SCTP_STREAM_RESET_INCOMING_SSN))
            break;
        // The list has no count of its own; it fills what the event's length leaves after the
        // fixed part. Four bytes more than the struct are two streams.
        const size_t count = (event.strreset_length - sizeof(sctp_stream_reset_event)) / sizeof(uint16_t);
        std::vector<uint16_t> streams(event.strreset_stream_list, event.strreset_stream_list + count);
        if (m_listener.StreamsReset)
            m_listener.StreamsReset(std::move(streams));
        break;
    }
    default:
        break;
    }
}

// May run inside usrsctp_sendv, on a thread that holds m_sendMutex, so nothing on this path may
// take that mutex.
int SctpTransport::ConnOutput(void* address, void* buffer, size_t length, uint8_t, uint8_t)
{
    auto* link = static_cast<Link*>(address);
    // usrsctp leaves the checksum zero (offloaded); it covers the whole packet.
    if (length >= 12) {
        auto* packet = static_cast<uint8_t*>(buffer);
        const uint32_t crc = Crc32c(Bytes(packet, length));
        // Sent least significant byte first, as the CRC is reflected.
        const uint8_t wire[4] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                                 static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)};
        // The checksum is bytes 8 to 11 of the common header. A CRC of 0x11223344 is written as 44
        // 33 22 11.
        std::memcpy(packet + 8, wire, 4);
    }
    ++link->users;
    if (SctpTransport* self = link->owner)
        self->Output(buffer, length);
    --link->users;
    return 0;
}

void SctpTransport::UpcallThunk(struct socket*, void* arg, int)
{
    // usrsctp holds its locks here: only wake the event thread.
    auto* link = static_cast<Link*>(arg);
    std::weak_ptr<SctpTransport> weak;
    ++link->users;
    // The exchange lets only the first upcall post; later ones add nothing until OnEvents clears
    // the flag.
    if (SctpTransport* self = link->owner; self && !self->m_eventsPosted.exchange(true))
        weak = self->weak_from_this();
    --link->users;
    // Also true when weak was never set, because the owner is gone or a task is already posted.
    if (weak.expired())
        return;
    // The task holds only a weak reference, so a waiting one does not keep a released transport
    // alive.
    EventLoop::Instance().Post([weak] {
        if (auto self = weak.lock())
            self->OnEvents();
    });
}

}
