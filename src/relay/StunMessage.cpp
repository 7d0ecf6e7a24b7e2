/*
 * Builds, parses and authenticates STUN messages as raw bytes. Encode writes the header and the
 * attributes in list order, then fills in the length and, when given a key, signs the result.
 * Decode walks the same layout back into a message, whose typed readers ErrorCode and XorEndpoint
 * look attributes up through Find. HasValidIntegrity takes the received bytes instead of a decoded
 * message, because the HMAC depends on the exact bytes and on a rewritten length field. OpenSSL
 * failures throw, while malformed input from the network yields an empty result or false.
 */
#include "StunMessage.h"

#include "common/Errors.h"

#include <QtEndian>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>

namespace Ostrel::Relay {

namespace {

constexpr int HeaderSize = 20;
constexpr int IntegritySize = 20;

void AppendU16(QByteArray& out, std::uint16_t value)
{
    out.append(static_cast<char>(value >> 8));
    out.append(static_cast<char>(value & 0xFF));
}

void AppendU32(QByteArray& out, std::uint32_t value)
{
    AppendU16(out, static_cast<std::uint16_t>(value >> 16));
    AppendU16(out, static_cast<std::uint16_t>(value & 0xFFFF));
}

std::uint16_t U16(const char* data)
{
    return qFromBigEndian<std::uint16_t>(data);
}

// Overwrites bytes 2 and 3 in place, so the header must already be there. The length counts only
// what follows the 20 header bytes.
void SetLength(QByteArray& message, int length)
{
    message[2] = static_cast<char>((length >> 8) & 0xFF);
    message[3] = static_cast<char>(length & 0xFF);
}

QByteArray Header(std::uint16_t type, const QByteArray& transactionId)
{
    QByteArray out;
    AppendU16(out, type);
    // Placeholder for the length, which is known only once the attributes are appended.
    AppendU16(out, 0);
    AppendU32(out, Stun::MagicCookie);
    out.append(transactionId);
    return out;
}

// The length field holds the unpadded size, while the value is filled with zeros to a multiple of
// 4. A 5-byte value takes 4 + 5 + 3 = 12 bytes but is announced as 5. Padding by the total size
// works because the 20-byte header and each earlier attribute end on such a boundary, which needs
// a 12-byte transaction id.
void AppendAttribute(QByteArray& out, std::uint16_t type, QByteArrayView value)
{
    AppendU16(out, type);
    AppendU16(out, static_cast<std::uint16_t>(value.size()));
    out.append(value.data(), value.size());
    while (out.size() % 4 != 0)
        out.append('\0');
}

QByteArray Digest(const char* name, QByteArrayView data)
{
    std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, name, nullptr), &EVP_MD_free);
    std::array<unsigned char, EVP_MAX_MD_SIZE> out {};
    unsigned int size = 0;
    if (!md || EVP_Digest(data.data(), static_cast<size_t>(data.size()), out.data(), &size, md.get(), nullptr) != 1)
        throw InvalidOperation(QStringLiteral("Le condensé %1 a échoué.").arg(QLatin1String(name)));
    return QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(size));
}

// An ERROR-CODE value's code. A value too short for one holds none;
// RFC 5389 keeps the class to 3..6 and the number to 0..99, and anything
// else makes the attribute, and so the message, malformed.
struct CodeRead {
    bool Malformed = false;
    std::optional<int> Code;
};

CodeRead ReadErrorCode(QByteArrayView value)
{
    if (value.size() < 4)
        return {};
    // The class is the low three bits of the third byte; the bits above it are ignored. Bytes 0,
    // 0, 4, 1 give 4 * 100 + 1 = 401.
    const int errorClass = static_cast<unsigned char>(value[2]) & 7;
    const int number = static_cast<unsigned char>(value[3]);
    if (errorClass < 3 || errorClass > 6 || number > 99)
        return { true, std::nullopt };
    return { false, errorClass * 100 + number };
}

} // namespace

QByteArray HmacSha1(QByteArrayView key, QByteArrayView data)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> out {};
    size_t size = 0;
    // EVP_Q_mac returns null on failure; on success size is 20, which is IntegritySize.
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, key.data(), static_cast<size_t>(key.size()),
            reinterpret_cast<const unsigned char*>(data.data()), static_cast<size_t>(data.size()), out.data(), out.size(), &size))
        throw InvalidOperation(QStringLiteral("HMAC-SHA1 a échoué."));
    return QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(size));
}

QByteArray Md5(QByteArrayView data)
{
    return Digest("MD5", data);
}

StunMessage::StunMessage(std::uint16_t type)
    : Type(type)
    , TransactionId(12, '\0')
{
    if (RAND_bytes(reinterpret_cast<unsigned char*>(TransactionId.data()), 12) != 1)
        throw InvalidOperation(QStringLiteral("Le générateur aléatoire a échoué."));
}

StunMessage::StunMessage(std::uint16_t type, QByteArray transactionId)
    : Type(type)
    , TransactionId(std::move(transactionId))
{
}

void StunMessage::Add(std::uint16_t type, QByteArray value)
{
    Attributes.append(Attribute { type, std::move(value) });
}

std::optional<QByteArray> StunMessage::Find(std::uint16_t type) const
{
    for (const auto& attribute : Attributes) {
        if (attribute.Type == type)
            return attribute.Value;
    }
    return std::nullopt;
}

QByteArray StunMessage::Encode(const std::optional<QByteArray>& key) const
{
    QByteArray out = Header(Type, TransactionId);
    for (const auto& attribute : Attributes)
        AppendAttribute(out, attribute.Type, attribute.Value);
    // One 4-byte attribute makes out 28 bytes and this 8. Without a key the length is 8; with one
    // it is 8 + 4 + 20 = 32.
    const int attributeBytes = static_cast<int>(out.size()) - HeaderSize;
    if (!key) {
        SetLength(out, attributeBytes);
        return out;
    }
    // RFC 5389 15.4: the length already counts the integrity attribute.
    SetLength(out, attributeBytes + 4 + IntegritySize);
    // The HMAC is computed before the append changes out, so it covers the header and the
    // attributes but not the integrity attribute itself.
    AppendAttribute(out, Stun::MessageIntegrity, HmacSha1(*key, out));
    return out;
}

std::optional<StunMessage> StunMessage::Decode(QByteArrayView datagram)
{
    if (datagram.size() < HeaderSize)
        return std::nullopt;
    const char* data = datagram.data();
    if (qFromBigEndian<std::uint32_t>(data + 4) != Stun::MagicCookie)
        return std::nullopt;
    const int length = U16(data + 2);
    // Bytes after the declared length are tolerated; a datagram shorter than it is refused.
    if (HeaderSize + length > datagram.size())
        return std::nullopt;
    StunMessage message(U16(data), QByteArray(data + 8, 12));
    const int end = HeaderSize + length;
    int offset = HeaderSize;
    // Each turn moves on by at least the 4-byte attribute header, so the loop ends even on
    // zero-length values. Fewer than 4 bytes left over are ignored.
    while (offset + 4 <= end) {
        const std::uint16_t type = U16(data + offset);
        const int size = U16(data + offset + 2);
        const int valueStart = offset + 4;
        if (valueStart + size > datagram.size())
            return std::nullopt;
        if (type == Stun::ErrorCode && ReadErrorCode(QByteArrayView(data + valueStart, size)).Malformed)
            return std::nullopt;
        // The value is copied, so the message does not depend on the datagram's buffer.
        message.Add(type, QByteArray(data + valueStart, size));
        // Skips the padding too: a size of 5 advances 8 bytes past the value's start.
        offset = valueStart + ((size + 3) / 4) * 4;
    }
    return message;
}

std::optional<int> StunMessage::ErrorCode() const
{
    const auto value = Find(Stun::ErrorCode);
    if (!value)
        return std::nullopt;
    // An absent attribute, a short value and an out-of-range code all come back as none.
    return ReadErrorCode(*value).Code;
}

std::optional<std::pair<QHostAddress, std::uint16_t>> StunMessage::XorEndpoint(std::uint16_t type) const
{
    const auto value = Find(type);
    if (!value || value->size() < 8)
        return std::nullopt;
    const int family = static_cast<unsigned char>(value->at(1));
    const int addressBytes = family == 1 ? 4 : family == 2 ? 16 : 0;
    if (addressBytes == 0 || value->size() < 4 + addressBytes)
        return std::nullopt;
    // The port is masked with the upper half of the magic cookie: 0x2C84 on the wire becomes
    // 0x0D96, port 3478.
    const auto port = static_cast<std::uint16_t>(U16(value->constData() + 2) ^ 0x2112);
    QByteArray mask;
    AppendU32(mask, Stun::MagicCookie);
    mask.append(TransactionId.left(12));
    // Keeps the mask at 16 bytes even if the transaction id given to the constructor was shorter.
    // An IPv4 address uses only the first four, the cookie.
    mask.resize(16, '\0');
    std::array<quint8, 16> address {};
    for (int i = 0; i < addressBytes; ++i)
        address[i] = static_cast<quint8>(value->at(4 + i) ^ mask.at(i));
    // The integer constructor wants host byte order; the IPv6 one below takes the 16 bytes in
    // network order.
    if (family == 1)
        return std::pair { QHostAddress(qFromBigEndian<quint32>(address.data())), port };
    return std::pair { QHostAddress(address.data()), port };
}

bool StunMessage::HasValidIntegrity(QByteArrayView datagram, QByteArrayView key)
{
    if (datagram.size() < HeaderSize || qFromBigEndian<std::uint32_t>(datagram.data() + 4) != Stun::MagicCookie)
        return false;
    const char* data = datagram.data();
    const int end = std::min<int>(HeaderSize + U16(data + 2), static_cast<int>(datagram.size()));
    int offset = HeaderSize;
    while (offset + 4 <= end) {
        const std::uint16_t type = U16(data + offset);
        const int size = U16(data + offset + 2);
        if (type == Stun::MessageIntegrity) {
            if (size != IntegritySize || offset + 4 + size > end)
                return false;
            // Covered: everything before the attribute, with the length ending at its end.
            QByteArray covered(data, offset);
            // An attribute at offset 28 gives 28 + 4 + 20 - 20 = 32, the length Encode had set
            // when it signed. Attributes after this one therefore do not affect the result.
            SetLength(covered, offset + 4 + IntegritySize - HeaderSize);
            const QByteArray expected = HmacSha1(key, covered);
            // Compares in constant time, so the duration does not reveal how many bytes matched.
            return CRYPTO_memcmp(expected.constData(), data + offset + 4, IntegritySize) == 0;
        }
        offset += 4 + ((size + 3) / 4) * 4;
    }
    return false;
}

QString EndpointText(const QHostAddress& address, std::uint16_t port)
{
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("[") + address.toString() + QStringLiteral("]:") + QString::number(port);
    return address.toString() + QStringLiteral(":") + QString::number(port);
}

} // namespace Ostrel::Relay
