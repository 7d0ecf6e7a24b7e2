// The file link's loop, ladder, waits and events on fakes: scripted server
// calls, peers on the scripted library and a clock that moves when told.
#include "App/Ostrel.App.Core/Links/FileLink.h"
#include "App/Ostrel.App.Core/Links/LinkRetry.h"

#include "audio/FakeEndpoints.h"
#include "client/Http/HttpHandler.h"
#include "client/ServerFailures.h"
#include "contracts/Files/FileTransferProtocol.h"
#include "media/MediaErrors.h"
#include "shim/RtcShim.h"
#include "support/ManualClock.h"
#include "support/TestSupport.h"
#include "transport/Rtc.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <deque>
#include <mutex>
#include <system_error>

using namespace Ostrel;
using namespace Ostrel::App::Core::Links;
using namespace std::chrono_literals;
using Contracts::App::FileLinkAnswerResponse;
using Contracts::App::IceServersDto;
using Transport::FileLinkPeer;
using Transport::FileTransferEngine;
using Transport::VoiceLink;

namespace {

// What the next offer gets from the fake server.
enum class Reply { Answer, Refuse, Fail };

// The trace lines written while a test runs.
std::mutex g_traceMutex;
// Qt's message handler is a plain function without an object, so what it collects has to be
// global; g_traceMutex guards it because any thread may log.
QStringList g_trace;
QtMessageHandler g_previousHandler = nullptr;

void KeepTrace(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        // The lock ends before the previous handler is called: if that one logged in turn, it
        // would come back here and block on the same mutex.
        std::lock_guard lock(g_traceMutex);
        g_trace.append(message);
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

QStringList Trace()
{
    std::lock_guard lock(g_traceMutex);
    return g_trace;
}

// Drives a real FileLink through fake parts. A test queues server replies with Script, moves the
// clock with PassWait, brings a peer up with Connect and breaks it with FireState, then reads the
// offers and events recorded here. The link works on its own thread, so the records it shares with
// the test sit behind m_mutex.
class FileLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            // The trace outlives a fixture, so lines of the test before must go first.
            std::lock_guard lock(g_traceMutex);
            g_trace.clear();
        }
        g_previousHandler = qInstallMessageHandler(KeepTrace);
        Transport::Rtc::SetLibraryPath(QStringLiteral(OSTREL_RTC_SHIM_PATH));
        // Puts the scripted library back to its start, as the tests count its calls from zero.
        rtcShimReset();
        FileLinkParts parts;
        parts.Time = &m_clock;
        parts.GetIceServers = [this](QUuid id, CancellationToken) -> QCoro::Task<IceServersDto> {
            EXPECT_EQ(id, m_requestId);
            // Each call uses up one failure: with m_iceFailures at 5, five calls throw and the
            // sixth gets servers. A failure here comes before any peer exists, so it adds no entry
            // to m_offers.
            if (m_iceFailures > 0) {
                --m_iceFailures;
                throw Client::ServerUnavailableException(QStringLiteral("hors service"), std::nullopt, 503);
            }
            IceServersDto servers;
            // TearDown looks for the word "secret" from this address in the trace.
            servers.Urls = QStringList { QStringLiteral("turn:user:secret@198.18.0.1:3478") };
            co_return servers;
        };
        parts.StartFileLink = [this](QUuid, QString sdp, CancellationToken) -> QCoro::Task<FileLinkAnswerResponse> {
            Reply reply = Reply::Answer;
            {
                std::lock_guard lock(m_mutex);
                // An empty queue means Answer, so a test that scripts nothing has each of its
                // offers accepted.
                if (!m_replies.empty()) {
                    reply = m_replies.front();
                    m_replies.pop_front();
                }
            }
            // The 409 moves the link to the next media down, while the 400 below counts as a plain
            // failure and leaves the media as it was.
            if (reply == Reply::Refuse)
                throw Client::AppApiException(409, QStringLiteral("screen_unavailable"), std::nullopt, std::nullopt);
            if (reply == Reply::Fail)
                throw Client::AppApiException(400, QStringLiteral("validation_failed"), std::nullopt, std::nullopt);
            FileLinkAnswerResponse answer;
            answer.Sdp = QStringLiteral("v=0\r\n");
            co_return answer;
        };
        parts.CreatePeer = [this](const QStringList& servers, bool voice, bool camera) {
            // Counted before the throw, so a test can see an attempt that produced no peer.
            ++m_peerAttempts;
            if (m_peerFailure)
                std::rethrow_exception(m_peerFailure);
            auto peer = std::make_unique<FileLinkPeer>(servers, true, voice, camera);
            // Gathering is over at once: the offer goes without waiting.
            RtcShim::FireGathering(peer->PeerConnectionId(), RTC_GATHERING_COMPLETE);
            // Offers and peers are recorded together at creation, before the server has replied.
            // Offers() therefore says how many peers were made, not how many were answered.
            std::lock_guard lock(m_mutex);
            m_offers.push_back({ voice, camera });
            m_peers.push_back(peer->PeerConnectionId());
            return peer;
        };
        parts.CreateVoiceLink = [this](FileLinkPeer& peer) {
            VoiceLink::Devices devices;
            devices.AudioEndpoints = m_endpoints;
            devices.Clock = &m_clock;
            return std::make_unique<VoiceLink>(peer, devices);
        };
        m_link = std::make_unique<FileLink>(m_requestId, m_receipts, parts);
        // Direct connections run these handlers on the emitting thread; that is what makes the
        // thread noted in Log the link's own.
        QObject::connect(m_link.get(), &FileLink::Opened, m_link.get(),
            [this](QObject*, FileTransferEngine* engine) { Log(QStringLiteral("Opened"), engine); }, Qt::DirectConnection);
        QObject::connect(m_link.get(), &FileLink::Closed, m_link.get(),
            [this](QObject*, FileTransferEngine* engine) { Log(QStringLiteral("Closed"), engine); }, Qt::DirectConnection);
        QObject::connect(m_link.get(), &FileLink::VoiceOpened, m_link.get(),
            [this](QObject*, VoiceLink*) { Log(QStringLiteral("VoiceOpened")); }, Qt::DirectConnection);
        QObject::connect(m_link.get(), &FileLink::VoiceClosed, m_link.get(),
            [this](QObject*, VoiceLink*) { Log(QStringLiteral("VoiceClosed")); }, Qt::DirectConnection);
    }

    void TearDown() override
    {
        // Skipped when the test has reset the link itself. The link is disposed before the handler
        // is put back, so what it logs while ending is still checked below.
        if (m_link)
            OstrelTest::Run(m_link->DisposeAsync());
        qInstallMessageHandler(g_previousHandler);
        // The ICE addresses carry the relay's credentials; neither they nor the SDP are traced.
        for (const QString& line : Trace()) {
            EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("v=0"))) << line.toStdString();
        }
    }

    void Log(const QString& event, FileTransferEngine* engine = nullptr)
    {
        // The engine is kept on "Opened" alone, so after a reconnection m_engine points to the
        // newest one, and "Closed" leaves it as it was.
        std::lock_guard lock(m_mutex);
        m_events.append(event);
        if (engine && event == QLatin1String("Opened"))
            m_engine = engine;
        m_threads.push_back(QThread::currentThread());
    }
    QStringList Events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    size_t Offers() const
    {
        std::lock_guard lock(m_mutex);
        return m_offers.size();
    }
    int LatestPeer() const
    {
        std::lock_guard lock(m_mutex);
        return m_peers.empty() ? -1 : m_peers.back();
    }
    // The retry waits asked of the clock so far (the 20-s connect limits left out).
    std::vector<std::chrono::milliseconds> Waits() const
    {
        std::vector<std::chrono::milliseconds> waits;
        // Leaving out 20 s loses no retry wait, as those are 2, 5, 15 or 30 s.
        for (auto delay : m_clock.Delays())
            if (delay != 20s)
                waits.push_back(delay);
        return waits;
    }
    // Waits for the loop to ask for its n-th retry wait, then lets it pass.
    bool PassWait(size_t n)
    {
        if (!OstrelTest::WaitUntil([&] { return Waits().size() >= n; }))
            return false;
        m_clock.Advance(Waits()[n - 1]);
        return true;
    }
    void Script(std::initializer_list<Reply> replies)
    {
        std::lock_guard lock(m_mutex);
        // Adds to what is still queued, so a later call scripts the offers that follow.
        m_replies.insert(m_replies.end(), replies);
    }
    // Runs the peer up once the offer was answered.
    bool Connect(size_t offers)
    {
        // The offers argument is the total of peers so far, refused ones included, whereas
        // m_answered counts only those brought up. After four refusals Connect(5) waits for the
        // fifth peer but for the first remote description. Connecting a peer before its answer is
        // set would skip a step of the link.
        if (!OstrelTest::WaitUntil([&] { return Offers() >= offers && RtcShim::Calls("rtcSetRemoteDescription") >= static_cast<int>(m_answered + 1); }))
            return false;
        ++m_answered;
        RtcShim::FireState(LatestPeer(), RTC_CONNECTED);
        // Looks for "Opened" anywhere in the events, so a test that connects twice must clear them
        // in between or this returns at once.
        return OstrelTest::WaitUntil([&] { return Events().contains(QStringLiteral("Opened")); });
    }

    const QUuid m_requestId = QUuid::createUuid();
    std::shared_ptr<Transport::PartialReceipts> m_receipts = std::make_shared<Transport::PartialReceipts>();
    std::shared_ptr<AudioTests::FakeEndpoints> m_endpoints = std::make_shared<AudioTests::FakeEndpoints>();
    OstrelTest::ManualClock m_clock;
    std::unique_ptr<FileLink> m_link;
    mutable std::mutex m_mutex;
    std::deque<Reply> m_replies;
    std::vector<std::pair<bool, bool>> m_offers; // voice, camera
    std::vector<int> m_peers;
    QStringList m_events;
    std::vector<QThread*> m_threads;
    // Not owned; it is valid as long as the link keeps that engine.
    FileTransferEngine* m_engine = nullptr;
    int m_iceFailures = 0;
    std::exception_ptr m_peerFailure;
    // Atomic, because the link's thread raises it while the test reads it.
    std::atomic<int> m_peerAttempts { 0 };
    size_t m_answered = 0;
};

} // namespace

TEST_F(FileLinkTest, RefusalsLowerTheMediaThenCycleAndFallBackToWhatLastOpened)
{
    // The offers go voice and camera, voice, files only, then round to voice and camera again, and
    // the fifth, voice only, is answered.
    Script({ Reply::Refuse, Reply::Refuse, Reply::Refuse, Reply::Refuse, Reply::Answer });
    m_link->Start();
    m_link->Start(); // a second start does nothing
    for (size_t i = 1; i <= 4; ++i)
        ASSERT_TRUE(PassWait(i));
    ASSERT_TRUE(Connect(5));
    {
        std::lock_guard lock(m_mutex);
        const std::vector<std::pair<bool, bool>> expected {
            { true, true }, { true, false }, { false, false }, { true, true }, { true, false } };
        EXPECT_EQ(m_offers, expected);
    }
    // Open with voice only, dropped, then refused: voice only again, not lower.
    Script({ Reply::Refuse });
    // The fifth wait follows this drop. The sixth offer then takes the queued refusal, and after
    // the sixth wait the seventh goes out with voice again instead of files only.
    RtcShim::FireState(LatestPeer(), RTC_CLOSED);
    ASSERT_TRUE(PassWait(5));
    ASSERT_TRUE(PassWait(6));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Offers() >= 7; }));
    std::lock_guard lock(m_mutex);
    EXPECT_EQ(m_offers[5], std::make_pair(true, false));
    EXPECT_EQ(m_offers[6], std::make_pair(true, false));
    EXPECT_EQ(m_link->NextMedia(), FileLinkMedia::Voice);
}

TEST_F(FileLinkTest, FailuresInARowWaitLongerAndAnOpenedConnectionResetsTheWait)
{
    // All five attempts fail before a peer is made, which is why the connection after them is
    // Connect(1).
    m_iceFailures = 5;
    m_link->Start();
    for (size_t i = 1; i <= 5; ++i)
        ASSERT_TRUE(PassWait(i));
    ASSERT_TRUE(Connect(1));
    RtcShim::FireState(LatestPeer(), RTC_FAILED);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Waits().size() >= 6; }));
    // Five failures climb to 30 s and stay there; the connection that opened brings the next wait
    // back to 2 s.
    EXPECT_EQ(Waits(), (std::vector<std::chrono::milliseconds> { 2s, 5s, 15s, 30s, 30s, 2s }));
    EXPECT_EQ(Events(), (QStringList { "Opened", "VoiceOpened", "VoiceClosed", "Closed" }));
    // The events come on the link's thread, not on the caller's.
    std::lock_guard lock(m_mutex);
    for (QThread* thread : m_threads)
        EXPECT_NE(thread, QThread::currentThread());
}

TEST_F(FileLinkTest, DisposeDuringTheLongWaitReturnsPromptly)
{
    m_iceFailures = 100;
    m_link->Start();
    for (size_t i = 1; i <= 3; ++i)
        ASSERT_TRUE(PassWait(i));
    // The fourth wait is asked for but not passed, so the link sits in its 30 s when it is
    // disposed.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Waits().size() >= 4; }));
    ASSERT_EQ(Waits().back(), 30s);
    // Measures real time. The manual clock stands still here, so dispose must break the wait off
    // rather than sit it out.
    QElapsedTimer elapsed;
    elapsed.start();
    OstrelTest::Run(m_link->DisposeAsync());
    EXPECT_LT(elapsed.elapsed(), 2000);
    EXPECT_TRUE(Events().isEmpty());
}

TEST_F(FileLinkTest, DisposeWhileOpenEndsVoiceBeforeTheEngineAndClosesItWithTheLinkLost)
{
    m_link->Start();
    ASSERT_TRUE(Connect(1));
    // Connect returns on "Opened" already; without waiting for the voice event too, dispose could
    // come before it.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Events().size() == 2; }));
    EXPECT_EQ(Events(), (QStringList { "Opened", "VoiceOpened" }));

    // An offer of the agent's waits for a decision when the link goes.
    Transport::FileTransferPtr offered;
    QObject::connect(m_engine, &FileTransferEngine::Offered, m_engine,
        [&](FileTransferEngine*, Transport::FileTransferPtr transfer) {
            std::lock_guard lock(m_mutex);
            offered = transfer;
        },
        Qt::DirectConnection);
    Contracts::Files::FileControl offer;
    offer.Type = QStringLiteral("offer");
    offer.Id = QUuid::createUuid();
    offer.Name = QStringLiteral("a.txt");
    offer.Size = 3;
    // Hands the offer straight to the engine in the protocol's own form, as if the agent had sent
    // it.
    m_engine->OnMessage(Contracts::Files::FileTransferProtocol::Format(offer));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] {
        std::lock_guard lock(m_mutex);
        return offered != nullptr;
    }));

    OstrelTest::Run(m_link->DisposeAsync());
    EXPECT_EQ(Events(), (QStringList { "Opened", "VoiceOpened", "VoiceClosed", "Closed" }));
    // A transfer nobody had decided on must end as failed, with the link's reason, rather than
    // stay pending.
    EXPECT_EQ(offered->State(), Transport::FileTransferState::Failed);
    ASSERT_TRUE(offered->Error().has_value());
    EXPECT_EQ(offered->Error()->Code, QStringLiteral("file_link_lost"));
    EXPECT_EQ(offered->Error()->Text, QStringLiteral("La liaison des fichiers avec le poste du client est perdue."));
    // Destroys the link while the locals captured by the handler still exist, and spares TearDown
    // a second dispose.
    m_link.reset();
}

TEST_F(FileLinkTest, OnlyFailedOrClosedEndsAnOpenConnection)
{
    m_link->Start();
    // Goes on counting through both rounds, as Connect expects a total.
    size_t offers = 0;
    for (const rtcState end : { RTC_FAILED, RTC_CLOSED }) {
        SCOPED_TRACE(static_cast<int>(end));
        {
            std::lock_guard lock(m_mutex);
            // Without this the second round would find the first one's "Opened" and "Closed" and
            // wait for nothing.
            m_events.clear();
        }
        const size_t waits = Waits().size();
        ASSERT_TRUE(Connect(++offers));
        RtcShim::FireState(LatestPeer(), RTC_DISCONNECTED);
        RtcShim::FireState(LatestPeer(), RTC_CONNECTED);
        // The condition can't come true, so this simply gives the link 300 ms of real time to
        // react wrongly before the checks that nothing happened.
        OstrelTest::WaitUntil([] { return false; }, 300ms);
        EXPECT_FALSE(Events().contains(QStringLiteral("Closed")));
        EXPECT_EQ(Waits().size(), waits);
        RtcShim::FireState(LatestPeer(), end);
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Events().contains(QStringLiteral("Closed")); }));
        ASSERT_TRUE(PassWait(waits + 1));
        // It is 2 s in both rounds, since each connection had opened before it ended.
        EXPECT_EQ(Waits().back(), 2s);
    }
}

// The agent floods the engine with control frames: the engine ends itself,
// and the link drops that connection and opens a new one with a fresh engine.
TEST_F(FileLinkTest, AnEngineThatEndsOnAFloodEndsTheConnection)
{
    m_link->Start();
    ASSERT_TRUE(Connect(1));
    int files = -1;
    {
        std::lock_guard lock(RtcShim::Get().mutex);
        // Several channels may carry this label; the highest id is taken as the latest, and -1
        // means none was found.
        for (const auto& [id, label] : RtcShim::Get().labels)
            if (label == "files")
                files = std::max(files, id);
    }
    ASSERT_GE(files, 0);
    // One control frame past the cap on bytes in flight.
    QByteArray flood(FileTransferEngine::MaxBytesInFlight + 1, ' ');
    flood[0] = 1;
    RtcShim::FireMessage(files, flood.constData(), static_cast<int>(flood.size()));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Events().contains(QStringLiteral("Closed")); }));
    ASSERT_TRUE(PassWait(1));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Offers() >= 2; }));
    // Done by hand instead of through Connect, which would be content with the first "Opened"
    // still in the list; the count of 2 below is the real condition.
    ++m_answered;
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return RtcShim::Calls("rtcSetRemoteDescription") >= 2; }));
    RtcShim::FireState(LatestPeer(), RTC_CONNECTED);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Events().count(QStringLiteral("Opened")) == 2; }));
    EXPECT_EQ(Events().count(QStringLiteral("Closed")), 1);
    // Log replaced the pointer on the second "Opened", so this looks at the new engine.
    EXPECT_FALSE(m_engine->IsClosed()) << "the new connection's engine";
}

TEST_F(FileLinkTest, AConnectionThatNeverComesUpIsDroppedAfter20Seconds)
{
    m_link->Start();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return RtcShim::Calls("rtcSetRemoteDescription") >= 1; }));
    // The limit has to be running before the clock moves, otherwise the 19 s would pass before it
    // starts. Then 19 s leaves the connection alone and 1 s more reaches the limit.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !m_clock.Delays().empty(); }));
    EXPECT_EQ(m_clock.Delays().front(), 20s);
    m_clock.Advance(19s);
    OstrelTest::WaitUntil([] { return false; }, 200ms);
    EXPECT_TRUE(Waits().empty());
    m_clock.Advance(1s);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Waits().size() == 1; }));
    EXPECT_EQ(Waits().back(), 2s); // one failure
    EXPECT_TRUE(Events().isEmpty());
    EXPECT_GE(RtcShim::Calls("rtcDeletePeerConnection"), 1);
}

TEST_F(FileLinkTest, OtherRefusalsKeepTheMediaAndAreRetried)
{
    Script({ Reply::Fail, Reply::Answer });
    m_link->Start();
    ASSERT_TRUE(PassWait(1));
    ASSERT_TRUE(Connect(2));
    std::lock_guard lock(m_mutex);
    // After a 409 the second offer would be voice without camera; after a 400 it stays at both.
    EXPECT_EQ(m_offers[1], std::make_pair(true, true));
}

TEST_F(FileLinkTest, RefusalsAndFailuresAreTracedButRunningOutOfMemoryEndsTheLoop)
{
    Script({ Reply::Refuse, Reply::Fail });
    m_link->Start();
    ASSERT_TRUE(PassWait(1));
    ASSERT_TRUE(PassWait(2));
    m_peerFailure = std::make_exception_ptr(Ostrel::InvalidOperation(QStringLiteral("rtcCreatePeerConnection a échoué.")));
    ASSERT_TRUE(PassWait(3));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Waits().size() >= 4; }));
    const QStringList trace = Trace();
    // The first offer had voice and camera, so the line names Voice as the next one.
    EXPECT_TRUE(trace.contains(QStringLiteral("Liaison des fichiers refusée par l'agent ; prochaine offre : Voice.")))
        << trace.join('\n').toStdString();
    EXPECT_TRUE(trace.contains(
        QStringLiteral("Liaison des fichiers non établie : Unexpected server error (HTTP 400, validation_failed).")))
        << trace.join('\n').toStdString();
    EXPECT_TRUE(trace.contains(QStringLiteral("Liaison des fichiers non établie : rtcCreatePeerConnection a échoué.")))
        << trace.join('\n').toStdString();

    m_peerFailure = std::make_exception_ptr(std::bad_alloc());
    // Read before the clock moves, so the wait below sees the new attempt and not an earlier one.
    const int attempts = m_peerAttempts;
    m_clock.Advance(Waits().back());
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return m_peerAttempts > attempts; }));
    // The loop stops on this error instead of asking for another wait, and dispose hands it to the
    // caller.
    EXPECT_THROW(OstrelTest::Run(m_link->DisposeAsync()), std::bad_alloc);
    // Leaves TearDown no link to dispose, where the same error could surface again.
    m_link.reset();
}

TEST(LinkRetry, DelaysAndWhatIsRetried)
{
    // Attempts below 1 are held at the first delay and those above 4 at the last: -3 gives 2 s, 9
    // gives 30 s.
    const std::pair<int, std::chrono::milliseconds> delays[] = {
        { -3, 2s }, { 0, 2s }, { 1, 2s }, { 2, 5s }, { 3, 15s }, { 4, 30s }, { 9, 30s } };
    for (const auto& [attempt, delay] : delays)
        EXPECT_EQ(LinkRetry::Delay(attempt), delay) << attempt;

    // A kind derived from the refusal is not the refusal itself.
    class DerivedRefusal : public Client::AppApiException {
    public:
        DerivedRefusal()
            : AppApiException(409, std::nullopt, std::nullopt, std::nullopt)
        {
        }
    };
    // No error, a timeout, a 503 and a cancellation may be retried; a plain refusal, an outdated
    // client and an unsupported feature may not. FileLink itself offers again after a 409, as the
    // tests above show, so a false here doesn't by itself end its loop.
    const std::pair<std::exception_ptr, bool> cases[] = {
        { nullptr, true },
        { std::make_exception_ptr(Client::AppApiException(409, QStringLiteral("x"), std::nullopt, std::nullopt)), false },
        { std::make_exception_ptr(DerivedRefusal()), true },
        { std::make_exception_ptr(Client::ClientOutdatedException()), false },
        { std::make_exception_ptr(Media::NotSupportedError(QStringLiteral("non pris en charge"))), false },
        { std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::not_supported))), false },
        { std::make_exception_ptr(Client::Http::HttpTimeoutError()), true },
        { std::make_exception_ptr(Client::ServerUnavailableException(QStringLiteral("x"), std::nullopt, 503)), true },
        { std::make_exception_ptr(OperationCanceled()), true },
    };
    int index = 0;
    for (const auto& [error, retry] : cases)
        EXPECT_EQ(LinkRetry::ShouldRetry(error), retry) << index++;
}

TEST(FileLinkMedia, NamesAndTheLadder)
{
    // These names also end up in the trace, as in "prochaine offre : Voice.", so changing one
    // changes that line.
    EXPECT_EQ(FileLinkMediaName(FileLinkMedia::VoiceAndCamera), QStringLiteral("VoiceAndCamera"));
    EXPECT_EQ(FileLinkMediaName(FileLinkMedia::Voice), QStringLiteral("Voice"));
    EXPECT_EQ(FileLinkMediaName(FileLinkMedia::FilesOnly), QStringLiteral("FilesOnly"));
    EXPECT_EQ(NextLowerMedia(FileLinkMedia::VoiceAndCamera), FileLinkMedia::Voice);
    EXPECT_EQ(NextLowerMedia(FileLinkMedia::Voice), FileLinkMedia::FilesOnly);
    // The lowest step wraps to the top, which is what makes the fourth offer of the first test ask
    // for camera again.
    EXPECT_EQ(NextLowerMedia(FileLinkMedia::FilesOnly), FileLinkMedia::VoiceAndCamera);
}
