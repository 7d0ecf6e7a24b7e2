#pragma once

#include "SessionClock.h"

#include "contracts/Screen/LatencyProtocol.h"

#include <QList>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace Ostrel::App::Core::Realtime {

// Round trips to the agent and, per remote screen, the anchor that maps the
// agent's 90 kHz RTP clock onto the session clock. Every call is atomic; the
// report timer, the peer threads and the UI thread all come here.
class ClockSync {
public:
    struct Anchor {
        // When the agent is estimated to have stamped the pong.
        SessionTime At {};
        uint32_t RtpTimestamp = 0;
        // The round trip of the ping that produced it.
        SessionTime RoundTrip {};

        bool operator==(const Anchor&) const = default;
    };

    static constexpr int MaxPending = 15;
    static constexpr SessionTime AnchorLifetime = std::chrono::seconds(10);

    // The id to send in the "ping".
    int32_t StartPing(SessionTime now);
    // False for an unknown or forgotten id, or a pong that comes before its ping.
    bool OnPong(int32_t id, const QList<Contracts::Screen::ScreenClock>& screens, SessionTime now);
    std::optional<SessionTime> CaptureTime(int screen, uint32_t rtpTimestamp) const;
    // The smoothed round trip; none before the first accepted pong.
    std::optional<double> RoundTripMilliseconds() const;
    std::optional<Anchor> AnchorOf(int screen) const;

    // An RTP difference (modulo 2^32, read as signed) as a span of the session clock.
    static SessionTime Offset(uint32_t difference);

private:
    mutable std::mutex m_lock;
    std::map<int32_t, SessionTime> m_pending;
    std::map<int, Anchor> m_anchors;
    int32_t m_lastId = 0;
    std::optional<double> m_roundTrip;
};

} // namespace Ostrel::App::Core::Realtime
