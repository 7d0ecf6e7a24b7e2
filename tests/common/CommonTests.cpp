/*
 * Checks the small shared helpers: cutting text, formatting numbers, replacing files, cancelling,
 * and running coroutine tasks. The cancellation tests fix when a callback runs and when it no
 * longer may, and the task tests build on that by ending waits with a token. Timed tests use the
 * real clock, with short delays and much longer limits for the waits.
 */
#include "common/AtomicFile.h"
#include "common/CancellationToken.h"
#include "common/Errors.h"
#include "common/NumberFormat.h"
#include "common/Tasks.h"
#include "common/Utf16.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Ostrel;

// The limit counts UTF-16 code units, not characters, so a cut may come out one unit shorter than
// asked.
TEST(Utf16, CutKeepsSurrogatePairsWhole)
{
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two code units
    struct Case {
        QString text;
        qsizetype limit;
        QString expected;
    } cases[] = {
        { "abc", 5, "abc" },
        { "abc", 3, "abc" },
        { "abcd", 3, "abc" },
        { "ab" + smile, 3, "ab" },        // would split the pair: the high surrogate goes too
        { "ab" + smile, 4, "ab" + smile },
        { smile + "x", 1, "" },
        { "abc", 0, "" },
    };
    for (const auto& c : cases) {
        QString cut = Utf16::Cut(c.text, c.limit);
        EXPECT_EQ(cut, c.expected) << c.limit;
        // Half a surrogate pair has no UTF-8 form and would be replaced on the way, so the text
        // would come back changed.
        EXPECT_EQ(QString::fromUtf8(cut.toUtf8()), cut) << "valid UTF-8 round trip";
    }
}

TEST(NumberFormat, FormatDecimalTrimsAndRounds)
{
    // Ties go away from zero: 0.25 gives 0.3 and -0.25 gives -0.3. Trailing zeros go, so 1023.999
    // becomes 1024 without ".0", and -0.01 rounds to a plain 0 without a sign.
    struct Case {
        double value;
        int decimals;
        const char* expected;
    } cases[] = {
        { 0, 5, "0" }, { 1, 5, "1" }, { 0.5, 5, "0.5" }, { 1.0 / 3, 5, "0.33333" }, { 2.0 / 3, 5, "0.66667" },
        { 1.5, 1, "1.5" }, { 1023.999, 1, "1024" }, { 0.25, 1, "0.3" }, { -0.25, 1, "-0.3" }, { -0.01, 1, "0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDecimal(c.value, c.decimals), QString::fromLatin1(c.expected)) << c.value;
    // The separator can be replaced, here by a comma.
    EXPECT_EQ(FormatDecimal(1.5, 1, u",", u"-"), QStringLiteral("1,5"));
}

TEST(AtomicFile, SaveReplacesTargetAndLeavesNoTemporary)
{
    QTemporaryDir dir;
    // The folder "sub" does not exist yet, so the first Save has to create it.
    QString path = dir.filePath("sub/settings.json");
    AtomicFile::Save(path, "first");
    AtomicFile::Save(path, "second");
    EXPECT_EQ(OstrelTest::ReadFile(path), QByteArray("second"));
    AtomicFile::SaveViaTmp(path, "third");
    EXPECT_EQ(OstrelTest::ReadFile(path), QByteArray("third"));
    // A temporary file left beside the target by either way of saving would show up as a second
    // name.
    EXPECT_EQ(QDir(dir.filePath("sub")).entryList(QDir::Files), QStringList { "settings.json" });
}

TEST(AtomicFile, FailedRenameLeavesNoTemporary)
{
    // A folder in the target's place cannot be replaced by a file, even by root.
    QTemporaryDir dir;
    QString path = dir.filePath("target");
    QDir().mkpath(path + "/inside");
    EXPECT_THROW(AtomicFile::Save(path, "new"), std::system_error);
    EXPECT_THROW(AtomicFile::SaveViaTmp(path, "new"), std::system_error);
    // Folders are listed too: the target must still be there, and alone.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { "target" });
}

TEST(Cancellation, CallbacksRunOnceAndLateRegistrationRunsAtOnce)
{
    CancellationTokenSource source;
    int calls = 0;
    // The registration is kept in a variable because its end would take the callback off again.
    auto registration = source.Token().Register([&] { ++calls; });
    EXPECT_FALSE(source.Token().IsCancellationRequested());
    source.Cancel();
    // Cancelling again is allowed and does not run the callback a second time.
    source.Cancel();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(source.Token().IsCancellationRequested());
    // The source is already cancelled, so the callback runs inside Register, before it returns.
    auto late = source.Token().Register([&] { ++calls; });
    EXPECT_EQ(calls, 2);
    EXPECT_THROW(source.Token().ThrowIfCancellationRequested(), OperationCanceled);
    EXPECT_FALSE(CancellationToken::None().CanBeCanceled());
}

TEST(Cancellation, DisposedRegistrationDoesNotRun)
{
    CancellationTokenSource source;
    int calls = 0;
    {
        // The registration ends with this block, before the source is cancelled.
        auto registration = source.Token().Register([&] { ++calls; });
    }
    source.Cancel();
    EXPECT_EQ(calls, 0);
}

TEST(Cancellation, LinkedSourceFollowsParent)
{
    CancellationTokenSource parent;
    // The link is made from the parent's token; cancelling the parent reaches the child without
    // another call.
    CancellationTokenSource child { parent.Token() };
    EXPECT_FALSE(child.IsCancellationRequested());
    parent.Cancel();
    EXPECT_TRUE(child.IsCancellationRequested());

    CancellationTokenSource other;
    {
        CancellationTokenSource shortLived { other.Token() };
    }
    other.Cancel(); // the link of a destroyed source must not fire
}

TEST(Cancellation, CancelAfterDelay)
{
    CancellationTokenSource source;
    source.CancelAfter(std::chrono::milliseconds(20));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return source.IsCancellationRequested(); }, std::chrono::seconds(5)));
}

TEST(Cancellation, DisposingWaitsForCallbackRunningElsewhere)
{
    CancellationTokenSource source;
    std::atomic<bool> started = false, finished = false;
    auto registration = source.Token().Register([&] {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    });
    std::thread canceller([&] { source.Cancel(); });
    // Without this wait, Dispose could take the callback off before it had begun, and `finished`
    // would stay false.
    while (!started)
        std::this_thread::yield();
    registration.Dispose();
    // Checked before the join, so it is Dispose itself that must have waited out the 50 ms.
    EXPECT_TRUE(finished);
    canceller.join();
}

namespace {

// `done` is written after the delay, even if nobody waits for the task any more, so it must
// outlive the task and not just the wait.
QCoro::Task<int> ValueAfter(std::chrono::milliseconds delay, int value, bool* done)
{
    co_await DelayAsync(delay);
    *done = true;
    co_return value;
}

QCoro::Task<void> Throws()
{
    // The delay makes the exception come after the task has been suspended, not during the call
    // that starts it.
    co_await DelayAsync(std::chrono::milliseconds(1));
    throw InvalidOperation("boom");
}

} // namespace

TEST(Tasks, DelayEndsOrIsCancelled)
{
    OstrelTest::Run(DelayAsync(std::chrono::milliseconds(5)));
    CancellationTokenSource source;
    source.CancelAfter(std::chrono::milliseconds(10));
    // The token ends the 30 s delay after about 10 ms, and the end shows as an exception rather
    // than a normal return.
    EXPECT_THROW(OstrelTest::Run(DelayAsync(std::chrono::seconds(30), source.Token())), OperationCanceled);
}

TEST(Tasks, WaitAsyncGivesResultOrEndsOnlyTheWait)
{
    bool done = false;
    EXPECT_EQ(OstrelTest::Run(WaitAsync(ValueAfter(std::chrono::milliseconds(5), 7, &done), {})), 7);
    EXPECT_TRUE(done);

    done = false;
    CancellationTokenSource source;
    source.CancelAfter(std::chrono::milliseconds(5));
    // The wait is cancelled at 5 ms, long before the inner task ends at 200 ms.
    EXPECT_THROW(OstrelTest::Run(WaitAsync(ValueAfter(std::chrono::milliseconds(200), 1, &done), source.Token())),
                 OperationCanceled);
    EXPECT_FALSE(done);
    // This also keeps `done` alive until the inner task has written to it.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return done; })) << "the inner task runs on";

    // An exception of the inner task passes through the wait with its type kept.
    EXPECT_THROW(OstrelTest::Run(WaitAsync(Throws(), {})), InvalidOperation);
}

TEST(Tasks, FireAndForgetReportsEscapingException)
{
    QString seen;
    // The handler refers to the local `seen`, so it has to be taken off again before the test
    // returns.
    SetUnobservedTaskHandler([&](std::exception_ptr error, const QString& source) { seen = source + ":" + ExceptionText(error); });
    FireAndForget(Throws(), "test");
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, QStringLiteral("test:boom"));
    SetUnobservedTaskHandler({});
}
