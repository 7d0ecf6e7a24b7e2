// What the offscreen view tests share: the themes and text set-up, loading a
// page's view into a window, and its pictures in a light and a dark variant.
#pragma once

#include "App/Ostrel.App/Texts/TextDomains.h"
#include "App/Ostrel.App/Themes/AppThemes.h"
#include "App/Ostrel.App/Themes/ThemeApplication.h"
#include "App/Ostrel.App/Themes/ThemeFonts.h"
#include "App/Ostrel.App/Themes/ThemeManager.h"
#include "qml/TrExtension.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace ViewTest {

// The QML types and fonts register once a process; the theme manager starts
// on the test's application.
inline void StartThemes(Ostrel::App::Themes::ThemeApplication& application, QQmlEngine& engine)
{
    static const bool once = [] {
        Ostrel::Qml::TrExtension::RegisterQmlType();
        Ostrel::App::Themes::ThemeFonts::Register();
        return true;
    }();
    (void)once;
    Ostrel::App::Texts::RegisterDomains();
    Ostrel::App::Themes::ThemeManager::Current().Start(&application, Ostrel::Client::AppearanceOptions::Default);
    engine.addImportPath(QStringLiteral("qrc:/"));
}

// Creates the view at `url` over `page` and shows it in `window` at `size`.
inline void LoadView(QQmlEngine& engine, const char* url, QObject* page, QQuickWindow& window, QSize size,
    std::unique_ptr<QQuickItem>& view)
{
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(url)));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    view.reset(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({ { QStringLiteral("page"), QVariant::fromValue<QObject*>(page) } })));
    ASSERT_TRUE(view) << component.errorString().toStdString();
    view->setParentItem(window.contentItem());
    view->setSize(QSizeF(size));
    window.resize(size);
    window.show();
    QCoreApplication::processEvents();
}

// Writes `window` under the light and the dark variant of the default family
// to <temp>/<folder>/<state>-<variant>.png; `settle` runs after each change.
inline void Pictures(QQuickWindow& window, const QString& folder, const QString& state,
    const std::function<void()>& settle = [] { QCoreApplication::processEvents(); })
{
    using namespace Ostrel::App::Themes;
    const QString path = QDir::temp().filePath(folder);
    QDir().mkpath(path);
    for (const QString& key : { QStringLiteral("TavrinLight"), QStringLiteral("TavrinDark") }) {
        const auto row = std::find_if(AppThemes::All().begin(), AppThemes::All().end(),
            [&](const AppThemeVariant& r) { return r.Variant.Key() == key; });
        ASSERT_NE(row, AppThemes::All().end());
        ThemeManager::Current().Change(
            { row->Family, row->IsDark ? Ostrel::Client::ThemeBrightness::Dark : Ostrel::Client::ThemeBrightness::Light });
        settle();
        const QString file = path + u'/' + state + u'-' + key + QStringLiteral(".png");
        ASSERT_TRUE(window.grabWindow().save(file)) << file.toStdString();
        std::printf("picture: %s\n", qPrintable(file));
    }
}

// A fixture's tests with one page's view in an offscreen window.
template <typename Base> class PageViewTest : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        StartThemes(application, engine);
    }

    QQuickItem* Find(const char* name) const { return view->findChild<QQuickItem*>(QString::fromLatin1(name)); }
    bool Shown(const char* name) const { return Find(name) && Find(name)->isVisible(); }

    void LoadPage(const char* url, QObject* page, QSize size) { LoadView(engine, url, page, window, size, view); }

    Ostrel::App::Themes::ThemeApplication application { nullptr };
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;
};

} // namespace ViewTest
