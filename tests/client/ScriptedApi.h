#pragma once

#include "client/Api/ApiClient.h"
#include "client/Auth/TokenManager.h"
#include "client/ServerEndpoint.h"
#include "client/Storage/MemoryOnlyTokenStore.h"

#include "client/AuthFakes.h"
#include "support/ManualClock.h"

#include <memory>

namespace OstrelTest {

// An API client on a scripted HTTP handler, signed in through nothing: the
// tests script the answers of `handler`.
struct ScriptedApi {
    ManualClock clock;
    std::shared_ptr<ScriptedHandler> handler = std::make_shared<ScriptedHandler>();
    std::shared_ptr<Ostrel::App::Core::Auth::TokenManager> tokens
        = std::make_shared<Ostrel::App::Core::Auth::TokenManager>(
            std::make_shared<Ostrel::App::Core::Auth::AuthClient>(MakeTestClient(std::make_shared<ScriptedHandler>()), &clock),
            std::make_shared<Ostrel::App::Core::Storage::MemoryOnlyTokenStore>(),
            Ostrel::Client::ServerEndpoint::Parse(TestBase), &clock);
    Ostrel::Client::ApiClient api { MakeTestClient(handler), tokens, &clock };
};

} // namespace OstrelTest
