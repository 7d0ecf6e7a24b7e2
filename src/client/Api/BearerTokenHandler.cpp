/*
 * Sends a request with a bearer token if it is bound for the configured server, and without one
 * otherwise. The token comes from the token manager before the first attempt; if the response
 * marks it as invalid, a renewed one goes on a copy of the request. The second response is
 * returned whatever it says, so there is no third attempt.
 */
#include "BearerTokenHandler.h"

#include "client/ApiResponses.h"
#include "client/Auth/TokenManager.h"
#include "common/Errors.h"
#include "common/Tasks.h"

namespace Ostrel::Client {

namespace {

// Removes first, as appending alone would leave the retry with two Authorization headers.
void SetBearer(Http::HttpRequest& request, const QString& token)
{
    Http::RemoveHeader(request.Headers, "Authorization");
    request.Headers.append({ QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8() });
}

} // namespace

BearerTokenHandler::BearerTokenHandler(std::shared_ptr<Http::IHttpHandler> inner,
                                       std::shared_ptr<App::Core::Auth::TokenManager> tokens, ServerEndpoint endpoint)
    : DelegatingHandler(std::move(inner))
    , m_tokens(std::move(tokens))
    , m_endpoint(std::move(endpoint))
{
    if (!m_tokens)
        throw ArgumentError(QStringLiteral("tokens"));
}

QCoro::Task<Http::HttpResponse> BearerTokenHandler::SendAsync(Http::HttpRequest request, CancellationToken cancellation)
{
    if (request.Url.isRelative() || !m_endpoint.IsSameOrigin(request.Url)) {
        Http::RemoveHeader(request.Headers, "Authorization");
        co_return co_await Inner().SendAsync(std::move(request), cancellation);
    }

    // The body is held in memory, so the second attempt sends the same bytes.
    const QString token = co_await m_tokens->GetAccessTokenAsync(cancellation);
    SetBearer(request, token);
    // Copied before the move below empties the request.
    Http::HttpRequest again = request;
    Http::HttpResponse response = co_await Inner().SendAsync(std::move(request), cancellation);
    if (!ApiResponses::IsInvalidToken(response))
        co_return response;
    response = {};

    // Shared by every rejected request: it runs on when this caller gives up.
    const QString renewed = co_await WaitAsync(m_tokens->RefreshCoreAsync(token, false), cancellation);
    // Replaces the rejected token that the copy still carries.
    SetBearer(again, renewed);
    co_return co_await Inner().SendAsync(std::move(again), cancellation);
}

} // namespace Ostrel::Client
