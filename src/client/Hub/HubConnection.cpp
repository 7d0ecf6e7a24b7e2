/*
 * Runs one hub connection as a state machine whose longer work is done in coroutines. StartAsync
 * and ReconnectAsync both go through ConnectAsync, which negotiates over HTTP, opens the WebSocket
 * and finishes the handshake; only then do they set the state to Connected. Incoming text passes
 * from OnText through the record splitter to OnRecord, which completes a waiting Pending or runs a
 * handler. A socket that ends reports to OnDisconnected, which reads m_closeError, so the reason
 * must be set before the socket is closed. DropSocket takes a socket down without that report and
 * fails everything still waiting.
 */
#include "client/Hub/HubConnection.h"

#include "client/Http/PrimaryHandler.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "common/Trace.h"
#include "contracts/Json/JsonRead.h"

#include <QCoroSignal>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace Ostrel::Client::Hub {

namespace {

// Plain enum values go into JSON as numbers, so a ping is written as {"type":6}.
enum MessageType { Invocation = HubMessage::Invocation, Ping = HubMessage::Ping, Close = HubMessage::Close };

// What a hostile text parses to: the value, or a discarded one (never a deep one).
Json ParseLimited(QByteArrayView text)
{
    auto value = Contracts::Json::Parse(text);
    return value ? std::move(*value) : Json(Json::value_t::discarded);
}

QString Text(const Json& json, const char* name)
{
    // find returns end() on anything but an object, so a JSON string or array gives an empty text
    // and does not throw.
    const auto it = json.find(name);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QByteArray Frame(const Json& message)
{
    QByteArray bytes = QByteArray::fromStdString(message.dump());
    bytes.append(HubConnection::RecordSeparator);
    return bytes;
}

QUrl WithPath(QUrl url, const QString& suffix)
{
    // One trailing slash is cut before the suffix is added, so /hub and /hub/ both become
    // /hub/negotiate. The query is kept.
    QString path = url.path();
    if (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + suffix);
    return url;
}

} // namespace

QString HubConnection::Describe(const std::exception& error)
{
    // The network layer's own texts may name the address.
    if (dynamic_cast<const Http::HttpRequestError*>(&error))
        return QStringLiteral("The server could not be reached.");
    return QString::fromUtf8(error.what());
}

// One answer a coroutine waits for, the handshake's or an invocation's. Error or Result is filled
// before Done is completed, because the waiter reads them on waking. The shared_ptr lets the
// waiter keep it after it has left m_handshake or m_invocations.
struct HubConnection::Pending {
    Detail::Completion Done;
    std::optional<Json> Result;
    QString Error;
};

HubConnection::HubConnection(HubConnectionOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    m_keepAlive.setSingleShot(false);
    m_keepAlive.setInterval(m_options.KeepAliveInterval);
    connect(&m_keepAlive, &QTimer::timeout, this, [this] { Send(Json { { "type", Ping } }); });
    m_serverTimeout.setSingleShot(true);
    m_serverTimeout.setInterval(m_options.ServerTimeout);
    connect(&m_serverTimeout, &QTimer::timeout, this, [this] {
        // Set before abort(), as OnDisconnected takes the reason from here when the socket reports
        // its end.
        m_closeError = QStringLiteral("Server timeout elapsed without receiving a message from the server.");
        if (m_socket)
            m_socket->abort();
    });
}

HubConnection::~HubConnection()
{
    if (m_stop)
        m_stop->Cancel();
    if (m_socket) {
        // Cutting the signals first keeps abort() from calling OnDisconnected, which could raise
        // Closed or start a reconnection on an object being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
    }
    FailPending(QStringLiteral("The connection was disposed."));
}

void HubConnection::On(const QString& target, std::function<void(const Json&)> handler)
{
    m_handlers[target] = std::move(handler);
}

QCoro::Task<void> HubConnection::Delay(std::chrono::milliseconds delay, CancellationToken token)
{
    if (m_options.Delay)
        co_await m_options.Delay(delay, token);
    else
        co_await DelayAsync(delay, token);
}

// Cancelling the token completes the same object as the awaited event, so both look alike on
// waking and the token is asked at the end. If both happened during the wait, the cancellation
// wins. A completion already done on entry returns without a look at the token.
QCoro::Task<void> HubConnection::WaitAsync(Detail::Completion& completion, CancellationToken token)
{
    if (completion.IsDone())
        co_return;
    auto registration = token.Register([&completion] { completion.PostComplete(); });
    // Asked again because a signal emitted before the wait begins is not seen, and the coroutine
    // would sleep on.
    if (!completion.IsDone())
        co_await qCoro(&completion, &Detail::Completion::completed);
    // The callback refers to the caller's completion, so it is removed before control returns and
    // that object can end.
    registration.Dispose();
    token.ThrowIfCancellationRequested();
}

QCoro::Task<void> HubConnection::StartAsync(CancellationToken token)
{
    if (m_disposed)
        throw InvalidOperation(QStringLiteral("The connection is disposed."));
    if (m_state != HubConnectionState::Disconnected)
        throw InvalidOperation(QStringLiteral("The connection is not disconnected."));
    m_state = HubConnectionState::Connecting;
    // Linked to the caller's token, so that either the caller or StopAsync can end the attempt
    // through m_stop.
    m_stop = std::make_unique<CancellationTokenSource>(std::initializer_list<CancellationToken> { token });
    std::exception_ptr failure;
    try {
        co_await ConnectAsync(m_stop->Token());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Cleaned up before the error is thrown on, so a caller that catches it finds the state
        // Disconnected and can start again.
        DropSocket();
        m_state = HubConnectionState::Disconnected;
        std::rethrow_exception(failure);
    }
    m_state = HubConnectionState::Connected;
}

QCoro::Task<void> HubConnection::ConnectAsync(CancellationToken token)
{
    std::optional<QString> accessToken;
    // The provider is asked anew for each attempt. NegotiateAsync may replace the token through
    // its reference parameter, and OpenSocketAsync then sends the replacement.
    if (m_options.AccessToken)
        accessToken = co_await m_options.AccessToken();
    token.ThrowIfCancellationRequested();
    const QUrl socketUrl = co_await NegotiateAsync(accessToken, token);
    co_await OpenSocketAsync(socketUrl, accessToken, token);
}

QCoro::Task<QUrl> HubConnection::NegotiateAsync(std::optional<QString>& accessToken, CancellationToken token)
{
    std::shared_ptr<Http::IHttpHandler> handler = m_options.Handler ? m_options.Handler() : nullptr;
    if (!handler)
        handler = std::make_shared<Http::PrimaryHandler>();
    QUrl hubUrl = m_options.Url;
    for (int redirects = 0;; ++redirects) {
        Http::HttpRequest request;
        request.Method = "POST";
        request.Url = WithPath(hubUrl, QStringLiteral("/negotiate"));
        QUrlQuery query(request.Url);
        query.addQueryItem(QStringLiteral("negotiateVersion"), QStringLiteral("1"));
        request.Url.setQuery(query);
        request.Headers = m_options.Headers;
        if (accessToken)
            request.Headers.append({ "Authorization", "Bearer " + accessToken->toUtf8() });
        request.Body = QByteArray();

        // A negotiation that never answers must not hold the attempt forever.
        CancellationTokenSource limit { token };
        limit.CancelAfter(m_options.HandshakeTimeout);
        Http::HttpResponse response;
        try {
            response = co_await handler->SendAsync(std::move(request), limit.Token());
        } catch (const OperationCanceled&) {
            // The limit ends through the caller's token or through the time-out. A cancelled
            // caller gets OperationCanceled from this line; otherwise the next one reports a
            // time-out.
            token.ThrowIfCancellationRequested();
            throw HubException(QStringLiteral("The negotiation timed out."));
        }
        if (!response.IsSuccess())
            throw HubException(QStringLiteral("The negotiation failed with status %1.").arg(response.StatusCode));
        const Json answer = ParseLimited(response.Body);
        if (!answer.is_object())
            throw HubException(QStringLiteral("The negotiation answer is not valid."));
        if (const QString error = Text(answer, "error"); !error.isEmpty())
            throw HubException(QStringLiteral("The server refused the negotiation: %1").arg(error));

        if (answer.contains("url")) {
            // The token travels only to the server it belongs to.
            const QUrl target(Text(answer, "url"));
            // Compared with the configured address, not the last hop, so a chain of redirects
            // cannot lead away step by step.
            if (!target.isValid() || !Http::IsSameOrigin(target, m_options.Url))
                throw HubException(QStringLiteral("The negotiation redirects to another server."));
            // With MaxRedirects at 100, the counter is 99 at the hundredth redirect answer and 99
            // + 1 >= 100 throws; 99 redirects are followed.
            if (redirects + 1 >= MaxRedirects)
                throw HubException(QStringLiteral("The negotiation redirects too often."));
            hubUrl = target;
            hubUrl.setQuery(QString());
            if (const QString redirected = Text(answer, "accessToken"); !redirected.isEmpty())
                accessToken = redirected;
            continue;
        }

        bool webSockets = false;
        if (const auto it = answer.find("availableTransports"); it != answer.end() && it->is_array()) {
            for (const Json& transport : *it) {
                if (!transport.is_object() || Text(transport, "transport") != QLatin1String("WebSockets"))
                    continue;
                if (const auto formats = transport.find("transferFormats"); formats != transport.end() && formats->is_array())
                    for (const Json& format : *formats)
                        webSockets |= format.is_string() && format.get<std::string>() == "Text";
            }
        }
        if (!webSockets)
            throw HubException(QStringLiteral("The server offers no WebSocket transport."));
        // contains() comes first because operator[] on a const Json requires the key to exist. A
        // missing or non-integer version counts as 0 and selects connectionId; 1 and above select
        // connectionToken.
        const int version = answer.contains("negotiateVersion") && answer["negotiateVersion"].is_number_integer()
            ? answer["negotiateVersion"].get<int>() : 0;
        const QString id = Text(answer, version >= 1 ? "connectionToken" : "connectionId");
        if (id.isEmpty())
            throw HubException(QStringLiteral("The negotiation answer has no connection id."));

        // Built from the last hub address, without the /negotiate suffix: https becomes wss, http
        // becomes ws for a loopback host only, and the id joins the query.
        QUrl socketUrl = hubUrl;
        const QString scheme = socketUrl.scheme().toLower();
        if (scheme == QLatin1String("https"))
            socketUrl.setScheme(QStringLiteral("wss"));
        else if (scheme == QLatin1String("http") && Http::PrimaryHandler::IsLoopbackHost(socketUrl.host()))
            socketUrl.setScheme(QStringLiteral("ws"));
        else
            throw HubException(QStringLiteral("Plain connections go only to this computer."));
        QUrlQuery socketQuery(socketUrl);
        socketQuery.addQueryItem(QStringLiteral("id"), id);
        socketUrl.setQuery(socketQuery);
        co_return socketUrl;
    }
}

QCoro::Task<void> HubConnection::OpenSocketAsync(const QUrl& url, const std::optional<QString>& accessToken, CancellationToken token)
{
    QNetworkRequest request(url);
    for (const auto& [name, value] : m_options.Headers)
        request.setRawHeader(name, value);
    if (accessToken)
        request.setRawHeader("Authorization", "Bearer " + accessToken->toUtf8());

    // Nothing of an earlier socket may remain: half a record left in the splitter would be joined
    // to the handshake answer, and an old close reason would be reported for this socket.
    m_records.Clear();
    m_closeError.clear();
    m_allowReconnect = true;
    m_socket = std::make_unique<QWebSocket>();
    QWebSocket* socket = m_socket.get();
    // Qt's default allows 2 GiB per message; over the limit the socket closes.
    socket->setMaxAllowedIncomingMessageSize(MaxMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(MaxMessageBytes);
    {
        // Opening, failing and running out of time all complete this object, so the socket state
        // is checked after the wait. It is also the receiver of the connections and the timer,
        // which therefore end with this block.
        Detail::Completion opened;
        connect(socket, &QWebSocket::connected, &opened, &Detail::Completion::Complete);
        connect(socket, &QWebSocket::disconnected, &opened, &Detail::Completion::Complete);
        QTimer::singleShot(m_options.HandshakeTimeout, &opened, &Detail::Completion::Complete);
        socket->open(request);
        co_await WaitAsync(opened, token);
    }
    if (m_socket.get() != socket || socket->state() != QAbstractSocket::ConnectedState)
        throw HubException(QStringLiteral("The WebSocket did not open."));

    connect(socket, &QWebSocket::textMessageReceived, this, &HubConnection::OnText);
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& bytes) { OnText(QString::fromUtf8(bytes)); });
    connect(socket, &QWebSocket::disconnected, this, &HubConnection::OnDisconnected);

    // Set before the request is sent, since OnRecord reads a record as the handshake answer only
    // while m_handshake is set. The local copy is needed because OnRecord and FailPending empty
    // the member before completing it.
    m_handshake = std::make_shared<Pending>();
    auto handshake = m_handshake;
    // Done is the timer's context and a part of the Pending, so the timer ends with it and the raw
    // pointer is not used afterwards.
    QTimer::singleShot(m_options.HandshakeTimeout, &handshake->Done, [raw = handshake.get()] {
        if (raw->Done.IsDone())
            return;
        raw->Error = QStringLiteral("The handshake timed out.");
        raw->Done.Complete();
    });
    socket->sendTextMessage(QString::fromUtf8(Frame(Json { { "protocol", "json" }, { "version", 1 } })));
    co_await WaitAsync(handshake->Done, token);
    m_handshake.reset();
    if (!handshake->Error.isEmpty())
        throw HubException(handshake->Error);
    // A close right after the handshake may have come before this resumed.
    if (m_socket.get() != socket || socket->state() != QAbstractSocket::ConnectedState)
        throw HubException(m_closeError.isEmpty() ? QStringLiteral("The connection closed during the handshake.") : m_closeError);
    m_keepAlive.start();
    m_serverTimeout.start();
}

void HubConnection::OnText(const QString& text)
{
    m_serverTimeout.start();
    // A handler run by OnRecord may stop the connection and so empty m_socket. Returning false
    // then drops the remaining records, yet Append still returns true, so only an oversized rest
    // leads to the abort below.
    const bool kept = m_records.Append(text.toUtf8(), [this](QByteArrayView record) {
        OnRecord(record);
        return m_socket != nullptr;
    });
    if (!kept && m_socket) {
        // A record that never ends: the connection fails as after any loss.
        m_closeError = QStringLiteral("The server sent a message over the size limit.");
        m_socket->abort();
    }
}

void HubConnection::OnRecord(QByteArrayView record)
{
    HubMessage message = HubMessage::Read(record);
    if (m_handshake) {
        // Moved out so that the next record, even one in the same text, is read as an ordinary
        // message. The answer {} means success: it is an object without an error.
        auto handshake = std::move(m_handshake);
        if (!message.IsObject)
            handshake->Error = QStringLiteral("The handshake answer is not valid.");
        else if (message.Error && !message.Error->isEmpty())
            handshake->Error = QStringLiteral("The server refused the handshake: %1").arg(*message.Error);
        handshake->Done.Complete();
        return;
    }
    if (!message.MessageType) {
        Trace(QStringLiteral("Hub: a message that is not valid was dropped."));
        return;
    }
    switch (*message.MessageType) {
    case HubMessage::Invocation: {
        const auto handler = m_handlers.find(message.Target);
        if (handler == m_handlers.end()) {
            Trace(QStringLiteral("Hub: no handler for the method %1.").arg(message.Target));
            return;
        }
        try {
            handler->second(message.Arguments);
        } catch (const std::exception& error) {
            Trace(QStringLiteral("Hub: the handler of %1 failed: ").arg(message.Target), error);
        }
        return;
    }
    case HubMessage::Completion: {
        const auto it = m_invocations.find(message.InvocationId);
        if (it == m_invocations.end())
            return;
        auto pending = it->second;
        m_invocations.erase(it);
        if (message.Error)
            pending->Error = *message.Error;
        else
            pending->Result = std::move(message.Result);
        pending->Done.Complete();
        return;
    }
    case HubMessage::Close: {
        // Kept for OnDisconnected. A close message must allow the reconnection expressly, while a
        // connection lost without one may reconnect by default.
        m_closeError = message.Error.value_or(QString());
        m_allowReconnect = message.AllowReconnect;
        if (m_socket)
            m_socket->close();
        return;
    }
    default:
        return; // pings need no answer
    }
}

void HubConnection::Send(const Json& message)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_socket->sendTextMessage(QString::fromUtf8(Frame(message)));
    if (m_keepAlive.isActive())
        m_keepAlive.start(); // the next ping is due an interval after the last message
}

QCoro::Task<Json> HubConnection::InvokeAsync(const QString& target, Json arguments, CancellationToken token)
{
    if (m_state != HubConnectionState::Connected)
        throw InvalidOperation(QStringLiteral("The connection is not active."));
    token.ThrowIfCancellationRequested();
    const QString id = QString::number(++m_nextInvocationId);
    auto pending = std::make_shared<Pending>();
    // Entered before sending, so that the answer finds it. Ids count upwards, so a late answer to
    // a cancelled call does not match a newer one.
    m_invocations[id] = pending;
    Send(Json { { "type", Invocation }, { "invocationId", id.toStdString() }, { "target", target.toStdString() },
                { "arguments", arguments.is_array() ? arguments : Json::array() } });
    std::exception_ptr failure;
    try {
        co_await WaitAsync(pending->Done, token);
    } catch (...) {
        failure = std::current_exception();
    }
    // Needed after a cancellation; otherwise OnRecord or FailPending has already removed the entry
    // and this does nothing.
    m_invocations.erase(id);
    if (failure)
        std::rethrow_exception(failure);
    if (!pending->Error.isEmpty())
        throw HubException(pending->Error);
    co_return std::move(*pending->Result);
}

void HubConnection::FailPending(const QString& error)
{
    // Completing an entry may resume a coroutine that changes m_invocations, so the loop runs over
    // its own map. clear() follows because a moved-from map has no promised content.
    auto invocations = std::move(m_invocations);
    m_invocations.clear();
    for (auto& [id, pending] : invocations) {
        pending->Error = error;
        pending->Done.Complete();
    }
    if (auto handshake = std::move(m_handshake)) {
        handshake->Error = error;
        handshake->Done.Complete();
    }
}

void HubConnection::DropSocket()
{
    m_keepAlive.stop();
    m_serverTimeout.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        // This can run inside one of the socket's own signals, so deletion is left to the event
        // loop. An open socket gets up to 5 seconds to finish closing and is then deleted anyway.
        QWebSocket* socket = m_socket.release();
        if (socket->state() == QAbstractSocket::ConnectedState) {
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(5000, socket, &QObject::deleteLater);
            socket->close();
        } else {
            socket->abort();
            socket->deleteLater();
        }
    }
    FailPending(QStringLiteral("The connection was closed."));
}

void HubConnection::OnDisconnected()
{
    if (m_state != HubConnectionState::Connected) {
        // A start under way fails at once; a stop deals with the rest.
        FailPending(m_closeError.isEmpty() ? QStringLiteral("The connection was closed.") : m_closeError);
        return;
    }
    QString error = m_closeError.isEmpty() ? QStringLiteral("The connection was lost.") : m_closeError;
    const bool allowReconnect = m_allowReconnect;
    DropSocket();
    if (m_options.Reconnect && allowReconnect) {
        Trace(QStringLiteral("Hub: connection lost, reconnecting."));
        m_state = HubConnectionState::Reconnecting;
        // A new source, not linked to the token given to StartAsync, so cancelling that token does
        // not end the reconnection. It is set, with the state and m_reconnectDone, before the
        // signal, so that a slot calling StopAsync finds them.
        m_stop = std::make_unique<CancellationTokenSource>();
        m_reconnectDone = std::make_shared<Detail::Completion>();
        emit Reconnecting(error);
        FireAndForget(ReconnectAsync(error), QStringLiteral("Hub reconnect"));
        return;
    }
    Trace(QStringLiteral("Hub: connection closed."));
    m_state = HubConnectionState::Disconnected;
    emit Closed(error);
}

QCoro::Task<void> HubConnection::ReconnectAsync(QString reason)
{
    const auto done = m_reconnectDone;
    const CancellationToken token = m_stop->Token();
    const auto started = std::chrono::steady_clock::now();
    int previous = 0;
    bool connected = false;
    bool canceled = false;
    while (!token.IsCancellationRequested()) {
        // The first call gets a retry count of 0 and the loss as its reason; after two failed
        // attempts it gets 2 and the last failure. No value ends the loop.
        const auto delay = m_options.Reconnect(RetryContext {
            previous, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started), reason });
        if (!delay)
            break;
        try {
            co_await Delay(*delay, token);
            co_await ConnectAsync(token);
            connected = true;
        } catch (const OperationCanceled&) {
            // A cancellation that did not come from m_stop is only a failed attempt, and the
            // policy is asked again.
            canceled = token.IsCancellationRequested();
            if (!canceled)
                reason = QStringLiteral("The attempt was canceled.");
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& error) {
            reason = Describe(error);
            Trace(QStringLiteral("Hub: reconnect attempt failed: %1").arg(reason));
        }
        if (connected || canceled)
            break;
        DropSocket();
        ++previous;
    }
    done->Complete();
    if (canceled || token.IsCancellationRequested())
        co_return; // the stop ends the reconnection and raises Closed
    if (connected) {
        Trace(QStringLiteral("Hub: reconnected."));
        m_state = HubConnectionState::Connected;
        emit Reconnected();
        co_return;
    }
    DropSocket();
    m_state = HubConnectionState::Disconnected;
    emit Closed(reason);
}

QCoro::Task<void> HubConnection::StopAsync()
{
    const HubConnectionState was = m_state;
    if (was == HubConnectionState::Disconnected)
        co_return;
    if (m_stop)
        m_stop->Cancel();
    // Waiting for the loop to end keeps a running attempt from opening a socket after this method
    // has dropped the old one.
    if (was == HubConnectionState::Reconnecting) {
        const auto done = m_reconnectDone;
        if (done && !done->IsDone())
            co_await qCoro(done.get(), &Detail::Completion::completed);
    }
    if (was == HubConnectionState::Connecting) {
        // StartAsync sees the cancellation and ends disconnected.
        co_return;
    }
    m_closeError.clear();
    // Set before the socket goes, so that code resumed by DropSocket sees the connection as ended.
    m_state = HubConnectionState::Disconnected;
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        Send(Json { { "type", Close } });
    DropSocket();
    emit Closed(QString());
}

QCoro::Task<void> HubConnection::DisposeAsync()
{
    if (m_disposed)
        co_return;
    m_disposed = true;
    co_await StopAsync();
}

} // namespace Ostrel::Client::Hub
