/*
 * Checks how HTTP answers, and the lack of one, turn into the client's exceptions, and how an
 * invalid token is recognised. Map passes a hand-built Response through EnsureSuccess and keeps
 * what was thrown; As turns that into a concrete type whose fields can be read. The clock is
 * frozen, because Retry-After may be a date, and FailureTest fixes culture and language, because
 * messages are worded in the current language.
 */
#include "client/ApiResponses.h"
#include "client/Http/HttpHandler.h"
#include "client/ServerFailures.h"
#include "common/Errors.h"
#include "localization/CurrentLanguage.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace Ostrel::Client;
using Http::HttpResponse;

namespace {

// Noon UTC is the moment from which Retry-After dates are measured: 12:01:30 on that day is a wait
// of 90 seconds.
class FixedTime : public TimeSource {
public:
    QDateTime UtcNow() const override { return QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc()); }
};

// Builds an answer that by default declares itself a JSON problem document. An empty type leaves
// the Content-Type header out instead of sending it empty.
HttpResponse Response(int status, QByteArray body = {}, QByteArray type = "application/problem+json",
                      Http::HeaderList headers = {})
{
    HttpResponse r;
    r.StatusCode = status;
    r.Body = std::move(body);
    if (!type.isEmpty())
        r.Headers.append({ "Content-Type", type });
    r.Headers.append(headers);
    return r;
}

// Runs the mapping and returns the exception it throws.
std::exception_ptr Map(const HttpResponse& response, int* notified = nullptr)
{
    try {
        ApiResponses::EnsureSuccess(response, [&] { if (notified) ++*notified; }, FixedTime());
    } catch (...) {
        return std::current_exception();
    }
    // Null means that nothing was thrown, that is, the answer counted as a success.
    return nullptr;
}

// Returns a copy of the exception as E. A class derived from E matches too, but only its E part is
// copied. The pointer must not be null, as rethrow_exception requires one that holds an exception.
template <typename E>
E As(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return e;
    } catch (...) {
    }
    // Reached when the exception is of another kind; throwing here makes the test fail instead of
    // carrying on with an invented value.
    throw std::logic_error("unexpected exception kind");
}

class FailureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Keeps the machine's own regional settings out of the expected texts.
        Localization::CurrentLanguage::SetSystemFormattingCultureForTesting(Localization::Culture("en-US"));
        Localization::CurrentLanguage::Apply(&Localization::AppLanguage::English);
    }
};

} // namespace

TEST_F(FailureTest, RefusalsCarryTheProblemDetails)
{
    auto refusal = As<AppApiException>(Map(Response(404, R"({"code":"not_found","detail":"x"})")));
    EXPECT_EQ(refusal.StatusCode(), 404);
    EXPECT_EQ(refusal.ErrorCode(), QString("not_found"));
    EXPECT_EQ(refusal.Detail(), QString("x"));
    EXPECT_FALSE(refusal.Reason());
    // The message is made from the status and the code; the server's detail is kept in its field
    // but not shown.
    EXPECT_EQ(refusal.Message(), "Unexpected server error (HTTP 404, not_found).");
    // The same status and code now give the French wording. English has to be restored by hand,
    // since SetUp does not run again within a test.
    Localization::CurrentLanguage::Apply(&Localization::AppLanguage::French);
    EXPECT_EQ(AppApiException(404, QString("not_found"), std::nullopt, std::nullopt).Message(),
              "Erreur inattendue du serveur (HTTP 404, not_found).");
    Localization::CurrentLanguage::Apply(&Localization::AppLanguage::English);

    // Plain application/json is read just like the problem type, and the nested reason keeps its
    // arguments for wording the text.
    auto reasoned = As<AppApiException>(
        Map(Response(409, R"({"code":"device_busy","reason":{"code":"end_taken_over","text":"Pris","args":["Ann"]}})",
                     "application/json")));
    ASSERT_TRUE(reasoned.Reason());
    EXPECT_EQ(reasoned.Reason()->Code, "end_taken_over");
    EXPECT_EQ(reasoned.Reason()->Args->value(0), "Ann");
}

TEST_F(FailureTest, UnreadableProblemsGiveStatusOnly)
{
    // Each row has one defect that makes the code unusable, so the status alone remains. Media
    // type and member names are compared with case, and the code has to be a string. The large
    // body is valid JSON with a code; its 1,048,576 filler bytes plus the frame are what rules it
    // out.
    struct Case {
        const char* name;
        HttpResponse response;
    } cases[] = {
        { "text/plain", Response(400, R"({"code":"x"})", "text/plain") },
        { "capitals", Response(400, R"({"code":"x"})", "APPLICATION/JSON") },
        { "no type", Response(400, R"({"code":"x"})", "") },
        { "empty body", Response(400, "", "application/json") },
        { "array", Response(400, R"([{"code":"x"}])", "application/json") },
        { "too large", Response(400, R"({"code":"x","detail":")" + QByteArray(1024 * 1024, 'a') + R"("})") },
        { "number code", Response(400, R"({"code":5})") },
        { "capital member", Response(400, R"({"Code":"x"})") },
    };
    for (const auto& c : cases) {
        auto refusal = As<AppApiException>(Map(c.response));
        EXPECT_EQ(refusal.StatusCode(), 400) << c.name;
        EXPECT_FALSE(refusal.ErrorCode()) << c.name;
        EXPECT_EQ(refusal.Message(), "Unexpected server error (HTTP 400).") << c.name;
    }
    EXPECT_EQ(As<AppApiException>(Map(Response(400, R"({"code":"x"})", "application/json; charset=utf-8"))).ErrorCode(),
              QString("x")) << "parameters of the media type do not count";
}

TEST_F(FailureTest, TransientStatusesAndRetryAfter)
{
    // A wait in seconds is capped at one hour, so 7200 becomes 3600, and a date already past gives
    // zero, not a negative wait. No header gives no value, which differs from zero. 429 has a text
    // of its own; 408 and 500 share that of 503.
    struct Case {
        int status;
        QByteArray retryAfter;
        std::optional<std::chrono::seconds> expected;
        QString message;
    } cases[] = {
        { 503, "120", std::chrono::seconds(120), "The server is temporarily unavailable." },
        { 503, "7200", std::chrono::seconds(3600), "The server is temporarily unavailable." },
        { 503, "Sun, 01 Mar 2026 11:00:00 GMT", std::chrono::seconds(0), "The server is temporarily unavailable." },
        { 503, "Sun, 01 Mar 2026 12:01:30 GMT", std::chrono::seconds(90), "The server is temporarily unavailable." },
        { 503, {}, std::nullopt, "The server is temporarily unavailable." },
        { 429, "5", std::chrono::seconds(5), "The server is limiting requests: retrying in a moment." },
        { 408, {}, std::nullopt, "The server is temporarily unavailable." },
        { 500, {}, std::nullopt, "The server is temporarily unavailable." },
    };
    for (const auto& c : cases) {
        Http::HeaderList headers;
        // An empty value means no header at all, so these rows test its absence and not an empty
        // header.
        if (!c.retryAfter.isEmpty())
            headers.append({ "Retry-After", c.retryAfter });
        auto failure = As<ServerUnavailableException>(Map(Response(c.status, {}, {}, headers)));
        EXPECT_EQ(failure.StatusCode(), c.status);
        EXPECT_EQ(failure.RetryAfter(), c.expected) << c.retryAfter.toStdString();
        EXPECT_EQ(failure.Message(), c.message) << c.status;
    }
    EXPECT_FALSE(Map(Response(204)));
}

TEST_F(FailureTest, ClientOutdatedNotifiesOnceFirst)
{
    int notified = 0;
    // The counter is raised inside EnsureSuccess, before the exception gets out. The message is
    // French although SetUp chose English.
    auto outdated = As<ClientOutdatedException>(Map(Response(426), &notified));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(outdated.Message(), QString::fromUtf8("Redémarrez l'application pour la mettre à jour."));
}

TEST_F(FailureTest, MissingResponses)
{
    // Without an answer there is no status to report, but the original error is kept as the inner
    // exception.
    auto unreachable = As<ServerUnavailableException>(
        ApiResponses::MapMissingResponse(std::make_exception_ptr(Http::HttpRequestError("reset"))));
    EXPECT_EQ(unreachable.Message(), "The server cannot be reached.");
    EXPECT_FALSE(unreachable.StatusCode());
    EXPECT_TRUE(unreachable.InnerException());
    auto silent = As<ServerUnavailableException>(
        ApiResponses::MapMissingResponse(std::make_exception_ptr(Http::HttpTimeoutError())));
    EXPECT_EQ(silent.Message(), "The server is not responding.");
    // A cancellation is not a server failure: the very same exception comes back, neither wrapped
    // nor copied, which comparing the pointers shows.
    auto cancelled = std::make_exception_ptr(OperationCanceled());
    EXPECT_EQ(ApiResponses::MapMissingResponse(cancelled), cancelled);
    EXPECT_FALSE(SessionEndedException().Message().isEmpty());
}

TEST(ApiResponses, InvalidTokenChallenge)
{
    // The error counts only on a 401 and only under the Bearer scheme, quoted or not and in any
    // case, also when another challenge precedes it in the same header. A code in the body has the
    // last word: "other" overrides a matching challenge, and "invalid_token" is enough without
    // one.
    struct Case {
        int status;
        QList<QByteArray> challenges;
        QByteArray body;
        bool expected;
    } cases[] = {
        { 401, { R"(Bearer realm="api", error="invalid_token", error_description="expired")" }, {}, true },
        { 401, { R"(Basic realm="x", Bearer error="INVALID_TOKEN")" }, {}, true },
        { 401, { "Basic realm=\"x\"\nBearer error=\"invalid_token\"" }, {}, true },
        { 401, { R"(Bearer error=invalid_token)" }, R"({"code":"other"})", false },
        { 401, { R"(Bearer error=invalid_token)" }, R"({"code":"invalid_token"})", true },
        { 401, {}, R"({"code":"invalid_token"})", true },
        { 403, {}, R"({"code":"invalid_token"})", false },
        { 401, { R"(Basic error="invalid_token")" }, {}, false },
    };
    for (const auto& c : cases) {
        Http::HeaderList headers;
        for (const auto& challenge : c.challenges)
            headers.append({ "WWW-Authenticate", challenge });
        EXPECT_EQ(ApiResponses::IsInvalidToken(Response(c.status, c.body, "application/json", headers)), c.expected)
            << c.challenges.value(0).toStdString() << " " << c.body.toStdString();
    }
    // No status means that no answer came, which is worth retrying; a 404 is a definite refusal.
    EXPECT_TRUE(ApiResponses::IsTransient(std::nullopt));
    EXPECT_FALSE(ApiResponses::IsTransient(404));
}
