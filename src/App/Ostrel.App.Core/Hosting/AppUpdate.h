#pragma once

#include "App/Ostrel.App.Core/Hosting/UpdateFramework.h"
#include "App/Ostrel.App.Core/Shell/ErrorLog.h"
#include "contracts/Updates/ConsoleUpdateManifest.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace Ostrel::App::Core {

enum class UpdateSearchResult { NotInstalled = 0, UpToDate = 1, Available = 2, Failed = 3 };

// A release found and proven, with the manager that found it and will apply it.
struct PendingUpdate {
    std::shared_ptr<IUpdateManager> Manager;
    UpdateInfo Update;

    QString Version() const { return Update.TargetFullRelease.Version; }
    bool operator==(const PendingUpdate&) const = default;
};

struct UpdateSearch {
    UpdateSearchResult Result = UpdateSearchResult::NotInstalled;
    std::optional<PendingUpdate> Update;

    bool operator==(const UpdateSearch&) const = default;
};

// Data that proves nothing: a release the signed manifest does not describe.
class InvalidDataError : public std::runtime_error {
public:
    explicit InvalidDataError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// The per-user copy's own updates: a release of the framework is installed
// only once the signed console manifest proves it. The framework, the feed
// and the trusted keys are the creator's; each call copies what it needs, so
// the object may go while a call runs.
class AppUpdate {
public:
    static inline const QString LogSource = QStringLiteral("mise à jour");
    static inline const QString ManifestName = QStringLiteral("console-update.json");
    static constexpr qsizetype ManifestLimit = 4096;

    struct Settings {
        std::shared_ptr<IUpdateFramework> Framework;
        // Used only when SecureFeed keeps it.
        std::optional<QString> Feed;
        QStringList Keys;
        std::chrono::milliseconds CheckLimit { std::chrono::seconds(10) };
        std::chrono::milliseconds StallLimit { std::chrono::seconds(60) };
    };

    // The per-user framework, the build's feed and the embedded keys.
    static Settings Shipped();
    // A null framework is an argument error naming "framework".
    explicit AppUpdate(Settings settings);

    // The feed when SecureFeed keeps it, else none.
    const std::optional<QString>& Feed() const { return m_feed; }
    const QStringList& Keys() const { return m_settings.Keys; }

    // The build's feed ("OSTREL_CONSOLE_UPDATE_FEED" in CMake) when SecureFeed keeps it.
    static std::optional<QString> BuiltFeed();
    // An absolute https address, else none.
    static std::optional<QString> SecureFeed(const std::optional<QString>& text);

    QCoro::Task<bool> TryInstallLatestAsync(std::function<void(QString)> status, ErrorLog& log) const;
    QCoro::Task<UpdateSearch> FindAsync(
        ErrorLog& log, std::function<void(IUpdateManager&)> managerFound = {}) const;
    // ArgumentError "pending" without an update; other failures are logged and give false.
    QCoro::Task<bool> InstallAsync(std::optional<PendingUpdate> pending, std::function<void(QString)> status,
        ErrorLog& log, std::function<void()> close = {}) const;
    // Transport failures, a status other than 2xx and a body over the limit throw.
    static QCoro::Task<std::optional<Contracts::App::ConsoleUpdateManifest>> ReadManifestAsync(QString feed);
    static bool DescribesFullPackage(const std::optional<Contracts::App::ConsoleUpdateManifest>& manifest,
        const UpdateRelease& asset, const QStringList& keys);

private:
    Settings m_settings;
    std::optional<QString> m_feed;
};

} // namespace Ostrel::App::Core
