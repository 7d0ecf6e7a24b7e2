#pragma once

#include "common/TimeSource.h"
#include "updater/IUpdaterSystem.h"

#include "../contracts/ReleaseTestKey.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace OstrelTest {

// Simulated time for one engine: it moves only when the fake system waits or
// when the engine waits on it, so hours pass in an instant.
class VirtualClock : public Ostrel::TimeSource {
public:
    QDateTime UtcNow() const override { return m_now; }
    Ostrel::CancellationToken CancelAfter(std::chrono::milliseconds delay) const override;

    void Advance(std::chrono::milliseconds by) const;
    // Off: delayed cancellations wait for Advance.
    bool autoAdvance = true;
    QDateTime Start() const { return m_start; }
    // Time since the start, in milliseconds.
    std::chrono::milliseconds Elapsed() const { return std::chrono::milliseconds(m_start.msecsTo(m_now)); }

private:
    void Fire() const;

    QDateTime m_start = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    mutable QDateTime m_now = m_start;
    mutable std::vector<std::pair<QDateTime, Ostrel::CancellationTrigger>> m_timers;
};

struct PublishedLine {
    QString State;
    std::optional<QString> Version;
    std::optional<QString> Detail;
    bool operator==(const PublishedLine&) const = default;
};

// One wait of the engine: the console asks after `after`, or never.
struct WaitStep {
    bool Request = false;
    std::chrono::milliseconds After { 0 };
    static WaitStep Timeout() { return {}; }
    static WaitStep RequestAfter(std::chrono::milliseconds after) { return { true, after }; }
};

class FakeSystem : public Ostrel::App::Updater::IUpdaterSystem {
public:
    explicit FakeSystem(const VirtualClock& clock);

    // --- the machine
    QString packages;
    std::optional<QString> installed = QStringLiteral("1.0.0");
    std::optional<QString> installFolder = QStringLiteral("/opt/tavrin-console");
    bool autoUpdateDisabled = false;
    bool consoleRunning = false;
    // The manifest's bytes, or a failure to throw in their place.
    std::optional<QByteArray> manifest;
    std::function<void()> manifestFailure;
    QByteArray packageBody;
    std::function<void()> packageFailure;
    std::deque<int32_t> installCodes;
    std::function<void()> installFailure;
    std::deque<WaitStep> waits;
    // Cancelled when the wait script runs out.
    Ostrel::CancellationTokenSource* stopWhenDone = nullptr;
    std::optional<Ostrel::App::Updater::UpdaterStatus> stored;
    bool failWrites = false;

    // --- what the engine did
    std::vector<Ostrel::App::Updater::UpdaterStatus> written;
    QStringList logs;
    std::vector<std::chrono::milliseconds> waited;
    // Elapsed virtual time of each manifest download, package download and install.
    std::vector<std::chrono::milliseconds> manifestDownloads;
    std::vector<std::chrono::milliseconds> packageDownloads;
    std::vector<std::chrono::milliseconds> installs;
    QStringList installLogPaths;

    std::vector<PublishedLine> Published() const;

    QString PackagesFolder() const override { return packages; }
    std::optional<QString> InstalledVersion() const override { return installed; }
    std::optional<QString> InstallFolder() const override { return installFolder; }
    bool AutoUpdateDisabled() const override { return autoUpdateDisabled; }
    QCoro::Task<std::optional<QByteArray>> DownloadManifestAsync(Ostrel::CancellationToken token) override;
    QCoro::Task<void> DownloadPackageAsync(QString path, int64_t sizeLimit, Ostrel::CancellationToken token) override;
    bool IsConsoleRunning() override { return consoleRunning; }
    QCoro::Task<bool> WaitForCheckRequestAsync(std::chrono::milliseconds delay,
                                               Ostrel::CancellationToken token) override;
    QCoro::Task<int32_t> InstallAsync(QString packagePath, QString logPath, Ostrel::CancellationToken token) override;
    std::optional<Ostrel::App::Updater::UpdaterStatus> ReadStatus() override { return stored; }
    void WriteStatus(const Ostrel::App::Updater::UpdaterStatus& status) override;
    void Log(const QString& message) override
    {
        if (qEnvironmentVariableIsSet("UPDATER_TEST_LOG"))
            fprintf(stderr, "log: %s\n", qPrintable(message));
        logs.append(message);
    }

private:
    const VirtualClock& m_clock;
    QTemporaryDir m_dir;
};

// A manifest of the installer package signed with the key.
QByteArray SignedManifest(const ReleaseTestKey& key, const QString& version, const QByteArray& package);
QString Sha256Hex(const QByteArray& bytes);

} // namespace OstrelTest
