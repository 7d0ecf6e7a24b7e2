#pragma once

#include <QQmlPropertyMap>
#include <QString>

namespace Ostrel::App::Themes {

// Every palette key of one variant as a QML-readable map, filled on the
// variant's first use and shared by all engines; none for an unknown variant.
QQmlPropertyMap* PaletteMap(const QString& variantKey);

} // namespace Ostrel::App::Themes
