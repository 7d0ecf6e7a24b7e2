/*
 * Drives the client's HTTP stack against a loopback server inside the test process and checks both
 * what the caller gets back and what went over the wire. Each test gives the server a function
 * that turns a received request into raw response bytes, or into nothing when the request is to
 * stay unanswered. A client is then built on that server's base URL, and requests run to
 * completion one after another, so the server's request list can be read by index afterwards.
 * Failures are told apart by exception type: request error, timeout, cancellation or bad argument.
 */
#include "client/Http/HttpClient.h"
#include "client/Http/PrimaryHandler.h"
#include "common/Errors.h"

#include "LoopbackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace Ostrel::Client::Http;
using OstrelTest::LoopbackServer;
using OstrelTest::ReceivedRequest;

namespace {

// Each client gets a handler of its own, so nothing a handler might hold passes from one client to
// the next. The server must already exist, because its base URL carries the port.
HttpClient MakeClient(const LoopbackServer& server, HttpClientOptions options = {})
{
    return HttpClient(std::make_shared<PrimaryHandler>(), QUrl(server.BaseUrl()), std::move(options));
}

// Runs the request to its end before returning. An exception from the task comes out of this call,
// which is what lets the tests wrap it in EXPECT_THROW.
HttpResponse Get(HttpClient& client, const QString& path, CancellationToken token = {})
{
    return OstrelTest::Run(client.SendAsync("GET", path, token));
}

} // namespace

TEST(HttpStack, DefaultHeadersGoFirstInTheirOrderAndBodiesCarryTheirType)
{
    LoopbackServer server([](const ReceivedRequest&) { return LoopbackServer::Response(200, "{}"); });
    HttpClientOptions options;
    options.DefaultHeaders = { { "X-Ostrel-Version", "1.2.3" }, { "Accept-Language", "fr" }, { "User-Agent", "Ostrel.App/1.2.3 (Linux)" } };
    HttpClient client = MakeClient(server, options);

    EXPECT_EQ(Get(client, "/api/app/v1/me").StatusCode, 200);
    OstrelTest::Run(client.SendAsync("POST", "/api/app/v1/x", {}, QByteArray(R"({"a":1})")));
    // No body argument at all, unlike the POST before it; the last assertion of this test depends
    // on that difference.
    OstrelTest::Run(client.SendAsync("POST", "/api/app/v1/empty", {}));

    ASSERT_EQ(server.Requests().size(), 3);
    const auto& get = server.Requests()[0];
    EXPECT_EQ(get.Target, "/api/app/v1/me");
    // Only the three configured headers are collected, in the order they arrived. Other headers on
    // the request are skipped, so the comparison does not depend on them.
    QList<QByteArray> ours;
    for (const auto& [name, value] : get.Headers) {
        if (name == "X-Ostrel-Version" || name == "Accept-Language" || name == "User-Agent")
            ours.append(name + ": " + value);
    }
    EXPECT_EQ(ours, (QList<QByteArray> { "X-Ostrel-Version: 1.2.3", "Accept-Language: fr", "User-Agent: Ostrel.App/1.2.3 (Linux)" }));
    EXPECT_EQ(server.Requests()[1].Body, R"({"a":1})");
    EXPECT_EQ(server.Requests()[1].Header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    EXPECT_FALSE(server.Requests()[2].Header("Content-Type")) << "a bodiless POST carries no content type";
}

TEST(HttpStack, RedirectsReachTheCallerAndCookiesAreNeverKept)
{
    LoopbackServer server([](const ReceivedRequest& r) -> std::optional<QByteArray> {
        if (r.Target == "/moved")
            return LoopbackServer::Response(302, {}, { "Location: /elsewhere", "Set-Cookie: session=abc; Path=/" });
        return LoopbackServer::Response(200, "{}", { "Set-Cookie: other=1; Path=/" });
    });
    // One client makes both requests: a cookie stored from the first answer, whose Path=/ also
    // covers /next, would show up in the second.
    HttpClient client = MakeClient(server);
    HttpResponse moved = Get(client, "/moved");
    EXPECT_EQ(moved.StatusCode, 302);
    EXPECT_EQ(moved.Header("Location"), QByteArray("/elsewhere"));
    Get(client, "/next");
    // A followed redirect would have added a request for /elsewhere between the two and made the
    // count 3.
    ASSERT_EQ(server.Requests().size(), 2) << "the redirect was not followed";
    EXPECT_EQ(server.Requests()[1].Target, "/next");
    EXPECT_FALSE(server.Requests()[1].Header("Cookie"));
}

TEST(HttpStack, ResponseBodyLimit)
{
    // The limit is inclusive: a body of 1,048,576 bytes is delivered whole, and one of 1,048,577
    // is refused.
    const qint64 limit = 1024 * 1024;
    LoopbackServer server([&](const ReceivedRequest& r) {
        return LoopbackServer::Response(200, QByteArray(r.Target == "/big" ? limit + 1 : limit, 'x'));
    });
    HttpClient client = MakeClient(server);
    EXPECT_EQ(Get(client, "/exact").Body.size(), limit);
    EXPECT_THROW(Get(client, "/big"), HttpRequestError);
}

TEST(HttpStack, TimeoutAndCallerCancellationDiffer)
{
    LoopbackServer server([](const ReceivedRequest&) { return std::nullopt; }); // never answers
    HttpClientOptions options;
    options.Timeout = std::chrono::milliseconds(200);
    HttpClient client = MakeClient(server, options);
    EXPECT_THROW(Get(client, "/slow"), HttpTimeoutError);

    // The default timeout stays in place here and has to be longer than the 100 ms below, so that
    // the caller's token ends the request first. The same silent server then gives a different
    // exception type.
    HttpClientOptions patient;
    HttpClient other = MakeClient(server, patient);
    CancellationTokenSource source;
    source.CancelAfter(std::chrono::milliseconds(100));
    EXPECT_THROW(Get(other, "/slow", source.Token()), OperationCanceled);
}

TEST(HttpStack, NoResponseIsARequestError)
{
    // The port comes from a server that is destroyed at the end of the inner block. The number is
    // therefore a valid one, but that server no longer listens on it when the client connects.
    quint16 closedPort;
    {
        LoopbackServer gone([](const ReceivedRequest&) { return std::nullopt; });
        closedPort = gone.Port();
    }
    HttpClient client(std::make_shared<PrimaryHandler>(), QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)), {});
    EXPECT_THROW(Get(client, "/"), HttpRequestError);
}

TEST(HttpStack, OnlyTheServerAndOnlyHttpsBeyondLoopback)
{
    LoopbackServer server([](const ReceivedRequest&) { return LoopbackServer::Response(200); });
    HttpClient client = MakeClient(server);
    EXPECT_THROW(client.Resolve("https://elsewhere.example/api"), ArgumentError);
    EXPECT_THROW(client.Resolve("api/relative"), ArgumentError);
    // This starts with a slash like a path, yet by URL rules two slashes introduce a host, so it
    // would lead to another server.
    EXPECT_THROW(client.Resolve("//elsewhere.example/api"), ArgumentError);
    // The base URL ends in a slash, so the text appended to it has none. An absolute URL is
    // accepted when it points at the client's own server, and path() leaves out the query.
    EXPECT_EQ(client.Resolve(server.BaseUrl() + "api/x?y=1").path(), "/api/x");

    HttpClient plain(std::make_shared<PrimaryHandler>(), QUrl("http://example.com/"), {});
    EXPECT_THROW(Get(plain, "/"), HttpRequestError) << "plain http is refused before anything is sent";
    EXPECT_TRUE(PrimaryHandler::IsLoopbackHost("localhost"));
    EXPECT_TRUE(PrimaryHandler::IsLoopbackHost("::1"));
    EXPECT_TRUE(PrimaryHandler::IsLoopbackHost("127.0.0.5"));
    EXPECT_FALSE(PrimaryHandler::IsLoopbackHost("example.com"));
}

TEST(HttpStack, AnAnswerOverTheLimitIsRefusedWhileItsConnectionStaysOpen)
{
    // Two MiB with no length and no end: only counting the bytes as they
    // arrive refuses it before the overall timeout.
    LoopbackServer server([](const ReceivedRequest& r) -> std::optional<QByteArray> {
        // Declares 3,000,000 bytes but sends one, so the declared length alone has to cause the
        // refusal; counting received bytes would stop at 1.
        if (r.Target == "/declared")
            return QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3000000\r\nContent-Type: text/plain\r\n\r\nx");
        return QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n") + QByteArray(2 * 1024 * 1024, 'x');
    });
    HttpClientOptions options;
    // The timeout is twice the 10 seconds allowed below, so a request that ended only by timing
    // out would fail the elapsed-time check.
    options.Timeout = std::chrono::seconds(20);
    for (const char* path : { "/open", "/declared" }) {
        SCOPED_TRACE(path);
        HttpClient client = MakeClient(server, options);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_THROW(Get(client, path), HttpRequestError);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }

    // The limit belongs to the handler itself, whoever sends through it.
    PrimaryHandler bare;
    HttpRequest request;
    request.Method = "GET";
    // Without a client there is no base URL to resolve against, so the request needs the absolute
    // one.
    request.Url = QUrl(server.BaseUrl() + "open");
    EXPECT_THROW(OstrelTest::Run(bare.SendAsync(std::move(request), {})), HttpRequestError);
}
