#pragma once

#include "App/Ostrel.App/ViewModels/PageViewModel.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroSignal>
#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace PageBaseTests {

// A step that an awaiting coroutine waits for until the test opens it.
class Gate : public QObject {
    Q_OBJECT
public:
    void Open() { emit opened(); }
    // Completes once opened; then returns the value or throws the failure.
    QCoro::Task<int> WaitAsync(int value = 0, std::exception_ptr failure = {})
    {
        co_await qCoro(this, &Gate::opened);
        if (failure)
            std::rethrow_exception(failure);
        co_return value;
    }

signals:
    void opened();
};

// What a page run did, kept outside the page so that it may be read after
// the page is gone.
struct Journal {
    int Before = 0;
    int After = 0;
    std::optional<int> Value;
    std::optional<QString> Mapped;
    bool Ended = false;
};

// A page with one of each helper of the base.
class TestPage : public Ostrel::App::ViewModels::PageViewModel {
    Q_OBJECT
public:
    using RelayCommand = Ostrel::App::ViewModels::RelayCommand;
    using AsyncRelayCommand = Ostrel::App::ViewModels::AsyncRelayCommand;

    explicit TestPage(std::shared_ptr<Journal> journal = std::make_shared<Journal>())
        : m_journal(std::move(journal))
    {
    }
    ~TestPage() override { Dispose(); }

    int DisposeRuns = 0;
    std::function<void()> SyncAction = [] {};
    std::function<QCoro::Task<void>()> AsyncAction = [] () -> QCoro::Task<void> { co_return; };
    QVariant LastParameter;

    // Awaits the gate through Guard and notes what ran.
    QCoro::Task<void> RunAsync(Gate* gate, int value = 0, std::exception_ptr failure = {})
    {
        auto journal = m_journal;
        ++journal->Before;
        const int result = co_await Guard(gate->WaitAsync(value, failure));
        ++journal->After;
        journal->Value = result;
    }

    // Maps any failure of the gate's step to a text of the page's own.
    QCoro::Task<void> MappedAsync(Gate* gate, std::exception_ptr failure)
    {
        auto journal = m_journal;
        try {
            co_await Guard(gate->WaitAsync(0, failure));
            ++journal->After;
        } catch (...) {
            TraceHandledFailure();
            journal->Mapped = QStringLiteral("server unavailable");
        }
        journal->Ended = true;
    }

    QCoro::Task<void> GuardVoidAsync(QCoro::Task<void> task) { co_await Guard(std::move(task)); }

    // The commands, each made on first use.
    RelayCommand* MemberCommand() { return Command(m_member, &TestPage::DoSync); }
    RelayCommand* ParameterCommand()
    {
        return Command(m_parameter, [this](const QVariant& parameter) { LastParameter = parameter; });
    }
    AsyncRelayCommand* TaskCommand() { return AsyncCommand(m_task, &TestPage::DoAsync); }
    // An async command kept in a field of the plain type, as pages do.
    RelayCommand* TaskCommandAsPlain()
    {
        return AsyncCommand(m_taskPlain, [this] { return DoAsync(); }, [this](const QVariant&) { return Allowed; });
    }
    bool Allowed = true;

    using PageViewModel::Launch;
    using PageViewModel::Life;

protected:
    void OnDispose() override { ++DisposeRuns; }

private:
    void DoSync() { SyncAction(); }
    QCoro::Task<void> DoAsync() { return AsyncAction(); }

    std::shared_ptr<Journal> m_journal;
    RelayCommand* m_member = nullptr;
    RelayCommand* m_parameter = nullptr;
    AsyncRelayCommand* m_task = nullptr;
    RelayCommand* m_taskPlain = nullptr;
};

} // namespace PageBaseTests
