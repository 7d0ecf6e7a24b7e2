/*
 * Checks a short text paired with an optional code and arguments, from construction through JSON
 * writing to reading. The text is required; the code and arguments are extras that are dropped
 * when unusable, and arguments are kept only beside a valid code. The limits of 300 characters and
 * four arguments are tried on From and again on Write. The Read and Write helpers use different
 * member names, because the caller chooses them.
 */
#include "contracts/Texts/CodedText.h"

#include <gtest/gtest.h>

using namespace Ostrel::Contracts;
using Texts::CodedText;

namespace {

QString Repeat(char c, int n)
{
    return QString(n, QChar(c));
}

// The json must parse, because the result is dereferenced at once. A wrong shape, such as an
// array, is fine; broken syntax is not.
std::optional<CodedText> Read(const char* json, std::string_view code = "code", std::string_view text = "reason",
                              std::string_view args = "args", bool* ok = nullptr)
{
    std::optional<CodedText> result;
    bool r = CodedText::TryRead(*Json::Parse(json), code, text, args, result);
    if (ok)
        *ok = r;
    return result;
}

QByteArray Write(const CodedText& text)
{
    // CodedText adds its members to an object that is already open, so the braces belong to the
    // caller.
    Json::JsonWriter w;
    w.StartObject();
    text.Write(w, u"reasonCode", u"reason", u"reasonArgs");
    w.EndObject();
    return w.Bytes();
}

} // namespace

TEST(CodedText, IsValidCode)
{
    for (const char* good : { "a", "_", "0", "end_taken_over" })
        EXPECT_TRUE(CodedText::IsValidCode(QString(good))) << good;
    for (QString bad : { QString(""), QString("a-b"), QString("aB"), QString::fromUtf8("é"), QString("a b"), QString("a.b") })
        EXPECT_FALSE(CodedText::IsValidCode(bad)) << bad.toStdString();
    EXPECT_FALSE(CodedText::IsValidCode(std::nullopt));
    EXPECT_TRUE(CodedText::IsValidCode(Repeat('a', 64)));
    EXPECT_FALSE(CodedText::IsValidCode(Repeat('a', 65)));
}

TEST(CodedText, FromLimits)
{
    EXPECT_FALSE(CodedText::From(QString("c"), std::nullopt, std::nullopt));

    auto none = CodedText::From(QString("c"), QString("t"), std::nullopt);
    EXPECT_FALSE(none->Args);
    EXPECT_FALSE(CodedText::From(QString("c"), QString("t"), QStringList {})->Args);

    // Only the first four arguments are kept, so the long sixth one never shows here. Its cut to
    // 300 characters needs the one-element list below.
    auto six = CodedText::From(QString("c"), QString("t"), QStringList { "1", "2", "3", "4", "5", Repeat('x', 350) });
    EXPECT_EQ(*six->Args, (QStringList { "1", "2", "3", "4" }));
    auto cut = CodedText::From(QString("c"), QString("t"), QStringList { Repeat('x', 350) });
    EXPECT_EQ(cut->Args->at(0).size(), 300);

    EXPECT_EQ(CodedText::From(QString("c"), Repeat('t', 300), std::nullopt)->Text.size(), 300);
    EXPECT_EQ(CodedText::From(QString("c"), Repeat('t', 301), std::nullopt)->Text.size(), 300);

    // A bad code becomes empty and takes the arguments with it, but the text survives.
    for (QString bad : { QString("Bad"), Repeat('a', 65) }) {
        auto r = CodedText::From(bad, QString("t"), QStringList { "x" });
        EXPECT_EQ(r->Code, "");
        EXPECT_EQ(r->Text, "t");
        EXPECT_FALSE(r->Args);
    }
    auto kept = CodedText::From(Repeat('a', 64), QString("t"), QStringList { "x" });
    EXPECT_EQ(kept->Code.size(), 64);
    EXPECT_EQ(kept->Args->size(), 1);
}

TEST(CodedText, CutNeverSplitsSurrogatePair)
{
    // The emoji takes two UTF-16 units, which makes 301. Cutting at 300 would leave its first half
    // alone, so the cut moves back to 299.
    QString text = Repeat('t', 299) + QString::fromUtf8("\xF0\x9F\x98\x80");
    auto r = CodedText::From(QString(), text, std::nullopt);
    EXPECT_EQ(r->Text.size(), 299);
    EXPECT_FALSE(r->Text.back().isHighSurrogate());
}

TEST(CodedText, EqualityComparesArgumentListsByIdentity)
{
    QStringList args { "a" };
    // Both objects copy args, and copies of a Qt list share one buffer, which is what equality
    // looks at. The list in c has the same content in a buffer of its own and so compares unequal.
    CodedText a("c", "t", args), b("c", "t", args);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    CodedText c("c", "t", QStringList { "a" });
    EXPECT_NE(a, c);
    EXPECT_EQ(CodedText("c", "t"), CodedText("c", "t"));
    EXPECT_NE(CodedText("c", "t"), CodedText("c", "u"));
    EXPECT_EQ(CodedText("c", "t").ToString(), "t");
}

TEST(CodedText, Write)
{
    EXPECT_EQ(Write(CodedText("", "t", QStringList { "a", "b" })), QByteArray(R"({"reason":"t"})"));
    EXPECT_EQ(Write(CodedText("c", "t")), QByteArray(R"({"reason":"t","reasonCode":"c"})"));
    // A null string is written as null, which keeps the later arguments in their places.
    EXPECT_EQ(Write(CodedText("c", "t", QStringList { "a", QString(), "b" })),
              QByteArray(R"({"reason":"t","reasonCode":"c","reasonArgs":["a",null,"b"]})"));
    EXPECT_EQ(Write(CodedText("c", Repeat('t', 301), QStringList { "1", "2", "3", "4", "5" })),
              QByteArray(R"({"reason":")") + QByteArray(300, 't')
                  + QByteArray(R"(","reasonCode":"c","reasonArgs":["1","2","3","4"]})"));
}

TEST(CodedText, TryRead)
{
    // Entries that are not text become empty strings instead of being skipped, so 1, null, a, b,
    // c, d gives two empty strings, a and b. A missing or non-text reason is the one fault inside
    // an object that fails the read.
    struct Case {
        const char* json;
        bool ok;
        const char* code;
        const char* text;
        std::optional<QStringList> args;
    } cases[] = {
        { R"({"reason":"r"})", true, "", "r", std::nullopt },
        { R"({"code":"c"})", false, "", "", std::nullopt },
        { R"({"code":"c","reason":7})", false, "", "", std::nullopt },
        { R"({"code":"c","reason":"r","args":[1,null,"a","b","c","d"]})", true, "c", "r", QStringList { "", "", "a", "b" } },
        { R"({"code":"Bad","reason":"r","args":["a"]})", true, "", "r", std::nullopt },
        { R"({"code":"c","reason":"r","args":"a"})", true, "c", "r", std::nullopt },
        { R"({"code":"c","reason":"r","args":[]})", true, "c", "r", std::nullopt },
        { R"({"code":5,"reason":"r","args":["a"]})", true, "", "r", std::nullopt },
        { R"(["reason"])", false, "", "", std::nullopt },
        { R"("reason")", false, "", "", std::nullopt },
    };
    for (const auto& c : cases) {
        bool ok = false;
        auto r = Read(c.json, "code", "reason", "args", &ok);
        EXPECT_EQ(ok, c.ok) << c.json;
        EXPECT_EQ(r.has_value(), c.ok) << c.json;
        if (!r)
            continue;
        EXPECT_EQ(r->Code, c.code) << c.json;
        EXPECT_EQ(r->Text, c.text) << c.json;
        EXPECT_EQ(r->Args.has_value(), c.args.has_value()) << c.json;
        if (r->Args && c.args) {
            EXPECT_EQ(*r->Args, *c.args) << c.json;
        }
    }
}
