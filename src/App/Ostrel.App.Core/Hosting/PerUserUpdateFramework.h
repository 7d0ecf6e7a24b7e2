#pragma once

#include "App/Ostrel.App.Core/Hosting/UpdateFramework.h"

namespace Ostrel::App::Core {

// The per-user copy on Linux: each release in a folder "app-<version>" of the
// per-user root, the current one reached through the link "current", which an
// update replaces at once.
class PerUserUpdateFramework : public IUpdateFramework {
public:
    static inline const QString VersionFolderPrefix = QStringLiteral("app-");
    static inline const QString UpdateProgramName = QStringLiteral("Update");

    // The per-user root ("TavrinConsole" in the per-user data folder) when none.
    explicit PerUserUpdateFramework(
        std::optional<QString> perUserRoot = std::nullopt, std::optional<QString> executablePath = std::nullopt);

    void RunStartupHook() override;
    std::unique_ptr<IUpdateManager> CreateManager(
        const QString& feedUrl, std::optional<UpdateOptions> options = std::nullopt) override;
    QString UninstallProgram(const QString& perUserRoot) const override;
    QStringList UninstallArguments() const override;

    // Whether the program lies directly in a versioned folder of the root.
    static bool IsInVersionFolder(const QString& executablePath, const QString& perUserRoot);
    static QString DefaultPerUserRoot();
    static QString RunningExecutable();

private:
    QString m_root;
    QString m_executable;
};

} // namespace Ostrel::App::Core
