#pragma once

#include "DevServerFixture.h"

#include "support/ScriptedSecurityKey.h"

namespace DevServerTests {

// What the sign-in client sends back for a ceremony, written from the wire
// the console uses: its client data and credential JSON. Each member left as
// it is gives the right answer; a test changes one to make a wrong one.
struct KeyAnswer {
    QString Type = QStringLiteral("webauthn.get");
    std::optional<QString> Challenge;  // none: the ceremony's
    std::optional<QString> Origin;     // none: the ceremony's
    std::optional<QString> RpId;       // none: the ceremony's
    std::optional<QByteArray> CredentialId; // none: the scripted key's
    bool SignOtherData = false;        // a signature over other client data

    // The assertion {ceremonyId, credential} for the challenge {ceremonyId, optionsJson, origin}.
    Json For(const Json& challenge, OstrelTest::ScriptedSecurityKey& key) const;
};

QString B64Url(const QByteArray& bytes);

} // namespace DevServerTests
