#pragma once

#include "common/Errors.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>
#include <QWindow>

#include <memory>

namespace Ostrel::App::Views {

// A window of this feature built from its markup, owned by the caller;
// InvalidOperation naming `what` when the markup does not make one.
template <class Window>
std::unique_ptr<Window> CreateFromMarkup(QQmlEngine& engine, const QUrl& url, const QString& what)
{
    QQmlComponent component(&engine, url);
    std::unique_ptr<QObject> made(component.create());
    auto* window = qobject_cast<Window*>(made.get());
    if (!window)
        throw InvalidOperation(what + QStringLiteral(": ") + component.errorString());
    made.release();
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    return std::unique_ptr<Window>(window);
}

// A viewer window into or out of full screen: entering remembers the state
// to go back to in `restore`. False, changing nothing, when the window is
// already in the state asked for.
inline bool ChangeFullScreen(QWindow& window, bool on, Qt::WindowState& restore)
{
    if (on == window.windowStates().testFlag(Qt::WindowFullScreen))
        return false;
    if (on) {
        restore = window.windowState();
        window.setWindowState(Qt::WindowFullScreen);
    } else {
        window.setWindowState(restore);
    }
    return true;
}

} // namespace Ostrel::App::Views
