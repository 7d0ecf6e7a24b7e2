// The screen surfaces rendered offscreen in the light and the dark variant:
// two monitors fitted side by side (one picture of other proportions than
// its monitor, so with black bars), and one monitor at actual size in the
// kit's scroll view with the remote pointer drawn.
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"
#include "App/Ostrel.App/Views/Viewer/ScreensPanel.h"
#include "Frames.h"
#include "support/TestSupport.h"
#include "views/ViewPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// Puts a ScreensPanel into a small QML scene, feeds its surfaces painted desktops and checks both
// layout numbers and single pixels of the grabbed window. The QML modules are static plugins, so
// they are imported here for the scene strings to use. In both tests Show comes first, then the
// surfaces are made, the screens set and the pictures presented; the layout is waited for before
// anything is grabbed. At turns a point of an item into a window pixel.
Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_ViewerPlugin)

using Ostrel::App::Views::ScreenSurface;
using Ostrel::App::Views::ScreensPanel;
using Ostrel::Contracts::Screen::PointerPosition;
using Ostrel::Contracts::Screen::PointerShape;
using Ostrel::Contracts::Screen::ScreenInfo;
using namespace SurfaceTest;

namespace {

const char* FitQml = R"(
import QtQuick
import Ostrel.App.Themes
import Ostrel.App.Views.Viewer
Rectangle {
    property QtObject page
    color: VariantScope.palette.PageBrush
    ScreensPanel { objectName: "Panel"; x: 16; y: 16; width: 1000; height: 400 }
}
)";

// In a window of 800 x 480 the margins leave the scroll view 768 x 448. The panel takes the larger
// of its implicit size and the room available, so a 1920 x 1080 picture makes it scroll, while a
// small one would still fill the view.
const char* ActualQml = R"(
import QtQuick
import Ostrel.App.Themes
import Ostrel.App.Views.Viewer
Rectangle {
    property QtObject page
    color: VariantScope.palette.PageBrush
    ScrollView {
        id: scroll
        anchors.fill: parent
        anchors.margins: 16
        contentWidth: panel.width
        contentHeight: panel.height
        ScreensPanel {
            id: panel
            objectName: "Panel"
            actualSize: true
            width: Math.max(implicitWidth, scroll.availableWidth)
            height: Math.max(implicitHeight, scroll.availableHeight)
        }
    }
}
)";

const QColor DesktopBlue(0, 0, 255);

// A desktop of one colour with a window on it, away from the centre.
QImage Desktop(QSize size, QColor desktop)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(desktop);
    QPainter painter(&image);
    // Integer arithmetic throughout: at 1920 x 1080 the window covers x 1056 to 1695 and y 135 to
    // 494, with a title strip 45 high, and the strip along the bottom is 54 high. The desktop
    // colour is probed outside these.
    const QRect window(size.width() * 55 / 100, size.height() / 8, size.width() / 3, size.height() / 3);
    painter.fillRect(window, QColor(245, 245, 245));
    painter.fillRect(QRect(window.topLeft(), QSize(window.width(), size.height() / 24)), QColor(90, 90, 110));
    painter.fillRect(QRect(0, size.height() - size.height() / 20, size.width(), size.height() / 20), QColor(30, 30, 40));
    return image;
}

// An arrow whose tip is at (1, 1), its hot spot.
QImage Arrow()
{
    QImage image(16, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QPainterPath path;
    path.moveTo(1, 1);
    path.lineTo(1, 19);
    path.lineTo(5.5, 15);
    path.lineTo(9, 22);
    path.lineTo(12, 21);
    path.lineTo(8.5, 14);
    path.lineTo(14, 14);
    path.closeSubpath();
    painter.fillPath(path, Qt::white);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawPath(path);
    // Set last, over the outline, so that the hot spot is pure black and can be compared for
    // equality.
    image.setPixelColor(1, 1, Qt::black);
    return image;
}

class SurfacePictures : public ViewTest::PageViewTest<::testing::Test> {
protected:
    // Builds the scene and returns its panel, or null when the QML does not load or its root is no
    // item; the callers assert on that. The item lives on in the view member after the local
    // component is gone. findChild searches all levels, so the panel is found inside the scroll
    // view too.
    ScreensPanel* Show(const char* qml, QSize size)
    {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/SurfacePicturesTest.qml")));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        view.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(view) << component.errorString().toStdString();
        if (!view)
            return nullptr;
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(size));
        window.resize(size);
        window.show();
        QCoreApplication::processEvents();
        return view->findChild<ScreensPanel*>(QStringLiteral("Panel"));
    }

    // A window pixel at a point of an item.
    QColor At(const QImage& grabbed, const QQuickItem* item, QPointF point)
    {
        // Scene units are taken as image pixels, which holds at a device pixel ratio of 1.
        // Fractions are cut off, so a point should lie well inside the area it probes.
        const QPointF scene = item->mapToScene(point);
        return grabbed.pixelColor(int(scene.x()), int(scene.y()));
    }
};

} // namespace

// The desktop of 3840 x 1080 fits into 1000 x 400 at a scale of 1000 / 3840, so a monitor gets 500
// x 281.25 and the row starts at (400 - 281.25) / 2 = 59.375. Taking 3 off each edge leaves 494 x
// 275.25 at (3, 62.375).
TEST_F(SurfacePictures, TwoMonitorsFittedSideBySide)
{
    ScreensPanel* panel = Show(FitQml, QSize(1032, 432));
    ASSERT_TRUE(panel);
    auto* left = new ScreenSurface(0, panel);
    auto* right = new ScreenSurface(1, panel);
    panel->SetScreens({ ScreenInfo { 0, 0, 0, 1920, 1080, true }, ScreenInfo { 1, 1920, 0, 1920, 1080, false } });
    left->Present(FromImage(Desktop(QSize(1920, 1080), DesktopBlue)));
    // The second monitor now runs at 1024 x 768: black bars left and right.
    right->Present(FromImage(Desktop(QSize(1024, 768), QColor(230, 120, 20))));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return qFuzzyCompare(right->width(), 494.0); }));
    ViewTest::Pictures(window, QStringLiteral("screensurfaces"), QStringLiteral("fit-two-monitors"));

    const QImage grabbed = window.grabWindow();
    EXPECT_EQ(QRectF(left->position(), left->size()), QRectF(3, 62.375, 494, 275.25));
    // The monitor's proportions less the 3-unit inset: bars of 2.3 units only.
    const QRectF filled = *left->DisplayRect();
    EXPECT_NEAR(filled.x(), (494 - 1920 * (275.25 / 1080)) / 2, 1e-9);
    EXPECT_EQ(filled.height(), 275.25);
    // Scaled back by 275.25 / 1080 this is about (1560, 588) on the desktop, below the window
    // painted on it.
    EXPECT_EQ(At(grabbed, left, QPointF(400, 150)), DesktopBlue);
    const QRectF shown = *right->DisplayRect();
    // 1024 x 768 scaled to a height of 275.25 is 367 wide, which leaves (494 - 367) / 2 = 63.5 for
    // each bar; the two black probes sit in the middle of the bars.
    EXPECT_NEAR(shown.x(), (494 - 1024 * (275.25 / 768)) / 2, 1e-9);
    EXPECT_EQ(shown.y(), 0);
    EXPECT_EQ(At(grabbed, right, QPointF(shown.x() / 2, 130)), QColor(Qt::black));
    EXPECT_EQ(At(grabbed, right, QPointF(494 - shown.x() / 2, 130)), QColor(Qt::black));
    EXPECT_EQ(At(grabbed, right, QPointF(247, 200)), QColor(230, 120, 20));
    // The 6 units between the monitors show the page.
    EXPECT_NE(At(grabbed, panel, QPointF(500, 200)), QColor(Qt::black));
}

TEST_F(SurfacePictures, OneMonitorAtActualSizeWithThePointer)
{
    ScreensPanel* panel = Show(ActualQml, QSize(800, 480));
    ASSERT_TRUE(panel);
    auto* surface = new ScreenSurface(0, panel);
    panel->SetScreens({ ScreenInfo { 0, 0, 0, 1920, 1080, true } });
    surface->Present(FromImage(Desktop(QSize(1920, 1080), DesktopBlue)));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return panel->implicitWidth() == 1920; }));
    PointerPosition position;
    position.X = 600;
    position.Y = 400;
    position.ScreenWidth = 1920;
    position.ScreenHeight = 1080;
    position.Visible = true;
    const QImage arrow = Arrow();
    // The shape gives the size, the hot spot (1, 1) and 16 * 24 * 4 = 1536 blank bytes; the pixels
    // looked for below are those of the arrow image.
    surface->ShowPointer(position, PointerShape { 16, 24, 1, 1, QByteArray(16 * 24 * 4, '\0') }, arrow, false);
    ViewTest::Pictures(window, QStringLiteral("screensurfaces"), QStringLiteral("actual-size-pointer"));

    const QImage grabbed = window.grabWindow();
    EXPECT_EQ(QRectF(surface->position(), surface->size()), QRectF(0, 0, 1920, 1080));
    // The tip is on the remote position; around it the desktop.
    EXPECT_EQ(At(grabbed, surface, QPointF(600, 400)), QColor(Qt::black));
    // With the hot spot on (600, 400) this is pixel (5, 11) of the arrow, inside its white body;
    // the next probe would be (-3, -3), outside the image.
    EXPECT_EQ(At(grabbed, surface, QPointF(604, 410)), QColor(Qt::white));
    EXPECT_EQ(At(grabbed, surface, QPointF(596, 396)), DesktopBlue);
    // Larger than the view: the scroll bar shows.
    auto* bar = view->findChild<QQuickItem*>(QStringLiteral("HorizontalScrollBar"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
}
