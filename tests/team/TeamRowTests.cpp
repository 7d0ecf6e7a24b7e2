// The team-member rows in a list, rendered offscreen in the light and the
// dark variant: every state, long and hostile texts, the tooltip.
#include "App/Ostrel.App/Texts/TeamTexts.h"
#include "App/Ostrel.App/Themes/Styled.h"
#include "TeamFixture.h"
#include "views/ViewPictures.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>

// Checks how team-member rows look and react by building a real QML list over a filled TeamPage
// and measuring the items it makes. A test describes its members as DTOs, calls Show once to fill
// the page, create the view and size the window, and then takes the rows from Rows. Text, Part and
// Right read a row's named parts, so the objectNames in the QML are the contract between the rows
// and these tests. The page, engine, window and view live in the fixture and are shared by its
// helpers. The two plugin imports make the statically linked QML modules available to the imports
// in ListQml.
Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_TeamPlugin)

using namespace TeamTest;
using Ostrel::Contracts::App::TeamDto;
using Ostrel::Contracts::App::TeamMemberDto;

namespace {

// A card with the list, as the home page shows the team.
const char* ListQml = R"(
import QtQuick
import Ostrel.App.Themes
import Ostrel.App.Views.Team
Rectangle {
    property QtObject page
    color: VariantScope.palette.PageBrush
    Card {
        x: 16; y: 40
        width: parent.width - 32
        title: "Team"
        Column {
            width: parent.width
            ListView {
                objectName: "Members"
                width: parent.width
                height: contentHeight
                interactive: false
                model: page.Members
                delegate: TeamMemberRow { width: ListView.view.width }
            }
        }
    }
}
)";

// Gives every member a fresh id and the same role; IsYou and FromDirectory keep the DTO's defaults
// until a test sets them. No assistances (nullopt) and zero assistances are separate inputs, and
// the first test covers both.
TeamMemberDto Member(const QString& displayName, const QString& email, bool online, std::optional<int32_t> assistances)
{
    TeamMemberDto member;
    member.Id = QUuid::createUuid();
    member.DisplayName = displayName;
    member.Email = email;
    member.RoleLabel = QStringLiteral("Technician");
    member.Online = online;
    member.Assistances = assistances;
    return member;
}

// Collects matches depth first, a parent before its children, and goes on below a match. The item
// must not be null.
void FindAll(QQuickItem* item, const QString& name, QList<QQuickItem*>& found)
{
    if (item->objectName() == name)
        found.append(item);
    // Walks the visual tree, not the QObject tree: a ListView's delegates are visual children of
    // its content item, so this reaches them whoever owns them.
    for (QQuickItem* child : item->childItems())
        FindAll(child, name, found);
}

// The item itself counts as a match. With several matches the first in depth-first order wins;
// with none the result is null.
QQuickItem* FindIn(QQuickItem* item, const QString& name)
{
    QList<QQuickItem*> found;
    FindAll(item, name, found);
    return found.isEmpty() ? nullptr : found.first();
}

class TeamRows : public ViewTest::PageViewTest<TeamPage> {
protected:
    void TearDown() override
    {
        // The view binds the page: it goes first.
        view.reset();
        ViewTest::PageViewTest<TeamPage>::TearDown();
    }

    void Show(const QList<TeamMemberDto>& members, int width)
    {
        TeamDto team;
        team.OrganizationName = QStringLiteral("Ostrel Test");
        team.Members = members;
        // Filled before the view exists, so the delegates are created from complete members.
        page->Fill(team);
        QQmlComponent component(&engine);
        // The QML is compiled from memory; the URL gives it a name in error messages and a base
        // for relative references.
        component.setData(ListQml, QUrl(QStringLiteral("qrc:/TeamRowsTest.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        // Initial properties are set before the bindings are first evaluated, so page.Members has
        // a page to read from the start. The fixture's view owns the created item.
        view.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            { { QStringLiteral("page"), QVariant::fromValue<QObject*>(page.get()) } })));
        ASSERT_TRUE(view) << component.errorString().toStdString();
        // Puts the view into the window's scene, without which it is neither drawn nor reached by
        // the pointer. This is the visual parent and does not change the owner.
        view->setParentItem(window.contentItem());
        // The height grows with the list: four members give 80 + 72 * 4 = 368 pixels, two give
        // 224.
        const QSize size(width, 80 + 72 * static_cast<int>(members.size()));
        view->setSize(QSizeF(size));
        window.resize(size);
        window.show();
        // Handles the events that showing and resizing have queued before a test starts to
        // measure.
        QCoreApplication::processEvents();
    }

    // The rows from the top, each with its parts.
    QList<QQuickItem*> Rows() const
    {
        QList<QQuickItem*> rows;
        FindAll(view.get(), QStringLiteral("TeamMemberRow"), rows);
        // The order of child items need not be the order on screen. The rows share one parent, so
        // their y values can be compared directly, and rows[i] is then the i-th member passed to
        // Show.
        std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        return rows;
    }
    static QString Text(QQuickItem* row, const char* part)
    {
        QQuickItem* item = FindIn(row, QString::fromLatin1(part));
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }
    // Null when the row has no such part. The tests use the result at once, so the name must match
    // an objectName inside the row.
    static QQuickItem* Part(QQuickItem* row, const char* part) { return FindIn(row, QString::fromLatin1(part)); }
    // The part's right edge in the row's frame.
    static qreal Right(QQuickItem* row, QQuickItem* part) { return part->mapToItem(row, QPointF(part->width(), 0)).x(); }
};

TEST_F(TeamRows, EveryStateInBothVariants)
{
    TeamMemberDto own = Member(QStringLiteral("Ann Lee"), QStringLiteral("ann@ostrel.test"), true, std::nullopt);
    own.IsYou = true;
    TeamMemberDto directory = Member(QStringLiteral("Dan Ross"), QStringLiteral("dan@ostrel.test"), false, 3);
    directory.FromDirectory = true;
    // The four cover online without a count, online with 1, offline with 0, and offline with 3
    // from the directory.
    Show({ own, Member(QStringLiteral("Bob Stone"), QStringLiteral("bob@ostrel.test"), true, 1),
             Member(QStringLiteral("Carla Diaz"), QStringLiteral("carla@ostrel.test"), false, 0), directory },
        640);
    const QList<QQuickItem*> rows = Rows();
    ASSERT_EQ(rows.size(), 4);

    EXPECT_EQ(Text(rows[0], "MemberName"), QStringLiteral("Ann Lee (you)"));
    // One space each side of the dot.
    EXPECT_EQ(Text(rows[0], "MemberDetail"), QStringLiteral("Technician · ann@ostrel.test"));
    EXPECT_EQ(Text(rows[3], "MemberDetail"), QStringLiteral("Technician · Directory · dan@ostrel.test"));
    EXPECT_EQ(Text(rows[0], "MemberStatus"), QStringLiteral("Online"));
    EXPECT_EQ(Text(rows[2], "MemberStatus"), QStringLiteral("Offline"));
    // The badge follows the count and not the presence: no count and 0 hide it, 1 and 3 show it,
    // the latter on a member who is offline.
    const bool badges[] = { false, true, false, true };
    // A running session outranks the presence: Bob is online with one session and Dan offline with
    // three, and both get "session".
    const char* dots[] = { "online", "session", "", "session" };
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Part(rows[i], "SessionBadge")->isVisible(), badges[i]);
        const QStringList classes = Part(rows[i], "PresenceDot")->property("classes").toStringList();
        EXPECT_TRUE(Part(rows[i], "PresenceDot")->isVisible());
        EXPECT_EQ(classes.first(), QStringLiteral("presence"));
        // value(1) tolerates a class list without a second entry, where indexing would assert.
        EXPECT_EQ(classes.value(1), QString::fromLatin1(dots[i]));
        // Nothing reaches past the row, nothing overlaps the status.
        EXPECT_LE(Right(rows[i], Part(rows[i], "MemberStatus")), rows[i]->width());
        // Both edges are mapped into the row's frame, because the two parts may have different
        // parents.
        EXPECT_LE(Right(rows[i], Part(rows[i], "MemberDetail")),
            Part(rows[i], "MemberStatus")->mapToItem(rows[i], QPointF()).x());
    }
    // One session has a wording of its own without a number; from the count of 3 comes the plural
    // with the number in it.
    EXPECT_EQ(Text(rows[1], "SessionLabel"), QStringLiteral("In a support session"));
    EXPECT_EQ(Text(rows[3], "SessionLabel"), QStringLiteral("3 support sessions in progress"));
    ViewTest::Pictures(window, QStringLiteral("team"), QStringLiteral("rows"));
}

TEST_F(TeamRows, LongAndHostileTextsStayOnOneLine)
{
    const QString longName = QStringLiteral("Maximiliane Alexandra-Konstantina von Hohenzollern-Sigmaringen");
    TeamMemberDto broken = Member(QStringLiteral("Eve\nMallory\r\nSecond line"), QStringLiteral("eve@ostrel.test"), true, 2);
    // U+2028 is Unicode's line separator. The search for a newline character below would not see
    // it, so the line count has to catch it.
    broken.RoleLabel = QStringLiteral("Role\u2028with a break");
    Show({ Member(longName, QStringLiteral("maximiliane.alexandra-konstantina@hohenzollern-sigmaringen.example"), true, 2),
             broken,
             Member(QString(5000, u'W'), QString(5000, u'e') + QStringLiteral("@ostrel.test"), false, std::nullopt) },
        420);
    const QList<QQuickItem*> rows = Rows();
    ASSERT_EQ(rows.size(), 3);
    for (QQuickItem* row : rows) {
        for (const char* part : { "MemberName", "MemberDetail" }) {
            SCOPED_TRACE(part);
            QQuickItem* text = Part(row, part);
            EXPECT_EQ(text->property("lineCount").toInt(), 1);
            EXPECT_FALSE(text->property("text").toString().contains(u'\n'));
            EXPECT_LE(Right(row, text), Part(row, "MemberStatus")->mapToItem(row, QPointF()).x());
        }
    }
    // Truncated means that the text was really elided. A name of 5000 letters would otherwise run
    // under the status.
    EXPECT_TRUE(Part(rows[0], "MemberName")->property("truncated").toBool());
    EXPECT_TRUE(Part(rows[2], "MemberName")->property("truncated").toBool());
    EXPECT_TRUE(Part(rows[2], "MemberDetail")->property("truncated").toBool());
    // Each break becomes a single space, also the pair \r\n, which would leave two spaces if its
    // characters were replaced one by one.
    EXPECT_EQ(Text(rows[1], "MemberName"), QStringLiteral("Eve Mallory Second line"));
    // The badge that does not fit beside a long name goes under it.
    QQuickItem* badge = Part(rows[0], "SessionBadge");
    EXPECT_GT(badge->mapToItem(rows[0], QPointF()).y(),
        Part(rows[0], "MemberName")->mapToItem(rows[0], QPointF()).y());
    ViewTest::Pictures(window, QStringLiteral("team"), QStringLiteral("long"));
}

TEST_F(TeamRows, ThePresenceTooltipSaysTheStatus)
{
    Show({ Member(QStringLiteral("Ann Lee"), QStringLiteral("ann@ostrel.test"), true, std::nullopt),
             Member(QStringLiteral("Bob Stone"), QStringLiteral("bob@ostrel.test"), false, std::nullopt) },
        520);
    const QList<QQuickItem*> rows = Rows();
    ASSERT_EQ(rows.size(), 2);
    QQuickItem* panel = Part(rows[1], "PresencePanel");
    // Scene coordinates equal window coordinates here, which is what mouseMove takes.
    const QPoint centre = panel->mapToScene(QPointF(panel->width() / 2, panel->height() / 2)).toPoint();
    // The pointer first stops 40 pixels to the left, so that the second call is a real movement
    // onto the panel.
    QTest::mouseMove(&window, centre - QPoint(40, 0));
    QTest::mouseMove(&window, centre);
    // A tooltip is a popup and not a visual item, so Part cannot find it; findChild searches the
    // QObject tree instead.
    QObject* tip = panel->findChild<QObject*>(QStringLiteral("PresenceTip"));
    ASSERT_TRUE(tip);
    // "opened" turns true once the popup is fully open, after any delay and enter transition,
    // hence the wait.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return tip->property("opened").toBool(); }, 3s));
    EXPECT_EQ(tip->property("text").toString(), QStringLiteral("Offline"));
    ViewTest::Pictures(window, QStringLiteral("team"), QStringLiteral("tooltip"));
}

// The row follows the pointer by itself, and the avatar inside it takes
// nothing from it: the row stays under the pointer while the avatar's tip
// shows, and only the row under the pointer looks so.
TEST_F(TeamRows, TheRowUnderThePointerShowsItEvenOverItsAvatar)
{
    Show({ Member(QStringLiteral("Ann Lee"), QStringLiteral("ann@ostrel.test"), true, 1),
             Member(QStringLiteral("Bob Stone"), QStringLiteral("bob@ostrel.test"), false, std::nullopt) },
        520);
    const QList<QQuickItem*> rows = Rows();
    ASSERT_EQ(rows.size(), 2);
    // Passing false keeps the lookup from creating the attached object. A row that has none counts
    // as not under the pointer.
    const auto over = [](QQuickItem* row) {
        auto* styled = qobject_cast<Ostrel::App::Themes::Styled*>(
            qmlAttachedPropertiesObject<Ostrel::App::Themes::Styled>(row, false));
        return styled && styled->pointerOver();
    };
    QQuickItem* avatar = Part(rows[0], "PresencePanel");
    const QPoint onAvatar = avatar->mapToScene(QPointF(avatar->width() / 2, avatar->height() / 2)).toPoint();
    QQuickItem* status = Part(rows[0], "MemberStatus");
    const QPoint onStatus = status->mapToScene(QPointF(status->width() / 2, status->height() / 2)).toPoint();
    const QPoint below = rows[1]->mapToScene(QPointF(rows[1]->width() / 2, rows[1]->height() + 20)).toPoint();
    struct Case {
        const char* where;
        QPoint at;
        bool first, second, avatar;
    };
    // The cases form one path, each starting where the last one ended, so their order matters.
    // Going from the avatar back to the status shows that the avatar lets go while the row keeps
    // its state.
    const Case cases[] = {
        { "on the first row's status", onStatus, true, false, false },
        { "on its avatar", onAvatar, true, false, true },
        { "back on its status", onStatus, true, false, false },
        { "below the rows", below, false, false, false },
    };
    for (const Case& c : cases) {
        QTest::mouseMove(&window, c.at);
        // The hover change has to be delivered before the properties are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(over(rows[0]), c.first) << c.where;
        EXPECT_EQ(rows[0]->property("hovered").toBool(), c.first) << c.where;
        EXPECT_EQ(over(rows[1]), c.second) << c.where;
        EXPECT_EQ(avatar->property("hovered").toBool(), c.avatar) << c.where;
    }
    // The tip comes over a row that is still under the pointer.
    QTest::mouseMove(&window, onAvatar);
    QObject* tip = avatar->findChild<QObject*>(QStringLiteral("PresenceTip"));
    ASSERT_TRUE(tip);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return tip->property("opened").toBool(); }, 3s));
    EXPECT_TRUE(over(rows[0]));
    ViewTest::Pictures(window, QStringLiteral("team"), QStringLiteral("pointer-over"));
    // and goes with the pointer, which leaves the row alone
    QTest::mouseMove(&window, below);
    // Waits for "visible" and not for "opened": the latter turns false as soon as the closing
    // starts, while the tip may still be on screen.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return !tip->property("visible").toBool(); }, 3s));
    EXPECT_FALSE(over(rows[0]));
}

} // namespace
