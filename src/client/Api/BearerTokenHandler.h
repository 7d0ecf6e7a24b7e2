#pragma once

#include "client/Http/HttpHandler.h"
#include "client/ServerEndpoint.h"

#include <memory>

namespace Ostrel::App::Core::Auth {
class TokenManager;
}

namespace Ostrel::Client {

// Puts the technician's access token on the requests to our own server and
// keeps it off every other one. A request refused for its token is sent once
// more, with the same body, after a forced refresh.
class BearerTokenHandler : public Http::DelegatingHandler {
public:
    BearerTokenHandler(std::shared_ptr<Http::IHttpHandler> inner, std::shared_ptr<App::Core::Auth::TokenManager> tokens,
                       ServerEndpoint endpoint);

    QCoro::Task<Http::HttpResponse> SendAsync(Http::HttpRequest request, CancellationToken cancellation) override;

private:
    std::shared_ptr<App::Core::Auth::TokenManager> m_tokens;
    ServerEndpoint m_endpoint;
};

} // namespace Ostrel::Client
