#pragma once

#include <QMetaType>

namespace Ostrel::Transport {

// The library's connection states, with the same values.
enum class PeerState {
    New = 0,
    Connecting = 1,
    Connected = 2,
    Disconnected = 3,
    Failed = 4,
    Closed = 5,
};

// Native states outside 1..5 read as New.
constexpr PeerState PeerStateFromNative(int state)
{
    return state >= 1 && state <= 5 ? static_cast<PeerState>(state) : PeerState::New;
}

} // namespace Ostrel::Transport

Q_DECLARE_METATYPE(Ostrel::Transport::PeerState)
