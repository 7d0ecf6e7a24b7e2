/*
 * Checks how STUN and TURN URLs are parsed, with one table row per URL. A row gives the URL,
 * whether it must be accepted, and the parts expected from it; the single parameterised test
 * parses the URL and compares them. A new case needs only a new row.
 */
#include <gtest/gtest.h>

#include "rtc/IceServer.h"

using Ostrel::Rtc::IceServer;

namespace {

struct Case
{
    const char* url;
    bool valid;
    IceServer::Kind kind;
    const char* host;
    uint16_t port;
    const char* user;
    const char* password;
    IceServer::Relay relay;
};

// Found by GoogleTest through argument lookup, so a failing case is shown by its URL and not as
// raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.url;
}

class IceServerParse : public testing::TestWithParam<Case>
{
};

TEST_P(IceServerParse, ReadsTheUrl)
{
    const Case& c = GetParam();
    auto server = IceServer::Parse(c.url);
    // Must stop the test on a mismatch: the checks below dereference the result, which is empty
    // for a refused URL.
    ASSERT_EQ(server.has_value(), c.valid) << c.url;
    if (!c.valid)
        return;
    EXPECT_EQ(server->kind, c.kind);
    EXPECT_EQ(server->host, c.host);
    EXPECT_EQ(server->port, c.port);
    EXPECT_EQ(server->user, c.user);
    EXPECT_EQ(server->password, c.password);
    EXPECT_EQ(server->relay, c.relay);
}

using K = IceServer::Kind;
using R = IceServer::Relay;

// Without a port, 3478 is expected. An empty password passes as long as its colon is there, but
// TURN without credentials, STUN with a user, broken percent escapes and ports 0, 70000 or empty
// are refused. In refused rows the fields after `valid` are filler that is never compared.
INSTANTIATE_TEST_SUITE_P(
    Urls, IceServerParse,
    testing::Values(
        Case{"stun:stun.example.org:19302", true, K::Stun, "stun.example.org", 19302, "", "", R::Udp},
        Case{"stun:127.0.0.1", true, K::Stun, "127.0.0.1", 3478, "", "", R::Udp},
        Case{"stun:[::1]:3479", true, K::Stun, "::1", 3479, "", "", R::Udp},
        Case{"turn:alice:secret@relay.example.org:3478?transport=udp", true, K::Turn, "relay.example.org", 3478,
             "alice", "secret", R::Udp},
        Case{"turn:bob:pw@10.0.0.1:443?transport=tcp", true, K::Turn, "10.0.0.1", 443, "bob", "pw", R::Tcp},
        // Percent-encoded credentials: ':' and '@' can live inside them.
        Case{"turn:1700000000%3Auser:a%2Fb%3Dc%40d@127.0.0.1:3478", true, K::Turn, "127.0.0.1", 3478,
             "1700000000:user", "a/b=c@d", R::Udp},
        Case{"turn:u:@127.0.0.1", true, K::Turn, "127.0.0.1", 3478, "u", "", R::Udp},
        Case{"turns:u:p@127.0.0.1:5349", false, K::Stun, "", 0, "", "", R::Udp},
        Case{"http://127.0.0.1", false, K::Stun, "", 0, "", "", R::Udp},
        Case{"turn:127.0.0.1:3478", false, K::Stun, "", 0, "", "", R::Udp},
        Case{"turn:u:p@127.0.0.1:3478?transport=sctp", false, K::Stun, "", 0, "", "", R::Udp},
        Case{"turn:u%zz:p@127.0.0.1", false, K::Stun, "", 0, "", "", R::Udp},
        Case{"turn:u:p%4@127.0.0.1", false, K::Stun, "", 0, "", "", R::Udp},
        Case{"stun:host:0", false, K::Stun, "", 0, "", "", R::Udp},
        Case{"stun:host:70000", false, K::Stun, "", 0, "", "", R::Udp},
        Case{"stun:host:", false, K::Stun, "", 0, "", "", R::Udp},
        Case{"stun:", false, K::Stun, "", 0, "", "", R::Udp},
        Case{"stun:u@host", false, K::Stun, "", 0, "", "", R::Udp}));

}
