/*
 * Exercises the hub connection from negotiation to close, mostly against the development server
 * that the fixture starts and signs in to. Refused negotiation answers come from a scripted HTTP
 * handler instead, which also records the requests so that their number, host and headers can be
 * checked. The other tests start a connection with the fixture's token, then invoke methods,
 * receive calls or wait for signals. Pings, timeouts and incoming calls arrive asynchronously, so
 * those tests poll a condition with WaitUntil rather than read the result straight after starting.
 */
#include "HubFixture.h"

#include "client/Hub/HubConnection.h"
#include "common/Errors.h"
#include "support/TestSupport.h"


using namespace Ostrel::Client;
using namespace Ostrel::Client::Hub;
using namespace std::chrono_literals;

namespace {

// Answers every negotiation with one fixed body and keeps what it was sent.
class ScriptedHandler : public Http::IHttpHandler {
public:
    explicit ScriptedHandler(QByteArray body)
        : m_body(std::move(body))
    {
    }
    // The request is copied into the record before it is moved into the response; in the other
    // order the record would hold a moved-from request.
    QCoro::Task<Http::HttpResponse> SendAsync(Http::HttpRequest request, Ostrel::CancellationToken) override
    {
        Requests.push_back(request);
        Http::HttpResponse response;
        response.StatusCode = 200;
        response.Body = m_body;
        response.Request = std::move(request);
        co_return response;
    }
    std::vector<Http::HttpRequest> Requests;

private:
    QByteArray m_body;
};

class HubConnectionTest : public HubTests::HubFixture {
protected:
    // Connects with the fixture's token, which the provider holds as its own copy. No reconnect
    // policy is set, and tests change single fields before handing the options over.
    HubConnectionOptions Options()
    {
        HubConnectionOptions options;
        options.Url = ServerUrl(QStringLiteral("/hubs/technician"));
        options.AccessToken = [token = m_token]() -> QCoro::Task<std::optional<QString>> { co_return QString(token); };
        return options;
    }
};

// One negotiation answer and the number of requests it may cause. A null Answer marks the body
// that has to be built at run time, because it contains the server's port.
struct NegotiationCase {
    const char* Name;
    const char* Answer;
    int Requests;
};

} // namespace

TEST_F(HubConnectionTest, RefusesNegotiationAnswersThatCannotBeFollowed)
{
    // A different port on the same host already counts as another origin. The answers with a count
    // of 1 are refused at once, with no second request.
    const NegotiationCase cases[] = {
        { "another origin", R"({"url":"http://127.0.0.2:9/hubs/technician","accessToken":"other"})", 1 },
        { "another port", R"({"url":"http://127.0.0.1:1/hubs/technician"})", 1 },
        { "server error", R"({"error":"No hubs today."})", 1 },
        { "no WebSockets", R"({"negotiateVersion":1,"connectionToken":"t","availableTransports":[{"transport":"LongPolling","transferFormats":["Text"]}]})", 1 },
        { "no connection token", R"({"negotiateVersion":1,"availableTransports":[{"transport":"WebSockets","transferFormats":["Text"]}]})", 1 },
        { "same-origin redirect loop", nullptr, HubConnection::MaxRedirects },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The loop answers each negotiation with the same address on the server's own origin, so
        // following it never gets further. Only the redirect limit ends it, after exactly
        // MaxRedirects requests including the first.
        const QByteArray body = c.Answer ? QByteArray(c.Answer)
            : QByteArray(R"({"url":")") + ServerUrl(QStringLiteral("/hubs/other")).toEncoded() + R"("})";
        auto handler = std::make_shared<ScriptedHandler>(body);
        HubConnectionOptions options = Options();
        // The factory returns the same handler each time it is called, so all requests of one
        // start end up in one list.
        options.Handler = [handler] { return handler; };
        HubConnection connection(std::move(options));
        EXPECT_THROW(OstrelTest::Run(connection.StartAsync()), HubException);
        EXPECT_EQ(connection.State(), HubConnectionState::Disconnected);
        ASSERT_EQ(static_cast<int>(handler->Requests.size()), c.Requests);
        for (const auto& request : handler->Requests) {
            EXPECT_EQ(request.Url.host(), QStringLiteral("127.0.0.1")); // never the other origin
            // Inside a fixture test, Http is also the name of a member function. Before :: the
            // language looks only for namespaces, types and templates, so this still finds the
            // namespace.
            EXPECT_EQ(Http::FindHeader(request.Headers, "Authorization"), "Bearer " + m_token.toUtf8());
            EXPECT_FALSE(request.Url.toString().contains(m_token));
        }
    }
}

TEST_F(HubConnectionTest, TokenTravelsInHeadersOnly)
{
    HubConnection connection(Options());
    OstrelTest::Run(connection.StartAsync());
    EXPECT_EQ(connection.State(), HubConnectionState::Connected);
    // A start makes two requests: the negotiation, then the WebSocket upgrade. Both must carry the
    // token in the authorization header and keep it out of the query.
    const auto requests = HubRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["path"], "/hubs/technician/negotiate");
    EXPECT_EQ(requests[0]["query"], "negotiateVersion=1");
    EXPECT_TRUE(requests[1].value("websocket", false));
    for (const auto& request : requests) {
        EXPECT_EQ(request["headers"].value("authorization", std::string()), "Bearer " + m_token.toStdString());
        EXPECT_EQ(request["query"].get<std::string>().find(m_token.toStdString()), std::string::npos);
    }
    OstrelTest::Run(connection.DisposeAsync());
}

TEST_F(HubConnectionTest, CompletionsCarryResultsAndErrors)
{
    HubConnection connection(Options());
    OstrelTest::Run(connection.StartAsync());
    // Ping completes without a result, which the caller sees as a null JSON value.
    EXPECT_TRUE(OstrelTest::Run(connection.InvokeAsync(QStringLiteral("Ping"))).is_null());
    // The exception is caught by hand because its message is checked too. ADD_FAILURE covers the
    // case where nothing is thrown.
    try {
        OstrelTest::Run(connection.InvokeAsync(QStringLiteral("NoSuchMethod")));
        ADD_FAILURE() << "no error";
    } catch (const HubException& error) {
        EXPECT_NE(std::string(error.what()).find("Method does not exist"), std::string::npos);
    }
    // An error completion leaves the connection usable.
    EXPECT_TRUE(OstrelTest::Run(connection.InvokeAsync(QStringLiteral("Ping"))).is_null());
    OstrelTest::Run(connection.DisposeAsync());
}

TEST_F(HubConnectionTest, InvocationsArriveInOrderPastAFailingHandler)
{
    HubConnection connection(Options());
    std::vector<Json> received;
    connection.On(QStringLiteral("Note"), [&](const Json& arguments) { received.push_back(arguments); });
    connection.On(QStringLiteral("Broken"), [](const Json&) { throw std::runtime_error("subscriber failed"); });
    OstrelTest::Run(connection.StartAsync());
    // The two targets alternate, so from the second Note on, each one follows a call whose handler
    // threw. Five Notes in the order 0 to 4 show that the exception neither stops nor reorders
    // delivery.
    for (int i = 0; i < 5; ++i) {
        m_server->Hub().Send(m_account, QStringLiteral("Note"), DevServer::Json::array({ i }));
        m_server->Hub().Send(m_account, QStringLiteral("Broken"), DevServer::Json::array());
    }
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return received.size() == 5; }));
    // A handler receives the whole argument list, so call 3 arrives as [3] and not as 3.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(received[i], Json::array({ i }));
    EXPECT_EQ(connection.State(), HubConnectionState::Connected);
    OstrelTest::Run(connection.DisposeAsync());
}

TEST_F(HubConnectionTest, SendsKeepAlivePings)
{
    HubConnectionOptions options = Options();
    options.KeepAliveInterval = 50ms;
    HubConnection connection(std::move(options));
    int pings = 0;
    // The comparison adds 1 for a ping and 0 for other messages, such as the handshake.
    QObject::connect(&m_server->Hub(), &DevServer::TechnicianHub::MessageReceived, [&](const QUuid&, const QString& message) {
        pings += message == QStringLiteral("{\"type\":6}");
    });
    OstrelTest::Run(connection.StartAsync());
    // Waiting for two pings shows that they repeat; a single one could come from a timer that
    // fires once.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return pings >= 2; }, 2s));
    OstrelTest::Run(connection.DisposeAsync());
}

TEST_F(HubConnectionTest, SilentServerTimesOutAndClosesWithoutPolicy)
{
    HubConnectionOptions options = Options();
    options.ServerTimeout = 150ms; // the server pings only every 15 s
    HubConnection connection(std::move(options));
    QStringList closed;
    // Without a reconnect policy the timeout leads to Closed, whose text is kept for the check
    // below.
    QObject::connect(&connection, &HubConnection::Closed, [&](const QString& error) { closed.append(error); });
    OstrelTest::Run(connection.StartAsync());
    // Three seconds leave ample room for the 150 ms timeout, yet end well before the server's
    // first ping could hide the silence.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return closed.size() == 1; }, 3s));
    EXPECT_TRUE(closed[0].contains(QStringLiteral("timeout")));
    EXPECT_EQ(connection.State(), HubConnectionState::Disconnected);
    // The server must see the socket go as well. OpenConnections gives -1 when it cannot read the
    // list, so 0 means a list that is really empty.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return OpenConnections() == 0; }, 3s));
}

TEST_F(HubConnectionTest, RefusedHandshakeFailsTheStart)
{
    // A count of 1 refuses just the next handshake. The second start below uses the same
    // connection object, which shows that a failed start leaves it fit to start again.
    Http("POST", QStringLiteral("/_test/hub/refuse"), DevServer::Json { { "count", 1 } });
    HubConnection connection(Options());
    EXPECT_THROW(OstrelTest::Run(connection.StartAsync()), HubException);
    EXPECT_EQ(connection.State(), HubConnectionState::Disconnected);
    OstrelTest::Run(connection.StartAsync());
    EXPECT_EQ(connection.State(), HubConnectionState::Connected);
    OstrelTest::Run(connection.DisposeAsync());
}
