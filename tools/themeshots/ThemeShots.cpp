// Renders QML scenes of the themes under each theme variant to PNG files.
#include "App/Ostrel.App/Themes/AppThemes.h"
#include "App/Ostrel.App/Themes/ThemeFonts.h"
#include "App/Ostrel.App/Themes/ThemeManager.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)

using namespace Ostrel::App::Themes;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const auto args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: ostrel_themeshots <out dir> [scene ...] [--variants=A,B]\n");
        return 2;
    }
    const QString out = args[1];
    QDir().mkpath(out);
    QStringList scenes;
    QStringList variants{QStringLiteral("TavrinLight"), QStringLiteral("TavrinDark")};
    for (qsizetype i = 2; i < args.size(); ++i) {
        if (args[i].startsWith(QStringLiteral("--variants=")))
            variants = args[i].mid(11).split(u',');
        else
            scenes.append(args[i]);
    }
    if (scenes.isEmpty())
        scenes = QDir(QStringLiteral(":/themeshots")).entryList({QStringLiteral("*.qml")});
    if (variants == QStringList{QStringLiteral("all")}) {
        variants.clear();
        for (const auto& row : AppThemes::All())
            variants.append(row.Variant.Key());
    }

    ThemeFonts::Register();
    ThemeApplication application(nullptr);
    ThemeManager::Current().Start(&application, Ostrel::Client::AppearanceOptions::Default);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    int failures = 0;
    for (const auto& scene : scenes) {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/themeshots/") + scene));
        std::unique_ptr<QObject> root(component.create());
        auto* item = qobject_cast<QQuickItem*>(root.get());
        if (!item) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(scene), qPrintable(component.errorString()));
            ++failures;
            continue;
        }
        QQuickWindow window;
        item->setParentItem(window.contentItem());
        window.resize(int(item->width()), int(item->height()));
        window.show();
        // a scene may hold the keyboard focus on a control to show its ring
        window.requestActivate();
        for (const auto& key : variants) {
            const auto row = std::find_if(AppThemes::All().begin(), AppThemes::All().end(),
                                           [&](const AppThemeVariant& r) { return r.Variant.Key() == key; });
            if (row == AppThemes::All().end()) {
                std::fprintf(stderr, "unknown variant %s\n", qPrintable(key));
                return 2;
            }
            ThemeManager::Current().Change({row->Family, row->IsDark ? Ostrel::Client::ThemeBrightness::Dark
                                                                      : Ostrel::Client::ThemeBrightness::Light});
            QCoreApplication::processEvents();
            const QString file = out + u'/' + QFileInfo(scene).baseName() + u'-' + key + QStringLiteral(".png");
            if (!window.grabWindow().save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                ++failures;
            } else {
                std::printf("%s\n", qPrintable(file));
            }
        }
        item->setParentItem(nullptr);
    }
    return failures ? 1 : 0;
}
