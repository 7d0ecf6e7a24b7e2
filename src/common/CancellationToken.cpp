#include "CancellationToken.h"

#include "Errors.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace Ostrel {

namespace Detail {

class CancellationState : public std::enable_shared_from_this<CancellationState> {
public:
    bool IsCancelled() const
    {
        std::lock_guard lock(m_mutex);
        return m_cancelled;
    }

    // Returns 0 when the callback already ran because the state is cancelled.
    unsigned long long Add(std::function<void()> callback)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_cancelled) {
                unsigned long long id = ++m_nextId;
                m_callbacks.emplace(id, std::move(callback));
                return id;
            }
        }
        callback();
        return 0;
    }

    void Remove(unsigned long long id)
    {
        std::unique_lock lock(m_mutex);
        if (m_callbacks.erase(id) > 0)
            return;
        // Already taken by a cancel: wait while it runs elsewhere.
        if (m_runningId == id && m_runningThread != std::this_thread::get_id())
            m_done.wait(lock, [&] { return m_runningId != id; });
    }

    void Cancel()
    {
        std::unique_lock lock(m_mutex);
        if (m_cancelled)
            return;
        m_cancelled = true;
        m_runningThread = std::this_thread::get_id();
        while (!m_callbacks.empty()) {
            // Latest registration first, as is customary for cancellation callbacks.
            auto last = std::prev(m_callbacks.end());
            unsigned long long id = last->first;
            auto callback = std::move(last->second);
            m_callbacks.erase(last);
            m_runningId = id;
            lock.unlock();
            try {
                callback();
            } catch (...) {
            }
            lock.lock();
            m_runningId = 0;
            m_done.notify_all();
        }
        m_finished = true;
        m_done.notify_all();
    }

    void WaitForCallbacks()
    {
        std::unique_lock lock(m_mutex);
        if (m_runningThread == std::this_thread::get_id())
            return;
        m_done.wait(lock, [&] { return m_finished; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_cancelled = false;
    bool m_finished = false;
    unsigned long long m_nextId = 0;
    unsigned long long m_runningId = 0;
    std::thread::id m_runningThread;
    std::map<unsigned long long, std::function<void()>> m_callbacks;
};

// One thread for every delayed cancellation of the process.
class DelayedCancellations {
public:
    static DelayedCancellations& Instance()
    {
        static auto* instance = new DelayedCancellations(); // lives to process exit
        return *instance;
    }

    void Schedule(std::chrono::steady_clock::time_point when, std::weak_ptr<CancellationState> state)
    {
        std::lock_guard lock(m_mutex);
        m_due.emplace(when, std::move(state));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
        m_wake.notify_one();
    }

private:
    void Run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_due.empty()) {
                m_wake.wait(lock);
                continue;
            }
            auto first = m_due.begin();
            if (std::chrono::steady_clock::now() < first->first) {
                m_wake.wait_until(lock, first->first);
                continue;
            }
            auto state = first->second.lock();
            m_due.erase(first);
            lock.unlock();
            if (state)
                state->Cancel();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::multimap<std::chrono::steady_clock::time_point, std::weak_ptr<CancellationState>> m_due;
    std::thread m_thread;
};

} // namespace Detail

bool CancellationToken::IsCancellationRequested() const
{
    return m_state && m_state->IsCancelled();
}

void CancellationToken::ThrowIfCancellationRequested() const
{
    if (IsCancellationRequested())
        throw OperationCanceled();
}

CancellationRegistration CancellationToken::Register(std::function<void()> callback) const
{
    if (!m_state || !callback)
        return {};
    unsigned long long id = m_state->Add(std::move(callback));
    if (id == 0)
        return {};
    return CancellationRegistration(m_state, id);
}

CancellationRegistration::CancellationRegistration(CancellationRegistration&& other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(other.m_id)
{
    other.m_id = 0;
}

CancellationRegistration& CancellationRegistration::operator=(CancellationRegistration&& other) noexcept
{
    if (this != &other) {
        Dispose();
        m_state = std::move(other.m_state);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

CancellationRegistration::~CancellationRegistration()
{
    Dispose();
}

void CancellationRegistration::Dispose()
{
    if (m_id == 0)
        return;
    if (auto state = m_state.lock())
        state->Remove(m_id);
    m_id = 0;
    m_state.reset();
}

CancellationTokenSource::CancellationTokenSource()
    : m_state(std::make_shared<Detail::CancellationState>())
{
}

CancellationTokenSource::CancellationTokenSource(std::initializer_list<CancellationToken> parents)
    : CancellationTokenSource()
{
    m_parentLinks = std::make_unique<CancellationRegistration[]>(parents.size());
    size_t i = 0;
    std::weak_ptr<Detail::CancellationState> weak = m_state;
    for (const auto& parent : parents) {
        m_parentLinks[i++] = parent.Register([weak] {
            if (auto state = weak.lock())
                state->Cancel();
        });
    }
}

CancellationTokenSource::CancellationTokenSource(std::chrono::milliseconds delay)
    : CancellationTokenSource()
{
    CancelAfter(delay);
}

CancellationTokenSource::~CancellationTokenSource()
{
    m_parentLinks.reset();
}

CancellationToken CancellationTokenSource::Token() const
{
    return CancellationToken(m_state);
}

bool CancellationTokenSource::IsCancellationRequested() const
{
    return m_state->IsCancelled();
}

void CancellationTokenSource::Cancel()
{
    m_state->Cancel();
}

void CancellationTokenSource::CancelAndWait()
{
    m_state->Cancel();
    m_state->WaitForCallbacks();
}

void CancellationTokenSource::CancelAfter(std::chrono::milliseconds delay)
{
    if (delay <= std::chrono::milliseconds::zero()) {
        Cancel();
        return;
    }
    Detail::DelayedCancellations::Instance().Schedule(std::chrono::steady_clock::now() + delay, m_state);
}

} // namespace Ostrel
