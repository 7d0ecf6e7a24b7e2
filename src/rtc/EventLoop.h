#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <glib.h>

namespace Ostrel::Rtc {

// The library's one event thread: runs the GLib main context that libnice and
// the DTLS timers use, and the deferred work of the upper layers.
class EventLoop
{
public:
    static EventLoop& Instance();

    GMainContext* Context() const { return m_context; }
    bool IsCurrentThread() const;

    // Runs task later on the event thread, never inline.
    void Post(std::function<void()> task);
    // Runs task on the event thread after delayMs; returns the source id.
    guint PostDelayed(unsigned delayMs, std::function<void()> task);
    void Cancel(guint sourceId);

    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

private:
    EventLoop();
    ~EventLoop();
    static gboolean Dispatch(GSource* source, GSourceFunc, gpointer);
    void RunPosted();

    GMainContext* m_context = nullptr;
    // Posted tasks wait in one list that one source runs: no source per task.
    GSource* m_posted = nullptr;
    std::mutex m_postedMutex;
    std::vector<std::function<void()>> m_tasks;
    std::vector<std::function<void()>> m_running; // event thread
    GMainLoop* m_loop = nullptr;
    std::thread m_thread;
};

}
