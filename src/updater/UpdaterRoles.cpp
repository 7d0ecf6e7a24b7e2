/*
 * Chooses between running the service and printing its last status, and maps results to exit
 * codes. The service role builds the system from the configured feed and gives the service runner
 * a task that drives the update engine until its token is cancelled. The status role uses the same
 * system to read the stored status and the installed version, without starting the engine. Both
 * get their system through MakeSystem, so a factory has to be set before Run.
 */
#include "UpdaterRoles.h"

#include "common/Errors.h"
#include "common/Tasks.h"
#include "common/TimeSource.h"
#include "updater/Linux/LinuxUpdaterSystem.h"
#include "updater/UpdateEngine.h"
#include "updater/UpdaterConfiguration.h"
#include "updater/UpdaterService.h"

#include <QTextStream>

#include <cstdio>

namespace Ostrel::App {

namespace {

using Updater::LinuxUpdaterSystem;
using Ostrel::CancellationToken;
using Ostrel::OperationCanceled;

UpdaterRoles::SystemFactory& Factory()
{
    // Built at first use, so setting the factory does not depend on the order in which static
    // objects are initialised.
    static UpdaterRoles::SystemFactory factory;
    return factory;
}

std::unique_ptr<LinuxUpdaterSystem> MakeSystem(const QUrl& feed)
{
    if (Factory())
        return Factory()(feed);
    return std::make_unique<LinuxUpdaterSystem>(feed, UpdaterRoles::DataFolder);
}

void Print(FILE* stream, const QString& line)
{
    QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

QCoro::Task<void> IdleUntilStopped(CancellationToken token)
{
    try {
        // The token ends the wait; nothing else does.
        for (;;)
            co_await DelayAsync(std::chrono::hours(24), token);
    } catch (const OperationCanceled&) {
        if (!token.IsCancellationRequested())
            throw;
    }
}

QCoro::Task<void> RunEngine(LinuxUpdaterSystem* system, CancellationToken token)
{
    // Feed() is dereferenced without a check: RunService comes here just when a feed gave it a
    // system.
    system->Log(QStringLiteral("Démarrage du service ") + UpdaterRoles::ServiceName + u' ' + UpdaterConfiguration::Version()
                + QStringLiteral(" (distribution : ") + UpdaterConfiguration::Feed()->toString() + QStringLiteral(")."));
    Updater::UpdateEngine engine(*system, UpdaterConfiguration::Keys(), TimeSource::System());
    co_await engine.RunAsync(token);
    system->Log(QStringLiteral("Arrêt du service."));
}

} // namespace

void UpdaterRoles::SetSystemFactory(SystemFactory factory)
{
    Factory() = std::move(factory);
}

// The role must be the sole argument; an extra one leads to the usage text.
int UpdaterRoles::Run(const QStringList& arguments)
{
    if (arguments.size() == 1 && arguments[0] == u"--service")
        return RunService();
    if (arguments.size() == 1 && arguments[0] == u"--status")
        return PrintStatus();
    return Usage();
}

int UpdaterRoles::ExitCode(int result)
{
    switch (result) {
    case 0:
        return 0;
    case Updater::UpdaterService::NotUnderServiceManager:
        return ExitNotUnderServiceManager;
    case Updater::UpdaterService::WorkerFailed:
        return ExitServiceFailed;
    case ExitUsage:
        return ExitUsage;
    default:
        // A process exit status keeps 8 bits, so 256 would read as 0, a success. Values outside 1
        // to 255 become ExitServiceFailed instead.
        return result > 0 && result < 256 ? result : ExitServiceFailed;
    }
}

int UpdaterRoles::Usage()
{
    Print(stderr, QStringLiteral("Usage : Tavrin.ConsoleUpdater.exe --status (le rôle --service est lancé par Windows)."));
    Print(stderr, QStringLiteral("Codes de sortie : 0 arrêt normal, 2 pas lancé par systemd (1063), "
                                 "3 échec du service (1066), 64 ligne de commande refusée."));
    return ExitUsage;
}

int UpdaterRoles::RunService()
{
    const std::optional<QUrl>& feed = UpdaterConfiguration::Feed();
    std::unique_ptr<LinuxUpdaterSystem> system;
    if (feed)
        system = MakeSystem(*feed);
    // The unique_ptr above keeps ownership until Run returns, so the task can use the raw pointer
    // while it runs. The lambda is no coroutine itself: it passes the pointer on as an argument,
    // and the task does not depend on the captures.
    LinuxUpdaterSystem* raw = system.get();
    return Updater::UpdaterService::Run([raw](CancellationToken token) -> QCoro::Task<void> {
        // Without an accepted feed the service stays up and idle instead of ending at once.
        if (!raw)
            return IdleUntilStopped(token);
        return RunEngine(raw, token);
    });
}

int UpdaterRoles::PrintStatus()
{
    // Downloads nothing: any https address serves when none is configured.
    const QUrl feed = UpdaterConfiguration::Feed().value_or(QUrl(QStringLiteral("https://feed.invalid/")));
    std::unique_ptr<LinuxUpdaterSystem> system = MakeSystem(feed);
    std::optional<Updater::UpdaterStatus> status = system->ReadStatus();
    std::optional<QString> installed = system->InstalledVersion();

    Print(stdout, QStringLiteral("Version installée : ") + installed.value_or(QStringLiteral("inconnue")));
    Print(stdout, QStringLiteral("Mise à jour automatique : ")
                      + (system->AutoUpdateDisabled() ? QStringLiteral("coupée par la stratégie (AutoUpdate = 0)")
                                                      : QStringLiteral("active")));
    // A service that has not published yet is a normal answer, so the exit code is still 0.
    if (!status) {
        Print(stdout, QStringLiteral("État : aucun (service pas encore passé)"));
        return 0;
    }
    // Converted first because the printed text has a fixed +00:00 offset.
    QDateTime at = status->CheckedAt.toUTC();
    QString line = QStringLiteral("État : ") + status->State + u' ' + status->Version.value_or(QString())
        + QStringLiteral(" (") + at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +00:00)");
    if (status->Detail && !status->Detail->isEmpty())
        line += QStringLiteral(" : ") + *status->Detail;
    Print(stdout, line);
    return 0;
}

} // namespace Ostrel::App
