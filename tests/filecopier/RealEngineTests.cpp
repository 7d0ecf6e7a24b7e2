/*
 * Runs the file copier against real transfer engines, each joined to a test agent in an EnginePair
 * that serves a temporary folder. A test fills one side with files, wraps the pair's engine in a
 * client side, runs CopyAsync to its end and compares both disks through Tree, which turns a
 * folder into paths and hashes. The pairs of a test share one PartialReceipts, which lets a second
 * engine carry on from what a first one had received. The cases cover a round trip, a link lost
 * halfway through a file, and an agent that names paths it should not.
 */
#include "EnginePair.h"

#include "App/Ostrel.App.Core/Files/ClientFileSide.h"
#include "App/Ostrel.App.Core/Files/FileCopier.h"
#include "App/Ostrel.App.Core/Files/LocalFileSide.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace OstrelTest;
using Ostrel::App::Core::Files::ClientFileSide;
using Ostrel::App::Core::Files::CopyProgress;
using Ostrel::App::Core::Files::FileCopier;
using Ostrel::App::Core::Files::LocalFileSide;
using Ostrel::CancellationToken;
using Ostrel::Contracts::Files::FolderEntry;
using Ostrel::Contracts::Texts::CodedText;
using Ostrel::Transport::PartialReceipts;
using ClientSidePtr = FileCopier::ClientSidePtr;

QByteArray RandomBytes(qsizetype size)
{
    // The buffer starts with undefined contents, so the loop has to write every byte; bounded(256)
    // gives 0 to 255.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

void Put(const QString& path, const QByteArray& bytes)
{
    // Parent folders come first, so a test can put "/sub/deeper/c.bin" without creating "sub"
    // itself; mkpath also succeeds when the folder exists.
    QDir().mkpath(QFileInfo(path).path());
    WriteFile(path, bytes);
}

// Every file below the folder by its relative path, with its SHA-256; folders with an empty hash.
std::map<QString, QByteArray> Tree(const QString& folder)
{
    std::map<QString, QByteArray> tree;
    // Hidden entries are listed too, so a dot file left behind would make two trees differ.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // The extra 1 skips the slash, so the folder must come without a trailing one: below
        // "/tmp/x", "/tmp/x/sub/b.bin" becomes "sub/b.bin".
        const QString relative = it.filePath().mid(folder.size() + 1);
        // An empty file still gets the SHA-256 of zero bytes, so it can't pass for a folder.
        tree[relative] = it.fileInfo().isFile()
            ? QCryptographicHash::hash(ReadFile(it.filePath()), QCryptographicHash::Sha256).toHex()
            : QByteArray();
    }
    return tree;
}

FolderEntry LocalItem(const QString& path)
{
    const QFileInfo info(path);
    // A folder gets size 0, because what QFileInfo reports for a directory depends on the file
    // system.
    return FolderEntry { info.fileName(), info.absoluteFilePath(), info.isFile(), info.isFile() ? info.size() : 0, std::nullopt };
}

// Wraps a side that is ready now in the task a reconnect callback must return. The pointer is
// taken by value, so the coroutine holds its own reference.
QCoro::Task<ClientSidePtr> Side(ClientSidePtr side)
{
    co_return side;
}

class RealEngineCopierTest : public ::testing::Test {
public:
    // The side receives a plain pointer to the pair's engine and doesn't keep the pair alive: the
    // pair must outlast the copying.
    std::shared_ptr<ClientFileSide> SideOf(EnginePair& pair)
    {
        return std::make_shared<ClientFileSide>(ClientFileSide::ReportCallback {}, &pair.Engine());
    }

    QTemporaryDir m_local;
    QTemporaryDir m_agent;
    std::shared_ptr<PartialReceipts> m_receipts = std::make_shared<PartialReceipts>();
    std::shared_ptr<LocalFileSide> m_localSide = std::make_shared<LocalFileSide>();
};

TEST_F(RealEngineCopierTest, ATreeGoesToTheCustomerAndBackWithEqualHashes)
{
    const QString source = QDir(m_local.path()).filePath(QStringLiteral("tree"));
    Put(source + QStringLiteral("/a.bin"), RandomBytes(100000));
    Put(source + QStringLiteral("/sub/b.bin"), RandomBytes(50000));
    Put(source + QStringLiteral("/sub/deeper/c.bin"), RandomBytes(1));
    Put(source + QStringLiteral("/sub/empty.txt"), QByteArray());
    // A folder without files: it adds nothing to the count of 4 below, but Tree lists it, so it
    // must still arrive.
    QDir().mkpath(source + QStringLiteral("/hollow"));
    EnginePair pair(m_agent.path(), m_receipts);
    FileCopier up(m_localSide, SideOf(pair));

    const auto sent = OstrelTest::Run(up.CopyAsync({ LocalItem(source) }, true, QStringLiteral("/"), false, {}));

    EXPECT_EQ(sent.Copied, 4);
    EXPECT_TRUE(sent.Failures.isEmpty()) << sent.Failures.join(u'\n').toStdString();
    EXPECT_EQ(Tree(QDir(m_agent.path()).filePath(QStringLiteral("tree"))), Tree(source));

    // A fresh folder for the way back, so that the last comparison doesn't set the source against
    // itself.
    QTemporaryDir back;
    FileCopier down(m_localSide, SideOf(pair));
    const FolderEntry remote { QStringLiteral("tree"), QStringLiteral("/tree"), false, 0, std::nullopt };
    const auto fetched = OstrelTest::Run(down.CopyAsync({ remote }, false, back.path(), false, {}));

    EXPECT_EQ(fetched.Copied, 4);
    EXPECT_TRUE(fetched.Failures.isEmpty()) << fetched.Failures.join(u'\n').toStdString();
    EXPECT_EQ(Tree(QDir(back.path()).filePath(QStringLiteral("tree"))), Tree(source));
}

// The agent cuts the link in the middle of a file: the copier waits for a
// new link, fetches the file again under the same id, and the new engine
// goes on from the part the old one kept.
TEST_F(RealEngineCopierTest, AFileCutByALostLinkResumesOnTheNewLinkUnderTheSameId)
{
    const QByteArray bytes = RandomBytes(300000);
    Put(QDir(m_agent.path()).filePath(QStringLiteral("big.bin")), bytes);
    auto first = std::make_unique<EnginePair>(m_agent.path(), m_receipts);
    Ostrel::TestAgent::FileSide::Faults faults;
    faults.DropAfterBytes = 100000;
    first->Agent().SetFaults(faults);
    std::atomic<bool> dropped { false };
    first->Agent().OnDrop = [&dropped] { dropped = true; };
    // The link goes down once the engine has taken what arrived before the cut.
    QTimer cut;
    Ostrel::Transport::FileTransferEngine* engine = &first->Engine();
    // Polls every millisecond while the copy runs. Closing before the count reaches 98304 would
    // lower the offset expected at the end, and IsClosed stops later ticks from closing again. The
    // timer is declared after the pair, so it is destroyed first and no tick meets a freed engine.
    QObject::connect(&cut, &QTimer::timeout, [engine, &dropped] {
        if (!dropped || engine->IsClosed())
            return;
        const auto transfers = engine->Transfers();
        if (!transfers.isEmpty() && transfers.first()->Transferred() == 98304)
            engine->Close(CodedText(QStringLiteral("file_link_lost"), QStringLiteral("La liaison avec l'autre poste a été perdue.")));
    });
    cut.start(1);

    // Lives outside the callback, since the copier goes on using its engine after the callback has
    // returned.
    std::unique_ptr<EnginePair> second;
    const FileCopier::ReconnectCallback reconnect = [&](ClientSidePtr, CancellationToken) {
        second = std::make_unique<EnginePair>(m_agent.path(), m_receipts);
        return Side(SideOf(*second));
    };
    FileCopier copier(m_localSide, SideOf(*first), reconnect);
    std::vector<CopyProgress> snapshots;
    std::mutex snapshotsMutex;
    QObject::connect(&copier, &FileCopier::Progress, &copier,
        [&](FileCopier*, const CopyProgress& progress) {
            // With a direct connection the handler runs on whichever thread emits, hence the lock.
            std::lock_guard lock(snapshotsMutex);
            snapshots.push_back(progress);
        },
        Qt::DirectConnection);
    QTemporaryDir target;
    const FolderEntry remote { QStringLiteral("big.bin"), QStringLiteral("/big.bin"), true, bytes.size(), std::nullopt };

    const auto outcome = OstrelTest::Run(copier.CopyAsync({ remote }, false, target.path(), false, {}));

    EXPECT_EQ(outcome.Copied, 1);
    EXPECT_TRUE(outcome.Failures.isEmpty()) << outcome.Failures.join(u'\n').toStdString();
    EXPECT_EQ(ReadFile(QDir(target.path()).filePath(QStringLiteral("big.bin"))), bytes);
    ASSERT_TRUE(second);
    // One accepted offset means one resumption: 300000 - 98304 leaves 201696 bytes for the second
    // link.
    EXPECT_EQ(second->Agent().AcceptedOffsets(), QList<qint64> { 98304 });
    const auto before = first->Engine().Transfers();
    const auto after = second->Engine().Transfers();
    ASSERT_EQ(before.size(), 1);
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(before.first()->Id(), after.first()->Id());
    EXPECT_TRUE(std::any_of(snapshots.begin(), snapshots.end(), [](const auto& p) { return p.Reconnecting; }));
    // Hidden entries count here as well, so a partial file left beside the result would fail the
    // test.
    EXPECT_EQ(QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList { QStringLiteral("big.bin") });
}

// The agent's walk names "../x", "/abs", "a\\b", and "d/f.txt" before its
// folder "d": each is a failure line and nothing lands outside the target.
TEST_F(RealEngineCopierTest, AHostileWalkGivesFailureLinesAndNothingOutsideTheTarget)
{
    QDir(m_agent.path()).mkpath(QStringLiteral("d0"));
    EnginePair pair(m_agent.path(), m_receipts);
    Ostrel::TestAgent::FileSide::Faults faults;
    faults.HostileWalk = true;
    pair.Agent().SetFaults(faults);
    QTemporaryDir outer;
    // The target sits one level below the outer folder, so a file escaping through "../x" would
    // show up in the tree of outer.
    const QString target = QDir(outer.path()).filePath(QStringLiteral("target"));
    QDir().mkpath(target);
    FileCopier copier(m_localSide, SideOf(pair));
    const FolderEntry remote { QStringLiteral("d0"), QStringLiteral("/d0"), false, 0, std::nullopt };

    const auto outcome = OstrelTest::Run(copier.CopyAsync({ remote }, false, target, false, {}));

    EXPECT_EQ(outcome.Copied, 0);
    // Stops the test on another count, since the next lines index four entries.
    ASSERT_EQ(outcome.Failures.size(), 4) << outcome.Failures.join(u'\n').toStdString();
    // Each line starts with the folder, a slash and the name as the agent gave it, which is why
    // "/abs" appears as "d0//abs".
    EXPECT_TRUE(outcome.Failures[0].startsWith(QStringLiteral("d0/../x : ")));
    EXPECT_TRUE(outcome.Failures[1].startsWith(QStringLiteral("d0//abs : ")));
    EXPECT_TRUE(outcome.Failures[2].startsWith(QStringLiteral("d0/a\\b : ")));
    EXPECT_TRUE(outcome.Failures[3].startsWith(QStringLiteral("d0/d/f.txt : ")));
    EXPECT_EQ(Tree(outer.path()), (std::map<QString, QByteArray> { { QStringLiteral("target"), {} },
                                                                   { QStringLiteral("target/d0"), {} },
                                                                   { QStringLiteral("target/d0/d"), {} } }));
    // On disk the agent has nothing but "d0": the names came from the fault, not from real files.
    EXPECT_EQ(Tree(m_agent.path()), (std::map<QString, QByteArray> { { QStringLiteral("d0"), {} } }));
}

} // namespace
