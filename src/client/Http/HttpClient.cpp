/*
 * Sends requests for one server through a handler chain. A path is first resolved against the base
 * address, then the default headers are merged in and the handler is awaited under a token that
 * joins the caller's cancellation with the timeout. The answer is measured against the size limit
 * before it is returned. The client must outlive its running tasks, because they read its options
 * again after the wait.
 */
#include "HttpClient.h"

#include "common/Errors.h"
#include "common/Tasks.h"

namespace Ostrel::Client::Http {

HttpClient::HttpClient(std::shared_ptr<IHttpHandler> handler, QUrl baseAddress, HttpClientOptions options)
    : m_handler(std::move(handler))
    , m_baseAddress(std::move(baseAddress))
    , m_options(std::move(options))
{
    if (!m_handler)
        throw ArgumentError(QStringLiteral("handler"));
}

QUrl HttpClient::Resolve(const QString& pathOrUrl) const
{
    QUrl url(pathOrUrl, QUrl::StrictMode);
    if (url.isRelative()) {
        if (!pathOrUrl.startsWith(u'/') || pathOrUrl.startsWith(u"//"))
            throw ArgumentError(QStringLiteral("path"), QStringLiteral("Le chemin doit être absolu."));
        return m_baseAddress.resolved(url);
    }
    if (!IsSameOrigin(url, m_baseAddress))
        throw ArgumentError(QStringLiteral("path"), QStringLiteral("Adresse hors du serveur."));
    return url;
}

QCoro::Task<HttpResponse> HttpClient::SendAsync(QByteArray method, QString pathOrUrl, CancellationToken cancellation,
                                                std::optional<QByteArray> body, QByteArray contentType,
                                                HeaderList headers)
{
    HttpRequest request;
    request.Method = std::move(method);
    request.Url = Resolve(pathOrUrl);
    request.Headers = std::move(headers);
    request.Body = std::move(body);
    if (request.Body)
        request.ContentType = std::move(contentType);
    co_return co_await SendAsync(std::move(request), std::move(cancellation));
}

QCoro::Task<HttpResponse> HttpClient::SendAsync(HttpRequest request, CancellationToken cancellation)
{
    if (request.Url.isRelative())
        request.Url = Resolve(request.Url.toString());
    HeaderList headers;
    for (const auto& header : m_options.DefaultHeaders) {
        // Only the request's own headers are compared, so its value replaces a default whatever
        // the case of the name.
        if (!FindHeader(request.Headers, header.first))
            headers.append(header);
    }
    headers.append(request.Headers);
    request.Headers = std::move(headers);

    CancellationTokenSource timeout { cancellation };
    timeout.CancelAfter(m_options.Timeout);
    try {
        HttpResponse response = co_await m_handler->SendAsync(std::move(request), timeout.Token());
        // The body is already in memory here; a limit of zero or less turns the check off.
        if (m_options.MaxResponseBytes > 0 && response.Body.size() > m_options.MaxResponseBytes)
            throw HttpRequestError(QStringLiteral("Réponse du serveur trop grande."));
        co_return response;
    } catch (const OperationCanceled&) {
        // Both causes arrive as the same exception. The caller's token is asked first, so a
        // cancellation that coincides with the timeout is still reported as a cancellation.
        if (cancellation.IsCancellationRequested())
            throw;
        throw HttpTimeoutError();
    }
}

} // namespace Ostrel::Client::Http
