#pragma once

#include <condition_variable>
#include <mutex>

namespace Ostrel::Rtc {

// Lets callbacks of one object run until it is closed, and lets the closer
// wait until the callbacks running on other threads have returned. A close
// from inside one of the object's own callbacks does not wait for itself.
class CallbackGate
{
public:
    bool Enter();
    void Leave();
    void CloseAndWait();

private:
    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_running = 0;
    bool m_closed = false;
};

// Enters a gate for one scope.
class CallbackScope
{
public:
    explicit CallbackScope(CallbackGate& gate) : m_gate(gate), m_entered(gate.Enter()) {}
    ~CallbackScope()
    {
        if (m_entered)
            m_gate.Leave();
    }
    explicit operator bool() const { return m_entered; }

    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    CallbackGate& m_gate;
    bool m_entered;
};

}
