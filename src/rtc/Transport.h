#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

namespace Ostrel::Rtc {

using Bytes = std::span<const uint8_t>;

// The narrow interface between transport layers: a layer sends down with
// Send and hands what it receives to the one handler above it.
class Transport
{
public:
    using ReceiveHandler = std::function<void(Bytes)>;

    virtual ~Transport() = default;

    virtual bool Send(Bytes data) = 0;

    void OnReceive(ReceiveHandler handler)
    {
        std::lock_guard lock(m_handlerMutex);
        m_receive = std::move(handler);
    }

protected:
    void Deliver(Bytes data)
    {
        ReceiveHandler handler;
        {
            std::lock_guard lock(m_handlerMutex);
            handler = m_receive;
        }
        if (handler)
            handler(data);
    }

private:
    std::mutex m_handlerMutex;
    ReceiveHandler m_receive;
};

}
