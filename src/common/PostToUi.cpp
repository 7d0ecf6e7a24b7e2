#include "PostToUi.h"

#include "Trace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <deque>
#include <mutex>

namespace Ostrel {

namespace {

std::mutex g_uiHandlerMutex;
UiErrorHandler g_uiHandler;

void RunReporting(const std::function<void()>& action)
{
    try {
        action();
    } catch (...) {
        ReportUiError(std::current_exception());
    }
}

// Qt posts a queued call only at the normal priority, so the other priorities
// post an empty wake-up to one dispatcher per receiving thread, which takes
// the next action of that priority from its queue and runs it while its
// target still lives (checked on that thread). The actions cross threads
// under our lock, not through Qt's queue, so that a race checker sees the
// hand-over.
const QEvent::Type WakeUpType = static_cast<QEvent::Type>(QEvent::registerEventType());

struct PostedAction {
    QPointer<QObject> Target;
    std::function<void()> Action;
};

class WakeUp final : public QEvent {
public:
    explicit WakeUp(int level)
        : QEvent(WakeUpType)
        , Level(level)
    {
    }
    const int Level;
};

// 0 above the normal priority, 1 below it.
int LevelOf(Qt::EventPriority priority)
{
    return priority > Qt::NormalEventPriority ? 0 : 1;
}

std::mutex g_dispatchersMutex;

class Dispatcher final : public QObject {
public:
    // Under g_dispatchersMutex, by level.
    std::deque<PostedAction> Queues[2];

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != WakeUpType)
            return QObject::event(event);
        PostedAction next;
        {
            std::lock_guard lock(g_dispatchersMutex);
            auto& queue = Queues[static_cast<WakeUp*>(event)->Level];
            if (queue.empty())
                return true;
            next = std::move(queue.front());
            queue.pop_front();
        }
        if (next.Target)
            RunReporting(next.Action);
        return true;
    }
};

// Dispatchers by thread (under the lock); a thread's goes when the thread
// finishes, the rest with the application.
QHash<QThread*, Dispatcher*> g_dispatchers;
bool g_cleanupRegistered = false;

void ReleaseDispatchers()
{
    QHash<QThread*, Dispatcher*> left;
    {
        std::lock_guard lock(g_dispatchersMutex);
        left.swap(g_dispatchers);
        g_cleanupRegistered = false;
    }
    qDeleteAll(left);
}

// Called with the lock held.
Dispatcher* DispatcherFor(QThread* thread)
{
    if (Dispatcher* found = g_dispatchers.value(thread))
        return found;
    auto* made = new Dispatcher;
    made->moveToThread(thread);
    g_dispatchers.insert(thread, made);
    if (!g_cleanupRegistered) {
        qAddPostRoutine(&ReleaseDispatchers);
        g_cleanupRegistered = true;
    }
    if (thread != QCoreApplication::instance()->thread()) {
        QObject::connect(
            thread, &QThread::finished, made,
            [thread] {
                Dispatcher* ended = nullptr;
                {
                    std::lock_guard lock(g_dispatchersMutex);
                    ended = g_dispatchers.take(thread);
                }
                delete ended;
            },
            Qt::DirectConnection);
    }
    return made;
}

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

void PostTo(QObject* target, std::function<void()> action, Qt::EventPriority priority)
{
    if (!target || !action)
        return;
    if (priority == Qt::NormalEventPriority) {
        // The target is the call's context: Qt discards a queued call whose
        // receiver is destroyed before the event is delivered.
        QMetaObject::invokeMethod(
            target, [action = std::move(action)] { RunReporting(action); }, Qt::QueuedConnection);
        return;
    }
    QThread* thread = target->thread();
    if (!thread || !QCoreApplication::instance())
        return;
    const int level = LevelOf(priority);
    PostedAction posted { QPointer<QObject>(target), std::move(action) };
    std::lock_guard lock(g_dispatchersMutex);
    Dispatcher* dispatcher = DispatcherFor(thread);
    dispatcher->Queues[level].push_back(std::move(posted));
    // Under the lock: the dispatcher cannot be freed before the post.
    QCoreApplication::postEvent(
        dispatcher, new WakeUp(level), level == 0 ? Qt::HighEventPriority : Qt::LowEventPriority);
}

bool IsUiThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace Ostrel
