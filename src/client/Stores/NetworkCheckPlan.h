#pragma once

#include "contracts/App/SupportActionRecords.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace Ostrel::Client {

// What the network page asks before probing the relays: how long to wait, and
// whether the server's relay list changed enough to probe again.
class NetworkCheckPlan {
public:
    static constexpr std::chrono::seconds MinimumSpacing{ 60 };

    struct RelayState {
        QString Host;
        std::optional<bool> Online;

        bool operator==(const RelayState& other) const
        {
            return Host.isNull() == other.Host.isNull() && Host == other.Host && Online == other.Online;
        }
    };

    // When the last probe started; set by the page as it starts one.
    const std::optional<QDateTime>& LastProbe() const { return m_lastProbe; }
    void SetLastProbe(std::optional<QDateTime> value) { m_lastProbe = std::move(value); }

    // Zero before the first probe; a probe time in the future (clock set back)
    // makes the wait longer than the spacing.
    std::chrono::milliseconds DelayBeforeProbe(const QDateTime& now) const;

    static bool RelaysChanged(const Contracts::Records::List<Contracts::App::RelayStatusDto>& previous,
                              const Contracts::Records::List<Contracts::App::RelayStatusDto>& current);
    // Host and online flag of each relay, by host (code units) then flag
    // (absent, false, true).
    static QList<RelayState> State(const QList<Contracts::App::RelayStatusDto>& relays);

private:
    std::optional<QDateTime> m_lastProbe;
};

} // namespace Ostrel::Client
