/*
 * Pins the JSON that ResolutionProtocol writes for a resolution request and what it accepts as a
 * list of modes or as a result. Lists go through the Resolutions helper, which also checks that a
 * refusal leaves the output empty; results are parsed into one reused object, so values left from
 * an earlier message would show up.
 */
#include "contracts/Screen/ResolutionProtocol.h"

#include <gtest/gtest.h>

using namespace Ostrel::Contracts::Screen;

namespace {

// Gives the parsed list, or nullopt on refusal, after checking that the refused output was
// cleared.
std::optional<ScreenResolutions> Resolutions(const QByteArray& text)
{
    ScreenResolutions r;
    // A marker that differs from the default: a refusal has to set it back to 0, not just leave
    // the object alone.
    r.Screen = 9;
    if (!ResolutionProtocol::TryParseResolutions(text, r)) {
        EXPECT_TRUE(r.Modes.isEmpty() && r.Screen == 0 && !r.Original) << text.constData();
        return std::nullopt;
    }
    return r;
}

// Builds count distinct sizes, so Modes(2) is [[800,600],[801,600]]. Even the 65th width, 864, is
// acceptable, which leaves the count as the one thing wrong with that list.
QByteArray Modes(int count)
{
    QByteArray list = "[";
    for (int i = 0; i < count; ++i)
        list += QByteArray(i ? "," : "") + "[" + QByteArray::number(800 + i) + ",600]";
    return list + "]";
}

// The extra text goes in behind the mode list as it is, so it has to bring its own leading comma.
QByteArray WithModes(const QByteArray& modes, const QByteArray& extra = {})
{
    return R"({"v":1,"t":"resolutions","s":0,"w":1920,"h":1080,"m":)" + modes + extra + "}";
}

} // namespace

TEST(Resolution, WritesRequestsAndSizes)
{
    EXPECT_EQ(ResolutionProtocol::FormatRequest(0, ScreenSize { 1280, 720 }),
              R"({"v":1,"t":"resolution","s":0,"w":1280,"h":720})");
    // Without a size the request carries "original":1 in place of w and h.
    EXPECT_EQ(ResolutionProtocol::FormatRequest(2, std::nullopt), R"({"v":1,"t":"resolution","s":2,"original":1})");
    EXPECT_EQ((ScreenSize { 1920, 1080 }).ToString(), QString::fromUtf8("1920 \xC3\x97 1080"));
}

TEST(Resolution, ReadsResolutions)
{
    auto r = Resolutions(R"({"v":1,"t":"resolutions","s":3,"w":1920,"h":1080,"m":[[1920,1080],[1280,720],[1280,720]],)"
                         R"("ow":2560,"oh":1440})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Screen, 3);
    EXPECT_EQ(r->Current, (ScreenSize { 1920, 1080 }));
    EXPECT_EQ(r->Original, (ScreenSize { 2560, 1440 }));
    // Order and the repeated 1280 by 720 are both kept; the reader does not remove duplicates.
    EXPECT_EQ(r->Modes, (QList<ScreenSize> { { 1920, 1080 }, { 1280, 720 }, { 1280, 720 } }));

    auto bare = Resolutions(WithModes("[]"));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->Original);
    EXPECT_TRUE(bare->Modes.isEmpty());
    // 64 modes is the most a list may hold; the next test has 65 refused.
    auto full = Resolutions(WithModes(Modes(64)));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->Modes.size(), 64);
}

TEST(Resolution, RefusesMalformedResolutions)
{
    QByteArray texts[] = {
        WithModes(Modes(65)),
        R"({"v":1,"t":"resolutions","s":0,"w":1920,"h":1080})",
        WithModes("{}"),
        WithModes("[[1920]]"),
        WithModes("[[1920,1080,60]]"),
        WithModes(R"([{"w":1920,"h":1080}])"),
        WithModes("[[0,600]]"),
        WithModes("[[17000,600]]"),
        WithModes("[[800.0,600]]"),
        WithModes("[]", R"(,"ow":2560)"),
        WithModes("[]", R"(,"oh":1440)"),
        WithModes("[]", R"(,"ow":2560,"oh":0)"),
        R"({"v":1,"t":"resolutions","s":4,"w":1920,"h":1080,"m":[]})",
        R"({"v":1,"t":"resolutions","w":1920,"h":1080,"m":[]})",
        R"({"v":1,"t":"resolutions","s":0,"h":1080,"m":[]})",
        R"({"v":1,"t":"resolutions","s":0,"w":16385,"h":1080,"m":[]})",
        R"({"v":1,"t":"r\u0065solutions","s":0,"w":1920,"h":1080,"m":[]})",
    };
    for (const QByteArray& text : texts)
        EXPECT_FALSE(Resolutions(text)) << text.left(100).constData();
}

TEST(Resolution, ReadsResults)
{
    ResolutionResult r;
    ASSERT_TRUE(ResolutionProtocol::TryParseResult(R"({"v":1,"t":"resolution-done","s":2,"w":1280,"h":720})", r));
    EXPECT_EQ(r.Screen, 2);
    EXPECT_EQ(r.Current, (ScreenSize { 1280, 720 }));
    EXPECT_FALSE(r.Error);

    ASSERT_TRUE(ResolutionProtocol::TryParseResult(
        R"({"v":1,"t":"resolution-failed","s":1,"code":"resolution_refused","reason":"Refus","args":["87"]})", r));
    EXPECT_EQ(r.Screen, 1);
    // The earlier success filled Current, so this shows that a failure message clears it.
    EXPECT_FALSE(r.Current);
    ASSERT_TRUE(r.Error);
    EXPECT_EQ(r.Error->Code, "resolution_refused");
    EXPECT_EQ(r.Error->Text, "Refus");
    EXPECT_EQ(r.Error->Args, QStringList { "87" });

    // Among these are a stray x after the closing brace, a failure without a reason, one without a
    // screen, and the request kind itself, which is not a result.
    const char* refused[] = {
        R"({"v":1,"t":"resolution-done","s":1,"h":720})",
        R"({"v":1,"t":"resolution-done","s":1,"w":1280,"h":720,"reason":"r"})" "x",
        R"({"v":1,"t":"resolution-done","s":4,"w":1280,"h":720})",
        R"({"v":1,"t":"resolution-failed","s":1,"code":"resolution_refused","args":["87"]})",
        R"({"v":1,"t":"resolution-failed","reason":"r"})",
        R"({"v":1,"t":"resolution","s":1,"w":1280,"h":720})",
        R"({"v":1,"t":"layout","s":1,"w":1280,"h":720,"reason":"r"})",
    };
    for (const char* text : refused) {
        // Set again for each text, since the previous refusal has already cleared it.
        r.Screen = 9;
        EXPECT_FALSE(ResolutionProtocol::TryParseResult(QByteArrayView(text), r)) << text;
        EXPECT_EQ(r, ResolutionResult {}) << text;
    }
}

TEST(Resolution, RefusesOtherKindsWithoutParsing)
{
    Ostrel::Contracts::Json::json document;
    // Valid JSON of the right kind only after unescaping: the byte search
    // refuses it before the parser sees it.
    EXPECT_FALSE(ResolutionProtocol::TryRead(R"({"v":1,"t":"\u0072esolutions"})", "resolutions", document));
    EXPECT_TRUE(ResolutionProtocol::TryRead(R"({"v":1,"t":"resolutions"})", "resolutions", document));
    EXPECT_FALSE(ResolutionProtocol::TryRead(R"({"v":1,"t":"layout","screens":[]})", "layout", document));
}
