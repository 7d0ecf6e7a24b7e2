/*
 * Carries the outcome of one authentication call to the code that reads it, as a set of optional
 * fields that tell success, refusal and silence apart. A factory builds a result and the accessors
 * read it; with no setters, a result changes only when a whole one is assigned over it, as the
 * refresh retry in TokenManager does. LoginMessages turns a result into a text and a LoginOutcome,
 * looking at the tokens first, then the error code, then the HTTP status. The small structs
 * further down pair an answer of another kind with an AuthResult for the failing case.
 */
#pragma once

#include "contracts/App/DirectorySignInRecords.h"
#include "contracts/App/SignInRecords.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace Ostrel::App::Core::Auth {

// The outcome of every call that can sign in. Made only by the factories.
class AuthResult {
public:
    using Duration = std::chrono::seconds;

    static AuthResult Success(Contracts::App::TokenResponse tokens);
    static AuthResult Failure(std::optional<int> statusCode, std::optional<QString> errorCode,
                              std::optional<Duration> retryAfter = std::nullopt);
    // Stands for a call that ended without an answer; TokenManager builds it when a call ends in
    // OperationCanceled.
    static AuthResult NoResponse();
    // The method list is the given one when there is one (even empty), else
    // the method alone when there is one, else empty.
    static AuthResult TwoFactorChallenge(int statusCode, std::optional<QString> method,
                                         std::optional<QString> emailLinkToken, std::optional<Duration> emailLinkExpiresIn,
                                         std::optional<QList<QString>> methods, std::optional<QString> emailLinkError,
                                         std::optional<Contracts::App::SecurityKeyChallenge> securityKey);
    static AuthResult TwoFactorSetup(int statusCode, std::optional<QString> setupToken);

    // The accessors that return a reference point into this object, so keep the result alive while
    // one is in use, and do not bind one from a temporary result.
    const std::optional<Contracts::App::TokenResponse>& Tokens() const { return m_tokens; }
    std::optional<int> StatusCode() const { return m_statusCode; }
    const std::optional<QString>& ErrorCode() const { return m_errorCode; }
    // Whole seconds; LoginMessages rounds them up to minutes for display, so 61 seconds reads as 2
    // minutes.
    std::optional<Duration> RetryAfter() const { return m_retryAfter; }
    const std::optional<QString>& TwoFactorMethod() const { return m_twoFactorMethod; }
    const QList<QString>& AvailableTwoFactorMethods() const { return m_availableTwoFactorMethods; }
    const std::optional<QString>& EmailLinkToken() const { return m_emailLinkToken; }
    std::optional<Duration> EmailLinkExpiresIn() const { return m_emailLinkExpiresIn; }
    const std::optional<QString>& EmailLinkError() const { return m_emailLinkError; }
    const std::optional<Contracts::App::SecurityKeyChallenge>& SecurityKey() const { return m_securityKey; }
    const std::optional<QString>& TwoFactorSetupToken() const { return m_twoFactorSetupToken; }

    bool IsInvalidGrant() const;
    bool IsClientOutdated() const;
    bool CanUseTwoFactorMethod(const QString& method) const;

    // Never shows a token, a link token, a setup token or a challenge.
    QString ToString() const;

    bool operator==(const AuthResult&) const = default;

    static constexpr const char* MethodAuthenticator = "authenticator";
    static constexpr const char* MethodEmail = "email";
    static constexpr const char* MethodSecurityKey = "security-key";

private:
    // Private, so a caller cannot make a blank result; code that needs an empty slot first holds
    // an optional AuthResult.
    AuthResult() = default;

    std::optional<Contracts::App::TokenResponse> m_tokens;
    std::optional<int> m_statusCode;
    std::optional<QString> m_errorCode;
    std::optional<Duration> m_retryAfter;
    std::optional<QString> m_twoFactorMethod;
    QList<QString> m_availableTwoFactorMethods;
    std::optional<QString> m_emailLinkToken;
    std::optional<Duration> m_emailLinkExpiresIn;
    std::optional<QString> m_emailLinkError;
    std::optional<Contracts::App::SecurityKeyChallenge> m_securityKey;
    std::optional<QString> m_twoFactorSetupToken;
};

// A duration as hh:mm:ss, with "d." in front from one day on.
QString DurationText(std::chrono::seconds value);

// Both members start empty and the type sets no tie between them, so a reader tests the one it
// wants before dereferencing it. The two structs below follow the same pattern.
struct SignInMethodResult {
    std::optional<Contracts::App::SignInMethodResponse> Method;
    std::optional<AuthResult> Failure;

    bool operator==(const SignInMethodResult&) const = default;
    QString ToString() const;
};

struct SecurityKeyChallengeResult {
    std::optional<Contracts::App::SecurityKeyChallenge> Challenge;
    std::optional<AuthResult> Failure;

    bool operator==(const SecurityKeyChallengeResult&) const = default;
    QString ToString() const;
};

struct TwoFactorSetupResult {
    std::optional<Contracts::App::TwoFactorSetupResponse> Key;
    std::optional<AuthResult> Failure;

    bool operator==(const TwoFactorSetupResult&) const = default;
    QString ToString() const;
};

// What the sign-in page does next.
enum class LoginOutcome : int32_t {
    SignedIn = 0,
    TwoFactorRequired = 1,
    EmailLinkSent = 2,
    EmailLinkUnavailable = 3,
    EmailLinkPending = 4,
    EmailLinkDenied = 5,
    EmailLinkExpired = 6,
    InvalidEmailCode = 7,
    InvalidTwoFactorCode = 8,
    SecurityKeyRequired = 9,
    InvalidSecurityKey = 10,
    // Chosen when the server asks for setup but gives no setup token; with a token LoginMessages
    // picks TwoFactorSetupInApp and shows no message.
    TwoFactorSetupRequired = 11,
    TwoFactorSetupInApp = 12,
    Failed = 13,
};

} // namespace Ostrel::App::Core::Auth
