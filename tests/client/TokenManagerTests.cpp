/*
 * Runs the token manager through sign-in, refresh, stored sessions and sign-out against a scripted
 * HTTP handler, a clock moved by hand and a store that counts its calls. A test registers a reply
 * for a path, starts calls on the shared fixture and advances the clock to make tokens fall due or
 * waits run out. Replies marked Holding stay open until ReleaseHeld, so other callers, a
 * cancellation or a second sign-in can be placed in the middle of an exchange. Outcomes are read
 * from returned tokens, request counts and bodies, the store's contents and two signal counters.
 */
#include "client/Auth/TokenManager.h"
#include "client/ServerFailures.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "common/Errors.h"
#include "localization/CurrentLanguage.h"

#include "AuthFakes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <system_error>

using namespace Ostrel;
using namespace Ostrel::App::Core::Auth;
using namespace Ostrel::App::Core::Storage;
using namespace Ostrel::Contracts::App;
using Ostrel::Client::Http::HttpRequest;
using OstrelTest::Answer;
using OstrelTest::ManualClock;
using OstrelTest::ScriptedHandler;
using namespace std::chrono_literals;

namespace {

// These paths are the keys of the fixture's answer map and the arguments to CountOf, so they must
// equal the URL paths the client requests. A path without an entry is answered with 404.
const QString LoginPath = QStringLiteral("/api/app/v1/auth/login");
const QString RefreshPath = QStringLiteral("/api/app/v1/auth/refresh");
const QString LogoutPath = QStringLiteral("/api/app/v1/auth/logout");
const QString PollPath = QStringLiteral("/api/app/v1/auth/email-link/poll");
const QString Email = QStringLiteral("tech@example.test");

// A store that records what it is asked and can be made to fail.
class RecordingStore : public ITokenStore {
public:
    std::optional<StoredSession> Load() override { return Session; }
    void Save(const StoredSession& session) override
    {
        // Counted before the failure check, so a save that throws still counts, while Session
        // keeps what it held before.
        ++Saves;
        if (FailSaves)
            throw std::system_error(std::make_error_code(std::errc::io_error), "disk");
        Session = session;
    }
    void Clear() override
    {
        ++Clears;
        Session.reset();
    }

    // Public so that a test can plant a session before LoadStoredSession or inspect what was
    // saved.
    std::optional<StoredSession> Session;
    int Saves = 0;
    // The counters are not reset between steps; tests that sign in several times compare against a
    // value noted beforehand.
    int Clears = 0;
    bool FailSaves = false;
};

// The outcome of a call left running.
struct Pending {
    // Set last, after Value or Error is in place, so a test that has waited for Done can read the
    // other two.
    bool Done = false;
    std::optional<QString> Value;
    std::exception_ptr Error;
};

// Both parameters are taken by value so that the coroutine frame owns them: the caller's own
// variables may be gone before the awaited task finishes. A failure is stored rather than thrown,
// which lets one test collect the outcomes of several callers.
QCoro::Task<void> Track(QCoro::Task<QString> task, std::shared_ptr<Pending> pending)
{
    try {
        pending->Value = co_await std::move(task);
    } catch (...) {
        pending->Error = std::current_exception();
    }
    pending->Done = true;
}

// Tells whether a stored failure is an E, or derived from it, by throwing it again and catching
// it. The exception is copied into holder because the caught reference need not outlive the
// handler; the returned pointer points into holder and lasts as long as that value. Another type
// gives nullptr. The error must not be null, as rethrow_exception requires.
template <class E>
const E* As(const std::exception_ptr& error, std::optional<E>& holder)
{
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        holder.emplace(e);
        return &*holder;
    } catch (...) {
    }
    return nullptr;
}

// Member order matters: the handler, clock, store and server come before the manager because its
// initializer uses them, and they are destroyed after it. GoogleTest builds a new fixture for each
// test, so counters, answers and time start afresh.
class TokenManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Several tests compare whole English messages, so language and culture are fixed here
        // instead of being taken from the machine.
        Localization::CurrentLanguage::SetSystemFormattingCultureForTesting(Localization::Culture("en-US"));
        Localization::CurrentLanguage::Apply(&Localization::AppLanguage::English);
        // The map is searched when a request arrives, not now, so a test can change the reply for
        // a path between two calls.
        handler->SetScript([this](const HttpRequest& request) {
            auto answer = answers.find(request.Url.path());
            return answer != answers.end() ? answer->second(request) : Answer::Json(404, {});
        });
        QObject::connect(&manager, &TokenManager::SessionEnded, [this] { ++sessionEnded; });
        QObject::connect(&manager, &TokenManager::ClientOutdated, [this] { ++clientOutdated; });
    }

    // Replaces any earlier reply for the path. The answer is captured by value and serves each
    // later request for that path until On is called again.
    void On(const QString& path, Answer answer)
    {
        answers[path] = [answer](const HttpRequest&) { return answer; };
    }

    // Scripts the login reply and runs the sign-in to its end, so the manager's state is settled
    // on return. The lifetime is in seconds; with the default of 900 the token falls due for
    // refresh at 840. The login reply stays scripted afterwards.
    AuthResult SignIn(const QString& access = "access-1", const QString& refresh = "refresh-1", int lifetime = 900,
                      bool remember = false)
    {
        On(LoginPath, Answer::Json(200, OstrelTest::TokenBody(access, refresh, lifetime)));
        return OstrelTest::Run(manager.LoginAsync(LoginRequest{ Email, "pw", {}, {}, "PC", remember }));
    }

    // Starts a call without waiting for it. QCoro tasks begin running at once, so the call has
    // gone as far as its first suspension when this returns. The tracking task is kept in the
    // fixture, and the result is shared between the coroutine and the test.
    std::shared_ptr<Pending> Start(QCoro::Task<QString> task)
    {
        auto pending = std::make_shared<Pending>();
        running.push_back(Track(std::move(task), pending));
        return pending;
    }

    // Runs the request to its end and lets its exception through, which the EXPECT_THROW checks
    // rely on. While a refresh is held, use Start instead, since this would wait for a reply that
    // the test has yet to release.
    QString Token() { return OstrelTest::Run(manager.GetAccessTokenAsync()); }

    std::shared_ptr<ScriptedHandler> handler = std::make_shared<ScriptedHandler>();
    std::map<QString, std::function<Answer(const HttpRequest&)>> answers;
    ManualClock clock;
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    Client::ServerEndpoint server = Client::ServerEndpoint::Parse(OstrelTest::TestBase);
    // The client and the manager get the same clock, so one Advance moves both token ages and
    // request time limits.
    TokenManager manager { std::make_shared<AuthClient>(OstrelTest::MakeTestClient(handler), &clock), store, server,
                           &clock };
    std::vector<QCoro::Task<void>> running;
    int sessionEnded = 0;
    int clientOutdated = 0;
};

} // namespace

// A token of 900 seconds is still handed out at 839 and falls due at 840. The twenty callers
// arrive while the reply is held, so they must all wait on the one exchange and receive its
// result.
TEST_F(TokenManagerTest, TwentyCallersOfAnExpiringTokenShareOneRefresh)
{
    ASSERT_TRUE(SignIn().Tokens());
    EXPECT_EQ(Token(), "access-1");
    clock.Advance(839s);
    EXPECT_EQ(Token(), "access-1");
    EXPECT_EQ(handler->CountOf(RefreshPath), 0);

    clock.Advance(1s);
    On(RefreshPath, Answer::Json(200, OstrelTest::TokenBody("access-2", "refresh-2")).Holding());
    std::vector<std::shared_ptr<Pending>> callers;
    for (int i = 0; i < 20; ++i)
        callers.push_back(Start(manager.GetAccessTokenAsync()));
    // One held request shows the exchange has reached the handler; releasing earlier could find
    // nothing to release.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return handler->HeldCount() == 1; }));
    handler->ReleaseHeld();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] {
        return std::all_of(callers.begin(), callers.end(), [](const auto& p) { return p->Done; });
    }));
    for (const auto& caller : callers) {
        EXPECT_FALSE(caller->Error);
        EXPECT_EQ(caller->Value, QStringLiteral("access-2"));
    }
    EXPECT_EQ(handler->CountOf(RefreshPath), 1);
    EXPECT_EQ(handler->Requests().back().Body, R"({"refreshToken":"refresh-1"})");
    EXPECT_EQ(Token(), "access-2");
    // The new token is kept, so asking again sends no second request.
    EXPECT_EQ(handler->CountOf(RefreshPath), 1);
}

// The table fits a margin of 60 seconds or half the lifetime, whichever is smaller: 900 - 60 =
// 840, but for 100 the half, 50, is smaller, so the refresh falls due at 50. Very short lifetimes
// therefore still leave a usable span: 1 second gives 500 ms.
TEST_F(TokenManagerTest, TokensAreRefreshedAheadOfTheirLifetime)
{
    // lifetime in seconds, and when the refresh falls due in milliseconds
    const std::pair<int, std::chrono::milliseconds> cases[] = { { 900, 840s }, { 100, 50s }, { 1, 500ms }, { 2, 1s } };
    On(RefreshPath, Answer::Json(200, OstrelTest::TokenBody("renewed", "refresh-2")));
    for (const auto& [lifetime, due] : cases) {
        SCOPED_TRACE(lifetime);
        ASSERT_TRUE(SignIn("first", "refresh-1", lifetime).Tokens());
        // Request counts add up over the whole test, so each case measures its own increase.
        const int before = handler->CountOf(RefreshPath);
        // One millisecond before the due time the old token must still serve; the next millisecond
        // must bring the refresh. Together they pin the exact edge.
        clock.Advance(due - 1ms);
        EXPECT_EQ(Token(), "first");
        clock.Advance(1ms);
        EXPECT_EQ(Token(), "renewed");
        EXPECT_EQ(handler->CountOf(RefreshPath), before + 1);
    }
}

TEST_F(TokenManagerTest, ARefreshWithoutAnswerIsTriedOnceMoreThenTheOldTokenServesWhileItLasts)
{
    ASSERT_TRUE(SignIn().Tokens());
    // 850 lies between the due time, 840, and the expiry, 900: a refresh is attempted, yet the old
    // token can still stand in for it.
    clock.Advance(850s);
    On(RefreshPath, Answer::None());
    EXPECT_EQ(Token(), "access-1");
    EXPECT_EQ(handler->CountOf(RefreshPath), 2);

    // The bearer handler's refresh of a rejected token has no fallback.
    std::optional<Client::ServerUnavailableException> unavailable;
    // Caught by hand instead of with EXPECT_THROW, so that the message and status can be examined
    // afterwards.
    try {
        OstrelTest::Run(manager.RefreshCoreAsync(QStringLiteral("access-1"), false));
        ADD_FAILURE() << "no failure";
    } catch (const Client::ServerUnavailableException& e) {
        unavailable.emplace(e);
    }
    ASSERT_TRUE(unavailable);
    EXPECT_EQ(unavailable->Message(), "The server cannot be reached.");
    // No reply arrived, so there is no HTTP status to report.
    EXPECT_FALSE(unavailable->StatusCode());
    // Two attempts from the first call and two from this one.
    EXPECT_EQ(handler->CountOf(RefreshPath), 4);

    // 850 + 50 = 900, exactly the end of the lifetime, so the fallback to the old token no longer
    // applies.
    clock.Advance(50s);
    EXPECT_THROW(Token(), Client::ServerUnavailableException) << "an expired token is never handed out";
    EXPECT_EQ(manager.Email(), Email);
}

// Mixes two token requests with a direct refresh that names no rejected token, all waiting on one
// held refusal. Each must fail with the same kind of exception, while the event is raised and the
// request sent once.
TEST_F(TokenManagerTest, ARefusedRefreshTokenEndsTheSessionOnceForEveryWaiter)
{
    ASSERT_TRUE(SignIn("access-1", "refresh-1", 900, true).Tokens());
    ASSERT_TRUE(store->Session);
    clock.Advance(901s);
    On(RefreshPath, Answer::Problem(401, R"({"code":"invalid_grant"})").Holding());
    auto first = Start(manager.GetAccessTokenAsync());
    auto second = Start(manager.GetAccessTokenAsync());
    auto third = Start(manager.RefreshCoreAsync(std::nullopt, false));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return handler->HeldCount() == 1; }));
    handler->ReleaseHeld();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return first->Done && second->Done && third->Done; }));

    std::optional<Client::SessionEndedException> ended;
    for (const auto& caller : { first, second, third })
        EXPECT_TRUE(As(caller->Error, ended));
    EXPECT_EQ(sessionEnded, 1);
    EXPECT_EQ(handler->CountOf(RefreshPath), 1);
    EXPECT_FALSE(store->Session);
    EXPECT_FALSE(manager.User());
    // The e-mail address outlives the session, although the user and the stored session are gone.
    EXPECT_EQ(manager.Email(), Email);
    EXPECT_THROW(Token(), Client::SessionEndedException);
    // The count is unchanged: once the session has ended, a token request fails without contacting
    // the server.
    EXPECT_EQ(handler->CountOf(RefreshPath), 1);

    // With nobody queued behind it, the gate is free when the event comes.
    ASSERT_TRUE(SignIn().Tokens());
    clock.Advance(901s);
    On(RefreshPath, Answer::Problem(401, R"({"code":"invalid_grant"})"));
    bool gateFreeAtEvent = false;
    auto connection = QObject::connect(&manager, &TokenManager::SessionEnded, [&] {
        // A wait that is ready as soon as it is created found no refresh in progress, so a
        // listener may act on the manager from inside the event.
        gateFreeAtEvent = manager.WaitForPendingRefreshAsync(1ms).isReady();
    });
    EXPECT_THROW(Token(), Client::SessionEndedException);
    // The lambda refers to a local variable, so it is disconnected before that variable goes out
    // of scope.
    QObject::disconnect(connection);
    EXPECT_TRUE(gateFreeAtEvent);
    EXPECT_EQ(sessionEnded, 2);
}

// Runs each failure with one caller holding the exchange and another queued. Server trouble
// becomes an unavailable error carrying status, retry delay and message; status 426 or the
// client_outdated code becomes its own exception and raises ClientOutdated once. In neither case
// does the session end.
TEST_F(TokenManagerTest, OtherRefreshFailuresKeepTheSession)
{
    struct Case {
        const char* name;
        Answer answer;
        std::optional<int> status;
        std::optional<std::chrono::seconds> retryAfter;
        QString message;
        bool outdated;
    };
    const Case cases[] = {
        { "503 with retry-after", Answer::Json(503, {}).With("Retry-After", "30"), 503, 30s,
          "The server is temporarily unavailable.", false },
        { "429", Answer::Json(429, {}), 429, std::nullopt, "The server is limiting requests: retrying in a moment.", false },
        { "400", Answer::Problem(400, R"({"code":"validation_failed"})"), 400, std::nullopt,
          "Unexpected response from the server (HTTP 400).", false },
        { "426", Answer::Json(426, {}), std::nullopt, std::nullopt, {}, true },
        { "outdated code", Answer::Problem(400, R"({"code":"client_outdated"})"), std::nullopt, std::nullopt, {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SignIn().Tokens());
        // Beyond the 900-second lifetime, so the old token cannot hide the failure.
        clock.Advance(901s);
        const int before = handler->CountOf(RefreshPath);
        const int outdatedBefore = clientOutdated;
        On(RefreshPath, c.answer.Holding());
        auto first = Start(manager.GetAccessTokenAsync());
        auto queued = Start(manager.GetAccessTokenAsync());
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return handler->HeldCount() == 1; }));
        handler->ReleaseHeld();
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return first->Done && queued->Done; }));
        EXPECT_EQ(handler->CountOf(RefreshPath), before + 1) << "the queued caller shares the failure";
        for (const auto& caller : { first, queued }) {
            std::optional<Client::ServerUnavailableException> unavailable;
            std::optional<Client::ClientOutdatedException> outdated;
            if (c.outdated) {
                EXPECT_TRUE(As(caller->Error, outdated));
                // The outdated exception is checked by type alone; the status, delay and message
                // columns do not apply to it.
                continue;
            }
            ASSERT_TRUE(As(caller->Error, unavailable));
            EXPECT_EQ(unavailable->StatusCode(), c.status);
            EXPECT_EQ(unavailable->RetryAfter(), c.retryAfter);
            EXPECT_EQ(unavailable->Message(), c.message);
        }
        // Two callers fail, but the signal is raised once for the exchange they share.
        EXPECT_EQ(clientOutdated - outdatedBefore, c.outdated ? 1 : 0);
        EXPECT_EQ(sessionEnded, 0);
        // The session stands: the next request tries again.
        On(RefreshPath, Answer::Json(200, OstrelTest::TokenBody("access-2", "refresh-2")));
        EXPECT_EQ(Token(), "access-2");
    }
}

// The refresh sent with refresh-1 is still open when a new sign-in completes. Its late reply,
// access-2, must not overwrite the newer session, and the waiting caller receives access-3.
TEST_F(TokenManagerTest, ASignInDuringARefreshWins)
{
    ASSERT_TRUE(SignIn().Tokens());
    clock.Advance(901s);
    On(RefreshPath, Answer::Json(200, OstrelTest::TokenBody("access-2", "refresh-2")).Holding());
    auto waiting = Start(manager.GetAccessTokenAsync());
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return handler->HeldCount() == 1; }));
    // This runs to its end while the refresh is held, so a sign-in must not wait for a pending
    // refresh.
    ASSERT_TRUE(SignIn("access-3", "refresh-3").Tokens());
    handler->ReleaseHeld();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return waiting->Done; }));
    EXPECT_EQ(waiting->Value, QStringLiteral("access-3"));
    EXPECT_EQ(Token(), "access-3");
    On(RefreshPath, Answer::Json(200, OstrelTest::TokenBody("access-4", "refresh-4")));
    clock.Advance(901s);
    EXPECT_EQ(Token(), "access-4");
    // Sending refresh-3 proves that the late reply's refresh-2 was not kept either.
    EXPECT_EQ(handler->Requests().back().Body, R"({"refreshToken":"refresh-3"})");
}

// Two callers share a held refresh and one cancels. That one fails at once, while the exchange
// continues for the other, so a caller's token must not be tied to the shared request itself.
TEST_F(TokenManagerTest, ACallersCancellationEndsOnlyItsOwnWait)
{
    ASSERT_TRUE(SignIn().Tokens());
    clock.Advance(901s);
    On(RefreshPath, Answer::Json(200, OstrelTest::TokenBody("access-2", "refresh-2")).Holding());
    CancellationTokenSource impatient;
    auto leaving = Start(manager.GetAccessTokenAsync(impatient.Token()));
    auto staying = Start(manager.GetAccessTokenAsync());
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return handler->HeldCount() == 1; }));
    impatient.Cancel();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return leaving->Done; }));
    std::optional<OperationCanceled> canceled;
    EXPECT_TRUE(As(leaving->Error, canceled));
    EXPECT_EQ(handler->HeldCount(), 1) << "the shared exchange goes on";
    handler->ReleaseHeld();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return staying->Done; }));
    EXPECT_EQ(staying->Value, QStringLiteral("access-2"));
    EXPECT_EQ(handler->CountOf(RefreshPath), 1);

    // A sign-in whose caller gave up still takes effect.
    On(LoginPath, Answer::Json(200, OstrelTest::TokenBody("access-5", "refresh-5")).Holding());
    CancellationTokenSource gaveUp;
    auto login = manager.LoginAsync(LoginRequest{ Email, "pw" }, gaveUp.Token());
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return handler->HeldCount() == 1; }));
    gaveUp.Cancel();
    EXPECT_THROW(OstrelTest::Run(std::move(login)), OperationCanceled);
    handler->ReleaseHeld();
    // The cancelled caller left nothing to await, so the test polls. Until the login reply is
    // applied, Token keeps returning access-2, as the clock has not moved since it was issued.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Token() == "access-5"; }));
}

TEST_F(TokenManagerTest, ASignInThatGetsNoAnswerInThirtySecondsEnds)
{
    On(LoginPath, Answer::Json(200, OstrelTest::TokenBody("a", "r")).Holding());
    auto login = manager.LoginAsync(LoginRequest{ Email, "pw" });
    // The clock is moved after the request has reached the handler; otherwise the time limit might
    // not be running yet.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return handler->HeldCount() == 1; }));
    clock.Advance(30s);
    // Running out of time is reported as a result value, not as an exception.
    EXPECT_EQ(OstrelTest::Run(std::move(login)), AuthResult::NoResponse());
    EXPECT_FALSE(manager.User());
}

TEST_F(TokenManagerTest, RememberedSessionsAreSavedReplacedOrCleared)
{
    ASSERT_TRUE(SignIn("access-1", "refresh-1", 900, false).Tokens());
    EXPECT_EQ(store->Saves, 0);
    // Signing in without remembering also clears the store, so a session saved earlier cannot come
    // back at the next start.
    EXPECT_GE(store->Clears, 1);

    ASSERT_TRUE(SignIn("access-1", "refresh-1", 900, true).Tokens());
    ASSERT_TRUE(store->Session);
    // The saved record holds origin, refresh token, e-mail and time, but not the access token.
    EXPECT_EQ(*store->Session, (StoredSession{ OstrelTest::TestBase, "refresh-1", Email, clock.UtcNow() }));
    clock.Advance(901s);
    On(RefreshPath, Answer::Json(200, OstrelTest::TokenBody("access-2", "refresh-2")));
    EXPECT_EQ(Token(), "access-2");
    // A refresh brings a new refresh token, so the saved one is replaced along with its time.
    EXPECT_EQ(store->Session->RefreshToken, "refresh-2");
    EXPECT_EQ(store->Session->SavedAt, clock.UtcNow());

    // The store still holds refresh-2 here. When saving refresh-3 fails, the old record must be
    // cleared as well, or a later start would load a token of the replaced session.
    store->FailSaves = true;
    const int clears = store->Clears;
    AuthResult result = SignIn("access-3", "refresh-3", 900, true);
    EXPECT_TRUE(result.Tokens()) << "a failing store does not fail the sign-in";
    EXPECT_FALSE(store->Session);
    EXPECT_GT(store->Clears, clears);
    EXPECT_EQ(Token(), "access-3");
}

// The accepted case comes last because the checks after the loop continue with the session it
// adopts. Rejected records are also removed from the store; an empty store is left untouched.
// Origins are compared with regard to case, so AUTH.test does not match.
TEST_F(TokenManagerTest, AStoredSessionIsAdoptedOnlyForThisServer)
{
    struct Case {
        const char* name;
        std::optional<StoredSession> stored;
        bool adopted;
        bool cleared;
    };
    const QDateTime at = clock.UtcNow();
    const Case cases[] = {
        { "none", std::nullopt, false, false },
        { "another origin", StoredSession{ "https://other.test", "refresh-9", Email, at }, false, true },
        { "origin in another case", StoredSession{ "https://AUTH.test", "refresh-9", Email, at }, false, true },
        { "token of 513 characters", StoredSession{ OstrelTest::TestBase, QString(513, u'r'), Email, at }, false, true },
        { "token with a space", StoredSession{ OstrelTest::TestBase, "refresh 9", Email, at }, false, true },
        { "this server's", StoredSession{ OstrelTest::TestBase, "refresh-9", Email, at }, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->Session = c.stored;
        const int clears = store->Clears;
        EXPECT_EQ(manager.LoadStoredSession(), c.adopted);
        EXPECT_EQ(store->Clears > clears, c.cleared);
    }
    // An adopted session has a refresh token and an e-mail but no user yet; the first token
    // request performs the refresh that supplies one.
    EXPECT_FALSE(manager.User());
    EXPECT_EQ(manager.Email(), Email);
    On(RefreshPath, Answer::Json(200, OstrelTest::TokenBody("access-9", "refresh-10")));
    EXPECT_EQ(Token(), "access-9");
    EXPECT_EQ(handler->Requests().back().Body, R"({"refreshToken":"refresh-9"})");
    ASSERT_TRUE(manager.User());
    EXPECT_EQ(store->Session->RefreshToken, "refresh-10") << "an adopted session stays remembered";
}

TEST_F(TokenManagerTest, SignOutClearsFirstThenTellsTheServerForAtMostFiveSeconds)
{
    OstrelTest::Run(manager.SignOutAsync());
    EXPECT_EQ(handler->CountOf(LogoutPath), 0) << "no session, nothing sent";

    ASSERT_TRUE(SignIn("access-1", "refresh-1", 900, true).Tokens());
    bool clearedBeforeRequest = false;
    // Runs when the logout request arrives, so it records the state at that moment: user and
    // stored session already gone, e-mail kept.
    answers[LogoutPath] = [&](const HttpRequest&) {
        clearedBeforeRequest = !manager.User() && manager.Email() == Email && !store->Session;
        return Answer::Json(204, {}).Holding();
    };
    auto signOut = manager.SignOutAsync();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return handler->HeldCount() == 1; }));
    EXPECT_TRUE(clearedBeforeRequest);
    EXPECT_EQ(handler->Requests().back().Body, R"({"refreshToken":"refresh-1"})");
    EXPECT_FALSE(signOut.isReady());
    // The reply is never released. Advancing five seconds must be enough for sign-out to finish,
    // and without throwing.
    clock.Advance(5s);
    OstrelTest::Run(std::move(signOut));
    EXPECT_THROW(Token(), Client::SessionEndedException);
}

// Both managers are asked to remember the same sign-in. The in-memory store must stay empty, while
// the other store receives the session, so the difference comes from the kind of store and not
// from the flag.
TEST_F(TokenManagerTest, AStoreInMemoryIsNeverAskedToRemember)
{
    auto memory = std::make_shared<MemoryOnlyTokenStore>();
    TokenManager inMemory(std::make_shared<AuthClient>(OstrelTest::MakeTestClient(handler), &clock), memory, server,
                          &clock);
    On(PollPath, Answer::Json(200, OstrelTest::TokenBody("access-1", "refresh-1")));
    EXPECT_TRUE(OstrelTest::Run(inMemory.PollEmailLinkAsync("eml1_abc", true)).Tokens());
    EXPECT_FALSE(memory->Load());

    EXPECT_TRUE(OstrelTest::Run(manager.PollEmailLinkAsync("eml1_abc", true)).Tokens());
    EXPECT_TRUE(store->Session) << "a protected store remembers";
}

TEST_F(TokenManagerTest, WaitingForAPendingRefresh)
{
    // With no refresh in progress the wait is over immediately, without the clock moving.
    auto idle = manager.WaitForPendingRefreshAsync(5s);
    EXPECT_TRUE(idle.isReady());

    ASSERT_TRUE(SignIn().Tokens());
    clock.Advance(901s);
    On(RefreshPath, Answer::Json(200, OstrelTest::TokenBody("access-2", "refresh-2")).Holding());
    auto refresh = Start(manager.GetAccessTokenAsync());
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return handler->HeldCount() == 1; }));

    // Two waits on the same refresh with different limits: after one second the first gives up,
    // while the second goes on until the refresh ends. Giving up must not disturb the refresh
    // itself.
    auto timesOut = manager.WaitForPendingRefreshAsync(1s);
    auto outlasts = manager.WaitForPendingRefreshAsync(5s);
    clock.Advance(1s);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return timesOut.isReady(); }));
    EXPECT_FALSE(outlasts.isReady());
    EXPECT_FALSE(refresh->Done);
    handler->ReleaseHeld();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return outlasts.isReady() && refresh->Done; }));
    EXPECT_EQ(handler->CountOf(RefreshPath), 1) << "waiting never starts a refresh";
}

TEST_F(TokenManagerTest, ArgumentsAreChecked)
{
    EXPECT_THROW(TokenManager(nullptr, store, server, &clock), ArgumentError);
    EXPECT_THROW(TokenManager(std::make_shared<AuthClient>(OstrelTest::MakeTestClient(handler), &clock), nullptr, server,
                              &clock),
                 ArgumentError);
    EXPECT_THROW(OstrelTest::Run(manager.PollEmailLinkAsync("", false)), ArgumentError);
    EXPECT_THROW(OstrelTest::Run(manager.SubmitEmailCodeAsync("eml1_abc", "", false)), ArgumentError);
    // Empty arguments are refused before anything is sent.
    EXPECT_TRUE(handler->Requests().isEmpty());
}
