/*
 * Puts the audio page's two pickers into a real QML window over the view model and checks what the
 * user sees while the device lists change beneath them. The fixture adds an engine, a window and a
 * clock to the audio page fixture; a case stores options, makes the page, refreshes it and then
 * calls Show(). From there each change of the scripted devices is followed by a refresh and by
 * event processing, so that the bindings have caught up before the controls are read. One case
 * checks selection and saving, the other takes a picture of each state and checks the row layout.
 */
#include "OptionsFixture.h"

#include "support/ManualClock.h"
#include "views/ViewPictures.h"

#include <QMouseEvent>
#include <QQmlContext>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// Pulls in the statically linked theme module; the scene's import of Ostrel.App.Themes depends on
// it.
Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)

using namespace OptionsTests;

namespace {

// The two pickers of the audio page as the home view binds them, with the
// warning under each.
const char* const PickerScene = R"(import QtQuick
import Ostrel.App.Themes
Rectangle {
    width: 440
    height: 340
    color: VariantScope.palette.PageBrush
    Column {
        x: 20; y: 20
        width: 400
        spacing: 8
        TextBlock { text: "Loudspeaker"; classes: ["secondary"] }
        ComboBox {
            objectName: "output"
            width: parent.width
            model: page.Outputs
            textRole: "Label"
            selectedIndex: page.SelectedOutputIndex
            onPicked: (index) => page.SelectedOutputIndex = index
        }
        TextBlock {
            width: parent.width
            classes: ["secondary", "small"]
            wrapMode: Text.Wrap
            text: page.OutputWarning
            visible: page.HasOutputWarning
        }
        TextBlock { text: "Microphone"; classes: ["secondary"] }
        ComboBox {
            objectName: "input"
            width: parent.width
            model: page.Inputs
            textRole: "Label"
            selectedIndex: page.SelectedInputIndex
            onPicked: (index) => page.SelectedInputIndex = index
        }
        TextBlock {
            width: parent.width
            classes: ["secondary", "small"]
            wrapMode: Text.Wrap
            text: page.InputWarning
            visible: page.HasInputWarning
        }
    }
})";

// The folder comes from the build as a compile definition.
QString PictureFolder()
{
    return QStringLiteral(OSTREL_PICTURES_DIR);
}

class PickerTest : public AudioPageTest {
protected:
    // The base fixture comes first, then the themes, which must be in place before a scene that
    // uses them is created.
    void SetUp() override
    {
        AudioPageTest::SetUp();
        ViewTest::StartThemes(application, engine);
    }
    // Goes from the outside in: the view's bindings read the page, and the page uses what the base
    // fixture holds, so each goes before what it depends on.
    void TearDown() override
    {
        view.reset();
        owned.reset();
        AudioPageTest::TearDown();
    }

    // The page outlives the view over it.
    OptionsViewModel& MakePage()
    {
        owned = std::make_unique<OptionsViewModel>(Store(), ScriptedDevices::ListerOf(devices), clock);
        return *owned;
    }

    // Uses ASSERT, which only leaves this function. Callers wrap it in ASSERT_NO_FATAL_FAILURE so
    // that they do not go on without a view.
    void Show(OptionsViewModel& page)
    {
        // Set before the component is created, since the scene's bindings look up "page" while it
        // is being built.
        engine.rootContext()->setContextProperty(QStringLiteral("page"), &page);
        QQmlComponent component(&engine);
        component.setData(PickerScene, QUrl(QStringLiteral("qrc:/test/PickerScene.qml")));
        view.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(view) << component.errorString().toStdString();
        // Makes the item visible in the window without giving it away: the unique_ptr remains its
        // owner.
        view->setParentItem(window.contentItem());
        window.resize(440, 340);
        window.show();
        window.requestActivate();
        QCoreApplication::processEvents();
    }

    QQuickItem* Named(const char* name) const { return view->findChild<QQuickItem*>(QLatin1String(name)); }
    // Null when the property is missing or holds no object. The control itself must not be null.
    static QObject* Part(QObject* control, const char* property) { return control->property(property).value<QObject*>(); }
    // Null when the popup has no list or the list has not created that row, so callers check the
    // result before using it.
    static QQuickItem* Row(QQuickItem* combo, int index)
    {
        auto* list = qobject_cast<QQuickItem*>(Part(Part(combo, "popup"), "contentItem"));
        QQuickItem* row = nullptr;
        // The list lays out its rows at the next frame: now.
        if (list)
            QMetaObject::invokeMethod(list, "forceLayout");
        if (list)
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
        return row;
    }
    void Click(QQuickItem* item)
    {
        // The centre of the item in scene coordinates, which for the window's content are also
        // window positions.
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QMouseEvent press(QEvent::MouseButtonPress, at, window.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, window.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &release);
        QCoreApplication::processEvents();
    }
    // Opens the popup through its own method, so a case does not depend on where a click would
    // land.
    static void Open(QQuickItem* combo)
    {
        QMetaObject::invokeMethod(Part(combo, "popup"), "open");
        QCoreApplication::processEvents();
    }
    static bool IsOpen(QQuickItem* combo) { return Part(combo, "popup")->property("visible").toBool(); }
    static QString Shown(QQuickItem* combo) { return combo->property("displayText").toString(); }
    void Pictures(const char* state) { ViewTest::Pictures(window, PictureFolder(), QString::fromLatin1(state)); }

    // Members are destroyed in reverse order: even without TearDown, view and page would go before
    // the clock, the window and the engine.
    Ostrel::App::Themes::ThemeApplication application { nullptr };
    QQmlEngine engine;
    QQuickWindow window;
    OstrelTest::ManualClock clock;
    std::unique_ptr<OptionsViewModel> owned;
    std::unique_ptr<QQuickItem> view;
};

const AudioDevice Speakers { QStringLiteral("spk-1"), QStringLiteral("Speakers") };
const AudioDevice Headset { QStringLiteral("hs-1"), QStringLiteral("Headset") };
const AudioDevice Mic { QStringLiteral("mic-1"), QStringLiteral("Desk microphone") };

// Matches Headset and Mic above, so both stored devices count as plugged in when those two are
// listed.
Ostrel::Client::AudioOptions StoredHeadset()
{
    Ostrel::Client::AudioOptions options;
    options.OutputId = QStringLiteral("hs-1");
    options.OutputName = QStringLiteral("Headset");
    options.InputId = QStringLiteral("mic-1");
    options.InputName = QStringLiteral("Desk microphone");
    return options;
}

} // namespace

TEST_F(PickerTest, ARefillWhileThePickerIsOpenSavesNothingAndKeepsTheSelection)
{
    Stored(StoredHeadset());
    const QByteArray before = Bytes();
    devices->Set({ Speakers, Headset }, { Mic });
    OptionsViewModel& page = MakePage();
    Refresh(page);
    ASSERT_NO_FATAL_FAILURE(Show(page));
    auto* output = Named("output");
    ASSERT_NE(output, nullptr);
    // Default is row 0 and Speakers row 1, so the stored Headset is row 2.
    EXPECT_EQ(output->property("currentIndex").toInt(), 2);
    EXPECT_EQ(Shown(output), QStringLiteral("Headset"));

    Open(output);
    ASSERT_TRUE(IsOpen(output));
    struct Step {
        const char* name;
        QList<AudioDevice> outputs;
        int row;
        const char* shown;
    };
    // The steps build on each other, with the popup open throughout. Dock and Speakers ahead of
    // Headset put it in row 3, alone it is row 1, and with nothing listed its unplugged entry
    // takes row 1 after the default. The last step restores the rows for the click below.
    const Step steps[] = {
        { "a device listed before it", { { "dock", "Dock" }, Speakers, Headset }, 3, "Headset" },
        { "the rows before it gone", { Headset }, 1, "Headset" },
        { "nothing listed", {}, 1, "Headset (unplugged)" },
        { "back as before", { Speakers, Headset }, 2, "Headset" },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        devices->Set(step.outputs, { Mic });
        Refresh(page);
        // Lets the control follow the page, so that its index and text are compared after the
        // refill has reached it.
        QCoreApplication::processEvents();
        EXPECT_TRUE(IsOpen(output));
        EXPECT_EQ(page.SelectedOutputIndex(), step.row);
        EXPECT_EQ(output->property("currentIndex").toInt(), step.row);
        EXPECT_EQ(Shown(output), QString::fromUtf8(step.shown));
        EXPECT_EQ(Bytes(), before);
        EXPECT_EQ(page.Options(), StoredHeadset());
    }

    // The technician's pick from the open list is saved.
    QQuickItem* speakers = Row(output, 1);
    ASSERT_NE(speakers, nullptr);
    EXPECT_EQ(speakers->property("text").toString(), QStringLiteral("Speakers"));
    Click(speakers);
    EXPECT_FALSE(IsOpen(output));
    EXPECT_EQ(Store()->Load().OutputId, QStringLiteral("spk-1"));
    EXPECT_EQ(Shown(output), QStringLiteral("Speakers"));
    EXPECT_EQ(output->property("currentIndex").toInt(), 1);
}

TEST_F(PickerTest, ThePickerInEveryState)
{
    Stored(StoredHeadset());
    devices->Set({ Speakers, Headset, { "usb-2", "USB headset" } }, { Mic });
    OptionsViewModel& page = MakePage();
    Refresh(page);
    ASSERT_NO_FATAL_FAILURE(Show(page));
    auto* output = Named("output");
    auto* input = Named("input");
    ASSERT_TRUE(output && input);
    Pictures("closed");

    Open(output);
    Pictures("open");
    QMetaObject::invokeMethod(Part(output, "popup"), "close");
    QCoreApplication::processEvents();

    // With no microphone listed either, both pickers show their unplugged entry and warning in the
    // same picture.
    devices->Set({ Speakers }, {});
    Refresh(page);
    QCoreApplication::processEvents();
    EXPECT_EQ(Shown(output), QStringLiteral("Headset (unplugged)"));
    EXPECT_EQ(Shown(input), QStringLiteral("Desk microphone (unplugged)"));
    Pictures("unplugged");
    Open(output);
    Pictures("unplugged-open");
    QMetaObject::invokeMethod(Part(output, "popup"), "close");

    // Names from the system: long, with line feeds, empty; one line each.
    const QString longName = QStringLiteral("Very long device name ").repeated(100).left(2000);
    devices->Set({ { "hs-1", longName }, { "lf", "First line\nsecond line\nthird" }, { "empty", "" } },
        { { "mic-1", "Line one\nline two" } });
    Refresh(page);
    QCoreApplication::processEvents();
    // The control holds the whole name; only the drawing of it is cut short.
    EXPECT_EQ(Shown(output), longName);
    // The output is cut for its length, the input because its name has a second line. Neither may
    // make the picker taller than 32.
    for (QQuickItem* combo : { output, input }) {
        auto* text = Part(combo, "contentItem");
        EXPECT_EQ(text->property("lineCount").toInt(), 1);
        EXPECT_TRUE(text->property("truncated").toBool());
        EXPECT_EQ(combo->height(), 32);
    }
    Pictures("long-name");
    Open(output);
    // Four rows: the default and the three listed devices, the last with an empty name that still
    // needs a full-height row.
    for (int row = 0; row < 4; ++row) {
        QQuickItem* item = Row(output, row);
        ASSERT_NE(item, nullptr) << row;
        EXPECT_EQ(item->height(), 32) << row;
        EXPECT_EQ(Part(item, "contentItem")->property("lineCount").toInt(), 1) << row;
    }
    Pictures("long-name-open");
    QMetaObject::invokeMethod(Part(output, "popup"), "close");

    // Lists both stored devices again, so the disabled picture shows ordinary names and no
    // warnings.
    devices->Set({ Speakers, Headset }, { Mic });
    Refresh(page);
    output->setEnabled(false);
    input->setEnabled(false);
    QCoreApplication::processEvents();
    Pictures("disabled");
}
