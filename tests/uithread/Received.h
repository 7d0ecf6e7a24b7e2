#pragma once

// What an adapter raised, as the UI thread saw it: one line per signal, and
// whether any of them came on another thread.
#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace UiThreadTest {

class Received {
public:
    // Connects the adapter's signal; `line` writes what its arguments are.
    template <typename Adapter, typename... Args, typename Line>
    void Watch(Adapter* adapter, void (Adapter::*signal)(Args...), Line line)
    {
        // The context is not the adapter, so that a delivery after the
        // adapter is gone would still be seen here.
        QObject::connect(adapter, signal, &m_context, [this, line](Args... args) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                ++m_offThread;
            std::lock_guard lock(m_mutex);
            m_lines.append(line(args...));
        });
    }

    QStringList Lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    qsizetype Count() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines.size();
    }
    int OffThread() const { return m_offThread.load(); }

private:
    QObject m_context;
    mutable std::mutex m_mutex;
    QStringList m_lines;
    std::atomic<int> m_offThread { 0 };
};

// Runs the body on a thread of its own and waits for it.
inline void OnAnotherThread(const std::function<void()>& body)
{
    std::thread thread(body);
    thread.join();
}

} // namespace UiThreadTest
