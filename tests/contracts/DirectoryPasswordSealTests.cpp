/*
 * Seals passwords to a fresh P-256 key and opens the result with a separately written receiver, so
 * an error in the sealing code is not mirrored when opening. A sealed value carries an ephemeral
 * public key, an IV and a ciphertext that ends in its tag. Open turns these into eight bytes of
 * issue time followed by the UTF-8 password, and needs the same connector id, challenge id and
 * nonce that Seal was given. The other tests cover fresh randomness, the byte limit, refused
 * arguments and keys, and the layout of the bound data.
 */
#include "common/Errors.h"
#include "contracts/Connector/DirectoryPasswordSeal.h"
#include "contracts/Crypto/CryptographicError.h"
#include "contracts/Crypto/OpenSsl.h"

#include <gtest/gtest.h>

#include <openssl/ec.h>
#include <openssl/kdf.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

using namespace Ostrel;
using namespace Ostrel::Contracts;
using namespace Ostrel::Contracts::Connector;

namespace {

const QUuid ConnectorId(QStringLiteral("00112233-4455-6677-8899-aabbccddeeff"));
const QByteArray Nonce = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10");
// The 900 ms tell rounding down from rounding to nearest: the expected prefix holds 12:00:00, and
// a rounded value would be one second higher.
const QDateTime IssuedAt(QDate(2026, 5, 4), QTime(12, 0, 0, 900), Qt::UTC);

Crypto::PkeyPtr GenerateConnectorKey()
{
    return Crypto::PkeyPtr(EVP_EC_gen("P-256"));
}

// What a connector does: ECDH with the ephemeral key, HKDF (through the
// older EVP_PKEY interface, independent of the sealing code), AES-GCM open.
std::optional<QByteArray> Open(EVP_PKEY* connectorKey, const SealedDirectoryPassword& sealed, const QUuid& connectorId,
                               const QString& challengeId, const QByteArray& nonce)
{
    QByteArray ephemeralDer = QByteArray::fromBase64(sealed.EphemeralKey.toLatin1());
    Crypto::PkeyPtr ephemeral = Crypto::ImportPublicKey(ephemeralDer);
    Crypto::PkeyCtxPtr dh(EVP_PKEY_CTX_new(connectorKey, nullptr));
    // On input this is the room in the buffer, on output the length written. A P-256 shared secret
    // is the 32-byte x coordinate, so another length means another curve.
    size_t secretSize = 32;
    unsigned char secret[32];
    if (EVP_PKEY_derive_init(dh.get()) != 1 || EVP_PKEY_derive_set_peer(dh.get(), ephemeral.get()) != 1
        || EVP_PKEY_derive(dh.get(), secret, &secretSize) != 1 || secretSize != 32)
        return std::nullopt;

    // The same bytes serve twice, as HKDF info and as GCM associated data. A different connector
    // or challenge therefore changes the derived key as well as the tag check.
    QByteArray info = QByteArray(DirectoryPasswordSeal::ContextLabel) + connectorId.toRfc4122() + challengeId.toUtf8();
    Crypto::PkeyCtxPtr kdf(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    unsigned char key[32];
    // HKDF produces as many bytes as this asks for, here the 32 of an AES-256 key. An empty nonce,
    // as in one case below, gives a zero-length salt, which HKDF treats like a block of zeros.
    size_t keySize = 32;
    if (EVP_PKEY_derive_init(kdf.get()) != 1 || EVP_PKEY_CTX_set_hkdf_md(kdf.get(), EVP_sha256()) != 1
        || EVP_PKEY_CTX_set1_hkdf_salt(kdf.get(), reinterpret_cast<const unsigned char*>(nonce.constData()), nonce.size()) != 1
        || EVP_PKEY_CTX_set1_hkdf_key(kdf.get(), secret, 32) != 1
        || EVP_PKEY_CTX_add1_hkdf_info(kdf.get(), reinterpret_cast<const unsigned char*>(info.constData()), info.size()) != 1
        || EVP_PKEY_derive(kdf.get(), key, &keySize) != 1)
        return std::nullopt;

    QByteArray iv = QByteArray::fromBase64(sealed.Iv.toLatin1());
    QByteArray all = QByteArray::fromBase64(sealed.Ciphertext.toLatin1());
    // GCM's tag is the last 16 bytes, so anything shorter cannot be split. Exactly 16 would be an
    // empty ciphertext.
    if (iv.size() != 12 || all.size() < 16)
        return std::nullopt;
    QByteArray cipher = all.left(all.size() - 16);
    QByteArray tag = all.right(16);
    Crypto::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    QByteArray plain(cipher.size() + 16, '\0');
    int n = 0, total = 0;
    EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, reinterpret_cast<const unsigned char*>(iv.constData()));
    // A null output buffer marks this input as associated data. It has to go in before the
    // ciphertext, or the tag will not match.
    EVP_DecryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(info.constData()), info.size());
    EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &n,
                      reinterpret_cast<const unsigned char*>(cipher.constData()), cipher.size());
    total = n;
    // The tag must be set before the final call, which is where it is compared. GCM adds no
    // padding, so that call writes no further bytes and the plaintext is as long as the
    // ciphertext.
    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data());
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + total, &n) != 1)
        return std::nullopt;
    return plain.left(total + n);
}

// Eight bytes, most significant first: the shift runs from 56 down to 0, so 1 becomes
// 0000000000000001. The cast to unsigned keeps the two's complement bits, so -1 becomes
// ffffffffffffffff.
QByteArray Seconds(int64_t value)
{
    QByteArray bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>((static_cast<uint64_t>(value) >> (56 - 8 * i)) & 0xff);
    return bytes;
}

} // namespace

TEST(DirectoryPasswordSeal, ConnectorOpensWhatWasSealed)
{
    auto connector = GenerateConnectorKey();
    QByteArray spki = Crypto::ExportPublicKey(connector.get());
    struct Case {
        QString password;
        // The last case has an offset of one hour: midnight on 1 January 2026 at +01:00 is 23:00
        // UTC the day before, so the prefix must come from the instant and not from the local
        // clock reading.
        QDateTime issuedAt;
        QByteArray nonce;
        QByteArray expectedPrefix;
    } cases[] = {
        { QString::fromUtf8("pässwörd 🔑"), IssuedAt, Nonce, Seconds(IssuedAt.toSecsSinceEpoch()) },
        { QStringLiteral(""), QDateTime(QDate(1970, 1, 1), QTime(0, 0, 1), Qt::UTC), Nonce, QByteArray::fromHex("0000000000000001") },
        // Before 1970 the seconds round down and go negative.
        { QStringLiteral("x"), QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 500), Qt::UTC), QByteArray(),
          QByteArray::fromHex("ffffffffffffffff") },
        { QStringLiteral("x"), QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::OffsetFromUTC, 3600), Nonce,
          Seconds(QDateTime(QDate(2025, 12, 31), QTime(23, 0), Qt::UTC).toSecsSinceEpoch()) },
    };
    for (const Case& c : cases) {
        SealedDirectoryPassword sealed = DirectoryPasswordSeal::Seal(c.password, spki, ConnectorId, "challenge-7", c.nonce, c.issuedAt);
        // An uncompressed P-256 public key takes 91 bytes in DER, which is 31 base64 groups or 124
        // characters. The 12-byte IV likewise gives 16.
        EXPECT_EQ(sealed.EphemeralKey.size(), 124);
        EXPECT_EQ(sealed.Iv.size(), 16);
        // Time, password and tag add up without padding. The first password has 15 UTF-8 bytes, so
        // its ciphertext is 8 + 15 + 16 = 39 bytes.
        EXPECT_EQ(QByteArray::fromBase64(sealed.Ciphertext.toLatin1()).size(), 8 + c.password.toUtf8().size() + 16);
        auto opened = Open(connector.get(), sealed, ConnectorId, "challenge-7", c.nonce);
        ASSERT_TRUE(opened) << qPrintable(c.password);
        EXPECT_EQ(opened->left(8).toHex(), c.expectedPrefix.toHex());
        EXPECT_EQ(opened->mid(8), c.password.toUtf8());
        // The seal is bound to the connector and to the challenge.
        EXPECT_FALSE(Open(connector.get(), sealed, QUuid::createUuid(), "challenge-7", c.nonce));
        EXPECT_FALSE(Open(connector.get(), sealed, ConnectorId, "challenge-8", c.nonce));
    }
}

TEST(DirectoryPasswordSeal, FreshKeyAndNonceEachTime)
{
    auto connector = GenerateConnectorKey();
    QByteArray spki = Crypto::ExportPublicKey(connector.get());
    // Both calls get identical arguments, the nonce included, so a difference can come only from
    // values that Seal draws itself.
    auto a = DirectoryPasswordSeal::Seal("same", spki, ConnectorId, "c", Nonce, IssuedAt);
    auto b = DirectoryPasswordSeal::Seal("same", spki, ConnectorId, "c", Nonce, IssuedAt);
    EXPECT_NE(a.EphemeralKey, b.EphemeralKey);
    EXPECT_NE(a.Iv, b.Iv);
    EXPECT_NE(a.Ciphertext, b.Ciphertext);
    EXPECT_EQ(a.ToString(), QStringLiteral("SealedDirectoryPassword { *** }"));
}

TEST(DirectoryPasswordSeal, PasswordLimitCountsBytes)
{
    auto connector = GenerateConnectorKey();
    QByteArray spki = Crypto::ExportPublicKey(connector.get());
    struct Case {
        // The limit is 1024 bytes of UTF-8. U+00E9 takes two bytes, so 512 of them just fit, while
        // 513 make 1026 although the string is far below 1024 characters.
        QString password;
        bool accepted;
    } cases[] = {
        { QString(1024, QLatin1Char('a')), true },
        { QString(512, QChar(0xE9)), true },
        { QString(1025, QLatin1Char('a')), false },
        { QString(513, QChar(0xE9)), false },
    };
    for (const Case& c : cases) {
        if (c.accepted) {
            EXPECT_NO_THROW(DirectoryPasswordSeal::Seal(c.password, spki, ConnectorId, "c", Nonce, IssuedAt));
            continue;
        }
        try {
            DirectoryPasswordSeal::Seal(c.password, spki, ConnectorId, "c", Nonce, IssuedAt);
            ADD_FAILURE() << "accepted " << c.password.size() << " characters";
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.Parameter(), QStringLiteral("password"));
            // Only the start is compared, which leaves room for further text after the sentence.
            EXPECT_TRUE(QString::fromStdString(e.what()).startsWith(QStringLiteral("Mot de passe trop long.")));
        }
    }
}

TEST(DirectoryPasswordSeal, RefusedInputs)
{
    auto connector = GenerateConnectorKey();
    QByteArray spki = Crypto::ExportPublicKey(connector.get());
    try {
        // A null password is refused, whereas the empty one in the first test is sealed like any
        // other.
        DirectoryPasswordSeal::Seal(QString(), spki, ConnectorId, "c", Nonce, IssuedAt);
        ADD_FAILURE();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.Parameter(), QStringLiteral("password"));
    }
    try {
        DirectoryPasswordSeal::Seal("pw", spki, ConnectorId, QString(), Nonce, IssuedAt);
        ADD_FAILURE();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.Parameter(), QStringLiteral("challengeId"));
    }

    // Both are well-formed public keys of the wrong kind, so being able to import the key is not
    // enough for Seal to accept it.
    Crypto::PkeyPtr otherCurve(EVP_EC_gen("P-384"));
    Crypto::PkeyPtr rsa(EVP_RSA_gen(2048));
    const QByteArray badKeys[] = { Crypto::ExportPublicKey(otherCurve.get()), Crypto::ExportPublicKey(rsa.get()),
                                   QByteArray("not a key"), QByteArray() };
    for (const QByteArray& key : badKeys)
        EXPECT_THROW(DirectoryPasswordSeal::Seal("pw", key, ConnectorId, "c", Nonce, IssuedAt), Crypto::CryptographicError);
}

TEST(DirectoryPasswordSeal, AssociatedDataLayout)
{
    QByteArray data = DirectoryPasswordSeal::AssociatedData(ConnectorId, QString::fromUtf8("défi"));
    // The label has 28 bytes and the id 16, which puts the challenge at offset 44. "défi" is four
    // characters but five bytes, and no separator or length stands between the parts.
    ASSERT_EQ(data.size(), 44 + 5);
    EXPECT_EQ(data.left(28), QByteArray(DirectoryPasswordSeal::ContextLabel));
    // The id goes in with its bytes in the order of its text form, without swapping the first
    // three fields.
    EXPECT_EQ(data.mid(28, 16).toHex(), QByteArray("00112233445566778899aabbccddeeff"));
    EXPECT_EQ(data.mid(44), QString::fromUtf8("défi").toUtf8());
}
