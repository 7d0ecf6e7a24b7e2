#include "PostToUi.h"

#include "Trace.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <mutex>

namespace Ostrel {

namespace {

std::mutex g_uiHandlerMutex;
UiErrorHandler g_uiHandler;

} // namespace

void SetUiErrorHandler(UiErrorHandler handler)
{
    std::lock_guard lock(g_uiHandlerMutex);
    g_uiHandler = std::move(handler);
}

void ReportUiError(std::exception_ptr error)
{
    UiErrorHandler handler;
    {
        std::lock_guard lock(g_uiHandlerMutex);
        handler = g_uiHandler;
    }
    try {
        if (handler)
            handler(error);
        else
            Trace(QStringLiteral("Erreur d'interface non traitée : "), error);
    } catch (...) {
        // The hook itself failing must not take the UI down.
    }
}

void PostToUi(std::function<void()> action)
{
    auto* app = QCoreApplication::instance();
    if (!app || !action)
        return;
    QMetaObject::invokeMethod(
        app,
        [action = std::move(action)] {
            try {
                action();
            } catch (...) {
                ReportUiError(std::current_exception());
            }
        },
        Qt::QueuedConnection);
}

void PostTo(QObject* target, std::function<void()> action)
{
    if (!target || !action)
        return;
    // The target is the call's context: Qt discards a queued call whose
    // receiver is destroyed before the event is delivered.
    QMetaObject::invokeMethod(target, std::move(action), Qt::QueuedConnection);
}

bool IsUiThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace Ostrel
