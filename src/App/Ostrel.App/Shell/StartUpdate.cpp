/*
 * Covers the update paths a start can take before the console opens. The per-user update reports
 * through status pages posted to the UI thread, with a shared flag that silences them once it
 * declines to install. The migration page instead offers two ways on: later, which opens the
 * console and leaves a reminder, or a hand-over, which trades the guard for a launch of the
 * machine-wide console.
 */
#include "StartUpdate.h"

#include "App/Ostrel.App.Core/Hosting/ConsoleCoexistence.h"
#include "App/Ostrel.App.Core/Hosting/ConsoleInstallation.h"
#include "App/Ostrel.App.Core/Hosting/FeedHttp.h"
#include "App/Ostrel.App/Shell/Program.h"
#include "App/Ostrel.App/Texts/ShellTexts.h"
#include "App/Ostrel.App/ViewModels/Message/MessageViewModel.h"
#include "common/PostToUi.h"

#include <QPointer>

namespace Ostrel::App {

using ViewModels::MainWindowViewModel;

std::function<void(QString)> StartUpdate::StatusPages(
    MainWindowViewModel* window, std::shared_ptr<std::atomic_bool> finished)
{
    // Shared by all copies of the callback, so each new page can find and retire the one before
    // it.
    auto last = std::make_shared<QPointer<QObject>>();
    return [model = QPointer<MainWindowViewModel>(window), finished, last](QString text) {
        if (!model)
            return;
        PostTo(model, [model, finished, last, text] {
            // Checked again here because the window may go, or the update may end, between the
            // posting and this run.
            if (!model || finished->load())
                return;
            auto* page = new ViewModels::MessageViewModel(Texts::ShellTexts::UpdateTitle(), text, model);
            model->SetCurrentPage(page);
            // The old page is retired only after the window shows the new one, and its deletion
            // waits for the event loop. The QPointer is null if the page has already gone.
            if (*last)
                (*last)->deleteLater();
            *last = page;
        });
    };
}

QCoro::Task<bool> StartUpdate::RunPerUserUpdateAsync(
    MainWindowViewModel* window, const Core::AppUpdate& update, Core::ErrorLog& log)
{
    auto finished = std::make_shared<std::atomic_bool>(false);
    // A local, not a temporary, in the awaited call (GCC 12 destroys those twice).
    std::function<void(QString)> status = StatusPages(window, finished);
    const bool installing = co_await update.TryInstallLatestAsync(std::move(status), log);
    // Set only on a false answer, so texts still queued cannot replace the page that follows.
    // While an installation is being applied, status pages keep appearing.
    if (!installing)
        finished->store(true);
    co_return installing;
}

bool StartUpdate::OffersMigration(const Core::AppUpdate& update)
{
    return update.Feed() && Core::ConsoleCoexistence::IsPerUserCopy() && !update.Keys().isEmpty()
        && !Core::ConsoleInstallation::MachineWideExecutable();
}

QUrl StartUpdate::MigrationFeedBase(const Core::AppUpdate& update)
{
    return QUrl(Core::FeedHttp::FeedBase(update.Feed().value_or(QString())));
}

void StartUpdate::Later(MainWindowViewModel* window, const std::function<void()>& openConsole)
{
    // Opening the console runs outside code, after which the window may be gone. A null window
    // still opens the console and only skips the reminder.
    QPointer<MainWindowViewModel> model(window);
    if (openConsole)
        openConsole();
    // Tested after opening, so a notice set during it, such as the updater banner's, is kept.
    if (model && !model->Notice())
        model->SetNotice(Texts::ShellTexts::MigrationReminder());
}

bool StartUpdate::HandOver(const QString& machineWideExecutable, const HandOverSteps& steps)
{
    // The guard goes first because the launched console needs it at its own start. If this is not
    // a per-user copy, nothing is launched and the guard is taken back.
    steps.ReleaseGuard();
    if (steps.IsPerUserCopy() && steps.LaunchInstead(machineWideExecutable)) {
        steps.ShutDown();
        return true;
    }
    // Running on: this console must stay the session's only one.
    steps.ReacquireGuard();
    return false;
}

StartUpdate::HandOverSteps StartUpdate::ProcessSteps(std::function<void()> shutDown)
{
    // Filled by position: the order must follow the struct's members. The second and third have
    // the same type, so swapping them would still compile.
    return HandOverSteps {
        [] { Program::ReleaseInstance(); },
        [] { return Program::ReacquireInstance(); },
        [] { return Core::ConsoleCoexistence::IsPerUserCopy(); },
        [](const QString& executable) { return Core::ConsoleCoexistence::LaunchInstead(executable); },
        std::move(shutDown),
    };
}

ViewModels::MsiMigrationViewModel* StartUpdate::CreateMigrationPage(MainWindowViewModel* window,
    const Core::AppUpdate& update, std::function<void()> openConsole, HandOverSteps steps)
{
    return new ViewModels::MsiMigrationViewModel(
        MigrationFeedBase(update), update.Keys(),
        [window = QPointer<MainWindowViewModel>(window), openConsole = std::move(openConsole)] {
            Later(window, openConsole);
        },
        [steps = std::move(steps)](const QString& executable) { return HandOver(executable, steps); }, window);
}

} // namespace Ostrel::App
