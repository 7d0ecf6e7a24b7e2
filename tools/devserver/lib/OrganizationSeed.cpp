// The large organisation the home page is measured with, and its empty
// baseline: the same technician, with or without everything around it.
#include "DevServer.h"
#include "PeerState.h"
#include "Secrets.h"

#include <stdexcept>

namespace DevServer {

namespace {

// The technician's total. 33 of the 200 computers open a session of the technician's own, so the
// request loop adds the other 467.
constexpr int RequestCount = 500;
constexpr int DeviceCount = 200;
constexpr int TabCount = 10;
constexpr int MemberCount = 100; // the technician among them
constexpr int RelayCount = 4;
const char* const OrganizationName = "Ostrel Scale";

// Pads to three digits and never cuts: 7 gives "PC-007", 1004 gives "PC-1004".
std::string Numbered(const char* prefix, int number)
{
    return QStringLiteral("%1%2").arg(QString::fromLatin1(prefix)).arg(number, 3, 10, QLatin1Char('0')).toStdString();
}

// The facts follow from the number alone, so each run seeds the same agents: number 4 has Windows
// 10 Enterprise and "BE". isOnline is written only for an agent that is offline.
Json AgentSpec(int number, bool online)
{
    static const char* const countries[] = { "FR", "IT", "DE", "ES", "BE" };
    Json agent;
    agent["machineName"] = Numbered("PC-", number);
    agent["windowsUser"] = Numbered("user", number);
    agent["operatingSystem"] = number % 4 ? "Windows 11 Pro" : "Windows 10 Enterprise";
    agent["country"] = countries[number % 5];
    if (!online)
        agent["isOnline"] = false;
    return agent;
}

} // namespace

// Builds the data in order of dependence: the technician first, whose id the device tabs need,
// then the colleagues, whom the computers name as enrollers and session holders, then the
// requests, whose number depends on the sessions counted among the computers. Returns the
// technician's email. A second call throws before it changes anything.
QString Server::SeedOrganization(Scale scale, const QString& password)
{
    if (FindAccount(ScaleTechnician))
        throw std::invalid_argument("the organisation is seeded already");
    Json lead;
    lead["email"] = ScaleTechnician.toStdString();
    lead["password"] = password.toStdString();
    lead["displayName"] = "Lea Lead";
    lead["organization"] = OrganizationName;
    lead["role"] = "OrganizationAdmin";
    lead["roleLabel"] = "Administrator";
    const QUuid leadId = QUuid::fromString(FromJson(AddAccount(lead)["id"]));
    // Relays: none in the baseline, whatever the ICE addresses say.
    m_peers->Relays = Json::array();
    if (scale == Scale::Empty) {
        SaveState();
        return ScaleTechnician;
    }

    // Colleagues: every other one present, every third one in sessions.
    QStringList colleagues;
    // Starts at 1 because the technician is the first of the 100 members, which leaves 99
    // colleagues.
    for (int i = 1; i < MemberCount; ++i) {
        Json colleague;
        const std::string email = Numbered("tech", i) + "@scale.test";
        colleague["email"] = email;
        colleague["password"] = NewToken().left(16).toStdString(); // nobody signs in as a colleague
        colleague["displayName"] = Numbered("Technician ", i);
        colleague["organization"] = OrganizationName;
        if (i % 10 == 0) {
            colleague["role"] = "OrganizationAdmin";
            colleague["roleLabel"] = "Administrator";
        }
        colleague["fromDirectory"] = i % 7 == 0;
        const QUuid id = QUuid::fromString(FromJson(AddAccount(colleague)["id"]));
        if (i % 2 == 0)
            m_shownPresent.insert(id);
        colleagues.append(QString::fromStdString(email));
        // A colleague whose number divides by three gets i % 4 + 1 sessions: number 3 gets four,
        // number 12 gets one. Four agent numbers are set aside for each colleague, so number 3
        // uses 1012 to 1015 and no two sessions share a machine name.
        for (int session = 0; i % 3 == 0 && session < i % 4 + 1; ++session) {
            Json request;
            request["technician"] = email;
            request["status"] = "agent_connected";
            request["agent"] = AgentSpec(1000 + i * 4 + session, true);
            request["expiresInSeconds"] = 24 * 3600;
            AddRequest(request);
        }
    }

    // Computers in the six device states: offline, online, in the
    // technician's session, in a colleague's session, updating, update failed.
    QList<QUuid> devices;
    int ownSessions = 0;
    for (int i = 0; i < DeviceCount; ++i) {
        Json device;
        device["technician"] = ScaleTechnician.toStdString();
        // Every fifth computer was enrolled by a colleague. The list starts at tech001, so
        // computer 5 belongs to tech006, and the remainder wraps computer 100 round to tech002.
        device["enroller"] = i % 5 ? ScaleTechnician.toStdString() : colleagues.value(i % colleagues.size()).toStdString();
        device["name"] = Numbered("Workstation ", i);
        device["agentVersion"] = "1.0.0";
        device["network"] = QStringLiteral("10.0.%1.0/24").arg(i % 8).toStdString();
        const int state = i % 6;
        device["isOnline"] = state != 0;
        // Both conditions hold for computers 1, 13, 25 and so on: online, idle and with an update
        // on offer.
        if (state == 1 && i % 4 == 1)
            device["availableVersion"] = "1.1.0";
        if (state == 2) {
            device["session"] = Json { { "technician", ScaleTechnician.toStdString() } };
            ++ownSessions;
        }
        if (state == 3)
            device["session"] = Json { { "technician", colleagues.value(i % colleagues.size()).toStdString() } };
        if (state == 4) {
            device["availableVersion"] = "1.1.0";
            device["updateStatus"] = "installing";
        }
        if (state == 5) {
            device["availableVersion"] = "1.1.0";
            device["updateStatus"] = "failed";
            device["updateDetailCode"] = "update_download_failed";
            device["updateDetail"] = "The download of the update failed.";
        }
        devices.append(QUuid::fromString(FromJson(AddDevice(device)["id"])));
    }
    for (int tab = 0; tab < TabCount; ++tab) {
        QList<QUuid> members;
        // Deals the computers out in turn, 20 to a tab and none in two tabs: "Site 1" holds 0, 10,
        // 20 up to 190. As the step is even, the odd-numbered sites hold only the states 0, 2 and
        // 4, the others 1, 3 and 5.
        for (int i = tab; i < devices.size(); i += TabCount)
            members.append(devices[i]);
        m_deviceTabs.append(DeviceTab { QUuid::createUuid(), leadId, QStringLiteral("Site %1").arg(tab + 1), tab, members });
    }

    // The technician's requests, the device sessions among them: waiting,
    // code entered, connected, connected with the customer gone.
    for (int i = 0; i < RequestCount - ownSessions; ++i) {
        Json request;
        request["technician"] = ScaleTechnician.toStdString();
        request["expiresInSeconds"] = 24 * 3600;
        // Out of ten requests, three set no status, one has its code entered, four have an agent
        // online and two an agent that is offline. Among the connected ones, odd states have
        // control granted and even ones pending; state 6 is elevated with control still pending.
        const int state = i % 10;
        if (state == 3) {
            request["status"] = "code_entered";
        } else if (state >= 4) {
            request["status"] = "agent_connected";
            request["clientAddress"] = "127.0.0.1";
            request["agent"] = AgentSpec(i, state < 8);
            request["control"] = state % 2 ? "granted" : "pending";
            if (state == 6)
                request["elevation"] = "granted";
        }
        AddRequest(request);
    }

    // A list set here takes the place of the relays that IceServersJson would otherwise derive
    // from the ICE addresses.
    Json relays = Json::array();
    for (int i = 0; i < RelayCount; ++i) {
        Json relay;
        relay["host"] = QStringLiteral("relay-%1.scale.test").arg(i + 1).toStdString();
        // The third relay is offline, with no assistances and no fill; the fourth has an unknown
        // state, but still reports 48 assistances and a fill of 0.8.
        relay["online"] = i == 3 ? Json(nullptr) : Json(i != 2);
        relay["activeAssistances"] = i == 2 ? 0 : 12 * (i + 1);
        relay["urls"] = Json::array();
        relay["fill"] = i == 2 ? Json(nullptr) : Json(0.2 * (i + 1));
        relays.push_back(relay);
    }
    m_peers->Relays = relays;
    SaveState();
    return ScaleTechnician;
}

} // namespace DevServer
