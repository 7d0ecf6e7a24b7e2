/*
 * Checks the generated text tables linked into the program: completeness, naming, and the two ways
 * of reading them. A text can be read through its class accessor or through TextCatalog under
 * "Class.Key", and both follow the language last set with CurrentLanguage::Apply. The catalog
 * knows a table only after RegisterDomains, so the tests that use it call that first. Tests that
 * switch the language use the TablesTest fixture, since the language is shared by the whole
 * process.
 */
#include "AllTextTables.h"
#include "App/Ostrel.App/Texts/FilesTexts.h"
#include "App/Ostrel.App/Texts/TeamTexts.h"
#include "App/Ostrel.App/Texts/TextDomains.h"
#include "localization/AppLanguage.h"
#include "localization/CompositeFormat.h"
#include "localization/CurrentLanguage.h"
#include "localization/TextCatalog.h"
#include "localization/Texts/SessionTexts.h"

#include <QRegularExpression>
#include <QSet>
#include <QVariant>

#include <gtest/gtest.h>

using namespace Ostrel::Localization;

namespace {

// The argument placeholders of a template ("{0}", "{1:0}"), braces doubled
// for a literal brace left out.
QSet<QString> Placeholders(const QString& text)
{
    // Doubled braces must go before the search, or the literal "{{0}}" would count as the
    // placeholder "{0}". With them removed it leaves just "0", while "{{{0}}}" still yields "{0}".
    QString plain = text;
    plain.replace(QStringLiteral("{{"), QString()).replace(QStringLiteral("}}"), QString());
    // The format part is captured too, so a translation that turns "{1:0}" into "{1}" counts as
    // different.
    static const QRegularExpression placeholder(QStringLiteral(R"(\{[0-9]+(:[^{}]*)?\})"));
    // A set ignores order and repetition, so a translation may move a placeholder or use it twice.
    QSet<QString> found;
    for (const auto& match : placeholder.globalMatch(plain))
        found.insert(match.captured(0));
    return found;
}

// Puts the language back to English after each test, because the tests here and in other files
// compare English texts without setting the language first.
class TablesTest : public ::testing::Test {
protected:
    void TearDown() override { CurrentLanguage::Apply(&AppLanguage::English); }
};

} // namespace

TEST(TextTables, EveryKeyInEveryLanguageWithTheSamePlaceholders)
{
    const auto tables = AllTextTables();
    ASSERT_FALSE(tables.isEmpty());
    for (const StringTable* table : tables) {
        for (const QString& key : table->Keys()) {
            // Dereferenced without a check: this relies on each key having an English text, which
            // the generator enforces by rejecting a key that lacks one.
            const QString english = *table->GetExact(key, QStringLiteral("en"));
            for (const QString& culture : StringTable::Cultures()) {
                auto text = table->GetExact(key, culture);
                if (!text) {
                    // Records the failure and goes on, so one run lists all the gaps instead of
                    // stopping at the first.
                    ADD_FAILURE() << table->BaseName().toStdString() << "." << key.toStdString() << " lacks "
                                  << culture.toStdString();
                    continue;
                }
                // Trimmed first, so a text made of spaces alone counts as missing.
                EXPECT_FALSE(text->trimmed().isEmpty())
                    << table->BaseName().toStdString() << "." << key.toStdString() << " " << culture.toStdString();
                EXPECT_EQ(Placeholders(*text), Placeholders(english))
                    << table->BaseName().toStdString() << "." << key.toStdString() << " " << culture.toStdString()
                    << ": " << text->toStdString();
            }
        }
    }
}

TEST(TextTables, BaseNamesAreNamespaceAndClass)
{
    QSet<QString> seen;
    for (const StringTable* table : AllTextTables()) {
        EXPECT_TRUE(table->BaseName().startsWith(QStringLiteral("Ostrel.")) && table->BaseName().endsWith(u"Texts"))
            << table->BaseName().toStdString();
        // Two tables with one base name would be indistinguishable by name, so a repeat is a
        // failure.
        EXPECT_FALSE(seen.contains(table->BaseName())) << table->BaseName().toStdString();
        seen.insert(table->BaseName());
    }
    // Compares addresses: repeated calls must return the same table object, not an equal copy.
    EXPECT_EQ(&Ostrel::App::Texts::TeamTexts::ResourceManager(), &Ostrel::App::Texts::TeamTexts::ResourceManager());
    EXPECT_EQ(Ostrel::App::Texts::TeamTexts::ResourceManager().BaseName(), "Ostrel.App.Texts.TeamTexts");
}

TEST_F(TablesTest, AccessorsFollowTheUiLanguage)
{
    using Ostrel::App::Core::Texts::SessionTexts;
    EXPECT_EQ(SessionTexts::UnknownComputer(), "Unknown computer");
    // No table is reloaded here; the accessor has to pick the language at each call.
    CurrentLanguage::Apply(&AppLanguage::French);
    EXPECT_EQ(SessionTexts::UnknownComputer(), "Ordinateur inconnu");
    CurrentLanguage::Apply(&AppLanguage::German);
    EXPECT_EQ(SessionTexts::UnknownComputer(), "Unbekannter Computer");
}

TEST_F(TablesTest, ConsoleTablesAreDomainsUnderTheirClassNames)
{
    using Ostrel::App::Texts::TeamTexts;
    // Several tests call this in one process, so registering again must do no harm.
    Ostrel::App::Texts::RegisterDomains();
    // A language other than English shows that the catalog and the table both follow the current
    // choice.
    CurrentLanguage::Apply(&AppLanguage::Italian);
    for (const QString& key : TeamTexts::ResourceManager().Keys())
        EXPECT_EQ(TextCatalog::Get(QStringLiteral("TeamTexts.") + key), *TeamTexts::ResourceManager().Get(key));
    EXPECT_EQ(TextCatalog::Get(QStringLiteral("TeamTexts.Title")), TeamTexts::Title());
    // The core tables are read through their classes only.
    EXPECT_EQ(TextCatalog::Get(QStringLiteral("SessionTexts.UnknownComputer")), "[SessionTexts.UnknownComputer]");
}

TEST_F(TablesTest, EveryConsoleTableIsADomain)
{
    Ostrel::App::Texts::RegisterDomains();
    const QString prefix = QStringLiteral("Ostrel.App.Texts.");
    QStringList domains;
    for (const StringTable* table : AllTextTables()) {
        if (!table->BaseName().startsWith(prefix))
            continue;
        // What follows the prefix is the domain: "Ostrel.App.Texts.TeamTexts" gives "TeamTexts".
        const QString domain = table->BaseName().mid(prefix.size());
        domains.append(domain);
        for (const QString& key : table->Keys())
            EXPECT_EQ(TextCatalog::Get(domain + u'.' + key), *table->Get(key)) << domain.toStdString();
    }
    // Sorted so that the comparison doesn't depend on the order of AllTextTables; the expected
    // list must therefore stay alphabetical, and a new console table has to be added to it.
    domains.sort();
    EXPECT_EQ(domains,
              QStringList({ "AccountTexts", "AnnotationTexts", "ChatTexts", "ComputerInfoTexts", "ConnectingTexts",
                            "DeviceAccessTexts", "DevicesTexts", "ElevationTexts", "FilesTexts", "LoginTexts",
                            "NetworkTexts", "OptionsTexts", "ResolutionTexts", "ScreenTexts", "SessionsTexts",
                            "ShellTexts", "TeamTexts" }));
}

TEST_F(TablesTest, TransferPercentagesHaveNoDecimals)
{
    using Ostrel::App::Texts::FilesTexts;
    struct Case {
        const AppLanguage* language;
        const char* receiving;
        const char* sending;
    };
    // 42.5 has to become 43, so a half is rounded up rather than to the even 42, and 99.6 becomes
    // 100. The spacing before the colon and the percent sign belongs to each language's template.
    const Case cases[] = {
        { &AppLanguage::English, "Receiving: 43%", "Sending: 100%" },
        { &AppLanguage::French, "Réception : 43 %", "Envoi : 100 %" },
        { &AppLanguage::German, "Empfang: 43 %", "Senden: 100 %" },
        { &AppLanguage::Italian, "Ricezione: 43%", "Invio: 100%" },
    };
    for (const Case& c : cases) {
        // Must come before the templates are read, since Receiving and Sending return the text of
        // the current language.
        CurrentLanguage::Apply(c.language);
        EXPECT_EQ(CompositeFormatValues(FilesTexts::Receiving(), { 42.5 }), QString::fromUtf8(c.receiving));
        EXPECT_EQ(CompositeFormatValues(FilesTexts::Sending(), { 99.6 }), QString::fromUtf8(c.sending));
    }
}
