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
class CancellationTrigger;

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
    // The registration keeps the token's state alive, as a token does.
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
    CancellationRegistration(std::shared_ptr<Detail::CancellationState> state, unsigned long long id);
    // A registration listens as a token does: a delayed cancellation still
    // reaches it when every token is gone (a linked source holds only these).
    std::shared_ptr<Detail::CancellationState> m_state;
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
    // Cancels once the delay has passed (unless cancelled before); the
    // earliest of several delays wins. It reaches whoever still listens (a
    // token, a registration, a linked source), with or without this source;
    // once nobody does, the timer lets go at once.
    void CancelAfter(std::chrono::milliseconds delay);

private:
    friend class CancellationTrigger;
    std::shared_ptr<Detail::CancellationState> m_state;
    std::unique_ptr<CancellationRegistration[]> m_parentLinks;
};

// What a clock's timer holds of a delayed cancellation: it reaches a source's
// state without keeping it alive. Once nothing observes the state (no token,
// registration or source is left), firing does nothing. The system clock's
// timers follow this rule; fake clocks hold these so that they keep alive no
// more than it does.
class CancellationTrigger {
public:
    CancellationTrigger() = default;
    explicit CancellationTrigger(const CancellationTokenSource& source);

    // Cancels the state; false when nothing observes it any more.
    bool Fire() const;
    bool IsObserved() const;

private:
    std::weak_ptr<Detail::CancellationState> m_state;
};

} // namespace Ostrel
