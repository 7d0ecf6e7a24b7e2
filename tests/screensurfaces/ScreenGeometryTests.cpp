// The surfaces' and the panel's arithmetic as tables: the letterbox fit, the
// pointer as fractions, the drawn pointer's place, the natural layout and
// the fit arrangement, with the customer's unusable layouts and positions.
#include "App/Ostrel.App/Views/Viewer/ScreenGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

using Ostrel::App::Views::ScreenGeometry;
using Ostrel::Contracts::Screen::PointerPosition;
using Ostrel::Contracts::Screen::PointerShape;
using Ostrel::Contracts::Screen::ScreenInfo;

namespace {

// To a millionth, without a sign for what rounds to 0.
std::string Number(double value)
{
    // Adding 0.0 turns a negative zero into a plain one: -0.0000001 rounds to -0.0, which would
    // otherwise print as "-0.000000" and differ from an expected 0.
    return std::to_string(std::round(value * 1e6) / 1e6 + 0.0);
}

// The tests compare rectangles as text, so differences that vanish in the rounding of Number() do
// not fail a case, and a failure prints all four values.
std::string Text(const QRectF& r)
{
    return "(" + Number(r.x()) + ", " + Number(r.y()) + ", " + Number(r.width()) + ", " + Number(r.height()) + ")";
}

// "none" keeps a missing rectangle apart from one of zero size, which prints as four zeros; the
// tables expect both.
std::string Text(const std::optional<QRectF>& r)
{
    return r ? Text(*r) : "none";
}

std::string Text(const std::optional<QPointF>& p)
{
    return p ? "(" + Number(p->x()) + ", " + Number(p->y()) + ")" : "none";
}

// False as soon as one of the four values is NaN or infinite, which is what a division by a zero
// size would leave behind.
bool Finite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// Index 0 alone gets the last flag; it is the monitor the tables call the primary.
ScreenInfo Monitor(int index, int x, int y, int width, int height)
{
    return ScreenInfo { index, x, y, width, height, index == 0 };
}

} // namespace

// The smaller of the two ratios sets the scale and the rest becomes equal bars. For 1920 x 1080 in
// 1000 x 1000 the scale is 1000 / 1920, the height 1080 * 1000 / 1920 = 562.5, and each bar (1000
// - 562.5) / 2 = 218.75. A surface of no size still yields a rectangle, an empty one, while a
// picture without a positive size yields none.
TEST(ScreenGeometry, FitsThePictureWithBlackBars)
{
    struct Case {
        const char* name;
        QSizeF area;
        QSize picture;
        std::optional<QRectF> shown;
    };
    const Case cases[] = {
        { "wide picture in a square", { 1000, 1000 }, { 1920, 1080 }, QRectF(0, 218.75, 1000, 562.5) },
        { "tall picture in a square", { 1000, 1000 }, { 1080, 1920 }, QRectF(218.75, 0, 562.5, 1000) },
        { "same proportions", { 960, 540 }, { 1920, 1080 }, QRectF(0, 0, 960, 540) },
        { "surface of no size", { 0, 0 }, { 1920, 1080 }, QRectF(0, 0, 0, 0) },
        { "no picture", { 1000, 1000 }, { 0, 0 }, std::nullopt },
        { "picture of negative size", { 1000, 1000 }, { -1920, 1080 }, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(ScreenGeometry::Fit(c.area, c.picture)), Text(c.shown)) << c.name;
}

TEST(ScreenGeometry, NormalizesThePointerIntoTheShownPicture)
{
    // The same rectangle as the first row of the fitting test, with bars of 218.75 above and
    // below.
    const QRectF shown(0, 218.75, 1000, 562.5);
    struct Case {
        const char* name;
        QRectF shown;
        QPointF point;
        bool clamp;
        std::optional<QPointF> fractions;
    };
    const Case cases[] = {
        { "top left corner, on the edge", shown, { 0, 218.75 }, false, QPointF(0, 0) },
        { "bottom right corner, on the edge", shown, { 1000, 781.25 }, false, QPointF(1, 1) },
        { "centre", shown, { 500, 500 }, false, QPointF(0.5, 0.5) },
        { "over the top bar", shown, { 500, 100 }, false, std::nullopt },
        { "over the top bar, clamped", shown, { 500, 100 }, true, QPointF(0.5, 0) },
        { "below and left, clamped", shown, { -10, 900 }, true, QPointF(0, 1) },
        { "picture of no width", QRectF(500, 0, 0, 1000), { 500, 500 }, false, std::nullopt },
        { "picture of no width, clamped", QRectF(500, 0, 0, 1000), { 500, 500 }, true, std::nullopt },
        { "picture of no height, clamped", QRectF(0, 500, 1000, 0), { 10, 400 }, true, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(ScreenGeometry::Normalize(c.shown, c.point, c.clamp)), Text(c.fractions)) << c.name;
}

// The spot is the picture's corner plus the scaled position minus the hot spot, and only the final
// sum is rounded. In the first row y is 540 / 1080 * 562.5 - 5 = 276.25, so 276. Ties go to the
// even neighbour, where std::round would turn 2.5 into 3. The row at -2.5 also fixes the order:
// rounding 0.5 before taking off the hot spot of 3 would give -3.
TEST(ScreenGeometry, PlacesThePointersHotSpotOnItsPositionRoundingHalfToEven)
{
    auto position = [](int x, int y, int width, int height) {
        PointerPosition p;
        p.X = x;
        p.Y = y;
        p.ScreenWidth = width;
        p.ScreenHeight = height;
        p.Visible = true;
        return p;
    };
    // Only the hot spot varies; the 32 x 32 pixels of 4 bytes are there to make a complete shape.
    auto shape = [](int hotX, int hotY) { return PointerShape { 32, 32, hotX, hotY, QByteArray(32 * 32 * 4, '\0') }; };
    struct Case {
        const char* name;
        QRectF shown;
        PointerPosition position;
        PointerShape shape;
        std::optional<QPointF> spot;
    };
    const Case cases[] = {
        { "middle of a picture 1000 wide at x 0", QRectF(0, 0, 1000, 562.5), position(960, 540, 1920, 1080), shape(5, 5),
            QPointF(495, 276) },
        { "below the top bar", QRectF(0, 218.75, 1000, 562.5), position(960, 540, 1920, 1080), shape(5, 5),
            QPointF(495, 495) },
        { "2.5 rounds down to even", QRectF(0.5, 0.5, 1000, 1000), position(2, 2, 1000, 1000), shape(0, 0),
            QPointF(2, 2) },
        { "3.5 rounds up to even", QRectF(0.5, 0.5, 1000, 1000), position(3, 3, 1000, 1000), shape(0, 0),
            QPointF(4, 4) },
        { "-2.5 rounds to -2", QRectF(0.5, 0.5, 1000, 1000), position(0, 0, 1000, 1000), shape(3, 3),
            QPointF(-2, -2) },
        { "screen of no width", QRectF(0, 0, 1000, 1000), position(10, 10, 0, 1080), shape(0, 0), std::nullopt },
        { "screen of no height", QRectF(0, 0, 1000, 1000), position(10, 10, 1920, 0), shape(0, 0), std::nullopt },
        { "screen of negative width", QRectF(0, 0, 1000, 1000), position(10, 10, -1920, 1080), shape(0, 0),
            std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(ScreenGeometry::PointerSpot(c.shown, c.position, c.shape)), Text(c.spot)) << c.name;
}

// The bounds run from the smallest x and y to the largest right and bottom edges, taken
// separately. In the second layout these come from different monitors: the top is the primary's 0,
// the bottom the other's 200 + 1024 = 1224, and the width 1920 + 1280 = 3200. In the third, the
// right edge is 2147499384, past the largest 32-bit int of 2147483647.
TEST(ScreenGeometry, BoundsTheScreensFromTheSmallestCorner)
{
    EXPECT_EQ(Text(ScreenGeometry::ClientBounds({ Monitor(0, 0, 0, 1920, 1080), Monitor(1, 1920, 0, 1920, 1080) })),
        Text(QRectF(0, 0, 3840, 1080)));
    // A monitor left of and lower than the primary.
    EXPECT_EQ(Text(ScreenGeometry::ClientBounds({ Monitor(0, 0, 0, 1920, 1080), Monitor(1, -1280, 200, 1280, 1024) })),
        Text(QRectF(-1280, 0, 3200, 1224)));
    // Sums beyond 32 bits.
    EXPECT_EQ(Text(ScreenGeometry::ClientBounds({ Monitor(0, 2147483000, 0, 16384, 100) })),
        Text(QRectF(2147483000, 0, 16384, 100)));
    // No screens means no bounds at all, not an empty rectangle.
    EXPECT_FALSE(ScreenGeometry::ClientBounds({}));
}

// Each place is the monitor's offset from the smallest corner times the unit. For the monitor at
// -1280 with a unit of 0.5, the primary moves to (0 + 1280) * 0.5 = 640, the other to 0, and the
// total width is 3200 * 0.5 = 1600. A single surface can do without a layout entry if it has a
// picture; with two, one missing or unusable entry leaves the whole layout without a result.
TEST(ScreenGeometry, LaysTheSurfacesOutAtActualSize)
{
    using Facts = ScreenGeometry::SurfaceFacts;
    struct Case {
        const char* name;
        QList<Facts> surfaces;
        // Units per remote pixel: at a pixel ratio of 1.5 it is 1 / 1.5, so 1920 pixels take 1280
        // units.
        double unit;
        // Places then the total; empty for none.
        QList<QRectF> expected;
    };
    const Case cases[] = {
        { "one picture at a pixel ratio of 1.5", { Facts { QSize(1920, 1080), std::nullopt } }, 1 / 1.5,
            { QRectF(0, 0, 1280, 720), QRectF(0, 0, 1280, 720) } },
        { "the picture's size before the layout's", { Facts { QSize(1280, 1024), Monitor(0, 0, 0, 1920, 1080) } }, 1,
            { QRectF(0, 0, 1280, 1024), QRectF(0, 0, 1280, 1024) } },
        { "no picture yet: the layout's size", { Facts { std::nullopt, Monitor(0, 0, 0, 1920, 1080) } }, 1,
            { QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1080) } },
        { "neither", { Facts {} }, 1, {} },
        { "a layout entry of no size", { Facts { std::nullopt, Monitor(0, 0, 0, 0, 1080) } }, 1, {} },
        { "two side by side",
            { Facts { QSize(1920, 1080), Monitor(0, 0, 0, 1920, 1080) },
                Facts { QSize(1920, 1080), Monitor(1, 1920, 0, 1920, 1080) } },
            1, { QRectF(0, 0, 1920, 1080), QRectF(1920, 0, 1920, 1080), QRectF(0, 0, 3840, 1080) } },
        { "a monitor at negative X",
            { Facts { std::nullopt, Monitor(0, 0, 0, 1920, 1080) },
                Facts { std::nullopt, Monitor(1, -1280, 56, 1280, 1024) } },
            0.5, { QRectF(640, 0, 960, 540), QRectF(0, 28, 640, 512), QRectF(0, 0, 1600, 540) } },
        { "one surface without an entry",
            { Facts { QSize(1920, 1080), Monitor(0, 0, 0, 1920, 1080) }, Facts { QSize(1920, 1080), std::nullopt } },
            1, {} },
        { "one monitor of negative height",
            { Facts { std::nullopt, Monitor(0, 0, 0, 1920, 1080) }, Facts { std::nullopt, Monitor(1, 1920, 0, 1920, -5) } },
            1, {} },
    };
    for (const Case& c : cases) {
        const auto layout = ScreenGeometry::Natural(c.surfaces, c.unit);
        // An empty list stands for no layout, so the row ends here, before the result is
        // dereferenced.
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(layout) << c.name;
            continue;
        }
        ASSERT_TRUE(layout) << c.name;
        // One less because the last expected rectangle is the total. It has to be an ASSERT, as
        // the loop below indexes the expected list by the number of places.
        ASSERT_EQ(layout->Places.size(), c.expected.size() - 1) << c.name;
        for (qsizetype k = 0; k < layout->Places.size(); ++k)
            EXPECT_EQ(Text(layout->Places[k]), Text(c.expected[k])) << c.name << ", surface " << k;
        // The total is only a size; set at the origin it can be compared as text with the last
        // expected rectangle.
        EXPECT_EQ(Text(QRectF(QPointF(), layout->Total)), Text(c.expected.last())) << c.name;
    }
}

// Two monitors of 3840 x 1080 together fit into 1000 x 400 at 1000 / 3840, which makes 1000 x
// 281.25 with 59.375 above. Each then loses 3 units on every side: the first starts at (3, 62.375)
// and measures 500 - 6 = 494 by 281.25 - 6 = 275.25. A single surface gets the area without that
// margin.
TEST(ScreenGeometry, ArrangesTheSurfacesLikeTheMonitorsToFit)
{
    using Entries = QList<std::optional<ScreenInfo>>;
    // The expected place of every surface once the arrangement cannot be used: one bad entry sends
    // both surfaces here, not just its own.
    const QRectF whole(0, 0, 1000, 400);
    struct Case {
        const char* name;
        QSizeF area;
        Entries entries;
        QList<QRectF> rects;
    };
    // In the last row the margin is larger than the surfaces, so their sizes stop at 0 instead of
    // becoming -6.
    const Case cases[] = {
        { "two monitors side by side", { 1000, 400 },
            { Monitor(0, 0, 0, 1920, 1080), Monitor(1, 1920, 0, 1920, 1080) },
            { QRectF(3, 62.375, 494, 275.25), QRectF(503, 62.375, 494, 275.25) } },
        { "the second one left of the primary", { 1000, 400 },
            { Monitor(0, 0, 0, 1920, 1080), Monitor(1, -1920, 0, 1920, 1080) },
            { QRectF(503, 62.375, 494, 275.25), QRectF(3, 62.375, 494, 275.25) } },
        { "one surface", { 1000, 400 }, { Monitor(0, 0, 0, 1920, 1080) }, { whole } },
        { "the layout names one of two", { 1000, 400 }, { Monitor(0, 0, 0, 1920, 1080), std::nullopt },
            { whole, whole } },
        { "a monitor of no width", { 1000, 400 }, { Monitor(0, 0, 0, 1920, 1080), Monitor(1, 1920, 0, 0, 1080) },
            { whole, whole } },
        { "a monitor of negative height", { 1000, 400 },
            { Monitor(0, 0, 0, 1920, 1080), Monitor(1, 1920, 0, 1920, -1080) }, { whole, whole } },
        { "monitors of no size at all", { 1000, 400 }, { Monitor(0, 0, 0, 0, 0), Monitor(1, 0, 0, 0, 0) },
            { whole, whole } },
        { "an area of no size", { 0, 0 }, { Monitor(0, 0, 0, 1920, 1080), Monitor(1, 1920, 0, 1920, 1080) },
            { QRectF(3, 3, 0, 0), QRectF(3, 3, 0, 0) } },
    };
    for (const Case& c : cases) {
        const QList<QRectF> rects = ScreenGeometry::FitArrangement(c.area, c.entries);
        ASSERT_EQ(rects.size(), c.rects.size()) << c.name;
        for (qsizetype k = 0; k < rects.size(); ++k) {
            // Checked on its own because the rows with sizes of 0 are where a scale could divide
            // by zero.
            EXPECT_TRUE(Finite(rects[k])) << c.name;
            EXPECT_EQ(Text(rects[k]), Text(c.rects[k])) << c.name << ", surface " << k;
        }
    }
}
