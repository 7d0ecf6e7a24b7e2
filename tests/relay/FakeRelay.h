/*
 * Plays the server's side of a STUN or TURN exchange inside a test and builds the attribute values
 * its replies carry. Each datagram that arrives is recorded raw, then decoded and handed to the
 * responder, whose replies go back to the sender in list order. This happens in readyRead, so the
 * test's thread has to run its event loop for a reply to leave.
 */
#pragma once

#include "relay/StunMessage.h"

#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QObject>
#include <QUdpSocket>

#include <functional>

namespace OstrelTest {

// A scripted STUN/TURN server on 127.0.0.1: answers each request with the
// datagrams the test's function returns.
class FakeRelay : public QObject {
public:
    using Responder = std::function<QList<QByteArray>(const Ostrel::Relay::StunMessage& request, int index)>;

    explicit FakeRelay(Responder responder)
        : m_responder(std::move(responder))
    {
        // Port 0 lets the system pick a free port, which Port() reads back.
        m_socket.bind(QHostAddress::LocalHost, 0);
        connect(&m_socket, &QUdpSocket::readyRead, this, [this] {
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = m_socket.receiveDatagram();
                // Recorded before decoding, so requests also holds datagrams that get no reply,
                // and index counts them too.
                requests.append(datagram.data());
                const auto request = Ostrel::Relay::StunMessage::Decode(datagram.data());
                if (!request)
                    continue;
                lastSender = datagram.senderAddress();
                lastSenderPort = static_cast<quint16>(datagram.senderPort());
                for (const auto& reply : m_responder(*request, static_cast<int>(requests.size()) - 1))
                    m_socket.writeDatagram(reply, datagram.senderAddress(), datagram.senderPort());
            }
        });
    }

    quint16 Port() const { return m_socket.localPort(); }
    // The credentials must bring their own trailing @, as in "u:p@".
    QString Url(const QString& scheme, const QString& credentials = {}) const
    {
        return scheme + QStringLiteral(":") + credentials + QStringLiteral("127.0.0.1:") + QString::number(Port());
    }

    QList<QByteArray> requests;
    QHostAddress lastSender;
    quint16 lastSenderPort = 0;

private:
    QUdpSocket m_socket;
    Responder m_responder;
};

// The XOR-coded value of an address attribute for that transaction.
inline QByteArray XorAddress(const QHostAddress& address, quint16 port, const QByteArray& transactionId)
{
    // The cookie and the 12-byte transaction ID make 16 mask bytes: IPv6 uses them all, IPv4 just
    // the cookie.
    QByteArray mask = QByteArray::fromHex("2112a442") + transactionId;
    QByteArray value;
    const bool v4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    value.append('\0');
    value.append(v4 ? '\x01' : '\x02');
    // The port is masked with the cookie's upper half: 32853 is 0x8055 and becomes 0xA147.
    const quint16 x = port ^ 0x2112;
    value.append(static_cast<char>(x >> 8));
    value.append(static_cast<char>(x & 0xFF));
    QByteArray bytes;
    if (v4) {
        const quint32 a = address.toIPv4Address();
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(static_cast<char>((a >> shift) & 0xFF));
    } else {
        const Q_IPV6ADDR a = address.toIPv6Address();
        bytes = QByteArray(reinterpret_cast<const char*>(a.c), 16);
    }
    for (int i = 0; i < bytes.size(); ++i)
        value.append(static_cast<char>(bytes[i] ^ mask[i]));
    return value;
}

inline QByteArray ErrorCodeValue(int code)
{
    QByteArray value(4, '\0');
    // 401 is written as 4 and 1, 438 as 4 and 38.
    value[2] = static_cast<char>(code / 100);
    value[3] = static_cast<char>(code % 100);
    return value + "Reason";
}

} // namespace OstrelTest
