// What a state folder keeps across runs: organisations and accounts, the
// sessions and access tokens that keep a console signed in, the managed
// devices with the technicians' tabs and the access policies, and the server's
// keys (the directory connector's pair, the agent's sealing key).
#include "DevServer.h"

#include <algorithm>
#include <cstdio>

namespace DevServer {

namespace {

const QString StateFile = QStringLiteral("state.json");
// A file with another number is refused, not converted. Members added later are read with a
// default instead, which needs no new number.
constexpr int StateFormat = 1;

// Writes the records as one object keyed by token, leaving out those that have expired; the table
// in memory is not touched. This JSON type sorts its keys, so the hash's changing order does not
// show in the file.
template <typename Record>
nlohmann::json ByToken(const QHash<QString, Record>& records, const QDateTime& now)
{
    nlohmann::json object = nlohmann::json::object();
    for (auto it = records.begin(); it != records.end(); ++it)
        if (it->ExpiresAt > now)
            object[it.key().toStdString()] = it.value();
    return object;
}

// The reverse of ByToken. Tokens that ran out while the server was stopped are dropped, including
// one that expires exactly now. A record of the wrong shape throws, which UseStateFolder catches.
template <typename Record>
QHash<QString, Record> FromTokens(const nlohmann::json& object, const QDateTime& now)
{
    QHash<QString, Record> records;
    for (auto it = object.begin(); it != object.end(); ++it) {
        Record record = it.value().get<Record>();
        if (record.ExpiresAt > now)
            records.insert(QString::fromStdString(it.key()), record);
    }
    return records;
}

} // namespace

// Gives nothing on success and the reason otherwise. The folder is taken over only at the end, so
// after a failure SaveState still has nowhere to write and the refused file stays as it was.
std::optional<QString> Server::UseStateFolder(const QString& path)
{
    QString error;
    std::unique_ptr<StateFolder> folder = StateFolder::Open(path, error);
    if (!folder)
        return error;
    const std::optional<QByteArray> content = folder->Read(StateFile, error);
    if (!content)
        return error;
    // Empty content means that there is no file yet: the server keeps the records it already has,
    // and the save at the end writes them out.
    if (!content->isEmpty()) {
        const QString shown = folder->Path() + QLatin1Char('/') + StateFile;
        // Parsing without exceptions gives a discarded value for malformed text. That is no
        // object, so it meets the same refusal as a wrong format; a missing format reads as 0 and
        // is refused too.
        const nlohmann::json state = nlohmann::json::parse(content->constData(), content->constData() + content->size(), nullptr, false);
        if (!state.is_object() || state.value("format", 0) != StateFormat)
            return QStringLiteral("%1 is not a state file of this server; remove it to start afresh").arg(shown);
        try {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            QHash<QUuid, Organization> organizations;
            // Members read with at() are required and throw when missing; those read with value()
            // may be absent from older files. Use the latter for a new member, or existing files
            // will be refused.
            for (const auto& item : state.at("organizations")) {
                const auto organization = item.get<Organization>();
                organizations.insert(organization.Id, organization);
            }
            QHash<QUuid, Account> accounts;
            for (const auto& item : state.at("accounts")) {
                const auto account = item.get<Account>();
                accounts.insert(account.Id, account);
            }
            auto sessions = FromTokens<Session>(state.at("sessions"), now);
            auto access = FromTokens<AccessGrant>(state.at("accessTokens"), now);
            const auto& connector = state.at("directoryConnector");
            if (!m_connector->Restore(connector.at("id").get<QUuid>(), connector.at("privateKey").get<QByteArray>()))
                return QStringLiteral("%1 holds no usable directory connector key; remove it to start afresh").arg(shown);
            m_elevationKey = state.value("elevationKey", nlohmann::json(QByteArray())).get<QByteArray>();
            // Files of before the private half was kept get a new pair on first use.
            m_elevationPrivateKey = state.value("elevationPrivateKey", nlohmann::json(QByteArray())).get<QByteArray>();
            // Files of before the devices were kept have none.
            auto devices = state.value("devices", nlohmann::json::array()).get<QList<Device>>();
            auto tabs = state.value("deviceTabs", nlohmann::json::array()).get<QList<DeviceTab>>();
            QHash<QUuid, DeviceAccessPolicy> policies;
            for (const auto& item : state.value("deviceAccess", nlohmann::json::array())) {
                const auto policy = item.get<DeviceAccessPolicy>();
                // Keyed by organisation, so if a file holds two policies for the same one, the
                // later replaces the earlier.
                policies.insert(policy.OrganizationId, policy);
            }
            // The tables are filled from locals only now, after the last conversion that can
            // throw, so a bad record halfway does not leave some of them replaced and others not.
            m_organizations = std::move(organizations);
            m_accounts = std::move(accounts);
            m_sessions = std::move(sessions);
            m_access = std::move(access);
            m_devices = std::move(devices);
            m_deviceTabs = std::move(tabs);
            m_devicePolicies = std::move(policies);
        } catch (const nlohmann::json::exception&) {
            return QStringLiteral("%1 cannot be read; remove it to start afresh").arg(shown);
        }
    }
    // Must come before the save below, which does nothing without a folder.
    m_stateFolder = std::move(folder);
    // Holds the text as it was read, so the save below writes only if the state now comes out
    // differently, for instance because expired tokens were dropped.
    m_savedState = *content;
    SaveState(); // a new folder gets its file now, with the keys of this run
    return std::nullopt;
}

// Builds the whole state anew, compares its text with the last one saved and writes only on a
// difference. A call when nothing has changed costs no disk write, and without a state folder it
// returns at once.
void Server::SaveState()
{
    if (!m_stateFolder)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    nlohmann::json state;
    state["format"] = StateFormat;
    state["organizations"] = QList<Organization>(m_organizations.begin(), m_organizations.end());
    state["accounts"] = QList<Account>(m_accounts.begin(), m_accounts.end());
    state["sessions"] = ByToken(m_sessions, now);
    state["accessTokens"] = ByToken(m_access, now);
    state["directoryConnector"] = { { "id", m_connector->Id() }, { "privateKey", m_connector->PrivateKey() } };
    state["elevationKey"] = m_elevationKey;
    state["elevationPrivateKey"] = m_elevationPrivateKey;
    // Devices and tabs are written as lists, in the order in which they are held, and are read
    // back in that order.
    state["devices"] = m_devices;
    state["deviceTabs"] = m_deviceTabs;
    QList<DeviceAccessPolicy> policies(m_devicePolicies.begin(), m_devicePolicies.end());
    // A hash has no fixed order. Sorting by organisation gives the same policies the same text,
    // which the comparison below depends on.
    std::sort(policies.begin(), policies.end(),
        [](const DeviceAccessPolicy& a, const DeviceAccessPolicy& b) { return a.OrganizationId < b.OrganizationId; });
    state["deviceAccess"] = policies;
    const QByteArray content = QByteArray::fromStdString(state.dump(1));
    if (content == m_savedState)
        return;
    QString error;
    if (!m_stateFolder->Write(StateFile, content, error)) {
        // The run goes on in memory; the next change tries again.
        std::fprintf(stderr, "devserver: %s\n", error.toLocal8Bit().constData());
        return;
    }
    // Set only after the write succeeded. Set any earlier, a failed write would pass for a saved
    // one and the next call would skip it.
    m_savedState = content;
}

} // namespace DevServer
