#pragma once

#include <nlohmann/json.hpp>

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Ostrel::Contracts::Json {

using nlohmann::json;

// Deepest nesting of arrays and objects a text may have; far more than any
// record needs, and low enough that copying a value never exhausts the stack.
constexpr int MaxDepth = 64;

// Strict JSON in UTF-8 (no comments, no trailing commas); nothing on malformed
// text or on nesting deeper than MaxDepth, refused before any value is built.
// Never throws. Every JSON text from outside is read through this.
std::optional<json> Parse(QByteArrayView bytes) noexcept;

// Whether the arrays and objects of the text nest at most `limit` deep
// (strings are skipped; the text need not be valid otherwise).
bool NestsAtMost(QByteArrayView bytes, int limit) noexcept;

QString ToQString(const std::string& utf8);
std::string ToStd(QStringView text);

// The member of an object by its exact name; null when absent or not an object.
const json* Member(const json& object, std::string_view name) noexcept;
// Equal when they differ only in the case of ASCII letters.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) noexcept;
// Exact name first, else the first member whose name matches ignoring ASCII case.
const json* MemberIgnoreCase(const json& object, std::string_view name) noexcept;

// Strict readers for the channel messages: the value only when it has exactly
// that JSON type (an integer within range, not a fraction or exponent form).
std::optional<int32_t> AsInt32(const json* value) noexcept;
std::optional<int64_t> AsInt64(const json* value) noexcept;
std::optional<double> AsNumber(const json* value) noexcept;
std::optional<QString> AsString(const json* value);

// Lenient readers for API bodies and settings: numbers also in quotes.
std::optional<int64_t> ReadInt64(const json* value) noexcept;
std::optional<double> ReadDouble(const json* value) noexcept;
std::optional<bool> ReadBool(const json* value) noexcept;

} // namespace Ostrel::Contracts::Json
