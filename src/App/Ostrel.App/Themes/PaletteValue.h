#pragma once

#include "App/Ostrel.App/Themes/BoxShadow.h"

#include <QBrush>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <variant>

namespace Ostrel::App::Themes {

enum class PaletteKind { Brush, Colour, FontFamily, CornerRadius, Thickness, Shadow, Number, Boolean, Alias };

struct GradientStop {
    double Offset = 0;
    QColor Color;
    bool operator==(const GradientStop&) const = default;
};

// A solid colour, or a linear gradient whose points are relative to the
// area it paints.
struct PaletteBrush {
    QColor Color;
    bool IsGradient = false;
    QPointF Start;
    QPointF End;
    QList<GradientStop> Stops;

    // The brush for painting the given area.
    QBrush ToBrush(const QRectF& area) const;
};

// A list of family names tried in order; "collection#family" names a family
// of one of the program's font collections.
struct PaletteFontFamily {
    QString Source;
    QStringList Names;

    // The first name of the list that is available here, else the
    // application's default family.
    QString Resolved() const;
};

struct CornerRadius {
    double TopLeft = 0, TopRight = 0, BottomRight = 0, BottomLeft = 0;
    bool operator==(const CornerRadius&) const = default;
};

struct Thickness {
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const Thickness&) const = default;
};

struct PaletteValue {
    PaletteKind Kind = PaletteKind::Number;
    std::variant<PaletteBrush, QColor, PaletteFontFamily, CornerRadius, Thickness, QList<BoxShadow>, double, bool> Value;

    const PaletteBrush* Brush() const { return std::get_if<PaletteBrush>(&Value); }
    // The value as QML reads it: solid brushes and colours as colours, a
    // gradient as {start, end, stops: [{position, color}]}, a font family as
    // its resolved family name, uniform radii and thicknesses as numbers,
    // shadows as a list of {offsetX, offsetY, blur, spread, color, inset}.
    QVariant ToQml() const;
};

// Parsers of the palette's text forms; they throw ArgumentError on malformed
// text (ParseArgb and ParseBoxShadows are in BoxShadow.h).
PaletteBrush ParseBrush(const QString& text);

} // namespace Ostrel::App::Themes
