#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Ostrel::Contracts {

// ECDSA signatures of release manifests: SHA-256 over the UTF-8 of a signed
// text, r and s concatenated at the curve's field size (IEEE P1363), Base64.
struct ReleaseSignature {
    ReleaseSignature() = delete;

    // True when one of the keys (Base64 DER SubjectPublicKeyInfo of an EC key,
    // tried in order) verifies the signature. Bad keys are skipped; a bad
    // signature, or no key, gives false. Throws ArgumentError for an absent
    // payload or key list.
    static bool Verify(const std::optional<QString>& payload, const std::optional<QString>& signature,
                       const std::optional<QStringList>& trustedPublicKeys);

    // The key lines of a key list: trimmed, without blank and "#" lines.
    // The keys themselves are not checked.
    static QStringList ParseKeys(const std::optional<QString>& text);
};

} // namespace Ostrel::Contracts
