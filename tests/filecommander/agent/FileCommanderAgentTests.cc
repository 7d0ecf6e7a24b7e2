// The file commander over a real file link to the test agent, through the
// development server in this process, in the veth namespace of
// tests/transport/veth.sh.
#include "DevServer.h"

#include "App/Ostrel.App.Core/Links/FileLink.h"
#include "App/Ostrel.App/ViewModels/Chat/ChatSessionViewModel.h"
#include "App/Ostrel.App/ViewModels/Files/FileCommanderViewModel.h"
#include "audio/FakeEndpoints.h"
#include "chat/ChatSupport.h"
#include "client/Api/ApiClient.h"
#include "client/Auth/TokenManager.h"
#include "client/ServerEndpoint.h"
#include "client/SignIn.h"
#include "support/TestSupport.h"
#include "testagent/AgentHarness.h"
#include "support/FileHash.h"
#include "transport/Rtc.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMetaObject>
#include <QTemporaryDir>

#include <map>

using namespace Ostrel;
using namespace std::chrono_literals;
using App::ViewModels::ChatSessionViewModel;
using App::ViewModels::CopyJobViewModel;
using App::ViewModels::FileCommanderViewModel;
using Contracts::Files::FolderEntry;
using Transport::FileLinkPeer;
using Transport::FileTransferEngine;
using Transport::VoiceLink;

namespace {

// The account, the request's technician and the sign-in use this one address. They have to agree,
// or the signed-in user would not be the technician of the request.
const QString Email = QStringLiteral("tech@ostrel.test");

using OstrelTest::FileHash;

// Every file below the folder by its relative path, with its SHA-256.
std::map<QString, QByteArray> Hashes(const QString& folder)
{
    // Comparing two of these maps checks names and contents together: a missing, extra or altered
    // file makes them differ.
    std::map<QString, QByteArray> hashes;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Paths relative to the folder make trees under different roots comparable.
        hashes[QDir(folder).relativeFilePath(path)] = FileHash(path);
    }
    return hashes;
}

// Fills the file in blocks of 1 MiB whose bytes depend on the seed and on the block's number. With
// seed 1, the byte at index 1 is 114 in the first block and 115 in the second, so swapped or
// repeated blocks change the hash.
void Write(const QString& path, qint64 size, int seed)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A failed assertion returns from this helper alone, which is why the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < size; done += block.size()) {
        for (qsizetype j = 0; j < block.size(); ++j)
            block[j] = static_cast<char>(j * 113 + seed + done / block.size());
        // The last block is cut to what remains: a size of 300000 takes one pass that writes
        // 300000 of the 1048576 bytes.
        file.write(block.constData(), std::min<qint64>(block.size(), size - done));
    }
}

// SetUp brings up the server and signs in, but does not connect. A test first writes the files it
// needs and then calls Start, which brings up the agent, the chat, the link and the commander in
// that order.
class FileCommanderAgent : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping leaves SetUp at this point, but TearDown still runs. That is why it tests the
        // commander and the link before using them.
        if (qEnvironmentVariable("OSTREL_TEST_NETNS") != QStringLiteral("veth"))
            GTEST_SKIP() << "needs the network namespace of veth.sh";
        Localization::CurrentLanguage::Apply(&Localization::AppLanguage::English);
        // The library's path has to be known before a link is made, which first happens in Start.
        Transport::Rtc::SetLibraryPath(QStringLiteral(OSTREL_DATACHANNEL_PATH));
        ASSERT_NE(m_server.Listen(), 0);
        m_server.AddAccount(DevServer::Json { { "email", Email.toStdString() }, { "password", "password" } });
        // The server chooses the request's id. The code given here is the one the agent presents
        // in Start, which ties the agent to this request.
        m_requestId = QUuid::fromString(QString::fromStdString(
            m_server.AddRequest(DevServer::Json { { "technician", Email.toStdString() }, { "code", "35793579" } })["id"]
                .get<std::string>()));
        ASSERT_NO_FATAL_FAILURE(ClientTest::SignIn(m_server.Port(), Email, m_endpoint, m_plain, m_tokens, m_api));
        ASSERT_TRUE(m_agentFolder.isValid());
        ASSERT_TRUE(m_localFolder.isValid());
    }

    void TearDown() override
    {
        // The commander goes first because it works on the chat. The link follows while the chat
        // still exists, because its Closed handler detaches the engine from that chat.
        if (m_commander)
            m_commander->Dispose();
        m_commander.reset();
        if (m_link)
            OstrelTest::Run(m_link->DisposeAsync());
        m_link.reset();
        m_chat.reset();
        m_agent.reset();
    }

    // The agent, the link (its engine attached to the chat from Opened until
    // Closed, while it is usable) and a started commander with the customer's side ready.
    void Start()
    {
        m_agent = AgentHarness::StartAttached(
            AgentHarness::LocalOptions(m_server.Port(), QStringLiteral("35793579"), m_agentFolder.path()));
        ASSERT_TRUE(m_agent);
        // The history is kept in memory, so the chat leaves nothing on disk between runs.
        m_chat = std::make_unique<ChatSessionViewModel>(*m_api, m_requestId, std::make_shared<ChatTests::MemoryHistory>(), nullptr,
            std::nullopt);
        m_chat->SetConsent(true);

        App::Core::Links::FileLinkParts parts;
        // Voice gets fake audio endpoints, so the link can be built on a machine without sound
        // devices.
        parts.CreateVoiceLink = [this](FileLinkPeer& peer) {
            VoiceLink::Devices devices;
            devices.AudioEndpoints = m_endpoints;
            return std::make_unique<VoiceLink>(peer, devices);
        };
        m_link = std::make_unique<App::Core::Links::FileLink>(*m_api, m_requestId, m_receipts, parts);
        // The handlers keep a bare pointer. It stays valid because TearDown destroys the link
        // before the chat.
        ChatSessionViewModel* chat = m_chat.get();
        // The direct connection runs the handler on the thread that raised the signal, which then
        // waits until the chat's own thread has attached the engine. A blocking queued call
        // deadlocks if both threads are the same, so the signal must come from another thread, and
        // the chat's thread must keep handling events.
        QObject::connect(m_link.get(), &App::Core::Links::FileLink::Opened, m_link.get(),
            [chat](QObject*, FileTransferEngine* engine) {
                QMetaObject::invokeMethod(chat, [chat, engine] { chat->Attach(engine); }, Qt::BlockingQueuedConnection);
            },
            Qt::DirectConnection);
        // The wait matters here too: the chat has let go of the engine before the code that raised
        // Closed can go on and destroy it.
        QObject::connect(m_link.get(), &App::Core::Links::FileLink::Closed, m_link.get(),
            [chat](QObject*, FileTransferEngine* engine) {
                QMetaObject::invokeMethod(chat, [chat, engine] { chat->Detach(engine); }, Qt::BlockingQueuedConnection);
            },
            Qt::DirectConnection);
        // Started after both handlers are connected, so the first Opened cannot be missed.
        m_link->Start();

        m_commander = std::make_unique<FileCommanderViewModel>(m_chat.get());
        // Answers yes to each question of the commander, as there is no window to ask in.
        m_commander->SetConfirm([](QString, QString) -> QCoro::Task<bool> { co_return true; });
        OstrelTest::Run(m_commander->StartAsync());
        // Ready means that the customer's side exists and that its first listing is no longer
        // running. The second part alone would prove nothing while no side has arrived.
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return m_commander->ClientSide() && !m_commander->Client()->IsBusy(); }, 60s));
    }

    QStringList ClientNames() const
    {
        QStringList names;
        for (const auto& row : m_commander->Client()->Rows()->Rows())
            names.append(row->Name());
        return names;
    }
    // The job list keeps the ownership. At least one job must exist, because last() has no valid
    // result on an empty list.
    CopyJobViewModel* LastJob() const { return m_commander->Jobs()->Rows().last().get(); }

    // Declared first and so destroyed last, after the clients that talk to it.
    DevServer::Server m_server;
    std::optional<Client::ServerEndpoint> m_endpoint;
    std::shared_ptr<Client::Http::HttpClient> m_plain;
    std::shared_ptr<App::Core::Auth::TokenManager> m_tokens;
    std::optional<Client::ApiClient> m_api;
    QUuid m_requestId;
    QTemporaryDir m_agentFolder;
    QTemporaryDir m_localFolder;
    std::shared_ptr<Transport::PartialReceipts> m_receipts = std::make_shared<Transport::PartialReceipts>();
    std::shared_ptr<AudioTests::FakeEndpoints> m_endpoints = std::make_shared<AudioTests::FakeEndpoints>();
    std::unique_ptr<TestAgent::Agent> m_agent;
    std::unique_ptr<ChatSessionViewModel> m_chat;
    std::unique_ptr<App::Core::Links::FileLink> m_link;
    std::unique_ptr<FileCommanderViewModel> m_commander;
};

} // namespace

TEST_F(FileCommanderAgent, ListsCopiesBothWaysAndReportsADelete)
{
    const QString agentRoot = m_agentFolder.path();
    ASSERT_NO_FATAL_FAILURE(Write(agentRoot + QStringLiteral("/down/one.bin"), 300000, 1));
    ASSERT_NO_FATAL_FAILURE(Write(agentRoot + QStringLiteral("/down/inner/two.bin"), 1 << 20, 2));
    const QString up = m_localFolder.filePath(QStringLiteral("up"));
    ASSERT_NO_FATAL_FAILURE(Write(up + QStringLiteral("/a.txt"), 1000, 3));
    ASSERT_NO_FATAL_FAILURE(Write(up + QStringLiteral("/sub/b.bin"), 2 << 20, 4));
    ASSERT_NO_FATAL_FAILURE(Start());
    // After the handshake the customer's pane lists the agent's locations.
    EXPECT_FALSE(m_commander->Client()->Rows()->Rows().isEmpty());
    EXPECT_TRUE(m_commander->Client()->IsAvailable());

    // The agent serves its temporary folder as "/". A path such as /down on the link is therefore
    // agentRoot + "/down" on disk, which the hash comparisons rely on.
    OstrelTest::Run(m_commander->Client()->LoadAsync(QStringLiteral("/")));
    EXPECT_EQ(ClientNames(), (QStringList { QStringLiteral(".."), QStringLiteral("down") }));

    // This computer's folder to the customer.
    OstrelTest::Run(m_commander->CopyAsync(m_commander->Local(), { FolderEntry { QStringLiteral("up"), up, false, 0, std::nullopt } },
        QStringLiteral("/"), false));
    // The two copied items are the files a.txt and sub/b.bin. The folders around them are not
    // counted.
    EXPECT_EQ(LastJob()->Details(), QStringLiteral("Done: 2 copied, 0 skipped, 0 failed.")) << LastJob()->FailuresText().toStdString();
    EXPECT_EQ(Hashes(agentRoot + QStringLiteral("/up")), Hashes(up));
    // The test did not reload the pane, so this name shows that the copy refreshed it.
    EXPECT_TRUE(ClientNames().contains(QStringLiteral("up")));

    // The customer's folder to this computer.
    const QString back = m_localFolder.filePath(QStringLiteral("back"));
    ASSERT_TRUE(QDir().mkpath(back));
    OstrelTest::Run(m_commander->CopyAsync(m_commander->Client(),
        { FolderEntry { QStringLiteral("down"), QStringLiteral("/down"), false, 0, std::nullopt } }, back, false));
    EXPECT_EQ(LastJob()->Details(), QStringLiteral("Done: 2 copied, 0 skipped, 0 failed.")) << LastJob()->FailuresText().toStdString();
    EXPECT_EQ(Hashes(back + QStringLiteral("/down")), Hashes(agentRoot + QStringLiteral("/down")));

    // A delete there reaches the server's record of file operations.
    m_commander->Activate(m_commander->Client());
    // The call names no side: the active pane decides, hence the Activate before it. The file
    // itself is there because of the first copy above.
    OstrelTest::Run(m_commander->DeleteAsync({ FolderEntry { QStringLiteral("a.txt"), QStringLiteral("/up/a.txt"), true, 1000, std::nullopt } }));
    EXPECT_FALSE(QFile::exists(agentRoot + QStringLiteral("/up/a.txt")));
    QByteArray reports;
    // The report travels apart from the delete, so the server is asked again until the path turns
    // up.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] {
        const auto answer = OstrelTest::Run(m_plain->SendAsync("GET", "/_test/file-reports", {}, {}));
        reports = answer.Body;
        return reports.contains("/up/a.txt");
    }));
    const DevServer::Json all = DevServer::Json::parse(reports.toStdString());
    bool found = false;
    // Accepts a bare array as well as an object with a "reports" array. The conditional yields a
    // value of its own, which the loop keeps alive.
    for (const auto& entry : all.is_array() ? all : all.value("reports", DevServer::Json::array())) {
        if (!entry.contains("report") || entry["report"].value("path", "") != "/up/a.txt")
            continue;
        const std::string kind = entry["report"].value("kind", "");
        // The agent may move the file to a trash or delete it outright; either counts as a
        // reported delete.
        EXPECT_TRUE(kind == "trash" || kind == "delete") << kind;
        found = true;
    }
    EXPECT_TRUE(found) << reports.toStdString();
}

TEST_F(FileCommanderAgent, ADroppedLinkResumesTheCopyOnTheNextLink)
{
    ASSERT_NO_FATAL_FAILURE(Write(m_agentFolder.filePath(QStringLiteral("big.bin")), 32 << 20, 7));
    ASSERT_NO_FATAL_FAILURE(Start());
    TestAgent::PeerSession* first = m_agent->LatestSession(QStringLiteral("file-link"));
    ASSERT_NE(first, nullptr);
    // Set on the session of the first link, at 8388608 of the file's 33554432 bytes. The loss
    // falls well inside the copy, and the next session starts without the fault.
    first->Files().SetFaults({ 8 << 20, false, false });

    const QString target = m_localFolder.filePath(QStringLiteral("in"));
    ASSERT_TRUE(QDir().mkpath(target));
    // The task is held and not run to its end yet, because the test has to watch the job while the
    // link is down.
    auto copy = m_commander->CopyAsync(m_commander->Client(),
        { FolderEntry { QStringLiteral("big.bin"), QStringLiteral("/big.bin"), true, 32 << 20, std::nullopt } }, target, false);
    // The list is tested for being empty first, as LastJob needs a row.
    ASSERT_TRUE(OstrelTest::WaitUntil(
        [&] { return !m_commander->Jobs()->Rows().isEmpty() && LastJob()->Details().startsWith(QStringLiteral("Link to the customer's computer lost")); },
        60s));
    // The same task is awaited, with no second CopyAsync. The job has to find the next link and
    // finish by itself.
    OstrelTest::Run(std::move(copy));
    EXPECT_EQ(LastJob()->Details(), QStringLiteral("Done: 1 copied, 0 skipped, 0 failed.")) << LastJob()->FailuresText().toStdString();
    EXPECT_EQ(FileHash(QDir(target).filePath(QStringLiteral("big.bin"))), FileHash(m_agentFolder.filePath(QStringLiteral("big.bin"))));
    TestAgent::PeerSession* second = m_agent->LatestSession(QStringLiteral("file-link"));
    // A different session proves that a new link carried the rest.
    ASSERT_NE(second, first);
    // The same transfer went on from where the first link stopped.
    ASSERT_EQ(second->Files().AcceptedOffsets().size(), 1);
    // The hashes alone would also match after a fresh start. An accepted offset above 0 shows that
    // the bytes already received were kept.
    EXPECT_GT(second->Files().AcceptedOffsets().first(), 0);
}
