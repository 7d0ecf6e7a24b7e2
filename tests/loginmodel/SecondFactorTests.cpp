/*
 * Covers what follows a correct password: waiting for an e-mail link, security keys, forced
 * authenticator setup and opening the portal. The e-mail tests advance the manual clock and count
 * polls, so their results depend on exact times since the wait began. The security key tests
 * script the fake key and check when it is called and what happens to the PIN. In both groups,
 * leaving a step has to stop its background work without showing an error on the step that
 * replaced it.
 */
#include "LoginModelFixture.h"

#include "App/Ostrel.App/Texts/LoginTexts.h"
#include "localization/Texts/AuthTexts.h"

#include <QBuffer>
#include <QImage>

namespace LoginModelTest {
namespace {

using namespace std::chrono_literals;
using Ostrel::App::Core::Texts::AuthTexts;
using Ostrel::App::Texts::LoginTexts;
using Ostrel::Client::SecurityKeys::SecurityKeySignature;
using Ostrel::Client::SecurityKeys::SecurityKeyStatus;

// Goes into a refusal as extra fields, hence the leading comma. The token must come back unchanged
// in the poll, code and cancel requests.
const QString EmailChallenge = QStringLiteral(
    R"(,"twoFactorMethod":"email","emailLinkToken":"eml1_tok","twoFactorMethods":["email","authenticator"])");

// The options are a JSON text inside a JSON string, which is why their quotes are escaped. The
// result is a whole object, so it serves both as the options answer and as a nested value in a
// login refusal.
QString KeyChallengeJson()
{
    return QStringLiteral(R"({"ceremonyId":"cer-1","optionsJson":"{\"challenge\":\"Y2g\"}","origin":"%1"})")
        .arg(OstrelTest::TestBase);
}

// Draws a plain 21 by 21 image and writes it through the buffer into the byte array. The buffer
// has to be open before save can write to it.
QByteArray PngBase64()
{
    QImage image(21, 21, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toBase64();
}

class EmailWait : public LoginModel {
protected:
    // Brings the page to the point where the wait has just begun and no poll has been sent. The
    // clock does not move here, so the tests count their times from this moment.
    void Start()
    {
        Make();
        Route(LoginPath, Refusal(401, "two_factor_required", EmailChallenge));
        Route(PollPath, Refusal(400, "email_link_pending"));
        page->SetPassword(QStringLiteral("Secret-1"));
        Run(page->SubmitAsync());
        ASSERT_EQ(page->Step(), Step::EmailLink);
        ASSERT_TRUE(page->IsWaitingForEmailLink());
    }
};

class SecurityKey : public LoginModel {
protected:
    void SetUp() override
    {
        LoginModel::SetUp();
        // The length is given because the text contains a zero byte: four characters, the zero and
        // four more make 9, while a plain conversion would stop after "auth".
        keys->Answer = { SecurityKeyStatus::Succeeded,
                         SecurityKeySignature { "cred", QByteArray("auth\0data", 9), "sig", QByteArray("user-1") } };
        Route(KeyOptionsPath, Answer::Json(200, KeyChallengeJson().toUtf8()));
    }
    // Takes effect just in tests that hand it to Make; it can be changed between submits because
    // the page's services share the same object.
    std::shared_ptr<FakeKeys> keys = std::make_shared<FakeKeys>();
};

} // namespace

TEST_F(EmailWait, PollsAfterThreeSecondsThenEveryThreeWhilePending)
{
    Start();
    // One millisecond short of three seconds must not poll. The next millisecond triggers the
    // first poll and the second follows at six seconds.
    Advance(2999ms);
    EXPECT_EQ(Count(PollPath), 0);
    Advance(1ms);
    EXPECT_EQ(Count(PollPath), 1);
    Advance(3s);
    EXPECT_EQ(Count(PollPath), 2);
    EXPECT_EQ(LastBody(PollPath).value("token").toString(), "eml1_tok");

    // After an error the next poll waits ten seconds, and nothing is shown.
    Route(PollPath, Answer::Json(503, "{}"));
    Advance(3s);
    EXPECT_EQ(Count(PollPath), 3);
    // The failed poll was at nine seconds, so the next is due at nineteen. Nine more seconds reach
    // eighteen and stay silent, and the last one sends the fourth poll.
    Advance(9s);
    EXPECT_EQ(Count(PollPath), 3);
    EXPECT_FALSE(page->HasError());
    Route(PollPath, Tokens());
    Advance(1s);
    EXPECT_EQ(Count(PollPath), 4);
    EXPECT_TRUE(SignedIn());
    // A link that has led to a sign-in is used up, so it is not withdrawn.
    EXPECT_EQ(Count(CancelPath), 0);
}

TEST_F(EmailWait, ExpiryIsShownOnlyOnItsOwnStep)
{
    Start();
    Route(PollPath, Refusal(400, "email_link_expired"));
    // Changing to the recovery code does not end the wait: the poll still goes out, and its expiry
    // stops the polling without a message on this step.
    page->UseRecoveryCode();
    Advance(3s);
    EXPECT_FALSE(page->IsWaitingForEmailLink());
    EXPECT_FALSE(page->HasError());
    Advance(10s);
    EXPECT_EQ(Count(PollPath), 1);
}

TEST_F(EmailWait, AWrongCodeKeepsTheLinkAndAnExpiredOneAsksForANewCode)
{
    Start();
    Route(CodePath, Refusal(400, "invalid_email_code"));
    // Five digits are refused locally, so the code route is not reached.
    page->SetEmailCode(QStringLiteral("12345"));
    Run(page->SubmitAsync());
    EXPECT_EQ(page->ErrorMessage(), LoginTexts::EmailCodeHasSixDigits());
    EXPECT_EQ(Count(CodePath), 0);

    page->SetEmailCode(QStringLiteral("123 456"));
    Run(page->SubmitAsync());
    EXPECT_EQ(LastBody(CodePath).value("code").toString(), "123456");
    EXPECT_EQ(LastBody(CodePath).value("token").toString(), "eml1_tok");
    EXPECT_EQ(page->ErrorMessage(), AuthTexts::InvalidEmailCode());
    EXPECT_EQ(page->EmailCode(), "");
    EXPECT_TRUE(page->IsWaitingForEmailLink());
    EXPECT_EQ(focus.last(), Field::EmailCode);
    // The wrong code left the wait alone, so the first poll still comes three seconds after it
    // began, with the same token.
    Advance(3s);
    EXPECT_EQ(Count(PollPath), 1);
    EXPECT_EQ(LastBody(PollPath).value("token").toString(), "eml1_tok");

    Route(CodePath, Refusal(400, "email_link_expired"));
    page->SetEmailCode(QStringLiteral("654321"));
    Run(page->SubmitAsync());
    EXPECT_EQ(page->ErrorMessage(), AuthTexts::EmailLinkExpired());
    EXPECT_FALSE(page->IsWaitingForEmailLink());
    EXPECT_EQ(page->SubmitLabel(), "Send a new code");
    // Ten seconds cover both the normal and the longer poll interval, so an unchanged count means
    // that polling has stopped.
    Advance(10s);
    EXPECT_EQ(Count(PollPath), 1);

    // Without a wait the submit asks the server for a new code.
    Run(page->SubmitAsync());
    // LoginPath still answers with the e-mail challenge from Start, so this submit begins a new
    // wait.
    EXPECT_EQ(LastBody(LoginPath).value("twoFactorMethod").toString(), "email");
    EXPECT_TRUE(page->IsWaitingForEmailLink());
    EXPECT_EQ(page->SubmitLabel(), "Sign in");
}

TEST_F(EmailWait, BackWithdrawsTheLinkAndLeavingThePageDoesNot)
{
    Start();
    page->BackToCredentials();
    // BackToCredentials returns without a task to await, so the withdrawal goes out while the
    // event loop runs.
    Pump();
    EXPECT_EQ(Count(CancelPath), 1);
    EXPECT_EQ(LastBody(CancelPath).value("token").toString(), "eml1_tok");
    EXPECT_EQ(page->Step(), Step::Credentials);
    EXPECT_EQ(page->Password(), "");
    EXPECT_EQ(focus.last(), Field::Password);
    Advance(3s);
    EXPECT_EQ(Count(PollPath), 0);

    page->SetPassword(QStringLiteral("Secret-1"));
    Run(page->SubmitAsync());
    ASSERT_TRUE(page->IsWaitingForEmailLink());
    // Disposing stops the polling but sends no withdrawal, so the cancel count stays at the one
    // from the step back.
    page->Dispose();
    Pump();
    Advance(3s);
    EXPECT_EQ(Count(CancelPath), 1);
    EXPECT_EQ(Count(PollPath), 0);
}

TEST_F(EmailWait, ADeniedLinkReturnsToTheCredentials)
{
    Start();
    Route(PollPath, Refusal(400, "email_link_denied"));
    Advance(3s);
    EXPECT_EQ(page->Step(), Step::Credentials);
    EXPECT_EQ(page->ErrorMessage(), AuthTexts::EmailLinkDenied());
    Pump();
    // The server already treats the link as denied, so there is nothing to withdraw.
    EXPECT_EQ(Count(CancelPath), 0);
}

TEST_F(SecurityKey, KeyAsSecondFactorSignsInAndEmptiesThePin)
{
    Make(QStringLiteral("tech@example.test"), nullptr, keys);
    EXPECT_TRUE(page->AsksSecurityKeyPin());
    EXPECT_EQ(page->SecurityKeyHint(), LoginTexts::SecurityKeyHintPin());
    Route(LoginPath, Refusal(401, "two_factor_required",
                             QStringLiteral(R"(,"twoFactorMethod":"security-key","securityKey":%1)").arg(KeyChallengeJson())));
    page->SetPassword(QStringLiteral("Secret-1"));
    Run(page->SubmitAsync());
    // The page collects the PIN first.
    ASSERT_EQ(page->Step(), Step::SecurityKey);
    // The PIN has to be typed before the key is called, so the first submit ends at the step
    // itself.
    EXPECT_EQ(keys->Calls, 0);
    EXPECT_EQ(focus.last(), Field::SecurityKeyPin);

    // The fake returns this status together with the signature from SetUp, so the page has to go
    // by the status. The PIN is emptied after the failure as well as after the success below.
    keys->Answer.Status = SecurityKeyStatus::PinInvalid;
    page->SetSecurityKeyPin(QStringLiteral("1234"));
    Run(page->SubmitAsync());
    EXPECT_EQ(keys->Pins.last(), "1234");
    EXPECT_EQ(page->SecurityKeyPin(), "");
    EXPECT_EQ(page->ErrorMessage(), AuthTexts::SecurityKeyPinInvalid());
    EXPECT_FALSE(page->IsWaitingForSecurityKey());

    keys->Answer.Status = SecurityKeyStatus::Succeeded;
    Route(LoginPath, Tokens());
    page->SetSecurityKeyPin(QStringLiteral("4321"));
    Run(page->SubmitAsync());
    EXPECT_EQ(page->SecurityKeyPin(), "");
    EXPECT_TRUE(LastBody(LoginPath).contains("securityKey"));
    EXPECT_TRUE(SignedIn());
}

TEST_F(SecurityKey, ACancelledCeremonyShowsItsTextAndASupersededOneNothing)
{
    Make(QStringLiteral("tech@example.test"), nullptr, keys);
    keys->Answer.Status = SecurityKeyStatus::Cancelled;
    // Typed before the key step is entered, to show that entering it drops a PIN that was already
    // there.
    page->SetSecurityKeyPin(QStringLiteral("1234"));
    Run(page->SignInWithSecurityKeyOnlyAsync());
    // The page asks for the PIN first, clearing every secret.
    ASSERT_EQ(page->Step(), Step::SecurityKey);
    ASSERT_TRUE(page->IsSecurityKeyOnly());
    EXPECT_EQ(page->SecurityKeyPin(), "");
    page->SetSecurityKeyPin(QStringLiteral("1234"));
    Run(page->SubmitAsync());
    EXPECT_EQ(page->ErrorMessage(), AuthTexts::SecurityKeyCancelled());
    EXPECT_EQ(page->SecurityKeyPin(), "");

    keys->Hold = true;
    page->SetSecurityKeyPin(QStringLiteral("1234"));
    bool done = false;
    // Page and flag are passed as parameters, because a coroutine copies its parameters into its
    // own frame but reaches captures through the lambda object.
    auto run = [](LoginViewModel* p, bool* flag) -> QCoro::Task<void> {
        co_await p->SubmitAsync();
        *flag = true;
    };
    // The signature is held, so this submit cannot be run to its end here; it is started and left
    // suspended.
    Ostrel::FireAndForget(run(page, &done));
    Pump();
    ASSERT_TRUE(page->IsWaitingForSecurityKey());
    // Leaving the step cancels the token, which wakes the fake key. Pump then lets the submit
    // finish, and its cancelled result must stay silent because the user has already moved on.
    page->UseRecoveryCode();
    Pump();
    EXPECT_TRUE(done);
    EXPECT_FALSE(page->HasError());
    EXPECT_FALSE(page->IsWaitingForSecurityKey());
    EXPECT_EQ(page->SecurityKeyPin(), "");
    EXPECT_EQ(page->Step(), Step::RecoveryCode);
    EXPECT_EQ(Count(KeyLoginPath), 0);
}

TEST_F(SecurityKey, KeyOnlySignInAndItsTwoSpecialCodes)
{
    Make(QStringLiteral("tech@example.test"), nullptr, keys);
    struct Case {
        const char* name;
        Answer answer;
        std::optional<QString> error;
        Step step;
    } cases[] = {
        { "unknown key", Refusal(400, "invalid_security_key"), AuthTexts::UnknownSecurityKey(), Step::SecurityKey },
        { "directory account", Refusal(400, "directory_sign_in_required"), AuthTexts::SecurityKeyAfterWindowsPassword(),
          Step::Credentials },
        { "signed in", Tokens(), std::nullopt, Step::SecurityKey },
    };
    for (const auto& c : cases) {
        Route(KeyLoginPath, c.answer);
        // The step left by the previous row decides: an unknown key stays here and needs just a
        // new PIN, while the directory answer went back to the credentials and the key step must
        // be entered again.
        if (page->Step() != Step::SecurityKey)
            Run(page->SignInWithSecurityKeyOnlyAsync());
        page->SetSecurityKeyPin(QStringLiteral("1234"));
        Run(page->SubmitAsync());
        EXPECT_EQ(page->ErrorMessage(), c.error) << c.name;
        EXPECT_EQ(page->Step(), c.step) << c.name;
        EXPECT_EQ(page->SecurityKeyPin(), "") << c.name;
    }
    EXPECT_TRUE(SignedIn());
}

TEST_F(LoginModel, ForcedSetupShowsTheCodesBeforeHome)
{
    Make();
    page->SetRememberMe(true);
    Route(LoginPath, Refusal(403, "two_factor_setup_required", R"(,"twoFactorSetupToken":"tfs1_setup")"));
    // The image text is invalid base64, so no picture appears, but the key is still shown for
    // typing in by hand.
    Route(SetupPath, Answer::Json(200, R"({"sharedKey":"JBSWY3DP","authenticatorUri":"otpauth://x","qrCodePng":"not base64!"})"));
    page->SetPassword(QStringLiteral("Secret-1"));
    Run(page->SubmitAsync());
    ASSERT_EQ(page->Step(), Step::TwoFactorSetup);
    EXPECT_EQ(page->SetupKey(), "JBSWY3DP");
    EXPECT_FALSE(page->SetupQrCode());
    EXPECT_EQ(page->Password(), "");
    EXPECT_EQ(focus.last(), Field::SetupCode);

    // Without the space this is four digits, so it is refused before any request.
    page->SetSetupCode(QStringLiteral("12 34"));
    Run(page->SubmitAsync());
    EXPECT_EQ(page->ErrorMessage(), LoginTexts::SetupCodeHasSixDigits());
    EXPECT_EQ(Count(SetupConfirmPath), 0);

    Route(SetupConfirmPath, [](const HttpRequest&) {
        const QByteArray tokens = OstrelTest::TokenBody(QStringLiteral("access-1"), QStringLiteral("refresh-1"));
        // The token answer is inserted as it is, as the value of "tokens", beside the recovery
        // codes.
        return Answer::Json(200, "{\"tokens\":" + tokens + R"(,"recoveryCodes":["aaaa-1111","bbbb-2222"]})");
    });
    page->SetSetupCode(QStringLiteral("123 456"));
    Run(page->SubmitAsync());
    EXPECT_EQ(LastBody(SetupConfirmPath).value("code").toString(), "123456");
    EXPECT_EQ(LastBody(SetupConfirmPath).value("setupToken").toString(), "tfs1_setup");
    // Remember-me was chosen before the setup began and has to survive until the request that
    // brings the tokens.
    EXPECT_TRUE(LastBody(SetupConfirmPath).value("rememberMe").toBool());
    ASSERT_EQ(page->Step(), Step::RecoveryCodes);
    EXPECT_EQ(page->RecoveryCodesText(), "aaaa-1111\r\nbbbb-2222");
    EXPECT_EQ(page->SetupKey(), "");
    // The tokens have arrived, but home waits until the user confirms having noted the codes. The
    // next submit empties them and opens home.
    EXPECT_FALSE(SignedIn());
    EXPECT_EQ(page->SubmitLabel(), LoginTexts::RecoveryCodesNoted());

    Run(page->SubmitAsync());
    EXPECT_EQ(page->RecoveryCodesText(), "");
    EXPECT_TRUE(SignedIn());
}

TEST_F(LoginModel, QrCodesAreReadOnlyFromBase64Images)
{
    EXPECT_FALSE(LoginViewModel::LoadQrCode(QStringLiteral("not base64!")));
    // This decodes well but is no image, so it fails at the second stage; the text above already
    // fails at the decoding.
    EXPECT_FALSE(LoginViewModel::LoadQrCode(QString::fromLatin1(QByteArray("plain bytes").toBase64())));
    EXPECT_FALSE(LoginViewModel::LoadQrCode(QString()));
    auto image = LoginViewModel::LoadQrCode(QString::fromLatin1(PngBase64()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(21, 21));
}

TEST_F(LoginModel, ThePortalOpensOrItsAddressIsShown)
{
    Make();
    Run(page->OpenTwoFactorSetupAsync());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), OstrelTest::TestBase + "/account/login");
    EXPECT_FALSE(page->HasError());
    // The browser callback reads this on each call, so the same page now sees a failure and shows
    // the address instead.
    openResult = false;
    Run(page->OpenTwoFactorSetupAsync());
    EXPECT_EQ(page->ErrorMessage(), QStringLiteral("The browser could not be opened. Go to %1/account/login to set up "
                                                   "two-factor authentication.")
                                        .arg(OstrelTest::TestBase));
}

} // namespace LoginModelTest
