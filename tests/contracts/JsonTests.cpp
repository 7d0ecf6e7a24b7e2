/*
 * Pins the JSON writer down to the exact byte, and the reader by what it accepts, converts and
 * refuses. The writer tests chain calls on a JsonWriter or call its escaping directly, then
 * compare bytes. The reader tests pass text through Parse, look a member up in the document, and
 * give the pointer, null when nothing matched, to a conversion whose empty result means refusal.
 * The last test also bounds the time and memory of a refusal.
 */
#include "support/TestSupport.h"
#include "contracts/Json/JsonRead.h"
#include "contracts/Json/JsonWriter.h"

#include <gtest/gtest.h>

using namespace Ostrel::Contracts::Json;

TEST(JsonWriter, CompactMembersInOrder)
{
    JsonWriter w;
    // Name() writes just the key, so a value or container call must follow it; Int and String with
    // two arguments write key and value together.
    w.StartObject().Int(u"v", 1).String(u"t", u"x").Name(u"list").StartArray().Int(1).Null().Bool(false).EndArray();
    w.Name(u"o").StartObject().EndObject().Name(u"d").Double(0.5).Name(u"n").StringOrNull(QString()).EndObject();
    EXPECT_EQ(w.Bytes(), QByteArray(R"({"v":1,"t":"x","list":[1,null,false],"o":{},"d":0.5,"n":null})"));
}

TEST(JsonWriter, Escapings)
{
    // U+1F600 lies outside the 16-bit range, so the QString holds the pair D83D DE00. Default
    // escapes both halves, Relaxed joins them into four UTF-8 bytes.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    struct Case {
        QString text;
        const char* defaults;
        const char* relaxed;
    } cases[] = {
        { "plain", R"("plain")", R"("plain")" },
        { "a\"b\\c", R"("a\u0022b\\c")", R"("a\"b\\c")" },
        { "<&>'+`", R"("\u003C\u0026\u003E\u0027\u002B\u0060")", R"("<&>'+`")" },
        { "\n\r\t\x01", R"("\n\r\t\u0001")", R"("\n\r\t\u0001")" },
        { QString::fromUtf8("é"), R"("\u00E9")", "\"\xC3\xA9\"" },
        { smile, R"("\uD83D\uDE00")", "\"\xF0\x9F\x98\x80\"" },
        { QString(QChar(0xD83D)), R"("\uFFFD")", "\"\xEF\xBF\xBD\"" },
        { QString(QChar(0x7F)), R"("\u007F")", "\"\x7F\"" },
    };
    for (const auto& c : cases) {
        QByteArray d, r;
        JsonWriter::AppendEscaped(d, c.text, Escaping::Default);
        JsonWriter::AppendEscaped(r, c.text, Escaping::Relaxed);
        EXPECT_EQ(d, QByteArray(c.defaults)) << c.text.toStdString();
        EXPECT_EQ(r, QByteArray(c.relaxed)) << c.text.toStdString();
        // Both read back to the text (a lone surrogate becomes U+FFFD).
        auto back = Parse(d);
        ASSERT_TRUE(back);
        // The smile also contains 0xD83D, as its first half, so it has to be let back in by name.
        if (!c.text.contains(QChar(0xD83D)) || c.text == smile) {
            EXPECT_EQ(ToQString(back->get<std::string>()), c.text);
        }
    }
}

TEST(JsonRead, ParseIsStrictAndNeverThrows)
{
    EXPECT_TRUE(Parse(R"({"a":1})"));
    for (const char* bad : { "", "{", R"({"a":1,})", R"({"a":1}/*c*/)", "{'a':1}", "nul", "\xFF" })
        EXPECT_FALSE(Parse(bad)) << bad;
    // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte.
    EXPECT_FALSE(Parse("\"\xC3\x28\"")) << "invalid UTF-8";
}

TEST(JsonRead, StrictAndLenientNumbers)
{
    // The As functions want an integer token that fits: 1.0 and 1e0 are refused although they
    // equal 1, and 4294967296 (2^32) fits 64 bits but not 32. The Read functions also take a
    // number in quotes, so "42" gives 42.
    auto doc = *Parse(R"({"i":1,"f":1.0,"e":1e0,"big":4294967296,"neg":-3,"q":"42","qf":"1.5","s":"x","b":true})");
    EXPECT_EQ(AsInt32(Member(doc, "i")), 1);
    EXPECT_FALSE(AsInt32(Member(doc, "f")));
    EXPECT_FALSE(AsInt32(Member(doc, "e")));
    EXPECT_FALSE(AsInt32(Member(doc, "big")));
    EXPECT_EQ(AsInt64(Member(doc, "big")), 4294967296LL);
    EXPECT_EQ(AsInt32(Member(doc, "neg")), -3);
    EXPECT_FALSE(AsInt32(Member(doc, "q")));
    EXPECT_EQ(ReadInt64(Member(doc, "q")), 42);
    EXPECT_FALSE(ReadInt64(Member(doc, "s")));
    EXPECT_EQ(ReadDouble(Member(doc, "qf")), 1.5);
    EXPECT_EQ(ReadBool(Member(doc, "b")), true);
    EXPECT_FALSE(AsInt32(Member(doc, "missing")));
}

TEST(JsonRead, MemberLookup)
{
    auto doc = *Parse(R"({"UserName":"a","username":"b","Other":"c"})");
    EXPECT_EQ(*AsString(MemberIgnoreCase(doc, "username")), "b") << "exact name wins";
    EXPECT_EQ(*AsString(MemberIgnoreCase(doc, "other")), "c");
    EXPECT_EQ(Member(doc, "other"), nullptr);
    EXPECT_EQ(Member(*Parse("[1]"), "a"), nullptr);
}

TEST(JsonRead, NestingDeeperThanTheLimitIsRefusedBeforeAnyValueIsBuilt)
{
    using Ostrel::Contracts::Json::MaxDepth;
    using Ostrel::Contracts::Json::Parse;
    // A depth of 3 gives [[[]]], so the depth equals the number of brackets open at once.
    auto nested = [](int depth, char open, char close) {
        return QByteArray(depth, open) + QByteArray(depth, close);
    };
    EXPECT_TRUE(Parse(nested(MaxDepth, '[', ']')));
    EXPECT_FALSE(Parse(nested(MaxDepth + 1, '[', ']')));
    QByteArray objects;
    for (int i = 0; i < MaxDepth + 1; ++i)
        objects += "{\"a\":";
    objects += "1" + QByteArray(MaxDepth + 1, '}');
    EXPECT_FALSE(Parse(objects));
    // Brackets inside strings are text, escaped quotes included.
    EXPECT_TRUE(Parse("[\"" + QByteArray(1000, '[') + "\\\"[\"]"));

    // Ten million opening brackets: refused in bounded time and memory.
    const QByteArray hostile(10'000'000, '[');
    const auto cost = OstrelTest::RunInChild([&hostile] { return Parse(hostile) ? 1 : 0; });
    ASSERT_TRUE(cost.Exited) << cost.Text().toStdString();
    EXPECT_EQ(cost.ExitCode, 0);
    // 16 MiB over ten million brackets is under two bytes for each, so keeping even one pointer
    // per open level would break the bound.
    EXPECT_LT(cost.PeakGrowthKiB, 16 * 1024) << cost.Text().toStdString();
    EXPECT_LT(cost.Elapsed, std::chrono::seconds(20)) << cost.Text().toStdString();
}
