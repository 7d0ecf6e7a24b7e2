#pragma once

#include <QString>

namespace Ostrel::App::Core {

// The machine-wide install wins over a per-user copy: a per-user copy gives
// way to it, and a machine-wide console removes a leftover per-user copy.
class ConsoleCoexistence {
public:
    ConsoleCoexistence() = delete;

    // "TavrinConsole" in the per-user data folder.
    static QString PerUserRoot();
    static bool IsPerUserCopy();
    // True when the machine-wide console was started in this one's place.
    static bool HandOverToMachineWide();
    static bool IsConsoleOpenInSession();
    // Starts the machine-wide program and the per-user copy's silent uninstall.
    static bool LaunchInstead(const QString& executable);
    static void RemovePerUserCopy();
    static void StartPerUserUninstall();
    // A console process whose program lies in the per-user root.
    static bool IsPerUserConsoleRunning();
    // The machine-wide program found through the store, as a regular file of
    // the store's owner that nobody else may change.
    static bool IsTrustedMachineWideProgram(const QString& executable);
};

} // namespace Ostrel::App::Core
