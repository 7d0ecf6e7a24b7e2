/*
 * Makes and checks the server's secrets: tokens, digit codes and time-based one-time codes. Tokens
 * and digits draw on RandomBytes. A one-time code is computed from the raw secret, whose Base32
 * text goes into the address for the authenticator app; TotpAccepts computes the codes anew and
 * compares them through SameSecret.
 */
#include "Secrets.h"

#include <QUrl>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdlib>

namespace DevServer {

QByteArray RandomBytes(int count)
{
    QByteArray bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        std::abort();
    return bytes;
}

QString NewToken(const QString& prefix)
{
    // 32 bytes give 43 characters after the prefix.
    return prefix + QString::fromLatin1(RandomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString RandomDigits(int count)
{
    QString digits;
    const QByteArray bytes = RandomBytes(count);
    for (char b : bytes)
        digits.append(QChar(u'0' + static_cast<unsigned char>(b) % 10)); // a slight bias is fine for test codes
    return digits;
}

QString Base32(const QByteArray& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QString out;
    quint32 buffer = 0;
    int bits = 0;
    for (char c : bytes) {
        // At most 4 bits are pending here, so 12 fit easily; older bits shift out at the top or
        // are masked off by the 31.
        buffer = (buffer << 8) | static_cast<unsigned char>(c);
        bits += 8;
        while (bits >= 5) {
            out.append(QLatin1Char(alphabet[(buffer >> (bits - 5)) & 31]));
            bits -= 5;
        }
    }
    // Left-over bits are filled with zeros on the right: the byte 0x66 gives "M" from 01100, then
    // "Y" from 110 widened to 11000.
    if (bits > 0)
        out.append(QLatin1Char(alphabet[(buffer << (5 - bits)) & 31]));
    return out;
}

QString OtpAuthUri(const QString& account, const QByteArray& secret)
{
    return QStringLiteral("otpauth://totp/Ostrel:") + QString::fromLatin1(QUrl::toPercentEncoding(account))
        + QStringLiteral("?secret=") + Base32(secret) + QStringLiteral("&issuer=Ostrel");
}

QString TotpCode(const QByteArray& secret, qint64 unixSeconds)
{
    quint64 counter = static_cast<quint64>(unixSeconds / 30);
    unsigned char message[8];
    // The counter is hashed as eight bytes, most significant first.
    for (int i = 7; i >= 0; --i) {
        message[i] = static_cast<unsigned char>(counter & 0xff);
        counter >>= 8;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), secret.constData(), static_cast<int>(secret.size()), message, sizeof message, digest, &length);
    // The offset is 0 to 15, so the four bytes read end at index 18 at most, inside SHA-1's 20.
    // The 0x7f mask drops the top bit.
    const int offset = digest[length - 1] & 0x0f;
    const quint32 binary = (static_cast<quint32>(digest[offset] & 0x7f) << 24) | (static_cast<quint32>(digest[offset + 1]) << 16)
        | (static_cast<quint32>(digest[offset + 2]) << 8) | static_cast<quint32>(digest[offset + 3]);
    // Leading zeros are kept: 1234 becomes "001234".
    return QStringLiteral("%1").arg(binary % 1000000, 6, 10, QLatin1Char('0'));
}

bool TotpAccepts(const QByteArray& secret, const QString& code, qint64 unixSeconds)
{
    bool match = false;
    // All three steps are compared even after a match, so the time taken does not show which one
    // fitted.
    for (int step = -1; step <= 1; ++step)
        match |= SameSecret(TotpCode(secret, unixSeconds + step * 30), code);
    return match;
}

bool SameSecret(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    // The sizes must agree first, since CRYPTO_memcmp reads the same count from both.
    return x.size() == y.size() && CRYPTO_memcmp(x.constData(), y.constData(), static_cast<size_t>(x.size())) == 0;
}

} // namespace DevServer
