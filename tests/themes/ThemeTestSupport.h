#pragma once

#include "App/Ostrel.App/Themes/ColorSettings.h"

#include <QColor>
#include <QString>

#include <atomic>
#include <string>

namespace Ostrel::App::Themes::Testing {

// Colour settings whose darkness a test sets and announces.
class FakeColorSettings : public IColorSettings {
public:
    bool IsDark() const override { return m_dark; }
    void SetDark(bool dark)
    {
        m_dark = dark;
        emit ColorValuesChanged();
    }

private:
    std::atomic<bool> m_dark{false};
};

inline std::string Argb(const QColor& color)
{
    return QStringLiteral("#%1").arg(color.rgba(), 8, 16, QLatin1Char('0')).toUpper().toStdString();
}

} // namespace Ostrel::App::Themes::Testing
