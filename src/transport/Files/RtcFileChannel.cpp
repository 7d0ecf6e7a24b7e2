/*
 * Passes a file engine's frames and backlog queries on to the peer channel labelled "files",
 * naming the channel by label on each call and rejecting a null peer up front.
 */
#include "RtcFileChannel.h"

#include "transport/RtcPeer.h"

#include "common/Errors.h"

namespace Ostrel::Transport {

namespace {
const QString Label = QStringLiteral("files");
}

RtcFileChannel::RtcFileChannel(RtcPeer* peer)
    : m_peer(peer)
{
    if (!peer)
        throw ArgumentError(QStringLiteral("peer"));
}

bool RtcFileChannel::TrySend(QByteArrayView frame)
{
    return m_peer->SendBinary(Label, frame);
}

int32_t RtcFileChannel::BufferedAmount() const
{
    return m_peer->BufferedAmount(Label);
}

} // namespace Ostrel::Transport
