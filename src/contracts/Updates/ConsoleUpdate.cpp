/*
 * Reads an update manifest from JSON, checks its form and signatures, and compares it with offered
 * or expected values. TryParse only demands that the main members are present with usable types;
 * IsWellFormed tests the version, hash and size themselves. The manifest and its delta list are
 * signed separately, each over a text that SignedPayload or DeltasPayload rebuilds from the
 * fields, and HasValidSignature and HasValidDeltas verify them. CoversDeltas and Matches compare
 * values only and look at no signature.
 */
#include "ConsoleUpdate.h"

#include "common/Errors.h"
#include "contracts/Json/JsonRead.h"
#include "contracts/Updates/AgentUpdate.h"
#include "contracts/Updates/ReleaseLabels.h"
#include "contracts/Updates/ReleaseSignature.h"

#include <algorithm>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace Ostrel::Contracts::App {

namespace {

using Json::json;

// Only the first JSON value counts: whatever follows it is not read.
std::optional<json> ParseFirstValue(QByteArrayView bytes)
{
    // The stream operator is what stops after one value; json::parse would throw on text left
    // over. A syntax error throws here and comes back as an empty result.
    try {
        std::istringstream input(std::string(bytes.data(), static_cast<size_t>(bytes.size())));
        json value;
        input >> value;
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

// List means every item was read, Unused drops the deltas but keeps the manifest, and Refused
// rejects the manifest.
enum class DeltaRead { List, Unused, Refused };

// A wrong item leaves the list unused, except a size that is no number at all,
// which refuses the whole manifest.
DeltaRead ReadDeltas(const json& array, QList<ConsoleUpdateDelta>& deltas)
{
    deltas.reserve(static_cast<qsizetype>(array.size()));
    for (const json& item : array) {
        if (!item.is_object())
            return DeltaRead::Unused;
        auto version = Json::AsString(Json::Member(item, "version"));
        auto sha256 = Json::AsString(Json::Member(item, "sha256"));
        if (!version || !sha256)
            return DeltaRead::Unused;
        const json* sizeValue = Json::Member(item, "size");
        if (!sizeValue)
            return DeltaRead::Unused;
        // A size of "12" in quotes refuses the manifest, while a missing size, or a number AsInt64
        // cannot read, only drops the list. The first faulty item decides: one without a version
        // ahead of the quoted size gives Unused.
        if (!sizeValue->is_number())
            return DeltaRead::Refused;
        auto size = Json::AsInt64(sizeValue);
        if (!size)
            return DeltaRead::Unused;
        deltas.append(ConsoleUpdateDelta { *version, *sha256, *size });
    }
    return DeltaRead::List;
}

bool IsHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

QString Label(std::string_view label)
{
    return QString::fromLatin1(label.data(), static_cast<qsizetype>(label.size()));
}

// Turns an absent manifest into an ArgumentError. The reference points into the caller's optional
// and is valid only as long as that holds its value.
const ConsoleUpdateManifest& Required(const std::optional<ConsoleUpdateManifest>& manifest)
{
    if (!manifest)
        throw ArgumentError(QStringLiteral("manifest"));
    return *manifest;
}

} // namespace

bool ConsoleUpdate::TryParse(QByteArrayView bytes, std::optional<ConsoleUpdateManifest>& manifest)
{
    manifest.reset();
    auto root = ParseFirstValue(bytes);
    if (!root || !root->is_object())
        return false;
    auto version = Json::AsString(Json::Member(*root, "version"));
    auto sha256 = Json::AsString(Json::Member(*root, "sha256"));
    auto size = Json::AsInt64(Json::Member(*root, "size"));
    auto signature = Json::AsString(Json::Member(*root, "signature"));
    if (!version || !sha256 || !size || !signature)
        return false;

    // These two are set together or not at all, so a parsed manifest never has a delta list
    // without its signature text.
    std::optional<QList<ConsoleUpdateDelta>> deltas;
    std::optional<QString> deltasSignature;
    const json* deltasValue = Json::Member(*root, "deltas");
    auto deltasSignatureValue = Json::AsString(Json::Member(*root, "deltasSignature"));
    // Without an array, or without a signature string for it, the manifest is still accepted, only
    // with no deltas.
    if (deltasValue && deltasValue->is_array() && deltasSignatureValue) {
        QList<ConsoleUpdateDelta> list;
        switch (ReadDeltas(*deltasValue, list)) {
        case DeltaRead::Refused:
            return false;
        case DeltaRead::List:
            deltas = std::move(list);
            deltasSignature = std::move(deltasSignatureValue);
            break;
        case DeltaRead::Unused:
            break;
        }
    }
    manifest.emplace(*version, *sha256, *size, *signature, std::move(deltas), std::move(deltasSignature));
    return true;
}

bool ConsoleUpdate::IsWellFormed(const std::optional<QString>& version, const std::optional<QString>& sha256,
                                 int64_t size)
{
    Agent::VersionNumber parsed;
    if (!Agent::AgentUpdate::TryParse(version, parsed))
        return false;
    // A SHA-256 hash is 32 bytes, hence 64 hex digits; both letter cases pass, as the payloads
    // lower-case the hash.
    if (!sha256 || sha256->size() != 64 || !std::all_of(sha256->begin(), sha256->end(), IsHexDigit))
        return false;
    return size >= 1 && size <= MaxSize;
}

bool ConsoleUpdate::IsWellFormed(const std::optional<ConsoleUpdateManifest>& manifest)
{
    // Asks only that a signature text is there, not that it verifies.
    return manifest && IsWellFormed(manifest->Version, manifest->Sha256, manifest->Size)
        && !manifest->Signature.isEmpty();
}

QString ConsoleUpdate::SignedPayload(const QString& version, const QString& sha256, int64_t size)
{
    // Four lines with no line feed after the last. The version goes in exactly as written, so 1.2
    // and 1.2.0 give different texts, while the letter case of the hash makes no difference.
    return Label(ReleaseLabels::ConsoleUpdate) + u'\n' + version + u'\n' + sha256.toLower() + u'\n'
        + QString::number(size);
}

QString ConsoleUpdate::DeltasPayload(const QString& version, const QString& sha256,
                                     const std::optional<QList<ConsoleUpdateDelta>>& deltas)
{
    if (!deltas)
        throw ArgumentError(QStringLiteral("deltas"));
    std::vector<Agent::VersionNumber> versions;
    versions.reserve(static_cast<size_t>(deltas->size()));
    for (const ConsoleUpdateDelta& delta : *deltas) {
        Agent::VersionNumber parsed;
        Agent::AgentUpdate::TryParse(delta.Version, parsed); // 0.0 when unreadable
        versions.push_back(parsed);
    }
    // Indices are sorted instead of the deltas, which leaves the caller's list in its own order.
    std::vector<size_t> order(versions.size());
    std::iota(order.begin(), order.end(), size_t { 0 });
    // Numeric order puts 1.9.0 before 1.10.0 however the manifest lists them. Versions that
    // compare equal, such as 1.2.0 and 1.2.0-beta, keep their listed order, so the sort must stay
    // stable for the text to be reproducible.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return versions[a] < versions[b]; });

    QStringList lines;
    for (size_t index : order) {
        const ConsoleUpdateDelta& delta = deltas->at(static_cast<qsizetype>(index));
        lines.append(delta.Version + u' ' + delta.Sha256.toLower() + u' ' + QString::number(delta.Size));
    }
    // With no deltas the text ends in the line feed after the hash.
    return Label(ReleaseLabels::ConsoleUpdateDeltas) + u'\n' + version + u'\n' + sha256.toLower() + u'\n'
        + lines.join(u'\n');
}

bool ConsoleUpdate::HasValidSignature(const std::optional<ConsoleUpdateManifest>& manifest,
                                      const std::optional<QStringList>& trustedPublicKeys)
{
    // Called first so that an absent manifest throws; IsWellFormed alone would quietly return
    // false for it.
    const ConsoleUpdateManifest& m = Required(manifest);
    if (!IsWellFormed(manifest))
        return false;
    return ReleaseSignature::Verify(SignedPayload(m.Version, m.Sha256, m.Size), m.Signature, trustedPublicKeys);
}

bool ConsoleUpdate::HasValidDeltas(const std::optional<ConsoleUpdateManifest>& manifest,
                                   const std::optional<QStringList>& trustedPublicKeys)
{
    const ConsoleUpdateManifest& m = Required(manifest);
    // Having no list ends here with false, so DeltasPayload below does not throw for a missing
    // one.
    if (!m.Deltas || m.Deltas->isEmpty() || m.Deltas->size() > MaxDeltas)
        return false;
    // Each delta is checked before the payload is built, so none of them gets sorted as 0.0 for an
    // unreadable version.
    for (const ConsoleUpdateDelta& delta : *m.Deltas) {
        if (!IsWellFormed(delta.Version, delta.Sha256, delta.Size))
            return false;
    }
    if (!m.DeltasSignature || m.DeltasSignature->isEmpty())
        return false;
    // The payload opens with the manifest's own version and hash, which ties the list to this
    // release: the same deltas under another version give a different text. The manifest's main
    // signature is not verified here; that takes HasValidSignature.
    return ReleaseSignature::Verify(DeltasPayload(m.Version, m.Sha256, m.Deltas), m.DeltasSignature,
                                    trustedPublicKeys);
}

bool ConsoleUpdate::CoversDeltas(const std::optional<ConsoleUpdateManifest>& manifest,
                                 const std::optional<QList<OfferedDelta>>& offered)
{
    const ConsoleUpdateManifest& m = Required(manifest);
    if (!offered)
        throw ArgumentError(QStringLiteral("offered"));
    // std::all_of is true for an empty range, so an empty offer has to be turned down beforehand.
    if (offered->isEmpty() || !m.Deltas)
        return false;
    // Every offer needs one listed delta that agrees in version, hash and size together. Listed
    // deltas that were not offered do no harm.
    return std::all_of(offered->begin(), offered->end(), [&](const OfferedDelta& offer) {
        return std::any_of(m.Deltas->begin(), m.Deltas->end(), [&](const ConsoleUpdateDelta& listed) {
            return listed.Version.compare(offer.Version, Qt::CaseInsensitive) == 0
                && listed.Sha256.compare(offer.Sha256, Qt::CaseInsensitive) == 0 && listed.Size == offer.Size;
        });
    });
}

bool ConsoleUpdate::Matches(const std::optional<ConsoleUpdateManifest>& manifest, const QString& version,
                            const QString& sha256, int64_t size)
{
    const ConsoleUpdateManifest& m = Required(manifest);
    // Versions are compared as text, not as numbers: 1.0.0-RC matches 1.0.0-rc, but 1.2 does not
    // match 1.2.0.
    return m.Version.compare(version, Qt::CaseInsensitive) == 0
        && m.Sha256.compare(sha256, Qt::CaseInsensitive) == 0 && m.Size == size;
}

} // namespace Ostrel::Contracts::App
