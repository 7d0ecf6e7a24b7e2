#pragma once

#include "client/Http/HttpHandler.h"
#include "client/Hub/HubProtocol.h"
#include "common/CancellationToken.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace Ostrel {
namespace Detail {
class Completion;
}
} // namespace Ostrel

namespace Ostrel::Client::Hub {

using Json = nlohmann::json;

// The server refused something: the negotiation, the handshake, an invocation,
// or it closed the connection with an error.
class HubException : public std::runtime_error {
public:
    explicit HubException(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

enum class HubConnectionState { Disconnected, Connecting, Connected, Reconnecting };

struct RetryContext {
    int PreviousRetryCount = 0;
    std::chrono::milliseconds ElapsedTime { 0 };
    QString RetryReason;
};

// The access token for the next connection attempt; none connects without one.
using AccessTokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;
// The handler that carries the negotiation of one connection attempt.
using HandlerFactory = std::function<std::shared_ptr<Http::IHttpHandler>()>;
// The wait before the next reconnect attempt; none gives up.
using RetryPolicy = std::function<std::optional<std::chrono::milliseconds>(const RetryContext&)>;
// Waits the given time; throws OperationCanceled when the token is cancelled first.
using DelayFunction = std::function<QCoro::Task<void>(std::chrono::milliseconds, CancellationToken)>;

struct HubConnectionOptions {
    // The hub's address; http(s), plain http only towards a loopback host.
    QUrl Url;
    // Sent on the negotiation and on the WebSocket upgrade.
    Http::HeaderList Headers;
    AccessTokenProvider AccessToken;
    HandlerFactory Handler;
    // Absent: a lost connection is closed, not reconnected.
    RetryPolicy Reconnect;
    // Absent: real time.
    DelayFunction Delay;
    std::chrono::milliseconds KeepAliveInterval { 15000 };
    std::chrono::milliseconds ServerTimeout { 30000 };
    std::chrono::milliseconds HandshakeTimeout { 15000 };
};

// A client of the JSON hub protocol over one WebSocket: negotiation, the
// handshake, record-separated messages, invocations and their completions,
// keep-alive pings, the server time-out, close messages and automatic
// reconnection. Lives on the thread that created it; handlers and signals run
// there, server invocations one at a time in arrival order.
class HubConnection : public QObject {
    Q_OBJECT

public:
    static constexpr char RecordSeparator = RecordSplitter::Separator;
    static constexpr int MaxRedirects = 100;
    // Largest message, and largest record text buffered before its separator.
    static constexpr qsizetype MaxMessageBytes = 1024 * 1024;

    explicit HubConnection(HubConnectionOptions options, QObject* parent = nullptr);
    ~HubConnection() override;

    HubConnectionState State() const { return m_state; }

    // A failure as a trace line may show it: no address, no token.
    static QString Describe(const std::exception& error);

    // Runs for each invocation of the target by the server, with its arguments
    // (an array). An exception it throws is traced; the connection goes on.
    void On(const QString& target, std::function<void(const Json& arguments)> handler);

    // Throws InvalidOperation unless disconnected; HubException, HttpRequestError
    // or OperationCanceled when the attempt fails (the state is then disconnected).
    QCoro::Task<void> StartAsync(CancellationToken token = {});
    // The completion's result; HubException when the server answers with an error
    // or the connection ends first.
    QCoro::Task<Json> InvokeAsync(const QString& target, Json arguments = Json::array(), CancellationToken token = {});
    // Closes the connection and ends a reconnection; Closed follows when the
    // connection was not already disconnected.
    QCoro::Task<void> StopAsync();
    QCoro::Task<void> DisposeAsync();

signals:
    void Reconnecting(const QString& error);
    void Reconnected();
    void Closed(const QString& error);

private:
    struct Pending;

    QCoro::Task<void> ConnectAsync(CancellationToken token);
    QCoro::Task<QUrl> NegotiateAsync(std::optional<QString>& accessToken, CancellationToken token);
    QCoro::Task<void> OpenSocketAsync(const QUrl& url, const std::optional<QString>& accessToken, CancellationToken token);
    QCoro::Task<void> ReconnectAsync(QString reason);
    QCoro::Task<void> WaitAsync(Detail::Completion& completion, CancellationToken token);

    void OnText(const QString& text);
    void OnRecord(QByteArrayView record);
    void OnDisconnected();
    void Send(const Json& message);
    void DropSocket();
    void FailPending(const QString& error);
    QCoro::Task<void> Delay(std::chrono::milliseconds delay, CancellationToken token);

    HubConnectionOptions m_options;
    HubConnectionState m_state = HubConnectionState::Disconnected;
    std::map<QString, std::function<void(const Json&)>> m_handlers;
    std::unique_ptr<QWebSocket> m_socket;
    RecordSplitter m_records { MaxMessageBytes };
    std::shared_ptr<Pending> m_handshake;
    std::map<QString, std::shared_ptr<Pending>> m_invocations;
    qint64 m_nextInvocationId = 0;
    QTimer m_keepAlive;
    QTimer m_serverTimeout;
    // What ended the connection, and whether the server allows a reconnect.
    QString m_closeError;
    bool m_allowReconnect = true;
    std::unique_ptr<CancellationTokenSource> m_stop;
    std::shared_ptr<Detail::Completion> m_reconnectDone;
    bool m_disposed = false;
};

} // namespace Ostrel::Client::Hub
