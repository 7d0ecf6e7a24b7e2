/*
 * Checks how the theme manager turns a family and a brightness into a variant and puts it into
 * effect on an application: the requested variant, the accent in the control palettes, Qt's own
 * palette and a notification when the side variant changes. A fixture joins the manager to an
 * application with fake desktop colour settings and records the notifications. With System
 * brightness the desktop decides, and its changes are posted to the event loop, so tests must call
 * processEvents before they look at the result. Options given before Start are stored without
 * touching the application.
 */
#include "App/Ostrel.App/Themes/ThemeManager.h"
#include "ThemeTestSupport.h"
#include "common/Errors.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>

#include <thread>

using namespace Ostrel::App::Themes;
using Ostrel::Client::AppearanceOptions;
using Ostrel::Client::ThemeBrightness;
using Ostrel::Client::ThemeFamily;
using Testing::Argb;
using Testing::FakeColorSettings;

namespace {

// The manager is declared after the application and so is destroyed before it, which keeps the
// pointer passed to Start valid for the manager's whole life.
struct Fixture {
    explicit Fixture(bool withSettings = true)
    {
        auto fake = withSettings ? std::make_unique<FakeColorSettings>() : nullptr;
        // The plain pointer is taken before the move, which leaves the unique_ptr empty. The
        // application owns the fake from then on; settings just lets a test change the desktop,
        // and is null when the fixture is made without settings.
        settings = fake.get();
        application = std::make_unique<ThemeApplication>(std::move(fake));
        // Connected before any test calls Start, so notifications sent during Start are recorded
        // as well. An entry such as "SideVariant:ClassicLight:#FF005FB8" holds the variant and
        // accent as they were at that moment, which reveals the order of the updates.
        QObject::connect(&manager, &ThemeManager::PropertyChanged, [this](const QString& name) {
            // what a listener sees when the side variant changes
            events.append(name + u':' + application->RequestedThemeVariant().Key() + u':'
                          + QString::fromStdString(Argb(application->ControlThemes()[0].Palettes[0].Accent)));
        });
    }

    FakeColorSettings* settings = nullptr;
    std::unique_ptr<ThemeApplication> application;
    ThemeManager manager;
    QStringList events;
};

std::string Requested(const Fixture& f)
{
    return f.application->RequestedThemeVariant().Key().toStdString();
}

} // namespace

TEST(AppThemes, TenRowsOnePerFamilyAndDarkness)
{
    const auto& rows = AppThemes::All();
    ASSERT_EQ(rows.size(), 10);
    for (int family = 0; family < 5; ++family) {
        for (bool dark : {false, true}) {
            // Rows are stored in pairs, light before dark, in the order of the family values: the
            // dark row of family 2 is at 2 * 2 + 1 = 5, which is where SignalDark is found below.
            const auto& row = rows[family * 2 + (dark ? 1 : 0)];
            EXPECT_EQ(static_cast<int>(row.Family), family);
            EXPECT_EQ(row.IsDark, dark);
            EXPECT_EQ(row.Variant.IsDarkBase(), dark);
            // Light Tavrin is the one row whose side variant is not its own variant; it borrows
            // the dark one.
            const bool tavrinLight = row.Family == ThemeFamily::Tavrin && !dark;
            EXPECT_EQ(row.SideVariant, tavrinLight ? AppThemes::TavrinDark : row.Variant);
        }
    }
    EXPECT_EQ(rows[2].Accent, 0xFF0066FFu);
    EXPECT_EQ(rows[9].Accent, 0xFFFFE500u);
    // Find returns a pointer into the table itself, so addresses are compared. Keys are
    // case-sensitive, and an unknown key gives null.
    EXPECT_EQ(AppThemes::Find(QStringLiteral("SignalDark")), &rows[5].Variant);
    EXPECT_EQ(AppThemes::Find(QStringLiteral("signaldark")), nullptr);
}

TEST(ThemeManager, StartRefusesNoApplication)
{
    ThemeManager manager;
    try {
        manager.Start(nullptr, AppearanceOptions::Default);
        FAIL() << "no failure";
    } catch (const Ostrel::ArgumentError& error) {
        EXPECT_EQ(error.Parameter(), QStringLiteral("application"));
    }
}

TEST(ThemeManager, SystemBrightnessFollowsTheDesktop)
{
    Fixture f;
    // Set before Start, so the first variant comes from reading the desktop and not from a change
    // notification.
    f.settings->SetDark(true);
    f.manager.Start(f.application.get(), {ThemeFamily::Workshop, ThemeBrightness::System});
    EXPECT_EQ(Requested(f), "WorkshopDark");
    EXPECT_EQ(f.manager.SideVariant(), AppThemes::WorkshopDark);

    f.settings->SetDark(false);
    EXPECT_EQ(Requested(f), "WorkshopDark");  // posted, not yet run
    QCoreApplication::processEvents();
    EXPECT_EQ(Requested(f), "WorkshopLight");
    EXPECT_EQ(Argb(f.application->ControlThemes()[0].Palettes[1].Accent), std::string("#FFBF4A1A"));
}

TEST(ThemeManager, DesktopNotificationFromAnotherThreadAppliesOnTheUiThread)
{
    Fixture f;
    f.manager.Start(f.application.get(), {ThemeFamily::Classic, ThemeBrightness::System});
    EXPECT_EQ(Requested(f), "ClassicLight");
    // The thread is joined first, so the change has been reported by the time processEvents runs
    // on the test's thread.
    std::thread([&] { f.settings->SetDark(true); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(Requested(f), "ClassicDark");
}

TEST(ThemeManager, FixedBrightnessIgnoresTheDesktop)
{
    Fixture f;
    f.manager.Start(f.application.get(), {ThemeFamily::Signal, ThemeBrightness::Light});
    // Start has already reported the move from the default side variant to SignalLight. Without
    // clearing it, the check for no events would fail.
    f.events.clear();
    f.settings->SetDark(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(Requested(f), "SignalLight");
    EXPECT_TRUE(f.events.isEmpty());

    f.manager.Change({ThemeFamily::Signal, ThemeBrightness::Dark});
    f.settings->SetDark(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(Requested(f), "SignalDark");
}

TEST(ThemeManager, WithoutColourSettingsSystemIsLight)
{
    Fixture f(false);
    f.manager.Start(f.application.get(), {ThemeFamily::Contrast, ThemeBrightness::System});
    EXPECT_EQ(Requested(f), "ContrastLight");
}

TEST(ThemeManager, TavrinSwitchChangesAccentButNotTheSideVariant)
{
    Fixture f;
    f.manager.Start(f.application.get(), AppearanceOptions::Default);
    EXPECT_EQ(Requested(f), "TavrinLight");
    EXPECT_TRUE(f.events.isEmpty());  // the default side variant is already TavrinDark
    // Both Tavrin rows have TavrinDark as side variant, so the requested variant and the accent
    // change while listeners of the side variant hear nothing.
    f.manager.Change({ThemeFamily::Tavrin, ThemeBrightness::Dark});
    EXPECT_EQ(Requested(f), "TavrinDark");
    EXPECT_EQ(Argb(f.application->ControlThemes()[0].Palettes[0].Accent), std::string("#FF3D8BFF"));
    EXPECT_TRUE(f.events.isEmpty());
}

TEST(ThemeManager, SideVariantChangeComesOnceAfterAccentAndVariant)
{
    Fixture f;
    f.manager.Start(f.application.get(), {ThemeFamily::Classic, ThemeBrightness::Light});
    ASSERT_EQ(f.events, QStringList{QStringLiteral("SideVariant:ClassicLight:#FF005FB8")});
    f.events.clear();
    QStringList qmlNotifications;
    // Reads the key inside the handler, so the manager must already hold the new side variant when
    // it emits the signal.
    QObject::connect(&f.manager, &ThemeManager::SideVariantChanged,
                     [&] { qmlNotifications.append(f.manager.SideVariantKey()); });
    f.manager.Change({ThemeFamily::Signal, ThemeBrightness::Dark});
    // Variant and accent in the entry are both the new ones. A notification sent too early would
    // show ClassicLight or its accent #FF005FB8.
    EXPECT_EQ(f.events, QStringList{QStringLiteral("SideVariant:SignalDark:#FFF2F2F2")});
    EXPECT_EQ(qmlNotifications, QStringList{QStringLiteral("SignalDark")});
    // the same options again re-apply without a notification
    f.manager.Change({ThemeFamily::Signal, ThemeBrightness::Dark});
    EXPECT_EQ(f.events.size(), 1);
}

TEST(ThemeManager, EveryPaletteOfEveryControlThemeGetsTheAccent)
{
    Fixture f;
    // Adds a second control theme with a red palette before Start, so updating just the first
    // theme would be noticed.
    f.application->ControlThemes().append(ControlTheme{{{ThemeVariant::Base::Dark, Qt::red}}});
    f.manager.Start(f.application.get(), {ThemeFamily::Workshop, ThemeBrightness::Dark});
    int palettes = 0;
    for (const auto& theme : f.application->ControlThemes()) {
        for (const auto& palette : theme.Palettes) {
            EXPECT_EQ(Argb(palette.Accent), std::string("#FFEE7A3C"));
            ++palettes;
        }
    }
    // Two palettes of the default theme and the added one make 3. The count also keeps the test
    // from passing when the loops find nothing.
    EXPECT_EQ(palettes, 3);
}

TEST(ThemeManager, ChangeBeforeStartOnlyStores)
{
    Fixture f;
    f.manager.Change({ThemeFamily::Signal, ThemeBrightness::Dark});
    EXPECT_TRUE(f.application->RequestedThemeVariant().IsDefault());
    EXPECT_EQ(f.manager.Options(), (AppearanceOptions{ThemeFamily::Signal, ThemeBrightness::Dark}));
    // The options passed to Start replace the stored ones: Signal was stored, yet Classic is
    // applied.
    f.manager.Start(f.application.get(), {ThemeFamily::Classic, ThemeBrightness::Dark});
    EXPECT_EQ(Requested(f), "ClassicDark");
}

TEST(ThemeManager, QtPaletteFollowsTheVariantWithTheAccentAsHighlight)
{
    Fixture f;
    f.manager.Start(f.application.get(), {ThemeFamily::Contrast, ThemeBrightness::Dark});
    // Qt's palette belongs to the whole process and not to the fixture, so what is set here
    // outlasts the test.
    EXPECT_EQ(Argb(QGuiApplication::palette().color(QPalette::Highlight)), std::string("#FFFFE500"));
    EXPECT_EQ(Argb(QGuiApplication::palette().color(QPalette::Window)), std::string("#FF000000"));
    f.manager.Change({ThemeFamily::Classic, ThemeBrightness::Light});
    EXPECT_EQ(Argb(QGuiApplication::palette().color(QPalette::Highlight)), std::string("#FF005FB8"));
    EXPECT_EQ(Argb(QGuiApplication::palette().color(QPalette::Text)), std::string("#FF1B1B1B"));
}
