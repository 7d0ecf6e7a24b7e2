/*
 * Checks how counts and byte sizes are worded for an applied language and a system formatting
 * culture. Both settings are static state behind CurrentLanguage, so a test sets them through Use
 * before it formats anything. The fixture puts English and en-US back afterwards, so that the next
 * test does not inherit a changed culture.
 */
#include "localization/CurrentLanguage.h"
#include "localization/Plural.h"

#include "common/Errors.h"

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace Ostrel::Localization;

namespace {

class FormattingTest : public ::testing::Test {
protected:
    void Use(const AppLanguage& language, const char* systemCulture)
    {
        CurrentLanguage::SetSystemFormattingCultureForTesting(Culture(systemCulture));
        CurrentLanguage::Apply(&language);
    }
    void TearDown() override { Use(AppLanguage::English, "en-US"); }
};

} // namespace

TEST_F(FormattingTest, PluralRules)
{
    // French takes the singular for -1, 0 and 1 and the plural from 2 and -2 on, while English
    // takes the singular for 1 and -1 but not for 0. The row with 12345 also shows that the number
    // goes in without a grouping separator.
    struct Case {
        const AppLanguage* language;
        qint64 count;
        const char* expected;
    } cases[] = {
        { &AppLanguage::French, -1, "one -1" }, { &AppLanguage::French, 0, "one 0" },
        { &AppLanguage::French, 1, "one 1" },   { &AppLanguage::French, 2, "other 2" },
        { &AppLanguage::French, -2, "other -2" }, { &AppLanguage::English, 1, "one 1" },
        { &AppLanguage::English, -1, "one -1" }, { &AppLanguage::English, 0, "other 0" },
        { &AppLanguage::German, 2, "other 2" },  { &AppLanguage::Italian, 0, "other 0" },
        { &AppLanguage::English, 12345, "other 12345" },
    };
    for (const auto& c : cases) {
        Use(*c.language, "en-US");
        EXPECT_EQ(Plural::Format(c.count, "one {0}", "other {0}"), c.expected)
            << c.language->Code().toStdString() << " " << c.count;
    }
    EXPECT_EQ(Plural::Format(3, "one", "no placeholder"), "no placeholder");
}

TEST_F(FormattingTest, PluralCultureChoosesRuleOnly)
{
    Use(AppLanguage::English, "en-US");
    // The last argument picks the plural rule in place of the applied language: 0 is singular for
    // fr-CH although English is applied.
    EXPECT_EQ(Plural::Format(0, "one {0}", "other {0}", QString("fr-CH")), "one 0");
    EXPECT_EQ(Plural::Format(0, "one {0}", "other {0}", QString("pt-BR")), "other 0");
    try {
        Plural::Format(1, QString(), "x");
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.Parameter(), "one");
    }
    try {
        // Count 1 would pick the first text, yet the null second one is still refused, so both
        // texts are checked whatever the count.
        Plural::Format(1, "x", QString());
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.Parameter(), "other");
    }
}

TEST_F(FormattingTest, FileSizeEnglish)
{
    Use(AppLanguage::English, "en-US");
    // The unit is chosen before rounding: 1048575 is one byte short of a megabyte, so it stays in
    // KB and 1023.999 rounds up to 1024. The last row is 1000 and a third GB, cut to two decimals.
    struct Case {
        qint64 bytes;
        const char* expected;
    } cases[] = {
        { 0, "0 B" }, { 1023, "1023 B" }, { 1024, "1 KB" }, { 1536, "1.5 KB" }, { 1048575, "1024 KB" },
        { 1048576, "1 MB" }, { 1073741824, "1 GB" }, { 1610612736, "1.5 GB" }, { -5, "-5 B" },
        { 1073741824LL * 1000 + 1073741824LL / 3, "1000.33 GB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileSize::Format(c.bytes), c.expected) << c.bytes;
}

TEST_F(FormattingTest, FileSizeFrenchUsesFrenchUnitsAndSeparator)
{
    Use(AppLanguage::French, "fr-FR");
    EXPECT_EQ(FileSize::Format(2048), "2 Ko");
    EXPECT_EQ(FileSize::Format(512), "512 o");
    EXPECT_EQ(FileSize::Format(1536), "1,5 Ko");
    Use(AppLanguage::French, "de-CH");
    // The language French and the region of de-CH combine into fr-CH. The separator is read from
    // that culture, so the test does not depend on which character the locale data holds.
    EXPECT_EQ(FileSize::Format(1536), "1" + Culture("fr-CH").DecimalSeparator() + "5 Ko");
    Use(AppLanguage::English, "de-CH");
    EXPECT_EQ(FileSize::Format(1536), "1.5 KB") << "en-CH";
    Use(AppLanguage::German, "de-DE");
    EXPECT_EQ(FileSize::Format(1536), "1,5 KB");
}
