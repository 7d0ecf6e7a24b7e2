/*
 * Builds the log-style text of the security-key records without their byte contents. Each record
 * goes through TextForm, with the status as its name and a nested signature or assertion as its
 * own text, or an empty string when absent.
 */
#include "SecurityKeyResult.h"

#include "contracts/Records/Record.h"

namespace Ostrel::Client::SecurityKeys {

using Contracts::Records::TextForm;

QString SecurityKeySignature::ToString() const
{
    // A present but empty user handle still prints as "Byte[]"; only an absent one prints as an
    // empty string.
    const QString bytes = QStringLiteral("Byte[]");
    return TextForm("SecurityKeySignature")
        .Raw(u"CredentialId", bytes)
        .Raw(u"AuthenticatorData", bytes)
        .Raw(u"Signature", bytes)
        .Raw(u"UserHandle", UserHandle ? bytes : QString())
        .Done();
}

QString SecurityKeyOutcome::ToString() const
{
    return TextForm("SecurityKeyOutcome")
        .Raw(u"Status", StatusName(Status))
        .Raw(u"Signature", Signature ? Signature->ToString() : QString())
        .Done();
}

QString SecurityKeyResult::ToString() const
{
    // Succeeded can be False beside a Succeeded status, when the assertion is missing.
    return TextForm("SecurityKeyResult")
        .Raw(u"Status", StatusName(Status))
        .Raw(u"Assertion", Assertion ? Assertion->ToString() : QString())
        .Raw(u"Succeeded", Succeeded() ? QStringLiteral("True") : QStringLiteral("False"))
        .Done();
}

} // namespace Ostrel::Client::SecurityKeys
