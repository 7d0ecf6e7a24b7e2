/*
 * Checks how BearerTokenHandler authorizes requests, and what it does when the server refuses a
 * token. The fixture has two scripted handlers: auth answers the sign-ins and refreshes of the
 * TokenManager, while inner receives what the bearer handler passes on. Tests queue answers for
 * inner, send through bearer, then read the requests recorded on both sides. Tokens are numbered,
 * so access-1 marks a sign-in and access-2 a refresh.
 */
#include "client/Api/BearerTokenHandler.h"
#include "client/Auth/TokenManager.h"
#include "client/ServerFailures.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "common/Errors.h"
#include "localization/CurrentLanguage.h"

#include "AuthFakes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace Ostrel::Client;
using Ostrel::App::Core::Auth::TokenManager;
using Ostrel::Client::Http::HttpRequest;
using Ostrel::Client::Http::HttpResponse;
using OstrelTest::Answer;
using OstrelTest::ManualClock;
using OstrelTest::ScriptedHandler;

namespace {

const QString RefreshPath = QStringLiteral("/api/app/v1/auth/refresh");

class BearerTokenHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Localization::CurrentLanguage::Apply(&Localization::AppLanguage::English);
        // Reads refreshAnswer when a request arrives, so a test can change it after SetUp. Any
        // path but the refresh one is answered as a successful sign-in.
        auth->SetScript([this](const HttpRequest& request) {
            if (request.Url.path() == RefreshPath)
                return refreshAnswer;
            return Answer::Json(200, OstrelTest::TokenBody("access-1", "refresh-1"));
        });
        inner->SetScript([this](const HttpRequest&) {
            // Answers are used up from the front. Once the queue is empty inner replies 200, so an
            // unexpected resend shows up in the number of requests and not as an error.
            Answer answer = answers.empty() ? Answer::Json(200, "{}") : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            return answer;
        });
    }

    void SignIn()
    {
        auto result = OstrelTest::Run(manager->LoginAsync(Contracts::App::LoginRequest{ "tech@example.test", "pw" }));
        ASSERT_TRUE(result.Tokens());
    }

    HttpResponse Send(QString url, QByteArray method = "GET", std::optional<QByteArray> body = std::nullopt,
                      CancellationToken cancellation = {})
    {
        HttpRequest request;
        request.Method = method;
        request.Url = QUrl(url);
        request.Body = body;
        if (body)
            request.ContentType = "application/json; charset=utf-8";
        // Gives each request an Authorization header of the caller's own, so the tests can show
        // that it is dropped for other servers and replaced for the configured one.
        request.Headers.append({ QByteArray("Authorization"), QByteArray("Basic stale") });
        return OstrelTest::Run(bearer.SendAsync(std::move(request), cancellation));
    }

    // Returns the value only if there is exactly one such header, otherwise the count in brackets:
    // "<0>" for none, "<2>" for two. A token added beside the stale header would therefore fail
    // the comparison.
    static QByteArray AuthorizationOf(const HttpRequest& request)
    {
        auto values = Http::FindHeaders(request.Headers, "Authorization");
        return values.size() == 1 ? values.front() : QByteArray("<" + QByteArray::number(values.size()) + ">");
    }

    // Declared before manager, which is given its address: members are destroyed in reverse order,
    // so the clock is still there when the fixture lets go of manager and bearer.
    ManualClock clock;
    std::shared_ptr<ScriptedHandler> auth = std::make_shared<ScriptedHandler>();
    std::shared_ptr<ScriptedHandler> inner = std::make_shared<ScriptedHandler>();
    Answer refreshAnswer = Answer::Json(200, OstrelTest::TokenBody("access-2", "refresh-2"));
    std::vector<Answer> answers;
    ServerEndpoint server = ServerEndpoint::Parse(OstrelTest::TestBase);
    std::shared_ptr<TokenManager> manager = std::make_shared<TokenManager>(
        std::make_shared<App::Core::Auth::AuthClient>(OstrelTest::MakeTestClient(auth), &clock),
        std::make_shared<App::Core::Storage::MemoryOnlyTokenStore>(), server, &clock);
    BearerTokenHandler bearer { inner, manager, server };
};

} // namespace

// Each URL departs from the server's address in one respect: another host, http instead of https,
// another port, a longer host name with the same beginning, or no host at all.
TEST_F(BearerTokenHandlerTest, RequestsElsewhereGoWithoutAnyAuthorization)
{
    // Signed out: asking for a token would fail the call.
    const char* const elsewhere[] = { "https://other.test/api/app/v1/me", "http://auth.test/api/app/v1/me",
                                      "https://auth.test:8443/api/app/v1/me", "https://auth.test.evil/x",
                                      "/api/app/v1/me" };
    for (const char* url : elsewhere) {
        SCOPED_TRACE(url);
        HttpResponse response = Send(QString::fromLatin1(url));
        EXPECT_EQ(response.StatusCode, 200);
        EXPECT_EQ(AuthorizationOf(inner->Requests().back()), "<0>");
    }
    EXPECT_TRUE(auth->Requests().isEmpty());
}

TEST_F(BearerTokenHandlerTest, OwnServerRequestsCarryTheCurrentTokenInPlaceOfAnyOther)
{
    SignIn();
    // Upper case in the host and the default https port written out still name the same server, so
    // the token must be attached.
    HttpResponse response = Send(QStringLiteral("https://AUTH.test:443/api/app/v1/me"));
    EXPECT_EQ(response.StatusCode, 200);
    ASSERT_EQ(inner->Requests().size(), 1);
    EXPECT_EQ(AuthorizationOf(inner->Requests().front()), "Bearer access-1");
}

// A 401 counts as a refusal of the token if either its challenge or the code in its problem body
// says invalid_token. A bare challenge, another code or a 403 goes back to the caller without a
// refresh.
TEST_F(BearerTokenHandlerTest, OnlyARefusalOfTheTokenLeadsToOneRefreshAndOneResend)
{
    struct Case {
        const char* Name;
        Answer First;
        bool Resent;
    };
    const Case cases[] = {
        { "challenge", Answer::Json(401, {}).With("WWW-Authenticate", R"(Bearer error="invalid_token")"), true },
        { "body code", Answer::Problem(401, R"({"code":"invalid_token"})"), true },
        { "plain 401", Answer::Json(401, {}).With("WWW-Authenticate", "Bearer"), false },
        { "other code", Answer::Problem(401, R"({"code":"two_factor_required"})"), false },
        { "403 with challenge", Answer::Json(403, {}).With("WWW-Authenticate", R"(Bearer error="invalid_token")"),
          false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Signing in again puts access-1 and refresh-1 back, since a case that refreshed has left
        // the manager with access-2.
        SignIn();
        // Both handlers keep their requests across cases, so the checks below work on differences
        // from these counts.
        const int refreshes = auth->CountOf(RefreshPath);
        const qsizetype sent = inner->Requests().size();
        // The second refusal is handed back as it is.
        answers = { c.First, Answer::Json(401, "again").With("WWW-Authenticate", R"(Bearer error="invalid_token")") };

        HttpResponse response = Send(QStringLiteral("https://auth.test/api/app/v1/support-requests/x/chat"), "POST",
                                     QByteArray(R"({"text":"hello"})"));

        const auto& requests = inner->Requests();
        // Must stop the test on a mismatch, because the lines below index the list from sent.
        ASSERT_EQ(requests.size() - sent, c.Resent ? 2 : 1);
        EXPECT_EQ(AuthorizationOf(requests[sent]), "Bearer access-1");
        EXPECT_EQ(auth->CountOf(RefreshPath) - refreshes, c.Resent ? 1 : 0);
        if (c.Resent) {
            EXPECT_EQ(auth->Requests().back().Body, R"({"refreshToken":"refresh-1"})");
            EXPECT_EQ(AuthorizationOf(requests.back()), "Bearer access-2");
            EXPECT_EQ(requests.back().Method, "POST");
            EXPECT_EQ(requests.back().Body, requests[sent].Body);
            EXPECT_EQ(requests.back().Body, R"({"text":"hello"})");
            // The resend was refused with invalid_token as well, yet its answer is returned: one
            // call gets at most one refresh, which keeps a persistent refusal from looping.
            EXPECT_EQ(response.Body, "again");
        } else {
            EXPECT_EQ(response.StatusCode, c.First.Status);
            EXPECT_EQ(response.Body, c.First.Body);
        }
        answers.clear();
    }
}

TEST_F(BearerTokenHandlerTest, AFailedRefreshReachesTheCallerWithoutAResend)
{
    SignIn();
    // With invalid_grant the refresh itself is refused, so there is no new token to resend with.
    // The single inner request is the one first refused.
    refreshAnswer = Answer::Problem(401, R"({"code":"invalid_grant"})");
    answers = { Answer::Json(401, {}).With("WWW-Authenticate", R"(Bearer error="invalid_token")") };
    EXPECT_THROW(Send(QStringLiteral("https://auth.test/api/app/v1/me")), SessionEndedException);
    EXPECT_EQ(inner->Requests().size(), 1);
}

TEST_F(BearerTokenHandlerTest, ACallerGivingUpDuringTheRefreshLeavesItToFinish)
{
    SignIn();
    // Holding the refresh keeps the call waiting inside it, which gives the test a point at which
    // to cancel.
    refreshAnswer = refreshAnswer.Holding();
    answers = { Answer::Json(401, {}).With("WWW-Authenticate", R"(Bearer error="invalid_token")") };
    CancellationTokenSource cancel;
    std::exception_ptr error;
    bool done = false;
    // The closure needs a name that outlives the call: a coroutine lambda reads its captures from
    // the closure object, not from its own frame.
    auto call = [&]() -> QCoro::Task<void> {
        HttpRequest request;
        request.Url = QUrl(QStringLiteral("https://auth.test/api/app/v1/me"));
        try {
            co_await bearer.SendAsync(std::move(request), cancel.Token());
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = call();
    // Cancelling before the refresh has reached auth would test an earlier stage of the call.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return auth->HeldCount() == 1; }));
    cancel.Cancel();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return done; }));
    EXPECT_THROW(std::rethrow_exception(error), OperationCanceled);
    auth->ReleaseHeld();
    OstrelTest::Run(manager->WaitForPendingRefreshAsync(std::chrono::seconds(5)));
    // The script would hold any new refresh too, so access-2 can only come from the one released
    // above. It went on although the caller's token was cancelled.
    EXPECT_EQ(OstrelTest::Run(manager->GetAccessTokenAsync()), "access-2");
    EXPECT_EQ(inner->Requests().size(), 1);
}
