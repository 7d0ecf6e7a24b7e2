/*
 * Turns a variant's dictionary into a map of QML values once and answers later requests from a
 * static cache.
 */
#include "App/Ostrel.App/Themes/PaletteMaps.h"

#include "App/Ostrel.App/Themes/ThemeFonts.h"
#include "App/Ostrel.App/Themes/ThemePalettes.h"

#include <QHash>
#include <QJSEngine>

namespace Ostrel::App::Themes {

QQmlPropertyMap* PaletteMap(const QString& variantKey)
{
    static QHash<QString, QQmlPropertyMap*> maps;  // live as long as the program
    if (auto* map = maps.value(variantKey))
        return map;
    const auto* dictionary = ThemePalettes::Instance().Dictionary(variantKey);
    // Misses are not cached, so each request for an unknown key comes through here again.
    if (!dictionary) {
#ifndef QT_NO_DEBUG
        qWarning("Palettes: unknown variant \"%s\"", qPrintable(variantKey));
#endif
        return nullptr;
    }
    // Font lists resolve against the embedded fonts.
    ThemeFonts::Register();
    auto* map = new QQmlPropertyMap;
    // The map has no parent, so without this QML could garbage-collect it while the cache still
    // holds its pointer.
    QJSEngine::setObjectOwnership(map, QJSEngine::CppOwnership);
    QVariantHash values;
    for (const auto& key : dictionary->Keys())
        values.insert(key, dictionary->Lookup(key)->ToQml());
    map->insert(values);
    // Freezing refuses new properties, so the fill has to come first.
    map->freeze();
    maps.insert(variantKey, map);
    return map;
}

} // namespace Ostrel::App::Themes
