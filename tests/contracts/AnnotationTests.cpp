/*
 * Checks the messages that carry drawing strokes and the geometry used to paint them. The message
 * tests compare complete JSON texts, including how coordinates are limited and rounded, and then
 * check that bad arguments are refused under the right parameter name. The geometry tests cover
 * stroke width, colour values and arrow heads with numbers that can be worked out by hand.
 */
#include "common/Errors.h"
#include "contracts/Screen/AnnotationProtocol.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Ostrel::Contracts::Screen;

namespace {

// Only the number of points matters to the callers, which use it to probe the limits of a single
// message.
QList<AnnotationPoint> Points(int n)
{
    QList<AnnotationPoint> points;
    for (int i = 0; i < n; ++i)
        points.append({ 0.5, 0.5 });
    return points;
}

// The coordinates come from floating-point arithmetic, so they are compared with a small
// tolerance.
void ExpectNear(QPointF actual, QPointF expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
}

} // namespace

TEST(Annotation, Messages)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Coordinates are held within 0 to 1 and rounded to five decimals: 1.2 becomes 1, -1 becomes 0
    // and 0.123456 becomes 0.12346. NaN and both infinities become 0, so positive infinity does
    // not end up at 1. The second argument is written as "s" only when it is not 0.
    struct Case {
        QString text;
        const char* expected;
    } cases[] = {
        { AnnotationProtocol::BeginMessage(1, 0, AnnotationTool::Arrow, AnnotationColor::Blue, 0.25, 0.5),
          R"({"v":1,"t":"annot-begin","id":1,"tool":"arrow","c":"blue","x":0.25,"y":0.5})" },
        { AnnotationProtocol::BeginMessage(12, 1, AnnotationTool::Pen, AnnotationColor::Red, 1.2, nan),
          R"({"v":1,"t":"annot-begin","id":12,"tool":"pen","c":"red","x":1,"y":0,"s":1})" },
        { AnnotationProtocol::BeginMessage(2, 3, AnnotationTool::Rectangle, AnnotationColor::Green, -inf, inf),
          R"({"v":1,"t":"annot-begin","id":2,"tool":"rect","c":"green","x":0,"y":0,"s":3})" },
        { AnnotationProtocol::PointsMessage(7, { { 0.1, 0.2 }, { 0.3, 0.4 } }),
          R"({"v":1,"t":"annot-points","id":7,"p":[0.1,0.2,0.3,0.4]})" },
        { AnnotationProtocol::PointsMessage(1, { { 0.123456, -1 } }), R"({"v":1,"t":"annot-points","id":1,"p":[0.12346,0]})" },
        { AnnotationProtocol::Identified(u"annot-undo", 3), R"({"v":1,"t":"annot-undo","id":3})" },
        { AnnotationProtocol::Identified(u"annot-end", 4), R"({"v":1,"t":"annot-end","id":4})" },
        { AnnotationProtocol::ClearMessage(), R"({"v":1,"t":"annot-clear"})" },
        { AnnotationProtocol::ColorName(AnnotationColor::Yellow), "yellow" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, QString::fromUtf8(c.expected));
    // 64 points is the most a message takes. Their 128 numbers need 127 commas, and the four
    // members of the object need 3 more.
    EXPECT_EQ(AnnotationProtocol::PointsMessage(1, Points(64)).count(u','), 64 * 2 - 1 + 3);
}

TEST(Annotation, RefusesBadArguments)
{
    // The casts build enum values outside the accepted ones, and 65 points is one over the limit.
    // The last column is the parameter name the error must report.
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* parameter;
    } cases[] = {
        { "id 0", [] { AnnotationProtocol::BeginMessage(0, 0, AnnotationTool::Pen, AnnotationColor::Red, 0, 0); }, "id" },
        { "id -3", [] { AnnotationProtocol::BeginMessage(-3, 0, AnnotationTool::Pen, AnnotationColor::Red, 0, 0); }, "id" },
        { "tool", [] { AnnotationProtocol::BeginMessage(1, 0, AnnotationTool(3), AnnotationColor::Red, 0, 0); }, "tool" },
        { "color", [] { AnnotationProtocol::BeginMessage(1, 0, AnnotationTool::Pen, AnnotationColor(-1), 0, 0); }, "color" },
        { "no points", [] { AnnotationProtocol::PointsMessage(1, {}); }, "points.Count" },
        { "65 points", [] { AnnotationProtocol::PointsMessage(1, Points(65)); }, "points.Count" },
        { "points id", [] { AnnotationProtocol::PointsMessage(0, Points(1)); }, "id" },
        { "identified id", [] { AnnotationProtocol::Identified(u"annot-end", 0); }, "id" },
        { "rgb", [] { AnnotationGeometry::Rgb(AnnotationColor(4)); }, "color" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(OstrelTest::ArgumentErrorOf(c.call), c.parameter) << c.name;
}

TEST(AnnotationGeometry, StrokeWidthAndColours)
{
    // The stroke is width / 240, held between 3 and 14: 1920 gives 8, 600 would give 2.5 and
    // becomes 3, 3840 would give 16 and becomes 14.
    struct Case {
        int32_t width;
        double stroke;
    } cases[] = { { 1920, 8 }, { 3840, 14 }, { 600, 3 }, { 720, 3 }, { 800, 800 / 240.0 }, { 2400, 10 }, { 5000, 14 }, { 0, 3 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(AnnotationGeometry::StrokeWidth(c.width), c.stroke) << c.width;
    // Red sits in the lowest byte and blue in the highest, the reverse of the usual RRGGBB
    // notation.
    EXPECT_EQ(AnnotationGeometry::Rgb(AnnotationColor::Red), 0x2C1EE8);
    EXPECT_EQ(AnnotationGeometry::Rgb(AnnotationColor::Yellow), 0x00C4FF);
    EXPECT_EQ(AnnotationGeometry::Rgb(AnnotationColor::Green), 0x4AA316);
    EXPECT_EQ(AnnotationGeometry::Rgb(AnnotationColor::Blue), 0xFF6600);
}

TEST(AnnotationGeometry, ArrowHead)
{
    // With a stroke of 4 the corners lie 18 behind the tip and 9.6 to each side. The shaft ends 2
    // before them, half a stroke, so that it runs into the head.
    auto longArrow = AnnotationGeometry::Arrow(0, 0, 100, 0, 4);
    ASSERT_TRUE(longArrow);
    ExpectNear(longArrow->ShaftEnd, { 84, 0 });
    ExpectNear(longArrow->Tip, { 100, 0 });
    ExpectNear(longArrow->Corner1, { 82, 9.6 });
    ExpectNear(longArrow->Corner2, { 82, -9.6 });

    // On a short arrow the head shrinks to 6 of the 10 units and keeps its proportions: 3.2 / 6
    // equals 9.6 / 18. The shaft still reaches 2 into it.
    auto shortArrow = AnnotationGeometry::Arrow(0, 0, 10, 0, 4);
    ASSERT_TRUE(shortArrow);
    ExpectNear(shortArrow->ShaftEnd, { 6, 0 });
    ExpectNear(shortArrow->Corner1, { 4, 3.2 });
    ExpectNear(shortArrow->Corner2, { 4, -3.2 });

    // Pointing down: the corners turn with the direction.
    auto down = AnnotationGeometry::Arrow(5, 0, 5, 100, 4);
    ASSERT_TRUE(down);
    ExpectNear(down->ShaftEnd, { 5, 84 });
    ExpectNear(down->Corner1, { 5 - 9.6, 82 });
    ExpectNear(down->Corner2, { 5 + 9.6, 82 });

    // No arrow comes back when the length is 0.01 or less, the stroke is 0 or a coordinate is NaN,
    // so callers must test the result before using it.
    EXPECT_FALSE(AnnotationGeometry::Arrow(0, 0, 0.005, 0, 4));
    EXPECT_FALSE(AnnotationGeometry::Arrow(0, 0, 0.01, 0, 4));
    EXPECT_FALSE(AnnotationGeometry::Arrow(0, 0, 100, 0, 0));
    EXPECT_FALSE(AnnotationGeometry::Arrow(0, 0, std::numeric_limits<double>::quiet_NaN(), 0, 4));
}
