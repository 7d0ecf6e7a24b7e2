#pragma once

#include <QObject>
#include <QVariant>

#include <QCoroTask>

#include <functional>

namespace Ostrel::App::ViewModels {

// A command a view binds to: Execute, CanExecute and CanExecuteChanged.
// `Enabled` is CanExecute without a parameter, for bindings. An exception
// that leaves Execute goes to the UI error hook, never into the view.
class RelayCommand : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ IsEnabled NOTIFY CanExecuteChanged)
public:
    using ExecuteFunction = std::function<void(const QVariant&)>;
    using CanExecuteFunction = std::function<bool(const QVariant&)>;

    explicit RelayCommand(ExecuteFunction execute, CanExecuteFunction canExecute = {}, QObject* parent = nullptr);

    Q_INVOKABLE virtual bool CanExecute(const QVariant& parameter = {}) const;
    // Does nothing while CanExecute is false.
    Q_INVOKABLE virtual void Execute(const QVariant& parameter = {});
    // The owner tells the view that CanExecute may answer differently now.
    Q_INVOKABLE void NotifyCanExecuteChanged();

    bool IsEnabled() const { return CanExecute({}); }

signals:
    void CanExecuteChanged();

protected:
    RelayCommand(CanExecuteFunction canExecute, QObject* parent);

private:
    ExecuteFunction m_execute;
    CanExecuteFunction m_canExecute;
};

// A command over a task: it cannot start again while its previous run is
// under way (CanExecute is false meanwhile, and both changes are signalled).
class AsyncRelayCommand : public RelayCommand {
    Q_OBJECT
    Q_PROPERTY(bool IsRunning READ IsRunning NOTIFY IsRunningChanged)
public:
    using TaskFunction = std::function<QCoro::Task<void>(QVariant)>;

    explicit AsyncRelayCommand(TaskFunction execute, CanExecuteFunction canExecute = {}, QObject* parent = nullptr);

    bool IsRunning() const { return m_running; }
    bool CanExecute(const QVariant& parameter = {}) const override;
    // Starts a run; its failure reaches the UI error hook (cancellation is none).
    void Execute(const QVariant& parameter = {}) override;
    // Starts a run and lets the caller await it; its failure goes to the
    // caller. Nothing is started while a run is under way or CanExecute is false.
    QCoro::Task<void> ExecuteAsync(QVariant parameter = {});

signals:
    void IsRunningChanged();

private:
    QCoro::Task<void> RunAsync(QVariant parameter, bool reportFailure);
    void SetRunning(bool running);

    TaskFunction m_task;
    bool m_running = false;
};

} // namespace Ostrel::App::ViewModels
