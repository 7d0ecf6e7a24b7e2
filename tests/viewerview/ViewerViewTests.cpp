// The screen viewer view's lifecycle over scripted sessions on a manual
// clock: one stop however often it is asked for, no session without a
// factory, what hiding and showing tell the customer's side, the chat
// panel's count, release, reconnection, the storage provider, screens
// outside the four slots, the shared choices, and the close-all that the
// sign-out waits for (on the manual and on the real clock).
#include "ViewerView.h"

#include "App/Ostrel.App/Views/Viewer/RemoteInput.h"
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"
#include "common/Errors.h"
#include "contracts/Screen/InputProtocol.h"
#include "screensurfaces/Frames.h"
#include "support/ManualClock.h"
#include "support/TestSupport.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <linux/input-event-codes.h>

#include <thread>

// These tests start views on fake sessions and check what the view tells the session, its window
// host and the chat as it is hidden, shown, reconnected and closed. Each session has a log that
// outlives it; setting holdDisposal there keeps a stop from finishing until released is completed,
// which makes the time during a stop observable. Settle runs the UI thread's pending work after
// each step. The imports register the QML modules linked in statically, without which the engine
// would not find the view's types.
Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_ViewerPlugin)

using namespace ViewerViewTests;
using namespace std::chrono_literals;
using Ostrel::App::Views::ScreenSurface;
using Ostrel::Contracts::Screen::GuideProtocol;
using Ostrel::Contracts::Screen::InputProtocol;

namespace {

// Whichever way a close arrives, by the view's button, by its window or by a direct stop, there is
// one stop: the session is disposed once and Closed is raised once.
TEST_F(ViewerViewTest, ClosingTwiceStopsOnceAndRaisesClosedOnce)
{
    ScreenViewerView& view = Make();
    OwnWindowHost host(&view);
    host.resize(1280, 800);
    host.show();
    Start(view);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0]->starts, 1);
    EXPECT_TRUE(view.CurrentSession());

    // The Close button closes the own window, which stops the view; then the
    // window is closed again while that stop runs.
    holdDisposals = true;
    // Keeps the first stop open, so that the window's close below arrives in the middle of it.
    logs[0]->holdDisposal = true;
    view.Close();
    host.close();
    Settle();
    EXPECT_TRUE(view.IsClosing());
    EXPECT_TRUE(view.StopBegun());
    EXPECT_EQ(logs[0]->disposals, 1);
    EXPECT_EQ(ClosedCount(&view), 0);
    // The view lets go of the session as the stop begins, before the disposal has finished.
    EXPECT_FALSE(view.CurrentSession());

    logs[0]->released.Complete();
    Settle();
    EXPECT_TRUE(logs[0]->disposed);
    EXPECT_EQ(ClosedCount(&view), 1);
    // At least three close requests reached the window, yet the counts around this line stay at
    // one.
    EXPECT_GE(host.closeRequests, 3);
    EXPECT_FALSE(host.isVisible());

    // Asked again once stopped: the same stop, already done.
    auto again = view.StopAsync();
    EXPECT_TRUE(again.isReady());
    view.Close();
    Settle();
    EXPECT_EQ(logs[0]->disposals, 1);
    EXPECT_EQ(ClosedCount(&view), 1);
}

// An empty factory is allowed: the view works as a layout, counts as a screen view in the chat,
// and closes normally.
TEST_F(ViewerViewTest, WithoutAFactoryTheViewStartsShowsItsLayoutAndNeverConnects)
{
    ScreenViewerView& view = Make(ScreenViewerView::ViewerFactory {});
    Place(view);
    EXPECT_TRUE(view.LookupFailures().isEmpty());
    EXPECT_EQ(Item(view, "FloatingTitle")->property("text").toString(), QStringLiteral("Screen of PC-LEA"));
    Start(view);
    view.SetShown(true);
    EXPECT_FALSE(view.CurrentSession());
    EXPECT_TRUE(Item(view, "Toolbar")->isVisible());
    EXPECT_TRUE(Item(view, "VideoHost")->isVisible());
    EXPECT_EQ(chat.ScreenViews(), 1);

    // Called once with nothing wrong and once with the link marked as failed, which would
    // otherwise be enough to make a session.
    view.Reconnect();
    Probe::LinkFailed(view) = true;
    view.Reconnect();
    Settle();
    EXPECT_FALSE(view.CurrentSession());

    view.Close();
    Settle();
    EXPECT_EQ(ClosedCount(&view), 1);
    EXPECT_EQ(chat.ScreenViews(), 0);
}

// Created straight from its QML, the view is not known to the close-all: the wait is over at once,
// and the view's own stop has not begun.
TEST_F(ViewerViewTest, TheParameterlessViewHasTheDefaultTitleAndJoinsNoRegistry)
{
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Ostrel/App/Views/Viewer/ScreenViewerView.qml")));
    std::unique_ptr<ScreenViewerView> bare(qobject_cast<ScreenViewerView*>(component.create()));
    ASSERT_TRUE(bare) << component.errorString().toStdString();
    EXPECT_EQ(bare->Title(), QStringLiteral("Customer's screen"));
    EXPECT_FALSE(bare->Chat());
    EXPECT_TRUE(ScreenViewerView::CloseAllAsync(4s).isReady());
    EXPECT_FALSE(bare->StopBegun());
}

// Hiding must leave nothing pressed or drawn on the customer's side and must stop the streaming;
// showing again must restore the screens and restart the image watchdog's wait.
TEST_F(ViewerViewTest, HidingReleasesTheCustomersSideAndShowingAgainTellsItWhatToStream)
{
    ScreenViewerView& view = Make();
    Place(view);
    Start(view);
    // Next to the view's own surface of screen 0, one of screen 1 in the
    // screen area, another over the view where the test's pointer and keys land.
    new ScreenSurface(1, Item(view, "ScreenArea"));
    const auto input = InputSurface(view);
    view.SetShown(true);
    ASSERT_FALSE(logs[0]->shows.isEmpty());
    // Both surfaces in the screen area are asked for, in the order of their numbers.
    EXPECT_EQ(logs[0]->shows.last(), QList<std::int32_t>({ 0, 1 }));

    KeyDown(*input);
    const QPointF inside(500, 400);
    QMouseEvent press(QEvent::MouseButtonPress, inside, window.mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
        Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
    ASSERT_GE(Reliable(*logs[0]).size(), 3);
    EXPECT_EQ(Reliable(*logs[0]).first(), InputProtocol::KeyMessage(QStringLiteral("KeyA"), true));

    // Gives the view a pending refresh and a recent image, the two times that hiding and showing
    // have to deal with.
    Probe::RefreshRequestedAt(view) = Milliseconds(clock);
    Probe::LastFrameAt(view) = Milliseconds(clock);
    // Cleared so that what is read next was sent by the hiding alone.
    logs[0]->peer.sent.clear();
    view.SetShown(false);
    const QStringList sent = Reliable(*logs[0]);
    // The key and the button are still held here, and without these two releases they would stay
    // pressed on the customer's computer.
    EXPECT_TRUE(sent.contains(InputProtocol::KeyMessage(QStringLiteral("KeyA"), false))) << sent.join(u'\n').toStdString();
    EXPECT_TRUE(sent.contains(InputProtocol::ButtonMessage(0, false))) << sent.join(u'\n').toStdString();

    // The guide pointer, once the technician leaves control of the computer,
    // goes too.
    view.SetShown(true);
    // The left button is still down for the window, so it is released before the input is switched
    // off and the pointer moves freely as a guide.
    QMouseEvent release(QEvent::MouseButtonRelease, inside, window.mapToGlobal(inside), Qt::LeftButton, Qt::NoButton,
        Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &release);
    logs[0]->guide = true;
    Item(view, "InputBox")->setProperty("checked", false);
    const QPointF moved(520, 410);
    QMouseEvent move(QEvent::MouseMove, moved, window.mapToGlobal(moved), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &move);
    clock.Advance(40ms);
    Probe::RefreshRequestedAt(view) = Milliseconds(clock);
    logs[0]->peer.sent.clear();
    view.SetShown(false);
    ASSERT_FALSE(Reliable(*logs[0]).isEmpty());
    EXPECT_EQ(Reliable(*logs[0]).last(), GuideProtocol::HideMessage());
    // Hidden, only detached screens count.
    EXPECT_EQ(logs[0]->shows.last(), QList<std::int32_t>());
    // The pending refresh is dropped, so its limit cannot reopen the session while the view is
    // hidden.
    EXPECT_EQ(Probe::RefreshRequestedAt(view), 0);
    // Nothing more is released twice.
    logs[0]->peer.sent.clear();
    view.SetShown(false);
    EXPECT_TRUE(Reliable(*logs[0]).isEmpty());

    // Longer than the six seconds that the watchdog allows. Showing therefore sets the last
    // image's time to now, or the view would report a frozen image at once.
    clock.Advance(10s);
    view.SetShown(true);
    EXPECT_EQ(logs[0]->shows.last(), QList<std::int32_t>({ 0, 1 }));
    EXPECT_EQ(Probe::LastFrameAt(view), Milliseconds(clock));
    // A view that never showed a frame keeps no time of one.
    view.SetShown(false);
    // Zero stands for no image yet and must survive the showing; a time put there would start the
    // watchdog on a session that has shown nothing.
    Probe::LastFrameAt(view) = 0;
    view.SetShown(true);
    EXPECT_EQ(Probe::LastFrameAt(view), 0);
}

// A key released in another window is not seen by this one, so losing the activation has to send
// the release.
TEST_F(ViewerViewTest, LeavingTheWindowReleasesWhatThePeerWasToldIsPressed)
{
    ScreenViewerView& view = Make();
    Place(view);
    Start(view);
    view.SetShown(true);
    const auto input = InputSurface(view);
    window.requestActivate();
    // The activation must be real before the key goes down, since the test depends on losing it
    // afterwards.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    KeyDown(*input);
    const auto reliable = [&] { return Reliable(*logs[0]); };
    const QString down = InputProtocol::KeyMessage(QStringLiteral("KeyA"), true);
    ASSERT_EQ(reliable(), QStringList { down });

    QQuickWindow other;
    other.show();
    other.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    Settle();
    // The whole list is compared: one press and one release, with nothing repeated.
    EXPECT_EQ(reliable(), QStringList({ down, InputProtocol::KeyMessage(QStringLiteral("KeyA"), false) }));
}

// Destroying the view without closing it must do the essential part of a stop: give back the
// chat's counts, dispose the session and leave the close-all nothing to wait for.
TEST_F(ViewerViewTest, AViewDestroyedWithoutItsStopGivesBackItsCountsAndEndsItsSession)
{
    ScreenViewerView& view = Make();
    Place(view);
    Start(view);
    view.SetShown(true);
    view.ShowChat();
    EXPECT_EQ(chat.OpenViews(), 1);
    EXPECT_EQ(chat.ScreenViews(), 1);
    views.clear();
    Settle();
    EXPECT_EQ(chat.OpenViews(), 0);
    EXPECT_EQ(chat.ShownCount(), 0);
    EXPECT_EQ(chat.ScreenViews(), 0);
    EXPECT_TRUE(logs[0]->disposed);
    EXPECT_TRUE(ScreenViewerView::CloseAllAsync(4s).isReady());
}

// The chat counts a panel that is open in a view that is shown. Either condition can change first,
// and each change must count or uncount once.
TEST_F(ViewerViewTest, AChatPanelOpenedWhileHiddenCountsOnlyOnceShown)
{
    ScreenViewerView& view = Make();
    Place(view);
    Start(view);
    EXPECT_EQ(Item(view, "ChatToggle")->property("dataContext").value<QObject*>(), &chat);
    EXPECT_EQ(Item(view, "Chat")->property("dataContext").value<QObject*>(), &chat);
    chat.SetUnread(3);

    EXPECT_TRUE(view.ShowChat());
    EXPECT_TRUE(Item(view, "ChatPanel")->isVisible());
    // The panel is open but the view is hidden, so the three messages stay unread.
    EXPECT_EQ(chat.OpenViews(), 0);
    EXPECT_EQ(chat.Unread(), 3);

    view.SetShown(true);
    EXPECT_EQ(chat.OpenViews(), 1);
    EXPECT_EQ(chat.Unread(), 0);
    EXPECT_EQ(chat.ShownCount(), 1);
    // Asking for a panel that is already open must not count it a second time.
    EXPECT_TRUE(view.ShowChat());
    EXPECT_EQ(chat.OpenViews(), 1);

    view.SetShown(false);
    EXPECT_EQ(chat.OpenViews(), 0);
    EXPECT_EQ(chat.ShownCount(), 0);
    // Hiding has already uncounted the panel, so closing it now must not take the count below
    // zero.
    Item(view, "ChatToggle")->setProperty("checked", false);
    EXPECT_FALSE(Item(view, "ChatPanel")->isVisible());
    EXPECT_EQ(chat.OpenViews(), 0);

    // Shown, the toggle counts at once; the release uncounts what is counted.
    view.SetShown(true);
    Item(view, "ChatToggle")->setProperty("checked", true);
    EXPECT_EQ(chat.OpenViews(), 1);
    view.Close();
    Settle();
    EXPECT_EQ(chat.OpenViews(), 0);
    EXPECT_EQ(chat.ShownCount(), 0);
    EXPECT_EQ(chat.ScreenViews(), 0);
}

// The release has to close windows of two kinds, the detached screens and those given to
// ShowOwned, and clear the pointer's image and cursor together with the screen surfaces.
TEST_F(ViewerViewTest, ReleaseClosesTheViewsWindowsAndDropsThePointerCursor)
{
    ScreenViewerView& view = Make();
    Place(view);
    Start(view);
    QQuickWindow detached;
    detached.show();
    Probe::DetachedWindows(view)[2] = &detached;
    // The test keeps ownership and reads the window after the release, so the view may close it
    // but must not delete it.
    auto owned = std::make_unique<QQuickWindow>();
    QQuickWindow closedEarly;
    view.ShowOwned(owned.get());
    view.ShowOwned(&closedEarly);
    EXPECT_EQ(owned->transientParent(), &window);
    EXPECT_TRUE(owned->isVisible());
    // Closed before the view is, so the release also meets a window that is already gone from the
    // screen.
    closedEarly.close();
    Probe::PointerBitmap(view) = QImage(8, 8, QImage::Format_ARGB32);
    Probe::PointerCursor(view) = QCursor(QPixmap::fromImage(Probe::PointerBitmap(view)));
    new ScreenSurface(0, Item(view, "ScreenArea"));

    view.Close();
    Settle();
    EXPECT_FALSE(detached.isVisible());
    EXPECT_FALSE(owned->isVisible());
    EXPECT_FALSE(Probe::PointerCursor(view));
    EXPECT_TRUE(Probe::PointerBitmap(view).isNull());
    EXPECT_TRUE(Item(view, "ScreenArea")->childItems().isEmpty());
    EXPECT_EQ(ClosedCount(&view), 1);

    // A free window without a view's window.
    ScreenViewerView& loose = Make();
    QQuickWindow free;
    loose.ShowOwned(&free);
    // This view was not placed in a window, so there is none to be the parent; the window is shown
    // all the same.
    EXPECT_EQ(free.transientParent(), nullptr);
    EXPECT_TRUE(free.isVisible());
}

// Reconnect is ignored on a healthy link. Either flag alone is enough to let it through, the new
// session clears both, and a stop that has begun blocks it for good.
TEST_F(ViewerViewTest, ReconnectActsOnlyAfterARestartOrAFailureAndNeverWhileClosing)
{
    ScreenViewerView& view = Make();
    Place(view);
    Start(view);
    ASSERT_EQ(logs.size(), 1u);
    view.Reconnect();
    Settle();
    EXPECT_EQ(logs.size(), 1u);

    struct Case {
        const char* Name;
        bool Restarting;
        bool Failed;
    };
    for (const Case c : { Case { "restarting", true, false }, Case { "failed", false, true } }) {
        SCOPED_TRACE(c.Name);
        Probe::RestartingComputer(view) = c.Restarting;
        Probe::LinkFailed(view) = c.Failed;
        // Taken before the call, so before - 1 is the index of the session being replaced.
        const std::size_t before = logs.size();
        view.Reconnect();
        Settle();
        ASSERT_EQ(logs.size(), before + 1);
        EXPECT_TRUE(logs[before - 1]->disposed);
        EXPECT_EQ(logs.back()->starts, 1);
        EXPECT_FALSE(Probe::RestartingComputer(view));
        EXPECT_FALSE(Probe::LinkFailed(view));
    }

    // Once the stop has begun, and after it, nothing reconnects.
    logs.back()->holdDisposal = true;
    view.Close();
    Settle();
    const std::size_t before = logs.size();
    // The first round runs while the disposal is held. It completes the disposal at its end, so
    // the second round meets a view that is fully stopped; both flags are set each time.
    for (int round = 0; round < 2; ++round) {
        Probe::RestartingComputer(view) = true;
        Probe::LinkFailed(view) = true;
        view.Reconnect();
        Settle();
        EXPECT_EQ(logs.size(), before);
        logs.back()->released.Complete();
        Settle();
    }
    EXPECT_EQ(ClosedCount(&view), 1);
}

TEST_F(ViewerViewTest, AFailedStartMarksTheLinkFailedSoThatReconnectRetries)
{
    // The factory reads this by reference each time it makes a session: the first one fails, and
    // the second starts once the flag is cleared.
    bool fail = true;
    ScreenViewerView& view = Make([&]() -> std::unique_ptr<IScreenSession> {
        auto log = std::make_shared<SessionLog>();
        log->failStart = fail;
        logs.push_back(log);
        return std::make_unique<FakeSession>(log);
    });
    Place(view);
    Start(view);
    EXPECT_TRUE(Probe::LinkFailed(view));
    // The failed session is kept as the current one until the reconnection disposes it.
    EXPECT_TRUE(view.CurrentSession());
    fail = false;
    view.Reconnect();
    Settle();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_TRUE(logs[0]->disposed);
    EXPECT_FALSE(Probe::LinkFailed(view));
    // The new session has been told exactly once which screens to stream.
    EXPECT_EQ(logs[1]->shows.size(), 1);
}

// The provider depends on the window that the view is in at the moment of the call, so it throws
// before the view is placed and again after it is taken out.
TEST_F(ViewerViewTest, TheStorageProviderIsTheViewsWindowsOrAnInvalidOperation)
{
    ScreenViewerView& view = Make();
    try {
        view.StorageProvider();
        ADD_FAILURE() << "no error without a window";
    } catch (const Ostrel::InvalidOperation& error) {
        EXPECT_STREQ(error.what(), "Écran hors de sa fenêtre.");
    }
    QWindow* asked = nullptr;
    // Replaces the file dialog with an answer made from the suggested name, and notes which window
    // would have owned the dialog.
    ScreenViewerView::SetSaveFileChooser(
        [&](QWindow* owner, Ostrel::App::Views::SaveFileRequest request) -> QCoro::Task<std::optional<QString>> {
            asked = owner;
            co_return QStringLiteral("/tmp/") + request.SuggestedName;
        });
    Place(view);
    const auto storage = view.StorageProvider();
    EXPECT_EQ(storage.Window(), &window);
    Ostrel::App::Views::SaveFileRequest request;
    request.SuggestedName = QStringLiteral("Screenshot.png");
    EXPECT_EQ(OstrelTest::Run(storage.SaveFileAsync(request)), std::optional<QString>(QStringLiteral("/tmp/Screenshot.png")));
    EXPECT_EQ(asked, &window);
    // The chooser is shared by all views and refers to a local of this test, so it is removed
    // before the test ends.
    ScreenViewerView::SetSaveFileChooser({});
    // Out of its window again.
    view.setParentItem(nullptr);
    EXPECT_THROW(view.StorageProvider(), Ostrel::InvalidOperation);
}

// Slots 0 to 3 exist. An image for another screen goes straight back to its session and a position
// is dropped, while 3 and 2 below show that valid numbers still get through.
TEST_F(ViewerViewTest, ImagesAndPositionsOfScreensOutsideTheFourSlotsAreDropped)
{
    ScreenViewerView& view = Make();
    Place(view);
    Start(view);
    FakeSession* session = live[0];
    // The width tells the images apart once they are back as bare buffers.
    const auto raise = [&](int screen, int width) {
        Ostrel::App::Core::Realtime::ScreenImage image;
        image.Screen = screen;
        image.Image = SurfaceTest::Solid(width, 4, Qt::red);
        std::thread([&] { emit session->ImageReady(session, image); }).join();
    };
    const auto point = [&](int screen) {
        Ostrel::Contracts::Screen::PointerPosition position;
        position.Screen = screen;
        position.X = 10;
        position.Visible = true;
        std::thread([&] { emit session->PointerMoved(session, position); }).join();
    };
    raise(4, 8);
    raise(-1, 9);
    raise(3, 10);
    raise(3, 11);
    point(7);
    point(2);
    Settle();
    QList<int> returned;
    // A buffer has 4 rows of 4 bytes per pixel, so its size divided by 16 is the width: 128 bytes
    // are the image 8 wide.
    for (const QByteArray& buffer : logs[0]->returned)
        returned.append(int(buffer.size() / (4 * 4)));
    // The two outside, the image that a newer one of its screen replaced,
    // then that one, which no surface shows.
    EXPECT_EQ(returned, QList<int>({ 8, 9, 10, 11 }));
    // The widths 8, 9 and 10 were skipped. The image 11 wide was taken from its slot in the normal
    // way and came back because no surface shows screen 3.
    EXPECT_EQ(logs[0]->skipped, 3);
    EXPECT_TRUE(Probe::PointerAt(view, 2));
    for (int screen : { 0, 1, 3 })
        EXPECT_FALSE(Probe::PointerAt(view, screen));

    // An image still waiting goes back when the session goes.
    raise(1, 12);
    // The image 12 wide has had no turn of the UI thread, so the close has to return it: four
    // buffers from before and this one make five.
    view.Close();
    Settle();
    EXPECT_EQ(logs[0]->returned.size(), 5);
}

// The choices belong to the program and not to a view: a viewer made after the first was destroyed
// still starts at the volume of 40.
TEST_F(ViewerViewTest, TheSharedChoicesOutliveEveryViewer)
{
    EXPECT_EQ(ScreenViewerView::Choices().Volume, 100.0);
    EXPECT_TRUE(ScreenViewerView::Choices().PlainBackground);
    EXPECT_FALSE(ScreenViewerView::Choices().ActualSize);
    EXPECT_EQ(ScreenViewerView::Choices().Quality, 0);
    ScreenViewerView::Choices().Volume = 40;
    {
        ScreenViewerView& first = Make();
        EXPECT_EQ(Item(first, "VolumeSlider")->property("value").toDouble(), 40.0);
        EXPECT_TRUE(Item(first, "AudioSwitch")->property("checked").toBool());
        first.Close();
        Settle();
        views.clear();
    }
    ScreenViewerView& next = Make();
    EXPECT_EQ(Item(next, "VolumeSlider")->property("value").toDouble(), 40.0);
    // Put back to the default, because the shared value would otherwise reach later tests.
    ScreenViewerView::Choices().Volume = 100;
}

TEST_F(ViewerViewTest, TheSecureAttentionItemsShowOnlyWithTheirAction)
{
    for (const bool secure : { false, true }) {
        SCOPED_TRACE(secure);
        // Left empty in the first round, which means that the view has no such action and must
        // hide the two items.
        ScreenViewerView::NoticeAction action;
        if (secure)
            action = []() -> QCoro::Task<QString> { co_return QString(); };
        ScreenViewerView& view = Make(Factory(), action);
        Place(view);
        for (const char* menu : { "ActionsMenu", "SendKeysMenu" }) {
            // An item in a closed menu is not visible whatever its own setting, so both menus are
            // opened before anything is checked.
            QMetaObject::invokeMethod(view.findChild<QObject*>(QString::fromLatin1(menu)), "open");
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            QTest::qWait(20);
            Settle();
        }
        EXPECT_EQ(Item(view, "MenuSecureAttention")->isVisible(), secure);
        EXPECT_EQ(Item(view, "SecureAttentionSeparator")->isVisible(), secure);
        // An ordinary item, visible in both rounds, proves that the menu is open and that the two
        // above are hidden for want of their action.
        EXPECT_TRUE(Item(view, "KeyTaskManager")->isVisible());
        // Takes this view out of the shared window so that it does not lie under the next round's.
        view.setParentItem(nullptr);
    }
}

// One view has a window of its own and two share a host with tabs. The close-all must begin all
// three stops and finish when the last one has.
TEST_F(ViewerViewTest, CloseAllClosesTheOwnWindowStopsTheTabsAndWaitsForAllThree)
{
    ScreenViewerView& own = Make();
    OwnWindowHost host(&own);
    host.show();
    TabsHost tabs;
    ScreenViewerView& first = Make();
    ScreenViewerView& second = Make();
    for (ScreenViewerView* view : { &first, &second }) {
        view->SetHost(&tabs);
        view->setParentItem(window.contentItem());
    }
    window.show();
    for (ScreenViewerView* view : { &own, &first, &second })
        Start(*view);
    for (const auto& log : logs)
        log->holdDisposal = true;

    auto all = ScreenViewerView::CloseAllAsync(4s);
    Settle();
    EXPECT_FALSE(all.isReady());
    for (ScreenViewerView* view : { &own, &first, &second })
        EXPECT_TRUE(view->StopBegun());
    EXPECT_GE(host.closeRequests, 1);
    for (const auto& log : logs) {
        EXPECT_EQ(log->disposals, 1);
        // Released one after another; each session was disposed once, however its view was closed.
        log->released.Complete();
        Settle();
    }
    EXPECT_TRUE(all.isReady());
    EXPECT_EQ(closed.size(), 3u);
    EXPECT_FALSE(host.isVisible());
    // The manual clock has not moved, so the wait ended because the stops did and not because of
    // the limit.
    EXPECT_EQ(clock.Elapsed(), 0ms);
}

// The limit ends the waiting, not the stop. The waiter gets no exception, and the hanging view
// still raises Closed when its session finally lets go.
TEST_F(ViewerViewTest, CloseAllWithAHangingStopCompletesAtTheLimitWithoutFailingAndTheStopGoesOn)
{
    ScreenViewerView& quick = Make();
    ScreenViewerView& hanging = Make();
    for (ScreenViewerView* view : { &quick, &hanging })
        Start(*view);
    logs[1]->holdDisposal = true;

    bool done = false;
    bool failed = false;
    // The flags are parameters and not captures: the closure is a temporary that is gone after
    // this statement, while the coroutine keeps running and needs references that stay valid.
    auto waiting = [](QCoro::Task<void> task, bool& done, bool& failed) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            failed = true;
        }
        done = true;
    }(ScreenViewerView::CloseAllAsync(4s), done, failed);
    Settle();
    EXPECT_EQ(ClosedCount(&quick), 1);
    EXPECT_FALSE(done);
    // One millisecond short of the limit of 4 s; the next advance reaches it exactly.
    clock.Advance(3999ms);
    Settle();
    EXPECT_FALSE(done);
    clock.Advance(1ms);
    Settle();
    EXPECT_TRUE(done);
    EXPECT_FALSE(failed);
    EXPECT_EQ(ClosedCount(&hanging), 0);
    EXPECT_TRUE(hanging.IsClosing());

    logs[1]->released.Complete();
    Settle();
    EXPECT_EQ(ClosedCount(&hanging), 1);
    // Nothing is left to wait for.
    EXPECT_TRUE(ScreenViewerView::CloseAllAsync(4s).isReady());
}

// Code waiting for the close-all may destroy what the stop still uses, so it must resume after the
// stop's own call has returned and not from within it.
TEST_F(ViewerViewTest, NothingAwaitingCloseAllResumesInsideTheStop)
{
    ScreenViewerView& view = Make();
    Start(view);
    logs[0]->holdDisposal = true;
    bool resumed = false;
    // Filled in when Closed is raised. Empty would mean that the signal did not come at all, and
    // true that the waiter had already run by then.
    std::optional<bool> resumedAtClosed;
    // Closed comes right after the release, in the same call.
    QObject::connect(&view, &ScreenViewerView::Closed, &view, [&] { resumedAtClosed = resumed; });
    auto waiting = [](bool& resumed) -> QCoro::Task<void> {
        co_await ScreenViewerView::CloseAllAsync(4s);
        resumed = true;
    }(resumed);
    Settle();
    ASSERT_FALSE(resumed);
    logs[0]->released.Complete();
    Settle();
    ASSERT_TRUE(resumedAtClosed);
    EXPECT_FALSE(*resumedAtClosed);
    EXPECT_TRUE(resumed);
}

} // namespace

// The close-all on the real clock: a stop that hangs gives up at the limit.
class ViewerViewRealClock : public ViewerViewTest {
protected:
    // The system clock is installed after the base setup, so that it replaces the fixture's manual
    // clock.
    void SetUp() override
    {
        ViewerViewTest::SetUp();
        ScreenViewerView::UseTime(Ostrel::TimeSource::System());
    }
};

TEST_F(ViewerViewRealClock, CloseAllGivesUpAtTheLimit)
{
    ScreenViewerView& view = Make();
    Start(view);
    logs[0]->holdDisposal = true;
    const auto started = std::chrono::steady_clock::now();
    // Blocks for the real 300 ms, because the held disposal does not finish by itself.
    OstrelTest::Run(ScreenViewerView::CloseAllAsync(300ms));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 300ms);
    EXPECT_TRUE(view.IsClosing());
    EXPECT_EQ(ClosedCount(&view), 0);
    // Lets the abandoned stop finish inside the test, so that no disposal is left hanging when the
    // fixture is taken down.
    logs[0]->released.Complete();
    Settle();
    EXPECT_EQ(ClosedCount(&view), 1);
}

// The wired view as the technician sees it, its chat panel open, in both variants.
TEST_F(ViewerViewTest, PicturesOfAStartedViewWithItsChat)
{
    chat.Receive(ChatTests::Message(QStringLiteral("client"), QStringLiteral("Hello, the printer stopped this morning.")));
    // The view is given an action of its own, so the pictured view is one that has its secure
    // attention items.
    ScreenViewerView& view = Make(Factory(), []() -> QCoro::Task<QString> { co_return QString(); });
    Place(view);
    Start(view);
    view.SetShown(true);
    ASSERT_TRUE(view.ShowChat());
    Settle();
    ViewTest::Pictures(window, QStringLiteral("viewerview"), QStringLiteral("started-with-chat"), [] { Settle(); });
}
