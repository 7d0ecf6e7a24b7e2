#pragma once

#include "client/Auth/AuthResult.h"
#include "client/SecurityKeys/SecurityKeyStatus.h"

#include <QString>

#include <chrono>
#include <optional>
#include <utility>

namespace Ostrel::App::Core::Auth {

// The texts the sign-in page shows for a result, in the current UI language.
class LoginMessages {
public:
    static QString ServerUnavailable();
    // The message (none when the page needs none) and the page's next step.
    // `directory` is set when the call was a directory sign-in.
    static std::pair<std::optional<QString>, LoginOutcome> Describe(const AuthResult& result, bool directory);
    static QString Describe(Client::SecurityKeys::SecurityKeyStatus status);
    static QString DescribeStatus(const AuthResult& result);
    static QString RateLimited(std::optional<std::chrono::seconds> retryAfter);
};

} // namespace Ostrel::App::Core::Auth
