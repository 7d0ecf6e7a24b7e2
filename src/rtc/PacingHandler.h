#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include <glib.h>

#include "MediaHandler.h"

namespace Ostrel::Rtc {

// Spreads the packets of large frames over time: every interval, as many
// bytes leave as the bit rate allows in it.
class PacingHandler : public MediaHandler, public std::enable_shared_from_this<PacingHandler>
{
public:
    PacingHandler(double bitsPerSecond, int intervalMs);
    ~PacingHandler() override;
    void Outgoing(MediaMessages& messages, MediaContext& context) override;
    void Attach(Wire wire) override;

private:
    void OnTimer();

    const double m_bytesPerInterval;
    const unsigned m_intervalMs;
    std::mutex m_mutex;
    Wire m_wire;
    std::deque<MediaMessage> m_queue;
    double m_budget = 0;
    guint m_timer = 0;
};

}
