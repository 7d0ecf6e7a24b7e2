/*
 * Builds the outcome of a sign-in call and renders it as text. Each factory fills only the members
 * of its own case and leaves the rest empty, so callers tell the cases apart by which members are
 * set and by the error code. The ToString methods share small helpers: plain values are printed,
 * nested records use their own text form, and the link token, setup token and security key are
 * masked.
 */
#include "AuthResult.h"

namespace Ostrel::App::Core::Auth {

using namespace Contracts::App;

// The status is set to 200 whatever success status the server sent, so a 201 is reported as 200
// too.
AuthResult AuthResult::Success(TokenResponse tokens)
{
    AuthResult result;
    result.m_tokens = std::move(tokens);
    result.m_statusCode = 200;
    return result;
}

AuthResult AuthResult::Failure(std::optional<int> statusCode, std::optional<QString> errorCode,
                               std::optional<Duration> retryAfter)
{
    AuthResult result;
    result.m_statusCode = statusCode;
    result.m_errorCode = std::move(errorCode);
    result.m_retryAfter = retryAfter;
    return result;
}

// An empty status is the mark of this case; a failure built from a response carries its status.
AuthResult AuthResult::NoResponse()
{
    return Failure(std::nullopt, std::nullopt, std::nullopt);
}

AuthResult AuthResult::TwoFactorChallenge(int statusCode, std::optional<QString> method,
                                          std::optional<QString> emailLinkToken, std::optional<Duration> emailLinkExpiresIn,
                                          std::optional<QList<QString>> methods, std::optional<QString> emailLinkError,
                                          std::optional<SecurityKeyChallenge> securityKey)
{
    AuthResult result;
    result.m_statusCode = statusCode;
    result.m_errorCode = QStringLiteral("two_factor_required");
    // A given list wins even when it is empty; the single method is used only without a list. This
    // must run before the method is moved into its member below, or the list would receive a
    // moved-from string.
    if (methods)
        result.m_availableTwoFactorMethods = *methods;
    else if (method)
        result.m_availableTwoFactorMethods = { *method };
    result.m_twoFactorMethod = std::move(method);
    result.m_emailLinkToken = std::move(emailLinkToken);
    result.m_emailLinkExpiresIn = emailLinkExpiresIn;
    result.m_emailLinkError = std::move(emailLinkError);
    result.m_securityKey = std::move(securityKey);
    return result;
}

AuthResult AuthResult::TwoFactorSetup(int statusCode, std::optional<QString> setupToken)
{
    AuthResult result;
    result.m_statusCode = statusCode;
    result.m_errorCode = QStringLiteral("two_factor_setup_required");
    result.m_twoFactorSetupToken = std::move(setupToken);
    return result;
}

// Needs both the status and the code: a 401 with another code, or this code with a 400, is not
// enough.
bool AuthResult::IsInvalidGrant() const
{
    return m_statusCode == 401 && m_errorCode == QStringLiteral("invalid_grant");
}

// Here either sign is enough, so a 426 without a readable body counts.
bool AuthResult::IsClientOutdated() const
{
    return m_statusCode == 426 || m_errorCode == QStringLiteral("client_outdated");
}

bool AuthResult::CanUseTwoFactorMethod(const QString& method) const
{
    return m_availableTwoFactorMethods.contains(method);
}

// Days appear only when there are some: 90061 seconds is 1 day and 3661 seconds, giving
// 1.01:01:01, while 45 gives 00:00:45. The sign is written first and the rest computed from the
// positive value, so -90 gives -00:01:30.
QString DurationText(std::chrono::seconds value)
{
    qint64 total = value.count();
    QString text;
    if (total < 0) {
        text += u'-';
        total = -total;
    }
    const qint64 days = total / 86400;
    const qint64 rest = total % 86400;
    if (days > 0)
        text += QString::number(days) + u'.';
    text += QStringLiteral("%1:%2:%3")
                .arg(rest / 3600, 2, 10, QLatin1Char('0'))
                .arg(rest % 3600 / 60, 2, 10, QLatin1Char('0'))
                .arg(rest % 60, 2, 10, QLatin1Char('0'));
    return text;
}

namespace {

QString Text(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

QString Text(std::optional<std::chrono::seconds> value)
{
    return value ? DurationText(*value) : QString();
}

// Shows whether a value is present without showing the value, which keeps the text useful for
// logs.
template <class T>
QString Masked(const std::optional<T>& value)
{
    return value ? QStringLiteral("***") : QStringLiteral("null");
}

template <class T>
QString RecordText(const std::optional<T>& value)
{
    return value ? value->ToString() : QString();
}

} // namespace

// A new member that holds a secret belongs under Masked here; Text would print it in full.
QString AuthResult::ToString() const
{
    return QStringLiteral("AuthResult { Tokens = ") + RecordText(m_tokens)
        + QStringLiteral(", StatusCode = ") + (m_statusCode ? QString::number(*m_statusCode) : QString())
        + QStringLiteral(", ErrorCode = ") + Text(m_errorCode)
        + QStringLiteral(", RetryAfter = ") + Text(m_retryAfter)
        + QStringLiteral(", TwoFactorMethod = ") + Text(m_twoFactorMethod)
        + QStringLiteral(", AvailableTwoFactorMethods = [") + m_availableTwoFactorMethods.join(QStringLiteral(", "))
        + QStringLiteral("], EmailLinkToken = ") + Masked(m_emailLinkToken)
        + QStringLiteral(", EmailLinkExpiresIn = ") + Text(m_emailLinkExpiresIn)
        + QStringLiteral(", EmailLinkError = ") + Text(m_emailLinkError)
        + QStringLiteral(", SecurityKey = ") + Masked(m_securityKey)
        + QStringLiteral(", TwoFactorSetupToken = ") + Masked(m_twoFactorSetupToken) + QStringLiteral(" }");
}

QString SignInMethodResult::ToString() const
{
    return QStringLiteral("SignInMethodResult { Method = ") + RecordText(Method) + QStringLiteral(", Failure = ")
        + RecordText(Failure) + QStringLiteral(" }");
}

// Challenge is printed through its own ToString here, whereas AuthResult masks its security key
// entirely.
QString SecurityKeyChallengeResult::ToString() const
{
    return QStringLiteral("SecurityKeyChallengeResult { Challenge = ") + RecordText(Challenge)
        + QStringLiteral(", Failure = ") + RecordText(Failure) + QStringLiteral(" }");
}

QString TwoFactorSetupResult::ToString() const
{
    // The setup response's own text form is the masked one.
    return QStringLiteral("TwoFactorSetupResult { Key = ") + RecordText(Key) + QStringLiteral(", Failure = ")
        + RecordText(Failure) + QStringLiteral(" }");
}

} // namespace Ostrel::App::Core::Auth
