/*
 * Starts a development server for each test, creates an account and logs in over HTTP, leaving the
 * account id and access token in members for the tests. Http is the base of the other helpers: the
 * login and the list of received hub requests both go through it to the same server. SetUp has to
 * listen before anything else, since each URL is built from the server's port. FakeDelays is
 * independent of the fixture and stands in for real waiting.
 */
#include "HubFixture.h"

#include "client/Http/PrimaryHandler.h"
#include "common/Tasks.h"
#include "support/TestSupport.h"

namespace HubTests {

using DevServer::Json;

void HubFixture::SetUp()
{
    m_server = std::make_unique<DevServer::Server>();
    // Port 0 asks the system for a free one, and a result of 0 means failure. A failed assertion
    // in SetUp makes the framework skip the test body.
    ASSERT_NE(m_server->Listen(0), 0);
    const Json account = m_server->AddAccount(Json { { "email", "tech@ostrel.test" }, { "password", "password" } });
    m_account = QUuid::fromString(QString::fromStdString(account["id"].get<std::string>()));
    const Json tokens = Http("POST", QStringLiteral("/api/app/v1/auth/login"),
        Json { { "email", "tech@ostrel.test" }, { "password", "password" }, { "deviceName", "TEST-PC" }, { "rememberMe", false } });
    // An answer without an access token yields an empty string here, which the next assertion
    // reports.
    m_token = QString::fromStdString(tokens.value("accessToken", std::string()));
    ASSERT_FALSE(m_token.isEmpty());
}

void HubFixture::TearDown()
{
    m_server.reset();
}

QUrl HubFixture::ServerUrl(const QString& path) const
{
    // The path has to begin with a slash. It is inserted last, so percent escapes in it are not
    // mistaken for place markers.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->Port()).arg(path));
}

// Methods other than GET send the body even when it is the default empty object. A status other
// than 200 marks the test as failed but does not stop it, and unparsable text gives a discarded
// JSON value instead of an exception.
Json HubFixture::Http(const QByteArray& method, const QString& path, const Json& body, const QString& token)
{
    Ostrel::Client::Http::PrimaryHandler handler;
    Ostrel::Client::Http::HttpRequest request;
    request.Method = method;
    request.Url = ServerUrl(path);
    if (method != "GET") {
        request.Body = QByteArray::fromStdString(body.dump());
        request.ContentType = "application/json";
    }
    if (!token.isEmpty())
        request.Headers.append({ "Authorization", "Bearer " + token.toUtf8() });
    const auto response = OstrelTest::Run(handler.SendAsync(std::move(request), {}));
    EXPECT_EQ(response.StatusCode, 200) << path.toStdString() << " " << response.Body.toStdString();
    return Json::parse(response.Body.toStdString(), nullptr, false);
}

std::vector<Json> HubFixture::HubRequests()
{
    std::vector<Json> hub;
    // The object check comes first because value() throws on other JSON types.
    for (const Json& entry : Http("GET", QStringLiteral("/_test/received")))
        if (entry.is_object() && entry.value("path", std::string()).starts_with("/hubs/"))
            hub.push_back(entry);
    return hub;
}

int HubFixture::OpenConnections()
{
    const Json connections = m_server->Hub().Connections();
    return connections.is_array() ? static_cast<int>(connections.size()) : -1;
}

// The delay is recorded before the wait, so a test can see it while the wait still blocks. The
// comparison is strict: a delay equal to BlockAbove returns at once.
QCoro::Task<void> FakeDelays::Wait(std::chrono::milliseconds delay, Ostrel::CancellationToken token)
{
    Requested.push_back(delay);
    if (delay > BlockAbove)
        co_await Ostrel::DelayAsync(std::chrono::hours(1), token);
    else
        co_await Ostrel::DelayAsync(std::chrono::milliseconds(0), token);
}

} // namespace HubTests
