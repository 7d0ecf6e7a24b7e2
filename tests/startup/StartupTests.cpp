/*
 * Runs the console's start, close, restart and exit paths inside the test process, on the one
 * application object that main builds before any test. The fixture replaces the services factory,
 * the device-session finder and the end of the lifetime, and Start then performs the start
 * sequence. Tests act on the window, the navigator or AppRestart and poll for the outcome while
 * events keep flowing. A run is ended with OnExit followed by DiscardRun, by TearDown or by the
 * test itself when it makes several runs. Guard state lives in Program, outside the run, and is
 * released separately.
 */
#include "App/Ostrel.App.Core/Hosting/ConsoleInstallation.h"
#include "App/Ostrel.App/Shell/App.h"
#include "App/Ostrel.App/Shell/AppRestart.h"
#include "App/Ostrel.App/Shell/ConsoleTexts.h"
#include "App/Ostrel.App/Shell/PanelDeviceSessions.h"
#include "App/Ostrel.App/Shell/Program.h"
#include "App/Ostrel.App/Themes/ThemeFonts.h"
#include "App/Ostrel.App/ViewModels/Home/HomeViewModel.h"
#include "App/Ostrel.App/ViewModels/Message/MessageViewModel.h"
#include "App/Ostrel.App/ViewModels/Navigator.h"
#include "App/Ostrel.App/ViewModels/Support/SupportPanelViewModel.h"
#include "App/Ostrel.App/Views/MainWindow.h"
#include "client/Http/PrimaryHandler.h"
#include "client/ServerEndpoint.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "common/Tasks.h"

#include "DevServer.h"
#include "client/AuthFakes.h"
#include "hosting/HostingFixture.h"
#include "support/DevServerCalls.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlIncubator>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace std::chrono_literals;
using Ostrel::App::Program;
using Ostrel::App::ViewModels::MessageViewModel;
using Ostrel::Platform::SingleInstance;

namespace {

// Dereferences without a check: main creates the application before the tests run and keeps it
// until they are done.
Ostrel::App::App& Application()
{
    return *Ostrel::App::App::Current();
}

// Services for tests that need no server: the address is on the loopback interface and the token
// store is in memory, so no session carries over from one run to the next and a start ends on the
// sign-in page.
std::unique_ptr<App::Core::AppServices> QuietServices()
{
    return std::make_unique<App::Core::AppServices>(Client::ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:9")),
        Client::ClientInfo(QStringLiteral("1.0.0"), QStringLiteral("TEST-PC (Linux)")),
        std::make_shared<App::Core::Storage::MemoryOnlyTokenStore>(), std::make_shared<Client::Http::PrimaryHandler>(),
        &TimeSource::System());
}

// A run of the console's application in this process, over a machine store
// of the test's own, ended the way the process would end it.
class StartupTest : public HostingFixture {
protected:
    // The hooks must be in place before Start, which uses them. An empty finder means that no
    // device session can hold a close back.
    void SetUp() override
    {
        HostingFixture::SetUp();
        Application().SetServicesFactory(QuietServices);
        Application().SetDeviceSessionsFinder({});
        // Does nothing on purpose: a shutdown is then visible through ShutDownCode alone and the
        // test keeps running.
        Application().SetLifetimeEnd([](int) {});
    }

    // The run ends first, while the machine store of the base fixture still exists. Tests that
    // ended their run themselves pass here too, so OnExit and DiscardRun have to accept that no
    // run is left. The hooks are then cleared because the test's lambdas refer to its local
    // variables, and the guard is released so that the next test can take it.
    void TearDown() override
    {
        Application().OnExit();
        Application().DiscardRun();
        Application().SetServicesFactory({});
        Application().SetDeviceSessionsFinder({});
        Application().SetLifetimeEnd({});
        Program::ReleaseInstance();
        HostingFixture::TearDown();
    }

    // The window and a message page are there when this returns. The sign-in page comes later, so
    // tests wait for it.
    void Start() { Application().OnFrameworkInitializationCompleted(); }

    QObject* Page() const { return Application().WindowModel()->CurrentPage(); }
    // Null when there is no page or when it is of another type, so the tests also use this to ask
    // whether a message is showing.
    const MessageViewModel* Message() const { return qobject_cast<const MessageViewModel*>(Page()); }
    // Compares by class name, so the string has to follow if that class is renamed or moved to
    // another namespace.
    bool OnSignInPage() const { return Page() && Page()->inherits("Ostrel::App::ViewModels::LoginViewModel"); }

    // Makes this process the session's first console. An earlier guard must have been released
    // before, since TryAcquire returns null even when the holder is this same process.
    void Guard()
    {
        Program::SetInstance(SingleInstance::TryAcquire(SingleInstance::ConsoleMutexName, SingleInstance::DefaultPipeName()));
        ASSERT_TRUE(Program::Instance());
        ASSERT_TRUE(Program::Instance()->HoldsLock());
    }
};

TEST_F(StartupTest, ASecondStartBringsTheFirstWindowToTheFrontAndExitsWithZero)
{
    Guard();
    Start();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return OnSignInPage(); }));
    int activations = 0;
    QObject::connect(&Application(), &App::App::Activated, [&] { ++activations; });
    // Hidden so that the visibility check at the end proves that the activation brought the window
    // back.
    Application().Window()->hide();

    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    // This is the real console program. It inherits the runtime folder and session id set in main
    // and so finds the guard taken above.
    second.start(QStringLiteral(OSTREL_CONSOLE_PROGRAM), {});
    ASSERT_TRUE(second.waitForStarted());
    // Polls instead of blocking in waitForFinished, so that this process goes on handling events
    // while the second one runs.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return second.state() == QProcess::NotRunning; }, 15s));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return activations == 1; }));
    EXPECT_TRUE(Application().Window()->isVisible());
    EXPECT_TRUE(Program::Instance()->HoldsLock()) << "the first console keeps the session";
}

TEST_F(StartupTest, AnUnusableServerAddressShowsTheInvalidConfigurationPageAndNothingElse)
{
    // Keeps the parser's own message so that the page can be compared with it. If the address were
    // accepted, this would stay empty and the test would fail.
    QString refused;
    Application().SetServicesFactory([&]() -> std::unique_ptr<App::Core::AppServices> {
        try {
            Client::ServerEndpoint::Parse(QStringLiteral("http://support.example.test"));
        } catch (const ArgumentError& error) {
            refused = QString::fromUtf8(error.what());
            // Rethrown so that the application sees the failure as it would from a real factory
            // and turns it into the page.
            throw;
        }
        return nullptr;
    });
    Start();
    ASSERT_TRUE(Message());
    EXPECT_EQ(Message()->Title(), QStringLiteral("Invalid configuration"));
    EXPECT_FALSE(refused.isEmpty());
    EXPECT_EQ(Message()->Message(), refused);
    EXPECT_EQ(Application().GetNavigator(), nullptr);
    EXPECT_EQ(Application().Services(), nullptr);
    EXPECT_TRUE(Application().Window()->isVisible());
    // No start sequence either: the page stays.
    OstrelTest::WaitUntil([] { return false; }, 300ms);
    EXPECT_TRUE(Message());
    EXPECT_FALSE(Application().ShutDownCode());
}

TEST_F(StartupTest, AnInstallationUnderWayForLessThanFifteenMinutesShowsTheMessageThenExits)
{
    struct Case {
        int minutesAgo;
        bool installing;
    };
    // One case on each side of the fifteen-minute limit: an update begun 14 minutes (840 seconds)
    // ago still blocks the start, one begun 16 minutes (960 seconds) ago is taken as stale and the
    // console opens.
    for (const Case c : { Case { 14, true }, Case { 16, false } }) {
        SCOPED_TRACE(c.minutesAgo);
        SetInstallFolder(MachineFolder());
        Use(MachineFolder());
        SetUpdater(QStringLiteral("Installing"), QStringLiteral("9.0.0"),
                   QDateTime::currentDateTimeUtc().addSecs(-60 * c.minutesAgo).toString(Qt::ISODateWithMs));
        QElapsedTimer elapsed;
        elapsed.start();
        Start();
        if (!c.installing) {
            ASSERT_TRUE(OstrelTest::WaitUntil([&] { return OnSignInPage(); }));
            EXPECT_TRUE(OstrelTest::WaitUntil([&] { return Application().Banner() != nullptr; }))
                << "a machine-wide console gets its banner";
            EXPECT_FALSE(Application().ShutDownCode());
            // This is the last case, so TearDown ends its run. A case placed after it would need
            // the run ended here first.
            continue;
        }
        ASSERT_TRUE(Message());
        EXPECT_EQ(Message()->Title(), QStringLiteral("Update"));
        EXPECT_EQ(Message()->Message(), QStringLiteral("Tavrin Console is being updated. Start it again in a minute."));
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Application().ShutDownCode().has_value(); }, 10s));
        // The message stays up for about five seconds before the exit; the bound leaves 100 ms for
        // timer tolerance.
        EXPECT_GE(elapsed.elapsed(), 4900);
        EXPECT_EQ(*Application().ShutDownCode(), 0);
        EXPECT_TRUE(Message()) << "the console never opened";
        EXPECT_EQ(Application().Banner(), nullptr);
        // Ends this run so that the next case starts from nothing.
        Application().OnExit();
        Application().DiscardRun();
    }
}

// Device sessions that take a while to end.
class StubSessions : public App::IDeviceSessions {
public:
    explicit StubSessions(bool open)
        : m_open(open)
    {
    }
    // Keeps its answer even after the sessions have ended. The held-back window must therefore
    // close because the wait is over, not because this turned false.
    bool HasDeviceSessions() const override { return m_open; }
    // Runs up to the first co_await within the call, so Calls and Limit can be checked right after
    // close(). Ended rises 300 ms later, which gives a window of time in which the close is held
    // back.
    QCoro::Task<void> EndDeviceSessionsAsync(std::chrono::milliseconds limit) override
    {
        ++Calls;
        Limit = limit;
        co_await DelayAsync(300ms);
        ++Ended;
    }
    int Calls = 0;
    int Ended = 0;
    std::chrono::milliseconds Limit { 0 };

private:
    bool m_open;
};

TEST_F(StartupTest, ClosingWithDeviceSessionsIsHeldBackOnceThenClosesByItself)
{
    StubSessions sessions(true);
    // The finder hands out a plain pointer to a local, so the stub stays owned by the test.
    Application().SetDeviceSessionsFinder([&](QObject*) { return &sessions; });
    Start();
    auto* window = Application().Window();
    ASSERT_TRUE(window->isVisible());

    window->close();
    EXPECT_TRUE(window->isVisible()) << "held back";
    EXPECT_EQ(sessions.Calls, 1);
    EXPECT_EQ(sessions.Limit, 4s);
    // Nobody calls close() again: the window has to go by itself once the task is done.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(sessions.Ended, 1) << "closed only once the sessions ended";
    EXPECT_EQ(sessions.Calls, 1);
}

TEST_F(StartupTest, ASecondCloseWhileTheFirstIsHeldBackClosesAtOnce)
{
    StubSessions sessions(true);
    Application().SetDeviceSessionsFinder([&](QObject*) { return &sessions; });
    Start();
    auto* window = Application().Window();
    window->close();
    ASSERT_TRUE(window->isVisible());
    // The second request does not wait: the window is gone while Ended is still 0, and the
    // sessions are not asked to end twice.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(sessions.Ended, 0);
    EXPECT_EQ(sessions.Calls, 1);
    // The stub's coroutine is still suspended and will touch its members when it resumes, so the
    // test must not return and destroy the stub before that.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return sessions.Ended == 1; }));
}

TEST_F(StartupTest, ClosingWithoutDeviceSessionsClosesAtOnce)
{
    StubSessions none(false);
    // Covers both ways of having nothing to wait for: no finder at all, and a finder whose
    // sessions report none.
    for (bool withFinder : { false, true }) {
        SCOPED_TRACE(withFinder);
        if (withFinder)
            Application().SetDeviceSessionsFinder([&](QObject*) { return &none; });
        Start();
        Application().Window()->close();
        EXPECT_FALSE(Application().Window()->isVisible());
        EXPECT_EQ(none.Calls, 0);
        Application().OnExit();
        Application().DiscardRun();
    }
}

// What a list makes ahead of its view (asynchronous incubation) comes in
// the window's idle time on the real event loop, not at once in the frame.
TEST_F(StartupTest, AheadOfViewObjectsAreMadeInTheWindowsIdleTime)
{
    Start();
    ASSERT_TRUE(Application().Window());
    QQmlEngine* engine = Application().Engine();
    ASSERT_TRUE(engine);
    // Without a controller on the engine, asynchronous incubation would not advance by itself; the
    // window's own controller drives it between frames.
    EXPECT_EQ(engine->incubationController(), Application().Window()->incubationController());
    QQmlComponent component(engine);
    component.setData("import QtQuick\nItem { }", QUrl(QStringLiteral("qrc:/test/Ahead.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    QQmlIncubator ahead(QQmlIncubator::Asynchronous);
    component.create(ahead);
    EXPECT_FALSE(ahead.isReady()) << "not in the call that asked for it";
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return ahead.isReady(); }));
    // The incubator does not own what it created, so the object is deleted here.
    delete ahead.object();
}

// The console's own finder over a signed-in home page: its panel's device
// session holds the close back until the server has ended it.
TEST_F(StartupTest, ClosingTheHomePageWaitsForItsDeviceSessionToEnd)
{
    // Declared before the run starts and used by its services, so the run is ended explicitly at
    // the bottom, before this goes out of scope.
    DevServer::Server server;
    ASSERT_NE(server.Listen(), 0);
    server.AddAccount({ { "email", "ann@ostrel.test" }, { "password", "password" }, { "displayName", "Ann Lee" },
        { "role", "Technician" }, { "roleLabel", "Technician" } });
    // Replaces the empty finder from SetUp with the one the console itself uses.
    Application().SetDeviceSessionsFinder(App::PanelDeviceSessions::Finder());
    Application().SetServicesFactory([&] {
        return std::make_unique<App::Core::AppServices>(
            Client::ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:%1").arg(server.Port())),
            Client::ClientInfo(QStringLiteral("1.0.0"), QStringLiteral("TEST-PC (Linux)")),
            std::make_shared<App::Core::Storage::MemoryOnlyTokenStore>(),
            std::make_shared<Client::Http::PrimaryHandler>(), &TimeSource::System());
    });
    Start();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return OnSignInPage(); }));
    App::Core::AppServices* services = Application().Services();
    // Signs in through the token manager instead of the page's form, then opens the home page by
    // hand. The user dereferenced below exists because the login has completed.
    OstrelTest::Run(services->Tokens()->LoginAsync(services->CreateLoginRequest(
        QStringLiteral("ann@ostrel.test"), QStringLiteral("password"), {}, {}, false, {}, {})));
    Application().GetNavigator()->ShowHome(*services->Tokens()->User());
    auto* home = qobject_cast<App::ViewModels::HomeViewModel*>(Page());
    ASSERT_TRUE(home);
    // The request added later has to reach the panel through its live connection, so the test
    // waits until the panel is both live and loaded.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return home->Support()->IsLive() && home->Support()->IsLoaded(); }));
    home->Support()->SetFileLinkParts(OstrelTest::DevServerCalls::QuietLinks());
    auto* window = Application().Window();

    // Without a device session the window closes at once.
    window->close();
    EXPECT_FALSE(window->isVisible());
    // Shown again so that the same run serves for the second half, where a device session exists.
    window->show();

    const DevServer::Json made = server.AddRequest({ { "technician", "ann@ostrel.test" },
        { "status", "agent_connected" },
        { "agent", { { "machineName", "PC-LEA" }, { "windowsUser", "lea" }, { "platform", "windows" } } },
        { "control", "granted" }, { "code", "" },
        { "deviceId", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() } });
    const QUuid id = QUuid::fromString(QString::fromStdString(made["id"].get<std::string>()));
    server.Update(id, DevServer::Json::object(), true);
    // The close is held back only if the panel already knows of the session, so this wait must
    // come before close().
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return home->Support()->HasDeviceSessions(); }));
    const OstrelTest::DevServerCalls calls(services->PlainHttp());
    // Clears the record of earlier requests, so a DELETE found below was caused by this close.
    calls.ForgetReceived();
    const QString path = OstrelTest::DevServerCalls::Api + QStringLiteral("/support-requests/")
        + id.toString(QUuid::WithoutBraces);
    // Makes the server keep the DELETE unanswered until it is released, which fixes the moment at
    // which the session counts as ended.
    calls.Control("POST", QStringLiteral("holds"), { { "path", path.toStdString() }, { "method", "DELETE" } });

    window->close();
    EXPECT_TRUE(window->isVisible()) << "held back";
    // Requests are recorded without the API prefix, so it is cut from the path: what remains is
    // "DELETE /support-requests/" and the id.
    const QString ending = QStringLiteral("DELETE ") + path.mid(OstrelTest::DevServerCalls::Api.size());
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return calls.Received().contains(ending); }));
    // Lets events run for 200 ms with the answer still held, to show that sending the request is
    // not enough to close the window.
    OstrelTest::WaitUntil([] { return false; }, 200ms);
    EXPECT_TRUE(window->isVisible()) << "until the server has ended it";
    calls.Control("POST", QStringLiteral("holds/release"), { { "path", path.toStdString() } });
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return !window->isVisible(); }));
    // The run goes before its server.
    Application().OnExit();
    Application().DiscardRun();
}

// A session store of the test's own: what the token manager keeps.
class KeptSession : public App::Core::Storage::ITokenStore {
public:
    std::optional<App::Core::Storage::StoredSession> Load() override { return Session; }
    void Save(const App::Core::Storage::StoredSession& session) override { Session = session; }
    void Clear() override { Session.reset(); }
    // Public so that the test can read what was stored. Empty until the first Save and again after
    // Clear.
    std::optional<App::Core::Storage::StoredSession> Session;
};

TEST_F(StartupTest, TheExitHandlerLetsARefreshAnsweredAfterOneSecondStoreItsToken)
{
    const QString refreshPath = QStringLiteral("/api/app/v1/auth/refresh");
    // Called by hand, and from the end of the application's own event loop.
    for (bool throughLifetime : { false, true }) {
        SCOPED_TRACE(throughLifetime);
        auto handler = std::make_shared<OstrelTest::ScriptedHandler>();
        auto store = std::make_shared<KeptSession>();
        OstrelTest::ManualClock clock;
        // Read by the script through a reference: while false, refreshes are answered at once;
        // when true, they stay open until ReleaseHeld.
        bool hold = false;
        handler->SetScript([&](const Client::Http::HttpRequest& request) {
            const bool refresh = request.Url.path() == refreshPath;
            auto answer = OstrelTest::Answer::Json(200,
                refresh ? OstrelTest::TokenBody(QStringLiteral("access-2"), QStringLiteral("refresh-2"))
                        : OstrelTest::TokenBody(QStringLiteral("access-1"), QStringLiteral("refresh-1")));
            return refresh && hold ? answer.Holding() : answer;
        });
        Application().SetServicesFactory([&] {
            return std::make_unique<App::Core::AppServices>(Client::ServerEndpoint::Parse(OstrelTest::TestBase),
                Client::ClientInfo(QStringLiteral("1.0.0"), QStringLiteral("TEST-PC (Linux)")), store, handler, &clock);
        });
        // Restores the default end in place of the fixture's empty one, because the second round
        // needs the event loop to quit really.
        Application().SetLifetimeEnd({});
        Start();
        auto* services = Application().Services();
        ASSERT_TRUE(services);
        OstrelTest::Run(services->Tokens()->LoginAsync(services->CreateLoginRequest(
            QStringLiteral("tech@example.test"), QStringLiteral("pw"), {}, {}, true, {}, {})));
        ASSERT_TRUE(store->Session);
        ASSERT_EQ(store->Session->RefreshToken, QStringLiteral("refresh-1"));

        // Moves the manual clock past the access token's use, so that the next request for a token
        // has to refresh it. No real time passes.
        clock.Advance(901s);
        hold = true;
        // The manager is passed as a parameter and not captured: the lambda object dies at the end
        // of this statement, while parameters are kept in the coroutine's frame until it finishes.
        FireAndForget([](std::shared_ptr<App::Core::Auth::TokenManager> tokens) -> QCoro::Task<void> {
            co_await tokens->GetAccessTokenAsync();
        }(services->Tokens()));
        // The exit must begin with the refresh already under way, otherwise there would be nothing
        // to wait for.
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return handler->HeldCount() == 1; }));
        // Fires on this thread while the exit handler waits, so that handler has to keep
        // processing events; a plain blocking wait would run to its limit.
        QTimer::singleShot(1s, Qt::PreciseTimer, [&] { handler->ReleaseHeld(); });

        QElapsedTimer elapsed;
        elapsed.start();
        if (throughLifetime) {
            // Queued so that it runs inside exec(); a quit requested before the loop has started
            // would have no effect.
            QTimer::singleShot(0, [] { App::AppRestart::Close(); });
            EXPECT_EQ(QCoreApplication::exec(), 0);
        } else {
            Application().OnExit();
        }
        // The answer comes after one second, so a shorter time would mean that the exit did not
        // wait for it. The 100 ms are slack for the timer having been started first.
        EXPECT_GE(elapsed.elapsed(), 900);
        EXPECT_LT(elapsed.elapsed(), 4500) << "the wait ends with the refresh, not with its limit";
        ASSERT_TRUE(store->Session);
        // The second refresh token in the store proves that the answer was saved, not just
        // received.
        EXPECT_EQ(store->Session->RefreshToken, QStringLiteral("refresh-2"));
        // The services hold the address of the clock, and the script refers to locals of this
        // round, so the run goes before they do.
        Application().DiscardRun();
    }
}

TEST_F(StartupTest, RestartGivesTheGuardUpOnlyWhenTheNewConsoleStarted)
{
    struct Case {
        const char* name;
        QString program;
        bool started;
    };
    // The second program exits at once, which is enough: what counts is that the process could be
    // started, not that it stays or takes the guard.
    const Case cases[] = {
        { "unstartable", QStringLiteral("/nonexistent/Ostrel.App"), false },
        { "started", QStringLiteral("/bin/true"), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Guard();
        Start();
        int activations = 0;
        // The application outlives this round and the lambda refers to a local counter, so the
        // connection is kept and cut at the end of the round.
        auto connection = QObject::connect(&Application(), &App::App::Activated, [&] { ++activations; });
        EXPECT_EQ(App::AppRestart::Now(c.program), c.started);
        if (c.started) {
            EXPECT_EQ(Application().ShutDownCode(), 0);
            // The guard must be free by the time the new console asks for it, or that one would
            // give way to a console that is closing.
            EXPECT_EQ(Program::Instance(), nullptr);
            EXPECT_FALSE(SingleInstance::IsHeld(SingleInstance::ConsoleMutexName));
        } else {
            EXPECT_FALSE(Application().ShutDownCode()) << "the console keeps running";
            ASSERT_TRUE(Program::Instance());
            EXPECT_TRUE(Program::Instance()->HoldsLock());
            EXPECT_TRUE(SingleInstance::IsHeld(SingleInstance::ConsoleMutexName));
            // The listener is back: another start still reaches this console.
            // The listener's thread may still be opening its socket: ask again until it answers.
            EXPECT_TRUE(OstrelTest::WaitUntil([&] {
                // Signals again on each poll while nothing has arrived. Several signals may
                // therefore get through, which is why the check is for more than zero and not for
                // exactly one.
                if (activations == 0)
                    SingleInstance::SignalExistingInstance(SingleInstance::DefaultPipeName());
                return activations > 0;
            }));
        }
        QObject::disconnect(connection);
        Application().OnExit();
        Application().DiscardRun();
        // After a successful restart no instance is left, so this also has to accept having
        // nothing to release. After a failed one it frees the guard for the next round.
        Program::ReleaseInstance();
    }
}

TEST_F(StartupTest, CloseEndsTheLifetimeWithZero)
{
    Start();
    App::AppRestart::Close();
    EXPECT_EQ(Application().ShutDownCode(), 0);
}

} // namespace

// A main of its own, because the environment has to be set before the application is built and the
// application has to exist before the tests run.
int main(int argc, char** argv)
{
    // Declared before the application and so destroyed after it: the folders last as long as
    // anything that may use them.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    QDir().mkpath(home.path() + "/run");
    // The guard accepts a runtime folder only if nobody but its owner may enter it. With wider
    // permissions it would settle elsewhere.
    QFile::setPermissions(home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (home.path() + "/run").toUtf8());
    // The second start must find this session's guard.
    qputenv("XDG_SESSION_ID", "startup-tests");
    // Lets the tests run without a display, while a platform chosen by the caller is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Ostrel::App::App app(argc, argv);
    Ostrel::App::ConsoleTexts::Register();
    Ostrel::App::Themes::ThemeFonts::Register();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
