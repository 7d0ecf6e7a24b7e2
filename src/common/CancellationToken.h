#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>

namespace Ostrel {

namespace Detail {
class CancellationState;
}

class CancellationRegistration;

// Observes a cancellation request. A default token never cancels.
class CancellationToken {
public:
    CancellationToken() = default;
    static CancellationToken None() { return {}; }

    bool IsCancellationRequested() const;
    bool CanBeCanceled() const { return m_state != nullptr; }
    // Throws OperationCanceled when cancellation was requested.
    void ThrowIfCancellationRequested() const;

    // The callback runs once, on the thread that cancels (at once, on this
    // thread, when already cancelled). Dropping the registration removes it and,
    // when the callback is running on another thread, waits until it is done.
    [[nodiscard]] CancellationRegistration Register(std::function<void()> callback) const;

private:
    friend class CancellationTokenSource;
    explicit CancellationToken(std::shared_ptr<Detail::CancellationState> state)
        : m_state(std::move(state))
    {
    }
    std::shared_ptr<Detail::CancellationState> m_state;
};

class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(CancellationRegistration&& other) noexcept;
    CancellationRegistration& operator=(CancellationRegistration&& other) noexcept;
    CancellationRegistration(const CancellationRegistration&) = delete;
    CancellationRegistration& operator=(const CancellationRegistration&) = delete;
    ~CancellationRegistration();
    void Dispose();

private:
    friend class CancellationToken;
    CancellationRegistration(std::weak_ptr<Detail::CancellationState> state, unsigned long long id)
        : m_state(std::move(state))
        , m_id(id)
    {
    }
    std::weak_ptr<Detail::CancellationState> m_state;
    unsigned long long m_id = 0;
};

// Signals cancellation to its tokens. A linked source also cancels when any
// of its parent tokens does.
class CancellationTokenSource {
public:
    CancellationTokenSource();
    explicit CancellationTokenSource(std::initializer_list<CancellationToken> parents);
    explicit CancellationTokenSource(std::chrono::milliseconds delay);
    ~CancellationTokenSource();
    CancellationTokenSource(const CancellationTokenSource&) = delete;
    CancellationTokenSource& operator=(const CancellationTokenSource&) = delete;

    CancellationToken Token() const;
    bool IsCancellationRequested() const;

    // Runs the registered callbacks on this thread; a second call does nothing.
    void Cancel();
    // Cancels, then waits until callbacks running on other threads are done.
    void CancelAndWait();
    // Cancels once the delay has passed (unless cancelled before).
    void CancelAfter(std::chrono::milliseconds delay);

private:
    std::shared_ptr<Detail::CancellationState> m_state;
    std::unique_ptr<CancellationRegistration[]> m_parentLinks;
};

} // namespace Ostrel
