/*
 * Checks that registering the console's text tables makes their entries readable by name, while a
 * name the catalog cannot resolve comes back in square brackets.
 */
#include "App/Ostrel.App/Shell/ConsoleTexts.h"
#include "localization/CurrentLanguage.h"
#include "localization/TextCatalog.h"

#include <gtest/gtest.h>

using namespace Ostrel::Localization;

TEST(ConsoleTexts, RegisterMakesTheConsoleTablesReachableByName)
{
    // The expected texts are English, so the process-wide language is set first.
    CurrentLanguage::Apply(&AppLanguage::English);
    EXPECT_EQ(TextCatalog::Get(QStringLiteral("TeamTexts.NoSuchKeyAnywhere")), "[TeamTexts.NoSuchKeyAnywhere]");
    Ostrel::App::ConsoleTexts::Register();
    EXPECT_EQ(TextCatalog::Get(QStringLiteral("ConnectingTexts.SignOut")), "Sign out");
    EXPECT_EQ(TextCatalog::Get(QStringLiteral("OptionsTexts.UpdatesTitle")), "Updates");
    // Tables of the lower layers keep their own accessors.
    EXPECT_EQ(TextCatalog::Get(QStringLiteral("AuthTexts.ServerUnavailable")), "[AuthTexts.ServerUnavailable]");
}
