/*
 * Tests how a palette reaches QML objects through the variant in force at their place in the tree.
 * A binding on VariantScope.palette resolves to the nearest explicit variant on or above the
 * object, and otherwise to the manager's current one. Switching the theme, moving an item or
 * changing a scope makes such bindings yield new colours, while neighbours of a changed scope are
 * checked to stay as they were. An object that gets its parent late is covered at the end.
 */
#include "App/Ostrel.App/Themes/PaletteQml.h"
#include "App/Ostrel.App/Themes/ThemeManager.h"
#include "App/Ostrel.App/Themes/VariantScope.h"
#include "ThemeTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

// The QML module is linked in as a static plugin; this reference keeps its registration in the
// binary so that the imports in the scenes below can be resolved.
Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)

using namespace Ostrel::App::Themes;
using Ostrel::Client::ThemeBrightness;
using Ostrel::Client::ThemeFamily;
using Testing::Argb;

namespace {

// The two scopes differ in their source: side is bound to the manager's side variant and moves
// with the theme, fixedSignIn names TavrinDark and stays. sideText sits one plain Item deeper,
// which shows that a scope passes through items without one. loose starts outside both and is
// moved later.
const char* const SceneQml = R"(
import QtQuick
import Ostrel.App.Themes
Rectangle {
    width: 300; height: 120
    color: VariantScope.palette.PageBrush
    property color singletonPrimary: Palettes.current.PrimaryBrush
    property string singletonVariant: Palettes.variant
    Rectangle {
        objectName: "side"
        VariantScope.variant: ThemeManager.sideVariant
        width: 100; height: 120
        color: VariantScope.palette.SideBrush
        Item {
            width: 100; height: 40
            Text {
                objectName: "sideText"
                text: "Side"
                color: VariantScope.palette.TextBrush
                font.family: VariantScope.palette.UiFont
            }
        }
    }
    Rectangle {
        objectName: "fixedSignIn"
        VariantScope.variant: AppThemes.TavrinDark
        x: 200; width: 20; height: 20
        color: VariantScope.palette.PageBrush
    }
    Text {
        objectName: "mainText"
        x: 120
        text: "Main"
        color: VariantScope.palette.TextBrush
    }
    Rectangle {
        objectName: "loose"
        x: 120; y: 60; width: 20; height: 20
        color: VariantScope.palette.TextBrush
    }
}
)";

// An unknown name gives the text missing, which fails the comparison readably instead of reading
// through null.
std::string ColorOf(QObject* root, const char* name, const char* property = "color")
{
    auto* object = root->findChild<QObject*>(QString::fromLatin1(name));
    return object ? Argb(object->property(property).value<QColor>()) : "missing";
}

} // namespace

TEST(PaletteQml, ScopedSubTreeResolvesUnderItsVariantAndFollowsSwitches)
{
    ThemeApplication application(nullptr);
    auto& manager = ThemeManager::Current();
    manager.Start(&application, {ThemeFamily::Tavrin, ThemeBrightness::Light});

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(SceneQml, QUrl(QStringLiteral("qrc:/test/Scene.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();

    // TavrinLight page, TavrinDark side panel
    EXPECT_EQ(Argb(root->property("color").value<QColor>()), std::string("#FFFFFFFF"));
    EXPECT_EQ(ColorOf(root.get(), "side"), std::string("#FF060B15"));
    EXPECT_EQ(ColorOf(root.get(), "sideText"), std::string("#FFE7ECF4"));
    EXPECT_EQ(ColorOf(root.get(), "mainText"), std::string("#FF0B1220"));
    EXPECT_EQ(Argb(root->property("singletonPrimary").value<QColor>()), std::string("#FF0066FF"));
    EXPECT_EQ(root->findChild<QObject*>("sideText")->property("font").value<QFont>().family(), QStringLiteral("Inter"));

    // This is TavrinDark's PageBrush; TavrinLight's TextBrush, seen in mainText, has the same
    // colour value.
    EXPECT_EQ(ColorOf(root.get(), "fixedSignIn"), std::string("#FF0B1220"));

    // Classic dark: the side follows its own variant, everything restyles at once
    manager.Change({ThemeFamily::Classic, ThemeBrightness::Dark});
    EXPECT_EQ(Argb(root->property("color").value<QColor>()), std::string("#FF202020"));
    EXPECT_EQ(ColorOf(root.get(), "side"), std::string("#FF202020"));
    EXPECT_EQ(ColorOf(root.get(), "sideText"), std::string("#FFF2F2F2"));
    EXPECT_EQ(ColorOf(root.get(), "mainText"), std::string("#FFF2F2F2"));
    EXPECT_EQ(root->property("singletonVariant").toString(), QStringLiteral("ClassicDark"));
    // This scope is fixed by name, so the theme switch leaves it alone.
    EXPECT_EQ(ColorOf(root.get(), "fixedSignIn"), std::string("#FF0B1220"));

    // back to light Tavrin: the side is dark again, and an item moved into it follows
    manager.Change({ThemeFamily::Tavrin, ThemeBrightness::Light});
    EXPECT_EQ(ColorOf(root.get(), "loose"), std::string("#FF0B1220"));
    auto* loose = root->findChild<QQuickItem*>(QStringLiteral("loose"));
    // Only the visual parent changes here, not the QObject parent, so the scope has to be found
    // along the visual tree.
    loose->setParentItem(root->findChild<QQuickItem*>(QStringLiteral("side")));
    EXPECT_EQ(ColorOf(root.get(), "loose"), std::string("#FFE7ECF4"));
    EXPECT_EQ(VariantScope::InForce(loose), QStringLiteral("TavrinDark"));
    // an explicit scope of its own wins over the enclosing one
    auto* scope = qobject_cast<VariantScope*>(qmlAttachedPropertiesObject<VariantScope>(loose, true));
    // The variant can be given as a name or, as below, as an enum value; either way the colour is
    // checked without processing events.
    scope->setVariant(QStringLiteral("ContrastLight"));
    EXPECT_EQ(ColorOf(root.get(), "loose"), std::string("#FF000000"));
    scope->setVariant(static_cast<int>(AppThemesQml::WorkshopDark));
    EXPECT_EQ(ColorOf(root.get(), "loose"), std::string("#FFECE6DA"));
    // sideText still follows the side scope: a setting on loose does not reach the rest of the
    // panel.
    EXPECT_EQ(ColorOf(root.get(), "sideText"), std::string("#FFE7ECF4"));
}

// An Instantiator parents what it makes only once it is built: a menu made
// that way inside a scope takes the scope's palette all the same.
TEST(PaletteQml, AnObjectParentedOnceBuiltTakesTheVariantOfItsPlace)
{
    Testing::KitScene scene;
    std::unique_ptr<QObject> root = scene.Create(R"(
import QtQuick
import QtQml.Models
import Ostrel.App.Themes
Item {
    Item {
        VariantScope.variant: AppThemes.TavrinDark
        Instantiator {
            objectName: "made"
            model: 0
            delegate: QtObject { property color text: VariantScope.palette.TextBrush }
        }
    }
}
)", QStringLiteral("Made.qml"));
    ASSERT_TRUE(root) << scene.error;
    // made once the scene stands and nothing else is on its way, as a model set from C++
    QCoreApplication::processEvents();
    QObject* instantiator = root->findChild<QObject*>(QStringLiteral("made"));
    // Going from 0 to 1 makes the single delegate now, after the scene is complete; the object
    // property then gives the one at index 0.
    instantiator->setProperty("model", 1);
    auto* made = qvariant_cast<QObject*>(instantiator->property("object"));
    ASSERT_TRUE(made);
    // Pending events run before the checks, since the object is built first and parented
    // afterwards, and its variant depends on that parent.
    QCoreApplication::processEvents();
    EXPECT_EQ(VariantScope::InForce(made), QStringLiteral("TavrinDark"));
    EXPECT_EQ(Argb(made->property("text").value<QColor>()), std::string("#FFE7ECF4"));
}
