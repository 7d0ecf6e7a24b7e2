#pragma once

#include <QString>

#include <compare>
#include <cstdint>
#include <optional>

namespace Ostrel::Contracts::Agent {

// Major.minor with optional build and revision. An absent part sorts below any
// present one, so 1.2 < 1.2.0.
struct VersionNumber {
    int32_t Major = 0;
    int32_t Minor = 0;
    std::optional<int32_t> Build;
    std::optional<int32_t> Revision;

    auto operator<=>(const VersionNumber&) const = default;
};

// Version texts of agents and consoles.
struct AgentUpdate {
    AgentUpdate() = delete;

    // Two to four dot-separated numbers; a pre-release or build suffix
    // ("-beta", "+abc") is dropped first. `version` is 0.0 when false.
    static bool TryParse(const std::optional<QString>& text, VersionNumber& version);

    // Exactly three dot-separated runs of 1 to 9 ASCII digits, 32 characters at most.
    static bool IsPlainVersion(const std::optional<QString>& text);

    // Whether the offered version should replace the current one: never for an
    // unreadable offer, always over an unreadable current version.
    static bool IsNewer(const std::optional<QString>& offered, const std::optional<QString>& current);
};

} // namespace Ostrel::Contracts::Agent
