// The Devices section offscreen in the home view over the real home page on
// the development server in this process: the header with and without the
// access-groups button, the wrapping tab strip with its new-tab flyout, the
// error banner, the two empty states and the rows. The profile, the rows and
// the tabs are the server's; the access window is a recording fake. Clicks
// and keys go through QTest; pictures in the light and the dark variant.
#include "App/Ostrel.App/Texts/DeviceAccessTexts.h"
#include "App/Ostrel.App/Texts/DevicesTexts.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceAccessViewModel.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceItemViewModel.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceTabViewModel.h"
#include "App/Ostrel.App/ViewModels/Devices/DevicesViewModel.h"
#include "App/Ostrel.App/Views/Home/HomeView.h"
#include "home/HomeFixture.h"
#include "homeview/FakeWindows.h"
#include "views/QuickSearch.h"
#include "views/ViewPictures.h"

#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_HomePlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_DevicesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_SupportPlugin)

namespace {

using namespace HomeTest;
using Ostrel::App::Texts::DeviceAccessTexts;
using Ostrel::App::Texts::DevicesTexts;
using Ostrel::App::Views::HomeView;
using Ostrel::App::Views::HomeWindows;
using Ostrel::App::Views::IHomeWindow;

const QString TabsPath = QStringLiteral("/me/device-tabs");
// An organisation administrator of Ann's organisation.
const QString Olga = QStringLiteral("olga@ostrel.test");

// Ann (a technician of her organisation) on her home page, the Devices
// section shown in a wide window.
class DevicesSectionView : public ViewTest::PageViewTest<HomeTest::HomePage> {
protected:
    virtual QString Who() const { return Ann; }

    void SetUp() override
    {
        PageViewTest::SetUp();
        if (HasFatalFailure())
            return;
        server.AddAccount({ { "email", Olga.toStdString() }, { "password", "password" }, { "displayName", "Olga Berg" },
            { "role", "OrganizationAdmin" }, { "roleLabel", "Administrator" } });
        home = HomeOf(Who());
        ASSERT_TRUE(home);
        devices = home->Support()->Devices();
        ASSERT_TRUE(devices);
        LoadPage("qrc:/Ostrel/App/Views/Home/HomeView.qml", home, QSize(1280, 900));
        homeView = qobject_cast<HomeView*>(view.get());
        ASSERT_TRUE(homeView);
        HomeWindows windows;
        windows.CreateAccess = [this](DeviceAccessViewModel* access, QWindow* owner) -> IHomeWindow* {
            accessOpened << access;
            accessOwners << owner;
            fakes.push_back(std::make_unique<HomeViewTest::FakeWindow>(log, QStringLiteral("access")));
            return fakes.back().get();
        };
        homeView->SetWindows(std::move(windows));
        home->ShowSection(HomeSection::Devices);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        Settle();
    }

    void TearDown() override
    {
        view.reset();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fakes.clear();
        PageViewTest::TearDown();
    }

    static void Settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QTest::qWait(30);
    }
    void Resize(QSize size)
    {
        view->setSize(QSizeF(size));
        window.resize(size);
        Settle();
    }

    // Computers of the organisation on the server, the page's list reloaded.
    QList<QUuid> AddDevices(const QList<QPair<const char*, bool>>& rows)
    {
        QList<QUuid> ids;
        for (const auto& [name, online] : rows) {
            const Json made
                = server.AddDevice({ { "name", name }, { "isOnline", online }, { "enroller", Ann.toStdString() } });
            ids << QUuid::fromString(QString::fromStdString(made["id"].get<std::string>()));
        }
        OstrelTest::Run(devices->ReloadAsync());
        Settle();
        return ids;
    }
    // Personal tabs on the server, in this order, the page's tabs reloaded.
    QList<QUuid> MakeTabs(const QStringList& names)
    {
        const QList<QUuid> ids = CreateTabs(names);
        ReloadTabs();
        return ids;
    }
    void ReloadTabs()
    {
        OstrelTest::Run(devices->ReloadTabsAsync());
        Settle();
    }
    // The next request to that path fails with that status and code.
    void Fail(const QString& path, int status, const char* code, const char* method)
    {
        Control("POST", QStringLiteral("failures"),
            { { "path", (Api + path).toStdString() }, { "status", status }, { "count", 1 }, { "code", code },
                { "method", method } });
    }
    DeviceTabViewModel* Tab(const QString& name) const
    {
        for (DeviceTabViewModel* tab : devices->Tabs())
            if (tab->Name() == name)
                return tab;
        return nullptr;
    }

    QQuickItem* Named(const char* name) const { return ViewTest::Named(view.get(), name); }
    static QQuickItem* Named(QObject* root, const char* name) { return ViewTest::Named(root, name); }
    bool Shown(const char* name) const
    {
        QQuickItem* item = Named(name);
        EXPECT_TRUE(item) << name;
        return item && item->isVisible();
    }
    // The delegate whose data context is that row or tab.
    QQuickItem* DelegateOf(const QObject* model) const
    {
        return qobject_cast<QQuickItem*>(ViewTest::FindIn(view.get(), [&](QObject* o) {
            return o->metaObject()->indexOfProperty("dataContext") >= 0
                && qvariant_cast<QObject*>(o->property("dataContext")) == model;
        }));
    }
    static QRectF Box(const QQuickItem* item)
    {
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    }
    QRectF Box(const char* name) const { return Box(Named(name)); }
    QObject* Flyout() const
    {
        return ViewTest::FindIn(view.get(), [](QObject* o) { return o->objectName() == QLatin1String("NewTabFlyout"); });
    }
    static bool IsOpen(QObject* popup) { return popup && popup->property("opened").toBool(); }

    void Click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        ViewTest::ClickCentre(window, item);
        Settle();
    }
    void OpenFlyout()
    {
        Click(Named("NewTabButton"));
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return IsOpen(Flyout()); }));
        Settle();
    }
    void Type(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(&window, c.toLatin1());
        Settle();
    }
    int TabPosts() { return Count(QStringLiteral("POST ") + TabsPath); }

    void Picture(const char* state)
    {
        ViewTest::Pictures(window, QStringLiteral("devicessection"), QString::fromLatin1(state), [] { Settle(); });
    }

    HomeViewModel* home = nullptr;
    DevicesViewModel* devices = nullptr;
    HomeView* homeView = nullptr;
    HomeViewTest::CallLog log;
    std::vector<std::unique_ptr<HomeViewTest::FakeWindow>> fakes;
    QList<DeviceAccessViewModel*> accessOpened;
    QList<QWindow*> accessOwners;
};

// Olga, an organisation administrator.
class AdminDevicesSectionView : public DevicesSectionView {
protected:
    QString Who() const override { return Olga; }
};

// The search box at the header's right edge, 300 wide, in the third column.
#define EXPECT_SEARCH_IN_ITS_COLUMN()                                                                                  \
    do {                                                                                                               \
        QQuickItem* search = Named("DevicesSearch");                                                                   \
        ASSERT_TRUE(search);                                                                                           \
        EXPECT_NEAR(search->width(), 300, 0.5);                                                                        \
        EXPECT_NEAR(Box(search).right(), Box("DevicesHeaderGrid").right(), 0.5);                                              \
        EXPECT_GT(Box(search).left(), Box("DevicesTitle").right());                                                       \
    } while (false)

TEST_F(DevicesSectionView, ATechnicianSeesNoAccessGroupsButtonAndTheSearchKeepsItsColumn)
{
    ASSERT_FALSE(devices->IsAdmin());
    EXPECT_TRUE(Shown("DevicesCard"));
    EXPECT_EQ(Named("DevicesTitle")->property("text").toString(), DevicesTexts::ListTitle());
    EXPECT_EQ(Named("DevicesHint")->property("text").toString(), DevicesTexts::ListHint());
    EXPECT_FALSE(Shown("AccessGroupsButton"));
    EXPECT_SEARCH_IN_ITS_COLUMN();
    EXPECT_EQ(Named("DevicesSearch")->property("placeholderText").toString(), DevicesTexts::SearchPlaceholder());
    // The section hides with its flag and keeps what was typed.
    devices->SetSearchText(QStringLiteral("pc"));
    home->ShowSection(HomeSection::Team);
    Settle();
    EXPECT_FALSE(Shown("DevicesCard"));
    home->ShowSection(HomeSection::Devices);
    Settle();
    EXPECT_TRUE(Shown("DevicesCard"));
    EXPECT_EQ(Named("DevicesSearch")->property("text").toString(), QStringLiteral("pc"));
    devices->SetSearchText(QString());
    AddDevices({ { "PC-ACCUEIL", true } });
    Picture("technician");
}

TEST_F(AdminDevicesSectionView, TheAccessGroupsButtonStandsBeforeTheSearchAndOpensTheAccessWindowWithTheListsModel)
{
    ASSERT_TRUE(devices->IsAdmin());
    QQuickItem* button = Named("AccessGroupsButton");
    ASSERT_TRUE(button && button->isVisible());
    EXPECT_EQ(button->property("text").toString(), DeviceAccessTexts::Title());
    EXPECT_EQ(button->property("toolTip").toString(), DevicesTexts::AccessGroupsTip());
    EXPECT_EQ(button->property("iconKind").toString(), QStringLiteral("securite"));
    EXPECT_SEARCH_IN_ITS_COLUMN();
    EXPECT_NEAR(Box("DevicesSearch").left() - Box(button).right(), 16, 0.5);
    AddDevices({ { "PC-ACCUEIL", true }, { "SRV-FICHIERS", false } });
    Picture("admin");

    Click(button);
    ASSERT_EQ(accessOpened.size(), 1);
    EXPECT_TRUE(accessOpened[0]);
    EXPECT_EQ(accessOpened[0], devices->Access());
    EXPECT_EQ(accessOwners[0], &window);
    EXPECT_EQ(log.Take(), QStringList { QStringLiteral("access show") });
    // Open already: brought forward, no second window.
    Click(button);
    EXPECT_EQ(accessOpened.size(), 1);
    EXPECT_EQ(log.Take(), QStringList { QStringLiteral("access raise") });
}

TEST_F(DevicesSectionView, AServerWithoutTabsShowsNeitherTabsNorTheNewTabButtonAndAFailedListingKeepsTheStrip)
{
    MakeTabs({ QStringLiteral("Servers") });
    ASSERT_TRUE(devices->TabsAvailable());
    EXPECT_TRUE(Shown("TabStrip"));
    EXPECT_TRUE(Shown("NewTabButton"));
    EXPECT_TRUE(DelegateOf(Tab(QStringLiteral("Servers"))));

    // Refused for another reason: the strip stays, the banner tells.
    Fail(TabsPath, 500, "internal_error", "GET");
    ReloadTabs();
    EXPECT_TRUE(devices->TabsAvailable());
    EXPECT_TRUE(Shown("TabStrip"));
    EXPECT_TRUE(Shown("DevicesErrorBanner"));
    EXPECT_EQ(Named("DevicesErrorText")->property("text").toString(), devices->ErrorMessage().value_or(QString()));
    EXPECT_EQ(Named("DevicesErrorText")->property("textFormat").toInt(), int(Qt::PlainText));
    Picture("error");

    // Not offered: nothing of the strip, and no error of its own.
    Fail(TabsPath, 404, "not_found", "GET");
    ReloadTabs();
    EXPECT_FALSE(devices->TabsAvailable());
    EXPECT_FALSE(Shown("TabStrip"));
    EXPECT_FALSE(Shown("NewTabButton"));
    // The banner still tells the earlier failure: listings leave the line alone.
    EXPECT_EQ(Shown("DevicesErrorBanner"), devices->HasError());
}

TEST_F(AdminDevicesSectionView, ManyTabsWrapAndTheNewTabButtonFollowsTheList)
{
    AddDevices({ { "PC-ACCUEIL", true }, { "PC-COMPTA", true }, { "SRV-FICHIERS", false } });
    // Two short tabs: the button stands beside them.
    MakeTabs({ QStringLiteral("Geneva"), QStringLiteral("Servers") });
    QQuickItem* list = Named("TabList");
    QQuickItem* button = Named("NewTabButton");
    ASSERT_TRUE(list && button);
    EXPECT_NEAR(Box(button).top(), Box(list).top(), 0.5);
    EXPECT_GE(Box(button).left(), Box(list).right() - 0.5);
    EXPECT_LT(Box(button).left(), Box(list).right() + 12);

    // Enough for a narrow window: several lines of tabs, the button after them.
    MakeTabs({ QStringLiteral("Lausanne office"), QStringLiteral("Zurich branch"), QStringLiteral("Basel warehouse"),
        QStringLiteral("Reception desks"), QStringLiteral("Accounting"), QStringLiteral("Meeting rooms"),
        QStringLiteral("Laboratory"), QStringLiteral("Home offices") });
    Resize(QSize(900, 900));
    ASSERT_TRUE(home->IsSidebarCollapsed());
    QList<qreal> lines;
    for (DeviceTabViewModel* tab : devices->Tabs()) {
        QQuickItem* item = DelegateOf(tab);
        ASSERT_TRUE(item) << tab->Name().toStdString();
        const QRectF box = Box(item);
        // inside the strip, never past its edge
        EXPECT_GE(box.left(), Box("TabStrip").left() - 0.5);
        EXPECT_LE(box.right(), Box("TabStrip").right() + 0.5);
        if (!lines.contains(box.top()))
            lines << box.top();
    }
    EXPECT_GE(lines.size(), 2);
    const QRectF after = Box(button);
    const bool beside = qAbs(after.top() - Box(list).top()) < 0.5 && after.left() >= Box(list).right() - 0.5;
    const bool below = after.top() >= Box(list).bottom() - 0.5;
    EXPECT_TRUE(beside || below);
    EXPECT_LE(after.right(), Box("TabStrip").right() + 0.5);
    // The header keeps the search box in its column, narrow as well.
    EXPECT_NEAR(Box("DevicesSearch").right(), Box("DevicesHeaderGrid").right(), 0.5);
    Picture("tabs-wrapping");
}

TEST_F(DevicesSectionView, TheNewTabBoxTakesFortyCharactersAndABlankCreateClosesTheFlyoutAndSendsNothing)
{
    MakeTabs({});
    ASSERT_TRUE(devices->TabsAvailable());
    OpenFlyout();
    QObject* flyout = Flyout();
    QQuickItem* button = Named("NewTabButton");
    // under the button, left edges aligned
    EXPECT_NEAR(flyout->property("x").toReal(), 0, 0.5);
    EXPECT_NEAR(flyout->property("y").toReal(), button->height(), 0.5);
    QQuickItem* box = Named("NewTabName");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->property("placeholderText").toString(), DevicesTexts::NewTabPlaceholder());
    EXPECT_NEAR(Named("CreateTab")->width(), 280, 0.5);
    Picture("flyout");

    Click(box);
    Type(QString(45, u'x'));
    EXPECT_EQ(box->property("text").toString(), QString(40, u'x'));
    EXPECT_EQ(devices->NewTabName(), QString(40, u'x'));

    // Blanks only: closed, nothing sent, and what was typed stays.
    QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
    Type(QStringLiteral("   "));
    ASSERT_EQ(devices->NewTabName(), QStringLiteral("   "));
    Calls().ForgetReceived();
    Click(Named("CreateTab"));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !IsOpen(flyout); }));
    HomePage::Linger(200ms);
    EXPECT_EQ(TabPosts(), 0);
    EXPECT_EQ(devices->Tabs().size(), 1);

    // A name: created, selected, closed, and the box empty when it opens again.
    OpenFlyout();
    Click(box);
    QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
    Type(QStringLiteral("Servers"));
    Click(Named("CreateTab"));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !IsOpen(flyout); }));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Tab(QStringLiteral("Servers")) != nullptr; }));
    EXPECT_EQ(TabPosts(), 1);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return devices->SelectedTab() == Tab(QStringLiteral("Servers")); }));
    OpenFlyout();
    EXPECT_EQ(box->property("text").toString(), QString());
}

TEST_F(DevicesSectionView, EmptyStatesShowForNoComputerAndAnEmptyPersonalTabButNotForASearch)
{
    // No managed computer in the organisation.
    ASSERT_TRUE(devices->IsLoaded());
    EXPECT_TRUE(Shown("DevicesEmptyState"));
    EXPECT_FALSE(Shown("DevicesTabEmpty"));
    EXPECT_EQ(Named("DevicesEmptyTitle")->property("text").toString(), DevicesTexts::EmptyTitle());
    Picture("no-computers");

    const QList<QUuid> ids = AddDevices({ { "PC-ACCUEIL", true }, { "PC-COMPTA", false }, { "SRV-FICHIERS", true } });
    MakeTabs({ QStringLiteral("Geneva") });
    EXPECT_FALSE(Shown("DevicesEmptyState"));
    EXPECT_FALSE(Shown("DevicesTabEmpty"));
    for (const QUuid& id : ids)
        EXPECT_TRUE(DelegateOf(devices->Find(id)) && DelegateOf(devices->Find(id))->isVisible());
    Picture("rows");

    // A search that matches nothing: no row, no empty state, and the hidden rows take no room.
    Click(Named("DevicesSearch"));
    Type(QStringLiteral("zzz"));
    ASSERT_EQ(devices->SearchText(), QStringLiteral("zzz"));
    EXPECT_FALSE(Shown("DevicesEmptyState"));
    EXPECT_FALSE(Shown("DevicesTabEmpty"));
    for (const QUuid& id : ids) {
        QQuickItem* row = DelegateOf(devices->Find(id));
        ASSERT_TRUE(row);
        EXPECT_FALSE(row->isVisible());
    }
    // The list's height follows its layout at the next frame, which a busy
    // machine may bring later than a settle.
    const auto listHeight = [&](bool empty) {
        (void)QTest::qWaitFor([&] { return (Named("DevicesList")->height() < 0.5) == empty; }, 5000);
        return Named("DevicesList")->height();
    };
    EXPECT_NEAR(listHeight(true), 0, 0.5);
    QTest::keyClick(&window, Qt::Key_Escape);
    Settle();
    ASSERT_EQ(devices->SearchText(), QString());

    // The personal tab without computers: its paragraph; the All tab hides it.
    DeviceTabViewModel* geneva = Tab(QStringLiteral("Geneva"));
    ASSERT_TRUE(geneva);
    Click(Named(DelegateOf(geneva), "DeviceTabButton"));
    ASSERT_EQ(devices->SelectedTab(), geneva);
    EXPECT_TRUE(Shown("DevicesTabEmpty"));
    EXPECT_FALSE(Shown("DevicesEmptyState"));
    EXPECT_EQ(Named("DevicesTabEmpty")->property("text").toString(), DevicesTexts::TabEmpty());
    EXPECT_NEAR(listHeight(true), 0, 0.5);
    Picture("empty-tab");
    Click(Named(DelegateOf(devices->AllTab()), "DeviceTabButton"));
    ASSERT_EQ(devices->SelectedTab(), devices->AllTab());
    EXPECT_FALSE(Shown("DevicesTabEmpty"));
    EXPECT_GT(listHeight(false), 0);
}

TEST_F(DevicesSectionView, TheBannerShowsOnlyWithAnErrorText)
{
    AddDevices({ { "PC-ACCUEIL", true } });
    MakeTabs({});
    ASSERT_FALSE(devices->HasError());
    EXPECT_FALSE(Shown("DevicesErrorBanner"));
    // A refused creation sets the line; the next tab action clears it first.
    Fail(TabsPath, 400, "validation_failed", "POST");
    devices->SetNewTabName(QStringLiteral("Servers"));
    OstrelTest::Run(devices->CreateTabCommand()->ExecuteAsync({}));
    Settle();
    ASSERT_TRUE(devices->HasError());
    EXPECT_TRUE(Shown("DevicesErrorBanner"));
    EXPECT_EQ(Named("DevicesErrorText")->property("text").toString(), devices->ErrorMessageText());
    EXPECT_TRUE(devices->ErrorMessageText().contains(QStringLiteral("40")));
    OstrelTest::Run(devices->CreateTabCommand()->ExecuteAsync({}));
    Settle();
    ASSERT_EQ(devices->ErrorMessageText(), QString());
    EXPECT_FALSE(Shown("DevicesErrorBanner"));
}

} // namespace
