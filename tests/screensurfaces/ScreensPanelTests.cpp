// The screens panel: the surfaces arranged like the monitors in fit mode, the
// whole area when the layout cannot place them, actual size with its
// implicit size and a fall-back to fitting, and a new picture size laying
// the panel out again. The pixel ratio 1.5 case runs in a process of its own
// under QT_SCALE_FACTOR=1.5 (Tests.cmake).
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"
#include "App/Ostrel.App/Views/Viewer/ScreensPanel.h"
#include "Frames.h"
#include "support/TestSupport.h"

#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

using Ostrel::App::Views::ScreenSurface;
using Ostrel::App::Views::ScreensPanel;
using Ostrel::Contracts::Screen::ScreenInfo;
using namespace SurfaceTest;

namespace {

// The index is what pairs an entry with the surface that Add() made under the same number; the
// order in the list does not matter for that.
ScreenInfo Monitor(int index, int x, int y, int width, int height)
{
    return ScreenInfo { index, x, y, width, height, index == 0 };
}

// Position and size in the parent's coordinates, which for a surface are the panel's.
QRectF Geometry(const QQuickItem* item)
{
    return QRectF(item->position(), item->size());
}

// The panel here has no window and so no frame that would lay it out. A test sets the size,
// surfaces, layout and mode first, and then calls ensurePolished() to have the places worked out
// before it reads them.
class Panel : public ::testing::Test {
protected:
    // The new surface gets the panel as its parent. Passing no picture leaves the panel only the
    // monitor's entry to take a size from.
    ScreenSurface* Add(int index, std::optional<QSize> picture = QSize(1920, 1080))
    {
        auto* surface = new ScreenSurface(index, &panel);
        if (picture)
            surface->Present(Solid(picture->width(), picture->height(), Qt::blue));
        return surface;
    }

    ScreensPanel panel;
};

} // namespace

// Both monitors share the width, 500 x 281.25 each less 3 units per side. The plain item among the
// children must be neither moved nor listed by Surfaces(), and in fit mode the panel claims no
// implicit width.
TEST_F(Panel, FitsTheMonitorsLikeTheCustomersArrangement)
{
    panel.setSize(QSizeF(1000, 400));
    ScreenSurface* first = Add(0);
    ScreenSurface* second = Add(1);
    // Not a surface: left where it is.
    auto* other = new QQuickItem(&panel);
    other->setPosition(QPointF(7, 7));
    panel.SetScreens({ Monitor(0, 0, 0, 1920, 1080), Monitor(1, 1920, 0, 1920, 1080) });
    panel.ensurePolished();
    EXPECT_EQ(Geometry(first), QRectF(3, 62.375, 494, 275.25));
    EXPECT_EQ(Geometry(second), QRectF(503, 62.375, 494, 275.25));
    EXPECT_EQ(other->position(), QPointF(7, 7));
    EXPECT_EQ(panel.implicitWidth(), 0);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(panel.Surfaces(), (QList<ScreenSurface*> { first, second }));
}

// One unusable or missing entry affects both surfaces, including the one whose own entry is good.
// Placed() pairs by index and does not look at sizes, so it still returns two pairs for the
// monitor of negative width.
TEST_F(Panel, PlacesEverySurfaceOverTheWholeAreaWhenTheLayoutCannot)
{
    panel.setSize(QSizeF(1000, 400));
    ScreenSurface* first = Add(0);
    ScreenSurface* second = Add(1);
    const QRectF whole(0, 0, 1000, 400);
    const struct {
        const char* name;
        QList<ScreenInfo> screens;
    } cases[] = {
        { "the layout names one of them", { Monitor(0, 0, 0, 1920, 1080) } },
        { "no layout", {} },
        { "a monitor of no size", { Monitor(0, 0, 0, 1920, 1080), Monitor(1, 1920, 0, 0, 0) } },
        { "a monitor of negative width", { Monitor(0, 0, 0, 1920, 1080), Monitor(1, 1920, 0, -1920, 1080) } },
    };
    for (const auto& c : cases) {
        panel.SetScreens(c.screens);
        panel.ensurePolished();
        EXPECT_EQ(Geometry(first), whole) << c.name;
        EXPECT_EQ(Geometry(second), whole) << c.name;
    }
    // Both have an entry in the last layout, one of them unusable.
    EXPECT_EQ(panel.Placed({ first, second }).size(), 2);
}

// Index 2 occurs twice and the entry at x 10 wins over the one at 99. The surface with index 0 has
// no entry and is left out, and the entry for index 1 has no surface and is ignored, so the bounds
// cover 800 x 600 at x 10 alone.
TEST_F(Panel, PairsEachSurfaceWithTheFirstEntryOfItsIndex)
{
    ScreenSurface* first = Add(0);
    ScreenSurface* third = Add(2);
    panel.SetScreens({ Monitor(2, 10, 0, 800, 600), Monitor(2, 99, 0, 800, 600), Monitor(1, 0, 0, 1920, 1080) });
    const auto placed = panel.Placed({ first, third });
    ASSERT_EQ(placed.size(), 1);
    EXPECT_EQ(placed[0].first, third);
    EXPECT_EQ(placed[0].second.X, 10);
    EXPECT_EQ(ScreensPanel::ClientBounds(placed), QRectF(10, 0, 800, 600));
}

// A picture smaller than the panel is centred: (1000 - 400) / 2 = 300 and (600 - 300) / 2 = 150. A
// larger one starts at 0, as centring would put it at (1000 - 1920) / 2 = -460. The implicit size
// follows the picture and returns to 0 in fit mode.
TEST_F(Panel, AtActualSizeTakesTheNaturalSizeAndCentresWhenSmaller)
{
    panel.setSize(QSizeF(1000, 600));
    ScreenSurface* surface = Add(0, QSize(400, 300));
    panel.SetActualSize(true);
    panel.ensurePolished();
    // No window: one remote pixel on one unit.
    EXPECT_EQ(Geometry(surface), QRectF(300, 150, 400, 300));
    EXPECT_EQ(QSizeF(panel.implicitWidth(), panel.implicitHeight()), QSizeF(400, 300));

    surface->Present(Solid(1920, 1080, Qt::blue));
    panel.ensurePolished();
    EXPECT_EQ(Geometry(surface), QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(QSizeF(panel.implicitWidth(), panel.implicitHeight()), QSizeF(1920, 1080));

    // Back to fit mode.
    panel.SetActualSize(false);
    panel.ensurePolished();
    EXPECT_EQ(Geometry(surface), QRectF(0, 0, 1000, 600));
    EXPECT_EQ(QSizeF(panel.implicitWidth(), panel.implicitHeight()), QSizeF(0, 0));
}

// Everything shifts by the smallest x of -1280, so the primary moves to 1280 and the other monitor
// to 0, and the total is 1280 + 1920 = 3200 wide. The second surface has no picture and takes its
// 1280 x 1024 from the layout.
TEST_F(Panel, AtActualSizePlacesSeveralMonitorsByTheLayout)
{
    panel.setSize(QSizeF(1000, 600));
    ScreenSurface* primary = Add(0);
    ScreenSurface* left = Add(1, std::nullopt);
    panel.SetScreens({ Monitor(0, 0, 0, 1920, 1080), Monitor(1, -1280, 56, 1280, 1024) });
    panel.SetActualSize(true);
    panel.ensurePolished();
    EXPECT_EQ(Geometry(primary), QRectF(1280, 0, 1920, 1080));
    EXPECT_EQ(Geometry(left), QRectF(0, 56, 1280, 1024));
    EXPECT_EQ(QSizeF(panel.implicitWidth(), panel.implicitHeight()), QSizeF(3200, 1080));
}

// With two surfaces and one entry there is no natural layout. Although actual size stays switched
// on, the panel then places them as in fit mode and its implicit size stays 0.
TEST_F(Panel, AtActualSizeFitsWhenAMonitorIsMissingFromTheLayout)
{
    panel.setSize(QSizeF(1000, 600));
    ScreenSurface* first = Add(0);
    ScreenSurface* second = Add(1);
    panel.SetScreens({ Monitor(0, 0, 0, 1920, 1080) });
    panel.SetActualSize(true);
    panel.ensurePolished();
    EXPECT_FALSE(panel.Natural());
    EXPECT_EQ(Geometry(first), QRectF(0, 0, 1000, 600));
    EXPECT_EQ(Geometry(second), QRectF(0, 0, 1000, 600));
    EXPECT_EQ(QSizeF(panel.implicitWidth(), panel.implicitHeight()), QSizeF(0, 0));
}

// In a window: a picture of a new size lays the panel out again by itself.
TEST(PanelInWindow, LaysOutAgainWhenAPictureChangesSize)
{
    QQuickWindow window;
    window.resize(1000, 600);
    // Created after the window, so it is destroyed first and leaves a window that still exists.
    auto panel = std::make_unique<ScreensPanel>();
    panel->setParentItem(window.contentItem());
    panel->setSize(QSizeF(1000, 600));
    panel->SetActualSize(true);
    auto* surface = new ScreenSurface(0, panel.get());
    window.show();
    surface->Present(Solid(800, 600, Qt::blue));
    // The window lays the panel out with a later frame, not inside Present(), so the test has to
    // wait. The implicit width is the sign that the new size has arrived.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return panel->implicitWidth() == 800; }));
    EXPECT_EQ(Geometry(surface), QRectF(100, 0, 800, 600));
    surface->Present(Solid(1024, 768, Qt::blue));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return panel->implicitWidth() == 1024; }));
    EXPECT_EQ(panel->implicitHeight(), 768);
    // Larger than 1000 x 600 both ways, so the centring of the first picture, (1000 - 800) / 2 =
    // 100, gives way to the top left corner.
    EXPECT_EQ(Geometry(surface), QRectF(0, 0, 1024, 768));
}

// Only meaningful at a device pixel ratio of 1.5 (QT_SCALE_FACTOR=1.5).
TEST(PanelScaled, ActualSizeAtAPixelRatioOfOneAndAHalfStartsAtTheTopLeft)
{
    QQuickWindow window;
    window.resize(1000, 600);
    // The scale is fixed when the process starts, so the test can only skip itself elsewhere. The
    // exact comparison works because 1.5 has an exact binary value.
    if (window.effectiveDevicePixelRatio() != 1.5)
        GTEST_SKIP() << "runs under QT_SCALE_FACTOR=1.5";
    auto panel = std::make_unique<ScreensPanel>();
    panel->setParentItem(window.contentItem());
    panel->setSize(QSizeF(1000, 600));
    panel->SetActualSize(true);
    auto* surface = new ScreenSurface(0, panel.get());
    window.show();
    surface->Present(Solid(1920, 1080, Qt::blue));
    // 1920 / 1.5 = 1280 and 1080 / 1.5 = 720 units, still larger than the panel, so nothing is
    // centred.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return panel->implicitWidth() == 1280; }));
    EXPECT_EQ(panel->implicitHeight(), 720);
    EXPECT_EQ(Geometry(surface), QRectF(0, 0, 1280, 720));
    // One remote pixel on one physical pixel: the grab is at the physical size.
    const QImage grabbed = window.grabWindow();
    // The window's 1000 x 600 units times 1.5.
    EXPECT_EQ(grabbed.size(), QSize(1500, 900));
}
