/*
 * Keeps a fixed table of colours, brushes and sizes and draws four vector images in code, handing
 * both out by key. Deferred table values and images are made on their first lookup and stay in
 * function statics until the program ends, so the pointers returned remain valid. The images are
 * put together from path text, glyph outlines and computed wave curves. Rendered turns an image
 * into pixels through a small cache of its own, keyed by the image's address. No lock guards these
 * caches, so lookups belong on one thread.
 */
#include "App/Ostrel.App/Themes/TavrinArt.h"

#include "App/Ostrel.App/Themes/AppThemes.h"
#include "App/Ostrel.App/Themes/ThemeFonts.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>

#include <cmath>
#include <map>
#include <memory>

namespace Ostrel::App::Themes {

namespace {

// Reads the colour as 0xAARRGGBB and keeps its alpha, so 0x000A3BB8 is fully transparent; a QColor
// made straight from a QRgb would drop the alpha.
GradientStop Stop(double offset, QRgb color)
{
    return {offset, QColor::fromRgba(color)};
}

// --- TavrinResources -------------------------------------------------------

struct ResourceEntry {
    QString Key;
    PaletteKind Kind;
    // Null where Value is filled in as the table is made. An entry needs one of the two, since
    // Lookup calls this unchecked when Value is empty.
    std::function<PaletteValue()> Build;
    // Empty until the first Lookup of a deferred entry. It lives on the heap, so a pointer handed
    // out does not depend on where the entry itself lies.
    mutable std::unique_ptr<PaletteValue> Value;
};

PaletteValue Solid(QRgb color)
{
    PaletteBrush brush;
    brush.Color = QColor::fromRgba(color);
    return {PaletteKind::Brush, brush};
}

// Needs at least one stop, because the first one's colour also becomes the brush's plain Color.
PaletteValue Linear(QPointF start, QPointF end, QList<GradientStop> stops)
{
    PaletteBrush brush;
    brush.IsGradient = true;
    brush.Start = start;
    brush.End = end;
    brush.Stops = std::move(stops);
    brush.Color = brush.Stops.first().Color;
    return {PaletteKind::Brush, brush};
}

std::vector<ResourceEntry>& Resources()
{
    // Filled once, at the first use, and not resized afterwards; Keys lists the entries in this
    // order.
    static std::vector<ResourceEntry> entries = [] {
        std::vector<ResourceEntry> e;
        // Stored together with its value, so IsBuilt is true for a colour from the start.
        const auto colour = [&](const char* key, QRgb value) {
            e.push_back({QString::fromLatin1(key), PaletteKind::Colour, nullptr,
                         std::make_unique<PaletteValue>(PaletteValue{PaletteKind::Colour, QColor::fromRgba(value)})});
        };
        // Records the kind as Brush without running build, so build has to return a value of that
        // kind.
        const auto deferred = [&](const char* key, std::function<PaletteValue()> build) {
            e.push_back({QString::fromLatin1(key), PaletteKind::Brush, std::move(build), nullptr});
        };
        colour("TnBlueColor", 0xFF0066FF);
        colour("TnCyanColor", 0xFF00D6F2);
        colour("TnVioletColor", 0xFF7C3AED);
        colour("TnNavyColor", 0xFF0B1220);
        deferred("TnBlueBrush", [] { return Solid(0xFF0066FF); });
        deferred("TnBrandGradient", [] {
            return Linear({0, 0}, {1, 1}, {Stop(0, 0xFF00D6F2), Stop(0.55, 0xFF0066FF), Stop(1, 0xFF7C3AED)});
        });
        deferred("TnHeroGradient", [] { return Linear({0, 0}, {0, 1}, {Stop(0, 0xFF000717), Stop(1, 0xFF0B1220)}); });
        deferred("TnTileBrush", [] { return Linear({0, 0}, {0, 1}, {Stop(0, 0xFF0E1D33), Stop(1, 0xFF08121F)}); });
        deferred("TnTileBorderBrush", [] { return Solid(0xFF1D3A63); });
        deferred("TnTileStrokeBrush", [] { return Linear({0, 0}, {1, 1}, {Stop(0, 0xFF2BC8FF), Stop(1, 0xFF1F6BFF)}); });
        deferred("StopBrush", [] { return Solid(0xFFC42B1C); });
        deferred("StopHoverBrush", [] { return Solid(0xFFA52316); });
        deferred("StopPressedBrush", [] { return Solid(0xFF8E1D12); });
        deferred("OnStopBrush", [] { return Solid(0xFFFFFFFF); });
        e.push_back({QStringLiteral("ButtonPadding"), PaletteKind::Thickness, nullptr,
                     std::make_unique<PaletteValue>(PaletteValue{PaletteKind::Thickness, Thickness{12, 5, 12, 5}})});
        e.push_back({QStringLiteral("TextControlThemeMinHeight"), PaletteKind::Number, nullptr,
                     std::make_unique<PaletteValue>(PaletteValue{PaletteKind::Number, 32.0})});
        return e;
    }();
    return entries;
}

// --- TavrinArt -------------------------------------------------------------

ArtBrush AbsoluteLinear(QPointF start, QPointF end, QList<GradientStop> stops)
{
    // False goes with points in the path's own units, such as (60, 15) to (40, 80); the wave
    // gradients pass true with points from 0 to 1.
    return ArtBrush::Linear(start, end, std::move(stops), false);
}

// The outlines and gradient points share the units of the 152 by 95 view box that BuildMark sets.
// BuildLogo adds them unscaled, so the mark fills the left of the logo and the words start beyond
// it, from x 171.51.
void AddMark(ArtGroup& group)
{
    group.Add(MakeShape(QStringLiteral("M57.23 20.32Q60.00 15.00 66.00 15.00L74.58 15.00Q80.00 15.00 82.50 19.81L82.50 19.81Q85.00 24.62 82.50 29.42L55.42 81.49Q53.08 86.00 48.00 86.00L48.00 86.00Q42.92 86.00 40.58 81.49L35.77 72.25Q33.00 66.92 35.77 61.60Z"),
                        AbsoluteLinear({60, 15}, {40, 80}, {Stop(0, 0xFF1A7DFF), Stop(1, 0xFF14137A)})));
    group.Add(MakeShape(QStringLiteral("M4.27 20.32Q1.50 15.00 7.50 15.00L25.00 15.00Q31.00 15.00 33.77 20.32L58.23 67.37Q61.00 72.69 58.23 78.02L50.85 92.21Q49.40 95.00 46.25 95.00L46.25 95.00Q43.10 95.00 41.65 92.21Z"),
                        AbsoluteLinear({10, 15}, {40, 95}, {Stop(0, 0xFF00D4F7), Stop(1, 0xFF0A5CF5)})));
    group.Add(MakeShape(QStringLiteral("M57.25 20.29Q60.00 15.00 65.96 15.00L74.00 15.00Q80.00 15.00 82.77 20.32L106.23 65.45Q109.00 70.77 106.23 76.09L97.74 92.43Q96.40 95.00 93.50 95.00L93.50 95.00Q90.60 95.00 89.26 92.43L57.25 30.87Q54.50 25.58 57.25 20.29Z"),
                        AbsoluteLinear({60, 15}, {100, 95}, {Stop(0, 0xFF1A7DFF), Stop(0.45, 0xFF0066FF), Stop(1, 0xFF00C2F5)})));
    group.Add(MakeShape(QStringLiteral("M115.11 7.10Q118.80 0.00 126.80 0.00L139.30 0.00Q147.30 0.00 143.61 7.10L118.19 55.98Q114.50 63.08 110.81 55.98L103.94 42.77Q100.25 35.67 103.94 28.58Z"),
                        AbsoluteLinear({140, 0}, {105, 70}, {Stop(0, 0xFF7C5CF2), Stop(1, 0xFF3B2BF0)})));
}

// The glyph outlines of a word, scaled uniformly to fit the box, standing on
// its bottom edge at the left.
QPainterPath Lettering(const QString& text, QFont::Weight weight, double spacing, const QRectF& box)
{
    ThemeFonts::Register();
    QFont font(QStringLiteral("Inter"));
    // The outlines are scaled to the box afterwards, so this size is only a working unit: a
    // spacing of 0.45 adds 45 to each advance before scaling.
    font.setPixelSize(100);
    font.setWeight(weight);
    QPainterPath path;
    const QFontMetricsF metrics(font);
    double x = 0;
    // Each character is placed by its own advance, so pairs are not kerned, and a character that
    // needs two QChars would be split.
    for (const QChar c : text) {
        path.addText(x, 0, font, QString(c));
        x += metrics.horizontalAdvance(c) + spacing * font.pixelSize();
    }
    const QRectF bounds = path.boundingRect();
    // The tighter side decides: outlines of 300 by 75 in a box of 137.59 by 46.01 give 0.459 and
    // 0.613, and 0.459 is used. The text must have visible outlines, as their width and height are
    // divisors.
    const double scale = std::min(box.width() / bounds.width(), box.height() / bounds.height());
    QTransform transform;
    // QTransform applies the last call first: the outlines' bottom left corner moves to the
    // origin, is scaled there, then moves to the box's corner. The lowest outline point lands on
    // the box's edge, not the baseline, so a word with a descender would sit higher.
    transform.translate(box.left(), box.bottom());
    transform.scale(scale, scale);
    transform.translate(-bounds.left(), -bounds.bottom());
    return transform.map(path);
}

ArtShape LetteringShape(const QPainterPath& path, QRgb color)
{
    return ArtShape{QString(), path, ArtBrush::Solid(color), std::nullopt};
}

std::unique_ptr<VectorImage> BuildMark()
{
    auto image = std::make_unique<VectorImage>();
    image->ViewBox = QRectF(0, 0, 152, 95);
    AddMark(image->Root);
    return image;
}

// onDark changes only the colours of the three pieces of lettering; the mark is the same in both
// logos.
std::unique_ptr<VectorImage> BuildLogo(bool onDark)
{
    auto image = std::make_unique<VectorImage>();
    image->ViewBox = QRectF(0, 0, 446, 100);
    AddMark(image->Root);
    // The word sits on the baseline at y 62; the tagline runs below it.
    image->Root.Add(LetteringShape(Lettering(QStringLiteral("Tavrin"), QFont::Bold, 0, QRectF(QPointF(171.51, 15.99), QPointF(309.10, 62.0))),
                                   onDark ? 0xFFFFFFFF : 0xFF0B1220));
    image->Root.Add(LetteringShape(Lettering(QStringLiteral("Console"), QFont::Normal, 0, QRectF(QPointF(317.22, 13.46), QPointF(441.72, 62.0))),
                                   onDark ? 0xFF00D6F2 : 0xFF0066FF));
    image->Root.Add(LetteringShape(Lettering(QStringLiteral("REMOTE SUPPORT"), QFont::DemiBold, 0.45, QRectF(QPointF(174.91, 84.83), QPointF(435.10, 97.16))),
                                   onDark ? 0xFFE5E7EB : 0xFF1F2937));
    return image;
}

// A family of Lines curves running from First to Last, with the control points' x (X1, X2) shared
// by them all. Lines must be at least 2, since the step between curves divides by Lines - 1.
struct Wave {
    TavrinArt::Curve First, Last;
    int X1, X2, Lines;
    QList<GradientStop> Stroke;
    // Pen widths for the blurred lines, one for every third curve from curve 1: 18 lines need 6
    // widths and 26 need 9. A change to Lines needs a matching change here.
    QList<double> Glow;
    double OpacityBase, OpacityRange;
    // Path text of the bright line. In both families it equals the curve at t = 0.5, so it must be
    // rewritten by hand if First or Last changes.
    const char* Highlight;
    double HighlightOpacity;
};

const Wave& UpperWave()
{
    static const Wave wave{{172, 724, -362, 410}, {348, 1076, 122, 630}, 450, 1050, 18,
                           {Stop(0, 0xFF1E6BFF), Stop(0.6, 0xFF7C3AED), Stop(1, 0xFF5BE3FF)},
                           {18, 30, 42, 42, 30, 18}, 0.21, 0.49, "M-150 260C450 900 1050 -120 1750 520", 0.56};
    return wave;
}

const Wave& LowerWave()
{
    static const Wave wave{{490, -372, 835, -48}, {750, 252, 965, 368}, 350, 950, 26,
                           {Stop(0, 0xFF5BE3FF), Stop(0.45, 0xFF1E7BFF), Stop(1, 0xFF8B5CF6)},
                           {17, 25, 33, 41, 47, 38, 30, 22, 14}, 0.30, 0.70, "M-150 620C350 -60 950 900 1750 160", 0.8};
    return wave;
}

// Blends the four heights separately and rounds each to a whole number. For the upper wave, t =
// 0.5 gives 260, 900, -120 and 520. t is not clamped, so values outside 0 to 1 extrapolate.
TavrinArt::Curve CurveAt(const Wave& wave, double t)
{
    const auto lerp = [t](int a, int b) { return int(std::lround(a + t * (b - a))); };
    return {lerp(wave.First.Y0, wave.Last.Y0), lerp(wave.First.C1, wave.Last.C1), lerp(wave.First.C2, wave.Last.C2),
            lerp(wave.First.Y3, wave.Last.Y3)};
}

// The curve starts at x -150 and ends at 1750, beyond both sides of the 1600 wide view box, so
// that its ends stay out of sight.
QString CurveData(const Wave& wave, const TavrinArt::Curve& c)
{
    return QStringLiteral("M-150 %1C%2 %3 %4 %5 1750 %6").arg(c.Y0).arg(wave.X1).arg(c.C1).arg(wave.X2).arg(c.C2).arg(c.Y3);
}

// Encloses the area between curve 0 and curve t: along the first from left to right, down its
// right end, then back along the inner one. The way back needs the control points in reverse
// order, X2 before X1, or the edge would not follow the drawn curve. The upper wave at 0.4 returns
// through "L1750 498C1050 -168 450 865 -150 242Z".
QString BandData(const Wave& wave, double t)
{
    const auto first = CurveAt(wave, 0);
    const auto inner = CurveAt(wave, t);
    return CurveData(wave, first)
           + QStringLiteral("L1750 %1C%2 %3 %4 %5 -150 %6Z").arg(inner.Y3).arg(wave.X2).arg(inner.C2).arg(wave.X1).arg(inner.C1).arg(inner.Y0);
}

double Round(double value, double step)
{
    return std::round(value / step) * step;
}

void AddWave(ArtGroup& root, const Wave& wave)
{
    const QList<GradientStop> bandStops{Stop(0, 0x4C1E6BFF), Stop(0.5, 0x801E6BFF), Stop(1, 0x667C3AED)};
    // Both bands start at curve 0, so the narrower one lies wholly within the span of the wider
    // and the two tints add up there.
    root.Add(MakeShape(BandData(wave, 0.4), ArtBrush::Linear({0, 0}, {1, 0}, bandStops, true, 0.8)));
    root.Add(MakeShape(BandData(wave, 0.7), ArtBrush::Linear({0, 0}, {1, 0}, bandStops, true, 0.5)));
    const auto stroke = [&](double opacity) { return ArtBrush::Linear({0, 0}, {1, 0}, wave.Stroke, true, opacity); };
    const auto lineData = [&](int k) { return CurveData(wave, CurveAt(wave, double(k) / (wave.Lines - 1))); };

    // The glow is a group of its own because the blur and the opacity are set on the group and
    // must not touch the sharp lines.
    auto glow = std::make_shared<ArtGroup>();
    glow->Opacity = 0.55;
    glow->BlurRadius = 18;
    for (int i = 0, k = 1; k < wave.Lines; k += 3, ++i)
        glow->Add(MakeShape(lineData(k), std::nullopt, ArtPen{stroke(1), wave.Glow.value(i), Qt::FlatCap}));
    root.Add(glow);

    auto lines = std::make_shared<ArtGroup>();
    const double middle = (wave.Lines - 1) / 2.0;
    for (int k = 0; k < wave.Lines; ++k) {
        const double d = 1 - std::abs(k - middle) / middle;
        const double thickness = Round(0.8 + 2.4 * d, 0.1);
        const double opacity = Round(wave.OpacityBase + wave.OpacityRange * d, 0.01);
        lines->Add(MakeShape(lineData(k), std::nullopt, ArtPen{stroke(opacity), thickness, Qt::RoundCap}));
    }
    root.Add(lines);

    root.Add(MakeShape(QString::fromLatin1(wave.Highlight), std::nullopt,
                       ArtPen{ArtBrush::Solid(0xFFBDF4FF, wave.HighlightOpacity), 2.5, Qt::FlatCap}));
}

std::unique_ptr<VectorImage> BuildWaves()
{
    auto image = std::make_unique<VectorImage>();
    image->ViewBox = QRectF(0, 0, 1600, 800);
    // Cuts off the curve ends and glow that reach past the view box.
    QPainterPath clip;
    clip.addRect(image->ViewBox);
    image->Root.Clip = clip;
    const QString rect = QStringLiteral("M0,0H1600V800H0Z");
    image->Root.Add(MakeShape(rect, ArtBrush::Linear({0, 0}, {0, 1}, {Stop(0, 0xFF000717), Stop(1, 0xFF0B1220)})));
    ArtBrush glow;
    glow.Type = ArtBrush::Kind::Radial;
    glow.Center = glow.Origin = QPointF(0.5, 0.5);
    glow.RadiusX = glow.RadiusY = 0.7;
    // Both stops have the same red, green and blue and differ only in alpha, so the glow fades out
    // without shifting in hue.
    glow.Stops = {Stop(0, 0x990A3BB8), Stop(1, 0x000A3BB8)};
    image->Root.Add(MakeShape(rect, glow));
    AddWave(image->Root, UpperWave());
    AddWave(image->Root, LowerWave());
    return image;
}

std::map<QString, std::unique_ptr<VectorImage>>& Images()
{
    static std::map<QString, std::unique_ptr<VectorImage>> images;
    return images;
}

} // namespace

const QStringList& TavrinResources::Keys()
{
    static const QStringList keys = [] {
        QStringList k;
        for (const auto& entry : Resources())
            k.append(entry.Key);
        return k;
    }();
    return keys;
}

const PaletteValue* TavrinResources::Lookup(const QString& key)
{
    for (auto& entry : Resources()) {
        if (entry.Key != key)
            continue;
        // Only deferred entries get here with no value, and each is built once; later calls return
        // the same pointer.
        if (!entry.Value)
            entry.Value = std::make_unique<PaletteValue>(entry.Build());
        return entry.Value.get();
    }
    return nullptr;
}

// Looks without building, so asking does not change the answer. An unknown key gives false, like a
// brush not yet looked up.
bool TavrinResources::IsBuilt(const QString& key)
{
    for (const auto& entry : Resources()) {
        if (entry.Key == key)
            return entry.Value != nullptr;
    }
    return false;
}

const QStringList& TavrinArt::Keys()
{
    static const QStringList keys{QStringLiteral("TnMarkImage"), QStringLiteral("TnLogoOnLightImage"),
                                  QStringLiteral("TnLogoOnDarkImage"), QStringLiteral("TnWavesImage")};
    return keys;
}

const VectorImage* TavrinArt::Lookup(const QString& key, const QString& variantKey)
{
    // An alias, absent from Keys and never stored itself: it resolves to one of the two logos on
    // each call, so a variant change needs no clearing of the cache. An unknown variant gets the
    // light logo.
    if (key == QStringLiteral("TnLogoImage")) {
        const auto* variant = AppThemes::Find(variantKey);
        return Lookup(variant && variant->IsDarkBase() ? QStringLiteral("TnLogoOnDarkImage") : QStringLiteral("TnLogoOnLightImage"));
    }
    auto& images = Images();
    if (const auto it = images.find(key); it != images.end())
        return it->second.get();
    std::unique_ptr<VectorImage> image;
    if (key == QStringLiteral("TnMarkImage"))
        image = BuildMark();
    else if (key == QStringLiteral("TnLogoOnLightImage"))
        image = BuildLogo(false);
    else if (key == QStringLiteral("TnLogoOnDarkImage"))
        image = BuildLogo(true);
    else if (key == QStringLiteral("TnWavesImage"))
        image = BuildWaves();
    else
        return nullptr;
    return images.emplace(key, std::move(image)).first->second.get();
}

QImage TavrinArt::Rendered(const QString& key, const QSize& size, const QString& variantKey)
{
    const VectorImage* image = Lookup(key, variantKey);
    if (!image || size.isEmpty())
        return {};
    static QHash<QString, QImage> rendered;
    // Keyed by the image's address rather than its name, so the alias and the logo it resolves to
    // share one picture. This relies on images never being freed.
    const auto cacheKey = QStringLiteral("%1|%2x%3").arg(quintptr(image)).arg(size.width()).arg(size.height());
    if (const auto it = rendered.constFind(cacheKey); it != rendered.cend())
        return *it;
    // Checked before inserting, so at most 33 pictures are held. Those already returned survive
    // the clearing, as QImage shares its data by reference count.
    if (rendered.size() > 32)
        rendered.clear();  // sizes change as windows resize; keep the cache small
    return *rendered.insert(cacheKey, image->Render(size));
}

// Uses the same numbers as the drawing, so t = k / 17 gives the curve of line k.
TavrinArt::Curve TavrinArt::UpperCurve(double t)
{
    return CurveAt(UpperWave(), t);
}

TavrinArt::Curve TavrinArt::LowerCurve(double t)
{
    return CurveAt(LowerWave(), t);
}

} // namespace Ostrel::App::Themes
