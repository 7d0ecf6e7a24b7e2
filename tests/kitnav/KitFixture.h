// Loading a piece of kit QML into an active offscreen window, and the
// synthetic input the tests drive it with.
#pragma once

#include "App/Ostrel.App/Themes/ThemeApplication.h"
#include "App/Ostrel.App/Themes/ThemeManager.h"
#include "App/Ostrel.App/Themes/ThemePalettes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace KitTest {

// Gives each test its own engine and window, with the shared theme manager started in light
// Tavrin. Load comes first: it builds the root that Find searches by default and activates the
// window to which Click and Key send input. A test should stop if Load returns null, since Find
// would then have no root to start from.
class KitFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Ostrel::App::Themes::ThemeManager::Current().Start(
            &m_application, {Ostrel::Client::ThemeFamily::Tavrin, Ostrel::Client::ThemeBrightness::Light});
        m_engine.addImportPath(QStringLiteral("qrc:/"));
    }

    // Creates `qml` (imports QtQuick and the kit) in a shown, active window.
    QQuickItem* Load(const char* qml, QSize size = QSize(480, 360))
    {
        QQmlComponent component(&m_engine);
        const QByteArray text = QByteArray("import QtQuick\nimport Ostrel.App.Themes\n") + qml;
        component.setData(text, QUrl(QStringLiteral("qrc:/kitnav/Test.qml")));
        // The new root is created before reset() deletes the one from an earlier Load.
        m_root.reset(qobject_cast<QQuickItem*>(component.create()));
        // ASSERT needs a function returning void, so this is an EXPECT followed by an explicit
        // return.
        EXPECT_TRUE(m_root) << component.errorString().toStdString();
        if (!m_root)
            return nullptr;
        m_root->setParentItem(m_window.contentItem());
        m_window.resize(size);
        m_window.show();
        m_window.requestActivate();
        // Key events reach the focused item only in an active window, so this waits, up to a
        // timeout.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&m_window));
        Settle();
        return m_root.get();
    }

    // The item named `name` under `from` (the root unless given), through
    // both object children and visual children (list delegates have no object parent).
    QQuickItem* Find(const char* name, QObject* from = nullptr)
    {
        QQuickItem* found = Search(from ? from : m_root.get(), QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Depth first, with the first match winning when a name occurs twice; null if there is none.
    static QQuickItem* Search(QObject* at, const QString& name)
    {
        auto* item = qobject_cast<QQuickItem*>(at);
        if (item && at->objectName() == name)
            return item;
        for (QObject* child : at->children()) {
            if (auto* found = Search(child, name))
                return found;
        }
        if (item) {
            for (QQuickItem* child : item->childItems()) {
                if (child->parent() == at)
                    continue;  // seen above
                if (auto* found = Search(child, name))
                    return found;
            }
        }
        return nullptr;
    }

    // Handling one event may queue another, hence several rounds.
    static void Settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    QPoint Centre(QQuickItem* item) const
    {
        // Scene and window coordinates coincide here. Rounding applies: a 101-wide item at x 0
        // gives 50.5, so 51.
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    void Click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(&m_window, button, Qt::NoModifier, Centre(item));
        Settle();
    }

    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&m_window, key, modifiers);
        Settle();
    }

    static QColor Palette(const char* variant, const char* key)
    {
        const auto* value = Ostrel::App::Themes::ThemePalettes::Instance().Lookup(QString::fromLatin1(variant), QString::fromLatin1(key));
        // An unknown variant or key gives an invalid QColor.
        return value ? value->ToQml().value<QColor>() : QColor();
    }

    Ostrel::App::Themes::ThemeApplication m_application{nullptr};
    QQmlEngine m_engine;
    QQuickWindow m_window;
    // Declared last so that it is destroyed first, while the window and engine still exist.
    std::unique_ptr<QQuickItem> m_root;
};

} // namespace KitTest
