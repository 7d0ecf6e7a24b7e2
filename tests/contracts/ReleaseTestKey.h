#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

struct evp_pkey_st;

namespace OstrelTest {

// A throw-away EC key pair made for one test run, and the signatures a release
// tool would make with it.
class ReleaseTestKey {
public:
    explicit ReleaseTestKey(const char* curve = "P-256");
    ~ReleaseTestKey();

    // Base64 of the DER SubjectPublicKeyInfo, as a key list holds it.
    QString PublicKey() const;
    QByteArray PrivateKeyPem() const;

    // ECDSA over SHA-256 of the UTF-8 text: r || s at the field size, Base64.
    QString Sign(const QString& payload) const;
    QByteArray SignRaw(const QString& payload) const;
    // The same signature in ASN.1 DER, Base64.
    QString SignDer(const QString& payload) const;

private:
    QByteArray SignDerBytes(const QString& payload) const;

    struct Free {
        void operator()(evp_pkey_st* key) const;
    };
    std::unique_ptr<evp_pkey_st, Free> m_key;
};

} // namespace OstrelTest
