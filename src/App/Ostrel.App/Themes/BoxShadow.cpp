/*
 * Turns box shadows from text into structs, and between structs and the list of maps that QML
 * reads. The text parser is strict and throws on the first malformed part, while the way back from
 * QML does not pass that on: bad text gives an empty list there, and missing map entries fall back
 * to defaults.
 */
#include "App/Ostrel.App/Themes/BoxShadow.h"

#include "common/Errors.h"

#include <QRegularExpression>
#include <QVariantList>
#include <QVariantMap>

namespace Ostrel::App::Themes {

namespace {

double ParseNumber(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        throw ArgumentError(QStringLiteral("text"), QStringLiteral("Not a number: ") + text);
    return value;
}

} // namespace

QColor ParseArgb(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^#[0-9A-Fa-f]{8}$"));
    if (!form.match(text).hasMatch())
        throw ArgumentError(QStringLiteral("text"), QStringLiteral("Not an #AARRGGBB colour: ") + text);
    // The check above leaves eight hex digits, which fit 32 bits, so the conversion needs no
    // result flag. "#80FF0000" gives alpha 128 and red 255.
    return QColor::fromRgba(text.mid(1).toUInt(nullptr, 16));
}

QList<BoxShadow> ParseBoxShadows(const QString& text)
{
    QList<BoxShadow> shadows;
    // Empty pieces between commas are skipped, so empty text gives an empty list; a piece of
    // spaces alone is kept and fails the count below.
    for (const auto& one : text.split(u',', Qt::SkipEmptyParts)) {
        auto parts = one.split(u' ', Qt::SkipEmptyParts);
        BoxShadow shadow;
        if (!parts.isEmpty() && parts.first() == QStringLiteral("inset")) {
            shadow.Inset = true;
            parts.removeFirst();
        }
        // Counted with the colour but without "inset": two offsets and a colour at least, blur and
        // spread at most besides.
        if (parts.size() < 3 || parts.size() > 5)
            throw ArgumentError(QStringLiteral("text"), QStringLiteral("Not a box shadow: ") + one);
        // Taking the colour off the end leaves only numbers: "0 2 8 #40000000" leaves 0, 2 and 8,
        // so the blur is 8 and the spread stays 0.
        shadow.Color = ParseArgb(parts.takeLast());
        shadow.OffsetX = ParseNumber(parts[0]);
        shadow.OffsetY = ParseNumber(parts[1]);
        if (parts.size() > 2)
            shadow.Blur = ParseNumber(parts[2]);
        if (parts.size() > 3)
            shadow.Spread = ParseNumber(parts[3]);
        // Only the blur is bounded; offsets and spread may be negative.
        if (shadow.Blur < 0)
            throw ArgumentError(QStringLiteral("text"), QStringLiteral("A negative blur: ") + one);
        shadows.append(shadow);
    }
    return shadows;
}

QVariant BoxShadowsToQml(const QList<BoxShadow>& shadows)
{
    QVariantList list;
    for (const auto& s : shadows) {
        list.append(QVariantMap{{QStringLiteral("offsetX"), s.OffsetX}, {QStringLiteral("offsetY"), s.OffsetY},
                                {QStringLiteral("blur"), s.Blur}, {QStringLiteral("spread"), s.Spread},
                                {QStringLiteral("color"), s.Color}, {QStringLiteral("inset"), s.Inset}});
    }
    return list;
}

QList<BoxShadow> BoxShadowsFromQml(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString) {
        try {
            return ParseBoxShadows(value.toString());
        } catch (const ArgumentError&) {
            return {};
        }
    }
    QList<BoxShadow> shadows;
    for (const QVariant& item : value.toList()) {
        const QVariantMap map = item.toMap();
        BoxShadow s;
        s.OffsetX = map.value(QStringLiteral("offsetX")).toDouble();
        s.OffsetY = map.value(QStringLiteral("offsetY")).toDouble();
        // A negative blur becomes 0 here instead of an error. With 0.0 as the first argument, NaN
        // becomes 0 as well.
        s.Blur = std::max(0.0, map.value(QStringLiteral("blur")).toDouble());
        s.Spread = map.value(QStringLiteral("spread")).toDouble();
        s.Color = map.value(QStringLiteral("color")).value<QColor>();
        s.Inset = map.value(QStringLiteral("inset")).toBool();
        shadows.append(s);
    }
    return shadows;
}

} // namespace Ostrel::App::Themes
