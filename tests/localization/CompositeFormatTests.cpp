/*
 * Runs tables of format strings through CompositeFormat, which takes texts, and
 * CompositeFormatValues, which takes variants and writes numbers in the current formatting
 * culture. A malformed format or a missing argument gives an empty optional, not an exception.
 */
#include "localization/AppLanguage.h"
#include "localization/CompositeFormat.h"
#include "localization/CurrentLanguage.h"

#include <QVariant>

#include <gtest/gtest.h>

using namespace Ostrel::Localization;

namespace {

class CompositeFormatTest : public ::testing::Test {
protected:
    // The language is shared static state, so it is put back after each test. The system culture
    // goes first so that English is applied on top of it.
    void TearDown() override
    {
        CurrentLanguage::SetSystemFormattingCultureForTesting(Culture("en-US"));
        CurrentLanguage::Apply(&AppLanguage::English);
    }
};

} // namespace

TEST(CompositeFormat, TextArgumentsTakeNoFormat)
{
    struct Case {
        const char* format;
        QStringList args;
        std::optional<QString> expected;
    };
    // In "{{{0}}}" the outer pairs are escaped braces around the argument, hence "{a}". Text
    // arguments refuse a format such as ":0".
    const Case cases[] = {
        { "{0} of {1}", { "a", "b" }, QStringLiteral("a of b") },
        { "{1}{0}{1}", { "a", "b" }, QStringLiteral("bab") },
        { "{{{0}}}", { "a" }, QStringLiteral("{a}") },
        { "{0}", {}, std::nullopt },
        { "{0:0}", { "5" }, std::nullopt },
        { "{0", { "a" }, std::nullopt },
        { "}", { "a" }, std::nullopt },
        { "{-1}", { "a" }, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompositeFormat(QString::fromUtf8(c.format), c.args), c.expected) << c.format;
}

TEST_F(CompositeFormatTest, NumbersUseTheFormattingCulture)
{
    CurrentLanguage::SetSystemFormattingCultureForTesting(Culture("de-CH"));
    CurrentLanguage::Apply(&AppLanguage::French); // formats as fr-CH
    struct Case {
        const char* format;
        QVariantList args;
        std::optional<QString> expected;
    };
    // Halves round away from zero, so 42.5 gives 43 and -2.5 gives -3. A plain "{0}" takes the
    // culture's decimal comma but no digit grouping. Here a text argument ignores ":0".
    const Case cases[] = {
        { "Sending: {0:0}%", { 42.5 }, QStringLiteral("Sending: 43%") },
        { "{0:0}", { -2.5 }, QStringLiteral("-3") },
        { "{0:0}", { 99.49 }, QStringLiteral("99") },
        { "{0:0}", { 7 }, QStringLiteral("7") },
        { "{0}", { 1.5 }, QStringLiteral("1,5") },
        { "{0}", { qint64(1234567) }, QStringLiteral("1234567") },
        { "{0:0} {1:0}", { QStringLiteral("text"), 3.0 }, QStringLiteral("text 3") },
        { "{0:0.00}", { 1.5 }, std::nullopt },
        { "{1:0}", { 1.5 }, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompositeFormatValues(QString::fromUtf8(c.format), c.args), c.expected) << c.format;
}
