#include "HttpMessages.h"

namespace Ostrel::Client::Http {

namespace {

bool SameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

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
