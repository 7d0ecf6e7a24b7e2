#pragma once

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

class QThread;

namespace Ostrel::App::Core {

// The queue behind a UI-thread adapter: deliveries handed in on any thread
// run on the receiver's thread, one posted event each, in the order they were
// handed in. Once closed (the adapter going) or once the source is destroyed,
// nothing more runs: what was on its way is dropped, since its arguments may
// name the source.
class UiRelay {
public:
    enum class OwnThread {
        // A delivery handed in on the receiver's thread with nothing queued
        // runs at once.
        Direct,
        // Every delivery waits for the event loop, so that a receiver never
        // runs inside the source's call (the file engine emits with its lock held).
        Queued,
    };

    // Made on the receiver's thread, which is where deliveries run; the
    // receiver (the adapter) closes the relay before it goes.
    UiRelay(QObject* receiver, QObject* source, OwnThread ownThread);
    ~UiRelay();
    UiRelay(const UiRelay&) = delete;
    UiRelay& operator=(const UiRelay&) = delete;

    // Connects the source's signal to the adapter's signal of the same
    // arguments. The connection is direct on the emitting thread and holds
    // only the relay's shared state, so that an emission racing the
    // adapter's destruction meets a closed queue, never a freed adapter.
    template <typename Source, typename Adapter, typename... Args>
    void Forward(Source* source, void (Source::*signal)(Args...), Adapter* adapter, void (Adapter::*own)(Args...))
    {
        Forward(source, signal, [adapter, own](const std::decay_t<Args>&... args) { (adapter->*own)(args...); });
    }
    // The same with what runs on the receiver's thread given as a callable
    // taking the signal's arguments.
    template <typename Source, typename... Args, typename Deliver>
    void Forward(Source* source, void (Source::*signal)(Args...), Deliver deliver)
    {
        m_connections.push_back(QObject::connect(
            source, signal, source,
            [state = m_state, deliver](Args... args) {
                Hand(state, [deliver, ... copies = std::decay_t<Args>(args)] { deliver(copies...); });
            },
            Qt::DirectConnection));
    }

    // The same, with a check on the emitting thread first: a raise it
    // refuses is not queued. For what must stay bounded.
    template <typename Source, typename... Args, typename Admit, typename Deliver>
    void ForwardIf(Source* source, void (Source::*signal)(Args...), Admit admit, Deliver deliver)
    {
        m_connections.push_back(QObject::connect(
            source, signal, source,
            [state = m_state, admit, deliver](Args... args) {
                if (admit(args...))
                    Hand(state, [deliver, ... copies = std::decay_t<Args>(args)] { deliver(copies...); });
            },
            Qt::DirectConnection));
    }

    // Runs on the emitting thread, its connection cut with the others: for
    // what hands itself in through Urgent.
    template <typename Source, typename... Args, typename OnSource>
    void Watch(Source* source, void (Source::*signal)(Args...), OnSource onSource)
    {
        m_connections.push_back(QObject::connect(source, signal, source, onSource, Qt::DirectConnection));
    }

    // Hands one delivery in from any thread on a post of its own at render
    // priority, ahead of the queue and so out of its order; dropped like the
    // queue's once closed or once the source is gone.
    using UrgentPost = std::function<void(std::function<void()>)>;
    UrgentPost Urgent() const;

    // Stops every delivery and cuts the connections; the destructor does it
    // too. On the receiver's thread.
    void Close();

    // The adapted object, refused when null (an argument failure naming it).
    template <typename Source>
    static Source* Required(Source* source, const char* name)
    {
        if (!source)
            RefuseNull(name);
        return source;
    }

private:
    class Target;
    struct State {
        mutable std::mutex Mutex;
        Target* Receiver = nullptr; // null once closed
        QThread* Thread = nullptr;
        QPointer<QObject> Source;
        OwnThread Mode = OwnThread::Direct;
        std::deque<std::function<void()>> Queue;
    };

    [[noreturn]] static void RefuseNull(const char* name);
    static void Hand(const std::shared_ptr<State>& state, std::function<void()> delivery);
    static void DeliverNext(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
    std::unique_ptr<Target> m_target;
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace Ostrel::App::Core
