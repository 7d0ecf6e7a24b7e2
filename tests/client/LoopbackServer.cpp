/*
 * Reads HTTP requests from local TCP connections, records them and writes back what the responder
 * returns. OnConnection ties each socket's signals to OnData, which gathers bytes per socket and
 * cuts complete requests out of them. All of it runs on Qt signals, so the owning thread must
 * process events.
 */
#include "LoopbackServer.h"

#include <QHostAddress>

namespace OstrelTest {

std::optional<QByteArray> ReceivedRequest::Header(QByteArrayView name) const
{
    // With repeated headers the first one sent wins.
    for (const auto& [key, value] : Headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

LoopbackServer::LoopbackServer(Responder responder)
    : m_responder(std::move(responder))
{
    // Port 0 lets the system pick a free port, which Port() then reports.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackServer::OnConnection);
}

QString LoopbackServer::BaseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(Port());
}

QByteArray LoopbackServer::Response(int status, const QByteArray& body, const QList<QByteArray>& headers,
                                    const QByteArray& contentType)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    for (const auto& header : headers)
        out += header + "\r\n";
    // Tells the client where the body ends, as the connection stays open after the answer.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    out += body;
    return out;
}

void LoopbackServer::OnConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Without this a later socket at the same address would start with stale bytes.
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackServer::OnData(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    // One read may bring part of a request or several at once, so the loop runs until no complete
    // one is left.
    for (;;) {
        qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        ReceivedRequest request;
        QList<QByteArray> lines = buffer.left(end).split('\n');
        QList<QByteArray> first = lines.takeFirst().trimmed().split(' ');
        request.Method = first.value(0);
        request.Target = first.value(1);
        qsizetype length = 0;
        for (const QByteArray& line : lines) {
            qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            QByteArray name = line.left(colon).trimmed(), value = line.mid(colon + 1).trimmed();
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
            request.Headers.append({ name, value });
        }
        // The body is still arriving. The buffer is untouched, so the headers are parsed again on
        // the next read.
        if (buffer.size() < end + 4 + length)
            return;
        request.Body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        m_requests.append(request);
        if (auto response = m_responder(request))
            socket->write(*response);
    }
}

} // namespace OstrelTest
