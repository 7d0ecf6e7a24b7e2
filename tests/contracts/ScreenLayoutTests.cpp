/*
 * Covers the envelope check shared by channel messages, the layout message with its screens and
 * capabilities, and the message saying a screen is unavailable. Layout texts are built by
 * WithScreens and read by ParseLayout, which gathers the many output parameters into one struct.
 * Outputs start with values a correct parse would change, so a refusal that leaves them untouched
 * is caught as well.
 */
#include "contracts/Screen/ChannelEnvelope.h"
#include "contracts/Screen/ScreenLayoutProtocol.h"
#include "contracts/Screen/ScreenUnavailableProtocol.h"

#include <gtest/gtest.h>

using namespace Ostrel::Contracts;
using namespace Ostrel::Contracts::Screen;

namespace {

// Holds the outputs of TryParseLayout. Each starting value is the opposite of, or outside, what a
// missing capability reads as: guide starts true and must become false, images starts false and
// must become true, annot starts at -1 and must become 0.
struct Layout {
    bool ok = false;
    QList<ScreenInfo> screens;
    bool guide = true, files = true, images = false, plain = true, res = true;
    int32_t annot = -1;
};

Layout ParseLayout(QByteArrayView bytes)
{
    Layout l;
    l.ok = ScreenLayoutProtocol::TryParseLayout(bytes, l.screens, l.guide, l.files, l.images, l.plain, l.res, l.annot);
    return l;
}

// The items are placed between the brackets unchanged, so an empty string makes an empty list;
// extra has to start with its own comma.
QByteArray WithScreens(const char* items, const char* extra = "")
{
    return QByteArray(R"({"v":1,"t":"layout","screens":[)") + items + "]" + extra + "}";
}

// One valid screen, so that the capability cases depend on nothing but their extra members.
const char* kScreen0 = R"({"i":0,"x":0,"y":0,"w":1920,"h":1080,"p":1})";

} // namespace

TEST(ChannelEnvelope, AcceptsOnlyVersionOneIntegerAndExactKind)
{
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        { R"({"v":1,"t":"pos"})", true },
        { R"({"t":"pos","x":1,"v":1})", true },
        { R"({"v":1,"t":"p\u006fs"})", true },
        { R"({"v":2,"t":"pos"})", false },
        { R"({"v":"1","t":"pos"})", false },
        { R"({"v":1.0,"t":"pos"})", false },
        { R"({"v":1e0,"t":"pos"})", false },
        { R"({"v":true,"t":"pos"})", false },
        { R"({"t":"pos"})", false },
        { R"({"v":1,"t":"Pos"})", false },
        { R"({"v":1,"t":["pos"]})", false },
        { R"({"v":1})", false },
        { R"([{"v":1,"t":"pos"}])", false },
        { R"({"v":1,"t":"pos",})", false },
        { R"({"v":1,"t":"pos"} x)", false },
        { R"({"v":1,"t":"pos")", false },
        { "", false },
        { "\xff\xfe", false },
    };
    for (const auto& c : cases) {
        Json::json document;
        EXPECT_EQ(ChannelEnvelope::TryRead(QByteArrayView(c.text), "pos", document), c.ok) << c.text;
    }
}

TEST(ScreenLayout, FormatShowWritesDistinctAscendingIndices)
{
    EXPECT_EQ(ScreenLayoutProtocol::FormatShow({ 3, 1 }), R"({"v":1,"t":"show","screens":[1,3]})");
    // A repeated index is written once: 2, 0, 2 becomes [0,2].
    EXPECT_EQ(ScreenLayoutProtocol::FormatShow({ 2, 0, 2 }), R"({"v":1,"t":"show","screens":[0,2]})");
    EXPECT_EQ(ScreenLayoutProtocol::FormatShow({}), R"({"v":1,"t":"show","screens":[]})");
}

TEST(ScreenLayout, ReadsScreensOrderedByIndex)
{
    // The screens arrive as 2, 0, 1 and come out sorted. Members may stand in any order, unknown
    // ones are ignored, negative positions are allowed, and a p of 5 counts as primary.
    QByteArray text = WithScreens(R"({"i":2,"x":-1280,"y":0,"w":1280,"h":1024,"p":0},)"
                                  R"({"p":5,"h":1080,"w":1920,"y":0,"x":0,"i":0},)"
                                  R"({"i":1,"x":1920,"y":-200,"w":16384,"h":1,"p":0,"extra":"x"})");
    Layout l = ParseLayout(text);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.screens,
              (QList<ScreenInfo> { { 0, 0, 0, 1920, 1080, true }, { 1, 1920, -200, 16384, 1, false },
                                   { 2, -1280, 0, 1280, 1024, false } }));
}

TEST(ScreenLayout, RefusesMalformedScreens)
{
    // The list may not be empty, and p may not be missing. Indices run from 0 to 3 without
    // repeats, and sides from 1 to 16384. The x of 2147483648 is one more than a 32-bit integer
    // can hold.
    const char* items[] = {
        "",
        R"(1)",
        R"({"i":0,"x":0,"y":0,"w":1920,"h":1080})",
        R"({"i":4,"x":0,"y":0,"w":1920,"h":1080,"p":0})",
        R"({"i":-1,"x":0,"y":0,"w":1920,"h":1080,"p":0})",
        R"({"i":0,"x":0,"y":0,"w":0,"h":1080,"p":0})",
        R"({"i":0,"x":0,"y":0,"w":1920,"h":16385,"p":0})",
        R"({"i":0,"x":2147483648,"y":0,"w":1920,"h":1080,"p":0})",
        R"({"i":0,"x":0.5,"y":0,"w":1920,"h":1080,"p":0})",
        R"({"i":0,"x":0,"y":0,"w":1920,"h":1080,"p":"1"})",
        R"({"i":0,"x":0,"y":0,"w":1,"h":1,"p":0},{"i":0,"x":5,"y":0,"w":1,"h":1,"p":0})",
        R"({"i":0,"x":0,"y":0,"w":1,"h":1,"p":0},{"i":1,"x":0,"y":0,"w":1,"h":1,"p":0},)"
        R"({"i":2,"x":0,"y":0,"w":1,"h":1,"p":0},{"i":3,"x":0,"y":0,"w":1,"h":1,"p":0},)"
        R"({"i":0,"x":0,"y":0,"w":1,"h":1,"p":0})",
    };
    for (const char* item : items) {
        // The capabilities here are valid on purpose: a bad screen must discard them too, not just
        // the screen list.
        Layout l = ParseLayout(WithScreens(item, R"(,"guide":1,"annot":2)"));
        EXPECT_FALSE(l.ok) << item;
        EXPECT_TRUE(l.screens.isEmpty()) << item;
        EXPECT_FALSE(l.guide || l.files || l.plain || l.res) << item;
        // Images are the one capability that is on by default, so a reset gives true here and
        // false for the others.
        EXPECT_TRUE(l.images) << item;
        EXPECT_EQ(l.annot, 0) << item;
    }
    for (const char* text : { R"({"v":1,"t":"layout"})", R"({"v":1,"t":"layout","screens":{}})",
                              R"({"v":2,"t":"layout","screens":[{"i":0,"x":0,"y":0,"w":1,"h":1,"p":0}]})",
                              R"({"v":1,"t":"Layout","screens":[{"i":0,"x":0,"y":0,"w":1,"h":1,"p":0}]})",
                              R"({"v":1,"t":"layout","screens":[{"i":0,"x":0,"y":0,"w":1,"h)" })
        EXPECT_FALSE(ParseLayout(QByteArrayView(text)).ok) << text;
}

TEST(ScreenLayout, CapabilitiesTakeOnlyThirtyTwoBitIntegers)
{
    // Guide, files, plain and res turn on for the integer 1 alone, whereas images turn off for the
    // integer 0 alone. 4294967296 is 2 to the power 32: cut to 32 bits it would become 0 and
    // switch images off. Annot keeps 1 or 2, and 3, -2 and 2.0 read as 0.
    struct Case {
        const char* extra;
        bool guide, files, images, plain, res;
        int32_t annot;
    } cases[] = {
        { "", false, false, true, false, false, 0 },
        { R"(,"guide":1,"clipfiles":1,"clipimages":0,"plain":1,"res":1,"annot":1)", true, true, false, true, true, 1 },
        { R"(,"guide":2,"clipfiles":-1,"clipimages":7,"plain":0,"res":2,"annot":3)", false, false, true, false, false, 0 },
        { R"(,"guide":"1","clipimages":"0","annot":2)", false, false, true, false, false, 2 },
        { R"(,"guide":1.0,"clipimages":0.0,"annot":2.0,"res":true)", false, false, true, false, false, 0 },
        { R"(,"clipimages":4294967296,"annot":-2)", false, false, true, false, false, 0 },
    };
    for (const auto& c : cases) {
        Layout l = ParseLayout(WithScreens(kScreen0, c.extra));
        // An odd capability falls back to its default and does not make the layout fail.
        ASSERT_TRUE(l.ok) << c.extra;
        EXPECT_EQ(l.guide, c.guide) << c.extra;
        EXPECT_EQ(l.files, c.files) << c.extra;
        EXPECT_EQ(l.images, c.images) << c.extra;
        EXPECT_EQ(l.plain, c.plain) << c.extra;
        EXPECT_EQ(l.res, c.res) << c.extra;
        EXPECT_EQ(l.annot, c.annot) << c.extra;
    }
}

TEST(ScreenLayout, LabelsAndTrackMids)
{
    // Labels count from one, so index 0 is shown as screen 1.
    EXPECT_EQ((ScreenInfo { 0, 0, 0, 1, 1, false }).Label(), QString::fromUtf8("Écran 1"));
    EXPECT_EQ((ScreenInfo { 1, 0, 0, 1, 1, true }).Label(), QString::fromUtf8("Écran 2 (principal)"));
    // The first track has no number; later ones carry their index.
    EXPECT_EQ(ScreenLayoutProtocol::TrackMid(0), "video");
    EXPECT_EQ(ScreenLayoutProtocol::TrackMid(1), "video1");
    EXPECT_EQ(ScreenLayoutProtocol::TrackMid(3), "video3");
}

TEST(ScreenUnavailable, ReadsTheReasonAsCodedText)
{
    // Starts filled, so that both texts have to be overwritten by the parse.
    Texts::CodedText reason(QString("x"), QString("x"));
    ASSERT_TRUE(ScreenUnavailableProtocol::TryParse(
        R"({"v":1,"t":"unavailable","code":"screen_capture_failed","reason":"Capture impossible","args":["\u00e9"]})",
        reason));
    EXPECT_EQ(reason.Code, "screen_capture_failed");
    EXPECT_EQ(reason.Text, "Capture impossible");
    EXPECT_EQ(reason.Args, QStringList { QString::fromUtf8("é") });

    ASSERT_TRUE(ScreenUnavailableProtocol::TryParse(R"({"v":1,"t":"unavailable","reason":"r"})", reason));
    // The code is optional and reads as empty when missing; the one from the previous message must
    // not survive in the reused object.
    EXPECT_EQ(reason.Code, "");
    EXPECT_EQ(reason.Text, "r");

    // A reason that is missing or not a string refuses the message, and the refusal clears what
    // the last success stored.
    for (const char* text : { R"({"v":1,"t":"unavailable","reason":7})", R"({"v":1,"t":"unavailable","code":"c"})",
                              R"({"v":1,"t":"layout","reason":"r"})" }) {
        EXPECT_FALSE(ScreenUnavailableProtocol::TryParse(QByteArrayView(text), reason)) << text;
        EXPECT_EQ(reason.Code, "");
        EXPECT_EQ(reason.Text, "");
        EXPECT_FALSE(reason.Args);
    }
}
