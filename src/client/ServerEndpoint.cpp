/*
 * Turns the text of a server address into a normalised base URL and origin, or into an error
 * message in French. Default and Parse both go through TryParse, so the built-in address obeys the
 * same rules as any other. TryParse checks the form, then the scheme, then the leftover parts, and
 * builds the endpoint only after all three pass.
 */
#include "ServerEndpoint.h"

#include "client/Http/PrimaryHandler.h"
#include "common/Errors.h"

namespace Ostrel::Client {

const ServerEndpoint& ServerEndpoint::Default()
{
    // A bad built-in address throws from the first call to Default, and later calls parse again,
    // because a static whose initialiser throws stays uninitialised.
    static const ServerEndpoint endpoint = Parse(QStringLiteral(OSTREL_SERVER_URL));
    return endpoint;
}

ServerEndpoint ServerEndpoint::Parse(const std::optional<QString>& url)
{
    std::optional<ServerEndpoint> endpoint;
    std::optional<QString> error;
    // Reading *error is valid because TryParse sets it on every path that returns false.
    if (!TryParse(url, endpoint, error))
        throw ArgumentError(QStringLiteral("url"), *error);
    return *endpoint;
}

bool ServerEndpoint::TryParse(const std::optional<QString>& value, std::optional<ServerEndpoint>& endpoint,
                              std::optional<QString>& error)
{
    endpoint.reset();
    error.reset();
    const QString text = value.value_or(QString());
    QUrl uri(text, QUrl::StrictMode);
    if (!value || !uri.isValid() || uri.isRelative() || uri.host().isEmpty()) {
        error = QStringLiteral("Adresse du serveur invalide : « ") + text + QStringLiteral(" ».");
        return false;
    }
    const QString scheme = uri.scheme().toLower();
    if (!(scheme == u"https" || (scheme == u"http" && Http::PrimaryHandler::IsLoopbackHost(uri.host())))) {
        error = QStringLiteral("Adresse du serveur refusée : « ") + text
            + QStringLiteral(" ». HTTPS est obligatoire (HTTP n'est admis que sur la boucle locale).");
        return false;
    }
    const QString path = uri.path();
    // A lone "/" is accepted as no path. hasQuery and hasFragment are also true for a bare
    // trailing "?" or "#", so those are refused too.
    if (!uri.userInfo().isEmpty() || !(path.isEmpty() || path == u"/") || uri.hasQuery() || uri.hasFragment()) {
        error = QStringLiteral("Adresse du serveur refusée : « ") + text
            + QStringLiteral(" ». Indiquez seulement le schéma, l'hôte et le port.");
        return false;
    }
    QUrl base;
    base.setScheme(scheme);
    base.setHost(uri.host().toLower());
    // QUrl gives -1 when no port is written. Port 443 under https is dropped and 8443 kept, so two
    // spellings of one server yield the same origin.
    if (uri.port() != -1 && uri.port() != (scheme == u"https" ? 443 : 80))
        base.setPort(uri.port());
    base.setPath(QStringLiteral("/"));
    QString origin = base.toString(QUrl::FullyEncoded);
    // The path was just set to "/", so the last character is that slash and nothing else is lost.
    origin.chop(1);
    endpoint = ServerEndpoint(base, origin);
    return true;
}

bool ServerEndpoint::IsSameOrigin(const QUrl& uri) const
{
    return Http::IsSameOrigin(uri, m_baseAddress);
}

} // namespace Ostrel::Client
