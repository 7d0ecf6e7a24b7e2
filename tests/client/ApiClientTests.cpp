/*
 * Runs ApiClient against a scripted transport and checks both directions: the request a call
 * builds, and the value or exception an answer turns into. The fixture's handler replies with
 * whatever the member answer holds when the request arrives, so a test assigns answer first, runs
 * the call to its end, then looks at the result or at the recorded requests. Failing calls go
 * through FailureOf, which catches the exception as a pointer, and As, which narrows it to one
 * type. The token manager lives beside the client, and its ClientOutdated signal feeds a counter
 * that the refusal test compares.
 */
#include "client/Api/ApiClient.h"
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
using namespace Ostrel::Contracts::App;
using namespace std::chrono_literals;
using Ostrel::App::Core::Auth::TokenManager;
using Ostrel::Client::Http::HttpRequest;
using OstrelTest::Answer;
using OstrelTest::ManualClock;
using OstrelTest::ScriptedHandler;

namespace {

// Given in upper case and braces, while the expected paths hold the same id in lower case without
// braces. A change in how the client formats ids therefore shows up as a path mismatch.
const QUuid RequestId = QUuid::fromString(QStringLiteral("{0A1B2C3D-0000-4000-8000-00000000000A}"));
const QUuid OtherId = QUuid::fromString(QStringLiteral("{FEDCBA98-7654-4321-8000-ABCDEF012345}"));
// The last 36 characters are RequestId in its path form (32 hex digits and 4 hyphens); the device
// tab rows cut them out with S.right(36).
const QString S = QStringLiteral("/api/app/v1/support-requests/0a1b2c3d-0000-4000-8000-00000000000a");
const QString Other = QStringLiteral("fedcba98-7654-4321-8000-abcdef012345");

// Members are built in declaration order and depend on each other: clock and handler must come
// before tokens and api, which take the clock's address and a client made from handler. Moving api
// up would have it read members that do not exist yet.
class ApiClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Several tests compare failure messages with their English wording, so the language is
        // fixed before a call can produce one.
        Localization::CurrentLanguage::Apply(&Localization::AppLanguage::English);
        // The lambda captures this and reads answer at request time, not now. Assigning answer is
        // thus enough to change the next reply; the script never has to be set again.
        handler->SetScript([this](const HttpRequest&) { return answer; });
        // Connected without a context object, so the lambda runs directly inside the emit. The
        // count is already up to date when the failing call returns to the test.
        QObject::connect(tokens.get(), &TokenManager::ClientOutdated, [this] { ++outdated; });
    }

    // Clients made here share one handler, so their requests land in the same record and they get
    // the same answer. The timeout is the part a test varies; 30 seconds leaves the other endings
    // time to come first.
    std::shared_ptr<Http::HttpClient> MakeClient(std::chrono::milliseconds timeout = 30s)
    {
        return OstrelTest::MakeTestClient(handler, timeout);
    }

    // The failure a call ends with; fails the test when it succeeds.
    template <class T>
    std::exception_ptr FailureOf(QCoro::Task<T> task)
    {
        try {
            OstrelTest::Run(std::move(task));
        } catch (...) {
            return std::current_exception();
        }
        // ADD_FAILURE records the failure and carries on, where FAIL would need a function
        // returning void. The null pointer that follows is turned into an empty optional by As.
        ADD_FAILURE() << "the call succeeded";
        return nullptr;
    }

    ManualClock clock;
    std::shared_ptr<ScriptedHandler> handler = std::make_shared<ScriptedHandler>();
    Answer answer = Answer::Json(200, "{}");
    // The AuthClient in here has a ScriptedHandler of its own. Requests made through it do not
    // reach the fixture's handler, so they cannot disturb the request counts that the tests
    // compare.
    std::shared_ptr<TokenManager> tokens = std::make_shared<TokenManager>(
        std::make_shared<App::Core::Auth::AuthClient>(OstrelTest::MakeTestClient(std::make_shared<ScriptedHandler>()),
                                                      &clock),
        std::make_shared<App::Core::Storage::MemoryOnlyTokenStore>(), ServerEndpoint::Parse(OstrelTest::TestBase),
        &clock);
    ApiClient api { MakeClient(), tokens, &clock };
    // Raised once per ClientOutdated signal and not reset within a test, so loops compare the
    // difference from the value before the call.
    int outdated = 0;
};

// Rethrows the stored exception to let the catch clause match its type, which accepts classes
// derived from E too, and returns a copy. A null pointer or another type gives an empty optional,
// so a wrong exception fails the caller's expectation instead of escaping the test.
template <class E>
std::optional<E> As(const std::exception_ptr& error)
{
    try {
        // std::rethrow_exception must not be given a null pointer, and null is what FailureOf
        // returns when the call succeeded.
        if (error)
            std::rethrow_exception(error);
    } catch (const E& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

// Table test: each row runs one call and compares the request it sent with the method, path and
// body given in the row. A new operation is covered by adding a row.
TEST_F(ApiClientTest, EveryOperationSendsItsVerbPathAndBody)
{
    struct Row {
        QByteArray Method;
        QString Path;
        // Null: no content and no content type.
        QByteArray Body;
        // Calls with different result types fit one signature by being wrapped to Task<void>;
        // those that already return that type are passed as they are.
        std::function<QCoro::Task<void>(ApiClient&)> Call;
        // What the server replies. An empty object will do for calls that read a record, but the
        // list calls fail on it, so their rows give an empty array.
        QByteArray Answer = "{}";
    };
    // Awaits a task and drops its result, while an exception still comes through. The task is
    // taken by value, so it stays alive in the coroutine's own frame until it has finished.
    auto none = [](auto task) -> QCoro::Task<void> { co_await std::move(task); };
    const QList<ChatMessageDto> history { ChatMessageDto{ OtherId, RequestId, "technician", "Ann", "hi" } };
    // The messages travel in their own record form.
    const QByteArray historyJson = "[" + Contracts::Records::ToJson(history[0]) + "]";
    const QString D = "/api/app/v1/devices/" + Other;
    const QString T = "/api/app/v1/me/device-tabs/" + Other;
    const QString G = "/api/app/v1/device-access/groups/" + Other;
    // The rows also fix edge cases of the body. An absent value is sent as an explicit null
    // (notes, position, groupId) rather than left out, and an empty history as []. Durations are
    // cut towards zero to whole milliseconds: 900us gives 0, and -1999us gives -1, where rounding
    // down would give -2. FileDeviceAsync picks its verb from the flag: true sends PUT, false
    // DELETE. Rows that use SendAsync check a path and answer type passed in directly.
    const std::vector<Row> rows = {
        { "GET", "/api/app/v1/support-requests", {}, [&](ApiClient& a) { return none(a.ListSupportRequestsAsync()); }, "[]" },
        { "POST", "/api/app/v1/support-requests", {}, [&](ApiClient& a) { return none(a.CreateSupportRequestAsync()); } },
        { "DELETE", S, {}, [&](ApiClient& a) { return a.CancelSupportRequestAsync(RequestId); } },
        { "POST", S + "/control-request", {}, [&](ApiClient& a) { return a.RequestControlAsync(RequestId); } },
        { "GET", S + "/ice-servers", {}, [&](ApiClient& a) { return none(a.GetIceServersAsync(RequestId)); } },
        { "POST", S + "/elevation", R"({"method":"uac","mode":"once","purpose":"install"})",
          [&](ApiClient& a) { return a.RequestElevationAsync(RequestId, "uac", "once", "install"); } },
        { "GET", S + "/elevation/key", {}, [&](ApiClient& a) { return none(a.GetElevationKeyAsync(RequestId)); } },
        { "POST", S + "/elevation/secret", R"({"envelope":"sealed"})",
          [&](ApiClient& a) { return a.SupplyElevationSecretAsync(RequestId, "sealed"); } },
        { "PUT", S + "/notes", R"({"notes":null})", [&](ApiClient& a) { return a.SetSupportNotesAsync(RequestId, {}); } },
        { "DELETE", S + "/guest", {}, [&](ApiClient& a) { return a.RemoveGuestAsync(RequestId); } },
        { "POST", S + "/restart", {},
          [&](ApiClient& a) { return none(a.SendAsync<RestartComputerResponse>("POST", S + "/restart", {})); } },
        { "POST", S + "/chat", R"({"text":"hello"})", [&](ApiClient& a) { return none(a.SendChatAsync(RequestId, "hello")); } },
        { "POST", S + "/chat/sync", R"({"messages":)" + historyJson + "}",
          [&](ApiClient& a) { return a.SyncChatHistoryAsync(RequestId, history); } },
        { "POST", S + "/transfer", R"({"technicianId":"fedcba98-7654-4321-8000-abcdef012345","history":)" + historyJson + "}",
          [&](ApiClient& a) { return a.OfferTransferAsync(RequestId, OtherId, history); } },
        { "DELETE", S + "/transfer", {}, [&](ApiClient& a) { return a.CancelTransferAsync(RequestId); } },
        { "POST", S + "/transfer/decline", {}, [&](ApiClient& a) { return a.DeclineTransferAsync(RequestId); } },
        { "POST", S + "/invitation", R"({"technicianId":"fedcba98-7654-4321-8000-abcdef012345","history":[]})",
          [&](ApiClient& a) { return a.InviteAsync(RequestId, OtherId, QList<ChatMessageDto>()); } },
        { "POST", S + "/invitation/decline", {}, [&](ApiClient& a) { return a.DeclineInvitationAsync(RequestId); } },
        { "POST", S + "/screen", R"({"sdp":"v=0"})", [&](ApiClient& a) { return none(a.StartScreenAsync(RequestId, "v=0")); } },
        { "DELETE", S + "/screen/" + Other, {}, [&](ApiClient& a) { return a.StopScreenAsync(RequestId, OtherId); } },
        { "POST", S + "/file-link", R"({"sdp":"v=0"})", [&](ApiClient& a) { return none(a.StartFileLinkAsync(RequestId, "v=0")); } },
        { "POST", S + "/file-transfers", R"({"direction":"upload","fileName":"a.txt","size":12})",
          [&](ApiClient& a) { return a.ReportFileTransferAsync(RequestId, FileTransferReport{ "upload", "a.txt", 12 }); } },
        { "POST", S + "/file-operations", R"({"kind":"rename","path":"C:\\a","target":"C:\\b"})",
          [&](ApiClient& a) { return a.ReportFileOperationAsync(RequestId, FileOperationReport{ "rename", "C:\\a", "C:\\b" }); } },
        { "POST", S + "/recordings/" + Other + "/complete", R"({"durationMilliseconds":90600})",
          [&](ApiClient& a) { return a.CompleteRecordingAsync(RequestId, OtherId, 90600ms); } },
        { "POST", S + "/recordings/" + Other + "/complete", R"({"durationMilliseconds":0})",
          [&](ApiClient& a) { return a.CompleteRecordingAsync(RequestId, OtherId, 900us); } },
        { "POST", S + "/recordings/" + Other + "/complete", R"({"durationMilliseconds":-1})",
          [&](ApiClient& a) { return a.CompleteRecordingAsync(RequestId, OtherId, -1999us); } },
        { "GET", "/api/app/v1/devices", {}, [&](ApiClient& a) { return none(a.ListDevicesAsync()); }, "[]" },
        { "POST", D + "/update", {}, [&](ApiClient& a) { return a.RequestDeviceUpdateAsync(OtherId); } },
        { "PATCH", D, R"({"name":"PC-2"})", [&](ApiClient& a) { return a.RenameDeviceAsync(OtherId, "PC-2"); } },
        { "DELETE", D, {}, [&](ApiClient& a) { return a.RevokeDeviceAsync(OtherId); } },
        { "GET", "/api/app/v1/me/device-tabs", {}, [&](ApiClient& a) { return none(a.ListDeviceTabsAsync()); }, "[]" },
        { "POST", "/api/app/v1/me/device-tabs", R"({"name":"Shop"})", [&](ApiClient& a) { return none(a.CreateDeviceTabAsync("Shop")); } },
        { "PATCH", T, R"({"name":"Shop","position":2})", [&](ApiClient& a) { return a.UpdateDeviceTabAsync(OtherId, "Shop", 2); } },
        { "PATCH", T, R"({"name":"Shop","position":null})",
          [&](ApiClient& a) { return a.UpdateDeviceTabAsync(OtherId, "Shop", std::nullopt); } },
        { "DELETE", T, {}, [&](ApiClient& a) { return a.DeleteDeviceTabAsync(OtherId); } },
        { "PUT", T + "/devices/" + S.right(36), {}, [&](ApiClient& a) { return a.FileDeviceAsync(OtherId, RequestId, true); } },
        { "DELETE", T + "/devices/" + S.right(36), {}, [&](ApiClient& a) { return a.FileDeviceAsync(OtherId, RequestId, false); } },
        { "GET", "/api/app/v1/device-access", {}, [&](ApiClient& a) { return none(a.GetDeviceAccessAsync()); } },
        { "PUT", "/api/app/v1/device-access/mode", R"({"restricted":true,"preview":false})",
          [&](ApiClient& a) { return none(a.SetDeviceAccessModeAsync(true, false)); } },
        { "POST", "/api/app/v1/device-access/groups", R"({"name":"Lab","allTechnicians":true})",
          [&](ApiClient& a) { return none(a.CreateDeviceGroupAsync("Lab", true)); } },
        { "PUT", "/api/app/v1/device-access/intake-group", R"({"groupId":null})",
          [&](ApiClient& a) { return a.SetDeviceIntakeGroupAsync(std::nullopt); } },
        { "PUT", "/api/app/v1/device-access/intake-group", R"({"groupId":"fedcba98-7654-4321-8000-abcdef012345"})",
          [&](ApiClient& a) { return a.SetDeviceIntakeGroupAsync(OtherId); } },
        { "DELETE", G + "?preview=true", {},
          [&](ApiClient& a) { return none(a.SendAsync<DeviceAccessImpactDto>("DELETE", G + "?preview=true", {})); } },
        { "GET", "/api/app/v1/team", {}, [&](ApiClient& a) { return none(a.GetTeamAsync()); } },
        { "GET", "/api/app/v1/network-check", {}, [&](ApiClient& a) { return none(a.GetNetworkCheckAsync()); } },
        { "PUT", "/api/app/v1/me/language", R"({"language":"de"})", [&](ApiClient& a) { return a.SetLanguageAsync("de"); } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE((row.Method + " " + row.Path.toUtf8() + " " + row.Body).constData());
        answer = Answer::Json(200, row.Answer);
        const qsizetype before = handler->Requests().size();
        OstrelTest::Run(row.Call(api));
        // Exactly one more request: a silent second request would fail here just as a missing one
        // would. It is an ASSERT because back() below needs an entry.
        ASSERT_EQ(handler->Requests().size(), before + 1);
        const HttpRequest& sent = handler->Requests().back();
        EXPECT_EQ(sent.Method, row.Method);
        // Compared in fully encoded form, so that percent-encoding counts as part of the result.
        EXPECT_EQ(sent.Url.toString(QUrl::FullyEncoded), OstrelTest::TestBase + row.Path);
        // isNull, not isEmpty: rows with {} hold a null array, which means that the request has no
        // body at all, as opposed to a body of zero bytes.
        if (row.Body.isNull()) {
            EXPECT_FALSE(sent.Body);
            EXPECT_TRUE(sent.ContentType.isEmpty());
        } else {
            ASSERT_TRUE(sent.Body);
            EXPECT_EQ(*sent.Body, row.Body);
            EXPECT_EQ(sent.ContentType, "application/json; charset=utf-8");
        }
    }
}

// Reading is lenient about form: PublicKey with a capital P is found, and a position sent as the
// string "3" becomes the number 3. GetElevationKeyAsync hands back the key text itself rather than
// the record around it.
TEST_F(ApiClientTest, TypedAnswersAreReadAndNarrowedWhereTheCallNeedsOneMember)
{
    // The relay entry is an empty object and still counts, so the list has size 1: a relay without
    // members does not make the answer unreadable.
    answer = Answer::Json(200, R"({"urls":["stun:a","turn:b"],"relays":[{}]})");
    IceServersDto ice = OstrelTest::Run(api.GetIceServersAsync(RequestId));
    EXPECT_EQ(ice.Urls, (QList<QString>{ "stun:a", "turn:b" }));
    ASSERT_TRUE(ice.Relays);
    EXPECT_EQ(ice.Relays->size(), 1);

    answer = Answer::Json(200, R"({"PublicKey":"MFkw"})");
    EXPECT_EQ(OstrelTest::Run(api.GetElevationKeyAsync(RequestId)), "MFkw");

    answer = Answer::Json(200, R"([{"id":"fedcba98-7654-4321-8000-abcdef012345","name":"Shop","position":"3"}])");
    QList<DeviceTabDto> tabs = OstrelTest::Run(api.ListDeviceTabsAsync());
    ASSERT_EQ(tabs.size(), 1);
    EXPECT_EQ(tabs[0].Id, OtherId);
    EXPECT_EQ(tabs[0].Position, 3);
}

// A success status is not enough where a call has to return something. Two failures are told
// apart: a body that cannot be read as the expected type, which keeps the reader's error as inner
// exception, and a body that is just null, which has none.
TEST_F(ApiClientTest, AnswersThatCannotBeReadFail)
{
    struct Case {
        const char* Name;
        Answer Given;
        // 0: the unreadable-response failure; otherwise the status of a bare refusal.
        int Status;
    };
    // The null rows are valid JSON, so nothing goes wrong while reading; there is just no record.
    // They end as a refusal with the answer's own status, 200 or 201, and the second row shows
    // that spaces around null change nothing.
    const Case cases[] = {
        { "204", Answer::Json(204, {}), 0 },
        { "empty 200", Answer::Json(200, {}), 0 },
        { "not JSON", Answer::Json(200, "<html>"), 0 },
        { "array for a record", Answer::Json(200, "[]"), 0 },
        { "wrong member type", Answer::Json(200, R"({"code":12,"expiresInSeconds":"soon"})"), 0 },
        { "null", Answer::Json(200, "null"), 200 },
        { "null with 201", Answer::Json(201, " null "), 201 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        answer = c.Given;
        auto failure = As<AppApiException>(FailureOf(api.CreateSupportRequestAsync()));
        ASSERT_TRUE(failure);
        EXPECT_FALSE(failure->ErrorCode());
        EXPECT_FALSE(failure->Detail());
        if (c.Status == 0) {
            EXPECT_EQ(failure->Message(), "Unreadable response from the server.");
            EXPECT_TRUE(failure->InnerException());
        } else {
            EXPECT_EQ(failure->StatusCode(), c.Status);
            EXPECT_FALSE(failure->InnerException());
        }
    }

    // A list: null fails, an empty array is an empty list, an object is unreadable.
    answer = Answer::Json(200, "null");
    EXPECT_EQ(As<AppApiException>(FailureOf(api.ListDevicesAsync()))->StatusCode(), 200);
    answer = Answer::Json(200, "{}");
    EXPECT_EQ(As<AppApiException>(FailureOf(api.ListDevicesAsync()))->Message(), "Unreadable response from the server.");
    answer = Answer::Json(200, "[]");
    EXPECT_TRUE(OstrelTest::Run(api.ListDevicesAsync()).isEmpty());
}

// RequestControlAsync returns no value, so its body is never parsed and text that is not JSON does
// no harm. 299 is the top of the success range.
TEST_F(ApiClientTest, CallsWithoutAnAnswerSucceedOnAnySuccessStatusWhateverTheBody)
{
    for (int status : { 200, 201, 204, 299 }) {
        SCOPED_TRACE(status);
        answer = Answer::Json(status, "not json at all");
        EXPECT_NO_THROW(OstrelTest::Run(api.RequestControlAsync(RequestId)));
    }
}

// Each row gives a refusal and the exception class it must become. 408, 429 and 503 count as the
// server being unavailable, 426 as an outdated client, and 404 and 409 as a refusal that carries
// the server's code if there is one.
TEST_F(ApiClientTest, RefusalsAreMappedToTheServerFailures)
{
    enum class Kind { Unavailable, Outdated, Refused };
    // Which fields are compared depends on Expected: Message and RetryAfter only for Unavailable,
    // Code only for Refused, Status for both. For Outdated the exception type and the signal count
    // are the whole check.
    struct Case {
        const char* Name;
        Answer Given;
        Kind Expected;
        QString Message;
        std::optional<int> Status;
        std::optional<std::chrono::seconds> RetryAfter;
        std::optional<QString> Code;
    };
    // Among the unavailable rows 429 has a message of its own, while 503 and 408 share one.
    // Retry-After "30" is read as 30 seconds; without the header the delay stays empty instead of
    // becoming zero.
    const Case cases[] = {
        { "426", Answer::Problem(426, R"({"code":"client_outdated"})"), Kind::Outdated, {}, {}, {}, {} },
        { "429 with delay", Answer::Json(429, {}).With("Retry-After", "30"), Kind::Unavailable,
          "The server is limiting requests: retrying in a moment.", 429, 30s, {} },
        { "503 without delay", Answer::Problem(503, R"({"code":"maintenance"})"), Kind::Unavailable,
          "The server is temporarily unavailable.", 503, {}, {} },
        { "408", Answer::Json(408, {}), Kind::Unavailable, "The server is temporarily unavailable.", 408, {}, {} },
        { "404 with code", Answer::Problem(404, R"({"code":"not_found","detail":"gone"})"), Kind::Refused, {}, 404, {},
          "not_found" },
        { "404 empty", Answer::Json(404, {}), Kind::Refused, {}, 404, {}, {} },
        { "409", Answer::Problem(409, R"({"code":"already_taken"})"), Kind::Refused, {}, 409, {}, "already_taken" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        answer = c.Given;
        const int outdatedBefore = outdated;
        std::exception_ptr error = FailureOf(api.CancelSupportRequestAsync(RequestId));
        // The 426 row must raise the signal exactly once and the other rows not at all. It has to
        // have fired by the time the exception arrives, since nothing is waited for in between.
        EXPECT_EQ(outdated - outdatedBefore, c.Expected == Kind::Outdated ? 1 : 0);
        switch (c.Expected) {
        case Kind::Outdated:
            EXPECT_TRUE(As<ClientOutdatedException>(error));
            break;
        case Kind::Unavailable: {
            auto unavailable = As<ServerUnavailableException>(error);
            ASSERT_TRUE(unavailable);
            EXPECT_EQ(unavailable->Message(), c.Message);
            EXPECT_EQ(unavailable->StatusCode(), c.Status);
            EXPECT_EQ(unavailable->RetryAfter(), c.RetryAfter);
            break;
        }
        case Kind::Refused: {
            auto refused = As<AppApiException>(error);
            ASSERT_TRUE(refused);
            // The dereference relies on each Refused row giving a status; a new row of that kind
            // must do the same.
            EXPECT_EQ(refused->StatusCode(), *c.Status);
            EXPECT_EQ(refused->ErrorCode(), c.Code);
            break;
        }
        }
    }
}

// Separates the ways a call can end without a usable answer: no connection, the client's timeout,
// the caller's cancellation and an oversized body. Only the cancellation comes out as
// OperationCanceled; the rest are ServerUnavailableException with a message to match.
TEST_F(ApiClientTest, MissingAnswersBecomeUnavailableUnlessTheCallerCancelled)
{
    answer = Answer::None();
    auto unreachable = As<ServerUnavailableException>(FailureOf(api.ListDevicesAsync()));
    ASSERT_TRUE(unreachable);
    EXPECT_EQ(unreachable->Message(), "The server cannot be reached.");
    // No status, since no response arrived; the transport's error is kept as inner exception.
    EXPECT_FALSE(unreachable->StatusCode());
    EXPECT_TRUE(unreachable->InnerException());

    // Holding keeps the reply back, so the request stays open until a timeout or a cancellation
    // ends it.
    answer = Answer::Json(200, "[]").Holding();
    // Shares handler, tokens and clock with api and differs in the timeout: 50ms here, so that it
    // expires during the test.
    ApiClient quick { MakeClient(50ms), tokens, &clock };
    auto silent = As<ServerUnavailableException>(FailureOf(quick.ListDevicesAsync()));
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->Message(), "The server is not responding.");

    CancellationTokenSource cancel;
    // 20ms is far below the 30 second timeout of api, so the cancellation ends this call and not
    // the timeout.
    cancel.CancelAfter(20ms);
    EXPECT_TRUE(As<OperationCanceled>(FailureOf(api.ListDevicesAsync(cancel.Token()))));
    // Releases what the handler still holds from the calls above before answer is changed.
    handler->ReleaseHeld();

    // 1048577 bytes, one more than 1 MiB. The blanks are no valid JSON either, yet the result is
    // the unreachable message and not the unreadable one: the body is given up before it gets to
    // the JSON reader.
    answer = Answer::Json(200, QByteArray(1024 * 1024 + 1, ' '));
    EXPECT_EQ(As<ServerUnavailableException>(FailureOf(api.ListDevicesAsync()))->Message(),
              "The server cannot be reached.");
    EXPECT_THROW(OstrelTest::Run(api.SendAsync<TeamDto>("GET", QString(), {})), ArgumentError);
}

// A 409 that names the offset the server expects is a normal result here, because the caller can
// go on from that offset. Other refusals, and mismatches whose offset cannot be read, still throw.
TEST_F(ApiClientTest, RecordingPiecesAreUploadedAsTheyAreAndAnOffsetMismatchIsAnAnswer)
{
    struct Case {
        const char* Name;
        Answer Given;
        std::optional<RecordingAppendResult> Expected; // none: fails with AppApiException
    };
    // With offset 1000 and 4096 bytes, a null answer gives 1000 + 4096 = 5096, while a size from
    // the server is taken as it is, even 5000. The mismatch detail must be plain digits: a sign or
    // a leading space is refused, and 99999999999999999999 does not fit into 64 bits.
    const Case cases[] = {
        { "size", Answer::Json(200, R"({"size":5000})"), RecordingAppendResult{ true, 5000 } },
        { "null", Answer::Json(200, "null"), RecordingAppendResult{ true, 5096 } },
        { "mismatch", Answer::Problem(409, R"({"code":"recording_offset_mismatch","detail":"8192"})"),
          RecordingAppendResult{ false, 8192 } },
        { "negative", Answer::Problem(409, R"({"code":"recording_offset_mismatch","detail":"-1"})"), std::nullopt },
        { "plus sign", Answer::Problem(409, R"({"code":"recording_offset_mismatch","detail":"+5"})"), std::nullopt },
        { "leading space", Answer::Problem(409, R"({"code":"recording_offset_mismatch","detail":" 8192"})"), std::nullopt },
        { "no detail", Answer::Problem(409, R"({"code":"recording_offset_mismatch"})"), std::nullopt },
        { "beyond 64 bits", Answer::Problem(409, R"({"code":"recording_offset_mismatch","detail":"99999999999999999999"})"),
          std::nullopt },
        { "other code", Answer::Problem(409, R"({"code":"recording_closed","detail":"8192"})"), std::nullopt },
        { "unreadable success", Answer::Json(200, "ok"), std::nullopt },
    };
    const QByteArray piece(4096, '\x7f');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        answer = c.Given;
        if (c.Expected) {
            EXPECT_EQ(OstrelTest::Run(api.AppendRecordingAsync(RequestId, OtherId, 1000, piece)), *c.Expected);
        } else {
            EXPECT_TRUE(As<AppApiException>(FailureOf(api.AppendRecordingAsync(RequestId, OtherId, 1000, piece))));
        }
        // Checked for the failing rows too: the request is the same whatever the answer turns out
        // to be. The offset travels in the query, the piece as raw bytes without a JSON wrapper.
        const HttpRequest& sent = handler->Requests().back();
        EXPECT_EQ(sent.Method, "PUT");
        EXPECT_EQ(sent.Url.toString(), OstrelTest::TestBase + S + "/recordings/" + Other + "/content?offset=1000");
        EXPECT_EQ(sent.Body, piece);
        EXPECT_EQ(sent.ContentType, "application/octet-stream");
    }

    // The same code and detail under 503: the status is judged first, so the answer means
    // unavailable and its 8192 is not taken as an offset.
    answer = Answer::Problem(503, R"({"code":"recording_offset_mismatch","detail":"8192"})");
    EXPECT_TRUE(As<ServerUnavailableException>(FailureOf(api.AppendRecordingAsync(RequestId, OtherId, 0, piece))));
}
