// Start-up and disposal of a screen viewer against the development server.
#include "ViewerFixture.h"

#include "client/TraceCapture.h"

#include "client/ServerFailures.h"
#include "common/Errors.h"
#include "transport/Files/FileTransferEngine.h"

using namespace ViewerTest;
using namespace std::chrono_literals;

namespace {

// Lists the offers as the server holds them, so that a test can compare the session id known to
// the viewer with the server's. A body that is not JSON makes the parser throw.
DevServer::Json Offers(DevServer::Server& server, Client::Http::HttpClient& plain)
{
    (void)server;
    auto answer = OstrelTest::Run(plain.SendAsync("GET", "/_test/offers", {}, {}));
    return DevServer::Json::parse(answer.Body.toStdString());
}

// Gives the text of the exception, or a fixed marker when none came, so a call that succeeds
// unexpectedly shows up as a difference in text. Exceptions not derived from std::exception pass
// through.
QString MessageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST_F(ViewerFixture, ANullApiIsAnArgumentError)
{
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { ScreenViewer viewer(nullptr, requestId); }), QStringLiteral("api"));
}

// Follows one viewer through its whole life. The relays are set on the server before the start,
// because the peer gets them at its creation. Neither peer nor session id exists before
// StartAsync; afterwards the server's one offer carries the same session id as the viewer.
TEST_F(ViewerFixture, StartFetchesRelaysOffersThroughTheServerAndAppliesTheAnswer)
{
    const QStringList ice { QStringLiteral("stun:127.0.0.1:3478"),
                            QStringLiteral("turn:127.0.0.1:3478?transport=udp") };
    DevServer::Json iceSpec;
    iceSpec["urls"] = { ice[0].toStdString(), ice[1].toStdString() };
    auto set = OstrelTest::Run(plain->SendAsync("POST", "/_test/ice-servers", {}, QByteArray::fromStdString(iceSpec.dump())));
    ASSERT_EQ(set.StatusCode, 200) << set.Body.toStdString();

    AttachAgent();
    auto viewer = MakeViewer();
    EXPECT_EQ(viewer->Peer(), nullptr);
    EXPECT_FALSE(viewer->SessionId());
    OstrelTest::Run(viewer->StartAsync());

    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(viewer->Peer(), peer);
    EXPECT_EQ(peer->IceServers, std::optional<QStringList>(ice));
    EXPECT_EQ(peer->subscriptions.load(), 1);
    ASSERT_NE(viewer->Files(), nullptr);
    EXPECT_FALSE(viewer->Files()->IsClosed());
    EXPECT_EQ(agent->offerSdp, QStringLiteral("v=0\r\no=fake-offer\r\n"));
    EXPECT_EQ(peer->answer, std::optional<QString>(QStringLiteral("v=0\r\no=fake-answer\r\n")));
    const DevServer::Json offers = Offers(server, *plain);
    ASSERT_EQ(offers.size(), 1u);
    ASSERT_TRUE(viewer->SessionId());
    EXPECT_EQ(viewer->SessionId()->toString(QUuid::WithoutBraces).toStdString(),
              offers[0]["sessionId"].get<std::string>());
    EXPECT_FALSE(viewer->IsRecording());

    // A started viewer is never started again.
    EXPECT_EQ(MessageOf([&] { OstrelTest::Run(viewer->StartAsync()); }), QStringLiteral("Affichage déjà démarré."));

    const QUuid session = *viewer->SessionId();
    Dispose(*viewer);
    EXPECT_TRUE(peer->disposed);
    EXPECT_TRUE(viewer->Files()->IsClosed());
    // The stop reaches the agent over its own socket, so it may arrive after disposal has
    // returned.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !agent->stops.isEmpty(); }));
    EXPECT_EQ(agent->stops, QStringList { session.toString(QUuid::WithoutBraces) });
    EXPECT_THROW(OstrelTest::Run(viewer->StartAsync()), InvalidOperation);
}

TEST_F(ViewerFixture, AnAnswerThatAsksForRecordingStartsTheRecorder)
{
    // Set before the start, since the viewer learns of the recording from the answer.
    server.Update(requestId, DevServer::Json { { "record", true } }, false);
    auto viewer = StartedViewer();
    EXPECT_TRUE(viewer->IsRecording());
    Dispose(*viewer);
    EXPECT_FALSE(viewer->IsRecording());
}

// Each case attaches a fresh agent, changes it through arrange and expects status 409 with the
// code given. A failed start leaves the peer in place but no session id, so disposal has no
// session to delete on the server and the agent gets no stop.
TEST_F(ViewerFixture, ARefusalOrAGoneAgentFailsTheStartAndNothingIsDeleted)
{
    struct Case {
        const char* name;
        std::function<void(ViewerFixture&)> arrange;
        int status;
        const char* code;
    };
    const Case cases[] = {
        { "refused", [](ViewerFixture& f) { f.agent->mode = FakeAgent::Mode::Refuse; }, 409, "screen_unavailable" },
        { "no agent", [](ViewerFixture& f) { f.agent.reset(); }, 409, "agent_offline" },
        { "agent gone during the offer",
          [](ViewerFixture& f) {
              f.agent->mode = FakeAgent::Mode::Silent;
              // FakeAgent's own handler was connected first and Qt calls slots in the order of
              // connection, so the offer is already counted here. Checking the count keeps an
              // earlier message from closing the socket. With the socket as context the connection
              // ends with the agent.
              QObject::connect(&f.agent->socket, &QWebSocket::textMessageReceived, &f.agent->socket,
                               [&f] { if (f.agent->offers > 0) f.agent->socket.close(); });
          },
          409, "agent_offline" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AttachAgent();
        c.arrange(*this);
        auto viewer = MakeViewer();
        try {
            OstrelTest::Run(viewer->StartAsync());
            ADD_FAILURE() << "started";
        } catch (const Client::AppApiException& error) {
            EXPECT_EQ(error.StatusCode(), c.status);
            EXPECT_EQ(error.ErrorCode(), std::optional<QString>(QString::fromLatin1(c.code)));
        }
        // Nothing is rolled back before disposal, and a retry needs a new viewer.
        EXPECT_NE(viewer->Peer(), nullptr);
        EXPECT_FALSE(viewer->SessionId());
        EXPECT_EQ(MessageOf([&] { OstrelTest::Run(viewer->StartAsync()); }),
                  QStringLiteral("Affichage déjà démarré."));
        Dispose(*viewer);
        EXPECT_TRUE(peer->disposed);
        if (agent) {
            // Gives a stop that was sent after all the chance to arrive before the check.
            QCoreApplication::processEvents();
            EXPECT_TRUE(agent->stops.isEmpty());
        }
        agent.reset();
    }
}

TEST_F(ViewerFixture, DisposalDuringTheOfferCancelsTheStartQuietly)
{
    AttachAgent();
    agent->mode = FakeAgent::Mode::Silent;
    auto viewer = MakeViewer();
    // Three states: empty while the start is running, a null pointer when it ended without error,
    // otherwise the exception it threw.
    std::optional<std::exception_ptr> startOutcome;
    // The pointers are passed as parameters because those are copied into the coroutine frame;
    // captures would belong to the temporary lambda and be gone after this statement, while the
    // coroutine is still suspended.
    auto start = [](ScreenViewer* v, std::optional<std::exception_ptr>* out) -> QCoro::Task<void> {
        try {
            co_await v->StartAsync();
            *out = nullptr;
        } catch (...) {
            *out = std::current_exception();
        }
    }(viewer.get(), &startOutcome);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return agent->offers == 1; }));

    Dispose(*viewer);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return startOutcome.has_value(); }));
    ASSERT_TRUE(*startOutcome);
    EXPECT_THROW(std::rethrow_exception(*startOutcome), OperationCanceled);
    EXPECT_TRUE(peer->disposed);
    EXPECT_TRUE(peer->offerToken.IsCancellationRequested());
    EXPECT_FALSE(viewer->SessionId());
}

TEST_F(ViewerFixture, DisposalBeforeAnyStartAndTwiceDoesItsWorkOnce)
{
    auto unstarted = MakeViewer();
    Dispose(*unstarted);
    Dispose(*unstarted);
    EXPECT_EQ(peer, nullptr);

    auto viewer = StartedViewer();
    // The task runs up to its first suspension before it is returned, so the second call meets a
    // disposal already under way.
    auto first = viewer->DisposeAsync();
    // The second call returns at once while the first still waits for the server.
    OstrelTest::Run(viewer->DisposeAsync());
    OstrelTest::Run(std::move(first));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !agent->stops.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(agent->stops.size(), 1);
}

TEST_F(ViewerFixture, AFailedDeleteIsOnlyTraced)
{
    auto viewer = StartedViewer();
    const QString path = QStringLiteral("/api/app/v1/support-requests/%1/screen/%2")
                             .arg(requestId.toString(QUuid::WithoutBraces),
                                  viewer->SessionId()->toString(QUuid::WithoutBraces));
    // The path holds the session id, so the rule can be set only after the start.
    Failure(DevServer::Json { { "method", "DELETE" }, { "path", path.toStdString() }, { "status", 500 }, { "count", 5 } });
    TraceCapture trace;
    Dispose(*viewer);
    const QStringList lines = trace.Lines();
    // Only the fixed beginning is compared; the rest of the line is left open.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Fin de l'affichage non transmise : "));
    })) << lines.join('\n').toStdString();
    EXPECT_TRUE(peer->disposed);
}

namespace {

// A clock whose time-outs are remembered and, when asked, over at once.
class ExpiringClock : public TimeSource {
public:
    // Measures no time: the delay is noted, and the token either stays open or is cancelled
    // already. The source is kept as well, so that it lives as long as the clock.
    CancellationToken CancelAfter(std::chrono::milliseconds delay) const override
    {
        std::lock_guard lock(mutex);
        asked.push_back(delay);
        auto source = std::make_shared<CancellationTokenSource>();
        if (expireAtOnce)
            source->Cancel();
        sources.push_back(source);
        return source->Token();
    }

    mutable std::mutex mutex;
    mutable std::vector<std::chrono::milliseconds> asked;
    mutable std::vector<std::shared_ptr<CancellationTokenSource>> sources;
    bool expireAtOnce = false;
};

} // namespace

TEST_F(ViewerFixture, TheDeleteHasItsOwnThreeSecondLimitAndItsEndIsOnlyTraced)
{
    AttachAgent();
    // Declared before the viewer, which holds a pointer to it, and so destroyed after it.
    ExpiringClock clock;
    ScreenViewerParts parts;
    parts.CreatePeer = [this](const std::optional<QStringList>& ice) -> std::unique_ptr<Transport::IScreenPeer> {
        auto made = std::make_unique<FakePeer>(ice);
        peer = made.get();
        return made;
    };
    parts.Time = &clock;
    ScreenViewer viewer(&*api, requestId, std::move(parts));
    OstrelTest::Run(viewer.StartAsync());
    ASSERT_TRUE(viewer.SessionId());

    // Switched on only now, so that just the limits asked for during disposal are over at once.
    clock.expireAtOnce = true;
    TraceCapture trace;
    Dispose(viewer);
    {
        std::lock_guard lock(clock.mutex);
        // The whole list is compared: the start must have asked for no limit and disposal for
        // exactly one, of 3000 ms.
        EXPECT_EQ(clock.asked, std::vector<std::chrono::milliseconds> { std::chrono::milliseconds(3000) });
    }
    const QStringList lines = trace.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Fin de l'affichage non transmise : "));
    })) << lines.join('\n').toStdString();
    EXPECT_TRUE(peer->disposed);
}
