#pragma once

#include "App/Ostrel.App/Themes/ColorSettings.h"

#include <QDBusVariant>
#include <QVariant>

#include <memory>

namespace Ostrel::App::Themes {

// The desktop's colour scheme from the XDG desktop portal
// (org.freedesktop.appearance color-scheme: 1 prefers dark).
class PortalColorSettings : public IColorSettings {
    Q_OBJECT
public:
    // None when no session bus or no portal answers.
    static std::unique_ptr<PortalColorSettings> Create();

    bool IsDark() const override { return m_dark; }

private:
    PortalColorSettings() = default;
    Q_SLOT void OnSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

    bool m_dark = false;
};

} // namespace Ostrel::App::Themes
