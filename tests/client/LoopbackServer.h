#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <optional>

namespace OstrelTest {

struct ReceivedRequest {
    QByteArray Method;
    QByteArray Target;
    QList<QPair<QByteArray, QByteArray>> Headers; // in the order sent
    QByteArray Body;
    std::optional<QByteArray> Header(QByteArrayView name) const;
};

// A scripted HTTP/1.1 server on 127.0.0.1 for client tests. The responder
// returns the raw response bytes, or nothing to leave the request unanswered.
class LoopbackServer : public QObject {
public:
    using Responder = std::function<std::optional<QByteArray>(const ReceivedRequest&)>;
    explicit LoopbackServer(Responder responder);

    QString BaseUrl() const;
    quint16 Port() const { return m_server.serverPort(); }
    const QList<ReceivedRequest>& Requests() const { return m_requests; }

    static QByteArray Response(int status, const QByteArray& body = {}, const QList<QByteArray>& headers = {},
                               const QByteArray& contentType = "application/json");

private:
    void OnConnection();
    void OnData(QTcpSocket* socket);

    QTcpServer m_server;
    Responder m_responder;
    QList<ReceivedRequest> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

} // namespace OstrelTest
