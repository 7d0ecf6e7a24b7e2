/*
 * Wraps the OpenSSL calls that the sealing code needs: reading and writing public keys, random
 * bytes and AES-GCM encryption. Each function either returns a complete result or throws
 * CryptographicError, mostly through ThrowLastError, so callers need no status checks. OpenSSL
 * objects are held by owning pointers and are freed on the throwing paths too.
 */
#include "OpenSsl.h"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

namespace Ostrel::Contracts::Crypto {

void ThrowLastError(const char* what)
{
    // Takes the oldest entry of this thread's error queue, then clears the rest so that they
    // cannot be reported for a later failure. With an empty queue the message is just the given
    // text.
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    QString message = QString::fromLatin1(what);
    if (code != 0) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        message += QStringLiteral(": ") + QString::fromLatin1(text);
    }
    throw CryptographicError(message);
}

PkeyPtr ImportPublicKey(QByteArrayView subjectPublicKeyInfo)
{
    const auto* cursor = reinterpret_cast<const unsigned char*>(subjectPublicKeyInfo.data());
    const auto* end = cursor + subjectPublicKeyInfo.size();
    // On success d2i_PUBKEY moves cursor past the bytes it has read, which makes the end check
    // below possible.
    PkeyPtr key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(subjectPublicKeyInfo.size())));
    if (!key)
        ThrowLastError("public key import failed");
    // Valid DER followed by extra bytes is refused, so the input has to be exactly one key.
    if (cursor != end)
        throw CryptographicError(QStringLiteral("public key import failed: trailing bytes"));
    return key;
}

QByteArray ExportPublicKey(EVP_PKEY* key)
{
    // Called without a buffer, it only measures the encoding.
    int size = i2d_PUBKEY(key, nullptr);
    if (size <= 0)
        ThrowLastError("public key export failed");
    QByteArray der(size, Qt::Uninitialized);
    // The call advances this pointer, so a separate cursor is passed and der still starts at the
    // first byte.
    auto* cursor = reinterpret_cast<unsigned char*>(der.data());
    if (i2d_PUBKEY(key, &cursor) != size)
        ThrowLastError("public key export failed");
    return der;
}

QByteArray RandomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        ThrowLastError("random bytes failed");
    return bytes;
}

// The key must hold 32 bytes, since the cipher reads that many whatever the view's size. A nonce
// must not be used twice with the same key.
GcmOutput AesGcmEncrypt(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext, QByteArrayView associatedData)
{
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    // The order matters: cipher first, then the nonce length, then key and nonce, because the
    // length must be known before the nonce is read.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                              reinterpret_cast<const unsigned char*>(nonce.data()))
            != 1)
        ThrowLastError("AES-GCM set-up failed");
    int written = 0;
    // A null output pointer marks the data as authenticated but not encrypted. It has to go in
    // before any plaintext.
    if (!associatedData.isEmpty()
        && EVP_EncryptUpdate(ctx.get(), nullptr, &written, reinterpret_cast<const unsigned char*>(associatedData.data()),
                             static_cast<int>(associatedData.size()))
            != 1)
        ThrowLastError("AES-GCM failed");
    GcmOutput out;
    out.Ciphertext = QByteArray(plaintext.size(), Qt::Uninitialized);
    // Counted apart from written, which may still hold the length of the associated data when the
    // plaintext is empty.
    int total = 0;
    if (!plaintext.isEmpty()) {
        if (EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.Ciphertext.data()), &written,
                              reinterpret_cast<const unsigned char*>(plaintext.data()), static_cast<int>(plaintext.size()))
            != 1)
            ThrowLastError("AES-GCM failed");
        total = written;
    }
    unsigned char tail[16];
    // GCM has no padding, so this adds no bytes, but it completes the tag, which can be fetched
    // only afterwards.
    if (EVP_EncryptFinal_ex(ctx.get(), tail, &written) != 1)
        ThrowLastError("AES-GCM failed");
    total += written;
    out.Ciphertext.truncate(total);
    out.Tag = QByteArray(16, Qt::Uninitialized);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.Tag.data()) != 1)
        ThrowLastError("AES-GCM tag failed");
    return out;
}

} // namespace Ostrel::Contracts::Crypto
