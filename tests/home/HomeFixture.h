#pragma once

// The home page against the development server in this process: Ann signed
// in, a navigator over a window model whose home parts the test records,
// scripted audio and camera lists and relay probe, the test clock for every
// timer of the page, and the per-user folder in a temporary folder.
#include "App/Ostrel.App.Core/Shell/AppServices.h"
#include "App/Ostrel.App/ViewModels/Home/HomeParts.h"
#include "App/Ostrel.App/ViewModels/Home/HomeViewModel.h"
#include "App/Ostrel.App/ViewModels/MainWindowViewModel.h"
#include "App/Ostrel.App/ViewModels/Navigator.h"
#include "App/Ostrel.App/ViewModels/Network/NetworkStatusViewModel.h"
#include "App/Ostrel.App/ViewModels/Options/CameraOptionsViewModel.h"
#include "App/Ostrel.App/ViewModels/Options/LanguageOptionsViewModel.h"
#include "App/Ostrel.App/ViewModels/Options/OptionsViewModel.h"
#include "App/Ostrel.App/ViewModels/Support/SupportPanelViewModel.h"
#include "App/Ostrel.App/ViewModels/Team/TeamViewModel.h"
#include "App/Ostrel.App/ViewModels/Updates/UpdateOptionsViewModel.h"
#include "DevServer.h"
#include "appcore/Environment.h"
#include "client/Http/PrimaryHandler.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "common/PostToUi.h"
#include "options/OptionsFixture.h"
#include "support/Announcements.h"
#include "support/DevServerCalls.h"
#include "support/ManualClock.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <memory>
#include <vector>

namespace HomeTest {

using namespace Ostrel;
using namespace Ostrel::App::ViewModels;
using namespace std::chrono_literals;
using DevServer::Json;

inline const QString Api = OstrelTest::DevServerCalls::Api;
inline const QString Ann = QStringLiteral("ann@ostrel.test");
inline const QString Bob = QStringLiteral("bob@ostrel.test");

// What the page's parts were asked, from any thread.
struct PartCalls {
    std::atomic<int> Cameras { 0 };
    std::atomic<int> Probes { 0 };
    std::atomic<int> Restarts { 0 };
    std::atomic<int> Closes { 0 };
    std::vector<Client::AppearanceOptions> Applied;
};

class HomePage : public AppCoreTest::CultureTest {
protected:
    virtual const TimeSource& Clock() const { return clock; }

    void SetUp() override
    {
        AppCoreTest::CultureTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        previousData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toUtf8());
        SetUiErrorHandler([this](std::exception_ptr failure) { uiFailures.push_back(failure); });
        ASSERT_NE(server.Listen(), 0);
        const Json ann = server.AddAccount({ { "email", Ann.toStdString() }, { "password", "password" },
            { "displayName", "Ann Lee" }, { "role", "Admin" }, { "roleLabel", "Admin" } });
        server.AddAccount({ { "email", Bob.toStdString() }, { "password", "password" }, { "displayName", "Bob Kent" },
            { "role", "Technician" }, { "roleLabel", "Technician" } });
        profile.Id = QUuid::fromString(QString::fromStdString(ann["id"].get<std::string>()));
        profile.DisplayName = QStringLiteral("Ann Lee");
        profile.Email = Ann;
        profile.Role = QStringLiteral("Admin");
        profile.RoleLabel = QStringLiteral("Admin");
        profile.OrganizationName = QStringLiteral("Acme");

        services = std::make_unique<App::Core::AppServices>(
            Client::ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:%1").arg(server.Port())),
            Client::ClientInfo("2.4.1", "TEST-PC (Linux)"),
            std::make_shared<App::Core::Storage::MemoryOnlyTokenStore>(),
            std::make_shared<Client::Http::PrimaryHandler>(), &Clock());
        navigator
            = std::make_unique<Navigator>(&window, services.get(), [](QUrl) -> QCoro::Task<bool> { co_return true; });
        navigator->SetHomeParts(Parts());
    }

    void TearDown() override
    {
        if (services) {
            OstrelTest::Run(services->PlainHttp()->SendAsync("DELETE", QStringLiteral("/_test/holds"), {}, {}));
            devices->Release();
            if (navigator)
                navigator->Dispose();
            // The hub client's own disposal, which the panel does not wait for.
            EXPECT_TRUE(OstrelTest::WaitUntil([&] { return HubConnections() == 0; }));
        }
        navigator.reset();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        services.reset();
        SetUiErrorHandler({});
        qputenv("XDG_DATA_HOME", previousData);
        AppCoreTest::CultureTest::TearDown();
    }

    // Recording parts: scripted devices and probe, no restart, no close.
    HomeParts Parts()
    {
        HomeParts parts;
        parts.ApplyAppearance
            = [calls = calls](const Client::AppearanceOptions& options) { calls->Applied.push_back(options); };
        parts.Restart = [calls = calls] { ++calls->Restarts; };
        parts.Close = [calls = calls] { ++calls->Closes; };
        parts.AudioDevices = OptionsTests::ScriptedDevices::ListerOf(devices);
        parts.Cameras = [calls = calls] {
            ++calls->Cameras;
            return QList<Media::CameraDevice> { { QStringLiteral("cam-1"), QStringLiteral("Desk camera") } };
        };
        parts.Relays
            = [calls = calls](std::optional<QStringList>, CancellationToken) -> QCoro::Task<QList<Relay::RelayCheck>> {
            ++calls->Probes;
            co_return QList<Relay::RelayCheck> {};
        };
        return parts;
    }

    void SignIn(const QString& email = Ann)
    {
        const auto login = services->CreateLoginRequest(email, QStringLiteral("password"), {}, {}, false, {}, {});
        auto result = OstrelTest::Run(services->Tokens()->LoginAsync(login));
        ASSERT_TRUE(result.Tokens()) << result.ToString().toStdString();
    }

    // Ann signed in and her home page shown, its panel live and loaded.
    HomeViewModel* Home()
    {
        SignIn();
        return ShowHome(profile);
    }
    // That account signed in and its home page shown with the profile the
    // server gives, the panel live and loaded.
    HomeViewModel* HomeOf(const QString& email)
    {
        SignIn(email);
        return ShowHome(OstrelTest::Run(services->Api().SendAsync<Contracts::App::AppUserProfile>(
            "GET", QStringLiteral("/api/app/v1/me"), CancellationToken())));
    }
    HomeViewModel* ShowHome(const Contracts::App::AppUserProfile& shown)
    {
        navigator->ShowHome(shown);
        auto* home = qobject_cast<HomeViewModel*>(window.CurrentPage());
        EXPECT_TRUE(home);
        if (!home)
            return nullptr;
        home->Support()->SetFileLinkParts(OstrelTest::DevServerCalls::QuietLinks());
        EXPECT_TRUE(OstrelTest::WaitUntil([&] { return home->Support()->IsLive() && home->Support()->IsLoaded(); }));
        EXPECT_TRUE(OstrelTest::WaitUntil([&] { return !home->Support()->IsResynchronizing(); }));
        EXPECT_TRUE(OstrelTest::WaitUntil([&] { return !home->Network()->IsChecking(); }));
        Linger(100ms);
        return home;
    }

    // Personal device tabs of the signed-in technician on the server, in this order.
    QList<QUuid> CreateTabs(const QStringList& names)
    {
        QList<QUuid> ids;
        for (const QString& name : names)
            ids << OstrelTest::Run(services->Api().CreateDeviceTabAsync(name)).Id;
        return ids;
    }

    // A request of Ann's on the server.
    QUuid Seed(Json spec)
    {
        spec["technician"] = Ann.toStdString();
        const Json made = server.AddRequest(spec);
        return QUuid::fromString(QString::fromStdString(made["id"].get<std::string>()));
    }
    // A customer's agent connected to the request.
    static Json Connected()
    {
        return { { "status", "agent_connected" },
            { "agent", { { "machineName", "PC-LEA" }, { "windowsUser", "lea" }, { "platform", "windows" } } } };
    }
    // A permanent-access session on a managed computer, under control.
    static Json DeviceSession()
    {
        Json spec = Connected();
        spec["control"] = "granted";
        spec["code"] = "";
        spec["deviceId"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        return spec;
    }

    OstrelTest::DevServerCalls Calls() const { return OstrelTest::DevServerCalls(services->PlainHttp()); }
    Json Control(const QByteArray& method, const QString& route, const Json& body = Json::object())
    {
        return Calls().Control(method, route, body);
    }
    int HubConnections() { return Calls().HubConnections(); }
    // The API calls received so far, as "METHOD path", sign-in, tokens and the hub left out.
    QStringList Received() { return Calls().Received(); }
    int Count(const QString& line) { return static_cast<int>(Received().count(line)); }
    int TeamCalls() { return Count(QStringLiteral("GET /team")); }
    int NetworkCalls() { return Count(QStringLiteral("GET /network-check")); }
    int Listings() { return Count(QStringLiteral("GET /support-requests")); }
    // Holds the server's answers to that path until released.
    void Hold(const QString& path, const char* method)
    {
        Control("POST", QStringLiteral("holds"), { { "path", path.toStdString() }, { "method", method } });
    }
    bool WaitHeld(const QString& path, int count)
    {
        return OstrelTest::WaitUntil([&] {
            for (const Json& hold : Control("GET", QStringLiteral("holds")))
                if (hold.value("path", "") == path.toStdString())
                    return hold.value("held", 0) == count;
            return false;
        });
    }
    void Release(const QString& path)
    {
        Control("POST", QStringLiteral("holds/release"), { { "path", path.toStdString() } });
    }

    // Runs the event loop a moment, for what must not happen.
    static void Linger(std::chrono::milliseconds time = 300ms)
    {
        OstrelTest::WaitUntil([] { return false; }, time);
    }
    // Moves the test clock on, then lets what its timers started reach the server and back.
    void Advance(std::chrono::milliseconds by)
    {
        clock.Advance(by);
        Linger(150ms);
    }

    QTemporaryDir folder;
    QByteArray previousData;
    OstrelTest::ManualClock clock;
    DevServer::Server server;
    std::unique_ptr<App::Core::AppServices> services;
    MainWindowViewModel window;
    std::unique_ptr<Navigator> navigator;
    Contracts::App::AppUserProfile profile;
    std::shared_ptr<OptionsTests::ScriptedDevices> devices = std::make_shared<OptionsTests::ScriptedDevices>();
    std::shared_ptr<PartCalls> calls = std::make_shared<PartCalls>();
    std::vector<std::exception_ptr> uiFailures;
};

// The same on the system's clock, for the timers as they really run.
class HomePageOnTheSystemClock : public HomePage {
protected:
    const TimeSource& Clock() const override { return TimeSource::System(); }
};

} // namespace HomeTest
