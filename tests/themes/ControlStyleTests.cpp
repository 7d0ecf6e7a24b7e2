/*
 * Loads small QML scenes with real themes and reads back the colours, fonts, geometry and style
 * values their controls end up with. A scene goes through an engine and a component into a root
 * object, which is hung in a shown window where pointer, focus or rendering matters. Colours are
 * compared as ARGB strings, shared value maps by their address. The theme manager comes from
 * ThemeManager::Current(), so the tests that switch it put light Tavrin back at the end. An engine
 * has to outlive the objects made from it, which fixes the order of declarations and teardown.
 */
#include "App/Ostrel.App/Themes/LineIcon.h"
#include "App/Ostrel.App/Themes/StyleResolver.h"
#include "App/Ostrel.App/Themes/Styled.h"
#include "App/Ostrel.App/Themes/ThemeManager.h"
#include "ThemeTestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstddef>
#include <new>

using namespace Ostrel::App::Themes;
using Ostrel::Client::ThemeBrightness;
using Ostrel::Client::ThemeFamily;
using Testing::Argb;
using Testing::StyleOf;

namespace {

// The side Rectangle sets a variant of its own, while the tile and the caps text lie outside it
// and follow the main one. The first button carries nav and selected, the second only nav, so the
// selected and the plain rules can be compared side by side.
const char* const PanelQml = R"(
import QtQuick
import Ostrel.App.Themes
Item {
    width: 300; height: 200
    Rectangle {
        objectName: "side"
        VariantScope.variant: ThemeManager.sideVariant
        width: 200; height: 200
        color: VariantScope.palette.SideBrush
        Button {
            objectName: "nav"
            x: 10; y: 10; width: 180
            text: "Sessions"
            iconKind: "ecran"
            classes: ["nav", "selected"]
        }
        Button {
            objectName: "other"
            x: 10; y: 60; width: 180
            text: "Devices"
            classes: ["nav"]
        }
    }
    Border {
        objectName: "tile"
        x: 220; y: 10
        classes: ["tile"]
        LineIcon { objectName: "tileIcon"; kind: "dossier"; anchors.centerIn: parent }
    }
    TextBlock { objectName: "caps"; x: 220; y: 80; text: "Options"; classes: ["caps"] }
}
)";

std::string ColorOf(QObject* object, const char* property)
{
    return Argb(object->property(property).value<QColor>());
}

std::string Background(QQuickItem* button)
{
    return ColorOf(button->property("background").value<QObject*>(), "color");
}

// Takes window coordinates, so a point inside an item must go through mapToScene first. The event
// carries no buttons and therefore only hovers; sendEvent delivers it synchronously, and
// processEvents lets follow-up events run before the caller reads a property.
void MoveMouse(QQuickWindow& window, QPointF to)
{
    QMouseEvent move(QEvent::MouseMove, to, window.mapToGlobal(to), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &move);
    QCoreApplication::processEvents();
}

} // namespace

// The states are built up in sequence: rest, hover, a theme switch with the pointer over nav, then
// loss of the selected class. Each step starts from what the one before left, so reordering them
// changes the expected colours.
TEST(ControlStyles, NavButtonKeepsSelectedColoursUnderThePointerAndFollowsTheVariant)
{
    ThemeApplication application(nullptr);
    auto& manager = ThemeManager::Current();
    manager.Start(&application, {ThemeFamily::Tavrin, ThemeBrightness::Light});

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(PanelQml, QUrl(QStringLiteral("qrc:/test/Panel.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    QQuickWindow window;
    auto* content = qobject_cast<QQuickItem*>(root.get());
    // A created root has no visual parent; without one it would not be in the window's scene and
    // the mouse moves below would not reach it.
    content->setParentItem(window.contentItem());
    window.resize(300, 200);
    window.show();
    QCoreApplication::processEvents();

    auto* nav = root->findChild<QQuickItem*>(QStringLiteral("nav"));
    auto* other = root->findChild<QQuickItem*>(QStringLiteral("other"));
    ASSERT_TRUE(nav && other);
    // side panel under TavrinDark: selected nav in SideActiveBrush, text SideActiveTextBrush
    EXPECT_EQ(Background(nav), "#FF13203A");
    EXPECT_EQ(ColorOf(nav, "foreground"), "#FFFFFFFF");
    EXPECT_EQ(Background(other), "#00FFFFFF");
    EXPECT_EQ(ColorOf(other, "foreground"), "#FFC3CCDA");

    // under the pointer: the selected one keeps its colours, the other takes the hover fill
    MoveMouse(window, nav->mapToScene(QPointF(20, 10)));
    // nav sits at 10,10, so its inner point 20,10 is 30,20 in the scene; for other, at 10,60, the
    // same point is 30,70.
    EXPECT_TRUE(nav->property("hovered").toBool());
    EXPECT_EQ(Background(nav), "#FF13203A");
    MoveMouse(window, other->mapToScene(QPointF(20, 10)));
    EXPECT_TRUE(other->property("hovered").toBool());
    EXPECT_EQ(Background(other), "#FF0E1628");

    // the icon inside the selected nav button takes SideAccentBrush
    auto* icon = nav->findChild<LineIcon*>();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(Argb(icon->foreground()), "#FF00D6F2");

    // a variant switch restyles at once
    MoveMouse(window, nav->mapToScene(QPointF(20, 10)));
    // The pointer went back over nav first, so the later class change meets a hovered button. No
    // events are processed between this call and the checks, so the restyling has to happen inside
    // Change.
    manager.Change({ThemeFamily::Workshop, ThemeBrightness::Dark});
    EXPECT_EQ(Background(nav), "#FF2E2A24");
    EXPECT_EQ(ColorOf(nav, "foreground"), "#FFFFFFFF");
    EXPECT_EQ(Argb(icon->foreground()), "#FFEE7A3C");

    // classes change at run time
    nav->setProperty("classes", QStringList{QStringLiteral("nav")});
    // The property takes a whole list, so assigning just nav drops selected. Hover, which the
    // selected rule had covered until now, decides the fill.
    EXPECT_EQ(Background(nav), "#FF26231F");  // SideHoverBrush: not selected any more, pointer still over it
    EXPECT_EQ(Argb(icon->foreground()), "#FFDDD5C7");

    // a line icon directly in a tile is drawn in PrimaryBrush; caps text is muted and spaced
    auto* tileIcon = root->findChild<LineIcon*>(QStringLiteral("tileIcon"));
    EXPECT_EQ(Argb(tileIcon->foreground()), "#FFEE7A3C");
    auto* caps = root->findChild<QObject*>(QStringLiteral("caps"));
    EXPECT_EQ(ColorOf(caps, "color"), "#FFA29A8B");
    EXPECT_NEAR(caps->property("font").value<QFont>().letterSpacing(), 0.6, 0.01);
    EXPECT_EQ(caps->property("font").value<QFont>().family(), QStringLiteral("IBM Plex Sans"));  // rule 1 through the window
    manager.Change({ThemeFamily::Tavrin, ThemeBrightness::Light});
}

// The logo is judged by its rendered pixels, not by a property. Window, root and logo are all 446
// by 100, the logo's implicit size, so the artwork is not scaled and fixed pixel coordinates land
// on the same letters.
TEST(ArtImage, LogoFollowsTheBaseOfTheVariantInForce)
{
    ThemeApplication application(nullptr);
    auto& manager = ThemeManager::Current();
    manager.Start(&application, {ThemeFamily::Classic, ThemeBrightness::Light});
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    // Grey 128 behind the logo passes neither the white nor the navy test below, so uncovered
    // background is not counted.
    component.setData(R"(
        import QtQuick
        import Ostrel.App.Themes
        Rectangle {
            width: 446; height: 100; color: "#FF808080"
            ArtImage { objectName: "logo"; art: "TnLogoImage"; anchors.fill: parent }
        })", QUrl(QStringLiteral("qrc:/test/Logo.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* logo = root->findChild<QQuickItem*>(QStringLiteral("logo"));
    EXPECT_EQ(logo->implicitWidth(), 446);
    EXPECT_EQ(logo->implicitHeight(), 100);
    QQuickWindow window;
    qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
    window.resize(446, 100);
    window.show();

    // the lettering of the first word: navy on the light logo, white on the dark one
    const auto wordIsWhite = [&] {
        // grabWindow renders the scene as it stands now. The picture is in device pixels, so the
        // rectangle x 172 to 308, y 16 to 61 matches the layout at a pixel ratio of 1.
        const QImage picture = window.grabWindow();
        int white = 0, navy = 0;
        for (int y = 16; y < 62; ++y) {
            for (int x = 172; x < 309; ++x) {
                const QColor c = picture.pixelColor(x, y);
                white += c.red() > 240 && c.green() > 240 && c.blue() > 240;
                navy += c.red() < 30 && c.green() < 40 && c.blue() < 60;
            }
        }
        // Exactly one of the two colours must appear; finding both, or neither, is reported here
        // even though the comparison is still returned.
        EXPECT_NE(white > 0, navy > 0);
        return white > navy;
    };
    EXPECT_FALSE(wordIsWhite());
    manager.Change({ThemeFamily::Classic, ThemeBrightness::Dark});
    QCoreApplication::processEvents();
    EXPECT_TRUE(wordIsWhite());
    manager.Change({ThemeFamily::Tavrin, ThemeBrightness::Light});
}

namespace {

const char* const StatesQml = R"(
import QtQuick
import QtQuick.Layouts
import Ostrel.App.Themes
Item {
    width: 400; height: 300
    Column {
        Button { objectName: "button"; text: "Connect" }
        Button { objectName: "off"; text: "Later"; enabled: false }
        Button { objectName: "chip"; text: "info"; classes: ["chip"] }
        TextBox { objectName: "box" }
        CheckBox { objectName: "check"; text: "Remember" }
        CheckBox { objectName: "checkOff"; text: "Remember"; enabled: false }
    }
    Border {
        objectName: "section"
        x: 100; y: 100; width: 200
        classes: ["section"]
        ColumnLayout {
            width: parent.width
            Border { objectName: "row"; classes: ["row"]; Layout.fillWidth: true; TextBlock { text: "Row" } }
        }
    }
}
)";

// Looks only at direct QObject children and returns the first match, or null when the item has no
// such handler. The class is matched by the start of its name, since QML can append a suffix to
// the names of types it extends.
QObject* HoverHandlerOf(QObject* item)
{
    for (auto* child : item->children()) {
        if (QByteArray(child->metaObject()->className()).startsWith("QQuickHoverHandler"))
            return child;
    }
    return nullptr;
}

} // namespace

TEST(ControlStyles, ControlsReportFocusAndDisabledAndApplyCursorAndMargin)
{
    Testing::KitScene scene;
    std::unique_ptr<QObject> root = scene.Create(StatesQml, QStringLiteral("States.qml"));
    ASSERT_TRUE(root) << scene.error;
    QQuickWindow window;
    qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
    window.resize(400, 300);
    window.show();
    // Items gain active focus only in a window that has focus itself, so activation is requested
    // and events are processed before the loop.
    window.requestActivate();
    QCoreApplication::processEvents();
    const auto find = [&](const char* name) { return root->findChild<QQuickItem*>(QString::fromLatin1(name)); };

    for (const char* name : {"button", "box", "check"}) {
        auto* control = find(name);
        ASSERT_TRUE(control && StyleOf(control)) << name;
        EXPECT_FALSE(StyleOf(control)->focused()) << name;
        EXPECT_FALSE(StyleOf(control)->disabled()) << name;
        // Only one item in the window has active focus, so each round takes it from the control
        // before; button, the first, is checked for the loss after the loop.
        control->forceActiveFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        EXPECT_TRUE(control->hasActiveFocus()) << name;
        EXPECT_TRUE(StyleOf(control)->focused()) << name;
        EXPECT_TRUE(StyleOf(control)->Element().States & Focused) << name;
    }
    EXPECT_FALSE(StyleOf(find("button"))->focused()) << "focus moved on";
    for (const char* name : {"off", "checkOff"})
        EXPECT_TRUE(StyleOf(find(name))->disabled()) << name;
    find("box")->setEnabled(false);
    EXPECT_TRUE(StyleOf(find("box"))->disabled());

    // a chip shows the hand cursor; other buttons keep the arrow
    auto* chipHover = HoverHandlerOf(find("chip"));
    ASSERT_NE(chipHover, nullptr);
    EXPECT_TRUE(chipHover->property("enabled").toBool());
    EXPECT_EQ(chipHover->property("cursorShape").toInt(), int(Qt::PointingHandCursor));
    // The plain button has a handler too, only switched off, so the check reads enabled instead of
    // expecting null.
    EXPECT_FALSE(HoverHandlerOf(find("button"))->property("enabled").toBool());

    // a row in a section reaches 8 beyond it on both sides (margin -8,0), its text lines up
    auto* row = find("row");
    EXPECT_EQ(row->x(), -8);
    // The section's 200 plus 8 on each side: 200 + 8 + 8 = 216.
    EXPECT_EQ(row->width(), 216);
}

// A list makes its rows before it gives them their place: what a row's
// style is before that must not stick. Places that resolve alike share one
// map of values, and a name that no rule gives there reads as undefined.
TEST(ControlStyles, AnItemMadeBeforeItsPlaceTakesItsStyleThereAndAlikeStylesShareTheirValues)
{
    Testing::KitScene scene;
    std::unique_ptr<QObject> root = scene.Create(R"(
import QtQuick
import Ostrel.App.Themes
Item {
    TextBlock { objectName: "plain"; text: "a" }
    Border { classes: ["row"]; TextBlock { objectName: "inRow"; text: "b" } }
    Rectangle {
        VariantScope.variant: AppThemes.TavrinDark
        Border { objectName: "badge"; classes: ["badge"]; TextBlock { objectName: "declared"; text: "c" } }
    }
}
)", QStringLiteral("Places.qml"));
    ASSERT_TRUE(root) << scene.error;
    const auto find = [&](const char* name) { return root->findChild<QQuickItem*>(QString::fromLatin1(name)); };
    QQuickItem* badge = find("badge");
    QQuickItem* declared = find("declared");
    QQuickItem* plain = find("plain");
    ASSERT_TRUE(badge && declared && plain);
    const QColor badgeText = declared->property("color").value<QColor>();
    // A precondition for what follows: if both places gave the same colour, moving a text into the
    // badge and out again would prove nothing.
    ASSERT_NE(badgeText, plain->property("color").value<QColor>());

    // made as a list makes a row: built, given its parent, then completed
    QQmlComponent row(&scene.engine);
    row.setData(R"(
import QtQuick
import Ostrel.App.Themes
TextBlock { text: "made"; readonly property bool noBackground: styleValues.Background === undefined }
)", QUrl(QStringLiteral("qrc:/test/Row.qml")));
    // beginCreate returns the object before its completion step, which leaves a gap to set the
    // parent. Until then the item has no place in the scene, so a style resolved this early must
    // still be replaceable.
    std::unique_ptr<QObject> made(row.beginCreate(scene.engine.rootContext()));
    ASSERT_TRUE(made) << row.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(made.get());
    item->setParentItem(badge->property("contentItem").value<QQuickItem*>());
    row.completeCreate();
    EXPECT_EQ(Argb(item->property("color").value<QColor>()), Argb(badgeText));
    EXPECT_EQ(item->property("font").value<QFont>().pixelSize(), declared->property("font").value<QFont>().pixelSize());
    EXPECT_TRUE(item->property("noBackground").toBool());
    // Compares addresses, not contents: styles that resolve alike have to return a reference to
    // the very same map, which an equal copy would not satisfy.
    EXPECT_EQ(&StyleOf(item)->Values(), &StyleOf(declared)->Values());

    // and it follows a later move, out of the dark badge
    item->setParentItem(qobject_cast<QQuickItem*>(root.get()));
    EXPECT_EQ(Argb(item->property("color").value<QColor>()), Argb(plain->property("color").value<QColor>()));
    EXPECT_EQ(&StyleOf(item)->Values(), &StyleOf(plain)->Values());

    // a row's text resolves as a text anywhere: another place, the same values
    EXPECT_EQ(&StyleOf(find("inRow"))->Values(), &StyleOf(plain)->Values());
    // For objects strictlyEquals means identity, so the script side shares one object just as the
    // C++ side shares one map.
    EXPECT_TRUE(StyleOf(find("inRow"))->values().strictlyEquals(StyleOf(plain)->values()));
    // one frozen object that names every value, undefined where none is given
    const QJSValue values = StyleOf(plain)->values();
    // Reading a missing property gives undefined too, so hasOwnProperty is what shows that the
    // name is really present.
    for (const QString& name : StyleResolver::Instance().ValueNames())
        EXPECT_TRUE(values.hasOwnProperty(name)) << name.toStdString();
    EXPECT_TRUE(values.property(QStringLiteral("Background")).isUndefined());
    EXPECT_TRUE(scene.engine.evaluate(QStringLiteral("Object.isFrozen")).call({values}).toBool());
}

// Each engine reads objects of its own, which go with it: an engine made
// where a deleted one was gets live ones.
TEST(ControlStyles, StyleValuesAreObjectsOfTheReadingEngineAndGoWithIt)
{
    const char* qml = R"(
import QtQuick
import Ostrel.App.Themes
Item {
    readonly property bool padded: row.styleValues.Padding.left === 24 && row.styleValues.Padding.top === 9
    Border { id: row; objectName: "row"; classes: ["notice"]; TextBlock { objectName: "text"; text: "a" } }
}
)";
    std::string firstColor;
    // every round's engine at the same address
    alignas(Testing::KitScene) std::byte place[sizeof(Testing::KitScene)];
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Placement new builds the scene in the same storage each round, so anything remembered by
        // the address of an old engine would be found again for the new one.
        auto* scene = new (place) Testing::KitScene;
        std::unique_ptr<QObject> root = scene->Create(qml, QStringLiteral("Engines.qml"));
        ASSERT_TRUE(root) << scene->error;
        QQuickItem* text = root->findChild<QQuickItem*>(QStringLiteral("text"));
        QQuickItem* row = root->findChild<QQuickItem*>(QStringLiteral("row"));
        ASSERT_TRUE(text && row);
        const QJSValue values = StyleOf(text)->values();
        EXPECT_TRUE(values.isObject());
        // the object the element's own QML holds is the one its engine was given
        EXPECT_TRUE(text->property("styleValues").value<QJSValue>().strictlyEquals(values));
        EXPECT_TRUE(scene->engine.evaluate(QStringLiteral("Object.isFrozen")).call({values}).toBool());
        EXPECT_EQ(values.property(QStringLiteral("Foreground")).toVariant().value<QColor>(),
            StyleOf(text)->Values().value(QStringLiteral("Foreground")).value<QColor>());
        EXPECT_TRUE(root->property("padded").toBool());
        const std::string color = ColorOf(text, "color");
        if (round == 0)
            firstColor = color;
        EXPECT_EQ(color, firstColor);
        // The objects have to go before their engine. Left to the end of the block, root would be
        // destroyed after the scene.
        root.reset();
        // The scene lives in a local buffer, so its destructor is called by hand and leaves the
        // place ready for the next round.
        scene->~KitScene();
    }
}
