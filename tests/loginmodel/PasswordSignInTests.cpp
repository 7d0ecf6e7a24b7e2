/*
 * Covers the password part of the login page: local checks, the step and text that follow from
 * each server answer, remember-me and directory sign-in. A submit first asks the server which
 * method the login uses, then sends either the plain login or, for a directory account, envelopes
 * made for the connector keys. The tests script both answers and then look at the page, the
 * request counts and the last request body. Tables that need fresh counts replace the handler and
 * rebuild the page for each row.
 */
#include "LoginModelFixture.h"

#include "App/Ostrel.App/Texts/LoginTexts.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "localization/Texts/AuthTexts.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace LoginModelTest {
namespace {

using Ostrel::App::Core::Texts::AuthTexts;
using Ostrel::App::Texts::LoginTexts;

// Makes a fresh key pair and returns the public half as base64 of its DER encoding, the form in
// which the connector list carries it.
QString P256PublicKey()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    // The pointer must start as null: i2d_PUBKEY then allocates the buffer itself and leaves the
    // pointer at its start. The caller owns that buffer and frees it with OPENSSL_free.
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    QString text = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(der), length).toBase64());
    OPENSSL_free(der);
    EVP_PKEY_free(key);
    return text;
}

// Builds the answer that turns a login into a directory sign-in. Without a key the connector list
// is empty, and a distinct challenge id lets a test tell which of several answers was used.
Answer DirectoryMethod(bool withKey = true, const QString& challenge = QStringLiteral("ch-1"))
{
    const QString connectors = withKey
        ? QStringLiteral(R"([{"connectorId":"3f2b8c1e-0d4a-4e6b-9a7c-1b2d3e4f5a6b","publicKey":"%1","fingerprint":"fp"}])")
              .arg(P256PublicKey())
        : QStringLiteral("[]");
    // The three values are filled in by one arg call, so text inserted for one placeholder is not
    // searched for the others. The nonce is 32 equal bytes, which is enough because the tests do
    // not look at it.
    return Answer::Json(200, QStringLiteral(R"({"method":"directory","challengeId":"%1","nonce":"%2",)"
                                            R"("issuedAt":"2026-03-01T12:00:00Z","connectors":%3})")
                                 .arg(challenge, QString::fromLatin1(QByteArray(32, 'n').toBase64()), connectors)
                                 .toUtf8());
}

} // namespace

TEST_F(LoginModel, StartsOnTheCredentialsWithTheGivenEmail)
{
    Make(std::nullopt);
    EXPECT_EQ(page->Step(), Step::Credentials);
    EXPECT_EQ(page->Email(), "");
    EXPECT_EQ(page->InitialFocus(), Field::Email);
    EXPECT_TRUE(page->CanRememberMe());
    EXPECT_EQ(page->SubmitLabel(), "Sign in");
    // Reading the property twice must give the same command, since a binding that kept the first
    // one would otherwise hold a stale object.
    EXPECT_EQ(page->SubmitCommand(), page->SubmitCommand());
    page->SetEmail(QStringLiteral("tech@example.test"));
    // The first focus follows the e-mail field: with an address already filled in, the password is
    // what is missing.
    EXPECT_EQ(page->InitialFocus(), Field::Password);
}

TEST_F(LoginModel, StepChangeNotifiesItsDependentsInOrder)
{
    Make();
    QStringList names;
    QObject::connect(page, &Ostrel::App::ViewModels::ObservableObject::PropertyChanged, page,
                     [&](const QString& name) { names << name; });
    page->UseRecoveryCode();
    // The comparison covers order and completeness. Step comes first and the values derived from
    // it follow, so a new property that depends on the step has to be added here at its place.
    EXPECT_EQ(names, (QStringList { "Step", "IsCredentialsStep", "IsTwoFactorCodeStep", "IsRecoveryCodeStep",
                                    "IsEmailLinkStep", "IsTwoFactorSetupStep", "IsRecoveryCodesStep",
                                    "IsSecurityKeyStep", "IsCodeStep", "SubmitLabel", "AlternativeFactorLabel",
                                    "ShowSecurityKeySignIn" }));
    EXPECT_EQ(focus.last(), Field::RecoveryCode);
    EXPECT_TRUE(page->IsCodeStep());
}

TEST_F(LoginModel, LocalChecksSendNothing)
{
    // These rows end before any password is sent. Zero method calls means that the input was
    // refused before the first request; one means that the server was asked for the method and its
    // plain "password" answer did not fit the login. So "jdoe" passes the length check, but is
    // refused once the server does not call it a directory login.
    struct Case {
        const char* name;
        QString email;
        QString password;
        bool pinned;
        QString error;
        Field focus;
        int methodCalls;
    } cases[] = {
        { "257-character e-mail", QString(257, 'a'), "pw", false, LoginTexts::EnterEmailOrLogin(), Field::Email, 0 },
        { "empty e-mail", "   ", "pw", false, LoginTexts::EnterEmailOrLogin(), Field::Email, 0 },
        { "257-character password", "tech@example.test", QString(257, 'p'), false, LoginTexts::EnterPassword(),
          Field::Password, 0 },
        { "domain login", "CORP\\jdoe", "pw", false, AuthTexts::UnknownWindowsLogin(), Field::Email, 1 },
        { "login without at sign", "jdoe", "pw", false, AuthTexts::UnknownWindowsLogin(), Field::Email, 1 },
        { "pinned login now called non-directory", "jdoe@corp.test", "pw", true, AuthTexts::DirectoryPinned(),
          Field::Email, 1 },
    };
    for (const auto& c : cases) {
        // A new handler starts its counts at zero, and SetUp must follow to give it the script.
        handler = std::make_shared<OstrelTest::ScriptedHandler>();
        SetUp();
        focus.clear();
        Make(c.email);
        // The pins belong to the services, which Make has just replaced, so pinning earlier would
        // be lost.
        if (c.pinned)
            services->DirectoryPins().Pin(c.email);
        page->SetPassword(c.password);
        Run(page->SubmitAsync());
        EXPECT_EQ(page->ErrorMessage(), c.error) << c.name;
        // value() returns a default for index -1, so a row without any focus request fails the
        // comparison instead of asserting inside Qt as last() would.
        EXPECT_EQ(focus.value(focus.size() - 1), c.focus) << c.name;
        EXPECT_EQ(Count(MethodPath), c.methodCalls) << c.name;
        EXPECT_EQ(Count(LoginPath) + Count(DirectoryPath), 0) << c.name;
        // Forgetting is offered just for the pinned row, where the stored pin contradicts the
        // server's answer.
        EXPECT_EQ(page->ShowForgetDirectoryLogin(), c.pinned) << c.name;
        EXPECT_FALSE(page->IsBusy()) << c.name;
        // The next row replaces the services and the window, so the navigator that points to them
        // is disposed first.
        navigator->Dispose();
    }
}

TEST_F(LoginModel, ForgettingTheDirectoryLoginRemovesThePin)
{
    // The typed login has spaces around it and the pin has none, so the refusal below shows that
    // the login is trimmed before the lookup.
    Make(QStringLiteral(" jdoe@corp.test "));
    services->DirectoryPins().Pin(QStringLiteral("jdoe@corp.test"));
    page->SetPassword(QStringLiteral("pw"));
    Run(page->SubmitAsync());
    ASSERT_TRUE(page->ShowForgetDirectoryLogin());
    page->ForgetDirectoryLoginCommand()->Execute();
    EXPECT_FALSE(services->DirectoryPins().IsPinned(QStringLiteral("jdoe@corp.test")));
    EXPECT_FALSE(page->ShowForgetDirectoryLogin());
    EXPECT_FALSE(page->HasError());
    EXPECT_EQ(page->InformationMessage(), LoginTexts::DirectoryLoginForgotten());

    // Nothing to forget still confirms.
    page->SetEmail(QString(300, 'x'));
    // Cleared so that the next check cannot pass on the message left by the first forgetting.
    page->SetInformationMessage(std::nullopt);
    page->ForgetDirectoryLogin();
    EXPECT_EQ(page->InformationMessage(), LoginTexts::DirectoryLoginForgotten());
}

TEST_F(LoginModel, CodesAreNormalisedOrRefusedLocally)
{
    Make();
    ReachTwoFactorStep();
    // The server refuses even well-formed codes here, which keeps the page on the code step for
    // the next row.
    Route(LoginPath, Refusal(400, QStringLiteral("invalid_two_factor_code")));
    struct Case {
        QString code;
        // The digits expected in the request, or nullopt when no request may go out. Spaces and
        // hyphens are dropped, so "123-456" is sent as 123456, but a letter is not: "12a456" is
        // refused rather than shortened to five digits.
        std::optional<QString> sent;
    } codes[] = { { "123 456", "123456" }, { "123-456", "123456" }, { "12345", std::nullopt }, { "12a456", std::nullopt } };
    for (const auto& c : codes) {
        // Reaching this step has already sent one login, so the rows compare against a count taken
        // just before the submit.
        const int before = Count(LoginPath);
        page->SetPassword(QStringLiteral("Secret-1"));
        page->SetTwoFactorCode(c.code);
        Run(page->SubmitAsync());
        if (c.sent) {
            EXPECT_EQ(Count(LoginPath), before + 1) << c.code.toStdString();
            EXPECT_EQ(LastBody(LoginPath).value("twoFactorCode").toString(), *c.sent);
            EXPECT_EQ(page->ErrorMessage(), AuthTexts::InvalidTwoFactorCode());
            EXPECT_EQ(page->TwoFactorCode(), "");
        } else {
            EXPECT_EQ(Count(LoginPath), before) << c.code.toStdString();
            EXPECT_EQ(page->ErrorMessage(), LoginTexts::CodeHasSixDigits());
            EXPECT_EQ(focus.last(), Field::TwoFactorCode);
        }
    }

    page->UseRecoveryCode();
    page->SetPassword(QStringLiteral("Secret-1"));
    page->SetRecoveryCode(QStringLiteral("abcd efgh"));
    Run(page->SubmitAsync());
    EXPECT_EQ(LastBody(LoginPath).value("recoveryCode").toString(), "abcdefgh");
    // The same server refusal now returns the focus to the recovery code, because the field
    // follows the current step.
    EXPECT_EQ(focus.last(), Field::RecoveryCode);
    const int before = Count(LoginPath);
    // At 33 characters the code is refused locally, so the count stays the same.
    page->SetRecoveryCode(QString(33, 'r'));
    Run(page->SubmitAsync());
    EXPECT_EQ(Count(LoginPath), before);
    EXPECT_EQ(page->ErrorMessage(), LoginTexts::EnterRecoveryCode());
}

TEST_F(LoginModel, EveryServerAnswerLeadsToItsTextAndStep)
{
    struct Case {
        const char* name;
        Answer answer;
        Step step;
        std::optional<QString> error;
        // Where this is nullopt, the focus is not checked.
        std::optional<Field> focus;
        // The password is kept when a second step or a retry still needs it, as after a rate limit
        // or a 503. It is emptied once signed in, after the server rejected the credentials or the
        // account, and when setup is required.
        bool passwordKept;
    };
    // The e-mail rows extend this fragment. With a link token the page waits for the mail; without
    // one, or with an error named, it falls back to the recovery code step and says why.
    const QString mail = QStringLiteral(R"(,"twoFactorMethod":"email")");
    // The setup row carries no setup token, so the page stays on the credentials and offers the
    // portal. The same refusal with a token starts the setup inside the page, which
    // ForcedSetupShowsTheCodesBeforeHome covers.
    const Case cases[] = {
        { "signed in", Tokens(), Step::Credentials, std::nullopt, std::nullopt, false },
        { "authenticator", Refusal(401, "two_factor_required", R"(,"twoFactorMethod":"authenticator")"),
          Step::TwoFactorCode, std::nullopt, Field::TwoFactorCode, true },
        { "e-mail sent", Refusal(401, "two_factor_required", mail + R"(,"emailLinkToken":"eml1_tok")"),
          Step::EmailLink, std::nullopt, Field::EmailCode, true },
        { "e-mail unavailable", Refusal(401, "two_factor_required", mail), Step::RecoveryCode,
          AuthTexts::EmailLinkUnavailable(), Field::RecoveryCode, true },
        { "e-mail suspended", Refusal(401, "two_factor_required", mail + R"(,"emailLinkError":"email_sign_in_suspended")"),
          Step::RecoveryCode, AuthTexts::EmailSignInSuspended(), Field::RecoveryCode, true },
        { "setup on the portal", Refusal(403, "two_factor_setup_required"), Step::Credentials,
          AuthTexts::TwoFactorSetupRequired(), Field::Password, false },
        { "invalid credentials", Refusal(401, "invalid_credentials"), Step::Credentials, AuthTexts::InvalidCredentials(),
          Field::Password, false },
        { "locked out", Refusal(423, "locked_out"), Step::Credentials, AuthTexts::LockedOut(), Field::Password, false },
        { "not allowed", Refusal(403, "not_allowed"), Step::Credentials, AuthTexts::NotAllowed(), Field::Password, false },
        { "rate limited", Refusal(429, "rate_limited"), Step::Credentials, AuthTexts::RateLimited(), std::nullopt, true },
        { "validation", Refusal(400, "validation_failed"), Step::Credentials, AuthTexts::ValidationFailed(),
          std::nullopt, true },
        { "server error", Answer::Json(503, "{}"), Step::Credentials, AuthTexts::ServerUnavailable(), std::nullopt, true },
        { "no answer", Answer::None(), Step::Credentials, AuthTexts::ServerUnreachable(), std::nullopt, true },
        { "odd status", Answer::Json(418, "{}"), Step::Credentials,
          QStringLiteral("Unexpected response from the server (HTTP 418)."), std::nullopt, true },
    };
    for (const auto& c : cases) {
        handler = std::make_shared<OstrelTest::ScriptedHandler>();
        SetUp();
        focus.clear();
        Make();
        Route(LoginPath, c.answer);
        page->SetPassword(QStringLiteral("Secret-1"));
        Run(page->SubmitAsync());
        EXPECT_EQ(page->Step(), c.step) << c.name;
        EXPECT_EQ(page->ErrorMessage(), c.error) << c.name;
        if (c.focus) {
            EXPECT_EQ(focus.value(focus.size() - 1), *c.focus) << c.name;
        }
        EXPECT_EQ(page->Password().isEmpty(), !c.passwordKept) << c.name;
        // Wrapped in std::string because comparing two character pointers would compare addresses,
        // not text.
        EXPECT_EQ(SignedIn(), std::string(c.name) == "signed in") << c.name;
        EXPECT_EQ(page->ShowTwoFactorSetup(), std::string(c.name) == "setup on the portal") << c.name;
        EXPECT_FALSE(page->IsBusy()) << c.name;
        navigator->Dispose();
    }
}

TEST_F(LoginModel, TheSessionIsRememberedOnlyWhereItCanBeProtected)
{
    Make(QStringLiteral("tech@example.test"), std::make_shared<Ostrel::App::Core::Storage::MemoryOnlyTokenStore>());
    EXPECT_FALSE(page->CanRememberMe());
    // Asks for remember-me although this store keeps nothing beyond memory. The choice must not
    // reach the server, neither with the password nor with the code afterwards.
    page->SetRememberMe(true);
    page->SetPassword(QStringLiteral("Secret-1"));
    Route(LoginPath, Refusal(401, "two_factor_required", R"(,"twoFactorMethod":"authenticator")"));
    Run(page->SubmitAsync());
    // A missing field also reads as false here, so this proves that the request does not ask for
    // remembering, not that the field is present.
    EXPECT_FALSE(LastBody(LoginPath).value("rememberMe").toBool());
    ASSERT_EQ(page->Step(), Step::TwoFactorCode);
    page->SetTwoFactorCode(QStringLiteral("123456"));
    Route(LoginPath, Tokens());
    Run(page->SubmitAsync());
    EXPECT_FALSE(LastBody(LoginPath).value("rememberMe").toBool());
    EXPECT_TRUE(SignedIn());
}

TEST_F(LoginModel, DirectorySignInRetriesOnceWhenItExpired)
{
    Make(QStringLiteral("CORP\\jdoe"));
    // The third answer is a spare that shows a lookup too many. The first attempt uses ch-1 and
    // expires, the retry must fetch ch-2, and a further lookup would put ch-3 into the last body.
    Queue(MethodPath, { DirectoryMethod(true, "ch-1"), DirectoryMethod(true, "ch-2"), DirectoryMethod(true, "ch-3") });
    Queue(DirectoryPath, { Refusal(400, "sign_in_expired"), Tokens() });
    page->SetPassword(QStringLiteral("Winter2026!"));
    Run(page->SubmitAsync());
    EXPECT_EQ(Count(DirectoryPath), 2);
    EXPECT_EQ(LastBody(DirectoryPath).value("challengeId").toString(), "ch-2");
    // One connector key was offered, so one envelope is expected.
    EXPECT_EQ(LastBody(DirectoryPath).toVariantMap().value("envelopes").toList().size(), 1);
    EXPECT_TRUE(services->DirectoryPins().IsPinned(QStringLiteral("CORP\\jdoe")));
    EXPECT_TRUE(SignedIn());
}

TEST_F(LoginModel, ASecondExpiryIsShown)
{
    Make(QStringLiteral("CORP\\jdoe"));
    Route(MethodPath, DirectoryMethod());
    Route(DirectoryPath, Refusal(400, "sign_in_expired"));
    page->SetPassword(QStringLiteral("Winter2026!"));
    Run(page->SubmitAsync());
    // Each attempt needs its own challenge, so two lookups go with two directory logins. The count
    // of two also shows that the retry does not loop while the server keeps answering with an
    // expiry.
    EXPECT_EQ(Count(DirectoryPath), 2);
    EXPECT_EQ(Count(MethodPath), 2);
    EXPECT_EQ(page->ErrorMessage(), AuthTexts::SignInExpired());
    EXPECT_EQ(page->Step(), Step::Credentials);
}

TEST_F(LoginModel, WithoutConnectorKeysThePasswordIsNeverSent)
{
    Make(QStringLiteral("CORP\\jdoe"));
    // An empty connector list leaves no key to make an envelope for. The page must stop there and
    // not fall back to the plain login, which would send the Windows password.
    Route(MethodPath, DirectoryMethod(false));
    page->SetPassword(QStringLiteral("Winter2026!"));
    Run(page->SubmitAsync());
    EXPECT_EQ(Count(DirectoryPath), 0);
    EXPECT_EQ(Count(LoginPath), 0);
    EXPECT_EQ(page->ErrorMessage(), AuthTexts::DirectoryUnavailable());
    // A Windows password refusal names Windows credentials and asks again.
    Route(MethodPath, DirectoryMethod());
    Route(DirectoryPath, Refusal(401, "invalid_credentials"));
    // The password is not typed again: it was kept after the missing keys, and the refusal now
    // empties it.
    Run(page->SubmitAsync());
    EXPECT_EQ(page->ErrorMessage(), AuthTexts::DirectoryInvalidCredentials());
    EXPECT_EQ(page->Password(), "");
}

} // namespace LoginModelTest
