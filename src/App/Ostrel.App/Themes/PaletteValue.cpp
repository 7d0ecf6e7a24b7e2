/*
 * Reads brushes from the palette's text and converts typed palette values for their two consumers,
 * painting code and QML. Both conversions branch on whether a brush is solid or a gradient, and a
 * font list is narrowed to one family on the way to QML.
 */
#include "App/Ostrel.App/Themes/PaletteValue.h"

#include "App/Ostrel.App/Themes/ThemeFonts.h"
#include "common/Errors.h"

#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>

namespace Ostrel::App::Themes {

QBrush PaletteBrush::ToBrush(const QRectF& area) const
{
    if (!IsGradient)
        return QBrush(Color);
    // Scales the relative points to the area: for an area at (10, 20) sized 200 x 100, End (1,
    // 0.5) becomes (210, 70).
    QLinearGradient gradient(area.left() + Start.x() * area.width(), area.top() + Start.y() * area.height(),
                             area.left() + End.x() * area.width(), area.top() + End.y() * area.height());
    for (const auto& stop : Stops)
        gradient.setColorAt(stop.Offset, stop.Color);
    return QBrush(gradient);
}

QString PaletteFontFamily::Resolved() const
{
    ThemeFonts::Register();  // the lists name embedded families
    for (const auto& name : Names) {
        const auto hash = name.indexOf(u'#');
        const bool found = hash < 0 ? ThemeFonts::IsAvailable(name)
                                    : ThemeFonts::IsInCollection(name.left(hash), name.mid(hash + 1));
        // Only the part after '#' is a family name Qt can look up, so the collection is dropped.
        if (found)
            return hash < 0 ? name : name.mid(hash + 1);
    }
    return QGuiApplication::font().family();
}

QVariant PaletteValue::ToQml() const
{
    // Kind and the alternative held in Value must agree, or std::get throws
    // std::bad_variant_access.
    switch (Kind) {
    case PaletteKind::Brush: {
        const auto& brush = std::get<PaletteBrush>(Value);
        if (!brush.IsGradient)
            return brush.Color;
        QVariantList stops;
        for (const auto& stop : brush.Stops)
            stops.append(QVariantMap{{QStringLiteral("position"), stop.Offset}, {QStringLiteral("color"), stop.Color}});
        return QVariantMap{{QStringLiteral("start"), brush.Start}, {QStringLiteral("end"), brush.End}, {QStringLiteral("stops"), stops}};
    }
    case PaletteKind::Colour:
        return std::get<QColor>(Value);
    case PaletteKind::FontFamily:
        return std::get<PaletteFontFamily>(Value).Resolved();
    case PaletteKind::CornerRadius:
        // One corner speaks for all four, as one side does for a thickness; differing values do
        // not reach QML.
        return std::get<CornerRadius>(Value).TopLeft;
    case PaletteKind::Thickness:
        return std::get<Thickness>(Value).Left;
    case PaletteKind::Shadow:
        return BoxShadowsToQml(std::get<QList<BoxShadow>>(Value));
    case PaletteKind::Number:
        return std::get<double>(Value);
    case PaletteKind::Boolean:
        return std::get<bool>(Value);
    case PaletteKind::Alias:
        break;
    }
    // An alias has no value of its own and gives an invalid QVariant.
    return {};
}

static double ParseNumber(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        throw ArgumentError(QStringLiteral("text"), QStringLiteral("Not a number: ") + text);
    return value;
}

PaletteBrush ParseBrush(const QString& text)
{
    PaletteBrush brush;
    if (!text.startsWith(QStringLiteral("linear "))) {
        brush.Color = ParseArgb(text);
        return brush;
    }
    const auto parts = text.split(u' ', Qt::SkipEmptyParts);
    // Seven parts are the word "linear", four coordinates and two stops, as in "linear 0 0 0 1 A@0
    // B@1" with A and B as colours.
    if (parts.size() < 7)
        throw ArgumentError(QStringLiteral("text"), QStringLiteral("A gradient needs two points and two stops: ") + text);
    brush.IsGradient = true;
    brush.Start = {ParseNumber(parts[1]), ParseNumber(parts[2])};
    brush.End = {ParseNumber(parts[3]), ParseNumber(parts[4])};
    for (qsizetype i = 5; i < parts.size(); ++i) {
        const auto at = parts[i].indexOf(u'@');
        if (at < 0)
            throw ArgumentError(QStringLiteral("text"), QStringLiteral("A stop is colour@offset: ") + parts[i]);
        brush.Stops.append({ParseNumber(parts[i].mid(at + 1)), ParseArgb(parts[i].left(at))});
    }
    // Code that reads just Color gets the first stop of a gradient.
    brush.Color = brush.Stops.first().Color;
    return brush;
}

} // namespace Ostrel::App::Themes
