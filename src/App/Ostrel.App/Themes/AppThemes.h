#pragma once

#include "App/Ostrel.App/Themes/ThemeVariant.h"
#include "client/Stores/AppearanceOptions.h"

#include <QColor>
#include <QList>

namespace Ostrel::App::Themes {

struct AppThemeVariant {
    Client::ThemeFamily Family = Client::ThemeFamily::Tavrin;
    bool IsDark = false;
    ThemeVariant Variant;
    ThemeVariant SideVariant;
    QRgb Accent = 0;

    bool operator==(const AppThemeVariant&) const = default;
};

// The ten variants of the console: five families, each light and dark.
class AppThemes {
public:
    static const ThemeVariant ClassicLight;
    static const ThemeVariant ClassicDark;
    static const ThemeVariant TavrinLight;
    static const ThemeVariant TavrinDark;
    static const ThemeVariant SignalLight;
    static const ThemeVariant SignalDark;
    static const ThemeVariant WorkshopLight;
    static const ThemeVariant WorkshopDark;
    static const ThemeVariant ContrastLight;
    static const ThemeVariant ContrastDark;

    // The ten rows, light before dark, in family order.
    static const QList<AppThemeVariant>& All();

    // The variant of a key, or none for a key that is not one of the ten.
    static const ThemeVariant* Find(const QString& key);
};

} // namespace Ostrel::App::Themes
