/*
 * Checks the routes that start a screen recording, append bytes to it and complete it. The fixture
 * signs in two technicians and creates a support request for the first, and the recordings live
 * below that request's path. An append must name the size the server already holds as its offset,
 * so the tests follow that size from call to call. The control interface changes the limit, how
 * much of an append is kept and whether recordings are refused, and it also reads back what was
 * stored.
 */
#include "DevServerFixture.h"

#include <QEventLoop>
#include <QNetworkRequest>
#include <QTimer>

using namespace DevServerTests;

namespace {

class RecordingRoutesTest : public DevServerFixture {
protected:
    void SetUp() override
    {
        // The base class starts the server, so it must run before accounts are added.
        DevServerFixture::SetUp();
        AddAccount(QStringLiteral("owner@ostrel.test"));
        AddAccount(QStringLiteral("stranger@ostrel.test"));
        m_owner = Token("owner@ostrel.test");
        m_stranger = Token("stranger@ostrel.test");
        Json spec;
        // Makes the first technician the owner of the request; the second one has no part in it.
        spec["technician"] = "owner@ostrel.test";
        m_requestId = QString::fromStdString(Control("POST", QStringLiteral("support-requests"), spec)["id"].get<std::string>());
        m_recordings = QStringLiteral("/api/app/v1/support-requests/") + m_requestId + QStringLiteral("/recordings");
    }

    QString Token(const char* email)
    {
        return QString::fromStdString(SignIn(QString::fromLatin1(email))["accessToken"].get<std::string>());
    }

    // An empty token stands for the owner's, so this cannot send a request without a token. The
    // test for that calls Send itself.
    HttpAnswer Start(const QString& token = {})
    {
        Json body;
        // The session id is the same each time, yet each accepted start makes a new recording: the
        // controls test ends with two.
        body["sessionId"] = "6f1c2b7e-8d1a-4c3b-9a5e-2f4d6c8b0a11";
        body["screen"] = 1;
        body["width"] = 1920;
        body["height"] = 1080;
        return Send("POST", m_recordings, body, token.isEmpty() ? m_owner : token);
    }

    QString StartedId()
    {
        const HttpAnswer started = Start();
        EXPECT_EQ(started.Status, 200) << started.Body.toStdString();
        return QString::fromStdString(started.Parsed()["recordingId"].get<std::string>());
    }

    // Sends raw bytes with the offset in the query. It builds its own request because the bodies
    // given to Send are JSON.
    HttpAnswer Append(const QString& recording, qint64 offset, const QByteArray& bytes)
    {
        QNetworkRequest request { QUrl(Url(m_recordings + QLatin1Char('/') + recording + QStringLiteral("/content?offset=")
            + QString::number(offset))) };
        request.setRawHeader("Authorization", "Bearer " + m_owner.toLatin1());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
        QNetworkReply* reply = m_network.put(request, bytes);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Ends the wait after ten seconds if no answer comes. With the loop as context, the timer
        // is dropped when the loop goes out of scope.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        HttpAnswer answer;
        // Without an HTTP answer the attribute is empty and the status becomes 0, so the caller's
        // check fails instead of hanging.
        answer.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.Body = reply->readAll();
        reply->deleteLater();
        return answer;
    }

    QString m_owner;
    QString m_stranger;
    QString m_requestId;
    QString m_recordings;
};

} // namespace

TEST_F(RecordingRoutesTest, AppendsAtTheHeldSizeAndCompletes)
{
    const HttpAnswer started = Start();
    ASSERT_EQ(started.Status, 200) << started.Body.toStdString();
    const Json answer = started.Parsed();
    // 1,073,741,824 bytes, the limit when the controls have not set another.
    EXPECT_EQ(answer["maxBytes"], 1024LL * 1024 * 1024);
    const QString id = QString::fromStdString(answer["recordingId"].get<std::string>());

    QByteArray binary(3000, '\0');
    // Steps of 7 run through all 256 byte values, zero and line ends among them, so bytes handled
    // as text would come back changed.
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char(i * 7);
    HttpAnswer put = Append(id, 0, binary);
    ASSERT_EQ(put.Status, 200) << put.Body.toStdString();
    EXPECT_EQ(put.Parsed()["size"], 3000);
    EXPECT_EQ(Append(id, 3000, "tail").Parsed()["size"], 3004);

    // A wrong offset is refused with the held size as detail.
    for (qint64 wrong : { 0LL, 2000LL, 5000LL }) {
        // With 3004 bytes held, 0 would start over, 2000 would overlap and 5000 would leave a gap.
        put = Append(id, wrong, "x");
        EXPECT_EQ(put.Status, 409) << wrong;
        EXPECT_EQ(put.Parsed()["code"], "recording_offset_mismatch");
        EXPECT_EQ(put.Parsed()["detail"], "3004");
    }

    Json done;
    done["durationMilliseconds"] = 90600;
    EXPECT_EQ(Send("POST", m_recordings + QLatin1Char('/') + id + QStringLiteral("/complete"), done, m_owner).Status, 204);

    const Json listed = Control("GET", QStringLiteral("recordings"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["requestId"], m_requestId.toStdString());
    EXPECT_EQ(listed[0]["screen"], 1);
    EXPECT_EQ(listed[0]["width"], 1920);
    EXPECT_EQ(listed[0]["size"], 3004);
    EXPECT_EQ(listed[0]["completed"], true);
    EXPECT_EQ(listed[0]["durationMilliseconds"], 90600);
    // Refused appends count as well: two accepted and three with a wrong offset.
    EXPECT_EQ(listed[0]["appends"], 5);
    const HttpAnswer bytes = Send("GET", QStringLiteral("/_test/recordings/") + id + QStringLiteral("/content"));
    // None of the refused "x" bytes was stored.
    EXPECT_EQ(bytes.Body, binary + "tail");
    EXPECT_EQ(m_server->RecordingBytes(QUuid::fromString(id)), binary + "tail");

    // The request log keeps the length of binary bodies only.
    const Json received = Control("GET", QStringLiteral("received"));
    bool logged = false;
    // A length of 3000 picks out the first append, since the others sent four bytes or one.
    for (const Json& entry : received)
        if (entry["method"] == "PUT" && entry.contains("bodyLength") && entry["bodyLength"] == 3000)
            logged = !entry.contains("body");
    EXPECT_TRUE(logged);
}

TEST_F(RecordingRoutesTest, ControlsSetTheLimitTheRefusalAndHowMuchIsKept)
{
    Json settings;
    settings["request"] = m_requestId.toStdString();
    settings["maxBytes"] = 10;
    // Keeps the first three bytes of an append, so "abcdef" leaves a size of 3.
    settings["take"] = 3;
    Control("POST", QStringLiteral("recordings"), settings);
    const HttpAnswer started = Start();
    EXPECT_EQ(started.Parsed()["maxBytes"], 10);
    QString id = QString::fromStdString(started.Parsed()["recordingId"].get<std::string>());
    EXPECT_EQ(Append(id, 0, "abcdef").Parsed()["size"], 3);

    settings.erase("maxBytes");
    // Nothing is kept, yet the answer still gives the held size, 3.
    settings["take"] = 0;
    Control("POST", QStringLiteral("recordings"), settings);
    EXPECT_EQ(Append(id, 3, "defghi").Parsed()["size"], 3);
    // Null lifts the cut: all six bytes are kept, and 3 + 6 = 9.
    settings["take"] = nullptr;
    Control("POST", QStringLiteral("recordings"), settings);
    EXPECT_EQ(Append(id, 3, "defghi").Parsed()["size"], 9);

    // A take for a number of appends only.
    settings["take"] = 0;
    settings["takeCount"] = 1;
    settings["maxBytes"] = 12;
    Control("POST", QStringLiteral("recordings"), settings);
    // The first append is cut to nothing and the size stays 9. That uses up the count, so the same
    // append again is kept and gives 10.
    EXPECT_EQ(Append(id, 9, "z").Parsed()["size"], 9);
    EXPECT_EQ(Append(id, 9, "z").Parsed()["size"], 10);
    id = StartedId();
    EXPECT_EQ(Append(id, 0, "abcdefghi").Parsed()["size"], 9);
    // 9 + 4 = 13 is over the limit of 12.
    HttpAnswer over = Append(id, 9, "jklm");
    EXPECT_EQ(over.Status, 413);
    EXPECT_EQ(over.Parsed()["code"], "recording_too_large");

    settings["refuse"] = true;
    Control("POST", QStringLiteral("recordings"), settings);
    HttpAnswer refused = Append(id, 9, "j");
    EXPECT_EQ(refused.Status, 403);
    EXPECT_EQ(refused.Parsed()["code"], "recording_forbidden");
    EXPECT_EQ(Start().Status, 403);
    // The refused start added nothing.
    EXPECT_EQ(m_server->Recordings().size(), 2u);
}

TEST_F(RecordingRoutesTest, OnlyTheRequestsTechnicianReachesItsRecordings)
{
    const QString id = StartedId();
    // A stranger gets 404 and not 403, the same status as for an unknown recording below.
    EXPECT_EQ(Start(m_stranger).Status, 404);
    const HttpAnswer other = Send("POST", m_recordings + QLatin1Char('/') + id + QStringLiteral("/complete"),
        Json { { "durationMilliseconds", 1 } }, m_stranger);
    EXPECT_EQ(other.Status, 404);
    EXPECT_EQ(Send("POST", m_recordings, Json { { "screen", 0 } }, m_owner).Status, 400);
    // The same incomplete body gives 400 with a token and 401 without, so the sign-in is checked
    // before the body.
    EXPECT_EQ(Send("POST", m_recordings, Json { { "screen", 0 } }).Status, 401);
    EXPECT_EQ(Append(QUuid::createUuid().toString(QUuid::WithoutBraces), 0, "x").Status, 404);
    // Even the owner cannot read the content here; the tests read it back through the control
    // interface.
    EXPECT_EQ(Send("GET", m_recordings + QLatin1Char('/') + id + QStringLiteral("/content"), std::nullopt, m_owner).Status, 405);
}
