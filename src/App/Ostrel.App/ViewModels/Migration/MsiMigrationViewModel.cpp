/*
 * Carries one install run from download to hand-over and reports it through status, progress and a
 * busy flag. InstallAsync fetches the package into a folder of its own, passes the path to the
 * injected runner or to RunInstallerAsync, and judges the exit code. The busy flag refuses a
 * second run and disables both commands meanwhile. A guard object undoes the run's state on each
 * way out, so early returns need no clean-up of their own.
 */
#include "MsiMigrationViewModel.h"

#include "App/Ostrel.App.Core/Hosting/ConsoleInstallation.h"
#include "App/Ostrel.App.Core/Hosting/FeedHttp.h"
#include "App/Ostrel.App/Texts/ShellTexts.h"
#include "common/Errors.h"
#include "localization/CompositeFormat.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QUuid>

#include <QCoroProcess>

#include <system_error>

namespace Ostrel::App::ViewModels {

MsiMigrationViewModel::MsiMigrationViewModel(
    QUrl feedBase, QStringList keys, std::function<void()> later, HandOver handOver, QObject* parent)
    : PageViewModel(parent)
    , m_feedBase(std::move(feedBase))
    , m_keys(std::move(keys))
    , m_later(std::move(later))
    , m_handOver(std::move(handOver))
    , m_temporaryRoot(QDir::tempPath())
{
}

RelayCommand* MsiMigrationViewModel::LaterCommand()
{
    return Command(m_laterCommand, &MsiMigrationViewModel::Later, [this](const QVariant&) { return !m_busy; });
}

AsyncRelayCommand* MsiMigrationViewModel::InstallCommand()
{
    return AsyncCommand(m_installCommand, &MsiMigrationViewModel::InstallAsync, [this](const QVariant&) { return !m_busy; });
}

void MsiMigrationViewModel::SetInstallerCommand(QString program, QStringList leadingArguments)
{
    m_installerProgram = std::move(program);
    m_installerArguments = std::move(leadingArguments);
}

void MsiMigrationViewModel::Later()
{
    if (m_later)
        m_later();
}

void MsiMigrationViewModel::SetStatus(std::optional<QString> status)
{
    SetProperty(m_status, std::move(status), "Status");
}

void MsiMigrationViewModel::SetProgress(std::optional<int> progress)
{
    // IsDownloading changes only when a value appears or goes: none to 0 raises it, 0 to 40 does
    // not.
    const bool wasDownloading = m_progress.has_value();
    SetProperty(m_progress, progress, "Progress");
    if (wasDownloading != m_progress.has_value())
        OnPropertyChanged("IsDownloading");
}

void MsiMigrationViewModel::SetBusy(bool busy)
{
    if (!SetProperty(m_busy, busy, "IsBusy"))
        return;
    // Both commands' conditions read m_busy, so they must be asked again after it changes.
    LaterCommand()->NotifyCanExecuteChanged();
    InstallCommand()->NotifyCanExecuteChanged();
}

QCoro::Task<void> MsiMigrationViewModel::InstallAsync()
{
    if (m_busy)
        co_return;
    SetBusy(true);
    auto http = std::make_unique<QNetworkAccessManager>();
    http->setTransferTimeout(0);
    // A new private folder for every run; it goes when the run ends, whatever
    // the outcome, so that a download cut halfway leaves nothing behind.
    const QString folder = QDir(m_temporaryRoot)
                               .filePath(QStringLiteral("TavrinConsole-msi-") + QUuid::createUuid().toString(QUuid::Id128));
    m_lastRunFolder = folder;
    // Declared before msi, so the package object is destroyed first and the folder removed after
    // it. Busy is cleared last, so no new run starts before the old one is cleaned up.
    struct RunEnd {
        MsiMigrationViewModel* self;
        QString folder;
        std::unique_ptr<QNetworkAccessManager>& http;
        ~RunEnd()
        {
            QDir(folder).removeRecursively();
            self->SetProgress(std::nullopt);
            http.reset();
            self->SetBusy(false);
        }
    } runEnd { this, folder, http };

    SetProgress(0);
    SetStatus(Texts::ShellTexts::MigrationDownloading());
    // Stays null when a caught error ends the download; other exceptions leave the method, with
    // the guard still run.
    std::unique_ptr<Core::VerifiedMsi> msi;
    try {
        Core::ConsoleMsiDownload download(*http, m_feedBase, m_keys, m_limits);
        msi = co_await download.DownloadAsync(
            folder, [this](int percent) { SetProgress(percent); }, CancellationToken {});
    } catch (const Core::HttpRequestError&) {
    } catch (const Core::DownloadIoError&) {
    } catch (const std::system_error&) {
    } catch (const OperationCanceled&) {
    }
    // Ends the downloading state before the installer starts; the page stays busy.
    SetProgress(std::nullopt);
    if (!msi) {
        SetStatus(Texts::ShellTexts::MigrationUnavailable());
        co_return;
    }

    SetStatus(Texts::ShellTexts::MigrationRunning());
    const QString path = msi->Path();
    int code = -1;
    if (m_runner)
        code = co_await m_runner(path);
    else
        code = co_await RunInstallerAsync(path);
    msi->Dispose();

    // A hand-over that accepts ends the run here. With no executable found, or a refusal, even
    // code 0 goes on to the status below.
    if (code == 0 || code == 1641 || code == 3010) {
        const auto executable = Core::ConsoleInstallation::MachineWideExecutable();
        if (executable && m_handOver && m_handOver(*executable))
            co_return;
    }
    if (code == UserCancelled)
        SetStatus(Texts::ShellTexts::MigrationCancelled());
    else
        SetStatus(Localization::CompositeFormat(Texts::ShellTexts::MigrationFailed(), { QString::number(code) })
                      .value_or(Texts::ShellTexts::MigrationFailed()));
}

QCoro::Task<int> MsiMigrationViewModel::RunInstallerAsync(QString path)
{
    // No shell and no hidden mode: the administrator prompt is the user's to answer.
    QProcess process;
    process.setProgram(m_installerProgram);
    // By default this runs /usr/bin/pkexec /usr/bin/dpkg -i followed by the path.
    process.setArguments(m_installerArguments + QStringList { path });
    // Reads end at once, so the installer cannot wait for typed input.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(10000))
        co_return -1;
    co_await qCoro(process).waitForFinished(-1);
    // After a crash exitCode holds no valid value, so -1 is given instead.
    if (process.exitStatus() != QProcess::NormalExit)
        co_return -1;
    const int code = process.exitCode();
    // 126 becomes 1602, which InstallAsync reports as cancelled; 1, say, passes unchanged.
    co_return code == PromptDismissedExit ? UserCancelled : code;
}

} // namespace Ostrel::App::ViewModels
