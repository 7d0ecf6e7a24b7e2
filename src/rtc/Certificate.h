#pragma once

#include <memory>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace Ostrel::Rtc {

// A fresh self-signed ECDSA P-256 certificate for one peer connection.
class Certificate
{
public:
    static std::shared_ptr<Certificate> Generate();
    ~Certificate();

    X509* X509Certificate() const { return m_certificate; }
    EVP_PKEY* Key() const { return m_key; }
    // SHA-256 over the DER form, upper-case hex pairs joined by ':'.
    const std::string& Fingerprint() const { return m_fingerprint; }

    // The fingerprint of certificate with the named digest ("sha-256",
    // "sha-384", "sha-512", "sha-1"); empty for an unknown digest.
    static std::string FingerprintOf(X509* certificate, const std::string& algorithm);

    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;

private:
    Certificate() = default;

    X509* m_certificate = nullptr;
    EVP_PKEY* m_key = nullptr;
    std::string m_fingerprint;
};

}
