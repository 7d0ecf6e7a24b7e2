// The panel's file links against the test agent through the development
// server in this process, in the veth namespace of tests/transport/veth.sh:
// the link of an online request feeds its chat, goes when the customer goes
// offline and comes back with the same partial receipts, so that a cut
// download resumes on the new engine.
#include "support_panel/PanelFixture.h"

#include "audio/FakeEndpoints.h"
#include "support/FileHash.h"
#include "testagent/AgentHarness.h"
#include "transport/FileLinkPeer.h"
#include "transport/Files/FileTransferEngine.h"
#include "transport/Rtc.h"
#include "transport/VoiceLink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace SupportPanelTest {

namespace {

using Transport::FileTransferEngine;
using Transport::FileTransferState;

const QString Code = QStringLiteral("24682468");

class PanelAgent : public PanelOnTheSystemClock {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("OSTREL_TEST_NETNS") != QStringLiteral("veth"))
            GTEST_SKIP() << "needs the network namespace of veth.sh";
        Transport::Rtc::SetLibraryPath(QStringLiteral(OSTREL_DATACHANNEL_PATH));
        PanelOnTheSystemClock::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(agentFolder.isValid());
        ASSERT_TRUE(localFolder.isValid());
        // The real links, with the voice on fake sound devices.
        App::Core::Links::FileLinkParts parts;
        parts.CreateVoiceLink = [endpoints = endpoints](Transport::FileLinkPeer& peer) {
            Transport::VoiceLink::Devices devices;
            devices.AudioEndpoints = endpoints;
            return std::make_unique<Transport::VoiceLink>(peer, devices);
        };
        panel->SetFileLinkParts(parts);
    }
    void TearDown() override
    {
        if (panel) {
            // The links end before the agent goes.
            panel->Dispose();
            Linger(500ms);
        }
        agent.reset();
        PanelOnTheSystemClock::TearDown();
    }

    void WriteSource(const QString& path, int mebibytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < mebibytes; ++i) {
            for (qsizetype j = 0; j < block.size(); ++j)
                block[j] = static_cast<char>(j * 113 + i);
            file.write(block);
        }
    }
    // The chat's file-link engine once it answers, with the voice link beside it.
    FileTransferEngine* WaitEngine(ChatSessionViewModel* chat)
    {
        if (!OstrelTest::WaitUntil([&] { return chat->FileLinkEngine() && chat->HasVoice(); }, 40s))
            return nullptr;
        FileTransferEngine* engine = chat->FileLinkEngine();
        if (!OstrelTest::WaitUntil([&] { return OstrelTest::Run(engine->HelloAsync()) != 0; }))
            return nullptr;
        return engine;
    }

    QTemporaryDir agentFolder;
    QTemporaryDir localFolder;
    std::shared_ptr<AudioTests::FakeEndpoints> endpoints = std::make_shared<AudioTests::FakeEndpoints>();
    std::unique_ptr<TestAgent::Agent> agent;
};

} // namespace

TEST_F(PanelAgent, TheLinkFollowsTheCustomerAndACutDownloadResumesOnTheNextLink)
{
    const QString source = QDir(agentFolder.path()).filePath(QStringLiteral("big.bin"));
    ASSERT_NO_FATAL_FAILURE(WriteSource(source, 32));
    const QUuid id = Seed(QStringLiteral("lea"), { { "code", Code.toStdString() } });
    StartLoaded();
    agent = AgentHarness::StartAttached(AgentHarness::LocalOptions(server.Port(), Code, agentFolder.path()));
    ASSERT_TRUE(agent);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return panel->Find(id) && panel->Find(id)->IsAgentOnline(); }));
    SupportRequestItemViewModel* tile = panel->Find(id);
    ChatSessionViewModel* chat = tile->Chat();

    // The link's engine and voice link reach the chat.
    FileTransferEngine* engine = WaitEngine(chat);
    ASSERT_TRUE(engine);
    const std::shared_ptr<Transport::PartialReceipts> receipts = panel->PartialReceiptsOf(id);
    ASSERT_TRUE(receipts);
    TestAgent::PeerSession* first = agent->LatestSession(QStringLiteral("file-link"));
    ASSERT_NE(first, nullptr);

    // The agent cuts the download 8 MiB in; the part is kept for resume.
    const QString downloaded = localFolder.filePath(QStringLiteral("down.bin"));
    const QUuid transfer = QUuid::createUuid();
    first->Files().SetFaults({ 8 << 20, false, false });
    const auto fetch = OstrelTest::Run(engine->FetchAsync(QStringLiteral("/big.bin"), downloaded, false, transfer));
    ASSERT_FALSE(fetch.Error.has_value());
    const auto cut = engine->TryGetTransfer(transfer);
    ASSERT_NE(cut, nullptr);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !cut->IsActive(); }, 60s));
    EXPECT_EQ(cut->State(), FileTransferState::Failed);
    EXPECT_EQ(receipts->Count(), 1);
    const QFileInfo part(localFolder.filePath(QStringLiteral("down.bin.part")));
    ASSERT_TRUE(part.exists());
    const qint64 kept = part.size();

    // Offline: the link goes, and the chat lets its engine and voice link go.
    Push(id, { { "agentOnline", false } });
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !panel->FileLinkOf(id); }));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !chat->FileLinkEngine() && !chat->HasVoice(); }, 20s));

    // Online again: a new link on the same receipts.
    Push(id, { { "agentOnline", true } });
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return panel->FileLinkOf(id) != nullptr; }));
    EXPECT_EQ(panel->PartialReceiptsOf(id), receipts);
    FileTransferEngine* next = WaitEngine(chat);
    ASSERT_TRUE(next);
    TestAgent::PeerSession* second = agent->LatestSession(QStringLiteral("file-link"));
    ASSERT_NE(second, first);

    // A late Closed of an older engine leaves the new one where it is.
    int older = 0;
    auto* stale = reinterpret_cast<FileTransferEngine*>(&older);
    App::Core::Links::FileLink* link = panel->FileLinkOf(id);
    emit link->Closed(link, stale);
    Linger(200ms);
    EXPECT_EQ(chat->FileLinkEngine(), next);

    const auto again = OstrelTest::Run(next->FetchAsync(QStringLiteral("/big.bin"), downloaded, false, transfer));
    ASSERT_FALSE(again.Error.has_value());
    const auto resumed = next->TryGetTransfer(transfer);
    ASSERT_NE(resumed, nullptr);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !resumed->IsActive(); }, 60s))
        << "state " << static_cast<int>(resumed->State()) << ", " << resumed->Transferred() << " of " << resumed->Size()
        << " from " << kept << ", sessions " << agent->Sessions().size() << ", offsets "
        << (second->Files().AcceptedOffsets().isEmpty() ? -1 : second->Files().AcceptedOffsets().first()) << ", engine " << (chat->FileLinkEngine() == next);
    ASSERT_EQ(resumed->State(), FileTransferState::Completed) << resumed->Error()->Text.toStdString();
    EXPECT_EQ(second->Files().AcceptedOffsets(), QList<qint64> { kept });
    EXPECT_EQ(OstrelTest::FileHash(downloaded), OstrelTest::FileHash(source));
    EXPECT_EQ(receipts->Count(), 0);

    // Closed: the link goes with the request, and the receipts are disposed.
    Push(id, { { "status", "cancelled" } });
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !panel->Find(id); }));
    EXPECT_FALSE(panel->FileLinkOf(id));
    EXPECT_FALSE(panel->PartialReceiptsOf(id));
}

} // namespace SupportPanelTest
