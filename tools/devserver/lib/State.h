#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "JsonQt.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace DevServer {

using Json = nlohmann::ordered_json;

struct Organization {
    QUuid Id;
    QString Name;
};

// A security key registered to an account (ES256 only).
struct SecurityKeyCredential {
    QByteArray CredentialId;
    QByteArray PublicKey;  // SubjectPublicKeyInfo DER of its P-256 key
    quint32 SignCount = 0; // the highest signature counter seen; the next must be above it
};

struct Account {
    QUuid Id;
    QUuid OrganizationId;
    QString Email;
    QString Password;
    QString DisplayName;
    QString Role = QStringLiteral("Technician");
    QString RoleLabel = QStringLiteral("Technician");
    std::optional<QString> PreferredLanguage;
    bool FromDirectory = false;
    QString DirectoryLogin;         // the directory's name for the account (DOMAIN\\user)
    QByteArray AuthenticatorSecret; // empty: no authenticator
    QStringList RecoveryCodes;      // unused ones only
    bool EmailSecondFactor = false;
    bool SetupRequired = false;     // must set up an authenticator before signing in
    std::optional<SecurityKeyCredential> SecurityKey; // none: no security key
    bool IsActive = true;
    bool CanEditDeviceAccess = false; // may change who sees which managed computers (administrators only)
};

struct Session {
    QUuid AccountId;
    QDateTime ExpiresAt;
};

struct AccessGrant {
    QUuid AccountId;
    QString RefreshToken;
    QDateTime ExpiresAt;
};

// The records that a state folder keeps across runs, each converted whole: a
// field added to a record is kept once it is named here too. Members missing
// from an older file take the record's defaults.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Organization, Id, Name)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(SecurityKeyCredential, CredentialId, PublicKey, SignCount)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Account, Id, OrganizationId, Email, Password, DisplayName, Role, RoleLabel,
    PreferredLanguage, FromDirectory, DirectoryLogin, AuthenticatorSecret, RecoveryCodes, EmailSecondFactor, SetupRequired,
    SecurityKey, IsActive, CanEditDeviceAccess)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Session, AccountId, ExpiresAt)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(AccessGrant, AccountId, RefreshToken, ExpiresAt)

struct Agent {
    QString MachineName;
    QString WindowsUser;
    QString OperatingSystem;
    QString Version;
    QString Address;
    bool IsOnline = true;
    QDateTime ConnectedAt;
    QString Platform;
    QString Country;
    bool Anonymized = false;
};

struct SupportRequest {
    QUuid Id;
    QUuid OwnerId;
    QString Code;
    QString Status = QStringLiteral("waiting");
    QDateTime CreatedAt;
    QDateTime ExpiresAt;
    std::optional<QDateTime> CodeEnteredAt;
    std::optional<QString> ClientAddress;
    std::optional<Agent> AgentInfo;
    std::optional<QString> Control;
    std::optional<QString> Elevation;
    std::optional<QString> ElevationMode;
    std::optional<QUuid> DeviceId;
    bool Restarting = false;
    bool RecordScreens = false; // the screen answer's record flag
    std::optional<QString> EndReason;
    std::optional<QString> EndReasonCode;
    std::optional<QStringList> EndReasonArgs;
    std::optional<QString> Notes;
    std::optional<QUuid> GuestId;
    std::optional<QString> InvitedBy;
    std::optional<QString> LeavingGuestName;
    // An open transfer or invitation offer: the colleague offered to and whether it invites.
    std::optional<QUuid> OfferedTo;
    bool OfferIsInvitation = false;
    QUuid OfferedBy;
    Json OfferHistory = Json::array();
    // Which offer a lifetime timer belongs to: a later offer outlives an earlier one's timer.
    int OfferSerial = 0;
};

struct ChatMessage {
    QUuid Id;
    QUuid RequestId;
    QString Author;
    QString AuthorName;
    QString Text;
    QDateTime SentAt;
    QString Seal;
    std::optional<QUuid> TechnicianId;
};

struct Device {
    QUuid Id;
    QUuid OrganizationId;
    QString Name;
    QString MachineName;
    QString OperatingSystem;
    std::optional<QString> AgentVersion;
    bool IsOnline = false;
    std::optional<QDateTime> LastSeenAt;
    QDateTime EnrolledAt;
    std::optional<QUuid> EnrolledById;
    QString EnrolledByName;
    bool IsRevoked = false;
    bool CanWake = false; // forced on; otherwise it follows the online computers of its network
    QString Network;      // empty: the computer has not announced its network cards
    std::optional<QString> AvailableVersion;
    std::optional<QString> UpdateStatus; // "installing", "failed" or none
    std::optional<QString> UpdateDetail;
    std::optional<QString> UpdateDetailCode;
    std::optional<QStringList> UpdateDetailArgs;
};

// A technician's own device tab; a technician's tabs are numbered 0..n-1.
struct DeviceTab {
    QUuid Id;
    QUuid OwnerId;
    QString Name;
    int Position = 0;
    QList<QUuid> DeviceIds;
};

struct DeviceGroup {
    QUuid Id;
    QString Name;
    bool AllTechnicians = false;
    QList<QUuid> DeviceIds;
    QList<QUuid> MemberIds;
};

// The technicians a computer is opened to directly, outside any group.
struct DeviceGrant {
    QUuid DeviceId;
    QList<QUuid> UserIds;
};

// Who of an organisation sees which of its computers.
struct DeviceAccessPolicy {
    QUuid OrganizationId;
    bool Restricted = false;
    std::optional<QUuid> IntakeGroupId;
    QList<DeviceGroup> Groups;
    QList<DeviceGrant> Grants;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Device, Id, OrganizationId, Name, MachineName, OperatingSystem, AgentVersion,
    IsOnline, LastSeenAt, EnrolledAt, EnrolledById, EnrolledByName, IsRevoked, CanWake, Network, AvailableVersion, UpdateStatus,
    UpdateDetail, UpdateDetailCode, UpdateDetailArgs)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(DeviceTab, Id, OwnerId, Name, Position, DeviceIds)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(DeviceGroup, Id, Name, AllTechnicians, DeviceIds, MemberIds)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(DeviceGrant, DeviceId, UserIds)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(DeviceAccessPolicy, OrganizationId, Restricted, IntakeGroupId, Groups, Grants)

// Pending e-mail sign-in link of one password sign-in.
struct EmailLink {
    QUuid AccountId;
    QString Code;
    QString State = QStringLiteral("pending"); // pending, confirmed, denied
    QDateTime ExpiresAt;
    int WrongCodes = 0;
    bool RememberMe = false;
    quint64 Sequence = 0; // order of sending: the latest link of an account has the highest
};

// An open security-key ceremony: what the key must sign and for which address.
struct KeyCeremony {
    QByteArray Challenge;
    QString Origin; // the console's server address, as its client data names it
    QString RpId;
    std::optional<QUuid> AccountId; // the second factor of this account; none: any registered key
    QDateTime ExpiresAt;
};

struct DirectoryChallenge {
    QUuid AccountId;
    QByteArray Nonce;
    QDateTime IssuedAt; // whole seconds
    QDateTime ExpiresAt;
};

struct SetupGrant {
    QUuid AccountId;
    QByteArray Secret;
    QDateTime ExpiresAt;
};

// The next answers of an endpoint replaced by a failure.
struct FailureRule {
    QString Method; // empty: any
    QString Path;
    int Status = 500;
    int Remaining = 1;
    std::optional<QString> RetryAfter;
    std::optional<QString> Code;
    std::optional<QString> Detail;
    std::optional<QByteArray> Body;
    QByteArray ContentType;
};

QString IsoTime(const QDateTime& time);
QString Id(const QUuid& id);
Json Text(const std::optional<QString>& text);
Json Text(const QString& text);
Json Time(const std::optional<QDateTime>& time);
Json Guid(const std::optional<QUuid>& id);
Json Texts(const std::optional<QStringList>& texts);

// Reading helpers for request bodies: case-insensitive names, absent or of another
// type gives nothing.
const Json* Member(const Json& object, const char* name);
std::optional<QString> StringMember(const Json& object, const char* name);
std::optional<bool> BoolMember(const Json& object, const char* name);
std::optional<qint64> IntMember(const Json& object, const char* name);
std::optional<QUuid> GuidMember(const Json& object, const char* name);
QString FromJson(const Json& value); // a JSON string, else empty

Json ProfileJson(const Account& account, const Organization& organization);
Json AgentJson(const Agent& agent);
// The record as `viewer` receives it: who invited the guest is told to the
// guest alone. Without a viewer, the record as the server keeps it.
Json RequestJson(const SupportRequest& request, const QHash<QUuid, Account>& accounts, const QDateTime& now,
    const std::optional<QUuid>& viewer = std::nullopt);
Json ChatJson(const ChatMessage& message);
// The device record; the session is the last open request on the device.
Json DeviceJson(const Device& device, const SupportRequest* session, const QHash<QUuid, Account>& accounts, bool canWake);
bool IsClosedStatus(const QString& status);

} // namespace DevServer
