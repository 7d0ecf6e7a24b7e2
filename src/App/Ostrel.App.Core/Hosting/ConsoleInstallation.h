#pragma once

#include "App/Ostrel.App.Core/Hosting/ManagedUpdateStatus.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

#include <sys/types.h>

namespace Ostrel::App::Core {

// Where the machine-wide install is described. Tests point it at their own
// folders and owner; the console uses the defaults.
struct InstallEnvironment {
    QString RegistryRoot;
    // Owner of the store, of the check socket's folder and of the machine-wide program.
    uid_t Owner = 0;
    // The folder of the running program when none.
    std::optional<QString> ApplicationFolder;
    QString CheckSocketPath;

    static InstallEnvironment Default();
};

// The console's side of the machine-wide install: it only reads the store.
class ConsoleInstallation {
public:
    ConsoleInstallation() = delete;

    static inline const QString ConsoleKey = QStringLiteral("SOFTWARE\\Tavrin\\Console");
    static inline const QString UpdaterKey = QStringLiteral("SOFTWARE\\Tavrin\\Console\\Updater");
    static inline const QString ExecutableName = QStringLiteral("Ostrel.App");
    static constexpr std::chrono::minutes InstallingWindow { 15 };

    // Detect() of the first call; never changes afterwards.
    static bool IsMachineWide();
    static bool Detect();
    // The machine-wide program when the file exists.
    static std::optional<QString> MachineWideExecutable();
    static bool IsInFolder(const QString& path, const QString& folder);
    static bool IsSameFolder(const QString& a, const QString& b);
    // None on a per-user copy, whatever the store holds.
    static std::optional<ManagedUpdateStatus> ReadUpdaterStatus();
    // 0 nothing, 1 ready, 2 disabled by policy, 3 failed, 4 installing.
    static int Classify(
        const std::optional<ManagedUpdateStatus>& status, const QString& ownVersion, const QDateTime& now);

    // The round-trip date-time text with its offset ("Z" or ±hh:mm) and up to
    // seven fraction digits; year 1 at offset 0 when unreadable.
    static QDateTime ParseCheckedAt(const std::optional<QString>& text);
    static QDateTime ZeroDateTime();

    static QString ApplicationFolder();
    static const InstallEnvironment& Environment();
    // Replaces the environment and forgets IsMachineWide; for tests.
    static void UseEnvironment(InstallEnvironment environment);
};

} // namespace Ostrel::App::Core
