/*
 * Collects one screen session's delays and turns them into receiver reports and a latency summary.
 * Queue delays build up in a maximum and a list until NextReport takes and clears both, along with
 * the growth of the byte, frame and loss counters since the tick before. Accepted pongs let
 * ImageShown place a capture on the session clock. The last-report fields have no lock, so
 * NextReport calls must not overlap.
 */
#include "App/Ostrel.App.Core/Realtime/SessionTiming.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Ostrel::App::Core::Realtime {

using Contracts::Screen::ReceiverReport;
using Contracts::Screen::ScreenClock;

SessionTiming::SessionTiming(const TimeSource& time)
    : m_clock(time)
{
}

SessionTiming::SessionTiming(const TimeSource& time, std::chrono::steady_clock::time_point origin)
    : m_clock(time, origin)
{
}

int SessionTiming::AddQueueDelay(double milliseconds)
{
    // Converting NaN or an out-of-range double to int is undefined, so those cases are settled
    // first: NaN gives 0, 3e9 the largest int, and 12.9 is cut to 12.
    int delay = 0;
    if (std::isnan(milliseconds))
        delay = 0;
    else if (milliseconds >= 2147483648.0)
        delay = std::numeric_limits<int>::max();
    else if (milliseconds <= -2147483648.0)
        delay = std::numeric_limits<int>::min();
    else
        delay = static_cast<int>(milliseconds);

    // A failed exchange reloads current, so the loop ends once this delay is stored or a larger or
    // equal one is already there.
    int current = m_maxQueueDelay.load();
    while (current < delay && !m_maxQueueDelay.compare_exchange_weak(current, delay)) {
    }
    std::lock_guard lock(m_queueDelaysLock);
    m_queueDelays.push_back(delay);
    return delay;
}

void SessionTiming::ImageShown(int screen, uint32_t rtpTimestamp, SessionTime decodedAt)
{
    const SessionTime now = SinceStart();
    Display.Add(Milliseconds(now - decodedAt));
    // Without a capture time from clock sync, only the display ring gets a sample.
    if (auto captured = m_sync.CaptureTime(screen, rtpTimestamp))
        EndToEnd.Add(Milliseconds(now - *captured));
}

bool SessionTiming::OnPong(int32_t id, const QList<ScreenClock>& screens)
{
    // A rejected pong leaves the previous encoder list in place.
    if (!m_sync.OnPong(id, screens, SinceStart()))
        return false;
    std::lock_guard lock(m_encodersLock);
    m_encoders = screens;
    return true;
}

QList<ScreenClock> SessionTiming::Encoders() const
{
    std::lock_guard lock(m_encodersLock);
    return m_encoders;
}

LatencyReport SessionTiming::Latency() const
{
    LatencyReport report;
    report.RoundTrip = m_sync.RoundTripMilliseconds();
    report.Encoders = Encoders();
    report.Arrival = Arrival.Summary();
    report.Queue = Queue.Summary();
    report.Decode = Decode.Summary();
    report.Convert = Convert.Summary();
    report.Display = Display.Summary();
    report.EndToEnd = EndToEnd.Summary();
    return report;
}

std::chrono::milliseconds SessionTiming::ReportInterval() const
{
    return std::chrono::milliseconds(m_intervalMilliseconds.load());
}

bool SessionTiming::SetReportInterval(std::chrono::milliseconds interval)
{
    const auto clamped = std::clamp(interval, MinInterval, MaxInterval);
    return m_intervalMilliseconds.exchange(clamped.count()) != clamped.count();
}

int64_t SessionTiming::BitsPerSecond(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (value < -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

SessionTiming::Tick SessionTiming::NextReport(uint64_t receivedBytes, uint64_t receivedFrames, int64_t lost)
{
    const SessionTime now = SinceStart();
    // The 0.2 s floor keeps two close ticks from inflating the rate: 25,000 bytes after 100 ms
    // count as 1,000,000 bit/s, not 2,000,000.
    const double seconds = std::max(static_cast<double>((now - m_lastReport).count()) / 10000000.0, 0.2);

    Tick tick;
    ReceiverReport& report = tick.Report;
    // Counters only grow; the difference is taken modulo 2^64 like the counters themselves.
    report.ReceivedBitsPerSecond
        = BitsPerSecond(static_cast<double>(receivedBytes - m_lastBytes) * 8.0 / seconds);
    report.Frames = static_cast<int32_t>(receivedFrames - m_lastFrames);
    report.Lost = static_cast<int32_t>(lost - m_lastLost);
    // Read and reset are one step, so a delay arriving meanwhile is kept for the next report.
    report.QueueDelayMilliseconds = m_maxQueueDelay.exchange(0);
    {
        std::lock_guard lock(m_queueDelaysLock);
        if (m_queueDelays.empty()) {
            report.QueueDelayMedianMilliseconds = 0;
        } else {
            std::sort(m_queueDelays.begin(), m_queueDelays.end());
            // An even count takes the upper middle value: 5, 9, 12, 40 gives 12.
            report.QueueDelayMedianMilliseconds = m_queueDelays[m_queueDelays.size() / 2];
            m_queueDelays.clear();
        }
    }

    m_lastReport = now;
    m_lastBytes = receivedBytes;
    m_lastFrames = receivedFrames;
    m_lastLost = lost;

    // The first tick pings because no ping time is stored yet.
    if (!m_lastPing || now - *m_lastPing >= PingPeriod) {
        m_lastPing = now;
        tick.PingId = m_sync.StartPing(SinceStart());
    }
    return tick;
}

} // namespace Ostrel::App::Core::Realtime
