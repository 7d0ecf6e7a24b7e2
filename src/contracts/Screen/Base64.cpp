/*
 * Decodes and encodes standard Base64 text. Decoding looks each character up in a table built at
 * compile time and accepts only the one canonical spelling of a byte sequence, while encoding is
 * left to Qt.
 */
#include "Base64.h"

#include <array>

namespace Ostrel::Contracts::Screen::Base64 {

namespace {

constexpr std::array<signed char, 256> MakeTable()
{
    std::array<signed char, 256> table {};
    // -1 marks a byte outside the alphabet. "=" keeps it too, so padding anywhere but at the end
    // of the text fails the lookup.
    for (auto& v : table)
        v = -1;
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return table;
}

constexpr auto kTable = MakeTable();

} // namespace

std::optional<QByteArray> DecodeStrict(QByteArrayView text)
{
    const qsizetype n = text.size();
    if (n % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    if (n > 0 && text[n - 1] == '=')
        padding = (n > 1 && text[n - 2] == '=') ? 2 : 1;

    QByteArray out;
    // Eight characters ending in "==" give 8 / 4 * 3 - 2 = 4 bytes. An empty text gives 0 and
    // skips the loop, so it decodes to an empty array, not to a failure.
    out.resize(n / 4 * 3 - padding);
    char* dst = out.data();
    qsizetype written = 0;
    for (qsizetype i = 0; i < n; i += 4) {
        const bool last = i + 4 == n;
        const qsizetype significant = last ? 4 - padding : 4;
        uint32_t group = 0;
        for (qsizetype k = 0; k < 4; ++k) {
            int v = 0;
            if (k < significant) {
                v = kTable[static_cast<unsigned char>(text[i + k])];
                if (v < 0)
                    return std::nullopt;
            }
            // "QQ==" builds 0x410000 and yields the byte 0x41, while "QR==" builds 0x411000 and is
            // refused for its low 16 bits.
            group = (group << 6) | static_cast<uint32_t>(v);
        }
        // The bits below the last whole byte must be zero.
        if (significant == 2 && (group & 0xFFFF) != 0)
            return std::nullopt;
        if (significant == 3 && (group & 0xFF) != 0)
            return std::nullopt;
        const qsizetype bytes = significant - 1;
        if (bytes >= 1)
            dst[written++] = static_cast<char>(group >> 16);
        if (bytes >= 2)
            dst[written++] = static_cast<char>(group >> 8);
        if (bytes >= 3)
            dst[written++] = static_cast<char>(group);
    }
    return out;
}

QByteArray Encode(QByteArrayView bytes)
{
    return bytes.toByteArray().toBase64(QByteArray::Base64Encoding);
}

} // namespace Ostrel::Contracts::Screen::Base64
