/*
 * Looks up palette entries by variant and key and compares them with written-out values, then
 * feeds text straight to the value parsers. Get turns a failed lookup into an exception and
 * ColourOf turns an entry into ARGB text, so a broken entry shows up as a readable failure. The
 * variants are walked in the order of AppThemes::All(), and the measures test relies on the two
 * variants of a family standing side by side there. Each ThemePalettes test makes its own
 * palettes, since a lookup can build an entry and so change what IsBuilt reports.
 */
#include "App/Ostrel.App/Themes/AppThemes.h"
#include "App/Ostrel.App/Themes/ThemePalettes.h"
#include "ThemeTestSupport.h"

#include <gtest/gtest.h>

#include "common/Errors.h"

#include <QLinearGradient>
#include <QMap>

using namespace Ostrel::App::Themes;
using Testing::Argb;

namespace {

// Returns a reference into the palettes, not a copy, so callers can compare addresses to tell
// whether two keys share one object. The palettes must outlive the result.
const PaletteValue& Get(const ThemePalettes& palettes, const QString& variant, const QString& key)
{
    const auto* value = palettes.Lookup(variant, key);
    // Throwing fails the running test with the variant and key in the message, where dereferencing
    // the null would crash the whole run.
    if (!value)
        throw std::runtime_error((variant + u' ' + key + QStringLiteral(" missing")).toStdString());
    return *value;
}

// Brings a plain colour and a solid brush to the same text form, alpha first, so both kinds can be
// compared with one expected string.
std::string ColourOf(const PaletteValue& value)
{
    if (value.Kind == PaletteKind::Colour)
        return Argb(std::get<QColor>(value.Value));
    if (value.Brush() && !value.Brush()->IsGradient)
        return Argb(value.Brush()->Color);
    // A gradient or an entry of another kind ends here. The words can't equal a "#AARRGGBB"
    // string, so the comparison fails and shows why.
    return "not a solid colour";
}

} // namespace

TEST(ThemePalettes, EveryVariantDefinesTheSameKeysInOrderWithTheirKinds)
{
    ThemePalettes palettes;
    // Has to stop the test on failure, because front() below needs a non-empty list and the later
    // loop indexes ten dictionaries.
    ASSERT_EQ(palettes.Dictionaries().size(), 10u);
    const auto& first = *palettes.Dictionaries().front();
    // The counts by kind further down add up to this: 46 + 1 + 3 + 2 + 4 + 2 + 21 + 1 + 90 = 170.
    // A new key changes this number and the count of its kind.
    ASSERT_EQ(first.Keys().size(), 170);
    EXPECT_EQ(first.Keys().first(), QStringLiteral("PageBrush"));
    // Positions count from zero, so this is the 73rd key. Inserting a key ahead of a pinned
    // position shifts it and fails here, even if the key is added to all variants alike.
    EXPECT_EQ(first.Keys().at(72), QStringLiteral("TextClipToBounds"));
    EXPECT_EQ(first.Keys().at(73), QStringLiteral("SuccessBrush"));
    EXPECT_EQ(first.Keys().at(84), QStringLiteral("ButtonBackground"));
    EXPECT_EQ(first.Keys().last(), QStringLiteral("OnVideoBrush"));

    QMap<PaletteKind, int> kinds;
    // The map's operator[] starts a missing kind at zero, so a kind with no entries reads as 0
    // below.
    for (const auto& key : first.Keys())
        ++kinds[first.EntryKind(key)];
    EXPECT_EQ(kinds[PaletteKind::Brush], 46);
    EXPECT_EQ(kinds[PaletteKind::Colour], 1);
    EXPECT_EQ(kinds[PaletteKind::FontFamily], 3);
    EXPECT_EQ(kinds[PaletteKind::CornerRadius], 2);
    EXPECT_EQ(kinds[PaletteKind::Thickness], 4);
    EXPECT_EQ(kinds[PaletteKind::Shadow], 2);
    EXPECT_EQ(kinds[PaletteKind::Number], 21);
    EXPECT_EQ(kinds[PaletteKind::Boolean], 1);
    EXPECT_EQ(kinds[PaletteKind::Alias], 90);

    // The dictionaries must stand in the same order as AppThemes::All(). Comparing the whole key
    // list covers both missing keys and changed order.
    for (qsizetype v = 0; v < 10; ++v) {
        const auto& dictionary = *palettes.Dictionaries()[v];
        EXPECT_EQ(dictionary.Variant(), AppThemes::All()[v].Variant);
        EXPECT_EQ(dictionary.Keys(), first.Keys());
        for (const auto& key : dictionary.Keys()) {
            const auto* value = dictionary.Lookup(key);
            ASSERT_NE(value, nullptr) << key.toStdString();
            // EntryKind tells how the entry was declared, while the looked-up value carries the
            // kind it ends up as. The two differ for an alias, which is declared Alias but yields
            // a Brush.
            const auto kind = dictionary.EntryKind(key);
            if (kind == PaletteKind::Alias)
                EXPECT_EQ(value->Kind, PaletteKind::Brush) << key.toStdString();  // aliases lead to solid brushes
            else
                EXPECT_EQ(value->Kind, kind) << key.toStdString();
        }
    }
}

struct Sample {
    const char* Variant;
    const char* Key;
    const char* Expected;
};

TEST(ThemePalettes, SampleValuesAcrossVariants)
{
    // The first two digits are the alpha: "#8C005FB8" is 0x8C, or 140 of 255, about 55 percent
    // opaque. TopRuleBrush is sampled outside Tavrin, where it is solid; a Tavrin one would make
    // ColourOf return its fallback words.
    const Sample samples[] = {
        {"ClassicLight", "PrimaryDisabledBrush", "#8C005FB8"},
        {"ContrastLight", "PrimaryDisabledBrush", "#FF6E6E6E"},
        {"TavrinLight", "SideBrush", "#FF060B15"},
        {"TavrinDark", "SideBrush", "#FF060B15"},
        {"TavrinLight", "SideAccentBrush", "#FF00D6F2"},
        {"TavrinLight", "PageBrush", "#FFFFFFFF"},
        {"ClassicDark", "TextBrush", "#FFF2F2F2"},
        {"SignalDark", "DangerBrush", "#FFFF4A3D"},
        {"WorkshopLight", "StatusBarBrush", "#FFD9D5CC"},
        {"WorkshopDark", "ToolTipTextBrush", "#FF1C1A17"},
        {"ContrastDark", "SideActiveBrush", "#FFFFE500"},
        {"ContrastDark", "LineBrush", "#FFFFFFFF"},
        {"ContrastLight", "LineStrongBrush", "#FF000000"},
        {"ClassicLight", "DangerLineBrush", "#66C42B1C"},
        {"TavrinDark", "DangerLineBrush", "#40FF7B72"},
        {"SignalLight", "TopRuleBrush", "#FF111111"},
        {"WorkshopDark", "PrimaryColor", "#FFEE7A3C"},
        // aliases give their target's colour
        {"TavrinDark", "SuccessBrush", "#FFE7ECF4"},
        {"WorkshopLight", "InfoBrush", "#FFBF4A1A"},
        {"ClassicDark", "TextControlBorderBrushPointerOver", "#FFA8A8A8"},
        {"SignalLight", "AccentButtonForegroundDisabled", "#FFFFFFFF"},
        {"ContrastDark", "ToolTipBackground", "#FFFFFFFF"},
        {"TavrinLight", "MenuFlyoutItemBackgroundPressed", "#FFE9EDF3"},
    };
    ThemePalettes palettes;
    for (const auto& s : samples) {
        EXPECT_EQ(ColourOf(Get(palettes, s.Variant, s.Key)), s.Expected)
            << s.Variant << ' ' << s.Key;
    }
}

// Light and dark variants of a family must share their sizes, radii and border widths, so one
// expected value serves two variants.
TEST(ThemePalettes, MeasuresFollowTheFamilyNotTheBrightness)
{
    struct Row {
        const char* Key;
        double Classic, Tavrin, Signal, Workshop, Contrast;
    };
    // The values are whole or half numbers, which a double holds exactly, so they can be compared
    // without a tolerance.
    const Row rows[] = {
        {"FontSize13", 14, 13, 13.5, 13.5, 15.5},
        {"FontSize9_5", 10.5, 9.5, 10, 10, 11.5},
        {"FontSize34", 37, 34, 35, 36, 41},
        {"MonoFontSize16", 16, 16, 16, 16, 17.5},
        {"LineHeight42", 46, 42, 43.5, 44.5, 51},
        {"TextLineSpacing", 0, 0, 1.5, 0, 0},
        {"ToolTipContentThemeFontSize", 13, 12, 12.5, 12.5, 14.5},
    };
    ThemePalettes palettes;
    for (const auto& row : rows) {
        // Columns follow the order of the families in AppThemes::All(). Integer division maps two
        // neighbouring variants to one column: v = 4 and v = 5 both give 2, the Signal column.
        const double expected[] = {row.Classic, row.Tavrin, row.Signal, row.Workshop, row.Contrast};
        for (int v = 0; v < 10; ++v) {
            const auto& variant = AppThemes::All()[v].Variant.Key();
            EXPECT_EQ(std::get<double>(Get(palettes, variant, row.Key).Value), expected[v / 2])
                << variant.toStdString() << ' ' << row.Key;
        }
    }
    // Indexed by family in the same way, so v = 9 gives radius 3 and border 2. The one number must
    // hold for all four corners or sides.
    const double radii[] = {4, 5, 0, 3, 3};
    const double borders[] = {1, 1, 1, 1, 2};
    for (int v = 0; v < 10; ++v) {
        const auto& variant = AppThemes::All()[v].Variant.Key();
        const auto radius = std::get<CornerRadius>(Get(palettes, variant, QStringLiteral("ControlCornerRadius")).Value);
        EXPECT_EQ(radius, (CornerRadius{radii[v / 2], radii[v / 2], radii[v / 2], radii[v / 2]}));
        const auto border = std::get<Thickness>(Get(palettes, variant, QStringLiteral("ButtonBorderThemeThickness")).Value);
        EXPECT_EQ(border, (Thickness{borders[v / 2], borders[v / 2], borders[v / 2], borders[v / 2]}));
        // False for family 2 alone, Signal, which is also the one with a nonzero TextLineSpacing
        // in the rows above.
        EXPECT_EQ(std::get<bool>(Get(palettes, variant, QStringLiteral("TextClipToBounds")).Value), v / 2 != 2);
        const auto shadows = std::get<QList<BoxShadow>>(Get(palettes, variant, QStringLiteral("CardShadow")).Value);
        // Even a palette without a visible card shadow holds one entry, fully transparent, rather
        // than an empty list. The size check also guards the index below.
        ASSERT_EQ(shadows.size(), 1);
        EXPECT_EQ(shadows[0], (BoxShadow{0, 0, 0, 0, QColor::fromRgba(0), false}));
    }
    EXPECT_EQ(std::get<CornerRadius>(Get(palettes, QStringLiteral("SignalLight"), QStringLiteral("OverlayCornerRadius")).Value).TopLeft, 0);
    // Overlays have their own radius: 6 here, against 3 for the same family's controls.
    EXPECT_EQ(std::get<CornerRadius>(Get(palettes, QStringLiteral("WorkshopDark"), QStringLiteral("OverlayCornerRadius")).Value).BottomRight, 6);
}

// Ties the accent in the AppThemes table to the palettes through a plain colour, a brush and an
// alias, so changing an accent in one place alone fails.
TEST(ThemePalettes, PrimaryIsTheVariantsAccent)
{
    ThemePalettes palettes;
    for (const auto& row : AppThemes::All()) {
        const auto accent = Argb(QColor::fromRgba(row.Accent));
        EXPECT_EQ(ColourOf(Get(palettes, row.Variant.Key(), QStringLiteral("PrimaryColor"))), accent);
        EXPECT_EQ(ColourOf(Get(palettes, row.Variant.Key(), QStringLiteral("PrimaryBrush"))), accent);
        EXPECT_EQ(ColourOf(Get(palettes, row.Variant.Key(), QStringLiteral("InfoBrush"))), accent);
    }
}

TEST(ThemePalettes, TopRuleIsAGradientOnlyInTavrin)
{
    ThemePalettes palettes;
    for (const auto& row : AppThemes::All()) {
        const auto* brush = Get(palettes, row.Variant.Key(), QStringLiteral("TopRuleBrush")).Brush();
        // Brush() gives a pointer, which is checked before use because a null would crash the
        // comparison below.
        ASSERT_NE(brush, nullptr);
        EXPECT_EQ(brush->IsGradient, row.Family == Ostrel::Client::ThemeFamily::Tavrin) << row.Variant.Key().toStdString();
    }
    const auto* gradient = Get(palettes, QStringLiteral("TavrinDark"), QStringLiteral("TopRuleBrush")).Brush();
    // Start and End are fractions of the painted area, not pixels: (0, 0) to (1, 0) runs along its
    // top edge.
    EXPECT_EQ(gradient->Start, QPointF(0, 0));
    EXPECT_EQ(gradient->End, QPointF(1, 0));
    // Offsets are fractions along the line as well, and the order of the stops counts in the list
    // comparison.
    const QList<GradientStop> stops{{0, QColor::fromRgba(0xFF00D6F2)},
                                    {0.55, QColor::fromRgba(0xFF0066FF)},
                                    {1, QColor::fromRgba(0xFF7C3AED)}};
    EXPECT_EQ(gradient->Stops, stops);
    // Painting a 200-wide area runs left to right across it.
    const QBrush painted = gradient->ToBrush(QRectF(10, 5, 200, 4));
    // The cast is valid only for a linear gradient. A brush without a gradient gives null, which
    // stays null through the cast and is caught by the next check.
    const auto* linear = static_cast<const QLinearGradient*>(painted.gradient());
    ASSERT_NE(linear, nullptr);
    // The fractions are scaled by the rectangle and moved to its corner: x goes from 10 + 0 * 200
    // = 10 to 10 + 1 * 200 = 210, and y stays at 5 for both ends.
    EXPECT_EQ(linear->start(), QPointF(10, 5));
    EXPECT_EQ(linear->finalStop(), QPointF(210, 5));
}

// A font list is a preference order, so its first and last names are pinned, not just which names
// it holds.
TEST(ThemePalettes, FontListsKeepTheirOrder)
{
    ThemePalettes palettes;
    const auto ui = std::get<PaletteFontFamily>(Get(palettes, QStringLiteral("SignalDark"), QStringLiteral("UiFont")).Value);
    ASSERT_EQ(ui.Names.size(), 8);
    EXPECT_EQ(ui.Names.first(), QStringLiteral("assets:Fonts#Archivo"));
    EXPECT_EQ(ui.Names.last(), QStringLiteral("DejaVu Sans"));
    const auto mono = std::get<PaletteFontFamily>(Get(palettes, QStringLiteral("WorkshopLight"), QStringLiteral("MonoFont")).Value);
    EXPECT_EQ(mono.Names.first(), QStringLiteral("assets:Fonts#IBM Plex Mono"));
    const auto classicMono = std::get<PaletteFontFamily>(Get(palettes, QStringLiteral("ContrastLight"), QStringLiteral("MonoFont")).Value);
    EXPECT_EQ(classicMono.Names.first(), QStringLiteral("Cascadia Mono"));
    // Text that uses the toolkit's content font key must get the same font source as UiFont in
    // every variant. Source is compared here, not the object's address.
    for (const auto& row : AppThemes::All()) {
        EXPECT_EQ(std::get<PaletteFontFamily>(Get(palettes, row.Variant.Key(), QStringLiteral("UiFont")).Value).Source,
                  std::get<PaletteFontFamily>(Get(palettes, row.Variant.Key(), QStringLiteral("ContentControlThemeFontFamily")).Value).Source);
    }
    EXPECT_TRUE(std::get<PaletteFontFamily>(Get(palettes, QStringLiteral("TavrinLight"), QStringLiteral("UiFont")).Value)
                    .Names.first() == QStringLiteral("fonts:Inter#Inter"));
}

// Compares addresses, not colours: an alias that merely held an equal copy would fail.
TEST(ThemePalettes, AliasesYieldTheirTargetsObject)
{
    ThemePalettes palettes;
    const std::pair<const char*, const char*> pairs[] = {
        {"ButtonBackground", "ButtonBrush"},
        {"WarningBrush", "DangerBrush"},
        {"SuccessSoftBrush", "Surface3Brush"},
        {"SideActiveRingBrush", "SideActiveBrush"},
        {"ToolTipForeground", "ToolTipTextBrush"},
    };
    for (const auto& row : AppThemes::All()) {
        for (const auto& [alias, target] : pairs) {
            // The two lookups may run in either order, so sharing must not depend on whether the
            // alias or its target is asked for first.
            EXPECT_EQ(&Get(palettes, row.Variant.Key(), alias), &Get(palettes, row.Variant.Key(), target))
                << row.Variant.Key().toStdString() << ' ' << alias;
        }
    }
    // ... and never the same object across variants
    EXPECT_NE(&Get(palettes, QStringLiteral("TavrinLight"), QStringLiteral("ButtonBrush")),
              &Get(palettes, QStringLiteral("TavrinDark"), QStringLiteral("ButtonBrush")));
}

TEST(ThemePalettes, DeferredEntriesAreBuiltOnFirstLookupOnly)
{
    // Needs fresh palettes, since any earlier lookup would already have built entries.
    ThemePalettes palettes;
    const auto& dictionary = *palettes.Dictionary(AppThemes::WorkshopDark);
    // plain values exist from the start
    EXPECT_TRUE(dictionary.IsBuilt(QStringLiteral("FontSize13")));
    EXPECT_TRUE(dictionary.IsBuilt(QStringLiteral("PrimaryColor")));
    EXPECT_TRUE(dictionary.IsBuilt(QStringLiteral("CardShadow")));
    // brushes, fonts and aliases wait for their first lookup
    for (const char* key : {"PageBrush", "UiFont", "ButtonBackground", "ButtonBrush"})
        EXPECT_FALSE(dictionary.IsBuilt(QString::fromLatin1(key))) << key;

    // One lookup of an alias builds two entries, the alias and the target it leads to, and leaves
    // unrelated ones alone.
    const auto* alias = dictionary.Lookup(QStringLiteral("ButtonBackground"));
    EXPECT_TRUE(dictionary.IsBuilt(QStringLiteral("ButtonBackground")));
    EXPECT_TRUE(dictionary.IsBuilt(QStringLiteral("ButtonBrush")));  // built as the alias's target
    EXPECT_FALSE(dictionary.IsBuilt(QStringLiteral("PageBrush")));
    // A repeated lookup must return the same pointer, so callers can hold on to it.
    EXPECT_EQ(dictionary.Lookup(QStringLiteral("ButtonBackground")), alias);
    // another variant is untouched
    EXPECT_FALSE(palettes.Dictionary(AppThemes::WorkshopLight)->IsBuilt(QStringLiteral("ButtonBrush")));
}

TEST(ThemePalettes, UnknownKeysAndVariantsGiveNothing)
{
    ThemePalettes palettes;
    EXPECT_EQ(palettes.Lookup(QStringLiteral("TavrinLight"), QStringLiteral("pagebrush")), nullptr);  // keys are case-sensitive
    // "Tavrin" is a family name, not a variant key, and isn't completed to a light or dark
    // variant.
    EXPECT_EQ(palettes.Lookup(QStringLiteral("Tavrin"), QStringLiteral("PageBrush")), nullptr);
    EXPECT_EQ(palettes.Dictionary(ThemeVariant()), nullptr);
}

TEST(PaletteParsers, RefuseMalformedText)
{
    // In turn: too few digits, no leading #, a digit that isn't hexadecimal, and ten digits
    // instead of eight.
    for (const char* text : {"#FFF", "FF0066FF", "#GG0066FF", "#FF0066FF00"})
        EXPECT_THROW(ParseArgb(QString::fromLatin1(text)), Ostrel::ArgumentError) << text;
    // A gradient needs more than one stop; the next text has two but a letter in place of a
    // coordinate.
    EXPECT_THROW(ParseBrush(QStringLiteral("linear 0 0 1 0 #FF000000@0")), Ostrel::ArgumentError);
    EXPECT_THROW(ParseBrush(QStringLiteral("linear 0 0 1 x #FF000000@0 #FF000000@1")), Ostrel::ArgumentError);
    // One number can't give both offsets.
    EXPECT_THROW(ParseBoxShadows(QStringLiteral("0 #FF000000")), Ostrel::ArgumentError);
    // The numbers are x, y, blur and spread. The first shadow leaves out the spread and gets 0; a
    // leading inset sets the flag for its own shadow only.
    const auto two = ParseBoxShadows(QStringLiteral("0 2 8 #40000000, inset 1 1 0 1 #FF112233"));
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0], (BoxShadow{0, 2, 8, 0, QColor::fromRgba(0x40000000), false}));
    EXPECT_EQ(two[1], (BoxShadow{1, 1, 0, 1, QColor::fromRgba(0xFF112233), true}));
}
