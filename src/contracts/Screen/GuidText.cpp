/*
 * Converts ids to and from hyphenated text, refusing a text of the wrong length or with a wrong
 * character at any position.
 */
#include "GuidText.h"

namespace Ostrel::Contracts::Screen::GuidText {

namespace {

int HexValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<QUuid> ParseHyphenated(std::string_view text) noexcept
{
    // With 36 characters and four hyphens, exactly 32 digits remain, so nibble / 2 stays within
    // the 16 bytes.
    if (text.size() != 36)
        return std::nullopt;
    uint8_t bytes[16] = {};
    int nibble = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        int v = HexValue(text[i]);
        if (v < 0)
            return std::nullopt;
        // The high digit comes first: "4f" makes the byte 0x04, then 0x4F.
        bytes[nibble / 2] = static_cast<uint8_t>((bytes[nibble / 2] << 4) | v);
        ++nibble;
    }
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(bytes), 16));
}

QString Hyphenated(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

} // namespace Ostrel::Contracts::Screen::GuidText
