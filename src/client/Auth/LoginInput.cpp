/*
 * Cleans typed sign-in values and refuses those outside their length or digit rules. The
 * normalising methods return a flag with the cleaned text, and the text is absent whenever the
 * flag is false.
 */
#include "LoginInput.h"

#include <algorithm>

namespace Ostrel::App::Core::Auth {

std::pair<bool, std::optional<QString>> LoginInput::TryNormalizeEmail(const std::optional<QString>& text)
{
    if (!text)
        return { false, std::nullopt };
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty() || trimmed.size() > MaxEmailLength)
        return { false, std::nullopt };
    return { true, trimmed };
}

bool LoginInput::IsAcceptablePassword(const std::optional<QString>& text)
{
    return text && !text->isEmpty() && text->size() <= MaxPasswordLength;
}

std::pair<bool, std::optional<QString>> LoginInput::TryNormalizeTwoFactorCode(const std::optional<QString>& text)
{
    if (!text)
        return { false, std::nullopt };
    QString code = *text;
    code.remove(u' ');
    code.remove(u'-');
    // all_of is true for empty text, so the length test below is needed too. The range test takes
    // ASCII digits alone: 12 34-56 becomes 123456 and passes.
    const bool digits = std::all_of(code.cbegin(), code.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (code.size() != 6 || !digits)
        return { false, std::nullopt };
    return { true, code };
}

std::pair<bool, std::optional<QString>> LoginInput::TryNormalizeRecoveryCode(const std::optional<QString>& text)
{
    if (!text)
        return { false, std::nullopt };
    QString code = *text;
    code.remove(u' ');
    // The length is taken after the spaces are gone, so spaces typed between groups do not count.
    if (code.isEmpty() || code.size() > MaxRecoveryCodeLength)
        return { false, std::nullopt };
    return { true, code };
}

} // namespace Ostrel::App::Core::Auth
