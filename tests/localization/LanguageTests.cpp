/*
 * Follows a language choice from its tag to its effects: AppLanguage turns tags into one of four
 * static languages and picks a formatting culture, CurrentLanguage applies the choice and
 * announces it, LanguageObservable passes it on to subscribers, and LanguagePreference stores it
 * in a file. Languages are compared by address because each exists once. Tests that change the
 * current language use the LanguageTest fixture, since that state outlives a test.
 */
#include "localization/AppLanguage.h"
#include "localization/CurrentLanguage.h"
#include "localization/LanguageObservable.h"
#include "localization/LanguagePreference.h"
#include "localization/SystemLanguages.h"

#include "common/Errors.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace Ostrel::Localization;

namespace {

// Restores English on an en-US system after each test.
class LanguageTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        CurrentLanguage::SetSystemFormattingCultureForTesting(Culture("en-US"));
        CurrentLanguage::Apply(&AppLanguage::English);
    }
};

} // namespace

TEST(AppLanguage, FourLanguagesInOrder)
{
    ASSERT_EQ(AppLanguage::All().size(), 4);
    EXPECT_EQ(AppLanguage::All()[0], &AppLanguage::English);
    EXPECT_EQ(AppLanguage::All()[3], &AppLanguage::Italian);
    EXPECT_EQ(AppLanguage::French.NativeName(), QString::fromUtf8("Français"));
    EXPECT_EQ(AppLanguage::German.ToString(), "de");
}

TEST(AppLanguage, FromTag)
{
    // Only the leading language part counts, whether it ends at "-", "_" or "@", and case and
    // outer blanks are ignored. "gsw" maps to German. An unsupported or empty leading part, as in
    // "-en", gives null and no default.
    struct Case {
        std::optional<QString> tag;
        const AppLanguage* expected;
    } cases[] = {
        { QString("FR-ch"), &AppLanguage::French },
        { QString("gsw-CH"), &AppLanguage::German },
        { QString("de_DE.UTF-8"), &AppLanguage::German },
        { QString("  it  "), &AppLanguage::Italian },
        { QString("en@euro"), &AppLanguage::English },
        { QString("pt-BR"), nullptr },
        { QString("zh-Hans-CN"), nullptr },
        { QString("-en"), nullptr },
        { QString(""), nullptr },
        { QString("   "), nullptr },
        { std::nullopt, nullptr },
        { QString("C"), nullptr },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppLanguage::FromTag(c.tag), c.expected) << c.tag.value_or("<none>").toStdString();
}

TEST(AppLanguage, Resolve)
{
    // The preference wins if it is supported; otherwise the first supported system tag is taken,
    // so "pt-BR" is skipped in favour of "de-CH". English is the last resort. An empty list is
    // allowed, a null one is not.
    QStringList deEn { "de-CH", "en-US" }, ptDe { "pt-BR", "de-CH" }, pt { "pt-BR" }, none;
    EXPECT_EQ(&AppLanguage::Resolve(QString("it"), &deEn), &AppLanguage::Italian);
    EXPECT_EQ(&AppLanguage::Resolve(std::nullopt, &ptDe), &AppLanguage::German);
    EXPECT_EQ(&AppLanguage::Resolve(QString("xx"), &pt), &AppLanguage::English);
    EXPECT_EQ(&AppLanguage::Resolve(QString("fr-CH"), &none), &AppLanguage::French);
    // A plain EXPECT_THROW could not check which parameter the error names. FAIL is reached only
    // if nothing was thrown.
    try {
        AppLanguage::Resolve(std::nullopt, nullptr);
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.Parameter(), "systemTags");
    }
}

TEST(AppLanguage, FormatCulture)
{
    // The system culture is kept when it has the same language and a region. A bare "fr", another
    // language or an empty name falls back to the Swiss culture of the chosen language, such as
    // "fr-CH".
    struct Case {
        const char* system;
        const AppLanguage* language;
        const char* expected;
    } cases[] = {
        { "fr-FR", &AppLanguage::French, "fr-FR" },
        { "en-US", &AppLanguage::French, "fr-CH" },
        { "fr", &AppLanguage::French, "fr-CH" },
        { "gsw-CH", &AppLanguage::German, "gsw-CH" },
        { "", &AppLanguage::Italian, "it-CH" },
    };
    for (const auto& c : cases) {
        Culture system(c.system);
        EXPECT_EQ(c.language->FormatCulture(&system).Name(), c.expected) << c.system;
    }
    EXPECT_THROW(AppLanguage::English.FormatCulture(nullptr), ArgumentError);
    EXPECT_EQ(Culture("en-CH").DecimalSeparator(), ".");
    EXPECT_EQ(Culture("fr-FR").DecimalSeparator(), ",");
}

TEST_F(LanguageTest, ApplySetsCulturesAndRaisesChangedOnce)
{
    CurrentLanguage::SetSystemFormattingCultureForTesting(Culture("de-CH"));
    int changes = 0;
    auto connection = QObject::connect(&CurrentLanguage::Instance(), &CurrentLanguage::Changed, [&] { ++changes; });
    CurrentLanguage::Apply(&AppLanguage::French);
    // The lambda holds a reference to the local counter, and TearDown applies a language again, so
    // the connection must be cut before the test returns.
    QObject::disconnect(connection);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(&CurrentLanguage::Current(), &AppLanguage::French);
    // The interface culture is the bare language, while the formatting culture below carries a
    // region.
    EXPECT_EQ(CurrentLanguage::UiCulture().Name(), "fr");
    EXPECT_EQ(CurrentLanguage::FormattingCulture().Name(), "fr-CH");
    EXPECT_THROW(CurrentLanguage::Apply(nullptr), ArgumentError);
}

TEST_F(LanguageTest, ApplyPreferenceWinsOverSystem)
{
    EXPECT_EQ(&CurrentLanguage::ApplyPreference(QString("it")), &AppLanguage::Italian);
    EXPECT_EQ(&CurrentLanguage::Current(), &AppLanguage::Italian);
    EXPECT_FALSE(SystemLanguages::Preferred().isEmpty());
}

TEST_F(LanguageTest, ObservableFollowsLanguageUntilDisposed)
{
    LanguageObservable<QString> observable([] { return CurrentLanguage::Current().Code(); });
    QStringList seen;
    auto subscription = observable.Subscribe([&](const QString& code) { seen.append(code); });
    // Subscribing delivers the current value at once. That it is "en" rests on the state the other
    // tests restore.
    EXPECT_EQ(seen, QStringList { "en" });
    CurrentLanguage::Apply(&AppLanguage::German);
    EXPECT_EQ(seen, (QStringList { "en", "de" }));
    subscription->Dispose();
    // Disposing twice must do no harm, and the list stays at two entries after the next change.
    subscription->Dispose();
    CurrentLanguage::Apply(&AppLanguage::French);
    EXPECT_EQ(seen.size(), 2);
    // An empty callback is refused when subscribing, not at the next language change.
    EXPECT_THROW(observable.Subscribe({}), ArgumentError);
}

TEST(LanguagePreference, ReadAndWrite)
{
    QTemporaryDir dir;
    // The "nested" folder does not exist yet, so Write has to create it. Reading before that gives
    // no value and no error.
    QString path = dir.filePath("nested/language");
    EXPECT_FALSE(LanguagePreference::Read(path));
    LanguagePreference::Write(path, &AppLanguage::French);
    EXPECT_EQ(OstrelTest::ReadFile(path), QByteArray("fr"));
    EXPECT_EQ(LanguagePreference::Read(path), QString("fr"));
    // Writing null means no preference, which removes the file instead of leaving an empty one.
    LanguagePreference::Write(path, nullptr);
    EXPECT_FALSE(QFile::exists(path));
    LanguagePreference::Write(path, nullptr); // no file: nothing happens

    // Content is trimmed and lower-cased, and must name a supported language. Trailing blanks do
    // not matter even at 102 bytes, but a code behind 70 blanks is not found, so it has to stand
    // near the start.
    struct Case {
        QByteArray content;
        std::optional<QString> expected;
    } cases[] = {
        { "FR", QString("fr") },
        { "fr" + QByteArray(100, ' '), QString("fr") },
        { QByteArray(70, ' ') + "fr", std::nullopt },
        { "", std::nullopt },
        { "xx", std::nullopt },
    };
    for (const auto& c : cases) {
        OstrelTest::WriteFile(path, c.content);
        EXPECT_EQ(LanguagePreference::Read(path), c.expected) << c.content.toStdString();
    }
    // An empty path is a caller's error and throws, unlike a path with no file behind it.
    EXPECT_THROW(LanguagePreference::Read(""), ArgumentError);
}
