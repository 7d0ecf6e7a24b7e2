#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/types.h>

namespace OstrelTest {

// A software security key for tests: one ES256 credential whose private key
// is fixed here (the development server's demo security-key technician holds
// its public half), signing as an authenticator does. Test data only: a key
// whose private half is published protects nothing.
class ScriptedSecurityKey {
public:
    static const QByteArray CredentialId;

    ScriptedSecurityKey();
    ~ScriptedSecurityKey();
    ScriptedSecurityKey(const ScriptedSecurityKey&) = delete;
    ScriptedSecurityKey& operator=(const ScriptedSecurityKey&) = delete;

    // SubjectPublicKeyInfo DER of the key.
    QByteArray PublicKey() const;

    struct Signature {
        QByteArray AuthenticatorData;
        QByteArray Signature; // DER ECDSA
    };
    // Authenticator data for the relying party (its SHA-256, Flags, then
    // Counter after adding one to it) and the signature over that data and
    // the SHA-256 of the client data.
    Signature Sign(const QString& rpId, const QByteArray& clientData);

    quint32 Counter = 0; // the counter of the last signature
    quint8 Flags = 0x01; // user present

private:
    EVP_PKEY* m_key = nullptr;
};

} // namespace OstrelTest
