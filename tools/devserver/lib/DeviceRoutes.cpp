// Managed devices, the technicians' own device tabs and the organisation's
// device-access policy. The server decides who sees what: a device that a
// technician does not see answers as if it did not exist.
#include "DevServer.h"

#include <QSet>

#include <algorithm>

namespace DevServer {

namespace {

// The three name limits and MaxTabs also stand in words in the error texts below ("1 to 100
// characters", "30 tabs at most."), so a changed limit needs its text changed too.
constexpr qsizetype MaxDeviceName = 100;
constexpr qsizetype MaxTabName = 40;
constexpr qsizetype MaxGroupName = 100;
constexpr int MaxTabs = 30;

// OpenSession reports this as the signed-in Windows user of a session that has no code.
const QString PermanentAccessUser = QStringLiteral("Accès permanent");

// The role is compared exactly, letter case included. An administrator sees every unrevoked
// computer of the organisation and manages it without having enrolled it.
bool IsAdmin(const Account& account)
{
    return account.Role == QLatin1String("OrganizationAdmin");
}

// A GUID of a path: exactly its 36-character form, anything else names nothing.
std::optional<QUuid> PathGuid(const QString& text)
{
    // QUuid::fromString also takes the 38-character form in braces, so the length is checked first
    // to leave one spelling per address.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // Text that does not parse comes back as the null GUID, so a path holding the all-zero GUID is
    // refused here as well.
    if (id.isNull())
        return std::nullopt;
    return id;
}

Reply NotFound(const QString& detail)
{
    return Problem(404, QStringLiteral("not_found"), detail);
}

// One answer for an id that is malformed, unknown, revoked or out of the technician's sight, so
// the caller cannot tell these cases apart.
Reply DeviceGone()
{
    return NotFound(QStringLiteral("No such device."));
}

Reply Forbidden(const QString& detail)
{
    return Problem(403, QStringLiteral("forbidden"), detail);
}

Reply Invalid(const QString& detail)
{
    return Problem(400, QStringLiteral("validation_failed"), detail);
}

// The status is the same for each conflict, so the code is what tells a client which state stands
// in the way, for example device_offline or device_busy.
Reply Conflict(const char* code, const QString& detail)
{
    return Problem(409, QString::fromLatin1(code), detail);
}

// A name of 1 to limit characters once trimmed, or nothing.
std::optional<QString> NameMember(const Json& body, const char* member, qsizetype limit)
{
    const auto name = StringMember(body, member);
    if (!name)
        return std::nullopt;
    const QString trimmed = name->trimmed();
    // The limit is applied after trimming and is inclusive: with a limit of 40, a name of 40
    // characters between spaces passes and one of 41 does not. QString counts UTF-16 units, so a
    // character outside the basic plane counts as two.
    if (trimmed.isEmpty() || trimmed.size() > limit)
        return std::nullopt;
    return trimmed;
}

// A required list of GUIDs; nothing when it is missing or holds anything but GUIDs.
std::optional<QList<QUuid>> GuidsMember(const Json& body, const char* member)
{
    const Json* value = Member(body, member);
    if (!value || !value->is_array())
        return std::nullopt;
    QList<QUuid> ids;
    for (const Json& item : *value) {
        // An item that is not a string becomes the null GUID and so fails in the same way as
        // unreadable text. One bad item refuses the whole list instead of being skipped.
        const QUuid id = item.is_string() ? QUuid::fromString(FromJson(item)) : QUuid();
        if (id.isNull())
            return std::nullopt;
        // Duplicates are dropped here and the first occurrence keeps its place, so the member and
        // device lists stored from a request hold each id once.
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

Json GuidsJson(const QList<QUuid>& ids)
{
    Json list = Json::array();
    for (const QUuid& id : ids)
        list.push_back(Id(id).toStdString());
    return list;
}

Json GroupJson(const DeviceGroup& group)
{
    Json json;
    json["id"] = Id(group.Id).toStdString();
    json["name"] = Text(group.Name);
    json["allTechnicians"] = group.AllTechnicians;
    json["deviceIds"] = GuidsJson(group.DeviceIds);
    json["memberIds"] = GuidsJson(group.MemberIds);
    return json;
}

// The pointer leads into the policy passed in and goes stale once its Groups list gains or loses
// an entry. On a copy of a policy it edits only that copy.
DeviceGroup* GroupIn(DeviceAccessPolicy& policy, const QUuid& id)
{
    for (DeviceGroup& group : policy.Groups)
        if (group.Id == id)
            return &group;
    return nullptr;
}

// Names that differ only in letter case count as the same. The group named by except is skipped so
// that a group can keep its own name; a null id skips none.
bool NameTaken(const DeviceAccessPolicy& policy, const QString& name, const QUuid& except)
{
    for (const DeviceGroup& group : policy.Groups)
        if (group.Id != except && group.Name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The first entry for the device is taken as the whole answer, which holds because SetGrants keeps
// at most one entry per device.
QList<QUuid> GrantsOf(const DeviceAccessPolicy& policy, const QUuid& device)
{
    for (const DeviceGrant& grant : policy.Grants)
        if (grant.DeviceId == device)
            return grant.UserIds;
    return {};
}

// Replaces the device's grants as a whole. The old entry goes first so that there are never two,
// and an empty user list leaves no entry at all, which is how a removed computer loses its grants.
void SetGrants(DeviceAccessPolicy& policy, const QUuid& device, const QList<QUuid>& users)
{
    policy.Grants.removeIf([&device](const DeviceGrant& grant) { return grant.DeviceId == device; });
    if (!users.isEmpty())
        policy.Grants.append(DeviceGrant { device, users });
}

} // namespace

// Revoked devices stay in m_devices and are found here too, so callers check Sees or IsRevoked
// themselves. The pointer is good until a device is added to the list.
Device* Server::FindDevice(const QUuid& id)
{
    for (Device& device : m_devices)
        if (device.Id == id)
            return &device;
    return nullptr;
}

SupportRequest* Server::SessionOn(const QUuid& device)
{
    // The loop runs to the end on purpose: new sessions are appended, so the last open match is
    // the newest one.
    SupportRequest* found = nullptr;
    for (SupportRequest& request : m_requests)
        if (request.DeviceId == device && !IsClosedStatus(request.Status))
            found = &request;
    return found;
}

const SupportRequest* Server::SessionOn(const QUuid& device) const
{
    // The cast picks the non-const overload, which only reads. Without it this call would resolve
    // to this same function and never return.
    return const_cast<Server*>(this)->SessionOn(device);
}

Json Server::DeviceRecord(const Device& device) const
{
    // Wakeable through another online computer of its network, unless forced on.
    bool canWake = device.CanWake;
    // Only an offline computer with a known network is looked at further. A peer counts when it is
    // another unrevoked, online computer of the same organisation and network, which is the
    // condition the wake action uses as well.
    if (!canWake && !device.IsOnline && !device.Network.isEmpty())
        for (const Device& peer : m_devices)
            canWake |= peer.Id != device.Id && peer.OrganizationId == device.OrganizationId && !peer.IsRevoked
                && peer.IsOnline && peer.Network == device.Network;
    return DeviceJson(device, SessionOn(device.Id), m_accounts, canWake);
}

// Creates the organisation's policy on first use, so callers can write through the reference. It
// points into the hash and must not be kept across an insertion of another policy.
DeviceAccessPolicy& Server::PolicyOf(const QUuid& organization)
{
    auto it = m_devicePolicies.find(organization);
    if (it == m_devicePolicies.end()) {
        DeviceAccessPolicy policy;
        policy.OrganizationId = organization;
        it = m_devicePolicies.insert(organization, policy);
    }
    return *it;
}

DeviceAccessPolicy Server::PolicyOf(const QUuid& organization) const
{
    // A missing policy yields a default one without being stored, which keeps this overload usable
    // from const methods. The result is a copy, so ChangeAccess can hold it as the state before a
    // change.
    DeviceAccessPolicy policy = m_devicePolicies.value(organization);
    policy.OrganizationId = organization;
    return policy;
}

bool Server::Sees(const Account& account, const Device& device, const DeviceAccessPolicy& policy) const
{
    // This test comes before the role, so a revoked computer or one of another organisation is
    // hidden even from an administrator.
    if (device.OrganizationId != account.OrganizationId || device.IsRevoked)
        return false;
    // While the policy is not restricted, everyone in the organisation sees the computer and
    // grants and groups have no effect. Under restriction the technician who enrolled it keeps
    // sight of it without needing a grant.
    if (IsAdmin(account) || !policy.Restricted || device.EnrolledById == account.Id)
        return true;
    // From here on each rule can only add sight: a personal grant is enough, and so is one group
    // that holds the computer and either admits all technicians or names this one.
    if (GrantsOf(policy, device.Id).contains(account.Id))
        return true;
    for (const DeviceGroup& group : policy.Groups)
        if (group.DeviceIds.contains(device.Id) && (group.AllTechnicians || group.MemberIds.contains(account.Id)))
            return true;
    return false;
}

bool Server::Sees(const Account& account, const Device& device) const
{
    return Sees(account, device, PolicyOf(device.OrganizationId));
}

QList<Account> Server::AccountsOf(const QUuid& organization) const
{
    QList<Account> accounts;
    for (const Account& account : m_accounts)
        if (account.OrganizationId == organization)
            accounts.append(account);
    // A QHash has no defined iteration order, so the sort is what makes the listing repeatable.
    // Accounts with equal names are ordered by e-mail address.
    std::sort(accounts.begin(), accounts.end(), [](const Account& a, const Account& b) {
        const int byName = a.DisplayName.compare(b.DisplayName, Qt::CaseInsensitive);
        if (byName != 0)
            return byName < 0;
        return a.Email.compare(b.Email, Qt::CaseInsensitive) < 0;
    });
    return accounts;
}

QList<QUuid> Server::ViewersOf(const Device& device) const
{
    // The policy is fetched once and handed to Sees, because the shorter overload copies it again
    // on each call.
    const DeviceAccessPolicy policy = PolicyOf(device.OrganizationId);
    QList<QUuid> viewers;
    for (const Account& account : AccountsOf(device.OrganizationId))
        if (Sees(account, device, policy))
            viewers.append(account.Id);
    return viewers;
}

void Server::DeviceChanged(const Device& device, const QList<QUuid>& also)
{
    // The viewers are worked out after the change. Whoever lost sight of the device through it is
    // no longer among them and must be passed in also, or they keep a stale record.
    QList<QUuid> recipients = ViewersOf(device);
    for (const QUuid& account : also)
        if (!recipients.contains(account))
            recipients.append(account);
    // The array is the argument list of the hub method and holds one argument, the device record.
    // All recipients get the same record.
    const Json payload = Json::array({ DeviceRecord(device) });
    for (const QUuid& account : recipients)
        m_hub->Send(account, QStringLiteral("DeviceUpdated"), payload);
}

void Server::EndSession(SupportRequest& request, const QString& code, const QString& reason, const QStringList& args)
{
    // The closed status takes the request out of SessionOn's view, so the computer counts as free
    // from here on.
    request.Status = QStringLiteral("ended");
    // With an empty code only the status changes and the reason members stay as they were. An
    // empty argument list is stored as no value.
    if (!code.isEmpty()) {
        request.EndReason = reason;
        request.EndReasonCode = code;
        request.EndReasonArgs = args.isEmpty() ? std::nullopt : std::optional<QStringList>(args);
    }
    Changed(request);
}

Device& Server::Enrol(Device device)
{
    // The device joins the intake group even while the policy is unrestricted, so the membership
    // already counts when restriction is switched on. An intake id that matches no group is
    // ignored.
    DeviceAccessPolicy& policy = PolicyOf(device.OrganizationId);
    if (policy.IntakeGroupId)
        if (DeviceGroup* intake = GroupIn(policy, *policy.IntakeGroupId))
            intake->DeviceIds.append(device.Id);
    m_devices.append(device);
    // The reference points into m_devices and is good until the next device is added.
    return m_devices.last();
}

// Does not look for a session already open on the device: the caller ends that one first, as
// connect does on a takeover. The request starts out connected, with no waiting phase.
SupportRequest& Server::OpenSession(const Device& device, const QUuid& technician, const QString& code)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    SupportRequest request;
    request.Id = QUuid::createUuid();
    request.OwnerId = technician;
    request.Code = code;
    request.Status = QStringLiteral("agent_connected");
    request.CreatedAt = now;
    request.ExpiresAt = now.addSecs(600);
    request.CodeEnteredAt = now;
    request.ClientAddress = QStringLiteral("127.0.0.1");
    Agent agent;
    agent.MachineName = device.MachineName;
    // Without a code nobody sits at the computer: the agent runs without a signed-in user.
    agent.WindowsUser = code.isEmpty() ? PermanentAccessUser : QStringLiteral("client");
    agent.OperatingSystem = device.OperatingSystem;
    agent.Version = device.AgentVersion.value_or(QStringLiteral("1.0.0"));
    agent.Address = QStringLiteral("127.0.0.1");
    // The agent's state is a copy taken now; a later change to the device does not reach it
    // through this line.
    agent.IsOnline = device.IsOnline;
    agent.ConnectedAt = now;
    agent.Platform = QStringLiteral("windows");
    agent.Country = QStringLiteral("CH");
    request.AgentInfo = agent;
    if (code.isEmpty())
        request.Control = QStringLiteral("granted"); // nobody to ask
    request.DeviceId = device.Id;
    // The list stores a copy, so the request must be complete before this line and later changes
    // must go through the list's element. The returned reference is good until the next request is
    // appended.
    m_requests.append(request);
    Changed(m_requests.last());
    return m_requests.last();
}

Reply Server::DeviceRoute(
    const QString& method, const QString& path, const QUrlQuery& query, const Json& body, const Account& account)
{
    // The second part is the device id and whatever follows is the action: no third part means the
    // device itself, while "connect", "wake" and "update" name operations on it.
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() == 1) {
        if (method != QLatin1String("GET"))
            return MethodNotAllowed("GET");
        const DeviceAccessPolicy policy = PolicyOf(account.OrganizationId);
        Json list = Json::array();
        for (const Device& device : m_devices)
            if (Sees(account, device, policy))
                list.push_back(DeviceRecord(device));
        return JsonReply(200, list);
    }
    const auto id = PathGuid(parts[1]);
    Device* device = id ? FindDevice(*id) : nullptr;
    // Sight is checked before the action and the method, so a hidden computer answers 404 even to
    // a request that would otherwise get a 405 or 403.
    if (!device || !Sees(account, *device))
        return DeviceGone();
    const QString action = parts.mid(2).join(QLatin1Char('/'));
    // Seeing a computer is enough to connect to it, wake it or update it. Renaming and removing it
    // need this stronger right.
    const bool manager = IsAdmin(account) || device->EnrolledById == account.Id;
    const QDateTime now = QDateTime::currentDateTimeUtc();

    if (action.isEmpty()) {
        if (method != QLatin1String("PATCH") && method != QLatin1String("DELETE"))
            return MethodNotAllowed("PATCH, DELETE");
        if (!manager)
            return Forbidden(QStringLiteral(
                "Only administrators and the technician who installed permanent access manage this computer."));
        if (method == QLatin1String("PATCH")) {
            const auto name = NameMember(body, "name", MaxDeviceName);
            if (!name)
                return Invalid(QStringLiteral("A name of 1 to 100 characters is required."));
            device->Name = *name;
            DeviceChanged(*device);
            return NoContent();
        }
        // Taken before the revocation, because Sees refuses a revoked device and the list would
        // come out empty afterwards.
        const QList<QUuid> viewers = ViewersOf(*device);
        const QUuid deviceId = device->Id;
        device->IsRevoked = true;
        // Walks all requests and not just the one from SessionOn, so that no open session on the
        // computer outlives its removal.
        for (SupportRequest& request : m_requests)
            if (request.DeviceId == deviceId && !IsClosedStatus(request.Status))
                EndSession(request, QStringLiteral("end_access_revoked"), QStringLiteral("Permanent access removed"));
        // The computer leaves every tab, group and grant.
        QList<QUuid> tabOwners;
        // An owner is noted only when a tab really held the computer, and once however many tabs
        // did, so each gets a single DeviceTabsChanged.
        for (DeviceTab& tab : m_deviceTabs)
            if (tab.DeviceIds.removeAll(deviceId) > 0 && !tabOwners.contains(tab.OwnerId))
                tabOwners.append(tab.OwnerId);
        DeviceAccessPolicy& policy = PolicyOf(device->OrganizationId);
        for (DeviceGroup& group : policy.Groups)
            group.DeviceIds.removeAll(deviceId);
        SetGrants(policy, deviceId, {});
        // ViewersOf finds nobody for the revoked device, so the message reaches exactly those who
        // saw it before. The record stays in m_devices and is not erased.
        DeviceChanged(*device, viewers);
        for (const QUuid& owner : tabOwners)
            m_hub->Send(owner, QStringLiteral("DeviceTabsChanged"), Json::array());
        return NoContent();
    }

    if (action == QLatin1String("connect")) {
        if (method != QLatin1String("POST"))
            return MethodNotAllowed("POST");
        // The offline and updating checks come first, so they refuse even a technician whose own
        // session on the computer is still open.
        if (!device->IsOnline)
            return Conflict("device_offline", QStringLiteral("The computer is not connected."));
        if (device->UpdateStatus == QStringLiteral("installing"))
            return Conflict("device_updating", QStringLiteral("The computer is installing an update."));
        if (SupportRequest* session = SessionOn(device->Id)) {
            // Connecting again is harmless: the technician gets the session already open, with or
            // without a code, and no second one is made.
            if (session->OwnerId == account.Id)
                return JsonReply(200, RequestJson(*session, m_accounts, now));
            if (query.queryItemValue(QStringLiteral("takeOver")).compare(QLatin1String("true"), Qt::CaseInsensitive)
                != 0)
                return Conflict("device_busy", QStringLiteral("Another technician has a session on this computer."));
            // A colleague helping a customer who gave a code is interrupted only by an administrator.
            if (!session->Code.isEmpty() && !IsAdmin(account))
                return Problem(403, QStringLiteral("take_over_forbidden"),
                    QStringLiteral("Only an administrator can interrupt a session opened with a code."));
            // The old session must be closed before OpenSession runs. That call appends to
            // m_requests, after which the session pointer may no longer be valid.
            EndSession(*session, QStringLiteral("end_taken_over"),
                QStringLiteral("Taken over by ") + account.DisplayName, { account.DisplayName });
        }
        // The empty code makes this a permanent-access session, so control counts as granted from
        // the start.
        const Json created = RequestJson(OpenSession(*device, account.Id, QString()), m_accounts, now);
        // Sent after the session is stored, so that the device record already carries it.
        DeviceChanged(*device);
        return JsonReply(200, created);
    }

    if (action == QLatin1String("wake")) {
        if (method != QLatin1String("POST"))
            return MethodNotAllowed("POST");
        // Wake only reports what would happen: the device's state is not changed here. The via
        // member stays null unless the outcome is "sent".
        Json answer;
        answer["via"] = nullptr;
        if (device->IsOnline) {
            answer["outcome"] = "already_online";
        } else if (device->Network.isEmpty()) {
            answer["outcome"] = "not_wakeable";
        } else {
            bool sent = false;
            Json via = Json::array();
            for (const Device& peer : m_devices) {
                if (peer.Id == device->Id || peer.OrganizationId != device->OrganizationId || peer.IsRevoked
                    || !peer.IsOnline || peer.Network != device->Network)
                    continue;
                // A peer counts for the outcome even when the technician may not see it. With two
                // peers of which one is visible, via holds one name; with none visible the outcome
                // is still "sent" and via is an empty list.
                sent = true;
                if (Sees(account, peer)) // a computer the technician does not see stays unnamed
                    via.push_back(peer.Name.toStdString());
            }
            answer["outcome"] = sent ? "sent" : "no_peer";
            if (sent)
                answer["via"] = via;
        }
        return JsonReply(200, answer);
    }

    if (action == QLatin1String("update")) {
        if (method != QLatin1String("POST"))
            return MethodNotAllowed("POST");
        // The order decides which code is reported when several apply: a computer that is offline
        // and installing answers device_offline, not device_updating.
        if (!device->AvailableVersion)
            return Conflict("device_up_to_date", QStringLiteral("The computer has the latest version."));
        if (!device->IsOnline)
            return Conflict("device_offline", QStringLiteral("The computer is not connected."));
        if (SessionOn(device->Id))
            return Conflict("device_busy", QStringLiteral("A support session is in progress on the computer."));
        if (device->UpdateStatus == QStringLiteral("installing"))
            return Conflict("device_updating", QStringLiteral("The computer is installing an update."));
        device->UpdateStatus = QStringLiteral("installing");
        // Whatever detail the previous update left is cleared, so it does not stand beside the new
        // "installing" status.
        device->UpdateDetail.reset();
        device->UpdateDetailCode.reset();
        device->UpdateDetailArgs.reset();
        DeviceChanged(*device);
        return NoContent();
    }
    return NotFound(QStringLiteral("No such address."));
}

Reply Server::TabRoute(const QString& method, const QString& path, const Json& body, const Account& account)
{
    const QStringList parts = path.split(QLatin1Char('/')); // me, device-tabs, ...
    // Collects the technician's own tabs in display order. The pointers lead into m_deviceTabs and
    // go stale once a tab is added or removed, so the list is built afresh where it is needed.
    const auto mine = [this, &account] {
        QList<DeviceTab*> tabs;
        for (DeviceTab& tab : m_deviceTabs)
            if (tab.OwnerId == account.Id)
                tabs.append(&tab);
        std::stable_sort(
            tabs.begin(), tabs.end(), [](const DeviceTab* a, const DeviceTab* b) { return a->Position < b->Position; });
        return tabs;
    };
    // Keeps the positions at 0 to n-1 without gaps, which creation relies on when it uses the tab
    // count as the next position.
    const auto renumber = [](const QList<DeviceTab*>& tabs) {
        for (qsizetype i = 0; i < tabs.size(); ++i)
            tabs[i]->Position = static_cast<int>(i);
    };
    // A filed computer that the technician cannot see at the moment is left out of the answer but
    // stays in the tab, so it shows up again when access returns.
    const auto tabJson = [this, &account](const DeviceTab& tab) {
        QList<QUuid> shown;
        for (const QUuid& id : tab.DeviceIds)
            if (const Device* device = FindDevice(id); device && Sees(account, *device))
                shown.append(id);
        Json json;
        json["id"] = Id(tab.Id).toStdString();
        json["name"] = Text(tab.Name);
        json["position"] = tab.Position;
        json["deviceIds"] = GuidsJson(shown);
        return json;
    };
    // The message goes to the tabs' owner alone and carries no content, so a client has to fetch
    // the tabs again to learn what changed.
    const auto changed
        = [this, &account] { m_hub->Send(account.Id, QStringLiteral("DeviceTabsChanged"), Json::array()); };

    if (parts.size() == 2) {
        if (method == QLatin1String("GET")) {
            Json list = Json::array();
            for (const DeviceTab* tab : mine())
                list.push_back(tabJson(*tab));
            return JsonReply(200, list);
        }
        if (method != QLatin1String("POST"))
            return MethodNotAllowed("GET, POST");
        const auto name = NameMember(body, "name", MaxTabName);
        if (!name)
            return Invalid(QStringLiteral("A tab name of 1 to 40 characters is required."));
        // The count serves twice: as the limit check and as the position of the new tab. With
        // three tabs at 0, 1 and 2 the new one gets 3; with 30 the request is refused.
        const qsizetype count = mine().size();
        if (count >= MaxTabs)
            return Conflict("too_many_device_tabs", QStringLiteral("30 tabs at most."));
        DeviceTab tab;
        tab.Id = QUuid::createUuid();
        tab.OwnerId = account.Id;
        tab.Name = *name;
        tab.Position = static_cast<int>(count);
        m_deviceTabs.append(tab);
        changed();
        return JsonReply(200, tabJson(tab));
    }

    // QStringList::value gives an empty string when the part is missing, which PathGuid turns
    // down, so a short path ends in the 404 below.
    const auto id = PathGuid(parts.value(2));
    DeviceTab* tab = nullptr;
    // Only the technician's own tabs are searched, so the id of a colleague's tab answers as
    // unknown.
    for (DeviceTab* candidate : mine())
        if (id && candidate->Id == *id)
            tab = candidate;
    if (!tab)
        return NotFound(QStringLiteral("No such tab."));

    if (parts.size() == 3) {
        if (method == QLatin1String("DELETE")) {
            // The id is copied because tab points into the list that the next line changes. The
            // call to mine() after the removal then gathers fresh pointers for renumbering.
            const QUuid gone = tab->Id;
            m_deviceTabs.removeIf([&gone](const DeviceTab& item) { return item.Id == gone; });
            renumber(mine());
            changed();
            return NoContent();
        }
        if (method != QLatin1String("PATCH"))
            return MethodNotAllowed("PATCH, DELETE");
        // Both members are checked before either is applied, so a bad position does not leave a
        // changed name behind. A member that is null counts as not sent.
        std::optional<QString> name;
        if (const Json* value = Member(body, "name"); value && !value->is_null()) {
            name = NameMember(body, "name", MaxTabName);
            if (!name)
                return Invalid(QStringLiteral("A tab name of 1 to 40 characters is required."));
        }
        std::optional<qint64> position;
        if (const Json* value = Member(body, "position"); value && !value->is_null()) {
            position = IntMember(body, "position");
            if (!position)
                return Invalid(QStringLiteral("The position must be a whole number."));
        }
        if (name)
            tab->Name = *name;
        if (position) {
            QList<DeviceTab*> tabs = mine();
            tabs.removeOne(tab);
            // The tab is already out of the list, so the size is the last valid place. Moving A to
            // position 9 in A, B, C leaves B, C, clamps 9 to 2 and gives B, C, A; a negative
            // position puts it first.
            tabs.insert(std::clamp<qint64>(*position, 0, tabs.size()), tab);
            renumber(tabs);
        }
        changed();
        return NoContent();
    }

    if (parts.size() == 5 && parts[3] == QLatin1String("devices")) {
        if (method != QLatin1String("PUT") && method != QLatin1String("DELETE"))
            return MethodNotAllowed("PUT, DELETE");
        const auto deviceId = PathGuid(parts[4]);
        const Device* device = deviceId ? FindDevice(*deviceId) : nullptr;
        // Applies to DELETE as well: a computer out of sight cannot be taken out of a tab by its
        // id.
        if (!device || !Sees(account, *device))
            return DeviceGone();
        // A repeated PUT or DELETE succeeds without sending a message. Filing a computer in one
        // tab does not take it out of another.
        const bool filed = tab->DeviceIds.contains(device->Id);
        if (method == QLatin1String("PUT") && !filed)
            tab->DeviceIds.append(device->Id);
        else if (method == QLatin1String("DELETE") && filed)
            tab->DeviceIds.removeAll(device->Id);
        else
            return NoContent(); // already so
        changed();
        return NoContent();
    }
    return NotFound(QStringLiteral("No such address."));
}

// Each access change passes through here. It compares what every account sees under the old and
// the new policy, then either reports the difference or stores the policy, ends the sessions that
// lost their ground and tells those concerned.
Reply Server::ChangeAccess(const QUuid& organization, const DeviceAccessPolicy& after, bool preview)
{
    const DeviceAccessPolicy before = PolicyOf(organization);
    const QList<Account> accounts = AccountsOf(organization);
    int lost = 0;
    Json names = Json::array();
    QSet<QPair<QUuid, QUuid>> lostPairs; // (technician, device)
    QHash<QUuid, QList<QUuid>> gained; // device -> technicians
    for (const Account& account : accounts) {
        bool losing = false;
        for (const Device& device : m_devices) {
            const bool was = Sees(account, device, before);
            const bool will = Sees(account, device, after);
            if (was && !will) {
                // Counts pairs of technician and computer, while names gets each technician once.
                // Someone who loses two computers adds 2 to accessesLost and one name to
                // accountsLosingAccess.
                ++lost;
                losing = true;
                lostPairs.insert({ account.Id, device.Id });
            } else if (will && !was) {
                gained[device.Id].append(account.Id);
            }
        }
        if (losing)
            names.push_back(account.DisplayName.toStdString());
    }
    QList<QUuid> ending;
    // A session ends only when its own technician loses the computer; a colleague's session on the
    // same computer goes on. Requests without a device are passed over.
    for (const SupportRequest& request : m_requests)
        if (request.DeviceId && !IsClosedStatus(request.Status)
            && lostPairs.contains({ request.OwnerId, *request.DeviceId }))
            ending.append(request.Id);

    Json impact;
    impact["accessesLost"] = lost;
    impact["accountsLosingAccess"] = names;
    impact["sessionsEnded"] = static_cast<int>(ending.size());
    // A preview returns before anything is stored, ended or sent.
    if (preview)
        return JsonReply(200, impact);

    // Stored before the sessions end and the messages go out, because ViewersOf below must answer
    // by the new policy.
    PolicyOf(organization) = after;
    QList<QUuid> sessionDevices;
    for (const QUuid& id : ending) {
        // The id was collected from m_requests just above and nothing has been removed since, so
        // the request is found and has a device.
        SupportRequest* request = FindRequest(id);
        sessionDevices.append(*request->DeviceId);
        EndSession(*request, QStringLiteral("end_access_lost"), QStringLiteral("Access to this computer withdrawn"));
    }
    // Those who gain a computer learn of it; a computer whose session ended is news to all who still see it.
    for (const Device& device : m_devices) {
        // Someone who both gained the computer and counts as a viewer of an ended session gets one
        // message. Those who only lost it get no device record, just DeviceAccessChanged.
        QList<QUuid> recipients = gained.value(device.Id);
        if (sessionDevices.contains(device.Id))
            for (const QUuid& viewer : ViewersOf(device))
                if (!recipients.contains(viewer))
                    recipients.append(viewer);
        if (recipients.isEmpty())
            continue;
        const Json payload = Json::array({ DeviceRecord(device) });
        for (const QUuid& account : recipients)
            m_hub->Send(account, QStringLiteral("DeviceUpdated"), payload);
    }
    // Goes to every account of the organisation, whether or not its own access changed.
    for (const Account& account : accounts)
        m_hub->Send(account.Id, QStringLiteral("DeviceAccessChanged"), Json::array());
    return JsonReply(200, impact);
}

Reply Server::AccessRoute(
    const QString& method, const QString& path, const QUrlQuery& query, const Json& body, const Account& account)
{
    const QStringList parts = path.split(QLatin1Char('/')); // device-access, ...
    const QUuid organization = account.OrganizationId;
    // Reading needs the administrator role; changing needs CanEditDeviceAccess on top of it. An
    // administrator without that permission still gets the full state, with canEdit false.
    if (!IsAdmin(account))
        return Forbidden(QStringLiteral("Only administrators see who may reach which computer."));
    // A copy: the branches below edit further copies of it, and only ChangeAccess writes to the
    // stored policy.
    const DeviceAccessPolicy current = PolicyOf(organization);

    if (parts.size() == 1) {
        if (method != QLatin1String("GET"))
            return MethodNotAllowed("GET");
        Json groups = Json::array();
        for (const DeviceGroup& group : current.Groups)
            groups.push_back(GroupJson(group));
        Json devices = Json::array();
        for (const Device& device : m_devices) {
            if (device.OrganizationId != organization || device.IsRevoked)
                continue;
            Json item;
            item["id"] = Id(device.Id).toStdString();
            item["name"] = Text(device.Name);
            item["machineName"] = Text(device.MachineName);
            item["grantedUserIds"] = GuidsJson(GrantsOf(current, device.Id));
            devices.push_back(item);
        }
        Json accounts = Json::array();
        for (const Account& other : AccountsOf(organization)) {
            Json item;
            item["id"] = Id(other.Id).toStdString();
            item["displayName"] = Text(other.DisplayName);
            item["email"] = Text(other.Email);
            item["role"] = Text(other.Role);
            item["isActive"] = other.IsActive;
            accounts.push_back(item);
        }
        Json state;
        state["restricted"] = current.Restricted;
        state["intakeGroupId"] = Guid(current.IntakeGroupId);
        state["groups"] = groups;
        state["devices"] = devices;
        state["accounts"] = accounts;
        state["canEdit"] = account.CanEditDeviceAccess;
        return JsonReply(200, state);
    }

    if (!account.CanEditDeviceAccess)
        return Forbidden(QStringLiteral("Changing device access needs its own permission."));
    const bool preview = BoolMember(body, "preview").value_or(false);
    // Ids that are unknown or belong to another organisation are dropped without an error, so the
    // stored list can be shorter than the one sent.
    const auto accountIds = [this, organization](const QList<QUuid>& ids) {
        QList<QUuid> known;
        for (const QUuid& id : ids)
            if (m_accounts.contains(id) && m_accounts.value(id).OrganizationId == organization)
                known.append(id);
        return known;
    };
    // Filters in the same way and also drops revoked computers, which keeps a removed one from
    // returning to a group.
    const auto deviceIds = [this, organization](const QList<QUuid>& ids) {
        QList<QUuid> known;
        for (const QUuid& id : ids)
            if (const Device* device = FindDevice(id);
                device && device->OrganizationId == organization && !device->IsRevoked)
                known.append(id);
        return known;
    };
    // A path of one part has returned by now, on either method, so a second part exists.
    const QString section = parts[1];

    if (section == QLatin1String("mode") && parts.size() == 2) {
        if (method != QLatin1String("PUT"))
            return MethodNotAllowed("PUT");
        const auto restricted = BoolMember(body, "restricted");
        if (!restricted)
            return Invalid(QStringLiteral("restricted is required."));
        DeviceAccessPolicy after = current;
        after.Restricted = *restricted;
        return ChangeAccess(organization, after, preview);
    }

    if (section == QLatin1String("intake-group") && parts.size() == 2) {
        if (method != QLatin1String("PUT"))
            return MethodNotAllowed("PUT");
        // A missing groupId is an error, while null is a valid value that switches the intake
        // group off.
        const Json* value = Member(body, "groupId");
        if (!value || (!value->is_null() && !value->is_string()))
            return Invalid(QStringLiteral("groupId (a group or null) is required."));
        DeviceAccessPolicy after = current;
        after.IntakeGroupId.reset();
        if (value->is_string()) {
            const QUuid group = QUuid::fromString(FromJson(*value));
            if (group.isNull() || !GroupIn(after, group))
                return NotFound(QStringLiteral("No such group."));
            after.IntakeGroupId = group;
        }
        // Sees does not read the intake group, so this change takes no access away. It affects
        // computers enrolled from now on; those already present are not moved.
        ChangeAccess(organization, after, false); // joining a group only adds access
        return NoContent();
    }

    if (section == QLatin1String("groups") && parts.size() == 2) {
        if (method != QLatin1String("POST"))
            return MethodNotAllowed("POST");
        const auto name = NameMember(body, "name", MaxGroupName);
        if (!name)
            return Invalid(QStringLiteral("A group name of 1 to 100 characters is required."));
        // The empty id excepts no group, since the new one is not in the policy yet.
        if (NameTaken(current, *name, {}))
            return Conflict("device_group_name_taken", QStringLiteral("A group already has this name."));
        DeviceGroup group;
        group.Id = QUuid::createUuid();
        group.Name = *name;
        group.AllTechnicians = BoolMember(body, "allTechnicians").value_or(false);
        DeviceAccessPolicy after = current;
        after.Groups.append(group);
        // The new group holds no computers, so nobody gains or loses anything; the call stores it
        // and sends DeviceAccessChanged.
        ChangeAccess(organization, after, false);
        return JsonReply(200, GroupJson(group));
    }

    if (section == QLatin1String("groups") && parts.size() == 3) {
        const auto id = PathGuid(parts[2]);
        DeviceAccessPolicy after = current;
        // Points into the copy, so edits through it stay invisible until ChangeAccess accepts
        // them. That is what lets a preview run on a fully edited policy.
        DeviceGroup* group = id ? GroupIn(after, *id) : nullptr;
        if (!group)
            return NotFound(QStringLiteral("No such group."));
        if (method == QLatin1String("DELETE")) {
            // The group pointer is stale after the removal, so the id is copied first; the intake
            // check below needs it too.
            const QUuid gone = group->Id;
            after.Groups.removeIf([&gone](const DeviceGroup& item) { return item.Id == gone; });
            // An intake setting that pointed to the deleted group is cleared, so it does not name
            // a group that is gone. An unset one compares unequal and is left alone.
            if (after.IntakeGroupId == gone)
                after.IntakeGroupId.reset();
            // For a deletion the preview flag is read from the query string, not from the body as
            // for the PUT requests.
            const bool deletePreview
                = query.queryItemValue(QStringLiteral("preview")).compare(QLatin1String("true"), Qt::CaseInsensitive)
                == 0;
            return ChangeAccess(organization, after, deletePreview);
        }
        if (method != QLatin1String("PUT"))
            return MethodNotAllowed("PUT, DELETE");
        const auto allTechnicians = BoolMember(body, "allTechnicians");
        const auto members = GuidsMember(body, "memberIds");
        const auto devices = GuidsMember(body, "deviceIds");
        // The PUT replaces the whole group, so all four members must be present. A missing name is
        // reported here, a blank or overlong one by the length message below.
        if (!StringMember(body, "name") || !allTechnicians || !members || !devices)
            return Invalid(
                QStringLiteral("name, allTechnicians, memberIds and deviceIds (lists of ids) are required."));
        const auto name = NameMember(body, "name", MaxGroupName);
        if (!name)
            return Invalid(QStringLiteral("A group name of 1 to 100 characters is required."));
        // The group's own id is excepted, so saving it under the same name, or with only the
        // letter case changed, is not a conflict.
        if (NameTaken(after, *name, group->Id))
            return Conflict("device_group_name_taken", QStringLiteral("A group already has this name."));
        group->Name = *name;
        group->AllTechnicians = *allTechnicians;
        group->MemberIds = accountIds(*members);
        group->DeviceIds = deviceIds(*devices);
        return ChangeAccess(organization, after, preview);
    }

    if (section == QLatin1String("devices") && parts.size() == 3) {
        if (method != QLatin1String("PUT"))
            return MethodNotAllowed("PUT");
        const auto id = PathGuid(parts[2]);
        const Device* device = id ? FindDevice(*id) : nullptr;
        if (!device || device->OrganizationId != organization || device->IsRevoked)
            return DeviceGone();
        const auto groups = GuidsMember(body, "groupIds");
        const auto granted = GuidsMember(body, "grantedUserIds");
        if (!groups || !granted)
            return Invalid(QStringLiteral("groupIds and grantedUserIds (lists of ids) are required."));
        DeviceAccessPolicy after = current;
        // groupIds is the complete list: the computer joins the groups named and leaves all
        // others. An id that matches no group has no effect.
        for (DeviceGroup& group : after.Groups) {
            const bool wanted = groups->contains(group.Id);
            if (wanted && !group.DeviceIds.contains(device->Id))
                group.DeviceIds.append(device->Id);
            else if (!wanted)
                group.DeviceIds.removeAll(device->Id);
        }
        // An empty list, or one whose ids are all filtered out, removes the computer's grants
        // altogether.
        SetGrants(after, device->Id, accountIds(*granted));
        return ChangeAccess(organization, after, preview);
    }
    return NotFound(QStringLiteral("No such address."));
}

} // namespace DevServer
