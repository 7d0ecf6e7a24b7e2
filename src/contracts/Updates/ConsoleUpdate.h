#pragma once

#include "contracts/Updates/ConsoleUpdateManifest.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace Ostrel::Contracts::App {

// A delta package as the update framework offers it.
struct OfferedDelta {
    QString Version;
    QString Sha256;
    int64_t Size = 0;

    bool operator==(const OfferedDelta&) const = default;
};

// Checks of the per-user package's manifest.
struct ConsoleUpdate {
    ConsoleUpdate() = delete;

    static constexpr int64_t MaxSize = 4294967295;
    static constexpr qsizetype MaxDeltas = 8;

    // Reads the manifest's JSON types only (exact member names); values are
    // checked by IsWellFormed. Never throws.
    static bool TryParse(QByteArrayView bytes, std::optional<ConsoleUpdateManifest>& manifest);

    // A readable version, 64 hexadecimal digits and a size from 1 to MaxSize.
    static bool IsWellFormed(const std::optional<QString>& version, const std::optional<QString>& sha256,
                             int64_t size);
    // The same for the manifest's values, with a non-empty signature; false when absent.
    static bool IsWellFormed(const std::optional<ConsoleUpdateManifest>& manifest);

    static QString SignedPayload(const QString& version, const QString& sha256, int64_t size);
    // The deltas are listed in ascending version order (stable; unreadable
    // versions count as 0.0).
    static QString DeltasPayload(const QString& version, const QString& sha256,
                                 const std::optional<QList<ConsoleUpdateDelta>>& deltas);

    static bool HasValidSignature(const std::optional<ConsoleUpdateManifest>& manifest,
                                  const std::optional<QStringList>& trustedPublicKeys);
    static bool HasValidDeltas(const std::optional<ConsoleUpdateManifest>& manifest,
                               const std::optional<QStringList>& trustedPublicKeys);
    // Every offered package is one the manifest lists (version and hash
    // ignoring case, size exactly); false for an empty offer.
    static bool CoversDeltas(const std::optional<ConsoleUpdateManifest>& manifest,
                             const std::optional<QList<OfferedDelta>>& offered);
    static bool Matches(const std::optional<ConsoleUpdateManifest>& manifest, const QString& version,
                        const QString& sha256, int64_t size);
};

} // namespace Ostrel::Contracts::App
