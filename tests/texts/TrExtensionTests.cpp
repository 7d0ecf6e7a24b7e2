/*
 * Creates a small QML item whose texts come from Tr.text and checks them while the language
 * changes. The QML type and the text domains have to be registered before the component is
 * created. The item is never rebuilt, so a changed text proves that the binding itself was
 * evaluated again.
 */
#include "App/Ostrel.App/Texts/TeamTexts.h"
#include "App/Ostrel.App/Texts/TextDomains.h"
#include "localization/AppLanguage.h"
#include "localization/CurrentLanguage.h"
#include "qml/TrExtension.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

using namespace Ostrel::Localization;
using Ostrel::Qml::TrExtension;
using Ostrel::App::Texts::TeamTexts;

TEST(TrExtension, BoundTextFollowsTheLanguage)
{
    // The static initializer registers the type once per process, even if the test is repeated.
    static const bool registered = [] {
        TrExtension::RegisterQmlType();
        return true;
    }();
    (void)registered;
    Ostrel::App::Texts::RegisterDomains();

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Ostrel.Localization
        Text {
            text: Tr.text("TeamTexts.Title")
            property string missing: Tr.text("TeamTexts.NoSuchKey")
        }
    )",
                      QUrl());
    // Declared after the engine, so the item is destroyed before it.
    std::unique_ptr<QObject> item(component.create());
    ASSERT_TRUE(item) << component.errorString().toStdString();

    EXPECT_EQ(item->property("text").toString(), TeamTexts::Title());
    EXPECT_EQ(item->property("text").toString(), "Team");
    // An unknown key comes back in brackets rather than empty.
    EXPECT_EQ(item->property("missing").toString(), "[TeamTexts.NoSuchKey]");

    CurrentLanguage::Apply(&AppLanguage::French);
    EXPECT_EQ(item->property("text").toString(), QString::fromUtf8("Équipe"));
    // Also leaves English set for the tests that follow.
    CurrentLanguage::Apply(&AppLanguage::English);
    EXPECT_EQ(item->property("text").toString(), "Team");
}
