/*
 * Spaces out relay probes and detects a real change in the server's relay list. State reduces the
 * relays to sorted pairs of host and online flag, so RelaysChanged ignores their order and their
 * other fields.
 */
#include "NetworkCheckPlan.h"

#include <algorithm>

namespace Ostrel::Client {

using Contracts::App::RelayStatusDto;

std::chrono::milliseconds NetworkCheckPlan::DelayBeforeProbe(const QDateTime& now) const
{
    if (!m_lastProbe)
        return std::chrono::milliseconds::zero();
    const std::chrono::milliseconds elapsed(m_lastProbe->msecsTo(now));
    // A probe 20 seconds ago leaves 60000 - 20000 = 40000 ms; one 90 seconds ago gives -30000,
    // which becomes zero.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(MinimumSpacing) - elapsed;
    return std::max(left, std::chrono::milliseconds::zero());
}

QList<NetworkCheckPlan::RelayState> NetworkCheckPlan::State(const QList<RelayStatusDto>& relays)
{
    QList<RelayState> states;
    states.reserve(relays.size());
    for (const RelayStatusDto& relay : relays)
        states.append({ relay.Host, relay.Online });
    std::sort(states.begin(), states.end(), [](const RelayState& a, const RelayState& b) {
        // A null host sorts before every other, the empty one included.
        if (a.Host.isNull() != b.Host.isNull())
            return a.Host.isNull();
        if (int order = a.Host.compare(b.Host, Qt::CaseSensitive); order != 0)
            return order < 0;
        return a.Online < b.Online;
    });
    return states;
}

bool NetworkCheckPlan::RelaysChanged(const Contracts::Records::List<RelayStatusDto>& previous,
                                     const Contracts::Records::List<RelayStatusDto>& current)
{
    // A missing list differs from an empty one; two missing lists are equal.
    if (!previous || !current)
        return previous.has_value() != current.has_value();
    return State(*previous) != State(*current);
}

} // namespace Ostrel::Client
