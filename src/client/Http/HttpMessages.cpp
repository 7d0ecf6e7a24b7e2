/*
 * Header lookup, origin comparison and media type parsing for the HTTP messages. Every header
 * function goes through one comparison that ignores case, and lists keep their order and
 * duplicates.
 */
#include "HttpMessages.h"

namespace Ostrel::Client::Http {

namespace {

bool SameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// Returns a copy of the first match; a header sent with an empty value differs from an absent one,
// which gives nullopt.
std::optional<QByteArray> FindHeader(const HeaderList& headers, QByteArrayView name)
{
    for (const auto& [key, value] : headers) {
        if (SameName(key, name))
            return value;
    }
    return std::nullopt;
}

QList<QByteArray> FindHeaders(const HeaderList& headers, QByteArrayView name)
{
    QList<QByteArray> values;
    for (const auto& [key, value] : headers) {
        if (SameName(key, name))
            values.append(value);
    }
    return values;
}

void RemoveHeader(HeaderList& headers, QByteArrayView name)
{
    headers.removeIf([&](const auto& header) { return SameName(header.first, name); });
}

int EffectivePort(const QUrl& uri)
{
    const QString scheme = uri.scheme().toLower();
    // An explicit port wins; a scheme other than http or https without one gives -1.
    return uri.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1);
}

bool IsSameOrigin(const QUrl& a, const QUrl& b)
{
    if (!a.isValid() || a.isRelative() || !b.isValid() || b.isRelative())
        return false;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host(QUrl::FullyEncoded).compare(b.host(QUrl::FullyEncoded), Qt::CaseInsensitive) == 0
        && EffectivePort(a) == EffectivePort(b);
}

QByteArray HttpResponse::MediaType() const
{
    auto type = Header("Content-Type");
    if (!type)
        return {};
    QByteArray value = *type;
    qsizetype semicolon = value.indexOf(';');
    if (semicolon >= 0)
        value.truncate(semicolon);
    return value.trimmed();
}

} // namespace Ostrel::Client::Http
