/*
 * Defines the theme variants of the console as constants, each pairing a key with a light or dark
 * base, and gathers them in one table. A row ties a family and its darkness to a variant, the
 * variant of the side panel and an accent. Lookup by key walks that same table, so a variant
 * without a row can't be found.
 */
#include "App/Ostrel.App/Themes/AppThemes.h"

namespace Ostrel::App::Themes {

using Base = ThemeVariant::Base;
using Client::ThemeFamily;

const ThemeVariant AppThemes::ClassicLight{QStringLiteral("ClassicLight"), Base::Light};
const ThemeVariant AppThemes::ClassicDark{QStringLiteral("ClassicDark"), Base::Dark};
const ThemeVariant AppThemes::TavrinLight{QStringLiteral("TavrinLight"), Base::Light};
const ThemeVariant AppThemes::TavrinDark{QStringLiteral("TavrinDark"), Base::Dark};
const ThemeVariant AppThemes::SignalLight{QStringLiteral("SignalLight"), Base::Light};
const ThemeVariant AppThemes::SignalDark{QStringLiteral("SignalDark"), Base::Dark};
const ThemeVariant AppThemes::WorkshopLight{QStringLiteral("WorkshopLight"), Base::Light};
const ThemeVariant AppThemes::WorkshopDark{QStringLiteral("WorkshopDark"), Base::Dark};
const ThemeVariant AppThemes::ContrastLight{QStringLiteral("ContrastLight"), Base::Light};
const ThemeVariant AppThemes::ContrastDark{QStringLiteral("ContrastDark"), Base::Dark};

const QList<AppThemeVariant>& AppThemes::All()
{
    // Light Tavrin keeps the dark side panel; every other row uses its own variant.
    static const QList<AppThemeVariant> rows{
        {ThemeFamily::Classic, false, ClassicLight, ClassicLight, 0xFF005FB8},
        {ThemeFamily::Classic, true, ClassicDark, ClassicDark, 0xFF4CC2FF},
        {ThemeFamily::Tavrin, false, TavrinLight, TavrinDark, 0xFF0066FF},
        {ThemeFamily::Tavrin, true, TavrinDark, TavrinDark, 0xFF3D8BFF},
        {ThemeFamily::Signal, false, SignalLight, SignalLight, 0xFF111111},
        {ThemeFamily::Signal, true, SignalDark, SignalDark, 0xFFF2F2F2},
        {ThemeFamily::Workshop, false, WorkshopLight, WorkshopLight, 0xFFBF4A1A},
        {ThemeFamily::Workshop, true, WorkshopDark, WorkshopDark, 0xFFEE7A3C},
        {ThemeFamily::Contrast, false, ContrastLight, ContrastLight, 0xFF1A1AA6},
        {ThemeFamily::Contrast, true, ContrastDark, ContrastDark, 0xFFFFE500},
    };
    // The rows hold copies of the constants, made on the first call; a static initialiser
    // elsewhere that calls this could run before the constants are built.
    return rows;
}

// The pointer leads into the static table, so it stays valid while the program runs. It is not the
// address of the constant of that name: compare variants by value.
const ThemeVariant* AppThemes::Find(const QString& key)
{
    for (const auto& row : All()) {
        if (row.Variant.Key() == key)
            return &row.Variant;
    }
    return nullptr;
}

} // namespace Ostrel::App::Themes
