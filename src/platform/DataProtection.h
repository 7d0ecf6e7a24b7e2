#pragma once

#include "common/Errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace Ostrel::Platform {

// Protected bytes that cannot be opened (another key, another entropy,
// damaged bytes), or no key to protect with: a storage failure like any other.
class DataProtectionError : public StorageError {
public:
    explicit DataProtectionError(const char* message)
        : StorageError(std::errc::bad_message, message)
    {
    }
};

// Encryption for the current user: AES-256-GCM under a random 32-byte key
// kept in a private file of the user's own (0600, in a 0700 folder), created
// on first use. The entropy is bound in as associated data, so bytes protected
// with one entropy do not open with another. Key and plaintext buffers of our
// own are cleansed after use; the key is read for each operation and never kept.
//
// Protected form: version byte 1, 12-byte nonce, ciphertext, 16-byte tag.
// A key file that is refused (link, other owner, open to others, wrong size)
// fails with StorageError (permission_denied) and is never replaced.
//
// With KeyPlace::SecretService the key lives in the desktop's secret service
// instead, so that a copy of the per-user folder does not carry it. Where no
// service answers, the key file above serves (said once in the trace); a key
// file found while the service answers is moved into it, then removed. Bytes
// that do not open with the service's key are tried with a key file still on
// disk, so that nothing protected before the move is lost. With no key file
// and no answer from the service, Unprotect fails with StorageError
// (resource_unavailable_try_again): the key may only be out of reach.
class DataProtection {
public:
    enum class KeyPlace { File, SecretService };

    explicit DataProtection(QString keyFilePath, KeyPlace place = KeyPlace::File);

    // <per-user data folder>/Ostrel/protection/user.key
    static QString DefaultKeyFilePath();

    const QString& KeyFilePath() const { return m_keyFilePath; }

    QByteArray Protect(QByteArrayView plaintext, QByteArrayView entropy) const;
    // Throws DataProtectionError when the bytes do not open.
    QByteArray Unprotect(QByteArrayView protectedBytes, QByteArrayView entropy) const;

    static constexpr int KeyBytes = 32;
    static constexpr int NonceBytes = 12;
    static constexpr int TagBytes = 16;

private:
    QByteArray LoadKey(bool create) const;
    // A null array when no service answers, or when it holds no key and none
    // is to be made (or taken from the key file).
    // `answered` is set when the service answered.
    QByteArray ServiceKey(bool create, bool* answered = nullptr) const;
    QByteArray Open(QByteArrayView protectedBytes, QByteArrayView entropy, const QByteArray& key) const;

    QString m_keyFilePath;
    KeyPlace m_place;
};

// Overwrites the buffer with zeros in a way the optimiser keeps.
void Cleanse(QByteArray& buffer) noexcept;

} // namespace Ostrel::Platform
