/*
 * Holds the console's theme choice and resolves it to dark or light, with the system's setting as
 * input. The values of both enums also index the name tables used for text and for the settings
 * file, so they must stay contiguous from zero.
 */
#pragma once

namespace Ostrel::Client {

enum class ThemeFamily {
    Classic = 0,
    Tavrin = 1,
    Signal = 2,
    Workshop = 3,
    Contrast = 4,
};

enum class ThemeBrightness {
    System = 0,
    Light = 1,
    Dark = 2,
};

const char* ToString(ThemeFamily value);
const char* ToString(ThemeBrightness value);

struct AppearanceOptions {
    ThemeFamily Family = ThemeFamily::Tavrin;
    ThemeBrightness Brightness = ThemeBrightness::System;

    // Whether the console runs dark, given whether the system does.
    bool IsDark(bool systemIsDark) const
    {
        switch (Brightness) {
        case ThemeBrightness::Light:
            return false;
        case ThemeBrightness::Dark:
            return true;
        case ThemeBrightness::System:
            break;
        }
        // Only an explicit Light or Dark overrides the system.
        return systemIsDark;
    }

    static const AppearanceOptions Default;

    bool operator==(const AppearanceOptions&) const = default;
};

// Defined outside the struct because its type is still incomplete inside.
inline const AppearanceOptions AppearanceOptions::Default{};

} // namespace Ostrel::Client
