#pragma once

#include "App/Ostrel.App.Core/Hosting/UpdateFramework.h"

#include <QList>
#include <QUrl>

#include <chrono>
#include <functional>

namespace Ostrel::App::Core {

// What touches the process: tests record these instead.
struct UpdateFrameworkHooks {
    // Ends the process with the code.
    std::function<void(int)> Exit;
    // Starts a program without waiting for it; false when it cannot start.
    std::function<bool(const QString&, const QStringList&)> Start;
    qint64 ProcessId = 0;
    // Where each download gets its private folder (the system's temporary folder when empty).
    QString TemporaryRoot;
    std::chrono::milliseconds ReadLimit { std::chrono::seconds(60) };
    std::chrono::milliseconds ExitWaitLimit { std::chrono::minutes(10) };
    // How long unpacking a downloaded package may take.
    std::chrono::milliseconds UnpackLimit { std::chrono::minutes(10) };
};

// The per-user copy on Linux: each release in a folder "app-<version>" of the
// per-user root, the current one reached through the link "current", which an
// update replaces at once (rename of a link). The feed lists the releases in
// "releases.json"; a release is one tar.gz package, never a delta. "Update" in
// the root is a link to the current program: invoked under that name, the
// start-up hook does the framework's own work (apply after an exit, uninstall).
class PerUserUpdateFramework : public IUpdateFramework {
public:
    static inline const QString VersionFolderPrefix = QStringLiteral("app-");
    static inline const QString UpdateProgramName = QStringLiteral("Update");
    static inline const QString CurrentLinkName = QStringLiteral("current");
    static inline const QString PendingFileName = QStringLiteral("pending");
    static inline const QString ReleasesFileName = QStringLiteral("releases.json");
    static inline const QString ProgramName = QStringLiteral("Ostrel.App");
    static constexpr qsizetype ReleasesLimit = 64 * 1024;

    using Hooks = UpdateFrameworkHooks;

    // The per-user root ("TavrinConsole" in the per-user data folder) when none.
    explicit PerUserUpdateFramework(std::optional<QString> perUserRoot = std::nullopt,
        std::optional<QString> executablePath = std::nullopt, Hooks hooks = Hooks());

    // Reads the process's own command line; ends the process when it handled it.
    void RunStartupHook() override;
    // The hook's decision for this command line (program first): the exit code
    // when the process must end here, none to start as usual.
    std::optional<int> HandleStartup(const QStringList& arguments);

    std::unique_ptr<IUpdateManager> CreateManager(
        const QString& feedUrl, std::optional<UpdateOptions> options = std::nullopt) override;
    QString UninstallProgram(const QString& perUserRoot) const override;
    QStringList UninstallArguments() const override;

    // Points "current" at the version's folder in one rename; false when the
    // folder holds no program or the link cannot be made.
    bool Switch(const QString& version) const;
    // Makes "Update" (and "current", pointing at the running version, when
    // missing); false when they cannot be made.
    bool EnsureUpdateProgram(const std::optional<QString>& runningVersion) const;
    // The version "current" points at, if any.
    std::optional<QString> CurrentVersion() const;
    const QString& Root() const { return m_root; }

    // Whether the program lies directly in a versioned folder of the root.
    static bool IsInVersionFolder(const QString& executablePath, const QString& perUserRoot);
    static QString DefaultPerUserRoot();
    static QString RunningExecutable();
    // Versions that name folders: three plain numbers.
    static bool IsReleaseVersion(const QString& version);

private:
    QString m_root;
    QString m_executable;
    Hooks m_hooks;
};

} // namespace Ostrel::App::Core
