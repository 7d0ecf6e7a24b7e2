// The viewer windows and the screens' choices as pictures, in the light and
// the dark variant: the tabs window with three tabs and its close-all
// flyout, a detached screen, the floating bar in full screen, and the
// picker and the screens menu with three screens.
#include "viewerwindows/ViewerWindows.h"

#include "chat/VoiceRig.h"

#include <QLinearGradient>
#include <QPainter>

namespace ViewerWindowsTests {

namespace {

// Brings viewers over scripted sessions into a state worth looking at, checks that the state was
// reached, and hands the window to ViewTest::Pictures, which files the result under one shared
// folder and a name for the state. Each test first sets up sessions, layout and selection and
// settles, and only then presents images, because presenting reaches just the surfaces that exist
// at that moment. The tabs test shoots the shared tabs window; the other two shoot the fixture's
// own window, and one of them a detached screen's window as well.
const QString Folder = QStringLiteral("viewerwindows");

// A desktop-like picture, so that the screens are told apart.
Ostrel::Media::DecodedImage Desktop(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, colour);
    // darker(240) divides the colour's HSV value by 2.4, so a blue of value 200 fades to about 83
    // in the far corner.
    gradient.setColorAt(1, colour.darker(240));
    painter.fillRect(image.rect(), gradient);
    // Sizes follow the image. At 1920 x 1080 the strip is 54 high from y 1026, and the light panel
    // is 640 x 360 at (192, 135).
    painter.fillRect(QRect(0, height - height / 20, width, height / 20), QColor(32, 32, 40));
    painter.fillRect(QRect(width / 10, height / 8, width / 3, height / 3), QColor(245, 245, 245));
    // The return expression runs before the painter's destructor, so the painter has to let go of
    // the image here.
    painter.end();
    return SurfaceTest::FromImage(image);
}

// Surfaces are found as children of the screen area, so a detached screen is not reached and needs
// its own Present. The overlay is hidden because it would cover the picture.
void Present(ScreenViewerView& view, QColor colour)
{
    for (QQuickItem* child : Item(view, "ScreenArea")->childItems())
        if (auto* surface = qobject_cast<Ostrel::App::Views::ScreenSurface*>(child))
            surface->Present(Desktop(1920, 1080, colour));
    Item(view, "Overlay")->setProperty("shown", false);
}

} // namespace

TEST_F(WindowsTest, PicturesOfTheTabsWindowAndItsFlyout)
{
    // Three sessions: a live link with the microphone on, one connecting
    // with unread messages, one failed with a long machine name.
    ChatTests::ChatSessionViewModel talking { server.api, ChatTests::RequestId,
        std::make_shared<ChatTests::MemoryHistory>(), nullptr, ChatTests::Me };
    ChatTests::ChatSessionViewModel waiting { server.api, ChatTests::RequestId,
        std::make_shared<ChatTests::MemoryHistory>(), nullptr, ChatTests::Me };
    ChatTests::VoiceRig rig(false);
    talking.AttachVoice(rig.link.get());
    // Locals go in reverse order, also when an ASSERT returns early, so this has to stay below
    // both the rig and the chat.
    const DetachAtEnd detach { &talking };

    ScreenViewerView* live = AddTab(QStringLiteral("Screen of Léa Martin"), QStringLiteral("PC-LEA"), &talking);
    ScreenViewerView* connecting = AddTab(QStringLiteral("Screen of Marc"), QStringLiteral("ACCUEIL-02"), &waiting);
    // NewView copies the flag into the session factory as the view is made, so it must be set
    // before AddTab and can be cleared right after.
    sessionFailure = true;
    AddTab(QStringLiteral("Screen of the accounts office"),
        QStringLiteral("POSTE-COMPTABILITE-DEUXIEME-ETAGE-BUREAU-NORD-0042"));
    sessionFailure = false;
    Tabs().resize(1280, 800);
    // Adding a tab selects it, so the first has to be selected again for its screen to be in the
    // picture.
    Tabs().SelectTab(Tabs().TabItems().At(0));
    IScreenSession* session = live->CurrentSession();
    ASSERT_TRUE(session);
    emit session->StateChanged(session, Ostrel::Transport::PeerState::Connected);
    talking.ToggleMicrophone();
    waiting.SetUnread(3);
    Settle();
    ASSERT_TRUE(talking.IsMicrophoneOn());
    Present(*live, QColor(40, 110, 200));
    // No state was announced for this session, so it keeps the warning of a link still being made.
    EXPECT_EQ(connecting->LinkState(), QStringLiteral("warning"));
    const auto rows = Tabs().TabItems().Rows();
    EXPECT_TRUE(rows[0]->IsLinkOk());
    EXPECT_TRUE(rows[1]->IsLinkWarning());
    EXPECT_TRUE(rows[2]->IsLinkFailed());

    ViewTest::Pictures(Tabs(), Folder, QStringLiteral("tabs"), [this] { Settle(); });
    // The long label is cut short: the tab stays within its width.
    for (QQuickItem* label : Tabs().findChildren<QQuickItem*>(QStringLiteral("TabLabel"))) {
        if (label->property("text").toString().startsWith(u"POSTE")) {
            EXPECT_TRUE(label->property("truncated").toBool());
        }
    }

    // With three tabs open, the close only brings up the flyout.
    Tabs().close();
    Settle();
    ASSERT_TRUE(Tabs().CloseAllShown());
    ViewTest::Pictures(Tabs(), Folder, QStringLiteral("tabs-close-all"), [this] { Settle(); });
    Tabs().CancelCloseAll();
    Settle();
}

TEST_F(WindowsTest, PicturesOfADetachedScreenAndTheFloatingBarInFullScreen)
{
    ScreenViewerView& view = Make();
    Open(view);
    Layout(Monitors(3, 1));
    Present(view, QColor(40, 110, 200));
    view.ApplyFullScreen(true);
    Settle();
    ASSERT_TRUE(Item(view, "FloatingBar")->isVisible());
    ViewTest::Pictures(window, Folder, QStringLiteral("full-screen"), [this] { Settle(); });
    view.ApplyFullScreen(false);

    // Position 2 is the third monitor; position 3 would be the entry for all screens.
    Item(view, "ScreenPicker")->setProperty("currentIndex", 2);
    view.DetachSelected();
    Settle();
    auto* detached = qobject_cast<DetachedScreenWindow*>(view.DetachedWindow(2));
    ASSERT_TRUE(detached);
    detached->Surface()->Present(Desktop(1920, 1080, QColor(160, 70, 150)));
    ViewTest::Pictures(*detached, Folder, QStringLiteral("detached"), [this] { Settle(); });
    Finish(view);
}

TEST_F(WindowsTest, PicturesOfThePickerAndTheScreensMenuWithThreeScreens)
{
    ScreenViewerView& view = Make();
    Open(view);
    Layout(Monitors(3, 1));
    // The three monitors take positions 0 to 2, so 3 is the entry for all screens. Settling before
    // Present lets all three surfaces be in the area when they are painted.
    Item(view, "ScreenPicker")->setProperty("currentIndex", 3);
    Settle();
    Present(view, QColor(40, 110, 200));

    QObject* popup = Item(view, "ScreenPicker")->property("popup").value<QObject*>();
    ASSERT_TRUE(popup);
    QMetaObject::invokeMethod(popup, "open");
    Settle();
    ViewTest::Pictures(window, Folder, QStringLiteral("screens-picker"), [this] { Settle(); });
    QMetaObject::invokeMethod(popup, "close");
    Settle();

    QObject* viewMenu = view.findChild<QObject*>(QStringLiteral("ViewMenu"));
    ASSERT_TRUE(viewMenu);
    QMetaObject::invokeMethod(viewMenu, "open");
    Settle();
    // The screens menu is a submenu, opened through its own object once its parent is open.
    QMetaObject::invokeMethod(view.Control(QStringLiteral("MenuScreens")), "open");
    Settle();
    ViewTest::Pictures(window, Folder, QStringLiteral("screens-menu"), [this] { Settle(); });
    Finish(view);
}

} // namespace ViewerWindowsTests
