#include "PostToUi.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace Ostrel {

void PostToUi(std::function<void()> action)
{
    auto* app = QCoreApplication::instance();
    if (!app || !action)
        return;
    QMetaObject::invokeMethod(app, std::move(action), Qt::QueuedConnection);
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
