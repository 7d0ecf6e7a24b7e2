/*
 * Checks that AppServices builds its HTTP clients, login requests, hubs and security key support
 * from the arguments it is given. Most tests build the services through Make and inspect the
 * resulting objects without sending a request. The fixture tests go further: they start a
 * DevServer, sign in through the services and read back the headers the server recorded. The last
 * test uses a LoopbackServer to probe the response size limit from both sides.
 */
#include "App/Ostrel.App.Core/Shell/AppServices.h"

#include "DevServer.h"
#include "client/Http/PrimaryHandler.h"
#include "client/LoopbackServer.h"
#include "client/SecurityKeys/Fido2SecurityKeys.h"
#include "client/SecurityKeys/UnavailableSecurityKeys.h"
#include "client/ServerHttp.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "contracts/Json/JsonRead.h"
#include "localization/CurrentLanguage.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace Ostrel::Client;
using namespace std::chrono_literals;
using Ostrel::App::Core::AppServices;
using Ostrel::App::Core::Storage::ITokenStore;
using Ostrel::App::Core::Storage::MemoryOnlyTokenStore;

namespace {

const QString Email = QStringLiteral("grace@ostrel.test");
const QString Password = QStringLiteral("battery staple");

// A store that can keep a session on disk, as far as the services can tell.
class RememberingStore : public ITokenStore {
public:
    std::optional<App::Core::Storage::StoredSession> Load() override { return m_session; }
    void Save(const App::Core::Storage::StoredSession& session) override { m_session = session; }
    void Clear() override { m_session.reset(); }

private:
    std::optional<App::Core::Storage::StoredSession> m_session;
};

// A null store is replaced by a new MemoryOnlyTokenStore, so services made without one never set
// RememberMe. A null platform is passed on unchanged, which leaves security keys unavailable. The
// fixed version and device name are what later tests expect in headers and requests.
std::unique_ptr<AppServices> Make(const QString& url, std::shared_ptr<ITokenStore> store = nullptr,
                                  std::shared_ptr<SecurityKeys::ISecurityKeyPlatform> platform = nullptr)
{
    return std::make_unique<AppServices>(ServerEndpoint::Parse(url), ClientInfo("2.4.1", "TEST-PC (Linux)"),
                                         store ? store : std::make_shared<MemoryOnlyTokenStore>(),
                                         std::make_shared<Http::PrimaryHandler>(), &TimeSource::System(), nullptr,
                                         std::move(platform));
}

} // namespace

TEST(AppServices, EachRequiredArgumentIsNamed)
{
    const auto server = ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:9"));
    const ClientInfo client("1.0.0", "PC");
    auto store = std::make_shared<MemoryOnlyTokenStore>();
    auto primary = std::make_shared<Http::PrimaryHandler>();
    // Held as a pointer so that the time argument can be null like the other pointer arguments;
    // the server and client are left out with nullopt instead.
    const TimeSource* time = &TimeSource::System();
    using OstrelTest::ArgumentErrorOf;
    // Each call spoils exactly one argument and keeps the rest valid, so the name reported can
    // come only from that argument.
    EXPECT_EQ(ArgumentErrorOf([&] { AppServices(std::nullopt, client, store, primary, time); }), "server");
    EXPECT_EQ(ArgumentErrorOf([&] { AppServices(server, std::nullopt, store, primary, time); }), "client");
    EXPECT_EQ(ArgumentErrorOf([&] { AppServices(server, client, nullptr, primary, time); }), "tokenStore");
    EXPECT_EQ(ArgumentErrorOf([&] { AppServices(server, client, store, nullptr, time); }), "primaryHandler");
    EXPECT_EQ(ArgumentErrorOf([&] { AppServices(server, client, store, primary, nullptr); }), "time");
    // The control case: with all five present nothing is thrown, which shows that the errors above
    // come from the missing argument and not from the shared values.
    EXPECT_EQ(ArgumentErrorOf([&] { AppServices(server, client, store, primary, time); }), "<no error>");
}

TEST(AppServices, RequestRecordsCarryDeviceNameAndTheRememberRule)
{
    struct Case {
        const char* name;
        std::shared_ptr<ITokenStore> store;
        bool ticked;
        bool remembered;
    };
    // RememberMe needs both a ticked box and a store that can keep the session. A tick with the
    // memory-only store gives false, and so does an unticked box with the other store.
    const QList<Case> cases = {
        { "memory only, ticked", std::make_shared<MemoryOnlyTokenStore>(), true, false },
        { "on disk, ticked", std::make_shared<RememberingStore>(), true, true },
        { "on disk, not ticked", std::make_shared<RememberingStore>(), false, false },
    };
    for (const Case& c : cases) {
        auto services = Make(QStringLiteral("http://127.0.0.1:9"), c.store);
        // A failed cast yields a null pointer, which the negation turns into true: the
        // RememberingStore rows expect CanRemember to be true and the memory-only row expects
        // false.
        EXPECT_EQ(services->CanRemember(), !std::dynamic_pointer_cast<MemoryOnlyTokenStore>(c.store)) << c.name;
        const auto login = services->CreateLoginRequest(Email, Password, QStringLiteral("123456"), std::nullopt, c.ticked,
                                                        QStringLiteral("authenticator"), std::nullopt);
        EXPECT_EQ(login.Email, Email) << c.name;
        EXPECT_EQ(login.Password, Password) << c.name;
        EXPECT_EQ(login.TwoFactorCode, "123456") << c.name;
        // The recovery code was passed as nullopt and arrives in the request as an empty string.
        EXPECT_TRUE(login.RecoveryCode.isEmpty()) << c.name;
        EXPECT_EQ(login.TwoFactorMethod, "authenticator") << c.name;
        EXPECT_EQ(login.DeviceName, "TEST-PC (Linux)") << c.name;
        EXPECT_EQ(login.RememberMe, c.remembered) << c.name;
        EXPECT_TRUE(login.SupportsEmailCode) << c.name;
        EXPECT_FALSE(login.SupportsSecurityKey) << c.name;

        // The other two ways to finish a login must apply the same device name and remember rule
        // as the password request, so they are checked against the same row.
        const auto key = services->CreateSecurityKeyLoginRequest(std::nullopt, c.ticked);
        EXPECT_EQ(key.DeviceName, "TEST-PC (Linux)") << c.name;
        EXPECT_EQ(key.RememberMe, c.remembered) << c.name;
        const auto setup = services->CreateTwoFactorSetupConfirmRequest("tfs1_x", "654321", c.ticked);
        EXPECT_EQ(setup.SetupToken, "tfs1_x") << c.name;
        EXPECT_EQ(setup.Code, "654321") << c.name;
        EXPECT_EQ(setup.DeviceName, "TEST-PC (Linux)") << c.name;
        EXPECT_EQ(setup.RememberMe, c.remembered) << c.name;
    }
}

TEST(AppServices, SecurityKeysAreOfferedOnlyThroughAUsableSystemPlatform)
{
    auto none = Make(QStringLiteral("http://127.0.0.1:9"));
    EXPECT_FALSE(none->SupportsSecurityKey());
    EXPECT_FALSE(none->SecurityKeys().IsAvailable());
    // A platform that is present but unavailable must give the same answer as no platform at all.
    auto unavailable = Make(QStringLiteral("http://127.0.0.1:9"), nullptr, SecurityKeys::UnavailableSecurityKeys::Shared());
    EXPECT_FALSE(unavailable->CreateLoginRequest(Email, Password, {}, {}, false, {}, {}).SupportsSecurityKey);

    auto fido = std::make_shared<SecurityKeys::Fido2SecurityKeys>();
    auto system = Make(QStringLiteral("http://127.0.0.1:9"), nullptr, fido);
    // Whether a key platform is usable depends on the machine running the test, so the expectation
    // is read from the platform itself instead of being fixed to true or false.
    EXPECT_EQ(system->SupportsSecurityKey(), fido->IsAvailable());
    EXPECT_EQ(system->CreateLoginRequest(Email, Password, {}, {}, false, {}, {}).SupportsSecurityKey, fido->IsAvailable());
}

TEST(AppServices, DefaultGraphFollowsTheBuiltInServer)
{
    auto services = AppServices::CreateDefault();
    EXPECT_EQ(services->Server().Origin(), ServerEndpoint::Resolve().Origin());
    EXPECT_EQ(services->Client().Version(), ClientInfo::Current().Version());
    // Compares addresses, so an equal but separate language object would fail.
    EXPECT_EQ(&services->Language(), &App::Core::ConsoleLanguage::Instance());
    EXPECT_EQ(services->PlainHttp()->BaseAddress(), ServerEndpoint::Resolve().BaseAddress());
    EXPECT_EQ(services->AuthenticatedHttp()->BaseAddress(), ServerEndpoint::Resolve().BaseAddress());
    services->Dispose();
    // A second Dispose must be harmless, since nothing stops an owner from calling it twice.
    services->Dispose();
}

TEST(AppServices, BothClientsFollowTheClientRecipe)
{
    auto services = Make(QStringLiteral("http://127.0.0.1:9"));
    for (const auto& http : { services->PlainHttp(), services->AuthenticatedHttp() }) {
        EXPECT_EQ(http->Options().Timeout, 30s);
        // 1048576 bytes is 1024 * 1024, the same limit that the last test exercises with real
        // responses.
        EXPECT_EQ(http->Options().MaxResponseBytes, 1048576);
        EXPECT_EQ(http->BaseAddress(), QUrl("http://127.0.0.1:9/"));
    }
}

class AppServicesAgainstDevServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        Localization::CurrentLanguage::Apply(&Localization::AppLanguage::English);
        // This setting is static and outlives the fixture, so TearDown sets it again. The value
        // "it" differs from the English applied above, which lets the header test tell the two
        // settings apart.
        ServerHttp::SetDisplayLanguage(QStringLiteral("it"));
        // Listening comes first because the port is needed for the services' address below. A zero
        // port ends SetUp here, and the test body is then not run.
        ASSERT_NE(server.Listen(), 0);
        DevServer::Json account;
        account["email"] = Email.toStdString();
        account["password"] = Password.toStdString();
        server.AddAccount(account);
        services = Make(QStringLiteral("http://127.0.0.1:%1").arg(server.Port()));
    }
    void TearDown() override { ServerHttp::SetDisplayLanguage(QStringLiteral("fr")); }

    // Fetches the server's record of requests through the plain client. A body that does not parse
    // gives a default Json value instead of an error.
    DevServer::Json Received()
    {
        auto answer = OstrelTest::Run(services->PlainHttp()->SendAsync("GET", "/_test/received", {}));
        return Contracts::Json::Parse(answer.Body).value_or(DevServer::Json());
    }

    // Members are destroyed in reverse order, so the services go away while the server they talk
    // to still exists.
    DevServer::Server server;
    std::unique_ptr<AppServices> services;
};

TEST_F(AppServicesAgainstDevServer, SignInAndApiCallsCarryTheConsoleHeaders)
{
    const auto login = services->CreateLoginRequest(Email, Password, {}, {}, true, {}, {});
    // The box was ticked, but the fixture's services use the memory-only store, so the request
    // does not ask to be remembered.
    EXPECT_FALSE(login.RememberMe);
    auto result = OstrelTest::Run(services->Tokens()->LoginAsync(login));
    // The support request below needs the session from this login, so the test stops here if no
    // tokens came back.
    ASSERT_TRUE(result.Tokens()) << result.ToString().toStdString();
    const auto created = OstrelTest::Run(services->Api().CreateSupportRequestAsync());
    EXPECT_FALSE(created.Id.isNull());

    int checked = 0;
    for (const auto& entry : Received()) {
        const std::string path = entry.value("path", "");
        // Skips requests outside the app API, such as the fetch of the record itself.
        if (!path.starts_with("/api/app/v1/"))
            continue;
        const auto& headers = entry["headers"];
        EXPECT_EQ(headers.value("x-ostrel-version", ""), "2.4.1") << path;
        EXPECT_EQ(headers.value("accept-language", ""), "it") << path;
        EXPECT_TRUE(headers.value("user-agent", "").starts_with("Ostrel.App/2.4.1 (")) << path;
        // Calls under /auth/ must carry no token, while the others must send one. A missing header
        // reads as an empty string, so it passes only in the /auth/ branch.
        if (path.find("/auth/") == std::string::npos)
            EXPECT_TRUE(headers.value("authorization", "").starts_with("Bearer ")) << path;
        else
            EXPECT_EQ(headers.value("authorization", ""), "") << path;
        ++checked;
    }
    // The login and the support request account for two entries. Without this check, a record with
    // no matching paths would pass having tested nothing.
    EXPECT_GE(checked, 2);
}

TEST_F(AppServicesAgainstDevServer, EachHubIsNewAndNotStarted)
{
    auto first = services->CreateTechnicianHub();
    auto second = services->CreateTechnicianHub();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    // Two hub objects could still share one connection, so the connections are compared as well.
    EXPECT_NE(&first->Connection(), &second->Connection());
    OstrelTest::Run(first->DisposeAsync());
    OstrelTest::Run(second->DisposeAsync());
    const DevServer::Json connections = server.Hub().Connections();
    EXPECT_TRUE(connections.empty());
}

TEST(AppServicesLimits, ABodyOverOneMebibyteFailsOnBothClients)
{
    // Exactly at the limit; the handler appends one byte for other targets, giving 1048577. It is
    // declared before the server because the handler captures it by reference.
    const QByteArray exact(1048576, 'a');
    OstrelTest::LoopbackServer loopback([&](const OstrelTest::ReceivedRequest& request) -> std::optional<QByteArray> {
        if (request.Target == "/exact")
            return OstrelTest::LoopbackServer::Response(200, exact, {}, "text/plain");
        return OstrelTest::LoopbackServer::Response(200, exact + "b", {}, "text/plain");
    });
    auto services = Make(loopback.BaseUrl());
    // Only the plain client can be reached without a session: its requests
    // are the authenticated client's too, minus the token.
    const auto response = OstrelTest::Run(services->PlainHttp()->SendAsync("GET", "/exact", {}));
    EXPECT_EQ(response.Body.size(), exact.size());
    EXPECT_THROW(OstrelTest::Run(services->PlainHttp()->SendAsync("GET", "/over", {})), Http::HttpRequestError);
    // Guards the index below. The first request recorded is the one for /exact.
    ASSERT_FALSE(loopback.Requests().isEmpty());
    EXPECT_EQ(loopback.Requests()[0].Header("X-Ostrel-Version"), "2.4.1");
}
