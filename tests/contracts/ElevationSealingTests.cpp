/*
 * Seals elevation credentials to an RSA public key and opens them again the way the receiving
 * agent would. The sealed string is base64 of a JSON object with four members: the wrapped AES
 * key, the nonce, the ciphertext and the tag. Open unwraps the key with the private half held by
 * Agent and returns the decrypted JSON, which the tests compare byte for byte. The rest checks
 * that sealing is randomised and that bad arguments and bad keys fail with different exceptions.
 */
#include "common/Errors.h"
#include "contracts/Crypto/CryptographicError.h"
#include "contracts/Crypto/OpenSsl.h"
#include "contracts/Elevation/ElevationSealing.h"
#include "contracts/Json/JsonRead.h"

#include <gtest/gtest.h>

#include <openssl/ec.h>
#include <openssl/rsa.h>

using namespace Ostrel;
using namespace Ostrel::Contracts;
using Ostrel::Contracts::Elevation::ElevationSealing;

namespace {

// The order of the fields matters: members are initialised as declared, and PublicKey is exported
// from Key.
struct AgentKey {
    Crypto::PkeyPtr Key{ EVP_RSA_gen(2048) };
    QString PublicKey = QString::fromLatin1(Crypto::ExportPublicKey(Key.get()).toBase64());
};

const AgentKey& Agent()
{
    // Made on first use and then shared, because RSA key generation is slow and Open must hold the
    // private half of the key that the tests seal to.
    static const AgentKey key;
    return key;
}

QByteArray Member(const Json::json& envelope, const char* name)
{
    auto text = Json::AsString(Json::Member(envelope, name));
    // Without text the result is empty, which the length checks in Open then refuse for the nonce
    // and the tag.
    return text ? QByteArray::fromBase64(text->toLatin1()) : QByteArray();
}

// What the agent does: read the envelope, unwrap the key, open the blob.
std::optional<QByteArray> Open(const QString& sealed, QByteArray* wrappedKey = nullptr)
{
    auto envelopeBytes = QByteArray::fromBase64(sealed.toLatin1());
    auto envelope = Json::Parse(envelopeBytes);
    // The count makes an additional member an error, not just a missing one.
    if (!envelope || !envelope->is_object() || envelope->size() != 4)
        return std::nullopt;
    QByteArray k = Member(*envelope, "k"), n = Member(*envelope, "n"), c = Member(*envelope, "c"), t = Member(*envelope, "t");
    if (wrappedKey)
        *wrappedKey = k;
    if (n.size() != 12 || t.size() != 16)
        return std::nullopt;

    Crypto::PkeyCtxPtr rsa(EVP_PKEY_CTX_new(Agent().Key.get(), nullptr));
    // Only 32 bytes are expected, but OpenSSL wants room for a whole RSA block, 256 bytes for a
    // 2048-bit key.
    unsigned char key[256];
    size_t keySize = sizeof key;
    // Both the OAEP hash and the MGF1 hash are set to SHA-256. OpenSSL's default is SHA-1, and
    // with either one different from the sealing side the unwrapping fails.
    if (EVP_PKEY_decrypt_init(rsa.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(rsa.get(), RSA_PKCS1_OAEP_PADDING) != 1
        || EVP_PKEY_CTX_set_rsa_oaep_md(rsa.get(), EVP_sha256()) != 1 || EVP_PKEY_CTX_set_rsa_mgf1_md(rsa.get(), EVP_sha256()) != 1
        || EVP_PKEY_decrypt(rsa.get(), key, &keySize, reinterpret_cast<const unsigned char*>(k.constData()), k.size()) != 1
        || keySize != 32)
        return std::nullopt;

    Crypto::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    QByteArray plain(c.size() + 16, '\0');
    int written = 0, total = 0;
    // No associated data is fed in here, so the tag covers the ciphertext alone.
    EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, reinterpret_cast<const unsigned char*>(n.constData()));
    EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                      reinterpret_cast<const unsigned char*>(c.constData()), c.size());
    total = written;
    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, t.data());
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + total, &written) != 1)
        return std::nullopt;
    return plain.left(total + written);
}

} // namespace

TEST(ElevationSealing, AgentOpensTheCredentials)
{
    struct Case {
        QString user;
        QString domain;
        QString password;
        const char* blob;
    } cases[] = {
        { "admin", "CORP", QString::fromUtf8("pässwörd"), R"({"u":"admin","d":"CORP","p":"p\u00E4ssw\u00F6rd"})" },
        { "admin", QString(), "x", R"({"u":"admin","p":"x"})" },
        { "admin", "", "x", R"({"u":"admin","p":"x"})" },
        { "a\"<b>", "d", "", R"({"u":"a\u0022\u003Cb\u003E","d":"d","p":""})" },
    };
    for (const Case& c : cases) {
        QByteArray wrapped;
        QString sealed = ElevationSealing::Seal(Agent().PublicKey, c.user, c.domain, c.password);
        auto blob = Open(sealed, &wrapped);
        ASSERT_TRUE(blob) << c.blob;
        EXPECT_EQ(blob->toStdString(), std::string(c.blob));
        // The wrapped key is as long as the RSA modulus, 2048 / 8 = 256 bytes.
        EXPECT_EQ(wrapped.size(), 256);
    }
}

TEST(ElevationSealing, FreshKeyAndNonceEachTime)
{
    QString a = ElevationSealing::Seal(Agent().PublicKey, "admin", {}, u"same");
    QString b = ElevationSealing::Seal(Agent().PublicKey, "admin", {}, u"same");
    EXPECT_NE(a, b);
    EXPECT_EQ(Open(a), Open(b));
}

TEST(ElevationSealing, RefusedInputs)
{
    // Null and empty are treated alike for the key and the user, and the error names the
    // parameter.
    struct ArgumentCase {
        QString publicKey;
        QString user;
        const char* parameter;
    } arguments[] = {
        { QString(), "admin", "publicKey" },
        { "", "admin", "publicKey" },
        { Agent().PublicKey, QString(), "user" },
        { Agent().PublicKey, "", "user" },
    };
    for (const ArgumentCase& c : arguments) {
        try {
            ElevationSealing::Seal(c.publicKey, c.user, {}, u"pw");
            ADD_FAILURE() << c.parameter;
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.Parameter(), QString::fromLatin1(c.parameter));
        }
    }

    Crypto::PkeyPtr ec(EVP_EC_gen("P-256"));
    // The keys fail at successive stages: characters outside the base64 alphabet, valid base64
    // that holds no key, and a valid key that is not RSA.
    const QString badKeys[] = {
        QStringLiteral("not*base64!"),
        QString::fromLatin1(QByteArray("not a key").toBase64()),
        QString::fromLatin1(Crypto::ExportPublicKey(ec.get()).toBase64()),
    };
    for (const QString& key : badKeys)
        EXPECT_THROW(ElevationSealing::Seal(key, "admin", {}, u"pw"), Crypto::CryptographicError) << qPrintable(key);
}
