#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlPropertyMap>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Ostrel::App::Themes {

class ThemeApplication;

// The QML face of the palettes:
//   Palettes.current.TextBrush            under the application's variant
//   Palettes.of("TavrinDark").SideBrush   under a given variant
// (Qt Quick has a Palette type of its own, hence the plural.)
// For a sub-tree under another variant, see VariantScope.
class PaletteQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Palettes)
    QML_SINGLETON
    Q_PROPERTY(QString variant READ variant NOTIFY variantChanged)
    Q_PROPERTY(QQmlPropertyMap* current READ current NOTIFY variantChanged)
public:
    explicit PaletteQml(QObject* parent = nullptr);

    QString variant() const;
    QQmlPropertyMap* current() const;
    Q_INVOKABLE QQmlPropertyMap* of(const QString& variant) const;

signals:
    void variantChanged();

private:
    void Follow();

    QPointer<ThemeApplication> m_application;
};

// The ten variants for markup, in the order of AppThemes::All():
//     VariantScope.variant: AppThemes.TavrinDark
class AppThemesQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppThemes)
    QML_UNCREATABLE("AppThemes only names the variants")
public:
    enum Variant { ClassicLight, ClassicDark, TavrinLight, TavrinDark, SignalLight, SignalDark,
                   WorkshopLight, WorkshopDark, ContrastLight, ContrastDark };
    Q_ENUM(Variant)
};

} // namespace Ostrel::App::Themes
