#pragma once

#include "App/Ostrel.App/Themes/ColorSettings.h"
#include "App/Ostrel.App/Themes/ThemeVariant.h"

#include <QColor>
#include <QList>
#include <QObject>

#include <memory>

namespace Ostrel::App::Themes {

// A standard control theme: one colour palette per base variant, each with
// an accent colour.
struct ControlPalette {
    ThemeVariant::Base Base = ThemeVariant::Base::Light;
    QColor Accent;
};

struct ControlTheme {
    QList<ControlPalette> Palettes;
};

// What the theme manager drives of the running application: its requested
// theme variant, the control themes among its styles and the platform's
// colour settings. The console has one; Qt's application palette follows it
// (the requested variant's colours, Highlight from the matching accent).
class ThemeApplication : public QObject {
    Q_OBJECT
public:
    // platformSettings may be none (a platform without colour settings).
    explicit ThemeApplication(std::unique_ptr<IColorSettings> platformSettings, QObject* parent = nullptr);
    ~ThemeApplication() override;

    // The most recently created application that still exists, or none.
    static ThemeApplication* Instance();

    IColorSettings* PlatformSettings() const { return m_platformSettings.get(); }

    // The application's styles hold one standard control theme, light and
    // dark palettes with the accent #FF0066FF until a theme is applied.
    QList<ControlTheme>& ControlThemes() { return m_controlThemes; }
    const QList<ControlTheme>& ControlThemes() const { return m_controlThemes; }
    void SetAccent(qsizetype theme, qsizetype palette, const QColor& accent);

    const ThemeVariant& RequestedThemeVariant() const { return m_requested; }
    void SetRequestedThemeVariant(const ThemeVariant& variant);

    // The key of the variant in force at the application's root: the
    // requested one, or TavrinLight while the default is requested.
    QString EffectiveVariantKey() const;

signals:
    void RequestedThemeVariantChanged();
    void AccentChanged();

private:
    void UpdateQtPalette();

    std::unique_ptr<IColorSettings> m_platformSettings;
    QList<ControlTheme> m_controlThemes;
    ThemeVariant m_requested;
};

} // namespace Ostrel::App::Themes
