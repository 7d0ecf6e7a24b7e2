// Opens a credentials envelope as the agent does, with the private half of
// the development server's stand-in elevation key.
#pragma once

#include "contracts/Crypto/OpenSsl.h"
#include "State.h"

#include <QByteArray>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace SealedCredentials {

using ::DevServer::Json;

// `keys` is the server's elevation-key answer, `envelope` the sealed text
// sent; the credentials inside ("u", "d", "p"), or null when it does not open.
inline Json Open(const Json& keys, const std::string& envelope)
{
    using namespace Ostrel::Contracts::Crypto;
    // The key is base64 over DER. The decoder moves the pointer it is given, so it gets a separate
    // one, and der has to stay alive during the call.
    const QByteArray der = QByteArray::fromBase64(QByteArray::fromStdString(keys.value("privateKey", "")));
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    PkeyPtr key(d2i_AutoPrivateKey(nullptr, &bytes, der.size()));
    if (!key)
        return Json();
    // Exceptions are switched off, so text that is not JSON gives a discarded value, which the
    // object test turns away.
    const Json parts = Json::parse(QByteArray::fromBase64(QByteArray::fromStdString(envelope)).toStdString(), nullptr, false);
    if (!parts.is_object())
        return Json();
    // A missing member becomes an empty array. For k, n and t the checks below then refuse the
    // envelope.
    const auto member = [&](const char* name) {
        return QByteArray::fromBase64(QByteArray::fromStdString(parts.value(name, "")));
    };
    const QByteArray k = member("k"), n = member("n"), c = member("c"), t = member("t");
    PkeyCtxPtr rsa(EVP_PKEY_CTX_new(key.get(), nullptr));
    unsigned char aes[256];
    // Goes in as the room in the buffer and comes back as the length of the unwrapped key, which
    // must be 32 bytes for AES-256.
    size_t aesSize = sizeof aes;
    if (EVP_PKEY_decrypt_init(rsa.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(rsa.get(), RSA_PKCS1_OAEP_PADDING) != 1
        || EVP_PKEY_CTX_set_rsa_oaep_md(rsa.get(), EVP_sha256()) != 1
        || EVP_PKEY_CTX_set_rsa_mgf1_md(rsa.get(), EVP_sha256()) != 1
        || EVP_PKEY_decrypt(rsa.get(), aes, &aesSize, reinterpret_cast<const unsigned char*>(k.constData()), k.size()) != 1
        || aesSize != 32 || n.size() != 12 || t.size() != 16)
        return Json();
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    QByteArray plain(c.size() + 16, '\0');
    int written = 0;
    // Twelve bytes is the default nonce length of GCM, so no call is needed to set it.
    EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, aes, reinterpret_cast<const unsigned char*>(n.constData()));
    EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
        reinterpret_cast<const unsigned char*>(c.constData()), c.size());
    int total = written;
    QByteArray tag = t;
    // The tag must be set before the final step, which checks it. Until that step succeeds the
    // decrypted bytes are unproven and must not be used.
    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data());
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + total, &written) != 1)
        return Json();
    total += written;
    return Json::parse(plain.left(total).toStdString(), nullptr, false);
}

} // namespace SealedCredentials
