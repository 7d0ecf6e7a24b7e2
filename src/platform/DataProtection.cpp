/*
 * Encrypts small secrets for one user and manages the key this needs. Protecting asks the secret
 * service for a key when so configured, falls back to the key file, and creates a key if there is
 * none; unprotecting takes the same two sources in the same order but creates nothing. A key moves
 * from file to service as a side effect of a lookup, so either call may remove the file. Objects
 * hold just a path and a place, and each operation fetches the key afresh and wipes it on leaving.
 */
#include "DataProtection.h"

#include "common/AtomicFile.h"
#include "common/Errors.h"
#include "common/Trace.h"
#include "platform/PrivateFile.h"
#include "platform/SecretServiceKey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace Ostrel::Platform {

namespace {

// Written as the first byte of the output and also authenticated, so changing it breaks the bytes
// protected so far.
constexpr char FormatVersion = 1;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Holds a reference, so the buffer must be declared before the guard. It wipes what the buffer
// holds at scope exit, on exceptions too, even if it was assigned after the guard was made.
class CleanseOnExit {
public:
    explicit CleanseOnExit(QByteArray& buffer) noexcept : m_buffer(buffer) {}
    ~CleanseOnExit() { Cleanse(m_buffer); }
    CleanseOnExit(const CleanseOnExit&) = delete;
    CleanseOnExit& operator=(const CleanseOnExit&) = delete;

private:
    QByteArray& m_buffer;
};

[[noreturn]] void Refuse(const char* what)
{
    throw StorageError(EACCES, what);
}

// The version byte comes first, so it is covered by the tag although it is stored in the clear.
// Entropy "ab" gives the three bytes 1, 'a', 'b'. Both directions must build this identically.
QByteArray AssociatedData(QByteArrayView entropy)
{
    QByteArray data;
    data.append(FormatVersion);
    data.append(entropy.data(), entropy.size());
    return data;
}

// Once per process, across all instances.
void SayKeyFileServesOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Trace(QStringLiteral("Protection des données : aucun service de secrets ne répond, la clé reste dans son fichier"));
    });
}

CipherCtx NewContext()
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw std::bad_alloc();
    return ctx;
}

} // namespace

// The contents of a shared buffer stay as they are, so a key that is to be wiped must not have
// other QByteArray copies alive at that moment.
void Cleanse(QByteArray& buffer) noexcept
{
    // Only a buffer we hold alone: detaching a shared one would wipe a copy.
    if (!buffer.isEmpty() && !buffer.isDetached())
        return;
    if (!buffer.isEmpty())
        OPENSSL_cleanse(buffer.data(), static_cast<size_t>(buffer.size()));
}

DataProtection::DataProtection(QString keyFilePath, KeyPlace place)
    : m_place(place)
{
    if (keyFilePath.isEmpty())
        throw ArgumentError(QStringLiteral("keyFilePath"));
    m_keyFilePath = QFileInfo(keyFilePath).absoluteFilePath();
}

QString DataProtection::DefaultKeyFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Ostrel/protection/user.key");
}

// The first pass normally returns the existing key. If the file is missing and creation is
// allowed, that pass makes one and the second pass reads it back. Without create, a missing file
// surfaces as no_such_file_or_directory, which ServiceKey and Unprotect test for.
QByteArray DataProtection::LoadKey(bool create) const
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            QByteArray key = PrivateFile::Read(m_keyFilePath);
            // A wrong size is refused with EACCES, which the handler below does not take for a
            // missing file, so the file is not replaced. Replacing it would make everything
            // protected with the old key unreadable.
            if (key.size() != KeyBytes) {
                Cleanse(key);
                Refuse("key file of the wrong size");
            }
            return key;
        } catch (const std::system_error& error) {
            if (error.code() != std::errc::no_such_file_or_directory || !create)
                throw;
        }
        // First use: write the key under a name of its own, then link it into
        // place, so that a second process never sees a half-written key and
        // the first key made wins.
        const QString folder = QFileInfo(m_keyFilePath).absolutePath();
        PrivateFile::CreateDirectory(folder);
        // In the same folder because a hard link cannot cross file systems; the random part keeps
        // concurrent processes off each other's file.
        const QString temporary = folder + QStringLiteral("/key.") + QUuid::createUuid().toString(QUuid::Id128)
            + QStringLiteral(".tmp");
        QByteArray key(KeyBytes, '\0');
        CleanseOnExit wipeKey(key);
        if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), KeyBytes) != 1)
            throw DataProtectionError("no random bytes");
        try {
            PrivateFile::NewFile file(temporary);
            file.Write(key);
            // The content reaches the disk before the final name exists, so a crash cannot leave
            // that name on an incomplete key.
            file.FlushToDisk();
            file.Close();
        } catch (...) {
            PrivateFile::Remove(temporary);
            throw;
        }
        // link fails with EEXIST where rename would overwrite. If two processes start together,
        // the loser gets EEXIST, drops its own key and reads the winner's on the next pass.
        const int linked = ::link(QFile::encodeName(temporary).constData(), QFile::encodeName(m_keyFilePath).constData());
        // Saved because Remove may change errno.
        const int linkError = errno;
        PrivateFile::Remove(temporary);
        if (linked != 0 && linkError != EEXIST)
            throw StorageError(linkError, "link");
        if (linked == 0)
            AtomicFile::SyncFolderOf(QFile::encodeName(m_keyFilePath));
        // Read back what is in place: ours, or the one another process linked first.
    }
    Refuse("key file cannot be had");
}

// Even with create false, a key file found while the service is empty is moved in; create only
// governs making a new random key. `answered` is left untouched when the service is unavailable,
// so the caller must initialise it to false.
QByteArray DataProtection::ServiceKey(bool create, bool* answered) const
{
    unsigned char raw[KeyBytes];
    struct WipeRaw {
        unsigned char* bytes;
        ~WipeRaw() { OPENSSL_cleanse(bytes, KeyBytes); }
    } wipeRaw{ raw };
    static_assert(SecretServiceKey::KeyBytes == KeyBytes);

    const auto found = SecretServiceKey::Lookup(raw);
    if (found == SecretServiceKey::Outcome::Unavailable) {
        SayKeyFileServesOnce();
        return {};
    }
    if (answered)
        *answered = true;
    if (found == SecretServiceKey::Outcome::Done)
        return QByteArray(reinterpret_cast<const char*>(raw), KeyBytes);

    // The service holds no key: move the key file's in, or make the first one.
    QByteArray key;
    bool fromFile = false;
    // A missing file is an ordinary case here; a refused one is passed on, so that no new key is
    // stored in its place.
    try {
        key = LoadKey(false);
        fromFile = true;
    } catch (const std::system_error& error) {
        if (error.code() != std::errc::no_such_file_or_directory)
            throw;
    }
    CleanseOnExit wipeKey(key);
    if (!fromFile) {
        if (!create)
            return {};
        key = QByteArray(KeyBytes, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), KeyBytes) != 1)
            throw DataProtectionError("no random bytes");
    }
    // The buffer is used twice: it carries our key into Store, then Lookup overwrites it with the
    // key actually in the service.
    std::memcpy(raw, key.constData(), KeyBytes);
    // Read back what is stored: another process may have stored its key meanwhile.
    if (SecretServiceKey::Store(raw) != SecretServiceKey::Outcome::Done
        || SecretServiceKey::Lookup(raw) != SecretServiceKey::Outcome::Done) {
        SayKeyFileServesOnce();
        return {};
    }
    QByteArray stored(reinterpret_cast<const char*>(raw), KeyBytes);
    // The file goes only once the service has returned the very same key. If another process
    // stored a different one, the file stays, and Unprotect can still open what it protected.
    if (fromFile && stored == key) {
        PrivateFile::Remove(m_keyFilePath);
        Trace(QStringLiteral("Protection des données : la clé du fichier est passée dans le service de secrets"));
    }
    return stored;
}

QByteArray DataProtection::Protect(QByteArrayView plaintext, QByteArrayView entropy) const
{
    QByteArray key;
    if (m_place == KeyPlace::SecretService) {
        key = ServiceKey(true);
    }
    // Null means the service gave no key, whether by choice of place, for lack of an answer or
    // because storing failed. The key file then serves.
    if (key.isNull())
        key = LoadKey(true);
    CleanseOnExit wipeKey(key);
    // Five bytes of plaintext give 1 + 12 + 5 + 16 = 34: version at 0, nonce at 1 to 12,
    // ciphertext at 13 to 17, tag at 18 to 33.
    QByteArray output(1 + NonceBytes + plaintext.size() + TagBytes, '\0');
    output[0] = FormatVersion;
    auto* nonce = reinterpret_cast<unsigned char*>(output.data() + 1);
    // A fresh nonce for each call: GCM loses its protection when a nonce is repeated under the
    // same key.
    if (RAND_bytes(nonce, NonceBytes) != 1)
        throw DataProtectionError("no random bytes");
    auto* ciphertext = nonce + NonceBytes;
    const QByteArray aad = AssociatedData(entropy);

    CipherCtx ctx = NewContext();
    int length = 0;
    // The order matters: the nonce length is set before key and nonce are given, associated data
    // (null output) goes in before the plaintext, and the tag can be read only after the final
    // step. GCM does not pad, so ciphertext and plaintext have the same length.
    bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceBytes, nullptr) == 1
        && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), nonce) == 1
        && EVP_EncryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(aad.constData()),
                             static_cast<int>(aad.size())) == 1
        && EVP_EncryptUpdate(ctx.get(), ciphertext, &length, reinterpret_cast<const unsigned char*>(plaintext.data()),
                             static_cast<int>(plaintext.size())) == 1
        && EVP_EncryptFinal_ex(ctx.get(), ciphertext + length, &length) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagBytes, ciphertext + plaintext.size()) == 1;
    if (!ok)
        throw DataProtectionError("encryption failed");
    return output;
}

QByteArray DataProtection::Unprotect(QByteArrayView protectedBytes, QByteArrayView entropy) const
{
    // The smallest valid input is 1 + 12 + 16 = 29 bytes, an empty plaintext. Open computes its
    // lengths without testing them and relies on this check.
    if (protectedBytes.size() < 1 + NonceBytes + TagBytes || protectedBytes[0] != FormatVersion)
        throw DataProtectionError("not protected data");
    bool hadServiceKey = false;
    bool serviceAnswered = false;
    if (m_place == KeyPlace::SecretService) {
        QByteArray serviceKey = ServiceKey(false, &serviceAnswered);
        CleanseOnExit wipeServiceKey(serviceKey);
        if (!serviceKey.isNull()) {
            hadServiceKey = true;
            try {
                return Open(protectedBytes, entropy, serviceKey);
            } catch (const DataProtectionError&) {
                // It may still be a key file's, one the service's own key kept from moving in.
            }
        }
    }
    // No key yet means nothing was ever protected with one.
    QByteArray key;
    try {
        key = LoadKey(false);
    } catch (const std::system_error& error) {
        // Three cases of a missing file are told apart. A service that did not answer gives a
        // temporary error, worth trying again. A service key that was tried and failed means the
        // bytes do not open. Otherwise there is no key at all.
        if (error.code() != std::errc::no_such_file_or_directory)
            throw;
        // The key may be in a secret service that does not answer now (no
        // bus, a locked collection): the bytes may open later.
        if (m_place == KeyPlace::SecretService && !serviceAnswered)
            throw StorageError(std::errc::resource_unavailable_try_again, "no key can be had now");
        throw DataProtectionError(hadServiceKey ? "protected data does not open" : "no key");
    }
    CleanseOnExit wipeKey(key);
    return Open(protectedBytes, entropy, key);
}

QByteArray DataProtection::Open(QByteArrayView protectedBytes, QByteArrayView entropy, const QByteArray& key) const
{
    const auto* nonce = reinterpret_cast<const unsigned char*>(protectedBytes.data() + 1);
    const auto* ciphertext = nonce + NonceBytes;
    // For the 34-byte example in Protect, 34 - 1 - 12 - 16 = 5 bytes of ciphertext.
    const qsizetype ciphertextLength = protectedBytes.size() - 1 - NonceBytes - TagBytes;
    QByteArray tag(reinterpret_cast<const char*>(ciphertext + ciphertextLength), TagBytes);
    const QByteArray aad = AssociatedData(entropy);

    QByteArray plaintext(ciphertextLength, '\0');
    CipherCtx ctx = NewContext();
    int length = 0;
    bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceBytes, nullptr) == 1
        && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), nonce) == 1
        && EVP_DecryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(aad.constData()),
                             static_cast<int>(aad.size())) == 1
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plaintext.data()), &length, ciphertext,
                             static_cast<int>(ciphertextLength)) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagBytes, tag.data()) == 1
        && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plaintext.data()) + length, &length) == 1;
    // DecryptUpdate writes plaintext before the tag is checked; DecryptFinal makes that check. On
    // failure the unverified bytes are wiped and do not reach the caller. A wrong key, other
    // entropy and damage all look alike here.
    if (!ok) {
        Cleanse(plaintext);
        throw DataProtectionError("protected data does not open");
    }
    return plaintext;
}

} // namespace Ostrel::Platform
