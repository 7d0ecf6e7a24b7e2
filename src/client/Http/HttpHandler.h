#pragma once

#include "client/Http/HttpMessages.h"
#include "common/CancellationToken.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <stdexcept>

namespace Ostrel::Client::Http {

// The request got no response: name resolution, connection, TLS, reset, or a
// response body over the limit.
class HttpRequestError : public std::runtime_error {
public:
    explicit HttpRequestError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// No response within the client's overall timeout. The caller did not cancel.
class HttpTimeoutError : public std::runtime_error {
public:
    HttpTimeoutError()
        : std::runtime_error("The request timed out.")
    {
    }
};

// One step of the HTTP pipeline. Delegating handlers wrap an inner one; the
// primary handler at the bottom talks to the network.
class IHttpHandler {
public:
    virtual ~IHttpHandler() = default;
    // Throws HttpRequestError when there is no response, OperationCanceled
    // when the token is cancelled.
    virtual QCoro::Task<HttpResponse> SendAsync(HttpRequest request, CancellationToken cancellation) = 0;
};

class DelegatingHandler : public IHttpHandler {
public:
    explicit DelegatingHandler(std::shared_ptr<IHttpHandler> inner)
        : m_inner(std::move(inner))
    {
    }
    QCoro::Task<HttpResponse> SendAsync(HttpRequest request, CancellationToken cancellation) override
    {
        return m_inner->SendAsync(std::move(request), std::move(cancellation));
    }

protected:
    IHttpHandler& Inner() { return *m_inner; }

private:
    std::shared_ptr<IHttpHandler> m_inner;
};

} // namespace Ostrel::Client::Http
