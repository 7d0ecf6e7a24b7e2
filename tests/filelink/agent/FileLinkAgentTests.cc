// The file link against the test agent through the development server in
// this process, in the veth namespace of tests/transport/veth.sh.
#include "DevServer.h"

#include "App/Ostrel.App.Core/Links/FileLink.h"
#include "audio/FakeEndpoints.h"
#include "client/Api/ApiClient.h"
#include "client/Auth/TokenManager.h"
#include "client/SignIn.h"
#include "client/ServerEndpoint.h"
#include "support/Turn.h"
#include "support/TestSupport.h"
#include "testagent/AgentHarness.h"
#include "support/FileHash.h"
#include "transport/Rtc.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>

using namespace Ostrel;
using namespace Ostrel::Client;
using namespace Ostrel::App::Core::Auth;
using namespace Ostrel::App::Core::Links;
using namespace std::chrono_literals;
using Transport::FileLinkPeer;
using Transport::FileTransferEngine;
using Transport::FileTransferState;
using Transport::VoiceLink;

namespace {

// The account, the request's technician and the sign-in share this address, so the signed-in user
// is the one the request names.
const QString Email = QStringLiteral("tech@ostrel.test");

using OstrelTest::FileHash;

// What the link raised, from its thread.
struct Events {
    // Guards every field below: the link's handlers write them while the test body polls. It is
    // mutable so that the const readers can lock it.
    mutable std::mutex mutex;
    QStringList names;
    FileTransferEngine* engine = nullptr; // between Opened and Closed
    int opened = 0;
    bool camera = false;   // the last voice link had a camera call
    bool relayed = false;  // the last opened peer ran through a relay
    // Each event overwrites its own time. After a reconnect, openedAt less closedAt is therefore
    // the length of the gap between the two links.
    std::chrono::steady_clock::time_point closedAt, openedAt;

    QStringList Names() const
    {
        std::lock_guard lock(mutex);
        return names;
    }
    int Opened() const
    {
        std::lock_guard lock(mutex);
        return opened;
    }
    // The lock covers only the reading of the pointer, not the engine's life. A pointer taken here
    // belongs to the link that was open then, so take a new one after each reopening.
    FileTransferEngine* Engine() const
    {
        std::lock_guard lock(mutex);
        return engine;
    }
};

// Each test gets its own server, account and request. A test then calls StartAgent, StartLink and
// WaitOpened in that order, and reads what the link raised from m_events.
class FileLinkAgent : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also skips the test body, but TearDown still runs, with no link or agent
        // created.
        if (qEnvironmentVariable("OSTREL_TEST_NETNS") != QStringLiteral("veth"))
            GTEST_SKIP() << "needs the network namespace of veth.sh";
        Transport::Rtc::SetLibraryPath(QStringLiteral(OSTREL_DATACHANNEL_PATH));
        ASSERT_NE(m_server.Listen(), 0);
        m_server.AddAccount(DevServer::Json { { "email", Email.toStdString() }, { "password", "password" } });
        // The code given here is the one StartAgent passes to the agent, which ties the agent to
        // this request. The id goes to the FileLink.
        m_requestId = QUuid::fromString(QString::fromStdString(
            m_server.AddRequest(DevServer::Json { { "technician", Email.toStdString() }, { "code", "24682468" } })["id"]
                .get<std::string>()));
        // A fatal failure inside a helper only leaves that helper. The wrapper stops SetUp as
        // well, before a test can dereference an empty m_api in StartLink.
        ASSERT_NO_FATAL_FAILURE(ClientTest::SignIn(m_server.Port(), Email, m_endpoint, m_plain, m_tokens, m_api));
        ASSERT_TRUE(m_folder.isValid());
    }

    void TearDown() override
    {
        // The link goes first, while the agent and the members its handlers write to still exist.
        // It is null when SetUp skipped or failed.
        if (m_link)
            OstrelTest::Run(m_link->DisposeAsync());
        m_link.reset();
        m_agent.reset();
    }

    void StartAgent(QStringList refuse = {}, bool relayOnly = false)
    {
        Ostrel::TestAgent::AgentOptions options
            = AgentHarness::LocalOptions(m_server.Port(), QStringLiteral("24682468"), m_folder.path());
        // Only the agent is held to the relay. The link's own peer gets no such setting, so
        // IsRelayed on it shows what the connection really settled on.
        options.Session.RelayOnly = relayOnly;
        options.Refuse = std::move(refuse);
        m_agent = AgentHarness::StartAttached(options);
        ASSERT_TRUE(m_agent);
    }

    // The real parts, watched: the peer of the connection that is up, and a
    // voice link on fake sound devices.
    void StartLink()
    {
        FileLinkParts parts;
        // The link owns the peer; m_peer is only a borrowed pointer for the Opened handler,
        // replaced at each new connection. It is atomic because the link may call this from its
        // own thread.
        parts.CreatePeer = [this](const QStringList& servers, bool voice, bool camera) {
            auto peer = std::make_unique<FileLinkPeer>(servers, true, voice, camera);
            m_peer = peer.get();
            return peer;
        };
        parts.CreateVoiceLink = [this](FileLinkPeer& peer) {
            VoiceLink::Devices devices;
            devices.AudioEndpoints = m_endpoints;
            return std::make_unique<VoiceLink>(peer, devices);
        };
        m_link = std::make_unique<FileLink>(*m_api, m_requestId, m_receipts, parts);
        // A direct connection runs the handler inside the emit, so m_peer and the engine are still
        // those of this opening. A queued one could run after the link had closed or replaced
        // them.
        QObject::connect(m_link.get(), &FileLink::Opened, m_link.get(),
            [this](QObject*, FileTransferEngine* engine) {
                std::lock_guard lock(m_events.mutex);
                m_events.names.append(QStringLiteral("Opened"));
                m_events.engine = engine;
                ++m_events.opened;
                m_events.relayed = m_peer.load()->IsRelayed();
                m_events.openedAt = std::chrono::steady_clock::now();
            },
            Qt::DirectConnection);
        QObject::connect(m_link.get(), &FileLink::Closed, m_link.get(),
            [this](QObject*, FileTransferEngine*) {
                std::lock_guard lock(m_events.mutex);
                m_events.names.append(QStringLiteral("Closed"));
                // Clearing the engine keeps WaitOpened from succeeding on a link that has already
                // gone.
                m_events.engine = nullptr;
                m_events.closedAt = std::chrono::steady_clock::now();
            },
            Qt::DirectConnection);
        QObject::connect(m_link.get(), &FileLink::VoiceOpened, m_link.get(),
            [this](QObject*, VoiceLink* voice) {
                std::lock_guard lock(m_events.mutex);
                m_events.names.append(QStringLiteral("VoiceOpened"));
                m_events.camera = voice->CameraCall() != nullptr;
            },
            Qt::DirectConnection);
        QObject::connect(m_link.get(), &FileLink::VoiceClosed, m_link.get(),
            [this](QObject*, VoiceLink*) {
                std::lock_guard lock(m_events.mutex);
                m_events.names.append(QStringLiteral("VoiceClosed"));
            },
            Qt::DirectConnection);
        // Started only once all four handlers are connected, so the first events cannot be missed.
        m_link->Start();
    }

    // The count is a running total, so WaitOpened(2) waits for the second opening. The engine must
    // be there too: a link that opened and closed again does not count as open.
    bool WaitOpened(int count, std::chrono::milliseconds limit = 40s)
    {
        return OstrelTest::WaitUntil([&] { return m_events.Opened() >= count && m_events.Engine(); }, limit);
    }

    void SetIceServers(const QStringList& urls)
    {
        DevServer::Json body;
        // Made an array explicitly, so that an empty list is sent as [] and not as null.
        body["urls"] = DevServer::Json::array();
        for (const QString& url : urls)
            body["urls"].push_back(url.toStdString());
        const auto answer = OstrelTest::Run(
            m_plain->SendAsync("POST", "/_test/ice-servers", {}, QByteArray::fromStdString(body.dump())));
        ASSERT_EQ(answer.StatusCode, 200) << answer.Body.toStdString();
    }

    // Members are destroyed in reverse order: the link before the events and the peer pointer its
    // handlers use, then the agent, and the server last.
    DevServer::Server m_server;
    std::optional<ServerEndpoint> m_endpoint;
    std::shared_ptr<Http::HttpClient> m_plain;
    std::shared_ptr<TokenManager> m_tokens;
    std::optional<ApiClient> m_api;
    QUuid m_requestId;
    QTemporaryDir m_folder;
    // Held outside the link so that a test can count the unfinished downloads: one after a cut,
    // none once the resumed download completes.
    std::shared_ptr<Transport::PartialReceipts> m_receipts = std::make_shared<Transport::PartialReceipts>();
    std::shared_ptr<AudioTests::FakeEndpoints> m_endpoints = std::make_shared<AudioTests::FakeEndpoints>();
    std::unique_ptr<Ostrel::TestAgent::Agent> m_agent;
    std::atomic<FileLinkPeer*> m_peer { nullptr };
    Events m_events;
    std::unique_ptr<FileLink> m_link;
};

} // namespace

TEST_F(FileLinkAgent, OpensWithVoiceAndCamera)
{
    ASSERT_NO_FATAL_FAILURE(StartAgent());
    StartLink();
    ASSERT_TRUE(WaitOpened(1));
    // VoiceOpened comes after Opened, so having an engine does not yet mean both names are in the
    // list.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return m_events.Names().size() >= 2; }));
    EXPECT_EQ(m_events.Names(), (QStringList { "Opened", "VoiceOpened" }));
    EXPECT_TRUE(m_events.camera);
    EXPECT_EQ(m_link->NextMedia(), FileLinkMedia::VoiceAndCamera);
    EXPECT_NE(OstrelTest::Run(m_events.Engine()->HelloAsync()), 0);

    OstrelTest::Run(m_link->DisposeAsync());
    // Voice closes before the link that carries it. No wait is needed here, because both events
    // have been raised by the time the disposal completes.
    EXPECT_EQ(m_events.Names(), (QStringList { "Opened", "VoiceOpened", "VoiceClosed", "Closed" }));
}

TEST_F(FileLinkAgent, AnAgentRefusingTheCameraGetsVoiceOnlyNext)
{
    ASSERT_NO_FATAL_FAILURE(StartAgent({ QStringLiteral("camera") }));
    StartLink();
    // The refusal, then 2 s, then the offer the agent takes.
    ASSERT_TRUE(WaitOpened(1));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return m_events.Names().size() >= 2; }));
    // The refused offer never opened anything, so the list holds a single Opened, from the second
    // offer.
    EXPECT_EQ(m_events.Names(), (QStringList { "Opened", "VoiceOpened" }));
    EXPECT_FALSE(m_events.camera);
    EXPECT_EQ(m_link->NextMedia(), FileLinkMedia::Voice);
    // Two offers were made, but only the one without camera was answered; the refusal does not
    // count.
    EXPECT_EQ(m_agent->AnsweredOffers(), 1);
}

TEST_F(FileLinkAgent, ARelayOnlyAgentIsReachedThroughTurn)
{
    // On the veth address: peers without a bind address gather no relay candidate from 127.0.0.1.
    OstrelTest::Turn turn(34790, "198.18.0.1", 40300, 40500);
    if (!turn.Start())
        GTEST_SKIP() << "turnserver did not start";
    // Set before the agent and the link start, so that both can find the relay when they connect.
    ASSERT_NO_FATAL_FAILURE(SetIceServers(
        { QStringLiteral("turn:tech:s3cret@198.18.0.1:%1?transport=udp").arg(turn.Port()) }));
    ASSERT_NO_FATAL_FAILURE(StartAgent({}, true));
    StartLink();
    ASSERT_TRUE(WaitOpened(1));
    // The field has no locking reader of its own, so the test takes the mutex itself.
    std::lock_guard lock(m_events.mutex);
    EXPECT_TRUE(m_events.relayed);
}

// Cuts a download by dropping the link, waits for the link to return by itself, then fetches again
// with the same id and checks that only the missing part was sent.
TEST_F(FileLinkAgent, ADroppedLinkComesBackAndACutDownloadResumesOnTheNewEngine)
{
    const QString source = QDir(m_folder.path()).filePath(QStringLiteral("big.bin"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 32 blocks of 1 MiB make 32 MiB, well beyond the point where the link is cut.
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < 32; ++i) {
            // Block 0 begins 0, 113, 226, 83 (339 - 256) and block 1 begins 1, 114. Neighbouring
            // blocks differ at every byte, so a block written in the wrong place changes the hash.
            for (qsizetype j = 0; j < block.size(); ++j)
                block[j] = static_cast<char>(j * 113 + i);
            file.write(block);
        }
    }
    ASSERT_NO_FATAL_FAILURE(StartAgent());
    StartLink();
    ASSERT_TRUE(WaitOpened(1));
    FileTransferEngine* engine = m_events.Engine();
    // An open link may not get an answer at once, so the hello is repeated until it returns
    // something other than 0.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return OstrelTest::Run(engine->HelloAsync()) != 0; }));
    Ostrel::TestAgent::PeerSession* first = m_agent->LatestSession(QStringLiteral("file-link"));
    ASSERT_NE(first, nullptr);

    // The agent drops the link 8 MiB into the download.
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    const QString downloaded = local.filePath(QStringLiteral("down.bin"));
    // The test picks the id itself, so that the second fetch can name the same transfer.
    const QUuid id = QUuid::createUuid();
    first->Files().SetFaults({ 8 << 20, false, false });
    const auto fetch = OstrelTest::Run(engine->FetchAsync(QStringLiteral("/big.bin"), downloaded, false, id));
    // No error here means only that the transfer began. How it ended is read from the transfer
    // itself.
    ASSERT_FALSE(fetch.Error.has_value());
    const auto cut = engine->TryGetTransfer(id);
    ASSERT_NE(cut, nullptr);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !cut->IsActive(); }, 60s));
    EXPECT_EQ(cut->State(), FileTransferState::Failed);
    EXPECT_EQ(cut->Error()->Code, QStringLiteral("file_link_lost"));
    EXPECT_EQ(m_receipts->Count(), 1);
    const QFileInfo part(local.filePath(QStringLiteral("down.bin.part")));
    ASSERT_TRUE(part.exists());
    // Read before the second fetch makes the file grow. The exact size is not assumed, only that
    // the resume starts from it.
    const qint64 kept = part.size();

    // Back after the 2-s wait, on a new engine that goes on from the kept part.
    ASSERT_TRUE(WaitOpened(2));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return m_events.Names().size() >= 6; }));
    {
        // Fields are read directly in this block: calling Names() here would lock the same
        // non-recursive mutex twice.
        std::lock_guard lock(m_events.mutex);
        EXPECT_GE(m_events.openedAt - m_events.closedAt, 2s);
        EXPECT_EQ(m_events.names.mid(0, 6),
            (QStringList { "Opened", "VoiceOpened", "VoiceClosed", "Closed", "Opened", "VoiceOpened" }));
    }
    engine = m_events.Engine();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return OstrelTest::Run(engine->HelloAsync()) != 0; }));
    Ostrel::TestAgent::PeerSession* second = m_agent->LatestSession(QStringLiteral("file-link"));
    ASSERT_NE(second, first);
    const auto again = OstrelTest::Run(engine->FetchAsync(QStringLiteral("/big.bin"), downloaded, false, id));
    ASSERT_FALSE(again.Error.has_value());
    const auto resumed = engine->TryGetTransfer(id);
    ASSERT_NE(resumed, nullptr);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !resumed->IsActive(); }, 60s));
    ASSERT_EQ(resumed->State(), FileTransferState::Completed) << resumed->Error()->Text.toStdString();
    // One accepted offset, equal to the kept size, shows that the agent was asked to go on from
    // there and not from 0.
    EXPECT_EQ(second->Files().AcceptedOffsets(), QList<qint64> { kept });
    // Matching hashes show that the kept part and the resumed part join without a gap or an
    // overlap.
    EXPECT_EQ(FileHash(downloaded), FileHash(source));
    EXPECT_EQ(m_receipts->Count(), 0);
}
