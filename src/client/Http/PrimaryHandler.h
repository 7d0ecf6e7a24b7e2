#pragma once

#include "client/Http/HttpHandler.h"

#include <QNetworkAccessManager>

#include <chrono>
#include <memory>

namespace Ostrel::Client::Http {

struct PrimaryHandlerOptions {
    std::chrono::milliseconds ConnectTimeout = std::chrono::seconds(10);
    std::chrono::milliseconds PooledConnectionLifetime = std::chrono::minutes(5);
    // Largest response body buffered, counted as the bytes arrive; a longer
    // answer is aborted and fails. 0 for no limit.
    qint64 MaxResponseBytes = 1024 * 1024;
};

// The handler at the bottom of every server pipeline, over one connection pool.
// No cookies, no automatic redirects, TLS verification always on; plain http
// only towards a loopback host. Used from the thread that created it.
class PrimaryHandler : public IHttpHandler {
public:
    explicit PrimaryHandler(PrimaryHandlerOptions options = {});
    ~PrimaryHandler() override;

    QCoro::Task<HttpResponse> SendAsync(HttpRequest request, CancellationToken cancellation) override;

    static bool IsLoopbackHost(const QString& host);

private:
    void RecyclePoolIfOld();

    PrimaryHandlerOptions m_options;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::chrono::steady_clock::time_point m_poolStarted;
    int m_inFlight = 0;
};

} // namespace Ostrel::Client::Http
