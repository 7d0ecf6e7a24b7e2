/*
 * Holds an EC P-256 key pair under a label and a UUID, and decrypts messages that a peer encrypted
 * to its public key. Construction generates a fresh identity, which Restore can replace with a
 * saved id and private key. Open runs ECDH against the sender's ephemeral key, stretches the
 * result with HKDF-SHA256 and decrypts with AES-256-GCM. Label, id and challenge id are bound into
 * both the key derivation and the authentication, so a message opens only for the identity and
 * challenge it was made for.
 */
#include "DirectoryConnector.h"

#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/x509.h>

#include <cstdlib>

namespace DevServer {

// Owns the OpenSSL handle, so releasing m_key also frees the key pair.
struct DirectoryConnector::Key {
    EVP_PKEY* Pair = nullptr;
    ~Key() { EVP_PKEY_free(Pair); }
};

DirectoryConnector::DirectoryConnector(QByteArray label)
    : m_label(std::move(label))
    , m_id(QUuid::createUuid())
    , m_key(std::make_unique<Key>())
{
    m_key->Pair = EVP_EC_gen("P-256");
    if (!m_key->Pair)
        std::abort();
    // With a null pointer passed in, i2d allocates the buffer itself, which is why it is copied
    // out and then released with OPENSSL_free.
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(m_key->Pair, &der);
    if (length <= 0)
        std::abort();
    m_publicKey = QByteArray(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
}

// Defaulted here because destroying the unique_ptr needs the complete Key type, which is defined
// above.
DirectoryConnector::~DirectoryConnector() = default;

QByteArray DirectoryConnector::PrivateKey() const
{
    unsigned char* der = nullptr;
    const int length = i2d_PrivateKey(m_key->Pair, &der);
    if (length <= 0)
        std::abort();
    QByteArray bytes(reinterpret_cast<const char*>(der), length);
    // Wipes the private key encoding before releasing it, unlike the plain free used for public
    // keys.
    OPENSSL_clear_free(der, static_cast<size_t>(length));
    return bytes;
}

// Replaces id and key pair together. Every check and the public key encoding come before the first
// member is changed, so a false return leaves the current identity intact.
bool DirectoryConnector::Restore(const QUuid& id, const QByteArray& privateKey)
{
    // d2i advances the pointer it is given, so it gets a local one.
    const auto* bytes = reinterpret_cast<const unsigned char*>(privateKey.constData());
    EVP_PKEY* pair = d2i_AutoPrivateKey(nullptr, &bytes, privateKey.size());
    if (!pair || id.isNull() || !EVP_PKEY_is_a(pair, "EC") || EVP_PKEY_get_bits(pair) != 256) {
        EVP_PKEY_free(pair);
        return false;
    }
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(pair, &der);
    if (length <= 0) {
        EVP_PKEY_free(pair);
        return false;
    }
    EVP_PKEY_free(m_key->Pair);
    m_key->Pair = pair;
    m_publicKey = QByteArray(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    m_id = id;
    return true;
}

// Must match the sender's bytes exactly: label, the 16 raw UUID bytes, then the challenge id in
// UTF-8.
QByteArray DirectoryConnector::AssociatedData(const QString& challengeId) const
{
    return m_label + m_id.toRfc4122() + challengeId.toUtf8();
}

std::optional<DirectoryConnector::Opened> DirectoryConnector::Open(const QByteArray& ephemeralKey, const QByteArray& iv,
    const QByteArray& ciphertext, const QString& challengeId, const QByteArray& nonce) const
{
    // The smallest valid input is 24 bytes: an 8-byte time and a 16-byte tag, with empty text.
    if (iv.size() != 12 || ciphertext.size() < 8 + 16)
        return std::nullopt;
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(ephemeralKey.constData());
    EVP_PKEY* peer = d2i_PUBKEY(nullptr, &keyBytes, ephemeralKey.size());
    if (!peer)
        return std::nullopt;
    // A P-256 shared secret is 32 bytes long; any other length is rejected below.
    QByteArray secret(32, '\0');
    size_t secretLength = static_cast<size_t>(secret.size());
    EVP_PKEY_CTX* derive = EVP_PKEY_CTX_new(m_key->Pair, nullptr);
    const bool shared = derive && EVP_PKEY_derive_init(derive) == 1 && EVP_PKEY_derive_set_peer(derive, peer) == 1
        && EVP_PKEY_derive(derive, reinterpret_cast<unsigned char*>(secret.data()), &secretLength) == 1 && secretLength == 32;
    EVP_PKEY_CTX_free(derive);
    EVP_PKEY_free(peer);
    if (!shared)
        return std::nullopt;

    const QByteArray info = AssociatedData(challengeId);
    QByteArray key(32, '\0');
    size_t keyLength = static_cast<size_t>(key.size());
    EVP_PKEY_CTX* hkdf = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    const bool derived = hkdf && EVP_PKEY_derive_init(hkdf) == 1 && EVP_PKEY_CTX_set_hkdf_md(hkdf, EVP_sha256()) == 1
        && EVP_PKEY_CTX_set1_hkdf_salt(hkdf, reinterpret_cast<const unsigned char*>(nonce.constData()), static_cast<int>(nonce.size())) == 1
        && EVP_PKEY_CTX_set1_hkdf_key(hkdf, reinterpret_cast<const unsigned char*>(secret.constData()), static_cast<int>(secret.size())) == 1
        && EVP_PKEY_CTX_add1_hkdf_info(hkdf, reinterpret_cast<const unsigned char*>(info.constData()), static_cast<int>(info.size())) == 1
        && EVP_PKEY_derive(hkdf, reinterpret_cast<unsigned char*>(key.data()), &keyLength) == 1;
    EVP_PKEY_CTX_free(hkdf);
    // HKDF took its own copy of the secret, so this one is wiped whether or not derivation worked.
    OPENSSL_cleanse(secret.data(), static_cast<size_t>(secret.size()));
    if (!derived)
        return std::nullopt;

    // The tag trails the encrypted body: 40 bytes of input split into 24 of body and 16 of tag.
    const qsizetype bodyLength = ciphertext.size() - 16;
    QByteArray plain(bodyLength, '\0');
    int written = 0;
    int finalLength = 0;
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    QByteArray tag = ciphertext.right(16);
    // Order matters: the cipher is chosen first so the IV length can be set before key and IV are
    // loaded. The associated data goes in with a null output, ahead of the body, and the tag must
    // be set before the final call, which verifies it.
    const bool opened = cipher && EVP_DecryptInit_ex(cipher, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1
        && EVP_DecryptInit_ex(cipher, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), reinterpret_cast<const unsigned char*>(iv.constData())) == 1
        && EVP_DecryptUpdate(cipher, nullptr, &written, reinterpret_cast<const unsigned char*>(info.constData()), static_cast<int>(info.size())) == 1
        && EVP_DecryptUpdate(cipher, reinterpret_cast<unsigned char*>(plain.data()), &written, reinterpret_cast<const unsigned char*>(ciphertext.constData()), static_cast<int>(bodyLength)) == 1
        && EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1
        && EVP_DecryptFinal_ex(cipher, reinterpret_cast<unsigned char*>(plain.data()) + written, &finalLength) == 1;
    EVP_CIPHER_CTX_free(cipher);
    OPENSSL_cleanse(key.data(), static_cast<size_t>(key.size()));
    // Decrypted bytes exist before the tag is verified, so on failure they are wiped and never
    // returned.
    if (!opened) {
        OPENSSL_cleanse(plain.data(), static_cast<size_t>(plain.size()));
        return std::nullopt;
    }
    // The first 8 bytes are a big-endian integer: six zero bytes followed by 01 02 give 258. The
    // rest is UTF-8 text.
    quint64 seconds = 0;
    for (int i = 0; i < 8; ++i)
        seconds = (seconds << 8) | static_cast<unsigned char>(plain[i]);
    Opened result { static_cast<qint64>(seconds), QString::fromUtf8(plain.mid(8)) };
    OPENSSL_cleanse(plain.data(), static_cast<size_t>(plain.size()));
    return result;
}

} // namespace DevServer
