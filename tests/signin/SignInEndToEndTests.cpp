/*
 * Runs the console's sign-in code against a development server started inside the test, over real
 * HTTP on the loopback address. A console object stands for one program start and joins an HTTP
 * client, a protected session file and a token manager; consoles built on the same path share what
 * was remembered. Tokens come from a login, are renewed when the test's clock jumps ahead, and end
 * on both sides at sign-out. The scenarios cover a password with an authenticator code, a restart,
 * and a security key alone or after the password.
 */
#include "DevServer.h"

#include "client/Auth/LoginMessages.h"
#include "client/Auth/TokenManager.h"
#include "client/ClientInfo.h"
#include "client/Http/PrimaryHandler.h"
#include "client/ServerEndpoint.h"
#include "client/ServerFailures.h"
#include "client/SecurityKeys/SecurityKeyClient.h"
#include "client/ServerHttp.h"
#include "client/Storage/DataProtectors.h"
#include "client/Storage/ProtectedTokenStore.h"
#include "contracts/Json/JsonRead.h"

#include "support/ScriptedSecurityKey.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace Ostrel;
using namespace Ostrel::App::Core::Auth;
using namespace Ostrel::App::Core::Storage;
using namespace Ostrel::Contracts::App;
using namespace std::chrono_literals;

namespace {

// Moves only when told, so that tokens expire without waiting.
class SteppedClock : public TimeSource {
public:
    // The real steady clock plus the offset, so ordinary time goes on passing between the jumps.
    // The lock keeps a read of the offset from meeting a write on another thread.
    std::chrono::steady_clock::time_point Now() const override
    {
        std::lock_guard lock(m_mutex);
        return TimeSource::Now() + m_ahead;
    }
    void Advance(std::chrono::seconds by)
    {
        std::lock_guard lock(m_mutex);
        m_ahead += by;
    }

private:
    mutable std::mutex m_mutex;
    std::chrono::seconds m_ahead { 0 };
};

// The tests' scripted key behind the console's own security-key client.
class ScriptedKeys : public Client::SecurityKeys::ISecurityKeyPlatform {
public:
    bool IsAvailable() const override { return true; }
    bool AsksForPin() const override { return false; }
    QCoro::Task<Client::SecurityKeys::SecurityKeyOutcome> SignAsync(Client::SecurityKeys::SecurityKeyRequest request, quintptr,
                                                                    std::optional<QString>, CancellationToken) override
    {
        using namespace Client::SecurityKeys;
        // Signs at once with the scripted key, ignoring the window handle, the PIN and the
        // cancellation token. The signature covers the relying party and the client data of this
        // request, so it answers one challenge only.
        const OstrelTest::ScriptedSecurityKey::Signature signed_ = Key.Sign(request.RpId, request.ClientData);
        co_return SecurityKeyOutcome{ SecurityKeyStatus::Succeeded,
                                      SecurityKeySignature{ OstrelTest::ScriptedSecurityKey::CredentialId,
                                                            signed_.AuthenticatorData, signed_.Signature, std::nullopt } };
    }

    // Public because the test registers this key's public half on the server; the same object has
    // to do the signing.
    OstrelTest::ScriptedSecurityKey Key;
};

const QString Email = QStringLiteral("ada@ostrel.test");
const QString Password = QStringLiteral("correct horse");

// One console start: the server layer as the composition root builds it.
struct Console {
    // Members are built in their declaration order, and Tokens takes both Http and Store, so it
    // has to stay last. The clock is passed as a plain pointer and must outlive the console.
    Console(const Client::ServerEndpoint& server, const QString& sessionPath, const TimeSource* time)
        : Http(Client::ServerHttp::CreateHttpClient(std::make_shared<Client::Http::PrimaryHandler>(), server,
                                                    Client::ClientInfo("1.0.0", "TEST-PC")))
        , Store(std::make_shared<ProtectedTokenStore>(sessionPath, server.Origin(), Protector()))
        , Tokens(std::make_shared<AuthClient>(Http, time), Store, server, time)
    {
    }
    static std::shared_ptr<IDataProtector> Protector()
    {
        // One protector serves the whole process, so a later console can read a session file that
        // an earlier one wrote.
        static auto protector = std::make_shared<UserKeyDataProtector>(Platform::DataProtection::DefaultKeyFilePath());
        return protector;
    }

    std::shared_ptr<Client::Http::HttpClient> Http;
    std::shared_ptr<ProtectedTokenStore> Store;
    TokenManager Tokens;
};

class SignInEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Zero means the server could not listen. This comes first because the address below needs
        // the port it was given.
        ASSERT_NE(m_server.Listen(), 0);
        endpoint.emplace(Client::ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:%1").arg(m_server.Port())));
        DevServer::Json account;
        account["email"] = Email.toStdString();
        account["password"] = Password.toStdString();
        // Gives the account a second factor, so a password alone is refused.
        account["authenticator"] = true;
        m_server.AddAccount(account);
        sessionPath = ProtectedTokenStore::FilePathFor(*endpoint, dir.path() + "/Ostrel/session.dat",
                                                       Client::ServerEndpoint::Default());
    }

    // What an authenticator shows now, from the server's test interface.
    QString CurrentCode(Client::Http::HttpClient& http)
    {
        auto answer = OstrelTest::Run(http.SendAsync("GET", "/_test/totp?technician=" + Email, {}));
        auto json = Contracts::Json::Parse(answer.Body);
        // Gives an empty text when the answer does not parse or has no code, so a failure here
        // shows in the login that uses it.
        return json ? Contracts::Json::AsString(Contracts::Json::Member(*json, "code")).value_or(QString()) : QString();
    }

    // Whether an access token opens the account on the server.
    int ProfileStatus(Client::Http::HttpClient& http, const QString& accessToken)
    {
        // Sends the token by hand, past the token manager, so the status is the server's own
        // verdict on that token.
        return OstrelTest::Run(http.SendAsync("GET", "/api/app/v1/me", {}, std::nullopt, {},
                                              { { "Authorization", "Bearer " + accessToken.toUtf8() } }))
            .StatusCode;
    }

    DevServer::Server m_server;
    std::optional<Client::ServerEndpoint> endpoint;
    QTemporaryDir dir;
    QString sessionPath;
    // A member of the fixture, so it outlives the consoles that the test bodies build with its
    // address.
    SteppedClock clock;
};

} // namespace

TEST_F(SignInEndToEnd, PasswordThenSecondFactorThenRefreshThenSignOut)
{
    Console console(*endpoint, sessionPath, &clock);
    LoginRequest request{ Email, Password, {}, {}, "TEST-PC", true, {}, true, false };

    // No code is sent yet. The refusal comes back as a result, not an exception, and names the
    // method to use next; nobody is signed in at this point.
    AuthResult first = OstrelTest::Run(console.Tokens.LoginAsync(request));
    ASSERT_EQ(first.ErrorCode(), QStringLiteral("two_factor_required")) << first.ToString().toStdString();
    EXPECT_EQ(first.TwoFactorMethod(), QStringLiteral("authenticator"));
    EXPECT_TRUE(first.CanUseTwoFactorMethod("authenticator"));
    EXPECT_EQ(LoginMessages::Describe(first, false).second, LoginOutcome::TwoFactorRequired);
    EXPECT_FALSE(console.Tokens.User());

    // The same request goes out again with the password still in it, now completed by the code and
    // its method.
    request.TwoFactorCode = CurrentCode(*console.Http);
    request.TwoFactorMethod = "authenticator";
    AuthResult signedIn = OstrelTest::Run(console.Tokens.LoginAsync(request));
    ASSERT_TRUE(signedIn.Tokens()) << signedIn.ToString().toStdString();
    ASSERT_TRUE(console.Tokens.User());
    EXPECT_EQ(console.Tokens.User()->Email, Email);
    EXPECT_TRUE(QFile::exists(sessionPath));

    const QString firstAccess = OstrelTest::Run(console.Tokens.GetAccessTokenAsync());
    // The token is still fresh, so the manager hands out the one from the login without renewing
    // it.
    EXPECT_EQ(firstAccess, signedIn.Tokens()->AccessToken);
    EXPECT_EQ(ProfileStatus(*console.Http, firstAccess), 200);

    // The access token runs out: the next request renews the pair.
    clock.Advance(901s);
    const QString renewed = OstrelTest::Run(console.Tokens.GetAccessTokenAsync());
    EXPECT_NE(renewed, firstAccess);
    EXPECT_EQ(ProfileStatus(*console.Http, renewed), 200);
    // Read back through the store to show that the renewal saved the new refresh token. The copy
    // is used again after the sign-out, when the file is gone.
    const auto stored = console.Store->Load();
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->RefreshToken, signedIn.Tokens()->RefreshToken) << "the renewed refresh token is remembered";

    OstrelTest::Run(console.Tokens.SignOutAsync());
    EXPECT_FALSE(QFile::exists(sessionPath));
    EXPECT_FALSE(console.Tokens.User());
    // The address outlives the session, although the profile is cleared.
    EXPECT_EQ(console.Tokens.Email(), Email);
    EXPECT_THROW(OstrelTest::Run(console.Tokens.GetAccessTokenAsync()), Client::SessionEndedException);
    // A separate client holds none of the manager's state, so the refusal of the old refresh token
    // has to come from the server.
    AuthClient plain(console.Http, &clock);
    EXPECT_TRUE(OstrelTest::Run(plain.RefreshAsync(stored->RefreshToken)).IsInvalidGrant()) << "the server ended it too";
}

TEST_F(SignInEndToEnd, ARestartFindsTheRememberedSession)
{
    {
        // Destroyed at the end of the block, so the console built next can know this session only
        // from the file.
        Console before(*endpoint, sessionPath, &clock);
        LoginRequest request{ Email, Password, {}, {}, "TEST-PC", true, "authenticator", true, false };
        request.TwoFactorCode = CurrentCode(*before.Http);
        ASSERT_TRUE(OstrelTest::Run(before.Tokens.LoginAsync(request)).Tokens());
    }

    Console after(*endpoint, sessionPath, &clock);
    // Loading restores the address from the file without a profile; the first request for an
    // access token then renews the session and brings the profile.
    ASSERT_TRUE(after.Tokens.LoadStoredSession());
    EXPECT_EQ(after.Tokens.Email(), Email);
    EXPECT_FALSE(after.Tokens.User()) << "the profile comes with the first refresh";
    const QString access = OstrelTest::Run(after.Tokens.GetAccessTokenAsync());
    EXPECT_EQ(ProfileStatus(*after.Http, access), 200);
    ASSERT_TRUE(after.Tokens.User());
    EXPECT_EQ(after.Tokens.User()->Email, Email);

    // Not remembered: the next start finds nothing.
    OstrelTest::Run(after.Tokens.SignOutAsync());
    {
        Console once(*endpoint, sessionPath, &clock);
        // Only the sixth value differs from the request in the first block: false here, so the
        // session is not to be remembered.
        LoginRequest request{ Email, Password, {}, {}, "TEST-PC", false, "authenticator", true, false };
        request.TwoFactorCode = CurrentCode(*once.Http);
        ASSERT_TRUE(OstrelTest::Run(once.Tokens.LoginAsync(request)).Tokens());
    }
    Console later(*endpoint, sessionPath, &clock);
    // The sign-out above removed the earlier session, so a session found here could only come from
    // the login that was not to be remembered.
    EXPECT_FALSE(later.Tokens.LoadStoredSession());
}

TEST_F(SignInEndToEnd, SecurityKeyAloneAndAfterThePasswordAsTheConsoleAsks)
{
    DevServer::Json account;
    account["email"] = "kai@ostrel.test";
    account["password"] = Password.toStdString();
    // Shared between the account's registration and the key client, so the public key on the
    // server matches the key that signs.
    auto platform = std::make_shared<ScriptedKeys>();
    // The credential id goes in URL-safe base64 without padding, while the public key below uses
    // the standard alphabet with padding.
    account["securityKey"]["credentialId"] = OstrelTest::ScriptedSecurityKey::CredentialId
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
    account["securityKey"]["publicKey"] = platform->Key.PublicKey().toBase64().toStdString();
    m_server.AddAccount(account);
    Console console(*endpoint, sessionPath, &clock);
    Client::SecurityKeys::SecurityKeyClient keys(platform, *endpoint);
    // The challenge is fetched through this client but the login goes through the console's
    // manager, so the link between the two is the assertion itself.
    AuthClient auth(console.Http, &clock);

    // "Sign in with a security key": the options, the key, the assertion.
    const SecurityKeyChallengeResult challenge = OstrelTest::Run(auth.GetSecurityKeyChallengeAsync());
    ASSERT_TRUE(challenge.Challenge) << challenge.ToString().toStdString();
    const auto answered = OstrelTest::Run(keys.AnswerAsync(challenge.Challenge, 0, std::nullopt));
    ASSERT_TRUE(answered.Succeeded()) << answered.ToString().toStdString();
    AuthResult alone = OstrelTest::Run(console.Tokens.SecurityKeyLoginAsync(SecurityKeyLoginRequest{ answered.Assertion, "TEST-PC", false }));
    ASSERT_TRUE(alone.Tokens()) << alone.ToString().toStdString();
    EXPECT_EQ(alone.Tokens()->User->Email, QStringLiteral("kai@ostrel.test"));

    // The key after the password: the refusal carries the ceremony, the answer signs in.
    LoginRequest request{ "kai@ostrel.test", Password, {}, {}, "TEST-PC", false, "security-key", true, true };
    // Asks for the key as second factor without an assertion. The server refuses, and the refusal
    // carries a challenge made for this login.
    AuthResult asked = OstrelTest::Run(console.Tokens.LoginAsync(request));
    EXPECT_EQ(LoginMessages::Describe(asked, false).second, LoginOutcome::SecurityKeyRequired) << asked.ToString().toStdString();
    ASSERT_TRUE(asked.SecurityKey());
    // Answers the challenge from the refusal, not the one used for signing in with the key alone.
    const auto second = OstrelTest::Run(keys.AnswerAsync(asked.SecurityKey(), 0, std::nullopt));
    ASSERT_TRUE(second.Succeeded()) << second.ToString().toStdString();
    // The request turns from asking for the key into answering with it: the method is cleared and
    // the assertion added, while address and password stay.
    request.TwoFactorMethod.clear();
    request.SecurityKey = second.Assertion;
    AuthResult signedIn = OstrelTest::Run(console.Tokens.LoginAsync(request));
    ASSERT_TRUE(signedIn.Tokens()) << signedIn.ToString().toStdString();

    // The same assertion again is a replay.
    AuthResult replayed = OstrelTest::Run(console.Tokens.LoginAsync(request));
    // The request is unchanged, so address and password are still right; the refusal concerns the
    // assertion, whose challenge was used up by the login before.
    EXPECT_EQ(replayed.ErrorCode(), QStringLiteral("invalid_security_key"));
    EXPECT_EQ(LoginMessages::Describe(replayed, false).second, LoginOutcome::InvalidSecurityKey);
}
