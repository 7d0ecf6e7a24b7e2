#pragma once

// The palette data file as the build turns it into C++ (PalettesGen.cmake).
namespace Ostrel::App::Themes::Generated {

struct PaletteRow {
    const char* Key;
    const char* Kind;
    // One value per variant in the order of AppThemes::All(); an alias has its target first.
    const char* Values[10];
};

extern const char* const PaletteVariants[10];
extern const PaletteRow PaletteRows[];
extern const int PaletteRowCount;

} // namespace Ostrel::App::Themes::Generated
