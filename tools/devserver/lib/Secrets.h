#pragma once

#include <QByteArray>
#include <QString>

namespace DevServer {

// Random bytes from OpenSSL's generator; aborts the program when it fails,
// since a predictable token would be worse than no server.
QByteArray RandomBytes(int count);

// An opaque token: the prefix, then 32 random bytes in unpadded base64url.
QString NewToken(const QString& prefix = {});

// A string of random decimal digits (support codes, e-mail codes).
QString RandomDigits(int count);

// RFC 4648 base32 without padding, the form authenticator apps take.
QString Base32(const QByteArray& bytes);

// The otpauth:// address an authenticator app adds the secret from.
QString OtpAuthUri(const QString& account, const QByteArray& secret);

// RFC 6238 time-based code: six digits, 30-second steps, HMAC-SHA1.
QString TotpCode(const QByteArray& secret, qint64 unixSeconds);

// Whether the code matches the step of the time or one step either side.
bool TotpAccepts(const QByteArray& secret, const QString& code, qint64 unixSeconds);

// Constant-time comparison of two texts.
bool SameSecret(const QString& a, const QString& b);

} // namespace DevServer
