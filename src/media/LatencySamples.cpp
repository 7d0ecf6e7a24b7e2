/*
 * Keeps the latest latencies in a ring and summarises them as median, 95th percentile, maximum and
 * count, with one lock guarding the ring.
 */
#include "media/LatencySamples.h"

#include <algorithm>
#include <cmath>

namespace Ostrel::Media {

namespace {

// For 10 samples and p 0.95, 9.5 rounds up to rank 10, index 9.
double NearestRank(const std::array<double, LatencySamples::Capacity>& sorted, int count, double p)
{
    const int index = static_cast<int>(std::ceil(count * p)) - 1;
    return sorted[std::clamp(index, 0, count - 1)];
}

} // namespace

void LatencySamples::Add(double milliseconds)
{
    // A NaN would also break the ordering that the sort relies on.
    if (!std::isfinite(milliseconds) || milliseconds < 0)
        return;
    std::lock_guard lock(m_lock);
    m_ring[m_next] = milliseconds;
    m_next = (m_next + 1) % Capacity;
    if (m_filled < Capacity)
        ++m_filled;
}

std::optional<LatencySummary> LatencySamples::Summary() const
{
    std::array<double, Capacity> copy;
    int count;
    {
        std::lock_guard lock(m_lock);
        count = m_filled;
        if (count == 0)
            return std::nullopt;
        // Sorting happens on the copy, after the lock is released, so Add waits only for the
        // copying.
        std::copy_n(m_ring.begin(), count, copy.begin());
    }
    std::sort(copy.begin(), copy.begin() + count);
    return LatencySummary { NearestRank(copy, count, 0.5), NearestRank(copy, count, 0.95), copy[count - 1], count };
}

} // namespace Ostrel::Media
