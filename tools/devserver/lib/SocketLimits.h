#pragma once

#include <QWebSocket>

#include <cstddef>

namespace DevServer {

// The limits of every WebSocket interface of the server (the technician hub
// and the agent interface), kept here only. Qt takes messages of up to 2 GiB by
// default and any number of sockets.
struct SocketLimits {
    // The largest message (and frame), as the console's hub client takes;
    // over it the socket closes with "too much data" before the rest is read.
    static constexpr qint64 MaxMessageBytes = 1024 * 1024;
    // Open sockets of one interface; the next one is refused.
    static constexpr std::size_t MaxConnections = 64;

    static void Apply(QWebSocket& socket)
    {
        socket.setMaxAllowedIncomingMessageSize(static_cast<quint64>(MaxMessageBytes));
        socket.setMaxAllowedIncomingFrameSize(static_cast<quint64>(MaxMessageBytes));
    }
};

} // namespace DevServer
