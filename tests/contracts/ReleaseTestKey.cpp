/*
 * Generates an EC key pair with OpenSSL, exports both halves and signs text with it. Signatures
 * start in SignDerBytes as ASN.1 DER; SignDer just encodes that, while SignRaw unpacks it into
 * fixed-width r and s for Sign to encode. The key is held from construction to destruction, and
 * the methods leave it unchanged.
 */
#include "ReleaseTestKey.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace OstrelTest {

void ReleaseTestKey::Free::operator()(evp_pkey_st* key) const
{
    EVP_PKEY_free(key);
}

ReleaseTestKey::ReleaseTestKey(const char* curve)
    : m_key(EVP_EC_gen(curve))
{
    if (!m_key)
        throw std::runtime_error("EC key generation failed");
}

ReleaseTestKey::~ReleaseTestKey() = default;

QString ReleaseTestKey::PublicKey() const
{
    // Given no buffer, i2d_PUBKEY just returns the length, which sizes der for the second call.
    int length = i2d_PUBKEY(m_key.get(), nullptr);
    QByteArray der(length, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    i2d_PUBKEY(m_key.get(), &out);
    return QString::fromLatin1(der.toBase64());
}

QByteArray ReleaseTestKey::PrivateKeyPem() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, m_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    // The data pointer leads into the BIO's own memory, so the bytes are copied before BIO_free.
    QByteArray pem(data, static_cast<qsizetype>(length));
    BIO_free(bio);
    return pem;
}

QByteArray ReleaseTestKey::SignDerBytes(const QString& payload) const
{
    QByteArray message = payload.toUtf8();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    size_t length = 0;
    EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, m_key.get());
    EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char*>(message.constData()),
                   static_cast<size_t>(message.size()));
    QByteArray der(static_cast<qsizetype>(length), Qt::Uninitialized);
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(der.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.constData()), static_cast<size_t>(message.size()));
    EVP_MD_CTX_free(context);
    // The first EVP_DigestSign call gives an upper bound and the second the real size, as a DER
    // integer drops the leading zero bytes of r or s.
    der.truncate(static_cast<qsizetype>(length));
    return der;
}

QByteArray ReleaseTestKey::SignRaw(const QString& payload) const
{
    QByteArray der = SignDerBytes(payload);
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size()));
    // Rounds up to whole bytes: 256 bits give 32 and a raw signature of 64 bytes, 521 bits give 66
    // and 132.
    int field = (EVP_PKEY_get_bits(m_key.get()) + 7) / 8;
    QByteArray raw(2 * field, '\0');
    // Left padding keeps s at a fixed offset even when r is short.
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(raw.data()), field);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(raw.data()) + field, field);
    ECDSA_SIG_free(sig);
    return raw;
}

QString ReleaseTestKey::Sign(const QString& payload) const
{
    return QString::fromLatin1(SignRaw(payload).toBase64());
}

QString ReleaseTestKey::SignDer(const QString& payload) const
{
    return QString::fromLatin1(SignDerBytes(payload).toBase64());
}

} // namespace OstrelTest
