/*
 * Drives the client's API layer over HTTP on the loopback interface against a server object that
 * belongs to the test. The set-up starts the server, adds one account and signs it in, so a test
 * begins with a token manager that already holds tokens. Two HTTP clients share one primary
 * handler: the plain one serves sign-in and the server's test interface, the other passes through
 * the bearer handler and carries the API calls. The tests then look at results, at the token
 * before and after a forced expiry, and at the exception type each refusal turns into.
 */
#include "DevServer.h"

#include "client/Api/ApiClient.h"
#include "client/Api/BearerTokenHandler.h"
#include "client/Auth/TokenManager.h"
#include "client/ClientInfo.h"
#include "client/Http/PrimaryHandler.h"
#include "client/ServerEndpoint.h"
#include "client/ServerFailures.h"
#include "client/ServerHttp.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "contracts/Json/JsonRead.h"
#include "localization/CurrentLanguage.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace Ostrel::Client;
using namespace Ostrel::Contracts::App;
using namespace std::chrono_literals;
using Ostrel::App::Core::Auth::AuthClient;
using Ostrel::App::Core::Auth::TokenManager;

namespace {

const QString Email = QStringLiteral("grace@ostrel.test");
const QString Password = QStringLiteral("battery staple");

class ApiEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        Localization::CurrentLanguage::Apply(&Localization::AppLanguage::English);
        // The server has to listen first: the endpoint below is built from its port.
        ASSERT_NE(server.Listen(), 0);
        endpoint.emplace(ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:%1").arg(server.Port())));
        DevServer::Json account;
        account["email"] = Email.toStdString();
        account["password"] = Password.toStdString();
        server.AddAccount(account);

        // The server layer as the composition root builds it.
        const ClientInfo client("1.0.0", "TEST-PC");
        auto primary = std::make_shared<Http::PrimaryHandler>();
        // Sign-in uses this client because the bearer handler needs the token manager, which in
        // turn needs a client to sign in with.
        plain = ServerHttp::CreateHttpClient(primary, *endpoint, client);
        tokens = std::make_shared<TokenManager>(std::make_shared<AuthClient>(plain, &TimeSource::System()),
                                                std::make_shared<App::Core::Storage::MemoryOnlyTokenStore>(), *endpoint,
                                                &TimeSource::System());
        auto bearer = std::make_shared<BearerTokenHandler>(primary, tokens, *endpoint);
        api.emplace(std::shared_ptr<Http::HttpClient>(ServerHttp::CreateHttpClient(bearer, *endpoint, client)), tokens,
                    &TimeSource::System());

        auto result = OstrelTest::Run(tokens->LoginAsync(LoginRequest{ Email, Password, {}, {}, "TEST-PC" }));
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // tokens.
        ASSERT_TRUE(result.Tokens()) << result.ToString().toStdString();
    }

    // A call to the server's test interface.
    DevServer::Json Control(const QString& path, const QByteArray& body)
    {
        // Sent through the plain client, past the bearer handler, so that steering the server does
        // not touch the tokens under test.
        auto answer = OstrelTest::Run(plain->SendAsync("POST", "/_test/" + path, {}, body));
        EXPECT_EQ(answer.StatusCode, 200) << answer.Body.toStdString();
        return Contracts::Json::Parse(answer.Body).value_or(DevServer::Json());
    }

    // Members are destroyed in reverse order, so the server outlives the clients that talk to it.
    DevServer::Server server;
    std::optional<ServerEndpoint> endpoint;
    std::shared_ptr<Http::HttpClient> plain;
    std::shared_ptr<TokenManager> tokens;
    std::optional<ApiClient> api;
};

} // namespace

TEST_F(ApiEndToEnd, ACodeIsCreatedListedAndChattedOn)
{
    SupportRequestDto created = OstrelTest::Run(api->CreateSupportRequestAsync());
    EXPECT_EQ(created.Code.size(), 8);
    EXPECT_EQ(created.Status, "waiting");

    QList<SupportRequestDto> listed = OstrelTest::Run(api->ListSupportRequestsAsync());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].Id, created.Id);
    EXPECT_EQ(listed[0].Code, created.Code);

    ChatMessageDto sent = OstrelTest::Run(api->SendChatAsync(created.Id, "Hello, I am here to help."));
    EXPECT_EQ(sent.RequestId, created.Id);
    EXPECT_EQ(sent.Text, "Hello, I am here to help.");
    EXPECT_EQ(sent.Author, "technician");
    EXPECT_FALSE(sent.Id.isNull());
}

TEST_F(ApiEndToEnd, ATokenThatExpiredOnTheServerIsRefreshedInFlight)
{
    const QString before = OstrelTest::Run(tokens->GetAccessTokenAsync());
    // One expired token, the one from the set-up's sign-in, confirms that the next call really
    // meets a refusal.
    EXPECT_EQ(Control("expire-tokens", R"({"technician":"grace@ostrel.test"})")["expired"], 1);

    // The console still believes its token good; the server refuses it once.
    SupportRequestDto created = OstrelTest::Run(api->CreateSupportRequestAsync());
    EXPECT_FALSE(created.Id.isNull());
    const QString after = OstrelTest::Run(tokens->GetAccessTokenAsync());
    // The call above succeeded and the token has changed, so the renewal took place inside that
    // call.
    EXPECT_NE(after, before);
    // One request, not two: the refused attempt left nothing behind on the server.
    EXPECT_EQ(OstrelTest::Run(api->ListSupportRequestsAsync()).size(), 1);
}

TEST_F(ApiEndToEnd, RefusalsReachTheCallerAsTheirFailures)
{
    // The exception is copied out of the handler, so a call that throws nothing fails at the
    // assertion below instead of passing unnoticed.
    std::optional<AppApiException> missing;
    try {
        OstrelTest::Run(api->CancelSupportRequestAsync(QUuid::createUuid()));
    } catch (const AppApiException& e) {
        missing.emplace(e);
    }
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->StatusCode(), 404);
    EXPECT_EQ(missing->ErrorCode(), "not_found");

    SupportRequestDto created = OstrelTest::Run(api->CreateSupportRequestAsync());
    OstrelTest::Run(api->CancelSupportRequestAsync(created.Id));
    std::optional<AppApiException> closed;
    try {
        OstrelTest::Run(api->SendChatAsync(created.Id, "still there?"));
    } catch (const AppApiException& e) {
        closed.emplace(e);
    }
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->StatusCode(), 409);
    EXPECT_EQ(closed->ErrorCode(), "request_closed");

    // A 429 arrives as ServerUnavailableException with its waiting time, unlike the 404 and 409
    // above. The planned failure is used up by one call, so the same GET succeeds at the end.
    Control("failures", R"({"method":"GET","path":"/api/app/v1/team","status":429,"retryAfter":12})");
    std::optional<ServerUnavailableException> limited;
    try {
        OstrelTest::Run(api->GetTeamAsync());
    } catch (const ServerUnavailableException& e) {
        limited.emplace(e);
    }
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->StatusCode(), 429);
    EXPECT_EQ(limited->RetryAfter(), 12s);
    EXPECT_EQ(OstrelTest::Run(api->GetTeamAsync()).Members.has_value(), true);
}
