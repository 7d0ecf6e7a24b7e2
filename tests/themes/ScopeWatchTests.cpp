// Moves of an ancestor far above a styled element: the element takes the
// variant and the style of its new place, exactly as the same element built
// there; and the ancestors near the root are not watched by every element
// below them, only by the few nearest ones.
#include "App/Ostrel.App/Themes/Styled.h"
#include "App/Ostrel.App/Themes/VariantScope.h"
#include "ThemeTestSupport.h"

#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>

using namespace Ostrel::App::Themes;
using Testing::Argb;
using Testing::StyleOf;

namespace {

// A plain item that counts who watches its moves.
class WatchedItem : public QQuickItem {
    Q_OBJECT
public:
    int MoveWatchers() const { return receivers(SIGNAL(parentChanged(QQuickItem*))); }
};

constexpr const char* Scene = R"(
    import QtQuick
    import Ostrel.App.Themes
    import ScopeWatchTest
    Item {
        component Rows: Border {
            classes: ["card"]
            Column {
                Repeater {
                    model: 20
                    Border { classes: ["row"]; TextBlock { text: "deep " + index } }
                }
            }
        }
        // what the moved rows must look like in each place, built there
        Item {
            objectName: "darkPlace"
            VariantScope.variant: "TavrinDark"
            Item { Rows { objectName: "darkTwin" } }
        }
        Border {
            objectName: "badgePlace"
            classes: ["badge", "info"]
            Item { Rows { objectName: "badgeTwin" } }
        }
        Item { objectName: "plainPlace" }
        WatchedItem {
            objectName: "holder"
            Rows { objectName: "moved" }
        }
    }
)";

// The styled elements inside an item, by how often each resolved.
struct ResolveCounts {
    explicit ResolveCounts(QQuickItem* root)
    {
        QList<QQuickItem*> pending { root };
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (auto* styled = qobject_cast<Styled*>(qmlAttachedPropertiesObject<Styled>(item, false))) {
                ++elements;
                QObject::connect(styled, &Styled::resolved, &listening, [this] { ++resolved; });
            }
            pending.append(item->childItems());
        }
    }
    int elements = 0;
    int resolved = 0;
    // the counts end with it, before the scene does
    QObject listening;
};

// The last text of a Rows element.
QQuickItem* LastText(QQuickItem* rows)
{
    QQuickItem* text = nullptr;
    QList<QQuickItem*> pending { rows };
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (QByteArray(item->metaObject()->className()).startsWith("TextBlock"))
            text = item;
        pending.append(item->childItems());
    }
    return text;
}

// The scene above, built for each test.
class ScopeWatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const int type = qmlRegisterType<WatchedItem>("ScopeWatchTest", 1, 0, "WatchedItem");
        (void)type;
        root = scene.Create(Scene, QStringLiteral("ScopeWatch.qml"));
        ASSERT_TRUE(root) << scene.error;
    }
    QQuickItem* find(const char* name) const { return root->findChild<QQuickItem*>(QString::fromLatin1(name)); }

    Testing::KitScene scene;
    std::unique_ptr<QObject> root;
};

TEST_F(ScopeWatch, ATextFarBelowAMovedAncestorResolvesAsIfBuiltInItsNewPlace)
{
    auto* holder = qobject_cast<WatchedItem*>(find("holder"));
    ASSERT_TRUE(holder);
    QQuickItem* text = LastText(find("moved"));
    ASSERT_TRUE(text);
    const std::string lightColor = Argb(text->property("color").value<QColor>());

    // 20 rows, a card, their texts: only the card's own scope watches the holder
    EXPECT_LE(holder->MoveWatchers(), 2);

    struct Place {
        const char* name;
        const char* twin;
    };
    // first a move that changes only the path (light to light), then one that changes the variant
    const QVariantMap* before = &StyleOf(text)->Values();
    for (const Place& place : { Place { "badgePlace", "badgeTwin" }, Place { "darkPlace", "darkTwin" } }) {
        SCOPED_TRACE(place.name);
        QQuickItem* target = find(place.name);
        if (QQuickItem* content = target->property("contentItem").value<QQuickItem*>())
            target = content;
        // the holder is plain: it moves with an item between, as the twin's does
        QQuickItem* between = new QQuickItem(target);
        holder->setParentItem(between);
        QQuickItem* twin = LastText(find(place.twin));
        ASSERT_TRUE(twin);
        EXPECT_EQ(Argb(text->property("color").value<QColor>()), Argb(twin->property("color").value<QColor>()));
        EXPECT_EQ(&StyleOf(text)->Values(), &StyleOf(twin)->Values());
        EXPECT_EQ(VariantScope::InForce(text), VariantScope::InForce(twin));
        if (qstrcmp(place.name, "badgePlace") == 0) {
            EXPECT_NE(&StyleOf(text)->Values(), before) << "the badge's rules reach the text";
        } else {
            EXPECT_NE(Argb(text->property("color").value<QColor>()), lightColor) << "the places differ";
        }
    }
}

// A row put into its list, or any move that keeps the place in the sheet and
// the variant, leaves every look inside as it was; a move to another place
// has them all look again.
TEST_F(ScopeWatch, OnlyAMoveThatChangesThePlaceOrTheVariantHasTheLooksInsideReadAgain)
{
    QQuickItem* holder = find("holder");
    QQuickItem* text = LastText(find("moved"));
    ASSERT_TRUE(holder && text);
    const std::string lightColor = Argb(text->property("color").value<QColor>());
    ResolveCounts counts(holder);
    ASSERT_GT(counts.elements, 40);

    holder->setParentItem(find("plainPlace"));
    EXPECT_EQ(counts.resolved, 0);
    EXPECT_EQ(Argb(text->property("color").value<QColor>()), lightColor);

    holder->setParentItem(find("darkPlace"));
    EXPECT_GE(counts.resolved, counts.elements);
    EXPECT_NE(Argb(text->property("color").value<QColor>()), lightColor);
    EXPECT_EQ(Argb(text->property("color").value<QColor>()), Argb(LastText(find("darkTwin"))->property("color").value<QColor>()));
}

} // namespace

#include "ScopeWatchTests.moc"
