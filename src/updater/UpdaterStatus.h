#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace Ostrel::App::Updater {

// What the updater last published for the console.
struct UpdaterStatus {
    QString State;
    std::optional<QString> Version;
    std::optional<QString> Detail;
    QDateTime CheckedAt;
    std::optional<QString> FailedVersion;
    int32_t FailedAttempts = 0;

    bool operator==(const UpdaterStatus&) const = default;
};

} // namespace Ostrel::App::Updater
