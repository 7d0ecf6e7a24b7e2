/*
 * Checks how a text is found and filled in: a StringTable maps a key to its English, French,
 * German and Italian forms, and TextCatalog searches registered tables in the language set by
 * CurrentLanguage. The small tables below are registered once and then read through Get, Observe
 * and Render, while the StringTable test asks its table directly. Registered tables and the
 * current language are shared by the whole process, so the fixture puts English back after each
 * test. The last test goes through ReceivedTexts, which renders codes that come with a ready-made
 * text.
 */
#include "localization/AppLanguage.h"
#include "localization/CurrentLanguage.h"
#include "localization/ReceivedTexts.h"
#include "localization/StringTable.h"
#include "localization/TextCatalog.h"

#include "common/Errors.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Ostrel;
using namespace Ostrel::Localization;
using Ostrel::Contracts::Texts::CodedText;

namespace {

// The columns are English, French, German and Italian. Name has no French text, to exercise the
// fall back to English, and Email.Work has a full stop inside its key. Keys() is expected to give
// this same order.
const StringTable::Entry AccountEntries[] = {
    { u"Email", { u"Email address", u"Adresse e-mail", u"E-Mail-Adresse", u"Indirizzo e-mail" } },
    { u"Name", { u"Name", nullptr, u"Name", u"Nome" } },
    { u"Email.Work", { u"Work email", u"E-mail pro", u"Geschäftliche E-Mail", u"E-mail di lavoro" } },
};

// Shares the key Email with the table above but not its text, so a lookup shows which of the two
// is registered.
const StringTable::Entry OtherEntries[] = {
    { u"Email", { u"Other", u"Autre", u"Andere", u"Altro" } },
};

// test_shared is also in the second table, to show which one wins. test_braces mixes doubled,
// literal braces with placeholders, and test_broken has a placeholder that is never closed.
const StringTable::Entry FirstCodes[] = {
    { u"test_shared", { u"first {0}", u"premier {0}", u"erster {0}", u"primo {0}" } },
    { u"test_braces", { u"{{{0}}} of {1}", u"{{{0}}} sur {1}", u"{{{0}}} von {1}", u"{{{0}}} di {1}" } },
    { u"test_broken", { u"broken {0", u"cassé {0", u"kaputt {0", u"rotto {0" } },
    { u"", { u"empty code", u"code vide", u"leerer Code", u"codice vuoto" } },
};

// test_second_only is missing from the first table, so finding it proves that the search goes on
// to later tables.
const StringTable::Entry SecondCodes[] = {
    { u"test_shared", { u"second {0}", u"second {0}", u"zweiter {0}", u"secondo {0}" } },
    { u"test_second_only", { u"only here", u"seulement ici", u"nur hier", u"solo qui" } },
};

// Built on first use and kept until the process ends, which matters because the catalog is given
// its address.
const StringTable& Account()
{
    static const StringTable table(QStringLiteral("Tests.AccountTexts"), AccountEntries, std::size(AccountEntries));
    return table;
}

const StringTable& Other()
{
    static const StringTable table(QStringLiteral("Tests.OtherTexts"), OtherEntries, std::size(OtherEntries));
    return table;
}

// The catalog keeps what is registered for the life of the process: register
// the test tables once, under names no real table uses.
void RegisterTestTables()
{
    // The initialiser of a static local runs once, however many tests call this from SetUp. The
    // order of the two RegisterCodes calls matters: the first table must win for test_shared.
    static const bool done = [] {
        static const StringTable first(QStringLiteral("Tests.FirstCodes"), FirstCodes, std::size(FirstCodes));
        static const StringTable second(QStringLiteral("Tests.SecondCodes"), SecondCodes, std::size(SecondCodes));
        TextCatalog::Register(QStringLiteral("AccountTexts"), &Account());
        TextCatalog::RegisterCodes(&first);
        TextCatalog::RegisterCodes(&second);
        return true;
    }();
    (void)done;
}

class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterTestTables(); }
    // Tests expect to start in English, and this runs even when an assertion failed halfway
    // through a test.
    void TearDown() override { CurrentLanguage::Apply(&AppLanguage::English); }
};

// Turns the expected ArgumentError into the name of the argument it blames, so a check fits on one
// line. If nothing is thrown, the returned marker matches no parameter name and the check fails
// readably. Other exceptions pass through and fail the test.
template <typename F>
QString ErrorParameter(F&& action)
{
    try {
        action();
    } catch (const ArgumentError& e) {
        return e.Parameter();
    }
    return QStringLiteral("(no error)");
}

} // namespace

TEST(StringTable, LooksUpTheCultureThenItsLanguageThenEnglish)
{
    struct Case {
        const char* key;
        const char* culture;
        std::optional<QString> expected;
    };
    // For fr-CH the lookup tries fr-CH, then fr, then English: Email stops at the French text,
    // while Name finds no French and ends at English. pt-BR has no column at all and gets English
    // too. Keys are case-sensitive, and an unknown key gives no value instead of English.
    const Case cases[] = {
        { "Email", "fr", QString::fromUtf8("Adresse e-mail") },
        { "Email", "fr-CH", QString::fromUtf8("Adresse e-mail") },
        { "Email", "de-AT", QString::fromUtf8("E-Mail-Adresse") },
        { "Email", "en", QString::fromUtf8("Email address") },
        { "Email", "pt-BR", QString::fromUtf8("Email address") },
        { "Email", "", QString::fromUtf8("Email address") },
        { "Name", "fr", QString::fromUtf8("Name") },
        { "Name", "fr-CH", QString::fromUtf8("Name") },
        { "email", "en", std::nullopt },
        { "Nowhere", "fr", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Account().Get(QString::fromUtf8(c.key), QString::fromUtf8(c.culture)), c.expected)
            << c.key << " " << c.culture;
    // GetExact does not fall back, so the gap in the French column becomes visible.
    EXPECT_EQ(Account().GetExact(QStringLiteral("Name"), QStringLiteral("fr")), std::nullopt);
    EXPECT_EQ(Account().Keys(), QStringList({ "Email", "Name", "Email.Work" }));
}

TEST_F(CatalogTest, GetFindsTheDomainTextInTheUiLanguage)
{
    EXPECT_EQ(TextCatalog::Get(QStringLiteral("AccountTexts.Email")), "Email address");
    // Only the first full stop separates domain and key.
    EXPECT_EQ(TextCatalog::Get(QStringLiteral("AccountTexts.Email.Work")), "Work email");
    CurrentLanguage::Apply(&AppLanguage::German);
    EXPECT_EQ(TextCatalog::Get(QStringLiteral("AccountTexts.Email")), "E-Mail-Adresse");
    // French has no text for Name, so the catalog passes on the table's English one and does not
    // treat the key as unresolved.
    CurrentLanguage::Apply(&AppLanguage::French);
    EXPECT_EQ(TextCatalog::Get(QStringLiteral("AccountTexts.Name")), "Name");
}

TEST_F(CatalogTest, GetShowsAnUnresolvedKeyInBrackets)
{
    // Covers a name without a full stop, an empty domain or key, an unknown domain, wrong case in
    // either part, and a key that only begins like a known one: AccountTexts.Name.Work looks for
    // Name.Work and does not settle for Name.
    const char* keys[] = { "AccountTexts", ".Email", "AccountTexts.", "Nowhere.Email", "accounttexts.Email",
                           "AccountTexts.email", "AccountTexts.Name.Work" };
    for (const char* key : keys) {
        const QString qualified = QString::fromUtf8(key);
        EXPECT_EQ(TextCatalog::Get(qualified), u'[' + qualified + u']') << key;
    }
}

TEST_F(CatalogTest, RegisterReplacesADomainAndChecksItsArguments)
{
    // Uses a domain of its own, because the replacement stays registered and would otherwise
    // change what the other tests read from AccountTexts.
    TextCatalog::Register(QStringLiteral("ReplacedTexts"), &Account());
    TextCatalog::Register(QStringLiteral("ReplacedTexts"), &Other());
    EXPECT_EQ(TextCatalog::Get(QStringLiteral("ReplacedTexts.Email")), "Other");

    EXPECT_EQ(ErrorParameter([] { TextCatalog::Register(QString(), &Other()); }), "domain");
    EXPECT_EQ(ErrorParameter([] { TextCatalog::Register(QStringLiteral(""), &Other()); }), "domain");
    EXPECT_EQ(ErrorParameter([] { TextCatalog::Register(QStringLiteral("X"), nullptr); }), "resources");
    EXPECT_EQ(ErrorParameter([] { TextCatalog::RegisterCodes(nullptr); }), "resources");
    EXPECT_EQ(ErrorParameter([] { TextCatalog::Get(QString()); }), "qualifiedKey");
    EXPECT_EQ(ErrorParameter([] { TextCatalog::Observe(QStringLiteral("")); }), "qualifiedKey");
    EXPECT_EQ(ErrorParameter([] { TextCatalog::Render(QStringLiteral("x"), QString(), std::nullopt); }), "fallback");
}

TEST_F(CatalogTest, ObserveGivesTheTextAgainAfterEachLanguageChange)
{
    // Subscribing delivers the current English text at once, and the change to Italian adds the
    // second. German is applied after Dispose, so it must not appear in the list.
    QStringList seen;
    auto subscription = TextCatalog::Observe(QStringLiteral("AccountTexts.Email")).Subscribe([&](const QString& text) {
        seen.append(text);
    });
    CurrentLanguage::Apply(&AppLanguage::Italian);
    subscription->Dispose();
    CurrentLanguage::Apply(&AppLanguage::German);
    EXPECT_EQ(seen, QStringList({ "Email address", "Indirizzo e-mail" }));
}

TEST_F(CatalogTest, RenderFormatsTheFirstTableTemplateElseGivesTheFallback)
{
    struct Case {
        const char* code;
        std::optional<QStringList> args;
        const char* expected;
    };
    // Surplus arguments are ignored, but a missing one gives the whole fallback, so a raw {0} is
    // never shown. A template without placeholders needs no arguments. In test_braces, {{ becomes
    // {, {0} becomes 3 and }} becomes }, which gives {3} of 4. Codes are case-sensitive, like
    // keys.
    const Case cases[] = {
        { "test_shared", QStringList { "Anna" }, "first Anna" },
        { "test_shared", QStringList { "Anna", "surplus" }, "first Anna" },
        { "test_shared", std::nullopt, "fallback" },
        { "test_shared", QStringList {}, "fallback" },
        { "test_braces", QStringList { "3", "4" }, "{3} of 4" },
        { "test_second_only", std::nullopt, "only here" },
        { "test_broken", QStringList { "x" }, "fallback" },
        { "test_unknown", QStringList { "x" }, "fallback" },
        { "", std::nullopt, "fallback" },
        { "Test_shared", QStringList { "x" }, "fallback" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextCatalog::Render(QString::fromUtf8(c.code), QStringLiteral("fallback"), c.args), c.expected)
            << c.code;
    EXPECT_EQ(TextCatalog::Render(QString(), QStringLiteral("fallback"), std::nullopt), "fallback");

    // The language is read at each call, so the same code now takes its template from the Italian
    // column.
    CurrentLanguage::Apply(&AppLanguage::Italian);
    EXPECT_EQ(TextCatalog::Render(QStringLiteral("test_shared"), QStringLiteral("fallback"), QStringList { "Anna" }),
              "primo Anna");
}

TEST_F(CatalogTest, ReceivedTextsRenderTheServerCodes)
{
    // The code is known and its argument is there, so the text is built in the current language
    // and the French one sent along is dropped.
    EXPECT_EQ(ReceivedTexts::Render(CodedText(QStringLiteral("end_taken_over"), QStringLiteral("Repris par Marc"),
                                              QStringList { "Marc" })),
              "Taken over by Marc");
    // Without the argument the template cannot be filled, so the text that was sent is shown as it
    // is. The unknown code below ends the same way.
    EXPECT_EQ(ReceivedTexts::Render(CodedText(QStringLiteral("end_taken_over"), QStringLiteral("Repris par Marc"))),
              "Repris par Marc");
    EXPECT_EQ(ReceivedTexts::Render(CodedText(QStringLiteral("no_such_code"), QStringLiteral("Tel quel"),
                                              QStringList { "x" })),
              "Tel quel");
    CurrentLanguage::Apply(&AppLanguage::German);
    EXPECT_EQ(ReceivedTexts::Render(CodedText(QStringLiteral("end_taken_over"), QStringLiteral("Repris par Marc"),
                                              QStringList { "Marc" })),
              QString::fromUtf8("Übernommen von Marc"));
}
