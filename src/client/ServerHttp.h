#pragma once

#include "client/ClientInfo.h"
#include "client/Http/HttpClient.h"
#include "client/Http/PrimaryHandler.h"
#include "client/ServerEndpoint.h"

#include <memory>

namespace Ostrel::Client {

// Settings shared by all server traffic.
class ServerHttp {
public:
    // The language announced in "Accept-Language"; "fr" until start-up sets it.
    static QString DisplayLanguage();
    // Refuses an empty value or one that is not a single Accept-Language element.
    static void SetDisplayLanguage(const std::optional<QString>& value);

    // Replaces every "Accept-Language" of the headers by DisplayLanguage.
    static void AnnounceLanguage(Http::HeaderList* headers);

    // A new handler with its own connection pool.
    static std::shared_ptr<Http::PrimaryHandler> CreatePrimaryHandler();

    // The one recipe for every client that talks to the server.
    static std::unique_ptr<Http::HttpClient> CreateHttpClient(std::shared_ptr<Http::IHttpHandler> handler,
                                                              const ServerEndpoint& endpoint, const ClientInfo& client);
};

} // namespace Ostrel::Client
