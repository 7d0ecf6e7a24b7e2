#pragma once

#include "client/Auth/AuthResult.h"

#include <QString>

#include <chrono>
#include <optional>
#include <utility>

namespace Ostrel::App::Core::Auth {

// The texts the sign-in page shows for a result, in the current UI language.
class LoginMessages {
public:
    // Outcomes of a security-key ceremony, by their numeric values.
    enum class KeyStatus : int32_t {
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

    static QString ServerUnavailable();
    // The message (none when the page needs none) and the page's next step.
    // `directory` is set when the call was a directory sign-in.
    static std::pair<std::optional<QString>, LoginOutcome> Describe(const AuthResult& result, bool directory);
    static QString Describe(KeyStatus status);
    static QString DescribeStatus(const AuthResult& result);
    static QString RateLimited(std::optional<std::chrono::seconds> retryAfter);
};

} // namespace Ostrel::App::Core::Auth
