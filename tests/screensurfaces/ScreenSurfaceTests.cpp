// One screen surface: the bitmap kept across frames of one size, only the
// picture's bytes of a longer buffer, the refused images, the copy for
// screenshots, the pointer mapping and the drawn pointer, and the bitmap
// let go when the surface leaves its window.
#include "App/Ostrel.App/Views/Viewer/PointerImage.h"
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"
#include "Frames.h"
#include "support/TestSupport.h"

#include <QMouseEvent>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

using Ostrel::App::Views::ScreenSurface;
using Ostrel::Contracts::Screen::PointerPosition;
using Ostrel::Contracts::Screen::PointerShape;
using Ostrel::Contracts::Screen::ScreenInfo;
using Ostrel::Media::DecodedImage;
using namespace SurfaceTest;

namespace {

// Holds one surface of 1000 x 1000 at (50, 40) in a shown window, so a surface point (500, 500) is
// the grabbed pixel (550, 540). The surface is a visual child of the window but belongs to the
// unique_ptr. It is declared after the window and therefore destroyed before it.
class SurfaceInWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(1100, 1100);
        surface = std::make_unique<ScreenSurface>(2);
        surface->setParentItem(window.contentItem());
        // Off the origin, so that surface and scene coordinates differ and a mix-up of the two
        // changes the results.
        surface->setPosition(QPointF(50, 40));
        surface->setSize(QSizeF(1000, 1000));
        window.show();
    }

    // Renders the current state and reads it back, so a test needs no wait after Present() or
    // ShowPointer(). The pixel positions in the tests match item coordinates only at a device
    // pixel ratio of 1.
    QImage Grab() { return window.grabWindow(); }

    QQuickWindow window;
    std::unique_ptr<ScreenSurface> surface;
};

// The default screen size equals that of the 1920 x 1080 test pictures, so (960, 540) is the
// middle of the picture and falls on the surface's (500, 500).
PointerPosition At(int x, int y, int width = 1920, int height = 1080, bool visible = true)
{
    PointerPosition position;
    position.X = x;
    position.Y = y;
    position.ScreenWidth = width;
    position.ScreenHeight = height;
    position.Visible = visible;
    return position;
}

// A 12 x 12 green square whose hot spot is its centre pixel.
PointerShape Shape()
{
    // The bytes here are all zero and the green comes from PointerBitmap(), so a green pixel in a
    // grab shows that the bitmap was drawn, not the shape's own data.
    return PointerShape { 12, 12, 5, 5, QByteArray(12 * 12 * 4, '\0') };
}

QImage PointerBitmap()
{
    QImage bitmap(12, 12, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(QColor(0, 255, 0));
    return bitmap;
}

} // namespace

// Equal sizes must reuse the same memory, which the test sees by comparing the address of the
// first pixel after each frame. The grabs between the frames matter twice: they prove that new
// content in the old memory reaches the screen, and they give the renderer the chance to take a
// share of the bitmap.
TEST_F(SurfaceInWindow, KeepsItsBitmapForFramesOfOneSizeAndReplacesItForAnother)
{
    surface->Present(Solid(1920, 1080, Qt::blue));
    // Read with constBits(), because bits() would itself detach a shared image and so change the
    // address being compared.
    const uchar* first = surface->Bitmap()->constBits();
    EXPECT_EQ(Grab().pixelColor(550, 540), QColor(Qt::blue));
    // Drawn in between: the scene graph holds no copy that a write would detach.
    surface->Present(Solid(1920, 1080, Qt::red));
    EXPECT_EQ(surface->Bitmap()->constBits(), first);
    EXPECT_EQ(Grab().pixelColor(550, 540), QColor(Qt::red));
    surface->Present(Solid(1920, 1080, Qt::yellow));
    EXPECT_EQ(surface->Bitmap()->constBits(), first);
    EXPECT_EQ(Grab().pixelColor(550, 540), QColor(Qt::yellow));

    // Another size needs a bitmap of its own, so the format and the resolution are checked again
    // on the new one.
    surface->Present(Solid(1280, 1024, Qt::blue));
    EXPECT_EQ(surface->ImageSize(), QSize(1280, 1024));
    EXPECT_EQ(surface->Bitmap()->format(), QImage::Format_RGB32);
    EXPECT_EQ(surface->Bitmap()->dotsPerMeterX(), 3780);
    EXPECT_EQ(Grab().pixelColor(550, 540), QColor(Qt::blue));
}

TEST_F(SurfaceInWindow, CopiesOnlyThePicturesBytesOfALongerBuffer)
{
    QImage picture(3, 2, QImage::Format_RGB32);
    // Six different colours with different channel values, so a swapped channel, row or column
    // shows in the comparison. In the loop k = 4 lands in column 1 of row 1.
    const QRgb pixels[] = { 0xff102030, 0xff405060, 0xff708090, 0xffa0b0c0, 0xffd0e0f0, 0xff010203 };
    for (int k = 0; k < 6; ++k)
        picture.setPixel(k % 3, k / 3, pixels[k]);
    DecodedImage decoded = FromImage(picture, 4096);
    // The picture takes 3 * 2 * 4 = 24 bytes of the 4120 in the buffer. They are set aside now
    // because the fill below overwrites the buffer.
    const QByteArray picturesBytes = decoded.Bgra.left(3 * 2 * 4);
    surface->Present(decoded);
    // The caller's buffer goes back to its pool and is reused at once.
    decoded.Bgra.fill(char(0x55));

    // The entry supplies only the position: it says 1920 x 1080, yet the copy keeps the picture's
    // 3 x 2.
    const auto captured = surface->Capture(ScreenInfo { 2, -1920, 120, 1920, 1080, false });
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->Width, 3);
    EXPECT_EQ(captured->Height, 2);
    EXPECT_EQ(captured->X, -1920);
    EXPECT_EQ(captured->Y, 120);
    EXPECT_EQ(captured->Bgra, picturesBytes);
    // Without a screen's entry the copy is at the desktop's origin.
    const auto unplaced = surface->Capture(std::nullopt);
    ASSERT_TRUE(unplaced);
    EXPECT_EQ(unplaced->X, 0);
    EXPECT_EQ(unplaced->Y, 0);
}

// Present() must report the argument by name and leave the surface without a bitmap. For the two
// huge sides the byte count is about 1.8e19, beyond even a signed 64-bit integer; cut to 32 bits
// it would come out as 4, and the 64-byte buffer would then seem long enough.
TEST_F(SurfaceInWindow, RefusesAnImageWithoutSizeOrShorterThanItsPicture)
{
    // The byte count is given apart from the size, so the two can disagree.
    auto image = [](int width, int height, qsizetype bytes) {
        DecodedImage decoded;
        decoded.Width = width;
        decoded.Height = height;
        decoded.Bgra = QByteArray(bytes, '\0');
        return decoded;
    };
    const struct {
        const char* name;
        DecodedImage image;
    } cases[] = {
        { "null", DecodedImage {} },
        { "no width", image(0, 1080, 1920 * 1080 * 4) },
        { "negative height", image(1920, -1080, 1920 * 1080 * 4) },
        { "one byte short", image(1920, 1080, 1920 * 1080 * 4 - 1) },
        { "a size beyond 32 bits of bytes", image(0x7fffffff, 0x7fffffff, 64) },
        { "no buffer", image(16, 16, 0) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { surface->Present(c.image); }), QStringLiteral("image")) << c.name;
    EXPECT_FALSE(surface->ImageSize());
    EXPECT_FALSE(surface->Capture(std::nullopt));
    // The exact size is enough.
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { surface->Present(image(4, 4, 64)); }), QStringLiteral("<no error>"));
}

TEST_F(SurfaceInWindow, NormalizesAPointerEventWhereverItWasDelivered)
{
    // Without a picture there is no rectangle to measure against, so even a clamped point gives
    // none.
    EXPECT_FALSE(surface->DisplayRect());
    EXPECT_FALSE(surface->Normalize(QPointF(500, 500), true));
    surface->Present(Solid(1920, 1080, Qt::blue));
    EXPECT_EQ(surface->DisplayRect(), QRectF(0, 218.75, 1000, 562.5));

    // Local (0, 0) to a layer, scene position at the surface's (500, 500).
    const QPointF scene = surface->mapToScene(QPointF(500, 500));
    // Only the scene position can give the expected middle: the local (0, 0), taken as a point on
    // the surface, lies over the top bar and would give none.
    QMouseEvent move(QEvent::MouseMove, QPointF(0, 0), scene, scene, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_EQ(surface->Normalize(move, false), QPointF(0.5, 0.5));
    const QPointF overTheBar = surface->mapToScene(QPointF(250, 100));
    QMouseEvent bar(QEvent::MouseMove, QPointF(0, 0), overTheBar, overTheBar, Qt::NoButton, Qt::NoButton,
        Qt::NoModifier);
    // The surface's y of 100 is above the picture's top at 218.75, so the point counts only when
    // clamped; its x is 250 / 1000 = 0.25 either way.
    EXPECT_FALSE(surface->Normalize(bar, false));
    EXPECT_EQ(surface->Normalize(bar, true), QPointF(0.25, 0));
}

// The hot spot (5, 5) belongs on the surface's (500, 500), so the item starts at 495 and its 12
// pixels end at 506. The pixel 8 to the right of the hot spot, 508, must therefore show the
// picture again.
TEST_F(SurfaceInWindow, DrawsThePointerWithItsHotSpotOnThePosition)
{
    surface->Present(Solid(1920, 1080, Qt::blue));
    surface->ShowPointer(At(960, 540), Shape(), PointerBitmap(), false);
    ASSERT_TRUE(surface->Pointer()->isVisible());
    EXPECT_EQ(surface->Pointer()->position(), QPointF(495, 495));
    EXPECT_EQ(surface->Pointer()->size(), QSizeF(12, 12));
    // The hot spot's pixel is the surface's (500, 500).
    const QImage grabbed = Grab();
    EXPECT_EQ(grabbed.pixelColor(50 + 500, 40 + 500), QColor(0, 255, 0));
    EXPECT_EQ(grabbed.pixelColor(50 + 500 + 8, 40 + 500), QColor(Qt::blue));

    // Each row spoils one input of the call that showed the pointer above, so any single one is
    // enough to hide it.
    const struct {
        const char* name;
        std::optional<PointerPosition> position;
        std::optional<PointerShape> shape;
        QImage bitmap;
        bool hide;
    } hidden[] = {
        { "hidden by the viewer", At(960, 540), Shape(), PointerBitmap(), true },
        { "not visible remotely", At(960, 540, 1920, 1080, false), Shape(), PointerBitmap(), false },
        { "no position", std::nullopt, Shape(), PointerBitmap(), false },
        { "no shape", At(960, 540), std::nullopt, PointerBitmap(), false },
        { "no pointer bitmap", At(960, 540), Shape(), QImage(), false },
        { "a screen of no width", At(960, 540, 0, 1080), Shape(), PointerBitmap(), false },
        { "a screen of no height", At(960, 540, 1920, 0), Shape(), PointerBitmap(), false },
    };
    for (const auto& c : hidden) {
        // Shown again before every row; otherwise a row could pass merely because the one before
        // had hidden the pointer.
        surface->ShowPointer(At(960, 540), Shape(), PointerBitmap(), false);
        ASSERT_TRUE(surface->Pointer()->isVisible()) << c.name;
        surface->ShowPointer(c.position, c.shape, c.bitmap, c.hide);
        EXPECT_FALSE(surface->Pointer()->isVisible()) << c.name;
    }
    EXPECT_EQ(Grab().pixelColor(50 + 500, 40 + 500), QColor(Qt::blue));
}

TEST_F(SurfaceInWindow, DrawsNoPointerWithoutAPicture)
{
    surface->ShowPointer(At(960, 540), Shape(), PointerBitmap(), false);
    EXPECT_FALSE(surface->Pointer()->isVisible());
}

TEST_F(SurfaceInWindow, ALayerAtIndexOneLiesBetweenThePictureAndThePointer)
{
    surface->Present(Solid(1920, 1080, Qt::blue));
    surface->ShowPointer(At(960, 540), Shape(), PointerBitmap(), false);
    // Taken before the layer joins, while the list holds just the picture and the pointer in
    // stacking order; the layer is then placed right after the first.
    const QList<QQuickItem*> children = surface->childItems();
    ASSERT_EQ(children.size(), 2);
    // An opaque red layer over the whole surface.
    auto* layer = new Ostrel::App::Views::PointerImage;
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    layer->SetSource(red);
    layer->setSize(surface->size());
    layer->setParentItem(surface.get());
    layer->stackAfter(children[0]);
    ASSERT_EQ(surface->childItems().indexOf(layer), 1);
    const QImage grabbed = Grab();
    EXPECT_EQ(grabbed.pixelColor(50 + 500, 40 + 500), QColor(0, 255, 0));
    // The surface's (300, 300) lies inside the picture and away from the pointer, so it would be
    // blue if the layer were beneath the picture.
    EXPECT_EQ(grabbed.pixelColor(50 + 300, 40 + 300), QColor(Qt::red));
}

// Leaving the window drops the picture but not the surface, which the fixture still owns. Back in
// the window it shows black, not the old blue, until the next Present(), which works as on a new
// surface.
TEST_F(SurfaceInWindow, LetsItsBitmapGoWhenItLeavesTheWindow)
{
    surface->Present(Solid(1920, 1080, Qt::blue));
    // Draws the picture once, so that the surface has been rendered before it leaves.
    Grab();
    surface->setParentItem(nullptr);
    EXPECT_FALSE(surface->ImageSize());
    EXPECT_FALSE(surface->Capture(std::nullopt));
    surface->setParentItem(window.contentItem());
    EXPECT_EQ(Grab().pixelColor(550, 540), QColor(Qt::black));
    surface->Present(Solid(640, 480, Qt::red));
    EXPECT_EQ(surface->ImageSize(), QSize(640, 480));
    EXPECT_EQ(Grab().pixelColor(550, 540), QColor(Qt::red));
}

// Keys go to the item with active focus, so the surface must accept it when asked and also be
// reachable with Tab.
TEST_F(SurfaceInWindow, TakesTheKeyboardFocus)
{
    surface->forceActiveFocus();
    EXPECT_TRUE(surface->hasActiveFocus());
    EXPECT_TRUE(surface->activeFocusOnTab());
}
