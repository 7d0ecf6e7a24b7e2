#include "UiRelay.h"

#include "common/Errors.h"

#include "common/PostToUi.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace Ostrel::App::Core {

// Where the posted wake-ups land, on the receiver's thread. The event carries
// nothing: what to deliver is in the queue, handed over under its lock, so
// that no data crosses threads through Qt's event queue.
class UiRelay::Target : public QObject {
public:
    explicit Target(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }

protected:
    void customEvent(QEvent*) override { DeliverNext(m_state); }

private:
    const std::shared_ptr<State> m_state;
};

UiRelay::UiRelay(QObject* receiver, QObject* source, OwnThread ownThread)
    : m_state(std::make_shared<State>())
    , m_target(std::make_unique<Target>(m_state))
{
    m_target->moveToThread(receiver->thread());
    m_state->Receiver = m_target.get();
    m_state->Thread = receiver->thread();
    m_state->Source = source;
    m_state->Mode = ownThread;
}

UiRelay::~UiRelay()
{
    Close();
}

void UiRelay::Close()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_state->Mutex);
        m_state->Receiver = nullptr;
        dropped.swap(m_state->Queue);
    }
    // A connection whose source is gone is already cut; disconnecting it is harmless.
    for (const auto& connection : m_connections)
        QObject::disconnect(connection);
    m_connections.clear();
    // Wake-ups still posted to it go with it.
    m_target.reset();
}

void UiRelay::RefuseNull(const char* name)
{
    throw ArgumentError(QString::fromLatin1(name));
}

void UiRelay::Hand(const std::shared_ptr<State>& state, std::function<void()> delivery)
{
    std::unique_lock lock(state->Mutex);
    if (!state->Receiver)
        return;
    if (state->Mode == OwnThread::Direct && state->Queue.empty() && QThread::currentThread() == state->Thread) {
        lock.unlock();
        delivery();
        return;
    }
    state->Queue.push_back(std::move(delivery));
    // Under the lock: the target cannot be closed (and freed) before the
    // post; Qt drops the posted event if the target goes before it runs.
    QCoreApplication::postEvent(state->Receiver, new QEvent(QEvent::User));
}

UiRelay::UrgentPost UiRelay::Urgent() const
{
    return [state = m_state](std::function<void()> delivery) {
        std::unique_lock lock(state->Mutex);
        if (!state->Receiver)
            return;
        if (state->Mode == OwnThread::Direct && QThread::currentThread() == state->Thread) {
            lock.unlock();
            if (state->Source)
                delivery();
            return;
        }
        // Under the lock, as in Hand: the target is alive for the post, and
        // the post goes with it.
        PostTo(
            state->Receiver,
            [state, delivery = std::move(delivery)] {
                {
                    std::lock_guard check(state->Mutex);
                    if (!state->Receiver)
                        return;
                }
                if (state->Source)
                    delivery();
            },
            Qt::HighEventPriority);
    };
}

void UiRelay::DeliverNext(const std::shared_ptr<State>& state)
{
    std::function<void()> next;
    {
        std::lock_guard lock(state->Mutex);
        if (!state->Receiver || state->Queue.empty())
            return;
        next = std::move(state->Queue.front());
        state->Queue.pop_front();
    }
    // The source is destroyed on this thread, so the check cannot race it.
    if (!state->Source)
        return;
    try {
        next();
    } catch (...) {
        ReportUiError(std::current_exception());
    }
}

} // namespace Ostrel::App::Core
