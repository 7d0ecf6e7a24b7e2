#pragma once

#include "common/NetworkChanges.h"

#include <memory>

class QSocketNotifier;

namespace Ostrel::Platform {

// The system's network changes from a netlink route socket: links
// (availability), IPv4 and IPv6 addresses (addresses) and routes
// (availability). Each read of the socket raises each signal at most once,
// on the thread the object lives in. Without a socket (IsListening false)
// it raises nothing.
// Without Q_OBJECT: its signals are the interface's.
class NetworkChanges final : public INetworkChanges {
public:
    explicit NetworkChanges(QObject* parent = nullptr);
    ~NetworkChanges() override;

    bool IsListening() const { return m_socket >= 0; }

private:
    void Read();

    int m_socket = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace Ostrel::Platform
