#pragma once

#include <QByteArrayView>

#include <cstdint>

namespace Ostrel::Transport {

// The byte channel under a file transfer engine.
class IFileChannel {
public:
    virtual ~IFileChannel() = default;
    // One complete frame as one binary message; false when the channel cannot take it.
    virtual bool TrySend(QByteArrayView frame) = 0;
    // Bytes still waiting in the channel's send queue; 0 when unknown.
    virtual int32_t BufferedAmount() const = 0;
};

} // namespace Ostrel::Transport
