#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <glib.h>

namespace Ostrel::Rtc {

// The library's one event thread: runs the GLib main context that libnice and
// the DTLS timers use, and the deferred work of the upper layers.
// Work that waits for the end of the event thread's current round of
// dispatches: what one round produced is handled at once.
class RoundEnd
{
public:
    virtual ~RoundEnd() = default;
    virtual void AtRoundEnd() = 0;
};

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
    // Event thread: runs work->AtRoundEnd() once the sources ready in this
    // round are dispatched (or the posted tasks have run, if sooner), before
    // the thread waits for anything again.
    void AfterRound(std::shared_ptr<RoundEnd> work);

    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

private:
    EventLoop();
    ~EventLoop();
    static gboolean Dispatch(GSource* source, GSourceFunc, gpointer);
    static gboolean RoundEndPrepare(GSource* source, gint* timeout);
    static gboolean RoundEndCheck(GSource* source);
    static gboolean RoundEndDispatch(GSource* source, GSourceFunc, gpointer);
    void RunPosted();
    void RunRoundEnd();

    GMainContext* m_context = nullptr;
    // Posted tasks wait in one list that one source runs: no source per task.
    GSource* m_posted = nullptr;
    std::mutex m_postedMutex;
    std::vector<std::function<void()>> m_tasks;
    std::vector<std::function<void()>> m_running; // event thread
    // Ready before any other source, so the next round starts with it.
    GSource* m_roundEndSource = nullptr;
    std::vector<std::shared_ptr<RoundEnd>> m_roundEnd;        // event thread
    std::vector<std::shared_ptr<RoundEnd>> m_roundEndRunning; // event thread
    GMainLoop* m_loop = nullptr;
    std::thread m_thread;
};

}
