/*
 * Checks release signatures from signing with a test key to verifying against a list of trusted
 * keys. Verify takes the signed text, a Base64 signature made of r followed by s, and Base64
 * public keys, and succeeds if one key fits. Bad signatures and bad keys give false, while an
 * absent payload or key list is an argument error. ParseKeys supplies such a list from a text
 * file's content, and the last test joins the two.
 */
#include "ReleaseTestKey.h"

#include "common/Errors.h"
#include "contracts/Updates/ReleaseSignature.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using Ostrel::ArgumentError;
using Ostrel::Contracts::ReleaseSignature;
using OstrelTest::ReleaseTestKey;

namespace {

const ReleaseTestKey& Key()
{
    // Built on the first call and kept, so the tests that call this share one key pair. OtherKey
    // needs a static of its own to hold a different pair.
    static const ReleaseTestKey key;
    return key;
}

const ReleaseTestKey& OtherKey()
{
    static const ReleaseTestKey key;
    return key;
}

QString Base64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// The é takes two bytes in UTF-8, which makes the encoding matter. The final 2 is the character
// the tampering test changes.
const QString Payload = QString::fromUtf8("ostrel-update-1\n1.2.3-é\nabc\n42");

} // namespace

TEST(ReleaseSignature, VerifiesOwnSignatureOverUtf8)
{
    // The signer hashes the UTF-8 bytes; any other encoding of the é fails.
    EXPECT_TRUE(ReleaseSignature::Verify(Payload, Key().Sign(Payload), QStringList { Key().PublicKey() }));
}

TEST(ReleaseSignature, RefusesTamperedPayloadSignatureAndKey)
{
    QStringList keys { Key().PublicKey() };
    QByteArray raw = Key().SignRaw(Payload);
    // Stops here if the length is off, since the offsets below rely on 32 bytes of r followed by
    // 32 of s.
    ASSERT_EQ(raw.size(), 64);

    QString changed = Payload;
    changed[changed.size() - 1] = u'3';
    EXPECT_FALSE(ReleaseSignature::Verify(changed, Base64(raw), keys));
    EXPECT_FALSE(ReleaseSignature::Verify(Payload + u'\n', Base64(raw), keys));

    for (int at : { 0, 31, 32, 63 }) { // both ends of r and of s
        QByteArray flipped = raw;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
        EXPECT_FALSE(ReleaseSignature::Verify(Payload, Base64(flipped), keys)) << at;
    }
    // r and s swapped.
    EXPECT_FALSE(ReleaseSignature::Verify(Payload, Base64(raw.mid(32) + raw.left(32)), keys));

    // The signature and payload are intact here; only the key is the wrong one.
    EXPECT_FALSE(ReleaseSignature::Verify(Payload, Base64(raw), QStringList { OtherKey().PublicKey() }));
}

TEST(ReleaseSignature, RefusesMalformedSignatures)
{
    QStringList keys { Key().PublicKey() };
    QByteArray raw = Key().SignRaw(Payload);
    QString good = Base64(raw);
    // Signatures are randomised: sign again until one uses "+" or "/".
    QString urlAlphabet = good;
    // About one signature in fifteen has neither character, so the loop seldom runs more than
    // once. Without one of them the replacement below would change nothing and the case would hold
    // a valid signature.
    while (!urlAlphabet.contains(u'+') && !urlAlphabet.contains(u'/'))
        urlAlphabet = Key().Sign(Payload);
    // Proves the signature good before its alphabet is changed, so the later refusal can only come
    // from the "-" or "_".
    ASSERT_TRUE(ReleaseSignature::Verify(Payload, urlAlphabet, keys));
    urlAlphabet.replace(u'+', u'-').replace(u'/', u'_');
    // 64 bytes make 88 Base64 characters, the last two being "=", which is what "padding dropped"
    // removes. "Padding in the middle" overwrites characters 4 and 5, so the length stays 88. An
    // absent signature is simply refused, unlike an absent payload or key list.
    struct Case {
        const char* name;
        std::optional<QString> signature;
    } cases[] = {
        { "absent", std::nullopt },
        { "empty", QString() },
        { "DER form", Key().SignDer(Payload) },
        { "63 bytes", Base64(raw.left(63)) },
        { "65 bytes", Base64(raw + '\0') },
        { "leading zero byte", Base64('\0' + raw) },
        { "padding dropped", good.left(good.size() - 2) },
        { "line break inside", good.left(44) + u'\n' + good.mid(44) },
        { "not Base64", QStringLiteral("not a signature!") },
        { "padding in the middle", good.left(4) + QStringLiteral("==") + good.mid(6) },
        { "URL alphabet", urlAlphabet },
    };
    for (const Case& c : cases)
        EXPECT_FALSE(ReleaseSignature::Verify(Payload, c.signature, keys)) << c.name;
}

TEST(ReleaseSignature, TriesKeysInOrderAndSkipsBadOnes)
{
    QString signature = Key().Sign(Payload);
    QString right = Key().PublicKey();
    // Four Base64 characters fewer still decode, but to a key that is cut short; the next line
    // makes one with a spare zero byte at the end. Neither may count as a key, nor stop the search
    // before the right one.
    QString truncated = right.left(right.size() - 4);
    QString trailing = Base64(QByteArray::fromBase64(right.toLatin1()) + '\0');
    EXPECT_TRUE(ReleaseSignature::Verify(
        Payload, signature,
        QStringList { QStringLiteral("%%%"), QString(), truncated, trailing, OtherKey().PublicKey(), right }));
    // An empty list trusts nobody and gives false; only an absent list is an error.
    EXPECT_FALSE(ReleaseSignature::Verify(Payload, signature, QStringList {}));
    EXPECT_FALSE(ReleaseSignature::Verify(Payload, signature, QStringList { truncated, trailing }));
}

TEST(ReleaseSignature, SignatureLengthFollowsTheCurve)
{
    // P-384 numbers take 48 bytes each, so r and s together make 96. The expected length must come
    // from the key and not be fixed at 64.
    ReleaseTestKey p384("P-384");
    QByteArray raw = p384.SignRaw(Payload);
    ASSERT_EQ(raw.size(), 96);
    EXPECT_TRUE(ReleaseSignature::Verify(Payload, Base64(raw), QStringList { p384.PublicKey() }));
    // A P-256 sized signature under the P-384 key is just a wrong signature.
    EXPECT_FALSE(ReleaseSignature::Verify(Payload, Key().Sign(Payload), QStringList { p384.PublicKey() }));
}

TEST(ReleaseSignature, AbsentArguments)
{
    QStringList keys { Key().PublicKey() };
    // ArgumentErrorOf yields the name of the offending parameter, so the names are part of what is
    // checked.
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { ReleaseSignature::Verify(std::nullopt, QStringLiteral("AAAA"), keys); }),
              "payload");
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { ReleaseSignature::Verify(Payload, QStringLiteral("AAAA"), std::nullopt); }),
              "trustedPublicKeys");
    // The signed text may be empty.
    EXPECT_TRUE(ReleaseSignature::Verify(QString(), Key().Sign(QString()), keys));
}

TEST(ReleaseSignature, ParseKeys)
{
    // Lines are trimmed, which also removes the carriage return, and then dropped if empty or
    // starting with "#". A "#" further along stays, so "CCC # x" is kept whole. Nothing is checked
    // for being a key: that is left to Verify, which skips what it cannot use.
    struct Case {
        const char* name;
        std::optional<QString> text;
        QStringList keys;
    } cases[] = {
        { "absent", std::nullopt, {} },
        { "empty", QString(), {} },
        { "only comments", QStringLiteral("# keys\n#\n\n"), {} },
        { "mixed", QStringLiteral("# release keys\r\n\r\n  AAA=  \r\n\t# indented comment\r\nBBB\n   \nCCC # x"),
          { "AAA=", "BBB", "CCC # x" } },
        { "no final line feed", QStringLiteral("one\ntwo"), { "one", "two" } },
        { "bad lines are kept", QStringLiteral("not base64!\n%%%"), { "not base64!", "%%%" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReleaseSignature::ParseKeys(c.text), c.keys) << c.name;
}

TEST(ReleaseSignature, ParsedKeyListVerifies)
{
    // The list mixes a non-ASCII comment, a blank line, a line that is no key and a real key with
    // spaces around it; verification must still reach the last.
    QString list = QString::fromUtf8("# Clés de publication\r\n\r\nnot-a-key\r\n  ") + Key().PublicKey() + QStringLiteral("  \r\n");
    EXPECT_TRUE(ReleaseSignature::Verify(Payload, Key().Sign(Payload), ReleaseSignature::ParseKeys(list)));
    // A P-256 public key in its usual DER form is 91 bytes, which Base64 turns into 31 groups of
    // four characters.
    EXPECT_EQ(Key().PublicKey().size(), 124);
}
