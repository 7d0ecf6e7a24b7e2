/*
 * Drives the development server's technician API over HTTP and checks the statuses, error codes
 * and JSON members that come back. The fixture signs in three accounts, and a test plants support
 * requests in a chosen state through Control, then acts on them with Send under one account's
 * token. What a call changed is mostly read back through the request list, as the technician
 * concerned would see it. Order matters inside a test, because later steps build on the state that
 * earlier calls left on the server.
 */
#include "DevServerFixture.h"

using namespace DevServerTests;

namespace {

const QString Requests = QStringLiteral("/api/app/v1/support-requests");

// Collects member names in iteration order. Callers compare the result with a full vector, so a
// missing, extra or moved member fails the test, not just a wrong value.
std::vector<std::string> Keys(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// Owner and Colleague are added without naming an organization and show up in one team, while the
// third account is placed in "Elsewhere". This gives tests an insider and an outsider to try
// against the owner's requests.
class ApiTest : public DevServerFixture {
protected:
    void SetUp() override
    {
        DevServerFixture::SetUp();
        Json owner;
        owner["displayName"] = "Owner";
        AddAccount(QStringLiteral("owner@ostrel.test"), owner);
        Json colleague;
        colleague["displayName"] = "Colleague";
        // The id is kept because transfer and invitation offers name the receiving technician by
        // id, not by email.
        m_colleagueId = QString::fromStdString(AddAccount(QStringLiteral("colleague@ostrel.test"), colleague)["id"].get<std::string>());
        Json stranger;
        stranger["organization"] = "Elsewhere";
        AddAccount(QStringLiteral("stranger@ostrel.test"), stranger);
        m_owner = Token("owner@ostrel.test");
        m_colleague = Token("colleague@ostrel.test");
    }

    // Keeps the account online for as long as the connection lives.
    std::unique_ptr<RawWebSocket> Online(const QString& token)
    {
        // A connection takes two steps: negotiate over HTTP for a connection token, then open the
        // socket with that token as the id. If the answer has no token, the id is left empty.
        const Json negotiated
            = Send("POST", QStringLiteral("/hubs/technician/negotiate?negotiateVersion=1"), std::nullopt, token).Parsed();
        auto socket = std::make_unique<RawWebSocket>();
        socket->Open(m_port, "/hubs/technician?id=" + QByteArray::fromStdString(negotiated.value("connectionToken", "")),
            "Bearer " + token.toLatin1());
        // SignalR's JSON protocol begins with a handshake message, and the 0x1E record separator
        // marks the end of each message. Without it the server could not tell that the handshake
        // is complete.
        socket->SendText(QByteArray(R"({"protocol":"json","version":1})") + '\x1e');
        // Waiting for the reply means the handshake has been answered before the caller goes on.
        // It is an EXPECT because ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(socket->NextText());
        return socket;
    }

    QString Token(const char* email)
    {
        return QString::fromStdString(SignIn(QString::fromLatin1(email))["accessToken"].get<std::string>());
    }

    // Plants a request owned by Owner and returns its API path, the Requests path followed by "/"
    // and the new id. The spec is taken by value, so setting the technician here does not alter
    // the caller's object, which some tests use again.
    QString Seeded(Json spec)
    {
        spec["technician"] = "owner@ostrel.test";
        return Requests + QLatin1Char('/') + QString::fromStdString(Control("POST", QStringLiteral("support-requests"), spec)["id"].get<std::string>());
    }

    // Holds an access token, not a name or id. The same goes for m_colleague.
    QString m_owner;
    QString m_colleague;
    QString m_colleagueId;
};

TEST_F(ApiTest, NewSupportCodeIsListedOnlyForItsTechnician)
{
    const HttpAnswer created = Send("POST", Requests, std::nullopt, m_owner);
    ASSERT_EQ(created.Status, 200);
    const Json request = created.Parsed();
    EXPECT_EQ(Keys(request), (std::vector<std::string> { "id", "code", "status", "createdAt", "expiresAt", "expiresInSeconds", "codeEnteredAt",
                                 "clientAddress", "agent", "control", "elevation", "elevationMode", "deviceId", "restarting", "endReason",
                                 "endReasonCode", "endReasonArgs", "notes", "guestName", "invitedBy", "leavingGuestName" }));
    const QString code = QString::fromStdString(request["code"].get<std::string>());
    // The code is text, so leading zeros count: "00123456" would pass both checks.
    EXPECT_EQ(code.size(), 8);
    EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }));
    EXPECT_EQ(request["status"], "waiting");
    // A lower bound instead of an exact value tolerates the time that passes before the answer is
    // built.
    EXPECT_GT(request["expiresInSeconds"].get<int>(), 590);
    EXPECT_TRUE(QString::fromStdString(request["createdAt"].get<std::string>()).endsWith(QLatin1Char('Z')));

    const Json mine = Send("GET", Requests, std::nullopt, m_owner).Parsed();
    // Stops the test here if the list is empty, since the next step reads its first entry.
    ASSERT_EQ(mine.size(), 1u);
    Json listed = mine[0];
    Json made = request;
    listed.erase("expiresInSeconds"); // counts down between the two answers
    made.erase("expiresInSeconds");
    EXPECT_EQ(listed, made);
    EXPECT_EQ(Send("GET", Requests, std::nullopt, m_colleague).Parsed(), Json::array());
}

TEST_F(ApiTest, OnlyTheRequestsTechnicianMayActOnIt)
{
    Json connected;
    connected["status"] = "agent_connected";
    connected["agent"] = Json::object();
    const QString path = Seeded(connected);
    Json note;
    note["notes"] = "x";
    Json chat;
    chat["text"] = "hello";
    // One refused call. The suffix is appended to the request's path, so an empty one addresses
    // the request itself.
    struct Case {
        QByteArray method;
        QString suffix;
        std::optional<Json> body;
    };
    const Case cases[] = {
        { "DELETE", QString(), std::nullopt },
        { "POST", QStringLiteral("/control-request"), std::nullopt },
        { "PUT", QStringLiteral("/notes"), note },
        { "POST", QStringLiteral("/chat"), chat },
        { "DELETE", QStringLiteral("/guest"), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Str(c.method + " " + c.suffix));
        const HttpAnswer refused = Send(c.method, path + c.suffix, c.body, m_colleague);
        // An outsider gets 404, the same as for a request that does not exist. Once the colleague
        // is a guest, the refused DELETE below answers 403 instead.
        EXPECT_EQ(refused.Status, 404);
        EXPECT_EQ(refused.Parsed()["code"], "not_found");
    }
    // A guest sees the request and chats, but does not own it.
    Json guest;
    guest["guest"] = "colleague@ostrel.test";
    // Control addresses the request by bare id, which section cuts out as the last part of the
    // path. The guest is given by email, and the server reports the display name "Colleague".
    Control("PATCH", QStringLiteral("support-requests/") + path.section(QLatin1Char('/'), -1), guest);
    EXPECT_EQ(Send("POST", path + QStringLiteral("/chat"), chat, m_colleague).Status, 200);
    EXPECT_EQ(Send("DELETE", path, std::nullopt, m_colleague).Status, 403);
    EXPECT_EQ(Send("GET", Requests, std::nullopt, m_colleague).Parsed()[0]["guestName"], "Colleague");
}

TEST_F(ApiTest, CancelAndControlFollowTheRequestsState)
{
    const QString waiting = Seeded(Json::object());
    // The request is still waiting and has no agent, so asking for control fails even for its own
    // technician.
    EXPECT_EQ(Send("POST", waiting + QStringLiteral("/control-request"), std::nullopt, m_owner).Parsed()["code"], "agent_offline");
    EXPECT_EQ(Send("DELETE", waiting, std::nullopt, m_owner).Status, 204);
    EXPECT_EQ(Send("GET", Requests, std::nullopt, m_owner).Parsed()[0]["status"], "cancelled");
    // A cancelled request stays in the list, but cancelling it a second time is an error, not a
    // silent success.
    EXPECT_EQ(Send("DELETE", waiting, std::nullopt, m_owner).Parsed()["code"], "request_closed");

    Json connected;
    connected["status"] = "agent_connected";
    connected["agent"] = Json::object({ { "machineName", "PC-1" } });
    const QString live = Seeded(connected);
    EXPECT_EQ(Send("POST", live + QStringLiteral("/control-request"), std::nullopt, m_owner).Status, 204);
    const Json listed = Send("GET", Requests, std::nullopt, m_owner).Parsed();
    // Index 1 is the live request, because the cancelled one still occupies index 0.
    EXPECT_EQ(listed[1]["control"], "requested");
    // Only machineName was seeded, yet the other ten members must be present as well.
    EXPECT_EQ(Keys(listed[1]["agent"]), (std::vector<std::string> { "machineName", "windowsUser", "operatingSystem", "version", "address",
                                            "isOnline", "connectedAt", "platform", "country", "anonymized", "isUnattended" }));

    // An id that is not a GUID gets the same 404 as an unknown request, not a validation error.
    const HttpAnswer malformed = Send("DELETE", Requests + QStringLiteral("/not-a-guid"), std::nullopt, m_owner);
    EXPECT_EQ(malformed.Status, 404);
}

TEST_F(ApiTest, ChatIsStoredWithTheTechnicianAndRefusedWhenEmptyOrClosed)
{
    // The request is only waiting, which shows that chat does not need a connected agent.
    const QString path = Seeded(Json::object());
    Json chat;
    chat["text"] = "Bonjour";
    const HttpAnswer sent = Send("POST", path + QStringLiteral("/chat"), chat, m_owner);
    ASSERT_EQ(sent.Status, 200);
    const Json message = sent.Parsed();
    EXPECT_EQ(Keys(message), (std::vector<std::string> { "id", "requestId", "author", "authorName", "text", "sentAt", "seal", "technicianId" }));
    EXPECT_EQ(message["author"], "technician");
    EXPECT_EQ(message["authorName"], "Owner");
    EXPECT_EQ(message["text"], "Bonjour");
    EXPECT_EQ(message["requestId"], Str(path.section(QLatin1Char('/'), -1)));

    // Text made of spaces alone counts as empty.
    for (const char* text : { "", "   " }) {
        Json empty;
        empty["text"] = text;
        EXPECT_EQ(Send("POST", path + QStringLiteral("/chat"), empty, m_owner).Status, 400);
    }
    Json sync;
    Json foreign = message;
    foreign["id"] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
    foreign["requestId"] = "3f2504e0-4f89-11d3-9a0c-0305e82c3302";
    // Sync receives the message just sent plus a copy carrying another id and another request's
    // id. The history must then hold exactly one entry, so the known message is not doubled and
    // the foreign one is dropped, although the call still answers 204.
    sync["messages"] = Json::array({ message, foreign });
    EXPECT_EQ(Send("POST", path + QStringLiteral("/chat/sync"), sync, m_owner).Status, 204);
    const Json history = Control("GET", QStringLiteral("support-requests/") + path.section(QLatin1Char('/'), -1) + QStringLiteral("/chat-history"));
    EXPECT_EQ(history, Json::array({ message }));

    // Closing comes last because the request accepts no chat afterwards.
    EXPECT_EQ(Send("DELETE", path, std::nullopt, m_owner).Status, 204);
    EXPECT_EQ(Send("POST", path + QStringLiteral("/chat"), chat, m_owner).Parsed()["code"], "request_closed");
}

TEST_F(ApiTest, TransferAndInvitationChangeWhoHasTheRequest)
{
    Json connected;
    connected["status"] = "agent_connected";
    connected["agent"] = Json::object();
    const QString path = Seeded(connected);
    Json offer;
    offer["technicianId"] = Str(m_colleagueId);
    offer["history"] = Json::array({ Json::object({ { "text", "earlier" } }) });

    EXPECT_EQ(Send("POST", path + QStringLiteral("/transfer/accept"), std::nullopt, m_colleague).Parsed()["code"],
        "transfer_expired"); // nothing offered yet
    // The colleague has no live hub connection yet, so the offer is refused. The identical offer
    // succeeds once the sockets below are open.
    EXPECT_EQ(Send("POST", path + QStringLiteral("/transfer"), offer, m_owner).Parsed()["code"], "transfer_unavailable");
    // The sockets must stay in named variables. A discarded result would be destroyed at once, and
    // the account would not remain online for the offers that follow.
    const auto colleagueOnline = Online(m_colleague);
    const auto ownerOnline = Online(m_owner);
    EXPECT_EQ(Send("POST", path + QStringLiteral("/transfer"), offer, m_owner).Status, 204);
    // Transfers and invitations are accepted separately. The mismatched accept fails but leaves
    // the pending transfer intact, as the next call shows.
    EXPECT_EQ(Send("POST", path + QStringLiteral("/invitation/accept"), std::nullopt, m_colleague).Parsed()["code"],
        "transfer_expired"); // not an invitation
    const HttpAnswer accepted = Send("POST", path + QStringLiteral("/transfer/accept"), std::nullopt, m_colleague);
    ASSERT_EQ(accepted.Status, 200);
    EXPECT_EQ(Keys(accepted.Parsed()), (std::vector<std::string> { "request", "history", "fromName" }));
    // The history given with the offer reaches the receiver unchanged.
    EXPECT_EQ(accepted.Parsed()["history"], offer["history"]);
    EXPECT_EQ(accepted.Parsed()["fromName"], "Owner");
    // A transfer moves the request: it leaves the old technician's list and appears in the new
    // one's.
    EXPECT_EQ(Send("GET", Requests, std::nullopt, m_owner).Parsed(), Json::array());
    EXPECT_EQ(Send("GET", Requests, std::nullopt, m_colleague).Parsed().size(), 1u);

    // Back as an invitation: the owner stays, the colleague joins as guest.
    Json back;
    // After the transfer the colleague holds the request, so here m_colleague invites and m_owner
    // becomes the guest. SetUp keeps only the colleague's id, hence the lookup of the owner's
    // through the profile.
    back["technicianId"] = Send("GET", QStringLiteral("/api/app/v1/me"), std::nullopt, m_owner).Parsed()["id"];
    EXPECT_EQ(Send("POST", path + QStringLiteral("/invitation"), back, m_colleague).Status, 204);
    EXPECT_EQ(Send("POST", path + QStringLiteral("/invitation/accept"), std::nullopt, m_owner).Parsed()["request"]["guestName"], "Owner");

    // A fresh request is needed because the first one no longer belongs to the owner.
    const QString other = Seeded(connected);
    Json stranger;
    stranger["technicianId"] = Send("GET", QStringLiteral("/api/app/v1/me"), std::nullopt, Token("stranger@ostrel.test")).Parsed()["id"];
    // Someone from another organization is reported as not found, unlike the offline colleague
    // above, who was merely unavailable.
    EXPECT_EQ(Send("POST", other + QStringLiteral("/transfer"), stranger, m_owner).Parsed()["code"], "technician_not_found");
    Json self;
    self["technicianId"] = back["technicianId"];
    EXPECT_EQ(Send("POST", other + QStringLiteral("/transfer"), self, m_owner).Status, 400);
}

TEST_F(ApiTest, ActionsOnTheCustomersComputerNeedAConnectedAgent)
{
    Json connected;
    connected["status"] = "agent_connected";
    connected["agent"] = Json::object();
    const QString live = Seeded(connected);
    const QString idle = Seeded(Json::object());
    Json elevation;
    elevation["method"] = "client_consent";
    elevation["mode"] = "one_time";
    elevation["purpose"] = nullptr;
    // One action with the status and members expected from a connected agent. Empty keys mean an
    // answer without a body to check.
    struct Case {
        QByteArray method;
        QString suffix;
        std::optional<Json> body;
        int status;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        { "POST", QStringLiteral("/restart"), std::nullopt, 200, { "outcome", "reason", "reasonCode", "reasonArgs" } },
        { "POST", QStringLiteral("/lock"), std::nullopt, 200, { "locked", "reason", "reasonCode", "reasonArgs" } },
        { "POST", QStringLiteral("/secure-attention"), std::nullopt, 200, { "sent", "reason", "reasonCode", "reasonArgs" } },
        { "POST", QStringLiteral("/elevation"), elevation, 204, {} },
        { "GET", QStringLiteral("/elevation/key"), std::nullopt, 200, { "publicKey" } },
        { "POST", QStringLiteral("/elevation/secret"), Json::object({ { "envelope", "c2VhbGVk" } }), 204, {} },
    };
    // The cases run in table order against the same live request, so what restart and elevation
    // leave behind is still there when the list is read afterwards.
    for (const Case& c : cases) {
        SCOPED_TRACE(Str(c.suffix));
        const HttpAnswer done = Send(c.method, live + c.suffix, c.body, m_owner);
        EXPECT_EQ(done.Status, c.status) << done.Body.toStdString();
        if (!c.keys.empty()) {
            EXPECT_EQ(Keys(done.Parsed()), c.keys);
        }
        // The same call with the same body fails on the request without an agent, so the agent
        // alone makes the difference.
        EXPECT_EQ(Send(c.method, idle + c.suffix, c.body, m_owner).Parsed()["code"], "agent_offline");
    }
    const Json listed = Send("GET", Requests, std::nullopt, m_owner).Parsed()[0];
    EXPECT_EQ(listed["restarting"], true);
    EXPECT_EQ(listed["elevation"], "elevating");
    EXPECT_EQ(listed["elevationMode"], "one_time");

    // The agent is still connected here, so the 400 comes from the unknown mode.
    elevation["mode"] = "forever";
    EXPECT_EQ(Send("POST", live + QStringLiteral("/elevation"), elevation, m_owner).Status, 400);
}

TEST_F(ApiTest, TeamListsTheOrganisationOnly)
{
    const Json team = Send("GET", QStringLiteral("/api/app/v1/team"), std::nullopt, m_owner).Parsed();
    EXPECT_EQ(Keys(team), (std::vector<std::string> { "organizationName", "members", "showsAssistances" }));
    // Three accounts exist, but the stranger's organization keeps it out of the list.
    ASSERT_EQ(team["members"].size(), 2u);
    EXPECT_EQ(Keys(team["members"][0]), (std::vector<std::string> { "id", "displayName", "email", "role", "roleLabel", "fromDirectory", "online", "assistances", "isYou" }));
    // Colleague comes first although Owner was added first, so the list is not in order of
    // creation.
    EXPECT_EQ(team["members"][0]["displayName"], "Colleague");
    EXPECT_EQ(team["members"][0]["isYou"], false);
    EXPECT_EQ(team["members"][1]["isYou"], true);
}

TEST_F(ApiTest, LanguageChoiceIsStoredOnTheAccount)
{
    Json choice;
    choice["language"] = "fr";
    EXPECT_EQ(Send("PUT", QStringLiteral("/api/app/v1/me/language"), choice, m_owner).Status, 204);
    EXPECT_EQ(Send("GET", QStringLiteral("/api/app/v1/me"), std::nullopt, m_owner).Parsed()["preferredLanguage"], "fr");
    // Null is a valid choice that clears the stored language, whereas an unknown one such as "xx"
    // is refused.
    choice["language"] = nullptr;
    EXPECT_EQ(Send("PUT", QStringLiteral("/api/app/v1/me/language"), choice, m_owner).Status, 204);
    EXPECT_TRUE(Send("GET", QStringLiteral("/api/app/v1/me"), std::nullopt, m_owner).Parsed()["preferredLanguage"].is_null());
    choice["language"] = "xx";
    EXPECT_EQ(Send("PUT", QStringLiteral("/api/app/v1/me/language"), choice, m_owner).Status, 400);
}

TEST_F(ApiTest, ReceivedRequestsAreReadBack)
{
    // Empties the record first, so that requests caused by SetUp cannot add to the single entry
    // expected below.
    Control("DELETE", QStringLiteral("received"));
    Send("POST", Requests, std::nullopt, m_owner, { { "X-Ostrel-Version", "3.2.1" } });
    const Json received = Control("GET", QStringLiteral("received"));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["method"], "POST");
    EXPECT_EQ(received[0]["path"], Str(Requests));
    // Header names are recorded in lower case, and JSON member lookup is case sensitive, so the
    // name as sent would not be found.
    EXPECT_EQ(received[0]["headers"]["x-ostrel-version"], "3.2.1");
    EXPECT_EQ(received[0]["body"], "");
}

} // namespace
