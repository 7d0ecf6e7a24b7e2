// The large organisation and its empty baseline, as the signed-in technician
// reads them over the API.
#include "DevServerFixture.h"

#include <map>
#include <set>

using namespace DevServerTests;

namespace {

const QString Api = QStringLiteral("/api/app/v1/");

class OrganizationSeedTest : public DevServerFixture {
protected:
    // Seeds through the control interface and signs the technician in.
    void Seed(const char* scale)
    {
        // The order matters: the answer names the technician to sign in as, signing in gives the
        // token, and Get needs that token to ask for the id.
        const Json answer = Control("POST", QStringLiteral("organization"), { { "scale", scale }, { "password", "pass-1234" } });
        m_email = QString::fromStdString(answer.value("email", std::string()));
        const Json tokens = SignIn(m_email, QStringLiteral("pass-1234"));
        m_token = QString::fromStdString(tokens.value("accessToken", std::string()));
        m_id = Get(QStringLiteral("me")).value("id", std::string());
    }

    // Reads one API path as the signed-in technician. A status other than 200 is recorded as a
    // failure with the path and body, but the test goes on with whatever was parsed.
    Json Get(const QString& path)
    {
        const HttpAnswer answer = Send("GET", Api + path, std::nullopt, m_token);
        EXPECT_EQ(answer.Status, 200) << path.toStdString() << " " << answer.Body.toStdString();
        return answer.Parsed();
    }

    // The device's state as the device row tells it.
    std::string StateOf(const Json& device) const
    {
        // The checks run by precedence, so each device counts once. An offline device with an
        // update status is "offline", and an online one with both an update status and an active
        // technician is counted under its update status.
        if (!device["isOnline"].get<bool>())
            return "offline";
        if (device["updateStatus"].is_string())
            return device["updateStatus"].get<std::string>();
        // m_id tells the technician's own session from a colleague's, so Seed must have run first.
        if (device["activeTechnicianId"].is_string())
            return device["activeTechnicianId"] == m_id ? "own session" : "colleague's session";
        return "online";
    }

    QString m_email;
    QString m_token;
    std::string m_id;
};

TEST_F(OrganizationSeedTest, TheFullOrganisationHasEverythingTheHomePageListsInMixedStates)
{
    Seed("full");
    EXPECT_EQ(m_email, DevServer::Server::ScaleTechnician);

    const Json requests = Get(QStringLiteral("support-requests"));
    ASSERT_EQ(requests.size(), 500u);
    std::map<std::string, int> statuses;
    int customerGone = 0;
    for (const Json& request : requests) {
        ++statuses[request["status"].get<std::string>()];
        // A request whose agent is not an object is skipped before isOnline is read. Only an agent
        // that is there but offline adds one.
        customerGone += request["agent"].is_object() && !request["agent"]["isOnline"].get<bool>();
    }
    // A status that never occurred reads as 0 from the map, so it fails the comparison instead of
    // throwing.
    EXPECT_GT(statuses["waiting"], 50);
    EXPECT_GT(statuses["code_entered"], 20);
    EXPECT_GT(statuses["agent_connected"], 200);
    EXPECT_GT(customerGone, 50);

    const Json devices = Get(QStringLiteral("devices"));
    ASSERT_EQ(devices.size(), 200u);
    std::map<std::string, int> states;
    std::set<std::string> deviceIds;
    for (const Json& device : devices) {
        ++states[StateOf(device)];
        deviceIds.insert(device["id"].get<std::string>());
    }
    // StateOf has four fixed names. If all of them occur, six keys mean two different update
    // statuses as well.
    EXPECT_EQ(states.size(), 6u);
    for (const auto& [state, count] : states)
        EXPECT_GE(count, 30) << state;

    const Json tabs = Get(QStringLiteral("me/device-tabs"));
    ASSERT_EQ(tabs.size(), 10u);
    std::set<std::string> tabbed;
    for (const Json& tab : tabs) {
        EXPECT_EQ(tab["deviceIds"].size(), 20u);
        for (const Json& id : tab["deviceIds"])
            tabbed.insert(id.get<std::string>());
    }
    // Ten tabs of 20 ids make 200 places. With 200 distinct device ids, equal sets therefore also
    // mean that no device is in two tabs.
    EXPECT_EQ(tabbed, deviceIds) << "every device in one tab";

    const Json team = Get(QStringLiteral("team"));
    ASSERT_EQ(team["members"].size(), 100u);
    int present = 0;
    int inSessions = 0;
    for (const Json& member : team["members"]) {
        present += member["online"].get<bool>();
        inSessions += member["assistances"].get<int>() > 0;
    }
    // Bounded on both sides, 31 to 69 of the 100 members, so that the list shows a real mix of
    // present and absent.
    EXPECT_GT(present, 30);
    EXPECT_LT(present, 70);
    EXPECT_GT(inSessions, 20);

    const Json relays = Get(QStringLiteral("network-check"))["relays"];
    ASSERT_EQ(relays.size(), 4u);
    std::set<std::string> relayStates;
    // The JSON text is kept because online has three values: null is a state of its own beside
    // true and false.
    for (const Json& relay : relays)
        relayStates.insert(relay["online"].dump());
    EXPECT_EQ(relayStates, (std::set<std::string> { "true", "false", "null" }));
}

TEST_F(OrganizationSeedTest, TheEmptyBaselineIsTheSameTechnicianWithNothingAround)
{
    Seed("empty");
    EXPECT_EQ(Get(QStringLiteral("support-requests")).size(), 0u);
    EXPECT_EQ(Get(QStringLiteral("devices")).size(), 0u);
    EXPECT_EQ(Get(QStringLiteral("me/device-tabs")).size(), 0u);
    // The team is not empty even here, because one member remains.
    EXPECT_EQ(Get(QStringLiteral("team"))["members"].size(), 1u);
    EXPECT_EQ(Get(QStringLiteral("network-check"))["relays"].size(), 0u);
}

TEST_F(OrganizationSeedTest, SeedingIsRefusedWithoutAScaleAPasswordOrASecondTime)
{
    // The four bodies lack a scale, name an unknown one, lack a password and give an empty one.
    // Send is used because the refusal's status is what is tested.
    for (const Json& body : { Json { { "password", "pass-1234" } }, Json { { "scale", "huge" }, { "password", "p" } },
             Json { { "scale", "full" } }, Json { { "scale", "full" }, { "password", "" } } })
        EXPECT_EQ(Send("POST", QStringLiteral("/_test/organization"), body).Status, 400) << body.dump();
    // This seeding follows four refusals, and Get inside it expects a 200. The next request is
    // complete, so what it is refused for is coming second.
    Seed("empty");
    EXPECT_EQ(Send("POST", QStringLiteral("/_test/organization"), Json { { "scale", "full" }, { "password", "x" } }).Status, 400);
}

} // namespace
