#pragma once

#include "contracts/Updates/ConsoleUpdateManifest.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace Ostrel::Contracts::App {

// Checks of the installer package's manifest (read with ConsoleUpdate::TryParse).
struct ConsoleMsiUpdate {
    ConsoleMsiUpdate() = delete;

    static QString SignedPayload(const QString& version, const QString& sha256, int64_t size);

    // Well formed, a plain three-part version, and signed by one of the keys.
    static bool HasValidSignature(const std::optional<ConsoleUpdateManifest>& manifest,
                                  const std::optional<QStringList>& trustedPublicKeys);
};

} // namespace Ostrel::Contracts::App
