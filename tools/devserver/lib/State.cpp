/*
 * Turns the server's records into the JSON it sends, and reads members out of the JSON it
 * receives. On the way out, small converters map an absent value to JSON null, so the record
 * builders can assign each key unconditionally and a reader finds the same keys in the same order
 * every time. On the way in, the typed readers find the member through one name lookup and answer
 * nothing when its type does not fit. No state is kept here: the accounts table, the clock and the
 * viewer are passed in.
 */
#include "State.h"

#include <QtGlobal>

namespace DevServer {

// Converts to UTC first, so the text ends in Z whatever zone the value carries: 14:00 at +02:00 is
// written as 12:00:00.000Z.
QString IsoTime(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// QUuid puts braces around its text by default, hence the format argument. A null id gives the
// all-zero text, not an empty string; use Guid where an id may be absent.
QString Id(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

// Absent and empty stay apart: no value gives null, an empty string gives "".
Json Text(const std::optional<QString>& text)
{
    return text ? Json(text->toStdString()) : Json(nullptr);
}

Json Text(const QString& text)
{
    return Json(text.toStdString());
}

Json Time(const std::optional<QDateTime>& time)
{
    return time ? Json(IsoTime(*time).toStdString()) : Json(nullptr);
}

Json Guid(const std::optional<QUuid>& id)
{
    return id ? Json(Id(*id).toStdString()) : Json(nullptr);
}

Json Texts(const std::optional<QStringList>& texts)
{
    if (!texts)
        return nullptr;
    // Starts as an array, so a list that is present but empty is sent as [] and not as null.
    Json array = Json::array();
    for (const QString& text : *texts)
        array.push_back(text.toStdString());
    return array;
}

// Scans the members one by one because names match in any case; when an object holds both "Id" and
// "id", the first in its order wins. The pointer leads into the object and is valid only while
// that lives unchanged. A member holding JSON null is still found; the typed readers then turn it
// away by its type.
const Json* Member(const Json& object, const char* name)
{
    if (!object.is_object())
        return nullptr;
    const QString wanted = QString::fromLatin1(name);
    for (auto it = object.begin(); it != object.end(); ++it)
        if (QString::fromStdString(it.key()).compare(wanted, Qt::CaseInsensitive) == 0)
            return &it.value();
    return nullptr;
}

std::optional<QString> StringMember(const Json& object, const char* name)
{
    const Json* value = Member(object, name);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

std::optional<bool> BoolMember(const Json& object, const char* name)
{
    const Json* value = Member(object, name);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

// Takes an integer or a string that is wholly a number: 42 and "42" both give 42, while 4.0, "4.5"
// and "" give nothing.
std::optional<qint64> IntMember(const Json& object, const char* name)
{
    const Json* value = Member(object, name);
    if (value && value->is_number_integer())
        return value->get<qint64>();
    if (value && value->is_string()) {
        bool ok = false;
        const qint64 number = QString::fromStdString(value->get<std::string>()).toLongLong(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

std::optional<QUuid> GuidMember(const Json& object, const char* name)
{
    const auto text = StringMember(object, name);
    if (!text)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*text);
    // A null id is what fromString returns for malformed text, so an all-zero id sent on purpose
    // counts as absent too.
    if (id.isNull())
        return std::nullopt;
    return id;
}

QString FromJson(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// The organisation members come from the second argument, not from the account's OrganizationId,
// so the caller must pass the matching record.
Json ProfileJson(const Account& account, const Organization& organization)
{
    Json json;
    json["id"] = Id(account.Id).toStdString();
    json["displayName"] = Text(account.DisplayName);
    json["email"] = Text(account.Email);
    json["role"] = Text(account.Role);
    json["roleLabel"] = Text(account.RoleLabel);
    json["organizationId"] = Id(organization.Id).toStdString();
    json["organizationName"] = Text(organization.Name);
    json["preferredLanguage"] = Text(account.PreferredLanguage);
    json["fromDirectory"] = account.FromDirectory;
    return json;
}

Json AgentJson(const Agent& agent)
{
    Json json;
    json["machineName"] = Text(agent.MachineName);
    json["windowsUser"] = Text(agent.WindowsUser);
    json["operatingSystem"] = Text(agent.OperatingSystem);
    json["version"] = Text(agent.Version);
    json["address"] = Text(agent.Address);
    json["isOnline"] = agent.IsOnline;
    json["connectedAt"] = IsoTime(agent.ConnectedAt).toStdString();
    json["platform"] = Text(agent.Platform);
    json["country"] = Text(agent.Country);
    json["anonymized"] = agent.Anonymized;
    // Derived, not stored: true only when the user name is exactly this text, so the two must
    // change together.
    json["isUnattended"] = agent.WindowsUser == QStringLiteral("Accès permanent");
    return json;
}

Json RequestJson(const SupportRequest& request, const QHash<QUuid, Account>& accounts, const QDateTime& now,
    const std::optional<QUuid>& viewer)
{
    // The difference turns negative once the request has expired: 90 seconds ahead gives 90, 10
    // seconds past gives 0 and not -10.
    const qint64 left = std::max<qint64>(0, now.secsTo(request.ExpiresAt));
    std::optional<QString> guestName;
    // The lookup is guarded because value() returns a default account for an unknown id; a guest
    // whose account is gone is sent as null, not as an empty name.
    if (request.GuestId && accounts.contains(*request.GuestId))
        guestName = accounts.value(*request.GuestId).DisplayName;
    Json json;
    json["id"] = Id(request.Id).toStdString();
    json["code"] = Text(request.Code);
    json["status"] = Text(request.Status);
    json["createdAt"] = IsoTime(request.CreatedAt).toStdString();
    json["expiresAt"] = IsoTime(request.ExpiresAt).toStdString();
    // Capped before the cast, so an expiry far in the future cannot overflow the int.
    json["expiresInSeconds"] = static_cast<int>(std::min<qint64>(left, INT32_MAX));
    json["codeEnteredAt"] = Time(request.CodeEnteredAt);
    json["clientAddress"] = Text(request.ClientAddress);
    json["agent"] = request.AgentInfo ? AgentJson(*request.AgentInfo) : Json(nullptr);
    json["control"] = Text(request.Control);
    json["elevation"] = Text(request.Elevation);
    json["elevationMode"] = Text(request.ElevationMode);
    json["deviceId"] = Guid(request.DeviceId);
    json["restarting"] = request.Restarting;
    json["endReason"] = Text(request.EndReason);
    json["endReasonCode"] = Text(request.EndReasonCode);
    json["endReasonArgs"] = Texts(request.EndReasonArgs);
    json["notes"] = Text(request.Notes);
    json["guestName"] = Text(guestName);
    // With viewer A, the name is sent if the guest is A and null if the guest is B. A request with
    // no guest also compares as different and gives null.
    json["invitedBy"] = viewer && request.GuestId != *viewer ? Json(nullptr) : Text(request.InvitedBy);
    json["leavingGuestName"] = Text(request.LeavingGuestName);
    return json;
}

Json ChatJson(const ChatMessage& message)
{
    Json json;
    json["id"] = Id(message.Id).toStdString();
    json["requestId"] = Id(message.RequestId).toStdString();
    json["author"] = Text(message.Author);
    json["authorName"] = Text(message.AuthorName);
    json["text"] = Text(message.Text);
    json["sentAt"] = IsoTime(message.SentAt).toStdString();
    json["seal"] = Text(message.Seal);
    json["technicianId"] = Guid(message.TechnicianId);
    return json;
}

// Matches the exact lower-case words. A status not listed here, such as "waiting" or an unknown
// one, counts as open.
bool IsClosedStatus(const QString& status)
{
    return status == QLatin1String("cancelled") || status == QLatin1String("expired")
        || status == QLatin1String("ended");
}

// A null session is allowed and leaves the three active members null. The wake flag sent is the
// argument, not the device's own CanWake, so the caller must work it out first.
Json DeviceJson(
    const Device& device, const SupportRequest* session, const QHash<QUuid, Account>& accounts, bool canWake)
{
    std::optional<QUuid> activeRequest;
    std::optional<QUuid> activeTechnician;
    std::optional<QString> activeName;
    if (session) {
        activeRequest = session->Id;
        activeTechnician = session->OwnerId;
        // An owner missing from the accounts gives an empty name here rather than null, as value()
        // falls back to a default account.
        activeName = accounts.value(session->OwnerId).DisplayName;
    }
    Json json;
    json["id"] = Id(device.Id).toStdString();
    json["name"] = Text(device.Name);
    json["machineName"] = Text(device.MachineName);
    json["operatingSystem"] = Text(device.OperatingSystem);
    json["agentVersion"] = Text(device.AgentVersion);
    json["isOnline"] = device.IsOnline;
    json["lastSeenAt"] = Time(device.LastSeenAt);
    json["enrolledAt"] = IsoTime(device.EnrolledAt).toStdString();
    json["enrolledById"] = Guid(device.EnrolledById);
    json["enrolledByName"] = Text(device.EnrolledByName);
    json["isRevoked"] = device.IsRevoked;
    json["activeRequestId"] = Guid(activeRequest);
    json["activeTechnicianName"] = Text(activeName);
    json["availableVersion"] = Text(device.AvailableVersion);
    json["updateStatus"] = Text(device.UpdateStatus);
    json["updateDetail"] = Text(device.UpdateDetail);
    json["activeTechnicianId"] = Guid(activeTechnician);
    json["updateDetailCode"] = Text(device.UpdateDetailCode);
    json["updateDetailArgs"] = Texts(device.UpdateDetailArgs);
    json["canWake"] = canWake;
    return json;
}

} // namespace DevServer
