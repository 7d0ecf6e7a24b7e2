#pragma once

#include <QMetaType>
#include <QString>

#include <chrono>
#include <optional>

namespace Ostrel::Relay {

enum class RelayCheckOutcome {
    Unspecified = 0,
    Reachable = 1,
    NoResponse = 2,
    Unreachable = 3,
    UnexpectedResponse = 4,
    CredentialsRefused = 5,
    AllocationForbidden = 6,
    StaleNonce = 7,
    QuotaReached = 8,
    NoFreePort = 9,
    AllocationNoResponse = 10,
    AllocationRefused = 11,
};

enum class NetworkReachability {
    NotConfigured = 0,
    Relay = 1,
    DirectOnly = 2,
    Blocked = 3,
};

// The result of probing one relay URL.
struct RelayCheck {
    QString Kind;  // "STUN" or "TURN"
    QString Host;  // host:port
    bool Succeeded = false;
    QString Message;
    std::chrono::microseconds Elapsed { 0 };  // finer than a millisecond, so labels can round
    std::optional<QString> Address; // the endpoint the server reported
    RelayCheckOutcome Outcome = RelayCheckOutcome::Unspecified;
    std::optional<QString> Detail;

    friend bool operator==(const RelayCheck&, const RelayCheck&) = default;
};

} // namespace Ostrel::Relay

Q_DECLARE_METATYPE(Ostrel::Relay::RelayCheck)
