/*
 * Holds the process-wide display language and builds the HTTP clients that announce it.
 * SetDisplayLanguage checks a value before storing it, AnnounceLanguage writes its tag into a
 * header list, and CreateHttpClient uses that for the default headers. A client gets the language
 * current at its creation, so the language should be set first.
 */
#include "ServerHttp.h"

#include "common/Errors.h"

#include <QReadWriteLock>
#include <QRegularExpression>

namespace Ostrel::Client {

namespace {

// Guards g_displayLanguage; readers leave with their own QString, so none holds a reference past
// the lock.
QReadWriteLock g_lock;
QString g_displayLanguage = QStringLiteral("fr");

// Accepts "*" or a tag such as "fr-CA", with an optional weight from 0 to 1 of at most three
// decimals. A list such as "fr, en" does not match.
bool IsLanguageElement(const QString& value)
{
    static const QRegularExpression element(QStringLiteral(
        R"(^(\*|[A-Za-z]{1,8}(-[A-Za-z0-9]{1,8})*)(\s*;\s*[qQ]\s*=\s*(0(\.[0-9]{0,3})?|1(\.0{0,3})?))?$)"));
    return element.match(value).hasMatch();
}

} // namespace

QString ServerHttp::DisplayLanguage()
{
    QReadLocker lock(&g_lock);
    return g_displayLanguage;
}

void ServerHttp::SetDisplayLanguage(const std::optional<QString>& value)
{
    if (!value || value->trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("value"));
    if (!IsLanguageElement(*value))
        throw ArgumentError(QStringLiteral("value"), QStringLiteral("Langue invalide : ") + *value + QStringLiteral("."));
    // Taken only after both checks, so a refused value leaves the previous language in place.
    QWriteLocker lock(&g_lock);
    g_displayLanguage = *value;
}

void ServerHttp::AnnounceLanguage(Http::HeaderList* headers)
{
    if (!headers)
        throw ArgumentError(QStringLiteral("headers"));
    // Removing first keeps a repeated call on the same headers from adding a second entry.
    Http::RemoveHeader(*headers, "Accept-Language");
    QString language = DisplayLanguage();
    // Only the tag: the quality of a stored value is not announced.
    qsizetype semicolon = language.indexOf(u';');
    // "fr ; q=0.8" is cut to "fr " and trimmed to "fr".
    if (semicolon >= 0)
        language = language.left(semicolon).trimmed();
    headers->append({ "Accept-Language", language.toUtf8() });
}

std::shared_ptr<Http::PrimaryHandler> ServerHttp::CreatePrimaryHandler()
{
    return std::make_shared<Http::PrimaryHandler>();
}

std::unique_ptr<Http::HttpClient> ServerHttp::CreateHttpClient(std::shared_ptr<Http::IHttpHandler> handler,
                                                               const ServerEndpoint& endpoint, const ClientInfo& client)
{
    Http::HttpClientOptions options;
    options.Timeout = std::chrono::seconds(30);
    options.MaxResponseBytes = 1024 * 1024;
    // These headers are set on the client's options, not per request.
    options.DefaultHeaders.append({ "X-Ostrel-Version", client.Version().toUtf8() });
    AnnounceLanguage(&options.DefaultHeaders);
    options.DefaultHeaders.append({ "User-Agent", client.UserAgent().toUtf8() });
    return std::make_unique<Http::HttpClient>(std::move(handler), endpoint.BaseAddress(), std::move(options));
}

} // namespace Ostrel::Client
