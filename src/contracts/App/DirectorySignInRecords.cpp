#include "DirectorySignInRecords.h"

namespace Ostrel::Contracts::App {

// Envelopes show as their count; codes and the security key only say whether
// they are there.
QString DirectoryLoginRequest::ToString() const
{
    return Records::TextForm(TypeName)
        .Add(u"ChallengeId", ChallengeId)
        .Raw(u"Envelopes", Envelopes ? QString::number(Envelopes->size()) : QString())
        .Add(u"DeviceName", DeviceName)
        .Add(u"RememberMe", RememberMe)
        .Add(u"SupportsSecurityKey", SupportsSecurityKey)
        .MaskedIfSet(u"TwoFactorCode", TwoFactorCode)
        .MaskedIfSet(u"RecoveryCode", RecoveryCode)
        .MaskedIfSet(u"SecurityKey", SecurityKey)
        .Done();
}

QString TwoFactorSetupResponse::ToString() const
{
    return QStringLiteral("TwoFactorSetupResponse { *** }");
}

} // namespace Ostrel::Contracts::App
