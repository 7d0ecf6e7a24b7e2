// A technician signed in on a server at 127.0.0.1, through the client's own
// token manager, for tests that call the API as the console does.
#pragma once

#include "client/Api/ApiClient.h"
#include "client/Api/BearerTokenHandler.h"
#include "client/Auth/TokenManager.h"
#include "client/ClientInfo.h"
#include "client/Http/PrimaryHandler.h"
#include "client/ServerEndpoint.h"
#include "client/ServerHttp.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "common/TimeSource.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace ClientTest {

// Signs `email` (password "password") in on the server at `port`: `plain`
// makes unauthenticated calls, `api` the signed-in ones over `tokens`.
inline void SignIn(quint16 port, const QString& email, std::optional<Ostrel::Client::ServerEndpoint>& endpoint,
    std::shared_ptr<Ostrel::Client::Http::HttpClient>& plain,
    std::shared_ptr<Ostrel::App::Core::Auth::TokenManager>& tokens, std::optional<Ostrel::Client::ApiClient>& api)
{
    using namespace Ostrel;
    endpoint.emplace(Client::ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    const Client::ClientInfo client("1.0.0", "TEST-PC");
    auto primary = std::make_shared<Client::Http::PrimaryHandler>();
    plain = Client::ServerHttp::CreateHttpClient(primary, *endpoint, client);
    tokens = std::make_shared<App::Core::Auth::TokenManager>(
        std::make_shared<App::Core::Auth::AuthClient>(plain, &TimeSource::System()),
        std::make_shared<App::Core::Storage::MemoryOnlyTokenStore>(), *endpoint, &TimeSource::System());
    auto bearer = std::make_shared<Client::BearerTokenHandler>(primary, tokens, *endpoint);
    api.emplace(std::shared_ptr<Client::Http::HttpClient>(Client::ServerHttp::CreateHttpClient(bearer, *endpoint, client)),
        tokens, &TimeSource::System());
    const auto login
        = OstrelTest::Run(tokens->LoginAsync(Contracts::App::LoginRequest { email, "password", {}, {}, "TEST-PC" }));
    ASSERT_TRUE(login.Tokens());
}

} // namespace ClientTest
