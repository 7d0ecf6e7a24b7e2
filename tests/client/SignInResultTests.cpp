/*
 * Checks, without a server, the local steps of a sign-in: what an AuthResult says about a reply,
 * how typed input is normalised, which message and next step a result leads to, and how a
 * directory password is sealed for the connectors. Larger rule sets are tables run by one loop,
 * and small helpers build refusals, keys and directory answers that a case then spoils in one
 * part. The display language is shared by the process, so the fixture resets it before its tests,
 * and the English texts compared here depend on that.
 */
#include "client/Auth/AuthResult.h"
#include "client/Auth/DirectoryPasswords.h"
#include "client/Auth/LoginInput.h"
#include "client/Auth/LoginMessages.h"
#include "common/Errors.h"
#include "localization/CurrentLanguage.h"

#include <QTimeZone>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace Ostrel::App::Core::Auth;
using namespace Ostrel::Contracts::App;
using std::chrono::seconds;

namespace {

// Language and formatting culture are static state. Without this reset, the test that switches to
// French would leave its language to whichever test runs next.
class SignInResultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Localization::CurrentLanguage::SetSystemFormattingCultureForTesting(Localization::Culture("en-US"));
        Localization::CurrentLanguage::Apply(&Localization::AppLanguage::English);
    }
};

// Builds a refused AuthResult. A null code becomes nullopt, not an empty string, so a case can
// have a status without a code, a code without a status, or neither.
AuthResult Refusal(std::optional<int> status, const char* code, std::optional<seconds> retryAfter = std::nullopt)
{
    return AuthResult::Failure(status, code ? std::optional<QString>(QString::fromLatin1(code)) : std::nullopt, retryAfter);
}

// Encodes equal bytes, so a case controls the decoded length. For 31, 32 and 33 bytes the text has
// 44 characters each time and just the padding differs, so a nonce check has to count decoded
// bytes, not characters.
QString Base64(int bytes)
{
    return QString::fromLatin1(QByteArray(bytes, 'k').toBase64());
}

// Makes a new key pair on each call and returns the public half as Base64 of its DER
// SubjectPublicKeyInfo, so two connectors built with it have different keys.
QString P256PublicKey()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    // Starting from null makes i2d_PUBKEY allocate the buffer and point der at it; the caller then
    // owns it and must release it with OPENSSL_free. The QByteArray below copies the bytes, so the
    // text does not depend on the buffer.
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    QString text = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(der), length).toBase64());
    OPENSSL_free(der);
    EVP_PKEY_free(key);
    return text;
}

// The defaults make a complete answer, so a case needs to pass just the part it wants to be wrong.
SignInMethodResponse Directory(QList<DirectoryConnectorKey> connectors, QString nonce = Base64(32), QString challenge = "ch-1")
{
    return SignInMethodResponse{ "directory", challenge, nonce, QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc()),
                                 connectors };
}

} // namespace

TEST_F(SignInResultTest, FactoriesAndTests)
{
    // No list was given (nullopt), so the challenge's own method becomes the one available method.
    // Matching is case-sensitive.
    AuthResult challenge = AuthResult::TwoFactorChallenge(403, QStringLiteral("email"), std::nullopt, std::nullopt,
                                                          std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(challenge.AvailableTwoFactorMethods(), QList<QString>{ "email" });
    EXPECT_TRUE(challenge.CanUseTwoFactorMethod("email"));
    EXPECT_FALSE(challenge.CanUseTwoFactorMethod("Email"));
    // An empty list differs from a missing one: it is kept as it is, and the method named beside
    // it is not added.
    EXPECT_TRUE(AuthResult::TwoFactorChallenge(403, QStringLiteral("email"), std::nullopt, std::nullopt, QList<QString>{},
                                               std::nullopt, std::nullopt)
                    .AvailableTwoFactorMethods()
                    .isEmpty());
    EXPECT_EQ(AuthResult::TwoFactorSetup(403, std::nullopt).ErrorCode(), QStringLiteral("two_factor_setup_required"));
    // A refusal with neither status nor code equals NoResponse, so comparing results cannot tell
    // the two apart.
    EXPECT_EQ(AuthResult::NoResponse(), Refusal(std::nullopt, nullptr));

    // The columns are IsInvalidGrant and IsClientOutdated. The first needs status 401 and the
    // exact code together, so the same code with 400 fails. For the second either sign is enough:
    // 426 without a code, or client_outdated without a status.
    const std::tuple<AuthResult, bool, bool> cases[] = {
        { Refusal(401, "invalid_grant"), true, false },
        { Refusal(400, "invalid_grant"), false, false },
        { Refusal(401, "Invalid_grant"), false, false },
        { Refusal(426, nullptr), false, true },
        { Refusal(400, "client_outdated"), false, true },
        { Refusal(std::nullopt, "client_outdated"), false, true },
    };
    for (const auto& [result, invalidGrant, outdated] : cases) {
        EXPECT_EQ(result.IsInvalidGrant(), invalidGrant) << result.ToString().toStdString();
        EXPECT_EQ(result.IsClientOutdated(), outdated) << result.ToString().toStdString();
    }
}

// These texts go into test traces, so secrets have to be masked. A token that is present prints as
// ***, an absent one as null, which still shows whether it was there.
TEST_F(SignInResultTest, TextFormsNeverShowTokens)
{
    AuthResult challenge = AuthResult::TwoFactorChallenge(
        403, QStringLiteral("email"), QStringLiteral("eml1_secret"), seconds(600),
        QList<QString>{ "authenticator", "email" }, std::nullopt, SecurityKeyChallenge{ "c", "{}", "o" });
    EXPECT_EQ(challenge.ToString(),
              "AuthResult { Tokens = , StatusCode = 403, ErrorCode = two_factor_required, RetryAfter = , "
              "TwoFactorMethod = email, AvailableTwoFactorMethods = [authenticator, email], EmailLinkToken = ***, "
              "EmailLinkExpiresIn = 00:10:00, EmailLinkError = , SecurityKey = ***, TwoFactorSetupToken = null }");
    // 90061 s is 86400 + 3600 + 60 + 1, hence 1.01:01:01 with the days before a dot. The 600 s
    // above have no day part and print as 00:10:00.
    EXPECT_EQ(Refusal(429, "rate_limited", seconds(90061)).ToString(),
              "AuthResult { Tokens = , StatusCode = 429, ErrorCode = rate_limited, RetryAfter = 1.01:01:01, "
              "TwoFactorMethod = , AvailableTwoFactorMethods = [], EmailLinkToken = null, EmailLinkExpiresIn = , "
              "EmailLinkError = , SecurityKey = null, TwoFactorSetupToken = null }");
    EXPECT_FALSE(AuthResult::TwoFactorSetup(403, QStringLiteral("tfs1_secret")).ToString().contains("secret"));

    // Both tokens contain the word "secret", so one search of the text finds either of them.
    TokenResponse tokens{ "access-secret", 900, "refresh-secret", QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc()),
                          AppUserProfile{} };
    const QString signedIn = AuthResult::Success(tokens).ToString();
    EXPECT_TRUE(signedIn.startsWith("AuthResult { Tokens = TokenResponse { AccessToken = ***")) << signedIn.toStdString();
    EXPECT_FALSE(signedIn.contains("secret"));
    TwoFactorSetupResult setup;
    setup.Key = TwoFactorSetupResponse{ "shared-secret", "otpauth://x", "AA==" };
    EXPECT_EQ(setup.ToString(), "TwoFactorSetupResult { Key = TwoFactorSetupResponse { *** }, Failure =  }");
}

// The normalisers share one signature, so a function pointer in each row lets a single loop run
// them. A refusal returns false with nullopt, not with the rejected input.
TEST_F(SignInResultTest, TypedInputIsNormalised)
{
    using Check = std::pair<bool, std::optional<QString>> (*)(const std::optional<QString>&);
    struct Case {
        Check check;
        std::optional<QString> input;
        std::optional<QString> normalized; // nothing: refused
    };
    // Two-factor codes lose spaces and hyphens and must then be six ASCII digits, so the
    // Arabic-Indic digits are refused. Recovery codes lose their spaces but keep hyphens and case.
    // Emails are trimmed at the ends and keep inner spaces. Limits apply after cleaning: 256
    // letters with a space on each side, 258 typed characters, pass as an email, while 257 letters
    // do not.
    const Case cases[] = {
        { LoginInput::TryNormalizeTwoFactorCode, "123 456", "123456" },
        { LoginInput::TryNormalizeTwoFactorCode, "123-456", "123456" },
        { LoginInput::TryNormalizeTwoFactorCode, "12345", std::nullopt },
        { LoginInput::TryNormalizeTwoFactorCode, "1234567", std::nullopt },
        { LoginInput::TryNormalizeTwoFactorCode, "12345a", std::nullopt },
        { LoginInput::TryNormalizeTwoFactorCode, QStringLiteral("\u0661\u0662\u0663\u0664\u0665\u0666"), std::nullopt },
        { LoginInput::TryNormalizeTwoFactorCode, std::nullopt, std::nullopt },
        { LoginInput::TryNormalizeRecoveryCode, "ab CD-12 ef", "abCD-12ef" },
        { LoginInput::TryNormalizeRecoveryCode, "   ", std::nullopt },
        { LoginInput::TryNormalizeRecoveryCode, QString(32, u'x') + "  ", QString(32, u'x') },
        { LoginInput::TryNormalizeRecoveryCode, QString(33, u'x'), std::nullopt },
        { LoginInput::TryNormalizeEmail, "  a b@c.test  ", "a b@c.test" },
        { LoginInput::TryNormalizeEmail, " " + QString(256, u'e') + " ", QString(256, u'e') },
        { LoginInput::TryNormalizeEmail, QString(257, u'e'), std::nullopt },
        { LoginInput::TryNormalizeEmail, " \t ", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.value_or("(none)").toStdString());
        auto [valid, normalized] = c.check(c.input);
        EXPECT_EQ(valid, c.normalized.has_value());
        EXPECT_EQ(normalized, c.normalized);
    }
    // Passwords are not trimmed: 256 spaces are a password of the greatest length.
    EXPECT_TRUE(LoginInput::IsAcceptablePassword(QString(256, u' ')));
    EXPECT_FALSE(LoginInput::IsAcceptablePassword(QString(257, u'p')));
    EXPECT_FALSE(LoginInput::IsAcceptablePassword(QString("")));
    EXPECT_FALSE(LoginInput::IsAcceptablePassword(std::nullopt));
}

// Describe gives a message and a next step. A nullopt message means the sign-in succeeded or goes
// on, so there is nothing to report.
TEST_F(SignInResultTest, ResultsBecomeMessagesAndNextSteps)
{
    struct Case {
        AuthResult result;
        bool directory;
        std::optional<QString> message;
        LoginOutcome outcome;
    };
    const SecurityKeyChallenge key{ "c", "{}", "o" };
    auto twoFactor = [](const char* method, std::optional<QString> token, std::optional<QString> error,
                        std::optional<SecurityKeyChallenge> challenge) {
        return AuthResult::TwoFactorChallenge(403, QString::fromLatin1(method), token, std::nullopt, std::nullopt, error,
                                              challenge);
    };
    // A known error code decides first, then the status: something_new gives the generic text with
    // 409 and the unavailable text with 503. Waits round up to whole minutes, so 90 s becomes 2,
    // while 60 s or no wait reads as "a minute". The directory flag changes the text for
    // invalid_credentials but not for a bare 401. An email challenge with a token means the link
    // was sent; without one, the error picks the explanation. A security-key method lacking its
    // challenge falls back to TwoFactorRequired.
    const Case cases[] = {
        { AuthResult::Success(TokenResponse{}), false, std::nullopt, LoginOutcome::SignedIn },
        { Refusal(401, "invalid_credentials"), false, "Incorrect email address or password.", LoginOutcome::Failed },
        { Refusal(401, "invalid_credentials"), true, "Incorrect Windows username or password.", LoginOutcome::Failed },
        { Refusal(429, "rate_limited", seconds(90)), false, "Too many attempts. Try again in 2 minutes.", LoginOutcome::Failed },
        { Refusal(429, "rate_limited", seconds(60)), false, "Too many attempts. Try again in a minute.", LoginOutcome::Failed },
        { Refusal(429, "rate_limited"), false, "Too many attempts. Try again in a minute.", LoginOutcome::Failed },
        { Refusal(429, nullptr, seconds(3600)), false, "Too many attempts. Try again in 60 minutes.", LoginOutcome::Failed },
        { Refusal(409, "something_new"), false, "Unexpected response from the server (HTTP 409).", LoginOutcome::Failed },
        { Refusal(std::nullopt, "something_new"), false,
          "The server cannot be reached. Check your internet connection, then try again.", LoginOutcome::Failed },
        { Refusal(503, "something_new"), false, "The server is temporarily unavailable. Try again in a moment.",
          LoginOutcome::Failed },
        { AuthResult::NoResponse(), false, "The server cannot be reached. Check your internet connection, then try again.",
          LoginOutcome::Failed },
        { Refusal(400, nullptr), false, "Check the information you entered.", LoginOutcome::Failed },
        { Refusal(401, nullptr), true, "Incorrect email address or password.", LoginOutcome::Failed },
        { Refusal(423, nullptr), false,
          "Account temporarily locked after several failed attempts. Try again in 15 minutes.", LoginOutcome::Failed },
        { Refusal(426, nullptr), false, "Restart the application to update it.", LoginOutcome::Failed },
        { Refusal(400, "email_link_pending"), false, std::nullopt, LoginOutcome::EmailLinkPending },
        { Refusal(400, "email_link_denied"), false,
          "The sign-in was denied from the link. If it was not you, change your password right away.",
          LoginOutcome::EmailLinkDenied },
        { Refusal(400, "invalid_two_factor_code"), false, "Incorrect code. Check the time on your phone.",
          LoginOutcome::InvalidTwoFactorCode },
        { Refusal(400, "invalid_security_key"), false,
          "The security key was not accepted, or the request expired. Try again, or use another method.",
          LoginOutcome::InvalidSecurityKey },
        { AuthResult::TwoFactorSetup(403, QStringLiteral("tfs1_x")), false, std::nullopt, LoginOutcome::TwoFactorSetupInApp },
        { AuthResult::TwoFactorSetup(403, std::nullopt), false,
          "Two-factor authentication is required. Sign in to the portal once to set it up (authenticator app or email), "
          "then come back here.",
          LoginOutcome::TwoFactorSetupRequired },
        { twoFactor("email", QStringLiteral("eml1_x"), std::nullopt, std::nullopt), false, std::nullopt,
          LoginOutcome::EmailLinkSent },
        { twoFactor("email", std::nullopt, QStringLiteral("email_sign_in_suspended"), std::nullopt), false,
          "Your password has just been reset through a link sent to your email address: for this sign-in, the email code "
          "is not enough. Enter the code from your authenticator app or a recovery code; without a code, ask your "
          "administrator to reset your two-factor authentication.",
          LoginOutcome::EmailLinkUnavailable },
        { twoFactor("email", std::nullopt, std::nullopt, std::nullopt), false,
          "The sign-in code could not be sent by email. Use a recovery code, or ask your administrator to reset your "
          "two-factor authentication.",
          LoginOutcome::EmailLinkUnavailable },
        { twoFactor("security-key", std::nullopt, std::nullopt, key), false, std::nullopt, LoginOutcome::SecurityKeyRequired },
        { twoFactor("security-key", std::nullopt, std::nullopt, std::nullopt), false, std::nullopt,
          LoginOutcome::TwoFactorRequired },
        { twoFactor("authenticator", std::nullopt, std::nullopt, key), false, std::nullopt, LoginOutcome::TwoFactorRequired },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result.ToString().toStdString());
        auto [message, outcome] = LoginMessages::Describe(c.result, c.directory);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(outcome, c.outcome);
    }

    // Texts are chosen when Describe is called, so the switch takes effect at once. It has to
    // follow the loop, whose table expects English.
    Localization::CurrentLanguage::Apply(&Localization::AppLanguage::French);
    EXPECT_EQ(LoginMessages::Describe(Refusal(429, "rate_limited", seconds(90)), false).first,
              QStringLiteral("Trop de tentatives. Réessayez dans 2 minutes."));
}

TEST_F(SignInResultTest, SecurityKeyStatusesHaveTheirTexts)
{
    using S = Client::SecurityKeys::SecurityKeyStatus;
    EXPECT_EQ(LoginMessages::Describe(S::PinInvalid), "Incorrect key PIN.");
    EXPECT_EQ(LoginMessages::Describe(S::Cancelled),
              "Operation cancelled, or timed out. Try again, then touch your key when it flashes.");
    const QString failed = "The security key did not respond. Try again, or use another method.";
    EXPECT_EQ(LoginMessages::Describe(S::Succeeded), failed);
    EXPECT_EQ(LoginMessages::Describe(S::Failed), failed);
    QSet<QString> distinct;
    // Counting distinct texts catches a status that shares another's text. The bounds rely on the
    // enum's numeric values, so adding or moving a status means adjusting the loop and the count.
    // Succeeded and Failed lie outside the range, or the generic text would be in the set.
    for (int status = 1; status <= 11; ++status)
        distinct.insert(LoginMessages::Describe(static_cast<S>(status)));
    EXPECT_EQ(distinct.size(), 11) << "each status from Cancelled to ForeignRequest has a text of its own";
    EXPECT_FALSE(distinct.contains(failed));
}

TEST_F(SignInResultTest, DirectoryAnswersAreUsableOnlyWhenComplete)
{
    const DirectoryConnectorKey good{ QUuid::createUuid(), Base64(65), "fp" };
    struct Case {
        const char* name;
        SignInMethodResponse method;
        bool usable;
    };
    // Directory fills in these two fields whatever it is given, so the absent forms are made by
    // resetting them afterwards.
    SignInMethodResponse noIssuedAt = Directory({ good });
    noIssuedAt.IssuedAt.reset();
    SignInMethodResponse noConnectors = Directory({});
    noConnectors.Connectors.reset();
    // An empty connector list is usable, an absent one is not, and one bad key spoils the answer
    // even beside a good one. The nonce must decode to exactly 32 bytes. The key check looks at
    // the Base64 form and at emptiness alone: the 65 equal bytes in `good` pass here and fail
    // later in Seal.
    const Case cases[] = {
        { "complete", Directory({ good }), true },
        { "no connectors at all", Directory({}), true },
        { "password method", SignInMethodResponse{ "password" }, false },
        { "method in capitals", SignInMethodResponse{ "Directory", "ch-1", Base64(32), QDateTime::currentDateTimeUtc(), QList<DirectoryConnectorKey>{} }, false },
        { "nonce of 31 bytes", Directory({ good }, Base64(31)), false },
        { "nonce of 33 bytes", Directory({ good }, Base64(33)), false },
        { "nonce not Base64", Directory({ good }, "not*base64" + Base64(30)), false },
        { "challenge of 128", Directory({ good }, Base64(32), QString(128, u'c')), true },
        { "challenge of 129", Directory({ good }, Base64(32), QString(129, u'c')), false },
        { "empty challenge", Directory({ good }, Base64(32), ""), false },
        { "no issue time", noIssuedAt, false },
        { "connector list absent", noConnectors, false },
        { "connector key not Base64", Directory({ good, DirectoryConnectorKey{ QUuid::createUuid(), "%%%%", "fp" } }), false },
        { "connector key empty", Directory({ DirectoryConnectorKey{ QUuid::createUuid(), "", "fp" } }), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DirectoryPasswords::IsUsable(c.method), c.usable) << c.name;

    // Whitespace is ignored, leaving eight characters that decode to ABCDEF. QUJ is not a multiple
    // of four long, and QU=D has padding in the middle. For the length limit, 1024 characters pass
    // and 1028, the next multiple of four, do not.
    EXPECT_TRUE(DirectoryPasswords::IsBase64(" QUJD\nREVG "));
    EXPECT_FALSE(DirectoryPasswords::IsBase64("QUJ"));
    EXPECT_FALSE(DirectoryPasswords::IsBase64("QU=D"));
    EXPECT_FALSE(DirectoryPasswords::IsBase64(QString(1028, u'A')));
    EXPECT_TRUE(DirectoryPasswords::IsBase64(QString(1024, u'A')));
}

TEST_F(SignInResultTest, SealingMakesOneEnvelopePerConnectorInOrder)
{
    const DirectoryConnectorKey first{ QUuid::createUuid(), P256PublicKey(), "fp-1" };
    const DirectoryConnectorKey second{ QUuid::createUuid(), P256PublicKey(), "fp-2" };
    auto envelopes = DirectoryPasswords::Seal(Directory({ first, second }), "Winter2026!");
    ASSERT_EQ(envelopes.size(), 2);
    EXPECT_EQ(envelopes[0].ConnectorId, first.ConnectorId);
    EXPECT_EQ(envelopes[1].ConnectorId, second.ConnectorId);
    ASSERT_TRUE(envelopes[0].Password && envelopes[1].Password);
    // The same password is encrypted for two different keys, so equal ciphertexts would mean the
    // keys were not used.
    EXPECT_NE(envelopes[0].Password->Ciphertext, envelopes[1].Password->Ciphertext);
    // No connectors gives an empty list, not an error, in line with IsUsable accepting such an
    // answer.
    EXPECT_TRUE(DirectoryPasswords::Seal(Directory({}), "pw").isEmpty());

    // Returns the parameter name and text of the ArgumentError a call raises, or two null strings
    // if it raises nothing. Other exception types pass through and fail the test.
    auto parameterOf = [](const std::function<void()>& call) -> std::pair<QString, QString> {
        try {
            call();
        } catch (const ArgumentError& error) {
            return { error.Parameter(), QString::fromUtf8(error.what()) };
        }
        return {};
    };
    EXPECT_EQ(parameterOf([&] { DirectoryPasswords::Seal(Directory({ first }), QString()); }).first, "password");
    // The 31-byte nonce makes the answer unusable, which is reported against "method". The text is
    // expected in French although the fixture applied English: it does not follow the display
    // language.
    auto incomplete = parameterOf([&] { DirectoryPasswords::Seal(Directory({ first }, Base64(31)), "pw"); });
    EXPECT_EQ(incomplete.first, "method");
    EXPECT_TRUE(incomplete.second.startsWith(QStringLiteral("Demande de connexion incomplète.")));
    // A key that is Base64 but no P-256 key fails in the sealing itself.
    EXPECT_ANY_THROW(DirectoryPasswords::Seal(Directory({ DirectoryConnectorKey{ QUuid::createUuid(), Base64(65), "" } }), "pw"));
}

TEST(DirectoryLogins, WindowsLoginsHaveABackslashOrNoAtSign)
{
    EXPECT_TRUE(DirectoryPasswords::IsWindowsLogin("CORP\\jdoe"));
    EXPECT_TRUE(DirectoryPasswords::IsWindowsLogin("jdoe"));
    EXPECT_FALSE(DirectoryPasswords::IsWindowsLogin("jdoe@corp.test"));
    EXPECT_TRUE(DirectoryPasswords::IsWindowsLogin("CORP\\jdoe@corp.test"));
    EXPECT_THROW(DirectoryPasswords::IsWindowsLogin(QString()), ArgumentError);
}
