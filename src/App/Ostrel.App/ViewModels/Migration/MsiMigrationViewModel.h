#pragma once

#include "App/Ostrel.App.Core/Hosting/ConsoleMsiDownload.h"
#include "App/Ostrel.App/ViewModels/PageViewModel.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace Ostrel::App::ViewModels {

// The page that offers the machine-wide install: downloads and proves the
// package, runs the administrator's installer on it and, once it succeeded,
// hands over to the machine-wide console.
class MsiMigrationViewModel : public PageViewModel {
    Q_OBJECT
    // Empty while there is none.
    Q_PROPERTY(QString Status READ StatusText NOTIFY StatusChanged)
    // 0 while there is none.
    Q_PROPERTY(int Progress READ ProgressValue NOTIFY ProgressChanged)
    Q_PROPERTY(bool IsDownloading READ IsDownloading NOTIFY IsDownloadingChanged)
    Q_PROPERTY(bool IsBusy READ IsBusy NOTIFY IsBusyChanged)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* LaterCommand READ LaterCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* InstallCommand READ InstallCommand CONSTANT)
public:
    using HandOver = std::function<bool(const QString& machineWideExecutable)>;
    using InstallerRunner = std::function<QCoro::Task<int>(QString path)>;

    // pkexec's "not authorised or dismissed": the prompt was cancelled.
    static constexpr int PromptDismissedExit = 126;
    static constexpr int UserCancelled = 1602;

    MsiMigrationViewModel(
        QUrl feedBase, QStringList keys, std::function<void()> later, HandOver handOver, QObject* parent = nullptr);

    const std::optional<QString>& Status() const { return m_status; }
    QString StatusText() const { return m_status.value_or(QString()); }
    const std::optional<int>& Progress() const { return m_progress; }
    int ProgressValue() const { return m_progress.value_or(0); }
    bool IsDownloading() const { return m_progress.has_value(); }
    bool IsBusy() const { return m_busy; }

    RelayCommand* LaterCommand();
    AsyncRelayCommand* InstallCommand();

    void Later();
    QCoro::Task<void> InstallAsync();
    // The machine-wide package installed through pkexec and dpkg: 0 done,
    // 1602 prompt dismissed, the installer's own code on failure, -1 when
    // nothing could be started.
    QCoro::Task<int> RunInstallerAsync(QString path);

    // Test seams.
    void SetInstallerRunner(InstallerRunner runner) { m_runner = std::move(runner); }
    void SetInstallerCommand(QString program, QStringList leadingArguments);
    void SetTemporaryRoot(QString folder) { m_temporaryRoot = std::move(folder); }
    void SetDownloadLimits(Core::MsiDownloadLimits limits) { m_limits = limits; }
    // The folder of the last run.
    const QString& LastRunFolder() const { return m_lastRunFolder; }

signals:
    void StatusChanged();
    void ProgressChanged();
    void IsDownloadingChanged();
    void IsBusyChanged();

private:
    void SetStatus(std::optional<QString> status);
    void SetProgress(std::optional<int> progress);
    void SetBusy(bool busy);

    QUrl m_feedBase;
    QStringList m_keys;
    std::function<void()> m_later;
    HandOver m_handOver;
    InstallerRunner m_runner;
    QString m_installerProgram = QStringLiteral("/usr/bin/pkexec");
    QStringList m_installerArguments { QStringLiteral("/usr/bin/dpkg"), QStringLiteral("-i") };
    QString m_temporaryRoot;
    Core::MsiDownloadLimits m_limits;
    QString m_lastRunFolder;

    std::optional<QString> m_status;
    std::optional<int> m_progress;
    bool m_busy = false;
    RelayCommand* m_laterCommand = nullptr;
    AsyncRelayCommand* m_installCommand = nullptr;
};

} // namespace Ostrel::App::ViewModels
