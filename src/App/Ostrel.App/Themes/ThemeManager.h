#pragma once

#include "App/Ostrel.App/Themes/AppThemes.h"
#include "App/Ostrel.App/Themes/ThemeApplication.h"
#include "client/Stores/AppearanceOptions.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>


namespace Ostrel::App::Themes {

// Turns the technician's appearance choice into the running look: picks the
// variant, paints its accent into the control themes, requests it, and
// publishes the side-panel variant. Follows the desktop while the
// brightness is System.
class ThemeManager : public QObject {
    Q_OBJECT
public:
    ThemeManager();

    // The console's one instance.
    static ThemeManager& Current();

    // Once, on the UI thread, before the main window exists.
    void Start(ThemeApplication* application, const Client::AppearanceOptions& options);
    void Change(const Client::AppearanceOptions& options);

    const ThemeVariant& SideVariant() const { return m_sideVariant; }
    QString SideVariantKey() const { return m_sideVariant.Key(); }
    const Client::AppearanceOptions& Options() const { return m_options; }

signals:
    void PropertyChanged(const QString& propertyName);
    void SideVariantChanged();

private:
    void Apply();

    QPointer<ThemeApplication> m_application;
    bool m_started = false;
    QMetaObject::Connection m_colorValues;
    Client::AppearanceOptions m_options = Client::AppearanceOptions::Default;
    ThemeVariant m_sideVariant = AppThemes::TavrinDark;
};

// ThemeManager.Current for markup: ThemeManager.sideVariant (QML reads
// member names in lower case; upper case names an enum there).
class ThemeManagerQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ThemeManager)
    QML_SINGLETON
    Q_PROPERTY(QString sideVariant READ sideVariant NOTIFY sideVariantChanged)
public:
    explicit ThemeManagerQml(QObject* parent = nullptr);
    QString sideVariant() const { return ThemeManager::Current().SideVariantKey(); }

signals:
    void sideVariantChanged();
};

} // namespace Ostrel::App::Themes
