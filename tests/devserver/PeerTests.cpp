/*
 * Plays both ends of a support request against the dev server: the technician over HTTP and the
 * hub, and the customer's agent over a raw socket. SetUp creates the accounts and one request with
 * a known code, which an agent must attach to before offers can reach it. An offer's HTTP call
 * stays open until the agent responds, so the tests start it with Begin, play the agent, and
 * collect the result with End. The control interface prepares states such as a silent or vanished
 * agent and reads back what the server recorded.
 */
#include "DevServerFixture.h"

#include "support/TestSupport.h"

#include <QEventLoop>
#include <QTimer>

using namespace DevServerTests;

namespace {

// Owner is the technician of the request made in SetUp and Guest its guest. Other has an account
// but no part in that request, which is why its calls there expect 404.
const QString Owner = QStringLiteral("owner@ostrel.test");
const QString Other = QStringLiteral("other@ostrel.test");
const QString Guest = QStringLiteral("guest@ostrel.test");

// Turns one received text into JSON. No text gives null, and text that is not JSON gives a
// discarded value instead of an exception.
Json Parse(const std::optional<QByteArray>& text)
{
    if (!text)
        return Json();
    // Hub messages end with the record separator 0x1e, which is not JSON and must come off first.
    // Agent messages pass through here too, and without a separator they stay as they are.
    QByteArray bytes = *text;
    if (bytes.endsWith('\x1e'))
        bytes.chop(1);
    return Json::parse(bytes.toStdString(), nullptr, false);
}

// A customer's agent on the agent interface, spoken frame by frame.
struct TestAgent {
    RawWebSocket Socket;

    // Only a 101 reply, the switch to WebSocket, counts as open. The agent sends no authorization,
    // since it identifies itself later by the request's code.
    bool Open(quint16 port) { return Socket.Open(port, "/_agent/socket", {}).startsWith("HTTP/1.1 101"); }
    void Say(const Json& message) { Socket.SendText(QByteArray::fromStdString(message.dump())); }
    // Gives null when no text was received, so a check on a member then fails.
    Json Next() { return Parse(Socket.NextText()); }
    // Sends the code with a fixed machine description and returns the next message, whether that
    // is "attached" or an error. Earlier replies must have been read by then, or one of them would
    // be taken for the answer to this attach.
    Json Attach(const QString& code)
    {
        Json attach;
        attach["type"] = "attach";
        attach["code"] = Str(code);
        attach["agent"] = { { "machineName", "PC-RECEPTION" }, { "windowsUser", "l.bianchi" }, { "operatingSystem", "Windows 11 Pro" },
            { "version", "2.4.0" }, { "platform", "windows" }, { "country", "IT" } };
        Say(attach);
        return Next();
    }
};

// Gives each test a request of Owner's with Guest on it, a token for Owner in m_token and the
// request's id in m_request. No agent is attached yet, so each test opens its own.
class PeerTest : public DevServerFixture {
protected:
    void SetUp() override
    {
        // The base comes first, as the calls below need its server. The accounts follow, because
        // the request names two of them.
        DevServerFixture::SetUp();
        AddAccount(Owner);
        AddAccount(Other);
        AddAccount(Guest);
        m_token = Token(Owner);
        Json spec;
        spec["technician"] = Str(Owner);
        spec["code"] = "11112222";
        spec["guest"] = Str(Guest);
        m_request = QString::fromStdString(Control("POST", QStringLiteral("support-requests"), spec)["id"].get<std::string>());
    }

    QString Token(const QString& email) { return QString::fromStdString(SignIn(email)["accessToken"].get<std::string>()); }
    // Builds a path under the test's own request: "/screen" gives the screen offers of m_request.
    QString Path(const QString& tail) const { return QStringLiteral("/api/app/v1/support-requests/") + m_request + tail; }

    // Starts a request and returns at once, so that the test can act as the agent while the server
    // holds the call open. Pass the reply to End, which waits for it and frees it. Without a body,
    // no content type is set.
    QNetworkReply* Begin(const QByteArray& method, const QString& path, const std::optional<Json>& body, const QString& token)
    {
        QNetworkRequest request { QUrl(Url(path)) };
        request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        QByteArray bytes;
        if (body) {
            bytes = QByteArray::fromStdString(body->dump());
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        }
        return m_network.sendCustomRequest(request, method, bytes);
    }

    // QNetworkAccessManager waits for a body after a custom "HEAD"; its own head() knows better.
    HttpAnswer Head(const QString& path)
    {
        QNetworkRequest request { QUrl(Url(path)) };
        request.setRawHeader("Authorization", "Bearer " + m_token.toLatin1());
        return End(m_network.head(request));
    }

    // Waits for a reply from Begin or Head and turns it into an HttpAnswer. The reply is scheduled
    // for deletion here, so the caller must not use its pointer afterwards.
    HttpAnswer End(QNetworkReply* reply)
    {
        // A reply that has already finished will not emit finished again, so waiting for it would
        // last the full ten seconds.
        if (!reply->isFinished()) {
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            // Ends the wait if the server never answers. The check below then reports a failure
            // and the test does not hang.
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        HttpAnswer answer;
        EXPECT_TRUE(reply->isFinished());
        answer.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.Body = reply->readAll();
        answer.Headers = reply->rawHeaderPairs();
        reply->deleteLater();
        return answer;
    }

    static Json Offer(const char* sdp) { return Json { { "sdp", sdp } }; }

    // An attached agent that has seen its offer of the given kind.
    Json OfferSeen(TestAgent& agent, QNetworkReply*& pending, const QString& kind)
    {
        // The kind is also the last part of the path, such as "screen" or "file-link". The call is
        // still open when this returns: the agent has to answer, refuse or go before End can
        // collect a result.
        pending = Begin("POST", Path(QLatin1Char('/') + kind), Offer("v=0 offer"), m_token);
        return agent.Next();
    }

    QString m_token;
    QString m_request;
};

// A technician's hub connection that reads the server's invocations.
struct HubListener {
    RawWebSocket Socket;

    // Goes through the three steps of a SignalR connection: negotiate for a connection token, open
    // the socket with it, then agree on the protocol. False means that the upgrade or the
    // handshake failed, and a missing token is sent as an empty id.
    bool Open(DevServerFixture& fixture, quint16 port, const QString& token, const std::function<HttpAnswer()>& negotiate)
    {
        const Json body = negotiate().Parsed();
        const QByteArray target = "/hubs/technician?id=" + QByteArray::fromStdString(body.value("connectionToken", std::string()));
        if (!Socket.Open(port, target, "Bearer " + token.toLatin1()).startsWith("HTTP/1.1 101"))
            return false;
        // The handshake asks for the JSON protocol and must end with the separator. An empty
        // object with the same separator is the server's acceptance, while an error would carry
        // text inside the braces.
        Socket.SendText("{\"protocol\":\"json\",\"version\":1}\x1e");
        (void)fixture;
        return Socket.NextText() == QByteArray("{}\x1e");
    }
    // Reads on until a request update arrives and returns its first argument, the request. Other
    // messages, such as pings, are dropped on the way. Null means that no text came, which ends
    // the loop.
    Json NextRequestUpdate()
    {
        for (;;) {
            const Json message = Parse(Socket.NextText(true));
            if (message.is_null() || message.value("target", std::string()) == "SupportRequestUpdated")
                return message.is_null() ? message : message["arguments"][0];
        }
    }
};

TEST_F(PeerTest, AnAgentAttachesByCodeAndDetachesWhileTheTechnicianWatchesTheHub)
{
    HubListener hub;
    // The hub is opened before the agent attaches, so the first update is there to be read.
    ASSERT_TRUE(hub.Open(*this, m_port, m_token, [this] {
        return Send("POST", QStringLiteral("/hubs/technician/negotiate?negotiateVersion=1"), std::nullopt, m_token);
    }));
    TestAgent agent;
    ASSERT_TRUE(agent.Open(m_port));
    const Json attached = agent.Attach(QStringLiteral("11112222"));
    EXPECT_EQ(attached["type"], "attached");
    EXPECT_EQ(attached["requestId"], Str(m_request));
    EXPECT_TRUE(attached["iceServers"].is_array());

    // The agent's own description from Attach comes back to the technician, with isOnline added.
    const Json connected = hub.NextRequestUpdate();
    EXPECT_EQ(connected["id"], Str(m_request));
    EXPECT_EQ(connected["status"], "agent_connected");
    EXPECT_EQ(connected["agent"]["machineName"], "PC-RECEPTION");
    EXPECT_EQ(connected["agent"]["windowsUser"], "l.bianchi");
    EXPECT_EQ(connected["agent"]["country"], "IT");
    EXPECT_EQ(connected["agent"]["isOnline"], true);

    agent.Say(Json { { "type", "detach" } });
    EXPECT_EQ(agent.Next()["type"], "detached");
    const Json offline = hub.NextRequestUpdate();
    // Detaching changes only isOnline. The status stays agent_connected, and the agent can attach
    // again with the same code.
    EXPECT_EQ(offline["status"], "agent_connected");
    EXPECT_EQ(offline["agent"]["isOnline"], false);

    // The same agent comes back to its request; then its socket closes.
    EXPECT_EQ(agent.Attach(QStringLiteral("11112222"))["type"], "attached");
    // Each change is read in turn. If this update were left unread, the check after the closing
    // would get it instead and see true.
    EXPECT_EQ(hub.NextRequestUpdate()["agent"]["isOnline"], true);
    Control("POST", QStringLiteral("agent"), Json { { "request", Str(m_request) }, { "gone", true } });
    EXPECT_EQ(hub.NextRequestUpdate()["agent"]["isOnline"], false);
}

TEST_F(PeerTest, AttachAndAnswerErrorsAreNamed)
{
    Json expired;
    expired["technician"] = Str(Owner);
    expired["code"] = "33334444";
    // A negative lifetime makes the code expired from the start, so the test need not wait.
    expired["expiresInSeconds"] = -1;
    Control("POST", QStringLiteral("support-requests"), expired);

    TestAgent agent;
    ASSERT_TRUE(agent.Open(m_port));
    // The id is well formed but belongs to no offer in this test. Before attaching, the answer is
    // refused as not_attached; the same message after attaching gets as far as unknown_offer.
    agent.Say(Json { { "type", "answer" }, { "offerId", "0f8fad5b-d9cb-469f-a165-70867728950e" }, { "sdp", "v=0" } });
    EXPECT_EQ(agent.Next()["code"], "not_attached");
    // Failed attaches and unreadable text leave the socket open: the same agent goes on to attach
    // successfully below.
    EXPECT_EQ(agent.Attach(QStringLiteral("99999999"))["code"], "unknown_code");
    EXPECT_EQ(agent.Attach(QStringLiteral("33334444"))["code"], "code_expired");
    agent.Socket.SendText("not json");
    EXPECT_EQ(agent.Next()["code"], "bad_message");

    ASSERT_EQ(agent.Attach(QStringLiteral("11112222"))["type"], "attached");
    EXPECT_EQ(agent.Attach(QStringLiteral("11112222"))["code"], "already_attached");
    agent.Say(Json { { "type", "answer" }, { "offerId", "0f8fad5b-d9cb-469f-a165-70867728950e" }, { "sdp", "v=0" } });
    EXPECT_EQ(agent.Next()["code"], "unknown_offer");

    // The code is already_attached for a second socket too: the request has its agent, whichever
    // connection asks.
    TestAgent second;
    ASSERT_TRUE(second.Open(m_port));
    EXPECT_EQ(second.Attach(QStringLiteral("11112222"))["code"], "already_attached");
}

TEST_F(PeerTest, AScreenOfferReachesTheAgentAndItsAnswerReturnsToTheTechnician)
{
    // Set before the offer because the answer to the technician carries the record flag, checked
    // below as true.
    Control("PATCH", QStringLiteral("support-requests/") + m_request, Json { { "record", true }, { "notify", false } });
    TestAgent agent;
    ASSERT_TRUE(agent.Open(m_port));
    ASSERT_EQ(agent.Attach(QStringLiteral("11112222"))["type"], "attached");

    QNetworkReply* pending = nullptr;
    // The agent gets the technician's SDP unchanged, with an offerId to answer by and a sessionId
    // that the technician later uses to stop the session.
    const Json offer = OfferSeen(agent, pending, QStringLiteral("screen"));
    EXPECT_EQ(offer["type"], "offer");
    EXPECT_EQ(offer["kind"], "screen");
    EXPECT_EQ(offer["sdp"], "v=0 offer");
    ASSERT_TRUE(offer["offerId"].is_string());
    ASSERT_TRUE(offer["sessionId"].is_string());
    agent.Say(Json { { "type", "answer" }, { "offerId", offer["offerId"] }, { "sdp", "v=0 answer" } });
    const HttpAnswer answer = End(pending);
    ASSERT_EQ(answer.Status, 200) << answer.Body.toStdString();
    // Compared as text, so the order of the members and the compact form count as well as the
    // values.
    EXPECT_EQ(answer.Body.toStdString(),
        "{\"sessionId\":" + offer["sessionId"].dump() + ",\"sdp\":\"v=0 answer\",\"record\":true}");

    const Json offers = Control("GET", QStringLiteral("offers"));
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0]["outcome"], "answered");
    EXPECT_EQ(offers[0]["answer"], "v=0 answer");

    const QString session = QString::fromStdString(offer["sessionId"].get<std::string>());
    // The technician ends the session by its id. The 204 must come without a Content-Length
    // header, and the agent is told to stop that same session.
    const HttpAnswer stopped = Send("DELETE", Path(QStringLiteral("/screen/") + session), std::nullopt, m_token);
    EXPECT_EQ(stopped.Status, 204);
    EXPECT_TRUE(stopped.Header("Content-Length").isNull());
    const Json stop = agent.Next();
    EXPECT_EQ(stop["type"], "stop");
    EXPECT_EQ(stop["sessionId"], Str(session));
    // The session ended with the first DELETE, so its id is no longer found.
    EXPECT_EQ(Send("DELETE", Path(QStringLiteral("/screen/") + session), std::nullopt, m_token).Status, 404);
}

TEST_F(PeerTest, AFileLinkIsAnsweredOrRefusedWithTheAgentsCode)
{
    TestAgent agent;
    ASSERT_TRUE(agent.Open(m_port));
    ASSERT_EQ(agent.Attach(QStringLiteral("11112222"))["type"], "attached");

    QNetworkReply* pending = nullptr;
    Json offer = OfferSeen(agent, pending, QStringLiteral("file-link"));
    EXPECT_EQ(offer["kind"], "file-link");
    // The agent's own code goes through to the technician in the body of a 409.
    agent.Say(Json { { "type", "refuse" }, { "offerId", offer["offerId"] }, { "code", "screen_unavailable" } });
    HttpAnswer refused = End(pending);
    EXPECT_EQ(refused.Status, 409);
    EXPECT_EQ(refused.Parsed()["code"], "screen_unavailable");

    // The guest may open one too.
    pending = Begin("POST", Path(QStringLiteral("/file-link")), Offer("v=0 guest"), Token(Guest));
    // The earlier refusal does not use up the agent: it gets this new offer on the same socket,
    // with a new offerId.
    offer = agent.Next();
    agent.Say(Json { { "type", "answer" }, { "offerId", offer["offerId"] }, { "sdp", "v=0 link" } });
    const HttpAnswer answer = End(pending);
    ASSERT_EQ(answer.Status, 200);
    // A file link is named by linkId where a screen has sessionId, and its answer has no record
    // flag.
    EXPECT_EQ(answer.Body.toStdString(), "{\"linkId\":" + offer["linkId"].dump() + ",\"sdp\":\"v=0 link\"}");
}

TEST_F(PeerTest, OffersWithoutAnAnsweringAgentFail)
{
    // No agent yet.
    EXPECT_EQ(Send("POST", Path(QStringLiteral("/screen")), Offer("v=0"), m_token).Parsed()["code"], "agent_offline");

    TestAgent agent;
    ASSERT_TRUE(agent.Open(m_port));
    ASSERT_EQ(agent.Attach(QStringLiteral("11112222"))["type"], "attached");
    // An agent is attached by now, so these two fail for other reasons: a body without an sdp
    // gives 400, and an account outside the request gets 404.
    EXPECT_EQ(Send("POST", Path(QStringLiteral("/screen")), Json::object(), m_token).Status, 400);
    EXPECT_EQ(Send("POST", Path(QStringLiteral("/screen")), Offer("v=0"), Token(Other)).Status, 404);

    // A silent agent: the wait runs out.
    Control("POST", QStringLiteral("agent"), Json { { "request", Str(m_request) }, { "silent", true }, { "answerTimeoutMilliseconds", 300 } });
    // Send can block here because there is no agent's part to play. The server gives up after the
    // 300 milliseconds set above and answers 504.
    const HttpAnswer timedOut = Send("POST", Path(QStringLiteral("/screen")), Offer("v=0"), m_token);
    EXPECT_EQ(timedOut.Status, 504);
    EXPECT_EQ(timedOut.Parsed()["code"], "agent_timeout");

    // An agent that goes while the technician waits.
    Control("POST", QStringLiteral("agent"), Json { { "request", Str(m_request) }, { "silent", false }, { "answerTimeoutMilliseconds", 10000 } });
    QNetworkReply* pending = nullptr;
    const Json offer = OfferSeen(agent, pending, QStringLiteral("screen"));
    ASSERT_EQ(offer["type"], "offer");
    // The agent is dropped while the offer is open. The waiting call ends with 409 agent_offline,
    // not with the timeout's 504, which was raised to ten seconds to keep the two apart.
    Control("POST", QStringLiteral("agent"), Json { { "request", Str(m_request) }, { "gone", true } });
    const HttpAnswer gone = End(pending);
    EXPECT_EQ(gone.Status, 409);
    EXPECT_EQ(gone.Parsed()["code"], "agent_offline");

    const Json offers = Control("GET", QStringLiteral("offers"));
    // Five screen offers were posted, but only the last two are recorded. Those refused for no
    // agent, a missing sdp or the wrong account left no entry.
    ASSERT_EQ(offers.size(), 2u);
    EXPECT_EQ(offers[0]["outcome"], "timed_out");
    EXPECT_EQ(offers[1]["outcome"], "offline");
}

TEST_F(PeerTest, AnAgentCannotAnswerTheOffersOfAnotherRequest)
{
    // The stranger needs a request and code of its own, since a second agent on the first request
    // would be refused with already_attached.
    Json spec;
    spec["technician"] = Str(Other);
    spec["code"] = "55556666";
    Control("POST", QStringLiteral("support-requests"), spec);
    TestAgent mine;
    TestAgent stranger;
    ASSERT_TRUE(mine.Open(m_port));
    ASSERT_TRUE(stranger.Open(m_port));
    ASSERT_EQ(mine.Attach(QStringLiteral("11112222"))["type"], "attached");
    ASSERT_EQ(stranger.Attach(QStringLiteral("55556666"))["type"], "attached");

    QNetworkReply* pending = nullptr;
    const Json offer = OfferSeen(mine, pending, QStringLiteral("screen"));
    // The stranger knows the right offerId and is attached, just to another request. It gets the
    // same unknown_offer as for an id that does not exist.
    stranger.Say(Json { { "type", "answer" }, { "offerId", offer["offerId"] }, { "sdp", "v=0 forged" } });
    EXPECT_EQ(stranger.Next()["code"], "unknown_offer");
    mine.Say(Json { { "type", "answer" }, { "offerId", offer["offerId"] }, { "sdp", "v=0 real" } });
    // The refused answer did not close the offer, so the technician still receives the SDP from
    // the request's own agent.
    EXPECT_EQ(End(pending).Parsed()["sdp"], "v=0 real");
}

TEST_F(PeerTest, IceServersAndRelayStatesRoundTrip)
{
    // One STUN and one TURN address. Only the TURN one counts as a relay in the network check
    // below.
    const Json urls = Json::array({ "stun:127.0.0.1:3478", "turn:alice:s3cret@127.0.0.1:3478?transport=udp" });
    Control("POST", QStringLiteral("ice-servers"), Json { { "urls", urls } });
    const Json forRequest = Send("GET", Path(QStringLiteral("/ice-servers")), std::nullopt, m_token).Parsed();
    EXPECT_EQ(forRequest["urls"], urls);
    const Json check = Send("GET", QStringLiteral("/api/app/v1/network-check"), std::nullopt, m_token).Parsed();
    ASSERT_EQ(check["relays"].size(), 1u);
    // With no relays given, the check derives one from the TURN URL: the host without user or
    // port, online as null because no state was set, and that single URL.
    EXPECT_EQ(check["relays"][0]["host"], "127.0.0.1");
    EXPECT_TRUE(check["relays"][0]["online"].is_null());
    EXPECT_EQ(check["relays"][0]["urls"], Json::array({ urls[1] }));

    // A relay given explicitly replaces the derived one and comes back member for member,
    // including fill.
    Json relay = { { "host", "relay-1.ostrel.test" }, { "online", false }, { "activeAssistances", 3 },
        { "urls", Json::array({ "turn:u:p@relay-1.ostrel.test:3478" }) }, { "fill", 0.75 } };
    Control("POST", QStringLiteral("ice-servers"), Json { { "urls", urls }, { "relays", Json::array({ relay }) } });
    EXPECT_EQ(Send("GET", QStringLiteral("/api/app/v1/network-check"), std::nullopt, m_token).Parsed()["relays"], Json::array({ relay }));
    EXPECT_EQ(Send("GET", Path(QStringLiteral("/ice-servers")), std::nullopt, Token(Other)).Status, 404);
}

TEST_F(PeerTest, TheNetworkCheckCanLeaveOutItsListsAndARelayItsUrls)
{
    const QString check = QStringLiteral("/api/app/v1/network-check");
    const Json urls = Json::array({ "stun:127.0.0.1:3478" });
    // A null urls means that the relay in the answer has no such member at all, which is checked
    // below with contains.
    Json bare = { { "host", "relay-2.ostrel.test" }, { "online", true }, { "urls", nullptr } };
    struct Case {
        Json Omit;
        bool HasUrls;
        bool HasRelays;
    };
    // Each row gives the lists to omit and which of the two must still be there. The last row
    // omits nothing, which shows that the lists are otherwise present.
    const Case cases[] = {
        { Json::array({ "relays" }), true, false },
        { Json::array({ "urls" }), false, true },
        { Json::array({ "urls", "relays" }), false, false },
        { Json::array(), true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Omit.dump());
        // Every round posts the complete settings, omit included, so no case leans on the one
        // before it.
        Control("POST", QStringLiteral("ice-servers"),
            Json { { "urls", urls }, { "relays", Json::array({ bare }) }, { "omit", c.Omit } });
        const Json answer = Send("GET", check, std::nullopt, m_token).Parsed();
        EXPECT_EQ(answer.contains("urls"), c.HasUrls);
        EXPECT_EQ(answer.contains("relays"), c.HasRelays);
        if (c.HasRelays) {
            ASSERT_EQ(answer["relays"].size(), 1u);
            EXPECT_FALSE(answer["relays"][0].contains("urls"));
            EXPECT_EQ(answer["relays"][0]["host"], "relay-2.ostrel.test");
        }
        // The peers' own ICE list keeps its URLs.
        EXPECT_EQ(Send("GET", Path(QStringLiteral("/ice-servers")), std::nullopt, m_token).Parsed()["urls"], urls);
    }
    // "fill" is a member of a relay and not one of the check's lists, so omit refuses it with 400.
    // Send is used to see that status.
    EXPECT_EQ(Send("POST", QStringLiteral("/_test/ice-servers"), Json { { "urls", urls }, { "omit", Json::array({ "fill" }) } })
                  .Status,
        400);
}

TEST_F(PeerTest, FileReportsAreRecorded)
{
    const Json transfer = { { "direction", "to_client" }, { "fileName", "report.pdf" }, { "size", 1234 } };
    const HttpAnswer recorded = Send("POST", Path(QStringLiteral("/file-transfers")), transfer, m_token);
    EXPECT_EQ(recorded.Status, 204);
    const Json operation = { { "kind", "rename" }, { "path", "C:\\a.txt" }, { "target", "C:\\b.txt" } };
    EXPECT_EQ(Send("POST", Path(QStringLiteral("/file-operations")), operation, m_token).Status, 204);
    // A report has to be an object. The refused array leaves no entry, which is why two reports
    // are expected below and not three.
    EXPECT_EQ(Send("POST", Path(QStringLiteral("/file-operations")), Json::array(), m_token).Status, 400);
    const Json reports = Control("GET", QStringLiteral("file-reports"));
    ASSERT_EQ(reports.size(), 2u);
    // The outer kind is the last part of the path the report was posted to. A kind inside the
    // report, such as "rename", stays in the report itself, and entries keep the order of arrival.
    EXPECT_EQ(reports[0]["kind"], "file-transfers");
    EXPECT_EQ(reports[0]["report"], transfer);
    EXPECT_EQ(reports[1]["report"], operation);
}

TEST_F(PeerTest, MethodRefusalsNameTheAllowedMethodsAndHeadAnswersAsGet)
{
    struct Case {
        QByteArray Method;
        QString Path;
        QByteArray Allow;
    };
    // Allow is compared as exact text, so its order counts: HEAD comes last wherever GET is
    // allowed. The last row shows that HEAD is refused like any other method on a path that only
    // takes PUT.
    for (const Case& item : { Case { "PUT", QStringLiteral("/api/app/v1/me"), "GET, HEAD" },
             Case { "GET", QStringLiteral("/api/app/v1/auth/login"), "POST" },
             Case { "GET", QStringLiteral("/hubs/technician/negotiate"), "POST" },
             Case { "PATCH", QStringLiteral("/api/app/v1/support-requests"), "GET, POST, HEAD" },
             Case { "GET", Path(QStringLiteral("/screen")), "POST" },
             Case { "HEAD", Path(QStringLiteral("/notes")), "PUT" } }) {
        SCOPED_TRACE(item.Method.toStdString() + " " + item.Path.toStdString());
        const HttpAnswer answer = item.Method == "HEAD" ? Head(item.Path) : Send(item.Method, item.Path, std::nullopt, m_token);
        EXPECT_EQ(answer.Status, 405);
        EXPECT_EQ(answer.Header("Allow"), item.Allow);
    }
    const HttpAnswer get = Send("GET", QStringLiteral("/api/app/v1/me"), std::nullopt, m_token);
    const HttpAnswer head = Head(QStringLiteral("/api/app/v1/me"));
    EXPECT_EQ(head.Status, 200);
    EXPECT_TRUE(head.Body.isEmpty());
    // HEAD sends no body but must announce the length that GET would have sent.
    EXPECT_EQ(head.Header("Content-Length"), QByteArray::number(get.Body.size()));
    const HttpAnswer noContent = Send("PUT", Path(QStringLiteral("/notes")), Json { { "notes", "x" } }, m_token);
    EXPECT_EQ(noContent.Status, 204);
    // Null stands for a header that is absent, so a Content-Length of 0 would fail here.
    EXPECT_TRUE(noContent.Header("Content-Length").isNull());
}

} // namespace
