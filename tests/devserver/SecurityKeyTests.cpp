/*
 * Checks signing in with a security key, alone and as the second step after a password, using a
 * scripted key. The server opens a ceremony with a challenge, KeyAnswer signs it with the key, and
 * the login route takes the resulting assertion. The server remembers the open ceremonies, each
 * good for one answer, and the last counter it accepted from the key. Each signature raises the
 * key's counter, so answers have to be sent in the order they were signed.
 */
#include "KeyAnswer.h"

using namespace DevServerTests;

namespace {

const QString Options = QStringLiteral("/api/app/v1/auth/security-key/options");
const QString KeyLogin = QStringLiteral("/api/app/v1/auth/security-key/login");
const QString Login = QStringLiteral("/api/app/v1/auth/login");
const QString Me = QStringLiteral("/api/app/v1/me");

class SecurityKeyTest : public DevServerFixture {
protected:
    void SetUp() override
    {
        DevServerFixture::SetUp();
        Json account;
        account["securityKey"] = RegisteredKey();
        AddAccount(QStringLiteral("kai@ostrel.test"), account);
    }

    // The key as the control interface takes it. The two values are encoded differently: base64url
    // for the credential id, plain base64 for the public key.
    Json RegisteredKey() const
    {
        Json key;
        key["credentialId"] = Str(B64Url(OstrelTest::ScriptedSecurityKey::CredentialId));
        key["publicKey"] = m_key.PublicKey().toBase64().toStdString();
        return key;
    }

    // The options request as the console sends it: no body at all.
    Json NewChallenge()
    {
        const HttpAnswer answer = Send("POST", Options);
        EXPECT_EQ(answer.Status, 200) << answer.Body.toStdString();
        return answer.Parsed();
    }

    // Sends no e-mail address: the account has to be found from the key.
    HttpAnswer SignInWith(const Json& assertion)
    {
        Json body;
        body["assertion"] = assertion;
        body["deviceName"] = "TEST-PC";
        body["rememberMe"] = true;
        return Send("POST", KeyLogin, body);
    }

    // The address can be changed for a test that needs another account; the password is the same
    // for all.
    Json PasswordBody(const char* email = "kai@ostrel.test") const
    {
        Json body;
        body["email"] = email;
        body["password"] = "password";
        body["deviceName"] = "TEST-PC";
        body["rememberMe"] = false;
        body["supportsSecurityKey"] = true;
        return body;
    }

    // Its Counter and Flags go into what it signs. Each test has a fixture of its own, so changes
    // do not carry over to the next one.
    OstrelTest::ScriptedSecurityKey m_key;
};

TEST_F(SecurityKeyTest, TheKeyAloneSignsInThroughAFreshCeremony)
{
    const Json challenge = NewChallenge();
    EXPECT_EQ(challenge["origin"], Str(QStringLiteral("http://127.0.0.1:%1").arg(m_port)));
    const std::string ceremony = challenge["ceremonyId"].get<std::string>();
    EXPECT_FALSE(ceremony.empty());
    EXPECT_LE(ceremony.size(), 64u);
    // The options are JSON text inside a JSON string, so they are parsed a second time.
    const Json options = Json::parse(challenge["optionsJson"].get<std::string>());
    // The relying party is the host alone, while the origin also has the scheme and the port.
    EXPECT_EQ(options["rpId"], "127.0.0.1");
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(options["challenge"].get<std::string>()), QByteArray::Base64UrlEncoding).size(), 32);
    // The key is offered although the request did not say who is signing in.
    ASSERT_EQ(options["allowCredentials"].size(), 1u);
    EXPECT_EQ(options["allowCredentials"][0]["id"], Str(B64Url(OstrelTest::ScriptedSecurityKey::CredentialId)));
    EXPECT_EQ(options["allowCredentials"][0]["type"], "public-key");

    // Opened while the first is unanswered, to show that a new ceremony does not close an earlier
    // one.
    const Json other = NewChallenge();
    EXPECT_NE(other["ceremonyId"], challenge["ceremonyId"]);
    EXPECT_NE(Json::parse(other["optionsJson"].get<std::string>())["challenge"], options["challenge"]);

    const HttpAnswer signedIn = SignInWith(KeyAnswer {}.For(challenge, m_key));
    ASSERT_EQ(signedIn.Status, 200) << signedIn.Body.toStdString();
    EXPECT_EQ(signedIn.Parsed()["user"]["email"], "kai@ostrel.test");
    EXPECT_EQ(Send("GET", Me, std::nullopt, QString::fromStdString(signedIn.Parsed()["accessToken"].get<std::string>())).Status, 200);
    // The other ceremony is still open, and the key's next signature counts up.
    EXPECT_EQ(SignInWith(KeyAnswer {}.For(other, m_key)).Status, 200);
}

TEST_F(SecurityKeyTest, TheCeremonyIsForTheAddressTheConsoleUses)
{
    const QByteArray host = QStringLiteral("localhost:%1").arg(m_port).toLatin1();
    const HttpAnswer answer = Send("POST", Options, std::nullopt, {}, { { "Host", host } });
    ASSERT_EQ(answer.Status, 200);
    const Json challenge = answer.Parsed();
    EXPECT_EQ(challenge["origin"], "http://" + host.toStdString());
    EXPECT_EQ(Json::parse(challenge["optionsJson"].get<std::string>())["rpId"], "localhost");
    EXPECT_EQ(SignInWith(KeyAnswer {}.For(challenge, m_key)).Status, 200);
}

TEST_F(SecurityKeyTest, AsTheSecondStepThePasswordSignInOffersTheAccountsKey)
{
    // The empty case leaves twoFactorMethod out. The refusal is the same, as the key is this
    // account's one method.
    for (const char* method : { "security-key", "" }) {
        SCOPED_TRACE(method);
        Json body = PasswordBody();
        if (*method)
            body["twoFactorMethod"] = method;
        const HttpAnswer refusal = Send("POST", Login, body);
        EXPECT_EQ(refusal.Status, 403);
        const Json problem = refusal.Parsed();
        EXPECT_EQ(problem["code"], "two_factor_required");
        EXPECT_EQ(problem["twoFactorMethod"], "security-key");
        EXPECT_EQ(problem["twoFactorMethods"], Json::array({ "security-key" }));
        // The refusal already brings a challenge, so no separate options request is needed.
        const Json& challenge = problem["securityKey"];
        ASSERT_TRUE(challenge.is_object()) << refusal.Body.toStdString();
        EXPECT_EQ(Json::parse(challenge["optionsJson"].get<std::string>())["allowCredentials"][0]["id"],
            Str(B64Url(OstrelTest::ScriptedSecurityKey::CredentialId)));

        // The second step sends the address and password again together with the key's answer.
        Json answered = PasswordBody();
        answered["securityKey"] = KeyAnswer {}.For(challenge, m_key);
        const HttpAnswer signedIn = Send("POST", Login, answered);
        ASSERT_EQ(signedIn.Status, 200) << signedIn.Body.toStdString();
        EXPECT_EQ(signedIn.Parsed()["user"]["email"], "kai@ostrel.test");
    }

    // The key never stands in for the password, nor answers for an account it is not registered to.
    Json wrongPassword = PasswordBody();
    wrongPassword["password"] = "nope";
    // The key's answer is right and its ceremony new, so the password is what gets refused.
    wrongPassword["securityKey"] = KeyAnswer {}.For(NewChallenge(), m_key);
    EXPECT_EQ(Send("POST", Login, wrongPassword).Parsed()["code"], "invalid_credentials");
    Json authenticator;
    authenticator["authenticator"] = true;
    AddAccount(QStringLiteral("ada@ostrel.test"), authenticator);
    Json otherAccount = PasswordBody("ada@ostrel.test");
    // Again a correct answer to a new ceremony. It belongs to kai's key, and this account has just
    // an authenticator.
    otherAccount["securityKey"] = KeyAnswer {}.For(NewChallenge(), m_key);
    const HttpAnswer refused = Send("POST", Login, otherAccount);
    EXPECT_EQ(refused.Status, 401);
    EXPECT_EQ(refused.Parsed()["code"], "invalid_security_key");
}

TEST_F(SecurityKeyTest, RefusesAnswersThatDoNotMatchTheCeremonyOrTheKey)
{
    // One way to spoil an answer, and a part of the detail text that must name it. The reason
    // matters because all the cases share one status and code.
    struct Case {
        const char* name;
        KeyAnswer answer;
        const char* reason; // what the refusal says
        quint8 flags = 0x01;
    };
    // Starts from a correct answer and lets the change spoil one part, so nothing else can cause
    // the refusal.
    const auto with = [](auto change) {
        KeyAnswer answer;
        change(answer);
        return answer;
    };
    const Case cases[] = {
        { "wrong signature", with([](KeyAnswer& a) { a.SignOtherData = true; }), "signature does not match" },
        { "wrong challenge", with([](KeyAnswer& a) { a.Challenge = B64Url(QByteArray(32, 'c')); }), "another request" },
        { "another origin", with([this](KeyAnswer& a) { a.Origin = QStringLiteral("http://localhost:%1").arg(m_port); }), "another address" },
        { "a registration, not an assertion", with([](KeyAnswer& a) { a.Type = QStringLiteral("webauthn.create"); }), "another request" },
        { "another relying party", with([](KeyAnswer& a) { a.RpId = QStringLiteral("support.example.com"); }), "another relying party" },
        { "unknown credential", with([](KeyAnswer& a) { a.CredentialId = QByteArray("another key"); }), "not registered" },
        { "key not touched", KeyAnswer {}, "not touched", 0x04 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flags are part of what is signed, so they are set before the answer is made. 0x04
        // lacks the 0x01 bit that reports a touch.
        m_key.Flags = c.flags;
        const HttpAnswer answer = SignInWith(c.answer.For(NewChallenge(), m_key));
        EXPECT_EQ(answer.Status, 401);
        EXPECT_EQ(answer.Parsed()["code"], "invalid_security_key");
        EXPECT_NE(answer.Parsed()["detail"].get<std::string>().find(c.reason), std::string::npos) << answer.Body.toStdString();
    }
    // The last case left the key untouched; without this the answers below would be refused for
    // that.
    m_key.Flags = 0x01;

    // A ceremony takes one answer: the right one after a wrong one is too late.
    const Json challenge = NewChallenge();
    EXPECT_EQ(SignInWith(with([](KeyAnswer& a) { a.SignOtherData = true; }).For(challenge, m_key)).Status, 401);
    EXPECT_EQ(SignInWith(KeyAnswer {}.For(challenge, m_key)).Parsed()["code"], "invalid_security_key");
    // The key still works with a new ceremony, so it was the used one that was refused before.
    EXPECT_EQ(SignInWith(KeyAnswer {}.For(NewChallenge(), m_key)).Status, 200);
}

TEST_F(SecurityKeyTest, TheSignatureCounterMustGoUp)
{
    const Json first = KeyAnswer {}.For(NewChallenge(), m_key);
    ASSERT_EQ(SignInWith(first).Status, 200);
    // Both the ceremony and the counter are used up here. The cases below each open a new
    // ceremony, which leaves the counter as the reason.
    EXPECT_EQ(SignInWith(first).Parsed()["code"], "invalid_security_key"); // the same answer again

    // A copy of the key signs a fresh ceremony with a counter already seen, or a lower one.
    const quint32 seen = m_key.Counter;
    // With 5 as the counter last seen, the two rounds sign with 5 and with 4. Equal is refused
    // just like lower.
    for (const quint32 counter : { seen, seen - 1 }) {
        SCOPED_TRACE(counter);
        m_key.Counter = counter - 1; // Sign counts one up
        const HttpAnswer answer = SignInWith(KeyAnswer {}.For(NewChallenge(), m_key));
        EXPECT_EQ(answer.Status, 401);
        EXPECT_EQ(answer.Parsed()["code"], "invalid_security_key");
        EXPECT_NE(answer.Parsed()["detail"].get<std::string>().find("counter"), std::string::npos) << answer.Body.toStdString();
    }
    // Signing makes this seen + 6, which becomes the last one accepted. The next try signs with
    // seen + 2: with 5 seen, 11 passes and then 7 is refused.
    m_key.Counter = seen + 5; // a counter may jump
    EXPECT_EQ(SignInWith(KeyAnswer {}.For(NewChallenge(), m_key)).Status, 200);
    m_key.Counter = seen + 1; // still below the last one accepted
    EXPECT_EQ(SignInWith(KeyAnswer {}.For(NewChallenge(), m_key)).Status, 401);
}

TEST_F(SecurityKeyTest, MalformedAnswersAndDirectoryAccounts)
{
    // A body without an assertion is a bad request. An assertion that is there but wrong is a
    // failed sign-in with its own code, as the next two show.
    EXPECT_EQ(Send("POST", KeyLogin, Json::object()).Status, 400);
    Json noCeremony;
    noCeremony["ceremonyId"] = "skc_unknown";
    noCeremony["credential"] = "{}";
    EXPECT_EQ(SignInWith(noCeremony).Parsed()["code"], "invalid_security_key");
    Json garbage;
    // A real, open ceremony, so the unreadable credential is what gets refused.
    garbage["ceremonyId"] = NewChallenge()["ceremonyId"];
    garbage["credential"] = "not json";
    EXPECT_EQ(SignInWith(garbage).Parsed()["code"], "invalid_security_key");

    // The control interface takes only P-256 keys and one account per key.
    Json account;
    account["email"] = "twin@ostrel.test";
    account["securityKey"] = RegisteredKey();
    EXPECT_EQ(Send("POST", QStringLiteral("/_test/accounts"), account).Status, 400);
    // A credential id not yet in use, so that the public key is the part left to refuse.
    account["securityKey"]["credentialId"] = "b3RoZXI";
    account["securityKey"]["publicKey"] = "AAAA";
    EXPECT_EQ(Send("POST", QStringLiteral("/_test/accounts"), account).Status, 400);

    // A fresh server, where the key is registered to a directory account.
    m_server.reset();
    DevServerFixture::SetUp();
    Json directory;
    directory["fromDirectory"] = true;
    directory["securityKey"] = RegisteredKey();
    AddAccount(QStringLiteral("dir@ostrel.test"), directory);
    // The key's answer is correct, but a directory account is sent to the directory sign-in
    // instead.
    EXPECT_EQ(SignInWith(KeyAnswer {}.For(NewChallenge(), m_key)).Parsed()["code"], "directory_sign_in_required");
}

TEST_F(SecurityKeyTest, OpenCeremoniesAreBounded)
{
    const Json oldest = NewChallenge();
    Json newest;
    // Opens enough ceremonies to push the oldest one out. The test does not fix the exact bound,
    // just that 300 newer ones exceed it.
    for (int i = 0; i < 300; ++i)
        newest = NewChallenge();
    // A ceremony that was pushed out gets the same code as an unknown or used one.
    EXPECT_EQ(SignInWith(KeyAnswer {}.For(oldest, m_key)).Parsed()["code"], "invalid_security_key");
    EXPECT_EQ(SignInWith(KeyAnswer {}.For(newest, m_key)).Status, 200);
}

} // namespace
