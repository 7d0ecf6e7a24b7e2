#include "PerUserUpdateFramework.h"

#include "App/Ostrel.App.Core/Hosting/ConsoleInstallation.h"
#include "common/Errors.h"
#include "contracts/Updates/AgentUpdate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Ostrel::App::Core {

namespace {

class PerUserUpdateManager : public IUpdateManager {
public:
    PerUserUpdateManager(QString feedUrl, UpdateOptions options, bool installed)
        : m_feedUrl(std::move(feedUrl))
        , m_options(options)
        , m_installed(installed)
    {
    }

    bool IsInstalled() const override { return m_installed; }

    QCoro::Task<std::optional<UpdateInfo>> CheckForUpdatesAsync() override
    {
        throw InvalidOperation(QStringLiteral("Updates of the per-user copy are not available yet."));
        co_return std::nullopt;
    }

    QCoro::Task<void> DownloadUpdatesAsync(UpdateInfo, std::function<void(int)>, CancellationToken) override
    {
        throw InvalidOperation(QStringLiteral("Updates of the per-user copy are not available yet."));
        co_return;
    }

    void ApplyUpdatesAndRestart(const UpdateRelease&, const QStringList&) override
    {
        throw InvalidOperation(QStringLiteral("Updates of the per-user copy are not available yet."));
    }

    void WaitExitThenApplyUpdates(const UpdateRelease&, bool, bool, const QStringList&) override
    {
        throw InvalidOperation(QStringLiteral("Updates of the per-user copy are not available yet."));
    }

private:
    QString m_feedUrl;
    UpdateOptions m_options;
    bool m_installed;
};

} // namespace

PerUserUpdateFramework::PerUserUpdateFramework(
    std::optional<QString> perUserRoot, std::optional<QString> executablePath)
    : m_root(perUserRoot.value_or(DefaultPerUserRoot()))
    , m_executable(executablePath.value_or(RunningExecutable()))
{
}

QString PerUserUpdateFramework::DefaultPerUserRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/TavrinConsole");
}

QString PerUserUpdateFramework::RunningExecutable()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

void PerUserUpdateFramework::RunStartupHook() { }

std::unique_ptr<IUpdateManager> PerUserUpdateFramework::CreateManager(
    const QString& feedUrl, std::optional<UpdateOptions> options)
{
    return std::make_unique<PerUserUpdateManager>(
        feedUrl, options.value_or(UpdateOptions {}), IsInVersionFolder(m_executable, m_root));
}

QString PerUserUpdateFramework::UninstallProgram(const QString& perUserRoot) const
{
    return QDir(perUserRoot).filePath(UpdateProgramName);
}

QStringList PerUserUpdateFramework::UninstallArguments() const
{
    return { QStringLiteral("uninstall"), QStringLiteral("--silent") };
}

bool PerUserUpdateFramework::IsInVersionFolder(const QString& executablePath, const QString& perUserRoot)
{
    if (!ConsoleInstallation::IsInFolder(executablePath, perUserRoot))
        return false;
    const QString folder = QFileInfo(executablePath.trimmed()).path();
    if (!ConsoleInstallation::IsSameFolder(QFileInfo(folder).path(), perUserRoot))
        return false;
    const QString name = QFileInfo(folder).fileName();
    if (!name.startsWith(VersionFolderPrefix))
        return false;
    Contracts::Agent::VersionNumber version;
    return Contracts::Agent::AgentUpdate::TryParse(name.mid(VersionFolderPrefix.size()), version);
}

} // namespace Ostrel::App::Core
