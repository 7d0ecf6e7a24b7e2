// The test control interface under /_test/ and the seeding it shares with the
// demo data.
#include "DevServer.h"

#include "Secrets.h"
#include "WebAuthn.h"

#include <QUrlQuery>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace DevServer {

namespace {

// An absent member and a JSON null both come back as nullopt, so a caller that must tell "leave
// alone" from "clear" asks Member first, as Update does. Any other type than a string throws, and
// Control turns that into a 400 whose detail names the member.
std::optional<QString> OptionalText(const Json& spec, const char* name)
{
    const Json* value = Member(spec, name);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string())
        throw std::invalid_argument(std::string(name) + " must be a string");
    return FromJson(*value);
}

// The list counterpart of OptionalText, with the same treatment of absent and null. An empty array
// is a value of its own: it gives an empty list, not nullopt. Only the outer type is checked here;
// each item goes straight to FromJson.
std::optional<QStringList> OptionalTexts(const Json& spec, const char* name)
{
    const Json* value = Member(spec, name);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_array())
        throw std::invalid_argument(std::string(name) + " must be an array");
    QStringList texts;
    for (const Json& item : *value)
        texts.append(FromJson(item));
    return texts;
}

// Builds a whole agent from the spec, with a default for whatever it leaves out. Nothing of a
// previous agent is merged in: {"machineName":"X"} gives an online agent for user "client" on
// "Windows 11 Pro", even where the request had other values before.
Agent ReadAgent(const Json& spec)
{
    Agent agent;
    agent.MachineName = StringMember(spec, "machineName").value_or(QStringLiteral("PC-CLIENT"));
    agent.WindowsUser = StringMember(spec, "windowsUser").value_or(QStringLiteral("client"));
    agent.OperatingSystem = StringMember(spec, "operatingSystem").value_or(QStringLiteral("Windows 11 Pro"));
    agent.Version = StringMember(spec, "version").value_or(QStringLiteral("1.0.0"));
    agent.Address = StringMember(spec, "address").value_or(QStringLiteral("127.0.0.1"));
    agent.IsOnline = BoolMember(spec, "isOnline").value_or(true);
    // The connection time is the moment of the call and cannot be set by the spec, so replacing
    // the agent of a request also restarts it.
    agent.ConnectedAt = QDateTime::currentDateTimeUtc();
    agent.Platform = StringMember(spec, "platform").value_or(QStringLiteral("windows"));
    agent.Country = StringMember(spec, "country").value_or(QStringLiteral("CH"));
    agent.Anonymized = BoolMember(spec, "anonymized").value_or(false);
    return agent;
}

Reply Bad(const QString& detail)
{
    return Problem(400, QStringLiteral("validation_failed"), detail);
}

} // namespace

// Creates an account, and its organization when no organization has that name yet. Bad input
// throws std::invalid_argument, which Control answers with a 400. The answer is the profile plus
// the authenticator key, so a test can compute codes itself.
Json Server::AddAccount(const Json& spec)
{
    const auto email = StringMember(spec, "email");
    if (!email || email->isEmpty())
        throw std::invalid_argument("email is required");
    if (FindAccount(*email))
        throw std::invalid_argument("the account exists");
    const QString organizationName = StringMember(spec, "organization").value_or(QStringLiteral("Ostrel Test"));
    QUuid organizationId;
    for (const Organization& organization : m_organizations)
        if (organization.Name == organizationName)
            organizationId = organization.Id;
    // A null id means that the loop found no organization of that name. Accounts that give the
    // same name therefore share one organization, which is how the demo accounts become
    // colleagues.
    if (organizationId.isNull()) {
        organizationId = QUuid::createUuid();
        m_organizations.insert(organizationId, Organization { organizationId, organizationName });
    }
    Account account;
    account.Id = QUuid::createUuid();
    account.OrganizationId = organizationId;
    account.Email = *email;
    account.Password = StringMember(spec, "password").value_or(QStringLiteral("password"));
    account.DisplayName = StringMember(spec, "displayName").value_or(*email);
    // The fallback is the value the fresh Account already holds, so the defaults for role and
    // label stay in the type and are not repeated here.
    account.Role = StringMember(spec, "role").value_or(account.Role);
    account.RoleLabel = StringMember(spec, "roleLabel").value_or(account.RoleLabel);
    account.PreferredLanguage = OptionalText(spec, "preferredLanguage");
    account.FromDirectory = BoolMember(spec, "fromDirectory").value_or(false);
    account.DirectoryLogin = StringMember(spec, "directoryLogin").value_or(QString());
    // The secret is drawn here and never read from the spec: the flag only asks for one. An empty
    // secret is what marks an account without an authenticator, both below and in the totp
    // control.
    if (BoolMember(spec, "authenticator").value_or(false))
        account.AuthenticatorSecret = RandomBytes(20);
    account.RecoveryCodes = OptionalTexts(spec, "recoveryCodes").value_or(QStringList());
    account.EmailSecondFactor = BoolMember(spec, "emailSecondFactor").value_or(false);
    account.SetupRequired = BoolMember(spec, "setupRequired").value_or(false);
    account.IsActive = BoolMember(spec, "isActive").value_or(true);
    account.CanEditDeviceAccess = BoolMember(spec, "canEditDeviceAccess").value_or(false);
    // A missing or null securityKey means no key. A value that is not an object takes the empty
    // fallbacks on purpose, so that it ends in the same error as a malformed key instead of
    // needing a check of its own.
    if (const Json* key = Member(spec, "securityKey"); key && !key->is_null()) {
        SecurityKeyCredential credential;
        credential.CredentialId = FromBase64Url(key->is_object() ? StringMember(*key, "credentialId").value_or(QString()) : QString()).value_or(QByteArray());
        credential.PublicKey = key->is_object() ? QByteArray::fromBase64(StringMember(*key, "publicKey").value_or(QString()).toLatin1()) : QByteArray();
        credential.SignCount = static_cast<quint32>(key->is_object() ? IntMember(*key, "signCount").value_or(0) : 0);
        // The two halves use different encodings: the id is base64url, the public key is standard
        // base64 of its DER form. An undecodable id has become an empty array by now, so the
        // emptiness test covers both missing and malformed ids.
        if (credential.CredentialId.isEmpty() || !IsEs256PublicKey(credential.PublicKey))
            throw std::invalid_argument("securityKey needs a base64url credentialId and the base64 DER of a P-256 publicKey");
        // A credential id may belong to one account only, so that an id leads to a single account.
        for (const Account& other : m_accounts)
            if (other.SecurityKey && other.SecurityKey->CredentialId == credential.CredentialId)
                throw std::invalid_argument("that security key is registered to another account");
        account.SecurityKey = credential;
    }
    // The account is stored after the last check that can reject the spec, so a throw above leaves
    // no half-built account behind.
    m_accounts.insert(account.Id, account);
    Json answer = ProfileJson(account, OrganizationOf(account));
    // The key goes out in Base32, the form authenticator apps take: the 20 bytes are 160 bits,
    // which at 5 bits a character make 32 characters. Without an authenticator the member is
    // present but null.
    answer["authenticatorKey"] = account.AuthenticatorSecret.isEmpty() ? Json(nullptr) : Json(Base32(account.AuthenticatorSecret).toStdString());
    return answer;
}

// Creates a request with the few fields that exist only at creation, then hands the same spec to
// Update for all the others. A field added to Update can thus be given at creation too, without a
// change here.
Json Server::AddRequest(const Json& spec)
{
    const auto email = StringMember(spec, "technician");
    Account* owner = email ? FindAccount(*email) : nullptr;
    if (!owner)
        throw std::invalid_argument("technician must name an account");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    SupportRequest request;
    request.Id = QUuid::createUuid();
    request.OwnerId = owner->Id;
    request.Code = StringMember(spec, "code").value_or(NewSupportCode());
    request.CreatedAt = now;
    // The default lifetime is 600 seconds, ten minutes. A negative number puts the expiry in the
    // past, which gives a request that has already expired.
    request.ExpiresAt = now.addSecs(IntMember(spec, "expiresInSeconds").value_or(600));
    // The request has to be in the list before Update runs, because Update looks it up by its id.
    m_requests.append(request);
    try {
        // No notification goes out for the seeding itself: the false keeps Update from calling
        // Changed.
        return Update(request.Id, spec, false);
    } catch (...) {
        // Update may reject the spec after the request was appended, for instance over an unknown
        // guest. The request is still the last element then, since Update adds none, so removing
        // the last one undoes the creation before the error travels on.
        m_requests.removeLast();
        throw;
    }
}

// Applies the members present in the spec to a request and leaves the others alone. For the
// nullable text fields there are three cases: absent keeps the value, null clears it, a string
// replaces it. That is why they test Member before reading, while status, record and restarting
// are only ever set.
Json Server::Update(const QUuid& id, const Json& spec, bool notify)
{
    SupportRequest* request = FindRequest(id);
    if (!request)
        throw std::invalid_argument("no such request");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (const auto status = StringMember(spec, "status")) {
        request->Status = *status;
        // The time the code was entered is recorded once. Setting the status again later keeps the
        // first time.
        if (*status == QLatin1String("code_entered") && !request->CodeEnteredAt)
            request->CodeEnteredAt = now;
    }
    // Null detaches the agent, an object replaces it as a whole. To change only whether the
    // present agent is online, use agentOnline, which keeps its other fields.
    if (const Json* agent = Member(spec, "agent")) {
        if (agent->is_null())
            request->AgentInfo.reset();
        else if (agent->is_object())
            request->AgentInfo = ReadAgent(*agent);
        else
            throw std::invalid_argument("agent must be an object or null");
        // An agent can only be there once the code was entered, so its arrival fills in the time
        // if the status did not. With status "agent_connected" and an agent in one spec, the
        // status branch sets nothing and the time comes from here.
        if (request->AgentInfo && !request->CodeEnteredAt)
            request->CodeEnteredAt = now;
    }
    // Comes after the agent member so that both work in one spec; agentOnline then wins over the
    // isOnline inside the agent. Without an agent there is nothing to mark and the member is
    // ignored.
    if (Member(spec, "agentOnline") && request->AgentInfo)
        request->AgentInfo->IsOnline = BoolMember(spec, "agentOnline").value_or(false);
    if (Member(spec, "control"))
        request->Control = OptionalText(spec, "control");
    if (Member(spec, "elevation"))
        request->Elevation = OptionalText(spec, "elevation");
    if (Member(spec, "elevationMode"))
        request->ElevationMode = OptionalText(spec, "elevationMode");
    if (Member(spec, "clientAddress"))
        request->ClientAddress = OptionalText(spec, "clientAddress");
    if (Member(spec, "notes"))
        request->Notes = OptionalText(spec, "notes");
    if (Member(spec, "deviceId"))
        request->DeviceId = GuidMember(spec, "deviceId");
    if (const auto record = BoolMember(spec, "record"))
        request->RecordScreens = *record;
    if (const auto restarting = BoolMember(spec, "restarting"))
        request->Restarting = *restarting;
    if (Member(spec, "endReason"))
        request->EndReason = OptionalText(spec, "endReason");
    if (Member(spec, "endReasonCode"))
        request->EndReasonCode = OptionalText(spec, "endReasonCode");
    if (Member(spec, "endReasonArgs"))
        request->EndReasonArgs = OptionalTexts(spec, "endReasonArgs");
    if (Member(spec, "invitedBy"))
        request->InvitedBy = OptionalText(spec, "invitedBy");
    if (Member(spec, "leavingGuestName"))
        request->LeavingGuestName = OptionalText(spec, "leavingGuestName");
    // The guest is named by e-mail address but stored by account id. Null removes the guest, while
    // an address without an account is an error, so that a typing mistake in a test does not pass
    // for a removal.
    if (Member(spec, "guest")) {
        const auto guest = OptionalText(spec, "guest");
        Account* account = guest ? FindAccount(*guest) : nullptr;
        if (guest && !account)
            throw std::invalid_argument("guest must name an account");
        request->GuestId = account ? std::optional<QUuid>(account->Id) : std::nullopt;
    }
    // Stands after every assignment, so that those told of the change see the finished request and
    // hear of it once, however many members the spec had.
    if (notify)
        Changed(*request);
    return RequestJson(*request, m_accounts, now);
}

// Finds the organization first, because the enroller check in ApplyDeviceSpec compares against it.
// A technician decides it and must exist; failing that a known enroller does, and failing that the
// first organization in the container. An unknown enroller gets past this choice but is rejected
// by ApplyDeviceSpec.
Json Server::AddDevice(const Json& spec)
{
    QUuid organizationId;
    if (const auto email = StringMember(spec, "technician")) {
        Account* account = FindAccount(*email);
        if (!account)
            throw std::invalid_argument("technician must name an account");
        organizationId = account->OrganizationId;
    } else if (const auto enroller = StringMember(spec, "enroller"); enroller && FindAccount(*enroller)) {
        organizationId = FindAccount(*enroller)->OrganizationId;
    } else if (!m_organizations.isEmpty()) {
        organizationId = m_organizations.begin().key();
    } else {
        throw std::invalid_argument("seed an account first");
    }
    Device device;
    device.Id = QUuid::createUuid();
    device.OrganizationId = organizationId;
    device.Name = StringMember(spec, "name").value_or(QStringLiteral("Device"));
    // The machine name follows the display name in capitals, "Reception" giving "RECEPTION",
    // unless the spec brings a machineName. SeedDemoDevices recognises its devices of an earlier
    // run by this form.
    device.MachineName = device.Name.toUpper();
    device.OperatingSystem = QStringLiteral("Windows 11 Pro");
    device.IsOnline = BoolMember(spec, "isOnline").value_or(false);
    // An offline device needs a time it was last seen, and gets one an hour back. An online one
    // starts without it until UpdateDevice takes it offline.
    if (!device.IsOnline)
        device.LastSeenAt = QDateTime::currentDateTimeUtc().addSecs(-3600);
    device.EnrolledAt = QDateTime::currentDateTimeUtc().addDays(-30);
    // The spec is applied to the local device, so a bad enroller throws before anything is
    // enrolled. The session comes after Enrol and works on the device that Enrol returns, since
    // from then on that one counts and not the local copy.
    ApplyDeviceSpec(device, spec);
    Device& enrolled = Enrol(device);
    ApplyDeviceSession(enrolled, spec);
    return DeviceRecord(enrolled);
}

// Changes a device in place and tells its viewers. The viewers are collected before the first
// change and passed to DeviceChanged at the end; collected after it, they would lack those who
// lose sight of the device through this very change.
Json Server::UpdateDevice(const QUuid& id, const Json& spec)
{
    Device* device = FindDevice(id);
    if (!device)
        throw std::invalid_argument("no such device");
    // Those who saw it before the change hear of it too (a revoked device is seen by nobody).
    const QList<QUuid> viewers = ViewersOf(*device);
    if (const auto online = BoolMember(spec, "isOnline")) {
        // Only the step from online to offline sets the time. Sending isOnline false to a device
        // that is already offline keeps the time it really went away.
        if (device->IsOnline && !*online)
            device->LastSeenAt = QDateTime::currentDateTimeUtc();
        device->IsOnline = *online;
    }
    if (const auto revoked = BoolMember(spec, "isRevoked"))
        device->IsRevoked = *revoked;
    ApplyDeviceSpec(*device, spec);
    ApplyDeviceSession(*device, spec);
    DeviceChanged(*device, viewers);
    return DeviceRecord(*device);
}

// Shared by AddDevice and UpdateDevice, so it must touch only what the spec names: on a new device
// the defaults set before have to survive, on an existing one the current values. Online state,
// revocation and sessions are left to the callers.
void Server::ApplyDeviceSpec(Device& device, const Json& spec)
{
    if (const auto name = StringMember(spec, "name"))
        device.Name = *name;
    if (const auto machineName = StringMember(spec, "machineName"))
        device.MachineName = *machineName;
    if (const auto system = StringMember(spec, "operatingSystem"))
        device.OperatingSystem = *system;
    if (Member(spec, "agentVersion"))
        device.AgentVersion = OptionalText(spec, "agentVersion");
    if (const auto canWake = BoolMember(spec, "canWake"))
        device.CanWake = *canWake;
    // Enrolment stays within one organization, so an account of another is refused just like an
    // unknown one. Id and name are kept in step: null clears both.
    if (Member(spec, "enroller")) {
        const auto email = OptionalText(spec, "enroller");
        Account* enroller = email ? FindAccount(*email) : nullptr;
        if (email && (!enroller || enroller->OrganizationId != device.OrganizationId))
            throw std::invalid_argument("enroller must name an account of the device's organisation");
        device.EnrolledById = enroller ? std::optional<QUuid>(enroller->Id) : std::nullopt;
        device.EnrolledByName = enroller ? enroller->DisplayName : QString();
    }
    // Read after enroller so that it can override the account's display name. Given alone it
    // changes the shown name and leaves the enrolling account as it is.
    if (const auto name = StringMember(spec, "enrolledByName"))
        device.EnrolledByName = *name;
    // The network is a plain string without a null state, so null in the spec becomes the empty
    // string.
    if (Member(spec, "network"))
        device.Network = OptionalText(spec, "network").value_or(QString());
    if (Member(spec, "availableVersion"))
        device.AvailableVersion = OptionalText(spec, "availableVersion");
    if (Member(spec, "updateStatus"))
        device.UpdateStatus = OptionalText(spec, "updateStatus");
    if (Member(spec, "updateDetail"))
        device.UpdateDetail = OptionalText(spec, "updateDetail");
    if (Member(spec, "updateDetailCode"))
        device.UpdateDetailCode = OptionalText(spec, "updateDetailCode");
    if (Member(spec, "updateDetailArgs"))
        device.UpdateDetailArgs = OptionalTexts(spec, "updateDetailArgs");
}

// Brings the sessions on a device to what the spec asks for. Without a session member nothing
// happens; null ends what is open; an object ends what is open and starts a session for the named
// technician.
void Server::ApplyDeviceSession(const Device& device, const Json& spec)
{
    const Json* session = Member(spec, "session");
    if (!session)
        return;
    Account* technician = nullptr;
    // The technician is resolved before any session is ended, so a wrong name throws while the
    // open sessions are still untouched.
    if (!session->is_null()) {
        const auto email = session->is_object() ? StringMember(*session, "technician") : std::nullopt;
        technician = email ? FindAccount(*email) : nullptr;
        if (!technician)
            throw std::invalid_argument("session must be null or name a technician");
    }
    // Takes the open sessions one at a time and asks again after each. The loop relies on
    // EndSession leaving the request in a state that SessionOn no longer finds.
    while (SupportRequest* open = SessionOn(device.Id))
        EndSession(*open, {}, {});
    // A technician is set only when the session was an object, so reading its code here is valid.
    // No code is passed on as an empty string.
    if (technician)
        OpenSession(device, technician->Id, StringMember(*session, "code").value_or(QString()));
}

// Answers "devices", "devices/<id>" and "devices/<id>/update". Nullopt means that the route is not
// one of these and Control goes on looking; a known route with bad input throws instead.
std::optional<Reply> Server::DeviceControl(const QString& route, const Json& body)
{
    if (route == QLatin1String("devices"))
        return JsonReply(200, AddDevice(body));
    if (!route.startsWith(QLatin1String("devices/")))
        return std::nullopt;
    const QStringList parts = route.split(QLatin1Char('/'));
    // A malformed id parses to the null QUuid, which no device created here carries, so it ends as
    // "no such device" and needs no check of its own.
    const QUuid id = QUuid::fromString(parts.value(1));
    if (parts.size() == 2)
        return JsonReply(200, UpdateDevice(id, body));
    if (parts.size() != 3 || parts[2] != QLatin1String("update"))
        return std::nullopt;
    // The update under way ends: installed, or failed with a coded reason.
    Device* device = FindDevice(id);
    if (!device)
        throw std::invalid_argument("no such device");
    const QString outcome = StringMember(body, "outcome").value_or(QString());
    if (outcome == QLatin1String("success")) {
        // Read before the reset below wipes it. The version in the body wins, then the one on
        // offer, then the present one: an agent at 1.0.0 with 1.1.0 on offer and no version in the
        // body ends at 1.1.0.
        const QString installed = device->AvailableVersion.value_or(device->AgentVersion.value_or(QString()));
        device->AgentVersion = OptionalText(body, "version").value_or(installed);
        device->AvailableVersion.reset();
        device->UpdateStatus.reset();
        device->UpdateDetail.reset();
        device->UpdateDetailCode.reset();
        device->UpdateDetailArgs.reset();
    } else if (outcome == QLatin1String("failed")) {
        // A failure leaves AgentVersion and AvailableVersion as they were, so the same update
        // stays on offer. Code and arguments are overwritten even when absent, so nothing of an
        // earlier failure lingers beside the new detail.
        device->UpdateStatus = QStringLiteral("failed");
        device->UpdateDetail = OptionalText(body, "detail").value_or(QStringLiteral("The update failed."));
        device->UpdateDetailCode = OptionalText(body, "code");
        device->UpdateDetailArgs = OptionalTexts(body, "args");
    } else {
        throw std::invalid_argument("outcome must be success or failed");
    }
    DeviceChanged(*device);
    return JsonReply(200, DeviceRecord(*device));
}

// Parks a finished reply when a hold rule matches. True means that the responder was moved away
// and the caller must not answer; false means that it is untouched and still the caller's to use.
bool Server::HoldAnswer(const QHttpServerRequest& request, const Reply& reply, QHttpServerResponder& responder,
    QTcpSocket* socket, bool head)
{
    const QString path = request.url().path();
    const QString method = RouteMethod(request);
    // Control addresses are exempt, since the call that releases the held answers could otherwise
    // be held itself. The path must match exactly; a rule without a method matches all methods,
    // and with one the case does not matter.
    const bool held = !path.startsWith(QLatin1String("/_test/"))
        && std::any_of(m_holds.cbegin(), m_holds.cend(), [&](const HoldRule& rule) {
               return rule.Path == path && (rule.Method.isEmpty() || rule.Method.compare(method, Qt::CaseInsensitive) == 0);
           });
    if (!held)
        return false;
    auto answer = std::make_unique<HeldAnswer>();
    answer->Path = path;
    answer->Answer = reply;
    answer->Responder = std::make_unique<QHttpServerResponder>(std::move(responder));
    answer->Client = socket;
    answer->Head = head;
    // The watch object is the context of the connection below. It is destroyed together with the
    // held answer, which cuts the connection, so the handler cannot run with a raw pointer to an
    // answer that is gone.
    answer->Watch = std::make_unique<QObject>();
    // A client that gives up takes its answer with it.
    if (socket) {
        HeldAnswer* raw = answer.get();
        // The answer is searched by its address and may be missing from m_held: ReleaseHeld moves
        // answers to its own list before it writes them, and a disconnect during that time must
        // leave them alone.
        connect(socket, &QTcpSocket::disconnected, raw->Watch.get(), [this, raw] {
            const auto it = std::find_if(m_held.begin(), m_held.end(), [raw](const auto& item) { return item.get() == raw; });
            if (it == m_held.end())
                return;
            (*it)->Watch.release()->deleteLater(); // the context of this call
            m_held.erase(it);
        });
    }
    m_held.push_back(std::move(answer));
    return true;
}

// Releases up to count answers, oldest first, for one path or, with an empty path, for all. With
// /a, /b, /a held, path /a and count 1 send the first and leave /b, /a. The result counts only
// answers written, so it is lower than the number taken out when clients have left.
int Server::ReleaseHeld(const QString& path, int count)
{
    // The chosen answers leave m_held before any is written. The disconnect handler erases from
    // m_held, and writing while walking that same vector would let it invalidate the iterator.
    std::vector<std::unique_ptr<HeldAnswer>> going;
    for (auto it = m_held.begin(); it != m_held.end() && static_cast<int>(going.size()) < count;) {
        if (path.isEmpty() || (*it)->Path == path) {
            going.push_back(std::move(*it));
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
    int released = 0;
    for (const auto& answer : going) {
        // An answer without a connected client is dropped here: it has left m_held already and
        // goes with the local list.
        if (!answer->Client || answer->Client->state() != QAbstractSocket::ConnectedState)
            continue;
        WriteReply(*answer->Responder, answer->Answer, answer->Head);
        ++released;
    }
    return released;
}

// Serves the hold rules and the release of what they caught. Nullopt means that the route is
// another one. Release is handled before the method is looked at, so the method matters only for
// "holds" itself.
std::optional<Reply> Server::HoldControl(const QString& route, const QHttpServerRequest& request, const Json& body)
{
    if (route != QLatin1String("holds") && route != QLatin1String("holds/release"))
        return std::nullopt;
    const QString method = RouteMethod(request);
    if (route == QLatin1String("holds/release")) {
        const auto path = StringMember(body, "path");
        const auto count = IntMember(body, "count");
        if (!path || path->isEmpty() || (count && *count < 0))
            return Bad(QStringLiteral("path is required, and a count may not be negative."));
        // The rules for the path go before the answers are released, so later requests pass
        // freely. With keep they remain: the held answers go out and the next request is held
        // again, which lets a test step through one by one. Rules for every method of the path are
        // removed.
        if (!BoolMember(body, "keep").value_or(false))
            m_holds.removeIf([&](const HoldRule& rule) { return rule.Path == *path; });
        Json answer;
        // No count means everything that is held for the path. A count of 0 is allowed and sends
        // nothing, which is a way to drop the rule and keep the answers waiting.
        answer["released"] = ReleaseHeld(*path, count ? static_cast<int>(*count) : std::numeric_limits<int>::max());
        return JsonReply(200, answer);
    }
    if (method == QLatin1String("DELETE")) {
        m_holds.clear();
        Json answer;
        answer["released"] = ReleaseHeld(QString(), std::numeric_limits<int>::max());
        return JsonReply(200, answer);
    }
    if (method == QLatin1String("POST")) {
        HoldRule rule;
        rule.Path = StringMember(body, "path").value_or(QString());
        rule.Method = StringMember(body, "method").value_or(QString());
        // HoldAnswer ignores control addresses, so a rule for one could never take effect;
        // refusing it tells the test at once.
        if (rule.Path.isEmpty() || rule.Path.startsWith(QLatin1String("/_test/")))
            return Bad(QStringLiteral("path is required and may not be a control address."));
        m_holds.append(rule);
    } else if (method != QLatin1String("GET")) {
        return MethodNotAllowed("GET, POST, DELETE");
    }
    // Reached by GET and, after adding its rule, by POST, so adding a rule also returns the new
    // list.
    Json list = Json::array();
    for (const HoldRule& rule : m_holds) {
        Json item;
        item["path"] = rule.Path.toStdString();
        item["method"] = rule.Method.isEmpty() ? Json(nullptr) : Json(rule.Method.toStdString());
        // Counted by path alone: a GET rule and a POST rule for the same path both show 3 when
        // three answers are held there.
        item["held"] = std::count_if(m_held.cbegin(), m_held.cend(), [&](const auto& answer) { return answer->Path == rule.Path; });
        list.push_back(item);
    }
    return JsonReply(200, list);
}

// Fills the server with the demo data. The order matters: accounts come first because requests and
// devices name them by e-mail address, devices follow with the ids, and the state is saved once
// everything is in place.
void Server::SeedDemo(const QString& password)
{
    const auto technician = [&password](const char* email, const char* name) {
        Json account;
        account["email"] = email;
        account["password"] = password.toStdString();
        account["displayName"] = name;
        account["organization"] = "Ostrel Demo";
        return account;
    };
    // With a state folder the accounts may be there from an earlier run: they
    // stay (and their sessions with them), with the password of this run.
    const auto seedAccount = [this](const Json& spec) {
        // A kept account takes over the password and nothing else. Changes to the flags in the
        // specs below therefore do not reach an account that is already there.
        if (Account* kept = FindAccount(FromJson(spec["email"]))) {
            kept->Password = FromJson(spec["password"]);
            return;
        }
        AddAccount(spec);
    };
    Json demo = technician("demo@ostrel.test", "Demo Technician");
    demo["role"] = "OrganizationAdmin";
    demo["roleLabel"] = "Administrator";
    seedAccount(demo);
    Json colleague;
    colleague["email"] = "colleague@ostrel.test";
    colleague["password"] = RandomDigits(12).toStdString(); // nobody signs in as the colleague
    colleague["displayName"] = "Camille Colleague";
    colleague["organization"] = "Ostrel Demo";
    seedAccount(colleague);

    // One technician per second factor, so that each step of the sign-in page can be tried.
    Json app = technician("authenticator@ostrel.test", "Alex Authenticator");
    app["authenticator"] = true;
    seedAccount(app);
    Json email = technician("email-code@ostrel.test", "Elena Email");
    email["emailSecondFactor"] = true;
    seedAccount(email);
    Json key = technician("security-key@ostrel.test", "Kai Key");
    Json credential;
    // The encodings are those AddAccount decodes: base64url for the id and standard base64 for the
    // public key. Swapping them would make it reject the key.
    credential["credentialId"] = Base64Url(DemoSecurityKeyId).toStdString();
    credential["publicKey"] = DemoSecurityKeyPublicKey.toBase64().toStdString();
    key["securityKey"] = credential;
    seedAccount(key);
    Json setup = technician("setup@ostrel.test", "Sasha Setup");
    setup["setupRequired"] = true;
    seedAccount(setup);

    // A technician alone is enough: the request keeps its initial status, draws a code and expires
    // after the default 600 seconds. Unlike the accounts, requests are not looked up first, so
    // each call adds these anew.
    Json waiting;
    waiting["technician"] = "demo@ostrel.test";
    AddRequest(waiting);
    Json connected;
    connected["technician"] = "demo@ostrel.test";
    connected["status"] = "agent_connected";
    connected["clientAddress"] = "127.0.0.1";
    Json agent;
    agent["machineName"] = "PC-ACCOUNTING";
    agent["windowsUser"] = "m.rossi";
    agent["operatingSystem"] = "Windows 11 Pro";
    agent["country"] = "IT";
    connected["agent"] = agent;
    AddRequest(connected);

    Json forAgent;
    forAgent["technician"] = "demo@ostrel.test";
    // This request has a fixed code instead of a drawn one, so an agent can be started with a code
    // known beforehand.
    forAgent["code"] = DemoAgentCode.toStdString();
    forAgent["expiresInSeconds"] = 7 * 24 * 3600; // lasts through a day of manual runs
    AddRequest(forAgent);

    // The account surely exists here, kept or just created by seedAccount, so the pointer is used
    // without a check.
    const Account* demoAccount = FindAccount(QStringLiteral("demo@ostrel.test"));
    SeedDemoDevices(demoAccount->OrganizationId, demoAccount->Id);
    SaveState();
}

// Adds the demo devices, one group and two tabs, each only where it is missing, so a repeated run
// makes no doubles. The technician must be an existing account: the index operator used first
// would otherwise create an empty one.
void Server::SeedDemoDevices(const QUuid& organization, const QUuid& technician)
{
    m_accounts[technician].CanEditDeviceAccess = true;
    // Kept devices, tabs and groups of an earlier run stay as they are.
    const auto seedDevice = [this, &organization](const char* name, bool online, const char* availableVersion) {
        const QString machine = QString::fromLatin1(name).toUpper();
        for (const Device& device : m_devices)
            if (device.OrganizationId == organization && device.MachineName == machine && !device.IsRevoked)
                return device.Id;
        Json device;
        device["technician"] = "demo@ostrel.test";
        device["enroller"] = "demo@ostrel.test";
        device["name"] = name;
        device["isOnline"] = online;
        device["agentVersion"] = "1.0.0";
        device["availableVersion"] = availableVersion ? Json(availableVersion) : Json(nullptr);
        device["network"] = "192.168.10.0/24"; // the reception computer wakes the workshop's
        return QUuid::fromString(FromJson(AddDevice(device)["id"]));
    };
    const QUuid reception = seedDevice("Reception", true, "1.1.0");
    const QUuid workshop = seedDevice("Workshop", false, nullptr);

    DeviceAccessPolicy& policy = PolicyOf(organization);
    const QString groupName = QStringLiteral("Front office");
    bool hasGroup = false;
    for (const DeviceGroup& group : policy.Groups)
        hasGroup |= group.Name.compare(groupName, Qt::CaseInsensitive) == 0;
    if (!hasGroup) {
        DeviceGroup group;
        group.Id = QUuid::createUuid();
        group.Name = groupName;
        group.DeviceIds = { reception };
        if (const Account* colleague = FindAccount(QStringLiteral("colleague@ostrel.test")))
            group.MemberIds = { colleague->Id };
        policy.Groups.append(group);
        // An intake group chosen in an earlier run is respected; the new group takes the role only
        // when there is none.
        if (!policy.IntakeGroupId)
            policy.IntakeGroupId = group.Id;
    }

    // Counts the technician's tabs on the way and gives the new tab that number, which places it
    // after the others: on a first run "Front desk" gets 0 and "Workshop" gets 1. A tab of the
    // same name ends the search early and stays as it is.
    const auto seedTab = [this, &technician](const QString& name, const QUuid& device) {
        int count = 0;
        for (const DeviceTab& tab : m_deviceTabs) {
            if (tab.OwnerId != technician)
                continue;
            if (tab.Name == name)
                return;
            ++count;
        }
        m_deviceTabs.append(DeviceTab { QUuid::createUuid(), technician, name, count, { device } });
    };
    seedTab(QStringLiteral("Front desk"), reception);
    seedTab(QStringLiteral("Workshop"), workshop);
}

// Lists the demo logins that really exist, so before SeedDemo has run the list may be empty. The
// colleague is left out because its password is random.
QList<Server::DemoLogin> Server::DemoLogins()
{
    const QList<DemoLogin> logins {
        { QStringLiteral("demo technician"), QStringLiteral("demo@ostrel.test"), {} },
        { QStringLiteral("demo technician, authenticator app"), QStringLiteral("authenticator@ostrel.test"), {} },
        { QStringLiteral("demo technician, e-mail code"), QStringLiteral("email-code@ostrel.test"),
            QStringLiteral("(each code appears here as \"mail to ...\")") },
        { QStringLiteral("demo technician, security key"), QStringLiteral("security-key@ostrel.test"),
            QStringLiteral("(its key is the scripted key of the test tools, not one a person can use)") },
        { QStringLiteral("demo technician, forced two-factor setup"), QStringLiteral("setup@ostrel.test"), {} },
    };
    QList<DemoLogin> present;
    // Taken by value because the note is filled in below, while the list itself is constant.
    for (DemoLogin login : logins) {
        const Account* account = FindAccount(login.Email);
        if (!account)
            continue;
        // What a phone's authenticator app adds the account from.
        if (login.Email == QLatin1String("authenticator@ostrel.test") && !account->AuthenticatorSecret.isEmpty())
            login.Note = QStringLiteral("app key: ") + OtpAuthUri(account->Email, account->AuthenticatorSecret);
        present.append(login);
    }
    return present;
}

// Tries the controls in turn and returns the first match. Helpers that serve a group of routes
// return nullopt for the rest, so an unknown route falls through to the 404 at the end. Several
// conditions include the method, so a known route with the wrong method may get that 404 too.
Reply Server::Control(const QHttpServerRequest& request, const QString& path, const Json& body)
{
    // Cuts a fixed number of characters, so the caller must pass a path that begins with the
    // prefix: "/_test/hub/drop" becomes "hub/drop".
    const QString route = path.mid(QStringLiteral("/_test/").size());
    const QUrlQuery query(request.url());
    const bool get = RouteMethod(request) == QLatin1String("GET");
    const bool del = request.method() == QHttpServerRequest::Method::Delete;
    const auto accountNamed = [this](const std::optional<QString>& email) -> Account* {
        return email ? FindAccount(*email) : nullptr;
    };
    try {
        if (route == QLatin1String("health") && get) {
            Json answer;
            answer["service"] = "ostrel-devserver";
            return JsonReply(200, answer);
        }
        if (auto reply = PeerControl(route, request, body))
            return std::move(*reply);
        if (auto reply = RecordingControl(route, request, body))
            return std::move(*reply);
        if (auto reply = HoldControl(route, request, body))
            return std::move(*reply);
        if (route.startsWith(QLatin1String("accounts/")) && RouteMethod(request) == QLatin1String("PATCH")) {
            // The 9 is the length of "accounts/", so what remains is the e-mail address.
            Account* account = accountNamed(route.mid(9));
            if (!account)
                return Bad(QStringLiteral("No such account."));
            // Only the display name and the role label can be changed; a member left out falls
            // back to the current value.
            account->DisplayName = StringMember(body, "displayName").value_or(account->DisplayName);
            account->RoleLabel = StringMember(body, "roleLabel").value_or(account->RoleLabel);
            return JsonReply(200, ProfileJson(*account, OrganizationOf(*account)));
        }
        if (route == QLatin1String("accounts"))
            return JsonReply(200, AddAccount(body));
        if (route == QLatin1String("organization") && !get) {
            const auto scale = StringMember(body, "scale");
            const auto password = StringMember(body, "password");
            if (!scale || (*scale != QLatin1String("full") && *scale != QLatin1String("empty")) || !password
                || password->isEmpty())
                return Bad(QStringLiteral("scale (full or empty) and password are required."));
            Json answer;
            answer["email"] = SeedOrganization(*scale == QLatin1String("full") ? Scale::Full : Scale::Empty, *password)
                                  .toStdString();
            return JsonReply(200, answer);
        }
        if (route == QLatin1String("support-requests"))
            return JsonReply(200, AddRequest(body));
        if (route.startsWith(QLatin1String("support-requests/"))) {
            const QStringList parts = route.split(QLatin1Char('/'));
            const QUuid id = QUuid::fromString(parts.value(1));
            // The body is at once the spec and the carrier of notify. The default is true, the
            // opposite of creation, because an open page should normally learn of the change.
            if (parts.size() == 2)
                return JsonReply(200, Update(id, body, BoolMember(body, "notify").value_or(true)));
            if (parts.size() == 3 && parts[2] == QLatin1String("chat")) {
                SupportRequest* target = FindRequest(id);
                if (!target)
                    return Bad(QStringLiteral("No such request."));
                ChatMessage message;
                message.Id = QUuid::createUuid();
                message.RequestId = id;
                message.Author = StringMember(body, "author").value_or(QStringLiteral("client"));
                message.AuthorName = StringMember(body, "authorName").value_or(QStringLiteral("Client"));
                message.Text = StringMember(body, "text").value_or(QString());
                message.SentAt = QDateTime::currentDateTimeUtc();
                message.Seal = NewToken(QStringLiteral("seal_"));
                m_chat.append(message);
                // The array is the argument list of the hub call, with the message as its single
                // argument. Owner and guest get the same payload.
                const Json payload = Json::array({ ChatJson(message) });
                m_hub->Send(target->OwnerId, QStringLiteral("ChatMessageReceived"), payload);
                if (target->GuestId)
                    m_hub->Send(*target->GuestId, QStringLiteral("ChatMessageReceived"), payload);
                return JsonReply(200, ChatJson(message));
            }
            // An unknown id is no error here: nothing matches and the answer is an empty list.
            if (parts.size() == 3 && parts[2] == QLatin1String("chat-history")) {
                Json list = Json::array();
                for (const ChatMessage& message : m_chat)
                    if (message.RequestId == id)
                        list.push_back(ChatJson(message));
                return JsonReply(200, list);
            }
        }
        if (auto reply = DeviceControl(route, body))
            return std::move(*reply);
        if (route == QLatin1String("hub/push")) {
            Account* account = accountNamed(StringMember(body, "technician"));
            const auto method = StringMember(body, "method");
            if (!account || !method)
                return Bad(QStringLiteral("technician and method are required."));
            const Json* arguments = Member(body, "arguments");
            Json answer;
            // Hub arguments have to be an array; a missing or different value is replaced by an
            // empty one, a call without arguments.
            answer["delivered"] = m_hub->Send(account->Id, *method, arguments && arguments->is_array() ? *arguments : Json::array());
            return JsonReply(200, answer);
        }
        if (route == QLatin1String("hub/drop")) {
            const auto email = StringMember(body, "technician");
            Account* account = accountNamed(email);
            // Leaving out the technician passes nullopt to Drop, while a name without an account
            // is an error. Without this check a misspelt name would look the same as no name at
            // all.
            if (email && !account)
                return Bad(QStringLiteral("No such technician."));
            Json answer;
            answer["dropped"] = m_hub->Drop(account ? std::optional<QUuid>(account->Id) : std::nullopt);
            return JsonReply(200, answer);
        }
        if (route == QLatin1String("transfer-offers") && !get) {
            // The lifetime of the transfer and invitation offers made from now on.
            const auto lifetime = IntMember(body, "lifetimeSeconds");
            // The range ends at 86400 seconds, one day, which also keeps the cast to int below
            // within bounds.
            if (!lifetime || *lifetime < 1 || *lifetime > 86400)
                return Bad(QStringLiteral("lifetimeSeconds of 1 to 86400 is required."));
            m_offerLifetimeSeconds = static_cast<int>(*lifetime);
            return JsonReply(200, Json::object());
        }
        if (route == QLatin1String("hub/refuse")) {
            m_refuseHub = static_cast<int>(IntMember(body, "count").value_or(1));
            return JsonReply(200, Json::object());
        }
        if (route == QLatin1String("hub/connections"))
            return JsonReply(200, m_hub->Connections());
        if (route == QLatin1String("failures")) {
            if (del) {
                m_failures.clear();
                return JsonReply(200, Json::object());
            }
            // Only the path is required: {"path":"/x"} makes a rule with status 500 for one
            // request, since an empty method and a count of 1 are the defaults. The rule is
            // checked in full before it joins the list.
            FailureRule rule;
            rule.Method = StringMember(body, "method").value_or(QString());
            rule.Path = StringMember(body, "path").value_or(QString());
            rule.Status = static_cast<int>(IntMember(body, "status").value_or(500));
            rule.Remaining = static_cast<int>(IntMember(body, "count").value_or(1));
            rule.Code = OptionalText(body, "code");
            rule.Detail = OptionalText(body, "detail");
            // Kept as text because the HTTP header takes either seconds or a date. The number 30
            // becomes "30", a string is used as it is.
            if (const Json* retry = Member(body, "retryAfter"); retry && !retry->is_null())
                rule.RetryAfter = retry->is_string() ? FromJson(*retry) : QString::number(retry->get<qint64>());
            if (const auto raw = OptionalText(body, "body"))
                rule.Body = raw->toUtf8();
            rule.ContentType = StringMember(body, "contentType").value_or(QString()).toLatin1();
            if (rule.Path.isEmpty() || rule.Status < 100 || rule.Status > 599 || rule.Remaining < 1)
                return Bad(QStringLiteral("path, a status of 100 to 599 and a count of at least 1 are required."));
            m_failures.append(rule);
            return JsonReply(200, Json::object());
        }
        if (route == QLatin1String("elevation-key") && get) {
            // Both halves of the agents' sealing key, for tests that open the envelopes.
            Json answer;
            answer["publicKey"] = ElevationKey().toBase64().toStdString();
            answer["privateKey"] = ElevationPrivateKey().toBase64().toStdString();
            return JsonReply(200, answer);
        }
        // DELETE empties the record first and then answers with it, so it returns an empty array;
        // otherwise the record is returned and kept.
        if (route == QLatin1String("received")) {
            if (del)
                m_received = Json::array();
            return JsonReply(200, m_received);
        }
        if (route == QLatin1String("totp") && get) {
            Account* account = accountNamed(query.queryItemValue(QStringLiteral("technician"), QUrl::FullyDecoded));
            if (!account || account->AuthenticatorSecret.isEmpty())
                return Bad(QStringLiteral("No authenticator for that technician."));
            Json answer;
            answer["code"] = TotpCode(account->AuthenticatorSecret, QDateTime::currentSecsSinceEpoch()).toStdString();
            return JsonReply(200, answer);
        }
        if (route == QLatin1String("setup-totp") && get) {
            const auto grant = m_setups.constFind(query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded));
            // A setup without a secret has not been started yet, so there is no code to compute
            // and it is treated like an unknown token.
            if (grant == m_setups.constEnd() || grant->Secret.isEmpty())
                return Bad(QStringLiteral("No started setup with that token."));
            Json answer;
            answer["code"] = TotpCode(grant->Secret, QDateTime::currentSecsSinceEpoch()).toStdString();
            return JsonReply(200, answer);
        }
        if (route == QLatin1String("email-link")) {
            Account* account = accountNamed(get ? std::optional<QString>(query.queryItemValue(QStringLiteral("technician"), QUrl::FullyDecoded))
                                                : StringMember(body, "technician"));
            if (!account)
                return Bad(QStringLiteral("No such technician."));
            // Picks the newest link of the account by the highest sequence, since the container is
            // not ordered by it: with 3, 7 and 5 the link numbered 7 is used. The end iterator
            // stands for "none found yet".
            auto it = m_emailLinks.end();
            for (auto candidate = m_emailLinks.begin(); candidate != m_emailLinks.end(); ++candidate)
                if (candidate->AccountId == account->Id && (it == m_emailLinks.end() || candidate->Sequence > it->Sequence))
                    it = candidate;
            if (it != m_emailLinks.end()) {
                // GET only looks. Other methods must name an action, and the answer below then
                // shows the state after it. Expiring moves the end of the lifetime to now and
                // leaves the state as it was.
                if (!get) {
                    const QString action = StringMember(body, "action").value_or(QString());
                    if (action == QLatin1String("confirm"))
                        it->State = QStringLiteral("confirmed");
                    else if (action == QLatin1String("deny"))
                        it->State = QStringLiteral("denied");
                    else if (action == QLatin1String("expire"))
                        it->ExpiresAt = QDateTime::currentDateTimeUtc();
                    else
                        return Bad(QStringLiteral("action must be confirm, deny or expire."));
                }
                Json answer;
                answer["token"] = it.key().toStdString();
                answer["code"] = it->Code.toStdString();
                answer["state"] = it->State.toStdString();
                return JsonReply(200, answer);
            }
            return Bad(QStringLiteral("No e-mail link for that technician."));
        }
        if (route == QLatin1String("expire-tokens")) {
            Account* account = accountNamed(StringMember(body, "technician"));
            if (!account)
                return Bad(QStringLiteral("No such technician."));
            int expired = 0;
            // Walks by reference, since the new time has to land in the stored grants. One second
            // in the past makes them expired at once, without depending on how a comparison treats
            // equal times.
            for (AccessGrant& grant : m_access) {
                if (grant.AccountId == account->Id) {
                    grant.ExpiresAt = QDateTime::currentDateTimeUtc().addSecs(-1);
                    ++expired;
                }
            }
            Json answer;
            answer["expired"] = expired;
            return JsonReply(200, answer);
        }
    } catch (const std::exception& error) {
        // The one place where the exceptions of the helpers become replies, so AddAccount, Update
        // and the others can simply throw. Their message reaches the test as the detail of a 400.
        return Bad(QString::fromUtf8(error.what()));
    }
    return Problem(404, QStringLiteral("not_found"), QStringLiteral("No such control."));
}

} // namespace DevServer
