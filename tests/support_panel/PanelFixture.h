#pragma once

// The support panel against the development server in this process: Ann
// signed in over HTTP, the panel's own hub connection to the same server,
// the test clock for the panel's timer and the tiles' countdowns, and the
// account's chat histories in a real protected store in a temporary folder.
#include "App/Ostrel.App.Core/Links/FileLink.h"
#include "App/Ostrel.App.Core/Shell/AppServices.h"
#include "App/Ostrel.App.Core/UiThread/TechnicianHubClientOnUi.h"
#include "App/Ostrel.App/ViewModels/Chat/ChatSessionViewModel.h"
#include "App/Ostrel.App/ViewModels/MainWindowViewModel.h"
#include "App/Ostrel.App/ViewModels/Navigator.h"
#include "App/Ostrel.App/ViewModels/Support/SupportPanelViewModel.h"
#include "DevServer.h"
#include "appcore/Environment.h"
#include "client/Http/PrimaryHandler.h"
#include "client/Storage/DataProtectors.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "client/Stores/ChatHistoryStore.h"
#include "common/Tasks.h"
#include "support/DevServerCalls.h"
#include "support/ManualClock.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace SupportPanelTest {

using namespace Ostrel;
using namespace Ostrel::App::ViewModels;
using namespace std::chrono_literals;
using Contracts::App::SupportRequestDto;
using DevServer::Json;

inline const QString Api = QStringLiteral("/api/app/v1");
inline const QString ListPath = QStringLiteral("/api/app/v1/support-requests");
inline const QString Ann = QStringLiteral("ann@ostrel.test");

class Panel : public AppCoreTest::CultureTest {
protected:
    virtual const TimeSource& Clock() const { return clock; }
    virtual QString AnnRole() const { return QStringLiteral("Technician"); }

    void SetUp() override
    {
        AppCoreTest::CultureTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        ASSERT_NE(server.Listen(), 0);
        Json account;
        account["email"] = Ann.toStdString();
        account["password"] = "password";
        account["displayName"] = "Ann Lee";
        account["role"] = AnnRole().toStdString();
        account["roleLabel"] = AnnRole().toStdString();
        const Json ann = server.AddAccount(account);
        profile.Id = QUuid::fromString(QString::fromStdString(ann["id"].get<std::string>()));
        profile.DisplayName = QStringLiteral("Ann Lee");
        profile.Email = Ann;
        profile.Role = AnnRole();

        services = std::make_unique<App::Core::AppServices>(
            Client::ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:%1").arg(server.Port())),
            Client::ClientInfo("2.4.1", "TEST-PC (Linux)"), std::make_shared<App::Core::Storage::MemoryOnlyTokenStore>(),
            std::make_shared<Client::Http::PrimaryHandler>(), &Clock());
        const auto login = services->CreateLoginRequest(Ann, QStringLiteral("password"), {}, {}, false, {}, {});
        auto result = OstrelTest::Run(services->Tokens()->LoginAsync(login));
        ASSERT_TRUE(result.Tokens()) << result.ToString().toStdString();
        navigator = std::make_unique<Navigator>(
            &window, services.get(), [](QUrl) -> QCoro::Task<bool> { co_return true; });

        store = std::make_shared<Client::ProtectedChatHistoryStore>(folder.filePath(QStringLiteral("chats")),
            std::make_shared<App::Core::Storage::UserKeyDataProtector>(folder.filePath(QStringLiteral("key"))));
        panel = std::make_unique<SupportPanelViewModel>(
            navigator.get(), store, &profile, [] { return Client::AudioOptions {}; });
        panel->SetFileLinkParts(QuietLinks());
        QObject::connect(panel.get(), &SupportPanelViewModel::ScreenViewClosed, panel.get(),
            [this](const QUuid& id) { closed << QStringLiteral("screen ") + Name(id); });
        QObject::connect(panel.get(), &SupportPanelViewModel::ChatViewClosed, panel.get(),
            [this](const QUuid& id) { closed << QStringLiteral("chat ") + Name(id); });
    }

    void TearDown() override
    {
        if (services) {
            OstrelTest::Run(services->PlainHttp()->SendAsync("DELETE", QStringLiteral("/_test/holds"), {}, {}));
            if (panel) {
                panel->Dispose();
                // The hub client's own disposal, which the panel does not wait for.
                EXPECT_TRUE(OstrelTest::WaitUntil([&] { return HubConnections() == 0; }));
            }
        }
        panel.reset();
        if (navigator)
            navigator->Dispose();
        navigator.reset();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        services.reset();
        AppCoreTest::CultureTest::TearDown();
    }

    static App::Core::Links::FileLinkParts QuietLinks() { return OstrelTest::DevServerCalls::QuietLinks(); }

    // A request of Ann's on the server; its id is named in the event lines as `name`.
    QUuid Seed(const QString& name, Json spec = Json::object())
    {
        spec["technician"] = Ann.toStdString();
        const Json made = server.AddRequest(spec);
        const QUuid id = QUuid::fromString(QString::fromStdString(made["id"].get<std::string>()));
        names.insert(id, name);
        return id;
    }
    // Changes a request on the server and sends it to Ann's hub connections.
    void Push(const QUuid& id, const Json& spec = Json::object()) { server.Update(id, spec, true); }

    QString Name(const QUuid& id) const { return names.value(id, id.toString(QUuid::WithoutBraces)); }
    QStringList Tiles() const
    {
        QStringList list;
        for (const SupportRequestItemViewModel* tile : panel->Requests())
            list << Name(tile->Id());
        return list;
    }

    OstrelTest::DevServerCalls Calls() const { return OstrelTest::DevServerCalls(services->PlainHttp()); }
    Json Control(const QByteArray& method, const QString& route, const Json& body = Json::object())
    {
        return Calls().Control(method, route, body);
    }
    int HubConnections() { return Calls().HubConnections(); }
    void ForgetReceived() { Calls().ForgetReceived(); }
    // The API requests received since the last ForgetReceived, as "METHOD path",
    // sign-in and token calls and the hub left out.
    QStringList Received() { return Calls().Received(); }
    int Listings() { return static_cast<int>(Received().count(QStringLiteral("GET /support-requests"))); }
    void HoldListings() { Control("POST", QStringLiteral("holds"), { { "path", ListPath.toStdString() }, { "method", "GET" } }); }
    int HeldListings()
    {
        for (const Json& hold : Control("GET", QStringLiteral("holds")))
            if (hold.value("path", "") == ListPath.toStdString())
                return hold.value("held", 0);
        return 0;
    }
    void ReleaseListings(bool keep)
    {
        Control("POST", QStringLiteral("holds/release"), { { "path", ListPath.toStdString() }, { "keep", keep } });
    }
    // Fails the next listing with that status and code.
    void FailListing(int status, const char* code)
    {
        Control("POST", QStringLiteral("failures"),
            { { "path", ListPath.toStdString() }, { "method", "GET" }, { "status", status }, { "count", 1 },
                { "code", code } });
    }

    // Started, connected and with the first reload done.
    void StartLoaded()
    {
        panel->Start();
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return panel->IsLive() && panel->IsLoaded(); }));
        // The connection's own resynchronisation may still be on its way.
        Linger(100ms);
        ASSERT_TRUE(Settled());
    }
    // No reload runs (the devices' included).
    bool Settled()
    {
        return OstrelTest::WaitUntil([&] { return !panel->IsResynchronizing(); });
    }
    // Runs the event loop a moment, for what must not happen.
    static void Linger(std::chrono::milliseconds time = 300ms)
    {
        OstrelTest::WaitUntil([] { return false; }, time);
    }

    // A record the server never saw, for what the panel does with records alone.
    static SupportRequestDto Record(const QUuid& id, const QString& status = QStringLiteral("waiting"))
    {
        SupportRequestDto record;
        record.Id = id;
        record.Code = QStringLiteral("12345678");
        record.Status = status;
        record.CreatedAt = QDateTime(QDate(2026, 5, 4), QTime(9, 30), Qt::UTC);
        record.ExpiresInSeconds = 600;
        return record;
    }
    static SupportRequestDto OnMachine(SupportRequestDto record, const QString& machine)
    {
        Contracts::App::SupportAgentDto agent;
        agent.MachineName = machine;
        agent.WindowsUser = QStringLiteral("lea");
        agent.OperatingSystem = QStringLiteral("Windows 11 Pro");
        agent.IsOnline = true;
        record.Status = QStringLiteral("agent_connected");
        record.Agent = agent;
        return record;
    }
    QUuid Local(const QString& name)
    {
        const QUuid id = QUuid::createUuid();
        names.insert(id, name);
        return id;
    }

    QTemporaryDir folder;
    OstrelTest::ManualClock clock;
    DevServer::Server server;
    std::unique_ptr<App::Core::AppServices> services;
    MainWindowViewModel window;
    std::unique_ptr<Navigator> navigator;
    Contracts::App::AppUserProfile profile;
    std::shared_ptr<Client::ProtectedChatHistoryStore> store;
    std::unique_ptr<SupportPanelViewModel> panel;
    QHash<QUuid, QString> names;
    // "screen <name>" and "chat <name>" as the panel closes the views.
    QStringList closed;
};

class PanelOnTheSystemClock : public Panel {
protected:
    const TimeSource& Clock() const override { return TimeSource::System(); }
};

} // namespace SupportPanelTest

inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
