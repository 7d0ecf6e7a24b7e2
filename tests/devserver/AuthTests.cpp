/*
 * Checks how the development server signs technicians in and keeps or ends their sessions, from
 * plain passwords through second factors to token refresh, sign-out and expiry. A test adds its
 * own account with the traits it needs, posts a login body, and feeds the tokens or challenge from
 * the answer into the next call. Control stands in for what happens outside the API, such as
 * reading an authenticator code, answering an emailed link or expiring tokens. Since codes and
 * tokens get used up, the order of calls in a test is part of what it proves.
 */
#include "DevServerFixture.h"

using namespace DevServerTests;

namespace {

const QString Login = QStringLiteral("/api/app/v1/auth/login");
const QString Refresh = QStringLiteral("/api/app/v1/auth/refresh");
const QString Me = QStringLiteral("/api/app/v1/me");

// Keeps iteration order, so the comparisons below check the sequence and completeness of the
// members as well as their names.
std::vector<std::string> Keys(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// The common part of a password sign-in. Tests that need a second factor add twoFactorCode,
// recoveryCode or supportsEmailCode to the returned object.
Json LoginBody(const char* email, const char* password)
{
    Json body;
    body["email"] = email;
    body["password"] = password;
    body["deviceName"] = "TEST-PC";
    body["rememberMe"] = true;
    return body;
}

class AuthTest : public DevServerFixture {
protected:
    // The name selects which token to take from a sign-in answer. The access token is the default
    // because it is what Send presents, while refresh and sign-out need "refreshToken".
    QString Token(const Json& tokens, const char* name = "accessToken") const
    {
        return QString::fromStdString(tokens[name].get<std::string>());
    }

    Json RefreshBody(const QString& token) const
    {
        Json body;
        body["refreshToken"] = Str(token);
        return body;
    }
};

TEST_F(AuthTest, PasswordSignInGivesTokensAndTheProfileInMemberOrder)
{
    Json spec;
    spec["displayName"] = "Ada Tech";
    spec["organization"] = "Org A";
    AddAccount(QStringLiteral("ada@ostrel.test"), spec);
    // The address is typed in another case than it was registered in. Sign-in must still find the
    // account, and the profile below shows the registered form.
    const Json tokens = SignIn(QStringLiteral("Ada@Ostrel.Test"));
    EXPECT_EQ(Keys(tokens), (std::vector<std::string> { "accessToken", "accessTokenExpiresIn", "refreshToken", "sessionExpiresAt", "user" }));
    EXPECT_EQ(tokens["accessTokenExpiresIn"], 900);
    EXPECT_NE(tokens["accessToken"], tokens["refreshToken"]);

    const HttpAnswer me = Send("GET", Me, std::nullopt, Token(tokens));
    ASSERT_EQ(me.Status, 200);
    const Json profile = me.Parsed();
    // The user object in the sign-in answer and the separately fetched profile must agree, so a
    // client can rely on either.
    EXPECT_EQ(profile, tokens["user"]);
    EXPECT_EQ(Keys(profile), (std::vector<std::string> { "id", "displayName", "email", "role", "roleLabel", "organizationId", "organizationName", "preferredLanguage", "fromDirectory" }));
    EXPECT_EQ(profile["email"], "ada@ostrel.test");
    EXPECT_EQ(profile["organizationName"], "Org A");
    EXPECT_TRUE(profile["preferredLanguage"].is_null());
    // 36 characters is the length of a GUID as text: 32 digits and 4 hyphens.
    EXPECT_EQ(profile["id"].get<std::string>().size(), 36u);
}

TEST_F(AuthTest, RefusedPasswordSignIns)
{
    AddAccount(QStringLiteral("ada@ostrel.test"));
    Json directory;
    directory["fromDirectory"] = true;
    AddAccount(QStringLiteral("dir@ostrel.test"), directory);
    // One refused sign-in, with name serving only to label a failure.
    struct Case {
        const char* name;
        Json body;
        int status;
        const char* code;
    };
    const Case cases[] = {
        { "wrong password", LoginBody("ada@ostrel.test", "nope"), 401, "invalid_credentials" },
        { "unknown account", LoginBody("eve@ostrel.test", "password"), 401, "invalid_credentials" },
        { "empty password", LoginBody("ada@ostrel.test", ""), 400, "validation_failed" },
        { "password of another type", Json::parse(R"({"email":"ada@ostrel.test","password":5})"), 400, "validation_failed" },
        { "directory account", LoginBody("dir@ostrel.test", "password"), 401, "directory_sign_in_required" },
    };
    // A wrong password and an unknown account give the same status and code, so the answer does
    // not reveal which addresses exist. An empty password or one of the wrong JSON type is a
    // validation error instead, and a directory account is told to sign in another way.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpAnswer answer = Send("POST", Login, c.body);
        EXPECT_EQ(answer.Status, c.status);
        // Errors use the standard problem details media type, with the server's own code member
        // beside the readable detail.
        EXPECT_EQ(answer.Header("Content-Type"), QByteArray("application/problem+json"));
        EXPECT_EQ(answer.Parsed()["code"], c.code);
        EXPECT_TRUE(answer.Parsed()["detail"].is_string());
    }
}

TEST_F(AuthTest, AuthenticatorSecondFactorAndSingleUseRecoveryCodes)
{
    Json spec;
    spec["authenticator"] = true;
    spec["recoveryCodes"] = Json::array({ "11111-22222" });
    AddAccount(QStringLiteral("ada@ostrel.test"), spec);

    // The password is right, so this 403 is a request for the second factor, not a failed sign-in.
    const HttpAnswer challenge = Send("POST", Login, LoginBody("ada@ostrel.test", "password"));
    EXPECT_EQ(challenge.Status, 403);
    const Json problem = challenge.Parsed();
    EXPECT_EQ(problem["code"], "two_factor_required");
    EXPECT_EQ(problem["twoFactorMethod"], "authenticator");
    EXPECT_EQ(problem["twoFactorMethods"], Json::array({ "authenticator" }));
    // No email factor is set on this account, so there is no link to poll.
    EXPECT_TRUE(problem["emailLinkToken"].is_null());

    Json wrong = LoginBody("ada@ostrel.test", "password");
    wrong["twoFactorCode"] = "abcdef"; // never a code of any time step
    // The code is read once and used twice below, first for the successful sign-in and then
    // together with a wrong password.
    const std::string current = Control("GET", QStringLiteral("totp?technician=ada@ostrel.test"))["code"].get<std::string>();
    EXPECT_EQ(Send("POST", Login, wrong).Parsed()["code"], "invalid_two_factor_code");

    Json right = LoginBody("ada@ostrel.test", "password");
    right["twoFactorCode"] = current;
    EXPECT_EQ(Send("POST", Login, right).Status, 200);

    Json recovery = LoginBody("ada@ostrel.test", "password");
    recovery["recoveryCode"] = "11111-22222";
    EXPECT_EQ(Send("POST", Login, recovery).Status, 200);
    // The identical body worked a moment ago. It now fails like a wrong authenticator code,
    // because the first use consumed the recovery code.
    const HttpAnswer again = Send("POST", Login, recovery);
    EXPECT_EQ(again.Status, 401);
    EXPECT_EQ(again.Parsed()["code"], "invalid_two_factor_code");

    // A second factor never bypasses the password.
    Json badPassword = LoginBody("ada@ostrel.test", "nope");
    badPassword["twoFactorCode"] = current;
    // The error is about the credentials and not the second factor, so the password is judged
    // first.
    EXPECT_EQ(Send("POST", Login, badPassword).Parsed()["code"], "invalid_credentials");
}

TEST_F(AuthTest, RefreshRotatesTheTokensAndEndsTheOldOnes)
{
    AddAccount(QStringLiteral("ada@ostrel.test"));
    const Json first = SignIn(QStringLiteral("ada@ostrel.test"));
    const HttpAnswer refreshed = Send("POST", Refresh, RefreshBody(Token(first, "refreshToken")));
    ASSERT_EQ(refreshed.Status, 200);
    const Json second = refreshed.Parsed();
    EXPECT_NE(second["refreshToken"], first["refreshToken"]);
    // Refreshing replaces the tokens but does not extend the session: its end stays where the
    // first sign-in put it.
    EXPECT_EQ(second["sessionExpiresAt"], first["sessionExpiresAt"]);
    EXPECT_EQ(second["user"], first["user"]);

    EXPECT_EQ(Send("GET", Me, std::nullopt, Token(second)).Status, 200);
    // The old access token stops working as soon as the refresh succeeds, without waiting for its
    // own expiry.
    EXPECT_EQ(Send("GET", Me, std::nullopt, Token(first)).Status, 401);
    const HttpAnswer reused = Send("POST", Refresh, RefreshBody(Token(first, "refreshToken")));
    EXPECT_EQ(reused.Status, 401);
    EXPECT_EQ(reused.Parsed()["code"], "invalid_grant");
}

TEST_F(AuthTest, SignOutEndsTheSession)
{
    AddAccount(QStringLiteral("ada@ostrel.test"));
    const Json tokens = SignIn(QStringLiteral("ada@ostrel.test"));
    // Sign-out is given only the refresh token, with no access token. It must still end both, as
    // the next two checks show.
    EXPECT_EQ(Send("POST", QStringLiteral("/api/app/v1/auth/logout"), RefreshBody(Token(tokens, "refreshToken"))).Status, 204);
    EXPECT_EQ(Send("GET", Me, std::nullopt, Token(tokens)).Status, 401);
    EXPECT_EQ(Send("POST", Refresh, RefreshBody(Token(tokens, "refreshToken"))).Parsed()["code"], "invalid_grant");
}

TEST_F(AuthTest, ExpiredMissingAndUnknownTokensGetTheBearerChallenge)
{
    AddAccount(QStringLiteral("ada@ostrel.test"));
    const Json tokens = SignIn(QStringLiteral("ada@ostrel.test"));
    Json expire;
    expire["technician"] = "ada@ostrel.test";
    // One sign-in took place, so exactly one token is expired by the call.
    EXPECT_EQ(Control("POST", QStringLiteral("expire-tokens"), expire)["expired"], 1);

    // invalidToken tells whether the answer must name the token as the problem. That holds for an
    // expired or unknown token, but not when none was sent.
    struct Case {
        const char* name;
        QString token;
        bool invalidToken;
    };
    const Case cases[] = {
        { "expired", Token(tokens), true },
        { "unknown", QStringLiteral("forged"), true },
        { "missing", QString(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpAnswer answer = Send("GET", Me, std::nullopt, c.token);
        EXPECT_EQ(answer.Status, 401);
        EXPECT_EQ(answer.Header("WWW-Authenticate").startsWith("Bearer error=\"invalid_token\""), c.invalidToken) << answer.Header("WWW-Authenticate").toStdString();
        // Comparing two booleans checks both directions: for the missing token the code must be
        // something other than "invalid_token".
        EXPECT_EQ(answer.Parsed()["code"] == "invalid_token", c.invalidToken);
    }
    // The refresh token outlives its access token.
    EXPECT_EQ(Send("POST", Refresh, RefreshBody(Token(tokens, "refreshToken"))).Status, 200);
}

TEST_F(AuthTest, InjectedFailuresReplaceTheNextAnswersOnly)
{
    AddAccount(QStringLiteral("ada@ostrel.test"));
    Json rule;
    rule["method"] = "POST";
    rule["path"] = Str(Login);
    rule["status"] = 429;
    // The rule covers two answers. The loop uses up both with a correct password, and the third
    // identical sign-in gets through.
    rule["count"] = 2;
    rule["retryAfter"] = 120;
    rule["code"] = "rate_limited";
    Control("POST", QStringLiteral("failures"), rule);
    for (int i = 0; i < 2; ++i) {
        const HttpAnswer limited = Send("POST", Login, LoginBody("ada@ostrel.test", "password"));
        EXPECT_EQ(limited.Status, 429);
        EXPECT_EQ(limited.Header("Retry-After"), QByteArray("120"));
        EXPECT_EQ(limited.Parsed()["code"], "rate_limited");
    }
    EXPECT_EQ(Send("POST", Login, LoginBody("ada@ostrel.test", "password")).Status, 200);

    // This rule names no method and gives the body and content type itself, so the answer must
    // carry them as they are, not as problem details.
    Json plain;
    plain["path"] = Str(Me);
    plain["status"] = 404;
    plain["body"] = "{\"code\":\"not_found\"}";
    plain["contentType"] = "text/plain";
    Control("POST", QStringLiteral("failures"), plain);
    // No token is sent, which would normally give 401. The 404 shows that an injected failure
    // takes effect before the token check.
    const HttpAnswer raw = Send("GET", Me);
    EXPECT_EQ(raw.Status, 404);
    EXPECT_EQ(raw.Header("Content-Type"), QByteArray("text/plain"));
    EXPECT_EQ(raw.Body, QByteArray("{\"code\":\"not_found\"}"));
}

// Runs the same fixture against a server that demands a minimum console version, here 2.1.
class OutdatedConsoleTest : public AuthTest {
protected:
    DevServer::Options MakeOptions() const override
    {
        DevServer::Options options;
        options.MinimumConsoleVersion = QVersionNumber(2, 1);
        return options;
    }
};

TEST_F(OutdatedConsoleTest, OlderConsolesGet426EverywhereNewerOnesGoThrough)
{
    AddAccount(QStringLiteral("ada@ostrel.test"));
    struct Case {
        QByteArray version;
        int status;
    };
    // Versions compare number by number, not as text: 2.0.9 is below 2.1 because 0 is less than 1,
    // while 10.0 is above it although "1" sorts before "2".
    for (const Case& c : { Case { "2.0.9", 426 }, Case { "2.1.0", 200 }, Case { "10.0", 200 } }) {
        SCOPED_TRACE(c.version.toStdString());
        const HttpAnswer answer = Send("POST", Login, LoginBody("ada@ostrel.test", "password"), {}, { { "X-Ostrel-Version", c.version } });
        EXPECT_EQ(answer.Status, c.status);
        if (c.status == 426) {
            EXPECT_EQ(answer.Parsed()["code"], "client_outdated");
        }
    }
    const QString token = Token(SignIn(QStringLiteral("ada@ostrel.test")));
    // A valid token does not help an outdated console. Both the API and the hub negotiation refuse
    // it.
    EXPECT_EQ(Send("GET", Me, std::nullopt, token, { { "X-Ostrel-Version", "1.0" } }).Status, 426);
    EXPECT_EQ(Send("POST", QStringLiteral("/hubs/technician/negotiate?negotiateVersion=1"), std::nullopt, token, { { "X-Ostrel-Version", "1.0" } }).Status, 426);
}

TEST_F(AuthTest, EmailLinkConfirmedDeniedOrAnsweredByCode)
{
    Json spec;
    spec["emailSecondFactor"] = true;
    AddAccount(QStringLiteral("ada@ostrel.test"), spec);
    // Begins a new email challenge with each call and returns the body {token} that polling
    // expects. The code endpoint takes the same body with a code added.
    const auto start = [&] {
        Json body = LoginBody("ada@ostrel.test", "password");
        body["supportsEmailCode"] = true;
        const Json problem = Send("POST", Login, body).Parsed();
        EXPECT_EQ(problem["code"], "two_factor_required");
        EXPECT_EQ(problem["twoFactorMethod"], "email");
        EXPECT_EQ(problem["emailLinkExpiresIn"], 600);
        const QString token = QString::fromStdString(problem["emailLinkToken"].get<std::string>());
        EXPECT_TRUE(token.startsWith(DevServer::Server::EmailLinkPrefix));
        Json poll;
        poll["token"] = Str(token);
        return poll;
    };
    const QString poll = QStringLiteral("/api/app/v1/auth/email-link/poll");
    const QString code = QStringLiteral("/api/app/v1/auth/email-link/code");
    // Names the account whose link Control answers. Only the action changes between the confirm
    // and deny steps.
    Json who;
    who["technician"] = "ada@ostrel.test";

    Json link = start();
    // Polling before the link is answered leaves it open, since the same token signs in after the
    // confirmation.
    EXPECT_EQ(Send("POST", poll, link).Parsed()["code"], "email_link_pending");
    who["action"] = "confirm";
    Control("POST", QStringLiteral("email-link"), who);
    EXPECT_EQ(Send("POST", poll, link).Status, 200);
    EXPECT_EQ(Send("POST", poll, link).Parsed()["code"], "email_link_expired"); // used up

    link = start();
    who["action"] = "deny";
    Control("POST", QStringLiteral("email-link"), who);
    EXPECT_EQ(Send("POST", poll, link).Parsed()["code"], "email_link_denied");

    link = start();
    const std::string right = Control("GET", QStringLiteral("email-link?technician=ada@ostrel.test"))["code"].get<std::string>();
    Json attempt = link;
    // Picks a guess that cannot be right: "000000", unless that is the real code, in which case
    // "111111".
    attempt["code"] = right == "000000" ? "111111" : "000000";
    EXPECT_EQ(Send("POST", code, attempt).Parsed()["code"], "invalid_email_code");
    attempt["code"] = right;
    // One wrong guess does not end the link, so the right code is still accepted.
    EXPECT_EQ(Send("POST", code, attempt).Status, 200);

    link = start();
    attempt = link;
    attempt["code"] = right == "000000" ? "111111" : "000000";
    const std::string fresh = Control("GET", QStringLiteral("email-link?technician=ada@ostrel.test"))["code"].get<std::string>();
    // The guess was chosen against the previous code and might match the new one by chance. If the
    // new code is "000000" and so is the guess, the guess becomes "222222", which then differs.
    if (fresh == attempt["code"])
        attempt["code"] = "222222";
    // Four wrong codes are reported as wrong, and the fifth ends the link. The limit counts per
    // link, as the wrong guess on the earlier link does not shorten this run.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Send("POST", code, attempt).Parsed()["code"], "invalid_email_code");
    EXPECT_EQ(Send("POST", code, attempt).Parsed()["code"], "email_link_expired");
    attempt["code"] = fresh;
    EXPECT_EQ(Send("POST", code, attempt).Parsed()["code"], "email_link_expired"); // too late even for the right code
}

TEST_F(AuthTest, ForcedAuthenticatorSetupSignsInAndTurnsTheSecondFactorOn)
{
    Json spec;
    spec["setupRequired"] = true;
    AddAccount(QStringLiteral("ada@ostrel.test"), spec);
    // The password is accepted, but the answer holds a setup token in place of session tokens. The
    // account must set up its authenticator before it gets in.
    const Json problem = Send("POST", Login, LoginBody("ada@ostrel.test", "password")).Parsed();
    EXPECT_EQ(problem["code"], "two_factor_setup_required");
    const std::string setupToken = problem["twoFactorSetupToken"].get<std::string>();
    EXPECT_TRUE(QString::fromStdString(setupToken).startsWith(DevServer::Server::SetupTokenPrefix));

    Json setup;
    setup["setupToken"] = setupToken;
    const HttpAnswer started = Send("POST", QStringLiteral("/api/app/v1/auth/two-factor/setup"), setup);
    ASSERT_EQ(started.Status, 200);
    EXPECT_EQ(Keys(started.Parsed()), (std::vector<std::string> { "sharedKey", "authenticatorUri", "qrCodePng" }));
    // The URI meant for the authenticator app must carry the same key that is shown as text, or
    // the two ways of entering it would produce different codes.
    EXPECT_TRUE(QString::fromStdString(started.Parsed()["authenticatorUri"].get<std::string>()).contains(QString::fromStdString(started.Parsed()["sharedKey"].get<std::string>())));

    // Starts from the setup body so that the same setup token goes along with the code, which
    // Control supplies in place of an authenticator app.
    Json confirm = setup;
    confirm["code"] = Control("GET", QStringLiteral("setup-totp?token=") + QString::fromStdString(setupToken))["code"];
    confirm["deviceName"] = "TEST-PC";
    confirm["rememberMe"] = false;
    const HttpAnswer confirmed = Send("POST", QStringLiteral("/api/app/v1/auth/two-factor/setup/confirm"), confirm);
    ASSERT_EQ(confirmed.Status, 200);
    const Json answer = confirmed.Parsed();
    EXPECT_EQ(Keys(answer), (std::vector<std::string> { "tokens", "recoveryCodes" }));
    // Confirming the setup also signs in: the tokens are nested in the answer and work at once,
    // with no second login.
    EXPECT_EQ(Send("GET", Me, std::nullopt, Token(answer["tokens"])).Status, 200);
    // Ends the test if no codes were issued, because the first one is used below.
    ASSERT_FALSE(answer["recoveryCodes"].empty());

    // The setup token is spent, and the account now asks for its authenticator.
    EXPECT_EQ(Send("POST", QStringLiteral("/api/app/v1/auth/two-factor/setup/confirm"), confirm).Parsed()["code"], "invalid_setup_token");
    // The same login asked for setup earlier and now asks for the second factor, so the confirmed
    // setup was stored on the account.
    EXPECT_EQ(Send("POST", Login, LoginBody("ada@ostrel.test", "password")).Parsed()["code"], "two_factor_required");
    Json recovery = LoginBody("ada@ostrel.test", "password");
    // Proves that the recovery codes handed out by the setup are registered and usable in place of
    // an authenticator code.
    recovery["recoveryCode"] = answer["recoveryCodes"][0];
    EXPECT_EQ(Send("POST", Login, recovery).Status, 200);
}

} // namespace
