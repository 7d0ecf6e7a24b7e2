/*
 * Checks the static country table as a whole, row by row and through Countries::Find, which
 * normalises a code and returns a pointer into that table, or null when nothing matches. Many
 * checks compare addresses, so Find has to return the table's own row and not a copy.
 */
#include "localization/Countries.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Ostrel::Localization;

TEST(Countries, TableHasEveryCodeOnceInAscendingOrder)
{
    const QList<Country>& all = Countries::All();
    // The size is fixed on purpose: adding or removing a country means changing this number too.
    ASSERT_EQ(all.size(), 250);
    const QRegularExpression code(QStringLiteral("^[A-Z]{2}$"));
    // One to four digits, with neither a plus sign nor a leading zero.
    const QRegularExpression calling(QStringLiteral("^[1-9][0-9]{0,3}$"));
    for (qsizetype i = 0; i < all.size(); ++i) {
        const Country& row = all[i];
        SCOPED_TRACE(row.Code.toStdString());
        EXPECT_TRUE(code.match(row.Code).hasMatch());
        EXPECT_TRUE(calling.match(row.CallingCode).hasMatch());
        EXPECT_FALSE(row.English.isEmpty());
        EXPECT_FALSE(row.French.isEmpty());
        EXPECT_FALSE(row.German.isEmpty());
        EXPECT_FALSE(row.Italian.isEmpty());
        if (i > 0) {
            // The strict comparison rules out duplicates as well as wrong order.
            EXPECT_LT(all[i - 1].Code, row.Code);
        }
        EXPECT_EQ(Countries::Find(row.Code), &row);
    }
}

TEST(Countries, KnownRows)
{
    // The samples include accented names, names that differ strongly between languages, and two
    // countries that share calling code 1. Whole rows are compared, so a slip in one column is
    // enough to fail.
    const QList<Country> rows = {
        { "CH", "41", "Switzerland", "Suisse", "Schweiz", "Svizzera" },
        { "DE", "49", "Germany", "Allemagne", "Deutschland", "Germania" },
        { "FR", "33", "France", "France", "Frankreich", "Francia" },
        { "IT", "39", "Italy", "Italie", "Italien", "Italia" },
        { "US", "1", "United States", QString::fromUtf8("États-Unis"), "Vereinigte Staaten", "Stati Uniti" },
        { "AG", "1", "Antigua & Barbuda", "Antigua-et-Barbuda", "Antigua und Barbuda", "Antigua e Barbuda" },
        { "CD", "243", "Congo (DRC)", QString::fromUtf8("Congo (République démocratique du)"), "Kongo-Kinshasa",
          "Congo - Kinshasa" },
        { "HK", "852", "Hong Kong SAR", "R.A.S. chinoise de Hong Kong", "Sonderverwaltungsregion Hongkong",
          "RAS di Hong Kong" },
        { "KR", "82", "Korea", QString::fromUtf8("Corée du Sud"), QString::fromUtf8("Südkorea"), "Corea del Sud" },
        { "XK", "383", "Kosovo", "Kosovo", "Kosovo", "Kosovo" },
    };
    for (const Country& expected : rows) {
        const Country* found = Countries::Find(expected.Code);
        ASSERT_NE(found, nullptr) << expected.Code.toStdString();
        EXPECT_EQ(*found, expected) << expected.Code.toStdString();
    }
}

TEST(Countries, SharedCallingCodes)
{
    // Calling codes are not unique, so they cannot serve as a key to a country. The results are
    // dereferenced unchecked, so each code listed must exist.
    const QList<std::pair<const char*, const char*>> cases = {
        { "CA", "1" }, { "JM", "1" }, { "PR", "1" }, { "GG", "44" }, { "JE", "44" },
        { "IM", "44" }, { "KZ", "7" }, { "RU", "7" },
    };
    for (const auto& [code, calling] : cases)
        EXPECT_EQ(Countries::Find(code)->CallingCode, calling) << code;
}

TEST(Countries, FindTrimsAndIgnoresCase)
{
    // This one row is the reference: every spelling below must lead to the same address.
    const Country* swiss = Countries::Find("CH");
    ASSERT_NE(swiss, nullptr);
    for (const char* code : { "ch", " CH ", "Ch", "\tcH\n" })
        EXPECT_EQ(Countries::Find(code), swiss) << code;
}

TEST(Countries, FindOfUnknownCodes)
{
    // A null string is tried apart from the empty one. Below, "CHE" must not be cut to "CH", and
    // the blank inside "C H" must not be removed, as only outer blanks are trimmed.
    EXPECT_EQ(Countries::Find(QString()), nullptr);
    // "ß" upper-cases to "SS" (South Sudan) under full case mapping.
    for (const QString& code : { QString(""), QString("  "), QString("ZZ"), QString("C"), QString("CHE"),
                                 QString::fromUtf8("ß"), QString("C H") })
        EXPECT_EQ(Countries::Find(code), nullptr) << code.toStdString();
}

TEST(Countries, NameInLanguage)
{
    const Country& swiss = *Countries::Find("CH");
    EXPECT_EQ(swiss.NameIn(AppLanguage::English), "Switzerland");
    EXPECT_EQ(swiss.NameIn(AppLanguage::French), "Suisse");
    EXPECT_EQ(swiss.NameIn(AppLanguage::German), "Schweiz");
    EXPECT_EQ(swiss.NameIn(AppLanguage::Italian), "Svizzera");
}

TEST(Countries, EqualityCoversEveryMember)
{
    const Country base{ "CH", "41", "Switzerland", "Suisse", "Schweiz", "Svizzera" };
    EXPECT_EQ(base, *Countries::Find("CH"));
    // Each round alters a single member of a fresh copy, so a member left out of the comparison is
    // exposed. A member added to Country has to be added to this list by hand.
    for (QString Country::*member : { &Country::Code, &Country::CallingCode, &Country::English, &Country::French,
                                      &Country::German, &Country::Italian }) {
        Country other = base;
        other.*member += "x";
        EXPECT_NE(other, base);
    }
    // Equality is case-sensitive, unlike Find, which takes "ch" for "CH".
    Country lower = base;
    lower.Code = "ch";
    EXPECT_NE(lower, base);
}
