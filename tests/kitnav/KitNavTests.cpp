/*
 * Drives the kit's navigation controls as a user would: a test loads a small QML scene through
 * KitFixture, sends key, mouse or drag events to the test window, and reads the outcome back
 * through properties, signal spies and item geometry. Scene items and the controls' inner parts
 * are looked up by objectName, so renaming one breaks the lookup at run time, not at compile time.
 * Where a test sends raw QTest events, sets a property or invokes a method by name, it calls
 * Settle before it reads state. Lookups are asserted before their results are used, because the
 * later lines dereference them.
 */
#include "KitFixture.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

using KitTest::KitFixture;

namespace {

// Alpha is part of the text, as in "#00FFFFFF", so two colours that differ only in opacity compare
// as different. Upper case lets the result be compared with literals written that way.
std::string Argb(const QColor& color)
{
    return color.name(QColor::HexArgb).toUpper().toStdString();
}

// The object must not be null. A misspelt property does not fail here: it yields an invalid
// QColor, which prints as opaque black, so the mistake shows up as a colour mismatch in the
// caller.
std::string ColorOf(QObject* object, const char* property)
{
    return Argb(object->property(property).value<QColor>());
}

} // namespace

// --- ListRow in a ListView -------------------------------------------------

class ListRows : public KitFixture {};

// The selection goes 0, 2, 1 by keys, then 3 by a click and 4 by a double click, so no step can
// pass on the state its predecessor left.
TEST_F(ListRows, ArrowsMoveTheSelectionAndTheFocusAClickSelectsAndEnterOrDoubleClickActivates)
{
    // The delegates report through root's two properties, which C++ can read without a spy per
    // row. The index starts at -1 so that an activation of row 0 could be told from none.
    auto* root = Load(R"(
Item {
    width: 400; height: 300
    property int activations: 0
    property int activatedIndex: -1
    ListView {
        objectName: "list"
        width: 400; height: 300
        focus: true
        model: 5
        delegate: ListRow {
            objectName: "row" + index
            width: ListView.view.width
            TextBlock { text: "Row " + index }
            onActivated: { root.activations++; root.activatedIndex = index }
        }
    }
    id: root
}
)");
    ASSERT_TRUE(root);
    auto* list = Find("list");
    ASSERT_TRUE(list);
    // The focus goes to the list, not to a row. A ListView is a focus scope, so the active focus
    // ends up on its current item, which the check on row 0 below confirms.
    list->forceActiveFocus(Qt::TabFocusReason);
    Settle();
    // Rows are looked up afresh at each call, by the name the delegate builds from its index.
    auto row = [&](int i) { return Find(("row" + std::to_string(i)).c_str()); };
    ASSERT_EQ(list->property("currentIndex").toInt(), 0);
    EXPECT_TRUE(row(0)->property("selected").toBool());
    EXPECT_TRUE(row(0)->hasActiveFocus());

    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    EXPECT_EQ(list->property("currentIndex").toInt(), 2);
    EXPECT_TRUE(row(2)->property("selected").toBool());
    EXPECT_FALSE(row(0)->property("selected").toBool());
    // the keyboard focus moves with the selection, so the next key reaches the new row
    EXPECT_TRUE(row(2)->hasActiveFocus());
    Key(Qt::Key_Up);
    EXPECT_EQ(list->property("currentIndex").toInt(), 1);
    EXPECT_TRUE(row(1)->hasActiveFocus());

    Key(Qt::Key_Return);
    EXPECT_EQ(root->property("activations").toInt(), 1);
    EXPECT_EQ(root->property("activatedIndex").toInt(), 1);

    // a click selects the clicked row; a double click activates it
    Click(row(3));
    EXPECT_EQ(list->property("currentIndex").toInt(), 3);
    EXPECT_TRUE(row(3)->property("selected").toBool());
    // The count is still the 1 from the Return key: a single click must select without activating.
    EXPECT_EQ(root->property("activations").toInt(), 1);
    // Row 4 is not selected beforehand, so the double click has to move the selection as well as
    // activate.
    QTest::mouseDClick(&m_window, Qt::LeftButton, Qt::NoModifier, Centre(row(4)));
    Settle();
    EXPECT_EQ(list->property("currentIndex").toInt(), 4);
    EXPECT_EQ(root->property("activatedIndex").toInt(), 4);
}

TEST_F(ListRows, ARightClickOrTheMenuKeySelectsTheRowAndAsksForItsMenu)
{
    auto* root = Load(R"(
Item {
    id: root
    width: 400; height: 300
    property int asked: -1
    property point at
    ListView {
        objectName: "list"
        width: 400; height: 300
        focus: true
        model: 3
        delegate: ListRow {
            objectName: "row" + index
            width: ListView.view.width
            TextBlock { text: "Row " + index }
            onContextMenuRequested: (x, y) => { root.asked = index; root.at = Qt.point(x, y) }
        }
    }
}
)");
    ASSERT_TRUE(root);
    auto* list = Find("list");
    auto* row2 = Find("row2");
    ASSERT_TRUE(list && row2);
    // The point is chosen in the row's own coordinates and mapped to the scene for the click. The
    // request must report it in row coordinates again; row 2 lies below two others, so a scene
    // position would not match. The exact comparison needs the row to sit on whole pixels, because
    // toPoint rounds.
    const QPoint at = row2->mapToScene(QPointF(30, 12)).toPoint();
    QTest::mouseClick(&m_window, Qt::RightButton, Qt::NoModifier, at);
    Settle();
    EXPECT_EQ(root->property("asked").toInt(), 2);
    EXPECT_EQ(list->property("currentIndex").toInt(), 2);
    EXPECT_EQ(root->property("at").toPointF(), QPointF(30, 12));

    // Moving up to row 1 first makes the menu key's answer differ from the 2 that the right click
    // left behind.
    list->forceActiveFocus(Qt::TabFocusReason);
    Key(Qt::Key_Up);
    Key(Qt::Key_Menu);
    EXPECT_EQ(root->property("asked").toInt(), 1);
}

// --- TableHeader -----------------------------------------------------------

class TableHeaders : public KitFixture {};

TEST_F(TableHeaders, AClickSortsByTheColumnAscendingAndASecondClickTurnsTheOrder)
{
    auto* root = Load(R"(
TableView {
    width: 460; height: 300
    columns: [{ title: "Name", role: "name" }, { title: "Size", role: "size", width: 90 },
              { title: "Kind", role: "kind", width: 80, sortable: false }]
    model: [{ name: "a", size: 1, kind: "x" }, { name: "b", size: 2, kind: "y" }]
}
)", QSize(460, 300));
    ASSERT_TRUE(root);
    // The scene's type is known only at run time, so the spy is connected by signature text. It
    // must match the QML signal's parameter types exactly.
    QSignalSpy sorts(root, SIGNAL(sortRequested(int,int)));
    auto* name = Find("HeaderCell0");
    auto* size = Find("HeaderCell1");
    auto* kind = Find("HeaderCell2");
    ASSERT_TRUE(name && size && kind);
    // -1 stands for no sort column: the table does not start sorted by its first column.
    EXPECT_EQ(root->property("sortColumn").toInt(), -1);
    // the last column without a width takes what the others leave
    EXPECT_DOUBLE_EQ(name->width(), 460 - 90 - 80);

    struct Step {
        QQuickItem* cell;
        int column;
        int order;
    };
    // A repeated click on the same column flips the order, and the third click on size returns to
    // ascending instead of clearing the sort. Name is left descending before the final click on
    // size, which shows that a change of column starts at ascending and does not carry the order
    // over.
    const Step steps[] = {
        {size, 1, Qt::AscendingOrder},
        {size, 1, Qt::DescendingOrder},
        {size, 1, Qt::AscendingOrder},
        {name, 0, Qt::AscendingOrder},
        {name, 0, Qt::DescendingOrder},
        {size, 1, Qt::AscendingOrder},
    };
    int expected = 0;
    for (const auto& step : steps) {
        Click(step.cell);
        ++expected;
        // An exact count catches a click that signals twice as well as one that signals nothing.
        // It has to be an ASSERT, since last() on an empty spy would be invalid.
        ASSERT_EQ(sorts.size(), expected);
        EXPECT_EQ(sorts.last().at(0).toInt(), step.column);
        EXPECT_EQ(sorts.last().at(1).toInt(), step.order);
        EXPECT_EQ(root->property("sortColumn").toInt(), step.column);
        EXPECT_EQ(root->property("sortOrder").toInt(), step.order);
    }
    // the arrow sits in the sort column only, pointing up for ascending
    auto* arrowOfSize = Find("SortIndicator", size);
    auto* arrowOfName = Find("SortIndicator", name);
    ASSERT_TRUE(arrowOfSize && arrowOfName);
    EXPECT_TRUE(arrowOfSize->isVisible());
    EXPECT_FALSE(arrowOfName->isVisible());
    EXPECT_DOUBLE_EQ(arrowOfSize->rotation(), 180);

    // a column that does not sort stays as it is
    Click(kind);
    // The count is unchanged, and the sort column below is still 1, so the click on kind neither
    // signals nor clears the earlier sort.
    EXPECT_EQ(sorts.size(), expected);
    EXPECT_EQ(root->property("sortColumn").toInt(), 1);
}

TEST_F(TableHeaders, RowsShowTheirCellsInLineWithTheHead)
{
    auto* root = Load(R"(
TableView {
    width: 400; height: 300
    columns: [{ title: "Name", role: "name" }, { title: "Size", role: "size", width: 100 }]
    model: [{ name: "report.pdf", size: "2 MB" }, { name: "notes.txt", size: "2 KB" }]
}
)", QSize(400, 300));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->property("count").toInt(), 2);
    auto* view = root->property("view").value<QQuickItem*>();
    ASSERT_TRUE(view);
    QQuickItem* row = nullptr;
    // The row item is fetched by a call by name, whose return type must match the Q_RETURN_ARG
    // type. If the call fails, row stays null and the assert below stops the test.
    QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, 1));
    ASSERT_TRUE(row);
    QStringList texts;
    QList<qreal> xs;
    // Walks the row's item tree depth first and collects the visible texts. Both lists grow
    // together, so xs[i] is the left edge of texts[i]. It is a std::function because the lambda
    // has to call itself.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        // The class is matched by name, which also covers types derived from QQuickText, and needs
        // no private Qt header.
        if (item->inherits("QQuickText") && item->isVisible()) {
            texts.append(item->property("text").toString());
            // Positions are taken relative to the table, the one frame that rows and header share.
            xs.append(item->mapToItem(root, QPointF(0, 0)).x());
        }
        for (auto* child : item->childItems())
            walk(child);
    };
    walk(row);
    // Comparing the whole list also proves that xs has two entries, which the access to xs[1]
    // below relies on.
    ASSERT_EQ(texts, (QStringList{QStringLiteral("notes.txt"), QStringLiteral("2 KB")}));
    auto* sizeHead = Find("HeaderCell1");
    ASSERT_TRUE(sizeHead);
    // the size cell starts where its head does, both with the same inner padding
    EXPECT_DOUBLE_EQ(xs[1], sizeHead->mapToItem(root, QPointF(0, 0)).x() + 8);
}

// --- ConfirmationDialog ----------------------------------------------------

class ConfirmationDialogs : public KitFixture {};

// One dialog is reopened for each answer and the spies are never cleared, so the expected counts
// are running totals: 0/1 after Escape, 1/1 after Return, 2/1 after Enter and 2/2 after the cancel
// button.
TEST_F(ConfirmationDialogs, EscapeCancelsAndEnterConfirms)
{
    auto* root = Load(R"(
Item {
    width: 600; height: 400
    ConfirmationDialog {
        objectName: "dialog"
        title: "Remove device"
        message: "PC-RECEPTION will be removed."
        confirmText: "Remove"
        classes: ["danger"]
    }
}
)", QSize(600, 400));
    ASSERT_TRUE(root);
    // The dialog is searched in the QObject tree and kept as a plain QObject, since the test needs
    // nothing but its properties, signals and open method.
    auto* dialog = root->findChild<QObject*>(QStringLiteral("dialog"));
    ASSERT_TRUE(dialog);
    QSignalSpy confirmed(dialog, SIGNAL(confirmed()));
    QSignalSpy canceled(dialog, SIGNAL(canceled()));

    struct Case {
        Qt::Key key;
        int confirms;
        int cancels;
    };
    const Case cases[] = {
        {Qt::Key_Escape, 0, 1},
        {Qt::Key_Return, 1, 1},
        {Qt::Key_Enter, 2, 1},
    };
    for (const auto& c : cases) {
        QMetaObject::invokeMethod(dialog, "open");
        Settle();
        ASSERT_TRUE(dialog->property("opened").toBool() || dialog->property("visible").toBool());
        Key(c.key);
        // Closing may outlast the key event, so a little time passes before visible is read.
        QTest::qWait(20);
        EXPECT_EQ(confirmed.size(), c.confirms) << c.key;
        EXPECT_EQ(canceled.size(), c.cancels) << c.key;
        // Either answer must also close the dialog, otherwise the next round would start with it
        // already open.
        EXPECT_FALSE(dialog->property("visible").toBool()) << c.key;
    }

    // Enter on the focused cancel button answers that button
    QMetaObject::invokeMethod(dialog, "open");
    Settle();
    auto* cancel = Find("CancelButton", dialog);
    ASSERT_TRUE(cancel);
    // With the focus on the cancel button, Return must not take the dialog-wide route to confirm:
    // confirmed stays at 2 while canceled rises from 1 to 2.
    cancel->forceActiveFocus(Qt::TabFocusReason);
    Key(Qt::Key_Return);
    EXPECT_EQ(confirmed.size(), 2);
    EXPECT_EQ(canceled.size(), 2);
}

// --- ContextMenu -----------------------------------------------------------

class ContextMenus : public KitFixture {};

TEST_F(ContextMenus, ARightClickOpensTheMenuAtThePointerAndTheMenuKeyUnderTheFocusedItem)
{
    auto* root = Load(R"(
Item {
    width: 600; height: 400
    Rectangle {
        objectName: "target"
        x: 40; y: 30; width: 400; height: 300
        color: "transparent"
        Rectangle {
            objectName: "inner"
            x: 100; y: 120; width: 80; height: 30
            color: "transparent"
            activeFocusOnTab: true
        }
        ContextMenu {
            objectName: "menu"
            MenuItem { text: "Copy" }
            MenuItem { text: "Delete"; classes: ["danger"] }
        }
    }
}
)", QSize(600, 400));
    ASSERT_TRUE(root);
    auto* target = Find("target");
    auto* inner = Find("inner");
    auto* menu = root->findChild<QObject*>(QStringLiteral("menu"));
    ASSERT_TRUE(target && inner && menu);
    EXPECT_FALSE(menu->property("visible").toBool());

    // a left click opens nothing
    QTest::mouseClick(&m_window, Qt::LeftButton, Qt::NoModifier, QPoint(200, 120));
    Settle();
    EXPECT_FALSE(menu->property("visible").toBool());

    QTest::mouseClick(&m_window, Qt::RightButton, Qt::NoModifier, QPoint(200, 120));
    Settle();
    ASSERT_TRUE(menu->property("visible").toBool());
    // its top left corner is at the pointer: 160, 90 inside the target
    EXPECT_EQ(menu->property("openedAt").toPointF(), QPointF(160, 90));
    // openedAt is only the reported position. The background is what gets drawn, so its corner is
    // checked in the scene too: 40 + 160 = 200 and 30 + 90 = 120.
    auto* surface = menu->property("background").value<QQuickItem*>();
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->mapToScene(QPointF(0, 0)), QPointF(200, 120));

    // The menu must be closed again, or the menu key check below would pass on the menu already
    // open.
    QMetaObject::invokeMethod(menu, "close");
    Settle();
    EXPECT_FALSE(menu->property("visible").toBool());

    // the menu key with the focus inside the target: under the focused item
    inner->forceActiveFocus(Qt::TabFocusReason);
    Settle();
    Key(Qt::Key_Menu);
    ASSERT_TRUE(menu->property("visible").toBool());
    // This is inner's bottom left corner in the target's coordinates: x = 100 and y = 120 + 30 =
    // 150.
    EXPECT_EQ(menu->property("openedAt").toPointF(), QPointF(100, 150));
}

// --- FileDropArea ----------------------------------------------------------

class FileDrops : public KitFixture {
protected:
    // Drags `mime` in over the area's centre and drops it; whether the drop was taken.
    bool DragAndDrop(QMimeData* mime, bool* highlighted)
    {
        // The centre of a 300 by 200 area. A scene of another size needs another point here.
        const QPoint at(150, 100);
        // The events follow the order of a real drag: enter, move, drop. They only keep a pointer
        // to mime, which stays the caller's and must outlive this call.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_window, &enter);
        QDragMoveEvent move(at + QPoint(2, 2), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_window, &move);
        // The highlight has to be read between the move and the drop, because the drop is expected
        // to clear it.
        Settle();
        *highlighted = Find("area")->property("containsFiles").toBool();
        // The drop is sent even after a refused drag, so a refusal has to hold for the drop itself
        // and not just for the hover.
        QDropEvent drop(at + QPoint(2, 2), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_window, &drop);
        Settle();
        // Acceptance alone is not enough: a drop whose action ended as IgnoreAction counts as
        // refused.
        return drop.isAccepted() && drop.dropAction() != Qt::IgnoreAction;
    }
};

TEST_F(FileDrops, LocalFilesGiveTheirPathsAndEverythingElseIsRefused)
{
    auto* root = Load(R"(
Item {
    id: root
    width: 300; height: 200
    property var paths: []
    property int drops: 0
    FileDropArea {
        objectName: "area"
        anchors.fill: parent
        onFilesDropped: (paths) => { root.paths = paths; root.drops++ }
    }
}
)", QSize(300, 200));
    ASSERT_TRUE(root);

    struct Case {
        const char* name;
        QList<QUrl> urls;
        QString text;
        bool taken;
        QStringList paths;
    };
    // The first case needs percent-decoding, from a%20b to "a b", and keeps accented letters. A
    // mixed list is refused whole, not reduced to its local files. QUrl::isLocalFile also accepts
    // a file URL with a host, so the "server" case asks for more than a test of the scheme.
    const Case cases[] = {
        {"two local files", {QUrl(QStringLiteral("file:///tmp/a%20b.txt")), QUrl::fromLocalFile(QStringLiteral("/home/anna/Rapport été.pdf"))},
         {}, true, {QStringLiteral("/tmp/a b.txt"), QStringLiteral("/home/anna/Rapport été.pdf")}},
        {"a web link", {QUrl(QStringLiteral("https://example.com/a.txt"))}, {}, false, {}},
        {"a file and a web link", {QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")), QUrl(QStringLiteral("https://example.com/b"))}, {}, false, {}},
        {"a file of another host", {QUrl(QStringLiteral("file://server/share/a.txt"))}, {}, false, {}},
        {"text only", {}, QStringLiteral("/tmp/a.txt"), false, {}},
    };
    int drops = 0;
    for (const auto& c : cases) {
        QMimeData mime;
        // Empty entries are not set at all, so the text case carries no URL list and the URL cases
        // get no explicit text.
        if (!c.urls.isEmpty())
            mime.setUrls(c.urls);
        if (!c.text.isEmpty())
            mime.setText(c.text);
        bool highlighted = false;
        const bool taken = DragAndDrop(&mime, &highlighted);
        EXPECT_EQ(taken, c.taken) << c.name;
        EXPECT_EQ(highlighted, c.taken) << c.name;
        if (c.taken)
            ++drops;
        // This is a running total that stays at 1 after the first case, so a refused drop that
        // still raised the signal would be noticed.
        EXPECT_EQ(root->property("drops").toInt(), drops) << c.name;
        // After a refusal the property still holds the paths of the last drop taken, so it is
        // compared only for taken drops.
        if (c.taken) {
            EXPECT_EQ(root->property("paths").toStringList(), c.paths) << c.name;
        }
        EXPECT_FALSE(Find("area")->property("containsFiles").toBool()) << c.name;
    }
}

// --- CountBadge ------------------------------------------------------------

class CountBadges : public KitFixture {};

TEST_F(CountBadges, NothingUpToZeroTheNumberUpTo99And99PlusFrom100)
{
    auto* root = Load(R"(
Item {
    width: 200; height: 100
    CountBadge { objectName: "badge" }
}
)");
    ASSERT_TRUE(root);
    auto* badge = Find("badge");
    ASSERT_TRUE(badge);
    struct Case {
        int count;
        const char* label;
        bool shown;
    };
    // One badge goes through all counts in turn, so it must also reappear after being hidden: 0
    // hides it and 1 shows it again. 99 and 100 are the two sides of the limit, and 123456 shows
    // that the label stops growing.
    const Case cases[] = {
        {-4, "", false}, {0, "", false}, {1, "1", true}, {99, "99", true}, {100, "99+", true}, {123456, "99+", true},
    };
    for (const auto& c : cases) {
        badge->setProperty("count", c.count);
        Settle();
        EXPECT_EQ(badge->property("label").toString().toStdString(), c.label) << c.count;
        EXPECT_EQ(badge->isVisible(), c.shown) << c.count;
    }
}

// --- SideMenuButton --------------------------------------------------------

class SideMenuButtons : public KitFixture {};

TEST_F(SideMenuButtons, CollapsedShowsTheIconAloneAndGivesItsTextAsATip)
{
    auto* root = Load(R"(
Item {
    width: 300; height: 100
    SideMenuButton { objectName: "nav"; text: "Devices"; iconKind: "ecran"; count: 7 }
}
)");
    ASSERT_TRUE(root);
    auto* nav = Find("nav");
    auto* text = Find("SideMenuText");
    auto* count = Find("SideMenuCount");
    ASSERT_TRUE(nav && text && count);
    EXPECT_TRUE(text->isVisible());
    EXPECT_TRUE(count->isVisible());
    // The open width depends on the text and the font, so it is measured here and serves only as
    // an upper bound for the collapsed width.
    const qreal open = nav->implicitWidth();

    nav->setProperty("collapsed", true);
    Settle();
    EXPECT_FALSE(text->isVisible());
    EXPECT_FALSE(count->isVisible());
    EXPECT_LT(nav->implicitWidth(), open);
    EXPECT_LE(nav->implicitWidth(), 40);
    // the text still names the button for assistive technology
    EXPECT_EQ(nav->property("text").toString(), QStringLiteral("Devices"));

    nav->setProperty("collapsed", false);
    Settle();
    // Expanding again must undo the collapse, so the hidden state is not one-way.
    EXPECT_TRUE(text->isVisible());
}

// --- TabButton -------------------------------------------------------------

class TabButtons : public KitFixture {};

// The upper bar follows the variant in force, which starts as TavrinLight, while the lower one is
// pinned to TavrinDark by its scope. Having both in one scene shows that colours are resolved per
// item and not once for the window.
TEST_F(TabButtons, TheSelectedTabTakesTheSelectedColoursOfTheVariantInForce)
{
    auto* root = Load(R"(
Column {
    width: 400; height: 200
    TabBar {
        objectName: "pageTabs"
        TabButton { objectName: "open"; text: "Open"; count: 3 }
        TabButton { objectName: "closed"; text: "Closed" }
    }
    Rectangle {
        width: 400; height: 100
        VariantScope.variant: "TavrinDark"
        TabBar {
            TabButton { objectName: "darkOpen"; text: "Open" }
            TabButton { objectName: "darkClosed"; text: "Closed" }
        }
    }
}
)");
    ASSERT_TRUE(root);
    auto* open = Find("open");
    auto* closed = Find("closed");
    auto* darkOpen = Find("darkOpen");
    ASSERT_TRUE(open && closed && darkOpen);
    // The fill belongs to the tab's background object, not to the tab itself, so it takes two
    // property reads.
    auto background = [](QQuickItem* tab) { return ColorOf(tab->property("background").value<QObject*>(), "color"); };

    // Nothing in the scene selects a tab; the first one in the bar is checked by default.
    EXPECT_TRUE(open->property("checked").toBool());
    EXPECT_EQ(background(open), Argb(Palette("TavrinLight", "PrimarySoftBrush")));
    EXPECT_EQ(ColorOf(open, "foreground"), Argb(Palette("TavrinLight", "PrimaryBrush")));
    // An unselected tab has a fully transparent fill. The comparison is on text, so the invisible
    // colour part must be white as well.
    EXPECT_EQ(background(closed), "#00FFFFFF");
    EXPECT_EQ(ColorOf(closed, "foreground"), Argb(Palette("TavrinLight", "Text2Brush")));
    // its count takes the selected colour too
    auto* count = Find("TabCount", open);
    ASSERT_TRUE(count);
    auto* number = Find("CountText", count);
    ASSERT_TRUE(number);
    EXPECT_EQ(ColorOf(number, "color"), Argb(Palette("TavrinLight", "PrimaryBrush")));

    // under another variant, that variant's colours
    EXPECT_EQ(background(darkOpen), Argb(Palette("TavrinDark", "PrimarySoftBrush")));
    EXPECT_EQ(ColorOf(darkOpen, "foreground"), Argb(Palette("TavrinDark", "PrimaryBrush")));
    // If both variants had the same brush, the dark checks above would prove nothing.
    EXPECT_NE(Palette("TavrinDark", "PrimarySoftBrush"), Palette("TavrinLight", "PrimarySoftBrush"));

    // a click moves the selection, and the pointer over the selected tab keeps its colours
    Click(closed);
    // The pointer now rests on this tab, so the colours below are those of a tab both selected and
    // hovered.
    EXPECT_TRUE(closed->property("checked").toBool());
    EXPECT_FALSE(open->property("checked").toBool());
    EXPECT_EQ(background(closed), Argb(Palette("TavrinLight", "PrimarySoftBrush")));
    EXPECT_EQ(background(open), "#00FFFFFF");

    // a change of the requested variant restyles it at once
    Ostrel::App::Themes::ThemeManager::Current().Change({Ostrel::Client::ThemeFamily::Tavrin, Ostrel::Client::ThemeBrightness::Dark});
    Settle();
    // The tab was neither clicked again nor reloaded: the same item must pick up the new palette
    // and stay selected.
    EXPECT_EQ(background(closed), Argb(Palette("TavrinDark", "PrimarySoftBrush")));
    EXPECT_EQ(ColorOf(closed, "foreground"), Argb(Palette("TavrinDark", "PrimaryBrush")));
}
