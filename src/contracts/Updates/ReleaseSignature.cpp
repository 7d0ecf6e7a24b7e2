/*
 * Checks a signed text against a list of EC public keys through OpenSSL. Verify decodes the
 * signature once, then imports each key in turn, re-encodes the signature as DER for that key's
 * size and checks the digest, stopping at the first success. The helpers report failure through an
 * empty result instead of throwing, so a key that cannot be used just leads on to the next.
 * ParseKeys produces a list in the form Verify takes.
 */
#include "ReleaseSignature.h"

#include "common/Errors.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace Ostrel::Contracts {

namespace {

// These deleters let unique_ptr free the OpenSSL objects on every early return.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct SigFree {
    void operator()(ECDSA_SIG* sig) const { ECDSA_SIG_free(sig); }
};
struct BnFree {
    void operator()(BIGNUM* number) const { BN_free(number); }
};

// Gives 0 to 63, or -1 for any other character. "=" gives -1 too, so padding passes only at the
// places DecodeBase64 skips.
int Base64Value(char16_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Standard alphabet, "=" padding to a multiple of four, nothing else.
std::optional<QByteArray> DecodeBase64(QStringView text)
{
    // Empty text passes this test and decodes to an empty array, so callers that need bytes must
    // check for that themselves.
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    if (text.endsWith(u"=="))
        padding = 2;
    else if (text.endsWith(u'='))
        padding = 1;
    QByteArray bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (qsizetype i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        // Only the last group may be short. For "QQ==" count is 2: the values 16 and 16 plus two
        // zero fillers make group 0x410000, and the single byte 0x41 is written.
        int count = last ? 4 - static_cast<int>(padding) : 4;
        uint32_t group = 0;
        for (int j = 0; j < 4; ++j) {
            int value = 0;
            if (j < count) {
                value = Base64Value(text[i + j].unicode());
                if (value < 0)
                    return std::nullopt;
            }
            group = (group << 6) | static_cast<uint32_t>(value);
        }
        bytes.append(static_cast<char>(group >> 16));
        if (count > 2)
            bytes.append(static_cast<char>((group >> 8) & 0xFF));
        if (count > 3)
            bytes.append(static_cast<char>(group & 0xFF));
    }
    return bytes;
}

std::unique_ptr<EVP_PKEY, PkeyFree> ImportEcKey(const QString& keyText)
{
    auto der = DecodeBase64(keyText);
    if (!der || der->isEmpty())
        return nullptr;
    const auto* cursor = reinterpret_cast<const unsigned char*>(der->constData());
    std::unique_ptr<EVP_PKEY, PkeyFree> key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der->size())));
    // d2i_PUBKEY moves the cursor past what it parsed. Unless it stops exactly at the end, bytes
    // follow the key and the text is rejected.
    if (!key || cursor != reinterpret_cast<const unsigned char*>(der->constData()) + der->size())
        return nullptr;
    // The r and s layout that ToDer expects exists only for EC signatures, so an RSA key, for
    // example, is skipped here.
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC)
        return nullptr;
    return key;
}

// The P1363 form is r || s at the field size; OpenSSL verifies DER.
std::optional<QByteArray> ToDer(const QByteArray& p1363, int fieldBytes)
{
    if (fieldBytes <= 0 || p1363.size() != 2 * fieldBytes)
        return std::nullopt;
    const auto* raw = reinterpret_cast<const unsigned char*>(p1363.constData());
    std::unique_ptr<BIGNUM, BnFree> r(BN_bin2bn(raw, fieldBytes, nullptr));
    std::unique_ptr<BIGNUM, BnFree> s(BN_bin2bn(raw + fieldBytes, fieldBytes, nullptr));
    std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
    // On success set0 takes ownership of both numbers, so they are released from their pointers
    // only afterwards. Releasing earlier would leak them on failure; not releasing would free them
    // twice.
    if (!r || !s || !sig || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1)
        return std::nullopt;
    r.release();
    s.release();
    // The first call only measures. The second writes and advances its pointer, which is why it
    // gets the copy "out".
    int length = i2d_ECDSA_SIG(sig.get(), nullptr);
    if (length <= 0)
        return std::nullopt;
    QByteArray der(length, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    if (i2d_ECDSA_SIG(sig.get(), &out) != length)
        return std::nullopt;
    return der;
}

bool VerifyWith(EVP_PKEY* key, const QByteArray& message, const QByteArray& signature)
{
    // Rounds bits up to whole bytes: a 256-bit key gives 32 and a 521-bit key 66, so the signature
    // must be 64 or 132 bytes long.
    int fieldBytes = (EVP_PKEY_get_bits(key) + 7) / 8;
    auto der = ToDer(signature, fieldBytes);
    if (!der)
        return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1)
        return false;
    // Only 1 means verified; a mismatch and an internal error give other values, so the result
    // must not be tested as a plain truth value.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(der->constData()),
                            static_cast<size_t>(der->size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            static_cast<size_t>(message.size()))
        == 1;
}

} // namespace

bool ReleaseSignature::Verify(const std::optional<QString>& payload, const std::optional<QString>& signature,
                              const std::optional<QStringList>& trustedPublicKeys)
{
    // Absent arguments are reported before the signature is looked at, so a missing signature
    // cannot hide a caller's mistake.
    if (!payload)
        throw ArgumentError(QStringLiteral("payload"));
    if (!trustedPublicKeys)
        throw ArgumentError(QStringLiteral("trustedPublicKeys"));
    if (!signature || signature->isEmpty())
        return false;
    auto signatureBytes = DecodeBase64(*signature);
    if (!signatureBytes)
        return false;
    QByteArray message = payload->toUtf8();
    for (const QString& keyText : *trustedPublicKeys) {
        auto key = ImportEcKey(keyText);
        if (key && VerifyWith(key.get(), message, *signatureBytes))
            return true;
    }
    return false;
}

QStringList ReleaseSignature::ParseKeys(const std::optional<QString>& text)
{
    QStringList keys;
    if (!text)
        return keys;
    for (QStringView line : QStringView(*text).split(u'\n')) {
        // Trimming also removes the carriage return of CRLF text, and lets an indented "#" line
        // count as a comment.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        keys.append(line.toString());
    }
    return keys;
}

} // namespace Ostrel::Contracts
