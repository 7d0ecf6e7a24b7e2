// The relay row and probe line templates offscreen: what each row shows, the
// failed line's icon in the danger colour (pixels), the load bar's colours
// from the home view's rules only, and pictures of every state in a light
// and a dark variant.
#include "App/Ostrel.App/Themes/LineIcon.h"
#include "App/Ostrel.App/Themes/ThemePalettes.h"
#include "App/Ostrel.App/Themes/VariantScope.h"
#include "App/Ostrel.App/ViewModels/Network/RelayItem.h"
#include "appcore/Environment.h"
#include "views/ViewPictures.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// Renders the relay row template in a window and reads back what it shows. Each test turns relay
// items into a small QML list through Show, lets the event loop settle it, then looks items up by
// object name and compares texts, sizes and colours, the colours with the palette in force. The
// home flag puts the list under the home view's style rules or takes it out of them. Statically
// linked QML plugins must be imported in this way, or the list's own imports would not resolve.
Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_HomePlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_NetworkPlugin)

using namespace Ostrel;
using namespace std::chrono_literals;
using App::ViewModels::RelayItem;
using Contracts::App::RelayStatusDto;
using Relay::RelayCheck;
using Relay::RelayCheckOutcome;

namespace {

// What the rows read of the network page.
class FakeNetworkPage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString ServerStateTip READ ServerStateTip CONSTANT)
public:
    QString ServerStateTip() const { return QStringLiteral("Status according to the server's checks (every 30 seconds)"); }
};

// Rows in a list, inside the home view's rules (home: true) or outside them.
const char* const ListQml = R"(
import QtQuick
import Ostrel.App.Themes
import Ostrel.App.Views.Network
Rectangle {
    id: host
    property var relays: []
    property QtObject page
    property bool home: true
    color: VariantScope.palette.SurfaceBrush
    Styled.sheet: home ? "qrc:/Ostrel/App/Views/Home/HomeStyles.txt" : ""
    Column {
        x: 20; y: 12
        width: host.width - 40
        Repeater {
            model: host.relays
            delegate: RelayRow {
                required property var modelData
                required property int index
                objectName: "row" + index
                width: parent.width
                relay: modelData
                page: host.page
            }
        }
    }
}
)";

RelayStatusDto Status(const char* host, std::optional<bool> online, std::optional<double> fill)
{
    RelayStatusDto status;
    status.Host = QString::fromLatin1(host);
    status.Online = online;
    status.Urls = QList<QString>{QStringLiteral("turn:tech:s3cret@") + status.Host + QStringLiteral(":3478")};
    status.Fill = fill;
    return status;
}

RelayCheck Stun(std::chrono::microseconds elapsed = 12600us)
{
    RelayCheck check;
    check.Kind = QStringLiteral("STUN");
    check.Host = QStringLiteral("relay-eu-1.tavrin.example:3478");
    check.Succeeded = true;
    check.Outcome = RelayCheckOutcome::Reachable;
    check.Address = QStringLiteral("203.0.113.7:40000");
    check.Elapsed = elapsed;
    return check;
}

// Succeeded stays at its default, and the failed icon expected for this line needs that to be
// false.
RelayCheck FailedTurn()
{
    RelayCheck check;
    check.Kind = QStringLiteral("TURN");
    check.Host = QStringLiteral("relay-eu-1.tavrin.example:3478");
    check.Outcome = RelayCheckOutcome::CredentialsRefused;
    check.Elapsed = 48400us;
    return check;
}

// Colours become text so that a failure prints them readably; zero padding keeps eight digits, so
// opaque blue is #FF0000FF.
std::string Argb(const QColor& color)
{
    return QStringLiteral("#%1").arg(color.rgba(), 8, 16, QLatin1Char('0')).toUpper().toStdString();
}

// Looks in the variant in force at the moment of the call; a key that the lookup does not find
// gives an invalid colour.
QColor PaletteColor(const char* key)
{
    const auto* value = App::Themes::ThemePalettes::Instance().Lookup(
        App::Themes::VariantScope::InForce(nullptr), QString::fromLatin1(key));
    return value ? value->ToQml().value<QColor>() : QColor();
}

class RelayRowView : public AppCoreTest::CultureTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, and TearDown goes in the reverse order. The themes must be
        // running on the engine before Show creates items that use them.
        AppCoreTest::CultureTest::SetUp();
        ViewTest::StartThemes(application, engine);
    }

    void TearDown() override
    {
        // The items go while the engine, the window and the base fixture are still in place.
        root.reset();
        AppCoreTest::CultureTest::TearDown();
    }

    void Show(const QList<RelayItem>& rows, QSize size, bool home = true)
    {
        QQmlComponent component(&engine);
        component.setData(ListQml, QUrl(QStringLiteral("qrc:/test/RelayList.qml")));
        QVariantList relays;
        for (const auto& row : rows)
            relays.append(QVariant::fromValue(row));
        // The rows, page and flag are handed over at creation, so the first evaluation of the
        // bindings already sees them. The pointer takes ownership; a second Show in one test
        // destroys the earlier list here.
        root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("relays"), relays}, {QStringLiteral("page"), QVariant::fromValue<QObject*>(&page)},
             {QStringLiteral("home"), home}})));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        root->setParentItem(window.contentItem());
        root->setSize(QSizeF(size));
        window.resize(size);
        window.show();
        QCoreApplication::processEvents();
    }

    // Searches for the row first and then for the name inside it, so equal names in other rows do
    // not interfere. A missing item is reported as a failure and replaced by an empty placeholder,
    // so that a chained call has an object to work on.
    QQuickItem* Find(const QString& row, const char* name) const
    {
        auto* r = ItemNamed(root.get(), row);
        auto* found = r ? ItemNamed(r, QString::fromLatin1(name)) : nullptr;
        if (!found)
            ADD_FAILURE() << "no " << name << " in " << row.toStdString();
        return found ? found : placeholder.get();
    }

    // Through the item tree: a repeater's rows are no QObject children.
    static QQuickItem* ItemNamed(QQuickItem* from, const QString& name)
    {
        // Depth first, with each child tested before its own children; the starting item itself is
        // not a candidate.
        for (QQuickItem* child : from->childItems()) {
            if (child->objectName() == name)
                return child;
            if (auto* found = ItemNamed(child, name))
                return found;
        }
        return nullptr;
    }

    // Adds matches in tree order and keeps looking inside a match, so the first probe line's item
    // is expected first.
    static void ItemsOf(QQuickItem* from, const QString& name, QList<QQuickItem*>& out)
    {
        for (QQuickItem* child : from->childItems()) {
            if (child->objectName() == name)
                out.append(child);
            ItemsOf(child, name, out);
        }
    }

    // Unlike Find, an absent row or name gives an empty list and no failure, as a row without
    // lines is a valid result.
    QList<QQuickItem*> All(const QString& row, const char* name) const
    {
        QList<QQuickItem*> out;
        if (auto* r = ItemNamed(root.get(), row))
            ItemsOf(r, QString::fromLatin1(name), out);
        return out;
    }

    // The bar's fill colour (the Border's own rectangle).
    static QColor Fill(QQuickItem* border)
    {
        // Without this item the colour is invalid, and Qt reports alpha 255 for that, so a missing
        // fill cannot pass for a transparent one.
        QQuickItem* fill = ItemNamed(border, QStringLiteral("BorderFill"));
        return fill ? fill->property("color").value<QColor>() : QColor();
    }

    void Hover(QQuickItem* item)
    {
        // The middle of the item in window coordinates, since the event goes to the window, which
        // finds the item under the point itself.
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QMouseEvent move(QEvent::MouseMove, at, window.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &move);
        // past the tool tip's delay
        QElapsedTimer clock;
        // Real time must pass before the tip opens, and the loop keeps delivering events
        // meanwhile. A single sleep would hold up the timers that open it.
        clock.start();
        while (clock.elapsed() < 900)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    App::Themes::ThemeApplication application{nullptr};
    QQmlEngine engine;
    QQuickWindow window;
    FakeNetworkPage page;
    std::unique_ptr<QQuickItem> root;
    std::unique_ptr<QQuickItem> placeholder = std::make_unique<QQuickItem>();
};

} // namespace

TEST_F(RelayRowView, AnOnlineRowWithTwoLinesAndARowWithoutStatus)
{
    Show({RelayItem(Status("relay-eu-1.tavrin.example", true, 0.7), {Stun(), FailedTurn()}),
          RelayItem(std::nullopt, {})},
         QSize(560, 220));
    // the first row: host, a high bar 84 wide, the badge in service with its tip
    EXPECT_EQ(Find("row0", "RelayHost")->property("text").toString(), QStringLiteral("relay-eu-1.tavrin.example"));
    auto* track = Find("row0", "LoadTrack");
    ASSERT_TRUE(track);
    EXPECT_TRUE(track->isVisible());
    EXPECT_EQ(track->width(), 120);
    EXPECT_EQ(track->height(), 6);
    // the track clips its bar (the shadow, outside, is left out)
    EXPECT_TRUE(ItemNamed(track, QStringLiteral("BorderFrame"))->clip());
    auto* bar = Find("row0", "LoadBar");
    EXPECT_EQ(bar->width(), 84);
    EXPECT_EQ(Argb(Fill(bar)), Argb(PaletteColor("DangerBrush")));
    EXPECT_EQ(Argb(Fill(track)), Argb(PaletteColor("LineBrush")));
    EXPECT_TRUE(Find("row0", "ServerState")->isVisible());
    EXPECT_EQ(Find("row0", "ServerLabel")->property("text").toString(), QStringLiteral("In service"));
    // findChild walks the QObject children, not the item tree that Find uses.
    auto* stateTip = Find("row0", "ServerState")->findChild<QObject*>(QStringLiteral("ServerStateTip"));
    auto* loadTip = track->findChild<QObject*>(QStringLiteral("LoadTip"));
    ASSERT_TRUE(stateTip && loadTip);
    EXPECT_EQ(stateTip->property("text").toString(), page.ServerStateTip());
    EXPECT_EQ(loadTip->property("text").toString(), QStringLiteral("Relay load: high."));

    // two probe lines in order; the failed one's icon takes the danger colour
    QList<App::Themes::LineIcon*> icons;
    for (auto* item : All(QStringLiteral("row0"), "CheckIcon"))
        icons.append(qobject_cast<App::Themes::LineIcon*>(item));
    ASSERT_EQ(icons.size(), 2);
    EXPECT_EQ(icons[0]->kind(), QStringLiteral("valide"));
    EXPECT_EQ(icons[1]->kind(), QStringLiteral("fermer"));
    EXPECT_EQ(Argb(icons[1]->foreground()), Argb(PaletteColor("DangerBrush")));
    EXPECT_NE(Argb(icons[0]->foreground()), Argb(PaletteColor("DangerBrush")));
    const auto messages = All(QStringLiteral("row0"), "CheckMessage");
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0]->property("text").toString(), QStringLiteral("Reachable: this computer is seen as 203.0.113.7:40000."));
    const auto elapsed = All(QStringLiteral("row0"), "CheckElapsed");
    ASSERT_EQ(elapsed.size(), 2);
    EXPECT_EQ(elapsed[0]->property("text").toString(), QStringLiteral("13 ms"));

    // pixels: the failed icon's strokes are DangerBrush, the good one's are not
    const QImage picture = window.grabWindow();
    // Counts the pixels in an icon's box that are close to the danger colour. The box is widened
    // to whole pixels, so strokes at its edge count too. Scene positions serve as pixel positions,
    // which needs a device pixel ratio of 1.
    const auto dangerPixels = [&](QQuickItem* icon) {
        const QRect box = icon->mapRectToScene(QRectF(0, 0, icon->width(), icon->height())).toAlignedRect();
        const QColor danger = PaletteColor("DangerBrush");
        int count = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                // Less than 12 off in each channel still counts, which leaves room for slight
                // blending; the comparison adds 1 or 0 to the count.
                count += std::abs(c.red() - danger.red()) < 12 && std::abs(c.green() - danger.green()) < 12
                         && std::abs(c.blue() - danger.blue()) < 12;
            }
        }
        return count;
    };
    // Antialiased edges mix with the background and can drop out, so a lower bound stands here and
    // not an exact count.
    EXPECT_GT(dangerPixels(icons[1]), 8);
    EXPECT_EQ(dangerPixels(icons[0]), 0);

    // the second row: the fallback name, no track, no badge, no lines
    EXPECT_EQ(Find("row1", "RelayHost")->property("text").toString(), QStringLiteral("Relay"));
    EXPECT_FALSE(Find("row1", "LoadTrack")->isVisible());
    EXPECT_FALSE(Find("row1", "ServerState")->isVisible());
    EXPECT_TRUE(All(QStringLiteral("row1"), "CheckIcon").isEmpty());
}

TEST_F(RelayRowView, TheLoadColoursComeFromTheHomeViewsRulesOnly)
{
    // One fill below and one above the point where a load counts as high, so both colours appear.
    const QList<RelayItem> rows{RelayItem(Status("a", true, 0.2), {}), RelayItem(Status("b", true, 0.9), {})};
    Show(rows, QSize(560, 120), true);
    EXPECT_EQ(Argb(Fill(Find("row0", "LoadBar"))), Argb(PaletteColor("PrimaryBrush")));
    EXPECT_EQ(Argb(Fill(Find("row1", "LoadBar"))), Argb(PaletteColor("DangerBrush")));
    // the host leaves the home view's rules at run time, and comes back
    root->setProperty("home", false);
    QCoreApplication::processEvents();
    EXPECT_EQ(Fill(Find("row1", "LoadBar")).alpha(), 0);
    root->setProperty("home", true);
    QCoreApplication::processEvents();
    EXPECT_EQ(Argb(Fill(Find("row1", "LoadBar"))), Argb(PaletteColor("DangerBrush")));
    // the same rows made outside the home view: the row's own rules still shape the bar, nothing colours it
    Show(rows, QSize(560, 120), false);
    EXPECT_EQ(Fill(Find("row0", "LoadBar")).alpha(), 0);
    EXPECT_EQ(Fill(Find("row1", "LoadBar")).alpha(), 0);
    EXPECT_EQ(Argb(Fill(Find("row0", "LoadTrack"))), Argb(PaletteColor("LineBrush")));
}

TEST_F(RelayRowView, PicturesOfEveryState)
{
    RelayCheck unreachable = FailedTurn();
    unreachable.Kind = QStringLiteral("STUN");
    unreachable.Outcome = RelayCheckOutcome::NoResponse;
    // A wait of about four seconds: 4012400 us shows as 4012 ms.
    unreachable.Elapsed = 4012400us;
    // A TURN success carries a port in the detail and no address, so the copy of the STUN result
    // has its address removed.
    RelayCheck goodTurn = Stun(31500us);
    goodTurn.Kind = QStringLiteral("TURN");
    goodTurn.Address.reset();
    goodTurn.Detail = QStringLiteral("49152");
    // Covers a high and a low load, an offline relay with a name too long for its row, one not
    // checked yet with a fill above 1, an empty bar, no fill, and rows without a status, with and
    // without a line.
    Show({RelayItem(Status("relay-eu-1.tavrin.example", true, 0.7), {Stun(), FailedTurn()}),
          RelayItem(Status("relay-eu-2.tavrin.example", true, 0.1), {Stun(8200us), goodTurn}),
          RelayItem(Status("relay-us-1.a-very-long-relay-host-name-that-does-not-fit.tavrin.example", false, 0.4), {unreachable}),
          RelayItem(Status("relay-ap-1.tavrin.example", std::nullopt, 1.2), {}),
          RelayItem(Status("relay-ap-2.tavrin.example", true, 0.0), {}),
          RelayItem(Status("relay-ap-3.tavrin.example", true, std::nullopt), {}),
          RelayItem(std::nullopt, {Stun(400us)}), RelayItem(std::nullopt, {})},
         QSize(560, 640));
    // Taken before the pointer moves, so no tip covers the rows.
    ViewTest::Pictures(window, QStringLiteral("ostrel-relay-rows"), QStringLiteral("rows"));
    Hover(Find("row0", "LoadTrack"));
    EXPECT_TRUE(Find("row0", "LoadTrack")->findChild<QObject*>(QStringLiteral("LoadTip"))->property("visible").toBool());
    ViewTest::Pictures(window, QStringLiteral("ostrel-relay-rows"), QStringLiteral("load-tip"));
    // The offline relay's badge this time; the same move takes the pointer off the load track.
    Hover(Find("row2", "ServerState"));
    EXPECT_TRUE(Find("row2", "ServerState")->findChild<QObject*>(QStringLiteral("ServerStateTip"))->property("visible").toBool());
    ViewTest::Pictures(window, QStringLiteral("ostrel-relay-rows"), QStringLiteral("state-tip"));
}

#include "RelayViewTests.moc"
