// The home page with long lists, offscreen over the real home page on the
// development server in this process: the delegates its lists make, what the
// sections hold before their first show, and the style sheet's cache.
// Counts and positions only; the times are bench/home_page's.
#include "App/Ostrel.App/Themes/StyleResolver.h"
#include "App/Ostrel.App/ViewModels/Devices/DevicesViewModel.h"
#include "App/Ostrel.App/ViewModels/Support/SupportRequestItemViewModel.h"
#include "App/Ostrel.App/Views/Home/HomeView.h"
#include "App/Ostrel.App/Views/PageViews.h"
#include "home/HomeFixture.h"
#include "views/FrameRegions.h"
#include "views/ViewPictures.h"

#include <QPointer>
#include <QSGRendererInterface>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// The views' and the kit's QML modules.
[[maybe_unused]] static const bool viewModules = (Ostrel::App::Views::ImportViewModules(), true);

namespace HomeScaleTest {

using namespace Ostrel;
using namespace Ostrel::App::ViewModels;
using namespace std::chrono_literals;
using Ostrel::App::Themes::StyleResolver;
using Ostrel::App::Views::HomeView;
using Ostrel::App::Views::HomeWindows;
using DevServer::Json;

// The cache buffer of the kit's ScrolledList, in pixels on each side.
constexpr qreal CacheBuffer = 320;

class HomeScale : public ViewTest::PageViewTest<HomeTest::HomePage> {
protected:
    void TearDown() override
    {
        view.reset();
        QCoreApplication::processEvents();
        PageViewTest::TearDown();
    }

    void Open(QSize size = QSize(1200, 760))
    {
        home = Home();
        ASSERT_TRUE(home);
        LoadPage("qrc:/Ostrel/App/Views/Home/HomeView.qml", home, size);
        ASSERT_TRUE(qobject_cast<HomeView*>(view.get()));
        Settle();
    }
    static void Settle() { QTest::qWait(50); }

    // Requests of Ann's in alternating states: waiting, connected, connected with the customer gone.
    void SeedRequests(int count)
    {
        for (int i = 0; i < count; ++i) {
            Json spec = i % 3 == 0 ? Json::object() : Connected();
            if (i % 3 == 2)
                spec["agentOnline"] = false;
            Seed(spec);
        }
    }

    // Ann's organisation at scale: requests in three states, devices in the
    // six device states, 99 colleagues with mixed presence and sessions, 4 relays.
    void SeedOrganisation(int requests = 200)
    {
        SeedRequests(requests);
        for (int i = 0; i < 99; ++i) {
            const std::string email = "colleague" + std::to_string(i) + "@ostrel.test";
            server.AddAccount({ { "email", email }, { "password", "password" },
                { "displayName", "Colleague " + std::to_string(i) } });
            if (i % 3 == 0)
                server.AddRequest({ { "technician", email }, { "status", "agent_connected" },
                    { "agent", { { "machineName", "PC-" + std::to_string(i) } } } });
        }
        for (int i = 0; i < 200; ++i) {
            Json device { { "technician", HomeTest::Ann.toStdString() }, { "name", "Workstation " + std::to_string(i) },
                { "isOnline", i % 6 != 0 }, { "agentVersion", "1.0.0" } };
            if (i % 6 == 2)
                device["session"] = { { "technician", HomeTest::Ann.toStdString() } };
            if (i % 6 == 3)
                device["session"] = { { "technician", HomeTest::Bob.toStdString() } };
            if (i % 6 >= 4) {
                device["availableVersion"] = "1.1.0";
                device["updateStatus"] = i % 6 == 4 ? "installing" : "failed";
            }
            server.AddDevice(device);
        }
        Json relays = Json::array();
        for (int i = 0; i < 4; ++i)
            relays.push_back({ { "host", "relay-" + std::to_string(i + 1) + ".ostrel.test" }, { "online", i != 2 },
                { "activeAssistances", 3 * i }, { "urls", Json::array() } });
        Control("POST", QStringLiteral("ice-servers"), { { "urls", Json::array() }, { "relays", relays } });
    }

    // The delegates of that name alive in the view.
    // (A list's delegates hang in the item tree only, not among the QObject children.)
    QList<QQuickItem*> Alive(const QString& name) const
    {
        QList<QQuickItem*> found;
        QList<QQuickItem*> pending { view.get() };
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeLast();
            if (item->objectName() == name && item->property("dataContext").value<QObject*>())
                found.append(item);
            pending.append(item->childItems());
        }
        return found;
    }
    QQuickItem* TileOf(const QObject* item) const
    {
        for (QQuickItem* tile : Alive(QStringLiteral("RequestTile")))
            if (tile->property("dataContext").value<QObject*>() == item)
                return tile;
        return nullptr;
    }
    // The scroll area of a section.
    QQuickItem* FlickableOf(const char* section) const
    {
        QQuickItem* area = Find(section);
        return area ? area->property("contentItem").value<QQuickItem*>() : nullptr;
    }
    // Near the end the list's height estimate gives way to the rows' own, so
    // the end is asked for until it stays.
    void ScrollTo(QQuickItem* flickable, qreal y)
    {
        qreal last = -1;
        for (int i = 0; i < 10; ++i) {
            const qreal height = flickable->property("contentHeight").toReal();
            if (height == last && flickable->property("contentY").toReal() == std::clamp<qreal>(y, 0, std::max<qreal>(0, height - flickable->height())))
                break;
            last = height;
            flickable->setProperty("contentY", std::clamp<qreal>(y, 0, std::max<qreal>(0, height - flickable->height())));
            Settle();
        }
    }
    // The most rows of that least height the viewport and the cache buffer hold.
    static int RowsInView(QQuickItem* flickable, const QList<QQuickItem*>& rows)
    {
        qreal least = 1e9;
        for (QQuickItem* row : rows)
            if (row->height() > 0)
                least = std::min(least, row->height());
        return static_cast<int>(std::ceil((flickable->height() + 2 * CacheBuffer) / least)) + 2;
    }
    // The shown delegates, top to bottom in the window, overlap nowhere.
    static void ExpectStacked(QList<QQuickItem*> rows)
    {
        rows.erase(std::remove_if(rows.begin(), rows.end(), [](QQuickItem* row) { return !row->isVisible(); }), rows.end());
        std::sort(rows.begin(), rows.end(),
            [](QQuickItem* a, QQuickItem* b) { return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y(); });
        for (qsizetype i = 1; i < rows.size(); ++i) {
            const qreal bottom = rows[i - 1]->mapToScene(QPointF(0, rows[i - 1]->height())).y();
            EXPECT_GE(rows[i]->mapToScene(QPointF()).y(), bottom - 0.5) << "row " << i;
        }
    }

    HomeViewModel* home = nullptr;
};

TEST_F(HomeScale, TheSessionsListMakesTilesOnlyForTheRowsInViewAndPutsThemInPlace)
{
    SeedRequests(200);
    Open();
    ASSERT_EQ(home->Support()->Requests().size(), 200);
    QQuickItem* flickable = FlickableOf("SessionsSection");
    ASSERT_TRUE(flickable);

    const auto first = Alive(QStringLiteral("RequestTile"));
    ASSERT_FALSE(first.isEmpty());
    EXPECT_LE(first.size(), RowsInView(flickable, first));
    EXPECT_TRUE(TileOf(home->Support()->Requests().first()));
    ExpectStacked(first);
    // The area keeps the whole list's height, so the scroll bar spans all of it.
    EXPECT_GT(flickable->property("contentHeight").toReal(), 100 * first.first()->height());

    // Halfway and at the end: the rows there, still only those, each where it belongs.
    for (const qreal share : { 0.5, 1.0 }) {
        ScrollTo(flickable, share * flickable->property("contentHeight").toReal());
        const auto shown = Alive(QStringLiteral("RequestTile"));
        EXPECT_LE(shown.size(), RowsInView(flickable, shown)) << share;
        ExpectStacked(shown);
        for (QQuickItem* tile : shown) {
            const qreal top = tile->mapToItem(flickable, QPointF()).y();
            EXPECT_GT(top + tile->height(), -CacheBuffer - 1);
            EXPECT_LT(top, flickable->height() + CacheBuffer + 1);
        }
    }
    QQuickItem* last = TileOf(home->Support()->Requests().last());
    ASSERT_TRUE(last) << "the last request's tile at the end";
    const qreal bottom = last->mapToItem(flickable, QPointF(0, last->height())).y();
    EXPECT_GT(bottom, 0);
    EXPECT_LE(bottom, flickable->height() + 0.5) << "the last tile is in view at the end";
}

// 200 computers: rows only for those the window shows, before the section's
// first show as after it, and a search typed in it is still there after a switch.
TEST_F(HomeScale, TheDevicesListMakesRowsOnlyForTheRowsInViewAndKeepsItsSearch)
{
    SeedOrganisation(10);
    Open();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return home->Support()->Devices()->IsLoaded(); }));
    ASSERT_EQ(home->Support()->Devices()->DeviceModel()->Count(), 200);
    QQuickItem* flickable = FlickableOf("DevicesSection");
    ASSERT_TRUE(flickable);
    Settle();
    const auto hidden = Alive(QStringLiteral("DeviceRow"));
    ASSERT_FALSE(hidden.isEmpty()) << "the hidden section has its first rows already";
    EXPECT_LE(hidden.size(), RowsInView(flickable, hidden));

    home->ShowSection(HomeSection::Devices);
    Settle();
    const auto shown = Alive(QStringLiteral("DeviceRow"));
    EXPECT_LE(shown.size(), RowsInView(flickable, shown));
    ExpectStacked(shown);
    ScrollTo(flickable, flickable->property("contentHeight").toReal());
    const auto atEnd = Alive(QStringLiteral("DeviceRow"));
    EXPECT_LE(atEnd.size(), RowsInView(flickable, atEnd));
    ExpectStacked(atEnd);

    QQuickItem* search = Find("DevicesSearch");
    ASSERT_TRUE(search);
    search->forceActiveFocus();
    for (const char key : std::string("Workstation 19"))
        QTest::keyClick(&window, key);
    Settle();
    ASSERT_EQ(home->Support()->Devices()->SearchText(), QStringLiteral("Workstation 19"));
    const int matching = static_cast<int>(Alive(QStringLiteral("DeviceRow")).size());
    home->ShowSection(HomeSection::Team);
    Settle();
    home->ShowSection(HomeSection::Devices);
    Settle();
    EXPECT_EQ(search->property("text").toString(), QStringLiteral("Workstation 19"));
    EXPECT_EQ(home->Support()->Devices()->SearchText(), QStringLiteral("Workstation 19"));
    EXPECT_EQ(Alive(QStringLiteral("DeviceRow")).size(), matching);
}

// The six sections are there with the page, each with its content, before any is shown.
TEST_F(HomeScale, EverySectionIsBuiltWithThePageBeforeItsFirstShow)
{
    SeedOrganisation(10);
    Open();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return home->Support()->Devices()->IsLoaded(); }));
    const char* const contents[] = { "SessionsContent", "DevicesCard", "TeamContent", "NetworkContent", "AccountContent",
        "OptionsContent" };
    const char* const sections[] = { "SessionsSection", "DevicesSection", "TeamSection", "NetworkSection",
        "AccountSection", "OptionsSection" };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(sections[i]);
        QQuickItem* section = Find(sections[i]);
        ASSERT_TRUE(section);
        EXPECT_EQ(section->isVisible(), i == 0);
        QQuickItem* content = Find(contents[i]);
        ASSERT_TRUE(content) << "built before its first show";
        EXPECT_TRUE(section->isAncestorOf(content));
    }
    EXPECT_FALSE(Alive(QStringLiteral("DeviceRow")).isEmpty()) << "the hidden list has its first rows";
}

// A hidden section is laid out at the size it shows at: its rows have their
// width and place before its first show, which keeps every one of them.
TEST_F(HomeScale, AHiddenSectionIsLaidOutAtItsShownSizeAndItsFirstShowKeepsItsRows)
{
    SeedOrganisation(10);
    Open();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return home->Support()->Devices()->IsLoaded(); }));
    Settle();
    QQuickItem* shown = Find("SessionsSection");
    ASSERT_TRUE(shown);
    for (const char* name : { "DevicesSection", "TeamSection", "NetworkSection", "AccountSection", "OptionsSection" }) {
        SCOPED_TRACE(name);
        QQuickItem* section = Find(name);
        ASSERT_TRUE(section);
        EXPECT_FALSE(section->isVisible());
        EXPECT_EQ(section->size(), shown->size());
    }
    QQuickItem* list = Find("DevicesList");
    ASSERT_TRUE(list);
    EXPECT_GT(list->width(), 600);
    const QList<QQuickItem*> before = Alive(QStringLiteral("DeviceRow"));
    ASSERT_FALSE(before.isEmpty());
    QHash<QQuickItem*, QPointF> places;
    for (QQuickItem* row : before) {
        EXPECT_EQ(row->width(), list->width());
        places.insert(row, row->mapToItem(list, QPointF()));
    }
    const QList<QPointer<QQuickItem>> kept(before.begin(), before.end());

    home->ShowSection(HomeSection::Devices);
    Settle();
    EXPECT_EQ(Alive(QStringLiteral("DeviceRow")).size(), before.size());
    for (const auto& row : kept) {
        ASSERT_TRUE(row) << "a row was made again at the first show";
        EXPECT_EQ(row->width(), list->width());
        EXPECT_EQ(row->mapToItem(list, QPointF()), places.value(row.data()));
    }
}

// Items found by their QML type.
static QList<QQuickItem*> OfType(QQuickItem* root, const char* type)
{
    QList<QQuickItem*> found;
    QList<QQuickItem*> pending { root };
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (QByteArray(item->metaObject()->className()).startsWith(type))
            found.append(item);
        pending.append(item->childItems());
    }
    return found;
}

// A team refresh with an equal answer and a status refresh that changes one
// relay keep every delegate: none is made again.
TEST_F(HomeScale, RefreshesKeepTheTeamAndRelayDelegates)
{
    SeedOrganisation(10);
    Open();
    home->ShowSection(HomeSection::Team);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return home->Team()->MemberModel()->Count() == 101; }));
    Settle();
    const QList<QQuickItem*> members = OfType(view.get(), "TeamMemberRow");
    ASSERT_FALSE(members.isEmpty());
    QList<QPointer<QQuickItem>> kept(members.begin(), members.end());
    OstrelTest::Run(home->Team()->RefreshAsync());
    Settle();
    EXPECT_EQ(OfType(view.get(), "TeamMemberRow").size(), members.size());
    for (const auto& row : kept)
        EXPECT_TRUE(row) << "a team row was made again";

    home->ShowSection(HomeSection::Network);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return home->Network()->RelayModel()->Count() == 4; }));
    Settle();
    const QList<QQuickItem*> relays = OfType(view.get(), "RelayRow");
    ASSERT_EQ(relays.size(), 4);
    QList<QPointer<QQuickItem>> relayRows(relays.begin(), relays.end());
    Json changed = Control("GET", QStringLiteral("ice-servers"));
    changed["relays"][2]["online"] = true;
    changed["relays"][2]["activeAssistances"] = 9;
    Control("POST", QStringLiteral("ice-servers"), changed);
    OstrelTest::Run(home->Network()->RefreshStatusAsync());
    Settle();
    EXPECT_EQ(OfType(view.get(), "RelayRow").size(), 4);
    for (const auto& row : relayRows)
        EXPECT_TRUE(row) << "a relay row was made again";
}

// Rows of the same kinds answer from the style cache: after the first half of
// 200 requests in three states, the second half's tiles (made for the first
// time) add no cache entry: the entries follow the element paths, not the rows.
TEST_F(HomeScale, TheStyleCacheGrowsByTheElementPathsNotByTheRows)
{
    SeedRequests(200);
    Open();
    QQuickItem* flickable = FlickableOf("SessionsSection");
    ASSERT_TRUE(flickable);
    const StyleResolver& resolver = StyleResolver::Instance();
    const qreal height = flickable->property("contentHeight").toReal();
    const qreal step = flickable->height() / 2;
    for (qreal y = 0; y < height / 2; y += step)
        ScrollTo(flickable, y);
    const qsizetype firstHalf = resolver.CacheSize();
    const QList<SupportRequestItemViewModel*>& requests = home->Support()->Requests();
    QSet<QObject*> secondHalfMade;
    for (qreal y = height / 2; y < height + step; y += step) {
        ScrollTo(flickable, y);
        for (QQuickItem* tile : Alive(QStringLiteral("RequestTile"))) {
            auto* item = tile->property("dataContext").value<SupportRequestItemViewModel*>();
            if (requests.indexOf(item) >= 150)
                secondHalfMade.insert(item);
        }
    }
    EXPECT_EQ(secondHalfMade.size(), 50) << "every tile of the last quarter was made";
    EXPECT_EQ(resolver.CacheSize(), firstHalf) << "rows of kinds already seen add nothing";
}

// On the software scene graph, the first frame of each section repaints the
// content area as one piece, not as the outlines of its hundreds of items
// (some hundreds of pieces, in this organisation).
TEST_F(HomeScale, ASwitchRepaintsTheContentAreaInOnePiece)
{
    SeedOrganisation();
    Open();
    if (window.rendererInterface()->graphicsApi() != QSGRendererInterface::Software)
        GTEST_SKIP() << "not on the software scene graph";
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return home->Support()->Devices()->IsLoaded(); }));
    Linger(300ms);
    QQuickItem* content = Find("Content");
    ASSERT_TRUE(content);
    const QRect area = content->mapRectToScene(content->boundingRect()).toAlignedRect();
    ViewTest::FrameRegionLog log;
    for (const HomeSection section :
        { HomeSection::Devices, HomeSection::Team, HomeSection::Network, HomeSection::Options, HomeSection::Sessions }) {
        SCOPED_TRACE(static_cast<int>(section));
        const ViewTest::FrameRegion frame = log.After(window, [&] { home->ShowSection(section); });
        // the area, and the few that change in the side bar and the header beside it
        EXPECT_LE(frame.Pieces, 20);
        EXPECT_TRUE(frame.Bounds.contains(area));
        Linger(100ms);
    }
}

// The whole page at this size in each section, in both variants, to look at.
TEST_F(HomeScale, PicturesOfEverySection)
{
    SeedOrganisation();
    Open(QSize(1200, 760));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return home->Support()->Devices()->IsLoaded(); }));
    const char* const names[] = { "sessions", "devices", "team", "network", "account", "options" };
    for (int section = 0; section < 6; ++section) {
        home->ShowSection(static_cast<HomeSection>(section));
        Linger(300ms);
        ViewTest::Pictures(window, QStringLiteral("homescale"), QString::fromLatin1(names[section]), [] { Linger(200ms); });
    }
}

} // namespace HomeScaleTest
