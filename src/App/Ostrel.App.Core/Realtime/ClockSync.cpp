/*
 * Estimates when a remote frame was captured, in session time, from ping and pong exchanges.
 * StartPing records the send time under an id; OnPong takes it back, smooths the round trip and
 * refreshes an anchor for each reported screen. CaptureTime then extends a screen's anchor by the
 * RTP distance. One mutex guards all of this state.
 */
#include "App/Ostrel.App.Core/Realtime/ClockSync.h"

#include <cmath>

namespace Ostrel::App::Core::Realtime {

namespace {

// Half a span, to the nearest tick, ties to even.
SessionTime Half(SessionTime span)
{
    // Division truncates toward zero, and an odd result of an odd span moves one away from it: 5
    // gives 2, 7 gives 4, -7 gives -4.
    int64_t half = span.count() / 2;
    if (span.count() % 2 != 0 && half % 2 != 0)
        half += span.count() > 0 ? 1 : -1;
    return SessionTime(half);
}

} // namespace

SessionTime ClockSync::Offset(uint32_t difference)
{
    // Reading the difference as signed lets timestamps slightly before the anchor give a negative
    // span.
    const auto signedDifference = static_cast<int32_t>(difference);
    // 90,000 RTP ticks become 10,000,000 session ticks, one second.
    return SessionTime(static_cast<int64_t>(std::trunc(signedDifference / 90000.0 * 10000000.0)));
}

int32_t ClockSync::StartPing(SessionTime now)
{
    std::lock_guard lock(m_lock);
    // Pongs that never came: do not let them pile up.
    if (m_pending.size() > static_cast<size_t>(MaxPending))
        m_pending.clear();
    // The addition is unsigned because signed overflow would be undefined; the id wraps instead.
    m_lastId = static_cast<int32_t>(static_cast<uint32_t>(m_lastId) + 1u);
    m_pending[m_lastId] = now;
    return m_lastId;
}

bool ClockSync::OnPong(int32_t id, const QList<Contracts::Screen::ScreenClock>& screens, SessionTime now)
{
    std::lock_guard lock(m_lock);
    auto pending = m_pending.find(id);
    if (pending == m_pending.end())
        return false;
    const SessionTime sent = pending->second;
    // Removed before the time check, so an id can be answered only once, even when its pong is
    // rejected.
    m_pending.erase(pending);
    if (now < sent)
        return false;

    const SessionTime rtt = now - sent;
    const double rttMilliseconds = Milliseconds(rtt);
    // The first sample is taken whole; later ones move the average by a quarter of the gap, so 100
    // ms followed by 140 ms gives 110 ms.
    if (!m_roundTrip)
        m_roundTrip = rttMilliseconds;
    else
        m_roundTrip = *m_roundTrip + (rttMilliseconds - *m_roundTrip) * 0.25;

    // Assumes that both directions take equally long, which puts the agent's stamp halfway through
    // the round trip.
    const SessionTime mid = sent + Half(rtt);
    for (const auto& clock : screens) {
        auto current = m_anchors.find(clock.Screen);
        if (current != m_anchors.end()) {
            const Anchor& anchor = current->second;
            // The unsigned subtraction stays right when the RTP counter wraps between the two
            // stamps.
            const SessionTime predicted = anchor.At + Offset(clock.RtpTimestamp - anchor.RtpTimestamp);
            // Each midpoint can be off by up to half its round trip, so the two halves are added,
            // plus 5 ms of slack: round trips of 20 and 40 ms tolerate 35 ms.
            const bool agrees = std::abs(Milliseconds(predicted - mid))
                <= Milliseconds(anchor.RoundTrip + rtt) * 0.5 + 5.0;
            // A faster, recent anchor that still predicts well is the better one.
            if (anchor.RoundTrip < rtt && now - anchor.At <= AnchorLifetime && agrees)
                continue;
        }
        // Reached for a new screen, an equal or faster round trip, an expired anchor or one whose
        // prediction has drifted.
        m_anchors[clock.Screen] = Anchor { mid, clock.RtpTimestamp, rtt };
    }
    return true;
}

std::optional<SessionTime> ClockSync::CaptureTime(int screen, uint32_t rtpTimestamp) const
{
    std::lock_guard lock(m_lock);
    auto anchor = m_anchors.find(screen);
    if (anchor == m_anchors.end())
        return std::nullopt;
    return anchor->second.At + Offset(rtpTimestamp - anchor->second.RtpTimestamp);
}

std::optional<double> ClockSync::RoundTripMilliseconds() const
{
    std::lock_guard lock(m_lock);
    return m_roundTrip;
}

std::optional<ClockSync::Anchor> ClockSync::AnchorOf(int screen) const
{
    std::lock_guard lock(m_lock);
    auto anchor = m_anchors.find(screen);
    if (anchor == m_anchors.end())
        return std::nullopt;
    return anchor->second;
}

} // namespace Ostrel::App::Core::Realtime
