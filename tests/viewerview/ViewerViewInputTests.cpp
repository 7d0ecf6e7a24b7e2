// The viewer's remote pointer, input mode, key combinations and sound
// controls over scripted sessions on a manual clock: the sound controls as a
// table, the input toggle and its tooltips, Ctrl+Alt+End, the "Send keys"
// items and the Linux agent's menu, the customer's pointer as the local
// cursor and the drawn pointer's 1.5 s rule, and their pictures.
#include "ViewerView.h"

#include "App/Ostrel.App/Views/Viewer/PointerImage.h"
#include "App/Ostrel.App/Views/Viewer/RemoteInput.h"
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"
#include "contracts/Screen/InputProtocol.h"
#include "localization/CurrentLanguage.h"
#include "localization/TextCatalog.h"
#include "screensurfaces/Frames.h"
#include "support/ManualClock.h"
#include "support/TestSupport.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <linux/input-event-codes.h>

#include <thread>

using namespace ViewerViewTests;
using namespace std::chrono_literals;
using Ostrel::App::Views::ScreenSurface;
using Ostrel::Contracts::Screen::GuideProtocol;
using Ostrel::Contracts::Screen::InputProtocol;
using Ostrel::Contracts::Screen::PointerPosition;
using Ostrel::Contracts::Screen::PointerShape;

namespace {

// The catalog is read at call time, so an expectation built after a language switch is in the new
// language.
QString Text(const char* key)
{
    return Ostrel::Localization::TextCatalog::Get(QStringLiteral("ScreenTexts.") + QString::fromLatin1(key));
}

// Expected messages come from the protocol's own builder, so the tests compare which keys were
// sent and in what order, not how a message is spelled.
QString Down(const char* code)
{
    return InputProtocol::KeyMessage(QString::fromLatin1(code), true);
}

QString Up(const char* code)
{
    return InputProtocol::KeyMessage(QString::fromLatin1(code), false);
}

// The tests drive the view from both ends: window events and item properties stand for the
// technician, signals of a FakeSession stand for the customer's side. What the view then told the
// session is read back from its SessionLog. A test that makes more than one view must take
// logs.back(), since logs[0] belongs to the first session.
class ViewerInputTest : public ViewerViewTest {
protected:
    // A started, shown view in the test's window.
    ScreenViewerView& Shown(std::function<void(SessionLog&)> prepare = {}, ScreenViewerView::NoticeAction secure = {})
    {
        // prepare is handed to the session factory instead of being run here, because the log it
        // fills in belongs to the session the factory makes. The view is placed in the window
        // before it starts, and SetShown comes last.
        ScreenViewerView& view = Make(Factory(std::move(prepare)), std::move(secure));
        Place(view);
        Start(view);
        view.SetShown(true);
        Settle();
        return view;
    }

    static QString Kind(ScreenViewerView& view, const char* icon) { return Item(view, icon)->property("kind").toString(); }

    // The view's own surface of screen 0, showing a picture.
    static ScreenSurface* MainSurface(ScreenViewerView& view)
    {
        // An empty list gives nullptr, so callers assert on the result before using it. The
        // picture goes straight to the surface and not through the session, so it doesn't take the
        // view's overlay away. Its 1920 x 1080 matches the screen size that Point reports.
        const QList<ScreenSurface*> surfaces = view.AllSurfaces();
        if (surfaces.isEmpty())
            return nullptr;
        surfaces.first()->Present(SurfaceTest::Solid(1920, 1080, QColor(40, 90, 160)));
        return surfaces.first();
    }

    // Reports the customer's pointer at the centre of a 1920 x 1080 screen. With visible false the
    // coordinates stay the same, so visibility is the one thing that differs between two calls.
    void Point(FakeSession* session, bool visible)
    {
        PointerPosition position;
        position.Screen = 0;
        position.X = 960;
        position.Y = 540;
        position.ScreenWidth = 1920;
        position.ScreenHeight = 1080;
        position.Visible = visible;
        // The signal is emitted from another thread, so Qt's automatic connections queue it for
        // the receiver's thread and it arrives when events are processed, hence the Settle. The
        // join comes first because the lambda holds references to locals of this call.
        std::thread([&] { emit session->PointerMoved(session, position); }).join();
        Settle();
    }

    // The local pointer moves to the middle of the surface.
    void Hover(ScreenSurface& surface)
    {
        // The x offset alternates between 1 and 0, so two hovers in a row differ by one pixel: on
        // a surface 800 wide they land at 401, then 400. The point is mapped to the scene because
        // the event is sent to the window, not to the surface.
        const QPointF at = surface.mapToScene(QPointF(surface.width() / 2 + (++m_moves % 2), surface.height() / 2));
        QMouseEvent move(QEvent::MouseMove, at, window.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &move);
        Settle();
    }

    // A key of the kernel's table, down or up, through the window.
    void Key(int key, int linuxCode, Qt::KeyboardModifiers held, bool down)
    {
        // XKB key codes are the kernel's codes plus 8, and the native scan code carries that form:
        // KEY_A is 30, so the event holds 38. The native virtual key and native modifiers are left
        // at 0.
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, key, held, quint32(linuxCode + 8), 0, 0);
        // sendEvent delivers before it returns and nothing settles here, so a caller that depends
        // on queued work must call Settle itself.
        QCoreApplication::sendEvent(&window, &event);
    }

    // A 32 x 32 arrow: an opaque red tip at the hot spot (0, 0), a white
    // triangle under it, the rest transparent.
    static PointerShape Arrow()
    {
        PointerShape shape;
        shape.Width = shape.Height = 32;
        // Zero bytes give alpha 0, so whatever the loops below don't write stays transparent.
        shape.Bgra = QByteArray(32 * 32 * 4, '\0');
        for (int y = 0; y < 24; ++y) {
            // Row y is y / 2 + 1 pixels wide: one pixel in rows 0 and 1, two in row 2, twelve in
            // row 23. The red tip is therefore just the pixels (0, 0) and (0, 1), although its
            // test allows a 2 x 2 square.
            for (int x = 0; x <= y / 2; ++x) {
                char* pixel = shape.Bgra.data() + (y * 32 + x) * 4;
                const bool tip = x < 2 && y < 2;
                // The bytes run blue, green, red, alpha. Blue and green at 0 with red at 255 make
                // the tip red, and a reader that swapped red and blue would show it blue.
                pixel[0] = tip ? 0 : char(255);
                pixel[1] = tip ? 0 : char(255);
                pixel[2] = char(255);
                pixel[3] = char(255);
            }
        }
        return shape;
    }

    // Takes the same way through another thread as Point, so the shape is in place when this
    // returns.
    void Shape(FakeSession* session, const PointerShape& shape)
    {
        std::thread([&] { emit session->PointerShapeChanged(session, shape); }).join();
        Settle();
    }

private:
    // Counts hovers for the one-pixel offset in Hover.
    int m_moves = 0;
};

TEST_F(ViewerInputTest, TheSoundControlsFollowTheSwitchAndTheRoundedLevel)
{
    ScreenViewerView& view = Shown();
    QQuickItem* slider = Item(view, "VolumeSlider");
    QQuickItem* audio = Item(view, "AudioSwitch");
    // One row is a switch state and a slider value, with the icon and label they must lead to. The
    // rows share one view, so each starts from the state the row before left.
    struct Case {
        bool on;
        double value;
        const char* kind;
        const char* label;
    };
    // The icon follows the rounded level, and halves round to the even neighbour: 66.5 becomes 66
    // and drops to son-2, 33.5 becomes 34 and stays on son-2, 0.5 becomes 0 and shows son-0. With
    // the switch off the icon is son-coupe at any level in the table, while the label keeps the
    // level.
    const Case cases[] = {
        { true, 100, "son-3", "100 %" },
        { true, 67, "son-3", "67 %" },
        { true, 66.5, "son-2", "66 %" },
        { true, 33.5, "son-2", "34 %" },
        { true, 33.4, "son-1", "33 %" },
        { true, 1, "son-1", "1 %" },
        { true, 0.4, "son-0", "0 %" },
        { true, 0.5, "son-0", "0 %" },
        { false, 100, "son-coupe", "100 %" },
        { false, 40, "son-coupe", "40 %" },
        { false, 0, "son-coupe", "0 %" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.on << " " << c.value);
        audio->setProperty("checked", c.on);
        // The value is set from code even when the switch is off and the slider disabled, which
        // shows that the label still follows it.
        slider->setProperty("value", c.value);
        EXPECT_EQ(Item(view, "AudioButton")->property("iconKind").toString(), QString::fromLatin1(c.kind));
        EXPECT_EQ(Kind(view, "AudioIcon"), QString::fromLatin1(c.kind));
        EXPECT_EQ(Kind(view, "VolumeIcon"), QString::fromLatin1(c.kind));
        EXPECT_EQ(Item(view, "VolumeLabel")->property("text").toString(), QString::fromLatin1(c.label));
        EXPECT_EQ(slider->isEnabled(), c.on);
        EXPECT_EQ(Item(view, "AudioButton")->property("tipText").toString(),
            c.on ? Text("AudioTip") : Text("AudioMutedTip"));
        EXPECT_EQ(logs[0]->audio, c.on);
    }

    // The last row left the sound off, and the next session is expected to start with it on.
    audio->setProperty("checked", true);
    slider->setProperty("value", 50.0);
    // The session takes the volume as a fraction from 0 to 1, while the slider and the shared
    // choice keep the percentage: 50 becomes 0.5.
    EXPECT_EQ(logs[0]->volume, 0.5);
    EXPECT_EQ(ScreenViewerView::Choices().Volume, 50.0);
    // The next session starts with it.
    Probe::Fail(view, QStringLiteral("lost"), false);
    // Reconnecting after the failure makes a second session with its own log. The size is asserted
    // first because logs[1] is read right after.
    view.Reconnect();
    Settle();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[1]->volume, 0.5);
    EXPECT_EQ(logs[1]->audio, true);
    // Choices is static and outlives this view, so the level goes back to 100 for the tests that
    // follow.
    ScreenViewerView::Choices().Volume = 100;
}

TEST_F(ViewerInputTest, TheInputToggleReleasesHidesTheGuideAndTellsTheSession)
{
    ScreenViewerView& view = Shown([](SessionLog& log) { log.guide = true; });
    ScreenSurface* surface = MainSurface(view);
    ASSERT_NE(surface, nullptr);
    QQuickItem* box = Item(view, "InputBox");
    QQuickItem* floating = Item(view, "FloatingInputBox");
    // Key sends to the window, which passes keys on to the item with focus, so the surface must
    // have it before the first key.
    surface->forceActiveFocus();
    // The key is pressed and deliberately not released, so that the toggle finds one held down.
    Key(Qt::Key_A, KEY_A, Qt::NoModifier, true);
    ASSERT_EQ(Reliable(*logs[0]), QStringList { Down("KeyA") });

    // Switching control off has to release what is still held, or the A would stay pressed on the
    // customer's machine. The added message is the matching key-up.
    box->setProperty("checked", false);
    EXPECT_EQ(Reliable(*logs[0]), QStringList({ Down("KeyA"), Up("KeyA") }));
    EXPECT_EQ(logs[0]->control, false);
    EXPECT_FALSE(floating->property("checked").toBool());

    // Guiding: the pointer shows on the customer's screen until control comes back.
    Hover(*surface);
    clock.Advance(40ms);
    // The key messages and anything guiding has sent are dropped, so the next expectation can
    // require the hide message and nothing else.
    logs[0]->peer.sent.clear();
    box->setProperty("checked", true);
    EXPECT_EQ(Reliable(*logs[0]), QStringList { GuideProtocol::HideMessage() });
    EXPECT_EQ(logs[0]->control, true);
    EXPECT_TRUE(floating->property("checked").toBool());

    // The floating bar's toggle goes through the same steps.
    floating->setProperty("checked", false);
    EXPECT_FALSE(box->property("checked").toBool());
    EXPECT_EQ(logs[0]->control, false);
}

TEST_F(ViewerInputTest, TheTooltipsAndIconsFollowTheModeAndTheGuideSupport)
{
    // Each pass makes a new view whose session does or doesn't support guiding, and tries it with
    // control on and then off.
    for (const bool guide : { false, true }) {
        SCOPED_TRACE(guide);
        ScreenViewerView& view = Shown([guide](SessionLog& log) { log.guide = guide; });
        QQuickItem* box = Item(view, "InputBox");
        for (const bool control : { true, false }) {
            SCOPED_TRACE(control);
            box->setProperty("checked", control);
            // Guiding needs both an agent that supports it and control switched off. Without
            // support, the tooltip and the mouse icon are the same in both modes.
            const bool guiding = guide && !control;
            const QString tip = guiding ? Text("GuideModeTip") : guide ? Text("InputGuideTip") : Text("InputTip");
            EXPECT_EQ(box->property("toolTip").toString(), tip);
            EXPECT_EQ(Item(view, "FloatingInputBox")->property("toolTip").toString(), tip);
            // The menu item's tooltip depends on guide support alone, not on the current mode.
            EXPECT_EQ(Item(view, "MenuInput")->property("toolTip").toString(),
                guide ? Text("InputGuideMenuTip") : Text("InputMenuTip"));
            const QString kind = guiding ? QStringLiteral("pointeur") : QStringLiteral("souris");
            EXPECT_EQ(Kind(view, "InputIcon"), kind);
            EXPECT_EQ(Kind(view, "FloatingInputIcon"), kind);
        }
        // Guide support comes with the agent's layout.
        if (guide) {
            // The inner loop ended with control off, so support alone decides between InputTip and
            // GuideModeTip here. The flag is changed before OnLayoutChanged because the view takes
            // it up on that call.
            logs.back()->guide = false;
            view.OnLayoutChanged({});
            EXPECT_EQ(box->property("toolTip").toString(), Text("InputTip"));
            logs.back()->guide = true;
            view.OnLayoutChanged({});
            EXPECT_EQ(box->property("toolTip").toString(), Text("GuideModeTip"));
        }
        // The tooltips set here follow the language too.
        Ostrel::Localization::CurrentLanguage::Apply(&Ostrel::Localization::AppLanguage::French);
        EXPECT_EQ(box->property("toolTip").toString(), Text(guide ? "GuideModeTip" : "InputTip"));
        EXPECT_EQ(Item(view, "AudioButton")->property("tipText").toString(), Text("AudioTip"));
        // The checks above look up both sides in the same catalog and would also agree if the
        // language had not changed. The fixed French word shows that it did.
        EXPECT_TRUE(Text("AudioTip").startsWith(QStringLiteral("Son "))) << Text("AudioTip").toStdString();
        Ostrel::Localization::CurrentLanguage::Apply(&Ostrel::Localization::AppLanguage::English);
        // Takes this view out of the window before the next pass places another one there.
        view.setParentItem(nullptr);
    }
}

TEST_F(ViewerInputTest, CtrlAltEndRunsTheSecureAttentionOnlyWhenThereIsOne)
{
    for (const bool secure : { true, false }) {
        SCOPED_TRACE(secure);
        int runs = 0;
        // Stays empty when secure is false, which is how the view is told that there is no secure
        // attention to run.
        ScreenViewerView::NoticeAction action;
        if (secure)
            action = [&runs]() -> QCoro::Task<QString> {
                ++runs;
                co_return QStringLiteral("Ctrl+Alt+Del sent");
            };
        ScreenViewerView& view = Shown({}, action);
        ScreenSurface* surface = MainSurface(view);
        ASSERT_NE(surface, nullptr);
        surface->forceActiveFocus();
        SessionLog& log = *logs.back();
        Key(Qt::Key_Control, KEY_LEFTCTRL, Qt::ControlModifier, true);
        Key(Qt::Key_Alt, KEY_LEFTALT, Qt::ControlModifier | Qt::AltModifier, true);
        // Built here instead of through Key because the test reads isAccepted afterwards.
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier | Qt::AltModifier, KEY_END + 8, 0, 0);
        QCoreApplication::sendEvent(&window, &end);
        Settle();
        const QStringList sent = Reliable(log);
        if (secure) {
            EXPECT_TRUE(end.isAccepted());
            EXPECT_EQ(runs, 1);
            // Four messages: Control and Alt going down as they were pressed, then both released.
            // The two releases may come in either order, so they are searched for from index 2 on.
            ASSERT_EQ(sent.size(), 4) << sent.join(u'\n').toStdString();
            EXPECT_TRUE(sent.mid(2).contains(Up("ControlLeft")));
            EXPECT_TRUE(sent.mid(2).contains(Up("AltLeft")));
            EXPECT_FALSE(sent.contains(Down("End")));
        } else {
            // Without an action, End is an ordinary key: it goes to the customer and the modifiers
            // stay held.
            EXPECT_EQ(sent, QStringList({ Down("ControlLeft"), Down("AltLeft"), Down("End") }));
        }
        view.setParentItem(nullptr);
    }

    // Hidden, the shortcut is left to the window.
    int runs = 0;
    ScreenViewerView& hidden = Shown({}, [&runs]() -> QCoro::Task<QString> {
        ++runs;
        co_return QString();
    });
    // The view has an action and stays in the window, so being hidden is what keeps the shortcut
    // from running it.
    hidden.SetShown(false);
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier | Qt::AltModifier, KEY_END + 8, 0, 0);
    QCoreApplication::sendEvent(&window, &end);
    Settle();
    EXPECT_EQ(runs, 0);
}

TEST_F(ViewerInputTest, TheSendKeysItemsSendTheirCombinations)
{
    ScreenViewerView& view = Shown();
    struct Case {
        const char* item;
        QStringList sent;
    };
    // The modifiers go down first and come up last, in reverse order: for the task manager
    // Control, Shift, Escape down, then Escape, Shift, Control up. Any other order could reach the
    // customer as a different combination.
    const Case cases[] = {
        { "KeyWindows", { Down("MetaLeft"), Up("MetaLeft") } },
        { "KeyDesktop", { Down("MetaLeft"), Down("KeyD"), Up("KeyD"), Up("MetaLeft") } },
        { "KeyRun", { Down("MetaLeft"), Down("KeyR"), Up("KeyR"), Up("MetaLeft") } },
        { "KeyExplorer", { Down("MetaLeft"), Down("KeyE"), Up("KeyE"), Up("MetaLeft") } },
        { "KeyAltTab", { Down("AltLeft"), Down("Tab"), Up("Tab"), Up("AltLeft") } },
        { "KeyTaskManager",
            { Down("ControlLeft"), Down("ShiftLeft"), Down("Escape"), Up("Escape"), Up("ShiftLeft"),
                Up("ControlLeft") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Cleared for each row, so the comparison covers the whole list and would catch a stray or
        // leftover message.
        logs[0]->peer.sent.clear();
        // Emits the item's own signal, so the menus needn't be open.
        QMetaObject::invokeMethod(Item(view, c.item), "triggered");
        EXPECT_EQ(Reliable(*logs[0]), c.sent);
    }
}

TEST_F(ViewerInputTest, ALinuxAgentShowsTheSuperKeyAndAltTabAndThePlainBackgroundItsLayoutOffers)
{
    ScreenViewerView& windows = Shown();
    windows.SetLinuxAgent(false);
    EXPECT_EQ(Item(windows, "KeyWindows")->property("text").toString(), Text("KeyWindows"));
    windows.setParentItem(nullptr);

    ScreenViewerView& view = Shown();
    view.SetLinuxAgent(true);
    EXPECT_TRUE(view.IsLinuxAgent());
    EXPECT_EQ(Item(view, "KeyWindows")->property("text").toString(), Text("KeySuper"));
    // Compares with the written English text, since the line above would also hold if the catalog
    // entry were wrong.
    EXPECT_EQ(Text("KeySuper"), QStringLiteral("Super key (Activities, application menu)"));
    for (const char* name : { "KeyDesktop", "KeyRun", "KeyExplorer", "KeyTaskManager", "MenuBackground" })
        EXPECT_FALSE(Item(view, name)->isVisible()) << name;
    // Items of closed menus count as hidden.
    const auto open = [&] {
        for (const char* menu : { "ViewMenu", "ActionsMenu", "SendKeysMenu" }) {
            QMetaObject::invokeMethod(view.findChild<QObject*>(QString::fromLatin1(menu)), "open");
            // The menus open on Qt's real-time event loop, which the manual clock doesn't drive,
            // so a short real wait is needed.
            QTest::qWait(20);
            Settle();
        }
    };
    open();
    EXPECT_TRUE(Item(view, "KeyWindows")->isVisible());
    // The view menu is open now, so the item is hidden for its own reason: no layout has offered a
    // plain background yet.
    EXPECT_FALSE(Item(view, "MenuBackground")->isVisible());
    EXPECT_TRUE(Item(view, "KeyAltTab")->isVisible());

    Ostrel::Contracts::Screen::ScreenInfo screen;
    screen.Index = 0;
    screen.Width = 1920;
    screen.Height = 1080;
    // The third value checks that the item comes back after it has been hidden once.
    for (const bool plain : { true, false, true }) {
        SCOPED_TRACE(plain);
        logs.back()->plainBackground = plain;
        // The flag in the log is set first, because the view decides on the item when the layout
        // arrives.
        view.OnLayoutChanged({ screen });
        open();
        EXPECT_EQ(Item(view, "MenuBackground")->isVisible(), plain);
    }
    // The others stay hidden whatever the layout.
    EXPECT_FALSE(Item(view, "KeyDesktop")->isVisible());

    // The plain background is one choice for all viewers.
    ASSERT_TRUE(ScreenViewerView::Choices().PlainBackground);
    QMetaObject::invokeMethod(Item(view, "MenuBackground"), "triggered");
    EXPECT_FALSE(ScreenViewerView::Choices().PlainBackground);
    EXPECT_EQ(logs.back()->plain, false);
    QMetaObject::invokeMethod(Item(view, "MenuBackground"), "triggered");
    EXPECT_TRUE(ScreenViewerView::Choices().PlainBackground);
    EXPECT_EQ(logs.back()->plain, true);
}

TEST_F(ViewerInputTest, TheCustomersShapeIsTheCursorOverTheSurfaceInControlAndTheDrawnPointerWaitsForStillness)
{
    ScreenViewerView& view = Shown();
    ScreenSurface* surface = MainSurface(view);
    ASSERT_NE(surface, nullptr);
    FakeSession* session = live[0];
    // Qt reports BitmapCursor for a cursor made from a pixmap, so this is true when the customer's
    // shape is in use and false for the default arrow.
    const auto custom = [&] { return surface->cursor().shape() == Qt::BitmapCursor; };

    // No shape yet: the default arrow, and the drawn pointer has nothing to show.
    Point(session, true);
    Hover(*surface);
    EXPECT_FALSE(custom());

    Shape(session, Arrow());
    ASSERT_TRUE(custom());
    EXPECT_EQ(surface->cursor().hotSpot(), QPoint(0, 0));
    const QImage image = surface->cursor().pixmap().toImage();
    EXPECT_EQ(image.size(), QSize(32, 32));
    // Red at (0, 0) shows that the byte order was read correctly, and alpha 0 at (31, 0), outside
    // the triangle, that transparency survived.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(31, 0).alpha(), 0);
    // The local pointer moved just now: the drawn copy steps aside.
    EXPECT_FALSE(surface->Pointer()->isVisible());
    // The clock has stood still since the hover, so this makes 1250 ms of stillness, under the 1.5
    // s limit. The next 500 ms bring it to 1750 ms and the drawn pointer appears.
    clock.Advance(1250ms);
    EXPECT_FALSE(surface->Pointer()->isVisible());
    clock.Advance(500ms);
    EXPECT_TRUE(surface->Pointer()->isVisible());
    Hover(*surface);
    EXPECT_FALSE(surface->Pointer()->isVisible());

    // An invisible position: no cursor of its own.
    Point(session, false);
    EXPECT_FALSE(custom());
    Point(session, true);
    EXPECT_TRUE(custom());
    // Without control neither.
    Item(view, "InputBox")->setProperty("checked", false);
    EXPECT_FALSE(custom());
    // Only 300 ms have passed since the last hover. In control that would still hide the drawn
    // pointer, so seeing it shows that the 1.5 s rule doesn't apply without control.
    clock.Advance(300ms);
    // The drawn pointer shows at once: nothing of the technician's hides it.
    EXPECT_TRUE(surface->Pointer()->isVisible());
    Item(view, "InputBox")->setProperty("checked", true);
    EXPECT_TRUE(custom());

    // A new shape replaces the cursor.
    PointerShape bigger = Arrow();
    bigger.HotX = 5;
    bigger.HotY = 7;
    Shape(session, bigger);
    EXPECT_EQ(surface->cursor().hotSpot(), QPoint(5, 7));
}

TEST_F(ViewerInputTest, PicturesOfThePointerTheGuideModeAndTheSoundFlyout)
{
    ScreenViewerView& view = Shown([](SessionLog& log) { log.guide = true; });
    ScreenSurface* surface = MainSurface(view);
    ASSERT_NE(surface, nullptr);
    // A picture through the session, which takes the overlay away.
    FakeSession* session = live[0];
    Ostrel::App::Core::Realtime::ScreenImage image;
    image.Image = SurfaceTest::Solid(1920, 1080, QColor(40, 90, 160));
    std::thread([&] { emit session->ImageReady(session, image); }).join();
    Shape(session, Arrow());
    Point(session, true);
    // Longer than the 1.5 s of stillness. The assertion after it stops the test before a picture
    // without the drawn pointer is taken.
    clock.Advance(2s);
    ASSERT_TRUE(surface->Pointer()->isVisible());
    ViewTest::Pictures(window, QStringLiteral("viewerinput"), QStringLiteral("remote-pointer"), [] { Settle(); });

    // Guide mode, with the toggle's tooltip under the local pointer.
    QQuickItem* box = Item(view, "InputBox");
    box->setProperty("checked", false);
    const QPointF over = box->mapToScene(QPointF(box->width() / 2, box->height() / 2));
    QTest::mouseMove(&window, over.toPoint());
    QObject* tip = box->findChild<QObject*>(QStringLiteral("ButtonToolTip"));
    ASSERT_NE(tip, nullptr);
    // The tooltip opens in real time, so the test polls for up to 1.5 s instead of advancing the
    // manual clock.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return tip->property("opened").toBool(); }, 1500ms));
    EXPECT_EQ(tip->property("text").toString(), Text("GuideModeTip"));
    ViewTest::Pictures(window, QStringLiteral("viewerinput"), QStringLiteral("guide-mode"), [] {
        Settle();
        QTest::qWait(30);
    });
    // Moves the pointer off the toggle, so that its tooltip doesn't stay in the sound pictures.
    QTest::mouseMove(&window, QPoint(600, 500));
    Settle();

    QObject* flyout = view.findChild<QObject*>(QStringLiteral("SoundFlyout"));
    ASSERT_NE(flyout, nullptr);
    // Opened once and left open for the four pictures that follow.
    QMetaObject::invokeMethod(flyout, "open");
    struct Case {
        bool on;
        double value;
        const char* name;
    };
    for (const Case& c : { Case { true, 0, "sound-0" }, Case { true, 40, "sound-40" }, Case { true, 100, "sound-100" },
             Case { false, 40, "sound-muted" } }) {
        Item(view, "AudioSwitch")->setProperty("checked", c.on);
        Item(view, "VolumeSlider")->setProperty("value", c.value);
        ViewTest::Pictures(window, QStringLiteral("viewerinput"), QString::fromLatin1(c.name), [] {
            Settle();
            QTest::qWait(30);
        });
    }
    // The loop left the level at 40, and the shared choice would carry it into later tests.
    ScreenViewerView::Choices().Volume = 100;
}

} // namespace

// By hand on a real desktop (tests/manual/viewer-keys-and-cursor.md): the
// desktop may take Ctrl+Alt+End or the Super key first, and the compositor
// decides whether the customer's cursor shows.
class ViewerInputOnADesktop : public ViewerInputTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, so the system clock chosen after it is the one that stays. A
        // person is at the keyboard here, and the stillness rule has to run on real time.
        ViewerInputTest::SetUp();
        ScreenViewerView::UseTime(Ostrel::TimeSource::System());
    }
};

// GoogleTest skips tests whose names begin with DISABLED_ unless it is told to run them too, so an
// ordinary run doesn't wait for a person.
TEST_F(ViewerInputOnADesktop, DISABLED_CtrlAltEndTheSuperKeyAndTheCustomersCursor)
{
    int runs = 0;
    ScreenViewerView& view = Shown({}, [&runs]() -> QCoro::Task<QString> {
        ++runs;
        co_return QStringLiteral("Ctrl+Alt+Del sent");
    });
    ScreenSurface* surface = MainSurface(view);
    ASSERT_NE(surface, nullptr);
    Shape(live[0], Arrow());
    Point(live[0], true);
    window.setTitle(QStringLiteral("Ostrel: press Ctrl+Alt+End, then Super, over the blue picture"));
    window.requestActivate();
    std::printf("Move the pointer over the blue picture: it becomes a white arrow with a red tip.\n"
                "Then press Ctrl+Alt+End, then the Super key, within 60 s.\n");
    // Output may be buffered, and without the flush the instructions could appear after the 60 s
    // are over.
    std::fflush(stdout);
    bool super = false;
    bool cursor = false;
    const auto until = std::chrono::steady_clock::now() + 60s;
    // Ends as soon as both keys have been seen, otherwise after 60 s. The checks below run either
    // way and then report what was missing.
    while (std::chrono::steady_clock::now() < until && !(runs > 0 && super)) {
        QTest::qWait(50);
        // The sent messages are not cleared in this test, so once the Super key is found it is
        // found on later rounds too.
        super = Reliable(*logs[0]).contains(Down("MetaLeft"));
        // Remembered once seen, because the cursor can change again before the loop ends.
        cursor = cursor || surface->cursor().shape() == Qt::BitmapCursor;
    }
    std::printf("secure attention runs: %d, Super key sent: %s, customer's cursor set: %s\n", runs,
        super ? "yes" : "no", cursor ? "yes" : "no");
    EXPECT_EQ(runs, 1);
    // When the secure attention runs, End itself must not reach the customer.
    EXPECT_FALSE(Reliable(*logs[0]).contains(Down("End")));
    EXPECT_TRUE(super);
    EXPECT_TRUE(cursor);
}
