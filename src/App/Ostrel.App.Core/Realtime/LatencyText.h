#pragma once

#include "LatencyReport.h"

#include <QString>

namespace Ostrel::App::Core::Realtime {

// The latency texts of the viewer, in the current UI language and culture.
class LatencyText {
public:
    // "latency N ms" from the capture-to-display median; empty without one.
    static QString Summary(const LatencyReport& report);
    // The header, then one line per stage, encoder and the round trip, joined by line feeds.
    static QString Detail(const LatencyReport& report);
    // Whole milliseconds, current culture.
    static QString Ms(double milliseconds);
};

} // namespace Ostrel::App::Core::Realtime
