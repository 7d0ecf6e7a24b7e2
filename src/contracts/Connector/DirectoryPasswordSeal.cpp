/*
 * Encrypts a password for the holder of one connector key. Seal creates a one-time key pair, and
 * DeriveKey combines it with the connector's public key and runs the shared secret through HKDF.
 * The resulting key encrypts the issue time and the password with AES-GCM. AssociatedData feeds
 * both the key derivation and the cipher, so a different connector or challenge breaks both.
 * Buffers holding secrets are wiped when their scope ends.
 */
#include "DirectoryPasswordSeal.h"

#include "common/Errors.h"
#include "contracts/Crypto/OpenSsl.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/kdf.h>

#include <cstring>

namespace Ostrel::Contracts::Connector {

using namespace Crypto;

// sizeof also counts the terminating zero, hence the + 1. AssociatedData copies exactly 28 bytes,
// so a label of another length must fail the build rather than be cut or padded.
static_assert(sizeof(DirectoryPasswordSeal::ContextLabel) == 28 + 1);

namespace {

struct KdfFree {
    void operator()(EVP_KDF* kdf) const noexcept { EVP_KDF_free(kdf); }
};
struct KdfCtxFree {
    void operator()(EVP_KDF_CTX* ctx) const noexcept { EVP_KDF_CTX_free(ctx); }
};

// Whole seconds since 1970, rounded down; the invalid value is the zero date-time.
int64_t UnixSeconds(const QDateTime& time)
{
    // Midnight on 1 January of year 1, UTC, counted in seconds from 1970.
    constexpr int64_t ZeroDateSeconds = -62135596800;
    if (!time.isValid())
        return ZeroDateSeconds;
    int64_t ms = time.toMSecsSinceEpoch();
    // C++ division rounds toward zero, so negative times are rounded by hand: -1 ms gives -((1 +
    // 999) / 1000) = -1, and -1000 ms also gives -1.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

// Returns the raw shared secret, which the caller must wipe. Both keys must lie on the same curve,
// otherwise setting the peer fails and this throws.
QByteArray EcdhSecret(EVP_PKEY* own, EVP_PKEY* peer)
{
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer) != 1)
        ThrowLastError("ECDH with the connector key failed");
    // The first derive call, without a buffer, only reports the size needed; the second writes the
    // secret and sets size to the real length.
    size_t size = 0;
    if (EVP_PKEY_derive(ctx.get(), nullptr, &size) != 1)
        ThrowLastError("ECDH failed");
    QByteArray secret(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(secret.data()), &size) != 1) {
        Wipe(secret);
        ThrowLastError("ECDH failed");
    }
    secret.truncate(static_cast<qsizetype>(size));
    return secret;
}

QByteArray Hkdf(const QByteArray& secret, QByteArrayView salt, QByteArrayView info)
{
    std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!ctx)
        ThrowLastError("HKDF unavailable");
    char digest[] = "SHA256";
    // Room for four values and the end marker. The parameters store pointers, not copies, so
    // digest, secret, salt and info must stay alive until the derive call.
    OSSL_PARAM params[5];
    int n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(secret.constData()),
                                                    static_cast<size_t>(secret.size()));
    // An empty salt is left out, and info then moves into its slot; the running index n keeps the
    // array free of gaps.
    if (!salt.isEmpty())
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()),
                                                        static_cast<size_t>(salt.size()));
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()),
                                                    static_cast<size_t>(info.size()));
    params[n] = OSSL_PARAM_construct_end();
    QByteArray key(32, Qt::Uninitialized);
    if (EVP_KDF_derive(ctx.get(), reinterpret_cast<unsigned char*>(key.data()), 32, params) != 1) {
        Wipe(key);
        ThrowLastError("HKDF failed");
    }
    return key;
}

} // namespace

QByteArray DirectoryPasswordSeal::AssociatedData(const QUuid& connectorId, const QString& challengeId)
{
    QByteArray challenge = challengeId.toUtf8();
    QByteArray data;
    // 28 label bytes and 16 id bytes make 44. The two fixed-length parts come first and the
    // challenge last, so different inputs cannot run together into the same bytes; challenge "abc"
    // gives 47 bytes.
    data.reserve(44 + challenge.size());
    data.append(ContextLabel, 28);
    data.append(connectorId.toRfc4122());
    data.append(challenge);
    return data;
}

QByteArray DirectoryPasswordSeal::DeriveKey(EVP_PKEY* ephemeralKeyPair, QByteArrayView connectorPublicKey,
                                            const QUuid& connectorId, const QString& challengeId, QByteArrayView nonce)
{
    PkeyPtr peer = ImportPublicKey(connectorPublicKey);
    // Tests the key type only. The curve is compared with the ephemeral key's later, in
    // EcdhSecret.
    if (!EVP_PKEY_is_a(peer.get(), "EC"))
        throw CryptographicError(QStringLiteral("the connector key is not an elliptic-curve key"));
    QByteArray secret = EcdhSecret(ephemeralKeyPair, peer.get());
    WipeOnExit wipeSecret(secret);
    return Hkdf(secret, nonce, AssociatedData(connectorId, challengeId));
}

SealedDirectoryPassword DirectoryPasswordSeal::Seal(const QString& password, QByteArrayView connectorPublicKey,
                                                    const QUuid& connectorId, const QString& challengeId,
                                                    QByteArrayView nonce, const QDateTime& issuedAt)
{
    // Null is refused but empty is accepted: an empty password gives a plaintext of just the eight
    // time bytes.
    if (password.isNull())
        throw ArgumentError(QStringLiteral("password"));
    if (challengeId.isNull())
        throw ArgumentError(QStringLiteral("challengeId"));
    QByteArray passwordBytes = password.toUtf8();
    WipeOnExit wipePassword(passwordBytes);
    // The limit counts UTF-8 bytes, not characters: 512 times "é" is 1024 bytes and fits, 513
    // times does not.
    if (passwordBytes.size() > MaxPasswordBytes)
        throw ArgumentError(QStringLiteral("password"), QStringLiteral("Mot de passe trop long."));

    // A new pair for each call gives each sealed password its own AES key. Only the public half is
    // exported; the opener needs it to derive the same key.
    PkeyPtr ephemeral(EVP_EC_gen("P-256"));
    if (!ephemeral)
        ThrowLastError("ephemeral key generation failed");
    QByteArray key = DeriveKey(ephemeral.get(), connectorPublicKey, connectorId, challengeId, nonce);
    WipeOnExit wipeKey(key);

    QByteArray plaintext(8 + passwordBytes.size(), Qt::Uninitialized);
    WipeOnExit wipePlaintext(plaintext);
    uint64_t seconds = static_cast<uint64_t>(UnixSeconds(issuedAt));
    // Writes the seconds as eight bytes, highest first: 258 ends in 01 02. Negative times keep
    // their two's-complement pattern through the unsigned cast.
    for (int i = 0; i < 8; ++i)
        plaintext[i] = static_cast<char>((seconds >> (56 - 8 * i)) & 0xff);
    if (!passwordBytes.isEmpty())
        std::memcpy(plaintext.data() + 8, passwordBytes.constData(), static_cast<size_t>(passwordBytes.size()));

    QByteArray iv = RandomBytes(12);
    GcmOutput sealed = AesGcmEncrypt(key, iv, plaintext, AssociatedData(connectorId, challengeId));
    // The tag goes directly behind the ciphertext, so the opener must split off the last 16 bytes.
    // A 5-byte password gives 13 bytes of plaintext and 29 bytes before Base64.
    return SealedDirectoryPassword{ QString::fromLatin1(ExportPublicKey(ephemeral.get()).toBase64()),
                                    QString::fromLatin1(iv.toBase64()),
                                    QString::fromLatin1((sealed.Ciphertext + sealed.Tag).toBase64()) };
}

} // namespace Ostrel::Contracts::Connector
