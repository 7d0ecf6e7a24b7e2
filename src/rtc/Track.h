#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Description.h"
#include "MediaHandler.h"
#include "Transport.h"

namespace Ostrel::Rtc {

// One media track of a peer connection: its media section and the chain of
// handlers its frames and packets run through.
class Track : public std::enable_shared_from_this<Track>
{
public:
    enum class Direction { SendOnly = 1, RecvOnly = 2, SendRecv = 3, Inactive = 4 };
    enum class Codec { H264 = 0, Opus = 128 };

    struct Settings
    {
        Direction direction = Direction::SendOnly;
        Codec codec = Codec::H264;
        int payloadType = 96;
        uint32_t ssrc = 0;
        std::string mid;
        std::string name;
        std::string msid;
        std::string trackId;
        std::string profile; // fmtp parameters
    };

    using FrameHandler = std::function<void(const std::vector<uint8_t>& data, uint32_t timestamp)>;

    explicit Track(Settings settings);

    const Settings& Init() const { return m_settings; }
    const std::string& Mid() const { return m_settings.mid; }
    bool Sends() const;
    bool Receives() const;
    uint8_t PayloadType() const { return m_payloadType; }
    bool Negotiated() const { return m_negotiated; }

    // The section of our offer.
    Description::Media OfferMedia() const;
    // The section of our answer to an offered one; nothing when the offer has
    // no format of our codec (the section is then rejected).
    std::optional<Description::Media> AnswerMedia(const Description::Media& offered);
    // What the remote's section of the final exchange says.
    void ApplyRemote(const Description::Media& remote);

    // The packetizer or depacketizer: replaces the one there was, at the
    // application end of the chain.
    void SetCodec(std::shared_ptr<MediaHandler> codec);
    // Appends a handler at the wire end.
    void Chain(std::shared_ptr<MediaHandler> handler);
    template <typename T>
    std::shared_ptr<T> Find() const
    {
        std::lock_guard lock(m_chainMutex);
        for (const auto& handler : m_chain)
            if (auto found = std::dynamic_pointer_cast<T>(handler))
                return found;
        return nullptr;
    }

    void SetFrameHandler(FrameHandler handler);

    // The CNAME of our stream in the description and in source descriptions:
    // the packetizer's when it names one, else the track's name or mid.
    void SetCname(std::string cname);
    std::string Cname() const;

    // A frame from the application (or, without packetizer, an RTP packet).
    int Send(Bytes frame);
    bool RequestKeyframe();

    // From the peer connection: the keyed transport, then the packets of this
    // track's streams.
    void Open(std::shared_ptr<Transport> wire);
    void Close();
    bool IsOpen() const { return m_open; }
    void Incoming(Bytes packet);
    // Whether an RTP packet belongs here: our payload type, and a stream the
    // remote announced (any, when it announced none).
    bool Accepts(uint32_t ssrc, uint8_t payloadType) const;

private:
    void ToWire(const MediaMessage& message);
    // Runs the handlers behind `from` on messages it let go later.
    void ContinueOutgoing(const MediaHandler* from, MediaMessages messages);
    void Finish(MediaContext& context, MediaMessages* outgoing, MediaMessages* frames);

    // What the exchange left of the direction we asked for.
    void NegotiateDirection(const Description::Media& remote);

    Settings m_settings;
    std::atomic<Direction> m_direction;
    std::string m_answerFmtp; // under the peer connection's description lock
    std::atomic<uint8_t> m_payloadType;
    std::atomic<bool> m_negotiated{false};
    std::atomic<bool> m_open{false};

    mutable std::mutex m_chainMutex;
    std::vector<std::shared_ptr<MediaHandler>> m_chain;

    mutable std::mutex m_mutex;
    std::shared_ptr<Transport> m_wire;
    FrameHandler m_frameHandler;
    std::string m_cname;
    std::set<uint32_t> m_remoteSsrcs;
    std::optional<uint32_t> m_lastRemoteSsrc;
};

}
