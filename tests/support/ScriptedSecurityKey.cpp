#include "ScriptedSecurityKey.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

namespace OstrelTest {

namespace {

// Made for the tests with openssl ecparam -name prime256v1 -genkey; never used elsewhere.
const char PrivateKeyPem[] = "-----BEGIN PRIVATE KEY-----\n"
                             "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg74sAeSmo23E0xItt\n"
                             "Xul8OJSvG6SMvBnRml27hr0mxTihRANCAATflQPjaOv2y0nuScJjt7TEnAyn4U/Z\n"
                             "QcFs+efovtaclzVRy/mJW3CQxf5KUWQugdTnNrbilHOhXwSGS+/QmEEf\n"
                             "-----END PRIVATE KEY-----\n";

} // namespace

const QByteArray ScriptedSecurityKey::CredentialId = QByteArrayLiteral("ostrl-scripted-key");

ScriptedSecurityKey::ScriptedSecurityKey()
{
    std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new_mem_buf(PrivateKeyPem, -1), &BIO_free);
    m_key = PEM_read_bio_PrivateKey(pem.get(), nullptr, nullptr, nullptr);
    if (!m_key)
        throw std::runtime_error("the scripted key does not load");
}

ScriptedSecurityKey::~ScriptedSecurityKey()
{
    EVP_PKEY_free(m_key);
}

QByteArray ScriptedSecurityKey::PublicKey() const
{
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(m_key, &der);
    QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return bytes;
}

ScriptedSecurityKey::Signature ScriptedSecurityKey::Sign(const QString& rpId, const QByteArray& clientData)
{
    ++Counter;
    QByteArray data = QCryptographicHash::hash(rpId.toUtf8(), QCryptographicHash::Sha256);
    data.append(static_cast<char>(Flags));
    char counter[4];
    qToBigEndian(Counter, counter);
    data.append(counter, 4);

    const QByteArray message = data + QCryptographicHash::hash(clientData, QCryptographicHash::Sha256);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    size_t length = 0;
    if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, m_key) != 1
        || EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(message.constData()), message.size()) != 1)
        throw std::runtime_error("the scripted key does not sign");
    QByteArray signature(static_cast<qsizetype>(length), '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
            reinterpret_cast<const unsigned char*>(message.constData()), message.size()) != 1)
        throw std::runtime_error("the scripted key does not sign");
    signature.truncate(static_cast<qsizetype>(length));
    return { data, signature };
}

} // namespace OstrelTest
