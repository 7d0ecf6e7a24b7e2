#pragma once

#include "transport/IScreenPeer.h"

#include <cstdint>

namespace Ostrel::App::Core::Realtime {

// What the technician's keyboard and pointer input uses of a screen session
// (the screen viewer), so that the input can run against a recording session
// in tests. UI thread.
class IInputSession {
public:
    virtual ~IInputSession() = default;

    // The session's peer; null while there is none.
    virtual Transport::IScreenPeer* Peer() const = 0;
    // A "move" to the position, then the button, both on "input-reliable".
    virtual void SendButton(std::int32_t screen, double x, double y, std::int32_t button, bool down) = 0;
    // One "guide-hide" on "input-reliable".
    virtual void HideGuide() = 0;
};

} // namespace Ostrel::App::Core::Realtime
