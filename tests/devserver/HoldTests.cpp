// Held answers (/_test/holds) and renamed accounts, as the console's page
// tests use them.
#include "DevServerFixture.h"

#include "support/TestSupport.h"

#include <QNetworkRequest>

#include <memory>

using namespace DevServerTests;

namespace {

// Serves both as the path to request and as the key of the hold, so the two can't drift apart.
const QString Team = QStringLiteral("/api/app/v1/team");

// Signs in an owner who has one colleague. The tests build on exactly these two members and on the
// order of their display names.
class HoldTest : public DevServerFixture {
protected:
    void SetUp() override
    {
        DevServerFixture::SetUp();
        Json owner;
        owner["displayName"] = "Owner";
        AddAccount(QStringLiteral("owner@ostrel.test"), owner);
        Json colleague;
        colleague["displayName"] = "Colleague";
        AddAccount(QStringLiteral("colleague@ostrel.test"), colleague);
        m_token = QString::fromStdString(SignIn(QStringLiteral("owner@ostrel.test"))["accessToken"].get<std::string>());
    }

    // A team request that the test does not wait for.
    std::unique_ptr<QNetworkReply> StartTeam()
    {
        // The request only moves on while the event loop runs, so a test has to wait or process
        // events before it looks at the reply. The caller owns the reply.
        QNetworkRequest request { QUrl(Url(Team)) };
        request.setRawHeader("Authorization", "Bearer " + m_token.toLatin1());
        return std::unique_ptr<QNetworkReply>(m_network.get(request));
    }

    // How many answers of the path wait, -1 when the path is not held.
    int Held(const QString& path)
    {
        // 0 and -1 mean different things: with 0 the hold exists and nothing waits, with -1 there
        // is no hold.
        for (const Json& hold : Control("GET", QStringLiteral("holds")))
            if (hold["path"] == Str(path))
                return hold["held"].get<int>();
        return -1;
    }

    // Returns the list of holds after the new one was added.
    Json Hold(const QString& path)
    {
        Json rule;
        rule["path"] = Str(path);
        return Control("POST", QStringLiteral("holds"), rule);
    }

    // Without a count, that field is left out of the request altogether. Unless keep is set, the
    // hold ends with the release. The result is the number of answers let go, which is 0 when none
    // waited.
    int Release(const QString& path, std::optional<int> count = std::nullopt, bool keep = false)
    {
        Json release;
        release["path"] = Str(path);
        if (count)
            release["count"] = *count;
        release["keep"] = keep;
        return Control("POST", QStringLiteral("holds/release"), release)["released"].get<int>();
    }

    // Invalid JSON gives a discarded value here instead of an exception. Reading empties the
    // reply, so this works once per reply.
    static Json Body(QNetworkReply& reply) { return Json::parse(reply.readAll().toStdString(), nullptr, false); }

    QString m_token;
};

TEST_F(HoldTest, AHeldAnswerWaitsForItsReleaseAndTheHoldThenEnds)
{
    const Json holds = Hold(Team);
    ASSERT_EQ(holds.size(), 1u);
    EXPECT_EQ(holds[0]["path"], Str(Team));
    EXPECT_TRUE(holds[0]["method"].is_null());
    EXPECT_EQ(holds[0]["held"], 0);

    auto reply = StartTeam();
    // An unfinished reply proves nothing while the request may still be on its way, so the test
    // first waits until the server counts it as held.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Held(Team) == 1; }));
    // Other paths and the control interface answer meanwhile.
    EXPECT_EQ(Send("GET", QStringLiteral("/api/app/v1/me"), std::nullopt, m_token).Status, 200);
    // Lets an answer that was sent by mistake arrive before the reply is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(reply->isFinished());

    EXPECT_EQ(Release(Team), 1);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(Body(*reply)["members"].size(), 2u);
    EXPECT_EQ(Held(Team), -1);
    EXPECT_EQ(Send("GET", Team, std::nullopt, m_token).Status, 200);
}

// The failure rule covers one request. The first ends with 503 although its answer was held, and
// the second, which came while the first still waited, gets 200.
TEST_F(HoldTest, AFailureRuleIsHeldTooAndAnswersGoOutInArrivalOrder)
{
    Json rule;
    rule["path"] = Str(Team);
    rule["status"] = 503;
    rule["count"] = 1;
    Control("POST", QStringLiteral("failures"), rule);
    Hold(Team);
    auto first = StartTeam();
    // Waiting between the two starts fixes their order; sent at once, they could arrive either way
    // round.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Held(Team) == 1; }));
    auto second = StartTeam();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Held(Team) == 2; }));

    // Lets one of two answers go and keeps the hold, so the count drops from 2 to 1 and the path
    // stays held for the third request.
    EXPECT_EQ(Release(Team, 1, true), 1);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return first->isFinished(); }));
    EXPECT_EQ(first->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 503);
    EXPECT_EQ(Held(Team), 1);
    EXPECT_FALSE(second->isFinished());

    // A request that comes while the hold is kept waits as well.
    auto third = StartTeam();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Held(Team) == 2; }));
    // Deleting the holds releases what still waits, here the second and third answers, and leaves
    // the list empty.
    EXPECT_EQ(Control("DELETE", QStringLiteral("holds"))["released"], 2);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return second->isFinished() && third->isFinished(); }));
    EXPECT_EQ(second->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(third->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_TRUE(Control("GET", QStringLiteral("holds")).empty());
}

// After the abort the count falls from 1 to 0, not to -1: the waiting answer is gone but the hold
// stays, and a release finds nothing to send.
TEST_F(HoldTest, AClientThatGivesUpTakesItsAnswerWithIt)
{
    Hold(Team);
    auto reply = StartTeam();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Held(Team) == 1; }));
    reply->abort();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Held(Team) == 0; }));
    EXPECT_EQ(Release(Team), 0);
}

TEST_F(HoldTest, HoldsRefuseWhatTheyCannotServe)
{
    // A held control path would also hold back the request that has to release it, so it is
    // refused with 400, the same status as a missing path.
    Json control;
    control["path"] = "/_test/holds";
    EXPECT_EQ(Send("POST", QStringLiteral("/_test/holds"), control).Status, 400);
    EXPECT_EQ(Send("POST", QStringLiteral("/_test/holds"), Json::object()).Status, 400);
    EXPECT_EQ(Send("POST", QStringLiteral("/_test/holds/release"), Json::object()).Status, 400);
    EXPECT_EQ(Send("PUT", QStringLiteral("/_test/holds"), Json::object()).Status, 405);
}

// The team is listed by display name, so "Zoe Colleague" moves from before "Owner" to after it.
TEST_F(HoldTest, ARenameMovesTheMemberInTheTeam)
{
    auto names = [this] {
        std::vector<std::string> listed;
        // Asks the server anew on each call, so the second list shows the rename. The answer is
        // kept in a variable because the loop below refers into it.
        const Json team = Send("GET", Team, std::nullopt, m_token).Parsed();
        for (const Json& member : team["members"])
            listed.push_back(member["displayName"].get<std::string>());
        return listed;
    };
    EXPECT_EQ(names(), (std::vector<std::string> { "Colleague", "Owner" }));
    Json rename;
    rename["displayName"] = "Zoe Colleague";
    EXPECT_EQ(Control("PATCH", QStringLiteral("accounts/colleague@ostrel.test"), rename)["displayName"], "Zoe Colleague");
    EXPECT_EQ(names(), (std::vector<std::string> { "Owner", "Zoe Colleague" }));
    EXPECT_EQ(Send("PATCH", QStringLiteral("/_test/accounts/nobody@ostrel.test"), rename).Status, 400);
}

} // namespace
