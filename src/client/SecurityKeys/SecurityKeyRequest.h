#pragma once

#include "contracts/App/SignInRecords.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace Ostrel::Client {
class ServerEndpoint;
}

namespace Ostrel::Client::SecurityKeys {

namespace Detail {
// Byte arrays and lists inside these records compare by identity.
inline bool SameBytes(const QByteArray& a, const QByteArray& b)
{
    return a.constData() == b.constData() && a.size() == b.size();
}
QString TimeSpanText(std::chrono::milliseconds value);
} // namespace Detail

// What the authenticator is asked to sign, made only from options that
// belong to the configured server.
struct SecurityKeyRequest {
    static constexpr std::chrono::milliseconds DefaultTimeout{ 120'000 };
    static constexpr std::chrono::milliseconds MaxTimeout{ 600'000 };
    static constexpr qsizetype MaxAllowCredentials = 32;
    static constexpr const char* CredentialType = "public-key";
    static constexpr const char* HashAlgorithm = "SHA-256";
    static constexpr const char* ClientDataType = "webauthn.get";

    QString RpId{};
    QByteArray ClientData{};
    QList<QByteArray> AllowCredentials{};
    std::chrono::milliseconds Timeout = DefaultTimeout;

    // False, and no request, for options that are malformed or meant for
    // another origin or relying party; never throws for bad options.
    static bool TryCreate(const Contracts::App::SecurityKeyChallenge& challenge, const ServerEndpoint& server,
                          std::optional<SecurityKeyRequest>& request);
    // The UTF-8 client data JSON the authenticator's signature covers.
    static QByteArray ClientDataFor(const QString& challenge, const QString& origin);

    friend bool operator==(const SecurityKeyRequest& a, const SecurityKeyRequest& b)
    {
        return a.RpId == b.RpId && Detail::SameBytes(a.ClientData, b.ClientData)
            && a.AllowCredentials.isSharedWith(b.AllowCredentials) && a.Timeout == b.Timeout;
    }
    QString ToString() const;
};

} // namespace Ostrel::Client::SecurityKeys
