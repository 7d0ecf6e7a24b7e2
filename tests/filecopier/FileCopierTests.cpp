/*
 * Runs whole copy jobs against the scripted customer side and checks what a user would notice:
 * counts, failure lines, questions, progress, and which sources and targets exist afterwards. Each
 * test prepares files and the script, builds a copier with optional callbacks for conflicts and
 * reconnection, runs the job to its end, then compares the outcome with the request log and both
 * file trees. Tests that loop over cases put a new script in place before making the copier, since
 * a side keeps the one it was made with. The last test drives the progress arithmetic alone on a
 * manual clock.
 */
#include "CopierFixture.h"

#include "support/ManualClock.h"

#include "common/Errors.h"

#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

using namespace OstrelTest;
using Ostrel::App::Core::Files::ConflictAnswer;
using Ostrel::App::Core::Files::ConflictChoice;
using Ostrel::App::Core::Files::FileConflict;
using Ostrel::App::Core::Files::FileCopier;
using Ostrel::CancellationToken;
using Ostrel::CancellationTokenSource;
using Ostrel::Contracts::Files::FolderEntry;
using State = Ostrel::Transport::FileTransferState;

using ClientSidePtr = FileCopier::ClientSidePtr;

QCoro::Task<ConflictAnswer> Answer(ConflictAnswer answer)
{
    // A coroutine with nothing to wait for: it turns a ready value into the task the callback must
    // return. The parameter is taken by value, so the task holds its own copy.
    co_return answer;
}

QCoro::Task<ClientSidePtr> Side(ClientSidePtr side)
{
    co_return side;
}

class FileCopierTest : public CopierFixture {
public:
    // Answers every question with the choice and keeps the questions.
    FileCopier::ConflictCallback Answering(ConflictAnswer answer)
    {
        // The callback writes to the fixture's lists through this, so the fixture has to outlive
        // the job. The lists have no lock and are read after the job has ended.
        return [this, answer](FileConflict conflict) {
            m_questions.append(conflict);
            // Keeps the thread of each question, so a test can check that the questions don't
            // wander to an engine's thread.
            m_askedOn.append(QThread::currentThread());
            return Answer(answer);
        };
    }
    // A new link each time, counted.
    FileCopier::ReconnectCallback Reconnecting()
    {
        return [this](ClientSidePtr, CancellationToken) {
            ++m_reconnects;
            // The new side shares tree and script with the lost one, so attempts go on counting
            // and files already copied are still there.
            return Side(NewSide());
        };
    }

    QList<FileConflict> m_questions;
    QList<QThread*> m_askedOn;
    int m_reconnects = 0;
};

TEST_F(FileCopierTest, AWalkErrorDropsItsFolderWithOneLineAndTheOtherItemsAreCopied)
{
    m_tree->AddFolder(QStringLiteral("/src/bad"));
    m_tree->AddFile(QStringLiteral("/src/bad/x.txt"), 10);
    m_tree->AddFolder(QStringLiteral("/src/good"));
    m_tree->AddFile(QStringLiteral("/src/good/a.txt"), 10);
    m_tree->AddFile(QStringLiteral("/src/top.txt"), 10);
    // The folder itself exists and could be browsed; it is its walk that fails, so the error turns
    // up while the job is being planned.
    m_script->WalkErrors.insert(QStringLiteral("/src/bad"), Coded("folder_too_large"));
    auto copier = Copier();

    const auto outcome = Copy(*copier, { ClientEntry(QStringLiteral("/src/bad")), ClientEntry(QStringLiteral("/src/good")),
                                         ClientEntry(QStringLiteral("/src/top.txt")) }, false, m_dir.path());

    // One line stands for the whole folder, however many files it holds. The two copied files are
    // good/a.txt and top.txt.
    ASSERT_EQ(outcome.Failures.size(), 1) << outcome.Failures.join(u'\n').toStdString();
    EXPECT_TRUE(outcome.Failures[0].startsWith(QStringLiteral("bad : ")));
    EXPECT_EQ(outcome.Copied, 2);
    EXPECT_FALSE(outcome.Canceled);
    // The dropped folder must not leave an empty one at the target either.
    EXPECT_FALSE(QFileInfo::exists(Local(QStringLiteral("bad"))));
    EXPECT_TRUE(QFileInfo(Local(QStringLiteral("good/a.txt"))).isFile());
    EXPECT_TRUE(QFileInfo(Local(QStringLiteral("top.txt"))).isFile());
}

TEST_F(FileCopierTest, ArgumentErrorsNameItemsAndTargetFolder)
{
    auto copier = Copier();
    // Takes the list by pointer, so that a missing list can be told from an empty one, and turns
    // the error into the name of the parameter it blames.
    const auto parameterOf = [&](const QList<FolderEntry>* items, const QString& target) -> QString {
        try {
            OstrelTest::Run(copier->CopyAsync(items, true, target, false, {}));
        } catch (const Ostrel::ArgumentError& error) {
            return error.Parameter();
        }
        return QStringLiteral("<no error>");
    };
    const QList<FolderEntry> none;
    EXPECT_EQ(parameterOf(nullptr, QStringLiteral("/dst")), QStringLiteral("items"));
    EXPECT_EQ(parameterOf(&none, QString()), QStringLiteral("targetFolder"));
    // An empty list is a valid job with nothing to do, so no error is expected.
    EXPECT_EQ(parameterOf(&none, QStringLiteral("/dst")), QStringLiteral("<no error>"));
}

TEST_F(FileCopierTest, SkipForAllSkipsEveryLaterConflictWithoutAsking)
{
    m_tree->AddFolder(QStringLiteral("/dst"));
    for (const char* name : { "a.txt", "b.txt", "c.txt" }) {
        LocalFile(QString::fromLatin1(name));
        m_tree->AddFile(QStringLiteral("/dst/") + QString::fromLatin1(name), 5);
    }
    LocalFile(QStringLiteral("free.txt"));
    auto copier = Copier({}, Answering({ ConflictChoice::Skip, true }));

    // The file without a conflict stands between b.txt and c.txt, which shows that the answer for
    // all outlasts a normal copy in the middle.
    const auto outcome = Copy(*copier, { LocalEntry(QStringLiteral("a.txt")), LocalEntry(QStringLiteral("b.txt")),
                                         LocalEntry(QStringLiteral("free.txt")), LocalEntry(QStringLiteral("c.txt")) },
                              true, QStringLiteral("/dst"));

    EXPECT_EQ(m_questions.size(), 1);
    EXPECT_EQ(outcome.Skipped, 3);
    EXPECT_EQ(outcome.Copied, 1);
    ASSERT_EQ(m_script->Requests(QStringLiteral("send")).size(), 1);
    EXPECT_TRUE(m_script->Requests(QStringLiteral("send"))[0].Path.endsWith(QStringLiteral("free.txt")));
    // Skipped files count as done: 3 skipped and 1 copied make 4, so progress reaches the total.
    EXPECT_EQ(Snapshots().back().FilesDone, 4);
}

TEST_F(FileCopierTest, ReplaceOverwritesAFileButNeverAFolderOfTheSameName)
{
    m_tree->AddFolder(QStringLiteral("/dst"));
    // A folder carries the name of the file to be sent, while b.txt meets a real file. The same
    // answer must lead to different requests for the two.
    m_tree->AddFolder(QStringLiteral("/dst/a.txt"));
    m_tree->AddFile(QStringLiteral("/dst/b.txt"), 7);
    LocalFile(QStringLiteral("a.txt"), 3);
    LocalFile(QStringLiteral("b.txt"), 4);
    // The answer is not for all, so each of the two conflicts asks its own question.
    auto copier = Copier({}, Answering({ ConflictChoice::Replace, false }));

    const auto outcome = Copy(*copier, { LocalEntry(QStringLiteral("a.txt")), LocalEntry(QStringLiteral("b.txt")) }, true,
                              QStringLiteral("/dst"));

    EXPECT_EQ(outcome.Copied, 2);
    ASSERT_EQ(m_questions.size(), 2);
    EXPECT_EQ(m_questions[0], (FileConflict { QStringLiteral("a.txt"), QStringLiteral("/dst"), true, 3, std::nullopt, std::nullopt,
                                              std::nullopt }));
    EXPECT_EQ(m_questions[1].TargetSize, 7);
    // The job's own thread asks both, the second after a transfer that ended
    // on the engine's thread.
    ASSERT_EQ(m_askedOn.size(), 2);
    EXPECT_EQ(m_askedOn[0], m_askedOn[1]);
    EXPECT_NE(m_askedOn[0], QThread::currentThread());
    const auto sends = m_script->Requests(QStringLiteral("send"));
    ASSERT_EQ(sends.size(), 2);
    // Despite the Replace answer, a.txt goes out without the overwrite flag, since its name
    // belongs to a folder; the engine then picks a free name beside it. b.txt is sent with the
    // flag and replaces the file.
    EXPECT_FALSE(sends[0].Flag);
    EXPECT_TRUE(sends[1].Flag);
    EXPECT_EQ(sends[0].Target, QStringLiteral("/dst"));
}

TEST_F(FileCopierTest, WithoutACallbackEveryConflictKeepsBoth)
{
    m_tree->AddFolder(QStringLiteral("/dst"));
    m_tree->AddFile(QStringLiteral("/dst/a.txt"), 5);
    LocalFile(QStringLiteral("a.txt"));
    auto copier = Copier();

    const auto outcome = Copy(*copier, { LocalEntry(QStringLiteral("a.txt")) }, true, QStringLiteral("/dst"));

    EXPECT_EQ(outcome.Copied, 1);
    ASSERT_EQ(m_script->Requests(QStringLiteral("send")).size(), 1);
    // Keeping both means sending without the overwrite flag and leaving the choice of a free name
    // to the engine, which here makes "a.txt (1)".
    EXPECT_FALSE(m_script->Requests(QStringLiteral("send"))[0].Flag);
    EXPECT_TRUE(m_tree->Contains(QStringLiteral("/dst/a.txt")));
    EXPECT_TRUE(m_tree->Contains(QStringLiteral("/dst/a.txt (1)")));
}

TEST_F(FileCopierTest, CancelAnswerEndsTheJobAtOnce)
{
    m_tree->AddFolder(QStringLiteral("/dst"));
    m_tree->AddFile(QStringLiteral("/dst/b.txt"), 5);
    LocalFile(QStringLiteral("a.txt"));
    LocalFile(QStringLiteral("b.txt"));
    LocalFile(QStringLiteral("c.txt"));
    auto copier = Copier({}, Answering({ ConflictChoice::Cancel, false }));

    // The final true makes this a move. a.txt has no conflict and is sent, b.txt brings the
    // question and with it the cancel, and c.txt is not reached.
    const auto outcome = Copy(*copier, { LocalEntry(QStringLiteral("a.txt")), LocalEntry(QStringLiteral("b.txt")),
                                         LocalEntry(QStringLiteral("c.txt")) }, true, QStringLiteral("/dst"), true);

    EXPECT_TRUE(outcome.Canceled);
    EXPECT_EQ(outcome.Copied, 1);
    EXPECT_EQ(m_script->Requests(QStringLiteral("send")).size(), 1);
    // The move's sources stay but for the one copied.
    EXPECT_FALSE(QFileInfo::exists(Local(QStringLiteral("a.txt"))));
    EXPECT_TRUE(QFileInfo::exists(Local(QStringLiteral("b.txt"))));
    EXPECT_TRUE(QFileInfo::exists(Local(QStringLiteral("c.txt"))));
}

TEST_F(FileCopierTest, AnExistingFolderIsMergedIntoWithoutQuestions)
{
    m_tree->AddFolder(QStringLiteral("/dst"));
    m_tree->AddFolder(QStringLiteral("/dst/docs"));
    m_tree->AddFile(QStringLiteral("/dst/docs/x.txt"), 5);
    LocalFile(QStringLiteral("docs/x.txt"));
    LocalFile(QStringLiteral("docs/y.txt"));
    // The Replace answer is a trap: if the job asked about x.txt inside the merged folder, the
    // question would be recorded and the file overwritten.
    auto copier = Copier({}, Answering({ ConflictChoice::Replace, false }));

    const auto outcome = Copy(*copier, { LocalEntry(QStringLiteral("docs")) }, true, QStringLiteral("/dst"));

    EXPECT_EQ(outcome.Copied, 2);
    EXPECT_TRUE(m_questions.isEmpty());
    // The target folder already exists, so the job must not ask the engine to create it.
    EXPECT_TRUE(m_script->Requests(QStringLiteral("mkdir")).isEmpty());
    for (const auto& send : m_script->Requests(QStringLiteral("send"))) {
        EXPECT_EQ(send.Target, QStringLiteral("/dst/docs"));
        EXPECT_FALSE(send.Flag);
    }
    // The file that was there keeps its name, and the incoming x.txt is put beside it under a
    // numbered one.
    EXPECT_TRUE(m_tree->Contains(QStringLiteral("/dst/docs/x.txt (1)")));
}

TEST_F(FileCopierTest, ALostLinkReconnectsAndSendsTheFileAgainUnderTheSameId)
{
    m_tree->AddFolder(QStringLiteral("/dst"));
    LocalFile(QStringLiteral("a.txt"), 1000);
    m_script->Decide = [](const QString&, int attempt) {
        // The first try fails and closes the engine with it; any later try completes. The attempt
        // number comes from the shared script, so it survives the change of engine.
        return attempt == 0 ? FakeScript::Outcome { State::Failed, Coded("file_link_lost"), true, false } : FakeScript::Outcome {};
    };
    auto copier = Copier(Reconnecting());
    // Holding the first side keeps it alive, so the later comparison can't be misled by a new side
    // made at the same address.
    const auto first = m_client;

    const auto outcome = Copy(*copier, { LocalEntry(QStringLiteral("a.txt")) }, true, QStringLiteral("/dst"));

    EXPECT_EQ(outcome.Copied, 1);
    EXPECT_TRUE(outcome.Failures.isEmpty());
    EXPECT_EQ(m_reconnects, 1);
    const auto sends = m_script->Requests(QStringLiteral("send"));
    ASSERT_EQ(sends.size(), 2);
    // A new id would be a new transfer and would also restart the script's attempt count at 0.
    EXPECT_EQ(sends[0].Id, sends[1].Id);
    EXPECT_NE(copier->ClientSide(), first);
    const auto snapshots = Snapshots();
    const auto reconnecting = std::find_if(snapshots.begin(), snapshots.end(), [](const auto& p) { return p.Reconnecting; });
    ASSERT_NE(reconnecting, snapshots.end());
    EXPECT_EQ(reconnecting->Current, QStringLiteral("a.txt"));
    // Checked before the next element is read: a wait for a new link must be followed by another
    // snapshot, which shows the same file with the wait over.
    ASSERT_NE(reconnecting + 1, snapshots.end());
    EXPECT_FALSE((reconnecting + 1)->Reconnecting);
    EXPECT_EQ((reconnecting + 1)->Current, QStringLiteral("a.txt"));
    EXPECT_EQ(std::count_if(snapshots.begin(), snapshots.end(), [](const auto& p) { return p.Reconnecting; }), 1);
    // Counts the handlers on the lost engine as well as on the new one, so a subscription left on
    // the old link would show.
    EXPECT_EQ(Subscribed(), 0);
}

TEST_F(FileCopierTest, TenRetriesOfOneFileThenAFailureLine)
{
    m_tree->AddFolder(QStringLiteral("/dst"));
    LocalFile(QStringLiteral("a.txt"));
    // Fails whatever the attempt and closes each engine, so every new link is lost again and the
    // limit on retries is what ends the file.
    m_script->Decide = [](const QString&, int) { return FakeScript::Outcome { State::Failed, Coded("file_exchange_interrupted"), true, false }; };
    auto copier = Copier(Reconnecting());

    const auto outcome = Copy(*copier, { LocalEntry(QStringLiteral("a.txt")) }, true, QStringLiteral("/dst"));

    EXPECT_EQ(outcome.Copied, 0);
    ASSERT_EQ(outcome.Failures.size(), 1);
    EXPECT_TRUE(outcome.Failures[0].startsWith(QStringLiteral("a.txt : ")));
    EXPECT_EQ(m_reconnects, 10);
    const auto sends = m_script->Requests(QStringLiteral("send"));
    // The first send plus one after each of the 10 reconnections makes 11, all under one id.
    ASSERT_EQ(sends.size(), 11);
    for (const auto& send : sends)
        EXPECT_EQ(send.Id, sends[0].Id);
    EXPECT_EQ(Subscribed(), 0);
}

// A reconnection that brings nothing, or the same engine again, ends every
// later wait: the next file fails at once with its link error.
TEST_F(FileCopierTest, AFailedReconnectionGivesUpForTheRestOfTheJob)
{
    for (const bool sameEngine : { false, true }) {
        SCOPED_TRACE(sameEngine ? "same engine" : "none");
        // New script and tree for each case, so that the requests counted below belong to this
        // round.
        m_script = std::make_shared<FakeScript>();
        m_tree = std::make_shared<FakeTree>();
        m_tree->AddFolder(QStringLiteral("/dst"));
        LocalFile(QStringLiteral("a.txt"));
        LocalFile(QStringLiteral("b.txt"));
        m_script->Decide = [](const QString&, int) { return FakeScript::Outcome { State::Failed, Coded("file_link_lost"), true, false }; };
        int calls = 0;
        const FileCopier::ReconnectCallback reconnect = [&calls, sameEngine](ClientSidePtr lost, CancellationToken) {
            ++calls;
            // Handing back the lost side gives a link that is still closed, which has to be
            // treated like getting none.
            return Side(sameEngine ? lost : nullptr);
        };
        auto copier = Copier(reconnect);

        const auto outcome = Copy(*copier, { LocalEntry(QStringLiteral("a.txt")), LocalEntry(QStringLiteral("b.txt")) }, true,
                                  QStringLiteral("/dst"));

        // The first file uses up the one reconnection; the second must fail without asking for
        // another.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(outcome.Copied, 0);
        ASSERT_EQ(outcome.Failures.size(), 2);
        EXPECT_TRUE(outcome.Failures[1].startsWith(QStringLiteral("b.txt : ")));
        // b.txt is still sent, to the engine that is already closed. That engine logs the request
        // and returns a failed transfer, hence two sends for two failure lines.
        EXPECT_EQ(m_script->Requests(QStringLiteral("send")).size(), 2);
    }
}

// A new engine may be made where the lost one was freed: an open engine
// behind the lost one's identity is the new link.
TEST_F(FileCopierTest, ANewEngineAtTheLostOnesAddressIsTheNewLink)
{
    m_tree->AddFolder(QStringLiteral("/dst"));
    LocalFile(QStringLiteral("a.txt"));
    m_script->Decide = [](const QString&, int attempt) {
        return attempt == 0 ? FakeScript::Outcome { State::Failed, Coded("file_link_lost"), true, false } : FakeScript::Outcome {};
    };
    const FileCopier::ReconnectCallback reconnect = [this](ClientSidePtr lost, CancellationToken) {
        auto next = NewSide();
        // Now both engines report the same identity and differ in that the new one is open. A
        // copier that went by identity alone would take it for the lost link and give up.
        EngineOf(next).SetIdentity(lost->Calls().Identity());
        return Side(next);
    };
    auto copier = Copier(reconnect);

    const auto outcome = Copy(*copier, { LocalEntry(QStringLiteral("a.txt")) }, true, QStringLiteral("/dst"));

    EXPECT_EQ(outcome.Copied, 1);
    EXPECT_TRUE(outcome.Failures.isEmpty());
    EXPECT_EQ(m_script->Requests(QStringLiteral("send")).size(), 2);
}

TEST_F(FileCopierTest, AFailedFileOfAMoveKeepsItsFoldersAndEveryOtherSourceGoes)
{
    LocalFile(QStringLiteral("top/a.txt"));
    LocalFile(QStringLiteral("top/sub/b.txt"));
    LocalFile(QStringLiteral("top/sub/c.txt"));
    LocalFile(QStringLiteral("top/other/d.txt"));
    m_tree->AddFolder(QStringLiteral("/dst"));
    // Of the four files, c.txt alone is refused, with no error text and with the link left open,
    // so the job has neither a message to pass on nor a reason to reconnect.
    m_script->Decide = [](const QString& path, int) {
        return path.endsWith(QStringLiteral("c.txt")) ? FakeScript::Outcome { State::Rejected, std::nullopt, false, false }
                                                      : FakeScript::Outcome {};
    };
    auto copier = Copier(Reconnecting());

    const auto outcome = Copy(*copier, { LocalEntry(QStringLiteral("top")) }, true, QStringLiteral("/dst"), true);

    EXPECT_EQ(outcome.Copied, 3);
    // Rejected without a reason: the state's name in the general message.
    ASSERT_EQ(outcome.Failures.size(), 1);
    EXPECT_TRUE(outcome.Failures[0].startsWith(QStringLiteral("top/sub/c.txt : "))) << outcome.Failures[0].toStdString();
    EXPECT_TRUE(outcome.Failures[0].contains(QStringLiteral("Rejected"))) << outcome.Failures[0].toStdString();
    // A rejection concerns the file and not the link, so the callback must stay unused although
    // one was given.
    EXPECT_EQ(m_reconnects, 0);
    // Sources of an upload are deleted for good.
    EXPECT_FALSE(QFileInfo::exists(Local(QStringLiteral("top/a.txt"))));
    EXPECT_FALSE(QFileInfo::exists(Local(QStringLiteral("top/sub/b.txt"))));
    EXPECT_FALSE(QFileInfo::exists(Local(QStringLiteral("top/other"))));
    EXPECT_TRUE(QFileInfo::exists(Local(QStringLiteral("top/sub/c.txt"))));
    EXPECT_TRUE(m_tree->Contains(QStringLiteral("/dst/top/sub/b.txt")));
    EXPECT_TRUE(m_tree->Contains(QStringLiteral("/dst/top/other/d.txt")));
}

TEST_F(FileCopierTest, ADownloadMoveRecyclesItsSourcesPermanentlyOnlyWhenTheBinRefuses)
{
    for (const bool trashUnavailable : { false, true }) {
        SCOPED_TRACE(trashUnavailable ? "bin refuses" : "bin takes it");
        m_script = std::make_shared<FakeScript>();
        m_script->TrashUnavailable = trashUnavailable;
        // The tree is kept between the rounds, and the first one moved the file away, so the
        // source is added again each time.
        m_tree->AddFolder(QStringLiteral("/src"));
        m_tree->AddFile(QStringLiteral("/src/f.txt"), 12);
        // A new target for each round; in a shared one, the second f.txt would meet the first.
        QTemporaryDir target;
        auto copier = Copier();

        const auto outcome = Copy(*copier, { ClientEntry(QStringLiteral("/src/f.txt")) }, false, target.path(), true);

        EXPECT_EQ(outcome.Copied, 1);
        EXPECT_TRUE(outcome.Failures.isEmpty());
        EXPECT_EQ(QFileInfo(QDir(target.path()).filePath(QStringLiteral("f.txt"))).size(), 12);
        const auto deletes = m_script->Requests(QStringLiteral("delete"));
        // The bin is tried first in both rounds. The permanent delete, marked by its flag, comes
        // as a second request after the bin has refused.
        ASSERT_EQ(deletes.size(), trashUnavailable ? 2 : 1);
        EXPECT_FALSE(deletes[0].Flag);
        if (trashUnavailable) {
            EXPECT_TRUE(deletes[1].Flag);
        }
        EXPECT_FALSE(m_tree->Contains(QStringLiteral("/src/f.txt")));
    }
}

// The Recycle Bin would take a folder with whatever it holds: a file made
// there during the job stays, and so does its folder.
TEST_F(FileCopierTest, AMoveFromTheCustomerLeavesAFolderThatIsNotEmpty)
{
    m_tree->AddFolder(QStringLiteral("/src/dir"));
    m_tree->AddFile(QStringLiteral("/src/dir/a.txt"), 3);
    m_tree->AddFolder(QStringLiteral("/src/dir/sub"));
    m_tree->AddFile(QStringLiteral("/src/dir/sub/b.txt"), 3);
    m_tree->AddFolder(QStringLiteral("/src/dir2"));
    m_tree->AddFile(QStringLiteral("/src/dir2/c.txt"), 3);
    // The file appears once the walk has been answered, so the job's plan doesn't know it. It is
    // neither copied nor counted among the 3.
    m_script->AfterWalk = [tree = m_tree](const QString& folder) {
        if (folder == QLatin1String("/src/dir"))
            tree->AddFile(QStringLiteral("/src/dir/sub/new.txt"), 3);
    };
    auto copier = Copier();

    const auto outcome = Copy(*copier, { ClientEntry(QStringLiteral("/src/dir")), ClientEntry(QStringLiteral("/src/dir2")) }, false,
                              m_dir.path(), true);

    EXPECT_EQ(outcome.Copied, 3);
    EXPECT_TRUE(outcome.Failures.isEmpty());
    // new.txt holds back sub, and sub holds back dir, though their planned files are gone. dir2
    // got no such file and disappears whole, which shows that emptied folders are removed. The
    // tree gives its paths sorted, so the order can be compared.
    EXPECT_EQ(m_tree->Paths(), (QStringList { QStringLiteral("/src/dir"), QStringLiteral("/src/dir/sub"),
                                               QStringLiteral("/src/dir/sub/new.txt") }));
    EXPECT_TRUE(QFileInfo(Local(QStringLiteral("dir/sub/b.txt"))).isFile());
    EXPECT_TRUE(QFileInfo(Local(QStringLiteral("dir2/c.txt"))).isFile());
    for (const auto& request : m_script->Requests(QStringLiteral("delete")))
        EXPECT_FALSE(request.Flag) << request.Path.toStdString();
}

TEST_F(FileCopierTest, AJobOfFilesRaisesOneSnapshotAfterPlanningOnePerStartAndCompletionAndTheTransfersOwn)
{
    m_tree->AddFolder(QStringLiteral("/dst"));
    LocalFile(QStringLiteral("a.txt"), 100);
    LocalFile(QStringLiteral("b.txt"), 200);
    LocalFile(QStringLiteral("c.txt"), 300);
    auto copier = Copier();

    const auto outcome = Copy(*copier, { LocalEntry(QStringLiteral("a.txt")), LocalEntry(QStringLiteral("b.txt")),
                                         LocalEntry(QStringLiteral("c.txt")) }, true, QStringLiteral("/dst"));

    ASSERT_EQ(outcome.Copied, 3);
    const auto snapshots = Snapshots();
    // After planning; then per file: its start, the half-way change, its end.
    ASSERT_EQ(snapshots.size(), 10u);
    EXPECT_EQ(snapshots[0].Files, 3);
    EXPECT_EQ(snapshots[0].Bytes, 600);
    EXPECT_EQ(snapshots[0].FilesDone, 0);
    // No file is under way yet, so the current name is empty, as it is again after each file's
    // end.
    EXPECT_FALSE(snapshots[0].Current);
    const QStringList names { QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt") };
    int64_t done = 0;
    for (int file = 0; file < 3; ++file) {
        const int64_t size = 100 * (file + 1);
        // Skips the planning snapshot and then takes groups of three: for b.txt, file is 1 and its
        // snapshots are 4, 5 and 6.
        const auto& start = snapshots[1 + 3 * file];
        const auto& half = snapshots[2 + 3 * file];
        const auto& end = snapshots[3 + 3 * file];
        EXPECT_EQ(start.Current, names[file]);
        EXPECT_EQ(start.BytesDone, done);
        EXPECT_EQ(half.Current, names[file]);
        // The half-way count comes on top of the finished files. For b.txt, 100 bytes are done and
        // half of 200 is in flight, so 200 are expected, then 300 at its end.
        EXPECT_EQ(half.BytesDone, done + size / 2);
        done += size;
        EXPECT_FALSE(end.Current);
        EXPECT_EQ(end.FilesDone, file + 1);
        EXPECT_EQ(end.BytesDone, done);
    }
}

TEST_F(FileCopierTest, CancellationDuringPlanningThrows)
{
    LocalFile(QStringLiteral("top/a.txt"));
    auto copier = Copier();
    CancellationTokenSource source;
    // Cancelled before the job starts, so it stops while planning. With no step taken there are no
    // counts to keep, and the job throws instead of returning a cancelled outcome.
    source.Cancel();
    EXPECT_THROW(Copy(*copier, { LocalEntry(QStringLiteral("top")) }, true, QStringLiteral("/dst"), false, source.Token()),
                 Ostrel::OperationCanceled);
}

// The running transfer is cancelled through the engine; the outcome keeps
// the counts so far. One that completes all the same is not counted, and
// its source stays.
TEST_F(FileCopierTest, CancellationDuringTheStepsEndsWithTheCountsSoFar)
{
    for (const bool completesAnyway : { false, true }) {
        SCOPED_TRACE(completesAnyway ? "completes after the cancel" : "cancelled");
        m_script = std::make_shared<FakeScript>();
        m_script->IgnoreCancel = completesAnyway;
        m_tree->AddFolder(QStringLiteral("/dst"));
        LocalFile(QStringLiteral("a.txt"));
        LocalFile(QStringLiteral("b.txt"));
        LocalFile(QStringLiteral("c.txt"));
        m_script->Decide = [](const QString& path, int) {
            // Only b.txt is held, so the job stays inside its transfer until the cancel or the
            // release.
            return FakeScript::Outcome { State::Completed, std::nullopt, false, path.endsWith(QStringLiteral("b.txt")) };
        };
        auto copier = Copier();
        CancellationTokenSource source;
        QTimer poll;
        const std::shared_ptr<FakeScript> script = m_script;
        QObject::connect(&poll, &QTimer::timeout, [&source, script, completesAnyway] {
            // Two sends mean that a.txt is finished and b.txt has been handed to the engine. The
            // second condition keeps later ticks from cancelling again.
            if (script->Requests(QStringLiteral("send")).size() == 2 && !source.IsCancellationRequested()) {
                source.Cancel();
                // With cancels ignored the transfer would stay held, so the test lets it go. The
                // release follows the cancel, which makes the completion come too late on purpose.
                if (completesAnyway)
                    script->Release();
            }
        });
        // The timer ticks on this thread's event loop, so the cancel comes in while the job is
        // running.
        poll.start(2);

        const auto outcome = Copy(*copier, { LocalEntry(QStringLiteral("a.txt")), LocalEntry(QStringLiteral("b.txt")),
                                             LocalEntry(QStringLiteral("c.txt")) }, true, QStringLiteral("/dst"), true, source.Token());

        EXPECT_TRUE(outcome.Canceled);
        EXPECT_EQ(outcome.Copied, 1);
        EXPECT_TRUE(outcome.Failures.isEmpty());
        EXPECT_EQ(m_script->Requests(QStringLiteral("cancel")).size(), 1);
        // c.txt is not sent after the cancel, in either case.
        EXPECT_EQ(m_script->Requests(QStringLiteral("send")).size(), 2);
        EXPECT_FALSE(QFileInfo::exists(Local(QStringLiteral("a.txt"))));
        EXPECT_TRUE(QFileInfo::exists(Local(QStringLiteral("b.txt"))));
        // In the second case the file does arrive at the target, yet it is left out of Copied and
        // its source is kept: a late completion may leave a duplicate but loses nothing.
        EXPECT_EQ(m_tree->Contains(QStringLiteral("/dst/b.txt")), completesAnyway);
        EXPECT_EQ(Subscribed(), 0);
        // The tree is shared by both rounds. Files left in /dst would meet the same names in the
        // next one, so the folder goes with all it holds.
        m_tree->Remove(QStringLiteral("/dst"));
    }
}

} // namespace

namespace {

// The rate waits for half a second of the job's clock, then is the bytes
// done over the time since planning; the file in flight counts until it ends.
TEST(FileCopierProgressState, CountsFinishedAndInFlightBytesAndRatesThemOnTheClock)
{
    OstrelTest::ManualClock clock;
    FileCopier::ProgressState state(2, 1000, clock);
    state.Start();
    // 300 bytes of the file in flight; they count as done in the first snapshot although no file
    // is finished.
    state.Current(300);
    clock.Advance(std::chrono::milliseconds(500));
    const auto early = state.Snapshot(QStringLiteral("a"), true);
    // At exactly half a second the rate is still 0, so the limit itself belongs to the waiting
    // time.
    EXPECT_EQ(early, (Ostrel::App::Core::Files::CopyProgress { 2, 0, 1000, 300, QStringLiteral("a"), 0.0, true }));
    // The finished size takes the place of the bytes in flight: the total becomes 400, not 700.
    state.Complete(400);
    clock.Advance(std::chrono::milliseconds(500));
    const auto later = state.Snapshot(std::nullopt, false);
    EXPECT_EQ(later.FilesDone, 1);
    EXPECT_EQ(later.BytesDone, 400);
    // 400 bytes over the full second since Start(), not over the half second since the last
    // snapshot, which would give 800 or 200.
    EXPECT_DOUBLE_EQ(later.BytesPerSecond, 400.0);
    ASSERT_TRUE(later.Remaining());
    // 1000 - 400 = 600 bytes are left, and at 400 a second they take 1.5 seconds.
    EXPECT_DOUBLE_EQ(later.Remaining()->count(), 1.5);
}

} // namespace
