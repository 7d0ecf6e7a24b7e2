// The viewer's own window and the shared tabs window over scripted
// sessions: closing, the close-all flyout, the shutdown's closing, tabs
// coming and going, full screen and the tabs' labels and link dots.
#include "viewerwindows/ViewerWindows.h"

#include "App/Ostrel.App/Shell/App.h"

namespace ViewerWindowsTests {

namespace {

// Checks how the viewer's own window and the shared tabs window close, select and go full screen,
// by acting on the real windows and reading back the views, the tab items and the session logs.
// The fixture creates the tabs window on first use and records its closing in tabsClosed and each
// view's closing in closed, so a test that needs a second window resets these first. Actions are
// followed by Settle where their effect comes through queued work. Centre turns an item's middle
// into window coordinates for the clicks on the flyout's buttons.
QPoint Centre(QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace

TEST_F(WindowsTest, OneTabClosesWithoutAskingAndTwoAskFirst)
{
    // A single tab is closed straight away: the view reports Closed once and the window goes, with
    // no flyout in between.
    ScreenViewerView* only = AddTab(QStringLiteral("Screen of PC-LEA"));
    ASSERT_TRUE(Tabs().isVisible());
    Tabs().close();
    Settle();
    EXPECT_FALSE(Tabs().CloseAllShown());
    EXPECT_EQ(ClosedCount(only), 1);
    EXPECT_TRUE(tabsClosed);
    EXPECT_FALSE(Tabs().isVisible());

    // A new window; its views may take the addresses of the gone ones.
    tabs.reset();
    tabsClosed = false;
    // Without this, a new view at an old address would start with a count of 1 and the check for
    // exactly one closing would read 2.
    closed.clear();
    ScreenViewerView* first = AddTab(QStringLiteral("Screen of PC-LEA"));
    ScreenViewerView* second = AddTab(QStringLiteral("Screen of ACCUEIL"));
    Tabs().close();
    Settle();
    EXPECT_TRUE(Tabs().CloseAllShown());
    EXPECT_TRUE(Tabs().isVisible());
    // Asking must leave the sessions alone: no view may begin to stop before the answer, or Cancel
    // could not keep the tabs.
    EXPECT_FALSE(first->StopBegun() || second->StopBegun());

    QQuickItem* cancel = Tabs().findChild<QQuickItem*>(QStringLiteral("CloseAllCancelButton"));
    QQuickItem* confirm = Tabs().findChild<QQuickItem*>(QStringLiteral("CloseAllConfirmButton"));
    ASSERT_TRUE(cancel && confirm);
    QTest::mouseClick(&Tabs(), Qt::LeftButton, {}, Centre(cancel));
    Settle();
    EXPECT_FALSE(Tabs().CloseAllShown());
    EXPECT_EQ(TabViews().size(), 2);

    // Cancel leaves nothing behind that lets the next close through, so the flyout has to come up
    // a second time.
    Tabs().close();
    Settle();
    ASSERT_TRUE(Tabs().CloseAllShown());
    QTest::mouseClick(&Tabs(), Qt::LeftButton, {}, Centre(confirm));
    Settle();
    EXPECT_FALSE(Tabs().CloseAllShown());
    EXPECT_EQ(ClosedCount(first), 1);
    EXPECT_EQ(ClosedCount(second), 1);
    EXPECT_TRUE(TabViews().isEmpty());
    EXPECT_TRUE(tabsClosed);
}

// The console's shutdown path, a close made by the program and the shutdown
// flag all close every tab without asking.
TEST_F(WindowsTest, TheProgramsClosingsCloseEveryTabWithoutAsking)
{
    // The order of the rows matters. The block after the loop runs without another Reset, so the
    // last row has to be the closing that leaves no lasting mark; after App::ShutDown the user's
    // close would not be the one under test.
    const std::vector<std::pair<const char*, std::function<void(ScreenTabsWindow&)>>> closings {
        { "App::ShutDown",
            [](ScreenTabsWindow&) {
                auto* app = Ostrel::App::App::Current();
                // An ASSERT inside a lambda returns from the lambda only, so the checks in the
                // loop below still run after a failure here.
                ASSERT_TRUE(app);
                // The end of the program is replaced by a function that does nothing, so that
                // ShutDown(0) closes the windows while the test run goes on.
                app->SetLifetimeEnd([](int) { });
                app->ShutDown(0);
            } },
        { "a close made by the program", [](ScreenTabsWindow& window) { ProgramClosing::Close(&window); } },
    };
    for (const auto& [name, close] : closings) {
        SCOPED_TRACE(name);
        // Clears what the row before left behind. Otherwise the second row could pass because of
        // the first row's shutdown and not because of its own close.
        ProgramClosing::Reset();
        // Drops the closed window; the next AddTab makes a new one through Tabs(), which also
        // connects its Closed signal again.
        tabs.reset();
        tabsClosed = false;
        closed.clear();
        ScreenViewerView* first = AddTab(QStringLiteral("Screen of PC-LEA"));
        ScreenViewerView* second = AddTab(QStringLiteral("Screen of ACCUEIL"));
        close(Tabs());
        Settle();
        EXPECT_FALSE(Tabs().CloseAllShown());
        EXPECT_EQ(ClosedCount(first), 1);
        EXPECT_EQ(ClosedCount(second), 1);
        EXPECT_TRUE(tabsClosed);
    }
    // After the program's own close, the user's asks again.
    tabs.reset();
    tabsClosed = false;
    AddTab(QStringLiteral("Screen of PC-LEA"));
    AddTab(QStringLiteral("Screen of ACCUEIL"));
    Tabs().close();
    Settle();
    EXPECT_TRUE(Tabs().CloseAllShown());
    EXPECT_FALSE(tabsClosed);
}

TEST_F(WindowsTest, ASecondTabStartsAtOnceAndHidesTheFirst)
{
    ScreenViewerView* first = AddTab(QStringLiteral("Screen of PC-LEA"));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0]->starts, 1);
    EXPECT_TRUE(first->IsShown());
    EXPECT_EQ(Tabs().title(), QStringLiteral("Screen of PC-LEA — Support sessions"));

    ScreenViewerView* second = AddTab(QStringLiteral("Screen of ACCUEIL"));
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[1]->starts, 1);
    EXPECT_EQ(Tabs().Tabs().Selected(), second);
    EXPECT_TRUE(second->IsShown() && second->isVisible());
    EXPECT_FALSE(first->IsShown() || first->isVisible());
    // Hidden, the first streams nothing.
    EXPECT_EQ(logs[0]->shows.last(), QList<std::int32_t>());
    // The same tab items are read again at the end of the test, to see the selection move back to
    // the first.
    const auto rows = Tabs().TabItems().Rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_FALSE(rows[0]->IsSelected());
    EXPECT_TRUE(rows[1]->IsSelected());
    EXPECT_EQ(Tabs().title(), QStringLiteral("Screen of ACCUEIL — Support sessions"));

    // Presenting the first from a minimised window brings both back.
    Tabs().showMinimized();
    Settle();
    Tabs().Present(first);
    Settle();
    EXPECT_EQ(Tabs().Tabs().Selected(), first);
    EXPECT_FALSE(Tabs().windowStates().testFlag(Qt::WindowMinimized));
    EXPECT_TRUE(rows[0]->IsSelected());
}

TEST_F(WindowsTest, ClosingTheSelectedTabSelectsItsNeighbourAndTheLastClosesTheWindow)
{
    ScreenViewerView* a = AddTab(QStringLiteral("A"));
    ScreenViewerView* b = AddTab(QStringLiteral("B"));
    ScreenViewerView* c = AddTab(QStringLiteral("C"));
    // The middle tab is selected so that it has a neighbour on both sides when it closes.
    Tabs().SelectTab(Tabs().TabItems().At(1));
    ASSERT_EQ(Tabs().Tabs().Selected(), b);

    Tabs().CloseTab(Tabs().TabItems().At(1));
    Settle();
    EXPECT_EQ(TabViews(), QList<ScreenViewerView*>({ a, c }));
    // From A, B, C with B closed, the selection goes to C, which moved into B's place at position
    // 1, and not back to A.
    EXPECT_EQ(Tabs().Tabs().Selected(), c);
    EXPECT_TRUE(c->IsShown());
    EXPECT_EQ(TabLabels(), QStringList({ QStringLiteral("A"), QStringLiteral("C") }));

    // Position 1 is now C. It has no tab after it, so the selection falls back to A.
    Tabs().CloseTab(Tabs().TabItems().At(1));
    Settle();
    EXPECT_EQ(Tabs().Tabs().Selected(), a);
    EXPECT_TRUE(Tabs().isVisible());

    Tabs().CloseTab(Tabs().TabItems().At(0));
    Settle();
    EXPECT_TRUE(TabViews().isEmpty());
    EXPECT_TRUE(tabsClosed);
    // The fixture still owns the closed window, so its title can be read: with no tab selected,
    // only the general part is left.
    EXPECT_EQ(Tabs().title(), QStringLiteral("Support sessions"));
}

TEST_F(WindowsTest, FullScreenFollowsTheSelectedTabAndReturnsToMaximised)
{
    ScreenViewerView* a = AddTab(QStringLiteral("A"));
    ScreenViewerView* b = AddTab(QStringLiteral("B"));
    QQuickItem* strip = Tabs().findChild<QQuickItem*>(QStringLiteral("TabStrip"));
    ASSERT_TRUE(strip);
    // Maximised first, so that leaving full screen has a state other than normal to return to.
    Tabs().showMaximized();
    Settle();

    // Not the selected tab: ignored.
    Tabs().SetFullScreen(a, true);
    Settle();
    EXPECT_FALSE(Tabs().windowStates().testFlag(Qt::WindowFullScreen));
    EXPECT_FALSE(a->IsFullScreen());

    b->EnterFullScreen();
    Settle();
    EXPECT_TRUE(Tabs().windowStates().testFlag(Qt::WindowFullScreen));
    EXPECT_TRUE(b->IsFullScreen());
    EXPECT_FALSE(strip->isVisible());
    EXPECT_FALSE(Item(*b, "Toolbar")->isVisible());
    // Another tab leaves full-screen presentation; the new one takes it.
    Tabs().SelectTab(Tabs().TabItems().At(0));
    // Read without settling: the hand-over of full screen from B to A is done by the time
    // SelectTab returns, while the window itself stays full screen.
    EXPECT_FALSE(b->IsFullScreen());
    EXPECT_TRUE(a->IsFullScreen());

    a->ExitFullScreen();
    Settle();
    EXPECT_TRUE(Tabs().windowStates().testFlag(Qt::WindowMaximized));
    EXPECT_FALSE(Tabs().windowStates().testFlag(Qt::WindowFullScreen));
    EXPECT_FALSE(a->IsFullScreen());
    EXPECT_TRUE(strip->isVisible());
}

TEST_F(WindowsTest, TheOwnWindowRefusesToCloseUntilItsViewStoppedAndRemembersMaximised)
{
    // Keeps the session's release pending until released.Complete() further down, which gives the
    // test time to look at the window while its view is stopping. It is set before the window
    // makes its session.
    holdDisposals = true;
    // This reference hides the fixture's member of the same name for the rest of the test.
    ScreenViewerWindow& window = OwnWindow(QStringLiteral("Screen of PC-LEA"));
    EXPECT_EQ(window.title(), QStringLiteral("Screen of PC-LEA"));
    EXPECT_EQ(window.size(), QSize(1280, 800));
    EXPECT_EQ(window.minimumSize(), QSize(640, 400));
    EXPECT_FALSE(window.icon().isNull());
    ScreenViewerView* view = window.View();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->Host(), &window);
    EXPECT_TRUE(view->IsShown());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0]->starts, 1);

    window.showMaximized();
    Settle();
    view->EnterFullScreen();
    Settle();
    EXPECT_TRUE(window.windowStates().testFlag(Qt::WindowFullScreen));
    EXPECT_TRUE(view->IsFullScreen());
    view->ExitFullScreen();
    Settle();
    EXPECT_TRUE(window.windowStates().testFlag(Qt::WindowMaximized));
    EXPECT_FALSE(view->IsFullScreen());

    bool windowClosed = false;
    QObject::connect(&window, &ScreenViewerWindow::Closed, &window, [&] { windowClosed = true; });
    // The first close is refused but starts the view's stop. The window closes by itself once the
    // stop is through, with no further call from here.
    window.close();
    Settle();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(view->StopBegun());
    EXPECT_FALSE(windowClosed);
    // Asked again while the view stops: still there, one stop.
    window.close();
    Settle();
    EXPECT_TRUE(window.isVisible());
    // The release ends here, and only now do the view and then the window report closed. Two
    // requests to close still give one disposal and one Closed from the view.
    logs[0]->released.Complete();
    Settle();
    EXPECT_TRUE(windowClosed);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(logs[0]->disposals, 1);
    EXPECT_EQ(ClosedCount(view), 1);
}

TEST_F(WindowsTest, ATabsLabelIsTheMachineNameElseTheTitleAndItsDotFollowsTheLink)
{
    ScreenViewerView* named = AddTab(QStringLiteral("Screen of Léa"), QStringLiteral("PC-LEA"));
    // A machine name of blanks counts as none, so this tab falls back to its title just like the
    // next one, which has no name at all.
    AddTab(QStringLiteral("Screen of Marc"), QStringLiteral("  "));
    AddTab(QStringLiteral("Screen of Ana"));
    EXPECT_EQ(TabLabels(),
        QStringList({ QStringLiteral("PC-LEA"), QStringLiteral("Screen of Marc"), QStringLiteral("Screen of Ana") }));
    Tabs().SelectTab(Tabs().TabItems().At(0));
    // The window's title is built from the view's title even where the tab's label shows the
    // machine name.
    EXPECT_EQ(Tabs().title(), QStringLiteral("Screen of Léa — Support sessions"));

    ScreenTab* tab = Tabs().TabItems().At(0);
    EXPECT_EQ(tab->Title(), QStringLiteral("Screen of Léa"));
    EXPECT_EQ(tab->Chat(), &chat);
    // Before the session announces any state, the link already reads as a warning.
    EXPECT_EQ(tab->Link(), QStringLiteral("warning"));
    IScreenSession* session = named->CurrentSession();
    ASSERT_TRUE(session);
    const struct {
        Ostrel::Transport::PeerState State;
        bool Ok, Warning, Failed;
    } rows[] = {
        { Ostrel::Transport::PeerState::Connected, true, false, false },
        { Ostrel::Transport::PeerState::Failed, false, false, true },
    };
    // The state is announced on the session itself, so each row covers the whole way from the
    // session through the view to the tab's dot.
    for (const auto& row : rows) {
        emit session->StateChanged(session, row.State);
        Settle();
        EXPECT_EQ(tab->IsLinkOk(), row.Ok);
        EXPECT_EQ(tab->IsLinkWarning(), row.Warning);
        EXPECT_EQ(tab->IsLinkFailed(), row.Failed);
        EXPECT_EQ(tab->Link(), named->LinkState());
    }
    // A word that is none of the known states lights no dot at all, instead of falling back to one
    // of them.
    tab->SetLink(QStringLiteral("other"));
    EXPECT_FALSE(tab->IsLinkOk() || tab->IsLinkWarning() || tab->IsLinkFailed());
    // Each of these refuses a null argument with an error that names the parameter, before any tab
    // or window is made from it.
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { ScreenTab none(nullptr); }), QStringLiteral("view"));
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { Tabs().Add(nullptr); }), QStringLiteral("view"));
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { ScreenViewerWindow::Create(engine, nullptr); }), QStringLiteral("view"));
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { DetachedScreenWindow::Create(engine, QString(), nullptr); }),
        QStringLiteral("surface"));
}

TEST_F(WindowsTest, ADetachedWindowHasItsTitleSizeAndTheSurfaceFocused)
{
    ScreenViewerWindow& window = OwnWindow(QStringLiteral("Screen of PC-LEA"));
    ScreenViewerView* view = window.View();
    // Layout speaks for the newest session, which is the one OwnWindow has just made.
    Layout(Monitors(2, 1));
    Item(*view, "ScreenPicker")->setProperty("currentIndex", 1);
    view->DetachSelected();
    Settle();
    auto* detached = qobject_cast<DetachedScreenWindow*>(view->DetachedWindow(1));
    ASSERT_TRUE(detached);
    // The title joins the view's title and the picker's label. Position 1 is the second monitor,
    // made the primary one by Monitors(2, 1), hence the number 2 and the mark.
    EXPECT_EQ(detached->title(), QStringLiteral("Screen of PC-LEA — Écran 2 (principal)"));
    EXPECT_EQ(detached->size(), QSize(1100, 680));
    EXPECT_EQ(detached->minimumSize(), QSize(480, 320));
    EXPECT_FALSE(detached->icon().isNull());
    ASSERT_TRUE(detached->Surface());
    // The surface fills the whole window, with no margin or bar around it.
    EXPECT_EQ(detached->Surface()->size(), QSizeF(1100, 680));
    EXPECT_TRUE(detached->Surface()->hasActiveFocus());
    // The view's window closing closes its detached screen with it.
    QPointer<DetachedScreenWindow> watched(detached);
    window.close();
    Settle();
    // Qt holds back deletions asked for with deleteLater until control returns to an event loop,
    // so they are delivered by hand here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Either outcome will do: the pointer has become null because the window was deleted, or the
    // window still exists but is hidden.
    EXPECT_TRUE(!watched || !watched->isVisible());
}

} // namespace ViewerWindowsTests
