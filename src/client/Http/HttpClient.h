#pragma once

#include "client/Http/HttpHandler.h"

#include <chrono>
#include <memory>

namespace Ostrel::Client::Http {

struct HttpClientOptions {
    std::chrono::milliseconds Timeout = std::chrono::seconds(30);
    qint64 MaxResponseBytes = 1024 * 1024;
    // Sent on every request, in this order, unless the request sets the header itself.
    HeaderList DefaultHeaders;
};

// A client for one server: resolves absolute paths against the base address,
// adds the default headers, applies the overall timeout and the response limit.
// It does not own a say over the handler's lifetime beyond sharing it.
class HttpClient {
public:
    HttpClient(std::shared_ptr<IHttpHandler> handler, QUrl baseAddress, HttpClientOptions options);

    const QUrl& BaseAddress() const { return m_baseAddress; }
    const HttpClientOptions& Options() const { return m_options; }

    // `pathOrUrl` is an absolute path ("/api/app/v1/...") or a URL of the same
    // origin; anything else is an argument error. Throws HttpTimeoutError when
    // the overall timeout passes, HttpRequestError without a response or when
    // the body is over the limit, OperationCanceled when the caller cancels.
    QCoro::Task<HttpResponse> SendAsync(QByteArray method, QString pathOrUrl, CancellationToken cancellation,
                                        std::optional<QByteArray> body = std::nullopt,
                                        QByteArray contentType = "application/json; charset=utf-8",
                                        HeaderList headers = {});
    QCoro::Task<HttpResponse> SendAsync(HttpRequest request, CancellationToken cancellation);

    QUrl Resolve(const QString& pathOrUrl) const;

private:
    std::shared_ptr<IHttpHandler> m_handler;
    QUrl m_baseAddress;
    HttpClientOptions m_options;
};

} // namespace Ostrel::Client::Http
