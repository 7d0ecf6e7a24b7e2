#pragma once

#include <QString>

#include <cstdint>

namespace Ostrel::Client::SecurityKeys {

// How a security-key ceremony ended; the sign-in texts are chosen from it.
enum class SecurityKeyStatus : int32_t {
    Succeeded = 0,
    Cancelled = 1,
    NotRecognized = 2,
    NoDevice = 3,
    PinRequired = 4,
    PinInvalid = 5,
    PinBlocked = 6,
    PinNotSet = 7,
    PinTooLong = 8,
    UvInvalid = 9,
    UvBlocked = 10,
    ForeignRequest = 11,
    Failed = 12,
};

// The member's name ("PinRequired"); the number for a value outside the list.
QString StatusName(SecurityKeyStatus status);

} // namespace Ostrel::Client::SecurityKeys
