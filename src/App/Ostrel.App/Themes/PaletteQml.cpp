/*
 * Lets QML read palette maps by variant and passes the application's variant change on as its own
 * signal. The application may appear or be replaced later, so reading the variant first reattaches
 * to the current one.
 */
#include "App/Ostrel.App/Themes/PaletteQml.h"

#include "App/Ostrel.App/Themes/AppThemes.h"
#include "App/Ostrel.App/Themes/PaletteMaps.h"
#include "App/Ostrel.App/Themes/ThemeApplication.h"

namespace Ostrel::App::Themes {

PaletteQml::PaletteQml(QObject* parent)
    : QObject(parent)
{
    Follow();
}

void PaletteQml::Follow()
{
    auto* application = ThemeApplication::Instance();
    if (application == m_application)
        return;
    // The old application would otherwise go on raising variantChanged here.
    if (m_application)
        disconnect(m_application, nullptr, this, nullptr);
    m_application = application;
    if (application)
        connect(application, &ThemeApplication::RequestedThemeVariantChanged, this, &PaletteQml::variantChanged);
}

QString PaletteQml::variant() const
{
    const_cast<PaletteQml*>(this)->Follow();
    // With no application the light Tavrin variant is used.
    return m_application ? m_application->EffectiveVariantKey() : AppThemes::TavrinLight.Key();
}

QQmlPropertyMap* PaletteQml::current() const
{
    return PaletteMap(variant());
}

QQmlPropertyMap* PaletteQml::of(const QString& variant) const
{
    return PaletteMap(variant);
}

} // namespace Ostrel::App::Themes
