/*
 * Checks P-256 keys and ES256 signatures with OpenSSL, hashes with Qt, and converts bytes to and
 * from unpadded base64url. IsEs256PublicKey and VerifyEs256 both go through ReadEs256, so a key
 * accepted by the first passes the same test again in the second. Nothing is kept between calls:
 * the key is parsed from its DER bytes each time.
 */
#include "WebAuthn.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include <QCryptographicHash>

#include <memory>

namespace DevServer {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Key ReadEs256(const QByteArray& spki)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(spki.constData());
    // d2i_PUBKEY moves the pointer past what it parsed; the comparison below relies on that to
    // refuse trailing bytes.
    Key key(d2i_PUBKEY(nullptr, &bytes, spki.size()), &EVP_PKEY_free);
    // The whole input must be the key, and the key a P-256 one.
    if (!key || bytes != reinterpret_cast<const unsigned char*>(spki.constData()) + spki.size()
        || !EVP_PKEY_is_a(key.get(), "EC"))
        return Key(nullptr, &EVP_PKEY_free);
    char curve[64] = {};
    size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key.get(), "group", curve, sizeof curve, &length) != 1
        || QByteArray(curve) != QByteArray(SN_X9_62_prime256v1))
        return Key(nullptr, &EVP_PKEY_free);
    return key;
}

} // namespace

QString Base64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> FromBase64Url(const QString& text)
{
    // Padding fails here too, and what passes is ASCII, so toLatin1 below loses nothing. An empty
    // text passes and decodes to empty bytes, not to none.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_'))
            return std::nullopt;
    }
    // Four characters hold three bytes. "QUI" (remainder 3) decodes to "AB", but a remainder of 1
    // leaves 6 bits, less than a byte.
    if (text.size() % 4 == 1)
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(),
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return result.decoded;
}

bool IsEs256PublicKey(const QByteArray& spki)
{
    return ReadEs256(spki) != nullptr;
}

bool VerifyEs256(const QByteArray& spki, const QByteArray& message, const QByteArray& signature)
{
    const Key key = ReadEs256(spki);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The comparison with 1 matters: OpenSSL reports some errors as negative numbers, which would
    // count as true.
    return context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1
        && EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()), signature.size(),
               reinterpret_cast<const unsigned char*>(message.constData()), message.size())
        == 1;
}

QByteArray Sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace DevServer
