// The device row offscreen over the real devices view model on the
// development server in this process: the main action of each computer
// state, the update chip, the two-click take-over and removal on the test
// clock (and once on the system's), the access, tabs and manage menus, an
// administrator and a plain technician, theme and language switches.
// Clicks and keys go through QTest; pictures in the light and the dark
// variant.
#include "App/Ostrel.App/Texts/DeviceAccessTexts.h"
#include "App/Ostrel.App/Texts/DevicesTexts.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceAccessEditor.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceItemViewModel.h"
#include "App/Ostrel.App/Views/Home/HomeView.h"
#include "devices/DeviceListFixture.h"
#include "localization/AppLanguage.h"
#include "localization/CurrentLanguage.h"
#include "views/QuickSearch.h"
#include "views/ViewPictures.h"

#include <QColor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QStyleHints>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <functional>

// Tests put computers on the server, call Load so that the list and its tabs are fetched, then
// look up parts of a row by object name and compare them with the view model, the texts or the
// requests received. The rows live in a small QML host that is given the list and a home view, so
// a click travels from the window through the row and the view model to the server. Server answers
// and timers come later than the click: Settle only drains pending events, and anything slower
// needs WaitUntil. To look at a state in the middle of a request, a test holds that request before
// the click and releases it afterwards. The derived fixtures change only what Ann may do or which
// clock runs.
Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_HomePlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_DevicesPlugin)

namespace {

using namespace DeviceListTest;
using Ostrel::App::Texts::DeviceAccessTexts;
using Ostrel::App::Texts::DevicesTexts;
using Ostrel::App::Views::HomeView;

// The rows as the devices section lists them, on the page's background.
const char* const HostQml = R"(
import QtQuick
import Ostrel.App.Themes
import Ostrel.App.Views.Devices
Rectangle {
    id: host
    property QtObject devices
    property QtObject home
    readonly property color successBrush: VariantScope.palette.SuccessBrush
    readonly property color warningBrush: VariantScope.palette.WarningBrush
    readonly property color dangerBrush: VariantScope.palette.DangerBrush
    color: VariantScope.palette.PageBrush
    Border {
        classes: ["section"]
        x: 24; y: 8
        width: host.width - 48
        Column {
            id: list
            width: parent.width
            Repeater {
                model: host.devices ? host.devices.Devices : null
                delegate: DeviceRow { width: list.width; devices: host.devices; home: host.home }
            }
        }
    }
}
)";

// Shared fixture: it owns the home view and the QML host and offers lookups by computer and object
// name. The lookups search the tree anew at each call, so they also work after a reload or a
// filter has changed the rows. The role, the access right and the clock are virtual, which lets a
// derived fixture run the same setup for another user.
class DeviceRowView : public ViewTest::PageViewTest<DeviceListTest::DeviceList> {
protected:
    QString AnnRole() const override { return QStringLiteral("OrganizationAdmin"); }
    bool AnnEditsAccess() const override { return true; }

    void SetUp() override
    {
        PageViewTest::SetUp();
        // A failed ASSERT in the base's SetUp returns from that function only. Without this check
        // the setup would go on with a window or a list that may not be there.
        if (HasFatalFailure())
            return;
        homeView = std::make_unique<HomeView>();
        // This sets the visual parent, not the owner: the unique_ptr keeps the ownership, and
        // TearDown decides when the view goes.
        homeView->setParentItem(window.contentItem());
        QQmlComponent component(&engine);
        // The text is compiled from memory. The address only names it in error messages and serves
        // as the base for relative paths, so no such resource has to exist.
        component.setData(HostQml, QUrl(QStringLiteral("qrc:/devicerow/Host.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        // Both objects are handed over at creation, so the bindings see them at their first
        // evaluation and the Repeater starts with the real list. A failed creation, or a root that
        // is no item, gives null and is caught by the assertion below.
        host.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            { { QStringLiteral("devices"), QVariant::fromValue<QObject*>(list.get()) },
                { QStringLiteral("home"), QVariant::fromValue<QObject*>(homeView.get()) } })));
        ASSERT_TRUE(host) << component.errorString().toStdString();
        host->setParentItem(window.contentItem());
        // Sized before the window is shown, so the first frame is already laid out at the test
        // size: at 1000 wide the section gets 1000 - 48 = 952.
        Resize(QSize(1000, 640));
        window.show();
        // Clicks before the first frame are lost.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
    }

    // Takes things down in the reverse order of their use: the host goes first because its rows
    // are bound to the home view and the list, then the home view, and last what the base holds.
    void TearDown() override
    {
        host.reset();
        homeView.reset();
        QCoreApplication::processEvents();
        // Objects released through deleteLater are not deleted by processEvents outside a running
        // event loop, so their deletion is delivered here by hand, before the base takes down what
        // they may still refer to.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PageViewTest::TearDown();
    }

    void Resize(QSize size)
    {
        // The host is not anchored to the window, so both have to be resized; otherwise the rows
        // would keep the old width inside the new window.
        host->setSize(QSizeF(size));
        window.resize(size);
    }
    static void Settle()
    {
        // One pass is not always enough, because handling an event can post further ones, such as
        // a layout after a changed binding. The passes do not wait for time or for a server
        // answer.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    void Load()
    {
        // Has to run after the AddDevice calls of a test and before its first lookup, since the
        // rows are created from the reloaded list.
        Reload();
        ReloadTabs();
        Settle();
    }

    static QObject* FindIn(QObject* root, const std::function<bool(QObject*)>& match) { return ViewTest::FindIn(root, match); }
    static QQuickItem* Named(QObject* root, const char* name) { return ViewTest::Named(root, name); }
    // The row of the computer.
    QQuickItem* RowOf(const QUuid& id) const
    {
        // The row is recognised by the address of its view model and not by its name, so two
        // computers with the same name cannot be mixed up. The result is null when no row shows
        // that view model.
        const DeviceItemViewModel* device = Row(id);
        return qobject_cast<QQuickItem*>(FindIn(host.get(), [&](QObject* o) {
            return o->objectName() == QLatin1String("DeviceRow")
                && qvariant_cast<QObject*>(o->property("dataContext")) == device;
        }));
    }
    QQuickItem* In(const QUuid& id, const char* name) const { return Named(RowOf(id), name); }
    // Gives a QObject because a popup in Qt Quick is not an item itself; only its content is. The
    // search starts at the row, so the menu of another computer is not found by mistake.
    QObject* Menu(const QUuid& id, const char* name) const
    {
        QQuickItem* row = RowOf(id);
        return row ? FindIn(row, [&](QObject* o) { return o->objectName() == QLatin1String(name); }) : nullptr;
    }
    QQuickItem* InMenu(const QUuid& id, const char* menu, const char* name) const { return Named(Menu(id, menu), name); }
    // The check box of that group or technician in the access menu.
    QQuickItem* AccessCheck(const QUuid& id, const char* label) const
    {
        // The boxes in the menu share one object name, so the label tells them apart. It has to
        // match in full, and the first match wins.
        return qobject_cast<QQuickItem*>(FindIn(Menu(id, "AccessMenu"), [&](QObject* o) {
            return o->objectName() == QLatin1String("AccessCheckBox") && o->property("text").toString() == QLatin1String(label);
        }));
    }
    // A missing popup counts as closed, so a wait for a menu to close also ends when its whole row
    // has gone.
    static bool IsOpen(QObject* popup) { return popup && popup->property("opened").toBool(); }
    // The one main button shown, by name.
    QStringList MainShown(const QUuid& id) const
    {
        // Collects every visible candidate instead of stopping at the first, so a row that shows
        // two main buttons, or none, fails the comparison and the message names them.
        QStringList shown;
        for (const char* name : { "ConnectButton", "WakeButton", "ReturnButton", "TakeOverButton" })
            if (In(id, name) && In(id, name)->isVisible())
                shown << QString::fromLatin1(name);
        return shown;
    }
    static QStringList Classes(const QQuickItem* item) { return item->property("classes").toStringList(); }
    static QColor Foreground(const QQuickItem* item) { return item->property("foreground").value<QColor>(); }
    // Read from the host's own palette bindings at the moment of the call, so the same comparison
    // holds in the light and in the dark variant.
    QColor HostColor(const char* name) const { return host->property(name).value<QColor>(); }

    void Click(QQuickItem* item)
    {
        // A failure here leaves only Click. The calling test is marked as failed but runs on.
        ASSERT_TRUE(item);
        ViewTest::ClickCentre(window, item);
        Settle();
    }
    void OpenMenu(const QUuid& id, const char* button, const char* menu)
    {
        // Waits until the popup reports itself open, then settles once more, so that its content
        // has its final place before a test clicks into it.
        Click(In(id, button));
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return IsOpen(Menu(id, menu)); }));
        Settle();
    }
    void Type(const QString& text)
    {
        // The keys go to the window and from there to the item with the focus, so a text box must
        // be clicked first. Only Latin-1 characters can be typed: others would turn into a zero
        // character.
        for (const QChar c : text)
            QTest::keyClick(&window, c.toLatin1());
        Settle();
    }
    void Escape()
    {
        QTest::keyClick(&window, Qt::Key_Escape);
        Settle();
    }
    // Leaves the application in the dark variant, which the theme switch test relies on.
    void Picture(const char* state)
    {
        ViewTest::Pictures(window, QStringLiteral("devicerow"), QString::fromLatin1(state), [] { Settle(); });
    }
    // The request paths carry the id without braces. The default text form of QUuid has them, and
    // the filters on received requests would then find nothing.
    static QString IdText(const QUuid& id) { return id.toString(QUuid::WithoutBraces); }

    // Declared before the host that refers to it: members are destroyed in reverse order, so the
    // host would go first even if TearDown had not run.
    std::unique_ptr<HomeView> homeView;
    std::unique_ptr<QQuickItem> host;
};

// Same rows, but the time for the second click really runs. It shows that the two clicks also work
// when nobody moves the clock by hand.
class DeviceRowViewOnTheSystemClock : public DeviceRowView {
protected:
    const TimeSource& Clock() const override { return TimeSource::System(); }
};

// An administrator who may not change who sees which computer.
class ReadOnlyDeviceRowView : public DeviceRowView {
protected:
    bool AnnEditsAccess() const override { return false; }
};

// A plain technician without the right to change access, used to compare what the row hides with
// what the server refuses.
class TechnicianDeviceRowView : public DeviceRowView {
protected:
    QString AnnRole() const override { return QStringLiteral("Technician"); }
    bool AnnEditsAccess() const override { return false; }
};

TEST_F(DeviceRowView, EachComputerStateShowsItsDotAndExactlyOneMainAction)
{
    const QUuid online = AddDevice("Online", true, { { "network", "lan-1" } });
    const QUuid updating = AddDevice("Updating", true, { { "availableVersion", "2.5.0" }, { "updateStatus", "installing" } });
    // Asleep and Dark differ only in the network, which Asleep shares with the online computer.
    // That difference turns the disabled Connect of an offline row into an enabled Wake.
    const QUuid asleep = AddDevice("Asleep", false, { { "network", "lan-1" } });
    const QUuid dark = AddDevice("Dark", false);
    // Mine and Bobs differ only in who holds the session: Ann is the signed-in user, so her own
    // session offers the return and Bob's the take-over.
    const QUuid mine = AddDevice("Mine", true, { { "session", { { "technician", Ann.toStdString() } } } });
    const QUuid bobs = AddDevice("Bobs", true, { { "session", { { "technician", Bob.toStdString() } } } });
    Load();

    // One expected row. The dot is compared as an ordered list of classes, so an extra class fails
    // as well as a missing one; accent says whether the button carries the accent class.
    struct Case {
        const char* what;
        QUuid id;
        QStringList dot;
        const char* button;
        QString label;
        bool enabled;
        bool accent;
    };
    const QList<Case> cases {
        { "online", online, { "presence", "online" }, "ConnectButton", DevicesTexts::Connect(), true, true },
        { "updating", updating, { "presence", "online" }, "ConnectButton", DevicesTexts::Updating(), false, false },
        { "offline wakeable", asleep, { "presence" }, "WakeButton", DevicesTexts::Wake(), true, false },
        { "offline dark", dark, { "presence" }, "ConnectButton", DevicesTexts::Offline(), false, false },
        { "own session", mine, { "presence", "online", "session" }, "ReturnButton", DevicesTexts::ReturnToSession(), true,
            true },
        { "other session", bobs, { "presence", "online", "session" }, "TakeOverButton", DevicesTexts::TakeOver(), true,
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stops the whole test if a row is missing, because the checks below dereference the items
        // found in it.
        ASSERT_TRUE(RowOf(c.id));
        EXPECT_EQ(Classes(In(c.id, "PresenceDot")), c.dot);
        EXPECT_EQ(MainShown(c.id), QStringList { QString::fromLatin1(c.button) });
        QQuickItem* button = In(c.id, c.button);
        EXPECT_EQ(button->property("text").toString(), c.label);
        EXPECT_EQ(button->isEnabled(), c.enabled);
        EXPECT_EQ(Classes(button).contains(QStringLiteral("accent")), c.accent);
        // The minimum width holds for all the main buttons, whichever label they carry.
        EXPECT_GE(button->width(), 186);
        EXPECT_EQ(In(c.id, "SessionBadge")->isVisible(), Row(c.id)->IsInSession());
        // the separator even where the detail is empty
        EXPECT_TRUE(In(c.id, "PresenceSeparator")->isVisible());
        EXPECT_EQ(In(c.id, "PresenceSeparator")->property("text").toString(), QStringLiteral(" · "));
    }
    // The take-over is marked by its warning colour instead of the accent class, which the table
    // above expects to be absent.
    EXPECT_EQ(Foreground(In(bobs, "TakeOverButton")), HostColor("warningBrush"));
    EXPECT_EQ(In(online, "OnlineText")->property("color").value<QColor>(), HostColor("successBrush"));
    EXPECT_FALSE(In(dark, "OnlineText")->isVisible());
    EXPECT_TRUE(In(dark, "OfflineText")->isVisible());

    // A row filtered out takes no room.
    list->SetSearchText(QStringLiteral("Dark"));
    // Filtering hides a row but does not remove it: the lookup must still find the row of Online.
    // The height is checked too, so that no gap stays behind in the list.
    Settle();
    EXPECT_FALSE(RowOf(online)->isVisible());
    EXPECT_EQ(RowOf(online)->height(), 0);
    EXPECT_TRUE(RowOf(dark)->isVisible());
    EXPECT_GT(RowOf(dark)->height(), 0);
}

// A hidden section keeps its rows as they were placed: each part keeps its
// place while the section is hidden, so that showing it again places nothing.
TEST_F(DeviceRowView, HidingTheSectionAroundTheRowsMovesNoPartOfThem)
{
    // Two computers are needed because no single one shows all the parts: the session brings the
    // badge and the return button, the available version brings the update chip.
    const QUuid mine = AddDevice("Mine", true, { { "session", { { "technician", Ann.toStdString() } } } });
    const QUuid old = AddDevice("Old", true, { { "availableVersion", "2.5.0" } });
    Load();
    struct Part {
        QUuid id;
        const char* name;
    };
    const QList<Part> parts { { mine, "DeviceName" }, { mine, "SessionBadge" }, { mine, "ReturnButton" }, { mine, "AccessButton" },
        { mine, "ManageButton" }, { mine, "OnlineText" }, { mine, "DetailText" }, { old, "UpdateChipBox" }, { old, "ConnectButton" } };
    // Takes each rectangle relative to its own row, so a shift inside the row is noticed while a
    // move of the whole row is not. A part that is not found yields an empty rectangle.
    const auto places = [&] {
        QList<QRectF> found;
        for (const Part& part : parts) {
            QQuickItem* item = In(part.id, part.name);
            found << (item ? item->mapRectToItem(RowOf(part.id), QRectF(QPointF(), item->size())) : QRectF());
        }
        return found;
    };
    const QList<QRectF> shown = places();
    // Without this check, parts that are missing or have no size would compare equal in all three
    // rounds and the test would prove nothing.
    for (const QRectF& place : shown)
        EXPECT_FALSE(place.isEmpty());
    host->setVisible(false);
    Settle();
    // Hiding the host makes every part below it count as invisible. A layout that skips invisible
    // items would collapse here and have to place them all again later.
    EXPECT_EQ(places(), shown);
    host->setVisible(true);
    Settle();
    EXPECT_EQ(places(), shown);
}

TEST_F(DeviceRowView, ALongNameIsCutAndItsTipIsTheEnrolmentNotTheName)
{
    // A hundred wide letters, the same length the name box accepts at most, so this is the longest
    // name a technician can type there.
    const QString name = QString(100, u'W');
    const QUuid pc = AddDevice(name.toUtf8().constData(), true);
    Load();
    QQuickItem* text = In(pc, "DeviceName");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->property("truncated").toBool());
    EXPECT_EQ(text->property("text").toString(), name);
    // the actions keep their room
    EXPECT_LE(text->mapToScene(QPointF(text->width(), 0)).x(), In(pc, "ConnectButton")->mapToScene(QPointF()).x());
    // The tip is a popup and no item, so it is searched as a plain object below the row.
    QObject* tip = FindIn(RowOf(pc), [](QObject* o) { return o->objectName() == QLatin1String("DeviceNameTip"); });
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->property("text").toString(), Row(pc)->EnrolledLabel());
}

TEST_F(DeviceRowView, TheUpdateChipTakesItsToneAndShowsItsTipWhileDisabled)
{
    // The four computers cover an offered update, a failed one, one blocked by a running session,
    // and none at all. Failed has no available version, so its status alone must bring the chip.
    const QUuid old = AddDevice("Old", true, { { "availableVersion", "2.5.0" } });
    const QUuid failed = AddDevice("Failed", true, { { "updateStatus", "failed" } });
    const QUuid held = AddDevice("Held", true,
        { { "availableVersion", "2.5.0" }, { "session", { { "technician", Bob.toStdString() } } } });
    const QUuid plain = AddDevice("Plain", true);
    Load();

    EXPECT_FALSE(In(plain, "UpdateChipBox")->isVisible());
    EXPECT_TRUE(In(old, "UpdateChipBox")->isVisible());
    EXPECT_EQ(Classes(In(old, "UpdateChip")), (QStringList { "chip", "info" }));
    EXPECT_TRUE(In(old, "UpdateChip")->isEnabled());
    EXPECT_EQ(Classes(In(failed, "UpdateChip")), (QStringList { "chip", "warning" }));
    QQuickItem* chip = In(held, "UpdateChip");
    EXPECT_TRUE(chip->isVisible());
    EXPECT_FALSE(chip->isEnabled());

    // The pointer over the disabled chip still brings its tip.
    QObject* tip = FindIn(RowOf(held), [](QObject* o) { return o->objectName() == QLatin1String("UpdateChipTip"); });
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->property("text").toString(), Row(held)->UpdateLabel());
    // The tip has to be hidden first, otherwise the wait below would pass without the pointer
    // having done anything.
    EXPECT_FALSE(tip->property("visible").toBool());
    // QTest wants window coordinates, so the centre of the chip is mapped to the scene and rounded
    // to whole pixels.
    QTest::mouseMove(&window, chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2)).toPoint());
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return tip->property("visible").toBool(); }));

    // The chip asks for the update of its own computer.
    ForgetReceived();
    Click(In(old, "UpdateChip"));
    // The requests made while loading were forgotten just before the click, so exactly one request
    // naming this computer is the chip's own.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return Received().filter(QStringLiteral("/devices/") + IdText(old)).size() == 1; }));
}

TEST_F(DeviceRowView, AConnectTheServerHoldsDisablesEveryRowsConnect)
{
    const QUuid one = AddDevice("One", true);
    const QUuid two = AddDevice("Two", true);
    Load();
    // Set up before the click, since the request could otherwise be answered before the disabled
    // state has been looked at.
    holding->Hold("POST", DevicesPath + u'/' + IdText(one) + QStringLiteral("/connect"));
    Click(In(one, "ConnectButton"));
    ASSERT_TRUE(WaitHeld(1));
    Settle();
    EXPECT_FALSE(In(one, "ConnectButton")->isEnabled());
    // Only the request of One is under way, yet Two is blocked as well: a second connect cannot be
    // started while the first is open.
    EXPECT_FALSE(In(two, "ConnectButton")->isEnabled());
    // Holding stops before the release, so a request that follows the released one is not caught
    // in turn.
    holding->StopHolding();
    holding->ReleaseAll();
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return In(two, "ConnectButton")->isEnabled(); }));
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(DeviceRowView, TakeOverAsksTwiceWithinFiveSeconds)
{
    const QUuid bobs = AddDevice("Bobs", true, { { "session", { { "technician", Bob.toStdString() } } } });
    Load();
    ForgetReceived();
    QQuickItem* button = In(bobs, "TakeOverButton");
    Click(button);
    EXPECT_EQ(button->property("text").toString(), DevicesTexts::ConfirmTakeOver());
    EXPECT_TRUE(Received().isEmpty());
    // One millisecond past the five seconds: the first click has expired, so the next one only
    // arms again and still sends nothing.
    clock.Advance(5001ms);
    Settle();
    EXPECT_EQ(button->property("text").toString(), DevicesTexts::TakeOver());
    Click(button);
    EXPECT_TRUE(Received().isEmpty());
    // 4000 ms after the arming click lies within the five seconds, so this second click counts as
    // the confirmation and sends the take-over.
    clock.Advance(4000ms);
    Click(button);
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(Received().filter(QStringLiteral("/connect?takeOver=true")).size(), 1);
}

TEST_F(DeviceRowView, RemovalArmsWithTheMenuOpenClosingDisarmsAndTwoClicksRemove)
{
    const QUuid pc = AddDevice("Desk", true);
    Load();
    ForgetReceived();
    OpenMenu(pc, "ManageButton", "ManageMenu");
    QQuickItem* revoke = InMenu(pc, "ManageMenu", "RevokeButton");
    ASSERT_TRUE(revoke);
    EXPECT_EQ(revoke->property("text").toString(), DevicesTexts::RevokeAccess());
    EXPECT_EQ(Foreground(revoke), HostColor("dangerBrush"));
    // The first click only arms. The menu must stay open after it, because the confirming click
    // goes to the same button.
    Click(revoke);
    EXPECT_EQ(revoke->property("text").toString(), DevicesTexts::ConfirmRevoke());
    Settle();
    EXPECT_TRUE(IsOpen(Menu(pc, "ManageMenu")));
    Escape();
    EXPECT_FALSE(IsOpen(Menu(pc, "ManageMenu")));
    // Read from the view model because the menu is closed. The clock has not moved, so it is the
    // closing and not the elapsed time that disarmed the removal.
    EXPECT_EQ(Row(pc)->RevokeLabel(), DevicesTexts::RevokeAccess());
    EXPECT_TRUE(Received().isEmpty());

    // Starts again from the unarmed state: one click to arm, 4000 ms of the five seconds used, one
    // click to confirm. The row leaves the list once the removal has gone through, and exactly one
    // DELETE may have been sent.
    OpenMenu(pc, "ManageButton", "ManageMenu");
    Click(InMenu(pc, "ManageMenu", "RevokeButton"));
    clock.Advance(4000ms);
    Click(InMenu(pc, "ManageMenu", "RevokeButton"));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Row(pc) == nullptr; }));
    EXPECT_EQ(Received().filter(QStringLiteral("DELETE /devices/") + IdText(pc)).size(), 1);
}

TEST_F(DeviceRowViewOnTheSystemClock, TwoClicksInARowRemoveTheComputer)
{
    const QUuid pc = AddDevice("Desk", true);
    Load();
    OpenMenu(pc, "ManageButton", "ManageMenu");
    // Between these two clicks only Settle and one check run, which is far less than the five
    // seconds on the system's clock.
    Click(InMenu(pc, "ManageMenu", "RevokeButton"));
    EXPECT_EQ(Row(pc)->RevokeLabel(), DevicesTexts::ConfirmRevoke());
    Click(InMenu(pc, "ManageMenu", "RevokeButton"));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return Row(pc) == nullptr; }));
}

TEST_F(DeviceRowView, TheTextBoxesStopAtTheirLengthAndCreateAndRenameCloseTheirMenus)
{
    const QUuid pc = AddDevice("Desk", true);
    Load();

    // Tabs: no tabs yet; 40 characters; create and add closes once it has left.
    OpenMenu(pc, "TabsButton", "TabsMenu");
    EXPECT_TRUE(InMenu(pc, "TabsMenu", "NoTabsYet")->isVisible());
    EXPECT_FALSE(InMenu(pc, "TabsMenu", "TabChoices")->isVisible());
    Click(InMenu(pc, "TabsMenu", "NewTabBox"));
    // One character more than the box takes: the 41st is dropped and the first 40 stay.
    Type(QString(41, u'x'));
    EXPECT_EQ(Row(pc)->NewTabName(), QString(40, u'x'));
    // Selects the whole text, so that the next typed letters replace it. Without this the box
    // would still be full and take nothing.
    QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
    Type(QStringLiteral("Lab"));
    EXPECT_EQ(Row(pc)->NewTabName(), QStringLiteral("Lab"));
    ForgetReceived();
    Click(InMenu(pc, "TabsMenu", "CreateAndFile"));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !IsOpen(Menu(pc, "TabsMenu")); }));
    EXPECT_FALSE(Received().filter(QStringLiteral("POST /me/device-tabs")).isEmpty());
    // The new tab shows up in the row only after the list of tabs has come back. It must then be
    // ticked, since the button both creates the tab and files the computer in it.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Row(pc)->HasTabChoices(); }));
    EXPECT_EQ(Ticked(pc), QStringList { QStringLiteral("Lab") });

    // Manage: 100 characters; rename closes once it has left.
    OpenMenu(pc, "ManageButton", "ManageMenu");
    QQuickItem* box = InMenu(pc, "ManageMenu", "NameBox");
    Click(box);
    // The box already holds the current name, so it is selected first; otherwise the 101 letters
    // would be added to Desk and the expected text would not match.
    QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
    Type(QString(101, u'n'));
    EXPECT_EQ(Row(pc)->EditName(), QString(100, u'n'));
    QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
    Type(QStringLiteral("Front"));
    EXPECT_EQ(Row(pc)->EditName(), QStringLiteral("Front"));
    ForgetReceived();
    Click(InMenu(pc, "ManageMenu", "RenameButton"));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !IsOpen(Menu(pc, "ManageMenu")); }));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] {
        // Compared as a whole line of method, path and body, so a rename that sent any other field
        // would fail.
        return Received().contains(QStringLiteral("PATCH /devices/") + IdText(pc) + QStringLiteral(R"( {"name":"Front"})"));
    })) << Received().join(u'\n').toStdString();
}

TEST_F(DeviceRowView, TheAccessMenuShowsOnceItsEditorIsSetItsProgressAndTheLossToConfirm)
{
    const QUuid pc = AddDevice("Front desk", true);
    OstrelTest::Run(services->Api().SetDeviceAccessModeAsync(true, false));
    Load();
    // The content can be found while the menu is still closed. It stays invisible because no
    // editor is set before the menu is opened.
    QQuickItem* content = InMenu(pc, "AccessMenu", "AccessMenuContent");
    ASSERT_TRUE(content);
    EXPECT_FALSE(content->isVisible());

    // Keeps the access state from arriving, so the progress line and the blocked save can be
    // looked at for as long as needed.
    holding->Hold("GET", Api + QStringLiteral("/device-access"));
    OpenMenu(pc, "AccessButton", "AccessMenu");
    ASSERT_TRUE(WaitHeld(1));
    Settle();
    EXPECT_TRUE(content->isVisible());
    EXPECT_TRUE(InMenu(pc, "AccessMenu", "AccessProgress")->isVisible());
    EXPECT_FALSE(InMenu(pc, "AccessMenu", "AccessSave")->isEnabled());
    holding->StopHolding();
    holding->ReleaseAll();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !Row(pc)->AccessEditor()->IsBusy(); }));
    Settle();
    EXPECT_FALSE(InMenu(pc, "AccessMenu", "AccessProgress")->isVisible());
    EXPECT_FALSE(InMenu(pc, "AccessMenu", "AccessReadOnly")->isVisible());
    // Kept for the rest of the test: it is the same button throughout, and its text changes from
    // Save to Confirm.
    QQuickItem* save = InMenu(pc, "AccessMenu", "AccessSave");
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(save->property("text").toString(), DeviceAccessTexts::Save());

    // Bob granted, then taken away: the save asks to confirm. Under load a
    // box laid out late can miss a click: it is made again, as a
    // technician would, until the box shows the wanted state.
    const auto setBob = [&](bool granted) {
        // Clicks only while the box differs from the wanted state, so a box that is already right
        // is not toggled back. At most three clicks are made with up to three seconds of waiting
        // after each, and the last comparison decides the result.
        for (int attempt = 0; attempt < 3 && AccessCheck(pc, "Bob Stone")->property("checked").toBool() != granted; ++attempt) {
            Click(AccessCheck(pc, "Bob Stone"));
            OstrelTest::WaitUntil([&] { return AccessCheck(pc, "Bob Stone")->property("checked").toBool() == granted; },
                std::chrono::seconds(3));
        }
        return AccessCheck(pc, "Bob Stone")->property("checked").toBool() == granted;
    };
    ASSERT_TRUE(setBob(true));
    Settle();
    // Granting takes nothing from anybody, so this save goes through at once and shows the saved
    // line without asking.
    Click(save);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Row(pc)->AccessEditor()->HasSavedMessage(); }));
    Settle();
    EXPECT_TRUE(InMenu(pc, "AccessMenu", "AccessSaved")->isVisible());
    // The save's own work can still hold the editor: the next clicks wait for it.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !Row(pc)->AccessEditor()->IsBusy(); }));
    Settle();
    // Noted while the saved line is still there, to recognise below that the layout has moved the
    // button.
    const QPointF savedAt = save->mapToScene(QPointF());
    ASSERT_TRUE(setBob(false));
    // The change takes the saved line away, and the button moves up into its room.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return save->isEnabled() && save->mapToScene(QPointF()) != savedAt; }));
    Settle();
    Click(save);
    // Taking Bob's access away is a loss, so this click brings the warning and the confirm text.
    // The streamed details tell a missed click from a slow server when the wait runs out.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Row(pc)->AccessEditor()->HasLoss(); }))
        << "saved " << Row(pc)->AccessEditor()->HasSavedMessage() << ", busy " << Row(pc)->AccessEditor()->IsBusy()
        << ", checked " << AccessCheck(pc, "Bob Stone")->property("checked").toBool() << "\n"
        << Received().join(u'\n').toStdString();
    Settle();
    EXPECT_TRUE(InMenu(pc, "AccessMenu", "AccessLoss")->isVisible());
    EXPECT_EQ(save->property("text").toString(), DeviceAccessTexts::Confirm());
}

TEST_F(ReadOnlyDeviceRowView, AReadOnlyEditorShowsItsAlertAndCannotSave)
{
    const QUuid pc = AddDevice("Front desk", true);
    Load();
    OpenMenu(pc, "AccessButton", "AccessMenu");
    // The editor is null until opening the menu has set it, so it is tested before its busy state
    // is asked.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Row(pc)->AccessEditor() && !Row(pc)->AccessEditor()->IsBusy(); }));
    Settle();
    EXPECT_TRUE(InMenu(pc, "AccessMenu", "AccessReadOnly")->isVisible());
    EXPECT_FALSE(InMenu(pc, "AccessMenu", "AccessSave")->isEnabled());
}

TEST_F(TechnicianDeviceRowView, HiddenButtonsAreNoAccessControlTheServerRefusesTheCommands)
{
    // Enrolled by Bob, so Ann is neither an administrator nor the one who enrolled this computer.
    const QUuid bobs = AddDevice("Bobs", true, { { "enroller", Bob.toStdString() } });
    Load();
    EXPECT_FALSE(In(bobs, "AccessButton")->isVisible());
    EXPECT_FALSE(In(bobs, "ManageButton")->isVisible());
    EXPECT_TRUE(In(bobs, "TabsButton")->isVisible());

    // Past the hidden buttons, straight to the commands.
    DeviceItemViewModel* row = Row(bobs);
    row->SetEditName(QStringLiteral("Mine now"));
    Execute(list->RenameCommand(), row);
    EXPECT_EQ(list->ErrorMessageText(), DevicesTexts::ManageForbidden());
    // Run twice because the first run only arms the removal. The test clock stands still in
    // between, so the second one is a confirmation and reaches the server.
    Execute(list->RevokeCommand(), row);
    Execute(list->RevokeCommand(), row);
    ASSERT_TRUE(Row(bobs));
    EXPECT_EQ(list->ErrorMessageText(), DevicesTexts::ManageForbidden());
    // still enrolled on the server
    EXPECT_EQ(Listed(bobs).Id, bobs);
    EXPECT_EQ(Listed(bobs).Name, QStringLiteral("Bobs"));
    // The editor is set even though the server refuses its state, because the refusal has to be
    // shown somewhere in the menu.
    Execute(list->EditAccessCommand(), row);
    ASSERT_TRUE(row->AccessEditor());
    // the server's refusal of the access state, in the menu's danger alert
    EXPECT_EQ(row->AccessEditor()->ErrorMessageText(), DeviceAccessTexts::ReadOnly());
    EXPECT_TRUE(row->AccessEditor()->IsReadOnly());
    EXPECT_FALSE(row->AccessEditor()->CanSave());

    // A failed tab list hides the tabs button.
    EXPECT_TRUE(list->TabsAvailable());
    // Only reading the tab list fails from here on, and the list learns of it at the next
    // ReloadTabs.
    Fail(TabsPath, 404, QStringLiteral("not_found"), "GET");
    ReloadTabs();
    Settle();
    EXPECT_FALSE(list->TabsAvailable());
    EXPECT_FALSE(In(bobs, "TabsButton")->isVisible());
}

TEST_F(DeviceRowView, AThemeSwitchRestylesShownRowsAndALanguageSwitchRetranslatesAtOnce)
{
    const QUuid online = AddDevice("Online", true, { { "network", "lan-1" } });
    const QUuid asleep = AddDevice("Asleep", false, { { "network", "lan-1" } });
    Load();
    QQuickItem* text = In(online, "OnlineText");
    Picture("theme-switch");
    // The last picture is the dark variant.
    const QColor dark = text->property("color").value<QColor>();
    EXPECT_EQ(dark, HostColor("successBrush"));
    using namespace Ostrel::App::Themes;
    // Switches to the light variant while the rows are on screen. The same text item is read
    // before and after, so the colour must change through its binding and not through a newly made
    // row.
    ThemeManager::Current().Change({ AppThemes::All().front().Family, Client::ThemeBrightness::Light });
    Settle();
    EXPECT_EQ(text->property("color").value<QColor>(), HostColor("successBrush"));
    // Both variants could match the palette with one and the same colour; the difference proves
    // that the switch reached the text.
    EXPECT_NE(text->property("color").value<QColor>(), dark);

    // The language holds for the whole process and must be set back before the test ends. The
    // check in between is an EXPECT, which lets the test run on to the return to English.
    Localization::CurrentLanguage::Apply(&Localization::AppLanguage::French);
    Settle();
    const QString french = DevicesTexts::Wake();
    EXPECT_EQ(In(asleep, "WakeButton")->property("text").toString(), french);
    Localization::CurrentLanguage::Apply(&Localization::AppLanguage::English);
    Settle();
    // Guards against a missing translation: with the same text in both languages the two button
    // checks would pass without any switch.
    EXPECT_NE(french, DevicesTexts::Wake());
    EXPECT_EQ(In(asleep, "WakeButton")->property("text").toString(), DevicesTexts::Wake());
}

TEST_F(DeviceRowView, Pictures)
{
    AddDevice("PC-LEA", true, { { "network", "lan-1" }, { "machineName", "LEA-DESK" }, { "operatingSystem", "Windows 11" },
        { "agentVersion", "2.4.1" } });
    AddDevice("Updating", true, { { "availableVersion", "2.5.0" }, { "updateStatus", "installing" } });
    const QUuid asleep = AddDevice("Asleep", false, { { "network", "lan-1" } });
    AddDevice("Dark", false);
    AddDevice("Mine", true, { { "session", { { "technician", Ann.toStdString() } } } });
    AddDevice("Bobs", true, { { "session", { { "technician", Bob.toStdString() } } } });
    AddDevice("Old", true, { { "availableVersion", "2.5.0" } });
    AddDevice("Failed", true, { { "updateStatus", "failed" } });
    // The first 20 of the 90 letters give way to a text of 19 characters, which leaves a name of
    // 89: readable words first, then a run of wide letters that has to be cut.
    AddDevice(QString(90, u'W').replace(0, 20, QStringLiteral("Reception computer ")).toUtf8().constData(), true);
    const QUuid pc = AddDevice("Desk", true);
    Load();
    // Sends the wake first, so that the picture shows the row as it looks after the command.
    Execute(list->WakeCommand(), Row(asleep));
    Settle();
    // Taller for this one picture, to give the ten rows more room; the menus below go back to the
    // usual height.
    Resize(QSize(1000, 900));
    Picture("rows");

    Resize(QSize(1000, 640));
    list->SetSearchText(QStringLiteral("Desk"));
    Settle();
    OpenMenu(pc, "ManageButton", "ManageMenu");
    // One click only, so the picture shows the armed button. The Escape after it closes the menu
    // and disarms the removal.
    Click(InMenu(pc, "ManageMenu", "RevokeButton"));
    Picture("manage-armed");
    Escape();
    OpenMenu(pc, "TabsButton", "TabsMenu");
    Picture("tabs-empty");
    Escape();
    // Created past the view, straight on the server, so the list knows nothing of the tabs until
    // ReloadTabs runs.
    OstrelTest::Run(services->Api().CreateDeviceTabAsync(QStringLiteral("Clients")));
    OstrelTest::Run(services->Api().CreateDeviceTabAsync(QStringLiteral("Servers")));
    ReloadTabs();
    OpenMenu(pc, "TabsButton", "TabsMenu");
    Picture("tabs");
    Escape();
    // With the request held the menu stays in its loading state while both variants are pictured.
    holding->Hold("GET", Api + QStringLiteral("/device-access"));
    OpenMenu(pc, "AccessButton", "AccessMenu");
    ASSERT_TRUE(WaitHeld(1));
    Picture("access-loading");
    holding->StopHolding();
    holding->ReleaseAll();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !Row(pc)->AccessEditor()->IsBusy(); }));
    DeviceAccessEditor* editor = Row(pc)->AccessEditor();
    // Set by hand so that the loss, the error and the saved line stand in the menu together, which
    // shows how they share its room. Nothing is sent to the server for it.
    editor->SetLoss(QStringLiteral("Bob Stone will lose access to some computers (1 access removed)."));
    editor->SetErrorMessage(QStringLiteral("The server is temporarily unavailable. Try again in a moment."));
    editor->SetSavedMessage(QStringLiteral("Access saved."));
    Picture("access-alerts");
    Escape();
}

TEST_F(ReadOnlyDeviceRowView, Pictures)
{
    const QUuid pc = AddDevice("Front desk", true);
    Load();
    OpenMenu(pc, "AccessButton", "AccessMenu");
    // Waits for the editor to be set and loaded, so the picture shows the read-only alert and not
    // the progress line.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Row(pc)->AccessEditor() && !Row(pc)->AccessEditor()->IsBusy(); }));
    Picture("access-read-only");
    Escape();
}

} // namespace
