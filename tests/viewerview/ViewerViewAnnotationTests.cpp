// Annotation mode in the viewer over scripted sessions: when it is offered,
// the toggles and the menu item that mirror it, what ends it, the keys that
// stay with a text box, and the board reset by a new session.
#include "ViewerView.h"

#include "App/Ostrel.App/Views/Viewer/AnnotationBar.h"
#include "App/Ostrel.App/Views/Viewer/ScreenAnnotations.h"
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"
#include "screensurfaces/Frames.h"
#include "localization/TextCatalog.h"
#include "support/TestSupport.h"

#include <QKeyEvent>
#include <QTest>

using namespace ViewerViewTests;
using Ostrel::App::Views::ScreenSurface;

namespace {

// Shared set-up for the annotation tests. Each one drives a view through Shown, then compares
// three things that have to agree: the annotation state, the annotation bar and the controls that
// mirror them.
class ViewerAnnotationTest : public ViewerViewTest {
protected:
    // Builds a started, visible view whose scripted session reports the given level. The level
    // goes into the log inside the factory, before the session runs, and one screen is then laid
    // out so that there is a surface to draw on. A test that changes the level later has to send a
    // layout again.
    ScreenViewerView& Shown(int level)
    {
        ScreenViewerView& view = Make(Factory([level](SessionLog& log) {
            log.annotationLevel = level;
            log.guide = true;
        }));
        Place(view);
        Start(view);
        view.SetShown(true);
        Settle();
        // The agent's layout brings the level.
        view.OnLayoutChanged({ Screen() });
        Settle();
        // A layout that gave no surface is tolerated here. Tests that draw take the first surface
        // themselves and depend on the single screen sent above.
        if (!view.AllSurfaces().isEmpty())
            view.AllSurfaces().first()->Present(SurfaceTest::Solid(1920, 1080, QColor(40, 90, 160)));
        return view;
    }

    // One primary Full HD screen, identical at each call, so passing it to OnLayoutChanged a
    // second time stands for a layout in which nothing changed.
    static Ostrel::Contracts::Screen::ScreenInfo Screen()
    {
        Ostrel::Contracts::Screen::ScreenInfo screen;
        screen.Index = 0;
        screen.Width = 1920;
        screen.Height = 1080;
        screen.IsPrimary = true;
        return screen;
    }

    // The event goes to the window and not to an item, so Qt hands it to whichever item has the
    // active focus. The chat box test depends on this: the focus alone decides who gets the key.
    void Press(int key, Qt::KeyboardModifiers held = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, held);
        QCoreApplication::sendEvent(&window, &event);
        Settle();
    }

    // A missing item counts as unchecked, so a positive check fails on null instead of crashing.
    static bool Checked(const QQuickItem* item) { return item && item->property("checked").toBool(); }
    // The visible property of a Qt Quick item is its effective visibility: it reads false while a
    // parent is hidden. That is why a test shows the bar or opens the menu before expecting true
    // for an item inside it.
    static bool Visible(const QQuickItem* item) { return item && item->property("visible").toBool(); }
};

TEST_F(ViewerAnnotationTest, LevelTwoOffersTheTogglesAndTheMenuItemInTheirPlaces)
{
    ScreenViewerView& view = Shown(2);
    QQuickItem* toolbar = view.AnnotateToolbarToggle();
    QQuickItem* floating = view.AnnotateFloatingToggle();
    // The accessors return pointers that are dereferenced below, so a missing control has to stop
    // the test here.
    ASSERT_TRUE(toolbar && floating && view.AnnotateMenuItem() && view.AnnotationTools());
    EXPECT_TRUE(view.AnnotationsAvailable());
    EXPECT_TRUE(Visible(toolbar));
    // Being available is not being active: the tools stay hidden until annotation starts.
    EXPECT_FALSE(view.AnnotationTools()->isVisible());
    // The floating one shows with its bar, the menu item with its menu.
    Item(view, "FloatingBar")->setVisible(true);
    EXPECT_TRUE(Visible(floating));
    QObject* actions = view.findChild<QObject*>(QStringLiteral("ActionsMenu"));
    ASSERT_TRUE(actions);
    QMetaObject::invokeMethod(actions, "open");
    Settle();
    EXPECT_TRUE(Visible(view.AnnotateMenuItem()));
    QMetaObject::invokeMethod(actions, "close");

    // Right after the keyboard-and-mouse toggles, the bar just beneath the floating bar.
    QQuickItem* box = Item(view, "InputBox");
    const QList<QQuickItem*> row = box->parentItem()->childItems();
    // indexOf gives -1 for an absent item, while the box is in its own parent's list. A toggle
    // placed in another row would therefore compare -1 with at least 1 and fail.
    EXPECT_EQ(row.indexOf(toolbar), row.indexOf(box) + 1);
    QQuickItem* floatingBox = Item(view, "FloatingInputBox");
    const QList<QQuickItem*> floatingRow = floatingBox->parentItem()->childItems();
    EXPECT_EQ(floatingRow.indexOf(floating), floatingRow.indexOf(floatingBox) + 1);
    const QList<QQuickItem*> host = Item(view, "VideoHost")->childItems();
    // Siblings with the same z are painted in list order, so the entry just before the floating
    // bar lies directly under it.
    EXPECT_EQ(host.indexOf(view.AnnotationTools()) + 1, host.indexOf(Item(view, "FloatingBar")));
    QObject* menu = view.findChild<QObject*>(QStringLiteral("ActionsMenu"));
    ASSERT_TRUE(menu);
    QQuickItem* after = nullptr;
    int input = -1;
    // Remembers where the keyboard-and-mouse entry sits and takes the first item found after it.
    // With that entry at 3, the pass for 3 sets input and the pass for 4 fills after; later passes
    // leave it alone. If the entry is missing or last, after stays null and the comparison fails,
    // since the annotation item was asserted to exist.
    for (int i = 0; i < menu->property("count").toInt(); ++i) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
        if (item == Item(view, "MenuInput"))
            input = i;
        else if (input >= 0 && !after)
            after = item;
    }
    EXPECT_EQ(after, view.AnnotateMenuItem());
}

TEST_F(ViewerAnnotationTest, LevelZeroHidesThemAndEndsAnActiveAnnotation)
{
    // Levels on both sides of the accepted ones: 1 and 2 offer annotation in these tests, while 0,
    // 3 and the negative value do not.
    for (const int level : { 0, 3, -1 }) {
        SCOPED_TRACE(level);
        ScreenViewerView& view = Shown(level);
        EXPECT_FALSE(view.AnnotationsAvailable());
        EXPECT_FALSE(Visible(view.AnnotateToolbarToggle()));
        // Asking directly, past the hidden toggle, has to be refused as well.
        view.SetAnnotating(true, true);
        EXPECT_FALSE(view.Annotations()->Active());
        // Takes this view out of the window's item tree before the next one is placed there.
        view.setParentItem(nullptr);
    }

    ScreenViewerView& view = Shown(1);
    view.SetAnnotating(true, true);
    ASSERT_TRUE(view.Annotations()->Active());
    EXPECT_TRUE(view.AnnotationTools()->isVisible());
    EXPECT_EQ(Item(view, "StatusText")->property("text").toString(),
        Ostrel::Localization::TextCatalog::Get(QStringLiteral("AnnotationTexts.Started")));
    // The log is changed first and the layout sent after it, because the view learns of the
    // withdrawn level with a layout. logs.back() is the session of the last view; the three from
    // the loop come before it.
    logs.back()->annotationLevel = 0;
    view.OnLayoutChanged({ Screen() });
    Settle();
    EXPECT_FALSE(view.Annotations()->Active());
    EXPECT_FALSE(view.AnnotationTools()->isVisible());
    EXPECT_FALSE(Checked(view.AnnotateToolbarToggle()));
    // A second layout hides the controls.
    view.OnLayoutChanged({ Screen() });
    EXPECT_FALSE(Visible(view.AnnotateToolbarToggle()));
    EXPECT_FALSE(Visible(view.AnnotateMenuItem()));
}

TEST_F(ViewerAnnotationTest, TheToolbarToggleChecksTheFloatingOneWithoutASecondCall)
{
    ScreenViewerView& view = Shown(2);
    // Writing the property stands for a click: the toggle's change handler is what starts
    // annotation.
    view.AnnotateToolbarToggle()->setProperty("checked", true);
    Settle();
    EXPECT_TRUE(view.Annotations()->Active());
    EXPECT_TRUE(Checked(view.AnnotateFloatingToggle()));

    view.AnnotateFloatingToggle()->setProperty("checked", false);
    // No Settle since the write: ending and unchecking the other toggle are expected to happen
    // within the property change itself.
    EXPECT_FALSE(view.Annotations()->Active());
    EXPECT_FALSE(Checked(view.AnnotateToolbarToggle()));

    // The menu item toggles and shows the state at each opening.
    QMetaObject::invokeMethod(view.AnnotateMenuItem(), "triggered");
    EXPECT_TRUE(view.Annotations()->Active());
    QObject* menu = view.findChild<QObject*>(QStringLiteral("ActionsMenu"));
    // Raises the menu's signal by name without opening it, as the item's check mark is brought up
    // to date at that moment.
    QMetaObject::invokeMethod(menu, "aboutToShow");
    EXPECT_TRUE(Checked(view.AnnotateMenuItem()));
}

TEST_F(ViewerAnnotationTest, TheBarsEventsChangeTheBoardAndStopEnds)
{
    ScreenViewerView& view = Shown(2);
    view.SetAnnotating(true, true);
    auto* bar = view.AnnotationTools();
    // The bar's signals are emitted directly, so this covers the way from the bar to the board and
    // back to the checked buttons, not the clicks themselves.
    emit bar->ToolChosen(Ostrel::Contracts::Screen::AnnotationTool::Rectangle);
    emit bar->ColorChosen(Ostrel::Contracts::Screen::AnnotationColor::Blue);
    EXPECT_EQ(view.Annotations()->Board().Tool(), Ostrel::Contracts::Screen::AnnotationTool::Rectangle);
    EXPECT_TRUE(Checked(bar->Part("RectangleTool")));
    EXPECT_TRUE(Checked(bar->Part("BlueColor")));
    // With no stroke on the board there is nothing to undo. The button is enabled once a stroke
    // has been finished, as checked below.
    EXPECT_FALSE(bar->Part("UndoButton")->isEnabled());
    ScreenSurface* surface = view.AllSurfaces().first();
    ASSERT_TRUE(view.Annotations()->BeginStroke(surface, 0.1, 0.1));
    view.Annotations()->Board().Extend(0.4, 0.4);
    view.Annotations()->EndStroke();
    EXPECT_TRUE(bar->Part("UndoButton")->isEnabled());
    emit bar->UndoClicked();
    EXPECT_TRUE(view.Annotations()->Board().Strokes().isEmpty());
    emit bar->StopClicked();
    EXPECT_FALSE(view.Annotations()->Active());
}

TEST_F(ViewerAnnotationTest, SwitchingKeyboardAndMouseEndsAnnotation)
{
    ScreenViewerView& view = Shown(2);
    view.SetAnnotating(true, true);
    ASSERT_TRUE(view.Annotations()->Active());
    // Both directions of the switch are covered. This one turns keyboard and mouse off; annotation
    // is then started again in that state and ended by turning them back on.
    Item(view, "InputBox")->setProperty("checked", false);
    EXPECT_FALSE(view.Annotations()->Active());
    EXPECT_FALSE(view.AnnotationTools()->isVisible());
    view.SetAnnotating(true, true);
    Item(view, "InputBox")->setProperty("checked", true);
    EXPECT_FALSE(view.Annotations()->Active());
}

TEST_F(ViewerAnnotationTest, EscAndCtrlZStayInTheChatBoxAndWorkElsewhere)
{
    ScreenViewerView& view = Shown(2);
    ASSERT_TRUE(view.ShowChat());
    Settle();
    view.SetAnnotating(true, false);
    ScreenSurface* surface = view.AllSurfaces().first();
    // Begun and ended without a move in between, the stroke still counts as one on the board. The
    // size check below relies on it.
    ASSERT_TRUE(view.Annotations()->BeginStroke(surface, 0.1, 0.1));
    view.Annotations()->EndStroke();
    QQuickItem* draft = view.findChild<QQuickItem*>(QStringLiteral("DraftBox"));
    ASSERT_TRUE(draft);
    // The named item may only wrap the real editor. Qt's text item classes are private, so they
    // are recognised by class name; the last match wins, and without a match the named item itself
    // gets the focus.
    QQuickItem* input = draft;
    for (QQuickItem* child : draft->findChildren<QQuickItem*>())
        if (child->inherits("QQuickTextInput") || child->inherits("QQuickTextEdit"))
            input = child;
    input->forceActiveFocus();
    Settle();
    // Without a focused item the keys would reach nobody, and the checks that nothing happened
    // would hold for the wrong reason.
    ASSERT_TRUE(window.activeFocusItem());
    Press(Qt::Key_Z, Qt::ControlModifier);
    Press(Qt::Key_Escape);
    EXPECT_TRUE(view.Annotations()->Active());
    EXPECT_EQ(view.Annotations()->Board().Strokes().size(), 1);

    surface->forceActiveFocus();
    // The same two keys with the focus on the screen: the first takes the only stroke away, the
    // second ends annotation. Undo comes first, while annotation is still active.
    Press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(view.Annotations()->Board().Strokes().isEmpty());
    Press(Qt::Key_Escape);
    EXPECT_FALSE(view.Annotations()->Active());
}

TEST_F(ViewerAnnotationTest, ANewSessionResetsTheBoardEvenWithTheSameScreens)
{
    ScreenViewerView& view = Shown(2);
    view.SetAnnotating(true, true);
    ScreenSurface* surface = view.AllSurfaces().first();
    ASSERT_TRUE(view.Annotations()->BeginStroke(surface, 0.1, 0.1));
    view.Annotations()->EndStroke();
    // The same screens again keep the strokes.
    view.OnLayoutChanged({ Screen() });
    EXPECT_EQ(view.Annotations()->Board().Strokes().size(), 1);
    // Forgets what was sent so far, so the search at the end sees only messages from after this
    // point.
    logs.back()->peer.sent.clear();

    Probe::Fail(view, QStringLiteral("lost"), false);
    view.Reconnect();
    Settle();
    // The second log proves that reconnecting made a new session and did not revive the old one.
    ASSERT_EQ(logs.size(), 2u);
    // The layout is the same as before, so an empty board can only come from the change of
    // session.
    view.OnLayoutChanged({ Screen() });
    Settle();
    EXPECT_TRUE(view.Annotations()->Board().Strokes().isEmpty());
    // The customer's side lost them with the old session: nothing is sent for them.
    EXPECT_FALSE(Reliable(*logs[0]).join(u' ').contains(u"annot-clear"));
}

TEST_F(ViewerAnnotationTest, HidingTheViewEndsAnnotation)
{
    ScreenViewerView& view = Shown(2);
    view.SetAnnotating(true, true);
    // Hiding has to end the mode and also uncheck the toggle, or the view would come back with a
    // control that contradicts its state.
    view.SetShown(false);
    EXPECT_FALSE(view.Annotations()->Active());
    EXPECT_FALSE(Checked(view.AnnotateToolbarToggle()));
}

} // namespace

namespace {

TEST_F(ViewerAnnotationTest, PicturesOfTheViewerAnnotating)
{
    ScreenViewerView& view = Shown(2);
    view.SetAnnotating(true, true);
    ScreenSurface* surface = view.AllSurfaces().first();
    auto& board = view.Annotations()->Board();
    board.SetColor(Ostrel::Contracts::Screen::AnnotationColor::Yellow);
    ASSERT_TRUE(view.Annotations()->BeginStroke(surface, 0.3, 0.3));
    // A wave of thirty steps: x runs from 0.31 to 0.60 while y swings by at most 0.05 around 0.3.
    // The last point, i = 30, lies at about (0.60, 0.35).
    for (int i = 1; i <= 30; ++i)
        board.Extend(0.3 + 0.01 * i, 0.3 + 0.05 * std::sin(i / 4.0));
    view.Annotations()->EndStroke();
    // The tool changes between two strokes, after the first has ended. A rectangle needs only its
    // two opposite corners, hence the single Extend.
    board.SetTool(Ostrel::Contracts::Screen::AnnotationTool::Rectangle);
    ASSERT_TRUE(view.Annotations()->BeginStroke(surface, 0.6, 0.5));
    board.Extend(0.8, 0.7);
    view.Annotations()->EndStroke();
    Settle();
    ViewTest::Pictures(window, QStringLiteral("viewerannotations"), QStringLiteral("annotating"), [] { Settle(); });
}

} // namespace
