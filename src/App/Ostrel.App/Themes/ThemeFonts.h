#pragma once

#include <QString>
#include <QStringList>

namespace Ostrel::App::Themes {

// The fonts the themes embed: the "assets:Fonts" collection (Archivo,
// Atkinson Hyperlegible, IBM Plex Mono, IBM Plex Sans) and "fonts:Inter".
class ThemeFonts {
public:
    // Registers every embedded font file with the font database; the first
    // call does the work. Returns the number of files that loaded.
    static int Register();

    // Registers the fonts and sets the application's font, which texts the
    // sheet names no family for take: Inter, where it loaded.
    static void ApplyToApplication();

    // The families a collection added ("assets:Fonts", "fonts:Inter").
    static QStringList Families(const QString& collection);
    static bool IsInCollection(const QString& collection, const QString& family);
    // A family known to the font database (installed or embedded).
    static bool IsAvailable(const QString& family);
};

} // namespace Ostrel::App::Themes
