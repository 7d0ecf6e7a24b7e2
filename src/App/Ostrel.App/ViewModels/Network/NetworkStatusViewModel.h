#pragma once

#include "App/Ostrel.App/ViewModels/Network/RelayItem.h"
#include "App/Ostrel.App/ViewModels/Network/RelayProbeRunner.h"
#include "App/Ostrel.App/ViewModels/PageViewModel.h"
#include "App/Ostrel.App/ViewModels/RowListModel.h"
#include "client/Stores/NetworkCheckPlan.h"
#include "common/NetworkChanges.h"
#include "common/UiTimer.h"
#include "contracts/App/SupportActionRecords.h"
#include "relay/RelayCheck.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace Ostrel::App::ViewModels {

class Navigator;

// The rows of the network page. Roles: Relay (the RelayItem), Host.
using RelayList = RowListModel<RelayItem>;

// The network section of the home page and the source of the status bar's
// relay chip: asks the server for its relays, probes them all from this
// computer, and keeps the server's view of each relay fresh between checks.
// Checks that come from requests start at least a minute apart; a network
// change asks for one five seconds after the last change. UI thread only,
// but for the network notifications, which arrive on any thread and post.
class NetworkStatusViewModel : public PageViewModel {
    Q_OBJECT
    Q_PROPERTY(bool IsChecking READ IsChecking NOTIFY IsCheckingChanged)
    Q_PROPERTY(QVariant Reachability READ ReachabilityValue NOTIFY ReachabilityChanged)
    Q_PROPERTY(QString Summary READ Summary NOTIFY SummaryChanged)
    Q_PROPERTY(QString LastCheckLabel READ LastCheckLabel NOTIFY LastCheckLabelChanged)
    Q_PROPERTY(QString ChipLabel READ ChipLabel NOTIFY ChipLabelChanged)
    Q_PROPERTY(bool IsOk READ IsOk NOTIFY IsOkChanged)
    Q_PROPERTY(bool IsWarning READ IsWarning NOTIFY IsWarningChanged)
    Q_PROPERTY(QString ServerAddress READ ServerAddress CONSTANT)
    Q_PROPERTY(QString AppVersion READ AppVersion CONSTANT)
    Q_PROPERTY(QString VersionLabel READ VersionLabel CONSTANT)
    Q_PROPERTY(QString RelaysDescription READ RelaysDescription CONSTANT)
    Q_PROPERTY(QString ServerStateTip READ ServerStateTip CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::ValueListModel* Relays READ RelayModel CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* CheckCommand READ CheckCommand CONSTANT)
public:
    static constexpr std::chrono::minutes CheckInterval { 15 };
    static constexpr std::chrono::seconds StatusInterval { 30 };
    static constexpr std::chrono::seconds ChangeDelay { 5 };

    // The API, the endpoint, the version and the clock come from the
    // navigator's services. `changes` (none: no notifications) must outlive
    // the page; `checker` probes one relay's URLs (none: the relay probe).
    explicit NetworkStatusViewModel(Navigator* navigator, INetworkChanges* changes = nullptr, RelayChecker checker = {},
        QObject* parent = nullptr);
    ~NetworkStatusViewModel() override;

    // Once, when the home page is built: the timers, the notifications and a check.
    void Start();
    // Each time the network section becomes the visible one.
    void Shown();
    // Asks for a check no sooner than `minimumDelay` and a minute after the
    // last one started; while one runs, a reason 1 is kept for its end.
    void RequestCheck(std::chrono::milliseconds minimumDelay, std::uint8_t reason);
    // The notifications' handler, on any thread.
    void OnNetworkChanged();
    QCoro::Task<void> CheckAsync();
    QCoro::Task<void> RefreshStatusAsync();
    void UpdateLastCheckLabel();

    bool IsChecking() const { return m_isChecking; }
    const std::optional<Relay::NetworkReachability>& Reachability() const { return m_reachability; }
    QVariant ReachabilityValue() const;
    const QString& Summary() const { return m_summary; }
    const QString& LastCheckLabel() const { return m_lastCheckLabel; }
    QString ChipLabel() const;
    bool IsOk() const;
    bool IsWarning() const;
    const QString& ServerAddress() const { return m_serverAddress; }
    const QString& AppVersion() const { return m_appVersion; }
    QString VersionLabel() const;
    static QString RelaysDescription();
    static QString ServerStateTip();
    const RelayList& Relays() const { return *m_relays; }
    ValueListModel* RelayModel() const { return m_relays; }
    AsyncRelayCommand* CheckCommand();
    bool IsRefreshing() const { return m_refreshing; }
    bool LastCheckFailed() const { return m_lastCheckFailed; }

    // The summary of a reachability over the flattened results.
    static QString Describe(std::optional<Relay::NetworkReachability> reachability, const QList<Relay::RelayCheck>& results);
    // The text with the user information of every URL in it left out
    // (scheme://user:pass@host, turn:user:pass@host), so that no relay
    // credential reaches a text or a trace line.
    static QString Redacted(const QString& text);

signals:
    void IsCheckingChanged();
    void ReachabilityChanged();
    void SummaryChanged();
    void LastCheckLabelChanged();
    void ChipLabelChanged();
    void IsOkChanged();
    void IsWarningChanged();

protected:
    void OnDispose() override;

private:
    void SetIsChecking(bool value);
    void SetReachability(std::optional<Relay::NetworkReachability> value);
    void SetSummary(const QString& value);
    void SetLastCheckLabel(const QString& value);
    void ApplyCheck(QList<RelayItem> rows);
    void ApplyStatus(const Contracts::App::IceServersDto& answer);
    void CheckFailed(std::exception_ptr failure);
    static QList<ProbeTarget> Targets(const Contracts::App::IceServersDto& answer);
    QDateTime LocalNow() const;

    Navigator* m_navigator;
    QPointer<INetworkChanges> m_changes;
    RelayProbeRunner m_probes;
    Client::NetworkCheckPlan m_plan;
    std::unique_ptr<IUiTimer> m_checkTimer;
    std::unique_ptr<IUiTimer> m_statusTimer;
    std::unique_ptr<IUiTimer> m_delayedCheckTimer;
    Contracts::Records::List<Contracts::App::RelayStatusDto> m_lastRelays;
    RelayList* m_relays;
    QString m_summary;
    QString m_lastCheckLabel;
    QString m_serverAddress;
    QString m_appVersion;
    std::uint8_t m_pendingReasons = 0;
    bool m_lastCheckFailed = false;
    bool m_refreshing = false;
    bool m_isChecking = false;
    std::optional<QDateTime> m_lastCheckAt;
    std::optional<QDateTime> m_statusRefreshedAt;
    std::optional<Relay::NetworkReachability> m_reachability;
    AsyncRelayCommand* m_checkCommand = nullptr;
    bool m_started = false;
};

} // namespace Ostrel::App::ViewModels
