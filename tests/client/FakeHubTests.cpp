/*
 * Runs the console's hub client, and the connection beneath it, against a small hub on this
 * machine that speaks the SignalR JSON protocol over a real WebSocket. Negotiation is answered in
 * memory by NegotiateHandler, after which the client opens its socket to PingRefusingHub. The hub
 * notes in Log what it saw, the tests collect the client's signals in events, and waits between
 * attempts go through FakeDelays. The hub lives in the test's thread and answers only while the
 * event loop runs.
 */
#include "HubFixture.h"

#include "client/TechnicianHubClient.h"
#include "support/TestSupport.h"

#include <QWebSocket>
#include <QWebSocketServer>

using namespace Ostrel;
using namespace Ostrel::Client;
using namespace std::chrono_literals;

namespace {

// Negotiates every attempt at once, for the hub below.
class NegotiateHandler : public Http::IHttpHandler {
public:
    QCoro::Task<Http::HttpResponse> SendAsync(Http::HttpRequest request, CancellationToken) override
    {
        Http::HttpResponse response;
        response.StatusCode = 200;
        // WebSockets is the one transport on offer, so the client goes straight on to open a
        // socket to the hub.
        response.Body = R"({"negotiateVersion":1,"connectionId":"c","connectionToken":"t",)"
                        R"("availableTransports":[{"transport":"WebSockets","transferFormats":["Text","Binary"]}]})";
        response.Request = std::move(request);
        co_return response;
    }
};

// A hub that accepts the handshake and refuses the first "Ping" invocations;
// with a close message set, it answers "Ping" with that.
class PingRefusingHub {
public:
    explicit PingRefusingHub(int refusals, std::optional<Hub::Json> close = std::nullopt)
        : m_refusals(refusals)
        , m_close(std::move(close))
    {
        // Port 0 lets the system choose a free one; the tests read it back through Port to build
        // their addresses.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] {
            while (QWebSocket* socket = m_server.nextPendingConnection()) {
                Log.push_back("open");
                // The socket is also the context object, so this handler disappears together with
                // it.
                QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, socket](const QString& text) { OnText(socket, text); });
                QObject::connect(socket, &QWebSocket::disconnected, socket, [this, socket] {
                    Log.push_back("closed");
                    // The socket is still emitting its signal here, so it may be deleted only once
                    // control is back in the event loop.
                    socket->deleteLater();
                });
            }
        });
    }
    quint16 Port() const { return m_server.serverPort(); }
    // Declared before m_server and so destroyed after it: a socket that closes while the server is
    // torn down can still write here.
    std::vector<std::string> Log;

private:
    void OnText(QWebSocket* socket, const QString& text)
    {
        // Records end with the character 0x1e and one frame may hold several, so the text is split
        // and the empty rest after the last separator skipped.
        for (const QString& record : text.split(QChar(0x1e), Qt::SkipEmptyParts)) {
            const auto message = Hub::Json::parse(record.toStdString());
            // Only the handshake request has no type; an empty object accepts it.
            if (!message.contains("type")) {
                socket->sendTextMessage(QStringLiteral("{}\x1e"));
                continue;
            }
            // Type 1 is an invocation. Anything else, keep-alives included, is left unanswered.
            if (message["type"] != 1 || message.value("target", std::string()) != "Ping")
                continue;
            // The close message takes the place of the completion, so the caller's pending Ping
            // never gets an answer of its own.
            if (m_close) {
                socket->sendTextMessage(QString::fromStdString(m_close->dump()) + QChar(0x1e));
                continue;
            }
            // A completion has to repeat the invocation id, by which the client finds the call
            // that is waiting.
            Hub::Json completion { { "type", 3 }, { "invocationId", message["invocationId"] } };
            if (m_refusals > 0) {
                --m_refusals;
                completion["error"] = "Ping refused.";
                Log.push_back("refused");
            } else {
                completion["result"] = nullptr;
                Log.push_back("pong");
            }
            socket->sendTextMessage(QString::fromStdString(completion.dump()) + QChar(0x1e));
        }
    }

    QWebSocketServer m_server { QStringLiteral("hub"), QWebSocketServer::NonSecureMode };
    // Counts down over all connections together: with 2, the first two attempts are refused and
    // the third gets its pong.
    int m_refusals;
    std::optional<Hub::Json> m_close;
};

std::shared_ptr<Http::IHttpHandler> Negotiator()
{
    return std::make_shared<NegotiateHandler>();
}

} // namespace

TEST(FakeHubTest, RefusedPingStopsTheAttemptAndRetriesWithoutAnnouncingIt)
{
    PingRefusingHub hub(2);
    HubTests::FakeDelays delays;
    TechnicianHubClient::Timing timing;
    timing.Delay = [&](std::chrono::milliseconds delay, CancellationToken token) { return delays.Wait(delay, token); };
    // Without jitter the requested delays are exact and can be compared below.
    timing.Jitter = [] { return 0.0; };
    TechnicianHubClient client(ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:%1").arg(hub.Port())),
        ClientInfo(QStringLiteral("4.2.0"), QStringLiteral("TEST-PC")),
        [](CancellationToken) -> QCoro::Task<QString> { co_return QStringLiteral("token"); },
        Negotiator, timing);
    std::vector<std::string> events;
    QObject::connect(&client, &TechnicianHubClient::ConnectionChanged, [&](bool up) { events.push_back(up ? "up" : "down"); });
    QObject::connect(&client, &TechnicianHubClient::Resynchronize, [&] { events.push_back("resync"); });

    client.TryStartLoop();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return events.size() >= 4; }, 5s));
    // Up appears once, after a ping has been answered, and no down is reported for the refused
    // attempts, because they had never been announced as up.
    EXPECT_EQ(events, (std::vector<std::string> { "resync", "resync", "up", "resync" }));
    // Both refused connections were closed by the console; the third stays.
    const auto count = [&](const char* what) { return std::count(hub.Log.begin(), hub.Log.end(), what); };
    // The hub may see a close later than the client reports its events, so the counts are read
    // only after both closes have arrived.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return count("closed") == 2; }, 5s));
    EXPECT_EQ(count("open"), 3);
    EXPECT_EQ(count("refused"), 2);
    EXPECT_EQ(count("pong"), 1);
    // One wait of a second for each refused attempt; the second refusal does not lengthen it.
    EXPECT_EQ(delays.Requested, (std::vector<std::chrono::milliseconds> { 1000ms, 1000ms }));
    EXPECT_EQ(client.Connection().State(), Hub::HubConnectionState::Connected);
    // Disposed of while the hub and the delays, which its callbacks refer to, still exist.
    OstrelTest::Run(client.DisposeAsync());
}

TEST(FakeHubTest, CloseMessageEndsOrReconnectsAsTheServerAllows)
{
    struct Case {
        bool AllowReconnect;
        std::vector<std::string> Events;
    };
    // The server's permission decides between ending and reconnecting; its error text is passed on
    // in both cases.
    const Case cases[] = {
        { false, { "closed: Going away." } },
        { true, { "reconnecting: Going away." } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.AllowReconnect);
        PingRefusingHub hub(0, Hub::Json { { "type", 7 }, { "error", "Going away." }, { "allowReconnect", c.AllowReconnect } });
        HubTests::FakeDelays delays;
        delays.BlockAbove = -1ms; // a reconnect waits until stopped
        Hub::HubConnectionOptions options;
        options.Url = QUrl(QStringLiteral("http://127.0.0.1:%1/hubs/technician").arg(hub.Port()));
        options.Handler = Negotiator;
        // This policy always offers an immediate retry, so whether a reconnect begins depends on
        // allowReconnect alone.
        options.Reconnect = [](const Hub::RetryContext&) { return std::optional(0ms); };
        options.Delay = [&](std::chrono::milliseconds delay, CancellationToken token) { return delays.Wait(delay, token); };
        Hub::HubConnection connection(std::move(options));
        std::vector<std::string> events;
        QObject::connect(&connection, &Hub::HubConnection::Closed, [&](const QString& e) { events.push_back("closed: " + e.toStdString()); });
        QObject::connect(&connection, &Hub::HubConnection::Reconnecting, [&](const QString& e) { events.push_back("reconnecting: " + e.toStdString()); });
        OstrelTest::Run(connection.StartAsync());
        // The connection is lost with the call still open, so the call fails even when a reconnect
        // is allowed.
        EXPECT_THROW(OstrelTest::Run(connection.InvokeAsync(QStringLiteral("Ping"))), Hub::HubException);
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !events.empty(); }, 5s));
        // Compared before disposing, so that nothing reported during disposal gets into the list.
        EXPECT_EQ(events, c.Events);
        // Also has to end the reconnect that is still waiting in the second case; both cases
        // finish disconnected.
        OstrelTest::Run(connection.DisposeAsync());
        EXPECT_EQ(connection.State(), Hub::HubConnectionState::Disconnected);
    }
}
