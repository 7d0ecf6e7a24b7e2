/*
 * Listens on a kernel socket for link, address and route messages and turns them into two Qt
 * signals. The constructor subscribes and hooks a notifier to Read, which runs from the event
 * loop, gathers what is queued and then emits. If the setup fails, the object stays usable but
 * silent.
 */
#include "NetworkChanges.h"

#include "common/Trace.h"

#include <QSocketNotifier>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace Ostrel::Platform {

NetworkChanges::NetworkChanges(QObject* parent)
    : INetworkChanges(parent)
{
    m_socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (m_socket < 0) {
        Trace(QStringLiteral("Changements du réseau non suivis : ") + QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    // Read must have a case for the messages of each group joined here, or they are dropped.
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        Trace(QStringLiteral("Changements du réseau non suivis : ") + QString::fromLocal8Bit(std::strerror(errno)));
        ::close(m_socket);
        // Makes IsListening false and keeps the destructor from closing the descriptor again.
        m_socket = -1;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &NetworkChanges::Read);
}

NetworkChanges::~NetworkChanges()
{
    // The notifier goes first, so it never watches a closed descriptor.
    m_notifier.reset();
    if (m_socket >= 0)
        ::close(m_socket);
}

void NetworkChanges::Read()
{
    bool address = false;
    bool availability = false;
    // Drains what is queued; a bounded number of reads per wake-up so that a
    // flood of changes cannot hold the thread.
    alignas(nlmsghdr) std::array<char, 16384> buffer;
    // At most 64 reads of 16384 bytes, 1 MiB. Anything left keeps the socket readable and wakes
    // the notifier again.
    for (int reads = 0; reads < 64; ++reads) {
        const ssize_t got = ::recv(m_socket, buffer.data(), buffer.size(), 0);
        if (got < 0) {
            // ENOBUFS: the kernel dropped messages; something changed.
            if (errno == ENOBUFS)
                availability = true;
            if (errno == EINTR)
                continue;
            break;
        }
        if (got == 0)
            break;
        int left = static_cast<int>(got);
        // One read may carry several messages; NLMSG_NEXT steps to the next and lowers the bytes
        // left.
        for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            switch (message->nlmsg_type) {
            case RTM_NEWADDR:
            case RTM_DELADDR:
                address = true;
                break;
            case RTM_NEWLINK:
            case RTM_DELLINK:
            case RTM_NEWROUTE:
            case RTM_DELROUTE:
                availability = true;
                break;
            default:
                break;
            }
        }
    }
    // Emitted after the loop, so ten new addresses in one drain raise one signal.
    if (address)
        emit AddressChanged();
    if (availability)
        emit AvailabilityChanged();
}

} // namespace Ostrel::Platform
