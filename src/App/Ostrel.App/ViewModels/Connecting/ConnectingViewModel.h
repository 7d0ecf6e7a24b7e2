#pragma once

#include "App/Ostrel.App/ViewModels/PageViewModel.h"
#include "common/CancellationToken.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Ostrel::App::ViewModels {

class Navigator;

// The page shown while the remembered session reaches the server: asks for
// the signed-in account until the server answers, waiting longer after each
// failure, with a countdown the technician can cut short.
class ConnectingViewModel : public PageViewModel {
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title NOTIFY TitleChanged)
    // Empty while there is none.
    Q_PROPERTY(QString Detail READ DetailText NOTIFY DetailChanged)
    Q_PROPERTY(bool IsTrying READ IsTrying NOTIFY IsTryingChanged)
    Q_PROPERTY(bool IsWaiting READ IsWaiting NOTIFY IsWaitingChanged)
    Q_PROPERTY(bool IsRunning READ IsRunning NOTIFY IsRunningChanged)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* RetryNowCommand READ RetryNowCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* SignOutCommand READ SignOutCommand CONSTANT)
public:
    // A number in [0, 1) for the back-off's jitter.
    using RandomSource = std::function<double()>;

    explicit ConnectingViewModel(Navigator* navigator, QObject* parent = nullptr);
    ~ConnectingViewModel() override;

    Navigator* GetNavigator() const { return m_navigator; }
    // Replaces the shared random source (tests fix the jitter with it).
    void SetRandom(RandomSource random);

    QString Title() const { return m_title; }
    const std::optional<QString>& Detail() const { return m_detail; }
    QString DetailText() const { return m_detail.value_or(QString()); }
    bool IsTrying() const { return m_isTrying; }
    bool IsWaiting() const { return m_isWaiting; }
    // The loop has started and not yet ended.
    bool IsRunning() const { return m_running; }
    // Failed attempts so far; the outdated state counts none.
    int FailureCount() const { return m_failures; }

    RelayCommand* RetryNowCommand();
    AsyncRelayCommand* SignOutCommand();

    // The connection loop; ends on an answer, an ended session or the
    // cancellation (given or the page's own).
    QCoro::Task<void> RunAsync(CancellationToken cancellation);
    // Ends a wait at once; does nothing otherwise.
    void RetryNow();
    // Stops the loop, then signs out through the navigator (its failure
    // reaches the caller).
    QCoro::Task<void> SignOutAsync();

signals:
    void TitleChanged();
    void DetailChanged();
    void IsTryingChanged();
    void IsWaitingChanged();
    void IsRunningChanged();

private:
    QCoro::Task<void> LoopAsync(CancellationToken loop);
    // No delay: until "Try again now". Throws OperationCanceled when the loop is cancelled.
    QCoro::Task<void> WaitAsync(std::optional<std::chrono::milliseconds> delay, std::optional<QString> reason,
                                CancellationToken loop);
    void SetTitle(const QString& title);
    void SetDetail(const std::optional<QString>& detail);
    void SetIsTrying(bool value);
    void SetIsWaiting(bool value);
    void SetRunning(bool value);

    Navigator* m_navigator;
    // Sign-out stops the loop while the page stays.
    CancellationTokenSource m_stop;
    // Present only while the page waits.
    std::shared_ptr<CancellationTokenSource> m_retryNow;
    RandomSource m_random;
    QString m_title;
    std::optional<QString> m_detail;
    bool m_isTrying = true;
    bool m_isWaiting = false;
    bool m_running = false;
    int m_failures = 0;
    RelayCommand* m_retryNowCommand = nullptr;
    AsyncRelayCommand* m_signOutCommand = nullptr;
};

} // namespace Ostrel::App::ViewModels
