/*
 * These tests drive a store of partial-transfer receipts through its whole life: keeping, taking,
 * expiry, eviction, replacement and disposal. The fixture pairs each receipt with a real part file
 * on disk, so a test can check that the store's bookkeeping and the file agree. Time comes from a
 * manual clock that the test steps by hand, and sweeps finish on the global thread pool before
 * results are read; one test uses the system clock instead. The last two tests exercise a receipt
 * alone, without a store: how it is matched to a transfer, and how it deletes its file.
 */
#include "FileTransferFixtures.h"

#include "transport/Files/PartialReceipts.h"

#include "support/ManualClock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <functional>

using namespace std::chrono_literals;
using Ostrel::Transport::PartialReceipt;
using Ostrel::Transport::PartialReceipts;

namespace {

class PartialReceiptsTest : public ::testing::Test {
protected:
    // Builds a receipt whose part file really exists. The counter gives each one its own file
    // (r0.part, r1.part), even when an id is passed in to force a duplicate; a null id gets a
    // fresh one. The expiry is left unset, because the store works it out.
    PartialReceipt Receipt(QUuid id = {})
    {
        PartialReceipt receipt;
        receipt.Id = id.isNull() ? QUuid::createUuid() : id;
        receipt.PartPath = m_dir.filePath(QStringLiteral("r%1.part").arg(m_next++));
        receipt.TargetPath = m_dir.filePath(QStringLiteral("target.bin"));
        receipt.Overwrite = false;
        receipt.Size = 100;
        OstrelTest::WriteFile(receipt.PartPath, "kept");
        return receipt;
    }
    // Lets the sweep that a clock step fired finish on the pool.
    void Advance(std::chrono::milliseconds by)
    {
        m_clock.Advance(by);
        QThreadPool::globalInstance()->waitForDone();
    }

    QTemporaryDir m_dir;
    // The stores keep a pointer to this clock. They are locals of the test bodies, so they are
    // destroyed before the fixture's members.
    OstrelTest::ManualClock m_clock;
    int m_next = 0;
};

TEST_F(PartialReceiptsTest, ReceiptIsUsableForTheLifetimeOnly)
{
    PartialReceipts store(1h, &m_clock);
    const PartialReceipt early = Receipt();
    const PartialReceipt late = Receipt();
    store.Keep(early);
    store.Keep(late);
    Advance(1h - 1s);

    const auto taken = store.Take(early.Id);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->PartPath, early.PartPath);
    // Kept at zero with a lifetime of 3600 s and taken at 3599 s, so one second is left.
    EXPECT_EQ(taken->Expires, m_clock.UtcNow().addSecs(1));
    EXPECT_TRUE(QFile::exists(early.PartPath));
    EXPECT_FALSE(store.Take(early.Id)) << "a taken receipt leaves the store";

    // The clock now stands at exactly 3600 s, which already counts as expired: the limit itself is
    // outside the lifetime.
    Advance(1s);
    EXPECT_FALSE(store.Take(late.Id));
    EXPECT_FALSE(QFile::exists(late.PartPath));
    EXPECT_EQ(store.Count(), 0);
}

TEST_F(PartialReceiptsTest, TakeOfAnExpiredReceiptDeletesIt)
{
    // Expired between two sweeps: Take finds it first.
    PartialReceipts store(90s, &m_clock);
    const PartialReceipt receipt = Receipt();
    store.Keep(receipt);
    // The sweep at 60 s finds the receipt 30 s short of its expiry and must leave it.
    Advance(60s);
    ASSERT_EQ(store.Count(), 1);
    // Steps the clock directly to 90 s, where the receipt expires but the next 60 s sweep is not
    // yet due. That leaves the deletion to Take.
    m_clock.Advance(30s);
    EXPECT_FALSE(store.Take(receipt.Id));
    EXPECT_FALSE(QFile::exists(receipt.PartPath));
}

TEST_F(PartialReceiptsTest, The101stReceiptEvictsTheOneThatExpiresFirst)
{
    PartialReceipts store(1h, &m_clock);
    const PartialReceipt first = Receipt();
    store.Keep(first);
    // Puts the first receipt's expiry one second ahead of the others, so the choice of which to
    // evict is unambiguous.
    Advance(1s);
    std::vector<PartialReceipt> others;
    for (int i = 0; i < 99; ++i) {
        others.push_back(Receipt());
        store.Keep(others.back());
    }
    EXPECT_EQ(store.Count(), 100);
    EXPECT_TRUE(QFile::exists(first.PartPath));

    const PartialReceipt newest = Receipt();
    store.Keep(newest);
    EXPECT_EQ(store.Count(), 100);
    EXPECT_FALSE(QFile::exists(first.PartPath));
    EXPECT_FALSE(store.Take(first.Id));
    EXPECT_TRUE(store.Take(newest.Id));
    // Only one receipt had to go, so the next oldest is still there.
    EXPECT_TRUE(store.Take(others.front().Id));
}

TEST_F(PartialReceiptsTest, SecondReceiptUnderTheSameIdReplacesTheFirst)
{
    PartialReceipts store(1h, &m_clock);
    const PartialReceipt first = Receipt();
    const PartialReceipt second = Receipt(first.Id);
    store.Keep(first);
    store.Keep(second);
    EXPECT_FALSE(QFile::exists(first.PartPath));
    EXPECT_TRUE(QFile::exists(second.PartPath));
    EXPECT_EQ(store.Count(), 1);

    // The same part file kept again stays.
    store.Keep(second);
    // Replacing an entry deletes the old part file, but here old and new name the same path, and
    // deleting it would lose the data of the receipt just kept.
    EXPECT_TRUE(QFile::exists(second.PartPath));
    const auto taken = store.Take(first.Id);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->PartPath, second.PartPath);
}

TEST_F(PartialReceiptsTest, DisposeDeletesEveryFileAndRefusesLaterReceipts)
{
    PartialReceipts store(1h, &m_clock);
    const PartialReceipt a = Receipt();
    const PartialReceipt b = Receipt();
    store.Keep(a);
    store.Keep(b);
    store.Dispose();
    EXPECT_FALSE(QFile::exists(a.PartPath));
    EXPECT_FALSE(QFile::exists(b.PartPath));

    const PartialReceipt late = Receipt();
    // A receipt that arrives after disposal has its file deleted at once, so no part file is left
    // behind without an owner.
    store.Keep(late);
    EXPECT_FALSE(QFile::exists(late.PartPath));
    EXPECT_FALSE(store.Take(late.Id));
    EXPECT_EQ(store.Count(), 0);
}

TEST_F(PartialReceiptsTest, SweepTimerRunsOnlyWhileReceiptsAreHeld)
{
    PartialReceipts store(1h, &m_clock);
    Advance(5min);
    EXPECT_TRUE(m_clock.Delays().empty());

    const PartialReceipt a = Receipt();
    store.Keep(a);
    store.Keep(Receipt());
    // Two receipts share one timer: the second Keep arms nothing more.
    EXPECT_EQ(m_clock.Delays(), (std::vector<std::chrono::milliseconds> { 60s }));

    Advance(60s); // a tick with receipts left arms the next one
    EXPECT_EQ(m_clock.Delays().size(), 2u);
    Advance(1h); // the next tick sweeps both away and stops
    EXPECT_EQ(store.Count(), 0);
    EXPECT_FALSE(QFile::exists(a.PartPath));
    // Taken as a baseline once the store is empty, so the checks below count only timers armed
    // after this point.
    const size_t armed = m_clock.Delays().size();
    Advance(10min);
    EXPECT_EQ(m_clock.Delays().size(), armed);

    store.Keep(Receipt());
    EXPECT_EQ(m_clock.Delays().size(), armed + 1);

    PartialReceipts shortLived(20s, &m_clock);
    shortLived.Keep(Receipt());
    // A lifetime shorter than the usual 60 s sets the sweep delay itself, so a 20 s receipt does
    // not wait a full minute to be removed.
    EXPECT_EQ(m_clock.Delays().back(), 20s);
}

TEST_F(PartialReceiptsTest, SweepRunsOnTheSystemClock)
{
    PartialReceipts store(std::chrono::milliseconds(100), &Ostrel::TimeSource::System());
    const PartialReceipt receipt = Receipt();
    store.Keep(receipt);
    // The sweep runs off the test's thread, so the wait covers both the count and the file rather
    // than assuming they change together.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return store.Count() == 0 && !QFile::exists(receipt.PartPath); }));
}

TEST_F(PartialReceiptsTest, BadArgumentsAreRefused)
{
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { PartialReceipts store(0ms, &m_clock); }), QStringLiteral("lifetime"));
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { PartialReceipts store(-1s, &m_clock); }), QStringLiteral("lifetime"));
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { PartialReceipts store(1h, nullptr); }), QStringLiteral("time"));
    // The default arguments form a valid store; the helper reports this text when nothing was
    // thrown.
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { PartialReceipts store; }), QStringLiteral("<no error>"));
}

TEST(PartialReceiptTest, MatchesTargetChoiceAndSizeExactly)
{
    PartialReceipt receipt;
    receipt.TargetPath = QStringLiteral("/home/t/Report.pdf");
    receipt.Overwrite = true;
    receipt.Size = 42;
    EXPECT_TRUE(receipt.Matches(QStringLiteral("/home/t/Report.pdf"), true, 42));
    // Each refusal changes one value alone. Here it is only the case of a letter, so paths are
    // compared case-sensitively.
    EXPECT_FALSE(receipt.Matches(QStringLiteral("/home/t/report.pdf"), true, 42));
    EXPECT_FALSE(receipt.Matches(QStringLiteral("/home/t/Report.pdf"), false, 42));
    EXPECT_FALSE(receipt.Matches(QStringLiteral("/home/t/Report.pdf"), true, 43));
}

// A link is removed as itself (never its target), also when it dangles; a
// missing file or an empty path is quietly nothing to do.
TEST(PartialReceiptTest, DeleteRemovesThePartFileOrItsLinkAndIsQuietWithoutOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("elsewhere.bin"));
    OstrelTest::WriteFile(target, "not ours");
    // Each case creates its file or link when called inside the loop and returns the path to
    // delete.
    struct Case {
        const char* name;
        std::function<QString()> make;
    };
    const Case cases[] = {
        { "a part file", [&] {
             const QString path = dir.filePath(QStringLiteral("plain.part"));
             OstrelTest::WriteFile(path, "kept");
             return path;
         } },
        { "a link to another file", [&] {
             const QString path = dir.filePath(QStringLiteral("link.part"));
             QFile::link(target, path);
             return path;
         } },
        { "a dangling link", [&] {
             const QString path = dir.filePath(QStringLiteral("dangling.part"));
             QFile::link(dir.filePath(QStringLiteral("gone.bin")), path);
             return path;
         } },
        { "a missing file in a missing folder", [] { return QStringLiteral("/nonexistent-folder/x.part"); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PartialReceipt receipt;
        receipt.PartPath = c.make();
        EXPECT_NO_THROW(receipt.Delete());
        EXPECT_FALSE(QFileInfo::exists(receipt.PartPath));
        // The existence check follows links, so it is false for a dangling link even before
        // deletion. This one looks at the link itself.
        EXPECT_FALSE(QFileInfo(receipt.PartPath).isSymLink());
    }
    EXPECT_EQ(OstrelTest::ReadFile(target), QByteArray("not ours"));

    EXPECT_NO_THROW(PartialReceipt().Delete()) << "no path";
    // The System filter is needed for dangling links to be listed, so a leftover one would show up
    // here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("elsewhere.bin") });
}

} // namespace
