/*
 * Checks the signature on the installer package's manifest. HasValidSignature requires a
 * well-formed manifest with a plain version, rebuilds the signed text with SignedPayload and
 * passes it to ReleaseSignature along with the keys.
 */
#include "ConsoleMsiUpdate.h"

#include "common/Errors.h"
#include "contracts/Updates/AgentUpdate.h"
#include "contracts/Updates/ConsoleUpdate.h"
#include "contracts/Updates/ReleaseLabels.h"
#include "contracts/Updates/ReleaseSignature.h"

namespace Ostrel::Contracts::App {

QString ConsoleMsiUpdate::SignedPayload(const QString& version, const QString& sha256, int64_t size)
{
    // Label, version, hash and size take a line each, with no line feed at the end. Lower-casing
    // the hash keeps its letter case from changing the text.
    const auto& label = ReleaseLabels::ConsoleMsiUpdate;
    return QString::fromLatin1(label.data(), static_cast<qsizetype>(label.size())) + u'\n' + version + u'\n'
        + sha256.toLower() + u'\n' + QString::number(size);
}

bool ConsoleMsiUpdate::HasValidSignature(const std::optional<ConsoleUpdateManifest>& manifest,
                                         const std::optional<QStringList>& trustedPublicKeys)
{
    // An absent manifest throws; a malformed one only gives false.
    if (!manifest)
        throw ArgumentError(QStringLiteral("manifest"));
    if (!ConsoleUpdate::IsWellFormed(manifest) || !Agent::AgentUpdate::IsPlainVersion(manifest->Version))
        return false;
    return ReleaseSignature::Verify(SignedPayload(manifest->Version, manifest->Sha256, manifest->Size),
                                    manifest->Signature, trustedPublicKeys);
}

} // namespace Ostrel::Contracts::App
