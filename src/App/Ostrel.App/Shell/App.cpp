/*
 * Builds, watches and takes down the application around one Run object that owns the engine,
 * window, model, services and navigator. OnFrameworkInitializationCompleted replaces any former
 * run and shows the window, while StartAsync chooses between update, migration page and console.
 * Closing the window passes through OnClosing, which can hold it back until device sessions end;
 * quitting passes through OnExit, which gives a token refresh time to finish before the services
 * are disposed. DiscardRun destroys a run in a fixed order. Work that may outlive a run holds
 * QPointers or compares the run's generation.
 */
#include "App.h"

#include "App/Ostrel.App/Shell/AppRestart.h"
#include "App/Ostrel.App/Shell/PanelDeviceSessions.h"
#include "App/Ostrel.App/Shell/Program.h"
#include "App/Ostrel.App/Shell/StartUpdate.h"
#include "App/Ostrel.App/Texts/ShellTexts.h"
#include "App/Ostrel.App/Themes/PortalColorSettings.h"
#include "App/Ostrel.App/Themes/ThemeApplication.h"
#include "App/Ostrel.App/Themes/ThemeManager.h"
#include "App/Ostrel.App/ViewModels/Home/HomeParts.h"
#include "App/Ostrel.App/ViewModels/Home/HomeViewModel.h"
#include "App/Ostrel.App/ViewModels/Message/MessageViewModel.h"
#include "App/Ostrel.App/Views/Files/FileCommanderWindow.h"
#include "App/Ostrel.App/Views/MainWindow.h"
#include "App/Ostrel.App/Views/PageViews.h"
#include "App/Ostrel.App/Views/Viewer/ProgramClosing.h"
#include "App/Ostrel.App/Views/Viewer/ScreenViewerView.h"
#include "client/Stores/OptionStores.h"
#include "common/PostToUi.h"
#include "common/Tasks.h"
#include "common/Trace.h"
#include "localization/CompositeFormat.h"
#include "platform/NetworkChanges.h"
#include "qml/TrExtension.h"

#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QEventLoop>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <QCoroSignal>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>


namespace Ostrel::App {

using ViewModels::MainWindowViewModel;
using ViewModels::MessageViewModel;
using Views::MainWindow;

namespace {

// Guards the two values below, which OnTerminate reads on whichever thread fails.
std::mutex g_fatalMutex;
std::shared_ptr<Core::ErrorLog> g_fatalLog;
std::terminate_handler g_previousTerminate = nullptr;

// Copies the log and the former handler under the lock and lets go of it before writing. An
// exception from the write is swallowed so that the former handler still gets its turn; abort
// follows when there is none or when it returns.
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

// What the exit handler's wait shares with the refresh it waits for, which
// may outlive the wait.
struct RefreshWait {
    bool done = false;
    // Turns null when the loop on OnExit's stack is destroyed, so a refresh that ends late wakes
    // nothing.
    QPointer<QEventLoop> loop;
};

// The shared pointers are taken by value because this coroutine may outlive the wait in OnExit:
// its frame then keeps the token manager and the flag alive. A failed refresh is traced and counts
// as done, so it does not hold up the exit.
QCoro::Task<void> WaitForRefreshAsync(
    std::shared_ptr<Core::Auth::TokenManager> tokens, std::shared_ptr<RefreshWait> wait, std::chrono::milliseconds limit)
{
    try {
        co_await tokens->WaitForPendingRefreshAsync(limit);
    } catch (...) {
        Trace(QStringLiteral("Attente du renouvellement de session : "), std::current_exception());
    }
    // Set before the wake-up, so that the loop finds it true when it tests its condition again.
    wait->done = true;
    if (wait->loop)
        wait->loop->wakeUp();
}

// The message stays its full time: a coarse timer may end early.
QCoro::Task<void> PreciseDelayAsync(std::chrono::milliseconds delay)
{
    // Lives in the coroutine's frame, and so lasts until the timeout resumes it.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(delay);
    co_await qCoro(&timer, &QTimer::timeout);
}

} // namespace

// What one start of the application owns, kept together so that DiscardRun can drop it whole and
// the next start begins with fresh flags.
struct App::Run {
    // Compared by the banner receiver, which can be called after another run has taken this one's
    // place.
    int generation = 0;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<MainWindowViewModel> model;
    std::unique_ptr<MainWindow> window;
    std::shared_ptr<Core::ErrorLog> log;
    std::unique_ptr<Core::AppServices> services;
    // Built on bare pointers to the model and the services, and destroyed before both in
    // DiscardRun.
    std::unique_ptr<ViewModels::Navigator> navigator;
    std::shared_ptr<const Core::AppUpdate> update;
    // Set when a close is put off for device sessions; from then on OnClosing lets the window go.
    bool closeConfirmed = false;
    std::unique_ptr<ManagedUpdateBanner> banner;
    QMetaObject::Connection exitConnection;
    // Keeps OnExit from doing its work twice and turns away a banner that arrives after it.
    bool exited = false;
};

App::App(int& argc, char** argv)
    : QGuiApplication(argc, argv)
    , m_deviceSessions(PanelDeviceSessions::Finder())
{
}

App::~App()
{
    // The listener posts to this object: it stops before the object goes.
    Program::ReleaseInstance();
    // Called explicitly while the QGuiApplication base still exists, which windows and engine
    // need, and so that the order of DiscardRun applies.
    DiscardRun();
}

App* App::Current()
{
    // Null when there is no application object yet or when it is of another class.
    return qobject_cast<App*>(QCoreApplication::instance());
}

// Qt does not support exceptions that pass through its event loop, so one that leaves a handler is
// reported here and the event counts as handled.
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
    // Logged first, so that the error is recorded even when no window is left to show the notice.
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
    // The handler can outlast the model; the guarded pointer is then null and the error is only
    // logged.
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
    // Shares ownership, so that a failure after the end of the run can still be logged.
    g_fatalLog = log;
    std::terminate_handler previous = std::set_terminate(OnTerminate);
    // On a second call set_terminate returns OnTerminate itself. Storing that would make the
    // handler call itself without end, so the one found the first time is kept.
    if (previous != OnTerminate)
        g_previousTerminate = previous;
}

// Can run again in the same process: the old run and its exit code are dropped first, while the
// theme object and the QML registration are kept from the first call.
void App::OnFrameworkInitializationCompleted()
{
    // Counts on across runs, so that a late callback can tell its own run from a newer one.
    static int generations = 0;
    DiscardRun();
    m_shutDownCode.reset();
    m_run = std::make_unique<Run>();
    Run& run = *m_run;
    run.generation = ++generations;

    // The theme is in force before any window exists.
    if (!m_theme)
        m_theme = std::make_unique<Themes::ThemeApplication>(Themes::PortalColorSettings::Create());
    const Client::AppearanceOptionsStore appearance(Client::AppearanceOptionsStore::DefaultFilePath());
    Themes::ThemeManager::Current().Start(m_theme.get(), appearance.Load());

    // QML types and modules are registered for the process, not for one engine, so a second start
    // skips this.
    static std::once_flag registered;
    std::call_once(registered, [] {
        Qml::TrExtension::RegisterQmlType();
        Views::ImportViewModules();
    });
    run.engine = std::make_unique<QQmlEngine>();
    run.engine->addImportPath(QStringLiteral("qrc:/"));
    Views::WireWindowOpeners(run.engine.get());
    run.model = std::make_unique<MainWindowViewModel>();
    QQmlComponent component(run.engine.get(), MainWindow::FileUrl());
    // The model goes in as an initial property, so that DataContext is already set when the
    // window's bindings are first evaluated.
    std::unique_ptr<QObject> root(component.createWithInitialProperties(
        { { QStringLiteral("DataContext"), QVariant::fromValue<QObject*>(run.model.get()) } }));
    // If the cast fails, root still owns what was created and deletes it as the exception leaves;
    // if it succeeds, the release below makes run.window the sole owner.
    run.window.reset(qobject_cast<MainWindow*>(root.get()));
    if (!run.window)
        throw InvalidOperation(QStringLiteral("Fenêtre principale introuvable : ") + component.errorString());
    root.release();
    // Delegates a list makes ahead of its view (its cache buffer) come in the
    // window's idle time between frames, not in the frame that shows the list.
    run.engine->setIncubationController(run.window->incubationController());
    // Shows eventFilter the window's Close event before the window handles it.
    run.window->installEventFilter(this);
    WatchFirstFrames();

    run.log = std::make_shared<Core::ErrorLog>();
    WatchUnexpectedErrors(run.model.get(), run.log);

    try {
        // A factory, when set, replaces the default services. An ArgumentError becomes a page with
        // its message; other exceptions leave this method.
        run.services = m_servicesFactory ? m_servicesFactory() : Core::AppServices::CreateDefault();
    } catch (const ArgumentError& error) {
        // Nothing else starts: the page stays until the window is closed.
        run.model->SetCurrentPage(new MessageViewModel(
            Texts::ShellTexts::InvalidConfiguration(), QString::fromUtf8(error.what()), run.model.get()));
        run.window->show();
        return;
    }

    run.navigator = std::make_unique<ViewModels::Navigator>(
        run.model.get(), run.services.get(), [](QUrl uri) -> QCoro::Task<bool> { co_return QDesktopServices::openUrl(uri); });
    run.navigator->SetCloseViewers([] { return Views::ScreenViewerView::CloseAllAsync(ViewerCloseLimit); });
    // In Qt, winId creates the native window if there is none yet; handle() is tested first so
    // that asking has no such effect, and 0 is returned instead.
    run.navigator->SetOwnerHandle([window = QPointer<MainWindow>(run.window.get())]() -> quintptr {
        return window && window->handle() ? static_cast<quintptr>(window->winId()) : 0;
    });

    run.closeConfirmed = false;
    run.banner.reset();
    // Kept so that OnExit and DiscardRun can cut it; otherwise each further start would add one
    // more connection to the same application object.
    run.exitConnection = connect(this, &QCoreApplication::aboutToQuit, this, &App::OnExit);

    StartActivationListener();

    // The per-user update's framework, feed and trusted keys: the ones this build ships.
    run.update = std::make_shared<const Core::AppUpdate>(Core::AppUpdate::Shipped());

    // What the home page needs of the shell and the platform, which the view models do not link.
    ViewModels::HomeParts home;
    home.ApplyAppearance
        = [](const Client::AppearanceOptions& options) { Themes::ThemeManager::Current().Change(options); };
    home.Restart = [] { AppRestart::Now(); };
    home.Close = [] { AppRestart::Close(); };
    home.Update = run.update;
    home.NetworkChanges = new Platform::NetworkChanges(run.navigator.get());
    run.navigator->SetHomeParts(std::move(home));

    const int generation = run.generation;
    // The banner comes from a posted call, when this run may be gone, replaced or exiting. In
    // those cases it is not stored and is destroyed with the argument.
    BannerReceiver receiver = [self = QPointer<App>(this), generation](std::unique_ptr<ManagedUpdateBanner> banner) {
        if (self && self->m_run && self->m_run->generation == generation && !self->m_run->exited)
            self->m_run->banner = std::move(banner);
    };
    // A QCoro task starts at once, so StartAsync runs up to its first suspension before the window
    // is shown.
    FireAndForget(StartAsync(run.model.get(), run.navigator.get(), run.update, run.log, this, std::move(receiver)),
                  QStringLiteral("démarrage"));
    run.window->show();
}

// Chooses what the window shows first, in this order: the notice of an installation under way, the
// per-user update, the migration page, the console. The run can end during a co_await, so what is
// used after one is held by QPointer.
QCoro::Task<void> App::StartAsync(ViewModels::MainWindowViewModel* window, ViewModels::Navigator* navigator,
                                  std::shared_ptr<const Core::AppUpdate> update,
                                  std::shared_ptr<Core::ErrorLog> log, App* lifetime, BannerReceiver receiver)
{
    QPointer<MainWindowViewModel> model(window);
    QPointer<ViewModels::Navigator> pages(navigator);
    QPointer<App> app(lifetime);
    if (ManagedUpdateBanner::IsInstalling()) {
        window->SetCurrentPage(new MessageViewModel(
            Texts::ShellTexts::UpdateTitle(), Texts::ShellTexts::ManagedUpdateInstalling(), window));
        co_await PreciseDelayAsync(InstallingMessageTime);
        if (app)
            app->ShutDown(0);
        co_return;
    }

    // A true result ends the start here: neither the migration page nor the console is opened.
    if (co_await StartUpdate::RunPerUserUpdateAsync(window, *update, *log))
        co_return;
    // The run may have been discarded during the wait above.
    if (!model || !pages)
        co_return;

    if (StartUpdate::OffersMigration(*update)) {
        auto steps = StartUpdate::ProcessSteps([app] {
            if (app)
                app->ShutDown(0);
        });
        // The page receives this as its way on to the console, so the pointers are tested when it
        // is called, not now. The receiver is copied because the lambda may be called more than
        // once.
        auto open = [model, pages, receiver] {
            if (model && pages)
                OpenConsole(model, pages, receiver);
        };
        model->SetCurrentPage(StartUpdate::CreateMigrationPage(model, *update, std::move(open), std::move(steps)));
        co_return;
    }

    OpenConsole(model, pages, std::move(receiver));
}

void App::OpenConsole(ViewModels::MainWindowViewModel* window, ViewModels::Navigator* navigator, BannerReceiver receiver)
{
    navigator->Start();
    // Posted, so that the navigator's start has returned to the event loop before the banner
    // begins. The model can go in the meantime, hence the second test; without a receiver the
    // banner is dropped at once.
    PostToUi([model = QPointer<MainWindowViewModel>(window), receiver = std::move(receiver)] {
        if (!model)
            return;
        auto banner = ManagedUpdateBanner::Start(model);
        if (receiver)
            receiver(std::move(banner));
    });
}

void App::ShutDown(int exitCode)
{
    m_shutDownCode = exitCode;
    // Restarts and updates end here: the viewer windows close without asking.
    Views::ProgramClosing::ShutDown();
    // When set, this callback is run instead of QCoreApplication::exit and gets the same code.
    if (m_lifetimeEnd)
        m_lifetimeEnd(exitCode);
    else
        QCoreApplication::exit(exitCode);
}

bool App::eventFilter(QObject* watched, QEvent* event)
{
    // OnClosing stands last because it has effects: it can mark the run and begin to end sessions,
    // which must happen only for a close of the main window. Ignoring the event refuses the close,
    // and returning true keeps it from the window.
    if (event->type() == QEvent::Close && m_run && watched == m_run->window.get() && !OnClosing()) {
        event->ignore();
        return true;
    }
    return QGuiApplication::eventFilter(watched, event);
}

// True lets the window close now. False means that the sessions are being ended first, after which
// CloseAfterDeviceSessionsAsync closes the window itself.
bool App::OnClosing()
{
    if (!m_run || m_run->closeConfirmed)
        return true;
    QObject* page = m_run->model ? m_run->model->CurrentPage() : nullptr;
    IDeviceSessions* sessions = m_deviceSessions ? m_deviceSessions(page) : nullptr;
    if (!sessions || !sessions->HasDeviceSessions())
        return true;
    // Set before the sessions end, so that the later close() is not held back in its turn. A
    // second request by the user during the wait also goes through.
    m_run->closeConfirmed = true;
    FireAndForget(CloseAfterDeviceSessionsAsync(sessions), QStringLiteral("fermeture"));
    return false;
}

QCoro::Task<void> App::CloseAfterDeviceSessionsAsync(IDeviceSessions* sessions)
{
    // Taken before the wait, since m_run can be replaced or null after it.
    QPointer<MainWindow> window(m_run->window.get());
    try {
        co_await sessions->EndDeviceSessionsAsync(DeviceSessionsLimit);
    } catch (...) {
        // The close stays cancelled; the next request goes through.
        ReportUiError(std::current_exception());
        co_return;
    }
    if (window)
        window->close();
}

// Answers aboutToQuit. It disposes the banner, the navigator and then the services, but leaves the
// objects themselves to DiscardRun.
void App::OnExit()
{
    if (!m_run || m_run->exited)
        return;
    Run& run = *m_run;
    run.exited = true;
    disconnect(run.exitConnection);
    if (run.banner)
        run.banner->Dispose();
    if (run.navigator)
        run.navigator->Dispose();
    if (run.services) {
        // A refresh under way finishes on this thread's event loop and stores
        // its tokens: wait in a local loop rather than blocking that loop.
        auto wait = std::make_shared<RefreshWait>();
        QEventLoop loop;
        wait->loop = &loop;
        FireAndForget(WaitForRefreshAsync(run.services->Tokens(), wait, RefreshWaitLimit),
                      QStringLiteral("fermeture"));
        const QDeadlineTimer deadline(RefreshWaitLimit, Qt::PreciseTimer);
        // WaitForMoreEvents sleeps until something arrives. This timer supplies an event at the
        // limit, so that the loop wakes and sees the expired deadline even when nothing else
        // happens.
        QTimer limit;
        limit.setSingleShot(true);
        limit.setTimerType(Qt::PreciseTimer);
        limit.start(RefreshWaitLimit);
        // Events, not exec(): a lifetime that is ending has asked every loop to quit.
        while (!wait->done && !deadline.hasExpired())
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        // Comes after the wait, because the refresh works with the token manager of these
        // services.
        run.services->Dispose();
    }
}

void App::StartActivationListener()
{
    Platform::SingleInstance* instance = Program::Instance();
    if (!instance)
        return;
    // PostTo defers the work to this object's event loop, so m_run is read there and the window
    // brought forward is that of the run current at that moment.
    instance->StartListening([this] {
        PostTo(this, [this] {
            if (m_run && m_run->window)
                m_run->window->BringToFront();
            emit Activated();
        });
    });
}

// Traces one line when the first frame after a change of page or section has been swapped. The UI
// side arms the line and the frame signal takes it, with Due's mutex between them.
void App::WatchFirstFrames()
{
    MainWindowViewModel* model = m_run->model.get();
    MainWindow* window = m_run->window.get();
    // The line for the next frame, empty when none is due; the render thread reads it.
    struct Due {
        std::mutex lock;
        QString line;
        // Arming again before a frame arrives replaces the line, so only the latest change is
        // traced.
        void Arm(QString next)
        {
            std::lock_guard guard(lock);
            line = std::move(next);
        }
        QString Take()
        {
            std::lock_guard guard(lock);
            // Emptied as it is read, so that the frames that follow trace nothing.
            return std::exchange(line, QString());
        }
    };
    auto due = std::make_shared<Due>();
    auto signInSeen = std::make_shared<std::atomic<bool>>(false);
    auto check = [model, window, due, signInSeen] {
        QObject* page = model->CurrentPage();
        if (!page)
            return;
        if (page->inherits("Ostrel::App::ViewModels::LoginViewModel")) {
            if (!signInSeen->load())
                due->Arm(SignInFrameLine);
        } else if (auto* home = qobject_cast<ViewModels::HomeViewModel*>(page)) {
            due->Arm(HomeFrameLine);
            // The home page is the sender, so the connection ends with it and the captured pointer
            // is not used afterwards.
            connect(home, &ViewModels::HomeViewModel::SectionChanged, window,
                    [home, due] { due->Arm(SectionFrameLine(home->Section())); });
        }
    };
    connect(model, &MainWindowViewModel::CurrentPageChanged, window, check);
    // The render thread's signal, when the render loop has one.
    connect(
        window, &QQuickWindow::frameSwapped, window,
        [due, signInSeen] {
            // Runs directly on the thread that emits the signal, which is why it captures only the
            // locked line and the atomic flag, not the model or the window.
            const QString line = due->Take();
            if (line.isEmpty())
                return;
            // exchange returns the former value: the first sign-in frame finds false and is
            // traced, a later one finds true and is not.
            if (line == SignInFrameLine && signInSeen->exchange(true))
                return;
            Trace(line);
        },
        Qt::DirectConnection);
}

QString App::SectionFrameLine(ViewModels::HomeSection section)
{
    // The order has to follow the values of HomeSection, which serve as the index; a value past
    // the end is traced as "inconnue".
    static const char* const names[] = { "Sessions", "Devices", "Team", "Network", "Account", "Options" };
    const auto index = static_cast<std::size_t>(section);
    return QStringLiteral("Premier rendu de la section ")
        + QLatin1String(index < std::size(names) ? names[index] : "inconnue");
}

void App::DiscardRun()
{
    if (!m_run)
        return;
    // Moved out first, so that m_run is already null for whatever the teardown calls: the
    // accessors then give null and a late banner is turned away.
    std::unique_ptr<Run> run = std::move(m_run);
    disconnect(run->exitConnection);
    if (run->window) {
        // Removed before the window is hidden and destroyed, so that its last events no longer
        // reach eventFilter.
        run->window->removeEventFilter(this);
        run->window->hide();
    }
    if (run->banner)
        run->banner->Dispose();
    if (run->navigator)
        run->navigator->Dispose();
    if (run->services)
        run->services->Dispose();
    // Destruction begins once banner, navigator and services have all been disposed. The banner
    // and the navigator go first, as both were started on the model that is destroyed further
    // down.
    run->banner.reset();
    run->navigator.reset();
    // The views go before the models they show.
    Views::FileCommanderWindow::CloseAll();
    run->window.reset();
    run->model.reset();
    run->services.reset();
    Views::WireWindowOpeners(nullptr);
    // The engine goes after the window it created and after the window openers have let go of it.
    run->engine.reset();
}

// This and the accessors below give null before the first start and after DiscardRun. The bare
// pointers last no longer than the run.
Views::MainWindow* App::Window() const
{
    return m_run ? m_run->window.get() : nullptr;
}

ViewModels::MainWindowViewModel* App::WindowModel() const
{
    return m_run ? m_run->model.get() : nullptr;
}

ViewModels::Navigator* App::GetNavigator() const
{
    return m_run ? m_run->navigator.get() : nullptr;
}

Core::AppServices* App::Services() const
{
    return m_run ? m_run->services.get() : nullptr;
}

ManagedUpdateBanner* App::Banner() const
{
    return m_run ? m_run->banner.get() : nullptr;
}

// Shared, so that a caller can go on writing to the log after the run has ended.
std::shared_ptr<Core::ErrorLog> App::Log() const
{
    return m_run ? m_run->log : nullptr;
}

QQmlEngine* App::Engine() const
{
    return m_run ? m_run->engine.get() : nullptr;
}

} // namespace Ostrel::App
