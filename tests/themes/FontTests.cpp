/*
 * Checks that the fonts shipped as resources register once, that palette font lists resolve to
 * them, and that Qt then draws with them. In the first test registration comes before the lookups,
 * which need the families to be known. The application font is changed in one test and put back
 * there, so the change does not leak into others.
 */
#include "App/Ostrel.App/Themes/ThemeFonts.h"
#include "App/Ostrel.App/Themes/ThemePalettes.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>

using namespace Ostrel::App::Themes;

TEST(ThemeFonts, EmbeddedFamiliesRegisterAndResolveFromTheFontLists)
{
    EXPECT_EQ(ThemeFonts::Register(), 17);  // 13 files of assets:Fonts, 4 of Inter
    EXPECT_EQ(ThemeFonts::Register(), 17);  // once only
    const auto assets = ThemeFonts::Families(QStringLiteral("assets:Fonts"));
    for (const char* family : {"Archivo", "Atkinson Hyperlegible", "IBM Plex Mono", "IBM Plex Sans"})
        EXPECT_TRUE(assets.contains(QString::fromLatin1(family))) << family << " in " << assets.join(u',').toStdString();
    EXPECT_TRUE(ThemeFonts::IsInCollection(QStringLiteral("fonts:Inter"), QStringLiteral("Inter")));
    EXPECT_FALSE(ThemeFonts::IsInCollection(QStringLiteral("fonts:Inter"), QStringLiteral("Archivo")));

    struct Row {
        const char* Variant;
        const char* Key;
        const char* Family;
    };
    const Row rows[] = {
        {"TavrinLight", "UiFont", "Inter"},
        {"SignalDark", "UiFont", "Archivo"},
        {"SignalDark", "MonoFont", "IBM Plex Mono"},
        {"WorkshopLight", "ContentControlThemeFontFamily", "IBM Plex Sans"},
        {"ContrastDark", "UiFont", "Atkinson Hyperlegible"},
    };
    const ThemePalettes& palettes = ThemePalettes::Instance();
    for (const auto& row : rows) {
        // The entry's Value is a variant; std::get throws if the key holds something other than a
        // font family, which fails the test.
        const auto family = std::get<PaletteFontFamily>(palettes.Lookup(row.Variant, row.Key)->Value).Resolved();
        EXPECT_EQ(family.toStdString(), row.Family) << row.Variant << ' ' << row.Key;
        // Qt really draws with it, in the weights the styles use
        for (auto weight : {QFont::Normal, QFont::Bold}) {
            QFont font(family);
            font.setWeight(weight);
            // QFontInfo reports the font actually matched, so a silent fallback shows up as
            // another family name.
            EXPECT_EQ(QFontInfo(font).family(), family);
        }
    }
    // none of the Classic list may exist here; it then falls back to some family
    const auto classic = std::get<PaletteFontFamily>(palettes.Lookup(QStringLiteral("ClassicLight"), QStringLiteral("UiFont"))->Value);
    // Only a non-empty name can be asked for, since the result depends on the fonts installed on
    // the machine.
    EXPECT_FALSE(classic.Resolved().isEmpty());
}

// Texts the sheet names no family for, as the console draws them.
TEST(ThemeFonts, TheApplicationsFontIsInter)
{
    const QFont before = QGuiApplication::font();
    ThemeFonts::ApplyToApplication();
    const QFont font = QGuiApplication::font();
    // Restored before the expectations, so the application-wide font is back whatever they find.
    QGuiApplication::setFont(before);
    EXPECT_EQ(font.family().toStdString(), "Inter");
    EXPECT_EQ(QFontInfo(font).family().toStdString(), "Inter");
    // Only the family may change; the size in force before is kept.
    EXPECT_EQ(font.pointSizeF(), before.pointSizeF());
}

TEST(ThemeFonts, LicencesAreEmbedded)
{
    for (const char* name : {"archivo", "atkinson-hyperlegible", "ibm-plex-mono", "ibm-plex-sans", "inter"}) {
        // The listed name fills %1, so inter opens Licences/inter.txt; a text that is not embedded
        // stops the test at the open.
        QFile file(QStringLiteral(":/Ostrel/App/Themes/Licences/%1.txt").arg(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        EXPECT_TRUE(file.readAll().contains("Open Font License")) << name;
    }
}
