/*
 * Runs ClientFileSide on a real transfer engine that is joined in memory to the test agent's
 * FileSide, which serves a temporary folder. A request goes from the side to the engine, through
 * the channel into the peer, and the answer comes back through the engine's OnMessage. The channel
 * keeps the frames sent, so a test can tell which pages were asked for. Faults set on the peer
 * before a request make its answers late, broken or endless. Most tests block until the answer is
 * there; those that must move a clock meanwhile start the call and poll it.
 */
#include "App/Ostrel.App.Core/Files/ClientFileSide.h"

#include "FileSide.h"

#include "support/ManualClock.h"
#include "support/TestSupport.h"

#include "contracts/Files/FileTransferProtocol.h"
#include "transport/Files/FileTransferEngine.h"

#include "common/Errors.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;
using namespace Ostrel::App::Core::Files;
using Ostrel::CancellationToken;
using Ostrel::CancellationTokenSource;
using Ostrel::Contracts::App::FileOperationReport;
using Ostrel::Contracts::Files::FileControl;
using Ostrel::Contracts::Files::FileTransferProtocol;
using Ostrel::TestAgent::FileSide;
using Ostrel::Transport::FileOperationResult;
using Ostrel::Transport::FileTransferEngine;
using Ostrel::Transport::FolderListing;
// Blocks until the task ends and returns its value. An exception from the task comes out here,
// which the EXPECT_THROW checks rely on.
template <typename T>
T Await(QCoro::Task<T>&& task)
{
    return OstrelTest::Run(std::move(task));
}

// The engine's end of an in-memory "files" channel: keeps what it sends and
// hands it to the agent's file side.
class Channel : public Ostrel::Transport::IFileChannel {
public:
    // Reports success even with nobody to deliver to, and BufferedAmount stays 0, so the engine
    // never sees a full or broken channel. The frame is copied because the view need not outlive
    // the call.
    bool TrySend(QByteArrayView frame) override
    {
        std::function<void(const QByteArray&)> deliver;
        {
            std::lock_guard lock(m_mutex);
            m_sent.append(frame.toByteArray());
            // Copied under the lock but called after it is released. The peer may answer within
            // the call and make the engine send again, which would lock the same mutex twice.
            deliver = Deliver;
        }
        if (deliver)
            deliver(frame.toByteArray());
        return true;
    }
    int32_t BufferedAmount() const override { return 0; }

    // The offsets of the listing requests sent, in order.
    QList<int64_t> ListingOffsets() const
    {
        std::lock_guard lock(m_mutex);
        QList<int64_t> offsets;
        for (const QByteArray& frame : m_sent) {
            // Frames that are not control messages, and other controls such as rename, are left
            // out. Both kinds of listing count: browse and walk.
            FileControl control;
            if (FileTransferProtocol::TryParseControl(frame, control)
                && (control.Type == QLatin1String("browse") || control.Type == QLatin1String("walk")))
                offsets.append(control.Offset);
        }
        return offsets;
    }

    // While this is empty, frames are recorded but go nowhere.
    std::function<void(const QByteArray&)> Deliver;

private:
    mutable std::mutex m_mutex;
    QList<QByteArray> m_sent;
};

// What a started task has produced so far, for tests that move a clock meanwhile.
template <typename T>
struct Started {
    // Once Done is true, either Value or Error is set, never both. The optional lets T be a type
    // without a default constructor.
    std::optional<T> Value;
    std::exception_ptr Error;
    bool Done = false;
};

// Runs the task up to its first suspension and returns without waiting for the end. The caller
// polls Done on the shared state, which the coroutine also holds, so it lives as long as either
// needs it.
template <typename T>
std::shared_ptr<Started<T>> Start(QCoro::Task<T> task)
{
    auto state = std::make_shared<Started<T>>();
    // Task and state are passed as parameters, not captured: parameters live in the coroutine's
    // frame, while the lambda object is gone at the end of this statement.
    [](QCoro::Task<T> inner, std::shared_ptr<Started<T>> out) -> QCoro::Task<void> {
        try {
            out->Value.emplace(co_await std::move(inner));
        } catch (...) {
            // Kept for the caller, since nobody awaits this outer task.
            out->Error = std::current_exception();
        }
        out->Done = true;
    }(std::move(task), state);
    return state;
}

// The real engine, paired in memory with the test agent's file side serving a temporary folder.
class ClientFileSideTest : public ::testing::Test {
protected:
    ClientFileSideTest()
    {
        // The engine already exists: member initialisers run before the constructor's body. Peer
        // and channel are then joined by raw pointers in both directions, so neither keeps the
        // other alive.
        FileTransferEngine* engine = m_engine.get();
        m_peer = std::make_unique<FileSide>(m_peerDir.path(), [engine](const QByteArray& frame) {
            engine->OnMessage(frame);
            return true;
        });
        m_channel->Deliver = [peer = m_peer.get()](const QByteArray& frame) { peer->OnMessage(frame); };
    }
    ~ClientFileSideTest() override
    {
        // The peer stops first, because its callback holds a raw pointer to the engine and a
        // delayed answer could still be due. The engine goes next, and the channel lets go of the
        // peer last.
        m_peer->Stop();
        m_engine.reset();
        m_channel->Deliver = nullptr;
    }

    void MakeFile(const QString& relative, const QByteArray& content = "x")
    {
        QDir().mkpath(QFileInfo(m_peerDir.filePath(relative)).path());
        OstrelTest::WriteFile(m_peerDir.filePath(relative), content);
    }
    // Starts from default faults each time, so a call replaces the earlier faults and does not add
    // to them. Whatever fill leaves alone is off again.
    void SetFaults(const std::function<void(FileSide::Faults&)>& fill)
    {
        FileSide::Faults faults;
        fill(faults);
        m_peer->SetFaults(faults);
    }
    ClientFileSide::ReportCallback Recorder()
    {
        return [this](FileOperationReport report) -> QCoro::Task<void> {
            // Nothing is awaited while the lock is held, so it is released before the side carries
            // on.
            std::lock_guard lock(m_reportsMutex);
            m_reports.append(report);
            co_return;
        };
    }
    QList<FileOperationReport> Reports()
    {
        std::lock_guard lock(m_reportsMutex);
        return m_reports;
    }

    QTemporaryDir m_peerDir;
    std::shared_ptr<Channel> m_channel = std::make_shared<Channel>();
    // Built from m_channel, which must therefore stay declared above it.
    std::unique_ptr<FileTransferEngine> m_engine = std::make_unique<FileTransferEngine>(m_channel);
    std::unique_ptr<FileSide> m_peer;
    std::mutex m_reportsMutex;
    QList<FileOperationReport> m_reports;
};

TEST_F(ClientFileSideTest, AListingInThreePagesArrivesWholeInPageOrder)
{
    // Padding to four digits makes name order equal to number order: f0002 comes before f0010,
    // whereas f2 would sort after f10.
    for (int i = 0; i < 4500; ++i)
        MakeFile(QStringLiteral("many/f%1").arg(i, 4, 10, QLatin1Char('0')), {});
    ClientFileSide side(nullptr, m_engine.get());
    const FolderListing listing = Await(side.ListAsync(QStringLiteral("/many"), {}));
    ASSERT_FALSE(listing.Error);
    // 4500 entries come as 2000, 2000 and 500. Each request starts where the previous page ended,
    // and no fourth one follows.
    EXPECT_EQ(m_channel->ListingOffsets(), (QList<int64_t> { 0, 2000, 4000 }));
    EXPECT_EQ(listing.Folder, QStringLiteral("/many"));
    EXPECT_FALSE(listing.Next.has_value());
    ASSERT_EQ(listing.Entries.size(), 4500);
    for (int i = 0; i < 4500; ++i)
        ASSERT_EQ(listing.Entries[i].Name, QStringLiteral("f%1").arg(i, 4, 10, QLatin1Char('0')));
}

TEST_F(ClientFileSideTest, AWalkNamesEntriesByTheirPathBelowTheWalkedFolder)
{
    MakeFile(QStringLiteral("top/a/b/c.txt"), "ccc");
    MakeFile(QStringLiteral("top/d.txt"), "d");
    ClientFileSide side(nullptr, m_engine.get());
    const FolderListing walk = Await(side.WalkAsync(QStringLiteral("/top"), {}));
    ASSERT_FALSE(walk.Error);
    EXPECT_EQ(walk.Folder, QStringLiteral("/top"));
    QStringList names;
    for (const auto& entry : walk.Entries)
        names.append(entry.Name);
    // Each folder comes just before its contents, and names are relative to /top. Path, checked
    // below, still starts at the served root.
    EXPECT_EQ(names, (QStringList { "a", "a/b", "a/b/c.txt", "d.txt" }));
    EXPECT_EQ(walk.Entries[2].Path, QStringLiteral("/top/a/b/c.txt"));
    EXPECT_EQ(walk.Entries[2].Size, 3);
}

TEST_F(ClientFileSideTest, HostileWalkNamesArePassedOnAsTheyCame)
{
    MakeFile(QStringLiteral("top/real.txt"));
    SetFaults([](FileSide::Faults& f) { f.HostileWalk = true; });
    ClientFileSide side(nullptr, m_engine.get());
    const FolderListing walk = Await(side.WalkAsync(QStringLiteral("/top"), {}));
    ASSERT_FALSE(walk.Error);
    QStringList names;
    for (const auto& entry : walk.Entries)
        names.append(entry.Name);
    // Making them safe is the copier's business.
    EXPECT_EQ(names, (QStringList { "../x", "/abs", "a\\b", "d/f.txt", "d" }));
}

TEST_F(ClientFileSideTest, PagesThatBreakThePagingEndTheListingUnreadable)
{
    for (int i = 0; i < 6; ++i)
        MakeFile(QStringLiteral("f%1").arg(i));
    struct Case {
        FileSide::Faults::Paging Fault;
        qint64 From;
    };
    // Six files at two a page start pages at 0, 2 and 4, so the fault is tried on the first page
    // and on later ones.
    for (const Case c : { Case { FileSide::Faults::Paging::RepeatedNext, 0 }, Case { FileSide::Faults::Paging::RepeatedNext, 2 },
                          Case { FileSide::Faults::Paging::EmptyWithNext, 0 }, Case { FileSide::Faults::Paging::EmptyWithNext, 4 } }) {
        SetFaults([&](FileSide::Faults& f) {
            f.PageEntries = 2;
            f.PageFault = c.Fault;
            f.PageFaultFrom = c.From;
        });
        ClientFileSide side(nullptr, m_engine.get());
        for (const FolderListing& listing : { Await(side.ListAsync(QStringLiteral("/"), {})), Await(side.WalkAsync(QStringLiteral("/"), {})) }) {
            ASSERT_TRUE(listing.Error) << int(c.Fault) << " from " << c.From;
            EXPECT_EQ(listing.Error->Code, QStringLiteral("folder_unreadable"));
            EXPECT_EQ(listing.Error->Text, QStringLiteral("Dossier illisible."));
            // Entries from the good pages before the fault are dropped as well, so a partial
            // listing cannot pass for a whole one. Folder still names what was asked for.
            EXPECT_TRUE(listing.Entries.isEmpty());
            EXPECT_EQ(listing.Folder, QStringLiteral("/"));
        }
    }
    // The same pages, well formed, make the whole listing.
    SetFaults([](FileSide::Faults& f) { f.PageEntries = 2; });
    // The temporary side lives until the end of this statement, and Await finishes the task before
    // that.
    const FolderListing whole = Await(ClientFileSide(nullptr, m_engine.get()).ListAsync(QStringLiteral("/"), {}));
    ASSERT_FALSE(whole.Error);
    EXPECT_EQ(whole.Entries.size(), 6);
}

TEST_F(ClientFileSideTest, PagesWithoutEndStopAtTheLimits)
{
    SetFaults([](FileSide::Faults& f) { f.EndlessPages = true; });
    ClientFileSide side(nullptr, m_engine.get());
    const FolderListing walk = Await(side.WalkAsync(QStringLiteral("/"), {}));
    ASSERT_TRUE(walk.Error);
    // The walk fails as a whole instead of stopping at its first 50000 entries. The limit is
    // passed as an argument of the error.
    EXPECT_EQ(walk.Error->Code, QStringLiteral("folder_too_large"));
    EXPECT_EQ(walk.Error->Args, QStringList { QStringLiteral("50000") });
    EXPECT_TRUE(walk.Entries.isEmpty());
    EXPECT_EQ(m_channel->ListingOffsets().size(), 26); // 25 pages of 2000, and the one past the limit

    const FolderListing listing = Await(side.ListAsync(QStringLiteral("/"), {}));
    ASSERT_TRUE(listing.Error);
    // The same endless peer gives a plain listing a different error from a walk: unreadable, not
    // too large.
    EXPECT_EQ(listing.Error->Code, QStringLiteral("folder_unreadable"));
    EXPECT_TRUE(listing.Entries.isEmpty());
}

TEST_F(ClientFileSideTest, ALatePageIsNotRespondingEvenAfterAnEarlierOneArrived)
{
    for (int i = 0; i < 5; ++i)
        MakeFile(QStringLiteral("f%1").arg(i));
    // With two entries a page, the first answer comes at once and the second after 5 s, far beyond
    // the side's 300 ms.
    SetFaults([](FileSide::Faults& f) {
        f.PageEntries = 2;
        f.PromptAnswers = 1;
        f.AnswerDelay = 5s;
    });
    // On the system clock with a short limit.
    ClientFileSide side(nullptr, m_engine.get(), Ostrel::TimeSource::System(), 300ms);
    const FolderListing listing = Await(side.WalkAsync(QStringLiteral("/"), {}));
    ASSERT_TRUE(listing.Error);
    EXPECT_EQ(*listing.Error, ClientFileSide::NotResponding());
    EXPECT_EQ(listing.Error->Code, QStringLiteral("client_not_responding"));
    EXPECT_EQ(listing.Error->Text, QStringLiteral("Le poste du client ne répond pas."));
    EXPECT_TRUE(listing.Entries.isEmpty());
    EXPECT_EQ(listing.Folder, QStringLiteral("/"));
    // The second request was sent and ran out of time, and no third one followed. The page that
    // did arrive is not returned.
    EXPECT_EQ(m_channel->ListingOffsets(), (QList<int64_t> { 0, 2 }));
}

TEST_F(ClientFileSideTest, EachRequestHasTwentySecondsOnTheSidesClock)
{
    for (int i = 0; i < 5; ++i)
        MakeFile(QStringLiteral("f%1").arg(i));
    SetFaults([](FileSide::Faults& f) {
        f.PageEntries = 2;
        f.PromptAnswers = 1;
        f.AnswerDelay = 60s; // never, within the test
    });
    OstrelTest::ManualClock clock;
    ClientFileSide side(nullptr, m_engine.get(), clock);
    auto listing = Start(side.ListAsync(QStringLiteral("/"), {}));
    // The clock may move only once the second request is out. Moved earlier, it would use up the
    // first request's time.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return m_channel->ListingOffsets().size() == 2; }));
    // 19999 ms is one short of the limit, so the call must still be pending. The next 1 ms makes
    // 20000 and ends it.
    clock.Advance(19999ms);
    // Waits 100 ms of real time, to give a call that ended too early the chance to show it.
    EXPECT_FALSE(OstrelTest::WaitUntil([&] { return listing->Done; }, 100ms));
    clock.Advance(1ms);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return listing->Done; }));
    ASSERT_TRUE(listing->Value);
    EXPECT_EQ(listing->Value->Error, ClientFileSide::NotResponding());

    auto rename = Start(side.RenameAsync(QStringLiteral("/f0"), QStringLiteral("g0"), {}));
    // As with the listing, the peer must have the request before the clock moves. The rename gets
    // its own 20 s, whatever the listing used.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return m_peer->Received().contains(QStringLiteral("rename")); }));
    clock.Advance(20s);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return rename->Done; }));
    ASSERT_TRUE(rename->Value);
    EXPECT_EQ(*rename->Value, FileOperationResult::Failed(ClientFileSide::NotResponding()));
}

TEST_F(ClientFileSideTest, TheCallersCancelIsACancellationNotATimeOut)
{
    MakeFile(QStringLiteral("f0"));
    SetFaults([](FileSide::Faults& f) { f.AnswerDelay = 5s; });
    ClientFileSide side(Recorder(), m_engine.get());
    {
        // 200 ms is well below both the peer's 5 s and the side's 20 s, so the cancellation is
        // what ends the call. It must come out as an exception, not as a result holding
        // NotResponding.
        CancellationTokenSource cancel(200ms);
        EXPECT_THROW(Await(side.ListAsync(QStringLiteral("/"), cancel.Token())), Ostrel::OperationCanceled);
    }
    {
        CancellationTokenSource cancel(200ms);
        EXPECT_THROW(Await(side.DeleteAsync(QStringLiteral("/f0"), true, cancel.Token())), Ostrel::OperationCanceled);
    }
    // The cancelled delete brought back no success, so nothing was reported for it.
    EXPECT_TRUE(Reports().isEmpty());
}

TEST_F(ClientFileSideTest, EverySuccessfulOperationIsReportedWithItsPaths)
{
    MakeFile(QStringLiteral("dest/keep.txt"));
    MakeFile(QStringLiteral("old.txt"));
    ClientFileSide side(Recorder(), m_engine.get());

    // Each step works on the path the previous one left: /new, then /renamed, then /dest/renamed,
    // which is deleted at the end.
    const FileOperationResult made = Await(side.CreateFolderAsync(QStringLiteral("/"), QStringLiteral("new"), {}));
    ASSERT_FALSE(made.Error);
    EXPECT_EQ(made.Path, QStringLiteral("/new"));
    EXPECT_FALSE(Await(side.RenameAsync(QStringLiteral("/new"), QStringLiteral("renamed"), {})).Error);
    EXPECT_FALSE(Await(side.MoveAsync(QStringLiteral("/renamed"), QStringLiteral("/dest"), {})).Error);
    EXPECT_FALSE(Await(side.DeleteAsync(QStringLiteral("/dest/renamed"), true, {})).Error);
    // With false the file goes to the trash and is reported as "trash"; with true, as above, the
    // report says "delete".
    EXPECT_FALSE(Await(side.DeleteAsync(QStringLiteral("/old.txt"), false, {})).Error);
    // A failure is not reported: the name is taken.
    const FileOperationResult taken = Await(side.RenameAsync(QStringLiteral("/dest"), QStringLiteral("dest"), {}));
    EXPECT_TRUE(taken.Error);

    // Only rename and move carry a second path, the one where the entry ended up. The order is
    // that of the calls.
    const QList<FileOperationReport> expected {
        { QStringLiteral("create_folder"), QStringLiteral("/new"), QString() },
        { QStringLiteral("rename"), QStringLiteral("/new"), QStringLiteral("/renamed") },
        { QStringLiteral("move"), QStringLiteral("/renamed"), QStringLiteral("/dest/renamed") },
        { QStringLiteral("delete"), QStringLiteral("/dest/renamed"), QString() },
        { QStringLiteral("trash"), QStringLiteral("/old.txt"), QString() },
    };
    EXPECT_EQ(Reports(), expected);
}

TEST_F(ClientFileSideTest, TheCustomersRefusalsArePassedOnUnchangedAndNotReported)
{
    MakeFile(QStringLiteral("keep.txt"), "kept");
    SetFaults([](FileSide::Faults& f) { f.TrashUnavailable = true; });
    ClientFileSide side(Recorder(), m_engine.get());
    const FileOperationResult trash = Await(side.DeleteAsync(QStringLiteral("/keep.txt"), false, {}));
    ASSERT_TRUE(trash.Error);
    EXPECT_EQ(trash.Error->Code, QStringLiteral("trash_unavailable"));
    EXPECT_FALSE(trash.Path.has_value());
    // The side does not fall back to deleting for good when the trash is refused. The caller has
    // to ask for that, as the next call does with true.
    EXPECT_TRUE(QFileInfo::exists(m_peerDir.filePath(QStringLiteral("keep.txt"))));
    EXPECT_TRUE(Reports().isEmpty());

    const FileOperationResult deleted = Await(side.DeleteAsync(QStringLiteral("/keep.txt"), true, {}));
    EXPECT_FALSE(deleted.Error);
    // The fault is still set, but a permanent deletion does not need the trash. This success is
    // the only report.
    EXPECT_EQ(Reports().size(), 1);
}

// Global because Qt takes the message handler as a plain function pointer, which cannot carry a
// test's state.
QStringList g_trace;
QtMessageHandler g_previous = nullptr;
// Keeps the messages of the "ostrel" category and passes the others to the handler that was there
// before. The category may be null, so it is checked before the comparison.
void KeepTrace(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && QByteArray(context.category) == "ostrel")
        g_trace.append(message);
    else if (g_previous)
        g_previous(type, context, message);
}

TEST_F(ClientFileSideTest, AFailingReportLeavesATraceLineAndTheSuccess)
{
    g_trace.clear();
    g_previous = qInstallMessageHandler(KeepTrace);
    ClientFileSide side([](FileOperationReport) -> QCoro::Task<void> {
        throw std::runtime_error("server gone");
        // Never reached, but it makes the lambda a coroutine. The exception is then stored in the
        // returned task and thrown when that is awaited, not at the call itself.
        co_return;
    }, m_engine.get());
    const FileOperationResult made = Await(side.CreateFolderAsync(QStringLiteral("/"), QStringLiteral("new"), {}));
    // Put back before the checks, so that a failing ASSERT cannot leave the handler installed for
    // later tests.
    qInstallMessageHandler(g_previous);
    // The folder exists on the peer by now, so a report that fails must not turn the result into
    // an error.
    EXPECT_FALSE(made.Error);
    EXPECT_EQ(made.Path, QStringLiteral("/new"));
    ASSERT_EQ(g_trace.size(), 1);
    EXPECT_TRUE(g_trace[0].startsWith(QStringLiteral("Opération sur les fichiers non déclarée : "))) << g_trace[0].toStdString();
    EXPECT_TRUE(g_trace[0].contains(QStringLiteral("server gone"))) << g_trace[0].toStdString();
}

TEST_F(ClientFileSideTest, AHelloWithoutBitZeroServesNoFolders)
{
    EXPECT_EQ(Await(m_engine->HelloAsync()) & FileTransferEngine::ServesFilesFlag, FileTransferEngine::ServesFilesFlag);
    SetFaults([](FileSide::Faults& f) { f.NoFolders = true; });
    const int32_t capabilities = Await(m_engine->HelloAsync());
    EXPECT_EQ(capabilities & FileTransferEngine::ServesFilesFlag, 0);
    // Other capability bits remain set, so a peer that serves no folders can be told from a hello
    // that returned 0.
    EXPECT_NE(capabilities, 0);
}

TEST_F(ClientFileSideTest, AClosedLinkGivesTheLinksErrors)
{
    ClientFileSide side(nullptr, m_engine.get());
    EXPECT_EQ(side.Engine(), m_engine.get());
    // The reason for closing is not what later calls return: they get a "not established" code,
    // with one code for listings and another for operations.
    m_engine->Close(Ostrel::Contracts::Texts::CodedText(QStringLiteral("file_link_lost"), QStringLiteral("Liaison perdue.")));
    const FolderListing listing = Await(side.ListAsync(std::nullopt, {}));
    ASSERT_TRUE(listing.Error);
    EXPECT_EQ(listing.Error->Code, QStringLiteral("folders_link_not_established"));
    const FileOperationResult made = Await(side.CreateFolderAsync(QStringLiteral("/"), QStringLiteral("x"), {}));
    ASSERT_TRUE(made.Error);
    EXPECT_EQ(made.Error->Code, QStringLiteral("file_link_not_established"));
    // A missing engine is refused in the constructor, by an argument error that names the
    // parameter.
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { ClientFileSide(nullptr, nullptr); }), QStringLiteral("engine"));
}

} // namespace
