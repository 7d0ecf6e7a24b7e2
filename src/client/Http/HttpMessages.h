#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <optional>

namespace Ostrel::Client::Http {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// Header lookup ignores ASCII case, as HTTP does.
std::optional<QByteArray> FindHeader(const HeaderList& headers, QByteArrayView name);
QList<QByteArray> FindHeaders(const HeaderList& headers, QByteArrayView name);
void RemoveHeader(HeaderList& headers, QByteArrayView name);

// Scheme's default port when the URI names none.
int EffectivePort(const QUrl& uri);
// Same scheme and host (IDN form) ignoring case, and same port.
bool IsSameOrigin(const QUrl& a, const QUrl& b);

struct HttpRequest {
    QByteArray Method = "GET";
    QUrl Url;
    HeaderList Headers;
    // Absent: a request without content (and without a content type).
    std::optional<QByteArray> Body;
    QByteArray ContentType;
};

struct HttpResponse {
    int StatusCode = 0;
    QByteArray ReasonPhrase;
    HeaderList Headers;
    QByteArray Body;
    // The request as it was sent, after every handler.
    HttpRequest Request;

    bool IsSuccess() const { return StatusCode >= 200 && StatusCode <= 299; }
    std::optional<QByteArray> Header(QByteArrayView name) const { return FindHeader(Headers, name); }
    // The content type without parameters ("application/json"), as sent; empty when none.
    QByteArray MediaType() const;
};

} // namespace Ostrel::Client::Http
