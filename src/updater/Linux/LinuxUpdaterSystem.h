#pragma once

#include "platform/HttpBody.h"
#include "platform/MachineRegistry.h"
#include "updater/IUpdaterSystem.h"
#include "updater/Linux/PackageInstaller.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace Ostrel::Platform {
class CheckRequestEvent;
}

namespace Ostrel::App::Updater {

// The updater's machine on Linux: the keys in the machine registry, the feed
// over HTTPS, consoles found in /proc, the console's requests on the
// check-request socket, dpkg, and the log in the data folder.
class LinuxUpdaterSystem : public IUpdaterSystem {
public:
    struct Options {
        QString registryRoot = Platform::MachineRegistry::DefaultRoot();
        uid_t registryOwner = 0;
        QString checkRequestFolder = QStringLiteral("/run/tavrin");
        QString installer = QStringLiteral("/usr/bin/dpkg");
        QString proc = QStringLiteral("/proc");
        // Trusted besides the system's: only tests set these.
        QList<QSslCertificate> extraCaCertificates;
        std::chrono::milliseconds headersLimit { std::chrono::seconds(30) };
        std::chrono::milliseconds readLimit { std::chrono::seconds(30) };
    };

    static inline const QString ConsoleKey = QStringLiteral("SOFTWARE\\Tavrin\\Console");
    static inline const QString UpdaterKey = QStringLiteral("SOFTWARE\\Tavrin\\Console\\Updater");
    static inline const QString PolicyKey = QStringLiteral("SOFTWARE\\Policies\\Tavrin\\Console");
    static constexpr qint64 ManifestLimit = 4096;
    static constexpr qint64 ChunkBytes = Platform::HttpBody::ChunkBytes;
    static constexpr qint64 LogLimit = 1024 * 1024;

    // `feed`: absolute https, ending in "/"; `dataFolder`: where the log and
    // the packages go. Creates nothing yet.
    LinuxUpdaterSystem(QUrl feed, QString dataFolder, Options options);
    LinuxUpdaterSystem(QUrl feed, QString dataFolder);
    ~LinuxUpdaterSystem() override;

    QString PackagesFolder() const override;
    std::optional<QString> InstalledVersion() const override;
    std::optional<QString> InstallFolder() const override;
    bool AutoUpdateDisabled() const override;
    QCoro::Task<std::optional<QByteArray>> DownloadManifestAsync(CancellationToken token) override;
    QCoro::Task<void> DownloadPackageAsync(QString path, int64_t sizeLimit, CancellationToken token) override;
    bool IsConsoleRunning() override;
    QCoro::Task<bool> WaitForCheckRequestAsync(std::chrono::milliseconds delay, CancellationToken token) override;
    QCoro::Task<int32_t> InstallAsync(QString packagePath, QString logPath, CancellationToken token) override;
    std::optional<UpdaterStatus> ReadStatus() override;
    void WriteStatus(const UpdaterStatus& status) override;
    void Log(const QString& message) override;

    QString LogPath() const { return m_logPath; }

    // "O" form: 2026-03-01T12:00:00.0000000+00:00.
    static QString RoundTripText(const QDateTime& time);
    static QDateTime ParseRoundTrip(const QString& text);
    // The executable of process `pid` under `proc`; none when unreadable.
    std::optional<QString> ImagePath(const QString& pid) const;
    // Process `pid` under `proc` is a zombie (or dead): it runs no program.
    bool HasEnded(const QString& pid) const;

private:
    QCoro::Task<Platform::HttpBody::Reply> GetAsync(const QString& file, CancellationToken headers);
    Platform::CheckRequestEvent* CheckRequestEvent();

    QUrl m_feed;
    QString m_dataFolder;
    QString m_logPath;
    Options m_options;
    Platform::MachineRegistry m_registry;
    PackageInstaller m_installer;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::mutex m_logLock;
    std::unique_ptr<Platform::CheckRequestEvent> m_checkEvent;
    bool m_checkEventTried = false;
};

} // namespace Ostrel::App::Updater
