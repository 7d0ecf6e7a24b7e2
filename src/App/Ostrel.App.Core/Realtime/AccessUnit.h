#pragma once

#include <QByteArray>

#include <chrono>
#include <cstdint>

namespace Ostrel::App::Core::Realtime {

// One received H.264 access unit (Annex B) waiting in a screen's queue.
struct AccessUnit {
    QByteArray Data;
    // The agent's 90 kHz clock.
    std::uint32_t RtpTimestamp = 0;
    // Monotonic time of reception.
    std::chrono::steady_clock::time_point ArrivedAt {};

    // Data compares by identity, as the received frame it came from does.
    friend bool operator==(const AccessUnit& a, const AccessUnit& b)
    {
        return a.Data.constData() == b.Data.constData() && a.Data.size() == b.Data.size()
            && a.RtpTimestamp == b.RtpTimestamp && a.ArrivedAt == b.ArrivedAt;
    }
};

} // namespace Ostrel::App::Core::Realtime
