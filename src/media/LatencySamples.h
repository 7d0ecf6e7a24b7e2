#pragma once

#include <array>
#include <mutex>
#include <optional>

namespace Ostrel::Media {

struct LatencySummary {
    double Median = 0;
    double P95 = 0;
    double Max = 0;
    int Count = 0;

    bool operator==(const LatencySummary&) const = default;
};

// The latest 128 timings of one pipeline stage, in milliseconds.
class LatencySamples {
public:
    static constexpr int Capacity = 128;

    // Not-a-number, infinite and negative values are ignored. Any thread.
    void Add(double milliseconds);
    // None until a sample was kept. Any thread.
    std::optional<LatencySummary> Summary() const;

private:
    mutable std::mutex m_lock;
    std::array<double, Capacity> m_ring {};
    int m_next = 0;
    int m_filled = 0;
};

} // namespace Ostrel::Media
