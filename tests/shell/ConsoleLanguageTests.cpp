/*
 * Covers how the console chooses its display language and remembers it in a small file. Start
 * takes the stored choice, or the system's language when there is none, and applies it to the
 * whole process. Adopt takes over an account's language for the next run, and Save writes or
 * removes the choice directly. A second object on the same path plays the part of the next start.
 */
#include "App/Ostrel.App.Core/Shell/ConsoleLanguage.h"
#include "client/ServerHttp.h"
#include "localization/CurrentLanguage.h"
#include "localization/SystemLanguages.h"

#include "client/TraceCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

using namespace Ostrel;
using Ostrel::App::Core::ConsoleLanguage;
using Ostrel::Localization::AppLanguage;

namespace {

// The system speaks German in this program: set before the application
// reads the locale.
const bool g_german = [] {
    // The last argument replaces a value already set, so the result does not depend on the
    // machine's own language.
    setenv("LANGUAGE", "de_DE", 1);
    return true;
}();

class ConsoleLanguageTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Start changes both of these process-wide settings, and they would otherwise carry over
        // into the next test.
        Localization::CurrentLanguage::Apply(&AppLanguage::English);
        Client::ServerHttp::SetDisplayLanguage(QStringLiteral("fr"));
    }
    QString FilePath() const { return dir.filePath(QStringLiteral("Ostrel/language")); }
    // The table below compares this with an empty array where no file is expected, so a missing
    // file has to read as empty.
    QByteArray Stored() const { return OstrelTest::ReadFile(FilePath()); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(ConsoleLanguageTest, FollowsTheSystemThenAdoptsTheAccountLanguageForTheNextStart)
{
    ASSERT_TRUE(g_german);
    // Checks the premise first: the expectations below mean nothing unless the system's preferred
    // tag maps to German.
    ASSERT_EQ(AppLanguage::FromTag(Localization::SystemLanguages::Preferred().value(0)), &AppLanguage::German);

    ConsoleLanguage first(FilePath());
    EXPECT_EQ(&first.Current(), &AppLanguage::English);
    EXPECT_EQ(&first.Start(), &AppLanguage::German);
    EXPECT_EQ(&first.Current(), &AppLanguage::German);
    EXPECT_EQ(&Localization::CurrentLanguage::Current(), &AppLanguage::German);
    EXPECT_EQ(Client::ServerHttp::DisplayLanguage(), "de");

    EXPECT_TRUE(first.Adopt(QStringLiteral("fr")));
    EXPECT_EQ(Stored(), "fr");
    // This run keeps its language.
    EXPECT_EQ(&first.Current(), &AppLanguage::German);

    // The file now holds "fr", which wins over the German system.
    ConsoleLanguage next(FilePath());
    EXPECT_EQ(&next.Start(), &AppLanguage::French);
    EXPECT_EQ(Client::ServerHttp::DisplayLanguage(), "fr");
}

TEST_F(ConsoleLanguageTest, AdoptStoresOnlyAKnownLanguageWhenNoChoiceExists)
{
    struct Case {
        const char* name;
        QByteArray stored; // empty: no file
        std::optional<QString> tag;
        // The result tells whether the language would change, not whether a file was written.
        bool expected;
        QByteArray storedAfter;
    };
    // Two rows traced: with no file, Start picks German, so "de-CH" stores "de" but returns false.
    // With "klingon" stored, Start also falls back to German, so "it" replaces the file and
    // returns true.
    const QList<Case> cases = {
        { "a stored choice wins", "it", QStringLiteral("de"), false, "it" },
        { "not one of the four", "", QStringLiteral("pt"), false, "" },
        { "no tag", "", std::nullopt, false, "" },
        { "the system's own language changes nothing", "", QStringLiteral("de-CH"), false, "de" },
        { "an unreadable choice counts as none", "klingon", QStringLiteral("it"), true, "it" },
    };
    for (const Case& c : cases) {
        // The cases share one path, and a leftover file would count as a stored choice.
        QFile::remove(FilePath());
        if (!c.stored.isEmpty())
            OstrelTest::WriteFile(FilePath(), c.stored);
        ConsoleLanguage language(FilePath());
        Localization::CurrentLanguage::Apply(&AppLanguage::English);
        language.Start();
        EXPECT_EQ(language.Adopt(c.tag), c.expected) << c.name;
        EXPECT_EQ(Stored(), c.storedAfter) << c.name;
    }
}

TEST_F(ConsoleLanguageTest, WillChangeComparesWithTheLanguageInEffect)
{
    ConsoleLanguage language(FilePath());
    language.Start(); // German, from the system
    // Null means following the system, which is already German here. Below, with Italian in
    // effect, the same null is a change.
    EXPECT_FALSE(language.WillChange(nullptr));
    EXPECT_FALSE(language.WillChange(&AppLanguage::German));
    EXPECT_TRUE(language.WillChange(&AppLanguage::French));
    EXPECT_TRUE(language.WillChange(&AppLanguage::English));

    language.Save(&AppLanguage::Italian);
    ConsoleLanguage italian(FilePath());
    italian.Start();
    EXPECT_TRUE(italian.WillChange(nullptr));
    EXPECT_FALSE(italian.WillChange(&AppLanguage::Italian));
}

TEST_F(ConsoleLanguageTest, SaveWritesRemovesAndTracesAFailure)
{
    ConsoleLanguage language(FilePath());
    language.Save(&AppLanguage::German);
    EXPECT_EQ(Stored(), "de");
    language.Save(nullptr);
    EXPECT_FALSE(QFile::exists(FilePath()));

    // A plain file stands where a folder is needed, so the folder cannot be created whatever the
    // user's rights.
    OstrelTest::WriteFile(dir.filePath("blocker"), "a file");
    ConsoleLanguage blocked(dir.filePath("blocker/Ostrel/language"));
    TraceCapture trace;
    EXPECT_NO_THROW(blocked.Save(&AppLanguage::French));
    ASSERT_EQ(trace.Lines().size(), 1);
    EXPECT_TRUE(trace.Lines()[0].startsWith("Langue non enregistrée : ")) << trace.Lines()[0].toStdString();
}

TEST(ConsoleLanguageDefaults, OneInstanceOnTheDefaultFile)
{
    EXPECT_EQ(&ConsoleLanguage::Instance(), &ConsoleLanguage::Instance());
    EXPECT_EQ(ConsoleLanguage::Instance().FilePath(), ConsoleLanguage::DefaultFilePath());
    EXPECT_TRUE(ConsoleLanguage::DefaultFilePath().endsWith("/Ostrel/language"));
    EXPECT_TRUE(ConsoleLanguage::DefaultFilePath().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
}
