/*
 * Connects two peers of the C API on the loopback interface and turns the library's callbacks into
 * waits that a test can block on. The callbacks write the states and the gathering state through
 * Waiter::Change, and WaitState and WaitGathered read them under the same mutex. Negotiate runs
 * the exchange in a fixed order: offer, gathering, remote offer, answer, gathering, remote answer.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <rtc/rtc.h>

namespace RtcTest {

using namespace std::chrono_literals;

// Waits for a condition that the library's threads make true.
class Waiter
{
public:
    // Checks again on every change and every few milliseconds, for
    // conditions that no callback announces (rtcIsOpen, counters).
    template <typename F>
    bool WaitFor(F condition, std::chrono::milliseconds limit = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The condition runs with the mutex held, so it must not call Change or lock Mutex itself;
        // std::mutex is not recursive.
        std::unique_lock lock(m_mutex);
        while (!condition()) {
            // The condition is tested before the deadline, so a limit of zero still tests it once
            // and a change during the last wait still counts.
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            m_changed.wait_for(lock, 10ms);
        }
        return true;
    }

    template <typename F>
    void Change(F change)
    {
        {
            std::lock_guard lock(m_mutex);
            change();
        }
        m_changed.notify_all();
    }

    std::mutex& Mutex() { return m_mutex; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// One peer connection on 127.0.0.1 with its reported states.
class Peer
{
public:
    explicit Peer(bool disableAutoNegotiation = false, int maxMessageSize = 0)
        : Peer(LoopbackConfiguration(disableAutoNegotiation, maxMessageSize))
    {
    }

    explicit Peer(const rtcConfiguration& config)
    {
        id = rtcCreatePeerConnection(&config);
        if (id < 0)
            return;
        // Set before the callbacks are registered, since they cast this pointer back to the Peer
        // and write through it.
        rtcSetUserPointer(id, this);
        rtcSetStateChangeCallback(id, [](int, rtcState state, void* ptr) {
            auto* self = static_cast<Peer*>(ptr);
            self->waiter.Change([&] { self->states.push_back(state); });
        });
        rtcSetGatheringStateChangeCallback(id, [](int, rtcGatheringState state, void* ptr) {
            auto* self = static_cast<Peer*>(ptr);
            self->waiter.Change([&] { self->gathering = state; });
        });
    }

    ~Peer()
    {
        if (id > 0)
            rtcDeletePeerConnection(id);
    }

    static rtcConfiguration LoopbackConfiguration(bool disableAutoNegotiation = false, int maxMessageSize = 0)
    {
        rtcConfiguration config{};
        config.maxMessageSize = maxMessageSize;
        config.bindAddress = "127.0.0.1";
        config.disableAutoNegotiation = disableAutoNegotiation;
        return config;
    }

    // The library holds this object's address, and a copy would delete the same connection a
    // second time.
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool WaitState(rtcState state, std::chrono::milliseconds limit = 20s)
    {
        // Looks at the last state only; one that was merely passed through is found in States().
        return waiter.WaitFor([&] { return !states.empty() && states.back() == state; }, limit);
    }

    bool WaitGathered()
    {
        return waiter.WaitFor([&] { return gathering == RTC_GATHERING_COMPLETE; });
    }

    std::string LocalDescription()
    {
        std::vector<char> buffer(65536);
        const int rc = rtcGetLocalDescription(id, buffer.data(), static_cast<int>(buffer.size()));
        // The text ends at the first NUL; an error gives an empty string.
        return rc > 0 ? std::string(buffer.data()) : std::string();
    }

    std::vector<rtcState> States()
    {
        std::lock_guard lock(waiter.Mutex());
        return states;
    }

    int id = -1;
    Waiter waiter;
    std::vector<rtcState> states;
    rtcGatheringState gathering = RTC_GATHERING_NEW;
};

// Offer from one, answer from the other, each after gathering completed.
inline bool Negotiate(Peer& offerer, Peer& answerer)
{
    if (rtcSetLocalDescription(offerer.id, "offer") < 0 || !offerer.WaitGathered())
        return false;
    if (rtcSetRemoteDescription(answerer.id, offerer.LocalDescription().c_str(), "offer") < 0)
        return false;
    if (rtcSetLocalDescription(answerer.id, "answer") < 0 || !answerer.WaitGathered())
        return false;
    return rtcSetRemoteDescription(offerer.id, answerer.LocalDescription().c_str(), "answer") >= 0;
}

}
