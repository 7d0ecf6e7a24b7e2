#pragma once

#include "App/Ostrel.App/Themes/ColorSettings.h"
#include "App/Ostrel.App/Themes/Styled.h"
#include "App/Ostrel.App/Themes/ThemeApplication.h"
#include "App/Ostrel.App/Themes/ThemeManager.h"

#include <QColor>
#include <QObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqml.h>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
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

// The element's place in the style sheet, if it has one.
inline Styled* StyleOf(QObject* object)
{
    return qobject_cast<Styled*>(qmlAttachedPropertiesObject<Styled>(object, false));
}

inline std::string Argb(const QColor& color)
{
    return QStringLiteral("#%1").arg(color.rgba(), 8, 16, QLatin1Char('0')).toUpper().toStdString();
}

// A scene of the kit's controls under a Tavrin variant: the theme started,
// an engine that finds the kit, and the scene made from its QML text.
struct KitScene {
    explicit KitScene(Ostrel::Client::ThemeBrightness brightness = Ostrel::Client::ThemeBrightness::Light)
    {
        ThemeManager::Current().Start(&application, {Ostrel::Client::ThemeFamily::Tavrin, brightness});
        engine.addImportPath(QStringLiteral("qrc:/"));
    }
    // Null when the text does not build; error then says why.
    std::unique_ptr<QObject> Create(const char* qml, const QString& name)
    {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/") + name));
        std::unique_ptr<QObject> root(component.create());
        error = component.errorString().toStdString();
        return root;
    }

    ThemeApplication application { nullptr };
    QQmlEngine engine;
    std::string error;
};

} // namespace Ostrel::App::Themes::Testing
