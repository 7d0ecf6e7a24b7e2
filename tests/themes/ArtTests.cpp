/*
 * Checks the theme's resources and vector pictures, from their raw data to the pixels they paint.
 * The first tests look entries up by key and compare colours, path strings and pens; shared
 * entries are compared by address, because a lookup must not build twice. The later ones paint
 * into images and examine the pixels: clipping, the blur alone, the blur on a reduced layer, and
 * finally the ArtImage item in a window. Where exact pixels can't be expected, Difference measures
 * how far two pictures are apart.
 */
#include "App/Ostrel.App/Themes/AppThemes.h"
#include "App/Ostrel.App/Themes/TavrinArt.h"
#include "App/Ostrel.App/Themes/ThemeManager.h"
#include "ThemeTestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdlib>

using namespace Ostrel::App::Themes;
using Ostrel::Client::ThemeBrightness;
using Ostrel::Client::ThemeFamily;
using Testing::Argb;

namespace {

// The child at this index must be a group, as its pointer is dereferenced unchecked. The reference
// stays valid only as long as the picture that owns it.
const ArtGroup& GroupAt(const ArtGroup& group, int index)
{
    return *group.Children.at(index).Group;
}

// Counterpart of GroupAt for a child that is a shape, with the same precondition.
const ArtShape& ShapeAt(const ArtGroup& group, int index)
{
    return *group.Children.at(index).Shape;
}

// The largest difference of a channel between two pictures of one size,
// and the mean over all channels.
std::pair<int, double> Difference(const QImage& a, const QImage& b)
{
    // Both pictures are brought to one premultiplied format, so the channels compare like with
    // like and the colour of a fully transparent pixel can't count as a difference.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int largest = 0;
    double total = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q), qAlpha(p) - qAlpha(q)}) {
                largest = std::max(largest, std::abs(d));
                total += std::abs(d);
            }
        }
    }
    // Four channels for each pixel, hence the factor 4. An empty picture would divide by zero.
    return {largest, total / (4.0 * x.width() * x.height())};
}

} // namespace

TEST(TavrinResources, SixteenEntriesBuiltOnFirstLookupAndShared)
{
    const QStringList expected{"TnBlueColor", "TnCyanColor", "TnVioletColor", "TnNavyColor", "TnBlueBrush",
                               "TnBrandGradient", "TnHeroGradient", "TnTileBrush", "TnTileBorderBrush",
                               "TnTileStrokeBrush", "StopBrush", "StopHoverBrush", "StopPressedBrush", "OnStopBrush",
                               "ButtonPadding", "TextControlThemeMinHeight"};
    EXPECT_EQ(TavrinResources::Keys(), expected);
    // These two are already built before this test looks anything up, unlike the brush checked
    // next.
    EXPECT_TRUE(TavrinResources::IsBuilt(QStringLiteral("TnNavyColor")));
    EXPECT_TRUE(TavrinResources::IsBuilt(QStringLiteral("ButtonPadding")));
    // Holds only while nothing in the process has looked this brush up yet; a test added earlier
    // that does so would break it.
    EXPECT_FALSE(TavrinResources::IsBuilt(QStringLiteral("StopPressedBrush")));
    const auto* stop = TavrinResources::Lookup(QStringLiteral("StopPressedBrush"));
    EXPECT_TRUE(TavrinResources::IsBuilt(QStringLiteral("StopPressedBrush")));
    // The same pointer again, so brushes can be shared and compared by address.
    EXPECT_EQ(TavrinResources::Lookup(QStringLiteral("StopPressedBrush")), stop);
    EXPECT_EQ(Argb(stop->Brush()->Color), "#FF8E1D12");
    EXPECT_EQ(Argb(std::get<QColor>(TavrinResources::Lookup(QStringLiteral("TnVioletColor"))->Value)), "#FF7C3AED");

    const auto* hero = TavrinResources::Lookup(QStringLiteral("TnHeroGradient"))->Brush();
    EXPECT_TRUE(hero->IsGradient);
    EXPECT_EQ(hero->End, QPointF(0, 1));
    EXPECT_EQ(Argb(hero->Stops.last().Color), "#FF0B1220");
    const auto* brand = TavrinResources::Lookup(QStringLiteral("TnBrandGradient"))->Brush();
    EXPECT_EQ(brand->Stops.size(), 3);
    EXPECT_EQ(brand->Stops[1].Offset, 0.55);
    // The parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(std::get<Thickness>(TavrinResources::Lookup(QStringLiteral("ButtonPadding"))->Value), (Thickness{12, 5, 12, 5}));
    EXPECT_EQ(std::get<double>(TavrinResources::Lookup(QStringLiteral("TextControlThemeMinHeight"))->Value), 32);
    // A key outside the sixteen gives null instead of an entry.
    EXPECT_EQ(TavrinResources::Lookup(QStringLiteral("PageBrush")), nullptr);
}

TEST(TavrinArt, ImagesAreBuiltOnceWithTheirViewBoxesAndShapes)
{
    struct Row {
        const char* Key;
        QRectF ViewBox;
        int Shapes;
    };
    // ShapeCount goes down into nested groups. The root of the waves has 12 children; the four
    // groups examined further below hold 6 + 18 + 9 + 26 = 59 shapes, and the other eight children
    // bring the total to 67. A logo's 7 are the 4 shapes of the mark and 3 of lettering.
    const Row rows[] = {{"TnMarkImage", {0, 0, 152, 95}, 4},
                        {"TnLogoOnLightImage", {0, 0, 446, 100}, 7},
                        {"TnLogoOnDarkImage", {0, 0, 446, 100}, 7},
                        {"TnWavesImage", {0, 0, 1600, 800}, 67}};
    for (const auto& row : rows) {
        const auto* image = TavrinArt::Lookup(row.Key);
        ASSERT_NE(image, nullptr) << row.Key;
        EXPECT_EQ(TavrinArt::Lookup(row.Key), image);
        EXPECT_EQ(image->ViewBox, row.ViewBox);
        EXPECT_EQ(image->Root.ShapeCount(), row.Shapes) << row.Key;
    }
    EXPECT_EQ(TavrinArt::Lookup(QStringLiteral("TnLogo")), nullptr);

    // the logo follows the base of the variant; every other image stays
    for (const auto& theme : AppThemes::All()) {
        const auto* logo = TavrinArt::Lookup(QStringLiteral("TnLogoImage"), theme.Variant.Key());
        // Compared by address: TnLogoImage is an alias that resolves to one of the two logos, not
        // a third picture.
        EXPECT_EQ(logo, TavrinArt::Lookup(theme.IsDark ? "TnLogoOnDarkImage" : "TnLogoOnLightImage"));
        EXPECT_EQ(TavrinArt::Lookup(QStringLiteral("TnMarkImage"), theme.Variant.Key()), TavrinArt::Lookup("TnMarkImage"));
    }
}

TEST(TavrinArt, LogosShareTheMarkAndLetterInsideTheirBoxes)
{
    const auto& light = TavrinArt::Lookup(QStringLiteral("TnLogoOnLightImage"))->Root;
    const auto& dark = TavrinArt::Lookup(QStringLiteral("TnLogoOnDarkImage"))->Root;
    const auto& mark = TavrinArt::Lookup(QStringLiteral("TnMarkImage"))->Root;
    // Children 0 to 3 of each logo are the mark, in the mark's own order; the lettering follows at
    // 4 to 6.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ShapeAt(light, i).Data, ShapeAt(mark, i).Data);
        EXPECT_EQ(ShapeAt(dark, i).Geometry, ShapeAt(mark, i).Geometry);
    }
    // Each box is given by its top left and bottom right corners, not by a corner and a size.
    const QRectF boxes[] = {QRectF(QPointF(171.51, 15.99), QPointF(309.10, 75.15)),
                            QRectF(QPointF(317.22, 13.46), QPointF(441.72, 62.00)),
                            QRectF(QPointF(174.91, 84.83), QPointF(435.10, 97.16))};
    const char* onLight[] = {"#FF0B1220", "#FF0066FF", "#FF1F2937"};
    const char* onDark[] = {"#FFFFFFFF", "#FF00D6F2", "#FFE5E7EB"};
    for (int i = 0; i < 3; ++i) {
        const auto& shape = ShapeAt(light, 4 + i);
        EXPECT_FALSE(shape.Geometry.isEmpty());
        // Widened by a hundredth on each side, so rounding in the curve bounds doesn't fail the
        // test.
        EXPECT_TRUE(boxes[i].adjusted(-0.01, -0.01, 0.01, 0.01).contains(shape.Geometry.boundingRect())) << i;
        EXPECT_EQ(Argb(shape.Fill->Color), onLight[i]);
        EXPECT_EQ(Argb(ShapeAt(dark, 4 + i).Fill->Color), onDark[i]);
    }
    // the word stands on the baseline at y 62
    EXPECT_NEAR(ShapeAt(light, 4).Geometry.boundingRect().bottom(), 62, 0.01);
}

TEST(TavrinArt, WaveCurvesFollowTheirFamilies)
{
    // K is the index of a line among Lines evenly spaced ones, and Expected holds the heights of
    // its start, two control points and end.
    struct Row {
        bool Upper;
        int K, Lines;
        TavrinArt::Curve Expected;
    };
    const Row rows[] = {{true, 1, 18, {182, 745, -334, 423}},
                        {true, 8, 18, {255, 890, -134, 514}},
                        {true, 0, 18, {172, 724, -362, 410}},
                        {true, 17, 18, {348, 1076, 122, 630}},
                        {false, 1, 26, {500, -347, 840, -31}},
                        {false, 13, 26, {625, -48, 903, 168}}};
    for (const auto& row : rows) {
        const double t = double(row.K) / (row.Lines - 1);
        const auto c = row.Upper ? TavrinArt::UpperCurve(t) : TavrinArt::LowerCurve(t);
        // Compared exactly, which works because the expected heights are whole numbers.
        EXPECT_EQ(std::tie(c.Y0, c.C1, c.C2, c.Y3), std::tie(row.Expected.Y0, row.Expected.C1, row.Expected.C2, row.Expected.Y3))
            << (row.Upper ? "upper " : "lower ") << row.K;
    }

    const auto& root = TavrinArt::Lookup(QStringLiteral("TnWavesImage"))->Root;
    ASSERT_EQ(root.Children.size(), 12);
    ASSERT_TRUE(root.Clip.has_value());
    EXPECT_EQ(root.Clip->boundingRect(), QRectF(0, 0, 1600, 800));
    // A band runs along the family's first curve, down the right side and back along a later curve
    // with its points reversed. Here the way back is the upper curve at t = 0.4: 172 + 0.4 * 176 =
    // 242.4 gives the final 242. The next band goes to t = 0.7, where 295.2 gives 295. The lower
    // bands use the same two fractions.
    EXPECT_EQ(ShapeAt(root, 2).Data.toStdString(), "M-150 172C450 724 1050 -362 1750 410L1750 498C1050 -168 450 865 -150 242Z");
    EXPECT_EQ(ShapeAt(root, 3).Data.toStdString(), "M-150 172C450 724 1050 -362 1750 410L1750 564C1050 -23 450 970 -150 295Z");
    EXPECT_EQ(ShapeAt(root, 7).Data.toStdString(), "M-150 490C350 -372 950 835 1750 -48L1750 118C950 887 350 -122 -150 594Z");
    EXPECT_EQ(ShapeAt(root, 8).Data.toStdString(), "M-150 490C350 -372 950 835 1750 -48L1750 243C950 926 350 65 -150 672Z");
    EXPECT_EQ(ShapeAt(root, 2).Fill->Opacity, 0.8);
    EXPECT_EQ(ShapeAt(root, 3).Fill->Opacity, 0.5);

    const auto& upperGlow = GroupAt(root, 4);
    EXPECT_EQ(upperGlow.Opacity, 0.55);
    EXPECT_EQ(upperGlow.BlurRadius, 18);
    QList<double> glow;
    for (const auto& child : upperGlow.Children)
        glow.append(child.Shape->Pen->Thickness);
    // The glow strokes are widest in the middle and mirrored, like the lines checked below.
    EXPECT_EQ(glow, (QList<double>{18, 30, 42, 42, 30, 18}));
    EXPECT_EQ(ShapeAt(upperGlow, 0).Data.toStdString(), "M-150 182C450 745 1050 -334 1750 423");
    EXPECT_EQ(GroupAt(root, 9).Children.size(), 9);

    const auto& upperLines = GroupAt(root, 5);
    ASSERT_EQ(upperLines.Children.size(), 18);
    const double thickness[] = {0.8, 1.1, 1.4, 1.6, 1.9, 2.2, 2.5, 2.8, 3.1};
    const double opacity[] = {0.21, 0.27, 0.33, 0.38, 0.44, 0.50, 0.56, 0.61, 0.67};
    for (int k = 0; k < 9; ++k) {
        for (int mirrored : {k, 17 - k}) {
            const auto& pen = *ShapeAt(upperLines, mirrored).Pen;
            EXPECT_NEAR(pen.Thickness, thickness[k], 1e-9) << mirrored;
            EXPECT_NEAR(pen.Brush.Opacity, opacity[k], 1e-9) << mirrored;
            EXPECT_EQ(pen.Cap, Qt::RoundCap);
        }
    }
    const auto& lowerLines = GroupAt(root, 10);
    ASSERT_EQ(lowerLines.Children.size(), 26);
    EXPECT_NEAR(ShapeAt(lowerLines, 13).Pen->Thickness, 3.1, 1e-9);
    EXPECT_NEAR(ShapeAt(lowerLines, 13).Pen->Brush.Opacity, 0.97, 1e-9);
    EXPECT_NEAR(ShapeAt(lowerLines, 1).Pen->Brush.Opacity, 0.36, 1e-9);
    // The last child is an open curve without a closing Z, so it is checked by its pen and not by
    // a fill.
    EXPECT_EQ(ShapeAt(root, 11).Data.toStdString(), "M-150 620C350 -60 950 900 1750 160");
    EXPECT_NEAR(ShapeAt(root, 11).Pen->Brush.Opacity, 0.8, 1e-9);
}

TEST(TavrinArt, WavesPaintOnlyInsideTheirRectangle)
{
    // drawn at 160 x 80 in the middle of a larger transparent picture
    QImage picture(260, 180, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it has to be cleared before its alpha can show what
    // was painted.
    picture.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&picture);
        TavrinArt::Lookup(QStringLiteral("TnWavesImage"))->Paint(painter, QRectF(50, 50, 160, 80));
    }
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // The right and bottom edges are exclusive: 50 + 160 = 210 and 50 + 80 = 130 already
            // lie outside.
            const bool inside = x >= 50 && x < 210 && y >= 50 && y < 130;
            // nothing outside, the blurred glow included; the backdrop inside is opaque
            ASSERT_EQ(qAlpha(picture.pixel(x, y)), inside ? 255 : 0) << x << ',' << y;
        }
    }
    // the top left corner is the hero gradient's dark start
    const QRgb corner = picture.pixel(50, 50);
    // For scale, the last stop of TnHeroGradient, #0B1220, sums to 11 + 18 + 32 = 61, so the
    // corner has to be darker than that.
    EXPECT_LT(qRed(corner) + qGreen(corner) + qBlue(corner), 60);

    const QImage rendered = TavrinArt::Rendered(QStringLiteral("TnMarkImage"), QSize(152, 95));
    EXPECT_EQ(rendered.size(), QSize(152, 95));
    // Equal addresses mean that the second call returned the same pixel buffer instead of
    // rendering again. constBits is needed here, as bits would detach a shared image and give a
    // new address.
    EXPECT_EQ(TavrinArt::Rendered(QStringLiteral("TnMarkImage"), QSize(152, 95)).constBits(), rendered.constBits());
    EXPECT_GT(qAlpha(rendered.pixel(20, 30)), 0);   // on the left bar
    EXPECT_EQ(qAlpha(rendered.pixel(150, 90)), 0);  // the empty corner
}

TEST(BlurImage, SpreadsAPointEvenlyAndKeepsFlatAreas)
{
    // a small opaque white square in the middle of a transparent picture
    QImage point(61, 61, QImage::Format_ARGB32_Premultiplied);
    point.fill(Qt::transparent);
    // Pixels 28 to 32 both ways: 25 pixels centred on 30, the middle of 0 to 60. The mirror checks
    // below need that exact centring.
    for (int y = 28; y <= 32; ++y)
        for (int x = 28; x <= 32; ++x)
            point.setPixel(x, y, 0xFFFFFFFF);
    BlurImage(point, 12);
    int total = 0;
    for (int y = 0; y < 61; ++y) {
        for (int x = 0; x < 61; ++x) {
            const QRgb p = point.pixel(x, y);
            // mirrored both ways and premultiplied: colour never above alpha
            ASSERT_EQ(p, point.pixel(60 - x, y)) << x << ',' << y;
            ASSERT_EQ(p, point.pixel(x, 60 - y)) << x << ',' << y;
            ASSERT_LE(qRed(p), qAlpha(p));
            total += qAlpha(p);
        }
    }
    // Pixel 33 is the first one outside the original square, so the blur must still fall off from
    // the centre.
    EXPECT_GT(qAlpha(point.pixel(30, 30)), qAlpha(point.pixel(33, 30)));
    EXPECT_EQ(qAlpha(point.pixel(0, 30)), 0);  // beyond three box passes
    // The square started with 25 * 255 = 6375 of alpha, and none of it may run off the picture,
    // which is why the margin around it is wide.
    EXPECT_NEAR(total, 25 * 255, 150);          // rounding aside, nothing gained or lost

    // an even colour stays as it is away from the transparent edges
    QImage flat(80, 40, QImage::Format_ARGB32_Premultiplied);
    // The probed pixel is 20 rows from the nearest edge, beyond the reach of a radius of 9. The
    // corner has transparency next to it and must lose alpha.
    flat.fill(QColor(0x20, 0x60, 0xC0));
    BlurImage(flat, 9);
    EXPECT_EQ(flat.pixel(40, 20), qRgb(0x20, 0x60, 0xC0));
    EXPECT_LT(qAlpha(flat.pixel(0, 0)), 255);

    QImage untouched = flat;
    // A radius of zero has to leave each pixel unchanged, without a rounding pass.
    BlurImage(untouched, 0);
    EXPECT_EQ(untouched, flat);
}

TEST(BlurImage, LargeBlursUseAReducedLayer)
{
    // a sigma of at least two and a half pixels is left on the reduced layer
    for (const auto& [radius, reduce] : std::vector<std::pair<double, int>>{{0, 1}, {7.4, 1}, {9, 1}, {17.1, 2}, {36, 4}, {500, 8}})
        EXPECT_EQ(BlurReduction(radius), reduce) << radius;

    // a blurred group drawn at twice the scale of its reduction: the reduced
    // layer looks like the full one, blurred at full resolution
    VectorImage image;
    // Rendered at 400 x 200 this view box is doubled, so the group's radius of 18 becomes 36
    // pixels.
    image.ViewBox = QRectF(0, 0, 200, 100);
    auto glow = std::make_shared<ArtGroup>();
    glow->BlurRadius = 18;
    glow->Opacity = 0.55;
    glow->Add(MakeShape(QStringLiteral("M-20 80C60 -20 140 120 220 20"), std::nullopt,
                        ArtPen{ArtBrush::Solid(0xFF1E6BFF), 30, Qt::FlatCap}));
    glow->Add(MakeShape(QStringLiteral("M20 20H180V40H20Z"), ArtBrush::Solid(0xFF7C3AED)));
    image.Root.Add(glow);
    const QSize size(400, 200);
    // Makes sure that the render below really takes the reduced path; with a factor of 1 the
    // comparison would prove nothing.
    ASSERT_EQ(BlurReduction(18 * 2), 4);
    const QImage reduced = image.Render(size);

    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(2, 2);
        // A copy, so the group inside image keeps its blur and opacity. Both are switched off here
        // because they are applied by hand below, at full resolution.
        ArtGroup content = *glow;
        content.BlurRadius = 0;
        content.Opacity = 1;
        VectorImage sharp;
        sharp.ViewBox = image.ViewBox;
        sharp.Root = content;
        // Painting the view box onto itself adds no scale, so the painter's factor of 2 is the
        // only one.
        sharp.Paint(painter, image.ViewBox);
    }
    // The radius is in pixels of the layer: 18 * 2 = 36, as in the reduced render.
    BlurImage(layer, 36);
    QImage full(size, QImage::Format_ARGB32_Premultiplied);
    full.fill(Qt::transparent);
    {
        QPainter painter(&full);
        // Opacity applies to the finished layer as a whole. Applied to each shape instead, the
        // overlap of stroke and bar would come out differently.
        painter.setOpacity(0.55);
        painter.drawImage(0, 0, layer);
    }
    const auto [largest, mean] = Difference(reduced, full);
    // A reduced layer can only approximate the full one, so single channels may be off by 16 of
    // 255 while the mean must stay below 2.
    EXPECT_LE(largest, 16);
    EXPECT_LT(mean, 2.0);
    // Two empty pictures would match as well. This pixel is at (100, 30) in the view box, inside
    // the bar from (20, 20) to (180, 40).
    EXPECT_GT(qAlpha(reduced.pixel(200, 60)), 0);
}

TEST(ArtImage, APictureDrawnAheadLooksLikeOneDrawnInPlace)
{
    Testing::KitScene scene(ThemeBrightness::Dark);
    std::unique_ptr<QObject> root = scene.Create(R"(
        import QtQuick
        import Ostrel.App.Themes
        Rectangle {
            width: 336; height: 274; color: "#FF0B1220"
            ArtImage { objectName: "waves"; art: "TnWavesImage"; fillMode: ArtImage.UniformToFill; anchors.fill: parent }
        })", QStringLiteral("Waves.qml"));
    ASSERT_TRUE(root) << scene.error;
    QQuickWindow window;
    // Only the visual parent changes; the unique_ptr still owns the item.
    qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
    window.resize(336, 274);
    window.show();
    const QImage shown = window.grabWindow();

    // the same placement drawn directly: the height fills, the sides overflow evenly
    QImage expected(336, 274, QImage::Format_ARGB32_Premultiplied);
    expected.fill(QColor(0xFF0B1220));
    {
        QPainter painter(&expected);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.setClipRect(QRect(0, 0, 336, 274));
        // The height decides: 274 / 800 = 0.3425 makes the picture 548 wide, so 212 pixels
        // overflow a width of 336, 106 on each side, and painting starts at x = -106.
        const double scale = 274.0 / 800;
        TavrinArt::Lookup(QStringLiteral("TnWavesImage"))->Paint(painter, QRectF((336 - 1600 * scale) / 2, 0, 1600 * scale, 274));
    }
    ASSERT_EQ(shown.size(), expected.size());
    // Drawing ahead and then showing the result may round a channel slightly differently, so a
    // difference of 2 is allowed.
    EXPECT_LE(Difference(shown, expected).first, 2);

    // another size is drawn again, not stretched from the first picture
    window.resize(500, 274);
    // The root item isn't anchored to the window, so its width has to be set separately.
    qobject_cast<QQuickItem*>(root.get())->setWidth(500);
    QCoreApplication::processEvents();
    const QImage wider = window.grabWindow();
    // At 500 wide the height still decides and the scale stays the same, so the picture only
    // shifts by (500 - 336) / 2 = 82 pixels. Leaving out 30 columns on each side of the old
    // picture leaves 336 - 60 = 276 to compare.
    EXPECT_EQ(wider.size(), QSize(500, 274));
    // away from the old edges, where the glow no longer fades into nothing
    EXPECT_LE(Difference(wider.copy(82 + 30, 0, 276, 274), expected.copy(30, 0, 276, 274)).first, 2);
    // The theme is shared by the whole process and the scene was created dark, so the test ends by
    // setting a light one.
    ThemeManager::Current().Change({ThemeFamily::Tavrin, ThemeBrightness::Light});
}
