/*
 * Turns a sign-in result or a security key status into the text to show and, for a result, the
 * page's next step. Describe takes the first thing that applies: tokens mean signed in, a missing
 * error code falls to the HTTP status, a few codes are handled by hand, and the rest go through a
 * lookup table. A code absent from the table falls back to the status as well, so an unfamiliar
 * code still gives a message. No state is kept here apart from that table.
 */
#include "LoginMessages.h"

#include "localization/CompositeFormat.h"
#include "localization/Texts/AuthTexts.h"

#include <QHash>

#include <functional>
#include <limits>

namespace Ostrel::App::Core::Auth {

using Texts::AuthTexts;

namespace {

// Shows the raw pattern when formatting yields no value, so the user still gets a text.
QString Format(const QString& pattern, qint64 value)
{
    return Localization::CompositeFormatValues(pattern, { QVariant::fromValue(value) }).value_or(pattern);
}

// Message is a function and not a stored string so that the text is fetched at each use; a stored
// string would stay as it was when the table was built. Its flag tells whether the call was a
// directory sign-in.
struct CodeRule {
    std::function<QString(const AuthResult&, bool)> Message;
    LoginOutcome Outcome;
};

// Error codes whose message and outcome do not depend on more than the result.
const QHash<QString, CodeRule>& CodeRules()
{
    using R = const AuthResult&;
    // Built on the first call and shared from then on; C++ makes the initialisation of a local
    // static thread-safe. A new code needs an entry here unless its status text will do.
    static const QHash<QString, CodeRule> rules {
        { QStringLiteral("locked_out"), { [](R, bool) { return AuthTexts::LockedOut(); }, LoginOutcome::Failed } },
        { QStringLiteral("not_allowed"), { [](R, bool) { return AuthTexts::NotAllowed(); }, LoginOutcome::Failed } },
        { QStringLiteral("rate_limited"),
          { [](R r, bool) { return LoginMessages::RateLimited(r.RetryAfter()); }, LoginOutcome::Failed } },
        { QStringLiteral("client_outdated"), { [](R, bool) { return AuthTexts::ClientOutdated(); }, LoginOutcome::Failed } },
        { QStringLiteral("sign_in_expired"), { [](R, bool) { return AuthTexts::SignInExpired(); }, LoginOutcome::Failed } },
        { QStringLiteral("password_required"),
          { [](R, bool) { return AuthTexts::SecurityKeyPasswordRequired(); }, LoginOutcome::Failed } },
        { QStringLiteral("validation_failed"),
          { [](R, bool) { return AuthTexts::ValidationFailed(); }, LoginOutcome::Failed } },
        { QStringLiteral("invalid_credentials"),
          { [](R, bool directory) {
               return directory ? AuthTexts::DirectoryInvalidCredentials() : AuthTexts::InvalidCredentials();
           },
            LoginOutcome::Failed } },
        { QStringLiteral("invalid_setup_token"),
          { [](R, bool) { return AuthTexts::InvalidSetupToken(); }, LoginOutcome::Failed } },
        { QStringLiteral("directory_clock_skew"),
          { [](R, bool) { return AuthTexts::DirectoryClockSkew(); }, LoginOutcome::Failed } },
        { QStringLiteral("directory_unavailable"),
          { [](R, bool) { return AuthTexts::DirectoryUnavailable(); }, LoginOutcome::Failed } },
        { QStringLiteral("directory_account_locked"),
          { [](R, bool) { return AuthTexts::DirectoryAccountLocked(); }, LoginOutcome::Failed } },
        { QStringLiteral("directory_attempts_limited"),
          { [](R, bool) { return AuthTexts::DirectoryAttemptsLimited(); }, LoginOutcome::Failed } },
        { QStringLiteral("directory_password_expired"),
          { [](R, bool) { return AuthTexts::DirectoryPasswordExpired(); }, LoginOutcome::Failed } },
        { QStringLiteral("directory_sign_in_required"),
          { [](R, bool) { return AuthTexts::DirectorySignInRequired(); }, LoginOutcome::Failed } },
        { QStringLiteral("directory_account_restricted"),
          { [](R, bool) { return AuthTexts::DirectoryAccountRestricted(); }, LoginOutcome::Failed } },
        { QStringLiteral("email_link_denied"),
          { [](R, bool) { return AuthTexts::EmailLinkDenied(); }, LoginOutcome::EmailLinkDenied } },
        { QStringLiteral("email_link_expired"),
          { [](R, bool) { return AuthTexts::EmailLinkExpired(); }, LoginOutcome::EmailLinkExpired } },
        { QStringLiteral("invalid_email_code"),
          { [](R, bool) { return AuthTexts::InvalidEmailCode(); }, LoginOutcome::InvalidEmailCode } },
        { QStringLiteral("invalid_security_key"),
          { [](R, bool) { return AuthTexts::InvalidSecurityKey(); }, LoginOutcome::InvalidSecurityKey } },
        { QStringLiteral("invalid_two_factor_code"),
          { [](R, bool) { return AuthTexts::InvalidTwoFactorCode(); }, LoginOutcome::InvalidTwoFactorCode } },
    };
    return rules;
}

// A method counts only if the data that goes with it arrived: the email step needs a link token,
// the security key step needs its challenge.
std::pair<std::optional<QString>, LoginOutcome> DescribeTwoFactor(const AuthResult& result)
{
    const QString method = result.TwoFactorMethod().value_or(QString());
    if (method == QLatin1String(AuthResult::MethodEmail)) {
        if (result.EmailLinkToken())
            return { std::nullopt, LoginOutcome::EmailLinkSent };
        // An absent link error compares unequal to the code, so it gives the general unavailable
        // text.
        const bool suspended = result.EmailLinkError() == QStringLiteral("email_sign_in_suspended");
        return { suspended ? AuthTexts::EmailSignInSuspended() : AuthTexts::EmailLinkUnavailable(),
                 LoginOutcome::EmailLinkUnavailable };
    }
    if (method == QLatin1String(AuthResult::MethodSecurityKey) && result.SecurityKey())
        return { std::nullopt, LoginOutcome::SecurityKeyRequired };
    // Also reached for a security key without a challenge and for an absent method.
    return { std::nullopt, LoginOutcome::TwoFactorRequired };
}

} // namespace

QString LoginMessages::ServerUnavailable()
{
    return AuthTexts::ServerUnavailable();
}

std::pair<std::optional<QString>, LoginOutcome> LoginMessages::Describe(const AuthResult& result, bool directory)
{
    if (result.Tokens())
        return { std::nullopt, LoginOutcome::SignedIn };
    if (!result.ErrorCode())
        return { DescribeStatus(result), LoginOutcome::Failed };
    const QString& code = *result.ErrorCode();
    if (code == QStringLiteral("two_factor_required"))
        return DescribeTwoFactor(result);
    if (code == QStringLiteral("email_link_pending"))
        return { std::nullopt, LoginOutcome::EmailLinkPending };
    if (code == QStringLiteral("two_factor_setup_required")) {
        if (result.TwoFactorSetupToken())
            return { std::nullopt, LoginOutcome::TwoFactorSetupInApp };
        return { AuthTexts::TwoFactorSetupRequired(), LoginOutcome::TwoFactorSetupRequired };
    }
    const auto& rules = CodeRules();
    auto rule = rules.constFind(code);
    if (rule == rules.constEnd())
        return { DescribeStatus(result), LoginOutcome::Failed };
    return { rule->Message(result, directory), rule->Outcome };
}

// A missing status is read as an unreachable server, which is kept apart from a server that
// answered with 500 or more.
QString LoginMessages::DescribeStatus(const AuthResult& result)
{
    if (!result.StatusCode())
        return AuthTexts::ServerUnreachable();
    const int status = *result.StatusCode();
    // Taken before the switch so that the whole range from 500 up, 503 for example, shares one
    // text.
    if (status >= 500)
        return AuthTexts::ServerUnavailable();
    switch (status) {
    case 400:
        return AuthTexts::ValidationFailed();
    case 401:
        return AuthTexts::InvalidCredentials();
    case 423:
        return AuthTexts::LockedOut();
    case 426:
        return AuthTexts::ClientOutdated();
    case 429:
        return RateLimited(result.RetryAfter());
    default:
        // Any other status, 404 for example, lands here and has its number put in the text.
        return Format(AuthTexts::UnexpectedResponse(), status);
    }
}

QString LoginMessages::RateLimited(std::optional<std::chrono::seconds> retryAfter)
{
    // Stays 0 for an absent, zero or negative delay, which then gets the text without a number.
    qint64 minutes = 0;
    if (retryAfter && retryAfter->count() > 0) {
        const qint64 seconds = retryAfter->count();
        // Rounds up, so the user is not told to come back too soon: 60 gives 1 + 0 = 1, and 61
        // gives 1 + 1 = 2. Testing the remainder, instead of adding 59 before the division, keeps
        // a very large delay from overflowing.
        minutes = seconds / 60 + (seconds % 60 != 0 ? 1 : 0);
        // Keeps the number shown within 32 bits, however long the delay.
        minutes = std::min<qint64>(minutes, std::numeric_limits<int32_t>::max());
    }
    // One minute takes the plain text too, so the numbered pattern gets 2 or more.
    if (minutes > 1)
        return Format(AuthTexts::RateLimitedMinutes(), minutes);
    return AuthTexts::RateLimited();
}

QString LoginMessages::Describe(Client::SecurityKeys::SecurityKeyStatus status)
{
    using KeyStatus = Client::SecurityKeys::SecurityKeyStatus;
    switch (status) {
    case KeyStatus::Cancelled:
        return AuthTexts::SecurityKeyCancelled();
    case KeyStatus::NotRecognized:
        return AuthTexts::SecurityKeyNotRecognized();
    case KeyStatus::NoDevice:
        return AuthTexts::SecurityKeyNoDevice();
    case KeyStatus::PinRequired:
        return AuthTexts::SecurityKeyPinRequired();
    case KeyStatus::PinInvalid:
        return AuthTexts::SecurityKeyPinInvalid();
    case KeyStatus::PinBlocked:
        return AuthTexts::SecurityKeyPinBlocked();
    case KeyStatus::PinNotSet:
        return AuthTexts::SecurityKeyPinNotSet();
    case KeyStatus::PinTooLong:
        return AuthTexts::SecurityKeyPinTooLong();
    case KeyStatus::UvInvalid:
        return AuthTexts::SecurityKeyUvInvalid();
    case KeyStatus::UvBlocked:
        return AuthTexts::SecurityKeyUvBlocked();
    case KeyStatus::ForeignRequest:
        return AuthTexts::SecurityKeyForeignRequest();
    // Catches each status without a case of its own, including values added to the enum later, so
    // no status goes without a text.
    default:
        return AuthTexts::SecurityKeyFailed();
    }
}

} // namespace Ostrel::App::Core::Auth
