#include "CancellationToken.h"

#include "Errors.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Ostrel {

namespace Detail {

class CancellationState : public std::enable_shared_from_this<CancellationState> {
public:
    CancellationState() = default;
    CancellationState(const CancellationState&) = delete;
    CancellationState& operator=(const CancellationState&) = delete;
    ~CancellationState();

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
        // A callback may drop the last reference held elsewhere.
        const auto self = shared_from_this();
        RunCallbacks();
        // A timer still due has nothing left to do.
        if (m_scheduled.load())
            ForgetTimer();
    }

    void WaitForCallbacks()
    {
        std::unique_lock lock(m_mutex);
        if (m_runningThread == std::this_thread::get_id())
            return;
        m_done.wait(lock, [&] { return m_finished; });
    }

    // Set before the state's first timer is scheduled.
    std::atomic<bool> m_scheduled { false };

private:
    void ForgetTimer();

    void RunCallbacks()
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
            // The callback's captures go before the next one runs.
            callback = nullptr;
            lock.lock();
            m_runningId = 0;
            m_done.notify_all();
        }
        m_finished = true;
        m_done.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_cancelled = false;
    bool m_finished = false;
    unsigned long long m_nextId = 0;
    unsigned long long m_runningId = 0;
    std::thread::id m_runningThread;
    std::map<unsigned long long, std::function<void()>> m_callbacks;
};

namespace {

// Cancels the state if anything still observes it. Every clock fires
// through here, the fake ones through CancellationTrigger, so that they all
// keep alive the same things.
bool FireIfObserved(const std::weak_ptr<CancellationState>& weak)
{
    const std::shared_ptr<CancellationState> state = weak.lock();
    if (!state)
        return false;
    state->Cancel();
    return true;
}

} // namespace

// One thread for every delayed cancellation of the process. It holds the
// states weakly: a state lives while a token, a registration or a source
// holds it, and forgets its timer when it is cancelled or goes, so nothing
// waits here for a state that nobody observes.
class DelayedCancellations {
public:
    static DelayedCancellations& Instance()
    {
        static auto* instance = new DelayedCancellations(); // lives to process exit
        return *instance;
    }

    // The earliest of a state's due times is the one kept.
    void Schedule(std::chrono::steady_clock::time_point when, const std::shared_ptr<CancellationState>& state)
    {
        state->m_scheduled = true;
        std::lock_guard lock(m_mutex);
        const auto known = m_byState.find(state.get());
        if (known != m_byState.end()) {
            if (known->second->first <= when)
                return;
            m_due.erase(known->second);
            m_byState.erase(known);
        }
        m_byState.emplace(state.get(), m_due.emplace(when, Entry { state.get(), state }));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
        m_wake.notify_one();
    }

    void Forget(const CancellationState* state)
    {
        std::lock_guard lock(m_mutex);
        const auto known = m_byState.find(state);
        if (known == m_byState.end())
            return;
        m_due.erase(known->second);
        m_byState.erase(known);
    }

private:
    struct Entry {
        const CancellationState* Key;
        std::weak_ptr<CancellationState> State;
    };
    using Due = std::multimap<std::chrono::steady_clock::time_point, Entry>;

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
            std::weak_ptr<CancellationState> state = std::move(first->second.State);
            m_byState.erase(first->second.Key);
            m_due.erase(first);
            lock.unlock();
            // Whatever the cancel releases (the state itself, maybe) goes
            // before the lock is taken again: a state's end forgets its timer.
            FireIfObserved(state);
            state.reset();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    Due m_due;
    std::unordered_map<const CancellationState*, Due::iterator> m_byState;
    std::thread m_thread;
};

CancellationState::~CancellationState()
{
    if (m_scheduled.load())
        DelayedCancellations::Instance().Forget(this);
}

void CancellationState::ForgetTimer()
{
    DelayedCancellations::Instance().Forget(this);
}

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

CancellationRegistration::CancellationRegistration(std::shared_ptr<Detail::CancellationState> state,
                                                   unsigned long long id)
    : m_state(std::move(state))
    , m_id(id)
{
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
    // Released after the removal: this may be the state's last holder.
    const std::shared_ptr<Detail::CancellationState> state = std::move(m_state);
    const unsigned long long id = std::exchange(m_id, 0);
    state->Remove(id);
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
    if (m_state->IsCancelled())
        return;
    Detail::DelayedCancellations::Instance().Schedule(std::chrono::steady_clock::now() + delay, m_state);
}

CancellationTrigger::CancellationTrigger(const CancellationTokenSource& source)
    : m_state(source.m_state)
{
}

bool CancellationTrigger::Fire() const
{
    return Detail::FireIfObserved(m_state);
}

bool CancellationTrigger::IsObserved() const
{
    return !m_state.expired();
}

} // namespace Ostrel
