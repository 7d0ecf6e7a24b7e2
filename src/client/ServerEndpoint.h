#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace Ostrel::Client {

// The console's one server, fixed at build time.
class ServerEndpoint {
public:
    // Scheme, "://", lower-case host, port when not the default, then "/".
    const QUrl& BaseAddress() const { return m_baseAddress; }
    // The base address without its trailing "/": the key of stored sessions and pins.
    const QString& Origin() const { return m_origin; }
    QString ToString() const { return m_origin; }

    // The built-in endpoint, parsed once; Resolve is the same object under the
    // name the composition root reads it by. Code below the root is handed it.
    static const ServerEndpoint& Default();
    static const ServerEndpoint& Resolve() { return Default(); }
    // Throws ArgumentError("url") with the TryParse error text.
    static ServerEndpoint Parse(const std::optional<QString>& url);
    static bool TryParse(const std::optional<QString>& value, std::optional<ServerEndpoint>& endpoint,
                         std::optional<QString>& error);

    // Whether a request URI belongs to this server (and may carry its token).
    bool IsSameOrigin(const QUrl& uri) const;

private:
    ServerEndpoint(QUrl baseAddress, QString origin)
        : m_baseAddress(std::move(baseAddress))
        , m_origin(std::move(origin))
    {
    }
    QUrl m_baseAddress;
    QString m_origin;
};

} // namespace Ostrel::Client
