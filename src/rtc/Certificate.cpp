/*
 * Builds a P-256 key and a short-lived certificate signed with that key, then stores its SHA-256
 * fingerprint. Generate returns null when a checked step fails, and the same digest routine also
 * serves other certificates and algorithms.
 */
#include "Certificate.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

namespace Ostrel::Rtc {

std::shared_ptr<Certificate> Certificate::Generate()
{
    // Owns the key and certificate from the start, so an early return frees whatever was made so
    // far through the destructor.
    std::shared_ptr<Certificate> result(new Certificate());
    result->m_key = EVP_EC_gen("P-256");
    if (!result->m_key)
        return nullptr;
    X509* certificate = X509_new();
    result->m_certificate = certificate;
    if (!certificate)
        return nullptr;

    unsigned char serial[8];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return nullptr;
    // Clears the top bit so the DER integer stays positive without an extra zero byte: 0xF3
    // becomes 0x73.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool serialSet = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
    BN_free(number);
    if (!serialSet)
        return nullptr;

    // X.509 versions count from zero, so 2 means v3.
    X509_set_version(certificate, 2);
    // Starting a day back keeps the certificate valid for a peer whose clock runs behind.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600 * 24);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600 * 24 * 30);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("WebRTC"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    // Signing comes last because the signature covers the fields set above.
    if (!X509_set_pubkey(certificate, result->m_key) || !X509_sign(certificate, result->m_key, EVP_sha256()))
        return nullptr;

    result->m_fingerprint = FingerprintOf(certificate, "sha-256");
    return result->m_fingerprint.empty() ? nullptr : result;
}

Certificate::~Certificate()
{
    X509_free(m_certificate);
    EVP_PKEY_free(m_key);
}

std::string Certificate::FingerprintOf(X509* certificate, const std::string& algorithm)
{
    const EVP_MD* digest = algorithm == "sha-256" ? EVP_sha256()
                           : algorithm == "sha-384" ? EVP_sha384()
                           : algorithm == "sha-512" ? EVP_sha512()
                           : algorithm == "sha-1"   ? EVP_sha1()
                                                    : nullptr;
    if (!digest || !certificate)
        return {};
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!X509_digest(certificate, digest, bytes, &length))
        return {};
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        if (i)
            text += ':';
        // High nibble first: 0x4F gives "4F".
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 15];
    }
    return text;
}

}
