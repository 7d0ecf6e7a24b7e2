/*
 * Checks how a page ends its running coroutines and commands when it is disposed or deleted, where
 * failures go, and that commands are made lazily. The fixture collects two outputs: errors that
 * reach the UI hook and lines written to the "ostrel" log category. A Gate holds a step open so
 * that a test can close the page in the middle of an await, and a shared Journal tells what ran
 * even after the page is gone. A closed page must leave both outputs empty, while a real failure
 * leaves one trace line and reaches the hook only if no caller or page took it.
 */
#include "PageFixture.h"

#include "common/Errors.h"
#include "common/PostToUi.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace PageBaseTests;
using Ostrel::OperationCanceled;
using Ostrel::App::ViewModels::PageClosed;

namespace {

// Global because a Qt message handler is a plain function and can carry no pointer to the fixture.
// SetUp empties it for each test.
QStringList g_traces;

// Keeps the lines of the "ostrel" category and drops the rest, except that a fatal message from
// elsewhere aborts.
void KeepTrace(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && QByteArray(context.category) == "ostrel")
        g_traces.append(message);
    else if (type == QtFatalMsg)
        abort();
}

// Catches the UI error hook and the trace lines of each test.
class PageBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLoggingCategory::setFilterRules(QStringLiteral("ostrel.info=true"));
        g_traces.clear();
        m_previous = qInstallMessageHandler(KeepTrace);
        // The hook captures this fixture, so TearDown has to take it out before the fixture is
        // destroyed.
        Ostrel::SetUiErrorHandler([this](std::exception_ptr error) { Reported.append(Ostrel::ExceptionText(error)); });
    }
    void TearDown() override
    {
        Ostrel::SetUiErrorHandler({});
        qInstallMessageHandler(m_previous);
    }
    // Several passes, because handling one event may post another. It waits for no timer: work
    // that is due later stays undone.
    static void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    static QStringList Traces() { return g_traces; }

    QStringList Reported;

private:
    QtMessageHandler m_previous = nullptr;
};

// Drops the int result of the gate's step, since GuardVoidAsync takes a Task<void>.
QCoro::Task<void> WaitOn(Gate* gate)
{
    co_await gate->WaitAsync();
}

// The co_return is never reached, but it makes this a coroutine. The exception is therefore kept
// in the task and thrown where the task is awaited, not at the call.
QCoro::Task<void> Fail(std::exception_ptr failure)
{
    std::rethrow_exception(failure);
    co_return;
}

} // namespace

// --- guarded awaits -----------------------------------------------------------

TEST_F(PageBase, DisposeDuringAnAwaitEndsTheRunWithNothingAfterItAndNothingReported)
{
    Gate gate;
    auto journal = std::make_shared<Journal>();
    TestPage owned(journal);
    bool finished = false;
    std::exception_ptr outcome;
    // What the coroutine needs comes in as parameters, which live in its own frame. Captures would
    // live in the lambda object only.
    auto run = [](TestPage* p, Gate* g, bool* done, std::exception_ptr* error) -> QCoro::Task<void> {
        try {
            co_await p->RunAsync(g, 7);
        } catch (...) {
            *error = std::current_exception();
        }
        *done = true;
    };
    // A QCoro task starts at once, so this call has already run up to the gate when it returns,
    // and Before is 1 with no event handled.
    run(&owned, &gate, &finished, &outcome);
    EXPECT_EQ(journal->Before, 1);
    owned.Dispose();
    // The run ends at once, not when the step it awaited ends.
    Settle();
    EXPECT_TRUE(finished);
    ASSERT_TRUE(outcome);
    EXPECT_THROW(std::rethrow_exception(outcome), PageClosed);
    // The awaited step now ends late. RunAsync must not go on from it, so After stays 0 and no
    // value is noted.
    gate.Open();
    Settle();
    EXPECT_EQ(journal->After, 0);
    EXPECT_FALSE(journal->Value);
    EXPECT_TRUE(Reported.isEmpty());
    EXPECT_TRUE(Traces().isEmpty()) << Traces().join(u'\n').toStdString();
}

// Disposing the page must also end the command's run: IsRunning turns false while the gate is
// still shut, and the closing is neither reported nor traced.
TEST_F(PageBase, ACommandRunDisposedMidwayEndsQuietly)
{
    Gate gate;
    auto page = std::make_unique<TestPage>();
    auto* command = page->TaskCommand();
    // The command's run awaits the page's own step through Guard.
    page->AsyncAction = [p = page.get(), g = &gate]() { return p->GuardVoidAsync(WaitOn(g)); };
    command->Execute();
    EXPECT_TRUE(command->IsRunning());
    page->Dispose();
    Settle();
    EXPECT_FALSE(command->IsRunning());
    gate.Open();
    Settle();
    EXPECT_TRUE(Reported.isEmpty());
    EXPECT_TRUE(Traces().isEmpty()) << Traces().join(u'\n').toStdString();
}

// The page goes away while RunAsync is suspended. RunAsync took its own shared pointer to the
// journal before the await, and the test holds another, so the counts can be read after the
// delete.
TEST_F(PageBase, APageDeletedDuringAnAwaitIsNotTouchedAfterIt)
{
    Gate gate;
    auto journal = std::make_shared<Journal>();
    auto* page = new TestPage(journal);
    QPointer<TestPage> watch(page);
    auto run = [](TestPage* p, Gate* g) -> QCoro::Task<void> { co_await p->RunAsync(g, 1); };
    Ostrel::FireAndForget(run(page, &gate), QStringLiteral("test"));
    delete page;
    Settle();
    gate.Open();
    Settle();
    EXPECT_FALSE(watch);
    EXPECT_EQ(journal->Before, 1);
    EXPECT_EQ(journal->After, 0);
    EXPECT_TRUE(Reported.isEmpty());
}

TEST_F(PageBase, AnOpenPageGetsTheValueOrTheFailureOfItsStep)
{
    auto journal = std::make_shared<Journal>();
    TestPage owned(journal);
    {
        Gate gate;
        // The task has to wait before the gate opens. Open only emits a signal and nothing
        // remembers it, so a wait begun later would never end.
        auto task = owned.RunAsync(&gate, 42);
        gate.Open();
        OstrelTest::Run(std::move(task));
        EXPECT_EQ(journal->After, 1);
        EXPECT_EQ(journal->Value, 42);
    }
    {
        Gate gate;
        auto task = owned.RunAsync(&gate, 0, std::make_exception_ptr(std::runtime_error("step failed")));
        gate.Open();
        EXPECT_THROW(OstrelTest::Run(std::move(task)), std::runtime_error);
        // Still 1 from the first block: the failure leaves RunAsync before After is raised.
        EXPECT_EQ(journal->After, 1);
    }
    {
        // A cancellation of the step's own is no closing of the page.
        Gate gate;
        auto task = owned.RunAsync(&gate, 0, std::make_exception_ptr(OperationCanceled()));
        gate.Open();
        // PageClosed is caught first, so that the handler for OperationCanceled cannot take it and
        // hide a wrong result.
        try {
            OstrelTest::Run(std::move(task));
            ADD_FAILURE() << "no exception";
        } catch (const PageClosed&) {
            ADD_FAILURE() << "reported as the page's closing";
        } catch (const OperationCanceled&) {
        }
    }
}

// The inner task has already finished when Guard gets it, so the exception can only come from the
// page being closed.
TEST_F(PageBase, AGuardedAwaitOnAClosedPageThrowsAtOnce)
{
    TestPage page;
    page.Dispose();
    EXPECT_FALSE(page.Life());
    EXPECT_THROW(OstrelTest::Run(page.GuardVoidAsync([]() -> QCoro::Task<void> { co_return; }())), PageClosed);
}

// The copy of Life taken before the delete must answer by itself: it turns false, throws
// PageClosed and shows its token as cancelled without reaching into the page.
TEST_F(PageBase, LifeOutlivesThePage)
{
    auto* page = new TestPage;
    const auto life = page->Life();
    EXPECT_TRUE(life);
    delete page;
    EXPECT_FALSE(life);
    EXPECT_THROW(life.ThrowIfClosed(), PageClosed);
    EXPECT_TRUE(life.Token().IsCancellationRequested());
}

// Two calls of Dispose run OnDispose and the token's callback once. The destructor of TestPage
// calls Dispose a third time, and the callback count must still be 1 after it.
TEST_F(PageBase, DisposeIsIdempotentAndCancelsThePageToken)
{
    auto page = std::make_unique<TestPage>();
    const Ostrel::CancellationToken token = page->Cancellation();
    int callbacks = 0;
    auto registration = token.Register([&] { ++callbacks; });
    EXPECT_FALSE(page->IsDisposed());
    page->Dispose();
    page->Dispose();
    EXPECT_TRUE(page->IsDisposed());
    EXPECT_TRUE(token.IsCancellationRequested());
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(page->DisposeRuns, 1);
    page.reset();
    EXPECT_EQ(callbacks, 1);
}

// TestPage's destructor calls Dispose itself, while its own OnDispose can still be reached; from a
// base destructor the override would no longer run. The token is copied first, so it can be asked
// after the page is gone.
TEST_F(PageBase, APageLeftWithoutDisposeIsDisposedByItsDestructor)
{
    auto page = std::make_unique<TestPage>();
    const Ostrel::CancellationToken token = page->Cancellation();
    page.reset();
    EXPECT_TRUE(token.IsCancellationRequested());
}

// --- failures ------------------------------------------------------------------

namespace {

// Async picks TaskCommand over MemberCommand, Cancel picks OperationCanceled over
// InvalidOperation, and Name becomes the suffix of the test's name.
struct FailureCase {
    const char* Name;
    bool Async;
    bool Cancel;
};

} // namespace

class PageCommandFailure : public PageBase, public ::testing::WithParamInterface<FailureCase> { };

// A failed command must give one report with the bare text and one trace line with the page's
// type, the exception's type and the text. A cancelled one must give neither, for both kinds of
// command.
TEST_P(PageCommandFailure, ReachesTheUiHookWithATraceLineUnlessCancelled)
{
    const FailureCase c = GetParam();
    TestPage page;
    const std::exception_ptr failure = c.Cancel ? std::make_exception_ptr(OperationCanceled())
                                                : std::make_exception_ptr(Ostrel::InvalidOperation(QStringLiteral("no such step")));
    // Both actions get the same failure; the Async flag below decides which one is run.
    page.SyncAction = [failure] { std::rethrow_exception(failure); };
    page.AsyncAction = [failure] { return Fail(failure); };
    if (c.Async)
        page.TaskCommand()->Execute();
    else
        page.MemberCommand()->Execute();
    Settle();
    if (c.Cancel) {
        EXPECT_TRUE(Reported.isEmpty());
        EXPECT_TRUE(Traces().isEmpty()) << Traces().join(u'\n').toStdString();
        return;
    }
    ASSERT_EQ(Reported.size(), 1);
    EXPECT_EQ(Reported[0], QStringLiteral("no such step"));
    ASSERT_EQ(Traces().size(), 1);
    EXPECT_TRUE(Traces()[0].contains(QStringLiteral("PageBaseTests::TestPage"))) << Traces()[0].toStdString();
    EXPECT_TRUE(Traces()[0].contains(QStringLiteral("Ostrel::InvalidOperation"))) << Traces()[0].toStdString();
    EXPECT_TRUE(Traces()[0].contains(QStringLiteral("no such step"))) << Traces()[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, PageCommandFailure,
    ::testing::Values(FailureCase { "Sync", false, false }, FailureCase { "Async", true, false },
                      FailureCase { "SyncCancelled", false, true }, FailureCase { "AsyncCancelled", true, true }),
    [](const auto& info) { return std::string(info.param.Name); });

// ExecuteAsync hands the exception to whoever awaits it, so the UI hook must stay empty or the
// failure would be shown twice. The trace line is written all the same.
TEST_F(PageBase, AnAwaitedCommandRunHandsItsFailureToTheCallerWithATraceLine)
{
    TestPage page;
    page.AsyncAction = [] { return Fail(std::make_exception_ptr(std::logic_error("bad state"))); };
    EXPECT_THROW(OstrelTest::Run(page.TaskCommand()->ExecuteAsync()), std::logic_error);
    EXPECT_TRUE(Reported.isEmpty());
    ASSERT_EQ(Traces().size(), 1);
    EXPECT_TRUE(Traces()[0].contains(QStringLiteral("std::logic_error : bad state"))) << Traces()[0].toStdString();
}

// Three launched tasks end in three ways: by a failure, by a cancellation of their own and by the
// closing of the page. Only the first may reach the hook and the trace, so both counts are 1.
TEST_F(PageBase, ALaunchedTaskReportsItsFailureButNotItsCancellation)
{
    TestPage page;
    page.Launch(Fail(std::make_exception_ptr(std::runtime_error("lost"))));
    page.Launch(Fail(std::make_exception_ptr(OperationCanceled())));
    Gate gate;
    page.Launch(page.RunAsync(&gate));
    page.Dispose();
    Settle();
    gate.Open();
    Settle();
    ASSERT_EQ(Reported.size(), 1);
    EXPECT_EQ(Reported[0], QStringLiteral("lost"));
    ASSERT_EQ(Traces().size(), 1);
    EXPECT_TRUE(Traces()[0].contains(QStringLiteral("std::runtime_error : lost"))) << Traces()[0].toStdString();
}

// MappedAsync catches the failure and turns it into its own text, so the hook sees nothing. The
// line that keeps the real cause comes from its call of TraceHandledFailure.
TEST_F(PageBase, APageMappedFailureStillLeavesATraceLine)
{
    auto journal = std::make_shared<Journal>();
    TestPage page(journal);
    Gate gate;
    auto task = page.MappedAsync(&gate, std::make_exception_ptr(Ostrel::StorageError(std::errc::io_error, "disk")));
    gate.Open();
    OstrelTest::Run(std::move(task));
    EXPECT_EQ(journal->Mapped, QStringLiteral("server unavailable"));
    EXPECT_TRUE(journal->Ended);
    EXPECT_TRUE(Reported.isEmpty());
    ASSERT_EQ(Traces().size(), 1);
    EXPECT_TRUE(Traces()[0].contains(QStringLiteral("Ostrel::StorageError"))) << Traces()[0].toStdString();
    EXPECT_TRUE(Traces()[0].contains(QStringLiteral("disk"))) << Traces()[0].toStdString();
}

// The same path as above with OperationCanceled: TraceHandledFailure returns without writing a
// line, and the text is set after it.
TEST_F(PageBase, APageMappedCancellationOfItsOwnShowsTheTextWithoutATraceLine)
{
    auto journal = std::make_shared<Journal>();
    TestPage page(journal);
    Gate gate;
    auto task = page.MappedAsync(&gate, std::make_exception_ptr(OperationCanceled()));
    gate.Open();
    OstrelTest::Run(std::move(task));
    EXPECT_EQ(journal->Mapped, QStringLiteral("server unavailable"));
    EXPECT_TRUE(Traces().isEmpty()) << Traces().join(u'\n').toStdString();
}

// Guard throws PageClosed inside the try block of MappedAsync, whose catch-all takes it too.
// TraceHandledFailure has to throw it on from there: if it returned, Mapped and Ended would be set
// for a page that is closed.
TEST_F(PageBase, APageClosedDuringAMappedStepShowsNothing)
{
    auto journal = std::make_shared<Journal>();
    auto page = std::make_unique<TestPage>(journal);
    Gate gate;
    std::exception_ptr outcome;
    auto run = [](QCoro::Task<void> inner, std::exception_ptr* error) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
            *error = std::current_exception();
        }
    };
    // The inner task is moved into the frame of the outer coroutine, which keeps it alive while
    // the gate is shut.
    run(page->MappedAsync(&gate, std::make_exception_ptr(std::runtime_error("late"))), &outcome);
    page->Dispose();
    Settle();
    gate.Open();
    Settle();
    EXPECT_FALSE(journal->Mapped);
    EXPECT_FALSE(journal->Ended);
    ASSERT_TRUE(outcome);
    EXPECT_THROW(std::rethrow_exception(outcome), PageClosed);
    EXPECT_TRUE(Traces().isEmpty()) << Traces().join(u'\n').toStdString();
}

// --- lazy commands ---------------------------------------------------------------

TEST_F(PageBase, CommandsAreMadeOnFirstUseAndKept)
{
    TestPage page;
    EXPECT_TRUE(page.findChildren<Ostrel::App::ViewModels::RelayCommand*>().isEmpty());
    auto* member = page.MemberCommand();
    auto* parameter = page.ParameterCommand();
    auto* task = page.TaskCommand();
    auto* plain = page.TaskCommandAsPlain();
    EXPECT_EQ(page.MemberCommand(), member);
    EXPECT_EQ(page.ParameterCommand(), parameter);
    EXPECT_EQ(page.TaskCommand(), task);
    EXPECT_EQ(page.TaskCommandAsPlain(), plain);
    // Four, since the two async commands are found as RelayCommand as well, and the repeated calls
    // above added no further children.
    EXPECT_EQ(page.findChildren<Ostrel::App::ViewModels::RelayCommand*>().size(), 4);
    EXPECT_EQ(member->parent(), &page);
    // The field has the plain type, but the object in it must still be an async command.
    EXPECT_NE(qobject_cast<Ostrel::App::ViewModels::AsyncRelayCommand*>(plain), nullptr);

    int runs = 0;
    page.SyncAction = [&] { ++runs; };
    member->Execute();
    EXPECT_EQ(runs, 1);
    parameter->Execute(QVariant(5));
    EXPECT_EQ(page.LastParameter, QVariant(5));
    // The command was made while Allowed was true. Its condition reads the field when asked, so
    // the new value counts without making the command again.
    page.Allowed = false;
    EXPECT_FALSE(plain->CanExecute());
}
