/*
 * Exercises a plain command, an asynchronous command and the posting of steps to the UI thread. A
 * command runs its action when its predicate allows it, and the asynchronous one also refuses a
 * start while a run is open. Failures that nobody awaits end in one process-wide error hook, which
 * a collector object captures for the length of a test. A gate signal holds a run open: start the
 * run, open the gate, then pump events until the run has ended.
 */
#include "App/Ostrel.App/ViewModels/RelayCommand.h"
#include "common/Errors.h"
#include "common/PostToUi.h"
#include "common/Tasks.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoroSignal>

#include <stdexcept>

using namespace Ostrel;
using namespace Ostrel::App::ViewModels;

namespace {

// Collects what reaches the UI error hook while it lives.
class UiErrors {
public:
    // The handler keeps a raw this, so the collector must stay where it was built.
    UiErrors()
    {
        SetUiErrorHandler([this](std::exception_ptr error) { Messages << ExceptionText(error); });
    }
    // Installs an empty handler, not the earlier one, so two collectors must not overlap.
    ~UiErrors() { SetUiErrorHandler({}); }
    QStringList Messages;
};

// A run the test releases by hand.
class Gate : public QObject {
    Q_OBJECT
public:
    void Open() { emit opened(); }
signals:
    // An emission wakes only runs already awaiting it and is not remembered, so a test calls Open
    // after starting the run.
    void opened();
};

} // namespace

TEST(RelayCommand, RunsOnlyWhenItCanAndReportsItsFailure)
{
    UiErrors errors;
    bool allowed = false;
    int runs = 0;
    RelayCommand command([&](const QVariant& p) {
        ++runs;
        if (p.toString() == "fail")
            throw std::runtime_error("boom");
    },
                         [&](const QVariant&) { return allowed; });
    int changes = 0;
    QObject::connect(&command, &RelayCommand::CanExecuteChanged, [&] { ++changes; });

    command.Execute();
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(command.property("Enabled").toBool());

    allowed = true;
    // The predicate reads a captured variable that the command cannot watch, so a change has to be
    // announced by hand.
    command.NotifyCanExecuteChanged();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(command.property("Enabled").toBool());
    command.Execute();
    EXPECT_EQ(runs, 1);

    // The count rises before the throw, so runs becomes 2 although this run fails.
    command.Execute(QStringLiteral("fail"));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(errors.Messages, QStringList { "boom" });
}

TEST(AsyncRelayCommand, RefusesASecondStartWhileRunning)
{
    UiErrors errors;
    Gate gate;
    int starts = 0;
    AsyncRelayCommand command([&](QVariant) -> QCoro::Task<void> {
        ++starts;
        co_await qCoro(&gate, &Gate::opened);
    });
    QList<bool> canExecuteSeen;
    // Samples CanExecute inside the signal, so the state must already be up to date when the
    // change is announced.
    QObject::connect(&command, &RelayCommand::CanExecuteChanged, [&] { canExecuteSeen << command.CanExecute(); });

    EXPECT_TRUE(command.CanExecute());
    command.Execute();
    EXPECT_TRUE(command.IsRunning());
    EXPECT_FALSE(command.CanExecute());
    command.Execute();
    // The gate is still shut, so this task can complete only because a refused start returns
    // without running the action.
    OstrelTest::Run(command.ExecuteAsync());
    EXPECT_EQ(starts, 1);

    gate.Open();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !command.IsRunning(); }));
    EXPECT_TRUE(command.CanExecute());
    EXPECT_EQ(canExecuteSeen, (QList<bool> { false, true }));

    command.Execute();
    EXPECT_EQ(starts, 2);
    gate.Open();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !command.IsRunning(); }));
    EXPECT_TRUE(errors.Messages.isEmpty());
}

TEST(AsyncRelayCommand, AFailureReachesTheUiHookAndFreesTheCommand)
{
    UiErrors errors;
    Gate gate;
    AsyncRelayCommand command([&](QVariant p) -> QCoro::Task<void> {
        co_await qCoro(&gate, &Gate::opened);
        if (p.toString() == "cancel")
            throw OperationCanceled();
        throw InvalidOperation(QStringLiteral("server said no"));
    });

    command.Execute();
    gate.Open();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !command.IsRunning(); }));
    EXPECT_EQ(errors.Messages, QStringList { "server said no" });
    EXPECT_TRUE(command.CanExecute());

    // Cancellation is not an error.
    command.Execute(QStringLiteral("cancel"));
    gate.Open();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !command.IsRunning(); }));
    EXPECT_EQ(errors.Messages.size(), 1);

    // Awaited, the failure goes to the caller instead.
    auto awaited = command.ExecuteAsync();
    gate.Open();
    EXPECT_THROW(OstrelTest::Run(std::move(awaited)), InvalidOperation);
    EXPECT_EQ(errors.Messages.size(), 1);
}

TEST(AsyncRelayCommand, ARunMayOutliveItsCommand)
{
    UiErrors errors;
    Gate gate;
    bool finished = false;
    auto* command = new AsyncRelayCommand([&](QVariant) -> QCoro::Task<void> {
        co_await qCoro(&gate, &Gate::opened);
        finished = true;
    });
    command->Execute();
    // After resuming, the coroutine still reaches finished through the lambda's captures, so the
    // lambda object has to outlive the command.
    delete command;
    gate.Open();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return finished; }));
    EXPECT_TRUE(errors.Messages.isEmpty());
}

TEST(PostToUi, AnExceptionOfAPostedStepReachesTheUiHook)
{
    UiErrors errors;
    bool after = false;
    PostToUi([] { throw std::runtime_error("posted step failed"); });
    // Posted second, this step also shows that the queue goes on after the throw.
    PostToUi([&] { after = true; });
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return after; }));
    EXPECT_EQ(errors.Messages, QStringList { "posted step failed" });
}

#include "CommandTests.moc"
