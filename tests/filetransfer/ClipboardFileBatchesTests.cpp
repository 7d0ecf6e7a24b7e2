/*
 * Checks how ClipboardFileBatches gathers incoming clipboard transfers into batches and hands over
 * their local paths once the last member is complete. A batch is announced with Expect and
 * transfer changes are reported with OnChanged; either may come first, and whichever completes the
 * batch returns the paths. The fixture takes real transfers from an engine on an in-memory
 * channel, brings them to an end and then reports them.
 */
#include "FileTransferFixtures.h"

#include "transport/Files/ClipboardFileBatches.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using Ostrel::Contracts::Files::FileControl;
using Ostrel::Contracts::Files::FileTransferProtocol;
using Ostrel::Transport::ClipboardFileBatches;
using Ostrel::Transport::FileTransferEngine;
using Ostrel::Transport::FileTransferPtr;
using Ostrel::Transport::FileTransferState;

namespace {

// The transfers come from an engine, offered and ended the way the agent and
// the viewer do it.
class ClipboardFileBatchesTest : public ::testing::Test {
protected:
    // By default gives an incoming one-byte file offered to the clipboard, the kind that can
    // belong to a batch. The arguments vary the destination or the direction to make transfers
    // that cannot.
    FileTransferPtr Clip(const QString& destination = QStringLiteral("clipboard"), bool outgoing = false)
    {
        const FileTransferPtr transfer = outgoing ? m_maker.Sending(FileTransferState::Offered, destination)
                                                  : m_maker.Offered(QStringLiteral("f.txt"), 1, destination);
        EXPECT_TRUE(transfer);
        return transfer;
    }
    // Ends the transfer first and reports it after, since OnChanged reads the state at the time of
    // the call. The result is the path list if this completed a batch, otherwise nothing.
    std::optional<QStringList> Complete(const FileTransferPtr& transfer)
    {
        EXPECT_TRUE(m_maker.Complete(transfer));
        return m_batches.OnChanged(transfer.get());
    }
    std::optional<QStringList> End(const FileTransferPtr& transfer, FileTransferState state)
    {
        EXPECT_TRUE(m_maker.End(transfer, state));
        return m_batches.OnChanged(transfer.get());
    }
    static QString PathOf(const FileTransferPtr& transfer) { return transfer->LocalPath(); }

    QTemporaryDir m_dir;
    std::shared_ptr<OstrelTest::MemoryChannel> m_channel = std::make_shared<OstrelTest::MemoryChannel>();
    FileTransferEngine m_engine { m_channel };
    // Members are built in the order declared, and this one needs the engine, the channel and the
    // directory, so it has to stay below them.
    OstrelTest::TransferMaker m_maker { m_engine, *m_channel, m_dir.path() };
    ClipboardFileBatches m_batches;
};

TEST_F(ClipboardFileBatchesTest, BatchAnnouncedAfterItsFilesCompletesAtOnceInIdOrder)
{
    auto a = Clip(), b = Clip(), c = Clip();
    EXPECT_FALSE(Complete(c));
    EXPECT_FALSE(Complete(a));
    EXPECT_FALSE(Complete(b));
    // The files finished in the order c, a, b, but the paths follow the announced ids: a, b, c.
    const auto paths = m_batches.Expect(QList<QUuid> { a->Id(), b->Id(), c->Id() });
    ASSERT_TRUE(paths);
    EXPECT_EQ(*paths, (QStringList { PathOf(a), PathOf(b), PathOf(c) }));
    for (const QString& path : *paths)
        EXPECT_EQ(OstrelTest::ReadFile(path), QByteArray("c"));
}

TEST_F(ClipboardFileBatchesTest, BatchAnnouncedBeforeItsFilesCompletesWithTheLastOneOnce)
{
    auto a = Clip(), b = Clip();
    EXPECT_FALSE(m_batches.Expect(QList<QUuid> { a->Id(), b->Id() }));
    // Accepting changes the state without ending the transfer. Reporting that must not count as a
    // completion, or the batch would be returned too early.
    m_engine.Accept(a->Id(), m_maker.TargetOf(a), true);
    ASSERT_EQ(a->State(), FileTransferState::Transferring);
    EXPECT_FALSE(m_batches.OnChanged(a.get()));
    EXPECT_FALSE(Complete(a));
    // A completion reported twice counts once.
    EXPECT_FALSE(m_batches.OnChanged(a.get()));
    const auto paths = Complete(b);
    ASSERT_TRUE(paths);
    EXPECT_EQ(*paths, (QStringList { PathOf(a), PathOf(b) }));
    // The batch is forgotten once returned, so a repeated report cannot put the same files on the
    // clipboard again.
    EXPECT_FALSE(m_batches.OnChanged(b.get()));
}

TEST_F(ClipboardFileBatchesTest, FailedMemberDropsTheBatch)
{
    // The same object serves all three passes with new transfers each time, so a batch left over
    // from one ending would disturb the next. After b ends, completing a and c returns nothing.
    for (const FileTransferState end : { FileTransferState::Canceled, FileTransferState::Rejected, FileTransferState::Failed }) {
        SCOPED_TRACE(static_cast<int>(end));
        auto a = Clip(), b = Clip(), c = Clip();
        EXPECT_FALSE(m_batches.Expect(QList<QUuid> { a->Id(), b->Id(), c->Id() }));
        EXPECT_FALSE(End(b, end));
        EXPECT_FALSE(Complete(a));
        EXPECT_FALSE(Complete(c));
    }
}

// An earlier failure has to be taken into account when the announcement comes, otherwise the batch
// would wait for a member that can no longer complete.
TEST_F(ClipboardFileBatchesTest, MemberFailedBeforeTheAnnouncementMakesNoBatch)
{
    auto a = Clip(), b = Clip();
    EXPECT_FALSE(End(a, FileTransferState::Failed));
    EXPECT_FALSE(m_batches.Expect(QList<QUuid> { a->Id(), b->Id() }));
    EXPECT_FALSE(Complete(b));
}

TEST_F(ClipboardFileBatchesTest, OnlyTheLast40CompletionsAreRemembered)
{
    std::vector<FileTransferPtr> done;
    for (int i = 0; i < 41; ++i) {
        done.push_back(Clip());
        EXPECT_FALSE(Complete(done.back()));
    }
    // With 41 completions the first has been pushed out, so its batch stays incomplete. Entries 1
    // to 40 are exactly the 40 kept, and the next call asks for the oldest and the newest of them.
    EXPECT_FALSE(m_batches.Expect(QList<QUuid> { done[0]->Id() }));
    const auto second = m_batches.Expect(QList<QUuid> { done[1]->Id(), done[40]->Id() });
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, (QStringList { PathOf(done[1]), PathOf(done[40]) }));
}

TEST_F(ClipboardFileBatchesTest, OtherTransfersAndNullArgumentsAreTurnedAway)
{
    // Addressed to the clipboard but outgoing, so its direction alone rules it out.
    auto sent = Clip(QStringLiteral("clipboard"), true);
    auto download = Clip(QStringLiteral("downloads"));
    // An offer into a folder: no destination at all.
    const QUuid noPlaceId = QUuid::createUuid();
    FileControl offer;
    offer.Type = QStringLiteral("offer");
    offer.Id = noPlaceId;
    offer.Name = QStringLiteral("f");
    offer.Size = 1;
    offer.Folder = QStringLiteral("/x");
    m_engine.OnMessage(FileTransferProtocol::Format(offer));
    // The message has to be worked through before the transfer can be looked up by its id.
    ASSERT_TRUE(OstrelTest::Flush(m_engine, *m_channel));
    const FileTransferPtr noPlace = m_engine.TryGetTransfer(noPlaceId);
    ASSERT_TRUE(noPlace);
    EXPECT_FALSE(noPlace->Destination());

    // Completing these afterwards returns nothing either, so announcing them did not leave a batch
    // waiting.
    EXPECT_FALSE(m_batches.Expect(QList<QUuid> { sent->Id() }));
    EXPECT_FALSE(Complete(sent));
    EXPECT_FALSE(m_batches.Expect(QList<QUuid> { download->Id(), noPlace->Id() }));
    EXPECT_FALSE(Complete(download));
    EXPECT_FALSE(Complete(noPlace));

    // The cast selects the overload that takes a pointer. The expected text is the name of the
    // argument that was null.
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { m_batches.Expect(static_cast<const QList<QUuid>*>(nullptr)); }), QStringLiteral("ids"));
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { m_batches.OnChanged(nullptr); }), QStringLiteral("transfer"));
}

} // namespace
