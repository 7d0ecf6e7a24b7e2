/*
 * Builds the chat view model of one fixed request on a scripted API client and a history kept in
 * memory, so a test can feed it messages with neither network nor disk. English is applied before
 * each test, which keeps expected texts independent of the machine's language.
 */
#pragma once

#include "client/ScriptedApi.h"
#include "ChatSupport.h"

#include "client/Api/ApiClient.h"
#include "client/Auth/TokenManager.h"
#include "client/ServerEndpoint.h"
#include "client/Storage/MemoryOnlyTokenStore.h"

#include "client/AuthFakes.h"

namespace ChatTests {

using OstrelTest::ScriptedApi;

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

    // Must stay declared before handler and api, which are references bound to its members.
    ScriptedApi server;
    std::shared_ptr<OstrelTest::ScriptedHandler>& handler = server.handler;
    Ostrel::Client::ApiClient& api = server.api;
    std::shared_ptr<MemoryHistory> history = std::make_shared<MemoryHistory>();
};

} // namespace ChatTests
