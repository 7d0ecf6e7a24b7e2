// Managed devices, device tabs and device access as the server enforces them,
// over raw HTTP and raw hub connections.
#include "DevServerFixture.h"

#include <memory>
#include <set>

using namespace DevServerTests;

namespace {

// Call puts this prefix before its path, so the API paths in the tests are written relative to it.
// Hub and control paths do not carry it.
const QString Api = QStringLiteral("/api/app/v1/");
// The trailing 0x1e byte ends a hub message. The server's messages carry it too, which is why
// Received cuts one byte off before parsing.
const QByteArray Handshake = "{\"protocol\":\"json\",\"version\":1}\x1e";

// What a test needs to act as an account and to recognise it: the email addresses it on the
// control interface, the id is compared with ids in answers, and the token goes out with its
// requests.
struct Tech {
    std::string Email;
    std::string Id;
    QString Token;
};

// One hub connection of a technician. What it received is read up to a marker
// pushed after the action, so that "nothing came" is seen without waiting.
struct Listener {
    // Kept beside the socket because Received pushes its marker to a technician by email, not to a
    // connection.
    std::string Email;
    RawWebSocket Socket;
};

// Each test starts with five signed-in accounts: an administrator who may edit device access,
// three plain technicians, and one technician of another organisation. Devices and their state are
// seeded through the control interface, the behaviour under test goes through Call with a
// technician's token, and Listen with Received shows what was pushed to whom.
class DeviceTest : public DevServerFixture {
protected:
    void SetUp() override
    {
        // The base has to go first: Add sends requests, which need the server listening and the
        // port known.
        DevServerFixture::SetUp();
        // The role and the permission are given separately, because an administrator without
        // canEditDeviceAccess may read the access policy but not change it.
        m_admin = Add(
            "admin@ostrel.test", "Ada Admin", { { "role", "OrganizationAdmin" }, { "canEditDeviceAccess", true } });
        m_alice = Add("alice@ostrel.test", "Alice");
        m_bob = Add("bob@ostrel.test", "Bob");
        m_carol = Add("carol@ostrel.test", "Carol");
        // The other organisation makes this account the control case: it should see none of the
        // devices and receive none of their events.
        m_stranger = Add("stranger@ostrel.test", "Stranger", { { "organization", "Elsewhere" } });
    }

    // Seeds the account and then signs it in with the default password. The id comes from the
    // seeding answer and the token from the sign-in answer, so a spec with a password of its own
    // would not fit here.
    Tech Add(const char* email, const char* name, Json spec = Json::object())
    {
        spec["displayName"] = name;
        const Json profile = AddAccount(QString::fromLatin1(email), spec);
        const Json tokens = SignIn(QString::fromLatin1(email));
        return { email, profile["id"].get<std::string>(),
            QString::fromStdString(tokens["accessToken"].get<std::string>()) };
    }

    // Sends as the given technician. It does not check the status, so that refusals can be tested;
    // callers compare it themselves or through Outcome.
    HttpAnswer Call(
        const Tech& tech, const QByteArray& method, const QString& path, const std::optional<Json>& body = std::nullopt)
    {
        return Send(method, Api + path, body, tech.Token);
    }

    // A device of the organisation; spec members as the control interface takes them.
    std::string Device(const char* name, Json spec = Json::object())
    {
        // Filed under the administrator's email, which places the device in the organisation
        // shared by the accounts other than the stranger. The assignment replaces a technician
        // given in spec.
        spec["technician"] = "admin@ostrel.test";
        spec["name"] = name;
        // Online is the default here, so a test that needs a sleeping or unreachable computer has
        // to say isOnline false.
        if (!spec.contains("isOnline"))
            spec["isOnline"] = true;
        return Control("POST", QStringLiteral("devices"), spec)["id"].get<std::string>();
    }

    // Changes the device's state through the control interface, so no technician's rights are
    // involved and the resulting push can be studied alone.
    void PatchDevice(const std::string& id, const Json& spec)
    {
        Control("PATCH", QStringLiteral("devices/") + QString::fromStdString(id), spec);
    }

    // Returns names as a set, so comparisons do not depend on the order of the list. Two devices
    // of the same name would count once, hence the distinct names within a test.
    std::set<std::string> Listed(const Tech& tech)
    {
        const HttpAnswer answer = Call(tech, "GET", QStringLiteral("devices"));
        EXPECT_EQ(answer.Status, 200);
        std::set<std::string> names;
        for (const Json& device : answer.Parsed())
            names.insert(device["name"].get<std::string>());
        return names;
    }

    // The error code of a refusal, or the status when it is no refusal.
    static std::string Outcome(const HttpAnswer& answer)
    {
        // A success gives the bare status, such as "204", and a refusal gives status and code,
        // such as "404 not_found". One string then checks both, and a failed comparison prints
        // both.
        if (answer.Status < 400)
            return std::to_string(answer.Status);
        return std::to_string(answer.Status) + " " + answer.Parsed().value("code", std::string());
    }

    // Goes through the whole connection sequence: negotiate over HTTP for a connection token, open
    // the socket with that token in the query, send the handshake and read its answer. What
    // happened before the call is not meant to show up in Received, so tests open listeners after
    // their setup.
    std::unique_ptr<Listener> Listen(const Tech& tech)
    {
        auto listener = std::make_unique<Listener>();
        listener->Email = tech.Email;
        const Json negotiated
            = Send("POST", QStringLiteral("/hubs/technician/negotiate?negotiateVersion=1"), std::nullopt, tech.Token)
                  .Parsed();
        const QByteArray target
            = "/hubs/technician?id=" + QByteArray::fromStdString(negotiated["connectionToken"].get<std::string>());
        // The upgrade is judged by the status line alone; an empty answer from a failed connection
        // fails this check too.
        EXPECT_TRUE(
            listener->Socket.Open(m_port, target, "Bearer " + tech.Token.toLatin1()).startsWith("HTTP/1.1 101"));
        listener->Socket.SendText(Handshake);
        // The empty object accepts the handshake. It has to be read off here, or Received would
        // take it for an invocation, although it has no target.
        EXPECT_EQ(listener->Socket.NextText(true), QByteArray("{}\x1e"));
        return listener;
    }

    // The invocations that reached the connection since the last look, in order.
    std::vector<Json> Received(Listener& listener)
    {
        // The counter is shared by the listeners of a test, so two looks never wait for the same
        // number.
        const int marker = ++m_markers;
        Json push;
        // The push is addressed to the technician, so it reaches their other connections as well.
        // With two connections of Alice, the first look pushes marker 1 and the second marker 2;
        // the second connection meets 1 first and must skip it.
        push["technician"] = listener.Email;
        push["method"] = "Marker";
        push["arguments"] = Json::array({ marker });
        Control("POST", QStringLiteral("hub/push"), push);
        std::vector<Json> invocations;
        for (;;) {
            // Pings are skipped, as they may come at any moment and are not invocations. Nothing
            // is returned on a timeout or a close, and then the events gathered so far are handed
            // back with a failure recorded.
            const auto text = listener.Socket.NextText(true);
            if (!text) {
                ADD_FAILURE() << "no marker reached " << listener.Email;
                return invocations;
            }
            // The last byte is the 0x1e terminator, which is not part of the JSON.
            const Json message = Json::parse(text->chopped(1).toStdString());
            if (message["target"] == "Marker") {
                // The marker was pushed after the action under test, so reaching it means that the
                // events ahead of it have been read.
                if (message["arguments"][0] == marker)
                    return invocations;
                continue; // another connection's look
            }
            invocations.push_back(message);
        }
    }

    // Reduces events to their method names in order. Comparing the whole list also proves that
    // nothing extra came.
    static std::vector<std::string> Targets(const std::vector<Json>& invocations)
    {
        std::vector<std::string> targets;
        for (const Json& invocation : invocations)
            targets.push_back(invocation["target"].get<std::string>());
        return targets;
    }

    // Builds the body of a group save. A save states the group's full content, so name and
    // allTechnicians are copied from the group and the two lists replace what was there; leaving
    // an id out removes it.
    Json GroupSave(const Json& group, Json members, Json devices, bool preview)
    {
        Json body;
        body["name"] = group["name"];
        body["allTechnicians"] = group["allTechnicians"];
        body["memberIds"] = std::move(members);
        body["deviceIds"] = std::move(devices);
        body["preview"] = preview;
        return body;
    }

    // Created by the administrator without members or devices; those come with a later save. The
    // answer supplies the id for GroupPath and the name and flag for GroupSave.
    Json CreateGroup(const char* name, bool allTechnicians = false)
    {
        const HttpAnswer created = Call(m_admin, "POST", QStringLiteral("device-access/groups"),
            Json { { "name", name }, { "allTechnicians", allTechnicians } });
        EXPECT_EQ(created.Status, 200) << created.Body.toStdString();
        return created.Parsed();
    }

    QString GroupPath(const Json& group)
    {
        return QStringLiteral("device-access/groups/") + QString::fromStdString(group["id"].get<std::string>());
    }

    // Switches from everyone seeing every computer to access by groups, grants and enrolment. The
    // assertion leaves just this helper when it fails; the calling test carries on.
    void Restrict()
    {
        const HttpAnswer answer
            = Call(m_admin, "PUT", QStringLiteral("device-access/mode"), Json { { "restricted", true } });
        ASSERT_EQ(answer.Status, 200) << answer.Body.toStdString();
    }

    Tech m_admin, m_alice, m_bob, m_carol, m_stranger;
    int m_markers = 0;
};

// Sets up one computer for each way of gaining access, plus one without any, then switches the
// mode and compares what each technician sees, may call and is told about.
TEST_F(DeviceTest, ByGroupsEachTechnicianSeesTheirGroupsGrantsAndEnrolments)
{
    Device("Grouped");
    const std::string granted = Device("Granted");
    // The enroller alone gives Bob access to this computer later; no group or grant names it.
    Device("Enrolled", { { "enroller", "bob@ostrel.test" } });
    Device("Open to all");
    Device("Nobody's");
    // Read as the administrator, who sees the computers in both modes, to look up ids by name.
    const Json devices = Call(m_admin, "GET", QStringLiteral("devices")).Parsed();
    std::map<std::string, std::string> ids;
    for (const Json& device : devices)
        ids[device["name"].get<std::string>()] = device["id"].get<std::string>();

    // The open mode: everyone of the organisation sees every computer, nobody else any.
    const std::set<std::string> all { "Grouped", "Granted", "Enrolled", "Open to all", "Nobody's" };
    EXPECT_EQ(Listed(m_bob), all);
    EXPECT_EQ(Listed(m_stranger), std::set<std::string>());

    // Bob files a computer that he is about to lose.
    const Json tab = Call(m_bob, "POST", QStringLiteral("me/device-tabs"), Json { { "name", "Mine" } }).Parsed();
    // Bob's tab path is built once and used twice: filing succeeds now, and the same request has
    // to fail after the restriction.
    const QString tabPath = QStringLiteral("me/device-tabs/") + QString::fromStdString(tab["id"].get<std::string>());
    const QString tabDevice = tabPath + QStringLiteral("/devices/") + QString::fromStdString(ids["Grouped"]);
    // This must happen while the open mode still lets Bob see the computer.
    ASSERT_EQ(Call(m_bob, "PUT", tabDevice).Status, 204);

    const Json team = CreateGroup("Team");
    // Alice becomes the sole member, which leaves Bob without access to the computer in his tab.
    ASSERT_EQ(
        Call(m_admin, "PUT", GroupPath(team), GroupSave(team, { m_alice.Id }, { ids["Grouped"] }, false)).Status, 200);
    const Json everyone = CreateGroup("Everyone", true);
    // The member list is empty on purpose: the allTechnicians flag alone has to open this group's
    // computer to everyone.
    ASSERT_EQ(
        Call(m_admin, "PUT", GroupPath(everyone), GroupSave(everyone, Json::array(), { ids["Open to all"] }, false))
            .Status,
        200);
    // No group, just Carol by name, so that her seeing it can come from nothing but the grant.
    ASSERT_EQ(Call(m_admin, "PUT", QStringLiteral("device-access/devices/") + QString::fromStdString(granted),
                  Json { { "groupIds", Json::array() }, { "grantedUserIds", { m_carol.Id } } })
                  .Status,
        200);
    // Comes last in the setup, because the groups and grants above take effect with the restricted
    // mode.
    Restrict();

    // Of the five computers, "Open to all" appears for each technician of the organisation, while
    // "Nobody's" appears for the administrator alone.
    EXPECT_EQ(Listed(m_alice), (std::set<std::string> { "Grouped", "Open to all" })); // a member
    EXPECT_EQ(Listed(m_bob), (std::set<std::string> { "Enrolled", "Open to all" })); // a non-member who enrolled one
    EXPECT_EQ(Listed(m_carol), (std::set<std::string> { "Granted", "Open to all" })); // a direct grant
    EXPECT_EQ(Listed(m_admin), all); // an administrator
    EXPECT_EQ(Listed(m_stranger), std::set<std::string>());

    // A computer Bob does not see answers as if it did not exist, whatever he asks of it.
    const QString hidden = QStringLiteral("devices/") + QString::fromStdString(ids["Grouped"]);
    struct Case {
        QByteArray Method;
        QString Path;
        std::optional<Json> Body;
    };
    // Covers the device's own actions and filing in a tab. The last two use Bob's own tab, so what
    // is refused there is the computer, not the tab.
    const Case cases[] = {
        { "PATCH", hidden, Json { { "name", "Mine now" } } },
        { "DELETE", hidden, std::nullopt },
        { "POST", hidden + QStringLiteral("/connect"), std::nullopt },
        { "POST", hidden + QStringLiteral("/connect?takeOver=true"), std::nullopt },
        { "POST", hidden + QStringLiteral("/wake"), std::nullopt },
        { "POST", hidden + QStringLiteral("/update"), std::nullopt },
        { "PUT", tabDevice, std::nullopt },
        { "DELETE", tabDevice, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Method.toStdString() + " " + c.Path.toStdString());
        // The expected answer is 404 and not 403, since a 403 would reveal that the computer
        // exists.
        EXPECT_EQ(Outcome(Call(m_bob, c.Method, c.Path, c.Body)), "404 not_found");
        EXPECT_EQ(Outcome(Call(m_stranger, c.Method, c.Path, c.Body)), "404 not_found");
    }
    // His tab no longer names it.
    EXPECT_EQ(Call(m_bob, "GET", QStringLiteral("me/device-tabs")).Parsed()[0]["deviceIds"], Json::array());

    // A change of the computer reaches those who see it, and only them.
    auto alice = Listen(m_alice);
    auto bob = Listen(m_bob);
    auto admin = Listen(m_admin);
    // The listeners are already open and the setup is over, so this change is the one event that
    // can show up below.
    PatchDevice(ids["Grouped"], Json { { "isOnline", false } });
    EXPECT_EQ(Targets(Received(*alice)), std::vector<std::string> { "DeviceUpdated" });
    EXPECT_EQ(Targets(Received(*admin)), std::vector<std::string> { "DeviceUpdated" });
    // An empty list is a firm result here: Bob's marker arrived and nothing came before it.
    EXPECT_EQ(Targets(Received(*bob)), std::vector<std::string>());
}

// In the open mode Bob sees the computer, so he is refused with 403 rather than 404. The same
// listener then counts what the accepted changes push.
TEST_F(DeviceTest, RenameAndRemovalBelongToAdministratorsAndTheEnroller)
{
    // Alice is a plain technician; being the enroller is what gives her the right to rename and
    // remove.
    const std::string id = Device("Front", { { "enroller", "alice@ostrel.test" } });
    const QString path = QStringLiteral("devices/") + QString::fromStdString(id);
    auto bob = Listen(m_bob);

    EXPECT_EQ(Outcome(Call(m_bob, "PATCH", path, Json { { "name", "Bob's" } })), "403 forbidden");
    EXPECT_EQ(Outcome(Call(m_bob, "DELETE", path)), "403 forbidden");
    // The two refusals must not have pushed anything, and this look also clears the way for
    // counting the events below.
    EXPECT_EQ(Targets(Received(*bob)), std::vector<std::string>());

    struct Case {
        const char* Name;
        Json Body;
        std::string Outcome;
    };
    // The limit applies after trimming. The last case sends 2 + 100 + 1 = 103 characters and
    // passes, because 100 remain.
    const Case names[] = {
        { "missing", Json::object(), "400 validation_failed" },
        { "empty", Json { { "name", "" } }, "400 validation_failed" },
        { "blanks", Json { { "name", "   " } }, "400 validation_failed" },
        { "not text", Json { { "name", 7 } }, "400 validation_failed" },
        { "101 characters", Json { { "name", std::string(101, 'x') } }, "400 validation_failed" },
        { "100 characters, blanks around", Json { { "name", "  " + std::string(100, 'y') + " " } }, "204" },
    };
    for (const Case& c : names) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Outcome(Call(m_alice, "PATCH", path, c.Body)), c.Outcome);
    }
    // Shows both that the blanks were cut off and that none of the refused names was stored.
    EXPECT_EQ(Call(m_alice, "GET", QStringLiteral("devices")).Parsed()[0]["name"], std::string(100, 'y'));
    // A name is data: kept as given.
    const std::string markup = "<b>Caf\xc3\xa9</b> {0} %1 & \\n";
    EXPECT_EQ(Outcome(Call(m_admin, "PATCH", path, Json { { "name", markup } })), "204");
    auto events = Received(*bob);
    // Two accepted renames, two events: the 100-character name at index 0 and this one at index 1.
    // The five refused names pushed nothing.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1]["target"], "DeviceUpdated");
    EXPECT_EQ(events[1]["arguments"][0]["name"], markup);

    EXPECT_EQ(Outcome(Call(m_alice, "DELETE", path)), "204");
    events = Received(*bob);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["target"], "DeviceUpdated");
    // Removal reaches listeners as an ordinary update with isRevoked set, not as an event of its
    // own, so a client has to look at that flag.
    EXPECT_EQ(events[0]["arguments"][0]["isRevoked"], true);
    EXPECT_EQ(Listed(m_admin), std::set<std::string>());
    // Once removed, the computer answers its former enroller like one that does not exist.
    EXPECT_EQ(Outcome(Call(m_alice, "DELETE", path)), "404 not_found");
}

// Seeds one computer per state, then checks refusals before successes, so that the listeners hold
// no events when the first session opens.
TEST_F(DeviceTest, ConnectOpensReturnsOrRefusesBySessionAndState)
{
    const std::string idle = Device("Idle");
    const std::string offline = Device("Offline", { { "isOnline", false } });
    const std::string updating = Device("Updating", { { "updateStatus", "installing" } });
    // The two busy computers differ in the session's code alone, and that decides whether a
    // colleague may take over.
    const std::string bobs = Device("Bob's", { { "session", { { "technician", "bob@ostrel.test" } } } });
    const std::string coded
        = Device("Coded", { { "session", { { "technician", "bob@ostrel.test" }, { "code", "12345678" } } } });
    // The query is added only for a takeover; otherwise the second placeholder is filled with an
    // empty string.
    const auto connect = [this](const Tech& tech, const std::string& id, bool takeOver = false) {
        return Call(tech, "POST",
            QStringLiteral("devices/%1/connect%2")
                .arg(QString::fromStdString(id), takeOver ? QStringLiteral("?takeOver=true") : QString()));
    };
    auto alice = Listen(m_alice);
    auto bob = Listen(m_bob);

    EXPECT_EQ(Outcome(connect(m_alice, offline)), "409 device_offline");
    EXPECT_EQ(Outcome(connect(m_alice, updating)), "409 device_updating");
    EXPECT_EQ(Outcome(connect(m_alice, bobs)), "409 device_busy");
    // Without takeOver both busy computers answer alike; the difference shows in the next call,
    // where asking to take over turns 409 into 403.
    EXPECT_EQ(Outcome(connect(m_alice, coded)), "409 device_busy");
    EXPECT_EQ(Outcome(connect(m_alice, coded, true)), "403 take_over_forbidden");
    // Also proves that the refused takeover left Bob's sessions untouched.
    EXPECT_EQ(Targets(Received(*bob)), std::vector<std::string>());

    // A free computer: a session without a code, on that computer.
    const HttpAnswer opened = connect(m_alice, idle);
    ASSERT_EQ(opened.Status, 200) << opened.Body.toStdString();
    const Json request = opened.Parsed();
    EXPECT_EQ(request["code"], "");
    // The status is already agent_connected in the answer, so a client needs no further step
    // before using the session.
    EXPECT_EQ(request["deviceId"], idle);
    EXPECT_EQ(request["status"], "agent_connected");
    EXPECT_EQ(request["agent"]["isUnattended"], true);
    // Asking again returns the same session.
    EXPECT_EQ(connect(m_alice, idle).Parsed()["id"], request["id"]);
    auto events = Received(*alice);
    // Two connect calls were made, yet one pair of events came: returning the existing session
    // pushes nothing. The session comes before the computer.
    ASSERT_EQ(Targets(events), (std::vector<std::string> { "SupportRequestUpdated", "DeviceUpdated" }));
    EXPECT_EQ(events[1]["arguments"][0]["activeRequestId"], request["id"]);
    EXPECT_EQ(events[1]["arguments"][0]["activeTechnicianId"], m_alice.Id);
    // The session's id does appear in the device event, but the session itself is not sent to a
    // colleague.
    events = Received(*bob); // a colleague sees the computer taken, not the session
    ASSERT_EQ(Targets(events), std::vector<std::string> { "DeviceUpdated" });
    EXPECT_EQ(events[0]["arguments"][0]["activeTechnicianName"], "Alice");

    // Taking over a colleague's session without a code ends theirs.
    const HttpAnswer taken = connect(m_alice, bobs, true);
    ASSERT_EQ(taken.Status, 200) << taken.Body.toStdString();
    events = Received(*bob);
    // Bob gets a single device event, already naming Alice's session; there is no separate one for
    // the computer becoming free in between.
    ASSERT_EQ(Targets(events), (std::vector<std::string> { "SupportRequestUpdated", "DeviceUpdated" }));
    EXPECT_EQ(events[0]["arguments"][0]["status"], "ended");
    EXPECT_EQ(events[0]["arguments"][0]["endReasonCode"], "end_taken_over");
    // The reason is a code with arguments, here the name of whoever took over, so the client can
    // word the message itself.
    EXPECT_EQ(events[0]["arguments"][0]["endReasonArgs"], Json::array({ "Alice" }));
    EXPECT_EQ(events[1]["arguments"][0]["activeRequestId"], taken.Parsed()["id"]);
    // An administrator may interrupt a session opened with a code.
    EXPECT_EQ(Outcome(connect(m_admin, coded, true)), "200");
    // Bob held this session until the line above, and now he meets the administrator's session
    // like anyone else.
    EXPECT_EQ(Outcome(connect(m_bob, coded)), "409 device_busy");
}

// First part: waking depends on another online computer in the same network. Second part: an
// update depends on version, connection and session, and passes through installing to failed or
// done.
TEST_F(DeviceTest, WakeAndUpdateAnswerByNetworkVersionAndSession)
{
    // The two peers are online by default, and share the network of the sleeping computer.
    Device("Peer A", { { "network", "10.0.0.0/24" } });
    Device("Peer B", { { "network", "10.0.0.0/24" } });
    const std::string sleeping = Device("Sleeping", { { "isOnline", false }, { "network", "10.0.0.0/24" } });
    // Has a network, but no online computer shares it.
    const std::string alone = Device("Alone", { { "isOnline", false }, { "network", "10.9.0.0/24" } });
    // Has no network at all, which is a different answer from having one without peers.
    const std::string silent = Device("Silent", { { "isOnline", false } });
    const std::string awake = Device("Awake", { { "network", "10.0.0.0/24" } });
    const auto wake = [this](const std::string& id) {
        return Call(m_alice, "POST", QStringLiteral("devices/%1/wake").arg(QString::fromStdString(id))).Parsed();
    };
    const Json sent = wake(sleeping);
    EXPECT_EQ(sent["outcome"], "sent");
    EXPECT_EQ(sent["via"], Json::array({ "Peer A", "Peer B", "Awake" }));
    // Compares the whole answer, so via must be present and null rather than missing or an empty
    // list.
    EXPECT_EQ(wake(alone), (Json { { "via", nullptr }, { "outcome", "no_peer" } }));
    EXPECT_EQ(wake(silent)["outcome"], "not_wakeable");
    EXPECT_EQ(wake(awake)["outcome"], "already_online");
    // The flag in the list has to agree with what wake answers: true just for the one computer
    // where the signal was sent.
    for (const Json& device : Call(m_alice, "GET", QStringLiteral("devices")).Parsed())
        EXPECT_EQ(device["canWake"], device["name"] == "Sleeping") << device["name"];

    // No available version is given, so there is nothing to install.
    const std::string current = Device("Current");
    const std::string behind = Device("Behind", { { "availableVersion", "2.0.0" }, { "agentVersion", "1.0.0" } });
    // Each of the next two has a newer version waiting and one obstacle, so the answer can come
    // from that obstacle alone.
    const std::string behindOffline
        = Device("Behind offline", { { "availableVersion", "2.0.0" }, { "isOnline", false } });
    const std::string behindBusy = Device(
        "Behind busy", { { "availableVersion", "2.0.0" }, { "session", { { "technician", "bob@ostrel.test" } } } });
    const auto update = [this](const std::string& id) {
        return Outcome(Call(m_alice, "POST", QStringLiteral("devices/%1/update").arg(QString::fromStdString(id))));
    };
    EXPECT_EQ(update(current), "409 device_up_to_date");
    EXPECT_EQ(update(behindOffline), "409 device_offline");
    EXPECT_EQ(update(behindBusy), "409 device_busy");

    // Opened after the refused calls, so the first event Bob sees belongs to the accepted update.
    auto bob = Listen(m_bob);
    EXPECT_EQ(update(behind), "204");
    auto events = Received(*bob);
    ASSERT_EQ(Targets(events), std::vector<std::string> { "DeviceUpdated" });
    EXPECT_EQ(events[0]["arguments"][0]["updateStatus"], "installing");
    // The first request is still installing, so a second one is refused instead of starting over.
    EXPECT_EQ(update(behind), "409 device_updating");

    // The update ends in a coded failure, then in success.
    const QString finish = QStringLiteral("devices/%1/update").arg(QString::fromStdString(behind));
    Json failed = Control("POST", finish,
        Json { { "outcome", "failed" }, { "code", "update_install_error" },
            { "detail", "installation not possible (1603)" }, { "args", { "1603" } } });
    EXPECT_EQ(failed["updateStatus"], "failed");
    EXPECT_EQ(failed["updateDetailCode"], "update_install_error");
    // Code and arguments are kept apart from the detail text, so a client can show its own wording
    // with 1603 filled in.
    EXPECT_EQ(failed["updateDetailArgs"], Json::array({ "1603" }));
    // The version stays on offer after a failure; without it the retry below would be answered
    // with device_up_to_date.
    EXPECT_EQ(failed["availableVersion"], "2.0.0");
    EXPECT_EQ(update(behind), "204"); // a failed update may be tried again
    const Json done = Control("POST", finish, Json { { "outcome", "success" } });
    // The report names no version: the installed one is taken from the version on offer, which is
    // then cleared together with the status and detail.
    EXPECT_EQ(done["agentVersion"], "2.0.0");
    EXPECT_TRUE(done["availableVersion"].is_null());
    EXPECT_TRUE(done["updateStatus"].is_null());
    EXPECT_TRUE(done["updateDetail"].is_null());
    events = Received(*bob);
    // Three events since the last look: the failure, the second start and the success. Index 2 is
    // therefore the success.
    ASSERT_EQ(Targets(events), (std::vector<std::string> { "DeviceUpdated", "DeviceUpdated", "DeviceUpdated" }));
    EXPECT_EQ(events[2]["arguments"][0]["agentVersion"], "2.0.0");
    EXPECT_EQ(update(behind), "409 device_up_to_date");
}

// The events are counted in one go, so the listeners are opened before the first tab is made. The
// list ids keeps creation order throughout, while order reads the current order from the server.
TEST_F(DeviceTest, TabsArePersonalLimitedAndRenumberedOnEveryMove)
{
    const std::string device = Device("Server room");
    auto alice = Listen(m_alice);
    // A second connection of the same technician, to show that a change is pushed to both.
    auto aliceElsewhere = Listen(m_alice);
    auto bob = Listen(m_bob);
    const QString tabs = QStringLiteral("me/device-tabs");

    struct Case {
        const char* Name;
        Json Body;
        std::string Outcome;
    };
    // The tab character counts as blank too. The last case succeeds and leaves Alice with her
    // first tab, which the next step relies on.
    const Case names[] = {
        { "missing", Json::object(), "400 validation_failed" },
        { "blanks", Json { { "name", " \t " } }, "400 validation_failed" },
        { "41 characters", Json { { "name", std::string(41, 'n') } }, "400 validation_failed" },
        { "40 characters", Json { { "name", std::string(40, 'n') } }, "200" },
    };
    for (const Case& c : names) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Outcome(Call(m_alice, "POST", tabs, c.Body)), c.Outcome);
    }
    std::vector<std::string> ids { Call(m_alice, "GET", tabs).Parsed()[0]["id"].get<std::string>() };
    // Starts at 1 because the 40-character tab already exists; 29 more make 30, the limit.
    for (int i = 1; i < 30; ++i)
        ids.push_back(Call(m_alice, "POST", tabs, Json { { "name", "Tab " + std::to_string(i) } })
                          .Parsed()["id"]
                          .get<std::string>());
    EXPECT_EQ(Outcome(Call(m_alice, "POST", tabs, Json { { "name", "One too many" } })), "409 too_many_device_tabs");
    EXPECT_EQ(
        Outcome(Call(m_bob, "POST", tabs, Json { { "name", "Bob's first" } })), "200"); // the limit is per technician
    EXPECT_EQ(Call(m_bob, "GET", tabs).Parsed().size(), 1u);

    // Each change reached both of Alice's connections, and none of Bob's changes.
    EXPECT_EQ(Received(*alice).size(), 30u);
    // This connection also received the marker of the look above and has to pass over it.
    EXPECT_EQ(Received(*aliceElsewhere).size(), 30u);
    const auto bobEvents = Received(*bob);
    EXPECT_EQ(Targets(bobEvents), std::vector<std::string> { "DeviceTabsChanged" });
    // The event carries no content, so a client has to fetch its tabs again.
    EXPECT_EQ(bobEvents[0]["arguments"], Json::array());

    // Delete down to four tabs, then move them about; positions stay 0..n-1.
    for (size_t i = 4; i < ids.size(); ++i)
        ASSERT_EQ(Call(m_alice, "DELETE", tabs + QStringLiteral("/") + QString::fromStdString(ids[i])).Status, 204);
    ids.resize(4);
    // Returns the ids in listed order and checks on the way that the position numbers have no gap
    // or repeat.
    const auto order = [&] {
        std::vector<std::string> seen;
        const Json listed = Call(m_alice, "GET", tabs).Parsed();
        for (size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(listed[i]["position"], static_cast<int>(i));
            seen.push_back(listed[i]["id"].get<std::string>());
        }
        return seen;
    };
    // The tab is given by its index in ids, not by its present place. A null name means that the
    // name stays as it is.
    const auto move = [&](size_t tab, Json position) {
        return Outcome(Call(m_alice, "PATCH", tabs + QStringLiteral("/") + QString::fromStdString(ids[tab]),
            Json { { "name", nullptr }, { "position", position } }));
    };
    // The tab is taken out first and then put in at the target: 0 1 2 3 becomes 1 2 3, then 1 2 0
    // 3.
    EXPECT_EQ(move(0, 2), "204");
    EXPECT_EQ(order(), (std::vector<std::string> { ids[1], ids[2], ids[0], ids[3] }));
    // From 1 2 0 3, tab 3 moves to the front and the others shift back by one: 3 1 2 0.
    EXPECT_EQ(move(3, 0), "204");
    EXPECT_EQ(order(), (std::vector<std::string> { ids[3], ids[1], ids[2], ids[0] }));
    EXPECT_EQ(move(1, 99), "204"); // past the end: last
    EXPECT_EQ(order(), (std::vector<std::string> { ids[3], ids[2], ids[0], ids[1] }));
    // A position that is no number is refused, unlike one that is too large.
    EXPECT_EQ(move(1, "x"), "400 validation_failed");
    // Deletes the tab at the front, so the remaining three all have to move up by one number.
    ASSERT_EQ(Call(m_alice, "DELETE", tabs + QStringLiteral("/") + QString::fromStdString(ids[3])).Status, 204);
    EXPECT_EQ(order(), (std::vector<std::string> { ids[2], ids[0], ids[1] }));

    // Renaming keeps the place; filing is idempotent; another's tab is not there.
    const QString first = tabs + QStringLiteral("/") + QString::fromStdString(ids[2]);
    EXPECT_EQ(Outcome(Call(m_alice, "PATCH", first, Json { { "name", "Servers" }, { "position", nullptr } })), "204");
    // Null and empty differ: null leaves the name alone, an empty name is an attempt to set one
    // and is refused.
    EXPECT_EQ(Outcome(Call(m_alice, "PATCH", first, Json { { "name", "" }, { "position", nullptr } })),
        "400 validation_failed");
    const QString filed = first + QStringLiteral("/devices/") + QString::fromStdString(device);
    EXPECT_EQ(Outcome(Call(m_alice, "PUT", filed)), "204");
    EXPECT_EQ(Outcome(Call(m_alice, "PUT", filed)), "204");
    Json listed = Call(m_alice, "GET", tabs).Parsed()[0];
    EXPECT_EQ(listed["name"], "Servers");
    EXPECT_EQ(listed["position"], 0);
    // Filed twice above, listed once.
    EXPECT_EQ(listed["deviceIds"], Json::array({ device }));
    struct Foreign {
        QByteArray Method;
        QString Path;
    };
    // The rename gets a valid body, so the 404 comes from the tab being Alice's and not from a
    // missing name.
    for (const Foreign& c : { Foreign { "PATCH", first }, Foreign { "DELETE", first }, Foreign { "PUT", filed },
             Foreign { "DELETE", filed } })
        EXPECT_EQ(Outcome(Call(m_bob, c.Method, c.Path,
                      c.Method == "PATCH" ? std::optional<Json>(Json { { "name", "Bob's" } }) : std::nullopt)),
            "404 not_found");
    EXPECT_EQ(Outcome(Call(m_alice, "DELETE", filed)), "204");
    EXPECT_EQ(Call(m_alice, "GET", tabs).Parsed()[0]["deviceIds"], Json::array());
    // Covers everything since his last look: Alice's deletions, moves and filings, and his own
    // refused requests.
    EXPECT_EQ(Targets(Received(*bob)), std::vector<std::string>());
}

// Takes identifiers that are nearly right and sends them to each kind of path, expecting the same
// 404 as for an unknown one.
TEST_F(DeviceTest, MalformedIdentifiersInAPathNameNothing)
{
    const std::string device = Device("Real");
    const std::string braced = "{" + device + "}";
    // Two are derived from an existing device's id, one character short and one too long, and
    // another wraps it in braces. Matching loosely would find the real device.
    for (const std::string& bad : { std::string("not-a-guid"), braced, device.substr(1), device + "0",
             std::string("00000000-0000-0000-0000-000000000000") }) {
        SCOPED_TRACE(bad);
        const QString id = QString::fromStdString(bad);
        // The administrator may do all of this and the bodies are valid, so neither a missing
        // right nor a validation error can hide the answer about the identifier.
        EXPECT_EQ(Outcome(Call(m_admin, "PATCH", QStringLiteral("devices/") + id, Json { { "name", "x" } })),
            "404 not_found");
        EXPECT_EQ(Outcome(Call(m_admin, "POST", QStringLiteral("devices/%1/connect").arg(id))), "404 not_found");
        EXPECT_EQ(Outcome(Call(m_admin, "DELETE", QStringLiteral("me/device-tabs/") + id)), "404 not_found");
        EXPECT_EQ(Outcome(Call(m_admin, "DELETE", QStringLiteral("device-access/groups/") + id)), "404 not_found");
        EXPECT_EQ(Outcome(Call(m_admin, "PUT", QStringLiteral("device-access/devices/") + id,
                      Json { { "groupIds", Json::array() }, { "grantedUserIds", Json::array() } })),
            "404 not_found");
    }
}

// Reading needs the administrator's role, changing needs the separate permission as well. After
// that the test goes through the rules for names and for the ids in a save.
TEST_F(DeviceTest, AccessPolicyIsReadByAdministratorsAndChangedOnlyWithThePermission)
{
    // An administrator without canEditDeviceAccess, which m_admin has.
    const Tech reader = Add("reader@ostrel.test", "Rita Reader", { { "role", "OrganizationAdmin" } });
    Add("gone@ostrel.test", "Gus Gone", { { "isActive", false } });
    const std::string device = Device("Desk");

    EXPECT_EQ(Outcome(Call(m_alice, "GET", QStringLiteral("device-access"))), "403 forbidden");
    const Json state = Call(reader, "GET", QStringLiteral("device-access")).Parsed();
    EXPECT_EQ(state["canEdit"], false);
    EXPECT_EQ(state["restricted"], false);
    EXPECT_TRUE(state["intakeGroupId"].is_null());
    // Compares the complete device entry, so an additional member in it would fail the test as
    // well.
    EXPECT_EQ(state["devices"],
        Json::array({ { { "id", device }, { "name", "Desk" }, { "machineName", "DESK" },
            { "grantedUserIds", Json::array() } } }));
    std::vector<std::string> names;
    for (const Json& account : state["accounts"]) {
        names.push_back(account["displayName"].get<std::string>());
        EXPECT_EQ(account["isActive"], account["displayName"] != "Gus Gone");
    }
    // Ordered by name, with the inactive account included and the stranger left out, as that one
    // belongs to another organisation.
    EXPECT_EQ(names, (std::vector<std::string> { "Ada Admin", "Alice", "Bob", "Carol", "Gus Gone", "Rita Reader" }));
    EXPECT_EQ(Call(m_admin, "GET", QStringLiteral("device-access")).Parsed()["canEdit"], true);

    // The group exists before the refusals are tested, so that the save and deletion requests name
    // something real.
    const Json group = CreateGroup("Night shift");
    const QString groupPath = GroupPath(group);
    struct Case {
        QByteArray Method;
        QString Path;
        std::optional<Json> Body;
    };
    // Previews are in the list too: they change nothing, yet they need the permission. The bodies
    // are valid, so that the refusal can be put down to the missing right.
    const Case changes[] = {
        { "PUT", QStringLiteral("device-access/mode"), Json { { "restricted", true }, { "preview", true } } },
        { "POST", QStringLiteral("device-access/groups"), Json { { "name", "Mine" } } },
        { "PUT", groupPath, GroupSave(group, Json::array(), Json::array(), true) },
        { "DELETE", groupPath + QStringLiteral("?preview=true"), std::nullopt },
        { "DELETE", groupPath, std::nullopt },
        { "PUT", QStringLiteral("device-access/intake-group"), Json { { "groupId", nullptr } } },
        { "PUT", QStringLiteral("device-access/devices/") + QString::fromStdString(device),
            Json { { "groupIds", Json::array() }, { "grantedUserIds", Json::array() } } },
    };
    for (const Case& c : changes) {
        SCOPED_TRACE(c.Method.toStdString() + " " + c.Path.toStdString());
        EXPECT_EQ(Outcome(Call(reader, c.Method, c.Path, c.Body)), "403 forbidden");
        EXPECT_EQ(Outcome(Call(m_alice, c.Method, c.Path, c.Body)), "403 forbidden");
    }
    // The group survived the two refused deletions, and no group named "Mine" was added.
    EXPECT_EQ(Call(m_admin, "GET", QStringLiteral("device-access")).Parsed()["groups"].size(), 1u);

    // Names: taken ignoring case, limited, kept as given once trimmed.
    struct NameCase {
        Json Body;
        const char* Outcome;
    };
    // The last case gives just the flag: a name is required and its absence is a validation error,
    // not a default.
    const NameCase groupNames[] = {
        { Json { { "name", "NIGHT SHIFT" } }, "409 device_group_name_taken" },
        { Json { { "name", std::string(101, 'g') } }, "400 validation_failed" },
        { Json { { "name", "  " } }, "400 validation_failed" },
        { Json { { "allTechnicians", true } }, "400 validation_failed" },
    };
    for (const NameCase& c : groupNames)
        EXPECT_EQ(Outcome(Call(m_admin, "POST", QStringLiteral("device-access/groups"), c.Body)), c.Outcome)
            << c.Body.dump();
    const Json other = CreateGroup("<i>Day</i> & \"shift\"");
    EXPECT_EQ(other["name"], "<i>Day</i> & \"shift\"");
    // The name check applies to renaming as well as to creating, again without regard to case.
    EXPECT_EQ(Outcome(Call(m_admin, "PUT", GroupPath(other),
                  GroupSave(Json { { "name", "night Shift" }, { "allTechnicians", false } }, Json::array(),
                      Json::array(), false))),
        "409 device_group_name_taken");

    // Missing members are refused, unknown ones ignored, unknown ids left out.
    Json partial = GroupSave(group, Json::array(), Json::array(), false);
    partial.erase("memberIds");
    EXPECT_EQ(Outcome(Call(m_admin, "PUT", groupPath, partial)), "400 validation_failed");
    // A text that is no identifier is refused, whereas a well-formed but unknown one, as in the
    // save below, is left out.
    EXPECT_EQ(Outcome(Call(m_admin, "PUT", groupPath, GroupSave(group, Json::array({ "nope" }), Json::array(), false))),
        "400 validation_failed");
    EXPECT_EQ(Outcome(Call(m_admin, "PUT", QStringLiteral("device-access/mode"), Json { { "preview", false } })),
        "400 validation_failed");
    // Alice and the device are real; the stranger belongs to another organisation and is dropped
    // just like the two unknown ids.
    Json save = GroupSave(group, { m_alice.Id, m_stranger.Id, "0f8fad5b-d9cb-469f-a165-70867728950e" },
        { device, "1f8fad5b-d9cb-469f-a165-70867728950e" }, false);
    save["somethingNew"] = 1;
    EXPECT_EQ(Outcome(Call(m_admin, "PUT", groupPath, save)), "200");
    // Read back from the policy rather than from the save's answer, to see what was stored.
    const Json saved = Call(m_admin, "GET", QStringLiteral("device-access")).Parsed()["groups"][0];
    EXPECT_EQ(saved["memberIds"], Json::array({ m_alice.Id }));
    EXPECT_EQ(saved["deviceIds"], Json::array({ device }));
    // Here an unknown group is an error, as there is a single id and nothing would remain if it
    // were left out.
    EXPECT_EQ(Outcome(Call(m_admin, "PUT", QStringLiteral("device-access/intake-group"),
                  Json { { "groupId", "0f8fad5b-d9cb-469f-a165-70867728950e" } })),
        "404 not_found");
}

// Sends the same save twice, first as a preview and then for real, and compares figures, events
// and stored state. Later steps repeat this for the mode and for deleting the group.
TEST_F(DeviceTest, APreviewChangesNothingAndItsCommitEndsTheSessionsItCounted)
{
    const std::string first = Device("First");
    const std::string second = Device("Second");
    const Json group = CreateGroup("Team");
    ASSERT_EQ(
        Call(m_admin, "PUT", GroupPath(group), GroupSave(group, { m_alice.Id, m_bob.Id }, { first, second }, false))
            .Status,
        200);
    Restrict();
    // Opened before the listeners, so its start does not show up among their events.
    const Json session
        = Call(m_alice, "POST", QStringLiteral("devices/%1/connect").arg(QString::fromStdString(first))).Parsed();
    auto alice = Listen(m_alice);
    auto bob = Listen(m_bob);
    auto admin = Listen(m_admin);
    auto stranger = Listen(m_stranger);

    // Alice leaves the group: two accesses and her session would go.
    const Json preview
        = Call(m_admin, "PUT", GroupPath(group), GroupSave(group, { m_bob.Id }, { first, second }, true)).Parsed();
    EXPECT_EQ(
        preview, (Json { { "accessesLost", 2 }, { "accountsLosingAccess", { "Alice" } }, { "sessionsEnded", 1 } }));
    EXPECT_EQ(Listed(m_alice), (std::set<std::string> { "First", "Second" }));
    // Her session is still running, although the preview counted it as ended.
    EXPECT_EQ(Call(m_alice, "GET", QStringLiteral("support-requests")).Parsed()[0]["status"], "agent_connected");
    EXPECT_EQ(Call(m_admin, "GET", QStringLiteral("device-access")).Parsed()["groups"][0]["memberIds"],
        Json::array({ m_alice.Id, m_bob.Id }));
    for (Listener* listener : { alice.get(), bob.get(), admin.get() })
        EXPECT_EQ(Targets(Received(*listener)), std::vector<std::string>()) << listener->Email;

    const Json commit
        = Call(m_admin, "PUT", GroupPath(group), GroupSave(group, { m_bob.Id }, { first, second }, false)).Parsed();
    // The commit answers with the same figures, so what was shown beforehand is what happened.
    EXPECT_EQ(commit, preview);
    EXPECT_EQ(Listed(m_alice), std::set<std::string>());
    EXPECT_EQ(Listed(m_bob), (std::set<std::string> { "First", "Second" }));
    auto events = Received(*alice);
    // She gets no DeviceUpdated for the computer, because by then she can no longer see it.
    ASSERT_EQ(Targets(events), (std::vector<std::string> { "SupportRequestUpdated", "DeviceAccessChanged" }));
    EXPECT_EQ(events[0]["arguments"][0]["id"], session["id"]);
    EXPECT_EQ(events[0]["arguments"][0]["status"], "ended");
    EXPECT_EQ(events[0]["arguments"][0]["endReasonCode"], "end_access_lost");
    // Bob still sees the computer, now free.
    events = Received(*bob);
    // The computer's update comes before the general notice, for Bob and the administrator alike.
    ASSERT_EQ(Targets(events), (std::vector<std::string> { "DeviceUpdated", "DeviceAccessChanged" }));
    EXPECT_EQ(events[0]["arguments"][0]["id"], first);
    EXPECT_TRUE(events[0]["arguments"][0]["activeRequestId"].is_null());
    EXPECT_EQ(Targets(Received(*admin)), (std::vector<std::string> { "DeviceUpdated", "DeviceAccessChanged" }));
    EXPECT_EQ(Targets(Received(*stranger)), std::vector<std::string>());

    // Opening a computer to Carol directly: only she hears of the computer.
    const QString direct = QStringLiteral("device-access/devices/") + QString::fromStdString(second);
    // The body states the complete access of this computer, so the group has to be named again;
    // leaving it out would take the computer from Bob.
    const Json grant { { "groupIds", { group["id"] } }, { "grantedUserIds", { m_carol.Id } } };
    auto carol = Listen(m_carol);
    EXPECT_EQ(Call(m_admin, "PUT", direct, grant).Parsed(),
        (Json { { "accessesLost", 0 }, { "accountsLosingAccess", Json::array() }, { "sessionsEnded", 0 } }));
    events = Received(*carol);
    ASSERT_EQ(Targets(events), (std::vector<std::string> { "DeviceUpdated", "DeviceAccessChanged" }));
    EXPECT_EQ(events[0]["arguments"][0]["id"], second);
    // Nothing changed for Bob about the computer itself, so he gets the general notice alone.
    EXPECT_EQ(Targets(Received(*bob)), std::vector<std::string> { "DeviceAccessChanged" });

    // Back to all technicians loses nothing; by groups again, names come in account order.
    EXPECT_EQ(Call(m_admin, "PUT", QStringLiteral("device-access/mode"),
                  Json { { "restricted", false }, { "preview", true } })
                  .Parsed()["accessesLost"],
        0);
    // Now done for real, because the next preview has to count from the open mode.
    ASSERT_EQ(Call(m_admin, "PUT", QStringLiteral("device-access/mode"), Json { { "restricted", false } }).Status, 200);
    const Json back = Call(m_admin, "PUT", QStringLiteral("device-access/mode"),
        Json { { "restricted", true },
            { "preview",
                true } }).Parsed();
    // Alice loses both computers and Carol loses First, as her grant covers Second: 2 + 1 = 3. Bob
    // keeps both through the group. Alice's session has already ended, so 0 sessions count.
    EXPECT_EQ(back,
        (Json { { "accessesLost", 3 }, { "accountsLosingAccess", { "Alice", "Carol" } }, { "sessionsEnded", 0 } }));

    // Deleting the group: previewed, then done; the intake group goes with it.
    ASSERT_EQ(Call(m_admin, "PUT", QStringLiteral("device-access/mode"), Json { { "restricted", true } }).Status, 200);
    ASSERT_EQ(
        Call(m_admin, "PUT", QStringLiteral("device-access/intake-group"), Json { { "groupId", group["id"] } }).Status,
        204);
    const Json deletion = Call(m_admin, "DELETE", GroupPath(group) + QStringLiteral("?preview=true")).Parsed();
    // Bob loses First and Second. Carol does not appear, since her access rests on the grant and
    // not on the group.
    EXPECT_EQ(
        deletion, (Json { { "accessesLost", 2 }, { "accountsLosingAccess", { "Bob" } }, { "sessionsEnded", 0 } }));
    // Still 1 group after the preview.
    EXPECT_EQ(Call(m_admin, "GET", QStringLiteral("device-access")).Parsed()["groups"].size(), 1u);
    EXPECT_EQ(Call(m_admin, "DELETE", GroupPath(group)).Parsed(), deletion);
    const Json after = Call(m_admin, "GET", QStringLiteral("device-access")).Parsed();
    EXPECT_EQ(after["groups"], Json::array());
    EXPECT_TRUE(after["intakeGroupId"].is_null());
    EXPECT_EQ(Listed(m_bob), std::set<std::string>());
    // The direct grant outlives the group.
    EXPECT_EQ(Listed(m_carol), std::set<std::string> { "Second" });
}

// The device is created with no group named, so its place in the group and Bob's access can come
// from the intake setting alone.
TEST_F(DeviceTest, NewComputersJoinTheIntakeGroup)
{
    const Json group = CreateGroup("Arrivals");
    // The group begins without devices, which makes the new arrival the single expected entry.
    ASSERT_EQ(Call(m_admin, "PUT", GroupPath(group), GroupSave(group, { m_bob.Id }, Json::array(), false)).Status, 200);
    // Set before the device is created, because the test is about computers that arrive
    // afterwards.
    ASSERT_EQ(
        Call(m_admin, "PUT", QStringLiteral("device-access/intake-group"), Json { { "groupId", group["id"] } }).Status,
        204);
    Restrict();
    const std::string arrived = Device("Arrived");
    EXPECT_EQ(Call(m_admin, "GET", QStringLiteral("device-access")).Parsed()["groups"][0]["deviceIds"],
        Json::array({ arrived }));
    EXPECT_EQ(Listed(m_bob), std::set<std::string> { "Arrived" });
    // Alice is not a member, so joining the intake group does not open the computer to the whole
    // organisation.
    EXPECT_EQ(Listed(m_alice), std::set<std::string>());
}

} // namespace
