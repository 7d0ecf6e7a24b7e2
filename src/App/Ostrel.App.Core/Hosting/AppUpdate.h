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
// only once the signed console manifest proves it.
class AppUpdate {
public:
    AppUpdate() = delete;

    static inline const QString LogSource = QStringLiteral("mise à jour");
    static inline const QString ManifestName = QStringLiteral("console-update.json");
    static constexpr qsizetype ManifestLimit = 4096;

    // The build's feed ("OSTREL_CONSOLE_UPDATE_FEED" in CMake) when SecureFeed keeps it.
    static std::optional<QString> Feed();
    // An absolute https address, else none.
    static std::optional<QString> SecureFeed(const std::optional<QString>& text);

    static QCoro::Task<bool> TryInstallLatestAsync(std::function<void(QString)> status, ErrorLog& log);
    static QCoro::Task<UpdateSearch> FindAsync(
        ErrorLog& log, std::function<void(IUpdateManager&)> managerFound = {});
    // ArgumentError "pending" without an update; other failures are logged and give false.
    static QCoro::Task<bool> InstallAsync(std::optional<PendingUpdate> pending, std::function<void(QString)> status,
        ErrorLog& log, std::function<void()> close = {});
    // Transport failures, a status other than 2xx and a body over the limit throw.
    static QCoro::Task<std::optional<Contracts::App::ConsoleUpdateManifest>> ReadManifestAsync(QString feed);
    static bool DescribesFullPackage(const std::optional<Contracts::App::ConsoleUpdateManifest>& manifest,
        const UpdateRelease& asset, const QStringList& keys);

    // Test seams: the framework, the feed (nullopt: the build's again) and the limits.
    struct Settings {
        std::shared_ptr<IUpdateFramework> Framework;
        std::optional<std::optional<QString>> Feed;
        std::chrono::milliseconds CheckLimit { std::chrono::seconds(10) };
        std::chrono::milliseconds StallLimit { std::chrono::seconds(60) };
    };
    static void UseForTests(Settings settings);
};

} // namespace Ostrel::App::Core
