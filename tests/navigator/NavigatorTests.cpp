/*
 * Runs the Navigator against a local development server and checks which page the window shows as
 * sessions start, end, are refused or are signed out. Make builds a set of services, Navigate puts
 * a navigator over it and the shared window, and the tests then drive the token manager or the
 * navigator and watch the page and notice. Two sets of services given the same token store stand
 * for two starts of the application. Reactions to the token manager can arrive through the event
 * loop, so tests wait for them instead of checking at once. The order of steps matters most at
 * sign-out, which several tests record as a list of strings.
 */
#include "App/Ostrel.App/ViewModels/Navigator.h"

#include "App/Ostrel.App.Core/Realtime/IScreenSession.h"
#include "App/Ostrel.App/Shell/App.h"
#include "App/Ostrel.App/Themes/AppThemes.h"
#include "App/Ostrel.App/Views/Viewer/ScreenViewerView.h"

#include "App/Ostrel.App.Core/Hosting/PerUserUpdateFramework.h"
#include "App/Ostrel.App/Texts/LoginTexts.h"
#include "App/Ostrel.App/Texts/ShellTexts.h"
#include "App/Ostrel.App/ViewModels/Connecting/ConnectingViewModel.h"
#include "App/Ostrel.App/ViewModels/Home/HomeViewModel.h"
#include "App/Ostrel.App/ViewModels/Support/SupportPanelViewModel.h"
#include "App/Ostrel.App/ViewModels/Login/LoginViewModel.h"
#include "App/Ostrel.App/ViewModels/Message/MessageViewModel.h"
#include "DevServer.h"
#include "client/Http/PrimaryHandler.h"
#include "client/ServerEndpoint.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "client/Stores/ChatHistoryStore.h"
#include "hosting/HostingFixture.h"
#include "localization/CurrentLanguage.h"
#include "localization/Texts/AuthTexts.h"
#include "localization/Texts/UpdateTexts.h"

#include "support/TestSupport.h"
#include "views/ViewPictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <thread>

// Statically linked QML plugins need an explicit reference, or the linker may leave them out and
// the views can't load their modules.
Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_ViewerPlugin)

using namespace Ostrel;
using namespace Ostrel::App::ViewModels;
using namespace std::chrono_literals;
using Ostrel::App::Core::AppServices;
using Ostrel::App::Core::Storage::ITokenStore;
using Ostrel::App::Core::Storage::StoredSession;

namespace {

const QString Email = QStringLiteral("grace@ostrel.test");
const QString Password = QStringLiteral("battery staple");

// A store that keeps a session, as a protected file would.
class RememberingStore : public ITokenStore {
public:
    std::optional<StoredSession> Load() override { return Session; }
    void Save(const StoredSession& session) override { Session = session; }
    void Clear() override { Session.reset(); }

    // Public so that a test can put back a session after the server has ended it, which is how a
    // refused session is produced.
    std::optional<StoredSession> Session;
};

// Navigator refuses an empty openUri function, so tests pass this one, which opens nothing and
// reports failure.
QCoro::Task<bool> NoBrowser(QUrl)
{
    co_return false;
}

// Gives false for a null pointer and for objects that aren't a PageViewModel, so callers must
// check separately whether a page can be disposed at all.
bool IsDisposed(const QObject* page)
{
    if (auto* derived = qobject_cast<const PageViewModel*>(page))
        return derived->IsDisposed();
    return false;
}

// Counts page changes, and those where the page left was still in use.
struct PageRecorder {
    // The lambda keeps a pointer to this recorder and stays connected for as long as the window
    // lives. The recorder must therefore not be moved, and the page must not change after it is
    // gone.
    explicit PageRecorder(MainWindowViewModel& window)
        : last(window.CurrentPage())
    {
        QObject::connect(&window, &MainWindowViewModel::CurrentPageChanged, &window, [this, &window] {
            // The page left must be disposed before the change signal is emitted to pass here. A
            // page that is already deleted has turned the QPointer null and isn't counted, and
            // neither is one without IDisposable.
            if (dynamic_cast<IDisposable*>(last.data()) && !IsDisposed(last))
                ++leftUndisposed;
            last = window.CurrentPage();
            ++changes;
        });
    }
    QPointer<QObject> last;
    int changes = 0;
    int leftUndisposed = 0;
};

// A screen session whose end takes a while, as a real one's may.
class SlowSession : public App::Core::Realtime::IScreenSession {
public:
    QUuid RequestId() const override { return {}; }
    Transport::IScreenPeer* Peer() const override { return nullptr; }
    void SendButton(std::int32_t, double, double, std::int32_t, bool) override { }
    void HideGuide() override { }
    QCoro::Task<void> StartAsync(CancellationToken) override { co_return; }
    // The delay is what gives the sign-out test its meaning: code that didn't wait for the viewer
    // would show the next page within these 300 ms. The other members do nothing or return empty
    // values.
    QCoro::Task<void> DisposeAsync() override { co_await DelayAsync(300ms); }
    void Show(QList<std::int32_t>) override { }
    Transport::FileTransferEngine* Files() const override { return nullptr; }
    bool SupportsGuide() const override { return false; }
    bool SupportsPlainBackground() const override { return false; }
    void ReturnBuffer(QByteArray) override { }
    void CountSkippedFrame() override { }
    void SetAudio(bool) override { }
    void SetControl(bool) override { }
    void SetPlainBackground(bool) override { }
    void SetQuality(std::int32_t) override { }
    void SetVolume(double) override { }
    void RequestFullImage() override { }
    bool WakeDisplay() override { return false; }
    void ImageShown(const App::Core::Realtime::ScreenImage&) override { }
    bool IsRecording() const override { return false; }
    std::optional<Contracts::Texts::CodedText> Unavailable() const override { return std::nullopt; }
    std::optional<Contracts::Screen::SenderRate> Rate() const override { return std::nullopt; }
    std::optional<QString> Route() const override { return std::nullopt; }
    std::optional<QString> RouteText() const override { return std::nullopt; }
    App::Core::Realtime::LatencyReport Latency() const override { return {}; }
    std::int64_t DecodeFailures() const override { return 0; }
};

} // namespace

class NavigatorAgainstDevServer : public HostingFixture {
protected:
    void SetUp() override
    {
        HostingFixture::SetUp();
        // Starts in a folder that is neither the machine-wide install nor a per-user copy; tests
        // that need those choose them later.
        Use(Path(QStringLiteral("elsewhere")));
        // Several tests compare English wording, so the language mustn't depend on the machine or
        // on an earlier test.
        Localization::CurrentLanguage::Apply(&Localization::AppLanguage::English);
        // A language choice left on disk would keep the home page from adopting the language of
        // the account.
        QFile::remove(App::Core::ConsoleLanguage::Instance().FilePath());
        DevServer::Options options;
        // Splits the versions used below: 3.0.0 is accepted, while 2.4.1 is turned away as
        // outdated.
        options.MinimumConsoleVersion = QVersionNumber(3, 0);
        server = std::make_unique<DevServer::Server>(options);
        ASSERT_NE(server->Listen(), 0);
        DevServer::Json account;
        account["email"] = Email.toStdString();
        account["password"] = Password.toStdString();
        account["displayName"] = "Grace Hopper";
        account["preferredLanguage"] = "de";
        server->AddAccount(account);
    }
    void TearDown() override
    {
        // The navigator holds plain pointers to the services and the window, so it goes before the
        // services are disposed.
        navigator.reset();
        for (auto& services : made)
            services->Dispose();
        QFile::remove(App::Core::ConsoleLanguage::Instance().FilePath());
        HostingFixture::TearDown();
    }

    // Each call gives services with their own token state; only a store passed in by the caller
    // carries a session from one to the next. Without a store nothing is remembered.
    AppServices& Make(const QString& version, std::shared_ptr<ITokenStore> store = nullptr)
    {
        // The services are held through unique_ptr, so references returned earlier stay valid when
        // the vector grows.
        made.push_back(std::make_unique<AppServices>(
            Client::ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:%1").arg(server->Port())),
            Client::ClientInfo(version, "TEST-PC (Linux)"),
            store ? store : std::make_shared<App::Core::Storage::MemoryOnlyTokenStore>(),
            std::make_shared<Client::Http::PrimaryHandler>(), &TimeSource::System()));
        return *made.back();
    }

    // Signs in through a console the server accepts, and leaves the
    // remembered session in the store.
    void SignIn(AppServices& services)
    {
        const auto login = services.CreateLoginRequest(Email, Password, {}, {}, true, {}, {});
        const auto result = OstrelTest::Run(services.Tokens()->LoginAsync(login));
        // A fatal assertion leaves only this helper, not the calling test, so tests that depend on
        // the stored session check it themselves or would fail on reading it.
        ASSERT_TRUE(result.Tokens()) << result.ToString().toStdString();
    }

    Navigator& Navigate(AppServices& services)
    {
        // The new navigator is constructed before the assignment destroys the previous one, so
        // both exist briefly over the same window. Nothing is shown until the caller calls Start
        // or one of the Show methods.
        navigator = std::make_unique<Navigator>(&window, &services, NoBrowser);
        return *navigator;
    }

    // Members are destroyed in reverse order, so the server outlasts the services that talk to it,
    // and the window outlasts the navigator.
    std::unique_ptr<DevServer::Server> server;
    std::vector<std::unique_ptr<AppServices>> made;
    MainWindowViewModel window;
    std::unique_ptr<Navigator> navigator;
};

TEST_F(NavigatorAgainstDevServer, EachRequiredArgumentIsNamed)
{
    AppServices& services = Make("3.0.0");
    const auto named = [](auto make) { return OstrelTest::ArgumentErrorOf(make); };
    EXPECT_EQ(named([&] { Navigator(nullptr, &services, NoBrowser); }), "window");
    EXPECT_EQ(named([&] { Navigator(&window, nullptr, NoBrowser); }), "services");
    EXPECT_EQ(named([&] { Navigator(&window, &services, {}); }), "openUri");
    // The control case: with all three arguments present there is no error, so each name above
    // comes from the one argument left out.
    EXPECT_EQ(named([&] { Navigator(&window, &services, NoBrowser); }), "<no error>");
}

TEST_F(NavigatorAgainstDevServer, StartsOnTheSignInPageWithoutAStoredSession)
{
    Navigate(Make("3.0.0")).Start();
    auto* login = qobject_cast<LoginViewModel*>(window.CurrentPage());
    ASSERT_TRUE(login);
    EXPECT_FALSE(login->InformationMessage());
    EXPECT_EQ(login->Email(), QString());
    EXPECT_EQ(navigator->OwnerHandle()(), 0u);
    // No SetCloseViewers call has been made, so there is nothing to call at sign-out.
    EXPECT_FALSE(navigator->CloseViewers());
}

TEST_F(NavigatorAgainstDevServer, StartsOnTheConnectingPageWithAStoredSession)
{
    auto store = std::make_shared<RememberingStore>();
    // The sign-in uses its own services. The navigator below gets fresh ones that know of the
    // session only through the shared store, as after a restart.
    SignIn(Make("3.0.0", store));
    ASSERT_TRUE(store->Session);
    Navigate(Make("3.0.0", store)).Start();
    auto* connecting = qobject_cast<ConnectingViewModel*>(window.CurrentPage());
    ASSERT_TRUE(connecting);
    // The connecting loop doesn't have to be running when Start returns, hence the wait.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return connecting->IsRunning(); }, 2s));
    // Leaving the page stops its loop.
    navigator->ShowLogin();
    EXPECT_TRUE(connecting->IsDisposed());
    EXPECT_TRUE(connecting->Cancellation().IsCancellationRequested());
    auto* login = qobject_cast<LoginViewModel*>(window.CurrentPage());
    ASSERT_TRUE(login);
    // These services never signed in with a password, so the address reaches the page by way of
    // the remembered session.
    EXPECT_EQ(login->Email(), Email);
}

TEST_F(NavigatorAgainstDevServer, ASessionEndedOnTheSignInPageOnlyChangesItsText)
{
    Navigate(Make("3.0.0")).Start();
    QPointer<QObject> first = window.CurrentPage();
    PageRecorder pages(window);
    // The signal comes from a foreign thread that has ended before the wait begins, so the page's
    // text has to be changed through the event loop of the main thread.
    std::thread([&] { emit made.back()->Tokens()->SessionEnded(); }).join();
    EXPECT_TRUE(OstrelTest::WaitUntil(
        [&] {
            auto* login = qobject_cast<LoginViewModel*>(window.CurrentPage());
            return login && login->InformationMessage();
        },
        2s));
    // Both the same object and a change count of zero are required: replacing the page would throw
    // away what the user has typed.
    EXPECT_EQ(window.CurrentPage(), first.data());
    EXPECT_EQ(pages.changes, 0);
    EXPECT_EQ(*qobject_cast<LoginViewModel*>(first)->InformationMessage(), Navigator::SessionEndedMessage());
    EXPECT_TRUE(Navigator::SessionEndedMessage().startsWith(QStringLiteral("Your session has ended")));

    // No text leaves the page's text as it is.
    navigator->ShowLogin();
    EXPECT_EQ(*qobject_cast<LoginViewModel*>(first)->InformationMessage(), Navigator::SessionEndedMessage());
    EXPECT_EQ(pages.changes, 0);
}

TEST_F(NavigatorAgainstDevServer, ARefusedSessionOnTheHomePageReplacesAndDisposesIt)
{
    auto store = std::make_shared<RememberingStore>();
    AppServices& first = Make("3.0.0", store);
    SignIn(first);
    // Copied now, because the sign-out below clears the user from the token manager.
    const auto profile = *first.Tokens()->User();
    // Signing out empties the store as well, so the session is copied first and put back
    // afterwards.
    const StoredSession remembered = *store->Session;
    OstrelTest::Run(first.Tokens()->SignOutAsync());
    store->Session = remembered; // refused by the server from now on

    AppServices& services = Make("3.0.0", store);
    Navigate(services).Start();
    // The home page is shown directly, since connecting with a refused session could never lead to
    // it.
    navigator->ShowHome(profile);
    QPointer<HomeViewModel> home = qobject_cast<HomeViewModel*>(window.CurrentPage());
    ASSERT_TRUE(home);
    EXPECT_EQ(home->DisplayName(), QStringLiteral("Grace Hopper"));
    // Created after the home page is up, so the only change it may count is the one to the sign-in
    // page.
    PageRecorder pages(window);
    // Asking for a token makes the services present the ended session to the server. The caller
    // gets the exception, and the navigator learns of the end separately.
    EXPECT_THROW(OstrelTest::Run(services.Tokens()->GetAccessTokenAsync()), std::exception);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return qobject_cast<LoginViewModel*>(window.CurrentPage()); }, 3s));
    EXPECT_EQ(pages.changes, 1);
    EXPECT_EQ(pages.leftUndisposed, 0);
    // The page may already be deleted by now, which turns the QPointer null and counts as
    // disposed.
    EXPECT_TRUE(!home || home->IsDisposed());
    EXPECT_EQ(
        *qobject_cast<LoginViewModel*>(window.CurrentPage())->InformationMessage(), Navigator::SessionEndedMessage());
}

TEST_F(NavigatorAgainstDevServer, EveryPageChangeDisposesThePageItLeaves)
{
    // Signed in, so that the connecting page waits on the server instead of
    // going straight to the sign-in page.
    AppServices& services = Make("3.0.0", std::make_shared<RememberingStore>());
    SignIn(services);
    Navigate(services);
    // The window is given a plain pointer, so the test keeps the page alive itself.
    auto message = std::make_unique<MessageViewModel>(QStringLiteral("Title"), QStringLiteral("Text"));
    window.SetCurrentPage(message.get()); // as the start-up sets it
    PageRecorder pages(window);
    navigator->ShowLogin(QStringLiteral("first"));
    navigator->ShowConnecting();
    navigator->ShowHome({});
    navigator->ShowLogin();
    // Message to sign-in, to connecting, to home and back to sign-in make four changes.
    EXPECT_EQ(pages.changes, 4);
    EXPECT_EQ(pages.leftUndisposed, 0);
    QPointer<QObject> last = window.CurrentPage();
    auto* login = qobject_cast<LoginViewModel*>(last);
    ASSERT_TRUE(login);
    EXPECT_FALSE(login->InformationMessage()); // a new page: the first text is gone
    // Disposing the navigator also disposes the page on show but doesn't delete it or take it from
    // the window, so the checks below can still use it.
    navigator->Dispose();
    EXPECT_TRUE(login->IsDisposed());

    // A disposed navigator no longer reacts to the token manager.
    emit made.back()->Tokens()->SessionEnded();
    made.back()->Tokens()->NotifyClientOutdated();
    // Nothing is expected to happen, so there is no condition to wait for. Two passes give a
    // queued reaction, and one more that it might queue in turn, the chance to show up.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.CurrentPage(), last.data());
    EXPECT_FALSE(login->InformationMessage());
    EXPECT_FALSE(window.HasNotice());
}

TEST_F(NavigatorAgainstDevServer, AnOutdatedClientGetsTheNoticeOverAnyPageWithTheAdviceOfItsInstall)
{
    auto store = std::make_shared<RememberingStore>();
    // Signs in with an accepted version, because the server would refuse 2.4.1 and leave no
    // session to remember.
    SignIn(Make("3.0.0", store));
    const StoredSession remembered = *store->Session;
    const QString perUserFolder
        = App::Core::PerUserUpdateFramework::DefaultPerUserRoot() + QStringLiteral("/app-2.4.1");
    QDir().mkpath(perUserFolder);

    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString advice;
    };
    const QList<Case> cases {
        { "machine-wide, updater ready",
            [&] {
                SetInstallFolder(MachineFolder());
                Use(MachineFolder());
                SetUpdater("Ready", QStringLiteral("3.0.0"), "2026-01-01T00:00:00Z");
            },
            App::Core::Texts::UpdateTexts::ManagedUpdateCloseToInstall() },
        { "machine-wide, updater disabled",
            [&] {
                SetInstallFolder(MachineFolder());
                Use(MachineFolder());
                SetUpdater("Disabled", QStringLiteral("3.0.0"), "2026-01-01T00:00:00Z");
            },
            App::Core::Texts::UpdateTexts::ManagedUpdateAskAdministrator() },
        { "per-user copy",
            [&] {
                SetInstallFolder(MachineFolder());
                Use(perUserFolder);
            },
            App::Texts::ShellTexts::MigrationOutdated() },
        { "another copy", [&] { Use(Path(QStringLiteral("elsewhere"))); },
            App::Core::Texts::AuthTexts::ClientOutdated() },
    };
    // The install state is arranged before the services and navigator are built, so whichever of
    // them reads it sees the folder and updater of this case.
    for (const auto& c : cases) {
        c.arrange();
        // Every round starts from the same session, whatever the refused request of the round
        // before did to the store.
        store->Session = remembered;
        AppServices& services = Make("2.4.1", store);
        Navigate(services).Start();
        // With a notice already present, only replacing it with the expected text ends the wait; a
        // navigator that kept the earlier one would fail.
        window.SetNotice(QStringLiteral("An earlier notice"));
        QPointer<QObject> page = window.CurrentPage();
        EXPECT_THROW(OstrelTest::Run(services.Tokens()->GetAccessTokenAsync()), std::exception) << c.name;
        const QString expected = App::Texts::ShellTexts::NewerVersionRequired() + u' ' + c.advice;
        EXPECT_TRUE(OstrelTest::WaitUntil([&] { return window.Notice() == expected; }, 3s))
            << c.name << ": " << window.Notice().value_or("<none>").toStdString();
        // The notice lies over the page, so the page object itself must still be the same.
        EXPECT_EQ(window.CurrentPage(), page.data()) << c.name;
    }
    // Over the sign-in page too, from any thread.
    Use(Path(QStringLiteral("elsewhere")));
    Navigate(Make("2.4.1")).Start();
    ASSERT_TRUE(qobject_cast<LoginViewModel*>(window.CurrentPage()));
    // Cleared so that HasNotice can only become true through the call from the thread.
    window.SetNotice(std::nullopt);
    std::thread([&] { made.back()->Tokens()->NotifyClientOutdated(); }).join();
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return window.HasNotice(); }, 2s));
    // Spelled out in full, where the loop builds its expectation from the same text functions as
    // the application and would miss a change in the wording.
    EXPECT_EQ(*window.Notice(),
        QStringLiteral("A newer version of the application is required. Restart the application to update it."));
    EXPECT_TRUE(qobject_cast<LoginViewModel*>(window.CurrentPage()));
}

TEST_F(NavigatorAgainstDevServer, SigningOutClosesViewersThenEndsTheSessionThenShowsSignInThenDeletesHistories)
{
    auto store = std::make_shared<RememberingStore>();
    AppServices& services = Make("3.0.0", store);
    SignIn(services);
    const auto profile = *services.Tokens()->User();
    // Histories are kept in a directory for each user id. The second, random id stands for another
    // user of the same machine, whose files must survive.
    const QString mine = Client::ProtectedChatHistoryStore::DefaultDirectory(profile.Id);
    const QString other = Client::ProtectedChatHistoryStore::DefaultDirectory(QUuid::createUuid());
    Navigate(services).ShowHome(profile);
    // Once the home page's panel has listed the requests and kept the histories of the open ones.
    auto* home = qobject_cast<HomeViewModel*>(window.CurrentPage());
    ASSERT_TRUE(home);
    // Without this wait the panel's own tidying of histories could remove the files created below
    // and be mistaken for the sign-out.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return home->Support()->IsLoaded() && !home->Support()->IsResynchronizing(); }));
    for (const QString& folder : { mine, other }) {
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/history.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList steps;
    // Records whether the user is still present at the moment the viewers are asked to close,
    // since the session must not end before that.
    navigator->SetCloseViewers([&]() -> QCoro::Task<void> {
        steps << (services.Tokens()->User() ? "viewers closed, still signed in" : "viewers closed too late");
        co_return;
    });
    // Connected only after the home page is shown, so the steps begin with the sign-out. The file
    // is checked inside the signal, which fixes the deletion as later than the page change.
    QObject::connect(&window, &MainWindowViewModel::CurrentPageChanged, &window, [&] {
        steps << QStringLiteral("page %1, %2, histories %3")
                     .arg(QString::fromLatin1(window.CurrentPage()->metaObject()->className()).section(u':', -1),
                         services.Tokens()->User() ? "signed in" : "signed out",
                         QFile::exists(mine + QStringLiteral("/history.bin")) ? "kept" : "gone");
    });
    OstrelTest::Run(home->SignOutCommand()->ExecuteAsync());
    EXPECT_EQ(
        steps, QStringList({ "viewers closed, still signed in", "page LoginViewModel, signed out, histories kept" }));
    // Deleted by the time the command completes, although it was still there when the sign-in page
    // appeared.
    EXPECT_FALSE(QFile::exists(mine + QStringLiteral("/history.bin")));
    EXPECT_TRUE(QFile::exists(other + QStringLiteral("/history.bin")));
    EXPECT_FALSE(store->Session);
}

TEST_F(NavigatorAgainstDevServer, SigningOutWaitsThroughTheShellsCloseAllForAStoppingViewer)
{
    // The themes are started before the view is created from the same engine. Declared in this
    // order, the view is destroyed first, then the engine, then the theme application.
    App::Themes::ThemeApplication application { nullptr };
    QQmlEngine engine;
    ViewTest::StartThemes(application, engine);
    AppServices& services = Make("3.0.0");
    SignIn(services);
    Navigate(services).ShowHome(*services.Tokens()->User());
    // What the shell hands the navigator.
    navigator->SetCloseViewers([] { return App::Views::ScreenViewerView::CloseAllAsync(App::App::ViewerCloseLimit); });
    // The viewer obtains its session from this factory, so closing it has to wait for the slow end
    // of SlowSession.
    auto view = App::Views::ScreenViewerView::Create(engine, QStringLiteral("Screen of PC-LEA"),
        []() -> std::unique_ptr<App::Core::Realtime::IScreenSession> { return std::make_unique<SlowSession>(); },
        nullptr);
    // The viewer has to be started first, so that there is a session whose end can be waited for.
    OstrelTest::Run(view->StartAsync());
    QStringList steps;
    QObject::connect(view.get(), &App::Views::ScreenViewerView::Closed, view.get(),
        [&] { steps << (services.Tokens()->User() ? "viewer stopped, still signed in" : "viewer stopped too late"); });
    QObject::connect(&window, &MainWindowViewModel::CurrentPageChanged, &window, [&] {
        steps << QString::fromLatin1(window.CurrentPage()->metaObject()->className()).section(u':', -1);
    });
    auto* home = qobject_cast<HomeViewModel*>(window.CurrentPage());
    ASSERT_TRUE(home);
    OstrelTest::Run(home->SignOutCommand()->ExecuteAsync());
    // If the sign-out went on without waiting, the page name would come first or the viewer would
    // find the user already gone.
    EXPECT_EQ(steps, QStringList({ "viewer stopped, still signed in", "LoginViewModel" }));
    EXPECT_TRUE(view->IsClosing());
}

TEST_F(NavigatorAgainstDevServer, SigningOutWithoutAProfileStillSignsOutAndDeletesNothing)
{
    // With no profile there is no user id to name a directory, so a folder of some other id must
    // be left alone.
    const QString folder = Client::ProtectedChatHistoryStore::DefaultDirectory(QUuid::createUuid());
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/history.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    AppServices& services = Make("3.0.0");
    // These services never signed in, so the sign-out below runs without a user and must still
    // reach the sign-in page.
    Navigate(services).ShowConnecting();
    OstrelTest::Run(navigator->SignOutAsync());
    EXPECT_TRUE(qobject_cast<LoginViewModel*>(window.CurrentPage()));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/history.bin")));
}

TEST_F(NavigatorAgainstDevServer, TheHomePageAdoptsTheAccountLanguageOnlyWhenNoneIsChosen)
{
    Navigate(Make("3.0.0"));
    const QString file = App::Core::ConsoleLanguage::Instance().FilePath();
    const auto stored = [&]() -> QString {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QStringLiteral("<none>");
    };
    struct Case {
        const char* name;
        std::optional<QString> before;
        QString preferred;
        QString after;
    };
    // A regional tag falls back to its base language, it-CH to it. An unknown or empty preference
    // writes no file, and an existing choice of fr wins over the account's de.
    const QList<Case> cases {
        { "no choice, known language", std::nullopt, QStringLiteral("de"), QStringLiteral("de") },
        { "no choice, regional tag", std::nullopt, QStringLiteral("it-CH"), QStringLiteral("it") },
        { "no choice, unknown language", std::nullopt, QStringLiteral("xx"), QStringLiteral("<none>") },
        { "no choice, none given", std::nullopt, QString(), QStringLiteral("<none>") },
        { "a choice already", QStringLiteral("fr"), QStringLiteral("de"), QStringLiteral("fr") },
    };
    for (const auto& c : cases) {
        // One navigator serves all cases, so the file is removed each time to keep a language
        // adopted in one round from counting as a choice in the next.
        QFile::remove(file);
        if (c.before)
            App::Core::ConsoleLanguage::Instance().Save(Localization::AppLanguage::FromTag(*c.before));
        Contracts::App::AppUserProfile profile;
        profile.PreferredLanguage = c.preferred;
        navigator->ShowHome(profile);
        EXPECT_TRUE(qobject_cast<HomeViewModel*>(window.CurrentPage())) << c.name;
        EXPECT_EQ(stored(), c.after) << c.name;
    }
    // Takes effect at the next start only.
    EXPECT_EQ(&App::Core::ConsoleLanguage::Instance().Current(), &Localization::AppLanguage::English);
}
