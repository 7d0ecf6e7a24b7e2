/*
 * Checks strict Base64 decoding against accepted and refused texts, then sends every byte value
 * through Encode and back through DecodeStrict.
 */
#include "contracts/Screen/Base64.h"

#include <gtest/gtest.h>

using namespace Ostrel::Contracts::Screen;

TEST(StrictBase64, AcceptsOnlyCanonicalPaddedText)
{
    // Zh== is refused because h is 33, binary 100001, and its low four bits fall outside the
    // single decoded byte; Zg== has zeros there. Empty text decodes to empty bytes, not to
    // nullopt.
    struct Case {
        const char* text;
        std::optional<QByteArray> bytes;
    } cases[] = {
        { "", QByteArray() },
        { "Zg==", QByteArray("f") },
        { "Zm8=", QByteArray("fo") },
        { "Zm9v", QByteArray("foo") },
        { "+/+/", QByteArray("\xfb\xff\xbf", 3) },
        { "Zg", std::nullopt },
        { "Zg=", std::nullopt },
        { "Zm9", std::nullopt },
        { "Zh==", std::nullopt },
        { "Zm9=", std::nullopt },
        { "Z===", std::nullopt },
        { "====", std::nullopt },
        { "Zg==Zg==", std::nullopt },
        { "Zm 9v", std::nullopt },
        { "Zm9v\n", std::nullopt },
        { "-_-_", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Base64::DecodeStrict(QByteArrayView(c.text)), c.bytes) << c.text;
    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<char>(i);
    EXPECT_EQ(Base64::DecodeStrict(Base64::Encode(all)), all);
}
