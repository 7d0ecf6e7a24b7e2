#pragma once

// Small owners around OpenSSL objects and buffer wiping, for the sealing code.

#include "contracts/Crypto/CryptographicError.h"

#include <QByteArray>
#include <QByteArrayView>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace Ostrel::Contracts::Crypto {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const noexcept { EVP_PKEY_CTX_free(ctx); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Overwrites a buffer of our own with zeros.
inline void Wipe(QByteArray& buffer) noexcept
{
    if (!buffer.isEmpty())
        OPENSSL_cleanse(buffer.data(), static_cast<size_t>(buffer.size()));
}

// Wipes the buffer when the scope ends, also by an exception.
class WipeOnExit {
public:
    explicit WipeOnExit(QByteArray& buffer) noexcept : m_buffer(buffer) {}
    ~WipeOnExit() { Wipe(m_buffer); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    QByteArray& m_buffer;
};

// Throws the library's latest error, prefixed with what failed.
[[noreturn]] void ThrowLastError(const char* what);

PkeyPtr ImportPublicKey(QByteArrayView subjectPublicKeyInfo);
QByteArray ExportPublicKey(EVP_PKEY* key);
QByteArray RandomBytes(int count);

struct GcmOutput {
    QByteArray Ciphertext;
    QByteArray Tag;
};
// AES-256-GCM with a 12-byte nonce and a 16-byte tag.
GcmOutput AesGcmEncrypt(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext, QByteArrayView associatedData);

} // namespace Ostrel::Contracts::Crypto
