#pragma once

#include "ChatSupport.h"

#include "client/Api/ApiClient.h"
#include "client/Auth/TokenManager.h"
#include "client/ServerEndpoint.h"
#include "client/Storage/MemoryOnlyTokenStore.h"

#include "client/AuthFakes.h"

namespace ChatTests {

// An API client on a scripted HTTP handler.
struct ScriptedApi {
    OstrelTest::ManualClock clock;
    std::shared_ptr<OstrelTest::ScriptedHandler> handler = std::make_shared<OstrelTest::ScriptedHandler>();
    std::shared_ptr<Ostrel::App::Core::Auth::TokenManager> tokens
        = std::make_shared<Ostrel::App::Core::Auth::TokenManager>(
            std::make_shared<Ostrel::App::Core::Auth::AuthClient>(
                OstrelTest::MakeTestClient(std::make_shared<OstrelTest::ScriptedHandler>()), &clock),
            std::make_shared<Ostrel::App::Core::Storage::MemoryOnlyTokenStore>(),
            Ostrel::Client::ServerEndpoint::Parse(OstrelTest::TestBase), &clock);
    Ostrel::Client::ApiClient api { OstrelTest::MakeTestClient(handler), tokens, &clock };
};

// The chat of one request over a scripted server and an in-memory store.
class ChatFixture : public ::testing::Test {
protected:
    ChatFixture() { Ostrel::Localization::CurrentLanguage::Apply(&Ostrel::Localization::AppLanguage::English); }

    std::unique_ptr<ChatSessionViewModel> MakeChat(
        std::optional<QUuid> technician = Me, Ostrel::App::ViewModels::FolderOpener opener = {})
    {
        return std::make_unique<ChatSessionViewModel>(api, RequestId, history, nullptr, technician, std::move(opener));
    }

    static QByteArray Json(const ChatMessageDto& message) { return Ostrel::Contracts::Records::ToJson(message); }

    ScriptedApi server;
    std::shared_ptr<OstrelTest::ScriptedHandler>& handler = server.handler;
    Ostrel::Client::ApiClient& api = server.api;
    std::shared_ptr<MemoryHistory> history = std::make_shared<MemoryHistory>();
};

} // namespace ChatTests
