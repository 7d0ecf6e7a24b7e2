#pragma once

#include "DirectoryConnector.h"
#include "RecordingState.h"
#include "State.h"
#include "StateFolder.h"
#include "TechnicianHub.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QObject>
#include <QVersionNumber>

#include <QPointer>
#include <QSet>
#include <QTcpSocket>
#include <QUrlQuery>

#include <memory>
#include <vector>

namespace DevServer {

struct Options {
    int AccessTokenLifetimeSeconds = 900;
    int SessionLifetimeDays = 30;
    int KeepAliveMilliseconds = 15000;
    QVersionNumber MinimumConsoleVersion; // null: every version is accepted
    // The fixed context label that console and connector bind into every sealed
    // directory password; it must equal the console's.
    QByteArray DirectoryLabel = "ostrel-directory-password-v1";
    // STUN/TURN addresses handed to the peer links; TURN ones carry credentials.
    QStringList IceServers;
    // How long a screen or file-link offer waits for the agent's answer.
    int AgentAnswerMilliseconds = 15000;
};

// An answer to write: status, headers and body.
struct Reply {
    int Status = 200;
    QByteArray ContentType;
    QByteArray Body;
    QList<QPair<QByteArray, QByteArray>> Headers;
    // Set when the answer comes later: the offer that the agent answers.
    std::optional<QUuid> AwaitOffer;
};

// An answer that a /_test/holds rule keeps back until the test releases it.
struct HeldAnswer {
    QString Path;
    Reply Answer;
    std::unique_ptr<QHttpServerResponder> Responder;
    QPointer<QTcpSocket> Client;
    bool Head = false;
    // The context of the client's disconnection: it goes with the answer.
    std::unique_ptr<QObject> Watch;
};

struct HoldRule {
    QString Path;
    QString Method; // empty: any
};

struct PeerState;

// The development support server (in memory, or kept in a state folder): the API under /api/app/v1/, the
// technician hub under /hubs/technician and the test control interface under
// /_test/, all on one loopback port.
//
// Control interface (JSON bodies; technicians are named by e-mail address):
//   GET  /_test/health                   {service:"ostrel-devserver"}: how the run command knows its own server
//   POST /_test/accounts                 {email, password, displayName, role, roleLabel, organization,
//                                         preferredLanguage, fromDirectory, directoryLogin, authenticator,
//                                         isActive, canEditDeviceAccess,
//                                         recoveryCodes, emailSecondFactor, setupRequired,
//                                         securityKey{credentialId (base64url), publicKey (base64 DER), signCount}}
//   POST /_test/support-requests         {technician, code, status, agent{...}, control, elevation, guest, ...}
//   PATCH /_test/support-requests/<id>   the same members; sends SupportRequestUpdated unless notify is false
//   POST /_test/support-requests/<id>/chat   {text, authorName}: a customer's message, sent to the hub
//   GET  /_test/support-requests/<id>/chat-history
//   POST /_test/devices, PATCH /_test/devices/<id>   a device {technician?, name, machineName, operatingSystem,
//                                         agentVersion, isOnline, isRevoked, canWake, enroller (e-mail),
//                                         enrolledByName, network, availableVersion, updateStatus, updateDetail,
//                                         updateDetailCode, updateDetailArgs, session{technician, code?}|null}; a
//                                         change sends DeviceUpdated to those who see the device; a session without a
//                                         code is a permanent-access one
//   POST /_test/devices/<id>/update      {outcome: success|failed, version?, code?, detail?, args?}: the update under
//                                         way ends; success installs version (or the available one)
//   POST /_test/hub/push                 {technician, method, arguments[]} -> {delivered}
//   POST /_test/hub/drop                 {technician?} -> {dropped};  GET /_test/hub/connections
//   POST /_test/hub/refuse               {count}: the next handshakes are answered with an error
//   POST /_test/failures                 {method?, path, status, count, retryAfter?, code?, detail?, body?,
//                                         contentType?};  DELETE /_test/failures
//   GET|DELETE /_test/received           what the API and the hub received, in order
//   GET  /_test/totp?technician=  GET /_test/setup-totp?token=   the current authenticator code
//   GET  /_test/email-link?technician=   POST /_test/email-link {technician, action: confirm|deny|expire}
//                                         (the latest link of the technician)
//   POST /_test/expire-tokens            {technician}: its access tokens expire now
//   GET|POST /_test/ice-servers          {urls[], relays[]|null}: the ICE servers and relay states
//                                         (relays null: one unchecked relay per TURN host of urls)
//                                         omit?: ["urls", "relays"] members the network check leaves out;
//                                         a relay's "urls": null leaves out its list
//   PATCH /_test/support-requests/<id>   also takes {record}: whether screen sessions are recorded
//   POST /_test/agent                    {request?, delayMilliseconds?, silent?, gone?, answerTimeoutMilliseconds?}:
//                                         the agent of a request forwards offers late, swallows them or
//                                         is cut off; the time-out applies to every offer
//   GET  /_test/agents                   the attached agents
//   GET|DELETE /_test/offers             the offers made and how each was answered
//   GET|DELETE /_test/file-reports       the file-transfer and file-operation reports received
//   GET  /_test/recordings               the recordings started, with size, completion and duration
//   POST /_test/recordings               {request?, maxBytes?, refuse?, take?, takeCount?}: the MaxBytes of
//                                         the next starts, refusal (403) of starts and appends, how many
//                                         bytes of each append are kept (null: all) and for how many
//                                         appends; for one request or all
//   GET  /_test/recordings/<id>/content  the bytes a recording holds
//   PATCH /_test/accounts/<email>        {displayName?, roleLabel?}: renames an account
//   POST /_test/organization             {scale: "full"|"empty", password} -> {email}: the large
//                                         organisation or its empty baseline (SeedOrganization)
//   POST /_test/holds                    {path, method?}: from now on the answers to that path wait
//   GET  /_test/holds                    [{path, method, held}]: the holds and how many answers wait
//   POST /_test/holds/release            {path, count?, keep?} -> {released}: the waiting answers of the
//                                         path go out in arrival order (count: at most that many); the
//                                         hold ends unless keep is true
//   DELETE /_test/holds                  -> {released}: every waiting answer goes out, every hold ends
//   (an answer whose client has gone is dropped and not counted)
//
// Agent interface: a WebSocket at /_agent/socket, loopback peers only, with the
// hub's limits (SocketLimits.h: messages up to 1 MiB, a cap on open sockets).
// Each text frame is one JSON object with a "type":
//   agent -> server
//     {type:"attach", code, agent:{machineName, windowsUser, operatingSystem, version, platform, country}}
//     {type:"answer", offerId, sdp}
//     {type:"refuse", offerId, code, detail?}    code: snake_case, for example "screen_unavailable"
//     {type:"detach"}
//   server -> agent
//     {type:"attached", requestId, iceServers[]}
//     {type:"offer", offerId, kind:"screen"|"file-link", sessionId|linkId, sdp, iceServers[]}
//     {type:"stop", sessionId}                   the technician ended that screen session
//     {type:"detached"}
//     {type:"error", code, detail}               unknown_code, code_expired, already_attached,
//                                                not_attached, unknown_offer, bad_message
// Attaching makes the waiting request with that code "agent_connected" with the
// agent online; detaching or closing the socket puts the agent offline. An agent
// answers only the offers of its own request.
class Server : public QObject {
    Q_OBJECT

public:
    static inline const QString EmailLinkPrefix = QStringLiteral("eml1_");
    static inline const QString SetupTokenPrefix = QStringLiteral("tfs1_");

    explicit Server(Options options = {}, QObject* parent = nullptr);
    ~Server() override;

    // Listens on 127.0.0.1; port 0 picks a free one. Returns the port, 0 on failure.
    quint16 Listen(quint16 port = 0);
    quint16 Port() const { return m_port; }

    // Keeps the accounts, the sessions and access tokens and the keys in the
    // folder from now on, after taking back what an earlier run left there; the
    // reason when the folder or its file cannot be used. Without a folder all
    // stays in memory.
    std::optional<QString> UseStateFolder(const QString& path);

    // Demo data for running the console: one organisation, a technician
    // demo@ostrel.test, one technician per second factor (all with the given
    // password), a colleague, requests and devices.
    void SeedDemo(const QString& password);
    // A technician of the demo data that a person signs in as, and what to
    // tell them about it beside the password.
    struct DemoLogin {
        QString Label;
        QString Email;
        QString Note;
    };
    // The demo technicians the server holds now, in the order to print them.
    QList<DemoLogin> DemoLogins();

    // One organisation of the size a large customer has, or the same with
    // nothing in it (the baseline): its technician signs in with the password.
    // Full: that technician's 500 support requests in mixed states, 200
    // managed computers in the six device states over 10 personal tabs, 100
    // team members (the technician among them) with mixed presence and
    // sessions, and 4 relays. Returns the technician's address.
    enum class Scale { Empty, Full };
    static inline const QString ScaleTechnician = QStringLiteral("lead@scale.test");
    QString SeedOrganization(Scale scale, const QString& password);

    // Seeding, as the control interface does it; each returns the record it made.
    Json AddAccount(const Json& spec);
    Json AddRequest(const Json& spec);
    Json AddDevice(const Json& spec);
    // Changes a device and sends it to the technicians of its organisation.
    Json UpdateDevice(const QUuid& id, const Json& spec);
    // Applies the given changes to a request; notify sends it to its technicians.
    Json Update(const QUuid& id, const Json& spec, bool notify);

    // The waiting request of the demo data that an agent attaches to.
    static inline const QString DemoAgentCode = QStringLiteral("10203040");

    // Recordings (RecordingRoutes.cpp), as the control interface gives them.
    Json Recordings() const;
    QByteArray RecordingBytes(const QUuid& recording);
    void SetRecordingSettings(const Json& spec);

    // The credential id and public key registered to the demo's security-key
    // technician; the private key is the test tools' scripted key.
    static const QByteArray DemoSecurityKeyId;
    static const QByteArray DemoSecurityKeyPublicKey;

    TechnicianHub& Hub() { return *m_hub; }
    const DirectoryConnector& Connector() const { return *m_connector; }

signals:
    // A sign-in code sent by e-mail: what the technician would find in their mailbox.
    void EmailCodeSent(const QString& address, const QString& code);

private:
    void OnRequest(const QHttpServerRequest& request, QHttpServerResponder&& responder, QTcpSocket* socket);
    Reply Dispatch(const QHttpServerRequest& request);
    void OnWebSocket();

    Reply Auth(const QString& action, const Json& body);
    Reply Login(const Json& body);
    Reply DirectoryLogin(const Json& body);
    // The answer when the account has a second factor (tokens, a challenge or a
    // refusal); nothing when the password alone signs in.
    std::optional<Reply> SecondFactor(Account& account, const Json& body);
    Reply Refresh(const Json& body);
    Reply Logout(const Json& body);
    Reply SignInMethod(const Json& body);
    Reply StartSetup(const Json& body);
    Reply ConfirmSetup(const Json& body);
    Reply PollEmailLink(const Json& body);
    Reply EmailCode(const Json& body);
    Reply CancelEmailLink(const Json& body);
    void SendEmailLink(const Account& account, const QString& token, bool rememberMe);

    // Security keys (SecurityKeyRoutes.cpp).
    Reply SecurityKeyOptions();
    Reply SecurityKeyLogin(const Json& body);
    // A new ceremony for the keys given (none: any key), as the console reads it.
    Json NewKeyCeremony(const std::optional<QUuid>& account, const QList<QByteArray>& allowed);
    // Checks an assertion {ceremonyId, credential} against its ceremony and the
    // registered key, spending the ceremony; the signing account, or none with
    // the reason in refusal.
    std::optional<QUuid> AcceptAssertion(const Json& assertion, const std::optional<QUuid>& account, QString& refusal);

    Reply Api(const QHttpServerRequest& request, const QString& path, const Json& body, const Account& account);
    Reply RequestAction(const QString& method, const QStringList& parts, const Json& body, const Account& account);
    Reply Negotiate(const QHttpServerRequest& request);
    Reply Control(const QHttpServerRequest& request, const QString& path, const Json& body);

    Json Tokens(const Account& account, std::optional<QString> replacedRefresh = std::nullopt);
    std::optional<Account> Authenticate(const QByteArray& authorization, Reply& refusal) const;
    bool IsOutdated(const QHttpServerRequest& request) const;
    // Whether the Host header names this server's own loopback address and
    // port: a page that reaches the port by DNS rebinding names its own host.
    bool NamesThisServer(const QHttpServerRequest& request) const;
    const Organization& OrganizationOf(const Account& account) const;
    Account* FindAccount(const QString& email);
    SupportRequest* FindRequest(const QUuid& id);
    bool CanSee(const SupportRequest& request, const Account& account) const;
    void Changed(const SupportRequest& request);
    // Whether the account has a hub connection that finished its handshake.
    bool IsOnline(const QUuid& account) const;
    // The offer's lifetime ran out: it goes, and whoever made it hears "expired".
    void ExpireOffer(const QUuid& requestId, int serial);
    QString NewSupportCode() const;
    Json TeamJson(const Account& account) const;
    void Record(const QHttpServerRequest& request);
    QByteArray ElevationKey();
    QByteArray ElevationPrivateKey();
    Json ComputerInfo(const SupportRequest& request) const;
    // Writes the kept state when it changed since the last write (StatePersistence.cpp).
    void SaveState();

    // Peer signalling: screen sessions, file links, ICE servers and the agent interface (PeerRoutes.cpp).
    std::optional<Reply> PeerAction(const QString& method, const QStringList& action, const Json& body,
        SupportRequest& request, const Account& account);
    std::optional<Reply> PeerControl(const QString& route, const QHttpServerRequest& request, const Json& body);
    Json IceServersJson() const;
    void ParkOffer(const QUuid& offer, QHttpServerResponder&& responder, QTcpSocket* client, bool head);
    void OnAgentSocket(std::unique_ptr<QWebSocket> socket);
    void OnAgentMessage(QWebSocket* socket, const QString& text);
    void OnAgentClosed(QWebSocket* socket);
    void FinishOffer(const QUuid& offer, const Reply& reply, const QString& outcome);
    void SendToAgent(const QUuid& request, const Json& message);

    // Managed devices, device tabs and device access (DeviceRoutes.cpp).
    Reply DeviceRoute(
        const QString& method, const QString& path, const QUrlQuery& query, const Json& body, const Account& account);
    Reply TabRoute(const QString& method, const QString& path, const Json& body, const Account& account);
    Reply AccessRoute(
        const QString& method, const QString& path, const QUrlQuery& query, const Json& body, const Account& account);
    std::optional<Reply> DeviceControl(const QString& route, const Json& body);
    void SeedDemoDevices(const QUuid& organization, const QUuid& technician);
    Device* FindDevice(const QUuid& id);
    Json DeviceRecord(const Device& device) const;
    // The open request on a device (the last one made), if any.
    SupportRequest* SessionOn(const QUuid& device);
    const SupportRequest* SessionOn(const QUuid& device) const;
    DeviceAccessPolicy& PolicyOf(const QUuid& organization);
    DeviceAccessPolicy PolicyOf(const QUuid& organization) const;
    bool Sees(const Account& account, const Device& device, const DeviceAccessPolicy& policy) const;
    bool Sees(const Account& account, const Device& device) const;
    // The accounts of an organisation in their listing order.
    QList<Account> AccountsOf(const QUuid& organization) const;
    QList<QUuid> ViewersOf(const Device& device) const;
    // Sends DeviceUpdated to those who see the device now and to the others named.
    void DeviceChanged(const Device& device, const QList<QUuid>& also = {});
    // Ends an open request on a managed computer with a coded reason.
    void EndSession(SupportRequest& request, const QString& code, const QString& reason, const QStringList& args = {});
    // Enrols a new device (the intake group takes it in).
    Device& Enrol(Device device);
    // Opens a session on a managed computer for a technician (a code-less one when code is empty).
    SupportRequest& OpenSession(const Device& device, const QUuid& technician, const QString& code);
    // The control interface's members of a device, and its session.
    void ApplyDeviceSpec(Device& device, const Json& spec);
    void ApplyDeviceSession(const Device& device, const Json& spec);
    // Answers an access change: its impact, and unless preview, the change made.
    Reply ChangeAccess(const QUuid& organization, const DeviceAccessPolicy& after, bool preview);

    // Recording uploads; the content is binary, so this runs before the JSON body is read.
    std::optional<Reply> RecordingRoute(const QHttpServerRequest& request, const QString& path);
    std::optional<Reply> RecordingControl(const QString& route, const QHttpServerRequest& request, const Json& body);

    // Held answers (ControlRoutes.cpp): true when the answer waits for the test.
    bool HoldAnswer(const QHttpServerRequest& request, const Reply& reply, QHttpServerResponder& responder,
        QTcpSocket* socket, bool head);
    std::optional<Reply> HoldControl(const QString& route, const QHttpServerRequest& request, const Json& body);
    // Writes the waiting answers of the path (every path when empty), at most `count`; returns how many.
    int ReleaseHeld(const QString& path, int count);

    Options m_options;
    class HttpFront;
    std::unique_ptr<HttpFront> m_http;
    std::unique_ptr<TechnicianHub> m_hub;
    std::unique_ptr<DirectoryConnector> m_connector;
    quint16 m_port = 0;

    QHash<QUuid, Organization> m_organizations;
    QHash<QUuid, Account> m_accounts;
    QHash<QString, Session> m_sessions;      // by refresh token
    QHash<QString, AccessGrant> m_access;    // by access token
    QHash<QString, EmailLink> m_emailLinks;  // by e-mail link token
    QHash<QString, SetupGrant> m_setups;     // by setup token
    QHash<QString, DirectoryChallenge> m_challenges; // by challenge id
    QHash<QString, KeyCeremony> m_keyCeremonies; // by ceremony id, bounded
    quint64 m_emailLinksSent = 0;
    // How the auth request under way reached the server ("127.0.0.1" or
    // "localhost"): security-key ceremonies are bound to that address.
    QString m_authHost = QStringLiteral("127.0.0.1");
    QList<SupportRequest> m_requests;
    // How long a transfer or invitation offer waits for its answer.
    int m_offerLifetimeSeconds = 120;
    QList<ChatMessage> m_chat;
    QList<Device> m_devices;
    QList<DeviceTab> m_deviceTabs;
    QHash<QUuid, DeviceAccessPolicy> m_devicePolicies; // by organisation
    // Colleagues of a seeded organisation shown present without a hub connection.
    QSet<QUuid> m_shownPresent;
    QList<FailureRule> m_failures;
    int m_refuseHub = 0;
    QByteArray m_elevationKey;
    QByteArray m_elevationPrivateKey;
    Json m_received = Json::array();
    std::unique_ptr<PeerState> m_peers;
    RecordingState m_recordingState;
    std::unique_ptr<StateFolder> m_stateFolder;
    QByteArray m_savedState;
    QList<HoldRule> m_holds;
    std::vector<std::unique_ptr<HeldAnswer>> m_held;
};

Reply JsonReply(int status, const Json& body);
Reply Problem(int status, const QString& code, const QString& detail, const Json& extra = Json::object());
Reply NoContent();
// A 405 with the methods the address takes; HEAD goes with GET.
Reply MethodNotAllowed(const QByteArray& allow);
// The method a request is routed by: HEAD is answered as GET without the body.
QString RouteMethod(const QHttpServerRequest& request);
// Writes an answer; a 204 carries no Content-Length and a HEAD answer no body.
void WriteReply(QHttpServerResponder& responder, const Reply& reply, bool head);
// An ICE address with any user name and password replaced by "***".
QString MaskIceUrl(const QString& url);

} // namespace DevServer
