/*
 * Queues an action on a QObject's thread, dropping a null target or empty action.
 */
#include "PostTo.h"

#include <QMetaObject>

namespace Ostrel::Transport {

void PostTo(QObject* target, std::function<void()> action)
{
    if (!target || !action)
        return;
    QMetaObject::invokeMethod(target, std::move(action), Qt::QueuedConnection);
}

} // namespace Ostrel::Transport
