#pragma once

#include "App/Ostrel.App.Core/Shell/ErrorLog.h"
#include "App/Ostrel.App/ViewModels/MainWindowViewModel.h"

#include <QGuiApplication>

#include <memory>

namespace Ostrel::App {

// The console's application. An exception that escapes the delivery of an
// event to our code goes to the UI error hook instead of ending the process.
class App : public QGuiApplication {
    Q_OBJECT
public:
    App(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Installs the three hooks: errors on the UI thread (logged, and a notice
    // in the window), unobserved tasks (logged) and the error that ends the
    // process (logged, then the process ends as it would have).
    static void WatchUnexpectedErrors(ViewModels::MainWindowViewModel* window, std::shared_ptr<Core::ErrorLog> log);

    // The UI thread's part, for the hook and for tests.
    static void OnUiError(ViewModels::MainWindowViewModel* window, Core::ErrorLog& log, std::exception_ptr error);
};

} // namespace Ostrel::App
