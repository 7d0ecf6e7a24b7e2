/*
 * Parses JSON text from outside and reads typed values out of it without throwing on content.
 * Parse measures the nesting first and only then builds the value. Callers look members up with
 * Member or MemberIgnoreCase and pass the resulting pointer, null when absent, straight to a
 * reader, which turns null and unsuitable types alike into an empty result. The As readers insist
 * on the JSON type; ReadInt64 and ReadDouble also take numbers in quotes.
 */
#include "JsonRead.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace Ostrel::Contracts::Json {

bool NestsAtMost(QByteArrayView bytes, int limit) noexcept
{
    // With a limit of 2, [[1]] passes and [[[ fails at its third bracket, whatever follows.
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inString) {
            // Skips the escaped character, so \" does not end the string and brackets after it are
            // not counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > limit)
                return false;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

std::optional<json> Parse(QByteArrayView bytes) noexcept
{
    if (!NestsAtMost(bytes, MaxDepth))
        return std::nullopt;
    try {
        json value = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions*/ false,
                                 /*ignore_comments*/ false);
        // With exceptions off, malformed text comes back as a discarded value.
        if (value.is_discarded())
            return std::nullopt;
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

QString ToQString(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToStd(QStringView text)
{
    QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

const json* Member(const json& object, std::string_view name) noexcept
{
    if (!object.is_object())
        return nullptr;
    // The pointer leads into the object, so it is valid only while the object lives and the member
    // stays in it.
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

const json* MemberIgnoreCase(const json& object, std::string_view name) noexcept
{
    if (const json* exact = Member(object, name))
        return exact;
    if (!object.is_object())
        return nullptr;
    // The library keeps members sorted by name, so "first" means name order, not text order:
    // looking for "name", "NAME" wins over "Name".
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (EqualsIgnoreAsciiCase(it.key(), name))
            return &it.value();
    }
    return nullptr;
}

std::optional<int64_t> AsInt64(const json* value) noexcept
{
    if (!value)
        return std::nullopt;
    // The library counts unsigned values as integers too, and its parser stores non-negative
    // numbers as unsigned. So -5 is read here and 5 below.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<int64_t>();
    if (value->is_number_unsigned()) {
        auto u = value->get<uint64_t>();
        // 9223372036854775807 passes; one more gives nothing instead of wrapping to a negative
        // number.
        if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return static_cast<int64_t>(u);
    }
    return std::nullopt;
}

std::optional<int32_t> AsInt32(const json* value) noexcept
{
    auto v = AsInt64(value);
    if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(*v);
}

std::optional<double> AsNumber(const json* value) noexcept
{
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

std::optional<QString> AsString(const json* value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    return ToQString(value->get_ref<const std::string&>());
}

std::optional<int64_t> ReadInt64(const json* value) noexcept
{
    if (!value)
        return std::nullopt;
    if (auto v = AsInt64(value))
        return v;
    if (value->is_string()) {
        const std::string& s = value->get_ref<const std::string&>();
        if (s.empty())
            return std::nullopt;
        int64_t parsed = 0;
        auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), parsed);
        // The whole text must be the number: "42" gives 42, while "42x", " 42", "+42" and an
        // overflowing number give nothing.
        if (error == std::errc() && end == s.data() + s.size())
            return parsed;
    }
    return std::nullopt;
}

std::optional<double> ReadDouble(const json* value) noexcept
{
    if (!value)
        return std::nullopt;
    if (value->is_number())
        return value->get<double>();
    if (value->is_string()) {
        const std::string& s = value->get_ref<const std::string&>();
        double parsed = 0;
        auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), parsed);
        // from_chars also understands "inf" and "nan", so the finite check is needed to keep them
        // out. An empty text fails with an error.
        if (error == std::errc() && end == s.data() + s.size() && std::isfinite(parsed))
            return parsed;
    }
    return std::nullopt;
}

std::optional<bool> ReadBool(const json* value) noexcept
{
    // No quoted form here: the text "true" gives nothing.
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

} // namespace Ostrel::Contracts::Json
