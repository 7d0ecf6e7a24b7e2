#pragma once

#include "App/Ostrel.App.Core/Hosting/ManagedUpdateStatus.h"
#include "App/Ostrel.App.Core/Shell/ErrorLog.h"
#include "App/Ostrel.App/ViewModels/PageViewModel.h"
#include "common/TimeSource.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Ostrel::App::Core {
class AppUpdate;
struct PendingUpdate;
}

namespace Ostrel::App::ViewModels {

// The "Updates" section of the options: checks for a newer console on the
// road its install takes (the machine-wide updater service, the move away
// from a per-user copy, or the update framework) and offers to install it.
class UpdateOptionsViewModel : public PageViewModel {
    Q_OBJECT
    Q_PROPERTY(QString Description READ Description CONSTANT)
    // Empty while there is none.
    Q_PROPERTY(QString Status READ StatusText NOTIFY StatusChanged)
    Q_PROPERTY(bool HasStatus READ HasStatus NOTIFY HasStatusChanged)
    Q_PROPERTY(bool IsBusy READ IsBusy NOTIFY IsBusyChanged)
    Q_PROPERTY(bool HasUpdate READ HasUpdate NOTIFY HasUpdateChanged)
    Q_PROPERTY(bool InstallBlocked READ InstallBlocked NOTIFY InstallBlockedChanged)
    Q_PROPERTY(QString InstallLabel READ InstallLabel NOTIFY InstallLabelChanged)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* CheckCommand READ CheckCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* InstallCommand READ InstallCommand CONSTANT)
public:
    static constexpr std::chrono::seconds ReadInterval { 1 };
    static constexpr std::chrono::seconds ServiceAnswerLimit { 60 };
    static constexpr std::chrono::minutes DownloadFollowLimit { 10 };

    // canInstall: whether installing, which closes the console, is allowed now;
    // update: the per-user update, required.
    UpdateOptionsViewModel(std::function<bool()> canInstall, std::function<void()> close,
        std::shared_ptr<Core::ErrorLog> log, std::shared_ptr<const Core::AppUpdate> update,
        const TimeSource& time = TimeSource::System(), QObject* parent = nullptr);
    ~UpdateOptionsViewModel() override;

    const QString& Description() const { return m_description; }
    const std::optional<QString>& Status() const { return m_status; }
    QString StatusText() const { return m_status.value_or(QString()); }
    bool HasStatus() const { return m_status && !m_status->isEmpty(); }
    bool IsBusy() const { return m_busy; }
    bool HasUpdate() const { return m_hasUpdate; }
    bool InstallBlocked() const;
    const QString& InstallLabel() const { return m_installLabel; }

    AsyncRelayCommand* CheckCommand();
    AsyncRelayCommand* InstallCommand();
    bool CanCheck() const { return !m_busy; }
    bool CanInstall() const;

    // Says again whether installing is allowed: the home page calls it when
    // the visible section changes.
    void RefreshInstall();

    QCoro::Task<void> CheckAsync();
    QCoro::Task<void> CheckWithServiceAsync();
    QCoro::Task<void> CheckWithUpdateFrameworkAsync();
    QCoro::Task<void> InstallAsync();

    static QString OwnVersion();

signals:
    void StatusChanged();
    void HasStatusChanged();
    void IsBusyChanged();
    void HasUpdateChanged();
    void InstallBlockedChanged();
    void InstallLabelChanged();

private:
    void SetStatus(std::optional<QString> status);
    void SetBusy(bool busy);
    void SetHasUpdate(bool hasUpdate);
    void SetInstallLabel(const QString& label);
    QCoro::Task<void> PauseAsync(std::chrono::milliseconds delay);

    std::function<bool()> m_canInstall;
    std::function<void()> m_close;
    std::shared_ptr<Core::ErrorLog> m_log;
    std::shared_ptr<const Core::AppUpdate> m_update;
    const TimeSource& m_time;
    QString m_description;

    std::optional<QString> m_status;
    bool m_busy = false;
    bool m_hasUpdate = false;
    QString m_installLabel;
    std::unique_ptr<Core::PendingUpdate> m_pending;
    bool m_serviceReady = false;
    int m_installRun = 0;
    AsyncRelayCommand* m_checkCommand = nullptr;
    AsyncRelayCommand* m_installCommand = nullptr;
};

} // namespace Ostrel::App::ViewModels
