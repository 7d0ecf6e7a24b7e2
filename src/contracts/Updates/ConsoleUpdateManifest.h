#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace Ostrel::Contracts::App {

// One delta package of a per-user update.
struct ConsoleUpdateDelta {
    QString Version;
    QString Sha256;
    int64_t Size = 0;

    bool operator==(const ConsoleUpdateDelta&) const = default;
};

// The signed manifest of a per-user package (console-update.json) or of the
// installer package (console-msi.json, whose deltas are not used).
struct ConsoleUpdateManifest {
    QString Version;
    QString Sha256;
    int64_t Size = 0;
    QString Signature;
    std::optional<QList<ConsoleUpdateDelta>> Deltas;
    std::optional<QString> DeltasSignature;

    ConsoleUpdateManifest(QString version, QString sha256, int64_t size, QString signature,
                          std::optional<QList<ConsoleUpdateDelta>> deltas = std::nullopt,
                          std::optional<QString> deltasSignature = std::nullopt);

    // The delta lists compare by identity: equal items in separate lists differ.
    bool operator==(const ConsoleUpdateManifest& other) const;
};

} // namespace Ostrel::Contracts::App
