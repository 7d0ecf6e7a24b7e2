// What the support windows' tests share: themes, texts, language and time
// zone pinned, a gate for the operations to wait on, and look-ups by name.
#pragma once

#include "App/Ostrel.App/Views/Support/AdminCredentialsWindow.h"
#include "App/Ostrel.App/Views/Support/ComputerInfoWindow.h"
#include "appcore/Environment.h"
#include "support/TestSupport.h"
#include "views/ViewPictures.h"

#include <QCoroSignal>
#include <QQmlContext>
#include <QQmlExpression>
#include <QTest>

namespace SupportWindowsTests {

class Gate : public QObject {
    Q_OBJECT
public:
    void Open() { emit opened(); }
signals:
    void opened();
};

class SupportWindowTest : public AppCoreTest::CultureTest {
protected:
    void SetUp() override
    {
        AppCoreTest::CultureTest::SetUp();
        ViewTest::StartThemes(application, engine);
    }

    static void Settle()
    {
        for (int i = 0; i < 6; ++i)
            QCoreApplication::processEvents();
    }

    static QQuickItem* Find(QWindow& window, const char* name)
    {
        QQuickItem* item = window.findChild<QQuickItem*>(QString::fromLatin1(name));
        EXPECT_TRUE(item) << name;
        return item;
    }

    // The items named `name` in the window's tree, repeaters' items included.
    static QList<QQuickItem*> ItemsNamed(QQuickWindow& window, const QString& name)
    {
        QList<QQuickItem*> found;
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
            if (item->objectName() == name)
                found.append(item);
            for (QQuickItem* child : item->childItems())
                visit(child);
        };
        visit(window.contentItem());
        return found;
    }

    // An expression in the window's own scope.
    static QVariant Evaluate(QObject& window, const char* expression)
    {
        QQmlExpression evaluated(qmlContext(&window), &window, QString::fromLatin1(expression));
        return evaluated.evaluate();
    }

    Ostrel::App::Themes::ThemeApplication application { nullptr };
    QQmlEngine engine;
};

} // namespace SupportWindowsTests
