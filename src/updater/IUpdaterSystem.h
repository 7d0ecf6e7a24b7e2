#pragma once

#include "common/CancellationToken.h"
#include "updater/UpdaterStatus.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <optional>

namespace Ostrel::App::Updater {

// Everything the update engine needs of the machine. Asynchronous members
// throw OperationCanceled when their token is cancelled.
class IUpdaterSystem {
public:
    virtual ~IUpdaterSystem() = default;

    // Folder of the cached installer packages.
    virtual QString PackagesFolder() const = 0;
    virtual std::optional<QString> InstalledVersion() const = 0;
    virtual std::optional<QString> InstallFolder() const = 0;
    // The administrator's policy forbids automatic updates.
    virtual bool AutoUpdateDisabled() const = 0;

    // The body of the feed's installer-package manifest.
    virtual QCoro::Task<std::optional<QByteArray>> DownloadManifestAsync(CancellationToken token) = 0;
    // Writes the feed's installer package to the file, never more than sizeLimit bytes.
    virtual QCoro::Task<void> DownloadPackageAsync(QString path, int64_t sizeLimit, CancellationToken token) = 0;

    // A console of the machine-wide install (or one that cannot be told apart) runs.
    virtual bool IsConsoleRunning() = 0;
    // True when the console asked for a check before the delay ran out.
    virtual QCoro::Task<bool> WaitForCheckRequestAsync(std::chrono::milliseconds delay, CancellationToken token) = 0;
    // Installs the package and returns the installer's exit code.
    virtual QCoro::Task<int32_t> InstallAsync(QString packagePath, QString logPath, CancellationToken token) = 0;

    virtual std::optional<UpdaterStatus> ReadStatus() = 0;
    virtual void WriteStatus(const UpdaterStatus& status) = 0;
    // One line of the updater log; never fails.
    virtual void Log(const QString& message) = 0;
};

} // namespace Ostrel::App::Updater
