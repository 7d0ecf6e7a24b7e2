#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Ostrel::Rtc {

// One ICE server from its URL: "stun:host[:port]" or
// "turn:user:password@host[:port][?transport=udp|tcp]".
struct IceServer
{
    enum class Kind { Stun, Turn };
    enum class Relay { Udp, Tcp };

    Kind kind = Kind::Stun;
    std::string host;
    uint16_t port = 3478;
    std::string user;     // TURN only, percent-decoded
    std::string password; // TURN only, percent-decoded
    Relay relay = Relay::Udp;

    // Nothing when the URL is not one of the two forms. Never holds the URL
    // in any message, since a TURN URL carries credentials.
    static std::optional<IceServer> Parse(std::string_view url);
};

}
