#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>

namespace Ostrel::App::Themes {

// One CSS-like box shadow: "offsetX offsetY [blur [spread]] #AARRGGBB",
// optionally led by "inset".
struct BoxShadow {
    double OffsetX = 0, OffsetY = 0, Blur = 0, Spread = 0;
    QColor Color;
    bool Inset = false;
    bool operator==(const BoxShadow&) const = default;
};

// "#AARRGGBB"; throws ArgumentError otherwise.
QColor ParseArgb(const QString& text);
// A comma-separated list of shadows; throws ArgumentError on malformed text.
QList<BoxShadow> ParseBoxShadows(const QString& text);

// The QML form: a list of {offsetX, offsetY, blur, spread, color, inset}.
QVariant BoxShadowsToQml(const QList<BoxShadow>& shadows);
// Back from the QML form or from the text form; nothing for anything else.
QList<BoxShadow> BoxShadowsFromQml(const QVariant& value);

} // namespace Ostrel::App::Themes
