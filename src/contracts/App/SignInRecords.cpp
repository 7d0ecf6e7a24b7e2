/*
 * Writes text forms that hide sign-in secrets and checks whether a text has the shape of a token.
 */
#include "SignInRecords.h"

#include <algorithm>

namespace Ostrel::Contracts::App {

QString SecurityKeyAssertion::ToString() const
{
    // Fixed text that never reads the members, so it shows *** even for an empty assertion.
    return QStringLiteral("SecurityKeyAssertion { CeremonyId = ***, Credential = *** }");
}

// The password never shows, not even masked; second-step values only say
// whether they are there.
QString LoginRequest::ToString() const
{
    return Records::TextForm(TypeName)
        .Add(u"Email", Email)
        .Add(u"DeviceName", DeviceName)
        .Add(u"RememberMe", RememberMe)
        .Add(u"TwoFactorMethod", TwoFactorMethod)
        .Add(u"SupportsEmailCode", SupportsEmailCode)
        .Add(u"SupportsSecurityKey", SupportsSecurityKey)
        .MaskedIfSet(u"TwoFactorCode", TwoFactorCode)
        .MaskedIfSet(u"RecoveryCode", RecoveryCode)
        .MaskedIfSet(u"SecurityKey", SecurityKey)
        .Done();
}

bool TokenResponse::IsWellFormedToken(const QString& text)
{
    // The empty test is needed because all_of is true for an empty range. A length of 512 passes
    // and 513 fails.
    if (text.isEmpty() || text.size() > MaxTokenLength)
        return false;
    // The range runs from '!' to '~', which shuts out space (0x20), DEL (0x7F), control characters
    // and everything beyond ASCII.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x21 && c.unicode() <= 0x7E; });
}

} // namespace Ostrel::Contracts::App
