/*
 * Checks the path of a security key sign-in, from the server's challenge to the JSON sent back.
 * SecurityKeyRequest parses and bounds the options, SecurityKeyClient hands the request to a
 * platform and turns the outcome into a result, and Fido2SecurityKeys is the platform built on
 * libfido2. The client tests use a fake platform that records its call and returns a scripted
 * outcome. The libfido2 tests cover its pure helpers and the refusals that come before a device is
 * needed; the last one looks for a real key and is skipped if it finds one.
 */
#include "client/SecurityKeys/Fido2SecurityKeys.h"
#include "client/SecurityKeys/SecurityKeyClient.h"
#include "client/SecurityKeys/SecurityKeyPlatforms.h"
#include "client/SecurityKeys/UnavailableSecurityKeys.h"
#include "common/Errors.h"
#include "support/TestSupport.h"

#include <fido.h>

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace Ostrel::Client;
using namespace Ostrel::Client::SecurityKeys;
using Ostrel::Contracts::App::SecurityKeyChallenge;
using namespace std::chrono_literals;

namespace {

// The port is not the default one, so that an origin without a port, or with 443, can be told
// apart from this one.
const char* const Origin = "https://support.example.com:8443";

// The endpoint that challenges are held against. It is parsed from the same text that Challenge
// uses by default, so a test that gives no origin gets a matching one.
ServerEndpoint Server()
{
    return ServerEndpoint::Parse(QString(Origin));
}

// Wraps the options as the server would send them. The fixed ceremony id has to come back
// unchanged in a successful result.
SecurityKeyChallenge Challenge(const QString& options, const QString& origin = QString(Origin))
{
    return SecurityKeyChallenge{ QStringLiteral("ceremony-7"), options, origin };
}

// Runs the parser against Server() and also checks, for each input, that its return value and the
// optional agree: a refusal must not leave a request behind, and an acceptance must fill it.
std::optional<SecurityKeyRequest> Create(const QString& options, const QString& origin = QString(Origin))
{
    std::optional<SecurityKeyRequest> request;
    bool created = SecurityKeyRequest::TryCreate(Challenge(options, origin), Server(), request);
    EXPECT_EQ(created, request.has_value()) << options.toStdString();
    return request;
}

// Base64url without padding, the form expected in the credential JSON.
QString B64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Builds options with count distinct ids: the first byte is the index and "cred" follows. The byte
// array is made with an explicit length, so index 0 gives a real zero byte and a five-byte id like
// the others.
QString AllowList(int count)
{
    QStringList entries;
    for (int i = 0; i < count; ++i)
        entries << QStringLiteral("{\"type\":\"public-key\",\"id\":\"%1\"}").arg(B64(QByteArray(1, char(i)) + "cred"));
    return QStringLiteral("{\"challenge\":\"Y2g\",\"allowCredentials\":[") + entries.join(',') + "]}";
}

// Answers with a scripted outcome and keeps what it was asked.
class FakePlatform : public ISecurityKeyPlatform {
public:
    bool IsAvailable() const override { return Available; }
    bool AsksForPin() const override { return AsksPin; }
    // Finishes without suspending. The arguments are stored before the answer is returned, so a
    // test can inspect them once Run is done, and the token's state is the one at the time of the
    // call.
    QCoro::Task<SecurityKeyOutcome> SignAsync(SecurityKeyRequest request, quintptr window, std::optional<QString> pin,
                                              CancellationToken token) override
    {
        ++Calls;
        Request = request;
        Window = window;
        Pin = pin;
        TokenCancelled = token.IsCancellationRequested();
        co_return Answer;
    }

    bool Available = true;
    bool AsksPin = true;
    // A test that scripts no answer gets a failure, so a success has to be asked for explicitly.
    SecurityKeyOutcome Answer{ SecurityKeyStatus::Failed, std::nullopt };
    int Calls = 0;
    std::optional<SecurityKeyRequest> Request;
    quintptr Window = 0;
    std::optional<QString> Pin;
    bool TokenCancelled = false;
};

// The default user handle covers the common case; passing none or an empty one tests how a missing
// handle is written.
SecurityKeySignature Signature(const QByteArray& credentialId, std::optional<QByteArray> userHandle = QByteArray("user-1"))
{
    // The lengths are given because the data holds a zero byte that would otherwise end it: 4 + 1
    // + 4 = 9. The literal is split after \x00, since the d and a of "data" are hex digits and
    // would be read as part of the escape.
    return SecurityKeySignature{ credentialId, QByteArray("auth\x00" "data", 9), QByteArray("\x30\x45sig", 5),
                                 std::move(userHandle) };
}

// A new fixture is made for each test, so Calls starts at 0. The client shares ownership of the
// platform, which lets a test change the fake's answer after the client is built.
struct SecurityKeyAnswer : ::testing::Test {
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
    SecurityKeyClient client{ platform, Server() };

    SecurityKeyResult Answer(const QString& options, std::optional<QString> pin = std::nullopt,
                             CancellationToken token = {})
    {
        // The window handle 42 is an arbitrary value that has to arrive at the platform unchanged.
        return OstrelTest::Run(client.AnswerAsync(Challenge(options), 42, std::move(pin), token));
    }
};

// Only lists the devices and opens none, so it needs no touch. found starts at 0, and the size
// given to the free call must be the one the list was allocated with.
bool KeyPluggedIn()
{
    fido_init(0);
    fido_dev_info_t* list = fido_dev_info_new(8);
    size_t found = 0;
    fido_dev_info_manifest(list, 8, &found);
    fido_dev_info_free(&list, 8);
    return found != 0;
}

} // namespace

// Scheme and host compare without regard to case, but the port has to match: an origin without one
// means 443 for https, not 8443. A trailing slash is refused too, as an origin has no path.
TEST(SecurityKeyRequest, AcceptsOnlyTheServersOrigin)
{
    struct Case {
        const char* origin;
        bool accepted;
    } cases[] = {
        { "https://support.example.com:8443", true },
        { "HTTPS://Support.Example.COM:8443", true },
        { "https://support.example.com", false },
        { "https://support.example.com:443", false },
        { "http://support.example.com:8443", false },
        { "https://other.example.com:8443", false },
        { "https://support.example.com:8443/", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Create(R"({"challenge":"Y2g"})", QString(c.origin)).has_value(), c.accepted) << c.origin;
    // A null string is refused like the empty one in the table.
    EXPECT_FALSE(Create(R"({"challenge":"Y2g"})", QString()));
}

// The challenge spells the origin in capitals and is accepted, yet the client data carries the
// endpoint's own lower-case spelling. The signed text therefore doesn't depend on how the
// challenge wrote it.
TEST(SecurityKeyRequest, ClientDataNamesTheServersOwnOrigin)
{
    auto request = Create(R"({"challenge":"Y2hhbGxlbmdl"})", QStringLiteral("HTTPS://SUPPORT.EXAMPLE.COM:8443"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->ClientData,
              R"({"type":"webauthn.get","challenge":"Y2hhbGxlbmdl","origin":"https://support.example.com:8443","crossOrigin":false})");
    EXPECT_EQ(request->ClientData, SecurityKeyRequest::ClientDataFor("Y2hhbGxlbmdl", Server().Origin()));
}

TEST(SecurityKeyRequest, ClientDataUsesStandardEscaping)
{
    EXPECT_EQ(SecurityKeyRequest::ClientDataFor(QString::fromUtf8("a\"b\\<é>"), "https://x"),
              QByteArray(R"({"type":"webauthn.get","challenge":"a\"b\\<)") + "\xc3\xa9"
                  + R"(>","origin":"https://x","crossOrigin":false})");
}

// A missing rpId, or one that is not a string, falls back to the server's host. A string must
// equal the host, ignoring case, and is kept as written. Even the parent domain example.com is
// refused, and an empty string counts as a wrong name, not as a missing one.
TEST(SecurityKeyRequest, RelyingPartyIsTheServersHost)
{
    struct Case {
        const char* options;
        const char* rpId; // nullptr: refused
    } cases[] = {
        { R"({"challenge":"Y2g"})", "support.example.com" },
        { R"({"challenge":"Y2g","rpId":"support.example.com"})", "support.example.com" },
        { R"({"challenge":"Y2g","rpId":"Support.EXAMPLE.com"})", "Support.EXAMPLE.com" },
        { R"({"challenge":"Y2g","rpId":42})", "support.example.com" },
        { R"({"challenge":"Y2g","rpId":null})", "support.example.com" },
        { R"({"challenge":"Y2g","rpId":"example.com"})", nullptr },
        { R"({"challenge":"Y2g","rpId":"evil.example"})", nullptr },
        { R"({"challenge":"Y2g","rpId":""})", nullptr },
    };
    for (const auto& c : cases) {
        auto request = Create(QString(c.options));
        // Refused rows end here, because the checks below read the request.
        if (!c.rpId) {
            EXPECT_FALSE(request) << c.options;
            continue;
        }
        ASSERT_TRUE(request) << c.options;
        EXPECT_EQ(request->RpId, c.rpId) << c.options;
    }
}

// The host is taken in its xn-- form, so an rpId has to be given in that form as well; its case
// still doesn't matter.
TEST(SecurityKeyRequest, RelyingPartyOfAnInternationalHostIsItsAsciiForm)
{
    std::optional<SecurityKeyRequest> request;
    const auto server = ServerEndpoint::Parse(QString::fromUtf8("https://bücher.example"));
    const QString origin = server.Origin();
    EXPECT_TRUE(SecurityKeyRequest::TryCreate(Challenge(R"({"challenge":"Y2g"})", origin), server, request));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->RpId, "xn--bcher-kva.example");
    EXPECT_TRUE(SecurityKeyRequest::TryCreate(
        Challenge(R"({"challenge":"Y2g","rpId":"XN--BCHER-KVA.example"})", origin), server, request));
}

// Padding may be left out, but if present it must be exact: "Y2g=" fills a group of four, while
// "Y2g==" has five characters. A lone "A" carries 6 bits, too few for a byte. The characters + and
// / belong to the standard alphabet and are refused, and member names are case-sensitive.
TEST(SecurityKeyRequest, ChallengeMustBeBase64Url)
{
    for (const char* options : { R"({"challenge":"Y2hhbGxlbmdl"})", R"({"challenge":"a-_b"})",
                                 R"({"challenge":"Y2g="})", R"({"challenge":"YQ=="})" })
        EXPECT_TRUE(Create(QString(options))) << options;
    for (const char* options :
         { R"({})", R"({"challenge":""})", R"({"challenge":42})", R"({"challenge":null})", R"({"challenge":["Y2g"]})",
           R"({"challenge":"a+/b"})", R"({"challenge":"Y2 g"})", R"({"challenge":"A"})", R"({"challenge":"Y2g=="})",
           R"({"challenge":"Y=g"})", R"({"Challenge":"Y2g"})" })
        EXPECT_FALSE(Create(QString(options))) << options;
}

// The challenge is checked by decoding but copied as text. Encoding it again could drop the "=="
// and change the bytes that are signed.
TEST(SecurityKeyRequest, ChallengeTextIsKeptAsWritten)
{
    auto request = Create(R"({"challenge":"YQ=="})");
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->ClientData.contains(R"("challenge":"YQ==")"));
}

// Parsing is strict: a trailing comma or text after the object refuses the whole message, and so
// does valid JSON that is not an object.
TEST(SecurityKeyRequest, RefusesWhatIsNotAnOptionsObject)
{
    for (const char* options : { "", "{", R"({"challenge":"Y2g",})", "[]", "null", R"("text")", "42",
                                 R"({"challenge":"Y2g"} x)" })
        EXPECT_FALSE(Create(QString(options))) << options;
}

// The order of the ids is kept, and entries are read for their id alone: an unknown type or a list
// of transports changes nothing.
TEST(SecurityKeyRequest, ReadsTheAllowedCredentialsInOrder)
{
    auto request = Create(AllowList(32));
    ASSERT_TRUE(request);
    ASSERT_EQ(request->AllowCredentials.size(), 32);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(request->AllowCredentials[i], QByteArray(1, char(i)) + "cred");
    // 32 entries are the limit. One more refuses the request; the list is not cut short.
    EXPECT_FALSE(Create(AllowList(33)));

    // "_-8" needs both characters special to base64url: their values 63, 62 and 60 give the bits
    // of 0xff 0xef, with two bits left over.
    auto mixed = Create(R"({"challenge":"Y2g","allowCredentials":[{"id":"AQID","transports":["usb"]},{"id":"_-8","type":"x"}]})");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->AllowCredentials, (QList<QByteArray>{ QByteArray("\x01\x02\x03"), QByteArray("\xff\xef") }));
}

// One bad entry refuses the whole request, even after a good one, as the last case of the first
// list shows. Dropping the entry instead could leave an empty list, and an empty list lets any
// credential answer.
TEST(SecurityKeyRequest, RefusesABadAllowedCredential)
{
    for (const char* list : { R"([{"type":"public-key"}])", R"([{"id":""}])", R"([{"id":"a+b/"}])", R"([{"id":42}])",
                              R"([{"id":null}])", R"(["AQID"])", R"([null])", R"([{"id":"AQID"},{"id":"A"}])" }) {
        const QString options = QStringLiteral("{\"challenge\":\"Y2g\",\"allowCredentials\":") + list + "}";
        EXPECT_FALSE(Create(options)) << list;
    }
    // A value that is not an array is treated like an empty array, so the request is accepted
    // without a restriction on the credential.
    for (const char* list : { "null", "{}", R"("AQID")", "[]" }) {
        const QString options = QStringLiteral("{\"challenge\":\"Y2g\",\"allowCredentials\":") + list + "}";
        auto request = Create(options);
        ASSERT_TRUE(request) << list;
        EXPECT_TRUE(request->AllowCredentials.isEmpty()) << list;
    }
}

// A positive whole number is taken as milliseconds and capped at 600 s, so 900000 becomes 600 s. A
// number that is zero, negative, beyond a 32-bit int or written with a fraction or exponent gives
// the default of 120 s. That is why 2147483647 is capped but 2147483648 gets the default, and why
// 30000.0 is not 30 s. Any value that is not a number refuses the request.
TEST(SecurityKeyRequest, TimeoutIsBoundedAndDefaults)
{
    struct Case {
        const char* timeout; // nullptr: no member
        std::optional<std::chrono::milliseconds> expected; // none: refused
    } cases[] = {
        { "30000", 30s },
        { "1", 1ms },
        { "600000", 600s },
        { "900000", 600s },
        { "2147483647", 600s },
        { "2147483648", 120s },
        { "0", 120s },
        { "-5", 120s },
        { "1.5", 120s },
        { "30000.0", 120s },
        { "3e4", 120s },
        { nullptr, 120s },
        { R"("30000")", std::nullopt },
        { "null", std::nullopt },
        { "true", std::nullopt },
        { "{}", std::nullopt },
    };
    for (const auto& c : cases) {
        // The object is put together by hand so that the timeout's exact spelling reaches the
        // parser, and so that the member can be left out altogether.
        QString options = QStringLiteral(R"({"challenge":"Y2g")");
        if (c.timeout)
            options += QStringLiteral(",\"timeout\":") + c.timeout;
        options += '}';
        auto request = Create(options);
        // Asserted, not just expected, since the next step reads c.expected whenever a request
        // exists.
        ASSERT_EQ(request.has_value(), c.expected.has_value()) << options.toStdString();
        if (request) {
            EXPECT_EQ(request->Timeout, *c.expected) << options.toStdString();
        }
    }
}

// Byte arrays and lists show only their type, so the text can be logged without the client data or
// the ids. A fraction of a second takes seven digits, 1500 ms being 00:00:01.5000000, and is left
// out when the seconds are whole.
TEST(SecurityKeyRequest, TextFormShowsNoBytes)
{
    auto request = Create(R"({"challenge":"Y2g","timeout":1500})");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->ToString(), "SecurityKeyRequest { RpId = support.example.com, ClientData = Byte[], "
                                   "AllowCredentials = List<Byte[]>, Timeout = 00:00:01.5000000 }");
    request->Timeout = 120s;
    EXPECT_TRUE(request->ToString().endsWith("Timeout = 00:02:00 }"));
}

// Two records are equal only if their byte arrays and lists share the same storage, not just the
// same content. Copies of a Qt container share storage until one of them is changed, which is why
// the record built from the same id and list is equal.
TEST(SecurityKeyRecords, BytesAndListsCompareByIdentity)
{
    QByteArray id("id");
    QList<QByteArray> list{ id };
    SecurityKeyRequest a{ "rp", id, list, 1s };
    EXPECT_EQ(a, (SecurityKeyRequest{ "rp", id, list, 1s }));
    // The bytes are the same but the buffer is new, so the records differ. The next line does the
    // same with a list that holds the very same id.
    EXPECT_NE(a, (SecurityKeyRequest{ "rp", QByteArray("id"), list, 1s }));
    EXPECT_NE(a, (SecurityKeyRequest{ "rp", id, QList<QByteArray>{ id }, 1s }));
    EXPECT_NE(a, (SecurityKeyRequest{ "rp", id, list, 2s }));

    SecurityKeySignature s = Signature(id);
    EXPECT_EQ(s, s);
    // The id is shared, but each call to Signature builds new arrays for the other fields, so even
    // the same arguments give an unequal record.
    EXPECT_NE(s, Signature(id));
    EXPECT_NE(s, (SecurityKeySignature{ s.CredentialId, s.AuthenticatorData, s.Signature, std::nullopt }));
}

// The ceremony id and the credential are masked in the text of a result, while the status stays
// readable.
TEST(SecurityKeyRecords, ResultTextNeverShowsTheAssertion)
{
    SecurityKeyResult signedIn{ SecurityKeyStatus::Succeeded,
                                Contracts::App::SecurityKeyAssertion{ "ceremony-secret", "{credential-secret}" } };
    EXPECT_TRUE(signedIn.Succeeded());
    EXPECT_EQ(signedIn.ToString(), "SecurityKeyResult { Status = Succeeded, Assertion = SecurityKeyAssertion { "
                                   "CeremonyId = ***, Credential = *** }, Succeeded = True }");

    // A missing assertion prints as nothing between the equals sign and the comma.
    SecurityKeyResult refused{ SecurityKeyStatus::PinBlocked, std::nullopt };
    EXPECT_FALSE(refused.Succeeded());
    EXPECT_EQ(refused.ToString(), "SecurityKeyResult { Status = PinBlocked, Assertion = , Succeeded = False }");
    // The status alone is not enough: Succeeded() also needs an assertion, so a caller that checks
    // it can read the assertion.
    EXPECT_FALSE((SecurityKeyResult{ SecurityKeyStatus::Succeeded, std::nullopt }.Succeeded()));

    EXPECT_EQ((SecurityKeyOutcome{ SecurityKeyStatus::NoDevice, std::nullopt }.ToString()),
              "SecurityKeyOutcome { Status = NoDevice, Signature =  }");
    EXPECT_EQ(Signature("id", std::nullopt).ToString(),
              "SecurityKeySignature { CredentialId = Byte[], AuthenticatorData = Byte[], Signature = Byte[], "
              "UserHandle =  }");
}

// The id bytes are picked to need both characters that set base64url apart: 0xfb 0xff 0x01 splits
// into 62, 63, 60 and 1, which is "-_8B". The id appears twice, as id and rawId, and the order of
// the members is part of the comparison.
TEST(SecurityKeyClient, CredentialJsonCarriesTheSignatureInBase64Url)
{
    const QByteArray clientData = SecurityKeyRequest::ClientDataFor("Y2g", Origin);
    const QByteArray id("\xfb\xff\x01", 3);
    EXPECT_EQ(SecurityKeyClient::CredentialJson(clientData, Signature(id)),
              QStringLiteral(R"({"id":"-_8B","rawId":"-_8B","type":"public-key","response":{"clientDataJSON":")")
                  + B64(clientData) + R"(","authenticatorData":"YXV0aABkYXRh","signature":"MEVzaWc","userHandle":"dXNlci0x"},"clientExtensionResults":{}})");
    // A missing handle and an empty one are both written as null, not as an empty string.
    for (auto handle : { std::optional<QByteArray>(), std::optional<QByteArray>(QByteArray()) })
        EXPECT_TRUE(SecurityKeyClient::CredentialJson(clientData, Signature(id, handle))
                        .contains(R"("signature":"MEVzaWc","userHandle":null})"));
}

// A wrong relying party, unreadable options and a foreign origin all end in the same status. The
// call count shows that the decision falls before the platform is involved, so the user isn't
// asked to touch a key for them.
TEST_F(SecurityKeyAnswer, ForeignOptionsNeverReachThePlatform)
{
    for (const char* options : { R"({"challenge":"Y2g","rpId":"evil.example"})", "not json" })
        EXPECT_EQ(Answer(QString(options)), (SecurityKeyResult{ SecurityKeyStatus::ForeignRequest, std::nullopt }));
    EXPECT_EQ(OstrelTest::Run(client.AnswerAsync(Challenge(R"({"challenge":"Y2g"})", "https://evil.example"), 0,
                                                 std::nullopt))
                  .Status,
              SecurityKeyStatus::ForeignRequest);
    EXPECT_EQ(platform->Calls, 0);
}

// A missing challenge is a mistake of the caller, so it throws instead of giving a status as bad
// options do. The error names the parameter.
TEST_F(SecurityKeyAnswer, MissingChallengeIsAnArgumentError)
{
    try {
        OstrelTest::Run(client.AnswerAsync(std::nullopt, 0, std::nullopt));
        FAIL();
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.Parameter(), "challenge");
    }
}

// The token is cancelled beforehand, yet the platform is still called once: the client passes the
// token on and leaves it to the platform to act on it.
TEST_F(SecurityKeyAnswer, PassesTheRequestPinWindowAndToken)
{
    CancellationTokenSource source;
    source.Cancel();
    platform->Answer = { SecurityKeyStatus::Cancelled, std::nullopt };
    Answer(R"({"challenge":"Y2g","timeout":30000,"allowCredentials":[{"id":"AQID"}]})", QStringLiteral("1234"),
           source.Token());
    ASSERT_EQ(platform->Calls, 1);
    ASSERT_TRUE(platform->Request);
    EXPECT_EQ(platform->Request->RpId, "support.example.com");
    EXPECT_EQ(platform->Request->AllowCredentials, QList<QByteArray>{ QByteArray("\x01\x02\x03") });
    EXPECT_EQ(platform->Request->Timeout, 30s);
    EXPECT_EQ(platform->Request->ClientData, SecurityKeyRequest::ClientDataFor("Y2g", Origin));
    EXPECT_EQ(platform->Window, 42u);
    EXPECT_EQ(platform->Pin, "1234");
    EXPECT_TRUE(platform->TokenCancelled);
}

// Each failure status passes through unchanged, without an assertion.
TEST_F(SecurityKeyAnswer, PlatformFailuresBecomeTheResultsStatus)
{
    for (auto status : { SecurityKeyStatus::Cancelled, SecurityKeyStatus::NotRecognized, SecurityKeyStatus::NoDevice,
                         SecurityKeyStatus::PinRequired, SecurityKeyStatus::PinInvalid, SecurityKeyStatus::PinBlocked,
                         SecurityKeyStatus::PinNotSet, SecurityKeyStatus::PinTooLong, SecurityKeyStatus::UvInvalid,
                         SecurityKeyStatus::UvBlocked, SecurityKeyStatus::Failed }) {
        // A signature that comes with a failure is dropped.
        platform->Answer = { status, Signature("AQID") };
        EXPECT_EQ(Answer(R"({"challenge":"Y2g"})"), (SecurityKeyResult{ status, std::nullopt })) << StatusName(status).toStdString();
    }
    // A success without a signature has nothing to send, so it is turned into Failed.
    platform->Answer = { SecurityKeyStatus::Succeeded, std::nullopt };
    EXPECT_EQ(Answer(R"({"challenge":"Y2g"})"), (SecurityKeyResult{ SecurityKeyStatus::Failed, std::nullopt }));
}

// The client checks the platform's answer against the request. The whole id must match: for 04 05
// 06, both the shorter 04 05 and the longer 04 05 06 07 are refused, and so is an answer without
// an id. Without an allow list any credential will do.
TEST_F(SecurityKeyAnswer, SignatureMustComeFromAnAllowedCredential)
{
    const QString twoAllowed = R"({"challenge":"Y2g","allowCredentials":[{"id":"AQID"},{"id":"BAUG"}]})";
    struct Case {
        QString options;
        QByteArray credential;
        SecurityKeyStatus expected;
    } cases[] = {
        { twoAllowed, QByteArray("\x04\x05\x06"), SecurityKeyStatus::Succeeded },
        { twoAllowed, QByteArray("\x04\x05"), SecurityKeyStatus::NotRecognized },
        { twoAllowed, QByteArray("\x04\x05\x06\x07"), SecurityKeyStatus::NotRecognized },
        { twoAllowed, QByteArray(), SecurityKeyStatus::NotRecognized },
        { R"({"challenge":"Y2g"})", QByteArray("anything"), SecurityKeyStatus::Succeeded },
    };
    for (const auto& c : cases) {
        // The fake is scripted again for each row, so one client serves them all and keeps no
        // state from the row before.
        platform->Answer = { SecurityKeyStatus::Succeeded, Signature(c.credential) };
        EXPECT_EQ(Answer(c.options).Status, c.expected) << c.credential.toHex().toStdString();
    }
}

// The ceremony id comes from the challenge and the client data from the request. The JSON must
// hold the same client data that was handed to the platform, or the signature would not match it.
TEST_F(SecurityKeyAnswer, SuccessCarriesTheCeremonyAndTheCredential)
{
    platform->Answer = { SecurityKeyStatus::Succeeded, Signature("\x01\x02\x03") };
    SecurityKeyResult result = Answer(R"({"challenge":"Y2hhbGxlbmdl","allowCredentials":[{"id":"AQID"}]})");
    ASSERT_TRUE(result.Succeeded());
    EXPECT_EQ(result.Assertion->CeremonyId, "ceremony-7");
    EXPECT_EQ(result.Assertion->Credential,
              SecurityKeyClient::CredentialJson(SecurityKeyRequest::ClientDataFor("Y2hhbGxlbmdl", Origin),
                                                Signature("\x01\x02\x03")));
}

TEST_F(SecurityKeyAnswer, AvailabilityAndPinCollectionAreThePlatforms)
{
    for (bool available : { false, true }) {
        platform->Available = available;
        // The two flags always get opposite values, so an answer taken from the wrong one would
        // show.
        platform->AsksPin = !available;
        EXPECT_EQ(client.IsAvailable(), available);
        EXPECT_EQ(client.AsksForPin(), !available);
    }
    EXPECT_EQ(&client.Platform(), platform.get());
}

// A null platform is replaced by the shared unavailable one, so Platform() can still return a
// reference and a request ends in Failed instead of a crash.
TEST(SecurityKeyClient, WithoutAPlatformNothingSigns)
{
    SecurityKeyClient client(nullptr, Server());
    EXPECT_FALSE(client.IsAvailable());
    EXPECT_FALSE(client.AsksForPin());
    EXPECT_EQ(&client.Platform(), UnavailableSecurityKeys::Shared().get());
    EXPECT_EQ(OstrelTest::Run(client.AnswerAsync(Challenge(R"({"challenge":"Y2g"})"), 0, QStringLiteral("1234"))),
              (SecurityKeyResult{ SecurityKeyStatus::Failed, std::nullopt }));
}

// Several codes share a status. A timeout counts as Cancelled, like a refusal by the user, and
// both kinds of PIN block become PinBlocked. A PIN that breaks the key's policy is reported as
// invalid. Codes without a meaning for the user, such as transport errors, end in Failed.
TEST(Fido2SecurityKeys, MapsLibraryResults)
{
    struct Case {
        int code;
        SecurityKeyStatus status;
    } cases[] = {
        { FIDO_ERR_KEEPALIVE_CANCEL, SecurityKeyStatus::Cancelled },
        { FIDO_ERR_ACTION_TIMEOUT, SecurityKeyStatus::Cancelled },
        { FIDO_ERR_USER_ACTION_TIMEOUT, SecurityKeyStatus::Cancelled },
        { FIDO_ERR_TIMEOUT, SecurityKeyStatus::Cancelled },
        { FIDO_ERR_OPERATION_DENIED, SecurityKeyStatus::Cancelled },
        { FIDO_ERR_NOT_ALLOWED, SecurityKeyStatus::Cancelled },
        { FIDO_ERR_NO_CREDENTIALS, SecurityKeyStatus::NotRecognized },
        { FIDO_ERR_INVALID_CREDENTIAL, SecurityKeyStatus::NotRecognized },
        { FIDO_ERR_PIN_REQUIRED, SecurityKeyStatus::PinRequired },
        { FIDO_ERR_PIN_INVALID, SecurityKeyStatus::PinInvalid },
        { FIDO_ERR_PIN_POLICY_VIOLATION, SecurityKeyStatus::PinInvalid },
        { FIDO_ERR_PIN_BLOCKED, SecurityKeyStatus::PinBlocked },
        { FIDO_ERR_PIN_AUTH_BLOCKED, SecurityKeyStatus::PinBlocked },
        { FIDO_ERR_PIN_NOT_SET, SecurityKeyStatus::PinNotSet },
        { FIDO_ERR_UV_INVALID, SecurityKeyStatus::UvInvalid },
        { FIDO_ERR_UV_BLOCKED, SecurityKeyStatus::UvBlocked },
        { FIDO_ERR_TX, SecurityKeyStatus::Failed },
        { FIDO_ERR_RX, SecurityKeyStatus::Failed },
        { FIDO_ERR_INTERNAL, SecurityKeyStatus::Failed },
        { FIDO_ERR_PIN_AUTH_INVALID, SecurityKeyStatus::Failed },
        { FIDO_ERR_UNSUPPORTED_OPTION, SecurityKeyStatus::Failed },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fido2SecurityKeys::Status(c.code), c.status) << fido_strerr(c.code);
}

// The two limits count different things. The upper one is 63 bytes of UTF-8: 31 times é is 62
// bytes and passes, 32 times is 64 and doesn't. The lower one is four code points: three
// characters of four bytes each are refused although they take six UTF-16 units. A zero character
// is refused too, as the library takes the PIN as a C string that would end there.
TEST(Fido2SecurityKeys, ChecksTheTypedPin)
{
    struct Case {
        QString pin;
        std::optional<SecurityKeyStatus> refused;
    } cases[] = {
        { "1234", std::nullopt },
        { QString(63, 'x'), std::nullopt },
        { QString(64, 'x'), SecurityKeyStatus::PinTooLong },
        { QString(31, QChar(0xe9)), std::nullopt },             // 62 bytes
        { QString(32, QChar(0xe9)), SecurityKeyStatus::PinTooLong }, // 64 bytes
        { "123", SecurityKeyStatus::PinInvalid },
        { QString::fromUtf8("\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91"), SecurityKeyStatus::PinInvalid },
        { QString::fromUtf8("\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91"), std::nullopt },
        { QStringLiteral("12") + QChar(u'\0') + QStringLiteral("34"), SecurityKeyStatus::PinInvalid },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fido2SecurityKeys::CheckPin(c.pin), c.refused) << c.pin.toStdString();
}

// The library hands out authenticator data inside a CBOR byte string, whose header gives the
// length directly or in the next 1, 2, 4 or 8 bytes. The header 0x58 0x25 announces 37 bytes, and
// 0x59 0x01 0x2c announces 300. The length must match what follows exactly: 0x46 before "hello"
// promises six bytes, 0x44 leaves one over. Text strings, strings of indefinite length and cut-off
// headers are refused.
TEST(Fido2SecurityKeys, UnwrapsTheAuthenticatorData)
{
    // 37 bytes need a one-byte length and 300 a two-byte one. The 37 bytes are also wrapped with
    // wider headers than they need, which must be accepted.
    const QByteArray data37(37, 'a');
    const QByteArray data300(300, 'b');
    struct Case {
        QByteArray cbor;
        std::optional<QByteArray> data;
    } cases[] = {
        { QByteArray("\x45hello"), QByteArray("hello") },
        { QByteArray("\x40"), QByteArray() },
        { QByteArray("\x58\x25") + data37, data37 },
        { QByteArray("\x59\x01\x2c") + data300, data300 },
        { QByteArray("\x5a\x00\x00\x00\x25", 5) + data37, data37 },
        { QByteArray("\x5b\x00\x00\x00\x00\x00\x00\x00\x25", 9) + data37, data37 },
        { QByteArray(), std::nullopt },
        { QByteArray("\x46hello"), std::nullopt },
        { QByteArray("\x44hello"), std::nullopt },
        { QByteArray("\x65hello"), std::nullopt },
        { QByteArray("\x58"), std::nullopt },
        { QByteArray("\x59\x01"), std::nullopt },
        { QByteArray("\x58\x26") + data37, std::nullopt },
        { QByteArray("\x5f\x45hello\xff"), std::nullopt },
        { QByteArray("\x5c") + data37, std::nullopt },
    };
    // Only the first four bytes are shown on failure, enough to tell the header.
    for (const auto& c : cases)
        EXPECT_EQ(Fido2SecurityKeys::AuthenticatorData(c.cbor), c.data) << c.cbor.left(4).toHex().toStdString();
}

// Available means that the platform can be used, not that a key is plugged in. Each call creates a
// new object, unlike the shared one for unavailable keys.
TEST(Fido2SecurityKeys, IsTheDefaultAndAsksForThePin)
{
    auto platform = SecurityKeyPlatforms::CreateDefault();
    ASSERT_TRUE(dynamic_cast<Fido2SecurityKeys*>(platform.get()));
    EXPECT_TRUE(platform->IsAvailable());
    EXPECT_TRUE(platform->AsksForPin());
    EXPECT_NE(SecurityKeyPlatforms::CreateDefault(), platform);
}

// Both refusals come before the search for a device, so this gives the same result with or without
// a key plugged in, and no touch is needed.
TEST(Fido2SecurityKeys, RefusesBeforeLookingForAKey)
{
    Fido2SecurityKeys platform;
    auto request = Create(R"({"challenge":"Y2g"})");
    ASSERT_TRUE(request);
    CancellationTokenSource cancelled;
    cancelled.Cancel();
    EXPECT_EQ(OstrelTest::Run(platform.SignAsync(*request, 0, std::nullopt, cancelled.Token())).Status,
              SecurityKeyStatus::Cancelled);
    EXPECT_EQ(OstrelTest::Run(platform.SignAsync(*request, 0, QString(64, '1'), {})).Status,
              SecurityKeyStatus::PinTooLong);
}

// The search for a device comes before the PIN matters: no PIN, an empty one and a plausible one
// all give NoDevice. An empty PIN is therefore not refused as too short.
TEST(Fido2SecurityKeys, ReportsNoDeviceWhenNoKeyIsPluggedIn)
{
    // With a key present the request would reach it and wait for a touch or ask for a PIN, so the
    // test is skipped.
    if (KeyPluggedIn())
        GTEST_SKIP() << "a security key is plugged in";
    SecurityKeyClient client(SecurityKeyPlatforms::CreateDefault(), Server());
    for (std::optional<QString> pin : { std::optional<QString>(), std::optional<QString>(""),
                                        std::optional<QString>("1234") }) {
        SecurityKeyResult result = OstrelTest::Run(client.AnswerAsync(
            Challenge(R"({"challenge":"Y2g","allowCredentials":[{"id":"AQID"}],"timeout":5000})"), 0, pin));
        EXPECT_EQ(result, (SecurityKeyResult{ SecurityKeyStatus::NoDevice, std::nullopt }));
    }
}
