#pragma once

#include "App/Ostrel.App.Core/Hosting/AppUpdate.h"
#include "App/Ostrel.App.Core/Shell/AppServices.h"
#include "App/Ostrel.App.Core/Shell/ErrorLog.h"
#include "App/Ostrel.App/Shell/ManagedUpdateBanner.h"
#include "App/Ostrel.App/ViewModels/MainWindowViewModel.h"
#include "App/Ostrel.App/ViewModels/Navigator.h"

#include <QGuiApplication>

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;

namespace Ostrel::App {

namespace ViewModels {
enum class HomeSection : std::int32_t;
} // namespace ViewModels
namespace Views {
class MainWindow;
}
namespace Themes {
class ThemeApplication;
}

// What closing the main window asks of the current page: the technician's
// open sessions on managed devices, ended on the server before the console goes.
class IDeviceSessions {
public:
    virtual ~IDeviceSessions() = default;
    virtual bool HasDeviceSessions() const = 0;
    // Never fails on time-out.
    virtual QCoro::Task<void> EndDeviceSessionsAsync(std::chrono::milliseconds limit) = 0;
};

// The console's application. An exception that escapes the delivery of an
// event to our code goes to the UI error hook instead of ending the process.
class App : public QGuiApplication {
    Q_OBJECT
public:
    using BannerReceiver = std::function<void(std::unique_ptr<ManagedUpdateBanner>)>;
    using ServicesFactory = std::function<std::unique_ptr<Core::AppServices>()>;
    // The device sessions of a page, none when it has none to end.
    using DeviceSessionsFinder = std::function<IDeviceSessions*(QObject* page)>;

    static constexpr std::chrono::seconds InstallingMessageTime { 5 };
    static constexpr std::chrono::seconds DeviceSessionsLimit { 4 };
    static constexpr std::chrono::seconds ViewerCloseLimit { 4 };
    static constexpr std::chrono::seconds RefreshWaitLimit { 5 };

    App(int& argc, char** argv);
    ~App() override;

    static App* Current();

    bool notify(QObject* receiver, QEvent* event) override;

    // Installs the three hooks: errors on the UI thread (logged, and a notice
    // in the window), unobserved tasks (logged) and the error that ends the
    // process (logged, then the process ends as it would have).
    static void WatchUnexpectedErrors(ViewModels::MainWindowViewModel* window, std::shared_ptr<Core::ErrorLog> log);

    // The UI thread's part, for the hook and for tests.
    static void OnUiError(ViewModels::MainWindowViewModel* window, Core::ErrorLog& log, std::exception_ptr error);

    // Builds the run: theme, main window, error hooks, services, navigator,
    // the closing and exit handlers and the activation listener, then starts
    // the start sequence without waiting for it.
    void OnFrameworkInitializationCompleted();

    // The start sequence, on the UI thread between its awaits.
    static QCoro::Task<void> StartAsync(ViewModels::MainWindowViewModel* window, ViewModels::Navigator* navigator,
                                        std::shared_ptr<const Core::AppUpdate> update,
                                        std::shared_ptr<Core::ErrorLog> log, App* lifetime, BannerReceiver receiver);
    // Starts the navigator, then creates the updater banner right after.
    static void OpenConsole(
        ViewModels::MainWindowViewModel* window, ViewModels::Navigator* navigator, BannerReceiver receiver);

    // Ends the lifetime with the code; the exit handler runs then.
    void ShutDown(int exitCode);
    // The code of the last shut-down request, none before one.
    std::optional<int> ShutDownCode() const { return m_shutDownCode; }

    // The close request handler: false holds this close back.
    bool OnClosing();
    // The exit handler: banner, navigator, pending token refresh, services.
    void OnExit();
    // Posts the main window's bringing to the front for each activation.
    void StartActivationListener();
    // Releases what the run still holds (after the exit handler).
    void DiscardRun();

    Views::MainWindow* Window() const;
    ViewModels::MainWindowViewModel* WindowModel() const;
    ViewModels::Navigator* GetNavigator() const;
    Core::AppServices* Services() const;
    ManagedUpdateBanner* Banner() const;
    std::shared_ptr<Core::ErrorLog> Log() const;
    QQmlEngine* Engine() const;

    // For tests: the composition root and the pages' device sessions.
    void SetServicesFactory(ServicesFactory factory) { m_servicesFactory = std::move(factory); }
    void SetDeviceSessionsFinder(DeviceSessionsFinder finder) { m_deviceSessions = std::move(finder); }
    // For tests, whose event loop must go on: what ends the lifetime.
    void SetLifetimeEnd(std::function<void(int)> end) { m_lifetimeEnd = std::move(end); }

    // The trace lines of first frames, which the start-up and home page benchmarks wait for:
    // the sign-in page's first one, the home page's, and the first after a section switch.
    static inline const QString SignInFrameLine = QStringLiteral("Premier rendu de la page de connexion");
    static inline const QString HomeFrameLine = QStringLiteral("Premier rendu de la page d'accueil");
    static QString SectionFrameLine(ViewModels::HomeSection section);

signals:
    // The window was asked to the front by another start.
    void Activated();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Run;
    QCoro::Task<void> CloseAfterDeviceSessionsAsync(IDeviceSessions* sessions);
    // Traces the first frame of the sign-in page, of each home page and after each section switch.
    void WatchFirstFrames();

    std::unique_ptr<Run> m_run;
    std::unique_ptr<Themes::ThemeApplication> m_theme;
    ServicesFactory m_servicesFactory;
    DeviceSessionsFinder m_deviceSessions;
    std::function<void(int)> m_lifetimeEnd;
    std::optional<int> m_shutDownCode;
};

} // namespace Ostrel::App
