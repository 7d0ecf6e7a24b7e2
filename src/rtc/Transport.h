#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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
        auto shared = handler ? std::make_shared<const ReceiveHandler>(std::move(handler)) : nullptr;
        std::lock_guard lock(m_handlerMutex);
        m_receive = std::move(shared);
    }

protected:
    void Deliver(Bytes data)
    {
        // Shared, not copied: a copy of the handler would allocate per packet.
        std::shared_ptr<const ReceiveHandler> handler;
        {
            std::lock_guard lock(m_handlerMutex);
            handler = m_receive;
        }
        if (handler)
            (*handler)(data);
    }

private:
    std::mutex m_handlerMutex;
    std::shared_ptr<const ReceiveHandler> m_receive;
};

}
