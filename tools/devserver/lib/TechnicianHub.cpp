/*
 * Plays the server side of SignalR's JSON hub protocol over WebSockets. Negotiate hands out a
 * token, TakeConnectionToken spends it, and Adopt takes over the socket; incoming bytes are then
 * cut into records, of which the first must be the handshake and the rest are messages. Send
 * pushes invocations to an account's connections once they have shaken hands. The connection list
 * owns the connections, while the signal handlers hold plain pointers into it, so a connection
 * must leave through Remove, which cuts its signals first.
 */
#include "TechnicianHub.h"

#include "Secrets.h"
#include "SocketLimits.h"

#include <QTimer>

namespace DevServer {

namespace {

// These numbers go over the wire as the protocol defines them, so they must not be renumbered.
enum MessageType { Invocation = 1, StreamItem = 2, Completion = 3, Ping = 6, Close = 7 };

} // namespace

TechnicianHub::TechnicianHub(int keepAliveMilliseconds, QObject* parent)
    : QObject(parent)
    , m_keepAliveMilliseconds(keepAliveMilliseconds)
{
}

TechnicianHub::~TechnicianHub()
{
    for (auto& connection : m_connections) {
        // The signals are cut first: abort reports a disconnect, which would call Remove and
        // change the list under this loop.
        connection->Socket->disconnect(this);
        connection->Socket->abort();
    }
}

QByteArray TechnicianHub::Frame(const Json& message)
{
    QByteArray bytes = QByteArray::fromStdString(message.dump());
    bytes.append(RecordSeparator);
    return bytes;
}

// From version 1 on, the client gets a public id and a separate token to connect with; version 0
// has only the id, which serves as both. A client asking for version 3 is answered with 1.
// Whatever the client must present later is the key in the pending table.
Json TechnicianHub::Negotiate(const QUuid& account, int negotiateVersion)
{
    const QString connectionId = NewToken();
    Json transports = Json::array();
    Json webSockets;
    webSockets["transport"] = "WebSockets";
    webSockets["transferFormats"] = Json::array({ "Text", "Binary" });
    transports.push_back(webSockets);
    Json answer;
    if (negotiateVersion >= 1) {
        const QString connectionToken = NewToken();
        m_pending.insert(connectionToken, Pending { account, connectionId });
        answer["negotiateVersion"] = 1;
        answer["connectionId"] = connectionId.toStdString();
        answer["connectionToken"] = connectionToken.toStdString();
    } else {
        m_pending.insert(connectionId, Pending { account, connectionId });
        answer["negotiateVersion"] = 0;
        answer["connectionId"] = connectionId.toStdString();
    }
    answer["availableTransports"] = transports;
    return answer;
}

// A token works once, and only for the account that negotiated it. A try by another account leaves
// it in place, so the rightful one can still use it.
bool TechnicianHub::TakeConnectionToken(const QString& token, const QUuid& account)
{
    const auto it = m_pending.find(token);
    if (it == m_pending.end() || it->Account != account)
        return false;
    m_pending.erase(it);
    return true;
}

// The socket has to outlive this call for the close and its reason to go out, so ownership is
// released and the socket deletes itself once disconnected.
void TechnicianHub::Reject(std::unique_ptr<QWebSocket> socket, const QString& reason)
{
    QWebSocket* raw = socket.release();
    QObject::connect(raw, &QWebSocket::disconnected, raw, &QObject::deleteLater);
    raw->close(QWebSocketProtocol::CloseCodePolicyViolated, reason);
}

// A connection to be refused is still adopted, and gets its error as the answer to its handshake.
// One over the limit is turned away at once.
void TechnicianHub::Adopt(std::unique_ptr<QWebSocket> socket, const QUuid& account, bool refuse)
{
    if (m_connections.size() >= SocketLimits::MaxConnections) {
        Reject(std::move(socket), QStringLiteral("Too many connections."));
        return;
    }
    SocketLimits::Apply(*socket);
    auto connection = std::make_unique<Connection>();
    connection->Socket = std::move(socket);
    connection->Account = account;
    // The handlers keep this pointer. It stays good when the list grows, as only the owning
    // pointer moves and not the connection.
    Connection* raw = connection.get();
    connection->Refused = refuse;
    QWebSocket* ws = raw->Socket.get();
    // Text and binary messages feed the same buffer, so a client may use either.
    connect(ws, &QWebSocket::textMessageReceived, this, [this, raw](const QString& text) { OnData(raw, text.toUtf8()); });
    connect(ws, &QWebSocket::binaryMessageReceived, this, [this, raw](const QByteArray& bytes) { OnData(raw, bytes); });
    connect(ws, &QWebSocket::disconnected, this, [this, raw] { Remove(raw); });
    m_connections.push_back(std::move(connection));
}

// Records and socket messages need not line up. If A, B and half of C arrive together, A and B are
// handled now and the half waits in the buffer for the rest.
void TechnicianHub::OnData(Connection* connection, const QByteArray& data)
{
    connection->Buffer.append(data);
    qsizetype end;
    while ((end = connection->Buffer.indexOf(RecordSeparator)) >= 0) {
        const QByteArray record = connection->Buffer.left(end);
        // Taken out of the buffer before it is handled, because handling it may free the
        // connection and the buffer with it.
        connection->Buffer.remove(0, end + 1);
        OnRecord(connection, record);
        // The record may have closed the connection.
        bool alive = false;
        // Only addresses are compared here; the pointer may already be dangling and must not be
        // followed until it is found in the list.
        for (const auto& c : m_connections)
            alive |= c.get() == connection;
        if (!alive)
            return;
    }
    // A record may span messages, but not grow past one message's worth.
    if (connection->Buffer.size() > SocketLimits::MaxMessageBytes) {
        connection->Buffer.clear();
        connection->Socket->close(QWebSocketProtocol::CloseCodeTooMuchData, QStringLiteral("The record is too large."));
    }
}

void TechnicianHub::OnRecord(Connection* connection, const QByteArray& record)
{
    emit MessageReceived(connection->Account, QString::fromUtf8(record));
    if (!connection->Handshaken)
        OnHandshake(connection, record);
    else
        OnMessage(connection, record);
}

void TechnicianHub::OnHandshake(Connection* connection, const QByteArray& record)
{
    const Json request = Json::parse(record.toStdString(), nullptr, false);
    Json answer = Json::object();
    // Tested first, so a refused connection gets this error whatever it sent. An answer without an
    // error member, the empty object, means success.
    if (connection->Refused) {
        answer["error"] = "The server refused the connection.";
    } else if (!request.is_object() || !request.contains("protocol") || !request["protocol"].is_string()) {
        answer["error"] = "The handshake request is not valid.";
    } else if (request["protocol"] != "json") {
        answer["error"] = "The protocol '" + request["protocol"].get<std::string>() + "' is not supported.";
    } else if (!request.contains("version") || !request["version"].is_number_integer() || request["version"].get<int>() != 1) {
        answer["error"] = "The server does not support version " + (request.contains("version") ? request["version"].dump() : std::string()) + " of the 'json' protocol.";
    }
    // Sent before a possible close, so the client learns the reason.
    Write(connection, Frame(answer));
    if (answer.contains("error")) {
        connection->Socket->close();
        return;
    }
    // Set after the answer has gone out. Send skips connections without this mark, so no
    // invocation can overtake the handshake answer.
    connection->Handshaken = true;
    connection->KeepAlive = std::make_unique<QTimer>();
    connection->KeepAlive->setInterval(m_keepAliveMilliseconds);
    // The timer belongs to the connection and goes away with it, so the captured pointer does not
    // outlive its target.
    connect(connection->KeepAlive.get(), &QTimer::timeout, this, [this, connection] {
        Json ping;
        ping["type"] = Ping;
        Write(connection, Frame(ping));
    });
    connection->KeepAlive->start();
}

void TechnicianHub::OnMessage(Connection* connection, const QByteArray& record)
{
    const Json message = Json::parse(record.toStdString(), nullptr, false);
    if (!message.is_object() || !message.contains("type") || !message["type"].is_number_integer()) {
        Json close;
        // The protocol's own close message goes ahead of the socket's close, to give the error and
        // tell the client not to reconnect.
        close["type"] = Close;
        close["error"] = "Connection closed with an error. InvalidDataException: The message is not valid.";
        close["allowReconnect"] = false;
        Write(connection, Frame(close));
        connection->Socket->close();
        return;
    }
    const int type = message["type"].get<int>();
    if (type == Close) {
        connection->Socket->close();
        return;
    }
    if (type != Invocation)
        return; // pings and anything else need no answer
    const std::string target = message.contains("target") && message["target"].is_string() ? message["target"].get<std::string>() : std::string();
    // An invocation without an id expects no completion, so it is dropped even if its target is
    // unknown.
    const bool blocking = message.contains("invocationId") && message["invocationId"].is_string();
    if (!blocking)
        return;
    Json completion;
    completion["type"] = Completion;
    completion["invocationId"] = message["invocationId"];
    // Ping is the one method answered with a result, a null one; any other name gets an error that
    // quotes it.
    if (target == "Ping")
        completion["result"] = nullptr;
    else
        completion["error"] = "Failed to invoke '" + target + "' due to an error on the server. HubException: Method does not exist.";
    Write(connection, Frame(completion));
}

void TechnicianHub::Write(Connection* connection, const QByteArray& bytes)
{
    connection->Socket->sendTextMessage(QString::fromUtf8(bytes));
}

// Gives the number of connections written to: 2 for an account with two consoles past their
// handshake, 0 for one with none. Arguments that are not an array are replaced by an empty one, so
// a single argument must be wrapped by the caller.
int TechnicianHub::Send(const QUuid& account, const QString& target, const Json& arguments)
{
    Json invocation;
    invocation["type"] = Invocation;
    invocation["target"] = target.toStdString();
    invocation["arguments"] = arguments.is_array() ? arguments : Json::array();
    const QByteArray frame = Frame(invocation);
    int sent = 0;
    for (const auto& connection : m_connections) {
        if (connection->Account == account && connection->Handshaken) {
            Write(connection.get(), frame);
            ++sent;
        }
    }
    return sent;
}

int TechnicianHub::Drop(const std::optional<QUuid>& account)
{
    // Collected first, because an abort can lead to Remove, which erases from the list that would
    // otherwise be walked here. Without an account, all connections are dropped.
    QList<QWebSocket*> sockets;
    for (const auto& connection : m_connections)
        if (!account || connection->Account == *account)
            sockets.append(connection->Socket.get());
    for (QWebSocket* socket : sockets)
        socket->abort(); // a drop, not a clean close: the console must see a lost connection
    return static_cast<int>(sockets.size());
}

// Connections still waiting for their handshake are listed too, marked as such.
Json TechnicianHub::Connections() const
{
    Json list = Json::array();
    for (const auto& connection : m_connections) {
        Json item;
        item["account"] = Id(connection->Account).toStdString();
        item["handshaken"] = connection->Handshaken;
        list.push_back(item);
    }
    return list;
}

// Runs inside the socket's own disconnected signal, so the socket is released for later deletion
// and not destroyed on the spot. The rest of the connection is freed on return. A pointer no
// longer in the list is ignored.
void TechnicianHub::Remove(Connection* connection)
{
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (it->get() == connection) {
            std::unique_ptr<Connection> owned = std::move(*it);
            m_connections.erase(it);
            // No later signal of this socket may reach a handler that holds the pointer about to
            // be freed.
            owned->Socket->disconnect(this);
            if (owned->KeepAlive)
                owned->KeepAlive->stop();
            owned->Socket.release()->deleteLater();
            return;
        }
    }
}

} // namespace DevServer
