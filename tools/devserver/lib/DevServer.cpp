/*
 * Runs a loopback HTTP and WebSocket server that answers a console's API calls from in-memory
 * accounts, sessions and support requests. Plain requests pass from the HTTP front to OnRequest,
 * are turned into a Reply by Dispatch, and are then written, held or parked; WebSocket upgrades
 * bypass that path and arrive in OnWebSocket, which hands them to the agent handler or the
 * technician hub. Both paths append to one log of received traffic and check bearer tokens against
 * the same table of access grants. Later methods look up accounts and requests, push changes
 * through the hub, and issue token pairs.
 */
#include "DevServer.h"

#include "PeerState.h"
#include "Secrets.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QUrlQuery>
#include <QWebSocket>

namespace DevServer {

namespace {

// Unlisted methods become OTHER, so the log and the route comparisons get a non-empty name for
// whatever arrives.
QString MethodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Head: return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options: return QStringLiteral("OPTIONS");
    case QHttpServerRequest::Method::Patch: return QStringLiteral("PATCH");
    default: return QStringLiteral("OTHER");
    }
}

} // namespace

// Qt's HTTP server hands a WebSocket upgrade over only when the request
// handler claims it without answering, so the front answers every plain
// request itself and leaves upgrades to the hub.
class Server::HttpFront : public QAbstractHttpServer {
public:
    using Handler = std::function<void(const QHttpServerRequest&, QHttpServerResponder&&, QTcpSocket*)>;
    // The handler receives the responder by move and may keep it beyond the call, which is how an
    // answer can be given later.
    explicit HttpFront(Handler handler)
        : m_handler(std::move(handler))
    {
    }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        // A missing Upgrade header compares as unequal and takes the normal path. The comparison
        // ignores case because clients differ in how they spell the value.
        if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0)
            return true;
        m_handler(request, makeResponder(request, socket), socket);
        return true;
    }

    // Qt calls this when handleRequest returns false, which neither of its two paths does; unknown
    // addresses get their 404 from Dispatch instead.
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
    }

private:
    Handler m_handler;
};

Reply JsonReply(int status, const Json& body)
{
    Reply reply;
    reply.Status = status;
    reply.ContentType = "application/json; charset=utf-8";
    reply.Body = QByteArray::fromStdString(body.dump());
    return reply;
}

// Builds an error body of status, code and detail, then copies the members of extra over it. Extra
// is applied last, so a key such as detail in it replaces the standard value; a null or empty
// extra adds nothing.
Reply Problem(int status, const QString& code, const QString& detail, const Json& extra)
{
    Json body;
    body["status"] = status;
    body["code"] = code.toStdString();
    body["detail"] = detail.toStdString();
    for (auto it = extra.begin(); it != extra.end(); ++it)
        body[it.key()] = it.value();
    Reply reply = JsonReply(status, body);
    // Set after JsonReply, which would otherwise leave the plain JSON content type in place.
    reply.ContentType = "application/problem+json";
    return reply;
}

// ContentType stays empty, and WriteReply takes that as the sign to send no Content-Type header.
Reply NoContent()
{
    Reply reply;
    reply.Status = 204;
    return reply;
}

// Takes the Allow list as header text. HEAD is added wherever GET is allowed because RouteMethod
// serves it as GET: "GET, PUT" becomes "GET, PUT, HEAD", while "POST" stays as it is.
Reply MethodNotAllowed(const QByteArray& allow)
{
    Reply reply = Problem(405, QStringLiteral("method_not_allowed"), QStringLiteral("This address does not take that method."));
    QByteArray methods = allow;
    if (allow.split(',').contains("GET") || allow.startsWith("GET"))
        methods += ", HEAD";
    reply.Headers.append(qMakePair(QByteArray("Allow"), methods));
    return reply;
}

// Routes see HEAD as GET and so need no case of their own; OnRequest looks at the real method
// again to leave out the body. Failure rules are matched against this name too, so a rule for GET
// also catches HEAD.
QString RouteMethod(const QHttpServerRequest& request)
{
    return request.method() == QHttpServerRequest::Method::Head ? QStringLiteral("GET") : MethodName(request.method());
}

// Writes the status line, the headers and the body in that order, which the responder depends on.
// With head set, a 200 reply of 12 bytes still announces Content-Length 12 but sends no body; a
// 204 or 304 sends neither length nor body, whatever Body holds.
void WriteReply(QHttpServerResponder& responder, const Reply& reply, bool head)
{
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.Status));
    if (!reply.ContentType.isEmpty())
        responder.writeHeader("Content-Type", reply.ContentType);
    for (const auto& header : reply.Headers)
        responder.writeHeader(header.first, header.second);
    // RFC 9110: no Content-Length on 1xx and 204; HEAD gives the length of the GET answer without it.
    const bool bodiless = reply.Status < 200 || reply.Status == 204 || reply.Status == 304;
    if (!bodiless)
        responder.writeHeader("Content-Length", QByteArray::number(reply.Body.size()));
    // The body call also ends the header section.
    responder.writeBody(bodiless || head ? QByteArray() : reply.Body);
}

// The initialisers of the hub and the connector read m_options, not the moved-from parameter, so
// m_options must be declared before them in the class. The HTTP front captures this and calls back
// only when a request comes in, which needs Listen first.
Server::Server(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_http(std::make_unique<HttpFront>([this](const QHttpServerRequest& request, QHttpServerResponder&& responder, QTcpSocket* socket) {
        OnRequest(request, std::move(responder), socket);
    }))
    , m_hub(std::make_unique<TechnicianHub>(m_options.KeepAliveMilliseconds))
    , m_connector(std::make_unique<DirectoryConnector>(m_options.DirectoryLabel))
    , m_peers(std::make_unique<PeerState>())
{
    m_peers->IceUrls = m_options.IceServers;
    m_peers->AnswerMilliseconds = m_options.AgentAnswerMilliseconds;
    connect(m_http.get(), &QAbstractHttpServer::newWebSocketConnection, this, &Server::OnWebSocket);
    // Messages from hub clients join the same list as HTTP requests, so their relative order is
    // kept; the hub member tells the two kinds apart.
    connect(m_hub.get(), &TechnicianHub::MessageReceived, this, [this](const QUuid& account, const QString& message) {
        Json entry;
        entry["hub"] = true;
        entry["account"] = Id(account).toStdString();
        entry["message"] = message.toStdString();
        m_received.push_back(entry);
    });
}

Server::~Server()
{
    // Closing sockets report to handlers that would find the peer state gone.
    for (const auto& agent : m_peers->Agents)
        agent->Socket->disconnect(this);
    for (const auto& [id, offer] : m_peers->Offers)
        if (offer->Client)
            offer->Client->disconnect(this);
}

// Binds to IPv4 loopback only and returns the port in use, or 0 on failure. Port 0 lets the system
// choose one, so m_port keeps the result and not the argument; NamesThisServer compares against
// it.
quint16 Server::Listen(quint16 port)
{
    m_port = m_http->listen(QHostAddress::LocalHost, port);
    return m_port;
}

// Computes the reply first and then decides who sends it. The responder has one owner at a time:
// after it is parked or held, this method must not write to it.
void Server::OnRequest(const QHttpServerRequest& request, QHttpServerResponder&& responder, QTcpSocket* socket)
{
    const Reply reply = Dispatch(request);
    // Kept before the answer leaves, so that tokens a client holds outlive a stop.
    SaveState();
    const bool head = request.method() == QHttpServerRequest::Method::Head;
    // The reply carries no final answer yet. ParkOffer takes the responder and needs head as well,
    // since the request is gone by the time the answer is written.
    if (reply.AwaitOffer) {
        ParkOffer(*reply.AwaitOffer, std::move(responder), socket, head);
        return;
    }
    if (HoldAnswer(request, reply, responder, socket, head))
        return;
    WriteReply(responder, reply, head);
}

bool Server::NamesThisServer(const QHttpServerRequest& request) const
{
    const QString host = QString::fromLatin1(request.value("host")).toLower();
    const QString port = QString::number(m_port);
    return host == QStringLiteral("127.0.0.1:") + port || host == QStringLiteral("localhost:") + port;
}

// The order of the checks decides the answer: control interface, log, scripted failures, agent
// addresses, unknown addresses, console version, hub, recordings, sign-in, and last the token
// check before the API. Moving a step changes which error a client sees when several apply.
Reply Server::Dispatch(const QHttpServerRequest& request)
{
    const QString path = request.url().path();
    const QString method = RouteMethod(request);

    // Handled before Record, so control calls do not show up in the log of console traffic that
    // they work with.
    if (path.startsWith(QLatin1String("/_test/"))) {
        if (!request.remoteAddress().isLoopback())
            return Problem(403, QStringLiteral("forbidden"), QStringLiteral("The control interface answers only on loopback."));
        // The control interface and its request log (which holds Authorization headers).
        if (!NamesThisServer(request))
            return Problem(403, QStringLiteral("forbidden"), QStringLiteral("The control interface answers only to its own address."));
        Json body = Json::object();
        if (!request.body().isEmpty()) {
            // The false argument turns off exceptions; a parse error gives a discarded value,
            // which becomes a 400. An empty body never gets here and counts as an empty object.
            body = Json::parse(request.body().toStdString(), nullptr, false);
            if (body.is_discarded())
                return Problem(400, QStringLiteral("validation_failed"), QStringLiteral("The body is not JSON."));
        }
        return Control(request, path, body);
    }

    Record(request);

    // The first rule that fits wins, in list order; an empty Method fits any method. This runs
    // before the version and token checks, so a rule can replace the answer of any address outside
    // the control interface, even one that does not exist.
    for (auto it = m_failures.begin(); it != m_failures.end(); ++it) {
        if (it->Path != path || (!it->Method.isEmpty() && it->Method.compare(method, Qt::CaseInsensitive) != 0))
            continue;
        // Copied because the rule may be erased on the next lines while its fields are still
        // needed. A rule with Remaining 2 answers two requests and is removed during the second.
        FailureRule rule = *it;
        if (--it->Remaining <= 0)
            m_failures.erase(it);
        Reply reply;
        if (rule.Code)
            reply = Problem(rule.Status, *rule.Code, rule.Detail.value_or(QString()));
        // Set again because a rule without a Code starts from an empty Reply that never received
        // the status.
        reply.Status = rule.Status;
        // A scripted body replaces the problem document together with its content type, so a rule
        // can send text that is not valid JSON under a JSON type.
        if (rule.Body) {
            reply.Body = *rule.Body;
            reply.ContentType = rule.ContentType.isEmpty() ? QByteArray("application/json") : rule.ContentType;
        }
        if (rule.RetryAfter)
            reply.Headers.append(qMakePair(QByteArray("Retry-After"), rule.RetryAfter->toLatin1()));
        if (rule.Status == 401)
            reply.Headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer error=\"invalid_token\"")));
        return reply;
    }

    // Only plain requests get here, since upgrades never reach Dispatch; 426 with an Upgrade
    // header tells the caller to switch protocols.
    if (path.startsWith(QLatin1String("/_agent/"))) {
        Reply reply = Problem(426, QStringLiteral("upgrade_required"), QStringLiteral("The agent interface is a WebSocket."));
        reply.Headers.append(qMakePair(QByteArray("Upgrade"), QByteArray("websocket")));
        return reply;
    }
    const bool api = path.startsWith(QLatin1String("/api/app/v1/"));
    const bool hub = path.startsWith(QLatin1String("/hubs/technician"));
    if (!api && !hub)
        return Problem(404, QStringLiteral("not_found"), QStringLiteral("No such address."));
    if (IsOutdated(request))
        return Problem(426, QStringLiteral("client_outdated"), QStringLiteral("This console version is no longer supported."));

    if (hub) {
        if (path == QLatin1String("/hubs/technician/negotiate"))
            return method == QLatin1String("POST") ? Negotiate(request) : MethodNotAllowed("POST");
        return Problem(404, QStringLiteral("not_found"), QStringLiteral("No such address."));
    }

    // Comes before the JSON parsing because recording content can be binary and would be turned
    // away with a 400. An empty result means the path is not a recording address and routing goes
    // on.
    if (auto reply = RecordingRoute(request, path))
        return std::move(*reply);

    // Without a body this stays null, and Api receives that null; Auth is given an empty object
    // instead for anything that is not an object.
    Json body = nullptr;
    if (!request.body().isEmpty()) {
        body = Json::parse(request.body().toStdString(), nullptr, false);
        if (body.is_discarded())
            return Problem(400, QStringLiteral("validation_failed"), QStringLiteral("The body is not JSON."));
    }

    const QString authPrefix = QStringLiteral("/api/app/v1/auth/");
    // Answered ahead of the bearer check, so these calls need no access token.
    if (path.startsWith(authPrefix)) {
        if (method != QLatin1String("POST"))
            return MethodNotAllowed("POST");
        // Remembers which loopback name the client used: Host "localhost:5080" gives localhost,
        // anything else 127.0.0.1. The value is overwritten by each POST to an auth address.
        m_authHost = request.value("host").toLower().startsWith("localhost:") ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1");
        return Auth(path.mid(authPrefix.size()), body.is_object() ? body : Json::object());
    }

    Reply refusal;
    const auto account = Authenticate(request.value("authorization"), refusal);
    if (!account)
        return refusal;
    return Api(request, path, body, *account);
}

// Header names are lowered so that lookups in the log do not depend on the client's spelling; if a
// header is repeated, the last value remains.
void Server::Record(const QHttpServerRequest& request)
{
    Json entry;
    entry["method"] = MethodName(request.method()).toStdString();
    entry["path"] = request.url().path().toStdString();
    entry["query"] = request.url().query().toStdString();
    Json headers = Json::object();
    for (const auto& header : request.headers())
        headers[header.first.toLower().toStdString()] = header.second.toStdString();
    entry["headers"] = headers;
    // Binary bodies (recording content) would not survive as JSON text.
    if (request.value("content-type").startsWith("application/octet-stream"))
        entry["bodyLength"] = request.body().size();
    else
        entry["body"] = request.body().toStdString();
    m_received.push_back(entry);
}

// With no minimum set or no version header the request passes. Parts compare as numbers, so with a
// minimum of 1.10 a console sending 1.9 is outdated; text without a leading number parses to a
// null version and sorts below such a minimum.
bool Server::IsOutdated(const QHttpServerRequest& request) const
{
    if (m_options.MinimumConsoleVersion.isNull())
        return false;
    const QByteArray header = request.value("x-ostrel-version");
    if (header.isEmpty())
        return false;
    const QVersionNumber version = QVersionNumber::fromString(QString::fromLatin1(header));
    return version < m_options.MinimumConsoleVersion;
}

// Returns a copy of the account, or nothing with refusal filled in; callers must send refusal only
// in the second case. Expired grants are not removed here, which is what lets the answer tell an
// expired token from an unknown one.
std::optional<Account> Server::Authenticate(const QByteArray& authorization, Reply& refusal) const
{
    const QByteArray scheme = "bearer ";
    if (!authorization.toLower().startsWith(scheme)) {
        refusal = Problem(401, QStringLiteral("unauthorized"), QStringLiteral("A bearer token is required."));
        refusal.Headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer")));
        return std::nullopt;
    }
    // The scheme is matched in lower case, but the token is cut from the original header because
    // tokens are case-sensitive.
    const QString token = QString::fromLatin1(authorization.mid(scheme.size()).trimmed());
    const auto grant = m_access.constFind(token);
    if (grant == m_access.constEnd() || grant->ExpiresAt <= QDateTime::currentDateTimeUtc() || !m_accounts.contains(grant->AccountId)) {
        const bool expired = grant != m_access.constEnd();
        refusal = Problem(401, QStringLiteral("invalid_token"),
            expired ? QStringLiteral("The access token expired.") : QStringLiteral("The access token is not valid."));
        refusal.Headers.append(qMakePair(QByteArray("WWW-Authenticate"),
            expired ? QByteArray("Bearer error=\"invalid_token\", error_description=\"The token expired\"")
                    : QByteArray("Bearer error=\"invalid_token\"")));
        return std::nullopt;
    }
    return m_accounts.value(grant->AccountId);
}

Reply Server::Negotiate(const QHttpServerRequest& request)
{
    Reply refusal;
    const auto account = Authenticate(request.value("authorization"), refusal);
    if (!account)
        return refusal;
    const int version = QUrlQuery(request.url()).queryItemValue(QStringLiteral("negotiateVersion")).toInt();
    return JsonReply(200, m_hub->Negotiate(account->Id, version));
}

// Drains the queue, as one signal may find several sockets waiting. Upgrades do not pass through
// Dispatch, so they are logged here, before any check, and rejected ones appear in the log too.
void Server::OnWebSocket()
{
    while (m_http->hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = m_http->nextPendingWebSocketConnection();
        if (!socket)
            continue;
        const QUrl url = socket->requestUrl();
        const QNetworkRequest upgrade = socket->request();
        Json entry;
        entry["method"] = "GET";
        entry["path"] = url.path().toStdString();
        entry["query"] = url.query().toStdString();
        entry["websocket"] = true;
        Json headers = Json::object();
        for (const QByteArray& name : upgrade.rawHeaderList())
            headers[name.toLower().toStdString()] = upgrade.rawHeader(name).toStdString();
        entry["headers"] = headers;
        m_received.push_back(entry);

        if (url.path().startsWith(QLatin1String("/_agent/"))) {
            OnAgentSocket(std::move(socket));
            continue;
        }
        if (url.path() != QLatin1String("/hubs/technician")) {
            TechnicianHub::Reject(std::move(socket), QStringLiteral("No such hub."));
            continue;
        }
        Reply refusal;
        const auto account = Authenticate(upgrade.rawHeader("Authorization"), refusal);
        if (!account) {
            TechnicianHub::Reject(std::move(socket), QStringLiteral("Unauthorized."));
            continue;
        }
        const QString id = QUrlQuery(url).queryItemValue(QStringLiteral("id"));
        // An id must match a connection token negotiated by the same account, and the call is made
        // after authentication because it needs that account. A socket without an id is let
        // through, which allows connecting without negotiating first.
        if (!id.isEmpty() && !m_hub->TakeConnectionToken(id, account->Id)) {
            TechnicianHub::Reject(std::move(socket), QStringLiteral("No such connection."));
            continue;
        }
        // Counts down once for each connection that has passed the checks, so rejected sockets do
        // not use up a planned refusal. With m_refuseHub at 2, the next two are adopted with
        // refuse set and the third normally.
        const bool refuse = m_refuseHub > 0;
        if (refuse)
            --m_refuseHub;
        m_hub->Adopt(std::move(socket), account->Id, refuse);
    }
}

// Falls back to one shared empty organization, so callers can read fields without a null check.
// Otherwise the reference points into m_organizations and must not be kept across changes to it.
const Organization& Server::OrganizationOf(const Account& account) const
{
    static const Organization none;
    const auto it = m_organizations.constFind(account.OrganizationId);
    return it == m_organizations.constEnd() ? none : *it;
}

// Matches the email or the directory login, ignoring case. The check for an empty login keeps an
// empty search text from matching accounts that have none. The pointer refers into m_accounts, so
// use it before that container changes.
Account* Server::FindAccount(const QString& email)
{
    for (auto it = m_accounts.begin(); it != m_accounts.end(); ++it)
        if (it->Email.compare(email, Qt::CaseInsensitive) == 0
            || (!it->DirectoryLogin.isEmpty() && it->DirectoryLogin.compare(email, Qt::CaseInsensitive) == 0))
            return &it.value();
    return nullptr;
}

// The pointer refers into m_requests and may dangle once requests are added or removed; look the
// request up again by id after such a change.
SupportRequest* Server::FindRequest(const QUuid& id)
{
    for (SupportRequest& request : m_requests)
        if (request.Id == id)
            return &request;
    return nullptr;
}

bool Server::CanSee(const SupportRequest& request, const Account& account) const
{
    // GuestId is optional, and an empty one compares unequal to any account id.
    return request.OwnerId == account.Id || request.GuestId == account.Id;
}

// Call after the request has been modified, since it sends the current state. Owner and guest get
// separate messages because RequestJson is built for the particular viewer.
void Server::Changed(const SupportRequest& request)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_hub->Send(request.OwnerId, QStringLiteral("SupportRequestUpdated"),
        Json::array({ RequestJson(request, m_accounts, now, request.OwnerId) }));
    if (request.GuestId)
        m_hub->Send(*request.GuestId, QStringLiteral("SupportRequestUpdated"),
            Json::array({ RequestJson(request, m_accounts, now, request.GuestId) }));
}

// A connection counts only after its handshake; one that is merely open leaves the account
// offline.
bool Server::IsOnline(const QUuid& account) const
{
    for (const auto& connection : m_hub->Connections())
        if (connection["account"] == Id(account).toStdString() && connection["handshaken"] == true)
            return true;
    return false;
}

// The serial ties an expiry to one particular offer. If offer 3 was answered and offer 4 is now
// open, a late call with serial 3 does nothing. Otherwise the offer is withdrawn and the
// technician who made it is told; the owner of the request does not change.
void Server::ExpireOffer(const QUuid& requestId, int serial)
{
    SupportRequest* request = FindRequest(requestId);
    if (!request || !request->OfferedTo || request->OfferSerial != serial)
        return;
    // Copied before the reset, because the name in the message is looked up from it afterwards.
    const QUuid offeree = *request->OfferedTo;
    request->OfferedTo.reset();
    request->OfferHistory = Json::array();
    Json answer;
    answer["requestId"] = Id(request->Id).toStdString();
    answer["outcome"] = "expired";
    answer["technicianName"] = Text(m_accounts.value(offeree).DisplayName);
    answer["reason"] = nullptr;
    answer["reasonCode"] = nullptr;
    answer["reasonArgs"] = nullptr;
    m_hub->Send(request->OfferedBy, QStringLiteral("SupportTransferAnswered"), Json::array({ answer }));
}

// Draws eight digits until no waiting request has the same code. Requests in other states do not
// block a code, so it can come up again later.
QString Server::NewSupportCode() const
{
    for (;;) {
        const QString code = RandomDigits(8);
        bool used = false;
        for (const SupportRequest& request : m_requests)
            used |= request.Code == code && request.Status == QLatin1String("waiting");
        if (!used)
            return code;
    }
}

// Issues a new access and refresh token. When replacing, replacedRefresh must be a key of
// m_sessions, because the old session is taken from there with its expiry: with a 30-day lifetime,
// a refresh on day 10 still ends on day 30.
Json Server::Tokens(const Account& account, std::optional<QString> replacedRefresh)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Session session { account.Id, now.addDays(m_options.SessionLifetimeDays) };
    if (replacedRefresh) {
        session = m_sessions.take(*replacedRefresh);
        // Access tokens issued with the old refresh token end with it, so a client must switch to
        // the new pair at once. Erasing returns the next iterator, hence no separate increment.
        for (auto it = m_access.begin(); it != m_access.end();)
            it = it->RefreshToken == *replacedRefresh ? m_access.erase(it) : std::next(it);
    }
    const QString refresh = NewToken();
    const QString access = NewToken();
    m_sessions.insert(refresh, session);
    m_access.insert(access, AccessGrant { account.Id, refresh, now.addSecs(m_options.AccessTokenLifetimeSeconds) });
    Json json;
    json["accessToken"] = access.toStdString();
    json["accessTokenExpiresIn"] = m_options.AccessTokenLifetimeSeconds;
    json["refreshToken"] = refresh.toStdString();
    json["sessionExpiresAt"] = IsoTime(session.ExpiresAt).toStdString();
    json["user"] = ProfileJson(account, OrganizationOf(account));
    return json;
}

// Lists all accounts of the same organization, the caller included and marked by isYou, sorted by
// display name in character-code order, so capitals come before small letters.
Json Server::TeamJson(const Account& account) const
{
    Json members = Json::array();
    QList<Account> colleagues;
    for (const Account& other : m_accounts)
        if (other.OrganizationId == account.OrganizationId)
            colleagues.append(other);
    std::sort(colleagues.begin(), colleagues.end(), [](const Account& a, const Account& b) { return a.DisplayName < b.DisplayName; });
    for (const Account& other : colleagues) {
        int assistances = 0;
        // Only requests the member owns with an agent connected count; being a guest on one adds
        // nothing.
        for (const SupportRequest& request : m_requests)
            if (request.OwnerId == other.Id && request.Status == QLatin1String("agent_connected"))
                ++assistances;
        // m_shownPresent can show a member as online without any hub connection.
        const bool online = IsOnline(other.Id) || m_shownPresent.contains(other.Id);
        Json member;
        member["id"] = Id(other.Id).toStdString();
        member["displayName"] = Text(other.DisplayName);
        member["email"] = Text(other.Email);
        member["role"] = Text(other.Role);
        member["roleLabel"] = Text(other.RoleLabel);
        member["fromDirectory"] = other.FromDirectory;
        member["online"] = online;
        member["assistances"] = assistances;
        member["isYou"] = other.Id == account.Id;
        members.push_back(member);
    }
    Json team;
    team["organizationName"] = Text(OrganizationOf(account).Name);
    team["members"] = members;
    team["showsAssistances"] = true;
    return team;
}

} // namespace DevServer
