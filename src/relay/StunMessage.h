#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace Ostrel::Relay {

namespace Stun {
constexpr std::uint32_t MagicCookie = 0x2112A442;
constexpr std::uint16_t BindingRequest = 0x0001;
constexpr std::uint16_t BindingSuccess = 0x0101;
constexpr std::uint16_t AllocateRequest = 0x0003;
constexpr std::uint16_t AllocateSuccess = 0x0103;
constexpr std::uint16_t AllocateError = 0x0113;
constexpr std::uint16_t RefreshRequest = 0x0004;

constexpr std::uint16_t Username = 0x0006;
constexpr std::uint16_t MessageIntegrity = 0x0008;
constexpr std::uint16_t ErrorCode = 0x0009;
constexpr std::uint16_t Lifetime = 0x000D;
constexpr std::uint16_t Realm = 0x0014;
constexpr std::uint16_t Nonce = 0x0015;
constexpr std::uint16_t XorRelayedAddress = 0x0016;
constexpr std::uint16_t RequestedTransport = 0x0019;
constexpr std::uint16_t XorMappedAddress = 0x0020;
} // namespace Stun

// A STUN message (RFC 5389): header, transaction id and ordered attributes.
class StunMessage {
public:
    struct Attribute {
        std::uint16_t Type = 0;
        QByteArray Value;
        friend bool operator==(const Attribute&, const Attribute&) = default;
    };

    // A fresh transaction id from the secure generator.
    explicit StunMessage(std::uint16_t type);
    StunMessage(std::uint16_t type, QByteArray transactionId);

    std::uint16_t Type = 0;
    QByteArray TransactionId; // 12 bytes
    QList<Attribute> Attributes;

    void Add(std::uint16_t type, QByteArray value);
    // The first attribute of that type.
    std::optional<QByteArray> Find(std::uint16_t type) const;

    // With a key, MESSAGE-INTEGRITY (HMAC-SHA1) goes last.
    QByteArray Encode(const std::optional<QByteArray>& key = std::nullopt) const;
    static std::optional<StunMessage> Decode(QByteArrayView datagram);

    // (class × 100 + number), or none without a 4-byte ERROR-CODE or with a
    // class outside 3..6 or a number above 99 (which Decode refuses).
    std::optional<int> ErrorCode() const;
    // The XOR-coded endpoint of that attribute.
    std::optional<std::pair<QHostAddress, std::uint16_t>> XorEndpoint(std::uint16_t type) const;

    // True when the datagram carries a MESSAGE-INTEGRITY that the key produced.
    static bool HasValidIntegrity(QByteArrayView datagram, QByteArrayView key);

    friend bool operator==(const StunMessage&, const StunMessage&) = default;
};

// "a.b.c.d:port", or "[v6]:port".
QString EndpointText(const QHostAddress& address, std::uint16_t port);

// HMAC-SHA1 and MD5 through OpenSSL's EVP interface.
QByteArray HmacSha1(QByteArrayView key, QByteArrayView data);
QByteArray Md5(QByteArrayView data);

} // namespace Ostrel::Relay
