#pragma once

#include "App/Ostrel.App.Core/Hosting/AppUpdate.h"
#include "App/Ostrel.App.Core/Shell/ErrorLog.h"
#include "App/Ostrel.App/ViewModels/MainWindowViewModel.h"
#include "App/Ostrel.App/ViewModels/Migration/MsiMigrationViewModel.h"

#include <QString>

#include <QCoroTask>

#include <atomic>
#include <functional>
#include <memory>

namespace Ostrel::App {

// The start sequence's update steps: the per-user update with its status
// pages, the choice of the migration page, and the hand-over to the
// machine-wide console once it is installed.
class StartUpdate {
public:
    StartUpdate() = delete;

    // A status callback for any thread: each text becomes the window's
    // message page, unless `finished` is set by the time it gets there.
    static std::function<void(QString)> StatusPages(
        ViewModels::MainWindowViewModel* window, std::shared_ptr<std::atomic_bool> finished);

    // The per-user update; true when it is being applied (the console
    // restarts). Status texts that come after a false answer are dropped.
    static QCoro::Task<bool> RunPerUserUpdateAsync(
        ViewModels::MainWindowViewModel* window, const Core::AppUpdate& update, Core::ErrorLog& log);

    // A feed, a per-user copy, at least one trusted key and no machine-wide console.
    static bool OffersMigration(const Core::AppUpdate& update);
    // The feed without its trailing "/" characters, then one.
    static QUrl MigrationFeedBase(const Core::AppUpdate& update);

    // Opens the console, then reminds of the migration unless a notice is up.
    static void Later(ViewModels::MainWindowViewModel* window, const std::function<void()>& openConsole);

    // What the hand-over does to the process; tests replace the parts.
    struct HandOverSteps {
        std::function<void()> ReleaseGuard;
        std::function<bool()> ReacquireGuard;
        std::function<bool()> IsPerUserCopy;
        std::function<bool(const QString&)> LaunchInstead;
        std::function<void()> ShutDown;
    };
    // Gives up the single-instance guard and starts the machine-wide console
    // in this one's place; when that cannot be done the guard is taken again
    // and the console runs on.
    static bool HandOver(const QString& machineWideExecutable, const HandOverSteps& steps);
    static HandOverSteps ProcessSteps(std::function<void()> shutDown);

    // The migration page with the start-up's later action and hand-over.
    static ViewModels::MsiMigrationViewModel* CreateMigrationPage(ViewModels::MainWindowViewModel* window,
        const Core::AppUpdate& update, std::function<void()> openConsole, HandOverSteps steps);
};

} // namespace Ostrel::App
