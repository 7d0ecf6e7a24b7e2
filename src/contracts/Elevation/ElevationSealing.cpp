/*
 * Seals a user name, an optional domain and a password for the holder of an RSA key. The values
 * become a small JSON text, which is encrypted with a one-time AES key, and that key is wrapped
 * with RSA-OAEP. Seal puts the wrapped key, nonce, ciphertext and tag into a JSON envelope and
 * returns it as Base64. The plain JSON and the AES key are wiped on return and on exceptions.
 */
#include "ElevationSealing.h"

#include "common/Errors.h"
#include "contracts/Crypto/OpenSsl.h"
#include "contracts/Json/JsonWriter.h"

#include <openssl/rsa.h>

namespace Ostrel::Contracts::Elevation {

using namespace Crypto;

namespace {

// The name is appended as it stands, so it must bring its own brace or comma, quotes and colon;
// only the value is escaped.
void AppendMember(QByteArray& out, const char* name, QStringView value)
{
    out += name;
    Json::JsonWriter::AppendEscaped(out, value, Json::Escaping::Default);
}

// Written straight into one buffer reserved large enough that it never
// reallocates, so no stray copy of the password is left behind.
QByteArray CredentialsBlob(const QString& user, const QString& domain, QStringView password)
{
    const qsizetype units = user.size() + domain.size() + password.size();
    QByteArray blob;
    blob.reserve(std::max<qsizetype>(4096, 32 + 6 * units));
    AppendMember(blob, "{\"u\":", user);
    // An empty domain leaves out the "d" member altogether instead of writing an empty value.
    if (!domain.isEmpty())
        AppendMember(blob, ",\"d\":", domain);
    AppendMember(blob, ",\"p\":", password);
    blob += '}';
    return blob;
}

QByteArray WrapKey(const QString& publicKey, const QByteArray& aesKey)
{
    // Strict decoding: by default Qt skips invalid characters, which could turn a damaged key into
    // other bytes.
    auto decoded = QByteArray::fromBase64Encoding(publicKey.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw CryptographicError(QStringLiteral("the agent key is not valid Base64"));
    PkeyPtr key = ImportPublicKey(*decoded);
    if (!EVP_PKEY_is_a(key.get(), "RSA"))
        throw CryptographicError(QStringLiteral("the agent key is not an RSA key"));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    // Padding and digests can be set only after the encrypt init. The opener must use OAEP with
    // SHA-256 for both the digest and MGF1.
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1
        || EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1 || EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1)
        ThrowLastError("RSA-OAEP set-up failed");
    // First asks for the output size, then encrypts; a 2048-bit key gives 256 bytes.
    size_t size = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(aesKey.constData());
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &size, in, static_cast<size_t>(aesKey.size())) != 1)
        ThrowLastError("RSA-OAEP failed");
    QByteArray wrapped(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(wrapped.data()), &size, in, static_cast<size_t>(aesKey.size())) != 1)
        ThrowLastError("RSA-OAEP failed");
    wrapped.truncate(static_cast<qsizetype>(size));
    return wrapped;
}

} // namespace

QString ElevationSealing::Seal(const QString& publicKey, const QString& user, const QString& domain, QStringView password)
{
    // Key and user must not be empty, while domain and password may be.
    if (publicKey.isEmpty())
        throw ArgumentError(QStringLiteral("publicKey"));
    if (user.isEmpty())
        throw ArgumentError(QStringLiteral("user"));

    QByteArray blob = CredentialsBlob(user, domain, password);
    WipeOnExit wipeBlob(blob);
    // The AES key is new for each call, so no two envelopes share a key.
    QByteArray aesKey = RandomBytes(32);
    WipeOnExit wipeKey(aesKey);
    QByteArray nonce = RandomBytes(12);

    GcmOutput sealed = AesGcmEncrypt(aesKey, nonce, blob, {});
    QByteArray wrappedKey = WrapKey(publicKey, aesKey);

    // Unlike DirectoryPasswordSeal, the tag has its own member "t" and is not attached to the
    // ciphertext. The values are Base64 inside the JSON, and the whole object is encoded once
    // more.
    Json::JsonWriter envelope(Json::Escaping::Relaxed);
    envelope.StartObject()
        .String(u"k", QString::fromLatin1(wrappedKey.toBase64()))
        .String(u"n", QString::fromLatin1(nonce.toBase64()))
        .String(u"c", QString::fromLatin1(sealed.Ciphertext.toBase64()))
        .String(u"t", QString::fromLatin1(sealed.Tag.toBase64()))
        .EndObject();
    return QString::fromLatin1(envelope.Bytes().toBase64());
}

} // namespace Ostrel::Contracts::Elevation
