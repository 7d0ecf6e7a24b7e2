// The kit's shadow: its blurred picture (where it falls, nothing under the
// box), the sheet's BoxShadow forms, and a Border and a Shadow drawn in a
// window, the palette's transparent shadow drawing nothing.
#include "App/Ostrel.App/Themes/ShadowItem.h"
#include "App/Ostrel.App/Themes/StyleSheet.h"
#include "App/Ostrel.App/Themes/ThemeManager.h"
#include "ThemeTestSupport.h"
#include "common/Errors.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

using namespace Ostrel::App::Themes;
using Ostrel::Client::ThemeBrightness;
using Ostrel::Client::ThemeFamily;

namespace {

// Offset 0 across and 8 down, blur 24, spread 0, black at 0x66 = 102 of 255, or 40 percent. The
// tests below also write it as the text "0 8 24 0 #66000000", so the two must change together.
const BoxShadow Floating{0, 8, 24, 0, QColor::fromRgba(0x66000000), false};

// The picture's alpha at a point given relative to the box's top-left corner.
int AlphaAt(const ShadowItem::Picture& picture, QPointF at, double ratio = 1)
{
    // Offset is where the picture's corner lies relative to the box, in units before scaling. At
    // ratio 2 with offset (-36, -28), the point (100, 64) becomes pixel (272, 184).
    const QPointF p = (at - picture.Offset) * ratio;
    // Outside the picture nothing is drawn, so the alpha there counts as 0 and tests may ask about
    // far points.
    if (p.x() < 0 || p.y() < 0 || p.x() >= picture.Image.width() || p.y() >= picture.Image.height())
        return 0;
    return qAlpha(picture.Image.pixel(p.toPoint()));
}

TEST(Shadow, TheBlurredPictureFallsBelowTheBoxAndNeverUnderIt)
{
    const QSizeF box(200, 60);
    for (const double ratio : {1.0, 2.0}) {
        const auto picture = ShadowItem::Render(Floating, box, 12, ratio);
        ASSERT_FALSE(picture.Image.isNull());
        // three sigmas of blur around the box, moved down by the offset
        EXPECT_EQ(picture.Offset, QPointF(-36, 8 - 36));
        // The blur adds 36 on each side: 200 + 72 = 272 and 60 + 72 = 132. At ratio 2 the image
        // has 544 by 264 pixels but keeps its size in units.
        EXPECT_EQ(picture.Image.size(), QSize(int(272 * ratio), int(132 * ratio)));
        EXPECT_EQ(picture.Image.deviceIndependentSize(), QSizeF(272, 132));

        // The points near the left and bottom edges would be shadowed if the box weren't cut out
        // of the picture.
        for (const QPointF inside : {QPointF(100, 30), QPointF(2, 30), QPointF(100, 58)})
            EXPECT_EQ(AlphaAt(picture, inside, ratio), 0) << inside.x() << "," << inside.y();
        // darker below than above, beside or far away; never past its colour
        const int below = AlphaAt(picture, {100, 64}, ratio);
        EXPECT_GT(below, 0x30);
        EXPECT_LE(below, 0x66);
        EXPECT_GT(below, AlphaAt(picture, {100, -4}, ratio));
        EXPECT_GT(below, AlphaAt(picture, {-4, 30}, ratio) + 8);
        // At y = 102 the point is 34 past the shadow's edge, close to the 36 where the blur ends,
        // but still within the picture.
        EXPECT_LT(AlphaAt(picture, {100, 60 + 8 + 34}, ratio), 4);
        // the rounded corner is left out too, and shadowed
        EXPECT_GT(AlphaAt(picture, {1, 59}, ratio), 0);
    }
}

TEST(Shadow, WithoutBlurTheEdgeIsHardAndTheSpreadGrowsIt)
{
    const BoxShadow hard{0, 8, 0, 4, QColor::fromRgba(0x80102030), false};
    const auto picture = ShadowItem::Render(hard, QSizeF(100, 40), 0, 1);
    // The spread moves the corner out by 4 on both axes and the offset moves it down by 8: (0 - 4,
    // 8 - 4). It also adds 4 on each side, giving 108 by 48.
    EXPECT_EQ(picture.Offset, QPointF(-4, 4));
    EXPECT_EQ(picture.Image.size(), QSize(108, 48));
    // Pixels are stored premultiplied, so the expected colour has to be premultiplied too.
    EXPECT_EQ(picture.Image.pixel(50, 46), qPremultiply(0x80102030));
    EXPECT_EQ(AlphaAt(picture, {50, 20}), 0);
    // The spread puts the right edge at 104: x = 102 has the full alpha and x = 105 has none, with
    // no soft step between.
    EXPECT_EQ(AlphaAt(picture, {102, 20}), 0x80);
    EXPECT_EQ(AlphaAt(picture, {105, 20}), 0);
}

TEST(Shadow, TheSheetTakesAPaletteShadowOrItsTextForm)
{
    const auto fixed = StyleSheet::ParseSetters(QStringLiteral("BoxShadow=0 8 24 0 #66000000"));
    ASSERT_EQ(fixed.size(), 1);
    EXPECT_EQ(BoxShadowsFromQml(fixed[0].Value), QList<BoxShadow>{Floating});
    const auto fromPalette = StyleSheet::ParseSetters(QStringLiteral("BoxShadow={SmallShadow}"));
    ASSERT_EQ(fromPalette.size(), 1);
    // A name in braces is kept as a resource name instead of being parsed as a shadow.
    EXPECT_EQ(fromPalette[0].Resource, QStringLiteral("SmallShadow"));
    // Too few numbers, a negative blur and a colour name. Setters throw on bad text, while the
    // item's own form below gives an empty list.
    for (const char* bad : {"BoxShadow=0 8", "BoxShadow=0 8 -2 #66000000", "BoxShadow=0 8 24 0 black"})
        EXPECT_THROW(StyleSheet::ParseSetters(QString::fromLatin1(bad)), Ostrel::ArgumentError) << bad;
    // the item's text form: a malformed one draws nothing
    EXPECT_EQ(BoxShadowsFromQml(QStringLiteral("0 8 24 0 #66000000")), QList<BoxShadow>{Floating});
    EXPECT_TRUE(BoxShadowsFromQml(QStringLiteral("0 8 x")).isEmpty());
}

TEST(Shadow, ABorderAndAShadowDrawAroundTheirBoxAndThePalettesDrawsNothing)
{
    Testing::KitScene scene;
    std::unique_ptr<QObject> root = scene.Create(R"(
        import QtQuick
        import Ostrel.App.Themes
        Rectangle {
            width: 600; height: 200; color: "#FFFFFFFF"
            Border {
                objectName: "border"
                x: 40; y: 40; width: 140; height: 80
                classes: ["card"]
                Styled.local: ({ BoxShadow: "0 8 24 0 #66000000", ClipToBounds: true })
            }
            Shadow { objectName: "fixed"; anchors.fill: box; radius: 12; shadows: "0 8 24 0 #66000000" }
            Rectangle { id: box; x: 240; y: 40; width: 140; height: 80; radius: 12; color: "#FFFFFFFF" }
            Shadow { objectName: "palette"; anchors.fill: plain; radius: 12; shadows: VariantScope.palette.SmallShadow }
            Rectangle { id: plain; x: 420; y: 40; width: 140; height: 80; radius: 12; color: "#FFFFFFFF" }
        })", QStringLiteral("Shadows.qml"));
    ASSERT_TRUE(root) << scene.error;
    QQuickWindow window;
    qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
    window.resize(600, 200);
    window.show();
    QCoreApplication::processEvents();

    auto* palette = root->findChild<ShadowItem*>(QStringLiteral("palette"));
    ASSERT_TRUE(palette);
    // Drawn leaves out the palette's transparent shadow, so nothing is painted for it.
    EXPECT_TRUE(palette->Drawn().isEmpty());
    EXPECT_EQ(root->findChild<ShadowItem*>(QStringLiteral("fixed"))->Drawn(), QList<BoxShadow>{Floating});

    const QImage picture = window.grabWindow();
    const auto grey = [&](int x, int y) { return qGray(picture.pixel(x, y)); };
    // The left edges of the Border and of the box over the fixed Shadow. Both boxes span y = 40 to
    // 120, so 124 is 4 below and 36 is 4 above.
    for (const int left : {40, 240}) {
        // a clipping Border still shows its shadow
        EXPECT_LT(grey(left + 70, 124), 225) << left;
        EXPECT_LT(grey(left + 70, 124), grey(left + 70, 36) - 10) << left;
        // The blur ends at 120 + 8 + 36 = 164, so at 190 the background must be pure white.
        EXPECT_EQ(grey(left + 70, 190), 255) << left;
    }
    EXPECT_EQ(grey(420 + 70, 124), 255);
    // The neighbouring shadow reaches to 380 + 36 = 416 and covers pixels up to 415, so this pixel
    // at 416 is just clear of it and would show only the palette's shadow.
    EXPECT_EQ(grey(420 - 4, 80), 255);
}

} // namespace
