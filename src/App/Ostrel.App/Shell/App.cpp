#include "App.h"

#include "App/Ostrel.App/Texts/ShellTexts.h"
#include "common/PostToUi.h"
#include "common/Tasks.h"
#include "localization/CompositeFormat.h"

#include <QPointer>

#include <cstdlib>
#include <exception>
#include <mutex>

namespace Ostrel::App {

namespace {

std::mutex g_fatalMutex;
std::shared_ptr<Core::ErrorLog> g_fatalLog;
std::terminate_handler g_previousTerminate = nullptr;

[[noreturn]] void OnTerminate()
{
    std::shared_ptr<Core::ErrorLog> log;
    std::terminate_handler previous;
    {
        std::lock_guard lock(g_fatalMutex);
        log = g_fatalLog;
        previous = g_previousTerminate;
    }
    if (log) {
        try {
            log->Write(QStringLiteral("fatale"), std::current_exception());
        } catch (...) {
        }
    }
    if (previous)
        previous();
    std::abort();
}

} // namespace

App::App(int& argc, char** argv)
    : QGuiApplication(argc, argv)
{
}

bool App::notify(QObject* receiver, QEvent* event)
{
    try {
        return QGuiApplication::notify(receiver, event);
    } catch (...) {
        ReportUiError(std::current_exception());
        return true;
    }
}

void App::OnUiError(ViewModels::MainWindowViewModel* window, Core::ErrorLog& log, std::exception_ptr error)
{
    log.Write(QStringLiteral("interface"), error);
    if (!window)
        return;
    const QString notice = Localization::CompositeFormat(Texts::ShellTexts::UnexpectedError(), { log.Path() })
                               .value_or(Texts::ShellTexts::UnexpectedError());
    window->SetNotice(notice);
}

void App::WatchUnexpectedErrors(ViewModels::MainWindowViewModel* window, std::shared_ptr<Core::ErrorLog> log)
{
    if (!log)
        throw ArgumentError(QStringLiteral("log"));
    QPointer<ViewModels::MainWindowViewModel> model(window);
    SetUiErrorHandler([model, log](std::exception_ptr error) {
        if (IsUiThread()) {
            OnUiError(model.data(), *log, error);
            return;
        }
        // The notice belongs to the UI thread.
        PostToUi([model, log, error] { OnUiError(model.data(), *log, error); });
    });
    SetUnobservedTaskHandler([log](std::exception_ptr error, const QString&) { log->Write(QStringLiteral("tâche"), error); });
    std::lock_guard lock(g_fatalMutex);
    g_fatalLog = log;
    std::terminate_handler previous = std::set_terminate(OnTerminate);
    if (previous != OnTerminate)
        g_previousTerminate = previous;
}

} // namespace Ostrel::App
