// Checks against a real security key, run by hand (tests/manual/security-key.md):
//   OSTREL_KEY_PIN=<pin> tests_client --gtest_also_run_disabled_tests --gtest_filter='RealSecurityKey.*'
// They are disabled because they need a key and a person to touch it.

#include "client/SecurityKeys/Fido2SecurityKeys.h"
#include "client/SecurityKeys/SecurityKeyClient.h"
#include "contracts/Json/JsonRead.h"
#include "support/TestSupport.h"

#include <fido.h>
#include <fido/es256.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace Ostrel;
using namespace Ostrel::Client;
using namespace Ostrel::Client::SecurityKeys;
using namespace std::chrono_literals;

namespace {

// The challenge carries this origin and the client is built on it too, because a challenge from
// another origin is refused before the key is asked.
const char* const Server = "https://support.example.com";
// Must be the host of Server: the request's rpId is held against that host, and the credential is
// bound to this name when it is registered.
const char* const RpId = "support.example.com";

// Unset and empty both give no PIN, so that Register passes a null pointer to the library and not
// an empty string.
std::optional<QString> PinFromEnvironment()
{
    const QString pin = qEnvironmentVariable("OSTREL_KEY_PIN");
    return pin.isEmpty() ? std::nullopt : std::optional<QString>(pin);
}

// The input may come without padding; fromBase64 takes it either way.
QByteArray FromBase64Url(const std::string& text)
{
    return QByteArray::fromBase64(QByteArray::fromStdString(text), QByteArray::Base64UrlEncoding);
}

// What registration leaves for the later checks: the id goes into the allow list, and the public
// key verifies the signature.
struct Credential {
    QByteArray Id;
    QByteArray PublicKey;
};

// Registers a non-resident credential for the test's relying party on the
// first key found (one touch).
std::optional<Credential> Register(const std::optional<QString>& pin)
{
    fido_init(0);
    fido_dev_info_t* list = fido_dev_info_new(1);
    size_t found = 0;
    std::optional<Credential> result;
    // The list has room for one entry, so with several keys plugged in only the first one reported
    // is used. With none, the result stays empty and the caller's ASSERT_TRUE ends the test.
    if (fido_dev_info_manifest(list, 1, &found) == FIDO_OK && found == 1) {
        fido_dev_t* dev = fido_dev_new();
        if (fido_dev_open(dev, fido_dev_info_path(fido_dev_info_ptr(list, 0))) == FIDO_OK) {
            fido_cred_t* cred = fido_cred_new();
            // Registration needs some client data to hash, but nothing here checks the
            // attestation, so a minimal object without challenge or origin is enough.
            const QByteArray clientData("{\"type\":\"webauthn.create\"}");
            const QByteArray user("ostrel-test-user");
            const QByteArray pinText = pin ? pin->toUtf8() : QByteArray();
            fido_cred_set_type(cred, COSE_ES256);
            fido_cred_set_clientdata(cred, reinterpret_cast<const unsigned char*>(clientData.constData()),
                                     static_cast<size_t>(clientData.size()));
            fido_cred_set_rp(cred, RpId, "Ostrel test");
            fido_cred_set_user(cred, reinterpret_cast<const unsigned char*>(user.constData()),
                               static_cast<size_t>(user.size()), "tech", "Technician", nullptr);
            std::printf("Touch the key to register a test credential.\n");
            // Blocks until the key is touched or gives up. The PIN goes in as UTF-8, and pinText
            // must outlive the call because only its pointer is passed.
            int r = fido_dev_make_cred(dev, cred, pin ? pinText.constData() : nullptr);
            if (r == FIDO_OK) {
                // The pointers belong to cred, so both values are copied into byte arrays before
                // fido_cred_free releases it.
                result = Credential{
                    QByteArray(reinterpret_cast<const char*>(fido_cred_id_ptr(cred)),
                               static_cast<qsizetype>(fido_cred_id_len(cred))),
                    QByteArray(reinterpret_cast<const char*>(fido_cred_pubkey_ptr(cred)),
                               static_cast<qsizetype>(fido_cred_pubkey_len(cred))) };
            } else {
                ADD_FAILURE() << "fido_dev_make_cred: " << fido_strerr(r);
            }
            fido_cred_free(&cred);
            fido_dev_close(dev);
        }
        fido_dev_free(&dev);
    }
    fido_dev_info_free(&list, 1);
    return result;
}

// Builds the server's message with a single allowed credential. The timeout is a parameter because
// the tests use it to decide whether the token or the request's own limit ends the wait.
Contracts::App::SecurityKeyChallenge Challenge(const QByteArray& credentialId, int timeoutMs)
{
    // The options carry ids as base64url, here without padding.
    const QString id = QString::fromLatin1(
        credentialId.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    return { QStringLiteral("ceremony-1"),
             QStringLiteral(R"({"challenge":"cmVhbC1rZXktY2hhbGxlbmdl","rpId":"%1","timeout":%2,"allowCredentials":[{"type":"public-key","id":"%3"}]})")
                 .arg(RpId)
                 .arg(timeoutMs)
                 .arg(id),
             QString(Server) };
}

// The assertion as the server checks it: signature over the authenticator
// data and the client data hash, user present and verified.
void ExpectVerifies(const QString& credentialJson, const Credential& credential)
{
    auto json = Contracts::Json::Parse(credentialJson.toUtf8());
    ASSERT_TRUE(json);
    const auto& response = (*json)["response"];
    const QByteArray clientData = FromBase64Url(response["clientDataJSON"].get<std::string>());
    const QByteArray authData = FromBase64Url(response["authenticatorData"].get<std::string>());
    const QByteArray signature = FromBase64Url(response["signature"].get<std::string>());
    EXPECT_EQ(FromBase64Url((*json)["id"].get<std::string>()), credential.Id);
    // The signature covers the hash of this text, so the origin found here is the one the key
    // signed for.
    EXPECT_TRUE(clientData.contains("\"origin\":\"https://support.example.com\""));

    es256_pk_t* key = es256_pk_new();
    ASSERT_EQ(es256_pk_from_ptr(key, credential.PublicKey.constData(), static_cast<size_t>(credential.PublicKey.size())),
              FIDO_OK);
    fido_assert_t* a = fido_assert_new();
    // The library hashes the client data itself, so the full JSON bytes go in and not their hash.
    fido_assert_set_clientdata(a, reinterpret_cast<const unsigned char*>(clientData.constData()),
                               static_cast<size_t>(clientData.size()));
    fido_assert_set_rp(a, RpId);
    // The count must be set before anything is stored at index 0, since it allocates the statement
    // that the next calls fill.
    fido_assert_set_count(a, 1);
    // The raw variant fits because the response holds the plain authenticator data, without the
    // CBOR byte string header that the other setter expects.
    fido_assert_set_authdata_raw(a, 0, reinterpret_cast<const unsigned char*>(authData.constData()),
                                 static_cast<size_t>(authData.size()));
    fido_assert_set_sig(a, 0, reinterpret_cast<const unsigned char*>(signature.constData()),
                        static_cast<size_t>(signature.size()));
    // With this and the next option on, verification also fails if the signed flags lack user
    // presence or user verification, even when the signature itself is right.
    fido_assert_set_up(a, FIDO_OPT_TRUE);
    fido_assert_set_uv(a, FIDO_OPT_TRUE);
    EXPECT_EQ(fido_assert_verify(a, 0, COSE_ES256, key), FIDO_OK);
    fido_assert_free(&a);
    es256_pk_free(&key);
}

} // namespace

// Needs two touches, one to register and one to sign. The PIN is passed to both steps, and no
// server is contacted: the public key from the registration stands in for what a server would have
// stored.
TEST(RealSecurityKey, DISABLED_SignsAnAssertionTheServerCanVerify)
{
    const auto pin = PinFromEnvironment();
    auto credential = Register(pin);
    ASSERT_TRUE(credential) << "no key, or it refused to register";
    SecurityKeyClient client(std::make_shared<Fido2SecurityKeys>(), ServerEndpoint::Parse(QString(Server)));
    std::printf("Touch the key again to sign.\n");
    SecurityKeyResult result = OstrelTest::Run(client.AnswerAsync(Challenge(credential->Id, 30000), 0, pin));
    ASSERT_TRUE(result.Succeeded()) << StatusName(result.Status).toStdString();
    EXPECT_EQ(result.Assertion->CeremonyId, "ceremony-1");
    ExpectVerifies(result.Assertion->Credential, *credential);
}

// Both ways of ending a wait give the status Cancelled, so the elapsed time is what shows that
// each came when it should. Registration still needs one touch first.
TEST(RealSecurityKey, DISABLED_CancelsAndTimesOutWhileWaitingForTheTouch)
{
    const auto pin = PinFromEnvironment();
    auto credential = Register(pin);
    ASSERT_TRUE(credential);
    SecurityKeyClient client(std::make_shared<Fido2SecurityKeys>(), ServerEndpoint::Parse(QString(Server)));

    std::printf("Do NOT touch the key now: the request is cancelled after 2 s.\n");
    // The 2 s start here, before the request. The request's own limit is 60 s, so an end within 5
    // s can only come from the token.
    CancellationTokenSource source(2s);
    QElapsedTimer timer;
    timer.start();
    SecurityKeyResult cancelled =
        OstrelTest::Run(client.AnswerAsync(Challenge(credential->Id, 60000), 0, pin, source.Token()));
    EXPECT_EQ(cancelled.Status, SecurityKeyStatus::Cancelled);
    EXPECT_LT(timer.elapsed(), 5000);

    std::printf("Do NOT touch the key now either: the request times out after 3 s.\n");
    timer.restart();
    // No token this time: the 3000 ms in the options must end the wait, with 3 s to spare for the
    // device to answer.
    SecurityKeyResult timedOut = OstrelTest::Run(client.AnswerAsync(Challenge(credential->Id, 3000), 0, pin));
    EXPECT_EQ(timedOut.Status, SecurityKeyStatus::Cancelled);
    EXPECT_LT(timer.elapsed(), 6000);
}

// No credential is registered, and the one in the allow list is made up: the key has to ask for
// its PIN before it matters whether it knows the credential. The key must have a PIN set for this
// to hold.
TEST(RealSecurityKey, DISABLED_WithoutThePinAKeyWithAPinAsksForIt)
{
    auto platform = std::make_shared<Fido2SecurityKeys>();
    SecurityKeyClient client(platform, ServerEndpoint::Parse(QString(Server)));
    // A key that has a PIN and no fingerprint reader answers at once, untouched.
    SecurityKeyResult result = OstrelTest::Run(client.AnswerAsync(Challenge("AQID", 10000), 0, std::nullopt));
    EXPECT_EQ(result.Status, SecurityKeyStatus::PinRequired);
}
