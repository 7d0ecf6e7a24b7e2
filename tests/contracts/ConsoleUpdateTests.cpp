/*
 * Checks the signed description of a console update: reading it from JSON, building the texts that
 * get signed, checking form and signatures, and comparing an offered file or delta with it.
 * TryParse does not check form, so a parsed manifest may still hold a two-digit hash or a negative
 * size; HasValidSignature and HasValidDeltas refuse those later. The main signature leaves out the
 * delta list, which has a signature of its own. The helpers share one key and sign whatever they
 * are given, so correctly signed but malformed manifests can be made.
 */
#include "ReleaseTestKey.h"

#include "common/Errors.h"
#include "contracts/Updates/ConsoleMsiUpdate.h"
#include "contracts/Updates/ConsoleUpdate.h"
#include "contracts/Updates/ReleaseLabels.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Ostrel::Contracts::App;
using Ostrel::ArgumentError;
using Ostrel::Contracts::ReleaseLabels::ConsoleMsiUpdate;
using OstrelTest::ReleaseTestKey;
using Msi = Ostrel::Contracts::App::ConsoleMsiUpdate;

namespace {

const QString Hash = QStringLiteral("9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08");
// This is built from Hash and has to stay below it, because globals in one source file are set up
// in order of definition.
const QString HashLower = Hash.toLower();

QString Hex(char digit)
{
    return QString(64, QChar(digit));
}

// The key is made on first use and kept for the whole run, so what the helpers sign can be
// verified with Keys(). A newly made ReleaseTestKey does not match it, which one test relies on.
const ReleaseTestKey& Key()
{
    static const ReleaseTestKey key;
    return key;
}

QStringList Keys()
{
    return { Key().PublicKey() };
}

// The return value and the output must agree, so callers can test the optional alone. The text is
// taken as a C string and ends at the first zero byte.
std::optional<ConsoleUpdateManifest> Parse(const char* json)
{
    std::optional<ConsoleUpdateManifest> manifest;
    bool ok = ConsoleUpdate::TryParse(QByteArray(json), manifest);
    EXPECT_EQ(ok, manifest.has_value()) << json;
    return manifest;
}

// No field is checked before signing: size 0 yields a correct signature over a manifest that must
// still be refused.
ConsoleUpdateManifest Signed(const QString& version, const QString& sha256, int64_t size)
{
    return { version, sha256, size, Key().Sign(ConsoleUpdate::SignedPayload(version, sha256, size)) };
}

// The fields are the same as in Signed, but the signed text begins with another label, so neither
// signature can stand in for the other.
ConsoleUpdateManifest SignedMsi(const QString& version, const QString& sha256, int64_t size)
{
    return { version, sha256, size, Key().Sign(Msi::SignedPayload(version, sha256, size)) };
}

ConsoleUpdateManifest WithDeltas(const QList<ConsoleUpdateDelta>& deltas)
{
    // The delta signature also covers the manifest's version and hash, so these must be set before
    // DeltasPayload is called. Tests that compare against this manifest depend on the fixed values
    // 2.0.0, Hash and 1000.
    ConsoleUpdateManifest manifest = Signed(QStringLiteral("2.0.0"), Hash, 1000);
    manifest.Deltas = deltas;
    manifest.DeltasSignature = Key().Sign(ConsoleUpdate::DeltasPayload(manifest.Version, manifest.Sha256, deltas));
    return manifest;
}

// Entries differ in version and size, while the hash letter cycles through a to f and so stays
// valid hex. Entry 8, for example, is version 1.8.0 with 64 times c and size 108.
QList<ConsoleUpdateDelta> Deltas(int count)
{
    QList<ConsoleUpdateDelta> deltas;
    for (int i = 0; i < count; ++i)
        deltas.append({ QStringLiteral("1.%1.0").arg(i), Hex('a' + static_cast<char>(i % 6)), 100 + i });
    return deltas;
}

} // namespace

TEST(ConsoleUpdate, TryParseReadsMembers)
{
    // The unknown members x and extra are skipped, and the word after the closing brace does not
    // matter. The hash keeps its upper case and its length of two, since it is neither normalised
    // nor checked here.
    auto manifest = Parse(R"({"x":1,"version":"1.2.3","sha256":"AB","size":1048576,"signature":"c2ln",
        "deltas":[{"version":"1.2.2","sha256":"cd","size":7,"extra":null}],"deltasSignature":"ZA=="} trailing)");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->Version, "1.2.3");
    EXPECT_EQ(manifest->Sha256, "AB");
    EXPECT_EQ(manifest->Size, 1048576);
    EXPECT_EQ(manifest->Signature, "c2ln");
    ASSERT_TRUE(manifest->Deltas);
    EXPECT_EQ(*manifest->Deltas, (QList<ConsoleUpdateDelta> { { "1.2.2", "cd", 7 } }));
    EXPECT_EQ(manifest->DeltasSignature, "ZA==");

    // Empty strings, a negative size and an empty delta list all pass. The list is then present
    // but empty, which is not the same as absent.
    auto empty = Parse(R"({"version":"","sha256":"","size":-5,"signature":"","deltas":[],"deltasSignature":""})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Size, -5);
    ASSERT_TRUE(empty->Deltas);
    EXPECT_TRUE(empty->Deltas->isEmpty());
}

TEST(ConsoleUpdate, TryParseRefuses)
{
    // Size must be written as a plain integer that fits in int64_t: 1048576.0 and 1e6 are refused
    // although their values are whole, and 9223372036854775808 is one above the largest. Member
    // names are case-sensitive, so Size leaves size missing. The last case holds the byte ff,
    // which never occurs in UTF-8.
    const char* cases[] = {
        "",
        "   ",
        "[]",
        "\"text\"",
        "{",
        R"({"version":"1.2.3","sha256":"ab","size":1048576,"signature":"s")",
        R"({"version":"1.2.3","sha256":"ab","size":"1048576","signature":"s"})",
        R"({"version":"1.2.3","sha256":"ab","size":1048576.0,"signature":"s"})",
        R"({"version":"1.2.3","sha256":"ab","size":1e6,"signature":"s"})",
        R"({"version":"1.2.3","sha256":"ab","size":9223372036854775808,"signature":"s"})",
        R"({"version":1.2,"sha256":"ab","size":1,"signature":"s"})",
        R"({"version":"1.2.3","sha256":null,"size":1,"signature":"s"})",
        R"({"version":"1.2.3","sha256":"ab","size":1,"signature":["s"]})",
        R"({"version":"1.2.3","sha256":"ab","Size":1,"signature":"s"})",
        R"({"Version":"1.2.3","sha256":"ab","size":1,"signature":"s"})",
        R"({"version":"1.2.3","sha256":"ab","size":1})",
        // A delta size that is not a number refuses the whole manifest.
        R"({"version":"1","sha256":"a","size":1,"signature":"s","deltas":[{"version":"1","sha256":"a","size":"7"}],"deltasSignature":"d"})",
        R"({"version":"1","sha256":"a","size":1,"signature":"s","deltas":[{"version":"1","sha256":"a","size":true}],"deltasSignature":"d"})",
        "{\"version\":\"\xff\",\"sha256\":\"ab\",\"size\":1,\"signature\":\"s\"}",
    };
    for (const char* json : cases)
        EXPECT_FALSE(Parse(json)) << json;
}

TEST(ConsoleUpdate, TryParseIgnoresUnusableDeltas)
{
    // A delta list that cannot be used costs only the deltas, not the update itself. A numeric
    // size such as 7.5, or one too large for int64_t, drops the list, whereas text in that place
    // refuses a manifest whose list is signed. One bad entry, such as the 3 after a good one,
    // drops the whole list.
    const char* cases[] = {
        R"("deltas":[{"version":"1","sha256":"a","size":7}])",
        R"("deltas":[{"version":"1","sha256":"a","size":7}],"deltasSignature":null)",
        R"("deltas":{"version":"1"},"deltasSignature":"d")",
        R"("deltas":[{"version":"1","size":7}],"deltasSignature":"d")",
        R"("deltas":[{"version":"1","sha256":"a"}],"deltasSignature":"d")",
        R"("deltas":[{"version":"1","sha256":5,"size":7}],"deltasSignature":"d")",
        R"("deltas":[{"version":"1","sha256":"a","size":7.5}],"deltasSignature":"d")",
        R"("deltas":[{"version":"1","sha256":"a","size":99999999999999999999}],"deltasSignature":"d")",
        R"("deltas":[{"version":"1","sha256":"a","size":7},3],"deltasSignature":"d")",
        R"("deltas":[{"version":"1","sha256":"a","size":7}],"DeltasSignature":"d")",
        // Without a signature the list is never read, so a bad size does not matter.
        R"("deltas":[{"version":"1","sha256":"a","size":"7"}])",
    };
    for (const char* members : cases) {
        QByteArray json = QByteArray(R"({"version":"1.2.3","sha256":"ab","size":1,"signature":"s",)") + members + "}";
        std::optional<ConsoleUpdateManifest> manifest;
        ASSERT_TRUE(ConsoleUpdate::TryParse(json, manifest)) << members;
        // The list and its signature go together: even when one of them was readable, both are
        // left out.
        EXPECT_FALSE(manifest->Deltas) << members;
        EXPECT_FALSE(manifest->DeltasSignature) << members;
    }
}

TEST(ConsoleUpdate, ManifestEqualityComparesDeltaListsByIdentity)
{
    QList<ConsoleUpdateDelta> list { { "1.0", Hash, 5 } };
    ConsoleUpdateManifest a { "1.2.3", Hash, 5, "s", list, QStringLiteral("d") };
    ConsoleUpdateManifest sameList { "1.2.3", Hash, 5, "s", list, QStringLiteral("d") };
    // The same values in a separate buffer make the manifests differ, because equality looks at
    // the buffer and not at the elements. The two copies of list above share one buffer.
    ConsoleUpdateManifest equalList { "1.2.3", Hash, 5, "s", QList<ConsoleUpdateDelta> { { "1.0", Hash, 5 } },
                                      QStringLiteral("d") };
    EXPECT_EQ(a, sameList);
    EXPECT_NE(a, equalList);
    EXPECT_EQ(ConsoleUpdateManifest("1.2.3", Hash, 5, "s"), ConsoleUpdateManifest("1.2.3", Hash, 5, "s"));
    EXPECT_NE(ConsoleUpdateManifest("1.2.3", Hash, 5, "s"), ConsoleUpdateManifest("1.2.3", Hash, 5, "t"));
}

TEST(ConsoleUpdate, SignedTexts)
{
    // The signed text is label, version, lower-case hash and size, one per line with no newline at
    // the end. A signature made over this text stops verifying if even one character of the format
    // changes.
    EXPECT_EQ(ConsoleUpdate::SignedPayload("1.2.3", Hash, 1048576), "ostrel-update-1\n1.2.3\n" + HashLower + "\n1048576");
    EXPECT_EQ(Msi::SignedPayload("1.2.3", Hash, 1048576), "ostrel-msi-update-1\n1.2.3\n" + HashLower + "\n1048576");
    // The version keeps its case while the hash is lowered. The short hash and negative size go in
    // unchallenged, so building the text does no checking.
    EXPECT_EQ(ConsoleUpdate::SignedPayload("1.2.3-Beta", "AbC", -12), "ostrel-update-1\n1.2.3-Beta\nabc\n-12");

    // Deltas are sorted by version number and not as text, which would put 1.10.0 before 1.9.0.
    // The unreadable version bad comes first, and the two 1.9.0 entries come out as bb then dd,
    // the order in which they were given.
    QList<ConsoleUpdateDelta> deltas {
        { "1.10.0", "AA", 3 }, { "1.9.0", "BB", 1 }, { "bad", "CC", 4 }, { "1.9.0", "DD", 2 }, { "0.0", "EE", 5 },
    };
    EXPECT_EQ(ConsoleUpdate::DeltasPayload("2.0", "FF", deltas),
              "ostrel-update-deltas-1\n2.0\nff\nbad cc 4\n0.0 ee 5\n1.9.0 bb 1\n1.9.0 dd 2\n1.10.0 aa 3");
    // With no deltas the text still ends in the newline that would lead to the first one. A
    // missing list, unlike an empty one, is an argument error.
    EXPECT_EQ(ConsoleUpdate::DeltasPayload("2.0", "FF", QList<ConsoleUpdateDelta> {}), "ostrel-update-deltas-1\n2.0\nff\n");
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { ConsoleUpdate::DeltasPayload("2.0", "FF", std::nullopt); }), "deltas");
}

TEST(ConsoleUpdate, IsWellFormed)
{
    // Size may run from 1 to 4,294,967,295, the largest 32-bit unsigned value. The hash needs
    // exactly 64 hex digits in either case, and a version of one part is too short. Each refused
    // case has just one wrong field, so the cause is clear.
    struct Case {
        const char* name;
        std::optional<QString> version;
        std::optional<QString> sha256;
        int64_t size;
        bool wellFormed;
    } cases[] = {
        { "plain", QStringLiteral("1.2.3"), Hash, 1, true },
        { "pre-release", QStringLiteral("1.2.3-beta"), HashLower, 4294967295, true },
        { "two parts", QStringLiteral("1.2"), Hex('0'), 10, true },
        { "size 0", QStringLiteral("1.2.3"), Hash, 0, false },
        { "negative size", QStringLiteral("1.2.3"), Hash, -1, false },
        { "size over 32 bits", QStringLiteral("1.2.3"), Hash, 4294967296, false },
        { "63 digits", QStringLiteral("1.2.3"), Hash.left(63), 1, false },
        { "65 digits", QStringLiteral("1.2.3"), Hash + u'0', 1, false },
        { "letter g", QStringLiteral("1.2.3"), Hex('a').replace(10, 1, u'g'), 1, false },
        { "space", QStringLiteral("1.2.3"), Hash.left(63) + u' ', 1, false },
        { "absent hash", QStringLiteral("1.2.3"), std::nullopt, 1, false },
        { "bad version", QStringLiteral("1"), Hash, 1, false },
        { "absent version", std::nullopt, Hash, 1, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConsoleUpdate::IsWellFormed(c.version, c.sha256, c.size), c.wellFormed) << c.name;

    EXPECT_TRUE(ConsoleUpdate::IsWellFormed(ConsoleUpdateManifest { "1.2.3", Hash, 1, "s" }));
    // The manifest overload also wants a signature that is not empty, though it does not verify
    // it: s is enough. An absent manifest gives false here, whereas the signature checks treat it
    // as an argument error.
    EXPECT_FALSE(ConsoleUpdate::IsWellFormed(ConsoleUpdateManifest { "1.2.3", Hash, 1, "" }));
    EXPECT_FALSE(ConsoleUpdate::IsWellFormed(ConsoleUpdateManifest { "1.2.3", Hash, 0, "s" }));
    EXPECT_FALSE(ConsoleUpdate::IsWellFormed(std::nullopt));
}

TEST(ConsoleUpdate, HasValidSignature)
{
    ConsoleUpdateManifest good = Signed("1.2.3", Hash, 1048576);
    EXPECT_TRUE(ConsoleUpdate::HasValidSignature(good, Keys()));
    // The hash is signed in lower case, so its case in the manifest does not matter.
    ConsoleUpdateManifest lower = good;
    lower.Sha256 = HashLower;
    EXPECT_TRUE(ConsoleUpdate::HasValidSignature(lower, Keys()));

    // The fourth change is a real signature by the right key, but for size 7, and the last is a
    // real one over the MSI text. Both show that the right key is not enough; the signed text has
    // to agree as well.
    std::function<void(ConsoleUpdateManifest&)> tampers[] = {
        [](ConsoleUpdateManifest& m) { m.Version = "1.2.4"; },
        [](ConsoleUpdateManifest& m) { m.Sha256 = Hex('a'); },
        [](ConsoleUpdateManifest& m) { m.Size += 1; },
        [](ConsoleUpdateManifest& m) { m.Signature = Key().Sign(ConsoleUpdate::SignedPayload(m.Version, m.Sha256, 7)); },
        [](ConsoleUpdateManifest& m) { m.Signature.clear(); },
        [](ConsoleUpdateManifest& m) { m.Signature = Key().Sign(Msi::SignedPayload(m.Version, m.Sha256, m.Size)); },
    };
    for (size_t i = 0; i < std::size(tampers); ++i) {
        // Starting from good each time keeps the changes from adding up, so a refusal has one
        // cause.
        ConsoleUpdateManifest changed = good;
        tampers[i](changed);
        EXPECT_FALSE(ConsoleUpdate::HasValidSignature(changed, Keys())) << i;
    }
    EXPECT_FALSE(ConsoleUpdate::HasValidSignature(good, QStringList {}));
    // This key is created on the spot and did not sign the manifest, so a valid signature by an
    // unlisted key is refused.
    EXPECT_FALSE(ConsoleUpdate::HasValidSignature(good, QStringList { ReleaseTestKey().PublicKey() }));

    // A signature over a malformed manifest is not enough.
    EXPECT_FALSE(ConsoleUpdate::HasValidSignature(Signed("1.2.3", Hash, 0), Keys()));
    EXPECT_FALSE(ConsoleUpdate::HasValidSignature(Signed("1", Hash, 5), Keys()));
    EXPECT_FALSE(ConsoleUpdate::HasValidSignature(Signed("1.2.3", Hash.left(62), 5), Keys()));
}

TEST(ConsoleUpdate, SignedManifestRoundTripsThroughJson)
{
    // WithDeltas signs version 2.0.0 and size 1000, and the JSON below repeats both by hand, so
    // they must be changed together. The call to arg with several values fills all places in one
    // pass and does not search inserted text for further markers.
    ConsoleUpdateManifest signedManifest = WithDeltas({ { "1.9.0", Hash, 10 }, { "1.8.0", Hex('b'), 20 } });
    QByteArray json = QStringLiteral(R"({"version":"2.0.0","sha256":"%1","size":1000,"signature":"%2",)"
                                     R"("deltas":[{"version":"1.9.0","sha256":"%1","size":10},)"
                                     R"({"version":"1.8.0","sha256":"%3","size":20}],"deltasSignature":"%4"})")
                          .arg(Hash, signedManifest.Signature, Hex('b'), *signedManifest.DeltasSignature)
                          .toUtf8();
    std::optional<ConsoleUpdateManifest> manifest;
    ASSERT_TRUE(ConsoleUpdate::TryParse(json, manifest));
    EXPECT_TRUE(ConsoleUpdate::HasValidSignature(manifest, Keys()));
    EXPECT_TRUE(ConsoleUpdate::HasValidDeltas(manifest, Keys()));
    EXPECT_TRUE(ConsoleUpdate::Matches(manifest, "2.0.0", HashLower, 1000));
}

TEST(ConsoleMsiUpdate, HasValidSignature)
{
    // An MSI version needs exactly three numeric parts, and leading zeros are allowed. The cases
    // all carry a correct signature, so the refusals come from the version alone; 1.2 and
    // 1.2.3-beta are both well formed for ConsoleUpdate.
    struct Case {
        const char* version;
        bool valid;
    } cases[] = {
        { "1.2.3", true }, { "01.02.03", true }, { "1.2.3-beta", false }, { "1.2.3.4", false }, { "1.2", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Msi::HasValidSignature(SignedMsi(c.version, Hash, 5), Keys()), c.valid) << c.version;

    // The first two variants are signed for their own fields but have size 0 or the wrong label.
    // The other three reuse the signature of good after one field has changed.
    ConsoleUpdateManifest good = SignedMsi("1.2.3", Hash, 5);
    for (ConsoleUpdateManifest changed : { SignedMsi("1.2.3", Hash, 0), Signed("1.2.3", Hash, 5),
                                           ConsoleUpdateManifest { "1.2.4", Hash, 5, good.Signature },
                                           ConsoleUpdateManifest { "1.2.3", Hex('c'), 5, good.Signature },
                                           ConsoleUpdateManifest { "1.2.3", Hash, 6, good.Signature } })
        EXPECT_FALSE(Msi::HasValidSignature(changed, Keys())) << changed.Version.toStdString();
    EXPECT_FALSE(Msi::HasValidSignature(good, QStringList {}));
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { Msi::HasValidSignature(std::nullopt, Keys()); }), "manifest");
}

TEST(ConsoleUpdate, HasValidDeltas)
{
    // A list may hold one to eight deltas. Nine deltas and the empty list below are refused
    // although their signatures are correct.
    struct Case {
        int count;
        bool valid;
    } counts[] = { { 1, true }, { 8, true }, { 9, false } };
    for (const Case& c : counts)
        EXPECT_EQ(ConsoleUpdate::HasValidDeltas(WithDeltas(Deltas(c.count)), Keys()), c.valid) << c.count;
    EXPECT_FALSE(ConsoleUpdate::HasValidDeltas(WithDeltas({}), Keys()));
    EXPECT_FALSE(ConsoleUpdate::HasValidDeltas(Signed("2.0.0", Hash, 1000), Keys()));

    // The list is signed in version order, whatever its order in the manifest.
    ConsoleUpdateManifest reordered = WithDeltas(Deltas(3));
    // The reversal happens after signing, so the signature was made while the list was in its
    // first order.
    std::reverse(reordered.Deltas->begin(), reordered.Deltas->end());
    EXPECT_TRUE(ConsoleUpdate::HasValidDeltas(reordered, Keys()));

    // The edited entries stay well formed and a fourth entry is still within the limit of eight,
    // so form and count do not give these changes away. The manifest's Version and Sha256 are part
    // of the signed text, which ties the list to one update. The main signature, though made by
    // the same key, cannot serve as the delta signature.
    std::function<void(ConsoleUpdateManifest&)> tampers[] = {
        [](ConsoleUpdateManifest& m) { (*m.Deltas)[1].Version = "1.1.1"; },
        [](ConsoleUpdateManifest& m) { (*m.Deltas)[1].Sha256 = Hex('f'); },
        [](ConsoleUpdateManifest& m) { (*m.Deltas)[1].Size = 1; },
        [](ConsoleUpdateManifest& m) { m.Deltas->removeLast(); },
        [](ConsoleUpdateManifest& m) { m.Deltas->append(m.Deltas->first()); },
        [](ConsoleUpdateManifest& m) { m.Version = "2.0.1"; },
        [](ConsoleUpdateManifest& m) { m.Sha256 = Hex('0'); },
        [](ConsoleUpdateManifest& m) { m.DeltasSignature.reset(); },
        [](ConsoleUpdateManifest& m) { m.DeltasSignature = QString(); },
        [](ConsoleUpdateManifest& m) { m.DeltasSignature = m.Signature; },
    };
    for (size_t i = 0; i < std::size(tampers); ++i) {
        ConsoleUpdateManifest changed = WithDeltas(Deltas(3));
        tampers[i](changed);
        EXPECT_FALSE(ConsoleUpdate::HasValidDeltas(changed, Keys())) << i;
    }

    // A signed list with a malformed delta is still refused.
    for (const ConsoleUpdateDelta& bad :
         { ConsoleUpdateDelta { "1", Hash, 5 }, ConsoleUpdateDelta { "1.0", "ab", 5 }, ConsoleUpdateDelta { "1.0", Hash, 0 } })
        EXPECT_FALSE(ConsoleUpdate::HasValidDeltas(WithDeltas({ { "1.5", Hash, 5 }, bad }), Keys()));

    EXPECT_FALSE(ConsoleUpdate::HasValidDeltas(WithDeltas(Deltas(2)), QStringList {}));
}

TEST(ConsoleUpdate, CoversDeltas)
{
    // This manifest has no delta signature, yet CoversDeltas can answer true. It only compares, so
    // a caller needs HasValidDeltas as well before relying on the list.
    ConsoleUpdateManifest manifest { "2.0", Hash, 9, "s",
                                     QList<ConsoleUpdateDelta> { { "1.9.0", Hash, 10 }, { "1.8.0", Hex('b'), 20 } } };
    // Every offered delta must agree with one listed delta in version, hash and size together. The
    // version of 1.9.0 with the hash and size of 1.8.0 fails, though each value is listed. Hash
    // case is ignored, but 1.9 is not taken for 1.9.0, and an empty offer is not covered.
    struct Case {
        const char* name;
        QList<OfferedDelta> offered;
        bool covered;
    } cases[] = {
        { "one listed", { { "1.9.0", Hash, 10 } }, true },
        { "hash in other case", { { "1.9.0", HashLower, 10 } }, true },
        { "both, either order", { { "1.8.0", Hex('B'), 20 }, { "1.9.0", Hash, 10 } }, true },
        { "the same twice", { { "1.9.0", Hash, 10 }, { "1.9.0", Hash, 10 } }, true },
        { "empty offer", {}, false },
        { "size differs", { { "1.9.0", Hash, 11 } }, false },
        { "hash differs", { { "1.9.0", Hex('b'), 10 } }, false },
        { "version differs", { { "1.9", Hash, 10 } }, false },
        { "fields of two deltas", { { "1.9.0", Hex('b'), 20 } }, false },
        { "one of two unlisted", { { "1.9.0", Hash, 10 }, { "1.7.0", Hash, 10 } }, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConsoleUpdate::CoversDeltas(manifest, c.offered), c.covered) << c.name;

    QList<OfferedDelta> one { { "1.9.0", Hash, 10 } };
    // A manifest without a delta list covers nothing and gives a plain false. An absent argument
    // is an error instead, and the error names the parameter.
    EXPECT_FALSE(ConsoleUpdate::CoversDeltas(ConsoleUpdateManifest { "2.0", Hash, 9, "s" }, one));
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { ConsoleUpdate::CoversDeltas(manifest, std::nullopt); }), "offered");
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { ConsoleUpdate::CoversDeltas(std::nullopt, one); }), "manifest");
}

TEST(ConsoleUpdate, Matches)
{
    ConsoleUpdateManifest manifest { "1.2.3-Beta", Hash, 1048576, "s" };
    // Version and hash are compared without regard to case, but the size must be exact: one byte
    // more or less is refused. The signature s could not verify, so a match says nothing about who
    // signed the manifest.
    struct Case {
        const char* version;
        QString sha256;
        int64_t size;
        bool matches;
    } cases[] = {
        { "1.2.3-Beta", Hash, 1048576, true },
        { "1.2.3-beta", HashLower, 1048576, true },
        { "1.2.3-Beta", Hash, 1048577, false },
        { "1.2.3-Beta", Hash, 1048575, false },
        { "1.2.3", Hash, 1048576, false },
        { "1.2.3-Beta", Hex('a'), 1048576, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConsoleUpdate::Matches(manifest, c.version, c.sha256, c.size), c.matches)
            << c.version << " " << c.size;
}

TEST(ConsoleUpdate, AbsentManifestIsAnArgumentError)
{
    // Each call has to fail on the absent manifest even though its other arguments are usable. The
    // error carries the parameter name, so renaming that parameter in the error breaks this test.
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { ConsoleUpdate::HasValidSignature(std::nullopt, Keys()); }), "manifest");
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { ConsoleUpdate::HasValidDeltas(std::nullopt, Keys()); }), "manifest");
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { ConsoleUpdate::Matches(std::nullopt, "1.0", Hash, 1); }), "manifest");
}
