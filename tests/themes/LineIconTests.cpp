/*
 * Follows an icon from its text form to pixels: a kind names a list of primitives, a primitive
 * becomes path data, the geometry is cached per kind, and Render paints it centred in a given
 * colour. Table and cache are static, so the cache check compares with a count taken beforehand,
 * not with a fixed number. Later tests load the QML item, where the colour is inherited and an
 * attached Styled object describes the type. The count badge conversions at the end stand apart
 * from the icons.
 */
#include "App/Ostrel.App/Themes/CountBadgeConverters.h"
#include "App/Ostrel.App/Themes/LineIcon.h"
#include "App/Ostrel.App/Themes/Styled.h"
#include "common/Errors.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSet>

using namespace Ostrel::App::Themes;

namespace {

QImage Draw(const QString& kind, const QColor& colour, QSize size = QSize(30, 18))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    LineIcon::Render(painter, QRectF(QPointF(0, 0), QSizeF(size)), kind, colour);
    return image;
}

// The columns and rows that hold paint.
QRect Painted(const QImage& image)
{
    // A null QRect united with a pixel gives that pixel, so the box grows from nothing and stays
    // empty if no paint is found. Its right() is the last painted column, not one past it.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                box |= QRect(x, y, 1, 1);
    return box;
}

QStringList PrimitivesOf(const char* kind)
{
    for (const auto& [name, primitives] : LineIcon::KindTable())
        if (name == QLatin1String(kind))
            return primitives;
    return {};
}

} // namespace

TEST(LineIcon, PrimitivesBecomePathData)
{
    // A circle starts at its left edge, 12 - 9 = 3, runs one arc to 12 + 9 = 21 and another back.
    // Two arcs are needed because an arc whose end equals its start draws nothing.
    EXPECT_EQ(LineIcon::ToPath(QStringLiteral("c: 12 12 9")).toStdString(), "M3 12A9 9 0 1 1 21 12A9 9 0 1 1 3 12Z");
    EXPECT_EQ(LineIcon::ToPath(QStringLiteral("c: 5.5 12 1.1")).toStdString(), "M4.4 12A1.1 1.1 0 1 1 6.6 12A1.1 1.1 0 1 1 4.4 12Z");
    // The fields are x, y, width, height and radius. The top edge runs from 2.5 + 2 = 4.5 to 2.5 +
    // 19 - 2 = 19.5; the right side is at 21.5, the bottom at 3.5 + 13 = 16.5, and four arcs of
    // radius 2 join the edges.
    EXPECT_EQ(LineIcon::ToPath(QStringLiteral("r: 2.5 3.5 19 13 2")).toStdString(),
              "M4.5 3.5H19.5A2 2 0 0 1 21.5 5.5V14.5A2 2 0 0 1 19.5 16.5H4.5A2 2 0 0 1 2.5 14.5V5.5A2 2 0 0 1 4.5 3.5Z");
    EXPECT_EQ(LineIcon::ToPath(QStringLiteral("M6 6L18 18")), QStringLiteral("M6 6L18 18"));
    EXPECT_EQ(LineIcon::ToPath(QStringLiteral("c:")), QStringLiteral("c:"));  // too short to be a primitive

    EXPECT_EQ(LineIcon::Numbers(QStringLiteral("r: 2.5 3.5 19 13 2")), (QList<double>{2.5, 3.5, 19, 13, 2}));
}

TEST(LineIcon, NumbersSplitAtEverySingleSpace)
{
    EXPECT_EQ(LineIcon::Numbers(QStringLiteral("c: +1.5e1 -2 3")), (QList<double>{15, -2, 3}));
    // Two spaces in a row give the pieces 12, nothing, 12 and 9, and the empty one is refused
    // instead of skipped.
    EXPECT_THROW(LineIcon::Numbers(QStringLiteral("c: 12  12 9")), Ostrel::ArgumentError);  // the empty piece
    EXPECT_THROW(LineIcon::Numbers(QStringLiteral("c: 12 x 9")), Ostrel::ArgumentError);
}

TEST(LineIcon, KindTableAndGeometryCache)
{
    const auto& table = LineIcon::KindTable();
    ASSERT_EQ(table.size(), 56);
    EXPECT_EQ(table.first().first, QStringLiteral("utilisateurs"));
    EXPECT_EQ(table.last().first, QStringLiteral("fond-ecran"));
    QSet<QString> names;
    for (const auto& [name, primitives] : table) {
        names.insert(name);
        EXPECT_FALSE(primitives.isEmpty()) << name.toStdString();
    }
    // A repeated name would be stored once and make the set smaller than the table.
    EXPECT_EQ(names.size(), 56);

    // micro-coupe is the list of micro with one diagonal stroke appended, so a change to the base
    // has to reach both.
    EXPECT_EQ(PrimitivesOf("micro-coupe"), PrimitivesOf("micro") + QStringList{QStringLiteral("M4 4L20 20")});
    EXPECT_EQ(PrimitivesOf("camera-coupee"), PrimitivesOf("camera") + QStringList{QStringLiteral("M4 4L20 20")});
    // Each step adds one primitive at the end: son-2 without its last entry must equal son-1.
    for (int waves = 1; waves <= 3; ++waves) {
        const auto more = PrimitivesOf(("son-" + std::to_string(waves)).c_str());
        const auto fewer = PrimitivesOf(("son-" + std::to_string(waves - 1)).c_str());
        EXPECT_EQ(more.mid(0, more.size() - 1), fewer);
    }
    EXPECT_EQ(PrimitivesOf("son-coupe").first(), PrimitivesOf("son-0").first());

    const qsizetype before = LineIcon::CachedGeometries();
    EXPECT_EQ(LineIcon::GetGeometry(QStringLiteral("Dossier")), nullptr);  // names compare exactly
    EXPECT_EQ(LineIcon::GetGeometry(QStringLiteral("inconnu")), nullptr);
    EXPECT_EQ(LineIcon::CachedGeometries(), before);
    const auto* folder = LineIcon::GetGeometry(QStringLiteral("dossier"));
    ASSERT_NE(folder, nullptr);
    // The same pointer means the second call returned the cached geometry and built nothing.
    EXPECT_EQ(LineIcon::GetGeometry(QStringLiteral("dossier")), folder);

    // "points": three dots of radius 1.1 on the centre line
    const QRectF dots = LineIcon::GetGeometry(QStringLiteral("points"))->boundingRect();
    // The outer dots are centred at 5.5 and 18.5, so the edges are 5.5 - 1.1 = 4.4 and 18.5 + 1.1
    // = 19.6.
    EXPECT_NEAR(dots.left(), 4.4, 1e-9);
    EXPECT_NEAR(dots.right(), 19.6, 1e-9);
    EXPECT_NEAR(dots.center().y(), 12, 1e-3);
}

// The scale comes from the smaller side, 18, and the spare width is split evenly: (30 - 18) / 2 =
// 6 on the left and on the right.
TEST(LineIcon, RendersCentredInTheSmallerSideInItsColour)
{
    // a 30 x 18 area: the 18 x 18 square from x 6 to 24
    for (const auto& [kind, primitives] : LineIcon::KindTable()) {
        const QImage image = Draw(kind, Qt::red);
        const QRect painted = Painted(image);
        ASSERT_FALSE(painted.isEmpty()) << kind.toStdString();
        EXPECT_GE(painted.left(), 6) << kind.toStdString();
        // right() is inclusive, so column 23 is the last one allowed.
        EXPECT_LT(painted.right(), 24) << kind.toStdString();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qAlpha(p) > 0) {
                    ASSERT_TRUE(qGreen(p) == 0 && qBlue(p) == 0) << kind.toStdString();
                }
            }
        }
    }
    // the frame of "ecran" spans nearly the whole square
    const QRect screen = Painted(Draw(QStringLiteral("ecran"), Qt::blue));
    EXPECT_LE(screen.left(), 8);
    EXPECT_GE(screen.right(), 22);

    EXPECT_TRUE(Painted(Draw(QStringLiteral("ecran"), QColor())).isEmpty());   // no brush
    EXPECT_TRUE(Painted(Draw(QString(), Qt::red)).isEmpty());                   // no kind
    EXPECT_TRUE(Painted(Draw(QStringLiteral("Ecran"), Qt::red)).isEmpty());     // unknown kind
}

TEST(LineIcon, QmlIconTakesItsSizeAndInheritsTheForeground)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Ostrel.App.Themes
        Item {
            property color foreground: "#FF112233"
            Item { LineIcon { objectName: "inner"; kind: "fermer" } }
            LineIcon { objectName: "own"; kind: "valide"; size: 24; foreground: "red" }
        })", QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* inner = root->findChild<LineIcon*>(QStringLiteral("inner"));
    auto* own = root->findChild<LineIcon*>(QStringLiteral("own"));
    EXPECT_EQ(inner->implicitWidth(), 18);
    EXPECT_EQ(inner->implicitHeight(), 18);
    EXPECT_EQ(own->implicitWidth(), 24);
    // The direct parent has no foreground, so the colour comes from the root further up.
    EXPECT_EQ(inner->foreground(), QColor(0x11, 0x22, 0x33));
    int changes = 0;
    QObject::connect(inner, &LineIcon::foregroundChanged, [&] { ++changes; });
    const auto* geometry = LineIcon::GetGeometry(QStringLiteral("fermer"));
    root->setProperty("foreground", QColor(Qt::green));
    EXPECT_EQ(inner->foreground(), QColor(Qt::green));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(LineIcon::GetGeometry(QStringLiteral("fermer")), geometry);  // a new colour builds nothing again
    EXPECT_EQ(own->foreground(), QColor(Qt::red));
    // Reset drops the local red and goes back to inheriting, which gives the root's present green,
    // not its colour at creation.
    own->resetForeground();
    EXPECT_EQ(own->foreground(), QColor(Qt::green));
}

TEST(LineIcon, ItsStyleIsALineIconControlSetInOneChange)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Ostrel.App.Themes\nLineIcon { kind: \"fermer\" }", QUrl());
    std::unique_ptr<QObject> icon(component.create());
    ASSERT_TRUE(icon) << component.errorString().toStdString();
    // With false no attached object is created on demand, so a result proves that the icon had
    // already made its own.
    auto* style = qobject_cast<Styled*>(qmlAttachedPropertiesObject<Styled>(icon.get(), false));
    ASSERT_TRUE(style);
    EXPECT_EQ(style->type(), QStringLiteral("LineIcon"));
    EXPECT_EQ(style->bases(), QStringList { QStringLiteral("Control") });

    int changes = 0;
    QObject::connect(style, &Styled::changed, [&] { ++changes; });
    style->SetTypes(QStringLiteral("LineIcon"), { QStringLiteral("Control") });
    EXPECT_EQ(changes, 0);
    // Type and bases both differ, yet the pair is announced by a single signal; setting the same
    // pair again above gave none.
    style->SetTypes(QStringLiteral("Glyph"), { QStringLiteral("Control"), QStringLiteral("Item") });
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(style->type(), QStringLiteral("Glyph"));
    EXPECT_EQ(style->bases(), (QStringList { QStringLiteral("Control"), QStringLiteral("Item") }));
}

TEST(CountBadgeConverters, TextAndVisibility)
{
    struct Case {
        int Count;
        const char* Text;
    };
    // The limit lies between 99, shown as it is, and 100, shown as 99+; null marks the counts that
    // have no badge.
    const Case cases[] = {{-3, nullptr}, {0, nullptr}, {1, "1"}, {7, "7"}, {99, "99"}, {100, "99+"}, {12345, "99+"}};
    CountBadgeConverters converters;
    for (const auto& c : cases) {
        const auto text = CountBadgeConverters::Text(c.Count);
        EXPECT_EQ(text.has_value(), c.Text != nullptr) << c.Count;
        if (c.Text) {
            EXPECT_EQ(text->toStdString(), c.Text);
        }
        EXPECT_EQ(CountBadgeConverters::Visible(c.Count), c.Text != nullptr) << c.Count;
        // The instance method returns a plain string, so a count without a badge gives an empty
        // one instead of an empty optional.
        EXPECT_EQ(converters.text(c.Count).toStdString(), c.Text ? c.Text : "");
    }
}
