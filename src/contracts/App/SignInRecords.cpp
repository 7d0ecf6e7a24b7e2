#include "SignInRecords.h"

namespace Ostrel::Contracts::App {

QString SecurityKeyAssertion::ToString() const
{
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

} // namespace Ostrel::Contracts::App
