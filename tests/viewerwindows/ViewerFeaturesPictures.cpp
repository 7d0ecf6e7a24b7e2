// The resolution menu and the customer's camera as pictures, in the light
// and the dark variant: the submenu of one screen with the window item
// enabled, the submenus of two screens with no mode small enough, and the
// camera thumbnail in its corner with its hide button.
#include "viewerwindows/ViewerWindows.h"

#include "chat/VoiceRig.h"

namespace ViewerWindowsTests {

namespace {

using Ostrel::Contracts::Screen::ScreenSize;

const QString Folder = QStringLiteral("viewerfeatures");

} // namespace

class FeaturePictures : public ScreensTest {
protected:
    // The View menu open with the resolution submenu, and `open` inside it.
    void Shoot(ScreenViewerView& view, const QString& state, int open = -1)
    {
        ShootMenus(Folder, state,
            { view.findChild<QObject*>(QStringLiteral("ViewMenu")), view.Control(QStringLiteral("MenuResolution")) }, open);
    }
};

TEST_F(FeaturePictures, TheResolutionSubmenuOfOneScreenAndOfTwo)
{
    {
        ScreenViewerView& view = Make(Factory([](ViewerViewTests::SessionLog& log) {
            log.resolutions[0] = Resolutions(0, { 1920, 1080 }, { { 1920, 1080 }, { 1600, 900 }, { 1280, 720 }, { 1024, 768 } },
                ScreenSize { 2560, 1440 });
        }));
        Open(view);
        Paint(view);
        Shoot(view, QStringLiteral("resolution-one-screen"));
        Finish(view);
        view.setParentItem(nullptr);
    }
    {
        ScreenViewerView& view = Make(Factory([](ViewerViewTests::SessionLog& log) {
            log.resolutions[0] = Resolutions(0, { 2560, 1440 }, { { 2560, 1440 }, { 3840, 2160 } }, std::nullopt);
            log.resolutions[1] = Resolutions(1, { 1920, 1080 }, { { 1920, 1080 }, { 2560, 1440 } }, std::nullopt);
        }));
        Open(view);
        Layout(Monitors(2, 0));
        Item(view, "ScreenPicker")->setProperty("currentIndex", 2);
        Settle();
        Paint(view);
        Shoot(view, QStringLiteral("resolution-two-screens"), 1);
        Finish(view);
    }
}

TEST_F(FeaturePictures, TheCustomersCameraInItsCornerWithItsHideButton)
{
    ChatTests::VoiceRig rig(true);
    chat.AttachVoice(rig.link.get());
    const DetachAtEnd detach { &chat };
    ScreenViewerView& view = Make();
    Open(view);
    Paint(view);
    rig.FromAgent(ChatTests::CamOn);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return chat.IsClientCameraOn(); }));
    Settle();
    ASSERT_TRUE(Item(view, "ClientCameraThumbnail")->isVisible());
    ViewTest::Pictures(window, Folder, QStringLiteral("camera-thumbnail"), [this] { Settle(); });
    Finish(view);
}

} // namespace ViewerWindowsTests

namespace ViewerWindowsTests {

// Qt Quick's own save dialog over the viewer's window: what it is asked
// for, and a cancel that gives no file.
TEST_F(FeaturePictures, TheSaveDialogOfAScreenshot)
{
    ScreenViewerView& view = Make();
    view.SetMachineName(QStringLiteral("PC-LEA"));
    Open(view);
    Paint(view);
    ScreenViewerView::SetSaveFileChooser(ScreenViewerView::QuickSaveFileChooser());
    auto save = view.SaveCaptureAsync();
    Settle();
    ASSERT_FALSE(save.isReady());
    QObject* dialog = nullptr;
    for (QWindow* top : QGuiApplication::allWindows())
        for (QObject* object : top->findChildren<QObject*>())
            if (QByteArray(object->metaObject()->className()).startsWith("FileDialog_QMLTYPE"))
                dialog = object;
    ASSERT_TRUE(dialog) << "no file dialog in the window";
    ViewTest::Pictures(window, Folder, QStringLiteral("save-dialog"), [this] { Settle(); });
    QMetaObject::invokeMethod(dialog, "reject");
    Settle();
    EXPECT_TRUE(save.isReady());
    EXPECT_EQ(Item(view, "StatusText")->property("text").toString(), QStringLiteral("Connecting to the customer's screen…"));
    Finish(view);
}

} // namespace ViewerWindowsTests
