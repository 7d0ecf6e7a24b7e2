/*
 * Stores a manifest's values and compares two manifests. The constructor moves its arguments in
 * and checks none of them, so an instance may hold values that fail validation.
 */
#include "ConsoleUpdateManifest.h"

#include <utility>

namespace Ostrel::Contracts::App {

ConsoleUpdateManifest::ConsoleUpdateManifest(QString version, QString sha256, int64_t size, QString signature,
                                             std::optional<QList<ConsoleUpdateDelta>> deltas,
                                             std::optional<QString> deltasSignature)
    : Version(std::move(version))
    , Sha256(std::move(sha256))
    , Size(size)
    , Signature(std::move(signature))
    , Deltas(std::move(deltas))
    , DeltasSignature(std::move(deltasSignature))
{
}

bool ConsoleUpdateManifest::operator==(const ConsoleUpdateManifest& other) const
{
    if (Version != other.Version || Sha256 != other.Sha256 || Size != other.Size || Signature != other.Signature
        || DeltasSignature != other.DeltasSignature)
        return false;
    if (Deltas.has_value() != other.Deltas.has_value())
        return false;
    // Two absent lists are equal. Present lists are equal while they share one data block, which
    // copying a manifest keeps and a detaching write to either copy ends.
    return !Deltas || Deltas->isSharedWith(*other.Deltas);
}

} // namespace Ostrel::Contracts::App
