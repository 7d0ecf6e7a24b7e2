/*
 * Checks the texts exchanged to measure screen latency: ping and report are compared as exact
 * bytes, pong and rate are parsed from hand-written JSON. Required members of the wrong type or
 * out of range refuse the whole message, while optional ones fall back to a default or a limit.
 * The parse tests fill the outputs with junk first, which shows that a refusal also clears them.
 */
#include "contracts/Screen/LatencyProtocol.h"

#include <gtest/gtest.h>

using namespace Ostrel::Contracts::Screen;

namespace {

struct Pong {
    bool ok = false;
    int32_t id = -1;
    QList<ScreenClock> clocks;
    std::optional<int32_t> interval;
};

Pong ParsePong(const QByteArray& text)
{
    Pong p;
    // Stale values on purpose: a parser that returned early without resetting its outputs would
    // leave this clock and the -1 behind.
    p.clocks.append(ScreenClock {});
    p.interval = -1;
    p.ok = LatencyProtocol::TryParsePong(text, p.id, p.clocks, p.interval);
    return p;
}

// The extra text goes after the closing bracket of "s", so it must bring its own leading comma, as
// in ,"rr":50.
QByteArray PongWith(const QByteArray& items, const QByteArray& extra = {})
{
    return R"({"v":1,"t":"pong","id":7,"s":[)" + items + "]" + extra + "}";
}

} // namespace

TEST(Latency, WritesPingAndReport)
{
    EXPECT_EQ(LatencyProtocol::FormatPing(42), R"({"v":1,"t":"ping","id":42})");
    EXPECT_EQ(LatencyProtocol::FormatPing(-3), R"({"v":1,"t":"ping","id":-3})");
    EXPECT_EQ(ScreenFeedback::Format({ 2500000, 30, 0, 12, 4 }),
              R"({"v":1,"t":"report","rx":2500000,"f":30,"l":0,"q":12,"qm":4})");
    // An empty last field leaves "qm" out altogether instead of writing null, and 9000000000 needs
    // more than 32 bits.
    EXPECT_EQ(ScreenFeedback::Format({ 9000000000, -1, 2, 0, std::nullopt }),
              R"({"v":1,"t":"report","rx":9000000000,"f":-1,"l":2,"q":0})");
}

TEST(Latency, ReadsPong)
{
    // Four clocks are read and the fifth item is not looked at, so a plain string there does no
    // harm. Optional members are bent into shape: -3 becomes 0, 75000 becomes 60000, "fast" and
    // null become 0, a numeric "enc" becomes empty, and 150 letters are cut to 100.
    Pong p = ParsePong(PongWith(R"({"i":0,"r":123456789,"e50":6.5,"e95":11.2,"enc":"x264"},)"
                                R"({"i":3,"r":4294967295,"e50":-3,"e95":75000,"enc":5},)"
                                R"({"i":1,"r":0,"e50":"fast","e95":null},)"
                                R"({"i":2,"r":1,"enc":")" + QByteArray(150, 'e') + R"("},)"
                                R"("not read")",
                                R"(,"rr":50)"));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.id, 7);
    EXPECT_EQ(p.clocks, (QList<ScreenClock> { { 0, 123456789, 6.5, 11.2, "x264" }, { 3, 4294967295u, 0, 60000, "" },
                                               { 1, 0, 0, 0, "" }, { 2, 1, 0, 0, QString(100, u'e') } }));
    EXPECT_EQ(p.interval, 50);

    Pong empty = ParsePong(R"({"v":1,"t":"pong","id":3,"s":[]})");
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.id, 3);
    EXPECT_TRUE(empty.clocks.isEmpty());
    EXPECT_FALSE(empty.interval);

    // An unusable "rr" is dropped without refusing the pong: here a string, a fraction and 2^32,
    // which does not fit the 32-bit interval.
    for (const char* rr : { R"(,"rr":"500")", R"(,"rr":500.5)", R"(,"rr":4294967296)" }) {
        Pong q = ParsePong(PongWith("", rr));
        ASSERT_TRUE(q.ok) << rr;
        EXPECT_FALSE(q.interval) << rr;
    }
}

TEST(Latency, RefusesMalformedPong)
{
    // "i" must be an integer from 0 to 3 and "r" one from 0 to 4294967295; one bad item refuses
    // the whole pong.
    QByteArray texts[] = {
        PongWith(R"({"i":4,"r":1})"),
        PongWith(R"({"i":0})"),
        PongWith(R"({"r":1})"),
        PongWith(R"({"i":0,"r":-1})"),
        PongWith(R"({"i":0,"r":4294967296})"),
        PongWith(R"({"i":0,"r":1.5})"),
        PongWith(R"({"i":"0","r":1})"),
        PongWith(R"([0,1])"),
        R"({"v":1,"t":"pong","s":[]})",
        R"({"v":1,"t":"pong","id":1.5,"s":[]})",
        R"({"v":1,"t":"pong","id":1})",
        R"({"v":1,"t":"pong","id":1,"s":{}})",
        R"({"v":1,"t":"ping","id":1,"s":[]})",
    };
    for (const QByteArray& text : texts) {
        Pong p = ParsePong(text);
        EXPECT_FALSE(p.ok) << text.constData();
        EXPECT_EQ(p.id, 0);
        EXPECT_TRUE(p.clocks.isEmpty());
        EXPECT_FALSE(p.interval);
    }
}

TEST(Latency, ReadsRate)
{
    // Out-of-range integers are clamped, -5 to 0 and 5000000000 to 2147483647, but a fraction, a
    // string or a missing member refuses the rate.
    struct Case {
        const char* members;
        bool ok;
        SenderRate rate;
    } cases[] = {
        { R"("bps":2500000,"fps":30)", true, { 2500000, 30 } },
        { R"("bps":-5,"fps":-1)", true, { 0, 0 } },
        { R"("bps":9000000000,"fps":5000000000)", true, { 9000000000, 2147483647 } },
        { R"("bps":1,"fps":29.97)", false, {} },
        { R"("bps":"1","fps":30)", false, {} },
        { R"("fps":30)", false, {} },
        { R"("bps":1)", false, {} },
    };
    for (const auto& c : cases) {
        // The sevens must be gone after a refusal too, where a default SenderRate is expected.
        SenderRate rate { 7, 7 };
        EXPECT_EQ(ScreenFeedback::TryParseRate(QByteArray(R"({"v":1,"t":"rate",)") + c.members + "}", rate), c.ok)
            << c.members;
        EXPECT_EQ(rate, c.rate) << c.members;
    }
}
