// The baseline: a Qt Quick Controls window with one button, which says when
// its first frame is on screen.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <atomic>
#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 1200
    height: 760
    visible: true
    Button { anchors.centerIn: parent; text: "Sign in" }
}
)");
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window)
        return 1;
    static std::atomic<bool> seen { false };
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            if (!seen.exchange(true)) {
                std::fputs("minimal window: first frame\n", stderr);
                std::fflush(stderr);
            }
        },
        Qt::DirectConnection);
    return app.exec();
}
