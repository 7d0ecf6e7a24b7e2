// The appearance, language and camera pickers as the options section binds
// them, offscreen: the label templates in the open lists, a pick saved, the
// camera's unplugged entry with its warning, and their pictures.
#include "App/Ostrel.App.Core/Shell/ConsoleLanguage.h"
#include "App/Ostrel.App/ViewModels/Options/AppearanceOptionsViewModel.h"
#include "App/Ostrel.App/ViewModels/Options/CameraOptionsViewModel.h"
#include "App/Ostrel.App/ViewModels/Options/LanguageOptionsViewModel.h"
#include "media/Camera/Cameras.h"
#include "support/ManualClock.h"
#include "support/TestSupport.h"
#include "views/ViewPictures.h"

#include <QMouseEvent>
#include <QQmlContext>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>

// The plugins are linked statically, so they need these references to be registered; without them
// the imports in the scene below would not resolve.
Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_OptionsPlugin)

using namespace Ostrel::App::ViewModels;
using Ostrel::Client::AppearanceOptions;
using Ostrel::Media::CameraDevice;

namespace {

// The names appearance, language and camera are context properties that SetUp sets, and the
// objectName values are what Named() looks up. Each picker shows the index of its view model, and
// a pick writes the index back to it, so a click is tested through the whole round trip. The
// camera picker has no item template.
const char* const Scene = R"(import QtQuick
import Ostrel.App.Themes
import Ostrel.App.Views.Options
Rectangle {
    width: 460
    height: 560
    color: VariantScope.palette.PageBrush
    Column {
        x: 20; y: 20
        width: 420
        spacing: 8
        TextBlock { text: "Theme"; classes: ["secondary"] }
        ComboBox {
            objectName: "theme"
            width: parent.width
            model: appearance.Themes
            textRole: "Label"
            itemTemplate: ThemeChoiceTemplate { }
            selectedIndex: appearance.SelectedThemeIndex
            onPicked: (index) => appearance.SelectedThemeIndex = index
        }
        TextBlock { text: "Brightness"; classes: ["secondary"] }
        ComboBox {
            objectName: "brightness"
            width: parent.width
            model: appearance.Brightnesses
            textRole: "Label"
            itemTemplate: BrightnessChoiceTemplate { }
            selectedIndex: appearance.SelectedBrightnessIndex
            onPicked: (index) => appearance.SelectedBrightnessIndex = index
        }
        TextBlock { text: "Language"; classes: ["secondary"] }
        ComboBox {
            objectName: "language"
            width: parent.width
            model: language.Choices
            textRole: "Label"
            itemTemplate: LanguageChoiceTemplate { }
            selectedIndex: language.SelectedIndex
            onPicked: (index) => language.SelectedIndex = index
        }
        TextBlock { text: "Camera"; classes: ["secondary"] }
        ComboBox {
            objectName: "camera"
            width: parent.width
            visible: camera.CanChoose
            model: camera.Choices
            textRole: "Label"
            selectedIndex: camera.SelectedIndex
            onPicked: (index) => camera.SelectedIndex = index
        }
        TextBlock {
            objectName: "cameraWarning"
            width: parent.width
            classes: ["secondary", "small"]
            wrapMode: Text.Wrap
            text: camera.Warning
            visible: camera.HasWarning
        }
    }
})";

// Builds the three view models on files in a temporary folder, binds the scene to them and shows
// it in a window. The helpers then reach into the controls by property name, since the tests have
// no C++ types for them.
class OptionPickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The camera preference is shared by the whole process, so it is cleared both before and
        // after each test.
        Ostrel::Media::Cameras::Prefer(std::nullopt);
        // The themes have to be started before the scene is created, because its bindings read the
        // palette.
        ViewTest::StartThemes(application, engine);
        // The stored camera is cam-2, while the lister below offers just cam-1. This is what
        // produces the unplugged entry and its warning, and it must be saved before the view model
        // refreshes.
        Ostrel::Client::CameraOptionsStore(dir.filePath(QStringLiteral("camera.json")))
            .Save({ QStringLiteral("cam-2"), QStringLiteral("Desk camera") });
        appearance = std::make_unique<AppearanceOptionsViewModel>(
            std::make_shared<Ostrel::Client::AppearanceOptionsStore>(dir.filePath(QStringLiteral("appearance.json"))),
            [this](const AppearanceOptions& options) { applied.append(options); });
        // A setting of its own on a file in the temporary folder, so a pick doesn't touch the
        // shared instance. The view model gets no account callback, which leaves the file as the
        // one result to check.
        languageSetting = std::make_unique<Ostrel::App::Core::ConsoleLanguage>(dir.filePath(QStringLiteral("language")));
        language = std::make_unique<LanguageOptionsViewModel>(languageSetting.get(), nullptr, [] { return true; }, [] {});
        camera = std::make_unique<CameraOptionsViewModel>(
            std::make_shared<Ostrel::Client::CameraOptionsStore>(dir.filePath(QStringLiteral("camera.json"))),
            [] { return QList<CameraDevice>({ { QStringLiteral("cam-1"), QStringLiteral("Front camera") } }); }, clock);
        // Run to its end before the scene is made, so that the camera choices are already there
        // when the picker binds to them.
        OstrelTest::Run(camera->RefreshAsync());

        // Set before create(), since the scene's bindings are evaluated while it is being created
        // and would not find the names otherwise.
        engine.rootContext()->setContextProperty(QStringLiteral("appearance"), appearance.get());
        engine.rootContext()->setContextProperty(QStringLiteral("language"), language.get());
        engine.rootContext()->setContextProperty(QStringLiteral("camera"), camera.get());
        QQmlComponent component(&engine);
        // The source is the string itself; the URL merely names it in error messages and serves as
        // its base.
        component.setData(Scene, QUrl(QStringLiteral("qrc:/test/OptionPickerScene.qml")));
        view.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(view) << component.errorString().toStdString();
        // This sets the visual parent, not the owner: the view pointer still deletes the item.
        view->setParentItem(window.contentItem());
        // The same size as the scene's root, 460 by 560, so the window shows it whole.
        window.resize(460, 560);
        window.show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The scene goes while the view models it is bound to are still alive.
        view.reset();
        Ostrel::Media::Cameras::Prefer(std::nullopt);
    }

    QQuickItem* Named(const char* name) const { return view->findChild<QQuickItem*>(QLatin1String(name)); }
    // Gives null when the property is missing or holds no object, but the control passed in must
    // not be null itself.
    static QObject* Part(QObject* control, const char* property) { return control->property(property).value<QObject*>(); }
    static QQuickItem* Row(QQuickItem* combo, int index)
    {
        auto* list = qobject_cast<QQuickItem*>(Part(Part(combo, "popup"), "contentItem"));
        QQuickItem* row = nullptr;
        if (list) {
            // The list creates its rows lazily, so the layout is forced before a row is asked for.
            // The result stays null if there is no list or no row for that index.
            QMetaObject::invokeMethod(list, "forceLayout");
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
        }
        return row;
    }
    // The text the row's label template shows.
    static QObject* Label(QQuickItem* row) { return Part(Part(row, "contentItem"), "item"); }
    static void Open(QQuickItem* combo)
    {
        QMetaObject::invokeMethod(Part(combo, "popup"), "open");
        QCoreApplication::processEvents();
    }
    static void Close(QQuickItem* combo)
    {
        QMetaObject::invokeMethod(Part(combo, "popup"), "close");
        QCoreApplication::processEvents();
    }
    void Click(QQuickItem* item)
    {
        // Aims at the middle of the item, in scene coordinates, which are the window's own. The
        // item must already be laid out, or its width and height give the wrong point.
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QMouseEvent press(QEvent::MouseButtonPress, at, window.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
        // The left button is the one that changed, but none is held any more, hence NoButton as
        // the state. Both events use the same point, so they count as a click and not a drag.
        QMouseEvent release(QEvent::MouseButtonRelease, at, window.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &release);
        QCoreApplication::processEvents();
    }
    static QString Shown(QQuickItem* combo) { return combo->property("displayText").toString(); }
    void Pictures(const char* state)
    {
        ViewTest::Pictures(window, QStringLiteral(OSTREL_PICTURES_DIR), QString::fromLatin1(state));
    }

    // Members are destroyed in reverse order: the folder outlives the stores that write to it, and
    // the engine outlives the view.
    QTemporaryDir dir;
    Ostrel::App::Themes::ThemeApplication application { nullptr };
    QQmlEngine engine;
    QQuickWindow window;
    OstrelTest::ManualClock clock;
    QList<AppearanceOptions> applied;
    std::unique_ptr<AppearanceOptionsViewModel> appearance;
    std::unique_ptr<Ostrel::App::Core::ConsoleLanguage> languageSetting;
    std::unique_ptr<LanguageOptionsViewModel> language;
    std::unique_ptr<CameraOptionsViewModel> camera;
    std::unique_ptr<QQuickItem> view;
};

} // namespace

TEST_F(OptionPickerTest, TheOpenListsShowEachEntryThroughItsLabelTemplate)
{
    struct Case {
        const char* picker;
        QStringList labels;
        int selected;
    };
    // The temporary folder holds no appearance or language file at the start, so the first entry
    // is selected in each of these lists.
    const Case cases[] = {
        { "theme", { "Tavrin", "Classic", "Signal", "Workshop", "High contrast" }, 0 },
        { "brightness", { "Same as the system", "Light", "Dark" }, 0 },
        { "language", { "System language", "English", "Français", "Deutsch", "Italiano" }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picker);
        QQuickItem* combo = Named(c.picker);
        ASSERT_NE(combo, nullptr);
        // The closed picker is checked before the list is opened: it shows its text through
        // textRole, not through the item template.
        EXPECT_EQ(Shown(combo), c.labels[c.selected]);
        Open(combo);
        for (int i = 0; i < c.labels.size(); ++i) {
            QQuickItem* row = Row(combo, i);
            ASSERT_NE(row, nullptr) << i;
            QObject* label = Label(row);
            ASSERT_NE(label, nullptr) << i;
            EXPECT_EQ(label->property("text").toString(), c.labels[i]);
            // One line at a height of 32 means that the label neither wraps nor stretches its row.
            EXPECT_EQ(label->property("lineCount").toInt(), 1);
            EXPECT_EQ(row->height(), 32);
            // The selected entry in the accent, as the kit draws it.
            EXPECT_TRUE(label->property("color").value<QColor>() == Part(row, "contentItem")->property("foreground").value<QColor>());
        }
        Close(combo);
    }
    // Opening and closing the lists must not count as a pick.
    EXPECT_TRUE(applied.isEmpty());

    // A pick from the open list is saved and applied.
    QQuickItem* theme = Named("theme");
    Open(theme);
    // Row 2 is Signal, counting Tavrin as 0 and Classic as 1. The click has to reach the view
    // model through onPicked and come back as the displayed text.
    Click(Row(theme, 2));
    EXPECT_EQ(appearance->SelectedThemeIndex(), 2);
    EXPECT_EQ(Shown(theme), QStringLiteral("Signal"));
    // Fatal on failure because the next line reads the first entry; exactly one means that the
    // pick was not applied twice.
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied[0].Family, Ostrel::Client::ThemeFamily::Signal);

    QQuickItem* languagePicker = Named("language");
    Open(languagePicker);
    // Row 3 is Deutsch, counting the system entry as 0, so the file must hold "de".
    Click(Row(languagePicker, 3));
    EXPECT_EQ(Shown(languagePicker), QStringLiteral("Deutsch"));
    EXPECT_EQ(OstrelTest::ReadFile(languageSetting->FilePath()), QByteArray("de"));
}

TEST_F(OptionPickerTest, ThePickersInEveryState)
{
    QQuickItem* cameraPicker = Named("camera");
    ASSERT_NE(cameraPicker, nullptr);
    // The name comes from the saved options, as the lister doesn't know this camera.
    EXPECT_EQ(Shown(cameraPicker), QStringLiteral("Desk camera (unplugged)"));
    EXPECT_TRUE(Named("cameraWarning")->isVisible());
    Pictures("appearance-closed");
    for (const char* picker : { "theme", "brightness", "language", "camera" }) {
        // One list at a time is opened and closed again, so that each picture shows a single open
        // list.
        Open(Named(picker));
        Pictures((std::string(picker) + "-open").c_str());
        Close(Named(picker));
    }
    // The camera plugged in: a normal entry, no warning.
    camera->SetSelectedIndex(1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(Named("cameraWarning")->isVisible());
    Pictures("camera-chosen");
}
