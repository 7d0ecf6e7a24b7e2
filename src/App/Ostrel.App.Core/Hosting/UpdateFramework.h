#pragma once

#include "common/CancellationToken.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace Ostrel::App::Core {

// One package of a release on the feed.
struct UpdateRelease {
    QString Version;
    // Lower-case hex.
    QString Sha256;
    qint64 Size = 0;

    bool operator==(const UpdateRelease&) const = default;
};

struct UpdateInfo {
    UpdateRelease TargetFullRelease;
    QList<UpdateRelease> DeltasToTarget;

    bool operator==(const UpdateInfo&) const = default;
};

struct UpdateOptions {
    // -1: never use delta packages.
    int MaximumDeltasBeforeFallback = -1;

    bool operator==(const UpdateOptions&) const = default;
};

// The per-user copy's updates, bound to one feed.
class IUpdateManager {
public:
    virtual ~IUpdateManager() = default;

    // Whether the running copy was installed by the framework.
    virtual bool IsInstalled() const = 0;
    // None when nothing newer exists.
    virtual QCoro::Task<std::optional<UpdateInfo>> CheckForUpdatesAsync() = 0;
    // Downloads and verifies the packages; progress (0 to 100) may come from
    // other threads; a cancelled token ends it with OperationCanceled.
    virtual QCoro::Task<void> DownloadUpdatesAsync(
        UpdateInfo update, std::function<void(int)> progress, CancellationToken token)
        = 0;
    // Applies the release and starts it; the calling process then ends.
    virtual void ApplyUpdatesAndRestart(const UpdateRelease& release, const QStringList& restartArguments) = 0;
    // Another process waits for this one to exit, then applies and restarts.
    virtual void WaitExitThenApplyUpdates(
        const UpdateRelease& release, bool silent, bool restart, const QStringList& restartArguments)
        = 0;
};

// The packaging and self-update framework of a per-user copy.
class IUpdateFramework {
public:
    virtual ~IUpdateFramework() = default;

    // Early in start-up: handles the framework's own invocations (ending the
    // process then) and applies a downloaded update that waits; else returns.
    virtual void RunStartupHook() = 0;
    virtual std::unique_ptr<IUpdateManager> CreateManager(
        const QString& feedUrl, std::optional<UpdateOptions> options = std::nullopt)
        = 0;
    // The framework's uninstaller in a per-user root and its silent arguments.
    virtual QString UninstallProgram(const QString& perUserRoot) const = 0;
    virtual QStringList UninstallArguments() const = 0;
};

} // namespace Ostrel::App::Core
