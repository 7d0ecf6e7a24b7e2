/*
 * Reads a STUN or TURN URL into an IceServer, or yields nothing when a part of it does not fit.
 * Parse takes the scheme off first, then for TURN the query and the credentials, and hands what is
 * left to ParseHostPort. Credentials are split before they are percent-decoded, so an encoded
 * separator stays part of the user name or password. ParseHostPort leaves the default port in
 * place when none is given.
 */
#include "IceServer.h"

#include <charconv>

namespace Ostrel::Rtc {

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Fails on a % without two hex digits after it; %41 gives 4 * 16 + 1 = 65, the letter A.
std::optional<std::string> PercentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

bool ParseHostPort(std::string_view text, IceServer& server)
{
    std::string_view host = text;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos)
            return false;
        host = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            port = rest.substr(1);
        }
    } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (port.empty())
            return false;
    }
    if (host.empty() || host.find_first_of("/@?# ") != std::string_view::npos)
        return false;
    // An IPv6 address must stand in brackets: a bare ::1 splits at its last colon into a host of
    // one colon and port 1, and the colon left in the host refuses it.
    if (text.front() != '[' && host.find(':') != std::string_view::npos)
        return false;
    server.host = std::string(host);
    if (!port.empty()) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        // from_chars stops at the first character that is no digit, so the end is compared too:
        // 80x is refused, as are 0 and 65536.
        if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
            return false;
        server.port = static_cast<uint16_t>(value);
    }
    return true;
}

}

std::optional<IceServer> IceServer::Parse(std::string_view url)
{
    IceServer server;
    std::string_view rest;
    if (url.starts_with("stun:")) {
        server.kind = Kind::Stun;
        rest = url.substr(5);
    } else if (url.starts_with("turn:")) {
        server.kind = Kind::Turn;
        rest = url.substr(5);
    } else {
        return std::nullopt;
    }

    if (server.kind == Kind::Turn) {
        const size_t query = rest.find('?');
        if (query != std::string_view::npos) {
            const std::string_view parameter = rest.substr(query + 1);
            if (parameter == "transport=udp")
                server.relay = Relay::Udp;
            else if (parameter == "transport=tcp")
                server.relay = Relay::Tcp;
            else
                return std::nullopt;
            rest = rest.substr(0, query);
        }
        // The last @ ends the credentials and the first colon in them ends the user name, so the
        // password may hold a raw @ or colon. It may not hold a raw question mark, since the query
        // was cut at the first one.
        const size_t at = rest.rfind('@');
        if (at == std::string_view::npos)
            return std::nullopt;
        const std::string_view credentials = rest.substr(0, at);
        const size_t colon = credentials.find(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        auto user = PercentDecode(credentials.substr(0, colon));
        auto password = PercentDecode(credentials.substr(colon + 1));
        // An empty password is accepted, an empty user name is not.
        if (!user || !password || user->empty())
            return std::nullopt;
        server.user = std::move(*user);
        server.password = std::move(*password);
        rest = rest.substr(at + 1);
    } else if (rest.find_first_of("@?") != std::string_view::npos) {
        return std::nullopt;
    }

    if (!ParseHostPort(rest, server))
        return std::nullopt;
    return server;
}

}
