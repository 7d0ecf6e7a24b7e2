/*
 * Runs the process from entry to exit code and owns the single-instance guard, a global behind a
 * mutex. Main first runs the update hook and may hand over to the machine-wide console, then takes
 * the guard; a process that hands over or fails to get the guard exits with 0 before any
 * application object exists. After that come texts, language, message handler and application, in
 * that order.
 */
#include "Program.h"

#include "App/Ostrel.App.Core/Hosting/ConsoleCoexistence.h"
#include "App/Ostrel.App.Core/Hosting/PerUserUpdateFramework.h"
#include "App/Ostrel.App.Core/Shell/ConsoleLanguage.h"
#include "App/Ostrel.App/Shell/App.h"
#include "App/Ostrel.App/Shell/ConsoleTexts.h"
#include "App/Ostrel.App/Themes/ThemeFonts.h"
#include "common/Trace.h"

#include <mutex>

namespace Ostrel::App {

using Platform::SingleInstance;

namespace {

std::mutex g_instanceLock;
std::unique_ptr<SingleInstance> g_instance;
QtMessageHandler g_previousHandler = nullptr;

void OnToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Messages in the console's own category go unchanged to the handler that was installed before
    // this one, at every level; the level filter below applies only to other categories.
    const bool ours = context.category && qstrcmp(context.category, lcOstrel().categoryName()) == 0;
    if (ours) {
        if (g_previousHandler)
            g_previousHandler(type, context, message);
        return;
    }
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    const char* level = type == QtWarningMsg ? "avertissement" : (type == QtCriticalMsg ? "erreur" : "fatale");
    Trace(QStringLiteral("Qt (%1, %2) : %3")
              .arg(QLatin1String(level), QLatin1String(context.category ? context.category : "default"), message));
}

// Destroys the guard when Main leaves, however it leaves.
struct InstanceRelease {
    ~InstanceRelease() { Program::ReleaseInstance(); }
};

} // namespace

SingleInstance* Program::Instance()
{
    std::lock_guard lock(g_instanceLock);
    return g_instance.get();
}

void Program::SetInstance(std::unique_ptr<SingleInstance> instance)
{
    // Declared outside the locked block so that the old guard is destroyed after the mutex is
    // released; its destructor never runs under the lock.
    std::unique_ptr<SingleInstance> previous;
    {
        std::lock_guard lock(g_instanceLock);
        previous = std::exchange(g_instance, std::move(instance));
    }
}

void Program::ReleaseInstance()
{
    SetInstance(nullptr);
}

bool Program::ReacquireInstance()
{
    // A guard already held counts as success, without a second acquisition.
    if (Instance())
        return true;
    auto instance = SingleInstance::TryAcquire(SingleInstance::ConsoleMutexName, SingleInstance::DefaultPipeName());
    if (!instance)
        return false;
    SetInstance(std::move(instance));
    return true;
}

void Program::InstallMessageHandler()
{
    // On a repeated call Qt returns OnToolkitMessage itself. Storing that would make the handler
    // call itself without end for the console's own messages.
    QtMessageHandler previous = qInstallMessageHandler(OnToolkitMessage);
    if (previous != OnToolkitMessage)
        g_previousHandler = previous;
}

int Program::Main(int argc, char** argv)
{
    // No library search hardening here: the native libraries are opened by
    // absolute path from the program's own folder.
    Core::PerUserUpdateFramework().RunStartupHook();

    if (Core::ConsoleCoexistence::HandOverToMachineWide())
        return 0;

    auto instance = SingleInstance::TryAcquire(SingleInstance::ConsoleMutexName, SingleInstance::DefaultPipeName());
    if (!instance)
        return 0;
    // Declared before the App, so it is destroyed after it: the guard stays held while the
    // application is torn down.
    InstanceRelease release;
    SetInstance(std::move(instance));

    Core::ConsoleCoexistence::RemovePerUserCopy();
    ConsoleTexts::Register();
    Core::ConsoleLanguage::Instance().Start();

    InstallMessageHandler();
    // X11's instance name; the class is the application name.
    qputenv("RESOURCE_NAME", WindowClass.toUtf8());
    // Built after the message handler is installed, so toolkit messages from its construction
    // already pass through it.
    App app(argc, argv);
    QGuiApplication::setApplicationName(WindowClass);
    QGuiApplication::setDesktopFileName(WindowClass);
    QGuiApplication::setQuitOnLastWindowClosed(true);
    Themes::ThemeFonts::ApplyToApplication();

    app.OnFrameworkInitializationCompleted();
    const int code = app.exec();
    // Releases the run while the application object still exists, before its destructor starts.
    app.DiscardRun();
    return code;
}

} // namespace Ostrel::App
