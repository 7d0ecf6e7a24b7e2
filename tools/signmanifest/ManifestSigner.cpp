/*
 * Signs release manifests with an EC private key and writes them as JSON. The constructor loads
 * the key once, and the other methods only read it. Both JSON writers build a payload through the
 * contracts' update classes and pass it to Sign, which hashes and signs it with OpenSSL and
 * recodes the result to fixed-width r || s. A failure in OpenSSL is thrown as std::runtime_error,
 * so no manifest comes out with a missing signature.
 */
#include "ManifestSigner.h"

#include "contracts/Json/JsonWriter.h"
#include "contracts/Updates/ConsoleMsiUpdate.h"
#include "contracts/Updates/ConsoleUpdate.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace Ostrel::Tools {

using Contracts::App::ConsoleUpdate;
using Contracts::App::ConsoleUpdateDelta;
using Contracts::Json::JsonWriter;

// Lets m_key release the key while the header gets by with a forward declaration of the OpenSSL
// struct.
void ManifestSigner::Free::operator()(evp_pkey_st* key) const
{
    EVP_PKEY_free(key);
}

ManifestSigner::ManifestSigner(QByteArrayView privateKeyPem)
{
    // The BIO reads the caller's bytes in place, without a copy. They must last until BIO_free;
    // the parsed key does not refer to them.
    BIO* bio = BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size()));
    if (!bio)
        throw std::runtime_error("out of memory");
    m_key.reset(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    if (!m_key)
        throw std::runtime_error("the private key cannot be read (PEM expected)");
    // Any EC curve is accepted; Sign takes its widths from the key.
    if (EVP_PKEY_get_base_id(m_key.get()) != EVP_PKEY_EC)
        throw std::runtime_error("the private key is not an EC key");
}

ManifestSigner::~ManifestSigner() = default;

QString ManifestSigner::PublicKey() const
{
    // The first call only measures. The second writes and moves its pointer to the end, which is
    // why it gets a separate variable.
    int length = i2d_PUBKEY(m_key.get(), nullptr);
    if (length <= 0)
        throw std::runtime_error("the public key cannot be encoded");
    QByteArray der(length, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    i2d_PUBKEY(m_key.get(), &out);
    return QString::fromLatin1(der.toBase64());
}

QString ManifestSigner::Sign(const QString& payload) const
{
    QByteArray message = payload.toUtf8();
    const auto* data = reinterpret_cast<const unsigned char*>(message.constData());
    auto dataSize = static_cast<size_t>(message.size());

    EVP_MD_CTX* context = EVP_MD_CTX_new();
    size_t length = 0;
    QByteArray der;
    // With a null buffer EVP_DigestSign gives the largest possible size, not the real one.
    bool ok = context && EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, m_key.get()) == 1
        && EVP_DigestSign(context, nullptr, &length, data, dataSize) == 1;
    if (ok) {
        der.resize(static_cast<qsizetype>(length));
        ok = EVP_DigestSign(context, reinterpret_cast<unsigned char*>(der.data()), &length, data, dataSize) == 1;
        // DER signatures vary in length: for P-256 the buffer is 72 bytes, and a signature of 70
        // is cut to that here.
        der.truncate(static_cast<qsizetype>(length));
    }
    EVP_MD_CTX_free(context);
    if (!ok)
        throw std::runtime_error("signing failed");

    // OpenSSL signs in DER; the manifests carry r || s at the field size.
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size()));
    if (!sig)
        throw std::runtime_error("signing failed");
    // Rounds bits up to whole bytes: 256 bits give 32, so 64 bytes in all; 521 bits give 66, so
    // 132.
    int field = (EVP_PKEY_get_bits(m_key.get()) + 7) / 8;
    QByteArray raw(2 * field, '\0');
    auto* out = reinterpret_cast<unsigned char*>(raw.data());
    // Pads on the left with zeros. A short r would otherwise shift s away from the middle, where a
    // reader splits the two.
    ok = BN_bn2binpad(ECDSA_SIG_get0_r(sig), out, field) == field
        && BN_bn2binpad(ECDSA_SIG_get0_s(sig), out + field, field) == field;
    ECDSA_SIG_free(sig);
    if (!ok)
        throw std::runtime_error("signing failed");
    return QString::fromLatin1(raw.toBase64());
}

QByteArray ManifestSigner::ConsoleUpdateJson(const QString& version, const QString& sha256, int64_t size,
                                             const QList<ConsoleUpdateDelta>& deltas) const
{
    JsonWriter writer;
    writer.StartObject();
    writer.String(u"version", version);
    writer.String(u"sha256", sha256);
    writer.Int(u"size", size);
    writer.String(u"signature", Sign(ConsoleUpdate::SignedPayload(version, sha256, size)));
    if (!deltas.isEmpty()) {
        writer.Name(u"deltas").StartArray();
        for (const ConsoleUpdateDelta& delta : deltas) {
            writer.StartObject();
            writer.String(u"version", delta.Version);
            writer.String(u"sha256", delta.Sha256);
            writer.Int(u"size", delta.Size);
            writer.EndObject();
        }
        writer.EndArray();
        // A second signature for the delta list; its payload also takes the version and hash of
        // the full package, which ties the list to this release.
        writer.String(u"deltasSignature", Sign(ConsoleUpdate::DeltasPayload(version, sha256, deltas)));
    }
    writer.EndObject();
    return writer.Bytes();
}

// Same members as the console manifest without deltas, but the signed text comes from
// ConsoleMsiUpdate, so the two kinds have separate payload builders.
QByteArray ManifestSigner::ConsoleMsiUpdateJson(const QString& version, const QString& sha256, int64_t size) const
{
    JsonWriter writer;
    writer.StartObject();
    writer.String(u"version", version);
    writer.String(u"sha256", sha256);
    writer.Int(u"size", size);
    writer.String(u"signature", Sign(Contracts::App::ConsoleMsiUpdate::SignedPayload(version, sha256, size)));
    writer.EndObject();
    return writer.Bytes();
}

} // namespace Ostrel::Tools
