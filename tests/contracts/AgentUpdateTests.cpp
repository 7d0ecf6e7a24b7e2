/*
 * Checks how version texts are parsed, compared and vetted. TryParse is the lenient reader,
 * IsNewer orders two texts, and IsPlainVersion accepts only one narrow form, so a text may pass
 * the first and fail the last. Each test runs a table in which an absent text is a case of its own
 * beside the empty one.
 */
#include "contracts/Updates/AgentUpdate.h"

#include <gtest/gtest.h>

using Ostrel::Contracts::Agent::AgentUpdate;
using Ostrel::Contracts::Agent::VersionNumber;

namespace {

// The largest value a version part can hold; the table also has the next number up, 2147483648,
// which must fail.
constexpr int32_t Max = 2147483647;

} // namespace

TEST(AgentUpdate, TryParse)
{
    // Two to four parts are accepted, and parts not given stay unset instead of becoming 0. The
    // text is cut at the first - or + after the first character, so 1.2.3+abc-def leaves 1.2.3,
    // while 1.-2 leaves "1." and fails on its empty second part. Spaces around a part are allowed,
    // but not inside it.
    struct Case {
        std::optional<QString> text;
        std::optional<VersionNumber> expected;
    } cases[] = {
        { QStringLiteral("1.2"), VersionNumber { 1, 2, {}, {} } },
        { QStringLiteral("1.2.3"), VersionNumber { 1, 2, 3, {} } },
        { QStringLiteral("1.2.3.4"), VersionNumber { 1, 2, 3, 4 } },
        { QStringLiteral("1.2.3-beta.1"), VersionNumber { 1, 2, 3, {} } },
        { QStringLiteral("1.2.3+abc"), VersionNumber { 1, 2, 3, {} } },
        { QStringLiteral("1.2.3+abc-def"), VersionNumber { 1, 2, 3, {} } },
        { QStringLiteral(" 1 . 2 .3\t"), VersionNumber { 1, 2, 3, {} } },
        { QStringLiteral("+1.2"), VersionNumber { 1, 2, {}, {} } }, // a sign in first place stays
        { QStringLiteral("1.+2"), {} }, // cut to "1."
        { QStringLiteral("01.002.0"), VersionNumber { 1, 2, 0, {} } },
        { QStringLiteral("2147483647.0"), VersionNumber { Max, 0, {}, {} } },
        { std::nullopt, {} },
        { QString(), {} },
        { QStringLiteral("   "), {} },
        { QStringLiteral("1"), {} },
        { QStringLiteral("1.2.3.4.5"), {} },
        { QStringLiteral("-1.2"), {} },
        { QStringLiteral("1.-2"), {} }, // cut to "1."
        { QStringLiteral("1..3"), {} },
        { QStringLiteral("1.2."), {} },
        { QStringLiteral("1.+-2"), {} },
        { QStringLiteral("1.2 3"), {} },
        { QStringLiteral("1.x"), {} },
        { QStringLiteral("2147483648.0"), {} },
        { QStringLiteral("99999999999999999999.0"), {} },
        { QString::fromUtf8("1.\u0662"), {} }, // an Arabic-Indic digit
    };
    for (const Case& c : cases) {
        // Filled with nines so that a failed parse is seen to reset the result and not just leave
        // it alone.
        VersionNumber version { 9, 9, 9, 9 };
        bool ok = AgentUpdate::TryParse(c.text, version);
        QString name = c.text.value_or(QStringLiteral("<absent>"));
        EXPECT_EQ(ok, c.expected.has_value()) << name.toStdString();
        EXPECT_EQ(version, c.expected.value_or(VersionNumber {})) << name.toStdString();
    }
}

TEST(AgentUpdate, IsNewer)
{
    // Parts compare as numbers, so 10 is above 9, and a part not given ranks below 0: 1.2.0 is
    // newer than 1.2, but not the other way round. An unreadable offer is never newer, whereas any
    // readable offer, even 0.0, beats an unreadable or absent current version.
    struct Case {
        std::optional<QString> offered;
        std::optional<QString> current;
        bool newer;
    } cases[] = {
        { QStringLiteral("1.2.10"), QStringLiteral("1.2.9"), true },
        { QStringLiteral("1.2.9"), QStringLiteral("1.2.10"), false },
        { QStringLiteral("1.2"), QStringLiteral("1.2.0"), false },
        { QStringLiteral("1.2.0"), QStringLiteral("1.2"), true },
        { QStringLiteral("1.2.0.0"), QStringLiteral("1.2.0"), true },
        { QStringLiteral("2.0"), QStringLiteral("1.99.99.99"), true },
        { QStringLiteral("1.2.3"), QStringLiteral("1.2.3"), false },
        { QStringLiteral("1.2.3-rc"), QStringLiteral("1.2.3"), false },
        { QStringLiteral("01.2.3"), QStringLiteral("1.2.3"), false },
        { QStringLiteral("x"), QStringLiteral("1.0"), false },
        { std::nullopt, QStringLiteral("1.0"), false },
        { QStringLiteral("0.0"), QStringLiteral("garbage"), true },
        { QStringLiteral("0.0"), std::nullopt, true },
        { QStringLiteral("x"), QStringLiteral("y"), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgentUpdate::IsNewer(c.offered, c.current), c.newer)
            << c.offered.value_or("<absent>").toStdString() << " over " << c.current.value_or("<absent>").toStdString();
}

TEST(AgentUpdate, IsPlainVersion)
{
    // Exactly three parts of one to nine ASCII digits, with no sign, space or suffix. 1234567890
    // would still fit in 32 bits; it is refused for its ten digits. Leading zeros are allowed.
    struct Case {
        std::optional<QString> text;
        bool plain;
    } cases[] = {
        { QStringLiteral("1.2.3"), true },
        { QStringLiteral("01.02.03"), true },
        { QStringLiteral("123456789.123456789.123456789"), true },
        { std::nullopt, false },
        { QString(), false },
        { QStringLiteral("1..3"), false },
        { QStringLiteral("1.2"), false },
        { QStringLiteral("1.2.3.4"), false },
        { QStringLiteral("1.2.3-beta"), false },
        { QStringLiteral(" 1.2.3"), false },
        { QStringLiteral("+1.2.3"), false },
        { QStringLiteral("1234567890.2.3"), false },
        { QString::fromUtf8("1.2.\u0663"), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgentUpdate::IsPlainVersion(c.text), c.plain) << c.text.value_or("<absent>").toStdString();
}
