/*
 * Drives the themed QML controls with synthetic input and checks what they then show: properties,
 * geometry, colours and, for avatars, rows and borders, pixels grabbed from the window. A test
 * hands its QML text to Scene, which builds it in a window with the theme manager started, asserts
 * Ready(), and then looks items up by objectName. Events are processed between an action and its
 * check wherever bindings, layout or painting may settle later. The theme manager is shared by the
 * whole process, so Scene puts the light variant back on destruction, and a test may switch to
 * dark without a clean-up of its own.
 */
#include "App/Ostrel.App/Themes/Styled.h"
#include "App/Ostrel.App/Themes/ThemeApplication.h"
#include "App/Ostrel.App/Themes/ThemeManager.h"
#include "FakeCommand.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdlib>
#include <memory>
#include <string>

// The kit's QML module is a plugin linked statically into this binary. The reference made here
// keeps the linker from dropping it and registers it, without which the import of
// Ostrel.App.Themes in the scenes would not resolve.
Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)

using namespace Ostrel::App::Themes;
using Ostrel::Client::ThemeBrightness;
using Ostrel::Client::ThemeFamily;

namespace {

// Gives a colour as text so that a failed comparison prints something readable, and so that alpha
// is compared too.
std::string Argb(const QColor& color)
{
    // rgba() packs the colour as AARRGGBB, and the width of 8 with '0' as the fill keeps leading
    // zeros when alpha is low. Opaque red 0, green 102, blue 255 becomes "#FF0066FF". Expected
    // literals must be upper case to match.
    return QStringLiteral("#%1").arg(color.rgba(), 8, 16, QLatin1Char('0')).toUpper().toStdString();
}

// One QML scene in a shown offscreen window, under the Tavrin light variant.
class Scene {
public:
    // Builds the scene in an order that matters: context properties, theme manager, import path
    // and warning handler all stand before the component is created, since its bindings are first
    // evaluated then. If the QML does not build, the constructor returns early with no root and
    // the window is not shown; Ready() then tells the test to stop.
    explicit Scene(const char* qml, QSize size = {480, 360}, const QVariantMap& context = {})
    {
        // The map's keys become plain names in the QML, such as `retry`. They have to be set
        // before creation, or a binding that uses one would first read an undefined name and warn.
        for (auto it = context.begin(); it != context.end(); ++it)
            m_engine.rootContext()->setContextProperty(it.key(), it.value());
        // The manager outlives the scene while m_application belongs to it, so it is started anew
        // for each scene, with this scene's application and a known variant.
        m_manager.Start(&m_application, {ThemeFamily::Tavrin, ThemeBrightness::Light});
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        // A binding that fails at run time does not make create() fail; the engine merely emits
        // this signal. The messages are gathered so that a test can ask for none with Warnings().
        // Connecting before the component exists catches those raised while the scene is being
        // built.
        QObject::connect(&m_engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& warnings) {
            for (const QQmlError& warning : warnings)
                m_warnings.append(warning.toString());
        });
        QQmlComponent component(&m_engine);
        component.setData(QByteArray("import QtQuick\nimport Ostrel.App.Themes\n") + qml,
                          QUrl(QStringLiteral("qrc:/test/Scene.qml")));
        // The cast gives null both when creation fails and when the root is not an Item, so a
        // scene cannot have a bare object or a popup as its root; the menu test wraps its menu in
        // an Item for this.
        m_root.reset(qobject_cast<QQuickItem*>(component.create()));
        // Read after create(), so that it covers errors of creation as well as those of parsing.
        m_error = component.errorString().toStdString();
        if (!m_root)
            return;
        // This sets the visual parent alone. The QObject parent stays unset, so m_root remains the
        // owner and no second object deletes the item.
        m_root->setParentItem(m_window.contentItem());
        m_window.resize(size);
        m_window.show();
        // An item gets active focus only in a window that has the focus itself. Activation is
        // asked for here and the events are processed below, so that Focus() and Key() work as
        // soon as the constructor returns.
        m_window.requestActivate();
        QCoreApplication::processEvents();
    }
    // The items go first, so none of them is left to restyle when the variant changes on the next
    // line. The variant is put back because the manager is shared: a test that ended in dark would
    // otherwise leave it dark after its scene.
    ~Scene()
    {
        m_root.reset();
        m_manager.Change({ThemeFamily::Tavrin, ThemeBrightness::Light});
    }

    // Has to be asserted before Item() is called, which reads the root without checking it.
    // Error() then holds the reason when it is false.
    bool Ready() const { return m_root != nullptr; }
    const std::string& Error() const { return m_error; }
    // What the engine warned of since the scene was made (binding loops, bad reads).
    std::string Warnings() const { return m_warnings.join(QLatin1Char('\n')).toStdString(); }
    QQuickWindow& Window() { return m_window; }
    ThemeManager& Manager() { return m_manager; }

    // Finds an item by objectName anywhere in the scene and returns the first match, so names
    // should be unique within one. A missing name is recorded as a failure that does not stop the
    // test, and null is still returned.
    QQuickItem* Item(const char* name)
    {
        // findChild() looks at descendants and not at the object it is called on, so the root's
        // own name is compared first. It follows QObject parents, which is why rows made by a view
        // need another way of being found.
        auto* item = m_root->objectName() == QLatin1String(name) ? m_root.get()
                                                                  : m_root->findChild<QQuickItem*>(QLatin1String(name));
        EXPECT_NE(item, nullptr) << name;
        return item;
    }

    // Sends a whole stroke to the window, which passes it to the item with active focus, so
    // Focus() comes first. The release matters as much as the press: a button acts on Space when
    // the key comes up. Space alone carries text, as a real stroke would; the other keys go out as
    // a code without text.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QCoreApplication::sendEvent(&m_window, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QCoreApplication::sendEvent(&m_window, &release);
        QCoreApplication::processEvents();
    }

    // Feeds the text to the focused input one UTF-16 unit at a time. The key code is 0 and the
    // character travels as the event's text, which is what text inputs insert, so handlers that
    // look for a particular key are not set off. Events are processed once, after the last
    // character.
    void Type(const QString& text)
    {
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(&m_window, &press);
        }
        QCoreApplication::processEvents();
    }

    // Clicks the centre of the item through the window, so the window's own hit testing decides
    // who gets it: something lying on top would take the click, and a disabled item is tried as a
    // user would try it. A 24 by 24 item at scene position 10, 10 is clicked at 22, 22. The item's
    // layout has to be settled by then.
    void Click(QQuickItem* item)
    {
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QMouseEvent press(QEvent::MouseButtonPress, at, m_window.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_window, &press);
        // buttons() describes the state after the event, hence the left button in the press and
        // none in the release.
        QMouseEvent release(QEvent::MouseButtonRelease, at, m_window.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_window, &release);
        QCoreApplication::processEvents();
    }

    // The pointer to the window's far corner, over none of the controls.
    void Leave()
    {
        // The last pixel still inside the window: 479, 359 for the default size. A move there ends
        // the hover of whatever the pointer was over before.
        const QPointF at(m_window.width() - 1, m_window.height() - 1);
        QMouseEvent move(QEvent::MouseMove, at, m_window.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_window, &move);
        QCoreApplication::processEvents();
    }

    // The Tab reason makes the focus count as gained from the keyboard, which is what turns on a
    // control's visualFocus. With another reason, such as a mouse click, the same item could have
    // focus without showing it.
    static void Focus(QQuickItem* item)
    {
        item->forceActiveFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    }

private:
    // Members are destroyed in the reverse of this order: the root item before its window and
    // engine, and the application, which the manager was given by pointer, last of these. Keep
    // m_root below the window and the engine.
    ThemeApplication m_application{nullptr};
    ThemeManager& m_manager = ThemeManager::Current();
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
    std::string m_error;
    QStringList m_warnings;
};

// Reads a colour property as text. A property that does not exist gives an invalid colour, which
// prints as "#FF000000", so a mistyped name shows up as an unexpected opaque black.
std::string ColorOf(QObject* object, const char* property)
{
    return Argb(object->property(property).value<QColor>());
}

// Reads a property that holds another object, such as a control's indicator or contentItem. It
// gives null when the property is missing or holds no object and, unlike Named(), records no
// failure, so a caller that depends on the result asserts it.
QObject* Part(QObject* control, const char* property)
{
    return control->property(property).value<QObject*>();
}

// Finds a part inside a control by its objectName, at any depth but not the control itself. The
// tests thereby depend on the names given in the kit's own QML. As with Scene::Item(), a miss is
// recorded and null is returned.
QQuickItem* Named(QObject* under, const char* name)
{
    auto* item = under->findChild<QQuickItem*>(QLatin1String(name));
    EXPECT_NE(item, nullptr) << name;
    return item;
}

} // namespace

TEST(KitToggles, SpaceTogglesASwitchAndChecksOneRadioButtonOfItsGroup)
{
    Scene scene(R"(Column {
        Switch { objectName: "switch"; text: "Notifications" }
        RadioButton { objectName: "light"; text: "Light"; checked: true }
        RadioButton { objectName: "dark"; text: "Dark" }
        Switch { objectName: "off"; text: "Disabled"; enabled: false }
    })");
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    auto* toggle = scene.Item("switch");
    Scene::Focus(toggle);
    ASSERT_TRUE(toggle->hasActiveFocus());
    EXPECT_TRUE(toggle->property("visualFocus").toBool());
    scene.Key(Qt::Key_Space);
    EXPECT_TRUE(toggle->property("checked").toBool());
    // The second stroke has to undo the first here, in contrast to the radio buttons below, where
    // repeating it changes nothing.
    scene.Key(Qt::Key_Space);
    EXPECT_FALSE(toggle->property("checked").toBool());

    // radio buttons of one parent exclude each other; Space never unchecks
    auto* light = scene.Item("light");
    auto* dark = scene.Item("dark");
    Scene::Focus(dark);
    scene.Key(Qt::Key_Space);
    EXPECT_TRUE(dark->property("checked").toBool());
    EXPECT_FALSE(light->property("checked").toBool());
    scene.Key(Qt::Key_Space);
    EXPECT_TRUE(dark->property("checked").toBool());

    // a disabled switch takes no focus and ignores a click
    auto* off = scene.Item("off");
    // The click lands on the switch's centre like any other, so what is tried is the control's own
    // refusal rather than a missed target.
    scene.Click(off);
    EXPECT_FALSE(off->property("checked").toBool());
}

TEST(KitSlider, ArrowKeysMoveByTheStepOrAHundredthOfTheRange)
{
    Scene scene(R"(Column {
        width: 300
        Slider { objectName: "stepped"; width: 300; from: 0; to: 100; stepSize: 5; value: 40 }
        Slider { objectName: "free"; width: 300; from: 0; to: 200; value: 100 }
        Slider { objectName: "vertical"; height: 200; orientation: Qt.Vertical; value: 0.5; stepSize: 0.1 }
    })");
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    // The rows depend on their order, as each slider starts from where its previous row left it.
    // "stepped" goes 40, 45, 50, 45 by its step of 5. "free" has no step, so a hundredth of 200
    // moves it by 2: 100, 102, 100, 98, with Down counting as a decrease on a horizontal slider.
    // "vertical" runs from 0 to 1 by default and goes 0.5, 0.6, 0.5.
    const struct {
        const char* name;
        int key;
        double expected;
    } cases[] = {
        {"stepped", Qt::Key_Right, 45}, {"stepped", Qt::Key_Right, 50}, {"stepped", Qt::Key_Left, 45},
        {"free", Qt::Key_Right, 102},   {"free", Qt::Key_Down, 100},    {"free", Qt::Key_Left, 98},
        {"vertical", Qt::Key_Up, 0.6},  {"vertical", Qt::Key_Down, 0.5},
    };
    for (const auto& c : cases) {
        auto* slider = scene.Item(c.name);
        Scene::Focus(slider);
        scene.Key(c.key);
        // Compared with a tolerance because a step of 0.1 has no exact binary form.
        EXPECT_NEAR(slider->property("value").toDouble(), c.expected, 1e-9) << c.name << " key " << c.key;
    }
    // never past the ends
    auto* stepped = scene.Item("stepped");
    Scene::Focus(stepped);
    // The loop above left the slider at 45, eleven steps of 5 from the end, so thirty strokes push
    // well against it. The value then has to be exactly 100, not near it.
    for (int i = 0; i < 30; ++i)
        scene.Key(Qt::Key_Right);
    EXPECT_EQ(stepped->property("value").toDouble(), 100);

    // the handle and the fill follow the value
    auto* handle = Part(stepped, "handle");
    auto* fill = Named(stepped, "SliderFill");
    auto* track = Named(stepped, "SliderTrack");
    // At the top of the range the fill covers the whole track and the handle's right edge touches
    // the inner edge of the right padding. Half a pixel is allowed for rounding.
    EXPECT_NEAR(fill->property("width").toDouble(), track->property("width").toDouble(), 0.5);
    EXPECT_NEAR(handle->property("x").toDouble() + handle->property("width").toDouble(),
                stepped->width() - stepped->property("rightPadding").toDouble(), 0.5);
}

TEST(KitSearchBox, EnterAcceptsAndEscapeClearsThenPassesOn)
{
    Scene scene(R"(Item {
        objectName: "page"
        property int accepted: 0
        property int cleared: 0
        property int escapes: 0
        Keys.onEscapePressed: ++escapes
        SearchBox {
            objectName: "search"; width: 240
            onAccepted: ++parent.accepted
            onCleared: ++parent.cleared
        }
    })");
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    auto* page = scene.Item("page");
    auto* search = scene.Item("search");
    // The button is a part inside the box, so it is looked up by its own name there. It is kept in
    // a pointer, and the checks below follow its visibility as the text comes and goes.
    auto* clearButton = Named(search, "ClearButton");
    Scene::Focus(search);
    EXPECT_FALSE(clearButton->isVisible());
    scene.Type(QStringLiteral("anna"));
    EXPECT_EQ(search->property("text").toString(), QStringLiteral("anna"));
    EXPECT_TRUE(clearButton->isVisible());

    scene.Key(Qt::Key_Return);
    EXPECT_EQ(page->property("accepted").toInt(), 1);
    // Accepting reports the search and leaves the text in the box, so the same words can be edited
    // and sent again.
    EXPECT_EQ(search->property("text").toString(), QStringLiteral("anna"));

    scene.Key(Qt::Key_Escape);
    EXPECT_EQ(search->property("text").toString(), QString());
    EXPECT_EQ(page->property("cleared").toInt(), 1);
    // A key event goes on to the parent item unless it is accepted. The box used this Escape to
    // clear itself, so the page's handler must not have run.
    EXPECT_EQ(page->property("escapes").toInt(), 0);
    EXPECT_FALSE(clearButton->isVisible());
    // nothing left to clear: the page gets the Escape
    scene.Key(Qt::Key_Escape);
    EXPECT_EQ(page->property("escapes").toInt(), 1);
    EXPECT_EQ(page->property("cleared").toInt(), 1);

    // the clear button empties it too and leaves the focus in the box
    scene.Type(QStringLiteral("pc"));
    // The text was typed without a new call to Focus(): the box kept the focus through both
    // Escapes, and it has to keep it through this click as well.
    scene.Click(clearButton);
    EXPECT_EQ(search->property("text").toString(), QString());
    EXPECT_EQ(page->property("cleared").toInt(), 2);
    EXPECT_TRUE(search->hasActiveFocus());
}

TEST(KitFormField, ShowsTheErrorInPlaceOfTheHintAndStretchesItsControl)
{
    Scene scene(R"(FormField {
        objectName: "field"; width: 300
        label: "E-mail"; hint: "As on the portal"
        TextBox { objectName: "box" }
    })");
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    auto* field = scene.Item("field");
    auto* hint = Named(field, "FieldHint");
    auto* error = Named(field, "FieldError");
    auto* box = Named(field, "box");
    // The text box states no width, so 300 can come only from the field stretching it to its own.
    EXPECT_EQ(box->width(), 300);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_FALSE(error->isVisible());
    // Kept to check later that the field does not shrink when the error takes the hint's place,
    // which would pull up whatever stands below it in a form.
    const double plainHeight = field->implicitHeight();

    field->setProperty("error", QStringLiteral("Enter an e-mail address."));
    QCoreApplication::processEvents();
    // A positioner places its children when it is polished, normally just before a frame is drawn.
    // Polishing it by hand makes sure that the error's y, compared further down, is its new place
    // and not the one it had while hidden.
    error->parentItem()->ensurePolished();
    EXPECT_TRUE(error->isVisible());
    EXPECT_FALSE(hint->isVisible());
    EXPECT_EQ(error->property("text").toString(), QStringLiteral("Enter an e-mail address."));
    EXPECT_EQ(ColorOf(error, "color"), "#FFC42B1C");  // DangerBrush, TavrinLight
    // The error stands below the control, beyond its lower edge, so it does not cover what was
    // typed.
    EXPECT_GT(error->y(), box->y() + box->height());
    EXPECT_GE(field->implicitHeight(), plainHeight);

    field->setProperty("error", QString());
    QCoreApplication::processEvents();
    EXPECT_FALSE(error->isVisible());
    EXPECT_TRUE(hint->isVisible());
}

TEST(KitScrollBar, GetsAVisibleSizedThumbOnlyWhileTheContentOverflows)
{
    Scene scene(R"(Item {
        width: 400; height: 300
        Flickable {
            objectName: "flick"
            width: 200; height: 100
            contentWidth: 600; contentHeight: 400
            ScrollBar.vertical: ScrollBar { objectName: "vbar" }
            ScrollBar.horizontal: ScrollBar { objectName: "hbar" }
            Item { width: 600; height: 400 }
        }
        ScrollView {
            objectName: "view"; x: 210; width: 180; height: 120
            Column { Repeater { model: 20; TextBlock { text: "line " + index } } }
        }
    })");
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    auto* flick = scene.Item("flick");
    auto* vbar = scene.Item("vbar");
    auto* hbar = scene.Item("hbar");
    QCoreApplication::processEvents();
    EXPECT_TRUE(vbar->isVisible());
    EXPECT_GT(vbar->width(), 0);
    // The bar runs the full height of the 100 high view, and the horizontal one its full width of
    // 200. The thumb lengths below are worked out from these.
    EXPECT_EQ(vbar->height(), 100);
    EXPECT_GT(hbar->height(), 0);
    EXPECT_EQ(hbar->width(), 200);
    auto* vthumb = Part(vbar, "contentItem");
    auto* hthumb = Part(hbar, "contentItem");
    // a quarter of the bar, less its padding, for a quarter of the content
    EXPECT_GT(vthumb->property("width").toDouble(), 0);
    // The view shows 100 of 400, a quarter, and the bar has 100 less 2 of padding at both ends, so
    // the thumb is 96 * 0.25 = 24 long. Across, 200 of 600 is a third of 196, about 65.3.
    EXPECT_NEAR(vthumb->property("height").toDouble(), (100 - 4) * 0.25, 1.0);
    EXPECT_NEAR(hthumb->property("width").toDouble(), (200 - 4) / 3.0, 1.0);
    EXPECT_GT(hthumb->property("height").toDouble(), 0);

    // the thumb follows the position
    flick->setProperty("contentY", 300);
    QCoreApplication::processEvents();
    // 300 is the furthest position, 400 of content less the 100 shown. The thumb then starts at 2
    // + 96 * 0.75 = 74 and ends at 74 + 24 = 98, the bar's height less its lower padding.
    EXPECT_NEAR(vthumb->property("y").toDouble() + vthumb->property("height").toDouble(), 100 - 2, 1.0);

    // no overflow, no bar
    flick->setProperty("contentHeight", 50);
    QCoreApplication::processEvents();
    EXPECT_FALSE(vbar->isVisible());
    // The content is still 600 wide in a view of 200, so shortening it must not take the
    // horizontal bar away: the two directions are judged separately.
    EXPECT_TRUE(hbar->isVisible());

    // the scroll view's own bar
    auto* view = scene.Item("view");
    auto* viewBar = Named(view, "VerticalScrollBar");
    EXPECT_TRUE(viewBar->isVisible());
    EXPECT_GT(viewBar->width(), 0);
    // The bar takes the view's full height of 120 and, by the next check, lies against its right
    // edge rather than beside it.
    EXPECT_EQ(viewBar->height(), 120);
    EXPECT_NEAR(viewBar->x() + viewBar->width(), view->width(), 0.5);
    EXPECT_FALSE(Named(view, "HorizontalScrollBar")->isVisible());
}

TEST(KitLink, ExecutesItsCommandOnlyWhileEnabled)
{
    // Made before the scene, so it is destroyed after it: the context property holds just a
    // pointer to it. FakeCommand starts disabled and counts its Execute() calls in `runs`, which
    // is what the test reads.
    KitTest::FakeCommand command;
    Scene scene(R"(Column {
        width: 200
        Link { objectName: "link"; text: "I have no access to my mailbox: use a recovery code"; command: useRecoveryCode }
        Link { objectName: "plain"; text: "Help" }
    })", {480, 360}, {{QStringLiteral("useRecoveryCode"), QVariant::fromValue<QObject*>(&command)}});
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    auto* link = scene.Item("link");
    // The link was given no `enabled` of its own, so it is off here because its command is.
    EXPECT_FALSE(link->isEnabled());
    scene.Click(link);
    Scene::Focus(link);
    scene.Key(Qt::Key_Space);
    EXPECT_EQ(command.runs, 0);

    // SetEnabled() emits EnabledChanged, the notify signal of the property, and that is what makes
    // the link's binding read it again. Without the signal the link would stay as it was.
    command.SetEnabled(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(link->isEnabled());
    scene.Click(link);
    EXPECT_EQ(command.runs, 1);
    Scene::Focus(link);
    scene.Key(Qt::Key_Space);
    EXPECT_EQ(command.runs, 2);

    // disabled again while focused: a key does nothing
    command.SetEnabled(false);
    QCoreApplication::processEvents();
    scene.Key(Qt::Key_Space);
    EXPECT_EQ(command.runs, 2);

    // the text wraps in its parent's width
    EXPECT_EQ(link->width(), 200);
    // One line of text at usual spacing is lower than twice its pixel size, so a greater height
    // means that the label broke into more lines at the width of 200.
    EXPECT_GT(link->height(), 2 * Part(link, "contentItem")->property("font").value<QFont>().pixelSize());
    // without a command it is a plain link
    EXPECT_TRUE(scene.Item("plain")->isEnabled());
}

TEST(KitProgressBar, DeterminateFillsItsShareAndIndeterminateRunsOnTheRealClock)
{
    Scene scene(R"(Column {
        ProgressBar { objectName: "bar"; width: 200; to: 100; value: 40 }
    })");
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    auto* bar = scene.Item("bar");
    auto* fill = Named(bar, "ProgressFill");
    auto* runner = Named(bar, "ProgressRunner");
    EXPECT_EQ(bar->height(), 4);
    // 40 of a range up to 100 is two fifths of the 200 wide bar, 80.
    EXPECT_EQ(fill->width(), 80);
    EXPECT_TRUE(fill->isVisible());
    EXPECT_FALSE(runner->isVisible());
    // The two ends and a value past the range. 150 must fill the bar as 100 does, to 200 and not
    // 300, so the fill never sticks out of its bar.
    for (const double value : {0.0, 100.0, 150.0}) {
        bar->setProperty("value", value);
        QCoreApplication::processEvents();
        EXPECT_EQ(fill->width(), value > 0 ? 200 : 0) << value;
    }

    bar->setProperty("indeterminate", true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(fill->isVisible());
    EXPECT_TRUE(runner->isVisible());
    EXPECT_EQ(runner->width(), 60);
    // Taken after the runner has been shown, so that the loop below waits for a movement of the
    // animation and not for the runner's first placement.
    const double start = runner->x();
    QElapsedTimer clock;
    clock.start();
    // The animation runs on real time, so events are processed in slices of up to 20 ms until the
    // runner has moved. The limit of two seconds turns an animation that stands still into a
    // failure instead of an endless loop.
    while (runner->x() == start && clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_NE(runner->x(), start);
    // The runner is 60 wide, so its path reaches from just off the left edge at -60 to just off
    // the right edge at 200.
    EXPECT_GE(runner->x(), -60);
    EXPECT_LE(runner->x(), 200);
}

TEST(KitPalette, ColoursFollowTheVariantInForceAndAScopedVariant)
{
    Scene scene(R"(Column {
        Switch { objectName: "switch"; checked: true }
        InfoBar { objectName: "error"; width: 300; severity: "error"; text: "Wrong password" }
        InfoBar { objectName: "notice"; width: 300; severity: "notice"; text: "Update ready" }
        Card { objectName: "card"; width: 300; title: "Account"; TextBlock { text: "body" } }
        ProgressBar { objectName: "bar"; width: 300; value: 0.5 }
        Item {
            VariantScope.variant: "TavrinDark"
            width: 300; height: 40
            Switch { objectName: "scoped"; checked: true }
        }
    })");
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    // The parts are looked up once and their pointers used under both variants, as a change of
    // variant recolours the items and does not build new ones.
    auto* track = Part(scene.Item("switch"), "indicator");
    auto* scoped = Part(scene.Item("scoped"), "indicator");
    auto* error = scene.Item("error");
    auto* notice = scene.Item("notice");
    auto* card = Part(scene.Item("card"), "background");
    auto* fill = Named(scene.Item("bar"), "ProgressFill");
    struct Expected {
        std::string track, scoped, error, notice, noticeText, card, fill;
    };
    // The values follow the order of the fields in Expected. The scoped switch stands under a
    // VariantScope of TavrinDark, so its entry is "#FF3D8BFF" in both rows, while the other switch
    // goes from "#FF0066FF" to that same colour. The notice swaps its fill and its text: dark with
    // white text in the light variant, light with dark text in the dark one.
    const Expected light{"#FF0066FF", "#FF3D8BFF", "#FFC42B1C", "#FF0B1220", "#FFFFFFFF", "#FFFFFFFF", "#FF0066FF"};
    const Expected dark{"#FF3D8BFF", "#FF3D8BFF", "#FFFF7B72", "#FFE7ECF4", "#FF0B1220", "#FF0B1220", "#FF3D8BFF"};
    // Reads the live colours at each call, so the same checks serve before and after the change.
    // `variant` just labels the failures.
    const auto check = [&](const Expected& e, const char* variant) {
        EXPECT_EQ(ColorOf(track, "color"), e.track) << variant;
        EXPECT_EQ(ColorOf(scoped, "color"), e.scoped) << variant;
        EXPECT_EQ(ColorOf(error, "foreground"), e.error) << variant;
        EXPECT_EQ(ColorOf(Named(error, "InfoBarIcon"), "foreground"), e.error) << variant;
        EXPECT_EQ(ColorOf(Named(notice, "BorderFill"), "color"), e.notice) << variant;
        EXPECT_EQ(ColorOf(Part(notice, "message"), "color"), e.noticeText) << variant;
        EXPECT_EQ(ColorOf(card, "color"), e.card) << variant;
        EXPECT_EQ(ColorOf(fill, "color"), e.fill) << variant;
    };
    // A control under the pointer may take its hover colour, so the pointer is moved off them
    // before the colours are compared.
    scene.Leave();
    check(light, "TavrinLight");
    scene.Manager().Change({ThemeFamily::Tavrin, ThemeBrightness::Dark});
    QCoreApplication::processEvents();
    check(dark, "TavrinDark");
}

TEST(KitComboBox, KeysPickAnEntryAndOpenTheListOfThem)
{
    Scene scene(R"(ComboBox { objectName: "combo"; width: 200; model: ["Light", "Dark", "Follow the system"] })");
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    auto* combo = scene.Item("combo");
    Scene::Focus(combo);
    EXPECT_EQ(combo->property("displayText").toString(), QStringLiteral("Light"));
    // Up and Down change the choice while the list is closed: two strokes from index 0 reach 2,
    // the last entry.
    scene.Key(Qt::Key_Down);
    scene.Key(Qt::Key_Down);
    EXPECT_EQ(combo->property("currentIndex").toInt(), 2);
    EXPECT_EQ(Part(combo, "contentItem")->property("text").toString(), QStringLiteral("Follow the system"));
    // A stroke past the last entry stays there and does not wrap round to the first.
    scene.Key(Qt::Key_Down);
    EXPECT_EQ(combo->property("currentIndex").toInt(), 2);
    scene.Key(Qt::Key_Up);
    EXPECT_EQ(combo->property("currentIndex").toInt(), 1);

    auto* popup = Part(combo, "popup");
    ASSERT_NE(popup, nullptr);
    scene.Key(Qt::Key_Space);
    EXPECT_TRUE(popup->property("visible").toBool());
    // the list shows every entry, the current one in the accent colour
    auto* list = qobject_cast<QQuickItem*>(Part(popup, "contentItem"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->property("count").toInt(), 3);
    // Three rows of 32 make 96, and the popup adds its own padding to that, so its height has to
    // be more than the bare rows.
    EXPECT_GT(popup->property("height").toDouble(), 3 * 32);
    // Closing the list with Escape leaves the choice where it was before the list was opened.
    scene.Key(Qt::Key_Escape);
    EXPECT_FALSE(popup->property("visible").toBool());
    EXPECT_EQ(combo->property("currentIndex").toInt(), 1);
}

// A list model refilled under two pickers: "plain" keeps its own index, "bound"
// shows the selection of the scene (its view model) and announces picks.
const char* const BoundComboScene = R"(Item {
    id: root
    objectName: "root"
    property int selected: 2
    property var picks: []
    function refill(labels) {
        entries.clear()
        for (const label of labels)
            entries.append({ label: label })
    }
    ListModel {
        id: entries
        ListElement { label: "System default device" }
        ListElement { label: "Speakers" }
        ListElement { label: "Headset" }
    }
    Column {
        spacing: 10
        ComboBox { objectName: "plain"; width: 200; model: entries; textRole: "label"; currentIndex: 2 }
        ComboBox {
            objectName: "bound"; width: 200; model: entries; textRole: "label"
            selectedIndex: root.selected
            onPicked: (index) => root.picks = root.picks.concat([index])
        }
    }
})";

// Reads the indexes announced so far, in order. The scene's onPicked adds to `picks` and nothing
// empties it, so the tests compare the whole list: a stray or doubled announcement shows up in
// whichever check comes next.
QList<int> Picks(QQuickItem* root)
{
    QList<int> picks;
    for (const QVariant& pick : root->property("picks").toList())
        picks.append(pick.toInt());
    return picks;
}

// Calls the scene's refill(), which clears the model and then appends the labels one by one. The
// pickers keep the same model object and see it pass through a count of zero, as with a view model
// that rebuilds its list. A QML function's untyped parameter is a QVariant to the meta-object
// call, hence the wrapping.
void Refill(QQuickItem* root, const QStringList& labels)
{
    QMetaObject::invokeMethod(root, "refill", Q_ARG(QVariant, QVariant(labels)));
    QCoreApplication::processEvents();
}

TEST(KitComboBox, ABoundPickerShowsItsSelectionThroughARefillAndAnnouncesOnlyPicks)
{
    Scene scene(BoundComboScene);
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    auto* root = scene.Item("root");
    auto* plain = scene.Item("plain");
    auto* bound = scene.Item("bound");
    EXPECT_EQ(bound->property("currentIndex").toInt(), 2);
    EXPECT_EQ(bound->property("displayText").toString(), QStringLiteral("Headset"));

    // The fault guarded against: a cleared model resets a combo box's own index.
    const QStringList same { "System default device", "Speakers", "Headset" };
    Refill(root, same);
    // Shows that the refill really does disturb an ordinary picker. Without this the checks on the
    // bound one would pass even if the refill changed nothing.
    EXPECT_NE(plain->property("currentIndex").toInt(), 2);
    EXPECT_EQ(bound->property("currentIndex").toInt(), 2);
    EXPECT_EQ(bound->property("displayText").toString(), QStringLiteral("Headset"));
    // Getting its index back after the refill is not a pick. If it were announced, the view model
    // would take it for a choice of the user.
    EXPECT_TRUE(Picks(root).isEmpty());

    // The same while the list is open.
    auto* popup = Part(bound, "popup");
    ASSERT_NE(popup, nullptr);
    Scene::Focus(bound);
    scene.Key(Qt::Key_Space);
    ASSERT_TRUE(popup->property("visible").toBool());
    // First a longer list, then the old one again, both while the popup is open, so the index has
    // to survive a change of count in each direction. The Escape that follows closes the list
    // without announcing a pick either.
    Refill(root, { "System default device", "Speakers", "Headset", "Dock" });
    Refill(root, same);
    EXPECT_EQ(bound->property("currentIndex").toInt(), 2);
    EXPECT_TRUE(Picks(root).isEmpty());
    scene.Key(Qt::Key_Escape);
    EXPECT_FALSE(popup->property("visible").toBool());
    EXPECT_EQ(bound->property("currentIndex").toInt(), 2);
    EXPECT_TRUE(Picks(root).isEmpty());

    // A pick is announced; the entry shown stays the scene's until it takes it.
    scene.Key(Qt::Key_Up);
    // The scene notes the pick and leaves `selected` at 2, so the box goes on showing 2 until the
    // scene itself moves to 1 below. The scene's selection is the one source of what is shown.
    EXPECT_EQ(Picks(root), QList<int>({ 1 }));
    EXPECT_EQ(bound->property("currentIndex").toInt(), 2);
    root->setProperty("selected", 1);
    EXPECT_EQ(bound->property("currentIndex").toInt(), 1);
    EXPECT_EQ(bound->property("displayText").toString(), QStringLiteral("Speakers"));

    // A pick through the open list.
    scene.Key(Qt::Key_Space);
    ASSERT_TRUE(popup->property("visible").toBool());
    auto* list = qobject_cast<QQuickItem*>(Part(popup, "contentItem"));
    ASSERT_NE(list, nullptr);
    // Stays null when the list has built no row for that index, which the assertion catches before
    // the click.
    QQuickItem* headset = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, headset), Q_ARG(int, 2));
    ASSERT_NE(headset, nullptr);
    // Clicks the row itself in the open popup. This adds 2 to the picks after the earlier 1 and
    // closes the list.
    scene.Click(headset);
    EXPECT_FALSE(popup->property("visible").toBool());
    EXPECT_EQ(Picks(root), QList<int>({ 1, 2 }));

    // A selection beyond the list shows nothing rather than another entry.
    root->setProperty("selected", 7);
    EXPECT_EQ(bound->property("currentIndex").toInt(), -1);
    // Eight labels make index 7 a real entry, and the box shows it although it stood at -1 until
    // now: it goes back to the scene's selection and not to its own last index. No pick is added
    // by this.
    Refill(root, { "a", "b", "c", "d", "e", "f", "g", "h" });
    EXPECT_EQ(bound->property("currentIndex").toInt(), 7);
    EXPECT_EQ(Picks(root), QList<int>({ 1, 2 }));
}

TEST(KitComboBox, OutsideNamesStayOnOneElidedLine)
{
    Scene scene(R"(Column {
        ComboBox { objectName: "free"; model: [""] }
        ComboBox { objectName: "long"; width: 240; model: ["x".repeat(2000)] }
        ComboBox { objectName: "lines"; width: 240; model: ["Speakers\nsecond line\nthird line"] }
        ComboBox { objectName: "markup"; width: 240; model: ["<b>bold</b>"] }
        ComboBox { objectName: "wide"; model: ["y".repeat(2000)] }
    })", {480, 400});
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    // The first box sets the height that the others are held to: neither 2000 characters, line
    // breaks nor markup may make a box higher than its 32.
    const double height = scene.Item("free")->height();
    EXPECT_EQ(height, 32);
    for (const char* name : { "free", "long", "lines", "markup", "wide" }) {
        auto* combo = scene.Item(name);
        auto* text = Part(combo, "contentItem");
        EXPECT_EQ(combo->height(), height) << name;
        EXPECT_EQ(text->property("lineCount").toInt(), 1) << name;
        EXPECT_EQ(text->property("textFormat").toInt(), 0) << name; // Text.PlainText
    }
    // `truncated` tells that something was left out. The long name is cut by the width of 240,
    // while the three-line name loses its lines after the first.
    EXPECT_TRUE(Part(scene.Item("long"), "contentItem")->property("truncated").toBool());
    EXPECT_TRUE(Part(scene.Item("lines"), "contentItem")->property("truncated").toBool());
    // Without a width of its own a long entry widens it only so far.
    EXPECT_LE(scene.Item("wide")->width(), 480);

    // The open list's rows likewise.
    auto* combo = scene.Item("lines");
    Scene::Focus(combo);
    scene.Key(Qt::Key_Space);
    auto* list = qobject_cast<QQuickItem*>(Part(Part(combo, "popup"), "contentItem"));
    ASSERT_NE(list, nullptr);
    // The list builds its rows after the popup has opened, so events are processed before the
    // first row is asked for.
    QCoreApplication::processEvents();
    QQuickItem* delegate = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, delegate), Q_ARG(int, 0));
    ASSERT_NE(delegate, nullptr);
    // The entry has three lines of text, and its row is still as high as a row with one.
    EXPECT_EQ(delegate->height(), 32);
    auto* rowText = Part(delegate, "contentItem");
    EXPECT_EQ(rowText->property("lineCount").toInt(), 1);
    EXPECT_EQ(rowText->property("textFormat").toInt(), 0);
}

TEST(KitCard, PadsItsBodyAsTheSheetSaysAndLaysOutHeaderAndFooter)
{
    Scene scene(R"(Column {
        Card {
            objectName: "card"; width: 400; title: "Account"
            header: [ Button { objectName: "edit"; text: "Edit"; classes: ["small"] } ]
            footer: [ Button { objectName: "save"; text: "Save"; anchors.right: parent.right } ]
            Item { objectName: "body"; width: parent.width; implicitHeight: 50 }
        }
        Card {
            objectName: "bare"; width: 400; horizontalPadding: 32; verticalPadding: 28
            Item { objectName: "bareBody"; implicitWidth: 100; implicitHeight: 40 }
        }
        Card {
            objectName: "page"; width: 400; classes: ["page"]
            Item { objectName: "pageBody"; implicitWidth: 100; implicitHeight: 40 }
        }
    })", {480, 400});
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    auto* card = scene.Item("card");
    auto* header = Named(card, "CardHeader");
    auto* body = scene.Item("body");
    auto* save = scene.Item("save");
    auto* edit = scene.Item("edit");
    QCoreApplication::processEvents();
    // The header's items are placed by their parent item when it is polished. Doing that now makes
    // sure that the button's position, read at the end of this part, is the final one.
    edit->parentItem()->ensurePolished();
    // the header strip runs edge to edge: 16 above and below its content, a rule under it
    EXPECT_EQ(header->x(), 0);
    EXPECT_EQ(header->width(), 400);
    const double headerHeight = header->height();
    // 32 is the 16 above and the 16 below together; the strip may be one pixel short of that and
    // the button's height.
    EXPECT_GE(headerHeight, 32 + edit->height() - 1);
    // the body 24 in from the sides and under the header
    const QPointF bodyAt = body->mapToItem(card, QPointF());
    EXPECT_EQ(bodyAt.x(), 24);
    EXPECT_EQ(bodyAt.y(), headerHeight + 24);
    // The body takes its width from its parent, so 352 shows that the space offered to it has been
    // narrowed by both paddings, and not just moved in by one.
    EXPECT_EQ(body->width(), 400 - 48);
    // the footer at the bottom right inside the padding, 20 under the body
    const QPointF saveAt = save->mapToItem(card, QPointF());
    EXPECT_NEAR(saveAt.x() + save->width(), 400 - 24, 0.5);
    EXPECT_NEAR(saveAt.y(), bodyAt.y() + 50 + 20, 0.5);
    // From top to bottom the card adds up as header, 24, the body's 50, 20, the footer button and
    // 24. This last check closes the sum, so an extra gap anywhere in it would show.
    EXPECT_NEAR(card->height(), saveAt.y() + save->height() + 24, 0.5);
    // the trailing header item at the strip's right, past the title
    const QPointF editAt = edit->mapToItem(card, QPointF());
    // The strip has an inset of 22 at its right, its own and not the body's 24.
    EXPECT_NEAR(editAt.x() + edit->width(), 400 - 22, 0.5);

    // a page's own padding and no header or footer
    auto* bare = scene.Item("bare");
    auto* bareBody = scene.Item("bareBody");
    EXPECT_FALSE(Named(bare, "CardHeader")->isVisible());
    const QPointF bareAt = bareBody->mapToItem(bare, QPointF());
    EXPECT_EQ(bareAt.x(), 32);
    EXPECT_EQ(bareAt.y(), 28);
    // Its height is the body's 40 and twice the vertical padding of 28, 96 in all; a hidden header
    // that still took up space would make it more.
    EXPECT_EQ(bare->height(), 40 + 56);

    // the sheet's page card: 32 across and 28 down
    auto* page = scene.Item("page");
    const QPointF pageAt = scene.Item("pageBody")->mapToItem(page, QPointF());
    EXPECT_EQ(pageAt.x(), 32);
    EXPECT_EQ(pageAt.y(), 28);
    EXPECT_EQ(page->height(), 40 + 56);
}

TEST(KitInfoBar, TakesTheSheetsClassForItsSeverityAndRunsItsActionsCommand)
{
    KitTest::FakeCommand command;
    Scene scene(R"(Column {
        width: 400
        InfoBar { objectName: "bar"; width: 400; text: "Wrong password"; actionText: "Retry"; command: retry }
    })", {480, 200}, {{QStringLiteral("retry"), QVariant::fromValue<QObject*>(&command)}});
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    auto* bar = scene.Item("bar");
    // One bar goes through the severities in turn, so it must also drop the classes of the one
    // before: "alert" and "danger" have to be gone once it becomes a notice. The notice comes last
    // and is the look that the checks on the action run under.
    const struct {
        const char* severity;
        QStringList classes;
        const char* icon;
        const char* foreground;
    } cases[] = {
        {"information", {QStringLiteral("alert")}, "info", "#FF0B1220"},
        {"warning", {QStringLiteral("alert"), QStringLiteral("warning")}, "alerte", "#FFC42B1C"},
        {"error", {QStringLiteral("alert"), QStringLiteral("danger")}, "alerte", "#FFC42B1C"},
        {"notice", {QStringLiteral("notice")}, "alerte", "#FFFFFFFF"},
    };
    for (const auto& c : cases) {
        bar->setProperty("severity", QString::fromLatin1(c.severity));
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->property("classes").toStringList(), c.classes) << c.severity;
        EXPECT_EQ(Named(bar, "InfoBarIcon")->property("kind").toString(), QLatin1String(c.icon)) << c.severity;
        EXPECT_EQ(ColorOf(bar, "foreground"), c.foreground) << c.severity;
        // The message is asked for again in each round and not kept, because the item behind it
        // may be of another type for another severity, as the next check shows.
        EXPECT_EQ(ColorOf(Part(bar, "message"), "color"), c.foreground) << c.severity;
        // only the notice's text can be selected
        EXPECT_EQ(Part(bar, "message")->inherits("QQuickTextEdit"), std::string(c.severity) == "notice") << c.severity;
    }

    auto* action = Named(bar, "InfoBarAction");
    // Nothing has enabled the command yet, and the action follows it. The click below must
    // therefore leave `runs` at 0.
    EXPECT_FALSE(action->isEnabled());
    scene.Click(action);
    EXPECT_EQ(command.runs, 0);
    command.SetEnabled(true);
    QCoreApplication::processEvents();
    scene.Click(action);
    EXPECT_EQ(command.runs, 1);
    // the action stays inside the bar, the text leaves it room
    const QRectF actionRect = action->mapRectToItem(bar, QRectF(QPointF(), action->size()));
    EXPECT_LE(actionRect.right(), 400);
    EXPECT_GT(actionRect.width(), 0);
    auto* message = qobject_cast<QQuickItem*>(Part(bar, "message"));
    EXPECT_LE(message->mapRectToItem(bar, QRectF(QPointF(), message->size())).right(), actionRect.left());
}

TEST(KitTextInputs, TypingReplacesThePlaceholderAndReadOnlyTextTakesNoKeys)
{
    Scene scene(R"(Column {
        TextArea { objectName: "notes"; width: 200; placeholderText: "Notes" }
        TextArea { objectName: "codes"; width: 200; readOnly: true; mono: true; text: "K7QD" }
        CodeBox { objectName: "code"; width: 200; maximumLength: 7 }
        SelectableText { objectName: "plain"; width: 200; text: "<b>not bold</b>" }
    })");
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    auto* notes = scene.Item("notes");
    auto* placeholder = Named(notes, "Placeholder");
    EXPECT_TRUE(placeholder->isVisible());
    Scene::Focus(notes);
    scene.Type(QStringLiteral("one"));
    // Return puts a line break into this box, as the expected text shows; it is neither swallowed
    // nor taken as an accept.
    scene.Key(Qt::Key_Return);
    scene.Type(QStringLiteral("two"));
    EXPECT_EQ(notes->property("text").toString(), QStringLiteral("one\ntwo"));
    EXPECT_FALSE(placeholder->isVisible());

    auto* codes = scene.Item("codes");
    Scene::Focus(codes);
    // A read-only box can still have the focus, so the stroke does reach it and has to be ignored
    // there.
    scene.Type(QStringLiteral("x"));
    EXPECT_EQ(codes->property("text").toString(), QStringLiteral("K7QD"));
    // mono: another face than the plain box's, a size up
    EXPECT_NE(codes->property("font").value<QFont>().family(), notes->property("font").value<QFont>().family());
    EXPECT_GT(codes->property("font").value<QFont>().pixelSize(), notes->property("font").value<QFont>().pixelSize());

    // a code box keeps to its length and centres its figures
    auto* code = scene.Item("code");
    Scene::Focus(code);
    // Eight characters with the space counted, against a maximum of 7, so the closing 7 is dropped
    // and "123 456" remains.
    scene.Type(QStringLiteral("123 4567"));
    EXPECT_EQ(code->property("text").toString(), QStringLiteral("123 456"));
    EXPECT_EQ(code->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));

    // outside text stays plain
    auto* plain = scene.Item("plain");
    // With the plain format the tags in the text are shown as they were written and are not taken
    // as markup.
    EXPECT_EQ(plain->property("textFormat").toInt(), 0);  // TextEdit.PlainText
    EXPECT_TRUE(plain->property("readOnly").toBool());
    EXPECT_TRUE(plain->property("selectByMouse").toBool());
}

TEST(KitBusyIndicator, ShowsOnlyWhileRunning)
{
    Scene scene(R"(BusyIndicator { objectName: "busy" })");
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    auto* busy = scene.Item("busy");
    auto* arc = Named(busy, "BusyArc");
    EXPECT_EQ(busy->width(), 24);
    // The scene does not set `running`, so an arc that shows here means that the indicator runs by
    // default.
    EXPECT_TRUE(arc->isVisible());
    busy->setProperty("running", false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(arc->isVisible());
}

TEST(KitLoads, EveryControlBuildsWithItsDefaults)
{
    // a typo in a binding shows as a warning only: build each and ask for no error
    for (const char* control : {"Card", "PageHeader", "SectionHeader", "InfoBar", "Divider", "FormField", "BrandLogo",
                                "IconButton", "Link", "TextArea", "SelectableText", "SearchBox", "CodeBox", "ComboBox",
                                "RadioButton", "Switch", "Slider", "ScrollView", "ScrollBar", "ProgressBar",
                                "BusyIndicator"}) {
        // Each control gets a scene of its own, torn down before the next one is built. The text
        // is a temporary that lives until the constructor has returned, which is long enough, as
        // the scene does not keep the pointer.
        Scene scene((std::string(control) + " { objectName: \"it\" }").c_str());
        // This ends the whole test, so controls that stand later in the list are not tried once
        // one fails to build.
        ASSERT_TRUE(scene.Ready()) << control << ": " << scene.Error();
        auto* item = scene.Item("it");
        // A NaN fails here as well as a negative width, since a comparison with NaN is false.
        EXPECT_GE(item->implicitWidth(), 0) << control;
    }
}

TEST(KitItemsList, OnlyTheFirstItemIsFirstThroughRemovalsAndMovesAndItemsTakeTheSheetsMargin)
{
    // Rows inside a section reach into its sides by the sheet's margin.
    Scene scene(R"(Border {
        objectName: "scene"
        classes: ["section"]
        width: 300
        function dropFirst() { rows.remove(0) }
        function lastToTop() { rows.move(rows.count - 1, 0, 1) }
        function addTop() { rows.insert(0, { name: "z" }) }
        ItemsList {
            objectName: "list"
            width: 300
            model: ListModel {
                id: rows
                ListElement { name: "a" }
                ListElement { name: "b" }
                ListElement { name: "c" }
            }
            delegate: Border {
                required property string name
                objectName: "row-" + name
                classes: ["row"]
                height: 20
            }
        }
    })");
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    QQuickItem* list = scene.Item("list");
    // Items are not the list's QObject children: walk the items instead.
    const auto rowNamed = [&](const char* name) {
        // Goes through the visual tree level by level, starting with the list itself, and gives
        // null when no row has that name, as for a row whose entry was removed or is not there
        // yet.
        QList<QQuickItem*> pending { list };
        while (!pending.isEmpty()) {
            QQuickItem* at = pending.takeFirst();
            if (at->objectName() == QLatin1String(name))
                return at;
            pending << at->childItems();
        }
        return static_cast<QQuickItem*>(nullptr);
    };
    // Gives the names of the rows that count as first. They come in the fixed order of the array
    // and not by place, so a list of exactly one name proves that no other row is still marked
    // after a change. Events are processed at the start so that the rows have caught up with the
    // model.
    const auto firstRows = [&] {
        QCoreApplication::processEvents();
        QStringList names;
        for (const char* name : { "row-a", "row-b", "row-c", "row-z" }) {
            QQuickItem* row = rowNamed(name);
            // The false asks for an attached object that is already there and does not create one,
            // so looking at a row leaves its styling as it was.
            auto* styled = row ? qobject_cast<Ostrel::App::Themes::Styled*>(
                                     qmlAttachedPropertiesObject<Ostrel::App::Themes::Styled>(row, false))
                               : nullptr;
            if (styled && styled->firstItem())
                names << QLatin1String(name);
        }
        return names;
    };
    EXPECT_EQ(firstRows(), QStringList { QStringLiteral("row-a") });
    QQuickItem* a = rowNamed("row-a");
    ASSERT_TRUE(a);
    // The row reaches 8 into the section's sides, at the left and at the right, which makes it 300
    // + 16 = 316 wide.
    EXPECT_EQ(a->x(), -8);
    EXPECT_EQ(a->width(), 316);
    // Three rows of 20.
    EXPECT_EQ(list->implicitHeight(), 60);

    // The model goes from a, b, c to b, c by the removal, to c, b by the move and to z, c, b by
    // the insertion, so the mark has to change hands each time, also when a row that had it stays
    // in the list. `a` must not be used from here on, as its entry is gone.
    QMetaObject::invokeMethod(scene.Item("scene"), "dropFirst");
    EXPECT_EQ(firstRows(), QStringList { QStringLiteral("row-b") });
    QMetaObject::invokeMethod(scene.Item("scene"), "lastToTop");
    EXPECT_EQ(firstRows(), QStringList { QStringLiteral("row-c") });
    QMetaObject::invokeMethod(scene.Item("scene"), "addTop");
    EXPECT_EQ(firstRows(), QStringList { QStringLiteral("row-z") });
}

// Hiding a group of entries folds the separator that no longer stands
// between two shown entries, and a name from outside is drawn as it is,
// with no mnemonic.
TEST(KitMenu, SeparatorsFoldAroundHiddenGroupsAndPlainTextsKeepTheirAmpersand)
{
    Scene scene(R"(Item {
        objectName: "scene"
        Menu {
            id: menu
            objectName: "menu"
            MenuItem { objectName: "first"; text: "First" }
            MenuSeparator { objectName: "s1" }
            MenuItem { objectName: "middle"; text: "Middle" }
            MenuSeparator { objectName: "s2" }
            MenuItem { objectName: "last"; text: "Last" }
            MenuSeparator { objectName: "trailing" }
            MenuItem { objectName: "named"; plainText: "R&D Ana"; visible: false }
            Menu { objectName: "sub"; plainTitle: "Tom & Jerry" }
        }
        Component { id: made; Menu {} }
        function open() { menu.open() }
        // a submenu made with its title, as the views fill menus
        function addMade() { menu.addMenu(made.createObject(null, { title: "Screen 2" })) }
    })");
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    // A menu is a popup and not an item, so Scene::Item() could not find it; it is looked up as a
    // plain object.
    QObject* menu = scene.Item("scene")->findChild<QObject*>(QStringLiteral("menu"));
    ASSERT_TRUE(menu);
    // An item's `visible` reads false while something it stands in is hidden. With the menu open,
    // the entries' visibility depends on themselves, and the groups can be told apart.
    QMetaObject::invokeMethod(scene.Item("scene"), "open");
    QCoreApplication::processEvents();
    const auto find = [&](const char* name) { return menu->findChild<QQuickItem*>(QLatin1String(name)); };
    // Events are processed first, so that a change of visibility made just before the call has
    // reached the separators.
    const auto folded = [&](const char* name) {
        QCoreApplication::processEvents();
        return find(name)->property("redundant").toBool();
    };
    EXPECT_FALSE(folded("s1"));
    EXPECT_FALSE(folded("s2"));
    EXPECT_FALSE(folded("trailing")) << "the submenu's entry follows it";

    // With the middle entry hidden, s1 still divides "First" from "Last", and s2 follows s1 with
    // nothing shown between them, so the second of the pair folds. Once "First" is hidden too,
    // nothing is left before s1. When "Middle" returns, s2 divides it from "Last" again, while s1
    // still has nothing above it.
    find("middle")->setVisible(false);
    EXPECT_FALSE(folded("s1"));
    EXPECT_TRUE(folded("s2"));
    // A folded separator gives up its height as well, so no gap is left in the menu.
    EXPECT_EQ(find("s2")->height(), 0);
    find("first")->setVisible(false);
    EXPECT_TRUE(folded("s1")) << "nothing before it";
    find("middle")->setVisible(true);
    EXPECT_TRUE(folded("s1"));
    EXPECT_FALSE(folded("s2"));

    find("named")->setVisible(true);
    QQuickItem* named = find("named");
    QQuickItem* drawn = named->findChild<QQuickItem*>(QStringLiteral("EntryText"));
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->property("text").toString(), QStringLiteral("R&D Ana"));
    // Used as a label with no care taken, "R&D Ana" would claim Alt+D as its mnemonic. The drawn
    // text has to keep the ampersand while the entry's own `text` yields no mnemonic.
    EXPECT_TRUE(QKeySequence::mnemonic(named->property("text").toString()).isEmpty());
    QQuickItem* subEntry = nullptr;
    // Taken before a submenu is added: count - 1 is the entry of "Tom & Jerry" now, and `count`
    // itself becomes the index of the one that addMade() appends.
    const int count = menu->property("count").toInt();
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, subEntry), Q_ARG(int, count - 1));
    ASSERT_TRUE(subEntry);
    EXPECT_EQ(subEntry->findChild<QQuickItem*>(QStringLiteral("EntryText"))->property("text").toString(),
        QStringLiteral("Tom & Jerry"));
    EXPECT_TRUE(QKeySequence::mnemonic(subEntry->property("text").toString()).isEmpty());

    // A plain entry made by its menu keeps the title it was given.
    QMetaObject::invokeMethod(scene.Item("scene"), "addMade");
    QCoreApplication::processEvents();
    QQuickItem* madeEntry = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, madeEntry), Q_ARG(int, count));
    ASSERT_TRUE(madeEntry);
    EXPECT_EQ(madeEntry->findChild<QQuickItem*>(QStringLiteral("EntryText"))->property("text").toString(),
        QStringLiteral("Screen 2"));
}

// Corners that differ draw through a canvas of the border's size, made only
// for them: a border with one radius holds none, even hidden, and one that
// gets differing corners later draws them, square where they are 0.
// The dot takes the sheet's look for the presence, over the ring at the
// bottom right, hides without a presence or where the sheet hides it, and
// follows the variant in force.
TEST(KitAvatar, ItsDotAndInitialsFollowThePresenceTheSheetAndTheVariant)
{
    Scene scene(R"(Row {
        id: scene
        objectName: "scene"
        spacing: 10
        property string presence: "online"
        Avatar { objectName: "avatar"; initials: "AL"; presence: scene.presence }
        Border { classes: ["badge"]; Avatar { objectName: "inBadge"; initials: "BK"; presence: "online" } }
    })", {120, 60});
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    EXPECT_EQ(scene.Warnings(), "") << "the initials take the look as they read it, with no loop";
    // Equal within 12 on each channel, which leaves room for smoothing but keeps the colours in
    // the table apart.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 && std::abs(a.blue() - b.blue()) < 12;
    };
    QQuickItem* avatar = scene.Item("avatar");
    QQuickItem* dot = Named(avatar, "PresenceDot");
    // Takes a point in the avatar's coordinates and grabs the window afresh at each call, so it
    // shows the state after the latest change.
    const auto pixel = [&](QPointF at) {
        QCoreApplication::processEvents();
        return scene.Window().grabWindow().pixelColor(avatar->mapToScene(at).toPoint());
    };
    // the sheet's dot: 11 across, reaching 3 beyond the 30-wide ring
    EXPECT_EQ(dot->size(), QSizeF(11, 11));
    // 22 + 11 = 33, which is 3 more than the avatar's 30.
    EXPECT_EQ(dot->position(), QPointF(22, 22));
    // 27 is the middle pixel of the dot's 22 to 32, and 15, 0 is the middle of the ring's upper
    // edge, well away from the dot.
    const QPointF centre(27, 27), ringTop(15, 0);
    const auto distance = [](QColor x, QColor y) {
        return std::abs(x.red() - y.red()) + std::abs(x.green() - y.green()) + std::abs(x.blue() - y.blue());
    };
    // the 1-wide ring is smoothed into what lies under it: nearer its colour than the white
    const auto ringed = [&](QColor a, QColor ring) { return distance(a, ring) < distance(a, Qt::white); };
    struct Case {
        const char* presence;
        QStringList classes;
        bool shown;
        QColor fill;
    };
    // "session" and "online" bring a class of their own and "offline" just the common one. In the
    // last row the dot is hidden, so the pixel at its centre is the white behind it.
    const Case cases[] = {
        {"online", {"presence", "online"}, true, QColor(QStringLiteral("#0B1220"))},
        {"session", {"presence", "session"}, true, QColor(QStringLiteral("#0066FF"))},
        {"offline", {"presence"}, true, QColor(QStringLiteral("#C9D1DD"))},
        {"", {"presence"}, false, QColor(Qt::white)},
    };
    for (const Case& c : cases) {
        scene.Item("scene")->setProperty("presence", QString::fromLatin1(c.presence));
        QCoreApplication::processEvents();
        EXPECT_EQ(dot->property("classes").toStringList(), c.classes) << c.presence;
        EXPECT_EQ(dot->isVisible(), c.shown) << c.presence;
        EXPECT_TRUE(near(pixel(centre), c.fill)) << c.presence;
        // the badge's picture reaches as far as its dot, past the ring
        if (c.shown) {
            // The avatar's own pixels end at column 29, so column 30 can be coloured only by the
            // part of the dot that reaches beyond the ring.
            EXPECT_TRUE(ringed(pixel(QPointF(30, 27)), c.fill)) << c.presence << ": the dot beyond the badge";
        }
        EXPECT_TRUE(ringed(pixel(ringTop), QColor(QStringLiteral("#C9D1DD")))) << c.presence << ": the ring";
        EXPECT_TRUE(near(pixel(QPointF(3, 15)), Qt::white)) << c.presence << ": a clear fill inside the ring";
    }
    EXPECT_FALSE(Named(scene.Item("inBadge"), "PresenceDot")->isVisible()) << "a badge hides its avatars' dots";
    // the initials in the sheet's text look inside the avatar, drawn in the
    // middle of the badge: the box of the pixels nearer the text's colour than
    // the fill's, inside the ring
    EXPECT_EQ(avatar->property("initials").toString(), QStringLiteral("AL"));
    const QFont font = avatar->property("textFont").value<QFont>();
    EXPECT_EQ(font.pixelSize(), 11);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    EXPECT_EQ(avatar->property("textColor").value<QColor>(), QColor(QStringLiteral("#0B1220")));
    EXPECT_EQ(avatar->property("textLineHeight").toDouble(), 15);
    // Gives the box around the letters as drawn. The scan keeps 3 pixels away from each edge to
    // leave out the ring. A fresh QRect is null and adds nothing when united with another, so the
    // result stays empty when no pixel is nearer the text's colour.
    const auto inked = [&](QColor text, QColor fill) {
        QCoreApplication::processEvents();
        const QImage picture = scene.Window().grabWindow();
        const QPoint origin = avatar->mapToScene(QPointF(0, 0)).toPoint();
        QRect box;
        for (int y = 3; y < 27; ++y) {
            for (int x = 3; x < 27; ++x) {
                const QColor at = picture.pixelColor(origin + QPoint(x, y));
                if (distance(at, text) < distance(at, fill))
                    box |= QRect(x, y, 1, 1);
            }
        }
        return box;
    };
    // Depends on the loop above having ended with the dot hidden. The dot of "online" has the same
    // colour as the letters and begins at 22, inside the scanned area, so it would be counted into
    // the box.
    const QRect letters = inked(QColor(QStringLiteral("#0B1220")), Qt::white);
    ASSERT_FALSE(letters.isEmpty()) << "the initials are drawn";
    EXPECT_GE(letters.width(), 10) << "two letters";
    // The centre of a box of whole pixels is a pixel's index, and half a pixel more is its middle
    // on the avatar's scale, where 15 is the centre of 30.
    EXPECT_NEAR(letters.center().x() + 0.5, 15, 1.5) << "in the middle across";
    EXPECT_NEAR(letters.center().y() + 0.5, 15, 1.5) << "in the middle down";
    avatar->setProperty("initials", QString());
    EXPECT_TRUE(inked(QColor(QStringLiteral("#0B1220")), Qt::white).isEmpty()) << "no initials, no letters";
    // Put back for the dark variant, where the letters are looked for again.
    avatar->setProperty("initials", QStringLiteral("AL"));

    scene.Item("scene")->setProperty("presence", QStringLiteral("online"));
    scene.Manager().Change({ThemeFamily::Tavrin, ThemeBrightness::Dark});
    QCoreApplication::processEvents();
    EXPECT_TRUE(near(pixel(centre), QColor(QStringLiteral("#E7ECF4")))) << "the dark variant's text colour";
    EXPECT_TRUE(ringed(pixel(ringTop), QColor(QStringLiteral("#2A3852")))) << "the dark ring";
    EXPECT_EQ(avatar->property("textColor").value<QColor>(), QColor(QStringLiteral("#E7ECF4"))) << "the dark initials";
    // The fill is read from the picture here, at a point inside the ring and left of the letters,
    // so the test needs no fixed colour for the dark background.
    EXPECT_FALSE(inked(QColor(QStringLiteral("#E7ECF4")), scene.Window().grabWindow().pixelColor(avatar->mapToScene(QPointF(4, 15)).toPoint())).isEmpty())
        << "the initials drawn in the dark variant's colour";
}

// A text look gives a plain text what a kit text of the same classes gets
// in the same place: inside a row, inside a badge, with a weight of its own,
// and again after a change of variant; a box look gives a plain box and its
// text what a kit border of its classes and a text inside it get.
TEST(KitTextLook, GivesWhatAKitTextOfItsClassesGetsInTheSamePlace)
{
    Scene scene(R"(Column {
        objectName: "scene"
        Border {
            classes: ["row"]
            TextLook { objectName: "small"; classes: ["secondary", "small"] }
            TextLook { objectName: "smallInOneText"; classes: "secondary small" }
            TextLook { objectName: "bold"; weight: Font.DemiBold }
            BoxLook { objectName: "box"; classes: ["badge", "info"] }
            // written straight into plain texts, two sharing one look
            TextLook { classes: "secondary small"; texts: [plainSmall, plainSmallToo] }
            TextLook { weight: Font.DemiBold; texts: [plainBold] }
            BoxLook { classes: "badge info"; texts: [plainBadge] }
            Text { id: plainSmall; objectName: "plainSmall"; text: "Technician" }
            Text { id: plainSmallToo; objectName: "plainSmallToo"; text: "Online" }
            Text { id: plainBold; objectName: "plainBold"; text: "Anna Lind" }
            Column {
                TextBlock { objectName: "smallText"; classes: ["secondary", "small"]; text: "Technician" }
                TextBlock { objectName: "boldText"; font.weight: Font.DemiBold; text: "Anna Lind" }
                Border {
                    objectName: "realBadge"
                    classes: ["badge", "info"]
                    TextBlock { objectName: "realBadgeText"; text: "2 sessions" }
                }
                Border { objectName: "badgeInOneText"; classes: "badge info" }
            }
        }
        Border {
            classes: ["row"]
            Rectangle { Text { id: plainBadge; objectName: "plainBadge"; text: "2 sessions" } }
        }
        Border {
            classes: ["badge", "info"]
            TextLook { objectName: "badge" }
            TextBlock { objectName: "badgeText"; text: "2 sessions" }
        }
    })");
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    EXPECT_EQ(scene.Warnings(), "");
    struct Case {
        const char* look;
        const char* text;
    };
    // Pairs a look with the kit text that stands in the same kind of place. One text serves both
    // ways of writing the classes, as a list and as one string.
    const Case cases[] = { {"small", "smallText"}, {"smallInOneText", "smallText"}, {"bold", "boldText"}, {"badge", "badgeText"} };
    QObject* root = scene.Item("scene");
    // Compares values with the live kit text and not with fixed numbers, so a change in the sheet
    // does not break the test. An assertion inside a lambda leaves the lambda alone; the checks
    // after the call still run.
    const auto check = [&](const char* when) {
        for (const Case& c : cases) {
            // A look is no item, so it is searched for as a plain object; Scene::Item() would not
            // find it.
            QObject* look = root->findChild<QObject*>(QLatin1String(c.look));
            ASSERT_NE(look, nullptr) << c.look;
            QQuickItem* text = scene.Item(c.text);
            const QFont font = look->property("font").value<QFont>(), expected = text->property("font").value<QFont>();
            EXPECT_EQ(font.family(), expected.family()) << c.look << when;
            EXPECT_EQ(font.pixelSize(), expected.pixelSize()) << c.look << when;
            EXPECT_EQ(font.weight(), expected.weight()) << c.look << when;
            EXPECT_EQ(look->property("color").value<QColor>(), text->property("color").value<QColor>()) << c.look << when;
            EXPECT_EQ(look->property("lineHeight").toDouble(), text->property("lineHeight").toDouble()) << c.look << when;
        }
    };
    const auto checkBox = [&](const char* when) {
        QObject* box = root->findChild<QObject*>(QStringLiteral("box"));
        ASSERT_NE(box, nullptr);
        QQuickItem* badge = scene.Item("realBadge");
        QQuickItem* text = scene.Item("realBadgeText");
        const QFont font = box->property("textFont").value<QFont>(), expected = text->property("font").value<QFont>();
        EXPECT_EQ(font.family(), expected.family()) << when;
        EXPECT_EQ(font.pixelSize(), expected.pixelSize()) << when;
        EXPECT_EQ(box->property("textColor").value<QColor>(), text->property("color").value<QColor>()) << when;
        EXPECT_EQ(box->property("textLineHeight").toDouble(), text->property("lineHeight").toDouble()) << when;
        EXPECT_EQ(box->property("background").value<QColor>(),
            Named(badge, "BorderFill")->property("color").value<QColor>()) << when;
        // a styled element's classes as one text, too
        EXPECT_EQ(Named(scene.Item("badgeInOneText"), "BorderFill")->property("color").value<QColor>(),
            Named(badge, "BorderFill")->property("color").value<QColor>()) << when;
        // The kit has no padding to read on the text's side, so it is measured: the place of the
        // real text inside the real badge has to equal the padding that the box look reports.
        EXPECT_EQ(box->property("leftPadding").toDouble(), text->mapToItem(badge, QPointF(0, 0)).x()) << when;
        EXPECT_EQ(box->property("topPadding").toDouble(), text->mapToItem(badge, QPointF(0, 0)).y()) << when;
        EXPECT_TRUE(box->property("shown").toBool()) << when;
    };
    // what the looks wrote into the plain texts: what the kit's texts of their classes got
    const auto checkWritten = [&](const char* when) {
        const std::pair<const char*, const char*> written[] = {
            {"plainSmall", "smallText"}, {"plainSmallToo", "smallText"}, {"plainBold", "boldText"}, {"plainBadge", "realBadgeText"} };
        for (const auto& [plain, kit] : written) {
            QQuickItem* text = scene.Item(plain);
            QQuickItem* expected = scene.Item(kit);
            const QFont font = text->property("font").value<QFont>(), kitFont = expected->property("font").value<QFont>();
            EXPECT_EQ(font.family(), kitFont.family()) << plain << when;
            EXPECT_EQ(font.pixelSize(), kitFont.pixelSize()) << plain << when;
            EXPECT_EQ(font.weight(), kitFont.weight()) << plain << when;
            EXPECT_EQ(text->property("color").value<QColor>(), expected->property("color").value<QColor>()) << plain << when;
            // 1 is Text.FixedHeight. Were the mode proportional, the line height compared next
            // would be taken as a factor and not as pixels, and equal numbers would not mean equal
            // lines.
            EXPECT_EQ(text->property("lineHeightMode").toInt(), 1) << plain << when << ": a fixed line height";
            EXPECT_EQ(text->property("lineHeight").toDouble(), expected->property("lineHeight").toDouble()) << plain << when;
            EXPECT_EQ(text->height(), expected->height()) << plain << when;
        }
    };
    check(" in the light variant");
    checkBox(" in the light variant");
    checkWritten(" in the light variant");
    // Guards the comparisons above: if a badge and a row gave their texts the same size, a look
    // that ignored its place would pass them unnoticed.
    EXPECT_NE(root->findChild<QObject*>(QStringLiteral("box"))->property("textFont").value<QFont>().pixelSize(),
        scene.Item("boldText")->property("font").value<QFont>().pixelSize()) << "a badge's text is not the row's";
    // Kept to prove after the switch that the look's colour really changed. Without that, the dark
    // round could pass with both sides still in their light colours.
    const QColor lightSmall = scene.Item("smallText")->property("color").value<QColor>();
    EXPECT_NE(lightSmall, scene.Item("boldText")->property("color").value<QColor>()) << "the classes make a difference";
    EXPECT_EQ(root->findChild<QObject*>(QStringLiteral("bold"))->property("font").value<QFont>().weight(), QFont::DemiBold);

    scene.Manager().Change({ThemeFamily::Tavrin, ThemeBrightness::Dark});
    QCoreApplication::processEvents();
    EXPECT_NE(root->findChild<QObject*>(QStringLiteral("small"))->property("color").value<QColor>(), lightSmall);
    check(" in the dark variant");
    checkBox(" in the dark variant");
    checkWritten(" in the dark variant");
}

// A row box draws what a PlacedBorder of its classes draws in the same place
// (fill, the lines of its sides, padding, height, shown) and follows a
// state, values of its own and the variant, with its content inside the
// padding.
TEST(KitRowBox, DrawsWhatAPlacedBorderOfItsClassesDrawsInTheSamePlace)
{
    Scene scene(R"(Column {
        id: scene
        objectName: "scene"
        property bool over: false
        property var local: ({})
        Border {
            classes: ["section"]
            width: 300
            Column {
                width: parent.width
                PlacedBorder {
                    objectName: "placed"
                    classes: ["row"]
                    width: parent.width
                    contentImplicitHeight: 20
                    Styled.pointerOver: scene.over
                    Styled.local: scene.local
                    Rectangle { objectName: "placedContent"; width: 40; height: 20; color: "#FF20A050" }
                }
                RowBox {
                    id: box
                    objectName: "box"
                    classes: "row"
                    width: parent.width
                    contentImplicitHeight: 20
                    Styled.pointerOver: scene.over
                    Styled.local: scene.local
                    Rectangle { objectName: "boxContent"; x: box.leftPadding; y: box.topPadding; width: 40; height: 20; color: "#FF20A050" }
                }
            }
        }
    })", {320, 240});
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    EXPECT_EQ(scene.Warnings(), "");
    QQuickItem* placed = scene.Item("placed");
    QQuickItem* box = scene.Item("box");
    // Builds the side object that the QML reads, in the order left, top, right, bottom.
    const auto sides = [](int left, int top, int right, int bottom) {
        return QVariantMap{{QStringLiteral("left"), left}, {QStringLiteral("top"), top}, {QStringLiteral("right"), right},
            {QStringLiteral("bottom"), bottom}};
    };
    struct Case {
        const char* what;
        bool over;
        QVariantMap local;
    };
    // Each row sets both the hover state and the local values, so nothing carries over from the
    // row before. The rows that set a local value leave the hover state off.
    const Case cases[] = {
        {"the sheet's row", false, {}},
        {"under the pointer", true, {}},
        {"a fill, a frame and a padding of its own", false,
            {{QStringLiteral("Background"), QStringLiteral("#FFFFFFFF")}, {QStringLiteral("BorderBrush"), QStringLiteral("#FF2050A0")},
                {QStringLiteral("BorderThickness"), sides(2, 2, 2, 2)}, {QStringLiteral("Padding"), sides(4, 6, 4, 2)}}},
        {"a minimum height", false, {{QStringLiteral("MinHeight"), 70}}},
        {"hidden", false, {{QStringLiteral("IsVisible"), false}}},
    };
    const auto check = [&](const Case& c, const char* when) {
        QCoreApplication::processEvents();
        EXPECT_EQ(box->isVisible(), placed->isVisible()) << c.what << when;
        // A hidden box has nothing to draw, and its size and content are not compared.
        if (!placed->isVisible())
            return;
        EXPECT_EQ(box->height(), placed->height()) << c.what << when;
        const QPointF inPlaced = scene.Item("placedContent")->mapToItem(placed, QPointF(0, 0));
        // The scene places this rectangle by the box's leftPadding and topPadding, while the
        // placed border moves its content itself. Equal positions mean that the paddings reported
        // are the ones a border would apply.
        const QPointF inBox = scene.Item("boxContent")->mapToItem(box, QPointF(0, 0));
        EXPECT_EQ(inBox, inPlaced) << c.what << when << ": the content inside the padding";
        const QImage picture = scene.Window().grabWindow();
        // Both cuts come from one grab, so they show the same moment. Comparing the images covers
        // size and each pixel, and with them fill, side lines and content at once.
        const QImage drawn = picture.copy(box->mapRectToScene(box->boundingRect()).toRect());
        const QImage expected = picture.copy(placed->mapRectToScene(placed->boundingRect()).toRect());
        EXPECT_TRUE(drawn == expected) << c.what << when;
    };
    for (const Case& c : cases) {
        scene.Item("scene")->setProperty("over", c.over);
        scene.Item("scene")->setProperty("local", c.local);
        check(c, " in the light variant");
    }
    // the states show: the fill under the pointer is not the row's own
    scene.Item("scene")->setProperty("local", QVariantMap());
    // The last case left both boxes hidden through a local value, so the state is cleared and a
    // frame grabbed before the fill is read.
    scene.Item("scene")->setProperty("over", false);
    QCoreApplication::processEvents();
    const QImage before = scene.Window().grabWindow();  // laid out again, shown
    // 200 across is past the 40 wide coloured rectangle, so the pixel is the row's own fill.
    const QPoint middle = box->mapToScene(QPointF(200, 15)).toPoint();
    const QColor still = before.pixelColor(middle);
    scene.Item("scene")->setProperty("over", true);
    QCoreApplication::processEvents();
    // Guards the comparison above, where two boxes that both ignored the pointer would look the
    // same.
    EXPECT_NE(scene.Window().grabWindow().pixelColor(middle), still);

    scene.Manager().Change({ThemeFamily::Tavrin, ThemeBrightness::Dark});
    for (const Case& c : cases) {
        scene.Item("scene")->setProperty("over", c.over);
        scene.Item("scene")->setProperty("local", c.local);
        check(c, " in the dark variant");
    }
}

// Sides of different thickness draw as lines inside the box, each as thick
// as its side and in the border's colour, and follow a change of either.
TEST(KitBorder, DrawsOneLinePerSideThatHasOneAndFollowsTheSheet)
{
    Scene scene(R"(Column {
        id: scene
        objectName: "scene"
        // away from the window's corner, where a misplaced line would fall
        x: 12
        y: 8
        spacing: 10
        property var sides: ({ left: 0, top: 0, right: 0, bottom: 3 })
        property color brush: "#FFC02020"
        Border {
            objectName: "ruled"; width: 200; height: 40
            Styled.local: ({ Background: "#FFFFFFFF", BorderBrush: scene.brush, BorderThickness: scene.sides })
        }
        Border {
            objectName: "framed"; width: 200; height: 40
            Styled.local: ({ Background: "#FFFFFFFF", BorderBrush: "#FF2050A0", BorderThickness: ({ left: 2, top: 2, right: 2, bottom: 2 }) })
        }
    })", {260, 140});
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 && std::abs(a.blue() - b.blue()) < 8;
    };
    // Gives one pixel of a border, in that border's coordinates, from a fresh grab, so it can be
    // called straight after a property was set.
    const auto at = [&](const char* name, int x, int y) {
        QCoreApplication::processEvents();
        const QImage picture = scene.Window().grabWindow();
        return picture.pixelColor(scene.Item(name)->mapToScene(QPointF(x, y)).toPoint());
    };
    const QColor red(QStringLiteral("#C02020")), blue(QStringLiteral("#2050A0")), white(Qt::white);
    struct Case {
        const char* what;
        QVariantMap sides;
        bool top, bottom, left, right;
    };
    const auto sides = [](int left, int top, int right, int bottom) {
        return QVariantMap{{QStringLiteral("left"), left}, {QStringLiteral("top"), top}, {QStringLiteral("right"), right},
            {QStringLiteral("bottom"), bottom}};
    };
    // Mind the two orders: sides() takes left, top, right, bottom, and the flags after it go top,
    // bottom, left, right. A rule at the foot is thus sides(0, 0, 0, 3) with the second flag set.
    const Case cases[] = {
        {"a rule at the foot", sides(0, 0, 0, 3), false, true, false, false},
        {"a rule at the head", sides(0, 3, 0, 0), true, false, false, false},
        {"the two upright sides", sides(3, 0, 3, 0), false, false, true, true},
        {"three sides, one left open", sides(3, 3, 0, 3), true, true, true, false},
    };
    for (const Case& c : cases) {
        scene.Item("scene")->setProperty("sides", c.sides);
        // The points lie in the middle of a line of 3 in a box of 200 by 40: row 1 of rows 0 to 2,
        // row 38 of 37 to 39, column 1 of 0 to 2 and column 198 of 197 to 199.
        EXPECT_EQ(near(at("ruled", 100, 1), red), c.top) << c.what;
        EXPECT_EQ(near(at("ruled", 100, 38), red), c.bottom) << c.what;
        EXPECT_EQ(near(at("ruled", 1, 20), red), c.left) << c.what;
        EXPECT_EQ(near(at("ruled", 198, 20), red), c.right) << c.what;
        EXPECT_TRUE(near(at("ruled", 100, 20), white)) << c.what << ": the middle keeps the background";
    }
    // the colour follows the sheet; no thickness, no line
    scene.Item("scene")->setProperty("brush", QColor(QStringLiteral("#FF2050A0")));
    // The last case left a line of 3 at the bottom, so this is the same line in its new colour.
    // The check after it finds the background at that very point once the thickness is gone.
    EXPECT_TRUE(near(at("ruled", 100, 38), blue));
    scene.Item("scene")->setProperty("sides", sides(0, 0, 0, 0));
    EXPECT_TRUE(near(at("ruled", 100, 38), white));
    // equal sides draw as the fill's own border, all round
    for (const QPoint p : {QPoint(100, 0), QPoint(100, 39), QPoint(0, 20), QPoint(199, 20)})
        EXPECT_TRUE(near(at("framed", p.x(), p.y()), blue)) << p.x() << "," << p.y();
    EXPECT_TRUE(near(at("framed", 100, 20), white));
}

TEST(KitBorder, MakesItsCornerCanvasOnlyForCornersThatDiffer)
{
    Scene scene(R"(Column {
        id: scene
        objectName: "scene"
        property var corners: ({ topLeft: 0, topRight: 0, bottomRight: 16, bottomLeft: 16 })
        Border { objectName: "plain"; width: 200; height: 60; classes: ["card"] }
        Border { objectName: "hidden"; width: 200; height: 60; classes: ["card"]; visible: false }
        Border {
            objectName: "bar"; width: 200; height: 60
            Styled.local: ({ Background: "#FF2050A0", CornerRadius: scene.corners })
        }
    })", {240, 200});
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    // Counts the canvas items under a border by their class name, walking the visual tree, so that
    // one made inside a nested part is found as well.
    const auto canvases = [](QQuickItem* under) {
        int found = 0;
        QList<QQuickItem*> pending { under };
        while (!pending.isEmpty()) {
            QQuickItem* at = pending.takeLast();
            found += at->inherits("QQuickCanvasItem") ? 1 : 0;
            pending << at->childItems();
        }
        return found;
    };
    // Both have one radius for their corners, and hiding the second must not make a difference: a
    // canvas costs memory for its picture whether it is seen or not.
    EXPECT_EQ(canvases(scene.Item("plain")), 0);
    EXPECT_EQ(canvases(scene.Item("hidden")), 0);
    QQuickItem* bar = scene.Item("bar");
    EXPECT_EQ(canvases(bar), 1);

    // The canvas paints after it was created, so events are processed before the window is
    // grabbed.
    QCoreApplication::processEvents();
    const QImage picture = scene.Window().grabWindow();
    const QPoint origin = bar->mapToScene(QPointF()).toPoint();
    const QColor fill(QStringLiteral("#2050A0"));
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 && std::abs(a.blue() - b.blue()) < 8;
    };
    EXPECT_TRUE(near(picture.pixelColor(origin + QPoint(100, 30)), fill)) << "the middle";
    EXPECT_TRUE(near(picture.pixelColor(origin + QPoint(1, 1)), fill)) << "a square top corner";
    // The corner's radius of 16 puts the centre of its arc at 16, 44. The point is about 15 to the
    // left of that and 14 below, some 20.5 away, so it lies outside the arc and shows what is
    // behind the border.
    EXPECT_FALSE(near(picture.pixelColor(origin + QPoint(1, 58)), fill)) << "a round bottom corner";

    // one radius again: the canvas goes
    scene.Item("scene")->setProperty("corners", 6);
    // A plain number stands for one radius on all corners. Events are processed before counting,
    // so that the canvas can be taken away first.
    QCoreApplication::processEvents();
    EXPECT_EQ(canvases(bar), 0);
}
