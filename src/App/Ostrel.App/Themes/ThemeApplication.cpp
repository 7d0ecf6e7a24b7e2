/*
 * Keeps the accent and the requested variant, and rebuilds Qt's application palette whenever
 * either is set. Both setters store their value, run the rebuild and only then signal, so
 * listeners find the new palette in place. The rebuild reads its colours by key from the
 * dictionary of the variant in force. Construction only fills in the starting accents: Qt's
 * palette stays as it was until a setter is called.
 */
#include "App/Ostrel.App/Themes/ThemeApplication.h"

#include "App/Ostrel.App/Themes/AppThemes.h"
#include "App/Ostrel.App/Themes/ThemePalettes.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPointer>

namespace Ostrel::App::Themes {

namespace {

// A QPointer turns null by itself when the instance it holds is destroyed, so no destructor has to
// clear it.
QPointer<ThemeApplication>& Latest()
{
    static QPointer<ThemeApplication> latest;
    return latest;
}

} // namespace

ThemeApplication::ThemeApplication(std::unique_ptr<IColorSettings> platformSettings, QObject* parent)
    : QObject(parent)
    , m_platformSettings(std::move(platformSettings))
{
    const QColor accent = QColor::fromRgba(0xFF0066FF);
    m_controlThemes.append(ControlTheme{{{ThemeVariant::Base::Light, accent}, {ThemeVariant::Base::Dark, accent}}});
    Latest() = this;
}

ThemeApplication::~ThemeApplication() = default;

ThemeApplication* ThemeApplication::Instance()
{
    return Latest().data();
}

// Both indices must exist in the control themes. The signal goes out even when the accent is the
// same as before.
void ThemeApplication::SetAccent(qsizetype theme, qsizetype palette, const QColor& accent)
{
    m_controlThemes[theme].Palettes[palette].Accent = accent;
    UpdateQtPalette();
    emit AccentChanged();
}

void ThemeApplication::SetRequestedThemeVariant(const ThemeVariant& variant)
{
    // Compared before the assignment, which would make the two equal. The palette is rebuilt even
    // for an unchanged variant; only the signal depends on the difference.
    const bool changed = !(variant == m_requested);
    m_requested = variant;
    UpdateQtPalette();
    if (changed)
        emit RequestedThemeVariantChanged();
}

QString ThemeApplication::EffectiveVariantKey() const
{
    return m_requested.IsDefault() ? AppThemes::TavrinLight.Key() : m_requested.Key();
}

void ThemeApplication::UpdateQtPalette()
{
    // Needs a running QGuiApplication, and only the latest instance may write the palette, which
    // is shared by the whole process.
    if (!qGuiApp || Latest() != this)
        return;
    const auto* dictionary = ThemePalettes::Instance().Dictionary(EffectiveVariantKey());
    if (!dictionary)
        return;
    const auto color = [dictionary](const char* key) {
        const auto* value = dictionary->Lookup(QString::fromLatin1(key));
        return value && value->Brush() ? value->Brush()->Color : QColor();
    };
    // The default counts as Light here, matching the TavrinLight key that the dictionary above was
    // found with.
    const auto base = m_requested.IsDefault() ? ThemeVariant::Base::Light : m_requested.InheritedBase();
    QColor accent;
    for (const auto& theme : m_controlThemes) {
        for (const auto& palette : theme.Palettes) {
            // The first valid accent of the matching base wins, across all themes; later ones are
            // passed over.
            if (palette.Base == base && !accent.isValid())
                accent = palette.Accent;
        }
    }
    QPalette palette;
    palette.setColor(QPalette::Window, color("PageBrush"));
    palette.setColor(QPalette::WindowText, color("TextBrush"));
    palette.setColor(QPalette::Base, color("FieldBrush"));
    palette.setColor(QPalette::AlternateBase, color("Surface2Brush"));
    palette.setColor(QPalette::Text, color("TextBrush"));
    palette.setColor(QPalette::PlaceholderText, color("MutedTextBrush"));
    palette.setColor(QPalette::Button, color("ButtonBrush"));
    palette.setColor(QPalette::ButtonText, color("ButtonTextBrush"));
    palette.setColor(QPalette::ToolTipBase, color("ToolTipBrush"));
    palette.setColor(QPalette::ToolTipText, color("ToolTipTextBrush"));
    palette.setColor(QPalette::Mid, color("LineBrush"));
    palette.setColor(QPalette::Dark, color("LineStrongBrush"));
    palette.setColor(QPalette::Highlight, accent.isValid() ? accent : color("PrimaryBrush"));
    palette.setColor(QPalette::HighlightedText, color("OnPrimaryBrush"));
    palette.setColor(QPalette::Link, color("PrimaryBrush"));
    // Must follow the calls above: setColor without a group writes every group, so it would
    // overwrite these disabled colours.
    palette.setColor(QPalette::Disabled, QPalette::Text, color("MutedTextBrush"));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, color("MutedTextBrush"));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, color("MutedTextBrush"));
    QGuiApplication::setPalette(palette);
}

} // namespace Ostrel::App::Themes
