/*
 * Checks AuthClient, which reports refusals, unusable answers and missing responses as values and
 * throws only for bad arguments and for the caller's cancellation. The fixture's Answer method
 * sets the reply that the scripted handler gives to each request until it is set again; a test
 * then runs a call and compares the result or the recorded request. An answer with a success
 * status but unusable content shows up as status 502, and a missing response as a result without a
 * status. Two further groups do without the fixture: one tests the static rules directly, the
 * other sends a request through a loopback server.
 */
#include "client/Auth/AuthClient.h"
#include "client/Http/PrimaryHandler.h"
#include "common/Errors.h"
#include "contracts/Json/JsonRead.h"

#include "AuthFakes.h"
#include "LoopbackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace Ostrel::App::Core::Auth;
using namespace Ostrel::Contracts::App;
using Ostrel::Client::Http::HttpRequest;
using OstrelTest::Answer;
using OstrelTest::ManualClock;
using OstrelTest::ScriptedHandler;
using std::chrono::seconds;

namespace {

class AuthClientTest : public ::testing::Test {
protected:
    // This method hides the type of the same name inside the fixture, so a declaration has to
    // spell out OstrelTest::Answer. Answer::Json and the like still work in the tests, because a
    // name before :: is looked up among types and namespaces and passes over functions.
    void Answer(OstrelTest::Answer answer)
    {
        // The reply is captured by value and returned for every request, so one call of Answer
        // serves several client calls in a row.
        handler->SetScript([answer](const HttpRequest&) { return answer; });
    }

    std::shared_ptr<ScriptedHandler> handler = std::make_shared<ScriptedHandler>();
    ManualClock clock;
    // Must stay below handler and clock, which it uses while it is being built.
    AuthClient client { OstrelTest::MakeTestClient(handler), &clock };
};

const QString LinkToken = QStringLiteral("eml1_abcdef");
// Has the same form as LinkToken apart from its prefix. The prefix alone makes one a setup token
// and the other a link token, and the tests swap them to prove it.
const QString SetupToken = QStringLiteral("tfs1_abcdef");

} // namespace

// LoginAsync stands for the calls that return tokens. Each row gives an answer and the AuthResult
// expected for it; no row may throw, not even the one without a response.
TEST_F(AuthClientTest, TokenCallsTurnEveryAnswerIntoAResult)
{
    struct Case {
        const char* name;
        OstrelTest::Answer answer;
        // The status of the result, which is not always the one sent: a 200 or 204 whose body
        // cannot be used becomes 502. Empty means that no response came.
        std::optional<int> status;
        std::optional<QString> code;
        std::optional<seconds> retryAfter;
        bool tokens;
    };
    const QByteArray valid = OstrelTest::TokenBody("access-1", "refresh-1");
    // The code is taken from problem details only: the same bytes sent as text/plain leave it
    // empty. 426 gets no special treatment here, unlike in ApiClient. In the row with the renamed
    // member the closing quote is part of the search text, so accessToken" is replaced and
    // accessTokenExpiresIn" is left alone.
    const Case cases[] = {
        { "valid token answer", Answer::Json(200, valid), 200, std::nullopt, std::nullopt, true },
        { "names in another case", Answer::Json(200, QByteArray(valid).replace("accessToken\"", "AccessToken\"")), 200,
          std::nullopt, std::nullopt, true },
        { "lifetime 0", Answer::Json(200, OstrelTest::TokenBody("a", "r", 0)), 502, std::nullopt, std::nullopt, false },
        { "no user", Answer::Json(200, R"({"accessToken":"a","accessTokenExpiresIn":900,"refreshToken":"r","user":null})"),
          502, std::nullopt, std::nullopt, false },
        { "non-ASCII refresh token", Answer::Json(200, OstrelTest::TokenBody("a", QStringLiteral("r\u00e9"))), 502,
          std::nullopt, std::nullopt, false },
        { "refresh token with a space", Answer::Json(200, OstrelTest::TokenBody("a", "r r")), 502, std::nullopt,
          std::nullopt, false },
        { "body not JSON", Answer::Json(200, "<html>"), 502, std::nullopt, std::nullopt, false },
        { "empty body", Answer::Json(204, ""), 502, std::nullopt, std::nullopt, false },
        { "refusal with problem details", Answer::Problem(401, R"({"code":"invalid_credentials"})"), 401,
          QStringLiteral("invalid_credentials"), std::nullopt, false },
        { "refusal as plain text", Answer::Typed(401, R"({"code":"invalid_credentials"})", "text/plain"), 401,
          std::nullopt, std::nullopt, false },
        { "rate limited", Answer::Json(429, {}).With("Retry-After", "120"), 429, std::nullopt, seconds(120),
          false },
        { "outdated is an ordinary failure", Answer::Problem(426, R"({"code":"client_outdated"})"), 426,
          QStringLiteral("client_outdated"), std::nullopt, false },
        { "no response", Answer::None(), std::nullopt, std::nullopt, std::nullopt, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer(c.answer);
        AuthResult result = OstrelTest::Run(client.LoginAsync(LoginRequest{ "tech@example.test", "pw" }));
        EXPECT_EQ(result.StatusCode(), c.status);
        EXPECT_EQ(result.ErrorCode(), c.code);
        EXPECT_EQ(result.RetryAfter(), c.retryAfter);
        EXPECT_EQ(result.Tokens().has_value(), c.tokens);
        // Both rows that yield tokens are built from valid, so the same two values hold for them.
        if (c.tokens) {
            EXPECT_EQ(result.Tokens()->AccessToken, "access-1");
            EXPECT_EQ(result.Tokens()->User->Email, "tech@example.test");
        }
    }
}

TEST_F(AuthClientTest, EachCallPostsItsBodyToItsPath)
{
    // One token answer serves all the calls, though several expect another shape. That does no
    // harm here: an answer that cannot be read comes back as a failed result, not as an exception,
    // and this test looks at the request.
    Answer(Answer::Json(200, OstrelTest::TokenBody("a", "r")));
    struct Case {
        std::function<QCoro::Task<void>()> call;
        QString path;
        // Left empty, the body is not compared; the directory and security key rows check just the
        // path, verb and content type.
        QByteArray body;
    };
    // Drops the result so that calls of different types fit into one table. The task is taken by
    // value and so lives in the coroutine frame until it is done.
    auto ignore = [](auto task) -> QCoro::Task<void> { co_await std::move(task); };
    const Case cases[] = {
        { [&] { return ignore(client.GetSignInMethodAsync("tech")); }, "/api/app/v1/auth/sign-in-method", R"({"login":"tech"})" },
        { [&] { return ignore(client.RefreshAsync("r-1")); }, "/api/app/v1/auth/refresh", R"({"refreshToken":"r-1"})" },
        { [&] { return ignore(client.PollEmailLinkAsync(LinkToken)); }, "/api/app/v1/auth/email-link/poll",
          R"({"token":"eml1_abcdef"})" },
        { [&] { return ignore(client.SubmitEmailCodeAsync(LinkToken, "123456")); }, "/api/app/v1/auth/email-link/code",
          R"({"token":"eml1_abcdef","code":"123456"})" },
        { [&] { return ignore(client.CancelEmailLinkAsync(LinkToken)); }, "/api/app/v1/auth/email-link/cancel",
          R"({"token":"eml1_abcdef"})" },
        { [&] { return ignore(client.LogoutAsync("r-1")); }, "/api/app/v1/auth/logout", R"({"refreshToken":"r-1"})" },
        { [&] { return ignore(client.StartTwoFactorSetupAsync(SetupToken)); }, "/api/app/v1/auth/two-factor/setup",
          R"({"setupToken":"tfs1_abcdef"})" },
        { [&] { return ignore(client.ConfirmTwoFactorSetupAsync({ SetupToken, "123456", "PC", true })); },
          "/api/app/v1/auth/two-factor/setup/confirm",
          R"({"setupToken":"tfs1_abcdef","code":"123456","deviceName":"PC","rememberMe":true})" },
        { [&] { return ignore(client.DirectoryLoginAsync({ "ch-1" })); }, "/api/app/v1/auth/directory/login", {} },
        { [&] { return ignore(client.SecurityKeyLoginAsync({})); }, "/api/app/v1/auth/security-key/login", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto before = handler->Requests().size();
        OstrelTest::Run(c.call());
        // Requires exactly one request per call and makes sure that back() refers to the request
        // of this row.
        ASSERT_EQ(handler->Requests().size(), before + 1);
        const HttpRequest& sent = handler->Requests().back();
        EXPECT_EQ(sent.Method, "POST");
        EXPECT_EQ(sent.Url.toString(), OstrelTest::TestBase + c.path);
        // Only the start is compared, which leaves room for a charset parameter.
        EXPECT_TRUE(sent.ContentType.startsWith("application/json"));
        if (!c.body.isEmpty()) {
            EXPECT_EQ(sent.Body, c.body);
        }
    }

    OstrelTest::Run(client.GetSecurityKeyChallengeAsync());
    const HttpRequest& options = handler->Requests().back();
    EXPECT_EQ(options.Url.path(), "/api/app/v1/auth/security-key/options");
    // Accepts a missing body as well as an empty one. What matters is that no bytes and no content
    // type go out.
    EXPECT_EQ(options.Body.value_or(QByteArray()).size(), 0);
    EXPECT_TRUE(options.ContentType.isEmpty());
}

// The members of a two-factor demand are judged one by one: a bad one is dropped and the others
// stay. In the row without the prefix, for instance, the token is lost while the method and the
// 600 seconds are kept.
TEST_F(AuthClientTest, TwoFactorChallengesKeepWhatReadsWell)
{
    // 5 characters of prefix and 507 more make 512, the longest token accepted. The row for 513
    // adds a single x to it.
    const QString longToken = QStringLiteral("eml1_") + QString(507, u'x');
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<QString> method;
        QList<QString> methods;
        std::optional<QString> linkToken;
        std::optional<seconds> lifetime;
        bool securityKey;
    };
    const QByteArray key = R"("securityKey":{"ceremonyId":"c1","optionsJson":"{}","origin":"https://auth.test"})";
    // Unknown methods and repeats fall out of the list, so authenticator, sms, email, email leaves
    // authenticator, email. Without a list the single method becomes a list of one, but a list
    // that is present wins even when empty. A lifetime has to be a positive JSON number within 32
    // bits: 0, -5, "600" and 4294967296 (2 to the power of 32) are dropped. Member names must
    // match exactly here, while token answers accept another case.
    const Case cases[] = {
        { "everything",
          R"({"code":"two_factor_required","twoFactorMethod":"email","twoFactorMethods":["authenticator","sms","email","email"],)"
          R"("emailLinkExpiresIn":600,"emailLinkToken":"eml1_abcdef",)" + key + "}",
          QStringLiteral("email"), { "authenticator", "email" }, LinkToken, seconds(600), true },
        { "token without the prefix",
          R"({"code":"two_factor_required","twoFactorMethod":"email","emailLinkToken":"abcde_fgh","emailLinkExpiresIn":600})",
          QStringLiteral("email"), { "email" }, std::nullopt, seconds(600), false },
        { "token with a space",
          R"({"code":"two_factor_required","twoFactorMethod":"email","emailLinkToken":"eml1_ab cd"})", QStringLiteral("email"),
          { "email" }, std::nullopt, std::nullopt, false },
        { "token of 513 characters",
          R"({"code":"two_factor_required","emailLinkToken":")" + longToken.toUtf8() + "x\"}", std::nullopt, {},
          std::nullopt, std::nullopt, false },
        { "token of 512 characters", R"({"code":"two_factor_required","emailLinkToken":")" + longToken.toUtf8() + "\"}",
          std::nullopt, {}, longToken, std::nullopt, false },
        { "lifetime 0", R"({"code":"two_factor_required","emailLinkExpiresIn":0})", std::nullopt, {}, std::nullopt,
          std::nullopt, false },
        { "lifetime negative", R"({"code":"two_factor_required","emailLinkExpiresIn":-5})", std::nullopt, {}, std::nullopt,
          std::nullopt, false },
        { "lifetime in quotes", R"({"code":"two_factor_required","emailLinkExpiresIn":"600"})", std::nullopt, {},
          std::nullopt, std::nullopt, false },
        { "lifetime beyond 32 bits", R"({"code":"two_factor_required","emailLinkExpiresIn":4294967296})", std::nullopt, {},
          std::nullopt, std::nullopt, false },
        { "security key of the wrong type",
          R"({"code":"two_factor_required","twoFactorMethod":"security-key","securityKey":{"ceremonyId":5,"optionsJson":"{}","origin":"o"}})",
          QStringLiteral("security-key"), { "security-key" }, std::nullopt, std::nullopt, false },
        { "incomplete security key",
          R"({"code":"two_factor_required","securityKey":{"ceremonyId":"","optionsJson":"{}","origin":"o"}})",
          std::nullopt, {}, std::nullopt, std::nullopt, false },
        { "code only", R"({"code":"two_factor_required"})", std::nullopt, {}, std::nullopt, std::nullopt, false },
        { "empty method list wins over the method",
          R"({"code":"two_factor_required","twoFactorMethods":[],"twoFactorMethod":"authenticator"})",
          QStringLiteral("authenticator"), {}, std::nullopt, std::nullopt, false },
        { "names are matched exactly", R"({"code":"two_factor_required","TwoFactorMethod":"email"})", std::nullopt, {},
          std::nullopt, std::nullopt, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer(Answer::Problem(403, c.body));
        AuthResult result = OstrelTest::Run(client.LoginAsync({ "tech@example.test", "pw" }));
        EXPECT_EQ(result.StatusCode(), 403);
        // Status and code hold in each row, however much of the rest was dropped, so a caller can
        // still tell that a second step is wanted.
        EXPECT_EQ(result.ErrorCode(), QStringLiteral("two_factor_required"));
        EXPECT_EQ(result.TwoFactorMethod(), c.method);
        EXPECT_EQ(result.AvailableTwoFactorMethods(), c.methods);
        EXPECT_EQ(result.EmailLinkToken(), c.linkToken);
        EXPECT_EQ(result.EmailLinkExpiresIn(), c.lifetime);
        EXPECT_EQ(result.SecurityKey().has_value(), c.securityKey);
    }
}

// A setup token needs the tfs1_ prefix and must be a string; a link token in its place is dropped.
// The demand itself still comes through by its code.
TEST_F(AuthClientTest, SetupDemandsCarryTheirTokenOnlyWhenWellFormed)
{
    const std::pair<QByteArray, std::optional<QString>> cases[] = {
        { R"({"code":"two_factor_setup_required","twoFactorSetupToken":"tfs1_abcdef"})", SetupToken },
        { R"({"code":"two_factor_setup_required","twoFactorSetupToken":"eml1_abcdef"})", std::nullopt },
        { R"({"code":"two_factor_setup_required","twoFactorSetupToken":7})", std::nullopt },
        { R"({"code":"two_factor_setup_required"})", std::nullopt },
    };
    for (const auto& [body, token] : cases) {
        SCOPED_TRACE(body.toStdString());
        Answer(Answer::Problem(403, body));
        // Uses RefreshAsync where the challenge test uses LoginAsync: a setup demand is read from
        // the answer to a refresh as well.
        AuthResult result = OstrelTest::Run(client.RefreshAsync("r-1"));
        EXPECT_EQ(result.StatusCode(), 403);
        EXPECT_EQ(result.ErrorCode(), QStringLiteral("two_factor_setup_required"));
        EXPECT_EQ(result.TwoFactorSetupToken(), token);
    }
}

// The result holds either a method or a failure. A 404 is not a failure but means password
// sign-in, and a method the client does not know becomes 502.
TEST_F(AuthClientTest, SignInMethodQuery)
{
    const QByteArray nonce32 = QByteArray(32, 'n').toBase64();
    // 31 and 32 bytes both come to 44 characters in base64, so the text length cannot tell them
    // apart; the short nonce is found out only by its decoded size.
    const QByteArray nonce31 = QByteArray(31, 'n').toBase64();
    // Builds two answers that differ in nothing but the nonce, which leaves the nonce as the only
    // reason for the second to be refused.
    auto directory = [](const QByteArray& nonce) {
        return R"({"method":"directory","challengeId":"ch-1","nonce":")" + nonce
            + R"(","issuedAt":"2026-03-01T12:00:00+00:00","connectors":[]})";
    };
    struct Case {
        const char* name;
        OstrelTest::Answer answer;
        std::optional<QString> method;
        // Empty in two cases: when a method is expected, and when no response came, because that
        // failure has no status either.
        std::optional<int> failureStatus;
    };
    const Case cases[] = {
        { "404 means password", Answer::Typed(404, "not json", "text/plain"), QStringLiteral("password"), std::nullopt },
        { "password", Answer::Json(200, R"({"method":"password"})"), QStringLiteral("password"), std::nullopt },
        { "usable directory", Answer::Json(200, directory(nonce32)), QStringLiteral("directory"), std::nullopt },
        { "directory with a short nonce", Answer::Json(200, directory(nonce31)), std::nullopt, 502 },
        { "unknown method", Answer::Json(200, R"({"method":"magic"})"), std::nullopt, 502 },
        { "unreadable", Answer::Json(200, "[]"), std::nullopt, 502 },
        { "refused", Answer::Problem(429, R"({"code":"rate_limited"})"), std::nullopt, 429 },
        { "no response", Answer::None(), std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer(c.answer);
        SignInMethodResult result = OstrelTest::Run(client.GetSignInMethodAsync("tech"));
        // Comparing the two flags for inequality demands that exactly one of them is set. As an
        // ASSERT it also guards the dereferences below.
        ASSERT_NE(result.Method.has_value(), result.Failure.has_value());
        if (c.method)
            EXPECT_EQ(result.Method->Method, *c.method);
        else
            EXPECT_EQ(result.Failure->StatusCode(), c.failureStatus);
    }
    // The table compares the failure's status alone, so the server's code is checked here once.
    Answer(Answer::Problem(429, R"({"code":"rate_limited"})"));
    EXPECT_EQ(OstrelTest::Run(client.GetSignInMethodAsync("tech")).Failure->ErrorCode(), QStringLiteral("rate_limited"));
}

// Goes through three calls whose success answers must be complete to count. Missing parts turn a
// 200 into a 502 failure, while real refusals keep the server's own code.
TEST_F(AuthClientTest, ChallengeSetupAndConfirmCheckWhatTheyRead)
{
    Answer(Answer::Json(200, R"({"ceremonyId":"c1","optionsJson":"{}","origin":"https://auth.test"})"));
    EXPECT_EQ(OstrelTest::Run(client.GetSecurityKeyChallengeAsync()).Challenge->CeremonyId, "c1");
    // An empty optionsJson makes the challenge unusable although the JSON itself is well formed.
    Answer(Answer::Json(200, R"({"ceremonyId":"c1","optionsJson":"","origin":"https://auth.test"})"));
    EXPECT_EQ(OstrelTest::Run(client.GetSecurityKeyChallengeAsync()).Failure->StatusCode(), 502);
    Answer(Answer::None());
    EXPECT_EQ(OstrelTest::Run(client.GetSecurityKeyChallengeAsync()).Failure, AuthResult::NoResponse());

    Answer(Answer::Json(200, R"({"sharedKey":"K","authenticatorUri":"otpauth://x","qrCodePng":"AA=="})"));
    EXPECT_EQ(OstrelTest::Run(client.StartTwoFactorSetupAsync(SetupToken)).Key->SharedKey, "K");
    // Readable JSON again, but with an empty sharedKey and no QR image; it ends as 502 like an
    // unreadable answer.
    Answer(Answer::Json(200, R"({"sharedKey":"","authenticatorUri":"otpauth://x"})"));
    EXPECT_EQ(OstrelTest::Run(client.StartTwoFactorSetupAsync(SetupToken)).Failure->StatusCode(), 502);
    Answer(Answer::Problem(400, R"({"code":"invalid_setup_token"})"));
    EXPECT_EQ(OstrelTest::Run(client.StartTwoFactorSetupAsync(SetupToken)).Failure->ErrorCode(),
              QStringLiteral("invalid_setup_token"));

    const TwoFactorSetupConfirmRequest confirm{ SetupToken, "123456", "PC", false };
    // Here the tokens sit one level down, under tokens, with the recovery codes next to them. The
    // call returns both as a pair.
    Answer(Answer::Json(200, "{\"tokens\":" + OstrelTest::TokenBody("a", "r") + R"(,"recoveryCodes":["c-1","c-2"]})"));
    auto [signedIn, codes] = OstrelTest::Run(client.ConfirmTwoFactorSetupAsync(confirm));
    EXPECT_TRUE(signedIn.Tokens());
    EXPECT_EQ(codes, (QList<QString>{ "c-1", "c-2" }));
    // Without recovery codes the sign-in still succeeds and the list is just empty.
    Answer(Answer::Json(200, "{\"tokens\":" + OstrelTest::TokenBody("a", "r") + "}"));
    EXPECT_TRUE(OstrelTest::Run(client.ConfirmTwoFactorSetupAsync(confirm)).second.isEmpty());
    // A lifetime of 0 makes the tokens unusable. The codes are then withheld too, although they
    // read well, so a failed result never comes with recovery codes in this case.
    Answer(Answer::Json(200, "{\"tokens\":" + OstrelTest::TokenBody("a", "r", 0) + R"(,"recoveryCodes":["c-1"]})"));
    auto [bad, none] = OstrelTest::Run(client.ConfirmTwoFactorSetupAsync(confirm));
    EXPECT_EQ(bad.StatusCode(), 502);
    EXPECT_TRUE(none.isEmpty());
    // The confirmation reads no second-step body.
    Answer(Answer::Problem(403, R"({"code":"two_factor_required","twoFactorMethod":"email"})"));
    auto refused = OstrelTest::Run(client.ConfirmTwoFactorSetupAsync(confirm)).first;
    // From a similar 403 body LoginAsync would pick up the method email; the result expected here
    // is built from the status and the code alone.
    EXPECT_EQ(refused, AuthResult::Failure(403, QStringLiteral("two_factor_required")));
}

// These two calls reduce the outcome to a bool that depends on the status: success is true
// whatever the body says, while a refusal or a missing response is false and not an exception.
TEST_F(AuthClientTest, WithdrawalAndSignOutAnswerYesOrNo)
{
    const std::pair<OstrelTest::Answer, bool> cases[] = {
        { Answer::Json(204, ""), true },
        { Answer::Json(200, "not read"), true },
        { Answer::Problem(401, R"({"code":"invalid_grant"})"), false },
        { Answer::None(), false },
    };
    for (const auto& [answer, expected] : cases) {
        Answer(answer);
        // Both calls get the same reply, since the script set above keeps answering until the next
        // row replaces it.
        EXPECT_EQ(OstrelTest::Run(client.LogoutAsync("r-1")), expected);
        EXPECT_EQ(OstrelTest::Run(client.CancelEmailLinkAsync(LinkToken)), expected);
    }
}

// Both endings leave the request without an answer, but they differ for the caller: its own
// cancellation is thrown as OperationCanceled, while a timeout is returned as a result like any
// other missing response.
TEST_F(AuthClientTest, TheCallersCancellationIsNotANoResponse)
{
    Answer(Answer::Json(200, OstrelTest::TokenBody("a", "r")).Holding());
    CancellationTokenSource caller;
    auto call = client.RefreshAsync("r-1", caller.Token());
    // Waits until the handler holds the request, so that the cancellation hits a call in flight
    // and not one that has yet to send.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return handler->HeldCount() == 1; }));
    caller.Cancel();
    EXPECT_THROW(OstrelTest::Run(std::move(call)), OperationCanceled);

    // The client's own timeout is one.
    auto hurried = std::make_shared<ScriptedHandler>([](const HttpRequest&) {
        return Answer::Json(200, {}).Holding();
    });
    AuthClient quick(OstrelTest::MakeTestClient(hurried, std::chrono::milliseconds(20)), &clock);
    EXPECT_EQ(OstrelTest::Run(quick.RefreshAsync("r-1")), AuthResult::NoResponse());
    // The bool calls have no result to carry a missing response, so the timeout becomes false.
    EXPECT_FALSE(OstrelTest::Run(quick.LogoutAsync("r-1")));
}

TEST_F(AuthClientTest, ArgumentsAreChecked)
{
    // Gives the name of the parameter that an ArgumentError complains about, or a null string if
    // the task ends without one. Other exceptions pass through and fail the test.
    auto parameterOf = [](auto task) -> QString {
        try {
            OstrelTest::Run(std::move(task));
        } catch (const ArgumentError& error) {
            return error.Parameter();
        }
        return {};
    };
    // The task is made before parameterOf is entered, outside its try block. Catching the error in
    // there thus shows that these two calls deliver it through the task and not while being
    // called.
    EXPECT_EQ(parameterOf(client.GetSignInMethodAsync("")), "login");
    EXPECT_EQ(parameterOf(client.StartTwoFactorSetupAsync(QString())), "setupToken");
    // No Run here: these calls throw right away, before there is a task to await. Turning them
    // into coroutines would store the error in the task and break these expectations.
    EXPECT_THROW(client.RefreshAsync(""), ArgumentError);
    EXPECT_THROW(client.LogoutAsync(""), ArgumentError);
    EXPECT_THROW(client.PollEmailLinkAsync(""), ArgumentError);
    EXPECT_THROW(client.SubmitEmailCodeAsync(LinkToken, ""), ArgumentError);
    // Bad arguments are turned down before anything is sent.
    EXPECT_TRUE(handler->Requests().isEmpty());
}

// Fixes the limits at their edges. A token has 1 to 512 characters from ! to ~, the printable
// ASCII range without the space, so both a space and 0x7f are refused. A challenge id may have 64
// characters and its options 16384; one more of either makes the challenge incomplete, as does an
// empty origin.
TEST(AuthClientRules, TokensAndChallenges)
{
    EXPECT_TRUE(AuthClient::IsWellFormedToken("!~"));
    EXPECT_TRUE(AuthClient::IsWellFormedToken(QString(512, u'a')));
    EXPECT_FALSE(AuthClient::IsWellFormedToken(QString(513, u'a')));
    EXPECT_FALSE(AuthClient::IsWellFormedToken(""));
    EXPECT_FALSE(AuthClient::IsWellFormedToken("a b"));
    EXPECT_FALSE(AuthClient::IsWellFormedToken("a\x7f"));

    EXPECT_TRUE(AuthClient::IsComplete(SecurityKeyChallenge{ QString(64, u'c'), QString(16384, u'o'), "o" }));
    EXPECT_FALSE(AuthClient::IsComplete(SecurityKeyChallenge{ QString(65, u'c'), "{}", "o" }));
    EXPECT_FALSE(AuthClient::IsComplete(SecurityKeyChallenge{ "c", QString(16385, u'o'), "o" }));
    EXPECT_FALSE(AuthClient::IsComplete(SecurityKeyChallenge{ "c", "{}", "" }));
    // No challenge at all counts as incomplete, so callers can pass an optional without testing it
    // first.
    EXPECT_FALSE(AuthClient::IsComplete(std::nullopt));
}

// Over the real socket stack: the options request leaves with no content type.
TEST(AuthClientWire, TheBodilessPostCarriesNoContentType)
{
    // Declared before the HTTP client and therefore destroyed after it, so the server is there for
    // as long as the client can use it. It gives a complete challenge to any request.
    OstrelTest::LoopbackServer server([](const OstrelTest::ReceivedRequest&) {
        return OstrelTest::LoopbackServer::Response(200, R"({"ceremonyId":"c1","optionsJson":"{}","origin":"o"})");
    });
    // PrimaryHandler takes the place of the scripted handler. A scripted one sees the request as
    // the client built it, but not a header that the network layer adds while sending.
    auto http = std::make_shared<Client::Http::HttpClient>(std::make_shared<Client::Http::PrimaryHandler>(),
                                                           QUrl(server.BaseUrl()), Client::Http::HttpClientOptions{});
    ManualClock clock;
    AuthClient client(http, &clock);
    EXPECT_TRUE(OstrelTest::Run(client.GetSecurityKeyChallengeAsync()).Challenge);
    ASSERT_EQ(server.Requests().size(), 1);
    EXPECT_EQ(server.Requests()[0].Method, "POST");
    // The header must be missing altogether, not merely empty, as seen from the receiving end.
    EXPECT_FALSE(server.Requests()[0].Header("Content-Type"));
    EXPECT_TRUE(server.Requests()[0].Body.isEmpty());
}
