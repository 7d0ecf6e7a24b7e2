/*
 * Checks the directory sign-in from the client's side. A login name is sent to the sign-in-method
 * route, whose answer holds a challenge id, a nonce, a time of issue and the connectors' public
 * keys. Seal turns those and a password into one envelope, and the login route must open it and
 * judge the password. The pieces depend on each other: the envelope works just for the challenge,
 * connector and second it was sealed for, so each login starts with a new call of Method.
 */
#include "DevServerFixture.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/x509.h>

#include <QDateTime>

using namespace DevServerTests;

namespace {

// Seals a password for a connector the way a console does, written here
// against OpenSSL on its own so that the server's opening is checked.
Json Seal(const QByteArray& password, qint64 issuedAt, const Json& connector, const QString& challengeId, const QByteArray& nonce,
    const QByteArray& label)
{
    const QByteArray publicKey = QByteArray::fromBase64(QByteArray::fromStdString(connector["publicKey"].get<std::string>()));
    const QUuid connectorId = QUuid::fromString(QString::fromStdString(connector["connectorId"].get<std::string>()));
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(publicKey.constData());
    // d2i_PUBKEY moves keyBytes past what it has read, so it gets a pointer of its own and
    // publicKey stays as it was.
    EVP_PKEY* peer = d2i_PUBKEY(nullptr, &keyBytes, publicKey.size());
    EVP_PKEY* ephemeral = EVP_EC_gen("P-256");
    // The shared secret on P-256 is the x coordinate of a point, which is 32 bytes long.
    unsigned char secret[32];
    size_t secretLength = sizeof secret;
    EVP_PKEY_CTX* derive = EVP_PKEY_CTX_new(ephemeral, nullptr);
    EVP_PKEY_derive_init(derive);
    EVP_PKEY_derive_set_peer(derive, peer);
    EVP_PKEY_derive(derive, secret, &secretLength);
    EVP_PKEY_CTX_free(derive);

    // Binds the envelope to its context: label, the 16 bytes of the connector id, then the
    // challenge id as text. The same bytes serve as HKDF info and as GCM associated data, so
    // another label gives another key and also fails the tag.
    const QByteArray info = label + connectorId.toRfc4122() + challengeId.toUtf8();
    unsigned char key[32];
    size_t keyLength = sizeof key;
    EVP_PKEY_CTX* hkdf = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    EVP_PKEY_derive_init(hkdf);
    EVP_PKEY_CTX_set_hkdf_md(hkdf, EVP_sha256());
    EVP_PKEY_CTX_set1_hkdf_salt(hkdf, reinterpret_cast<const unsigned char*>(nonce.constData()), static_cast<int>(nonce.size()));
    EVP_PKEY_CTX_set1_hkdf_key(hkdf, secret, sizeof secret);
    EVP_PKEY_CTX_add1_hkdf_info(hkdf, reinterpret_cast<const unsigned char*>(info.constData()), static_cast<int>(info.size()));
    EVP_PKEY_derive(hkdf, key, &keyLength);
    EVP_PKEY_CTX_free(hkdf);

    // The plaintext starts with the time of issue as 8 bytes, highest byte first: 258 becomes six
    // zero bytes, then 01 02. The password follows without a length, as it runs to the end.
    QByteArray plain(8, '\0');
    for (int i = 0; i < 8; ++i)
        plain[i] = static_cast<char>((static_cast<quint64>(issuedAt) >> (56 - 8 * i)) & 0xff);
    plain += password;
    // The IV can be constant because each call generates a new ephemeral key, so no key meets this
    // IV twice.
    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b");
    // GCM ciphertext is as long as its plaintext, with 16 bytes added for the tag: "Wind0ws!"
    // gives 8 + 8 + 16 = 32.
    QByteArray sealed(plain.size() + 16, '\0');
    int written = 0;
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(cipher, EVP_aes_256_gcm(), nullptr, key, reinterpret_cast<const unsigned char*>(iv.constData()));
    // Without an output buffer the bytes count as associated data; they have to go in before the
    // plaintext.
    EVP_EncryptUpdate(cipher, nullptr, &written, reinterpret_cast<const unsigned char*>(info.constData()), static_cast<int>(info.size()));
    EVP_EncryptUpdate(cipher, reinterpret_cast<unsigned char*>(sealed.data()), &written, reinterpret_cast<const unsigned char*>(plain.constData()), static_cast<int>(plain.size()));
    // GCM has nothing left to write here, but the call completes the tag that is fetched next. It
    // also sets written to 0, so the tag's place is taken from plain.size().
    EVP_EncryptFinal_ex(cipher, reinterpret_cast<unsigned char*>(sealed.data()) + written, &written);
    EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + plain.size());
    EVP_CIPHER_CTX_free(cipher);

    unsigned char* der = nullptr;
    const int derLength = i2d_PUBKEY(ephemeral, &der);
    const QByteArray ephemeralKey(reinterpret_cast<const char*>(der), derLength);
    OPENSSL_free(der);
    EVP_PKEY_free(ephemeral);
    EVP_PKEY_free(peer);

    Json sealedPassword;
    sealedPassword["ephemeralKey"] = ephemeralKey.toBase64().toStdString();
    sealedPassword["iv"] = iv.toBase64().toStdString();
    sealedPassword["ciphertext"] = sealed.toBase64().toStdString();
    Json envelope;
    envelope["connectorId"] = connector["connectorId"];
    envelope["password"] = sealedPassword;
    return envelope;
}

// The fixture's one directory account has two login names, CORP\ada and its e-mail address, and
// the tests expect a challenge for either.
class DirectorySignInTest : public DevServerFixture {
protected:
    void SetUp() override
    {
        DevServerFixture::SetUp();
        Json spec;
        spec["fromDirectory"] = true;
        spec["directoryLogin"] = "CORP\\ada";
        spec["password"] = "Wind0ws!";
        AddAccount(QStringLiteral("ada@corp.test"), spec);
    }

    Json Method(const char* login)
    {
        Json body;
        body["login"] = login;
        const HttpAnswer answer = Send("POST", QStringLiteral("/api/app/v1/auth/sign-in-method"), body);
        EXPECT_EQ(answer.Status, 200);
        return answer.Parsed();
    }
};

TEST_F(DirectorySignInTest, DirectoryAccountsGetAChallengeOthersThePassword)
{
    AddAccount(QStringLiteral("plain@ostrel.test"));
    for (const char* login : { "plain@ostrel.test", "nobody@ostrel.test" }) {
        const Json method = Method(login);
        EXPECT_EQ(method["method"], "password");
        EXPECT_TRUE(method["challengeId"].is_null());
        EXPECT_TRUE(method["connectors"].is_null());
    }
    for (const char* login : { "CORP\\ada", "ada@corp.test" }) {
        const Json method = Method(login);
        EXPECT_EQ(method["method"], "directory");
        EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(method["nonce"].get<std::string>())).size(), 32);
        EXPECT_TRUE(QDateTime::fromString(QString::fromStdString(method["issuedAt"].get<std::string>()), Qt::ISODateWithMs).isValid());
        ASSERT_EQ(method["connectors"].size(), 1u);
        const std::string key = method["connectors"][0]["publicKey"].get<std::string>();
        EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(key)).size(), 91); // a P-256 SubjectPublicKeyInfo
    }
}

// Each case changes one thing against the first, which signs in. The four refusals share one
// status and code, so the answer doesn't tell which check failed. Sending the same login again
// then shows that a failed attempt uses up the challenge just as a successful one does.
TEST_F(DirectorySignInTest, SealedPasswordsAreOpenedAndChecked)
{
    struct Case {
        const char* name;
        QByteArray password;
        // Seconds added to the time of issue before sealing; a single second must already be
        // refused.
        qint64 issuedShift;
        QByteArray label;
        bool tamper;
        int status;
        // Null when the sign-in is expected to succeed.
        const char* code;
    };
    const QByteArray label = DevServer::Options().DirectoryLabel;
    const Case cases[] = {
        { "right password", "Wind0ws!", 0, label, false, 200, nullptr },
        { "wrong password", "windows", 0, label, false, 401, "invalid_credentials" },
        { "other time of issue", "Wind0ws!", 1, label, false, 401, "invalid_credentials" },
        { "other context label", "Wind0ws!", 0, QByteArray(28, 'x'), false, 401, "invalid_credentials" },
        { "altered ciphertext", "Wind0ws!", 0, label, true, 401, "invalid_credentials" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json method = Method("CORP\\ada");
        const QString challengeId = QString::fromStdString(method["challengeId"].get<std::string>());
        // The time arrives as text with milliseconds, but whole seconds are sealed, so the
        // fraction is dropped here.
        const qint64 issuedAt = QDateTime::fromString(QString::fromStdString(method["issuedAt"].get<std::string>()), Qt::ISODateWithMs).toSecsSinceEpoch();
        Json envelope = Seal(c.password, issuedAt + c.issuedShift, method["connectors"][0], challengeId,
            QByteArray::fromBase64(QByteArray::fromStdString(method["nonce"].get<std::string>())), c.label);
        if (c.tamper) {
            QByteArray sealed = QByteArray::fromBase64(QByteArray::fromStdString(envelope["password"]["ciphertext"].get<std::string>()));
            // Flips one bit in the encrypted time of issue, which fills bytes 0 to 7. The password
            // is untouched, so the refusal comes from the envelope.
            sealed[3] = static_cast<char>(sealed[3] ^ 1);
            envelope["password"]["ciphertext"] = sealed.toBase64().toStdString();
        }
        Json login;
        login["challengeId"] = Str(challengeId);
        login["envelopes"] = Json::array({ envelope });
        login["deviceName"] = "TEST-PC";
        login["rememberMe"] = false;
        const HttpAnswer answer = Send("POST", QStringLiteral("/api/app/v1/auth/directory/login"), login);
        EXPECT_EQ(answer.Status, c.status);
        if (c.code) {
            EXPECT_EQ(answer.Parsed()["code"], c.code);
        } else {
            EXPECT_EQ(answer.Parsed()["user"]["email"], "ada@corp.test");
            EXPECT_EQ(answer.Parsed()["user"]["fromDirectory"], true);
        }
        // A challenge is answered once.
        EXPECT_EQ(Send("POST", QStringLiteral("/api/app/v1/auth/directory/login"), login).Parsed()["code"], "sign_in_expired");
    }
}

} // namespace
