#pragma once

#include "contracts/Updates/ConsoleUpdateManifest.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

struct evp_pkey_st;

namespace Ostrel::Tools {

// Signs release manifests with the publisher's private EC key.
class ManifestSigner {
public:
    // A PEM private key (PKCS#8 or SEC 1); throws std::runtime_error when it
    // cannot be read or is not an EC key.
    explicit ManifestSigner(QByteArrayView privateKeyPem);
    ~ManifestSigner();
    ManifestSigner(const ManifestSigner&) = delete;
    ManifestSigner& operator=(const ManifestSigner&) = delete;

    // The key's line for a trusted key list.
    QString PublicKey() const;
    // P1363 signature of the UTF-8 text, Base64.
    QString Sign(const QString& payload) const;

    // console-update.json; the delta members only when there are deltas.
    QByteArray ConsoleUpdateJson(const QString& version, const QString& sha256, int64_t size,
                                 const QList<Contracts::App::ConsoleUpdateDelta>& deltas = {}) const;
    // console-msi.json.
    QByteArray ConsoleMsiUpdateJson(const QString& version, const QString& sha256, int64_t size) const;

private:
    struct Free {
        void operator()(evp_pkey_st* key) const;
    };
    std::unique_ptr<evp_pkey_st, Free> m_key;
};

} // namespace Ostrel::Tools
