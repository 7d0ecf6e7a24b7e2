/*
 * Checks the technician hub at two levels: RawWebSocket compares the exact text on the wire, while
 * HubClient connects through Qt and collects parsed messages. The path is the same for both: add
 * an account, sign in, negotiate for a connection token, open the WebSocket with that token and
 * the bearer token, then send the handshake before anything else. After that, messages travel as
 * JSON records, each ended by the byte 0x1e. Events are set off through the control interface or
 * through API calls of another technician, and the tests read them from the socket in order.
 */
#include "DevServerFixture.h"

#include "support/TestSupport.h"

#include <QUrlQuery>

using namespace DevServerTests;

namespace {

// Both clients send this as their first message. The byte 0x1e at the end closes the record, and
// without it the message would count as incomplete.
const QByteArray HandshakeRequest = "{\"protocol\":\"json\",\"version\":1}\x1e";

class HubProtocolTest : public DevServerFixture {
protected:
    // Reads m_keepAlive when the server is set up, so a later change takes effect only after
    // another SetUp.
    DevServer::Options MakeOptions() const override
    {
        DevServer::Options options;
        options.KeepAliveMilliseconds = m_keepAlive;
        return options;
    }

    // Signs a technician in and negotiates; returns (access token, connection token).
    std::pair<QString, QString> Negotiated(const QString& email = QStringLiteral("tech@ostrel.test"))
    {
        AddAccount(email);
        const QString token = QString::fromStdString(SignIn(email)["accessToken"].get<std::string>());
        const HttpAnswer answer = Send("POST", QStringLiteral("/hubs/technician/negotiate?negotiateVersion=1"), std::nullopt, token);
        EXPECT_EQ(answer.Status, 200);
        const Json body = answer.Parsed();
        // A missing connection token becomes an empty string here instead of an exception.
        return { token, QString::fromStdString(body.value("connectionToken", std::string())) };
    }

    // One minute keeps pings out of the tests that expect an exact sequence of messages.
    int m_keepAlive = 60000;
};

TEST_F(HubProtocolTest, NegotiateHandshakePingAndEventAreExactlyTheProtocolsBytes)
{
    AddAccount(QStringLiteral("tech@ostrel.test"));
    const QString token = QString::fromStdString(SignIn(QStringLiteral("tech@ostrel.test"))["accessToken"].get<std::string>());
    const HttpAnswer negotiate = Send("POST", QStringLiteral("/hubs/technician/negotiate?negotiateVersion=1"), std::nullopt, token);
    ASSERT_EQ(negotiate.Status, 200);
    const Json body = negotiate.Parsed();
    const std::string connectionId = body["connectionId"].get<std::string>();
    const std::string connectionToken = body["connectionToken"].get<std::string>();
    // The id names the connection, while the token is what opens the socket, so the two must
    // differ.
    EXPECT_NE(connectionId, connectionToken);
    // Compares the raw text and not parsed JSON, so that spacing and the way values are written
    // count as well.
    EXPECT_EQ(negotiate.Body.toStdString(),
        "{\"negotiateVersion\":1,\"connectionId\":\"" + connectionId + "\",\"connectionToken\":\"" + connectionToken
            + "\",\"availableTransports\":[{\"transport\":\"WebSockets\",\"transferFormats\":[\"Text\",\"Binary\"]}]}");

    RawWebSocket socket;
    const QByteArray head = socket.Open(m_port, "/hubs/technician?id=" + QByteArray::fromStdString(connectionToken), "Bearer " + token.toLatin1());
    ASSERT_TRUE(head.startsWith("HTTP/1.1 101")) << head.toStdString();
    // The accept value is computed from the key in the client's request, so a constant can be
    // expected only because RawWebSocket sends the same key each time. Both sides are in lower
    // case so that the header name matches in any spelling.
    EXPECT_TRUE(head.toLower().contains("sec-websocket-accept: s3pplmbitxaq9kygzzhzrbk+xoo=")) << head.toStdString();

    socket.SendText(HandshakeRequest);
    EXPECT_EQ(socket.NextText(), QByteArray("{}\x1e"));

    // Type 1 is an invocation and type 3 its completion, matched by the id "7". A method without a
    // return value still answers with a null result.
    socket.SendText("{\"type\":1,\"invocationId\":\"7\",\"target\":\"Ping\",\"arguments\":[]}\x1e");
    EXPECT_EQ(socket.NextText(), QByteArray("{\"type\":3,\"invocationId\":\"7\",\"result\":null}\x1e"));

    Json push;
    push["technician"] = "tech@ostrel.test";
    push["method"] = "SupportTransferWithdrawn";
    push["arguments"] = Json::array({ "0f8fad5b-d9cb-469f-a165-70867728950e" });
    // The count is the number of connections reached. The event that follows carries no
    // invocationId, since the server expects no answer to it.
    EXPECT_EQ(Control("POST", QStringLiteral("hub/push"), push)["delivered"], 1);
    EXPECT_EQ(socket.NextText(),
        QByteArray("{\"type\":1,\"target\":\"SupportTransferWithdrawn\",\"arguments\":[\"0f8fad5b-d9cb-469f-a165-70867728950e\"]}\x1e"));
}

// A frame's limits mean nothing to the protocol; only 0x1e ends a message. The server has to keep
// an unfinished rest until the next frame and work through several messages in one frame in their
// order.
TEST_F(HubProtocolTest, MessagesSplitAcrossAndJoinedInFramesAreEachAnswered)
{
    const auto [token, connection] = Negotiated();
    RawWebSocket socket;
    ASSERT_TRUE(socket.Open(m_port, "/hubs/technician?id=" + connection.toLatin1(), "Bearer " + token.toLatin1()).startsWith("HTTP/1.1 101"));
    // The handshake and two invocations in one frame, the last one cut in two.
    socket.SendText(HandshakeRequest + "{\"type\":1,\"invocationId\":\"1\",\"target\":\"Ping\",\"arguments\":[]}\x1e{\"type\":1,\"invocation");
    // Completes the cut message: "invocation" from the first frame and "Id" from this one make
    // invocationId "2". Behind it come a ping and an invocation without an id.
    socket.SendText("Id\":\"2\",\"target\":\"Nope\",\"arguments\":[]}\x1e{\"type\":6}\x1e{\"type\":1,\"target\":\"Ping\",\"arguments\":[]}\x1e");
    EXPECT_EQ(socket.NextText(), QByteArray("{}\x1e"));
    EXPECT_EQ(socket.NextText(), QByteArray("{\"type\":3,\"invocationId\":\"1\",\"result\":null}\x1e"));
    const auto unknown = socket.NextText();
    ASSERT_TRUE(unknown);
    // Drops the closing 0x1e, which is not part of the JSON.
    const Json completion = Json::parse(unknown->chopped(1).toStdString());
    EXPECT_EQ(completion["type"], 3);
    EXPECT_EQ(completion["invocationId"], "2");
    // An unknown target gives a completion with an error in place of the result, and the
    // connection stays open for the next call.
    EXPECT_TRUE(completion["error"].is_string());
    EXPECT_FALSE(completion.contains("result"));
    // The ping and the non-blocking invocation get no answer.
    socket.SendText("{\"type\":1,\"invocationId\":\"3\",\"target\":\"Ping\",\"arguments\":[]}\x1e");
    // Since the answer to "3" is the very next message, nothing was sent for the ping or for the
    // call without an id.
    EXPECT_EQ(socket.NextText(), QByteArray("{\"type\":3,\"invocationId\":\"3\",\"result\":null}\x1e"));
}

TEST_F(HubProtocolTest, KeepAlivePingsFollowTheHandshake)
{
    // The server already runs with the 60000 from the first SetUp, so it is taken down and started
    // again to work with 30 milliseconds. GoogleTest's own TearDown later matches the second
    // SetUp.
    m_keepAlive = 30;
    TearDown();
    SetUp();
    const auto [token, connection] = Negotiated();
    RawWebSocket socket;
    ASSERT_TRUE(socket.Open(m_port, "/hubs/technician?id=" + connection.toLatin1(), "Bearer " + token.toLatin1()).startsWith("HTTP/1.1 101"));
    socket.SendText(HandshakeRequest);
    EXPECT_EQ(socket.NextText(), QByteArray("{}\x1e"));
    EXPECT_EQ(socket.NextText(), QByteArray("{\"type\":6}\x1e"));
    // A second ping shows that they repeat and are not sent just once after the handshake.
    EXPECT_EQ(socket.NextText(), QByteArray("{\"type\":6}\x1e"));
}

// In each case the upgrade itself succeeds with 101 and the refusal follows on the open socket. It
// is a bare close for a missing bearer token or an unknown connection, and an error record before
// the close for the other three.
TEST_F(HubProtocolTest, RefusedConnectionsNeverCompleteTheHandshake)
{
    struct Case {
        const char* name;
        bool authorize;
        bool knownConnection;
        // How many connections the control interface is told to refuse; with 0 it is told nothing.
        int refuse;
        QByteArray handshake;
        bool handshakeError; // an error answer before the close, rather than a bare close
    };
    const Case cases[] = {
        { "no bearer token", false, true, 0, HandshakeRequest, false },
        { "unknown connection token", true, false, 0, HandshakeRequest, false },
        { "refused by the control interface", true, true, 1, HandshakeRequest, true },
        { "other protocol", true, true, 0, "{\"protocol\":\"messagepack\",\"version\":1}\x1e", true },
        { "other version", true, true, 0, "{\"protocol\":\"json\",\"version\":2}\x1e", true },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets an account of its own, tech0 to tech4, and with it a new connection
        // token.
        const auto [token, connection] = Negotiated(QStringLiteral("tech%1@ostrel.test").arg(n++));
        if (c.refuse) {
            Json refuse;
            refuse["count"] = c.refuse;
            // Has to be in place before the socket opens below.
            Control("POST", QStringLiteral("hub/refuse"), refuse);
        }
        RawWebSocket socket;
        const QByteArray target = "/hubs/technician?id=" + (c.knownConnection ? connection.toLatin1() : QByteArray("unknown"));
        ASSERT_TRUE(socket.Open(m_port, target, c.authorize ? "Bearer " + token.toLatin1() : QByteArray()).startsWith("HTTP/1.1 101"));
        socket.SendText(c.handshake);
        // Comes back empty when the socket closes without a message, which is what the bare-close
        // cases expect.
        const auto answer = socket.NextText();
        if (c.handshakeError) {
            ASSERT_TRUE(answer);
            EXPECT_TRUE(Json::parse(answer->chopped(1).toStdString())["error"].is_string()) << answer->toStdString();
            // The error is the last message; nothing may follow it before the close.
            EXPECT_FALSE(socket.NextText());
        } else {
            EXPECT_FALSE(answer);
        }
        EXPECT_TRUE(socket.WaitClosed());
    }
}

// Both requests get 401, and the header tells them apart: the bare "Bearer" when no token was
// sent, error="invalid_token" when one was sent but isn't known.
TEST_F(HubProtocolTest, NegotiateChecksTheBearerToken)
{
    AddAccount(QStringLiteral("tech@ostrel.test"));
    const HttpAnswer missing = Send("POST", QStringLiteral("/hubs/technician/negotiate?negotiateVersion=1"));
    EXPECT_EQ(missing.Status, 401);
    EXPECT_EQ(missing.Header("WWW-Authenticate"), QByteArray("Bearer"));
    const HttpAnswer invalid = Send("POST", QStringLiteral("/hubs/technician/negotiate?negotiateVersion=1"), std::nullopt, QStringLiteral("made-up"));
    EXPECT_EQ(invalid.Status, 401);
    EXPECT_TRUE(invalid.Header("WWW-Authenticate").contains("error=\"invalid_token\""));
}

// A Qt WebSocket client, the way the console connects, driven by the control interface.
class HubClient {
public:
    // Returns once the handshake is answered, so a test can set off events straight away. The
    // waits report no failure here; a connection that didn't come up shows as an empty m_messages.
    HubClient(quint16 port, const QString& connection, const QString& token)
    {
        QNetworkRequest request { QUrl(QStringLiteral("ws://127.0.0.1:%1/hubs/technician?id=%2").arg(port).arg(connection)) };
        request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        // Connected before the socket opens, so that no early message is missed. One text may hold
        // several records, and the closing 0x1e leaves an empty last piece that is skipped.
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            for (const QString& record : text.split(QChar(0x1e), Qt::SkipEmptyParts))
                m_messages.append(Json::parse(record.toStdString()));
        });
        m_socket.open(request);
        OstrelTest::WaitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; });
        m_socket.sendTextMessage(QString::fromLatin1(HandshakeRequest));
        OstrelTest::WaitUntil([this] { return !m_messages.isEmpty(); });
    }

    // Hands out events in the order they came and passes over pings and other types for good. It
    // waits once for something unread, and gives nothing if the time runs out or no invocation is
    // among the unread messages.
    std::optional<Json> NextInvocation()
    {
        OstrelTest::WaitUntil([this] { return m_messages.size() > m_read; });
        while (m_read < m_messages.size()) {
            const Json message = m_messages[m_read++];
            if (message["type"] == 1)
                return message;
        }
        return std::nullopt;
    }

    QWebSocket m_socket;
    QList<Json> m_messages;
    qsizetype m_read = 1; // after the handshake answer
};

TEST_F(HubProtocolTest, ControlInterfacePushesEventsToOneTechnicianAndDropsConnections)
{
    const auto [token, connection] = Negotiated(QStringLiteral("first@ostrel.test"));
    AddAccount(QStringLiteral("second@ostrel.test"));
    HubClient client(m_port, connection, token);
    // Also proves the connection: an empty list would give null here, which differs from the empty
    // object of a good handshake.
    ASSERT_EQ(client.m_messages.value(0), Json::object());

    Json request;
    request["technician"] = "first@ostrel.test";
    const Json created = Control("POST", QStringLiteral("support-requests"), request);
    const std::string id = created["id"].get<std::string>();

    // A state change made through the control interface reaches the technician as the server would send it.
    Json change;
    change["status"] = "agent_connected";
    change["agent"] = Json::object({ { "machineName", "PC-7" } });
    Control("PATCH", QStringLiteral("support-requests/%1").arg(QString::fromStdString(id)), change);
    // The first invocation to arrive is the one for the change, so creating the request sent no
    // event to this client.
    const auto updated = client.NextInvocation();
    ASSERT_TRUE(updated);
    EXPECT_EQ((*updated)["target"], "SupportRequestUpdated");
    EXPECT_EQ((*updated)["arguments"][0]["id"], id);
    EXPECT_EQ((*updated)["arguments"][0]["status"], "agent_connected");
    EXPECT_EQ((*updated)["arguments"][0]["agent"]["machineName"], "PC-7");

    // An arbitrary event to another technician does not reach this one.
    Json other;
    other["technician"] = "second@ostrel.test";
    other["method"] = "DeviceTabsChanged";
    // The second technician has an account but no open connection, hence 0.
    EXPECT_EQ(Control("POST", QStringLiteral("hub/push"), other)["delivered"], 0);
    Json mine = other;
    mine["technician"] = "first@ostrel.test";
    mine["method"] = "DeviceAccessChanged";
    EXPECT_EQ(Control("POST", QStringLiteral("hub/push"), mine)["delivered"], 1);
    // Had the event for the other technician come here too, it would be read first and its target
    // would not match.
    const auto pushed = client.NextInvocation();
    ASSERT_TRUE(pushed);
    EXPECT_EQ((*pushed)["target"], "DeviceAccessChanged");
    // The push named no arguments, and the event still carries them as an empty array.
    EXPECT_EQ((*pushed)["arguments"], Json::array());

    // A device going offline reaches the technicians of its organisation, with when it was last seen.
    Json device;
    device["technician"] = "first@ostrel.test";
    device["isOnline"] = true;
    const Json added = Control("POST", QStringLiteral("devices"), device);
    // While a device is online it has no last-seen time; going offline fills it in, as the event
    // below shows.
    EXPECT_TRUE(added["lastSeenAt"].is_null());
    Json offline;
    offline["isOnline"] = false;
    Control("PATCH", QStringLiteral("devices/") + QString::fromStdString(added["id"].get<std::string>()), offline);
    const auto deviceEvent = client.NextInvocation();
    ASSERT_TRUE(deviceEvent);
    EXPECT_EQ((*deviceEvent)["target"], "DeviceUpdated");
    EXPECT_EQ((*deviceEvent)["arguments"][0]["id"], added["id"]);
    EXPECT_EQ((*deviceEvent)["arguments"][0]["isOnline"], false);
    EXPECT_TRUE((*deviceEvent)["arguments"][0]["lastSeenAt"].is_string());

    Json drop;
    drop["technician"] = "first@ostrel.test";
    EXPECT_EQ(Control("POST", QStringLiteral("hub/drop"), drop)["dropped"], 1);
    // The drop is counted by the server at once, but the client learns of it through its event
    // loop, so this waits.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return client.m_socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(Control("GET", QStringLiteral("hub/connections")), Json::array());
}

// The colleague only listens on the hub while the owner acts through plain HTTP requests, which
// shows that one person's API call reaches another's connection.
TEST_F(HubProtocolTest, ApiActionsReachTheColleaguesHub)
{
    const auto [token, connection] = Negotiated(QStringLiteral("colleague@ostrel.test"));
    HubClient colleague(m_port, connection, token);
    AddAccount(QStringLiteral("owner@ostrel.test"));
    const QString ownerToken = QString::fromStdString(SignIn(QStringLiteral("owner@ostrel.test"))["accessToken"].get<std::string>());
    // An offer names the technician by id, so the colleague's id is looked up by e-mail in the
    // team list.
    const Json team = Send("GET", QStringLiteral("/api/app/v1/team"), std::nullopt, ownerToken).Parsed();
    std::string colleagueId;
    for (const Json& member : team["members"])
        if (member["email"] == "colleague@ostrel.test")
            colleagueId = member["id"].get<std::string>();
    ASSERT_FALSE(colleagueId.empty());

    Json seed;
    seed["technician"] = "owner@ostrel.test";
    // Starts with an agent already connected, so that the offer has a machine name to pass on to
    // the colleague.
    seed["status"] = "agent_connected";
    seed["agent"] = Json::object({ { "machineName", "PC-9" } });
    const QString id = QString::fromStdString(Control("POST", QStringLiteral("support-requests"), seed)["id"].get<std::string>());
    const QString path = QStringLiteral("/api/app/v1/support-requests/") + id;

    Json offer;
    offer["technicianId"] = colleagueId;
    offer["history"] = Json::array();
    EXPECT_EQ(Send("POST", path + QStringLiteral("/transfer"), offer, ownerToken).Status, 204);
    auto event = colleague.NextInvocation();
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["target"], "SupportTransferOffered");
    EXPECT_EQ((*event)["arguments"][0]["requestId"], Str(id));
    EXPECT_EQ((*event)["arguments"][0]["agent"]["machineName"], "PC-9");

    EXPECT_EQ(Send("DELETE", path + QStringLiteral("/transfer"), std::nullopt, ownerToken).Status, 204);
    event = colleague.NextInvocation();
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["target"], "SupportTransferWithdrawn");
    // The withdrawal carries just the request's id, unlike the offer, whose argument is an object
    // that describes the request.
    EXPECT_EQ((*event)["arguments"], Json::array({ Str(id) }));

    // The withdrawn offer can no longer be taken.
    EXPECT_EQ(Send("POST", path + QStringLiteral("/transfer/accept"), std::nullopt, token).Parsed()["code"], "transfer_expired");
}

} // namespace
