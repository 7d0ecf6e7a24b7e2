/*
 * Fixes the wire and log forms of the sign-in records: the JSON they are written to, the JSON they
 * accept, their ToString text, and their equality and hash. Small builders supply a full profile,
 * token response and assertion that several tests share. The writing tests compare whole strings,
 * the reading tests compare records or their members, and the last test joins both directions.
 */
#include "contracts/App/DirectorySignInRecords.h"

#include <gtest/gtest.h>

using namespace Ostrel::Contracts;
using namespace Ostrel::Contracts::App;

namespace {

// Fixed identifiers, because the expected strings below contain them literally.
const QUuid UserId(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
const QUuid OrgId(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"));

// FromDirectory is left at its default, so the expected JSON and text show it as false.
AppUserProfile Profile()
{
    return AppUserProfile{ UserId, "Léa Martin", "lea@example.ch", "OrganizationAdmin", "Administratrice", OrgId, "Atelier", "fr" };
}

TokenResponse Tokens()
{
    // The 250 milliseconds and the offset of 3600 seconds are there to be seen in the output: JSON
    // shortens the fraction to .25 and ToString writes .2500000, both with +01:00.
    return TokenResponse{ "access-secret", 900, "refresh-secret",
                          QDateTime(QDate(2026, 3, 1), QTime(8, 30, 0, 250), Qt::OffsetFromUTC, 3600), Profile() };
}

SecurityKeyAssertion Assertion()
{
    // The credential is itself JSON text. It travels as a plain string, so its quotes have to be
    // escaped and it does not become a nested object.
    return SecurityKeyAssertion{ "ceremony-1", R"({"sig":"secret"})" };
}

} // namespace

TEST(SignInRecords, GoldenJson)
{
    struct Case {
        QByteArray actual;
        const char* expected;
    } cases[] = {
        // Members left to their defaults are still written, nulls included.
        { Records::ToJson(LoginRequest{ "lea@example.ch", "pw", {}, {}, "PC-01", true }),
          R"({"email":"lea@example.ch","password":"pw","twoFactorCode":null,"recoveryCode":null,"deviceName":"PC-01","rememberMe":true,"twoFactorMethod":null,"supportsEmailCode":false,"supportsSecurityKey":false,"securityKey":null})" },
        { Records::ToJson(LoginRequest{ "a", "b", "123456", {}, "PC", false, "security-key", true, true, Assertion() }),
          R"({"email":"a","password":"b","twoFactorCode":"123456","recoveryCode":null,"deviceName":"PC","rememberMe":false,"twoFactorMethod":"security-key","supportsEmailCode":true,"supportsSecurityKey":true,"securityKey":{"ceremonyId":"ceremony-1","credential":"{\u0022sig\u0022:\u0022secret\u0022}"}})" },
        { Records::ToJson(AppLanguageChoice{}), R"({"language":null})" },
        { Records::ToJson(Tokens()),
          R"({"accessToken":"access-secret","accessTokenExpiresIn":900,"refreshToken":"refresh-secret","sessionExpiresAt":"2026-03-01T08:30:00.25\u002B01:00","user":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","displayName":"L\u00E9a Martin","email":"lea@example.ch","role":"OrganizationAdmin","roleLabel":"Administratrice","organizationId":"7c9e6679-7425-40de-944b-e07fc1f90ae7","organizationName":"Atelier","preferredLanguage":"fr","fromDirectory":false}})" },
        // An unset date-time is the zero date-time, an unset GUID all zeros.
        { Records::ToJson(TokenResponse{}),
          R"({"accessToken":null,"accessTokenExpiresIn":0,"refreshToken":null,"sessionExpiresAt":"0001-01-01T00:00:00\u002B00:00","user":null})" },
        { Records::ToJson(DirectoryLoginRequest{ "ch-1", QList<DirectoryPasswordEnvelope>{ { UserId, Connector::SealedDirectoryPassword{ "k", "i", "c" } } } }),
          R"({"challengeId":"ch-1","envelopes":[{"connectorId":"0f8fad5b-d9cb-469f-a165-70867728950e","password":{"ephemeralKey":"k","iv":"i","ciphertext":"c"}}],"twoFactorCode":null,"recoveryCode":null,"deviceName":null,"rememberMe":false,"twoFactorMethod":null,"supportsEmailCode":false,"supportsSecurityKey":false,"securityKey":null})" },
        { Records::ToJson(SignInMethodResponse{ "password" }),
          R"({"method":"password","challengeId":null,"nonce":null,"issuedAt":null,"connectors":null})" },
        { Records::ToJson(TwoFactorSetupConfirmResponse{ {}, QList<QString>{} }), R"({"tokens":null,"recoveryCodes":[]})" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(QString::fromUtf8(c.actual).toStdString(), std::string(c.expected));
}

TEST(SignInRecords, TextForms)
{
    // Both members are masked whether set or not. A default assertion gives this same text, so the
    // output does not tell if a credential was present.
    const QString assertionText = QStringLiteral("SecurityKeyAssertion { CeremonyId = ***, Credential = *** }");
    // Used on its own and twice in one request, where the list is printed as its count, 2, and not
    // as its items.
    auto envelope = DirectoryPasswordEnvelope{ UserId, Connector::SealedDirectoryPassword{ "k", "i", "c" } };
    // The password of a LoginRequest does not appear at all, not even masked. Its optional codes
    // print *** when set and null when unset, so a log shows which factor was sent without its
    // value. Unset plain members print as nothing after the equals sign. DirectoryLoginRequest
    // leaves out TwoFactorMethod and SupportsEmailCode, even in the case that sets both, and the
    // connectors of SignInMethodResponse appear as a type name. A new member that holds a
    // credential needs a masked case here.
    struct Case {
        QString actual;
        QString expected;
    } cases[] = {
        { LoginRequest{ "lea@example.ch", "hunter2", {}, {}, "PC-01", true }.ToString(),
          "LoginRequest { Email = lea@example.ch, DeviceName = PC-01, RememberMe = True, TwoFactorMethod = , SupportsEmailCode = False, "
          "SupportsSecurityKey = False, TwoFactorCode = null, RecoveryCode = null, SecurityKey = null }" },
        { LoginRequest{ "a", "hunter2", {}, "RC-777", "PC", false, "authenticator" }.ToString(),
          "LoginRequest { Email = a, DeviceName = PC, RememberMe = False, TwoFactorMethod = authenticator, SupportsEmailCode = False, "
          "SupportsSecurityKey = False, TwoFactorCode = null, RecoveryCode = ***, SecurityKey = null }" },
        { LoginRequest{ "a", "hunter2", "123456", {}, "PC", false, {}, true, true, Assertion() }.ToString(),
          "LoginRequest { Email = a, DeviceName = PC, RememberMe = False, TwoFactorMethod = , SupportsEmailCode = True, "
          "SupportsSecurityKey = True, TwoFactorCode = ***, RecoveryCode = null, SecurityKey = *** }" },
        { Assertion().ToString(), assertionText },
        { SecurityKeyAssertion{}.ToString(), assertionText },
        { SecurityKeyLoginRequest{ Assertion(), "PC", true }.ToString(),
          "SecurityKeyLoginRequest { Assertion = " + assertionText + ", DeviceName = PC, RememberMe = True }" },
        { RefreshRequest{ "r" }.ToString(), "RefreshRequest { RefreshToken = *** }" },
        { LogoutRequest{}.ToString(), "LogoutRequest { RefreshToken = *** }" },
        { EmailCodeRequest{ "t", "c" }.ToString(), "EmailCodeRequest { Token = ***, Code = *** }" },
        { Tokens().ToString(),
          "TokenResponse { AccessToken = ***, AccessTokenExpiresIn = 900, RefreshToken = ***, "
          "SessionExpiresAt = 2026-03-01T08:30:00.2500000+01:00, User = AppUserProfile { Id = 0f8fad5b-d9cb-469f-a165-70867728950e, "
          "DisplayName = Léa Martin, Email = lea@example.ch, Role = OrganizationAdmin, RoleLabel = Administratrice, "
          "OrganizationId = 7c9e6679-7425-40de-944b-e07fc1f90ae7, OrganizationName = Atelier, PreferredLanguage = fr, FromDirectory = False } }" },
        { DirectoryLoginRequest{ "ch", QList<DirectoryPasswordEnvelope>{ envelope, envelope }, "123456", {}, "PC", true, "authenticator", true, false }
              .ToString(),
          "DirectoryLoginRequest { ChallengeId = ch, Envelopes = 2, DeviceName = PC, RememberMe = True, SupportsSecurityKey = False, "
          "TwoFactorCode = ***, RecoveryCode = null, SecurityKey = null }" },
        { DirectoryLoginRequest{ "ch" }.ToString(),
          "DirectoryLoginRequest { ChallengeId = ch, Envelopes = , DeviceName = , RememberMe = False, SupportsSecurityKey = False, "
          "TwoFactorCode = null, RecoveryCode = null, SecurityKey = null }" },
        { envelope.ToString(),
          "DirectoryPasswordEnvelope { ConnectorId = 0f8fad5b-d9cb-469f-a165-70867728950e, Password = SealedDirectoryPassword { *** } }" },
        { TwoFactorSetupRequest{}.ToString(), "TwoFactorSetupRequest { SetupToken = *** }" },
        { TwoFactorSetupResponse{ "KEY", "otpauth://x", "png" }.ToString(), "TwoFactorSetupResponse { *** }" },
        { TwoFactorSetupConfirmRequest{ "s", "c", "PC", true }.ToString(),
          "TwoFactorSetupConfirmRequest { SetupToken = ***, Code = ***, DeviceName = PC, RememberMe = True }" },
        { TwoFactorSetupConfirmResponse{}.ToString(), "TwoFactorSetupConfirmResponse { Tokens = , RecoveryCodes = *** }" },
        { SignInMethodResponse{ "directory", "ch", "bm9uY2U=", {}, QList<DirectoryConnectorKey>{} }.ToString(),
          "SignInMethodResponse { Method = directory, ChallengeId = ch, Nonce = bm9uY2U=, IssuedAt = , Connectors = List<DirectoryConnectorKey> }" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

TEST(SignInRecords, ReadTokenResponse)
{
    const QString expires = QStringLiteral("2026-03-01T08:30:00+01:00");
    // Has no user, which is what both a missing and a null user member must read as.
    TokenResponse base{ "A", 3600, "R", QDateTime::fromString(expires, Qt::ISODate), std::nullopt };
    TokenResponse withUser = base;
    // Sets just the members the JSON case names and leaves the others null. The JSON spells the
    // identifier in upper case, which must still give the same UserId.
    withUser.User = AppUserProfile{ UserId, "Léa", {}, {}, {}, {}, {}, {}, true };
    // An expected nullopt means the whole read fails. Date-times are equal when they name the same
    // instant, so 07:30 with Z matches 08:30 with +01:00. Quotes are accepted around a number but
    // not around a boolean, and "36x" is refused as it is not a number throughout. 3000000000 lies
    // above 2147483647, the largest 32-bit integer. An error inside the nested user fails the
    // outer record as well.
    struct Case {
        const char* json;
        std::optional<TokenResponse> expected;
    } cases[] = {
        { R"({"accessToken":"A","accessTokenExpiresIn":3600,"refreshToken":"R","sessionExpiresAt":"2026-03-01T08:30:00+01:00"})", base },
        // Names match without regard to case; numbers may come in quotes.
        { R"({"AccessToken":"A","ACCESSTOKENEXPIRESIN":"3600","refreshtoken":"R","sessionExpiresAt":"2026-03-01T07:30:00Z"})", base },
        // Unknown members are ignored; a null member reads as absent.
        { R"({"accessToken":"A","accessTokenExpiresIn":3600,"refreshToken":"R","sessionExpiresAt":"2026-03-01T08:30:00.0000000+01:00","user":null,"extra":[1]})", base },
        { R"({"accessToken":"A","accessTokenExpiresIn":3600,"refreshToken":"R","sessionExpiresAt":"2026-03-01T08:30:00+01:00",)"
          R"("user":{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","displayName":"L\u00e9a","fromDirectory":true}})",
          withUser },
        // Missing members take their defaults.
        { R"({})", TokenResponse{} },
        { R"({"sessionExpiresAt":"0001-01-01T00:00:00+00:00"})", TokenResponse{} },
        // What does not fit fails as a whole.
        { R"({"accessTokenExpiresIn":"36x"})", std::nullopt },
        { R"({"accessTokenExpiresIn":3000000000})", std::nullopt },
        { R"({"accessTokenExpiresIn":1.5})", std::nullopt },
        { R"({"accessToken":12})", std::nullopt },
        { R"({"sessionExpiresAt":"yesterday"})", std::nullopt },
        { R"({"user":{"id":"not-a-guid"}})", std::nullopt },
        { R"({"user":{"fromDirectory":"true"}})", std::nullopt },
        { R"([])", std::nullopt },
        { R"({"accessToken":)", std::nullopt },
    };
    for (const Case& c : cases) {
        auto read = Records::FromJson<TokenResponse>(QByteArray(c.json));
        EXPECT_EQ(read.has_value(), c.expected.has_value()) << c.json;
        // A mismatch was already reported above without ending the test, so both sides are checked
        // before they are dereferenced and the remaining cases still run.
        if (read && c.expected) {
            EXPECT_TRUE(*read == *c.expected) << c.json << "\n" << qPrintable(read->ToString());
        }
    }
}

TEST(SignInRecords, ReadOptionalDateAndLists)
{
    // The connectors count is optional to keep three outcomes apart: no list, an empty list with
    // 0, and a filled one. The two items of the last case each lack members, which does not refuse
    // them.
    struct Case {
        const char* json;
        bool hasIssuedAt;
        std::optional<qsizetype> connectors;
    } cases[] = {
        { R"({"method":"directory"})", false, std::nullopt },
        { R"({"issuedAt":null,"connectors":null})", false, std::nullopt },
        { R"({"issuedAt":"2026-01-01T00:00:00Z","connectors":[]})", true, 0 },
        { R"({"connectors":[{"connectorId":"00112233-4455-6677-8899-aabbccddeeff"},{"publicKey":"AA=="}]})", false, 2 },
    };
    for (const Case& c : cases) {
        auto read = Records::FromJson<SignInMethodResponse>(QByteArray(c.json));
        // Has to stop the test here, since the next lines dereference the result.
        ASSERT_TRUE(read) << c.json;
        EXPECT_EQ(read->IssuedAt.has_value(), c.hasIssuedAt) << c.json;
        // Turns the list into its size but keeps an absent list as nullopt; a plain size would
        // make it look the same as an empty one.
        EXPECT_EQ(read->Connectors ? std::optional(read->Connectors->size()) : std::nullopt, c.connectors) << c.json;
    }
    // A list item that is not an object fails the whole body.
    EXPECT_FALSE(Records::FromJson<SignInMethodResponse>(R"({"connectors":[null]})"));
    // An identifier of all zeros is well-formed text, so it is read as the null QUuid and not
    // refused, unlike "not-a-guid" above.
    auto zeroGuid = Records::FromJson<DirectoryConnectorKey>(R"({"connectorId":"00000000-0000-0000-0000-000000000000"})");
    ASSERT_TRUE(zeroGuid);
    EXPECT_TRUE(zeroGuid->ConnectorId.isNull());
}

TEST(SignInRecords, Equality)
{
    QList<DirectoryPasswordEnvelope> envelopes{ { UserId, Connector::SealedDirectoryPassword{ "k", "i", "c" } } };
    DirectoryLoginRequest a{ "ch", envelopes, {}, {}, "PC" };
    // Copying a QList shares its storage until one side changes, so both requests refer to the
    // same list.
    DirectoryLoginRequest sameList = a;
    // Building from iterators gives a list with equal items in storage of its own.
    DirectoryLoginRequest separateList{ "ch", QList<DirectoryPasswordEnvelope>(envelopes.begin(), envelopes.end()), {}, {}, "PC" };
    EXPECT_TRUE(a == sameList);
    // Equal records must have equal hashes, or a QHash or QSet could not find them again.
    EXPECT_EQ(qHash(a), qHash(sameList));
    // A list member is equal when it is the same shared list, not when its items match. Two
    // requests built separately from the same data therefore differ.
    EXPECT_FALSE(a == separateList);

    // Nested records compare by value.
    EXPECT_TRUE(Tokens() == Tokens());
    // Each call builds a new record, so the hash has to come from the contents, nested user
    // included.
    EXPECT_EQ(qHash(Tokens()), qHash(Tokens()));
    TokenResponse otherUser = Tokens();
    // Changes a single flag two levels down, which is enough to make the outer records differ.
    otherUser.User->FromDirectory = true;
    EXPECT_FALSE(Tokens() == otherUser);

    // Texts compare exactly: null differs from empty, and case counts.
    EXPECT_FALSE(AppLanguageChoice{} == AppLanguageChoice{ "" });
    EXPECT_FALSE(AppLanguageChoice{ "fr" } == AppLanguageChoice{ "FR" });
    // The two texts come from separate literals, so they match by content and not by shared
    // storage.
    EXPECT_TRUE(AppLanguageChoice{ "fr" } == AppLanguageChoice{ QStringLiteral("fr") });
}

TEST(SignInRecords, JsonRoundTrip)
{
    // Combines the harder parts in one record: a nested list, an envelope without a password, an
    // unset code between set members, and a credential that contains quotes.
    DirectoryLoginRequest request{ "ch",
                                   QList<DirectoryPasswordEnvelope>{ { UserId, Connector::SealedDirectoryPassword{ "k", "i", "c" } },
                                                                     { OrgId, std::nullopt } },
                                   {}, "RC", "PC", true, "email", true, true, Assertion() };
    QByteArray json = Records::ToJson(request);
    auto read = Records::FromJson<DirectoryLoginRequest>(json);
    ASSERT_TRUE(read);
    // Compares the JSON and not the records, because the list just read has its own storage and
    // would make == false even with the same items.
    EXPECT_EQ(Records::ToJson(*read), json);

    TokenResponse tokens = Tokens();
    auto readTokens = Records::FromJson<TokenResponse>(Records::ToJson(tokens));
    ASSERT_TRUE(readTokens);
    // A TokenResponse holds no list, so here the records can be compared directly. The quarter
    // second and the non-ASCII name have to survive the trip for this to hold.
    EXPECT_TRUE(*readTokens == tokens);
}
