/*
 * Wires the console's server connection in dependency order and builds the sign-in requests that
 * depend on it. One primary handler feeds two paths: a plain HTTP client under the sign-in client,
 * and a second client whose bearer handler is given the token manager. That manager works through
 * the sign-in client, so token requests stay on the plain path and do not go through the bearer
 * handler. The request builders add the device name and pass on "remember me" only when the token
 * store can keep it. Dispose takes the graph apart once, and no hub client can be made after it.
 */
#include "AppServices.h"

#include "client/SecurityKeys/Fido2SecurityKeys.h"
#include "client/SecurityKeys/SecurityKeyPlatforms.h"
#include "client/SecurityKeys/UnavailableSecurityKeys.h"
#include "client/ServerHttp.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "client/Storage/TokenStores.h"
#include "common/Errors.h"

namespace Ostrel::App::Core {

using namespace Ostrel::Client;

std::unique_ptr<AppServices> AppServices::CreateDefault()
{
    // Read once: the server in use is the built-in one, and everything below gets it from here.
    const ServerEndpoint& server = ServerEndpoint::Resolve();
    const ClientInfo& client = ClientInfo::Current();
    auto tokenStore = Storage::TokenStores::CreateDefault(server, server);
    auto primary = ServerHttp::CreatePrimaryHandler();
    auto pins = std::make_shared<DirectoryLoginPins>(DirectoryLoginPins::DefaultFilePath(), server.Origin());
    const TimeSource& time = TimeSource::System();
    auto platform = SecurityKeys::SecurityKeyPlatforms::CreateDefault();
    // Server and client are copied into the constructor's optionals, so the graph does not depend
    // on these local references. The time source is passed by address and must outlive the graph.
    return std::make_unique<AppServices>(server, client, std::move(tokenStore), std::move(primary), &time,
                                         std::move(pins), std::move(platform));
}

// Runs in the constructor's initializer list, because m_server is not optional and needs a value
// before the body starts. The result refers into the caller's optional and is copied into the
// member at once.
const ServerEndpoint& AppServices::Require(const std::optional<ServerEndpoint>& server)
{
    if (!server)
        throw ArgumentError(QStringLiteral("server"));
    return *server;
}

// m_client is declared after m_server, so when both are absent the missing server is the one
// reported.
const ClientInfo& AppServices::Require(const std::optional<ClientInfo>& client)
{
    if (!client)
        throw ArgumentError(QStringLiteral("client"));
    return *client;
}

AppServices::AppServices(std::optional<ServerEndpoint> server, std::optional<ClientInfo> client,
                         std::shared_ptr<Storage::ITokenStore> tokenStore, std::shared_ptr<Http::IHttpHandler> primaryHandler,
                         const TimeSource* time, std::shared_ptr<DirectoryLoginPins> directoryPins,
                         std::shared_ptr<SecurityKeys::ISecurityKeyPlatform> securityKeyPlatform)
    : m_language(&ConsoleLanguage::Instance())
    , m_time(time)
    , m_server(Require(server))
    , m_client(Require(client))
    , m_tokenStore(std::move(tokenStore))
{
    // The parameter was moved from in the initializer list, so the test has to be on the member.
    if (!m_tokenStore)
        throw ArgumentError(QStringLiteral("tokenStore"));
    if (!primaryHandler)
        throw ArgumentError(QStringLiteral("primaryHandler"));
    if (!time)
        throw ArgumentError(QStringLiteral("time"));

    m_directoryPins = directoryPins ? std::move(directoryPins)
                                    : std::make_shared<DirectoryLoginPins>(std::nullopt, m_server.Origin());
    // The explicit conversion gives both branches of the conditional the same interface pointer
    // type.
    m_securityKeyPlatform = securityKeyPlatform ? std::move(securityKeyPlatform)
                                                : std::shared_ptr<SecurityKeys::ISecurityKeyPlatform>(
                                                      SecurityKeys::UnavailableSecurityKeys::Shared());
    m_securityKeys = std::make_unique<SecurityKeys::SecurityKeyClient>(m_securityKeyPlatform, m_server);

    // From here each object takes the ones built before it: plain client, sign-in client, token
    // manager, bearer handler, authenticated client, API client. Moving a line up would hand a
    // null pointer to its constructor.
    m_plainHttp = ServerHttp::CreateHttpClient(primaryHandler, m_server, m_client);
    m_auth = std::make_shared<Auth::AuthClient>(m_plainHttp, time);
    m_tokens = std::make_shared<Auth::TokenManager>(m_auth, m_tokenStore, m_server, time);
    m_bearerHandler = std::make_shared<BearerTokenHandler>(primaryHandler, m_tokens, m_server);
    m_authenticatedHttp = ServerHttp::CreateHttpClient(m_bearerHandler, m_server, m_client);
    m_api = std::make_unique<ApiClient>(m_authenticatedHttp, m_tokens, time);
}

AppServices::~AppServices()
{
    Dispose();
}

// Decided by the store's type alone: anything other than the memory-only store counts as able to
// remember, including a kind of store added later.
bool AppServices::CanRemember() const
{
    return !dynamic_cast<const Storage::MemoryOnlyTokenStore*>(m_tokenStore.get());
}

bool AppServices::SupportsSecurityKey() const
{
    // The type is tested first, so another platform implementation gives false even if it reports
    // itself available.
    return dynamic_cast<const SecurityKeys::Fido2SecurityKeys*>(m_securityKeyPlatform.get())
        && m_securityKeyPlatform->IsAvailable();
}

std::unique_ptr<TechnicianHubClient> AppServices::CreateTechnicianHub() const
{
    if (m_disposed)
        throw InvalidOperation(QStringLiteral("Les services sont libérés."));
    // The lambda holds its own reference to the token manager and does not capture this, so the
    // hub client can still call it after this object is gone.
    AccessTokenSource tokens = [manager = m_tokens](CancellationToken cancellation) {
        return manager->GetAccessTokenAsync(std::move(cancellation));
    };
    return std::make_unique<TechnicianHubClient>(m_server, m_client, std::move(tokens));
}

Contracts::App::LoginRequest AppServices::CreateLoginRequest(
    const QString& email, const QString& password, const std::optional<QString>& twoFactorCode,
    const std::optional<QString>& recoveryCode, bool rememberMe, const std::optional<QString>& twoFactorMethod,
    const std::optional<Contracts::App::SecurityKeyAssertion>& assertion) const
{
    Contracts::App::LoginRequest request;
    request.Email = email;
    request.Password = password;
    // An absent code or method becomes a null QString, while the assertion is handed over as the
    // optional it is.
    request.TwoFactorCode = twoFactorCode.value_or(QString());
    request.RecoveryCode = recoveryCode.value_or(QString());
    request.DeviceName = m_client.DeviceName();
    // With a memory-only store a request for true is sent as false, so the server is not asked for
    // a remembered session this computer could not keep.
    request.RememberMe = rememberMe && CanRemember();
    request.TwoFactorMethod = twoFactorMethod.value_or(QString());
    request.SupportsEmailCode = true;
    request.SupportsSecurityKey = SupportsSecurityKey();
    request.SecurityKey = assertion;
    return request;
}

Contracts::App::SecurityKeyLoginRequest AppServices::CreateSecurityKeyLoginRequest(
    const std::optional<Contracts::App::SecurityKeyAssertion>& assertion, bool rememberMe) const
{
    return { assertion, m_client.DeviceName(), rememberMe && CanRemember() };
}

Contracts::App::TwoFactorSetupConfirmRequest AppServices::CreateTwoFactorSetupConfirmRequest(const QString& setupToken,
                                                                                           const QString& code,
                                                                                           bool rememberMe) const
{
    // Values are matched by position. The first three are all strings, so swapping two of them
    // would still compile and send the wrong data.
    return { setupToken, code, m_client.DeviceName(), rememberMe && CanRemember() };
}

void AppServices::Dispose()
{
    if (m_disposed)
        return;
    // Set before anything is released, so the destructor's call after an explicit Dispose returns
    // at once. Api() dereferences a pointer that is reset below and must not be used afterwards.
    m_disposed = true;
    // The API client and the sign-in client hold their HTTP clients; let go of
    // them first, so that the clients go in the order below.
    m_api.reset();
    m_authenticatedHttp.reset();
    m_auth.reset();
    m_plainHttp.reset();
    m_bearerHandler.reset();
    // Disposed explicitly because a hub client's token source may still share the manager;
    // dropping this reference alone would not end it.
    if (m_tokens)
        m_tokens->Dispose();
}

} // namespace Ostrel::App::Core
