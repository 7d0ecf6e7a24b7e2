#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SctpTransport.h"

namespace Ostrel::Rtc {

// One data channel (RFC 8831) with the establishment protocol of RFC 8832.
class DataChannel : public std::enable_shared_from_this<DataChannel>
{
public:
    struct Options
    {
        bool unordered = false;
        bool unreliable = false;
        unsigned maxPacketLifeTime = 0;
        unsigned maxRetransmits = 0;
        std::string protocol;
        bool negotiated = false;
        std::optional<uint16_t> stream; // chosen by the caller
    };

    // Payload protocol identifiers of RFC 8831.
    static constexpr uint32_t PpidControl = 50;
    static constexpr uint32_t PpidString = 51;
    static constexpr uint32_t PpidBinary = 53;
    static constexpr uint32_t PpidStringEmpty = 56;
    static constexpr uint32_t PpidBinaryEmpty = 57;

    DataChannel(std::string label, Options options);

    const std::string& Label() const { return m_label; }
    const std::string& Protocol() const { return m_options.protocol; }
    std::optional<uint16_t> Stream() const;
    bool IsOpen() const { return m_open && !m_closed; }
    bool IsClosed() const { return m_closed; }

    // Set by the owner before the channel can receive; called on the event
    // thread. data lives only for the call.
    std::function<void(Bytes data, bool text)> MessageReceived;

    // The results are RTC_ERR_* codes.
    int Send(const uint8_t* data, size_t size, bool text);
    int BufferedAmount() const;

    // Locally created: takes the stream and sends the open request.
    void Attach(std::shared_ptr<SctpTransport> transport, uint16_t stream);
    // Opened by the remote: parses the open request and acknowledges it.
    static std::shared_ptr<DataChannel> FromOpenRequest(Bytes request, uint16_t stream,
                                                        std::shared_ptr<SctpTransport> transport);
    void OnMessage(uint32_t ppid, Bytes data);
    // Resets the outgoing stream and closes the channel.
    void Close();
    // The transport ended or the remote reset the stream.
    void OnClosed();

    void SetMaxMessageSize(size_t size) { m_maxMessageSize = size; }

private:
    SctpTransport::Reliability TransportReliability() const;
    std::vector<uint8_t> OpenRequest() const;

    const std::string m_label;
    const Options m_options;
    mutable std::mutex m_mutex;
    std::weak_ptr<SctpTransport> m_transport;
    std::optional<uint16_t> m_stream;
    std::atomic<bool> m_open{false};
    // Until the peer acknowledges our open request, messages go ordered so
    // that none can overtake the request.
    std::atomic<bool> m_acknowledged{false};
    std::atomic<bool> m_closed{false};
    std::atomic<size_t> m_maxMessageSize{65536};
};

}
