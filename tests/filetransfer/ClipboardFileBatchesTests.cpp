#include "FileTransferFixtures.h"

#include "transport/Files/ClipboardFileBatches.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using Ostrel::Transport::ClipboardFileBatches;
using Ostrel::Transport::FileTransfer;
using Ostrel::Transport::FileTransferState;
using OstrelTest::FileTransferEngineProbe;

namespace {

class ClipboardFileBatchesTest : public ::testing::Test {
protected:
    std::shared_ptr<FileTransfer> Clip(const QString& destination = QStringLiteral("clipboard"), bool outgoing = false)
    {
        auto transfer = std::make_shared<FileTransfer>(QUuid::createUuid(), QStringLiteral("f.txt"), 1, outgoing, destination, std::nullopt);
        m_all.push_back(transfer);
        return transfer;
    }
    std::optional<QStringList> Complete(const std::shared_ptr<FileTransfer>& transfer)
    {
        FileTransferEngineProbe::SetLocalPath(*transfer, PathOf(*transfer));
        FileTransferEngineProbe::SetState(*transfer, FileTransferState::Completed);
        return m_batches.OnChanged(transfer.get());
    }
    static QString PathOf(const FileTransfer& transfer) { return QStringLiteral("/saved/") + transfer.Id().toString(QUuid::Id128); }

    ClipboardFileBatches m_batches;
    std::vector<std::shared_ptr<FileTransfer>> m_all;
};

TEST_F(ClipboardFileBatchesTest, BatchAnnouncedAfterItsFilesCompletesAtOnceInIdOrder)
{
    auto a = Clip(), b = Clip(), c = Clip();
    EXPECT_FALSE(Complete(c));
    EXPECT_FALSE(Complete(a));
    EXPECT_FALSE(Complete(b));
    const auto paths = m_batches.Expect(QList<QUuid> { a->Id(), b->Id(), c->Id() });
    ASSERT_TRUE(paths);
    EXPECT_EQ(*paths, (QStringList { PathOf(*a), PathOf(*b), PathOf(*c) }));
}

TEST_F(ClipboardFileBatchesTest, BatchAnnouncedBeforeItsFilesCompletesWithTheLastOneOnce)
{
    auto a = Clip(), b = Clip();
    EXPECT_FALSE(m_batches.Expect(QList<QUuid> { a->Id(), b->Id() }));
    FileTransferEngineProbe::SetState(*a, FileTransferState::Transferring);
    EXPECT_FALSE(m_batches.OnChanged(a.get()));
    EXPECT_FALSE(Complete(a));
    // A completion reported twice counts once.
    EXPECT_FALSE(m_batches.OnChanged(a.get()));
    const auto paths = Complete(b);
    ASSERT_TRUE(paths);
    EXPECT_EQ(*paths, (QStringList { PathOf(*a), PathOf(*b) }));
    EXPECT_FALSE(m_batches.OnChanged(b.get()));
}

TEST_F(ClipboardFileBatchesTest, FailedMemberDropsTheBatch)
{
    for (const FileTransferState end : { FileTransferState::Canceled, FileTransferState::Rejected, FileTransferState::Failed }) {
        auto a = Clip(), b = Clip(), c = Clip();
        EXPECT_FALSE(m_batches.Expect(QList<QUuid> { a->Id(), b->Id(), c->Id() }));
        FileTransferEngineProbe::SetState(*b, end);
        EXPECT_FALSE(m_batches.OnChanged(b.get()));
        EXPECT_FALSE(Complete(a));
        EXPECT_FALSE(Complete(c));
    }
}

TEST_F(ClipboardFileBatchesTest, MemberFailedBeforeTheAnnouncementMakesNoBatch)
{
    auto a = Clip(), b = Clip();
    FileTransferEngineProbe::SetState(*a, FileTransferState::Failed);
    EXPECT_FALSE(m_batches.OnChanged(a.get()));
    EXPECT_FALSE(m_batches.Expect(QList<QUuid> { a->Id(), b->Id() }));
    EXPECT_FALSE(Complete(b));
}

TEST_F(ClipboardFileBatchesTest, OnlyTheLast40CompletionsAreRemembered)
{
    std::vector<std::shared_ptr<FileTransfer>> done;
    for (int i = 0; i < 41; ++i) {
        done.push_back(Clip());
        EXPECT_FALSE(Complete(done.back()));
    }
    EXPECT_FALSE(m_batches.Expect(QList<QUuid> { done[0]->Id() }));
    const auto second = m_batches.Expect(QList<QUuid> { done[1]->Id(), done[40]->Id() });
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, (QStringList { PathOf(*done[1]), PathOf(*done[40]) }));
}

TEST_F(ClipboardFileBatchesTest, OtherTransfersAndNullArgumentsAreTurnedAway)
{
    auto sent = Clip(QStringLiteral("clipboard"), true);
    auto download = Clip(QStringLiteral("downloads"));
    auto noPlace = std::make_shared<FileTransfer>(QUuid::createUuid(), QStringLiteral("f"), 1, false, std::nullopt, QStringLiteral("/x"));
    EXPECT_FALSE(m_batches.Expect(QList<QUuid> { sent->Id() }));
    EXPECT_FALSE(Complete(sent));
    EXPECT_FALSE(m_batches.Expect(QList<QUuid> { download->Id(), noPlace->Id() }));
    EXPECT_FALSE(Complete(download));
    FileTransferEngineProbe::SetState(*noPlace, FileTransferState::Completed);
    FileTransferEngineProbe::SetLocalPath(*noPlace, QStringLiteral("/x/f"));
    EXPECT_FALSE(m_batches.OnChanged(noPlace.get()));

    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { m_batches.Expect(static_cast<const QList<QUuid>*>(nullptr)); }), QStringLiteral("ids"));
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { m_batches.OnChanged(nullptr); }), QStringLiteral("transfer"));
}

} // namespace
