#pragma once

#include "State.h"

#include <QObject>
#include <QTimer>
#include <QWebSocket>

#include <memory>
#include <vector>

namespace DevServer {

// The technician hub in the SignalR JSON hub protocol over WebSockets:
// handshake, record-separated messages, keep-alive pings, server-to-console
// invocations and the console's "Ping" invocation.
class TechnicianHub : public QObject {
    Q_OBJECT

public:
    static constexpr char RecordSeparator = '\x1e';

    explicit TechnicianHub(int keepAliveMilliseconds, QObject* parent = nullptr);
    ~TechnicianHub() override;

    // The answer of a negotiate request; remembers the connection token so that
    // the WebSocket that follows can be matched to it.
    Json Negotiate(const QUuid& account, int negotiateVersion);

    // Whether a connection token came from a negotiate of this account.
    bool TakeConnectionToken(const QString& token, const QUuid& account);

    // Takes over an upgraded socket of an authenticated technician; a refused one
    // gets a handshake error and is closed.
    void Adopt(std::unique_ptr<QWebSocket> socket, const QUuid& account, bool refuse);

    // Closes a socket that did not authenticate.
    static void Reject(std::unique_ptr<QWebSocket> socket, const QString& reason);

    // Invokes a console method on every handshaken connection of the account;
    // returns how many connections it went to.
    int Send(const QUuid& account, const QString& target, const Json& arguments);

    // Closes the connections of one account, or all of them; returns how many.
    int Drop(const std::optional<QUuid>& account);

    Json Connections() const;

    static QByteArray Frame(const Json& message);

signals:
    void MessageReceived(const QUuid& account, const QString& message);

private:
    struct Connection {
        std::unique_ptr<QWebSocket> Socket;
        QUuid Account;
        QByteArray Buffer;
        bool Handshaken = false;
        bool Refused = false; // answers the handshake with an error
        std::unique_ptr<QTimer> KeepAlive;
    };

    void OnData(Connection* connection, const QByteArray& data);
    void OnRecord(Connection* connection, const QByteArray& record);
    void OnHandshake(Connection* connection, const QByteArray& record);
    void OnMessage(Connection* connection, const QByteArray& record);
    void Write(Connection* connection, const QByteArray& bytes);
    void Remove(Connection* connection);

    int m_keepAliveMilliseconds;
    std::vector<std::unique_ptr<Connection>> m_connections;
    struct Pending {
        QUuid Account;
        QString ConnectionId;
    };
    QHash<QString, Pending> m_pending;
};

} // namespace DevServer
