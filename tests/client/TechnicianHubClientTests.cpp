/*
 * Runs TechnicianHubClient against a development server to fix how it connects, retries, turns
 * pushed messages into Qt signals and shuts down. Clients from MakeClient log their connection
 * signals in m_events and ask m_delays for their waits, so a test can compare whole sequences of
 * events and delays. A typical test calls TryStartLoop, waits for a number of events, provokes a
 * drop or a stop, compares the lists and ends with DisposeAsync. Refusals have to be set up on the
 * server before the connection attempt they are meant for. The back-off tests at the top need no
 * server and check the delay arithmetic that the later sequences rest on.
 */
#include "HubFixture.h"

#include "client/ServerFailures.h"
#include "client/ServerHttp.h"
#include "client/TechnicianHubClient.h"
#include "common/Errors.h"
#include "support/TestSupport.h"

using namespace Ostrel;
using namespace Ostrel::Client;
using namespace Ostrel::Contracts::App;
using namespace std::chrono_literals;

namespace {

using Seconds = std::chrono::duration<double>;

double InSeconds(ReconnectBackoff::Duration delay)
{
    return std::chrono::duration_cast<Seconds>(delay).count();
}

// Converts the bytes that the contracts' ToJson writes into the JSON type the server's Send takes,
// so pushes carry the same form the client's records use.
DevServer::Json Wire(const QByteArray& json)
{
    return DevServer::Json::parse(json.toStdString());
}

class TechnicianHubClientTest : public HubTests::HubFixture {
protected:
    // The server's address comes from the base fixture, so its SetUp runs first. The endpoint is
    // optional because it can be built only then.
    void SetUp() override
    {
        HubFixture::SetUp();
        m_endpoint.emplace(ServerEndpoint::Parse(ServerUrl().toString()));
    }

    // Builds a client whose waits and jitter are under the test's control; a jitter of one half
    // makes the delays exact: 1 s, 1.5 s, 3 s. Its callbacks capture this fixture, so the client
    // must not outlive it.
    std::unique_ptr<TechnicianHubClient> MakeClient()
    {
        TechnicianHubClient::Timing timing;
        timing.Delay = [this](std::chrono::milliseconds delay, CancellationToken token) { return m_delays.Wait(delay, token); };
        timing.Jitter = [] { return 0.5; };
        auto client = std::make_unique<TechnicianHubClient>(*m_endpoint, ClientInfo(QStringLiteral("4.2.0"), QStringLiteral("TEST-PC")),
            [this](CancellationToken) -> QCoro::Task<QString> {
                ++m_tokenRequests;
                co_return QString(m_token); // QCoro moves from an lvalue it is given
            }, Hub::HandlerFactory {}, timing);
        QObject::connect(client.get(), &TechnicianHubClient::ConnectionChanged, [this](bool connected) {
            m_events.push_back(connected ? "up" : "down");
        });
        QObject::connect(client.get(), &TechnicianHubClient::Resynchronize, [this] { m_events.push_back("resync"); });
        return client;
    }

    // Waits for at least `count` events, for up to 5 s. Tests then compare the whole list, so
    // surplus events that have already arrived fail them too.
    bool WaitForEvents(size_t count) { return OstrelTest::WaitUntil([&] { return m_events.size() >= count; }, 5s); }
    // Counts WebSocket upgrade requests, including refused ones; negotiation requests lack the
    // flag and add nothing.
    int HandshakesSoFar()
    {
        int upgrades = 0;
        for (const auto& request : HubRequests())
            upgrades += request.value("websocket", false);
        return upgrades;
    }

    std::optional<ServerEndpoint> m_endpoint;
    HubTests::FakeDelays m_delays;
    // Connection signals in the order they were raised: "up", "down" and "resync".
    std::vector<std::string> m_events;
    int m_tokenRequests = 0;
};

} // namespace

TEST(ReconnectBackoffTest, Delays)
{
    struct Case {
        int Attempt;
        double Jitter;
        std::optional<double> Minimum;
        double Seconds;
    };
    const Case cases[] = {
        { 1, 0.0, {}, 1.0 },   // 0.5 s raised to 1 s
        { 0, 1.0, {}, 1.0 },
        { -7, 0.5, {}, 1.0 },
        { 2, 0.0, {}, 1.0 },
        { 2, 1.0, {}, 2.0 },
        { 3, 0.25, {}, 2.5 },
        { 6, 1.0, {}, 32.0 },
        { 7, 0.0, {}, 30.0 },
        { 11, 1.0, {}, 60.0 },
        { 500, 0.0, {}, 30.0 },
        { 500, 1.0, {}, 60.0 },
        { 4, -3.0, {}, 4.0 },  // jitter limited to 0..1
        { 4, 7.0, {}, 8.0 },
        { 4, std::nan(""), {}, 4.0 },
        { 3, 0.3, {}, 2.6 },   // fractions kept
        { 1, 0.0, 90.0, 90.0 },
        { 500, 1.0, 90.0, 90.0 },
        { 5, 1.0, 3.0, 16.0 }, // a shorter minimum changes nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "attempt " << c.Attempt << " jitter " << c.Jitter);
        std::optional<ReconnectBackoff::Duration> minimum;
        if (c.Minimum)
            minimum = std::chrono::duration_cast<ReconnectBackoff::Duration>(Seconds(*c.Minimum));
        EXPECT_NEAR(InSeconds(ReconnectBackoff::GetDelay(c.Attempt, minimum, c.Jitter)), c.Seconds, 1e-7);
    }
}

// The count of previous retries serves as the attempt number, except that 0 means no wait. With
// jitter 0.999, two retries give 2 * 0.9995 = 1.999 s. Neither an hour elapsed nor 100000 retries
// ends the retrying.
TEST(ReconnectBackoffTest, RetryPolicyIsImmediateFirstAndNeverGivesUp)
{
    const TechnicianHubClient::ForeverRetryPolicy policy([] { return 0.999; });
    const std::pair<int, std::chrono::milliseconds> cases[] = { { 0, 0ms }, { 1, 1000ms }, { 2, 1999ms }, { 3, 3998ms }, { 100000, 59970ms } };
    for (const auto& [previous, delay] : cases)
        EXPECT_EQ(policy.NextRetryDelay(Hub::RetryContext { previous, 1h, {} }), delay) << previous;
}

// An empty token source is refused in the constructor, so the mistake shows before any connection
// is tried.
TEST_F(TechnicianHubClientTest, RequiresATokenSource)
{
    try {
        TechnicianHubClient client(*m_endpoint, ClientInfo::Current(), AccessTokenSource {});
        ADD_FAILURE() << "no error";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.Parameter(), QStringLiteral("tokens"));
    }
}

TEST_F(TechnicianHubClientTest, ServerMethodsRaiseTheirEventsInArrivalOrder)
{
    auto client = MakeClient();
    std::vector<std::string> order;
    SupportRequestDto request { QUuid::createUuid(), QStringLiteral("123-456"), QStringLiteral("waiting") };
    ChatMessageDto chat { QUuid::createUuid(), request.Id, QStringLiteral("agent"), QStringLiteral("Maria"), QStringLiteral("Hello <b>") };
    DeviceDto device { QUuid::createUuid(), QStringLiteral("Front desk") };
    SupportTransferOfferDto transfer { request.Id, QStringLiteral("Camille") };
    // Invitations use the same record type as transfers, so only the method name decides which
    // signal is raised.
    SupportTransferOfferDto invitation { request.Id, QStringLiteral("Dana"), std::nullopt, true, 60 };
    SupportTransferAnswerDto answer { request.Id, QStringLiteral("declined"), QStringLiteral("Camille"), QStringLiteral("Busy") };
    QObject::connect(client.get(), &TechnicianHubClient::SupportRequestUpdated, client.get(), [&](const SupportRequestDto& r) {
        order.push_back("request");
        EXPECT_EQ(r, request);
    });
    QObject::connect(client.get(), &TechnicianHubClient::ChatMessageReceived, [&](const ChatMessageDto& m) {
        order.push_back("chat");
        EXPECT_EQ(m, chat);
    });
    QObject::connect(client.get(), &TechnicianHubClient::DeviceUpdated, [&](const DeviceDto& d) {
        order.push_back("device");
        EXPECT_EQ(d, device);
    });
    QObject::connect(client.get(), &TechnicianHubClient::DeviceTabsChanged, [&] { order.push_back("tabs"); });
    QObject::connect(client.get(), &TechnicianHubClient::DeviceAccessChanged, [&] { order.push_back("access"); });
    QObject::connect(client.get(), &TechnicianHubClient::TransferOffered, [&](const SupportTransferOfferDto& o) {
        order.push_back("transfer");
        EXPECT_EQ(o, transfer);
    });
    QObject::connect(client.get(), &TechnicianHubClient::InvitationOffered, [&](const SupportTransferOfferDto& o) {
        order.push_back("invitation");
        EXPECT_EQ(o, invitation);
    });
    QObject::connect(client.get(), &TechnicianHubClient::TransferWithdrawn, [&](const QUuid& id) {
        order.push_back("withdrawn");
        EXPECT_EQ(id, request.Id);
    });
    QObject::connect(client.get(), &TechnicianHubClient::TransferAnswered, [&](const SupportTransferAnswerDto& a) {
        order.push_back("answered");
        EXPECT_EQ(a, answer);
    });

    // Handlers are connected before the loop starts, and nothing is pushed until the connection is
    // up, so no message can be missed.
    client->TryStartLoop();
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_EQ(m_events, (std::vector<std::string> { "up", "resync" }));

    using DevServer::Json;
    // Twelve pushes, two of them malformed, leave ten signals. The last push is valid and follows
    // both malformed ones, so its arrival shows that they were passed over without stopping later
    // messages.
    const std::pair<const char*, Json> pushes[] = {
        { "SupportRequestUpdated", Json::array({ Wire(Contracts::Records::ToJson(request)) }) },
        { "ChatMessageReceived", Json::array({ Wire(Contracts::Records::ToJson(chat)) }) },
        { "SupportRequestUpdated", Json::array({ "not a record" }) }, // dropped
        { "DeviceUpdated", Json::array({ Wire(Contracts::Records::ToJson(device)) }) },
        { "DeviceTabsChanged", Json::array() },
        { "SupportTransferWithdrawn", Json::array({ "not a guid" }) },      // dropped
        { "DeviceAccessChanged", Json::array() },
        { "SupportTransferOffered", Json::array({ Wire(Contracts::Records::ToJson(transfer)) }) },
        { "SupportInvitationOffered", Json::array({ Wire(Contracts::Records::ToJson(invitation)) }) },
        { "SupportTransferWithdrawn", Json::array({ request.Id.toString(QUuid::WithoutBraces).toStdString() }) },
        { "SupportTransferAnswered", Json::array({ Wire(Contracts::Records::ToJson(answer)) }) },
        { "SupportRequestUpdated", Json::array({ Wire(Contracts::Records::ToJson(request)) }) },
    };
    // Send returns the number of connections reached; 1 confirms that the account has a single
    // connection.
    for (const auto& [method, arguments] : pushes)
        ASSERT_EQ(m_server->Hub().Send(m_account, QString::fromLatin1(method), arguments), 1) << method;
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return order.size() >= 10; }, 5s));
    EXPECT_EQ(order, (std::vector<std::string> { "request", "chat", "device", "tabs", "access", "transfer", "invitation", "withdrawn", "answered", "request" }));
    EXPECT_EQ(m_events.size(), 2u); // malformed payloads did not disturb the connection

    // The handlers refer to locals declared after the client, which are destroyed before it.
    // Disposing here ends the connection while they still exist.
    OstrelTest::Run(client->DisposeAsync());
}

TEST_F(TechnicianHubClientTest, AnnouncesItselfAndPingsAfterStart)
{
    std::vector<QString> messages;
    // Listens on the server's side and is connected before the client starts, so the very first
    // message is recorded too.
    QObject::connect(&m_server->Hub(), &DevServer::TechnicianHub::MessageReceived, [&](const QUuid&, const QString& m) { messages.push_back(m); });
    auto client = MakeClient();
    client->TryStartLoop();
    client->TryStartLoop(); // a loop already runs
    ASSERT_TRUE(WaitForEvents(2));
    const auto requests = HubRequests();
    ASSERT_EQ(requests.size(), 2u); // one negotiation, one upgrade: one loop
    for (const auto& request : requests) {
        EXPECT_EQ(request["headers"].value("x-ostrel-version", std::string()), "4.2.0");
        EXPECT_EQ(request["headers"].value("accept-language", std::string()), ServerHttp::DisplayLanguage().toStdString());
    }
    // Two messages have arrived by the time "resync" is seen, and the ping is the second. Its
    // invocationId marks it as a call that expects an answer.
    ASSERT_EQ(messages.size(), 2u);
    const auto ping = DevServer::Json::parse(messages[1].toStdString());
    EXPECT_EQ(ping["type"], 1);
    EXPECT_EQ(ping["target"], "Ping");
    EXPECT_TRUE(ping.contains("invocationId"));
    EXPECT_EQ(m_tokenRequests, 1);
    OstrelTest::Run(client->DisposeAsync());
}

// A drop raises "down" and "resync" at once, then "up" and "resync" when the connection is back.
// The single recorded delay of 0 ms is the immediate first retry, and the second token request
// shows that a token is fetched again for it.
TEST_F(TechnicianHubClientTest, DroppedConnectionReconnectsAtOnceAndResynchronizes)
{
    auto client = MakeClient();
    client->TryStartLoop();
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_EQ(m_server->Hub().Drop(m_account), 1);
    ASSERT_TRUE(WaitForEvents(6));
    EXPECT_EQ(m_events, (std::vector<std::string> { "up", "resync", "down", "resync", "up", "resync" }));
    EXPECT_EQ(m_delays.Requested, (std::vector<std::chrono::milliseconds> { 0ms }));
    EXPECT_EQ(client->Connection().State(), Hub::HubConnectionState::Connected);
    EXPECT_EQ(m_tokenRequests, 2);
    OstrelTest::Run(client->DisposeAsync());
}

TEST_F(TechnicianHubClientTest, ReconnectAttemptsBackOff)
{
    auto client = MakeClient();
    client->TryStartLoop();
    ASSERT_TRUE(WaitForEvents(2));
    // Set before the drop, because the first retry is immediate and would otherwise succeed. Three
    // refusals make the fourth attempt the one that connects.
    Http("POST", QStringLiteral("/_test/hub/refuse"), DevServer::Json { { "count", 3 } });
    m_server->Hub().Drop(m_account);
    ASSERT_TRUE(WaitForEvents(6));
    // The refused retries add no events here, unlike failed attempts of the first connection,
    // which each raise "resync".
    EXPECT_EQ(m_events, (std::vector<std::string> { "up", "resync", "down", "resync", "up", "resync" }));
    // Immediate, then 1 s, then 1.5 s and 3 s with the jitter fixed at one half.
    EXPECT_EQ(m_delays.Requested, (std::vector<std::chrono::milliseconds> { 0ms, 1000ms, 1500ms, 3000ms }));
    OstrelTest::Run(client->DisposeAsync());
}

TEST_F(TechnicianHubClientTest, RefusedAttemptsResynchronizeAndRetryWithBackOff)
{
    Http("POST", QStringLiteral("/_test/hub/refuse"), DevServer::Json { { "count", 3 } });
    auto client = MakeClient();
    client->TryStartLoop();
    // The waits add up to 1 + 1.5 + 3 = 5.5 s, more than the 5 s allowed here, so the test relies
    // on the substituted delay not taking real time.
    ASSERT_TRUE(WaitForEvents(5));
    // One resync a failed attempt, no "up" before the connection holds.
    EXPECT_EQ(m_events, (std::vector<std::string> { "resync", "resync", "resync", "up", "resync" }));
    // The connect loop has no immediate retry: its first wait is 1 s, where an established
    // connection that drops starts with 0 ms.
    EXPECT_EQ(m_delays.Requested, (std::vector<std::chrono::milliseconds> { 1000ms, 1500ms, 3000ms }));
    EXPECT_EQ(HandshakesSoFar(), 4);
    EXPECT_EQ(OpenConnections(), 1);
    EXPECT_EQ(m_tokenRequests, 4);
    OstrelTest::Run(client->DisposeAsync());
}

TEST_F(TechnicianHubClientTest, ClosedConnectionStartsTheLoopAgain)
{
    auto client = MakeClient();
    client->TryStartLoop();
    ASSERT_TRUE(WaitForEvents(2));
    // A stop from outside ends in the closed event, which starts a new loop.
    OstrelTest::Run(client->Connection().StopAsync());
    ASSERT_TRUE(WaitForEvents(6));
    EXPECT_EQ(m_events, (std::vector<std::string> { "up", "resync", "down", "resync", "up", "resync" }));
    EXPECT_EQ(client->Connection().State(), Hub::HubConnectionState::Connected);
    OstrelTest::Run(client->DisposeAsync());
}

// Failures that can be expected while signing in or reaching the server become a missing token, so
// the connection attempt goes ahead without one. Other exceptions, such as a logic_error, reach
// the caller.
TEST_F(TechnicianHubClientTest, MissingTokenLetsTheAttemptFailAtTheServer)
{
    struct Case {
        const char* Name;
        std::function<void()> Fail;
    };
    const Case cases[] = {
        { "session ended", [] { throw SessionEndedException(); } },
        { "server unavailable", [] { throw ServerUnavailableException(QStringLiteral("down"), std::nullopt, 503); } },
        { "client outdated", [] { throw ClientOutdatedException(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TechnicianHubClient client(*m_endpoint, ClientInfo::Current(), [&](CancellationToken) -> QCoro::Task<QString> {
            c.Fail();
            co_return QString();
        });
        EXPECT_EQ(OstrelTest::Run(client.GetAccessTokenAsync()), std::nullopt);
    }
    TechnicianHubClient other(*m_endpoint, ClientInfo::Current(), [](CancellationToken) -> QCoro::Task<QString> {
        throw std::logic_error("broken");
        // Never reached, but its presence makes the lambda a coroutine: the exception is then
        // stored in the task and thrown when the task is awaited, not by the call itself.
        co_return QString();
    });
    EXPECT_THROW(OstrelTest::Run(other.GetAccessTokenAsync()), std::logic_error);
}

TEST_F(TechnicianHubClientTest, DisposalDuringReconnectStopsEverythingQuietly)
{
    auto client = MakeClient();
    m_delays.BlockAbove = 0ms; // the first retry is immediate, the second waits until cancelled
    client->TryStartLoop();
    ASSERT_TRUE(WaitForEvents(2));
    Http("POST", QStringLiteral("/_test/hub/refuse"), DevServer::Json { { "count", 100 } });
    m_server->Hub().Drop(m_account);
    // Two requested delays mean that the immediate retry has been refused and the client now sits
    // in the blocked 1 s wait, so the disposal has to cancel it.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return m_delays.Requested.size() == 2; }, 5s));
    EXPECT_EQ(client->Connection().State(), Hub::HubConnectionState::Reconnecting);
    const auto before = m_events;
    OstrelTest::Run(client->DisposeAsync());
    EXPECT_EQ(m_events, before); // not even the closed event of the disposal
    EXPECT_EQ(client->Connection().State(), Hub::HubConnectionState::Disconnected);
    // Starting after disposal must do nothing. The condition below is never true, so the wait
    // lasts its full 200 ms and gives a stray attempt time to show up as a new handshake.
    client->TryStartLoop();
    const int handshakes = HandshakesSoFar();
    OstrelTest::WaitUntil([] { return false; }, 200ms);
    EXPECT_EQ(HandshakesSoFar(), handshakes);
    EXPECT_EQ(OpenConnections(), 0);
    EXPECT_EQ(m_events, before);
}

// Here the client has never been connected, so its first wait, 1 s, is already blocked. The one
// "resync" comes from the refused attempt; with no "up" before it, disposal has no "down" to
// report.
TEST_F(TechnicianHubClientTest, DisposalDuringTheConnectLoopEndsItsWait)
{
    Http("POST", QStringLiteral("/_test/hub/refuse"), DevServer::Json { { "count", 100 } });
    m_delays.BlockAbove = 0ms;
    auto client = MakeClient();
    client->TryStartLoop();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return m_delays.Requested.size() == 1; }, 5s));
    OstrelTest::Run(client->DisposeAsync());
    EXPECT_EQ(m_events, (std::vector<std::string> { "resync" }));
    client->TryStartLoop();
    OstrelTest::WaitUntil([] { return false; }, 100ms);
    // Still one delay: neither the cancelled loop nor the call after disposal went on to another
    // attempt that failed and waited.
    EXPECT_EQ(m_delays.Requested.size(), 1u);
}
