// The server's half of the peer signalling: screen sessions and file links
// relayed to the agent interface, ICE servers, file reports, and their controls.
#include "DevServer.h"

#include "PeerState.h"
#include "SocketLimits.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <algorithm>
#include <stdexcept>

namespace DevServer {

namespace {

// These names do three jobs: the last part of the route, the kind of a pending offer, and the
// "kind" that the agent reads in the offer message. Changing one changes both protocols.
const QString ScreenKind = QStringLiteral("screen");
const QString FileLinkKind = QStringLiteral("file-link");

// Names the closed states, so a status not listed counts as open. Whether an agent is there is a
// separate question, which lets PeerAction answer request_closed and agent_offline apart.
bool IsOpen(const SupportRequest& request)
{
    return request.Status != QLatin1String("cancelled") && request.Status != QLatin1String("expired")
        && request.Status != QLatin1String("ended");
}

// Applied to the code in an agent's refusal, because that code becomes the error code of the
// technician's 409 reply. "user_declined" passes; "Declined" and an empty code do not.
bool IsErrorCode(const QString& code)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_]{1,64}$"));
    return pattern.match(code).hasMatch();
}

Json AgentError(const char* code, const char* detail)
{
    Json message;
    message["type"] = "error";
    message["code"] = code;
    message["detail"] = detail;
    return message;
}

void Send(QWebSocket* socket, const Json& message)
{
    socket->sendTextMessage(QString::fromStdString(message.dump()));
}

// The host of a STUN/TURN address: "turn:user:pass@relay.example:3478?transport=udp" gives "relay.example".
QString IceHost(const QString& url)
{
    QString rest = url.mid(url.indexOf(QLatin1Char(':')) + 1);
    rest = rest.mid(rest.lastIndexOf(QLatin1Char('@')) + 1);
    rest = rest.left(rest.indexOf(QLatin1Char('?')) < 0 ? rest.size() : rest.indexOf(QLatin1Char('?')));
    // An IPv6 address has colons of its own, so it must be taken out of its brackets before the
    // port is cut off: "[::1]:3478" gives "::1".
    if (rest.startsWith(QLatin1Char('[')))
        return rest.mid(1, rest.indexOf(QLatin1Char(']')) - 1);
    return rest.left(rest.indexOf(QLatin1Char(':')) < 0 ? rest.size() : rest.indexOf(QLatin1Char(':')));
}

// Brings a relay given to the control route into the form that IceServersJson hands out. Only the
// host is required. A state or fill of the wrong type becomes null, a missing count becomes 0, and
// entries of "urls" that are not strings are dropped.
Json Relay(const Json& spec)
{
    if (!spec.is_object())
        throw std::invalid_argument("each relay must be an object");
    const auto host = StringMember(spec, "host");
    if (!host || host->isEmpty())
        throw std::invalid_argument("each relay needs a host");
    Json relay;
    relay["host"] = Text(*host);
    const Json* online = Member(spec, "online");
    relay["online"] = online && online->is_boolean() ? *online : Json(nullptr);
    relay["activeAssistances"] = IntMember(spec, "activeAssistances").value_or(0);
    Json urls = Json::array();
    const Json* list = Member(spec, "urls");
    if (list && list->is_array())
        for (const Json& url : *list)
            if (url.is_string())
                urls.push_back(url);
    // "urls": null gives a relay without the member.
    if (!list || !list->is_null())
        relay["urls"] = urls;
    const Json* fill = Member(spec, "fill");
    relay["fill"] = fill && fill->is_number() ? *fill : Json(nullptr);
    return relay;
}

} // namespace

QString MaskIceUrl(const QString& url)
{
    const qsizetype at = url.lastIndexOf(QLatin1Char('@'));
    const qsizetype scheme = url.indexOf(QLatin1Char(':'));
    if (at < 0 || scheme < 0 || scheme > at)
        return url;
    return url.left(scheme + 1) + QStringLiteral("***") + url.mid(at);
}

// Relays that were set win, even as an empty list, which means no relays at all. Otherwise the
// list is derived with one relay for each TURN host, in order of first appearance, so a turn: and
// a turns: address of the same host share one entry. The omissions kept by PeerControl are not
// applied here.
Json Server::IceServersJson() const
{
    Json urls = Json::array();
    for (const QString& url : m_peers->IceUrls)
        urls.push_back(url.toStdString());
    Json relays = Json::array();
    if (m_peers->Relays) {
        relays = *m_peers->Relays;
    } else {
        QStringList hosts;
        for (const QString& url : m_peers->IceUrls)
            if (url.startsWith(QLatin1String("turn:")) || url.startsWith(QLatin1String("turns:")))
                if (const QString host = IceHost(url); !hosts.contains(host))
                    hosts.append(host);
        for (const QString& host : hosts) {
            Json relay;
            relay["host"] = host.toStdString();
            relay["online"] = nullptr;
            relay["activeAssistances"] = 0;
            Json own = Json::array();
            for (const QString& url : m_peers->IceUrls)
                if (!url.startsWith(QLatin1String("stun")) && IceHost(url) == host)
                    own.push_back(url.toStdString());
            relay["urls"] = own;
            relay["fill"] = nullptr;
            relays.push_back(relay);
        }
    }
    Json answer;
    answer["urls"] = urls;
    answer["relays"] = relays;
    return answer;
}

// Returns nothing when the path is not a peer action, so the caller can tell that from an error
// reply. A valid offer is not answered here: its reply carries only AwaitOffer, the id under which
// ParkOffer then keeps the HTTP responder until FinishOffer writes the real answer.
std::optional<Reply> Server::PeerAction(const QString& method, const QStringList& action, const Json& body,
    SupportRequest& request, const Account& account)
{
    const QString name = action.value(0);
    if (action.size() == 1 && name == QLatin1String("ice-servers")) {
        if (method != QLatin1String("GET"))
            return MethodNotAllowed("GET");
        return JsonReply(200, IceServersJson());
    }
    if (action.size() == 1 && (name == QLatin1String("file-transfers") || name == QLatin1String("file-operations"))) {
        if (method != QLatin1String("POST"))
            return MethodNotAllowed("POST");
        if (!body.is_object())
            return Problem(400, QStringLiteral("validation_failed"), QStringLiteral("A report object is required."));
        Json entry;
        entry["requestId"] = Id(request.Id).toStdString();
        entry["kind"] = name.toStdString();
        entry["technician"] = Text(account.Email);
        entry["report"] = body;
        // The report is kept as it came, beyond the check that it is an object; the file-reports
        // control route reads it back.
        m_peers->FileReports.push_back(entry);
        return NoContent();
    }
    if (action.size() == 2 && name == ScreenKind) {
        if (method != QLatin1String("DELETE"))
            return MethodNotAllowed("DELETE");
        const QUuid session = QUuid::fromString(action[1]);
        // QUuid also parses an id in braces, so the length admits only the plain 36 characters. An
        // unknown session looks up as a null id, and one of another request as a different id, so
        // both get the same 404.
        if (session.isNull() || action[1].size() != 36 || m_peers->Screens.value(session) != request.Id)
            return Problem(404, QStringLiteral("not_found"), QStringLiteral("No such screen session."));
        // Removed before the agent hears of it, so a second DELETE gets 404. The reply is 204 even
        // when no agent is attached, as SendToAgent then sends nothing.
        m_peers->Screens.remove(session);
        Json stop;
        stop["type"] = "stop";
        stop["sessionId"] = Id(session).toStdString();
        SendToAgent(request.Id, stop);
        return NoContent();
    }
    if (action.size() != 1 || (name != ScreenKind && name != FileLinkKind))
        return std::nullopt;

    if (method != QLatin1String("POST"))
        return MethodNotAllowed("POST");
    const auto sdp = StringMember(body, "sdp");
    if (!sdp || sdp->trimmed().isEmpty())
        return Problem(400, QStringLiteral("validation_failed"), QStringLiteral("An SDP offer is required."));
    if (!IsOpen(request))
        return Problem(409, QStringLiteral("request_closed"), QStringLiteral("The support request is closed."));
    // A request can be created with the status agent_connected and no socket behind it, as the
    // organisation seed does. AgentOf therefore has to confirm that a link exists to carry the
    // offer.
    if (request.Status != QLatin1String("agent_connected") || !request.AgentInfo || !request.AgentInfo->IsOnline
        || !m_peers->AgentOf(request.Id))
        return Problem(409, QStringLiteral("agent_offline"), QStringLiteral("No agent is connected."));

    auto offer = std::make_unique<PendingOffer>();
    offer->Id = QUuid::createUuid();
    offer->RequestId = request.Id;
    offer->Kind = name;
    // Chosen now, because the agent is told the id along with the offer. For a file link the same
    // field is the linkId. A screen session counts as existing only once the agent's answer puts
    // it into Screens.
    offer->SessionId = QUuid::createUuid();
    offer->Sdp = *sdp;
    Json entry;
    entry["offerId"] = Id(offer->Id).toStdString();
    entry["requestId"] = Id(request.Id).toStdString();
    entry["kind"] = name.toStdString();
    entry[name == ScreenKind ? "sessionId" : "linkId"] = Id(offer->SessionId).toStdString();
    entry["technician"] = Text(account.Email);
    entry["sdp"] = sdp->toStdString();
    // FinishOffer later replaces this with answered, refused, timed_out, abandoned or offline. The
    // log entry stays after the offer itself is gone.
    entry["outcome"] = "pending";
    entry["answer"] = nullptr;
    entry["refusal"] = nullptr;
    m_peers->OfferLog.push_back(entry);
    Reply reply;
    // Read before the emplace below, which moves the offer out of this pointer.
    reply.AwaitOffer = offer->Id;
    m_peers->Offers.emplace(offer->Id, std::move(offer));
    return reply;
}

// The second half of an offer made by PeerAction. The responder, the timer and the disconnect
// handler are put in place first and the agent gets its message last, so that whatever ends the
// offer finds a responder to write to.
void Server::ParkOffer(const QUuid& id, QHttpServerResponder&& responder, QTcpSocket* client, bool head)
{
    const auto it = m_peers->Offers.find(id);
    if (it == m_peers->Offers.end())
        return;
    PendingOffer& offer = *it->second;
    offer.Responder = std::make_unique<QHttpServerResponder>(std::move(responder));
    offer.Client = client;
    offer.Head = head;
    offer.Timer = std::make_unique<QTimer>();
    offer.Timer->setSingleShot(true);
    // Captures the id and not the offer, which may be gone when the signal comes; FinishOffer
    // looks the id up again.
    connect(offer.Timer.get(), &QTimer::timeout, this, [this, id] {
        FinishOffer(id, Problem(504, QStringLiteral("agent_timeout"), QStringLiteral("The agent did not answer in time.")), QStringLiteral("timed_out"));
    });
    // The time runs from here and includes any delay set for the agent. With a timeout of 1000 and
    // a delay of 5000 the technician gets 504 after one second; the agent still receives the offer
    // after five, and its answer is then an unknown offer.
    offer.Timer->start(m_peers->AnswerMilliseconds);
    // A technician who gives up frees the offer; the agent's late answer is then unknown.
    if (client)
        connect(client, &QTcpSocket::disconnected, this, [this, id] { FinishOffer(id, Reply(), QStringLiteral("abandoned")); });

    Json message;
    message["type"] = "offer";
    message["offerId"] = Id(offer.Id).toStdString();
    message["kind"] = offer.Kind.toStdString();
    message[offer.Kind == ScreenKind ? "sessionId" : "linkId"] = Id(offer.SessionId).toStdString();
    message["sdp"] = offer.Sdp.toStdString();
    message["iceServers"] = IceServersJson()["urls"];
    // value() gives the defaults for a request with no behaviour set. A silent agent is never sent
    // the offer, which then waits for the time-out, for the technician to leave or for the agent
    // to go offline.
    const AgentBehaviour behaviour = m_peers->Behaviour.value(offer.RequestId);
    if (behaviour.Silent)
        return;
    // The request id and the message are copied into the timer's function, since the offer may
    // have ended before it runs.
    if (behaviour.DelayMilliseconds > 0)
        QTimer::singleShot(behaviour.DelayMilliseconds, this, [this, request = offer.RequestId, message] { SendToAgent(request, message); });
    else
        SendToAgent(offer.RequestId, message);
}

// The time-out, a technician who leaves, an answer, a refusal and an agent going offline all end
// an offer here. The first to come takes it out of the map, and a later one finds nothing and
// returns, so the responder is written to at most once.
void Server::FinishOffer(const QUuid& id, const Reply& reply, const QString& outcome)
{
    const auto it = m_peers->Offers.find(id);
    if (it == m_peers->Offers.end())
        return;
    // Keeps the offer alive to the end of the function. OnAgentMessage passes the offer's own Id
    // by reference, and the log loop below still reads it after the erase.
    std::unique_ptr<PendingOffer> offer = std::move(it->second);
    m_peers->Offers.erase(it);
    if (offer->Timer) {
        offer->Timer->stop();
        offer->Timer.release()->deleteLater(); // may be the timer whose time-out runs this
    }
    // The HTTP connection can outlive this reply, so its later disconnect must not reach the
    // handler set in ParkOffer.
    if (offer->Client)
        offer->Client->disconnect(this);
    for (Json& entry : m_peers->OfferLog)
        if (entry["offerId"] == Id(id).toStdString())
            entry["outcome"] = outcome.toStdString();
    // For an abandoned offer the client is no longer connected, so the empty Reply passed in that
    // case is not written.
    if (offer->Responder && offer->Client && offer->Client->state() == QAbstractSocket::ConnectedState)
        WriteReply(*offer->Responder, reply, offer->Head);
}

// Does nothing when no agent is attached to the request, which can happen when a delayed offer
// comes due after the agent has left.
void Server::SendToAgent(const QUuid& request, const Json& message)
{
    if (AgentLink* agent = m_peers->AgentOf(request))
        Send(agent->Socket.get(), message);
}

// Takes over a new agent connection. It must come from this machine and on the agent path, and
// there must be room for it. The link starts without a request and gets one through an "attach"
// message.
void Server::OnAgentSocket(std::unique_ptr<QWebSocket> socket)
{
    if (!socket->peerAddress().isLoopback() || socket->requestUrl().path() != QLatin1String("/_agent/socket")) {
        // Released from the unique_ptr so that the event loop deletes the socket later, not the
        // end of this function straight after close().
        QWebSocket* refused = socket.release();
        refused->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Refused."));
        refused->deleteLater();
        return;
    }
    if (m_peers->Agents.size() >= SocketLimits::MaxConnections) {
        TechnicianHub::Reject(std::move(socket), QStringLiteral("Too many connections."));
        return;
    }
    SocketLimits::Apply(*socket);
    auto agent = std::make_unique<AgentLink>();
    agent->Socket = std::move(socket);
    QWebSocket* raw = agent->Socket.get();
    // Both handlers carry the raw socket and look its link up through LinkOf, so a signal that
    // comes after the link was dropped has no effect.
    connect(raw, &QWebSocket::textMessageReceived, this, [this, raw](const QString& text) { OnAgentMessage(raw, text); });
    connect(raw, &QWebSocket::disconnected, this, [this, raw] { OnAgentClosed(raw); });
    m_peers->Agents.push_back(std::move(agent));
}

// A link without a request may attach; one with a request may answer, refuse or detach. A message
// that does not fit gets an error back and leaves the connection open, so the agent can try again.
void Server::OnAgentMessage(QWebSocket* socket, const QString& text)
{
    AgentLink* agent = m_peers->LinkOf(socket);
    if (!agent)
        return;
    // With exceptions off, broken JSON gives a discarded value, which is not an object. The type
    // then stays empty and the message ends at the bad_message reply below.
    const Json message = Json::parse(text.toStdString(), nullptr, false);
    const QString type = message.is_object() ? StringMember(message, "type").value_or(QString()) : QString();
    const QDateTime now = QDateTime::currentDateTimeUtc();

    if (type == QLatin1String("attach")) {
        if (!agent->RequestId.isNull())
            return Send(socket, AgentError("already_attached", "This connection is attached to a request already."));
        const QString code = StringMember(message, "code").value_or(QString());
        SupportRequest* target = nullptr;
        for (SupportRequest& request : m_requests)
            if (request.Code == code && !code.isEmpty() && request.Status == QLatin1String("waiting"))
                target = &request;
        // Expiry is noticed here, when the code is used, and an ExpiresAt equal to now counts as
        // expired. Only a waiting request is held to it; an agent returning to its connected
        // request, found below, is not.
        if (target && target->ExpiresAt <= now) {
            target->Status = QStringLiteral("expired");
            Changed(*target);
            return Send(socket, AgentError("code_expired", "The support code has expired."));
        }
        // An agent that lost its connection comes back to its own request.
        if (!target)
            for (SupportRequest& request : m_requests)
                if (request.Code == code && !code.isEmpty() && request.Status == QLatin1String("agent_connected") && request.AgentInfo)
                    target = &request;
        if (!target)
            return Send(socket, AgentError("unknown_code", "No waiting support request has this code."));
        // One agent to a request. An agent that reconnects is turned away too, until OnAgentClosed
        // has dealt with its old connection.
        if (m_peers->AgentOf(target->Id))
            return Send(socket, AgentError("already_attached", "Another agent is attached to this request."));
        const Json* facts = Member(message, "agent");
        // Gives spec something to refer to when the message has no agent object, so that each fact
        // falls back to its default.
        const Json none = Json::object();
        const Json& spec = facts && facts->is_object() ? *facts : none;
        Agent info;
        info.MachineName = StringMember(spec, "machineName").value_or(QStringLiteral("PC-AGENT"));
        info.WindowsUser = StringMember(spec, "windowsUser").value_or(QStringLiteral("client"));
        info.OperatingSystem = StringMember(spec, "operatingSystem").value_or(QStringLiteral("Windows 11 Pro"));
        info.Version = StringMember(spec, "version").value_or(QStringLiteral("1.0.0"));
        info.Platform = StringMember(spec, "platform").value_or(QStringLiteral("windows"));
        info.Country = StringMember(spec, "country").value_or(QStringLiteral("CH"));
        // Taken from the connection and not from the agent's message.
        info.Address = socket->peerAddress().toString();
        info.IsOnline = true;
        info.ConnectedAt = now;
        target->AgentInfo = info;
        target->Status = QStringLiteral("agent_connected");
        // A returning agent keeps the time at which the code was first entered.
        if (!target->CodeEnteredAt)
            target->CodeEnteredAt = now;
        target->ClientAddress = info.Address;
        // From here on the link may answer and refuse the offers of this request, and of no other.
        agent->RequestId = target->Id;
        Changed(*target);
        Json attached;
        attached["type"] = "attached";
        attached["requestId"] = Id(target->Id).toStdString();
        attached["iceServers"] = IceServersJson()["urls"];
        return Send(socket, attached);
    }
    if (type == QLatin1String("answer") || type == QLatin1String("refuse")) {
        if (agent->RequestId.isNull())
            return Send(socket, AgentError("not_attached", "Attach with a support code first."));
        // A missing or malformed offerId takes the same way as an unknown one.
        const auto offerId = GuidMember(message, "offerId");
        const auto it = offerId ? m_peers->Offers.find(*offerId) : m_peers->Offers.end();
        // Offers of other requests are as unknown as offers that never were.
        if (it == m_peers->Offers.end() || it->second->RequestId != agent->RequestId)
            return Send(socket, AgentError("unknown_offer", "No such offer waits for this agent."));
        PendingOffer& offer = *it->second;
        Json* log = nullptr;
        for (Json& entry : m_peers->OfferLog)
            if (entry["offerId"] == Id(offer.Id).toStdString())
                log = &entry;
        if (type == QLatin1String("answer")) {
            // Checked before anything is changed: after a bad answer the offer is still pending,
            // and the agent may send a better one until the time runs out.
            const auto sdp = StringMember(message, "sdp");
            if (!sdp || sdp->trimmed().isEmpty())
                return Send(socket, AgentError("bad_message", "An answer needs an SDP."));
            Json answer;
            if (offer.Kind == ScreenKind) {
                const SupportRequest* request = FindRequest(offer.RequestId);
                // Entered before the technician gets the reply, so that a DELETE for the session
                // finds it.
                m_peers->Screens.insert(offer.SessionId, offer.RequestId);
                answer["sessionId"] = Id(offer.SessionId).toStdString();
                answer["sdp"] = sdp->toStdString();
                // Tells the technician's side whether this request has its screens recorded; false
                // when the request is no longer found.
                answer["record"] = request && request->RecordScreens;
            } else {
                answer["linkId"] = Id(offer.SessionId).toStdString();
                answer["sdp"] = sdp->toStdString();
            }
            if (log)
                (*log)["answer"] = sdp->toStdString();
            // Must come last, after the log entry: FinishOffer destroys the offer, and the
            // reference to it is dead afterwards.
            return FinishOffer(offer.Id, JsonReply(200, answer), QStringLiteral("answered"));
        }
        const QString code = StringMember(message, "code").value_or(QString());
        if (!IsErrorCode(code))
            return Send(socket, AgentError("bad_message", "A refusal needs a snake_case code."));
        const QString detail = StringMember(message, "detail").value_or(QStringLiteral("The agent refused the offer."));
        if (log)
            (*log)["refusal"] = code.toStdString();
        // The agent's own code and detail become the technician's 409 reply.
        return FinishOffer(offer.Id, Problem(409, code, detail), QStringLiteral("refused"));
    }
    if (type == QLatin1String("detach")) {
        if (agent->RequestId.isNull())
            return Send(socket, AgentError("not_attached", "Attach with a support code first."));
        // The socket is still connected, so this ends the attachment and keeps the link. The agent
        // can attach again on the same connection, with the same code as well, since the request
        // stays agent_connected.
        OnAgentClosed(socket);
        Json detached;
        detached["type"] = "detached";
        return Send(socket, detached);
    }
    Send(socket, AgentError("bad_message", "Unknown message."));
}

// Serves both a lost connection and a detach, told apart by the state of the socket. Both end the
// waiting offers and put the agent offline; only a lost connection also drops the link.
void Server::OnAgentClosed(QWebSocket* socket)
{
    AgentLink* agent = m_peers->LinkOf(socket);
    if (!agent)
        return;
    // Copied because the link may be erased below, after which the agent pointer is no longer
    // valid.
    const QUuid requestId = agent->RequestId;
    agent->RequestId = QUuid();
    if (socket->state() != QAbstractSocket::ConnectedState) {
        for (auto it = m_peers->Agents.begin(); it != m_peers->Agents.end(); ++it) {
            if (it->get() != agent)
                continue;
            (*it)->Socket.release()->deleteLater(); // its own signal is running
            m_peers->Agents.erase(it);
            break;
        }
    }
    if (requestId.isNull())
        return;
    // The ids are collected first, because FinishOffer erases from Offers and would break a loop
    // running over it.
    QList<QUuid> waiting;
    for (const auto& [id, offer] : m_peers->Offers)
        if (offer->RequestId == requestId)
            waiting.append(id);
    for (const QUuid& id : waiting)
        FinishOffer(id, Problem(409, QStringLiteral("agent_offline"), QStringLiteral("The agent went offline.")), QStringLiteral("offline"));
    if (SupportRequest* request = FindRequest(requestId); request && request->AgentInfo) {
        // The status stays agent_connected, which is what lets the agent come back with its code.
        request->AgentInfo->IsOnline = false;
        Changed(*request);
    }
}

// The control routes for tests. An unknown route returns nothing, and bad input throws
// std::invalid_argument.
std::optional<Reply> Server::PeerControl(const QString& route, const QHttpServerRequest& request, const Json& body)
{
    const QString method = RouteMethod(request);
    if (route == QLatin1String("ice-servers")) {
        if (method == QLatin1String("POST")) {
            const Json* urls = Member(body, "urls");
            if (!urls || !urls->is_array())
                throw std::invalid_argument("urls must be an array of addresses");
            QStringList list;
            for (const Json& url : *urls) {
                if (!url.is_string())
                    throw std::invalid_argument("urls must be an array of addresses");
                list.append(FromJson(url));
            }
            // Unset, from a missing or null member, means that relays are derived from the
            // addresses; an empty array means none.
            std::optional<Json> relays;
            if (const Json* given = Member(body, "relays"); given && !given->is_null()) {
                if (!given->is_array())
                    throw std::invalid_argument("relays must be an array or null");
                relays = Json::array();
                for (const Json& relay : *given)
                    relays->push_back(Relay(relay));
            }
            QStringList omitted;
            if (const Json* omit = Member(body, "omit"); omit && !omit->is_null()) {
                if (!omit->is_array())
                    throw std::invalid_argument("omit must be an array of \"urls\" and \"relays\"");
                for (const Json& name : *omit) {
                    if (name != "urls" && name != "relays")
                        throw std::invalid_argument("omit must be an array of \"urls\" and \"relays\"");
                    omitted.append(FromJson(name));
                }
            }
            // Assigned only after everything has parsed, so a request that throws leaves the old
            // settings whole. All three are replaced together: a POST without relays or omit
            // clears what an earlier one set.
            m_peers->IceUrls = list;
            m_peers->Relays = relays;
            m_peers->NetworkCheckOmits = omitted;
        }
        return JsonReply(200, IceServersJson());
    }
    if (route == QLatin1String("agent")) {
        if (const auto timeout = IntMember(body, "answerTimeoutMilliseconds")) {
            if (*timeout < 1 || *timeout > 600000)
                throw std::invalid_argument("answerTimeoutMilliseconds must be 1 to 600000");
            // Holds for offers parked from now on; timers already running keep their time.
            m_peers->AnswerMilliseconds = static_cast<int>(*timeout);
        }
        if (Member(body, "request")) {
            const auto id = GuidMember(body, "request");
            if (!id || !FindRequest(*id))
                throw std::invalid_argument("request must name a support request");
            // Creates the entry on first use. Members missing from the body keep their values, so
            // delay and silence can be set in separate calls.
            AgentBehaviour& behaviour = m_peers->Behaviour[*id];
            // A delay out of range is pulled to the nearest limit, so -5 becomes 0 and 700000
            // becomes 600000, while a timeout out of range is refused.
            if (const auto delay = IntMember(body, "delayMilliseconds"))
                behaviour.DelayMilliseconds = static_cast<int>(std::clamp<qint64>(*delay, 0, 600000));
            if (const auto silent = BoolMember(body, "silent"))
                behaviour.Silent = *silent;
            // Acts once and is not kept as behaviour; without an attached agent it does nothing.
            if (BoolMember(body, "gone").value_or(false))
                if (AgentLink* agent = m_peers->AgentOf(*id))
                    agent->Socket->abort(); // disconnected() puts it offline
        }
        Json answer;
        answer["answerTimeoutMilliseconds"] = m_peers->AnswerMilliseconds;
        return JsonReply(200, answer);
    }
    if (route == QLatin1String("agents")) {
        Json list = Json::array();
        for (const auto& agent : m_peers->Agents) {
            Json entry;
            // Null for a connection that has not attached yet or has detached.
            entry["requestId"] = agent->RequestId.isNull() ? Json(nullptr) : Json(Id(agent->RequestId).toStdString());
            entry["address"] = agent->Socket->peerAddress().toString().toStdString();
            list.push_back(entry);
        }
        return JsonReply(200, list);
    }
    if (route == QLatin1String("offers") || route == QLatin1String("file-reports")) {
        // A reference into the shared state, so the assignment below empties the log itself, and
        // the reply to a DELETE is the empty list.
        Json& list = route == QLatin1String("offers") ? m_peers->OfferLog : m_peers->FileReports;
        if (method == QLatin1String("DELETE"))
            list = Json::array();
        return JsonReply(200, list);
    }
    return std::nullopt;
}

} // namespace DevServer
