/*
 * Parses path text and compares the resulting absolute segments with expected ones, written as
 * text by Describe so that a mismatch reads like a path. A circle is checked through the painter
 * path's bounds instead, and malformed text must throw.
 */
#include "App/Ostrel.App/Themes/PathData.h"
#include "common/Errors.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Ostrel::App::Themes;
using K = PathSegment::Kind;

namespace {

std::string Describe(const QList<PathSegment>& segments)
{
    std::string out;
    for (const auto& s : segments) {
        // The enum value indexes the string, so the letters must stay in the order of
        // PathSegment::Kind.
        out += "MLQCZ"[int(s.Type)];
        for (const auto& p : s.Points) {
            // rounded so arcs compare by their shape, not their last bit
            const auto n = [](double v) {
                const double r = std::round(v * 1000) / 1000;
                // Rounding a tiny negative number gives minus zero, which would print as "-0";
                // this turns it into a plain 0.
                return QString::number(r == 0 ? 0 : r, 'g', 10).toStdString();
            };
            out += ' ' + n(p.x()) + ',' + n(p.y());
        }
        out += ';';
    }
    return out;
}

} // namespace

TEST(PathData, ParsesTheGrammarsTrickyForms)
{
    struct Case {
        const char* Text;
        const char* Expected;
    };
    // Arcs come out as quarter-circle cubics. With radius 5 a control point lies 5 * 0.5523 =
    // 2.761 along the tangent, hence 2.761 and 5 - 2.761 = 2.239. In "0110 0" the flags are 0 and
    // 1, one digit each, leaving 10 and 0 as the end point. Radius 1 can't span a distance of 10,
    // so it grows to 5.
    const Case cases[] = {
        {"M10 20L30 40", "M 10,20;L 30,40;"},
        {"M10,20 30,40 50 60", "M 10,20;L 30,40;L 50,60;"},                      // pairs after M are lines
        {"m10 20l5 5h10v-5z", "M 10,20;L 15,25;L 25,25;L 25,20;Z 10,20;"},       // relative
        {"m1 1 2 2", "M 1,1;L 3,3;"},                                             // relative implicit lines
        {"M1.5.5L-2e1-3", "M 1.5,0.5;L -20,-3;"},                                 // numbers run together, exponent
        {"M0 0L1E+1 2.5e-1", "M 0,0;L 10,0.25;"},
        {"M0 0Q10 0 10 10q0 10 10 10", "M 0,0;Q 10,0 10,10;Q 10,20 20,20;"},
        {"M0 0C1 2 3 4 5 6c1 1 2 2 3 3", "M 0,0;C 1,2 3,4 5,6;C 6,7 7,8 8,9;"},
        {"M5 5H1V2Zl1 1", "M 5,5;L 1,5;L 1,2;Z 5,5;L 6,6;"},                      // after Z the pen is back at the start
        {"M0 0A5 5 0 0110 0", "M 0,0;C 0,-2.761 2.239,-5 5,-5;C 7.761,-5 10,-2.761 10,0;"},  // flags without separators
        {"M0 0a5 5 0 0 0 10 0", "M 0,0;C 0,2.761 2.239,5 5,5;C 7.761,5 10,2.761 10,0;"},
        {"M0 0A0 5 0 0 1 10 0", "M 0,0;L 10,0;"},                                 // a zero radius is a line
        {"M0 0A1 1 0 0 1 10 0", "M 0,0;C 0,-2.761 2.239,-5 5,-5;C 7.761,-5 10,-2.761 10,0;"},  // radii grow to reach
    };
    for (const auto& c : cases)
        EXPECT_EQ(Describe(PathData::Parse(QString::fromLatin1(c.Text))), c.Expected) << c.Text;
}

TEST(PathData, FullCircleOfTwoArcsClosesOnItself)
{
    // The ends are 18 apart, twice the radius, so each arc is a half circle around (12, 12). Both
    // sweep the same way: the first passes the top, the second the bottom.
    const auto path = PathData::ParsePath(QStringLiteral("M3 12A9 9 0 1 1 21 12A9 9 0 1 1 3 12Z"));
    const QRectF bounds = path.boundingRect();
    EXPECT_NEAR(bounds.left(), 3, 1e-9);
    EXPECT_NEAR(bounds.right(), 21, 1e-9);
    EXPECT_NEAR(bounds.top(), 3, 1e-3);
    EXPECT_NEAR(bounds.bottom(), 21, 1e-3);
    EXPECT_TRUE(path.contains(QPointF(12, 12)));
}

TEST(PathData, RefusesMalformedData)
{
    // Among these, "M0 0Z 5 5" fails because numbers can't follow Z without a new command, and "2"
    // because an arc flag is 0 or 1.
    for (const char* text : {"10 10", "M10", "M10 10X5 5", "M0 0A5 5 0 2 1 10 0", "M0 0Z 5 5", "M0 0L", "M..5 1", "M0 0C1 2 3 4 5"})
        EXPECT_THROW(PathData::Parse(QString::fromLatin1(text)), Ostrel::ArgumentError) << text;
    // Empty text is no error: it gives no segments.
    EXPECT_TRUE(PathData::Parse(QString()).isEmpty());
}
