#pragma once

#include <QString>
#include <QUuid>

#include <optional>
#include <string_view>

namespace Ostrel::Contracts::Screen::GuidText {

// The 36-character hyphenated form, hexadecimal digits of either case; no
// braces, no white space.
std::optional<QUuid> ParseHyphenated(std::string_view text) noexcept;

// The 36-character hyphenated form in lower case.
QString Hyphenated(const QUuid& id);

} // namespace Ostrel::Contracts::Screen::GuidText
