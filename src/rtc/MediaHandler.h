#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace Ostrel::Rtc {

// What runs through a track's chain: frames on the application side, RTP and
// RTCP packets on the wire side.
struct MediaMessage
{
    enum class Kind { Frame, Rtp, Rtcp };
    Kind kind = Kind::Frame;
    std::vector<uint8_t> data;
    uint32_t timestamp = 0; // RTP timestamp of a frame
};

using MediaMessages = std::vector<MediaMessage>;

// What a handler leaves for its track to do once the chain has run, outside
// the chain's lock.
struct MediaContext
{
    MediaMessages control;                     // straight to the wire (feedback, reports, repairs)
    std::vector<std::function<void()>> events; // application callbacks
};

// One link of a track's chain. Outgoing runs in chain order from the
// application toward the wire; Incoming in the opposite order.
class MediaHandler
{
public:
    // Carries messages on from behind this handler toward the wire.
    using Wire = std::function<void(MediaMessages)>;

    virtual ~MediaHandler() = default;
    virtual void Outgoing(MediaMessages&, MediaContext&) {}
    virtual void Incoming(MediaMessages&, MediaContext&) {}
    // The way on for work done later (pacing); set when chained.
    virtual void Attach(Wire) {}
    // Packetizers and depacketizers sit at the application end of the chain.
    virtual bool IsCodec() const { return false; }
};

}
