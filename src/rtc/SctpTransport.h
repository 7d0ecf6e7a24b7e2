#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "Transport.h"

struct socket;

namespace Ostrel::Rtc {

// SCTP (usrsctp, AF_CONN) over the layer below. Messages keep their stream
// id and payload protocol identifier; what usrsctp cannot take yet waits in
// a queue whose size per stream is the buffered amount. The socket's upcall
// only wakes the event thread, which reads and flushes until usrsctp has
// nothing more: usrsctp's receive callback can leave the end of a message
// undelivered. usrsctp checks no CRC32c on receive (DTLS authenticates every
// packet); the outgoing one is ours to compute.
class SctpTransport : public std::enable_shared_from_this<SctpTransport>
{
public:
    struct Reliability
    {
        bool unordered = false;
        enum class Policy { Reliable, Retransmits, Lifetime } policy = Policy::Reliable;
        unsigned value = 0;
    };

    struct Listener
    {
        std::function<void()> Connected;
        std::function<void()> Closed;
        // data lives only for the call.
        std::function<void(uint16_t stream, uint32_t ppid, Bytes data)> Message;
        std::function<void(std::vector<uint16_t> streams)> StreamsReset; // the remote closed these
    };

    // Received messages larger than maxMessageSize are dropped.
    static std::shared_ptr<SctpTransport> Create(std::shared_ptr<Transport> lower, uint16_t localPort, uint16_t remotePort,
                                                 size_t maxMessageSize, Listener listener);
    ~SctpTransport();

    // On the event thread: what DTLS received.
    void Incoming(Bytes data);

    enum class SendResult { Sent, Queued, Failed };
    SendResult SendMessage(uint16_t stream, uint32_t ppid, const Reliability& reliability, Bytes data);
    size_t BufferedAmount(uint16_t stream) const;
    void ResetStream(uint16_t stream);
    bool IsConnected() const { return m_connected; }

    // Aborts the association and leaves usrsctp.
    void Stop();

    // The largest SCTP packet handed to the layer below: with DTLS's record
    // overhead, UDP and IPv6 it fits the 1280-byte IPv6 minimum MTU.
    static constexpr size_t MaxPacketSize = 1280 - 40 - 8 - 37;

    // CRC32c (Castagnoli) of data, as SCTP's checksum needs it: with SSE4.2
    // where the processor has it, else from a table (Crc32cByTable, also
    // there for tests).
    static uint32_t Crc32c(Bytes data);
    static uint32_t Crc32cByTable(Bytes data);

    struct Link;

    // Messages waiting for room in usrsctp, back to back in one buffer: no
    // allocation per message, and the buffer's memory is not freed on one
    // thread after being taken on another.
    class PendingQueue
    {
    public:
        struct Header
        {
            uint16_t stream;
            uint32_t ppid;
            Reliability reliability;
            size_t size;
        };
        bool Empty() const { return m_head == m_tail; }
        void Push(const Header& header, Bytes data);
        // The oldest message; its bytes stay valid until Pop.
        Header Front(Bytes& data) const;
        void Pop();

    private:
        static size_t Record(size_t size) { return sizeof(Header) + ((size + 7) & ~size_t(7)); }
        std::unique_ptr<uint8_t[]> m_bytes;
        size_t m_capacity = 0;
        size_t m_head = 0;
        size_t m_tail = 0;
    };

private:
    SctpTransport(std::shared_ptr<Transport> lower, size_t maxMessageSize, Listener listener);
    bool Init(uint16_t localPort, uint16_t remotePort);
    int TrySendLocked(uint16_t stream, uint32_t ppid, const Reliability& reliability, Bytes data);
    void Flush();
    void OnEvents();
    void ReadAll();
    void OnData(const uint8_t* data, size_t length, uint16_t stream, uint32_t ppid, int flags);
    void OnNotification(const uint8_t* data, size_t length);
    void Output(const void* data, size_t length);

    static int ConnOutput(void* address, void* buffer, size_t length, uint8_t tos, uint8_t setDf);
    static void UpcallThunk(struct socket*, void* arg, int flags);

    std::shared_ptr<Transport> m_lower;
    Listener m_listener;
    Link* m_link = nullptr; // usrsctp's address for this association
    struct socket* m_socket = nullptr;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_stopped{false};

    mutable std::mutex m_sendMutex;
    PendingQueue m_queue;
    std::map<uint16_t, size_t> m_buffered;
    std::atomic<bool> m_eventsPosted{false};

    std::mutex m_socketMutex; // reading, and closing the socket
    // Event thread: messages usrsctp hands over in parts, and the streams
    // whose oversized message is being skipped.
    std::map<uint16_t, std::vector<uint8_t>> m_partial;
    std::set<uint16_t> m_discarding;
    std::vector<uint8_t> m_readBuffer; // event thread
    const size_t m_maxMessageSize;
};

}
