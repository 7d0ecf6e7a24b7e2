/*
 * Picks the theme row that fits the chosen family and brightness, then pushes its accent and
 * variant into the application and publishes its side variant. Start, Change and the platform's
 * colour notification all end in Apply, which works from the stored options and does nothing until
 * Start has run.
 */
#include "App/Ostrel.App/Themes/ThemeManager.h"

#include "common/Errors.h"


namespace Ostrel::App::Themes {

ThemeManager::ThemeManager() = default;

ThemeManager& ThemeManager::Current()
{
    static ThemeManager* instance = new ThemeManager;  // lives as long as the program
    return *instance;
}

ThemeManagerQml::ThemeManagerQml(QObject* parent)
    : QObject(parent)
{
    connect(&ThemeManager::Current(), &ThemeManager::SideVariantChanged, this, &ThemeManagerQml::sideVariantChanged);
}

void ThemeManager::Start(ThemeApplication* application, const Client::AppearanceOptions& options)
{
    if (!application)
        throw ArgumentError(QStringLiteral("application"));
    m_application = application;
    m_started = true;
    m_options = options;
    // Drops the connection of an earlier Start, so that one notification does not run Apply twice.
    disconnect(m_colorValues);
    if (auto* settings = application->PlatformSettings()) {
        // The notification may come from any thread; Apply runs on ours.
        m_colorValues = connect(settings, &IColorSettings::ColorValuesChanged, this, &ThemeManager::Apply,
                                Qt::QueuedConnection);
    }
    Apply();
}

void ThemeManager::Change(const Client::AppearanceOptions& options)
{
    m_options = options;
    Apply();
}

void ThemeManager::Apply()
{
    if (!m_started || !m_application)
        return;
    const auto* settings = m_application->PlatformSettings();
    // Without platform settings the system counts as light.
    const bool systemDark = settings && settings->IsDark();
    const bool dark = m_options.IsDark(systemDark);
    const AppThemeVariant* row = nullptr;
    for (const auto& candidate : AppThemes::All()) {
        if (candidate.Family == m_options.Family && candidate.IsDark == dark) {
            row = &candidate;
            break;
        }
    }
    // With no matching row the look in force stays untouched.
    if (!row)
        return;
    auto& themes = m_application->ControlThemes();
    for (qsizetype t = 0; t < themes.size(); ++t) {
        // Light and dark palettes get the same accent, before the variant is requested, so its
        // listeners already find the new accent.
        for (qsizetype p = 0; p < themes[t].Palettes.size(); ++p)
            m_application->SetAccent(t, p, QColor::fromRgba(row->Accent));
    }
    m_application->SetRequestedThemeVariant(row->Variant);
    if (!(row->SideVariant == m_sideVariant)) {
        // Stored before the signals, since the QML property reads it back when notified.
        m_sideVariant = row->SideVariant;
        emit PropertyChanged(QStringLiteral("SideVariant"));
        emit SideVariantChanged();
    }
}

} // namespace Ostrel::App::Themes
