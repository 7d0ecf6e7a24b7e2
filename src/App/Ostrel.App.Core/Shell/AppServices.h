#pragma once

#include "App/Ostrel.App.Core/Shell/ConsoleLanguage.h"
#include "client/Api/ApiClient.h"
#include "client/Api/BearerTokenHandler.h"
#include "client/Auth/AuthClient.h"
#include "client/Auth/TokenManager.h"
#include "client/ClientInfo.h"
#include "client/Http/HttpClient.h"
#include "client/SecurityKeys/ISecurityKeyPlatform.h"
#include "client/SecurityKeys/SecurityKeyClient.h"
#include "client/ServerEndpoint.h"
#include "client/Storage/ITokenStore.h"
#include "client/Stores/DirectoryLoginPins.h"
#include "client/TechnicianHubClient.h"
#include "common/TimeSource.h"
#include "contracts/App/DirectorySignInRecords.h"
#include "contracts/App/SignInRecords.h"

#include <memory>
#include <optional>

namespace Ostrel::App::Core {

// The console's connection to its server, built once per run: endpoint,
// client identity, token store, the two HTTP clients over one connection
// pool, the sign-in client, the token manager and the typed API client.
class AppServices {
public:
    // The production graph on the built-in server address. An unusable
    // address is an argument error, and nothing of the graph remains.
    static std::unique_ptr<AppServices> CreateDefault();

    // Server, client, token store, primary handler and time are required.
    // Without pins they live in memory; without a platform no key signs.
    AppServices(std::optional<Client::ServerEndpoint> server, std::optional<Client::ClientInfo> client,
                std::shared_ptr<Storage::ITokenStore> tokenStore,
                std::shared_ptr<Client::Http::IHttpHandler> primaryHandler, const TimeSource* time,
                std::shared_ptr<Client::DirectoryLoginPins> directoryPins = nullptr,
                std::shared_ptr<Client::SecurityKeys::ISecurityKeyPlatform> securityKeyPlatform = nullptr);
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    const Client::ServerEndpoint& Server() const { return m_server; }
    const Client::ClientInfo& Client() const { return m_client; }
    const std::shared_ptr<Storage::ITokenStore>& TokenStore() const { return m_tokenStore; }
    ConsoleLanguage& Language() const { return *m_language; }
    // The clock the graph was built on; pages wait on it too.
    const TimeSource& Time() const { return *m_time; }
    Client::DirectoryLoginPins& DirectoryPins() const { return *m_directoryPins; }
    Client::SecurityKeys::SecurityKeyClient& SecurityKeys() const { return *m_securityKeys; }
    const std::shared_ptr<Client::Http::HttpClient>& PlainHttp() const { return m_plainHttp; }
    const std::shared_ptr<Auth::AuthClient>& Auth() const { return m_auth; }
    const std::shared_ptr<Auth::TokenManager>& Tokens() const { return m_tokens; }
    const std::shared_ptr<Client::BearerTokenHandler>& BearerHandler() const { return m_bearerHandler; }
    const std::shared_ptr<Client::Http::HttpClient>& AuthenticatedHttp() const { return m_authenticatedHttp; }
    Client::ApiClient& Api() const { return *m_api; }

    // Whether the session may be remembered on this computer.
    bool CanRemember() const;
    // Whether sign-in requests offer a security key: the platform is the
    // system's authenticator access and it is usable.
    bool SupportsSecurityKey() const;

    // A new, not started hub client; the caller owns and disposes it.
    std::unique_ptr<Client::TechnicianHubClient> CreateTechnicianHub() const;

    Contracts::App::LoginRequest CreateLoginRequest(const QString& email, const QString& password,
                                                    const std::optional<QString>& twoFactorCode,
                                                    const std::optional<QString>& recoveryCode, bool rememberMe,
                                                    const std::optional<QString>& twoFactorMethod,
                                                    const std::optional<Contracts::App::SecurityKeyAssertion>& assertion) const;
    Contracts::App::SecurityKeyLoginRequest CreateSecurityKeyLoginRequest(
        const std::optional<Contracts::App::SecurityKeyAssertion>& assertion, bool rememberMe) const;
    Contracts::App::TwoFactorSetupConfirmRequest CreateTwoFactorSetupConfirmRequest(const QString& setupToken,
                                                                                    const QString& code,
                                                                                    bool rememberMe) const;

    // Releases the HTTP clients, then the handlers, then the token manager.
    void Dispose();

private:
    static const Client::ServerEndpoint& Require(const std::optional<Client::ServerEndpoint>& server);
    static const Client::ClientInfo& Require(const std::optional<Client::ClientInfo>& client);

    ConsoleLanguage* m_language;
    const TimeSource* m_time;
    Client::ServerEndpoint m_server;
    Client::ClientInfo m_client;
    std::shared_ptr<Storage::ITokenStore> m_tokenStore;
    std::shared_ptr<Client::SecurityKeys::ISecurityKeyPlatform> m_securityKeyPlatform;
    std::shared_ptr<Client::DirectoryLoginPins> m_directoryPins;
    std::unique_ptr<Client::SecurityKeys::SecurityKeyClient> m_securityKeys;
    std::shared_ptr<Client::Http::HttpClient> m_plainHttp;
    std::shared_ptr<Auth::AuthClient> m_auth;
    std::shared_ptr<Auth::TokenManager> m_tokens;
    std::shared_ptr<Client::BearerTokenHandler> m_bearerHandler;
    std::shared_ptr<Client::Http::HttpClient> m_authenticatedHttp;
    std::unique_ptr<Client::ApiClient> m_api;
    bool m_disposed = false;
};

} // namespace Ostrel::App::Core
