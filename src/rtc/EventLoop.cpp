#include "EventLoop.h"

#include <nice/debug.h>

namespace Ostrel::Rtc {

namespace {

void DropLogLine(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// libnice's debug lines can carry STUN and TURN attributes (user names among
// them); they never reach stderr.
void SilenceLibnice()
{
    nice_debug_disable(TRUE);
    const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_DEBUG | G_LOG_LEVEL_INFO | G_LOG_LEVEL_MESSAGE
                                                    | G_LOG_LEVEL_WARNING | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
    for (const char* domain : {"libnice", "libnice-stun", "libnice-pseudotcp", "libnice-pseudotcp-verbose",
                               "libnice-socket", "GLib-Net"})
        g_log_set_handler(domain, levels, DropLogLine, nullptr);
}

struct Task
{
    std::function<void()> run;
};

gboolean RunTask(gpointer data)
{
    static_cast<Task*>(data)->run();
    return G_SOURCE_REMOVE;
}

void FreeTask(gpointer data)
{
    delete static_cast<Task*>(data);
}

struct PostedSource
{
    GSource source;
    EventLoop* loop;
};

EventLoop* LoopOf(GSource* source)
{
    return reinterpret_cast<PostedSource*>(source)->loop;
}

}

gboolean EventLoop::RoundEndPrepare(GSource* source, gint* timeout)
{
    *timeout = -1;
    return !LoopOf(source)->m_roundEnd.empty();
}

gboolean EventLoop::RoundEndCheck(GSource* source)
{
    return !LoopOf(source)->m_roundEnd.empty();
}

gboolean EventLoop::RoundEndDispatch(GSource* source, GSourceFunc, gpointer)
{
    LoopOf(source)->RunRoundEnd();
    return G_SOURCE_CONTINUE;
}

gboolean EventLoop::Dispatch(GSource* source, GSourceFunc, gpointer)
{
    g_source_set_ready_time(source, -1);
    reinterpret_cast<PostedSource*>(source)->loop->RunPosted();
    return G_SOURCE_CONTINUE;
}

EventLoop& EventLoop::Instance()
{
    static EventLoop loop;
    return loop;
}

EventLoop::EventLoop()
{
    SilenceLibnice();
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
    static GSourceFuncs funcs = {nullptr, nullptr, &EventLoop::Dispatch, nullptr, nullptr, nullptr};
    m_posted = g_source_new(&funcs, sizeof(PostedSource));
    reinterpret_cast<PostedSource*>(m_posted)->loop = this;
    g_source_set_priority(m_posted, G_PRIORITY_DEFAULT);
    g_source_attach(m_posted, m_context);
    // At a higher priority than everything else, a ready round-end source
    // leaves the others out of the next round's poll and dispatch: it runs
    // alone, without a system call, before the thread can wait again.
    static GSourceFuncs roundEndFuncs = {&EventLoop::RoundEndPrepare, &EventLoop::RoundEndCheck,
                                         &EventLoop::RoundEndDispatch, nullptr, nullptr, nullptr};
    m_roundEndSource = g_source_new(&roundEndFuncs, sizeof(PostedSource));
    reinterpret_cast<PostedSource*>(m_roundEndSource)->loop = this;
    g_source_set_priority(m_roundEndSource, G_PRIORITY_HIGH);
    g_source_attach(m_roundEndSource, m_context);
    m_thread = std::thread([this] {
        g_main_context_push_thread_default(m_context);
        g_main_loop_run(m_loop);
        g_main_context_pop_thread_default(m_context);
    });
}

EventLoop::~EventLoop()
{
    // A quit before the thread entered g_main_loop_run would be lost; a task
    // is not.
    GMainLoop* loop = m_loop;
    Post([loop] { g_main_loop_quit(loop); });
    if (m_thread.joinable())
        m_thread.join();
    // The last round may have left work behind.
    RunRoundEnd();
    g_source_destroy(m_roundEndSource);
    g_source_unref(m_roundEndSource);
    g_source_destroy(m_posted);
    g_source_unref(m_posted);
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

bool EventLoop::IsCurrentThread() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void EventLoop::Post(std::function<void()> task)
{
    bool wake;
    {
        std::lock_guard lock(m_postedMutex);
        wake = m_tasks.empty();
        m_tasks.push_back(std::move(task));
    }
    // Ready time 0 makes the source dispatch at the next iteration and wakes
    // the context; it is thread-safe.
    if (wake)
        g_source_set_ready_time(m_posted, 0);
}

void EventLoop::RunPosted()
{
    {
        std::lock_guard lock(m_postedMutex);
        m_running.swap(m_tasks);
    }
    // Tasks posted from here on run in the next round, after other sources.
    for (auto& task : m_running)
        task();
    m_running.clear();
    // What the tasks sent (answers to what they read, mostly) need not wait
    // for another round.
    RunRoundEnd();
}

void EventLoop::AfterRound(std::shared_ptr<RoundEnd> work)
{
    m_roundEnd.push_back(std::move(work));
}

void EventLoop::RunRoundEnd()
{
    m_roundEndRunning.swap(m_roundEnd);
    for (auto& work : m_roundEndRunning)
        work->AtRoundEnd();
    // Released here, in a dispatch of their own: a destructor may post.
    m_roundEndRunning.clear();
}

guint EventLoop::PostDelayed(unsigned delayMs, std::function<void()> task)
{
    GSource* source = g_timeout_source_new(delayMs);
    g_source_set_callback(source, RunTask, new Task{std::move(task)}, FreeTask);
    const guint id = g_source_attach(source, m_context);
    g_source_unref(source);
    return id;
}

void EventLoop::Cancel(guint sourceId)
{
    if (sourceId == 0)
        return;
    if (GSource* source = g_main_context_find_source_by_id(m_context, sourceId))
        g_source_destroy(source);
}

}
