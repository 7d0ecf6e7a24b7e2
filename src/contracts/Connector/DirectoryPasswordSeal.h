#pragma once

#include "contracts/Connector/SealedDirectoryPassword.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <openssl/types.h>

namespace Ostrel::Contracts::Connector {

// Seals a directory password so that only one directory connector can open it:
// ephemeral-static ECDH on P-256, HKDF-SHA256 and AES-256-GCM, bound to the
// connector and to the sign-in challenge. Stateless and thread-safe.
class DirectoryPasswordSeal {
public:
    static constexpr qsizetype MaxPasswordBytes = 1024;
    // Fixed; every connector that opens the sealed passwords uses the same.
    static constexpr char ContextLabel[] = "ostrel-directory-password-v1";

    // The connector's public key is DER SubjectPublicKeyInfo; the nonce is the
    // challenge's decoded nonce. A null password or challenge id is an argument error.
    static SealedDirectoryPassword Seal(const QString& password, QByteArrayView connectorPublicKey, const QUuid& connectorId,
                                        const QString& challengeId, QByteArrayView nonce, const QDateTime& issuedAt);

    // The 32-byte AES key; the caller wipes it after use.
    static QByteArray DeriveKey(EVP_PKEY* ephemeralKeyPair, QByteArrayView connectorPublicKey, const QUuid& connectorId,
                                const QString& challengeId, QByteArrayView nonce);

    static QByteArray AssociatedData(const QUuid& connectorId, const QString& challengeId);
};

} // namespace Ostrel::Contracts::Connector
