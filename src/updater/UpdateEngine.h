#pragma once

#include "common/CancellationToken.h"
#include "common/TimeSource.h"
#include "contracts/Updates/ConsoleUpdateManifest.h"
#include "updater/IUpdaterSystem.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace Ostrel::App::Updater {

// Looks for a newer console on the feed, downloads and verifies the signed
// manifest and the package, waits until no console is open, installs, counts
// failed installations per version and publishes its state at every step.
class UpdateEngine {
public:
    using Duration = std::chrono::milliseconds;

    // A verified package waiting to be installed.
    struct Ready {
        Contracts::App::ConsoleUpdateManifest Manifest;
        QString Package;
    };

    static constexpr Duration FirstWait = std::chrono::minutes(2);
    static constexpr Duration NormalRecheck = std::chrono::hours(6);
    static constexpr Duration Spread = std::chrono::minutes(30);
    static constexpr Duration FailureRecheck = std::chrono::hours(1);
    static constexpr Duration ConsoleOpenFast = std::chrono::seconds(2);
    static constexpr Duration ConsoleOpenSlow = std::chrono::seconds(30);
    static constexpr Duration ChangedPackageRecheck = std::chrono::seconds(30);
    static constexpr Duration OtherInstallRecheck = std::chrono::minutes(5);
    static constexpr Duration FastPollWindow = std::chrono::minutes(2);
    static constexpr Duration RequestSpacing = std::chrono::seconds(15);
    static constexpr Duration ManifestReuse = std::chrono::hours(6);
    static constexpr Duration LogRepeat = std::chrono::hours(6);
    static constexpr int MaxFailedAttempts = 3;

    // `random` gives numbers uniform in [0, 1); by default a seeded generator.
    UpdateEngine(IUpdaterSystem& system, QStringList trustedKeys, const TimeSource& clock,
                 std::function<double()> random = {});

    // The loop; completes normally once the token is cancelled.
    QCoro::Task<void> RunAsync(CancellationToken token);

    // One check with its install step; returns the delay until the next one.
    QCoro::Task<Duration> RunOnceAsync(CancellationToken token);

    // The cached package of a version.
    QString PackagePath(const QString& version) const;

    // The file (not a link) has the manifest's size and SHA-256 (any case).
    static bool IsExactly(const QString& path, const Contracts::App::ConsoleUpdateManifest& manifest);

private:
    QCoro::Task<void> WaitAsync(Duration delay, CancellationToken token);
    Duration OnCheckRequested();
    QCoro::Task<Duration> InstallWhenFreeAsync(Ready ready, CancellationToken token);
    void RemovePackagesExcept(const QString& version);
    void LoadStatus();
    void Publish(const QString& state, const std::optional<QString>& version, const std::optional<QString>& detail);
    static void DeleteQuietly(const QString& path);
    QDateTime Now() const;

    IUpdaterSystem& m_system;
    QStringList m_keys;
    const TimeSource& m_clock;
    std::function<double()> m_random;

    std::optional<Ready> m_ready;
    std::optional<QString> m_failedVersion;
    int32_t m_failedAttempts = 0;
    bool m_statusLoaded = false;
    QDateTime m_manifestValidUntil;
    bool m_published = false;
    QString m_lastState;
    std::optional<QString> m_lastVersion;
    std::optional<QString> m_lastDetail;
    QDateTime m_lastLoggedAt;
    QDateTime m_lastForcedCheck;
    QDateTime m_fastPollUntil;
};

} // namespace Ostrel::App::Updater
