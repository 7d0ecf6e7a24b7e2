#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace Ostrel::App::Core::Auth {

// What the technician types, checked and normalised before a call.
class LoginInput {
public:
    // Trimmed; 1 to 256 characters.
    static std::pair<bool, std::optional<QString>> TryNormalizeEmail(const std::optional<QString>& text);
    // 1 to 256 characters; never changed.
    static bool IsAcceptablePassword(const std::optional<QString>& text);
    // Spaces and hyphens removed; exactly six ASCII digits.
    static std::pair<bool, std::optional<QString>> TryNormalizeTwoFactorCode(const std::optional<QString>& text);
    // Spaces removed; 1 to 32 characters, case and hyphens kept.
    static std::pair<bool, std::optional<QString>> TryNormalizeRecoveryCode(const std::optional<QString>& text);

    static constexpr qsizetype MaxEmailLength = 256;
    static constexpr qsizetype MaxPasswordLength = 256;
    static constexpr qsizetype MaxRecoveryCodeLength = 32;
};

} // namespace Ostrel::App::Core::Auth
