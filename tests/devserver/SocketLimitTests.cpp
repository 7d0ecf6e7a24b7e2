/*
 * Drives the message size limit and the connection cap of the development server's two WebSocket
 * endpoints, the agent socket and the technician hub, through raw client sockets. Each test takes
 * a connection past one limit and checks that the server ends it, by close code where the limit
 * fixes one. Where other connections are open, one of them is asked for an ordinary answer
 * afterwards, so a limit that took down more than the offending socket would show. Agent sockets
 * are usable after the upgrade, while hub sockets first need an account, a negotiated token and a
 * handshake.
 */
#include "DevServerFixture.h"

#include "SocketLimits.h"
#include "support/TestSupport.h"

#include <list>

using namespace DevServerTests;
using DevServer::SocketLimits;

namespace {

// Close codes of the WebSocket protocol (RFC 6455). The tests compare the code to tell which limit
// ended the connection, since a closed socket alone would not say.
constexpr int TooMuchData = 1009;
constexpr int PolicyViolated = 1008;

// A JSON text message of exactly that many bytes.
QByteArray MessageOfSize(qint64 bytes, const char* type = "nothing")
{
    // With the default type the text around the padding takes 27 bytes, 25 before and 2 after, so
    // a request for 100 bytes gets 73 letters. A size below 27 cannot be met.
    const QByteArray head = QByteArray("{\"type\":\"") + type + "\",\"pad\":\"";
    const QByteArray tail = "\"}";
    return head + QByteArray(bytes - head.size() - tail.size(), 'a') + tail;
}

Json Parse(const std::optional<QByteArray>& text)
{
    QByteArray bytes = text.value_or(QByteArray());
    // Hub records end in the separator 0x1e, which is not JSON, so it comes off before parsing.
    // Text without it passes unchanged.
    if (bytes.endsWith('\x1e'))
        bytes.chop(1);
    return Json::parse(bytes.toStdString(), nullptr, false);
}

class SocketLimitTest : public DevServerFixture {
protected:
    // A 101 only proves the upgrade. A connection past the cap gets it too and is closed right
    // after, so tests that care about admission must also read from the socket.
    bool OpenAgent(RawWebSocket& socket) { return socket.Open(m_port, "/_agent/socket", {}).startsWith("HTTP/1.1 101"); }

    // Whether the agent interface still answers on this socket.
    static bool Answers(RawWebSocket& socket)
    {
        // Detaching a socket that never attached changes nothing, and the expected refusal proves
        // that the server read the message and replied.
        socket.SendText("{\"type\":\"detach\"}");
        return Parse(socket.NextText()).value("code", std::string()) == "not_attached";
    }

    bool OpenHub(RawWebSocket& socket, const QString& email)
    {
        // Creates the account as well, so callers pass a different address for each socket. The
        // cap test signs in once and uses OpenHubAs directly.
        AddAccount(email);
        return OpenHubAs(socket, QString::fromStdString(SignIn(email)["accessToken"].get<std::string>()));
    }

    // Whether a hub connection of that technician opened and its handshake was answered.
    bool OpenHubAs(RawWebSocket& socket, const QString& token)
    {
        // The token from the negotiation has to come back as the id in the socket's address; the
        // access token goes along in both requests.
        const Json negotiated = Send("POST", QStringLiteral("/hubs/technician/negotiate?negotiateVersion=1"), std::nullopt, token).Parsed();
        const QByteArray target = "/hubs/technician?id=" + QByteArray::fromStdString(negotiated.value("connectionToken", std::string()));
        if (!socket.Open(m_port, target, "Bearer " + token.toLatin1()).startsWith("HTTP/1.1 101"))
            return false;
        socket.SendText("{\"protocol\":\"json\",\"version\":1}\x1e");
        // No message at all compares unequal too, so a connection closed during the handshake
        // gives false here.
        return socket.NextText() == QByteArray("{}\x1e");
    }

    static bool HubAnswersPing(RawWebSocket& socket)
    {
        // An invocation (type 1) is answered by a completion (type 3) with the same invocationId.
        socket.SendText("{\"type\":1,\"invocationId\":\"1\",\"target\":\"Ping\",\"arguments\":[]}\x1e");
        return socket.NextText(true) == QByteArray("{\"type\":3,\"invocationId\":\"1\",\"result\":null}\x1e");
    }
};

TEST_F(SocketLimitTest, AnAgentMessageOverTheLimitClosesOnlyItsConnection)
{
    RawWebSocket other;
    ASSERT_TRUE(OpenAgent(other));
    RawWebSocket agent;
    ASSERT_TRUE(OpenAgent(agent));

    // A message of exactly the limit is read (and refused as a message).
    agent.SendText(MessageOfSize(SocketLimits::MaxMessageBytes));
    EXPECT_EQ(Parse(agent.NextText()).value("code", std::string()), "bad_message");

    // Sent on the socket that was just answered, so a single byte is all that separates a message
    // that is read from one that ends the connection.
    agent.SendText(MessageOfSize(SocketLimits::MaxMessageBytes + 1));
    EXPECT_EQ(agent.NextText(), std::nullopt);
    EXPECT_EQ(agent.CloseCode(), TooMuchData);
    EXPECT_TRUE(agent.WaitClosed());
    EXPECT_TRUE(Answers(other));
}

TEST_F(SocketLimitTest, AHugeAnnouncedMessageIsRefusedBeforeItsBytesAreRead)
{
    // Half a gigabyte announced: the server must close long before it is sent.
    constexpr quint64 Announced = 512ull * 1024 * 1024;
    // An eighth of the announced size: reaching it means the server went on reading a message it
    // should have refused from its header.
    constexpr qint64 GiveUpAfter = 64 * 1024 * 1024;
    RawWebSocket agent;
    ASSERT_TRUE(OpenAgent(agent));
    agent.SendFrameHeader(Announced);
    const QByteArray chunk(64 * 1024, 'a');
    quint64 sent = 0;
    const bool closed = OstrelTest::WaitUntil([&] {
        if (agent.Socket().state() != QAbstractSocket::ConnectedState)
            return true;
        // At most about 1 MiB waits in the client's own queue, so the count in sent stays close to
        // what has really left. Without this bound the loop would queue all 64 MiB at once and
        // prove nothing.
        while (agent.Socket().bytesToWrite() < 1024 * 1024 && sent < static_cast<quint64>(GiveUpAfter)) {
            agent.SendPayload(chunk, sent);
            sent += static_cast<quint64>(chunk.size());
        }
        agent.Socket().readAll(); // the close frame
        return false;
    }, std::chrono::seconds(20));
    EXPECT_TRUE(closed);
    // What was sent before the close is what the kernel's buffers took, not the message.
    EXPECT_LT(sent, static_cast<quint64>(GiveUpAfter)) << sent;
}

TEST_F(SocketLimitTest, TheAgentConnectionPastTheCapIsRefused)
{
    // A list constructs the sockets in place and can drop the first one without moving the others.
    std::list<RawWebSocket> agents(SocketLimits::MaxConnections);
    for (RawWebSocket& agent : agents)
        ASSERT_TRUE(OpenAgent(agent));
    RawWebSocket extra;
    ASSERT_TRUE(OpenAgent(extra));
    EXPECT_EQ(extra.NextText(), std::nullopt);
    EXPECT_EQ(extra.CloseCode(), PolicyViolated);
    EXPECT_TRUE(extra.WaitClosed());
    EXPECT_TRUE(Answers(agents.front()));
    EXPECT_TRUE(Answers(agents.back()));

    // The cap counts open connections: one gone, another is taken.
    agents.front().Socket().abort();
    agents.pop_front();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] {
        RawWebSocket attempt;
        return OpenAgent(attempt) && Answers(attempt);
    }));
}

TEST_F(SocketLimitTest, TheHubKeepsTheSameLimitsAndStillWorks)
{
    RawWebSocket hub;
    ASSERT_TRUE(OpenHub(hub, QStringLiteral("tech@ostrel.test")));
    EXPECT_TRUE(HubAnswersPing(hub));

    // One record split over messages may not grow past the limit either.
    RawWebSocket split;
    ASSERT_TRUE(OpenHub(split, QStringLiteral("split@ostrel.test")));
    // Each half is under the limit and neither holds a separator, so the server has to keep the
    // first while it waits for the rest. For a limit of 1000 that is 501 and 501, together 1002.
    const QByteArray half(SocketLimits::MaxMessageBytes / 2 + 1, 'a');
    split.SendText(half);
    split.SendText(half);
    EXPECT_EQ(split.NextText(true), std::nullopt);
    EXPECT_EQ(split.CloseCode(), TooMuchData);

    RawWebSocket big;
    ASSERT_TRUE(OpenHub(big, QStringLiteral("big@ostrel.test")));
    big.SendText(QByteArray(SocketLimits::MaxMessageBytes + 1, 'a'));
    EXPECT_EQ(big.NextText(true), std::nullopt);
    EXPECT_EQ(big.CloseCode(), TooMuchData);

    EXPECT_TRUE(HubAnswersPing(hub));
}

TEST_F(SocketLimitTest, TheHubConnectionPastTheCapIsRefused)
{
    AddAccount(QStringLiteral("tech@ostrel.test"));
    // One token serves all connections, so the cap is met by one technician's sockets alone.
    const QString token = QString::fromStdString(SignIn(QStringLiteral("tech@ostrel.test"))["accessToken"].get<std::string>());
    std::list<RawWebSocket> hubs(SocketLimits::MaxConnections);
    for (RawWebSocket& hub : hubs)
        ASSERT_TRUE(OpenHubAs(hub, token));
    RawWebSocket extra;
    // False may come from the upgrade or from the handshake; the close code checked next shows
    // that it was the cap.
    EXPECT_FALSE(OpenHubAs(extra, token));
    EXPECT_EQ(extra.CloseCode(), PolicyViolated);
    EXPECT_TRUE(HubAnswersPing(hubs.back()));
}

} // namespace
