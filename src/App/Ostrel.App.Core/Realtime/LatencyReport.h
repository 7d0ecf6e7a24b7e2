#pragma once

#include "contracts/Screen/LatencyProtocol.h"
#include "media/LatencySamples.h"

#include <QList>

#include <optional>

namespace Ostrel::App::Core::Realtime {

// A screen session's latency figures at one moment; a stage that has no
// sample yet has no summary.
struct LatencyReport {
    std::optional<double> RoundTrip;
    QList<Contracts::Screen::ScreenClock> Encoders;
    std::optional<Media::LatencySummary> Arrival;
    std::optional<Media::LatencySummary> Queue;
    std::optional<Media::LatencySummary> Decode;
    std::optional<Media::LatencySummary> Convert;
    std::optional<Media::LatencySummary> Display;
    std::optional<Media::LatencySummary> EndToEnd;

    bool operator==(const LatencyReport&) const = default;
};

} // namespace Ostrel::App::Core::Realtime
