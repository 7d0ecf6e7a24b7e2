/*
 * Queues outgoing messages and lets an event loop timer pass them to the wire in slices of one
 * interval's byte budget; the timer runs only while something is queued.
 */
#include "PacingHandler.h"

#include <algorithm>

#include "EventLoop.h"

namespace Ostrel::Rtc {

PacingHandler::PacingHandler(double bitsPerSecond, int intervalMs)
    : m_bytesPerInterval(bitsPerSecond / 8 * std::max(intervalMs, 1) / 1000),
      m_intervalMs(static_cast<unsigned>(std::max(intervalMs, 1)))
{
}

PacingHandler::~PacingHandler()
{
    if (m_timer) {
        const guint timer = m_timer;
        // The callback takes the timer's id by value, since this object is gone when it runs.
        EventLoop::Instance().Post([timer] { EventLoop::Instance().Cancel(timer); });
    }
}

void PacingHandler::Attach(Wire wire)
{
    std::lock_guard lock(m_mutex);
    m_wire = std::move(wire);
}

void PacingHandler::Outgoing(MediaMessages& messages, MediaContext&)
{
    std::lock_guard lock(m_mutex);
    for (MediaMessage& message : messages)
        m_queue.push_back(std::move(message));
    // Nothing goes further down the chain in this call; OnTimer hands the queue to m_wire.
    messages.clear();
    if (m_timer == 0 && !m_queue.empty()) {
        std::weak_ptr<PacingHandler> weak = weak_from_this();
        m_budget = m_bytesPerInterval; // the first interval starts now
        m_timer = EventLoop::Instance().PostDelayed(0, [weak] {
            if (auto self = weak.lock())
                self->OnTimer();
        });
    }
}

void PacingHandler::OnTimer()
{
    MediaMessages due;
    Wire wire;
    {
        std::lock_guard lock(m_mutex);
        m_timer = 0;
        // 8 Mbit/s at 10 ms give 10000 bytes: nine 1200-byte messages leave, the ninth taking the
        // budget from 400 to -800, and the next interval starts with 9200. One message leaves even
        // on an empty budget, so the queue cannot stall.
        while (!m_queue.empty() && (m_budget > 0 || due.empty())) {
            m_budget -= static_cast<double>(m_queue.front().data.size());
            due.push_back(std::move(m_queue.front()));
            m_queue.pop_front();
        }
        wire = m_wire;
        if (!m_queue.empty()) {
            // A debt carries over; a surplus does not pile up while idle.
            m_budget = std::min(m_budget, 0.0) + m_bytesPerInterval;
            std::weak_ptr<PacingHandler> weak = weak_from_this();
            m_timer = EventLoop::Instance().PostDelayed(m_intervalMs, [weak] {
                if (auto self = weak.lock())
                    self->OnTimer();
            });
        }
    }
    if (wire && !due.empty())
        wire(std::move(due));
}

}
