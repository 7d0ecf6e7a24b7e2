/*
 * Restarts or closes the console through the running App. A restart gives up the session's guard,
 * starts the program detached and only then requests the shut-down, so a failed start leaves this
 * process running.
 */
#include "AppRestart.h"

#include "App/Ostrel.App/Shell/App.h"
#include "App/Ostrel.App/Shell/Program.h"
#include "common/Trace.h"

#include <QProcess>

namespace Ostrel::App {

void AppRestart::Now()
{
    const QString executable = QCoreApplication::applicationFilePath();
    if (executable.isEmpty())
        return;
    Now(executable);
}

bool AppRestart::Now(const QString& executable)
{
    App* app = App::Current();
    if (!app || executable.isEmpty())
        return false;
    // Read before the release, since Instance() is null afterwards; a console that ran unguarded
    // does not try for the guard on failure.
    const bool guarded = Program::Instance() != nullptr;
    // The new console takes the session's guard at its start: it must be free by then.
    Program::ReleaseInstance();
    if (!QProcess::startDetached(executable, {})) {
        Trace(QStringLiteral("Redémarrage de la console impossible : ") + executable);
        if (guarded && Program::ReacquireInstance())
            app->StartActivationListener();
        return false;
    }
    app->ShutDown(0);
    return true;
}

void AppRestart::Close()
{
    if (App* app = App::Current())
        app->ShutDown(0);
}

} // namespace Ostrel::App
