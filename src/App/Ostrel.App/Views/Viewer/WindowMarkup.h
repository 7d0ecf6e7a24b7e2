#pragma once

#include "common/Errors.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>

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

} // namespace Ostrel::App::Views
