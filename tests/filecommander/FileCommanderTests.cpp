/*
 * Drives a FileCommanderViewModel with its two panes, this computer and the customer's, through
 * connecting, copying, deleting, renaming and losing the link. The chat supplies the engine, and a
 * handshake with that engine decides whether the customer's pane opens or states a reason. Tests
 * then start operations as coroutines and check three places: the pane messages, the job cards,
 * and the requests recorded by the scripted customer side or the local fake. Time comes from a
 * clock the tests advance by hand, so timeouts need no real waiting. Most copy tests hold a
 * transfer open in the script to observe what happens while it runs.
 */
#include "CommanderFixture.h"

#include "common/PostToUi.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <algorithm>

using namespace CommanderTests;
using namespace std::chrono_literals;
using OstrelTest::WaitUntil;

namespace {

const QString Connecting = QStringLiteral("Connecting to the customer's computer…");
const QString TooOld = QStringLiteral("The customer's support program is too old for this window: it must be updated.");
const QString AfterConsent = QStringLiteral("Files can be exchanged once the customer has accepted remote control.");

struct Question {
    QString Text;
    QString Button;
};

// Adds a responding engine, real source files and a record of the questions asked to the shared
// commander fixture.
class FileCommanderTest : public CommanderFixture {
protected:
    ~FileCommanderTest() override
    {
        // The commander and the chat let the engines go before they do.
        if (commander)
            commander->Dispose();
        // These two are inherited, so left alone they would outlive m_engine, which is a member of
        // this class and is destroyed before the base part.
        commander.reset();
        chat.reset();
        // The condition is never true, so this waits its full 20 ms and gives work still queued by
        // the teardown time to run.
        OstrelTest::WaitUntil([] { return false; }, std::chrono::milliseconds(20));
    }

    // Started and bound to an engine the agent answers, the customer's pane
    // in /C:/Users.
    void StartConnected()
    {
        // The order matters: the local answers are set up before the commander exists, the engine
        // is attached before the start, and the customer's folder is loaded only once the
        // handshake has made that pane ready.
        AnswerLocalAtOnce();
        Make();
        Connect(m_engine);
        OstrelTest::Run(commander->StartAsync());
        ASSERT_TRUE(WaitClientReady());
        OstrelTest::Run(commander->Client()->LoadAsync(QStringLiteral("/C:/Users")));
    }
    // Answers every confirmation the same way and records its text and button first. A second call
    // replaces the answer, but the recorded questions stay, so later checks look at the last one.
    void AnswerQuestions(bool answer)
    {
        commander->SetConfirm([this, answer](QString text, QString button) -> QCoro::Task<bool> {
            questions.append({ text, button });
            co_return answer;
        });
    }
    // Writes a real file into the temporary folder, since a copy to the customer needs contents to
    // read.
    QString LocalFile(const QString& name, int64_t size = 100)
    {
        const QString path = QDir(m_files.path()).filePath(name);
        OstrelTest::WriteFile(path, QByteArray(size, 'x'));
        return path;
    }
    FolderEntry LocalEntry(const QString& name) { return File(name, LocalFile(name)); }
    // Cards stand in the order their copies were started, and removing one moves the later ones
    // up. The list keeps ownership of the job returned.
    CopyJobViewModel* JobAt(int index) { return commander->Jobs()->Rows().at(index).get(); }

    // Handshakes started so far.
    int Hellos() const
    {
        const auto delays = clock.Delays();
        // A handshake shows up as one delay of exactly HelloTimeout on the test clock, so counting
        // those delays counts the handshakes.
        return static_cast<int>(std::count(delays.begin(), delays.end(), FileCommanderViewModel::HelloTimeout));
    }

    // Answers the handshake, unlike an engine built with false.
    HelloEngine m_engine { true };
    QTemporaryDir m_files;
    QList<Question> questions;
};

} // namespace

TEST_F(FileCommanderTest, WithoutAUsableEngineTheClientPaneSaysWhy)
{
    AnswerLocalAtOnce();
    Make();
    OstrelTest::Run(commander->StartAsync());
    EXPECT_EQ(Names(*commander->Local()), QStringList { QStringLiteral("home") });
    EXPECT_EQ(commander->Client()->UnavailableReason(), AfterConsent);

    // A copy names that reason on the pane it starts from, and makes no card.
    OstrelTest::Run(commander->CopyAsync({ LocalEntry(QStringLiteral("a.txt")) }, false));
    EXPECT_EQ(commander->Local()->Message(), AfterConsent);
    EXPECT_TRUE(commander->Local()->IsMessageError());
    EXPECT_FALSE(commander->HasJobs());

    // A guest's pane names the host; the engine alone is not enough.
    chat->SetGuest(QStringLiteral("Marie"));
    chat->SetConsent(true);
    chat->Attach(m_engine.Get());
    // Consent and an engine are both present here, so the guest is the one thing keeping the pane
    // closed.
    ASSERT_TRUE(WaitUntil([&] { return commander->Client()->UnavailableReason() == QStringLiteral("Files and voice stay with Marie."); }));
    EXPECT_EQ(commander->CurrentEngine(), nullptr);

    // Clearing the guest is enough to start the handshake with the engine already attached; no new
    // Attach is needed.
    chat->SetGuest(std::nullopt);
    ASSERT_TRUE(WaitClientReady());
    EXPECT_TRUE(commander->Client()->IsAvailable());
    EXPECT_TRUE(Names(*commander->Client()).contains(QStringLiteral("C:")));
    // One in all, which proves that none was started while the guest was set.
    EXPECT_EQ(Hellos(), 1);
}

TEST_F(FileCommanderTest, AnUnansweredHelloIsTooOldAndALaterChangeTriesAgain)
{
    HelloEngine silent(false);
    AnswerLocalAtOnce();
    Make();
    Connect(silent);
    OstrelTest::Run(commander->StartAsync());
    EXPECT_EQ(commander->Client()->UnavailableReason(), Connecting);
    // The handshake gives up after 10 seconds. At 9 the pane must still be connecting, and the
    // short real wait gives a premature change the chance to show itself.
    clock.Advance(9s);
    OstrelTest::WaitUntil([] { return false; }, 30ms);
    EXPECT_EQ(commander->Client()->UnavailableReason(), Connecting);
    clock.Advance(1s);
    ASSERT_TRUE(WaitUntil([&] { return commander->Client()->UnavailableReason() == TooOld; }));

    // Counted before the signal, because the retry is proved by exactly one more handshake.
    const int hellos = Hellos();
    emit chat->FilesChanged();
    ASSERT_TRUE(WaitUntil([&] { return commander->Client()->UnavailableReason() == Connecting; }));
    EXPECT_EQ(Hellos(), hellos + 1);
    // A retry under way offers no customer side yet; that comes with the answer.
    EXPECT_EQ(commander->ClientSide(), nullptr);

    // Another engine that answers replaces the silent one at once.
    chat->Attach(m_engine.Get());
    ASSERT_TRUE(WaitClientReady());
    EXPECT_EQ(commander->CurrentEngine(), m_engine.Get());
    // Runs out the 10 seconds of the retry begun with the silent engine. Its late timeout must not
    // close the pane that the new engine has opened.
    clock.Advance(10s);
    OstrelTest::WaitUntil([] { return false; }, 30ms);
    EXPECT_TRUE(commander->Client()->IsAvailable());
}

TEST_F(FileCommanderTest, CopiesNeedAnOpenTargetFolder)
{
    StartConnected();
    // After the start the local pane shows its top-level list, which is no folder, so a copy from
    // the customer has no destination.
    ASSERT_EQ(commander->Local()->Folder(), std::nullopt);
    commander->Activate(commander->Client());
    EXPECT_EQ(commander->Active(), commander->Client());
    EXPECT_EQ(commander->Other(), commander->Local());
    OstrelTest::Run(commander->CopyAsync({ File(QStringLiteral("f"), QStringLiteral("/C:/Users/f")) }, false));
    // The message appears on the pane the copy starts from, not on the one that lacks the folder.
    EXPECT_EQ(commander->Client()->Message(), QStringLiteral("First open the destination folder in the other pane."));
    EXPECT_FALSE(commander->HasJobs());
}

TEST_F(FileCommanderTest, OneCopyPerDirectionTheOtherDirectionAtOnce)
{
    StartConnected();
    m_tree->AddFile(QStringLiteral("/C:/Users/f.txt"), 40);
    // Only a.txt is held, so it occupies the direction to the customer until Release, while other
    // files pass at once.
    m_script->Decide = [](const QString& path, int) {
        OstrelTest::FakeScript::Outcome outcome;
        outcome.Hold = path.endsWith(QLatin1String("a.txt"));
        return outcome;
    };
    QTemporaryDir target;
    // Makes the temporary folder known to the local listing, so that the pane can show it.
    localFolders.insert(target.path(), {});
    QSignalSpy running(commander.get(), &FileCommanderViewModel::HasRunningJobsChanged);

    auto first = commander->CopyAsync(commander->Local(), { LocalEntry(QStringLiteral("a.txt")) }, QStringLiteral("/C:/Users"), false);
    // The first copy must be sending before the second starts; otherwise it would not be certain
    // which of them holds the direction.
    ASSERT_TRUE(WaitUntil([&] { return !m_script->Requests(QStringLiteral("send")).isEmpty(); }));
    auto second = commander->CopyAsync(commander->Local(), { LocalEntry(QStringLiteral("b.txt")) }, QStringLiteral("/C:/Users"), false);
    auto back = commander->CopyAsync(commander->Client(), { File(QStringLiteral("f.txt"), QStringLiteral("/C:/Users/f.txt"), 40) },
        target.path(), false);
    // All three cards exist at once, the waiting one included: a.txt is 0, b.txt is 1 and f.txt is
    // 2.
    ASSERT_EQ(commander->Jobs()->Rows().size(), 3);
    EXPECT_TRUE(commander->HasRunningJobs());

    // The copy from the customer ends while the first copy to the customer holds its direction.
    OstrelTest::Run(std::move(back));
    EXPECT_EQ(JobAt(2)->Details(), QStringLiteral("Done: 1 copied, 0 skipped, 0 failed."));
    EXPECT_TRUE(QFile::exists(QDir(target.path()).filePath(QStringLiteral("f.txt"))));
    EXPECT_TRUE(JobAt(0)->IsRunning());
    EXPECT_EQ(JobAt(1)->Details(), QStringLiteral("Waiting for the previous copy…"));
    // Still the one request for a.txt, so the waiting copy has sent nothing.
    EXPECT_EQ(m_script->Requests(QStringLiteral("send")).size(), 1);

    m_script->Release();
    OstrelTest::Run(std::move(first));
    OstrelTest::Run(std::move(second));
    EXPECT_EQ(JobAt(0)->Details(), QStringLiteral("Done: 1 copied, 0 skipped, 0 failed."));
    EXPECT_EQ(JobAt(1)->Details(), QStringLiteral("Done: 1 copied, 0 skipped, 0 failed."));
    EXPECT_TRUE(m_tree->Contains(QStringLiteral("/C:/Users/a.txt")));
    EXPECT_TRUE(m_tree->Contains(QStringLiteral("/C:/Users/b.txt")));
    EXPECT_FALSE(commander->HasRunningJobs());
    // At least one change when the copies begin and one when the last has ended.
    EXPECT_GE(running.count(), 2);
    // The target pane shows the new files.
    EXPECT_TRUE(Names(*commander->Client()).contains(QStringLiteral("b.txt")));
}

TEST_F(FileCommanderTest, AFaultInsideACopyEndsItsCardAsFailedAndFreesTheDirection)
{
    StartConnected();
    // The local side throws this when a copy walks a folder, which is why the entry below is a
    // folder and not a file.
    local->WalkFault = QStringLiteral("disk gone");
    QTemporaryDir source;
    auto copy = commander->CopyAsync(commander->Local(), { Folder(QStringLiteral("docs"), source.path()) },
        QStringLiteral("/C:/Users"), false);
    // The exception still reaches the caller, but only after the card has been closed with the
    // fault counted as one failure.
    EXPECT_THROW(OstrelTest::Run(std::move(copy)), std::runtime_error);
    CopyJobViewModel* job = JobAt(0);
    EXPECT_FALSE(job->IsRunning());
    EXPECT_EQ(job->Failures(), QStringLiteral("Failed: disk gone"));
    EXPECT_EQ(job->Details(), QStringLiteral("Done: 0 copied, 0 skipped, 1 failed."));
    EXPECT_FALSE(commander->HasRunningJobs());

    // The direction is free again.
    local->WalkFault.reset();
    // Would wait without end if the failed copy had kept its direction.
    OstrelTest::Run(commander->CopyAsync(commander->Local(), { LocalEntry(QStringLiteral("c.txt")) }, QStringLiteral("/C:/Users"), false));
    EXPECT_EQ(JobAt(1)->Details(), QStringLiteral("Done: 1 copied, 0 skipped, 0 failed."));
}

TEST_F(FileCommanderTest, DismissingAWaitingCardStopsItBeforeItStarts)
{
    StartConnected();
    // Holds every file, so the first copy cannot end by itself and the second has to wait behind
    // it.
    m_script->Decide = [](const QString&, int) {
        OstrelTest::FakeScript::Outcome outcome;
        outcome.Hold = true;
        return outcome;
    };
    auto first = commander->CopyAsync(commander->Local(), { LocalEntry(QStringLiteral("a.txt")) }, QStringLiteral("/C:/Users"), false);
    ASSERT_TRUE(WaitUntil([&] { return !m_script->Requests(QStringLiteral("send")).isEmpty(); }));
    auto second = commander->CopyAsync(commander->Local(), { LocalEntry(QStringLiteral("b.txt")) }, QStringLiteral("/C:/Users"), false);
    // A QPointer turns null when the job is deleted, which lets the end of the test check that.
    // The token is copied as well, because it must stay readable whatever becomes of the job.
    const QPointer<CopyJobViewModel> waiting = JobAt(1);
    const Ostrel::CancellationToken token = waiting->Token();
    waiting->DismissCommand()->Execute();
    EXPECT_TRUE(token.IsCancellationRequested());
    // The card leaves the list at once, while the job object lives on until its waiting copy has
    // ended.
    EXPECT_EQ(commander->Jobs()->Rows().size(), 1);
    OstrelTest::Run(std::move(second));
    // The dismissed copy ended without ever sending b.txt.
    EXPECT_EQ(m_script->Requests(QStringLiteral("send")).size(), 1);

    // Cancelling the running one ends it as stopped; the lock is free again.
    commander->CancelAll();
    // Returns although the file was never released, so the cancellation reaches a transfer that is
    // being held.
    OstrelTest::Run(std::move(first));
    EXPECT_FALSE(JobAt(0)->IsRunning());
    EXPECT_EQ(JobAt(0)->Details(), QStringLiteral("Stopped: 0 files copied."));
    m_script->Decide = [](const QString&, int) { return OstrelTest::FakeScript::Outcome {}; };
    OstrelTest::Run(commander->CopyAsync(commander->Local(), { LocalEntry(QStringLiteral("c.txt")) }, QStringLiteral("/C:/Users"), false));
    // Index 1 again, because the dismissed card no longer takes up a row.
    EXPECT_EQ(JobAt(1)->Details(), QStringLiteral("Done: 1 copied, 0 skipped, 0 failed."));
    // The dismissed card went once its copy had ended.
    EXPECT_TRUE(WaitUntil([&] { return waiting.isNull(); }));
}

TEST_F(FileCommanderTest, TheCustomersRecycleBinRefusesOnceThenEverythingGoesPermanently)
{
    StartConnected();
    for (const char* name : { "a", "b", "c" })
        m_tree->AddFile(QStringLiteral("/C:/Users/") + QLatin1String(name), 5);
    // Every attempt to use the customer's Recycle Bin now fails, while permanent deletion still
    // works.
    m_script->TrashUnavailable = true;
    AnswerQuestions(true);
    commander->Activate(commander->Client());

    OstrelTest::Run(commander->DeleteAsync({ File(QStringLiteral("a"), QStringLiteral("/C:/Users/a")), File(QStringLiteral("b"), QStringLiteral("/C:/Users/b")),
                                 File(QStringLiteral("c"), QStringLiteral("/C:/Users/c")) }));
    ASSERT_EQ(questions.size(), 2);
    EXPECT_EQ(questions[0].Text, QStringLiteral("Move 3 items to the customer's Recycle Bin?"));
    EXPECT_EQ(questions[0].Button, QStringLiteral("Move to Recycle Bin"));
    EXPECT_EQ(questions[1].Text,
        QStringLiteral("The customer's Recycle Bin cannot take a. Delete it permanently (and the following ones)?"));
    EXPECT_EQ(questions[1].Button, QStringLiteral("Delete permanently"));
    QList<std::pair<QString, bool>> deletes;
    for (const auto& request : m_script->Requests(QStringLiteral("delete")))
        deletes.append({ request.Path, request.Flag });
    // The flag means permanent. The first item is tried in the Recycle Bin, refused and, after the
    // second yes, deleted for good; b and c then go straight to permanent deletion, which makes
    // four requests for three items.
    EXPECT_EQ(deletes, (QList<std::pair<QString, bool>> { { QStringLiteral("/C:/Users/a"), false }, { QStringLiteral("/C:/Users/a"), true },
                                                          { QStringLiteral("/C:/Users/b"), true }, { QStringLiteral("/C:/Users/c"), true } }));
    EXPECT_FALSE(commander->Client()->IsMessageError());
    // Only the entry for the parent folder is left, so the pane was reloaded after the deletion.
    EXPECT_EQ(Names(*commander->Client()), QStringList { QStringLiteral("..") });
}

TEST_F(FileCommanderTest, ANoToTheSecondQuestionKeepsTheRecycleBinAndAsksNoMore)
{
    StartConnected();
    for (const char* name : { "a", "b" })
        m_tree->AddFile(QStringLiteral("/C:/Users/") + QLatin1String(name), 5);
    m_script->TrashUnavailable = true;
    int answers = 0;
    commander->SetConfirm([&](QString text, QString button) -> QCoro::Task<bool> {
        questions.append({ text, button });
        // Yes to the first question, which allows the deletion, and no to any later one, which
        // would make it permanent.
        co_return ++answers == 1;
    });
    commander->Activate(commander->Client());
    OstrelTest::Run(commander->DeleteAsync({ File(QStringLiteral("a"), QStringLiteral("/C:/Users/a")), File(QStringLiteral("b"), QStringLiteral("/C:/Users/b")) }));
    EXPECT_EQ(questions.size(), 2);
    // One Recycle Bin attempt for each item and no permanent one. The refusal of b raises no third
    // question.
    EXPECT_EQ(m_script->Requests(QStringLiteral("delete")).size(), 2);
    EXPECT_TRUE(commander->Client()->IsMessageError());
    // Two failure lines, one per item, joined by a single line break.
    EXPECT_EQ(commander->Client()->Message()->count(QStringLiteral("\r\n")), 1);
    EXPECT_TRUE(commander->Client()->Message()->startsWith(QStringLiteral("a : ")));
}

TEST_F(FileCommanderTest, DeletingOnThisComputerAsksOnePermanentQuestion)
{
    StartConnected();
    AnswerQuestions(true);
    OstrelTest::Run(commander->Local()->LoadAsync(QStringLiteral("/home")));
    OstrelTest::Run(commander->DeleteAsync({ File(QStringLiteral("x.txt"), QStringLiteral("/home/x.txt")) }));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0].Text, QStringLiteral("Permanently delete x.txt from this computer? This cannot be undone."));
    EXPECT_EQ(questions[0].Button, QStringLiteral("Delete permanently"));
    ASSERT_EQ(local->Calls.size(), 1);
    // Local deletion is permanent from the first call, so there is no second question as on the
    // customer's side.
    EXPECT_TRUE(local->Calls[0].Flag);

    AnswerQuestions(false);
    OstrelTest::Run(commander->DeleteAsync({ File(QStringLiteral("x"), QStringLiteral("/home/x")), File(QStringLiteral("y"), QStringLiteral("/home/y")),
                                 File(QStringLiteral("z"), QStringLiteral("/home/z")) }));
    EXPECT_EQ(questions.last().Text, QStringLiteral("Permanently delete 3 items from this computer? This cannot be undone."));
    // Still the one call from before: a no leaves all three items alone.
    EXPECT_EQ(local->Calls.size(), 1);
}

TEST_F(FileCommanderTest, RenameAndNewFolderAskFirstAndSkipWhatChangesNothing)
{
    StartConnected();
    QList<std::pair<QString, QString>> prompts;
    // The prompt reads this when it is shown, so each step sets it before starting its operation.
    std::optional<QString> typed;
    commander->SetAskName([&](QString title, QString initial) -> QCoro::Task<std::optional<QString>> {
        prompts.append({ title, initial });
        co_return typed;
    });

    // On the top-level list there is no folder to make one in.
    OstrelTest::Run(commander->CreateFolderAsync());
    EXPECT_TRUE(prompts.isEmpty());

    OstrelTest::Run(commander->Local()->LoadAsync(QStringLiteral("/home")));
    const FolderEntry item = File(QStringLiteral("Notes.txt"), QStringLiteral("/home/Notes.txt"));
    typed = QStringLiteral("Notes.txt");
    OstrelTest::Run(commander->RenameAsync(item));
    EXPECT_EQ(prompts.last(), (std::pair { QStringLiteral("New name"), QStringLiteral("Notes.txt") }));
    // The same name typed again means no change, and nothing is sent to the local side.
    EXPECT_TRUE(local->Calls.isEmpty());

    // A change of case alone is a real rename, so the comparison with the old name must be
    // case-sensitive.
    typed = QStringLiteral("notes.txt");
    OstrelTest::Run(commander->RenameAsync(item));
    ASSERT_EQ(local->Calls.size(), 1);
    EXPECT_EQ(local->Calls[0].Argument, QStringLiteral("notes.txt"));
    // The pane remembers the new name, so that the item can be selected once the folder has been
    // read again.
    EXPECT_EQ(commander->Local()->SelectAfterLoad(), QStringLiteral("notes.txt"));

    typed = QStringLiteral("Projects");
    OstrelTest::Run(commander->CreateFolderAsync());
    EXPECT_EQ(prompts.last(), (std::pair { QStringLiteral("Name of the new folder"), QStringLiteral("New folder") }));
    ASSERT_EQ(local->Calls.size(), 2);
    EXPECT_EQ(local->Calls[1].Type, QStringLiteral("mkdir"));
    EXPECT_EQ(commander->Local()->SelectAfterLoad(), QStringLiteral("Projects"));

    // Moving a folder onto itself is skipped without a failure line.
    OstrelTest::Run(commander->MoveWithinAsync(commander->Local(), { Folder(QStringLiteral("home"), QStringLiteral("/home")),
                                                         File(QStringLiteral("n"), QStringLiteral("/home/n")) }, QStringLiteral("/home")));
    // The skip compares an item's own path with the target: /home is left out, while /home/n is
    // still passed on although it already lies in that folder.
    ASSERT_EQ(local->Calls.size(), 3);
    EXPECT_EQ(local->Calls[2].Path, QStringLiteral("/home/n"));
    EXPECT_FALSE(commander->Local()->IsMessageError());
}

TEST_F(FileCommanderTest, ConflictsAreAskedOnTheUiThread)
{
    StartConnected();
    m_tree->AddFile(QStringLiteral("/C:/Users/a.txt"), 3);
    // Starts as false, so the test also fails if the conflict is never raised.
    bool onUi = false;
    commander->SetResolveConflict([&](Ostrel::App::Core::Files::FileConflict conflict) -> QCoro::Task<Ostrel::App::Core::Files::ConflictAnswer> {
        onUi = Ostrel::IsUiThread() && conflict.Name == QLatin1String("a.txt");
        co_return Ostrel::App::Core::Files::ConflictAnswer { Ostrel::App::Core::Files::ConflictChoice::Skip, false };
    });
    OstrelTest::Run(commander->CopyAsync(commander->Local(), { LocalEntry(QStringLiteral("a.txt")) }, QStringLiteral("/C:/Users"), false));
    EXPECT_TRUE(onUi);
    EXPECT_EQ(JobAt(0)->Details(), QStringLiteral("Done: 0 copied, 1 skipped, 0 failed."));
}

TEST_F(FileCommanderTest, ALostLinkWaitsForTheNextSide)
{
    StartConnected();
    // The side that is current now plays the failed one: the wait must not return it again, even
    // though it is still in place.
    const auto failed = commander->ClientSide();
    HelloEngine next(true);
    auto wait = commander->WaitForClientAsync(failed, {});
    // Lets the wait settle before the new engine arrives, so that the change has to wake it.
    OstrelTest::WaitUntil([] { return false; }, 20ms);
    chat->Attach(next.Get());
    const auto side = OstrelTest::Run(std::move(wait));
    ASSERT_NE(side, nullptr);
    EXPECT_NE(side, failed);
    EXPECT_EQ(side, commander->ClientSide());

    // Five minutes without another: none. A cancelled wait throws.
    auto timedOut = commander->WaitForClientAsync(side, {});
    clock.Advance(FileCommanderViewModel::ReconnectTimeout);
    EXPECT_EQ(OstrelTest::Run(std::move(timedOut)), nullptr);
    Ostrel::CancellationTokenSource stop;
    auto canceled = commander->WaitForClientAsync(side, stop.Token());
    stop.Cancel();
    EXPECT_THROW(OstrelTest::Run(std::move(canceled)), Ostrel::OperationCanceled);
}


TEST_F(FileCommanderTest, DisposeStopsTheCopiesWhichReleaseTheirLocksHarmlessly)
{
    StartConnected();
    m_script->Decide = [](const QString&, int) {
        OstrelTest::FakeScript::Outcome outcome;
        outcome.Hold = true;
        return outcome;
    };
    auto running = commander->CopyAsync(commander->Local(), { LocalEntry(QStringLiteral("a.txt")) }, QStringLiteral("/C:/Users"), false);
    ASSERT_TRUE(WaitUntil([&] { return !m_script->Requests(QStringLiteral("send")).isEmpty(); }));
    // Queued behind the held copy, so that Dispose meets one job that is running and one that has
    // not started.
    auto waiting = commander->CopyAsync(commander->Local(), { LocalEntry(QStringLiteral("b.txt")) }, QStringLiteral("/C:/Users"), false);

    // The fixture's destructor calls Dispose once more, so it has to stand being repeated.
    commander->Dispose();
    OstrelTest::Run(std::move(waiting));
    OstrelTest::Run(std::move(running));
    // Both cards remain in the list after Dispose and show how their copies ended.
    EXPECT_EQ(JobAt(0)->Details(), QStringLiteral("Stopped: 0 files copied."));
    EXPECT_EQ(JobAt(1)->Details(), QStringLiteral("Stopped: 0 files copied."));
    EXPECT_FALSE(commander->HasRunningJobs());
    // The waiting copy did not begin when the running one let go of the direction.
    EXPECT_EQ(m_script->Requests(QStringLiteral("send")).size(), 1);
    // Nothing starts on a disposed commander.
    OstrelTest::Run(commander->CopyAsync(commander->Local(), { LocalEntry(QStringLiteral("c.txt")) }, QStringLiteral("/C:/Users"), false));
    // No third card: the call returns without creating a job.
    EXPECT_EQ(commander->Jobs()->Rows().size(), 2);
}
