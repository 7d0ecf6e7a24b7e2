/*
 * Checks how a hub connection treats input that is too deep, too large or never finished.
 * NegotiationHandler answers the HTTP step without a server, after which the connection opens a
 * real WebSocket to RawHub and shakes hands. From then on the test decides the exact text the
 * client receives. Too much nesting costs only the one message, while too much data costs the
 * connection, and the retry policy then brings up a new one.
 */
#include "client/Hub/HubConnection.h"
#include "common/Errors.h"
#include "support/TestSupport.h"

#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <memory>

using namespace Ostrel::Client;
using namespace Ostrel::Client::Hub;
using namespace std::chrono_literals;

namespace {

// Answers every negotiation with a WebSocket transport on the same origin.
class NegotiationHandler : public Http::IHttpHandler {
public:
    // The answer holds no redirect address, so a single negotiation is enough and the client goes
    // on to open the socket.
    QCoro::Task<Http::HttpResponse> SendAsync(Http::HttpRequest request, Ostrel::CancellationToken) override
    {
        Http::HttpResponse response;
        response.StatusCode = 200;
        response.Body = R"({"negotiateVersion":1,"connectionToken":"t","availableTransports":)"
                        R"([{"transport":"WebSockets","transferFormats":["Text"]}]})";
        response.Request = std::move(request);
        co_return response;
    }
};

// A hub on a loopback WebSocket that completes the handshake and then sends
// whatever the test gives it, byte for byte.
class RawHub {
public:
    // A socket becomes the current one only after its handshake text has arrived, so Send needs a
    // started connection. After a reconnect the newer socket takes over. The handlers capture
    // this, so the object must stay where it was created.
    RawHub()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] {
            QWebSocket* socket = m_server.nextPendingConnection();
            ++Connections;
            QObject::connect(socket, &QWebSocket::textMessageReceived, [this, socket](const QString& text) {
                if (text.startsWith(QStringLiteral("{\"protocol\""))) {
                    m_current = socket;
                    // The empty object accepts the handshake, and the character 0x1e ends the
                    // record.
                    socket->sendTextMessage(QStringLiteral("{}\x1e"));
                }
            });
            QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        });
    }

    QUrl Url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/hub").arg(m_server.serverPort())); }
    void Send(const QByteArray& text)
    {
        // A failed assertion leaves only this function; the calling test runs on.
        ASSERT_TRUE(m_current);
        m_current->sendTextMessage(QString::fromUtf8(text));
    }

    // Counts accepted sockets, whether or not a handshake follows.
    int Connections = 0;

private:
    QWebSocketServer m_server{ QStringLiteral("raw hub"), QWebSocketServer::NonSecureMode };
    // Sockets delete themselves after disconnecting. The QPointer then turns null, so Send fails
    // its assertion instead of using a deleted socket.
    QPointer<QWebSocket> m_current;
};

HubConnectionOptions OptionsFor(const RawHub& hub)
{
    HubConnectionOptions options;
    options.Url = hub.Url();
    options.Handler = [] { return std::make_shared<NegotiationHandler>(); };
    // Counts 0, 1 and 2 give a retry after 10 ms; from 3 on the empty result gives up.
    options.Reconnect = [](const RetryContext& context) -> std::optional<std::chrono::milliseconds> {
        return context.PreviousRetryCount < 3 ? std::optional(10ms) : std::nullopt;
    };
    return options;
}

// Nested(3) gives [[[]]].
QByteArray Nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// Takes the complete argument array as JSON text and adds the separator, so results can be joined
// to put several records into one message.
QByteArray Invocation(const QByteArray& arguments)
{
    return R"({"type":1,"target":"Note","arguments":)" + arguments + "}\x1e";
}

} // namespace

TEST(HubLimits, DeeplyNestedArgumentsAreDroppedAndTheConnectionGoesOn)
{
    RawHub hub;
    HubConnection connection(OptionsFor(hub));
    // Stores the number of top-level arguments: 1 for a nest, however deep, and 2 for [1,2].
    QList<int> received;
    connection.On(QStringLiteral("Note"), [&](const Json& arguments) { received.append(arguments.size()); });
    OstrelTest::Run(connection.StartAsync());

    // Thousands of levels crashed the copy of the arguments; one message
    // holds a nest, the next a plain call after it.
    hub.Send(Invocation("[" + Nested(5000) + "]"));
    // The array around the 60 levels makes 61. Both records travel in one WebSocket message, so
    // the client has to split them at the separator.
    hub.Send(Invocation("[" + Nested(60) + "]") + Invocation("[1,2]"));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return received.size() == 2; }, 10s));
    EXPECT_EQ(received, (QList<int>{ 1, 2 })) << "the 5000-deep one is refused, the 61-deep one is not";
    EXPECT_EQ(connection.State(), HubConnectionState::Connected);
    OstrelTest::Run(connection.DisposeAsync());
}

TEST(HubLimits, OversizedMessagesAndEndlessRecordsEndTheConnectionWhichReconnects)
{
    struct Case {
        const char* Name;
        std::function<void(RawHub&)> Send;
    };
    // Each case sends 1,572,864 filler bytes in its own way. A single piece of the second case is
    // 524,288 bytes, less than the message accepted at the end of this test, so only the total
    // kept while waiting for a separator can exceed the limit.
    const Case cases[] = {
        { "one message of 1.5 MiB", [](RawHub& hub) { hub.Send(Invocation("[\"" + QByteArray(1536 * 1024, 'x') + "\"]")); } },
        { "a record without its separator over three messages",
          [](RawHub& hub) {
              for (int i = 0; i < 3; ++i)
                  hub.Send(QByteArray(512 * 1024, ' '));
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        RawHub hub;
        HubConnection connection(OptionsFor(hub));
        QStringList reconnecting;
        bool reconnected = false;
        QObject::connect(&connection, &HubConnection::Reconnecting, [&](const QString& error) { reconnecting.append(error); });
        QObject::connect(&connection, &HubConnection::Reconnected, [&] { reconnected = true; });
        QList<int> received;
        connection.On(QStringLiteral("Note"), [&](const Json& arguments) { received.append(arguments.size()); });
        OstrelTest::Run(connection.StartAsync());

        c.Send(hub);
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return reconnected; }, 20s));
        // One Reconnecting signal and two sockets, the first and its replacement, mean that the
        // first retry succeeded and the connection was lost only once.
        EXPECT_EQ(reconnecting.size(), 1);
        EXPECT_EQ(hub.Connections, 2);
        EXPECT_TRUE(received.isEmpty());

        // Just under the limit still arrives on the new connection.
        hub.Send(Invocation("[\"" + QByteArray(1000 * 1024, 'y') + "\"]"));
        // The call carries one string of 1,024,000 characters, hence a size of 1. Its arrival also
        // shows that nothing of the refused data was carried over into the new connection.
        EXPECT_TRUE(OstrelTest::WaitUntil([&] { return received.size() == 1; }, 10s));
        OstrelTest::Run(connection.DisposeAsync());
    }
}
