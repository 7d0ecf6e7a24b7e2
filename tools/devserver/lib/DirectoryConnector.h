#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace DevServer {

// The test directory connector: a P-256 key pair that opens the passwords a
// console seals for it (ephemeral-static ECDH, HKDF-SHA256, AES-256-GCM, bound
// to the connector id and the challenge id).
class DirectoryConnector {
public:
    explicit DirectoryConnector(QByteArray label);
    ~DirectoryConnector();
    DirectoryConnector(const DirectoryConnector&) = delete;
    DirectoryConnector& operator=(const DirectoryConnector&) = delete;

    QUuid Id() const { return m_id; }
    QByteArray PublicKey() const { return m_publicKey; } // DER SubjectPublicKeyInfo

    struct Opened {
        qint64 IssuedAtSeconds;
        QString Password;
    };

    // Opens a sealed password; nothing when any part does not check out.
    std::optional<Opened> Open(const QByteArray& ephemeralKey, const QByteArray& iv, const QByteArray& ciphertext,
        const QString& challengeId, const QByteArray& nonce) const;

    QByteArray AssociatedData(const QString& challengeId) const;

    // The key pair as DER, and taking back a pair kept from an earlier
    // run with its id; false when the bytes are not a P-256 private key.
    QByteArray PrivateKey() const;
    bool Restore(const QUuid& id, const QByteArray& privateKey);

private:
    struct Key;
    QByteArray m_label;
    QUuid m_id;
    std::unique_ptr<Key> m_key;
    QByteArray m_publicKey;
};

} // namespace DevServer
