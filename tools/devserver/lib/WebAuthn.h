#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace DevServer {

// Unpadded base64url, the encoding of every binary value of a WebAuthn ceremony.
QString Base64Url(const QByteArray& bytes);
// Strict: its own alphabet only, no padding; none for anything else.
std::optional<QByteArray> FromBase64Url(const QString& text);

// Whether the bytes are the SubjectPublicKeyInfo DER of a P-256 key.
bool IsEs256PublicKey(const QByteArray& spki);
// ECDSA P-256 with SHA-256 of the message: the signature is DER, as
// authenticators give it.
bool VerifyEs256(const QByteArray& spki, const QByteArray& message, const QByteArray& signature);

QByteArray Sha256(const QByteArray& bytes);

} // namespace DevServer
