// The viewer's screens on scripted sessions: which monitors the main area,
// the picker and the screens menu show, detached screens, actual size and
// the floating bar of full screen.
#include "viewerwindows/ViewerWindows.h"

#include <QMouseEvent>

namespace ViewerWindowsTests {

namespace {

// How a row brings the view to its state, once the first layout is in.
struct ScreenCase {
    const char* Name;
    QList<ScreenInfo> Layout;
    std::function<void(ScreensTest&, ScreenViewerView&)> Steps;
    QList<int> Main;
    QStringList Picker;
    bool DetachShown;
    QList<int> Detached;
    // The session's last Show.
    QList<std::int32_t> Shown;
};

void Pick(ScreenViewerView& view, int position)
{
    Item(view, "ScreenPicker")->setProperty("currentIndex", position);
}

} // namespace

TEST_F(ScreensTest, EachLayoutAndChoiceShowsItsScreensInTheAreaThePickerAndTheMenu)
{
    const QString all = QStringLiteral("All screens");
    const std::vector<ScreenCase> cases {
        { "one monitor", Monitors(1, 0), {}, { 0 }, {}, false, {}, { 0 } },
        { "three monitors", Monitors(3, 1), {}, { 0 },
            { QStringLiteral("Écran 1"), QStringLiteral("Écran 2 (principal)"), QStringLiteral("Écran 3"), all }, true,
            {}, { 0 } },
        { "all screens with screen 1 detached", Monitors(3, 1),
            [](ScreensTest&, ScreenViewerView& view) {
                Pick(view, 1);
                view.DetachSelected();
                Pick(view, 0);
                Pick(view, 3);
            },
            { 0, 2 },
            { QStringLiteral("Écran 1"), QStringLiteral("Écran 2 (principal) — detached"), QStringLiteral("Écran 3"), all },
            false, { 1 }, { 0, 2, 1 } },
        { "screen 0 of two detached", Monitors(2, 0), [](ScreensTest&, ScreenViewerView& view) { view.DetachSelected(); },
            { 1 }, { QStringLiteral("Écran 1 (principal) — detached"), QStringLiteral("Écran 2"), all }, true, { 0 },
            { 1, 0 } },
        { "screen 0 of two detached, then its window closed", Monitors(2, 0),
            [](ScreensTest& test, ScreenViewerView& view) {
                view.DetachSelected();
                view.DetachedWindow(0)->close();
                test.Settle();
            },
            { 1 }, { QStringLiteral("Écran 1 (principal)"), QStringLiteral("Écran 2"), all }, true, {}, { 1 } },
        { "a smaller layout", Monitors(3, 0),
            [](ScreensTest& test, ScreenViewerView& view) {
                Pick(view, 1);
                view.DetachSelected();
                Pick(view, 2);
                test.Layout(Monitors(1, 0));
            },
            { 0 }, {}, false, {}, { 0 } },
        { "a hostile layout", { Monitor(0, true), Monitor(0, false, 7680), Monitor(5), Monitor(-1), Monitor(3), Monitor(2),
                                  Monitor(1) },
            [](ScreensTest&, ScreenViewerView& view) { Pick(view, 4); },
            { 0, 1, 2, 3 },
            { QStringLiteral("Écran 1 (principal)"), QStringLiteral("Écran 2"), QStringLiteral("Écran 3"),
                QStringLiteral("Écran 4"), all },
            false, {}, { 0, 1, 2, 3 } },
    };
    for (const ScreenCase& row : cases) {
        SCOPED_TRACE(row.Name);
        ScreenViewerView& view = Make();
        Open(view);
        Layout(row.Layout);
        if (row.Steps)
            row.Steps(*this, view);
        Settle();

        EXPECT_EQ(MainScreens(view), row.Main);
        EXPECT_EQ(Item(view, "ScreenPicker")->isVisible(), !row.Picker.isEmpty());
        EXPECT_EQ(Item(view, "ScreenPicker")->property("model").toStringList(), row.Picker);
        EXPECT_EQ(Item(view, "DetachButton")->isVisible(), row.DetachShown);
        // The menu: the labels without the detached form, the checked item
        // at the picker's place.
        QStringList menu;
        for (const QString& item : row.Picker)
            menu.append(QString(item).remove(QStringLiteral(" — detached")));
        EXPECT_EQ(MenuLabels(view), menu);
        EXPECT_EQ(view.Control(QStringLiteral("MenuScreens"))->property("entryVisible").toBool(), !row.Picker.isEmpty());
        if (!row.Picker.isEmpty()) {
            EXPECT_EQ(MenuChecked(view), Item(view, "ScreenPicker")->property("currentIndex").toInt());
        }
        QList<int> detached;
        for (int screen = 0; screen < 4; ++screen)
            if (view.DetachedWindow(screen))
                detached.append(screen);
        EXPECT_EQ(detached, row.Detached);
        ASSERT_FALSE(logs.back()->shows.isEmpty());
        EXPECT_EQ(logs.back()->shows.last(), row.Shown);
        Finish(view);
    }
}

TEST_F(ScreensTest, TheScreensMenuSelectsThroughThePickerAndTheFirstEntryOfAnIndexWins)
{
    ScreenViewerView& view = Make();
    Open(view);
    Layout({ Monitor(0, true), Monitor(0, false, 7680), Monitor(1) });
    // The first screen 0 is the one shown: its place, not the second's.
    ASSERT_EQ(view.Screens().size(), 2);
    EXPECT_EQ(view.Screens()[0].X, 0);

    QObject* menu = view.Control(QStringLiteral("MenuScreens"));
    QQuickItem* second = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, second), Q_ARG(int, 1));
    ASSERT_TRUE(second);
    QMetaObject::invokeMethod(second, "triggered");
    Settle();
    EXPECT_EQ(view.SelectedScreen(), std::optional<int>(1));
    EXPECT_EQ(MainScreens(view), QList<int>({ 1 }));
    EXPECT_EQ(MenuChecked(view), 1);
    EXPECT_EQ(logs.back()->shows.last(), QList<std::int32_t>({ 1 }));
    // A detached screen's image reaches its window's surface.
    view.DetachSelected();
    ASSERT_TRUE(view.DetachedWindow(1));
    EXPECT_EQ(view.SurfacesOf(1).size(), 1);
    EXPECT_EQ(view.AllSurfaces().size(), 2);
    Finish(view);
    // Released, the view closed the detached window.
    EXPECT_TRUE(Probe::DetachedWindows(view).empty());
}

// The technician's pick from the open list, with the pointer.
TEST_F(ScreensTest, APickFromThePickersOpenListShowsThatScreen)
{
    ScreenViewerView& view = Make();
    Open(view);
    Layout(Monitors(3, 1));
    QQuickItem* picker = Item(view, "ScreenPicker");
    auto* popup = picker->property("popup").value<QObject*>();
    ASSERT_TRUE(popup);
    QMetaObject::invokeMethod(popup, "open");
    // The open list lays out its entries for the next frame.
    window.grabWindow();
    Settle();
    auto* list = popup->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(list);
    QQuickItem* entry = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, 2));
    ASSERT_TRUE(entry);
    const QPointF centre = entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    Settle();
    EXPECT_EQ(view.SelectedScreen(), std::optional<int>(2));
    EXPECT_EQ(MainScreens(view), QList<int>({ 2 }));
    EXPECT_EQ(logs.back()->shows.last(), QList<std::int32_t>({ 2 }));
    EXPECT_EQ(MenuChecked(view), 2);
    EXPECT_FALSE(popup->property("visible").toBool());
    Finish(view);
}

TEST_F(ScreensTest, ActualSizeScrollsALargeScreenAndFitToWindowShowsNoScrollBar)
{
    ScreenViewerView& view = Make();
    Open(view);
    Layout({ Monitor(0, true, 0, 3840, 2160) });
    auto* scroll = Item(view, "ScreenScroll");
    const auto bar = [&](const char* name) { return scroll->findChild<QQuickItem*>(QLatin1String(name)); };
    ASSERT_TRUE(bar("HorizontalScrollBar") && bar("VerticalScrollBar"));

    view.SetActualSize(true, false);
    // The panel measures in its polish, before the window's next frame.
    window.grabWindow();
    Settle();
    EXPECT_TRUE(ScreenViewerView::Choices().ActualSize);
    EXPECT_TRUE(bar("HorizontalScrollBar")->isVisible());
    EXPECT_TRUE(bar("VerticalScrollBar")->isVisible());
    EXPECT_GE(scroll->property("contentWidth").toDouble(), 3840.0)
        << Item(view, "ScreenArea")->implicitWidth() << " " << Item(view, "ScreenArea")->property("actualSize").toBool()
        << " " << MainScreens(view).size();
    // What the bars scroll: the arrangement at one remote pixel a pixel.
    EXPECT_GE(Item(view, "ScreenArea")->width(), 3840.0);

    view.SetActualSize(false, false);
    window.grabWindow();
    Settle();
    EXPECT_FALSE(ScreenViewerView::Choices().ActualSize);
    EXPECT_FALSE(bar("HorizontalScrollBar")->isVisible());
    EXPECT_FALSE(bar("VerticalScrollBar")->isVisible());
    EXPECT_LE(Item(view, "ScreenArea")->width(), scroll->width());
    Finish(view);
}

TEST_F(ScreensTest, QualityGoesToTheSessionWithItsNoticeAndStaysForTheNextViewer)
{
    ScreenViewerView& view = Make();
    Open(view);
    const struct {
        int Quality;
        const char* Notice;
    } rows[] = {
        { 1, "Quality: speed first (more images per second, less sharp)." },
        { 2, "Quality: quality first (sharper images, fewer per second)." },
        { 7, "Automatic quality, depending on the line." },
        { 0, "Automatic quality, depending on the line." },
    };
    for (const auto& row : rows) {
        view.SetQuality(row.Quality);
        EXPECT_EQ(logs.back()->quality, std::optional<std::int32_t>(row.Quality));
        EXPECT_EQ(Item(view, "StatusText")->property("text").toString(), QString::fromUtf8(row.Notice));
    }
    view.SetQuality(2);
    Finish(view);
    ScreenViewerView& next = Make();
    Open(next);
    EXPECT_EQ(logs.back()->quality, std::optional<std::int32_t>(2));
    EXPECT_TRUE(Item(next, "MenuQualityQuality")->property("checked").toBool());
    next.SetQuality(0);
    Finish(next);
}

// The bar shows at the top edge, stays while the pointer rests on it, and
// goes 2.5 s after the pointer went more than 24 below it.
TEST_F(ScreensTest, TheFloatingBarFollowsThePointerInFullScreen)
{
    ScreenViewerView& view = Make();
    Open(view);
    QQuickItem* bar = Item(view, "FloatingBar");
    // Not in full screen: the top edge does nothing.
    MoveTo(view, 2);
    EXPECT_FALSE(bar->isVisible());

    // The pointer away from the bar when it first shows.
    MoveTo(view, 300);
    view.ApplyFullScreen(true);
    Settle();
    EXPECT_FALSE(Item(view, "Toolbar")->isVisible());
    EXPECT_TRUE(bar->isVisible());
    clock.Advance(2500ms);
    EXPECT_FALSE(bar->isVisible());

    MoveTo(view, 4);
    EXPECT_TRUE(bar->isVisible());
    // Resting on it when the time is up.
    MoveTo(view, bar->y() + bar->height() / 2);
    clock.Advance(3s);
    EXPECT_TRUE(bar->isVisible());
    // Not far enough below it: nothing starts.
    MoveTo(view, bar->y() + bar->height() + 24);
    clock.Advance(3s);
    EXPECT_TRUE(bar->isVisible());
    MoveTo(view, bar->y() + bar->height() + 25);
    clock.Advance(2499ms);
    EXPECT_TRUE(bar->isVisible());
    // Further moves below do not restart the wait.
    MoveTo(view, bar->y() + bar->height() + 200);
    clock.Advance(1ms);
    EXPECT_FALSE(bar->isVisible());

    view.ApplyFullScreen(false);
    EXPECT_TRUE(Item(view, "Toolbar")->isVisible());
    EXPECT_FALSE(bar->isVisible());
    Finish(view);
}

TEST_F(ScreensOnTheRealClock, TheFloatingBarGoesAfterTwoAndAHalfSeconds)
{
    ScreenViewerView& view = Make();
    Open(view);
    QQuickItem* bar = Item(view, "FloatingBar");
    view.ApplyFullScreen(true);
    MoveTo(view, 2);
    const auto shownAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(bar->isVisible());
    MoveTo(view, 300);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !bar->isVisible(); }, 6s));
    EXPECT_GE(std::chrono::steady_clock::now() - shownAt, 2400ms);
    Finish(view);
}

} // namespace ViewerWindowsTests
