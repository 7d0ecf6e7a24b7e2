#pragma once

#include <QString>
#include <QStringView>

namespace Ostrel::Contracts::Elevation {

// Seals administrator credentials for the agent: a fresh AES-256-GCM key
// wrapped with the agent's RSA key (OAEP, SHA-256). Stateless and thread-safe.
class ElevationSealing {
public:
    // publicKey: Base64 of the agent's DER SubjectPublicKeyInfo. A null or
    // empty domain is left out. Returns the Base64 envelope.
    static QString Seal(const QString& publicKey, const QString& user, const QString& domain, QStringView password);
};

} // namespace Ostrel::Contracts::Elevation
