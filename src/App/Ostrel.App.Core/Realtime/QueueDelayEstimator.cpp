/*
 * Estimates queue delay by comparing each frame's offset, arrival minus media time, with the
 * smallest offset in the window.
 */
#include "App/Ostrel.App.Core/Realtime/QueueDelayEstimator.h"

namespace Ostrel::App::Core::Realtime {

double QueueDelayEstimator::Add(uint32_t rtpTimestamp, SessionTime arrival)
{
    if (!m_started) {
        m_extended = rtpTimestamp;
        m_started = true;
    } else {
        // The signed difference survives wrap-around and reordering: 4294967295 to 5 adds 6.
        m_extended += static_cast<int32_t>(rtpTimestamp - m_last);
    }
    m_last = rtpTimestamp;

    const double offset = static_cast<double>(arrival.count()) / 10000000.0 - static_cast<double>(m_extended) / 90000.0;
    // Dropping larger offsets keeps the smallest in front.
    while (!m_window.empty() && m_window.back().first >= offset)
        m_window.pop_back();
    m_window.emplace_back(offset, arrival);
    while (m_window.front().second < arrival - Window)
        m_window.pop_front();

    const double delay = (offset - m_window.front().first) * 1000.0;
    return delay < 0 ? 0 : delay;
}

} // namespace Ostrel::App::Core::Realtime
