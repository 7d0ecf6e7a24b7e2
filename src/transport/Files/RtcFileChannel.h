#pragma once

#include "transport/Files/IFileChannel.h"


namespace Ostrel::Transport {

class RtcPeer;

// The "files" data channel of a peer. The peer's owner keeps it alive while
// the engine over this channel runs.
class RtcFileChannel : public IFileChannel {
public:
    // A null peer is an argument error naming "peer".
    explicit RtcFileChannel(RtcPeer* peer);

    bool TrySend(QByteArrayView frame) override;
    int32_t BufferedAmount() const override;

private:
    RtcPeer* m_peer;
};

} // namespace Ostrel::Transport
