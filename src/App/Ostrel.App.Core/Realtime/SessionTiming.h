#pragma once

#include "ClockSync.h"
#include "LatencyReport.h"
#include "SessionClock.h"

#include "contracts/Screen/LatencyProtocol.h"
#include "media/LatencySamples.h"

#include <QList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace Ostrel::App::Core::Realtime {

// The clock, latency and receiver-report side of one screen session: the
// session clock, clock sync, the six latency rings, the agent's encoder
// figures and what the next receiver report is measured against.
class SessionTiming {
public:
    // What one tick of the report timer sends.
    struct Tick {
        Contracts::Screen::ReceiverReport Report;
        // Set when this tick also pings.
        std::optional<int32_t> PingId;
    };

    static constexpr std::chrono::milliseconds MinInterval { 200 };
    static constexpr std::chrono::milliseconds MaxInterval { 1000 };
    static constexpr SessionTime PingPeriod = std::chrono::seconds(1);

    explicit SessionTiming(const TimeSource& time = TimeSource::System());
    SessionTiming(const TimeSource& time, std::chrono::steady_clock::time_point origin);

    SessionTime SinceStart() const { return m_clock.SinceStart(); }
    const SessionClock& Clock() const { return m_clock; }
    ClockSync& Sync() { return m_sync; }
    const ClockSync& Sync() const { return m_sync; }

    // The rings lock themselves.
    Media::LatencySamples Arrival;
    Media::LatencySamples Queue;
    Media::LatencySamples Decode;
    Media::LatencySamples Convert;
    Media::LatencySamples Display;
    Media::LatencySamples EndToEnd;

    // One frame's queue delay from its stream: raises the largest since the
    // last report and joins the list the median comes from. Returns it as int.
    int AddQueueDelay(double milliseconds);
    // The view drew an image decoded at that time.
    void ImageShown(int screen, uint32_t rtpTimestamp, SessionTime decodedAt);

    // The pong's clocks; true when clock sync accepted it (its clocks are
    // then the encoders list).
    bool OnPong(int32_t id, const QList<Contracts::Screen::ScreenClock>& screens);

    LatencyReport Latency() const;
    QList<Contracts::Screen::ScreenClock> Encoders() const;

    std::chrono::milliseconds ReportInterval() const;
    // Clamped to 200 ms .. 1 s; true when the stored interval changed.
    bool SetReportInterval(std::chrono::milliseconds interval);

    // The counters are the peer's totals so far and the viewer's lost units.
    Tick NextReport(uint64_t receivedBytes, uint64_t receivedFrames, int64_t lost);

    static int64_t BitsPerSecond(double value);

private:
    SessionClock m_clock;
    ClockSync m_sync;

    mutable std::mutex m_encodersLock;
    QList<Contracts::Screen::ScreenClock> m_encoders;

    std::atomic<int64_t> m_intervalMilliseconds { 1000 };
    std::atomic<int> m_maxQueueDelay { 0 };
    std::mutex m_queueDelaysLock;
    std::vector<int> m_queueDelays;

    // Touched only by the report timer's tick.
    SessionTime m_lastReport {};
    uint64_t m_lastBytes = 0;
    uint64_t m_lastFrames = 0;
    int64_t m_lastLost = 0;
    std::optional<SessionTime> m_lastPing;
};

} // namespace Ostrel::App::Core::Realtime
