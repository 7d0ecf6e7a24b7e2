/*
 * Carries one data channel over a stream of a shared SCTP transport. A local channel starts in
 * Attach, which sends an open request unless the channel was negotiated; a remote one is built by
 * FromOpenRequest, which parses such a request and answers it. Afterwards Send picks a payload
 * identifier and reliability for each message, and OnMessage sorts arriving data by the same
 * identifiers. The mutex guards the transport reference and stream number, while the open,
 * acknowledged and closed states are atomics read without it.
 */
#include "DataChannel.h"

#include "include/rtc/rtc.h"

namespace Ostrel::Rtc {

namespace {

constexpr uint8_t MessageOpen = 0x03;
constexpr uint8_t MessageAck = 0x02;

// Channel types of the open request.
constexpr uint8_t TypeReliable = 0x00;
constexpr uint8_t TypeRetransmits = 0x01;
constexpr uint8_t TypeLifetime = 0x02;
constexpr uint8_t FlagUnordered = 0x80;

// Appends in network byte order, high byte first: 0x1234 becomes 12 34.
void Put16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    Put16(out, static_cast<uint16_t>(value >> 16));
    Put16(out, static_cast<uint16_t>(value));
}

uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(Get16(p)) << 16 | Get16(p + 2);
}

}

// A stream the caller chose is the channel's from creation on, so that no
// automatic channel can take it meanwhile.
DataChannel::DataChannel(std::string label, Options options)
    : m_label(std::move(label)), m_options(std::move(options)), m_stream(m_options.stream)
{
}

std::optional<uint16_t> DataChannel::Stream() const
{
    std::lock_guard lock(m_mutex);
    return m_stream;
}

// Maps the options to the transport's policy. A nonzero lifetime takes precedence over the
// retransmit count; with neither set, an unreliable channel gets a limit of 0 retransmissions.
SctpTransport::Reliability DataChannel::TransportReliability() const
{
    SctpTransport::Reliability reliability;
    reliability.unordered = m_options.unordered;
    if (m_options.unreliable) {
        if (m_options.maxPacketLifeTime > 0) {
            reliability.policy = SctpTransport::Reliability::Policy::Lifetime;
            reliability.value = m_options.maxPacketLifeTime;
        } else {
            reliability.policy = SctpTransport::Reliability::Policy::Retransmits;
            reliability.value = m_options.maxRetransmits;
        }
    }
    return reliability;
}

std::vector<uint8_t> DataChannel::OpenRequest() const
{
    const SctpTransport::Reliability reliability = TransportReliability();
    uint8_t type = TypeReliable;
    if (reliability.policy == SctpTransport::Reliability::Policy::Retransmits)
        type = TypeRetransmits;
    else if (reliability.policy == SctpTransport::Reliability::Policy::Lifetime)
        type = TypeLifetime;
    // The order flag shares the byte with the policy: unordered with limited retransmits is 0x01 |
    // 0x80 = 0x81.
    if (reliability.unordered)
        type |= FlagUnordered;
    // The fixed header takes 12 bytes: type and channel type, priority at 2, reliability value at
    // 4, label length at 8, protocol length at 10. The two strings follow without terminators, so
    // label "chat" with no protocol makes 16 bytes.
    std::vector<uint8_t> out;
    out.push_back(MessageOpen);
    out.push_back(type);
    Put16(out, 0); // priority
    Put32(out, reliability.value);
    Put16(out, static_cast<uint16_t>(m_label.size()));
    Put16(out, static_cast<uint16_t>(m_options.protocol.size()));
    out.insert(out.end(), m_label.begin(), m_label.end());
    out.insert(out.end(), m_options.protocol.begin(), m_options.protocol.end());
    return out;
}

void DataChannel::Attach(std::shared_ptr<SctpTransport> transport, uint16_t stream)
{
    {
        std::lock_guard lock(m_mutex);
        m_transport = transport;
        m_stream = stream;
    }
    // Both sides already agreed on this channel, so no request is sent and no acknowledgement will
    // come. Marking it acknowledged lets unordered messages go unordered from the first one.
    if (m_options.negotiated) {
        m_acknowledged = true;
        m_open = true;
        return;
    }
    const std::vector<uint8_t> request = OpenRequest();
    SctpTransport::Reliability control; // the open request itself goes reliably and in order
    if (transport->SendMessage(stream, PpidControl, control, Bytes(request.data(), request.size()))
        == SctpTransport::SendResult::Failed) {
        OnClosed();
        return;
    }
    // Messages may follow the request at once, in order behind it: a sender
    // that starts as soon as the connection is up must not find it shut.
    m_open = true;
}

std::shared_ptr<DataChannel> DataChannel::FromOpenRequest(Bytes request, uint16_t stream,
                                                          std::shared_ptr<SctpTransport> transport)
{
    // The header must be complete before the fixed offsets below are read.
    if (request.size() < 12 || request[0] != MessageOpen)
        return nullptr;
    const uint8_t type = request[1];
    const uint32_t value = Get32(&request[4]);
    const size_t labelLength = Get16(&request[8]);
    const size_t protocolLength = Get16(&request[10]);
    // The lengths come from the peer, so they are checked against the real size before either
    // string is copied. Two 16-bit lengths plus 12 cannot overflow the sum.
    if (request.size() < 12 + labelLength + protocolLength)
        return nullptr;
    Options options;
    options.unordered = (type & FlagUnordered) != 0;
    // Without the order flag only the policy remains: 0x82 leaves 0x02, a lifetime limit. An
    // unknown policy rejects the request before a channel exists or an acknowledgement is sent.
    switch (type & ~FlagUnordered) {
    case TypeReliable:
        break;
    case TypeRetransmits:
        options.unreliable = true;
        options.maxRetransmits = value;
        break;
    case TypeLifetime:
        options.unreliable = true;
        options.maxPacketLifeTime = value;
        break;
    default:
        return nullptr;
    }
    options.protocol.assign(request.begin() + 12 + static_cast<long>(labelLength),
                            request.begin() + 12 + static_cast<long>(labelLength + protocolLength));
    // Passing the stream in the options makes the constructor set it, and the channel sends its
    // replies on the stream the request came in on.
    options.stream = stream;
    std::string label(request.begin() + 12, request.begin() + 12 + static_cast<long>(labelLength));
    auto channel = std::make_shared<DataChannel>(std::move(label), std::move(options));
    {
        std::lock_guard lock(channel->m_mutex);
        channel->m_transport = transport;
        channel->m_stream = stream;
    }
    const uint8_t ack = MessageAck;
    transport->SendMessage(stream, PpidControl, SctpTransport::Reliability{}, Bytes(&ack, 1));
    channel->m_acknowledged = true;
    channel->m_open = true;
    return channel;
}

void DataChannel::OnMessage(uint32_t ppid, Bytes data)
{
    if (m_closed)
        return;
    switch (ppid) {
    case PpidControl:
        // Setting these again is harmless, so a repeated acknowledgement changes nothing. Other
        // control messages are ignored here; open requests are handled by FromOpenRequest.
        if (!data.empty() && data[0] == MessageAck) {
            m_acknowledged = true;
            m_open = true;
        }
        return;
    case PpidString:
    case PpidStringEmpty:
        // Drops the filler byte, so the receiver sees a message of length zero.
        if (ppid == PpidStringEmpty)
            data = {};
        if (MessageReceived)
            MessageReceived(data, true);
        return;
    case PpidBinary:
    case PpidBinaryEmpty:
        if (ppid == PpidBinaryEmpty)
            data = {};
        if (MessageReceived)
            MessageReceived(data, false);
        return;
    default:
        return; // unknown payloads are not ours to interpret
    }
}

int DataChannel::Send(const uint8_t* data, size_t size, bool text)
{
    // Closed is tested before open because m_open stays true after closing; the caller thus gets
    // RTC_ERR_CLOSED rather than a general failure.
    if (m_closed)
        return RTC_ERR_CLOSED;
    if (!m_open)
        return RTC_ERR_FAILURE;
    if (size > m_maxMessageSize)
        return RTC_ERR_INVALID;
    // The weak reference is promoted under the lock, and the local shared pointer then keeps the
    // transport alive through the send, which runs with the mutex released.
    std::shared_ptr<SctpTransport> transport;
    uint16_t stream;
    {
        std::lock_guard lock(m_mutex);
        transport = m_transport.lock();
        if (!transport || !m_stream)
            return RTC_ERR_CLOSED;
        stream = *m_stream;
    }
    // An empty message travels as one zero byte under its own identifier.
    static const uint8_t zero = 0;
    const uint32_t ppid = size == 0 ? (text ? PpidStringEmpty : PpidBinaryEmpty) : (text ? PpidString : PpidBinary);
    const Bytes payload = size == 0 ? Bytes(&zero, 1) : Bytes(data, size);
    SctpTransport::Reliability reliability = TransportReliability();
    // Changes only this message's copy; the channel's own options stay unordered for messages sent
    // after the acknowledgement.
    if (!m_acknowledged)
        reliability.unordered = false;
    const auto result = transport->SendMessage(stream, ppid, reliability, payload);
    return result == SctpTransport::SendResult::Failed ? RTC_ERR_FAILURE : RTC_ERR_SUCCESS;
}

int DataChannel::BufferedAmount() const
{
    std::shared_ptr<SctpTransport> transport;
    std::optional<uint16_t> stream;
    {
        std::lock_guard lock(m_mutex);
        transport = m_transport.lock();
        stream = m_stream;
    }
    if (!transport || !stream)
        return 0;
    const size_t amount = transport->BufferedAmount(*stream);
    // Clamps rather than wraps, since a size_t above INT32_MAX would not fit the int result.
    return amount > INT32_MAX ? INT32_MAX : static_cast<int>(amount);
}

void DataChannel::Close()
{
    // The exchange lets only the first closer through, so repeated or concurrent calls reset the
    // stream at most once.
    if (m_closed.exchange(true))
        return;
    std::shared_ptr<SctpTransport> transport;
    std::optional<uint16_t> stream;
    {
        std::lock_guard lock(m_mutex);
        transport = m_transport.lock();
        stream = m_stream;
    }
    if (transport && stream)
        transport->ResetStream(*stream);
}

// Sets the flag without touching the transport. A later Close then returns early and sends no
// reset.
void DataChannel::OnClosed()
{
    m_closed = true;
}

}
