#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace Ostrel::App {

namespace Updater {
class LinuxUpdaterSystem;
}

// The program's two roles, chosen by its only argument.
struct UpdaterRoles {
    UpdaterRoles() = delete;

    static inline const QString ServiceName = QStringLiteral("zivivorevuzove");
    // Where the service keeps its log and its packages.
    static inline const QString DataFolder = QStringLiteral("/var/lib/tavrin/updater");

    // Process exit codes: a Linux exit status ends at 255, so the service
    // host's codes are mapped.
    static constexpr int ExitNotUnderServiceManager = 2; // 1063
    static constexpr int ExitServiceFailed = 3;          // 1066
    static constexpr int ExitUsage = 64;

    // The role's result, before mapping.
    static int Run(const QStringList& arguments);
    // The exit status of a role's result.
    static int ExitCode(int result);

    static int Usage();
    static int RunService();
    static int PrintStatus();

    // The system a role uses; tests replace it.
    using SystemFactory = std::function<std::unique_ptr<Updater::LinuxUpdaterSystem>(const QUrl& feed)>;
    static void SetSystemFactory(SystemFactory factory);
};

} // namespace Ostrel::App
