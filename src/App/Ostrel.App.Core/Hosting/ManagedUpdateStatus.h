#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace Ostrel::App::Core {

// What the machine-wide updater last published.
struct ManagedUpdateStatus {
    QString State;
    std::optional<QString> Version;
    // Year 1 at offset 0 when the published time is missing or unreadable.
    QDateTime CheckedAt;

    bool operator==(const ManagedUpdateStatus& other) const
    {
        return State == other.State && Version == other.Version && CheckedAt == other.CheckedAt
            && CheckedAt.offsetFromUtc() == other.CheckedAt.offsetFromUtc();
    }
};

enum class ManagedCheckResult {
    Waiting = 0,
    UpToDate = 1,
    Downloading = 2,
    Ready = 3,
    ByAdministrator = 4,
    Failed = 5,
    Error = 6
};

struct ManagedCheck {
    ManagedCheckResult Result = ManagedCheckResult::Waiting;
    std::optional<QString> Version;

    bool operator==(const ManagedCheck&) const = default;
};

} // namespace Ostrel::App::Core
