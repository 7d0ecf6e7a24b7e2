// The Sessions section offscreen over the real home page on the development
// server in this process: request tiles in their states with the actions
// menu, the colleagues' offer cards, and the section's banners, search,
// empty state and footer. Clicks and keys go through QTest; the home view's
// file and credential windows are recording factories. Pictures in the
// light and the dark variant.
#include "App/Ostrel.App/Texts/SessionsTexts.h"
#include "App/Ostrel.App/ViewModels/Chat/ChatSessionViewModel.h"
#include "App/Ostrel.App/ViewModels/Confirmation.h"
#include "App/Ostrel.App/ViewModels/Support/IncomingTransferViewModel.h"
#include "App/Ostrel.App/ViewModels/Support/SupportRequestItemViewModel.h"
#include "App/Ostrel.App/Views/Home/HomeView.h"
#include "home/Colleagues.h"
#include "home/HomeFixture.h"
#include "views/QuickSearch.h"
#include "views/ViewPictures.h"

#include <QGuiApplication>
#include <QJSValue>
#include <QQmlComponent>
#include <QQuickItem>
#include <QStyleHints>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <functional>

// These modules are linked statically, and a static QML plugin has to be imported by name for its
// types to be found when HostQml is loaded.
Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_HomePlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_SupportPlugin)

namespace {

using namespace HomeTest;
using Ostrel::App::Texts::SessionsTexts;
using Ostrel::App::Views::HomeView;
using Ostrel::App::Views::HomeWindows;

// A bare host for the section. The margin of 24 on each side leaves it 1052 of the 1100 pixels,
// and the background follows the variant in force so the pictures match it.
const char* const HostQml = R"(
import QtQuick
import Ostrel.App.Themes
import Ostrel.App.Views.Home
Rectangle {
    id: host
    property QtObject page
    property QtObject home
    color: VariantScope.palette.SurfaceBrush
    Styled.sheet: "qrc:/Ostrel/App/Views/Home/HomeStyles.txt"
    SessionsSection {
        x: 24; y: 24
        width: host.width - 48
        page: host.page
        home: host.home
    }
}
)";

// Shows the real section in a window, fed by the page's view model. Tests seed requests on the
// server, wait for them with Listed, find the tile through DelegateOf and act on it by mouse and
// keys; checks compare what is shown with the view model.
class Sessions : public ViewTest::PageViewTest<HomeTest::HomePage> {
protected:
    void SetUp() override
    {
        PageViewTest::SetUp();
        // A failed ASSERT in the base set-up only leaves that function, so it has to be asked for
        // here before its objects are used.
        if (HasFatalFailure())
            return;
        home = Home();
        ASSERT_TRUE(home);
        panel = home->Support();
        homeView = std::make_unique<HomeView>();
        homeView->setParentItem(window.contentItem());
        // The recorders are in place before the page is set, so no real file or credential window
        // can open during a test.
        HomeWindows windows;
        windows.OpenFiles = [this](ChatSessionViewModel* chat, QWindow*) { filesOpened << chat; };
        windows.ShowCredentials = [this](const QString& target, const QString&, auto, QWindow*) { credentials << target; };
        homeView->SetWindows(std::move(windows));
        homeView->SetPage(home);
        QQmlComponent component(&engine);
        component.setData(HostQml, QUrl(QStringLiteral("qrc:/sessionsection/Host.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        // Passed as initial properties, page and home are there when the section's bindings are
        // first evaluated; set afterwards, they would be null at first.
        host.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            { { QStringLiteral("page"), QVariant::fromValue<QObject*>(home) },
                { QStringLiteral("home"), QVariant::fromValue<QObject*>(homeView.get()) } })));
        ASSERT_TRUE(host) << component.errorString().toStdString();
        host->setParentItem(window.contentItem());
        host->setSize(QSizeF(1100, 1000));
        window.resize(1100, 1000);
        window.show();
        // Clicks and layout need a window that is really exposed; without the wait the first
        // checks could run before anything has been laid out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        Settle();
    }

    void TearDown() override
    {
        // The order matters: the colleagues' connections end first, then the host goes, and only
        // then the home view, because the host holds a plain pointer to it.
        colleagues.Close();
        host.reset();
        homeView.reset();
        QCoreApplication::processEvents();
        // processEvents does not carry out deleteLater by itself here, so those deletions are sent
        // explicitly, before the base takes down what the objects may still refer to.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PageViewTest::TearDown();
    }

    static void Settle()
    {
        // Several passes, because handling one event can post the next, such as a changed property
        // that asks for a new layout.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    static QObject* FindIn(QObject* root, const std::function<bool(QObject*)>& match)
    {
        return ViewTest::FindIn(root, match);
    }
    static QQuickItem* Named(QObject* root, const char* name) { return ViewTest::Named(root, name); }
    QQuickItem* Named(const char* name) const { return Named(host.get(), name); }
    // The delegate that shows that item or offer.
    QQuickItem* DelegateOf(const QObject* model) const
    {
        // Matches on the dataContext property, not on position, so it works in any order of tiles.
        // The property has to exist: an object without it would read as null and match a null
        // model.
        return qobject_cast<QQuickItem*>(FindIn(host.get(), [&](QObject* o) {
            return o->metaObject()->indexOfProperty("dataContext") >= 0
                && qvariant_cast<QObject*>(o->property("dataContext")) == model;
        }));
    }
    QObject* MenuOf(const SupportRequestItemViewModel* item) const
    {
        // A popup is a QObject but not an item, so it cannot be looked up with Named, which
        // returns items. Its contents can, starting from the popup.
        return FindIn(DelegateOf(item), [](QObject* o) { return o->objectName() == QLatin1String("ActionsMenu"); });
    }
    QQuickItem* InMenu(const SupportRequestItemViewModel* item, const char* name) const
    {
        return Named(MenuOf(item), name);
    }
    // A brush of the variant in force at the item.
    static QColor Brush(QQuickItem* item, const char* name)
    {
        // The palette may reach C++ as an object, a JavaScript value or a map, depending on how
        // QML hands it over. Each form is tried in turn; a name that is not found gives an invalid
        // colour, which fails the comparison.
        const QVariant palette = item->property("palette");
        if (auto* object = palette.value<QObject*>())
            return object->property(name).value<QColor>();
        if (palette.canConvert<QJSValue>())
            return palette.value<QJSValue>().property(QLatin1String(name)).toVariant().value<QColor>();
        return palette.toMap().value(QLatin1String(name)).value<QColor>();
    }
    // "opened" turns true only after the opening transition, and false as soon as closing begins.
    // Tests wait for it before they click inside a menu.
    static bool IsOpen(QObject* popup) { return popup && popup->property("opened").toBool(); }
    // isVisible also takes the parents into account, so an item in a hidden block counts as not
    // shown, as does one that was not found.
    static bool Shown(QQuickItem* item) { return item && item->isVisible(); }
    static QString TextOf(QQuickItem* item) { return item ? item->property("text").toString() : QStringLiteral("<none>"); }
    static QStringList Classes(QQuickItem* item)
    {
        return item ? item->property("classes").toStringList() : QStringList { QStringLiteral("<none>") };
    }

    void Click(QQuickItem* item)
    {
        // The ASSERT leaves only this helper: a missing item is reported as a failure, but the
        // calling test runs on.
        ASSERT_TRUE(item);
        ViewTest::ClickCentre(window, item);
        Settle();
    }
    void OpenMenu(const SupportRequestItemViewModel* item)
    {
        // Goes through the tile's own button as a user would, and returns once the menu is fully
        // open.
        Click(Named(DelegateOf(item), "MoreActions"));
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return IsOpen(MenuOf(item)); }));
        Settle();
    }
    void Escape()
    {
        QTest::keyClick(&window, Qt::Key_Escape);
        Settle();
    }
    // A request of Ann's seeded while her page is open, announced on her hub.
    QUuid Seed(Json spec)
    {
        // a request of someone else's names its own technician
        const QUuid id = spec.contains("technician")
            ? QUuid::fromString(QString::fromStdString(server.AddRequest(spec)["id"].get<std::string>()))
            : HomePage::Seed(std::move(spec));
        // The request is already stored; this empty update is there to have it announced, so that
        // the open page learns of it and Listed can find it.
        Control("POST", QStringLiteral("support-requests/") + id.toString(QUuid::WithoutBraces), Json::object());
        return id;
    }
    SupportRequestItemViewModel* Listed(const QUuid& id)
    {
        // The request arrives over the hub, hence the wait. If it does not come, null is returned,
        // and callers assert the result before using it.
        EXPECT_TRUE(OstrelTest::WaitUntil([&] { return panel->Find(id) != nullptr; }));
        Settle();
        return panel->Find(id);
    }
    // Pictures of the resting state: the pointer off every control first.
    void Picture(const char* state)
    {
        // In a window of 1100 by 1000 this is the point (1098, 998), within the margin beside the
        // section, so no button is drawn hovered and no tip covers the picture.
        QTest::mouseMove(&window, QPoint(window.width() - 2, window.height() - 2));
        Settle();
        ViewTest::Pictures(window, QStringLiteral("sessionsection"), QString::fromLatin1(state), [] { Settle(); });
    }
    static Json Agent(Json extra = Json::object())
    {
        Json agent = { { "machineName", "PC-LEA" }, { "windowsUser", "lea" }, { "platform", "windows" } };
        // Given fields replace the defaults and the others stay: with only a machineName passed,
        // the user is still "lea" and the platform "windows".
        agent.update(extra);
        return agent;
    }
    static Contracts::App::SupportTransferOfferDto Offer(const QUuid& id, const QString& from, int seconds)
    {
        Contracts::App::SupportTransferOfferDto offer;
        offer.RequestId = id;
        offer.FromName = from;
        Contracts::App::SupportAgentDto agent;
        agent.MachineName = QStringLiteral("PC-MARC");
        agent.WindowsUser = QStringLiteral("marc");
        offer.Agent = agent;
        offer.ExpiresInSeconds = seconds;
        return offer;
    }

    // A colleague online on a hub connection of their own, as their console
    // would be: listed as online in the team.
    void BringOnline(const QString& email, const QString& name)
    {
        // Any other colleague needs an account before connecting; for Bob none is added, as his is
        // taken to exist.
        if (email != Bob)
            server.AddAccount({ { "email", email.toStdString() }, { "password", "password" },
                { "displayName", name.toStdString() }, { "role", "Technician" }, { "roleLabel", "Technician" } });
        ASSERT_TRUE(colleagues.BringOnline(email, Clock()));
    }
    // Every item of that name under the root, in the order found.
    static QList<QQuickItem*> AllNamed(QObject* root, const char* name)
    {
        QList<QQuickItem*> found;
        FindIn(root, [&](QObject* o) {
            if (o->objectName() == QLatin1String(name))
                if (auto* item = qobject_cast<QQuickItem*>(o))
                    found << item;
            // Answering false each time keeps the search going through the whole tree, so every
            // match is collected instead of the first.
            return false;
        });
        return found;
    }

    // Home and panel are borrowed from the page and not deleted here.
    HomeViewModel* home = nullptr;
    SupportPanelViewModel* panel = nullptr;
    // Declared before the host, so that even plain destruction removes the host first, which
    // points to this view.
    std::unique_ptr<HomeView> homeView;
    std::unique_ptr<QQuickItem> host;
    // What the recording windows were asked to open, in order: the chats for the file window here,
    // the credential targets below.
    QList<ChatSessionViewModel*> filesOpened;
    QStringList credentials;
    Colleagues colleagues { server };
};

// For behaviour that ends after a moment by itself: real time passes without the test moving a
// clock.
class SessionsOnTheSystemClock : public Sessions {
protected:
    const TimeSource& Clock() const override { return TimeSource::System(); }
};

TEST_F(Sessions, TilesShowTheButtonsChipsAndClassesOfTheirState)
{
    // One row for each state of a request. The tiles pile up on the same page, so the picture at
    // the end shows all seven together.
    const struct {
        const char* Name;
        Json Spec;
        const char* Icon;
        bool CodeTitle;
        const char* Screen; // the one button of the screen slot, or ""
        bool Chat;
        const char* Chip; // a chip that shows, or ""
        // The marks the presence dot must carry. The loop also checks that a mark not named here
        // is absent.
        QStringList PresenceHas;
        QString CloseLabel;
    } rows[] = {
        { "pending code", Json::object(), "cle", true, "", false, "", {}, SessionsTexts::CancelCode() },
        { "device session", DeviceSession(), "ecran", false, "ViewScreen", true, "NoCodeChip",
            { QStringLiteral("online"), QStringLiteral("session") }, SessionsTexts::End() },
        { "consent requested", { { "status", "agent_connected" }, { "agent", Agent() }, { "control", "requested" } },
            "ecran", false, "ConsentRequested", true, "", { QStringLiteral("online") }, SessionsTexts::End() },
        { "control granted", { { "status", "agent_connected" }, { "agent", Agent() }, { "control", "granted" } }, "ecran",
            false, "ViewScreen", true, "", { QStringLiteral("online"), QStringLiteral("session") }, SessionsTexts::End() },
        { "connected", Connected(), "ecran", false, "TakeControl", true, "", { QStringLiteral("online") },
            SessionsTexts::End() },
        { "guest",
            { { "technician", Bob.toStdString() }, { "guest", Ann.toStdString() }, { "status", "agent_connected" },
                { "agent", Agent() }, { "invitedBy", "Bob Kent" } },
            "ecran", false,
            "", true, "InvitedByChip", { QStringLiteral("online") }, SessionsTexts::LeaveSession() },
        { "elevation refused",
            { { "status", "agent_connected" }, { "agent", Agent() }, { "control", "granted" }, { "elevation", "refused" } },
            "ecran", false, "ViewScreen", true, "ElevationChip", { QStringLiteral("online"), QStringLiteral("session") },
            SessionsTexts::End() },
    };
    // Everything the screen slot can hold. Each row names at most one, and the loop requires the
    // others to be hidden, so two buttons can never share the slot unnoticed.
    const char* const screens[] = { "ViewScreen", "TakeControl", "ConsentRequested" };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        SupportRequestItemViewModel* item = Listed(Seed(row.Spec));
        ASSERT_TRUE(item);
        QQuickItem* tile = DelegateOf(item);
        ASSERT_TRUE(tile);
        EXPECT_TRUE(tile->isVisible());
        EXPECT_EQ(Named(tile, "TileIcon")->property("kind").toString(), QString::fromLatin1(row.Icon));
        EXPECT_EQ(Shown(Named(tile, "CodeTitle")), row.CodeTitle);
        EXPECT_EQ(Shown(Named(tile, "MachineTitle")), !row.CodeTitle);
        for (const char* screen : screens)
            EXPECT_EQ(Shown(Named(tile, screen)), qstrcmp(screen, row.Screen) == 0) << screen;
        if (qstrcmp(row.Screen, "ConsentRequested") == 0) {
            // This entry only tells that the customer has been asked. It takes the button's place
            // but must not be clickable.
            EXPECT_FALSE(Named(tile, "ConsentRequested")->isEnabled());
        }
        // the slots keep their room with their buttons hidden
        EXPECT_GE(Named(tile, "ScreenSlot")->width(), 186);
        EXPECT_GE(Named(tile, "ChatSlot")->width(), 34);
        EXPECT_GE(Named(tile, "FilesSlot")->width(), 34);
        // Chat and files appear together, as soon as there is a customer; in these rows only the
        // pending code has none.
        EXPECT_EQ(Shown(Named(tile, "ChatButton")), row.Chat);
        EXPECT_EQ(Shown(Named(tile, "FilesButton")), row.Chat);
        EXPECT_TRUE(Shown(Named(tile, "MoreActions")));
        // Checks the row's own chip and the absence of the other four. For an empty name all five
        // must be hidden.
        for (const char* chip : { "NoCodeChip", "InvitedByChip", "ElevationChip", "GuestChip", "GuestLeavingChip" })
            EXPECT_EQ(Shown(Named(tile, chip)), qstrcmp(chip, row.Chip) == 0) << chip;
        const QStringList presence = Classes(Named(tile, "Presence"));
        for (const char* mark : { "online", "session" })
            EXPECT_EQ(presence.contains(QLatin1String(mark)), row.PresenceHas.contains(QLatin1String(mark))) << mark;
        EXPECT_EQ(item->CloseLabel(), row.CloseLabel);

        OpenMenu(item);
        EXPECT_EQ(TextOf(InMenu(item, "EndButton")), row.CloseLabel);
        // Only the guest row has the InvitedByChip. A guest gets a block of their own, while
        // passing the session on and keeping notes are left to the technician who owns it.
        const bool guest = qstrcmp(row.Chip, "InvitedByChip") == 0;
        EXPECT_EQ(Shown(InMenu(item, "GuestBlock")), guest);
        EXPECT_EQ(Shown(InMenu(item, "ColleagueBlock")), row.Chat && !guest);
        EXPECT_EQ(Shown(InMenu(item, "NotesBlock")), row.Chat && !guest);
        // the permanent block sits in the administrator block: never shown alone
        EXPECT_EQ(Shown(InMenu(item, "AdminBlock")), item->CanRequestAdmin());
        if (Shown(InMenu(item, "PermanentBlock"))) {
            EXPECT_TRUE(Shown(InMenu(item, "AdminBlock")));
        }
        // A code nobody has used yet has no session to act on, so its menu must not offer any of
        // the session blocks.
        if (!row.Chat) {
            for (const char* block : { "AdminBlock", "UpgradeBlock", "GuestBlock", "ColleagueBlock", "NotesBlock" })
                EXPECT_FALSE(Shown(InMenu(item, block))) << block;
        }
        // Closed before the next row, since an open popup would receive the click meant for the
        // next tile.
        Escape();
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !IsOpen(MenuOf(item)); }));

        if (qstrcmp(row.Chip, "ElevationChip") == 0) {
            EXPECT_TRUE(Classes(Named(tile, "ElevationChip")).contains(QStringLiteral("warning")));
            EXPECT_FALSE(Classes(Named(tile, "ElevationChip")).contains(QStringLiteral("info")));
        }
        if (qstrcmp(row.Chip, "NoCodeChip") == 0) {
            EXPECT_EQ(TextOf(Named(tile, "NoCodeChipText")), SessionsTexts::NoCode());
        }
        if (qstrcmp(row.Name, "control granted") == 0) {
            // the unread badge: none, the count, then "9+"
            QQuickItem* badge = Named(tile, "UnreadBadge");
            EXPECT_FALSE(Shown(badge));
            // 9 and 10 lie on either side of the limit: the first is still written as a number,
            // the second already as "9+".
            item->Chat()->SetUnread(9);
            Settle();
            EXPECT_TRUE(Shown(badge));
            EXPECT_EQ(TextOf(Named(tile, "UnreadText")), QStringLiteral("9"));
            item->Chat()->SetUnread(10);
            Settle();
            EXPECT_EQ(TextOf(Named(tile, "UnreadText")), QStringLiteral("9+"));
            item->Chat()->SetUnread(0);
            Settle();
            EXPECT_FALSE(Shown(badge));
            // Left unread on purpose, so the badge is part of the picture taken after the loop.
            item->Chat()->SetUnread(12);
        }
    }
    Picture("tiles");
}

// A flag needs a country code that is known, in either case of letters; anything else hides the
// whole line instead of showing a broken image. A hidden location wins over the country sent with
// it.
TEST_F(Sessions, TheLocationLineShowsTheCountrysFlagOrTheHiddenLocationWarning)
{
    const struct {
        const char* Name;
        Json Agent;
        bool Line;
        QString Flag; // the flag's source, or none shown
        bool Hidden;
    } rows[] = {
        { "known country", Agent({ { "country", "FR" } }), true, QStringLiteral("image://countryflag/fr"), false },
        { "lower-case code", Agent({ { "country", "de" } }), true, QStringLiteral("image://countryflag/de"), false },
        { "unknown code", Agent({ { "country", "ZZ" } }), false, QString(), false },
        { "no code", Agent({ { "country", "" } }), false, QString(), false },
        { "markup for a code", Agent({ { "country", "<b>" } }), false, QString(), false },
        { "hidden location", Agent({ { "anonymized", true }, { "country", "FR" } }), true, QString(), true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        // The agent's data comes from the row, so the tile is checked against what the server sent
        // and not against values set on the view model.
        SupportRequestItemViewModel* item = Listed(Seed({ { "status", "agent_connected" }, { "agent", row.Agent } }));
        ASSERT_TRUE(item);
        QQuickItem* tile = DelegateOf(item);
        ASSERT_TRUE(tile);
        EXPECT_EQ(Shown(Named(tile, "LocationLine")), row.Line);
        QQuickItem* flag = Named(tile, "LocationFlag");
        ASSERT_TRUE(flag);
        EXPECT_EQ(Shown(flag), !row.Flag.isEmpty());
        EXPECT_EQ(Shown(Named(tile, "LocationHidden")), row.Hidden);
        if (!row.Flag.isEmpty()) {
            EXPECT_EQ(flag->property("source").toUrl().toString(), row.Flag);
            EXPECT_EQ(flag->property("status").toInt(), 1); // Image.Ready
            // Ready alone would not show that the picture has the size the spacing below counts
            // on.
            EXPECT_EQ(flag->size(), QSizeF(20, 15));
            // the label follows the flag with the line's spacing (once laid out)
            QQuickItem* label = Named(tile, "LocationText");
            // With the flag at x = 0 the label has to start at 26, that is 20 for the flag and 6
            // for the gap. The position is set by a later layout pass, hence the wait.
            EXPECT_TRUE(OstrelTest::WaitUntil([&] { return label->x() == flag->x() + 20 + 6; })) << label->x();
        } else if (row.Line) {
            // a flag that is not shown takes no room
            QQuickItem* label = Named(tile, "LocationText");
            QQuickItem* warning = Named(tile, "LocationHidden");
            EXPECT_TRUE(OstrelTest::WaitUntil([&] { return label->x() == warning->x() + warning->width() + 6; }))
                << label->x();
        }
    }
}

TEST_F(Sessions, AHiddenLocationShowsTheWarningAndTheAddressWarningItsLine)
{
    SupportRequestItemViewModel* hidden = Listed(Seed({ { "status", "agent_connected" },
        { "agent", Agent({ { "anonymized", true }, { "address", "203.0.113.5" } }) },
        { "clientAddress", "198.51.100.7" } }));
    ASSERT_TRUE(hidden);
    // All three must hold first. The checks below compare the view with these same values, and
    // would prove little if both sides were false.
    ASSERT_TRUE(hidden->HasClientLocation() && hidden->IsClientLocationHidden() && hidden->HasAddressWarning());
    QQuickItem* tile = DelegateOf(hidden);
    EXPECT_EQ(Shown(Named(tile, "LocationLine")), hidden->HasClientLocation());
    EXPECT_EQ(Shown(Named(tile, "LocationHidden")), hidden->HasClientLocation() && hidden->IsClientLocationHidden());
    EXPECT_FALSE(Shown(Named(tile, "LocationFlag")));
    EXPECT_EQ(Shown(Named(tile, "AddressWarningLine")), hidden->HasAddressWarning());
    if (hidden->HasAddressWarning()) {
        EXPECT_EQ(TextOf(Named(tile, "AddressWarningText")), hidden->AddressWarning());
        // Plain text keeps any markup in the warning from being interpreted.
        EXPECT_EQ(Named(tile, "AddressWarningText")->property("textFormat").toInt(), int(Qt::PlainText));
    }
    Picture("hidden-location");
}

// Two colleagues online on their own hub connections: the owner's menu lists
// them with their offers, beside the notes; a pass leaves the menu open on
// the pending proposal.
TEST_F(Sessions, AnOwnersMenuListsTheOnlineColleaguesBesideTheNotes)
{
    BringOnline(Bob, QStringLiteral("Bob Kent"));
    BringOnline(QStringLiteral("cleo@ostrel.test"), QStringLiteral("Cleo Park"));
    // BringOnline asserts inside a helper, which does not end this test, so a failed connection
    // has to stop it here.
    if (HasFatalFailure())
        return;
    SupportRequestItemViewModel* item = Listed(Seed(Connected()));
    ASSERT_TRUE(item);
    item->SetNotesDraft(QStringLiteral("Printer driver reinstalled.\nThe customer calls back on Monday."));
    OpenMenu(item);
    // Both conditions are needed: "not loading" could also be true before the list has been asked
    // for, and the two rows show that the answer has arrived.
    ASSERT_TRUE(OstrelTest::WaitUntil(
        [&] { return !item->IsLoadingColleagues() && item->Colleagues()->Rows().size() == 2; }));
    Settle();
    QObject* menu = MenuOf(item);
    EXPECT_TRUE(Shown(InMenu(item, "ColleagueBlock")));
    EXPECT_TRUE(Shown(InMenu(item, "ColleaguePicker")));
    EXPECT_FALSE(Shown(InMenu(item, "ColleaguesLoading")));
    EXPECT_FALSE(Shown(InMenu(item, "NoColleague")));
    EXPECT_TRUE(Shown(InMenu(item, "NotesBlock")));
    EXPECT_EQ(TextOf(InMenu(item, "NotesBox")), item->NotesDraft());

    // Counts the rows that were really created in the menu, not the entries in the model.
    const QList<QQuickItem*> rows = AllNamed(menu, "ColleagueRow");
    ASSERT_EQ(rows.size(), 2);
    QQuickItem* picker = InMenu(item, "ColleaguePicker");
    // rows stack without overlapping, once laid out
    EXPECT_TRUE(OstrelTest::WaitUntil([&] {
        // Both positions are taken in the picker's coordinates. With a first row at 0 and 40 high,
        // the second may start at 40 or lower.
        return rows[1]->mapToItem(picker, QPointF()).y() >= rows[0]->mapToItem(picker, QPointF()).y() + rows[0]->height();
    }));
    QStringList names;
    for (QQuickItem* row : rows) {
        names << TextOf(Named(row, "ColleagueName"));
        EXPECT_EQ(TextOf(Named(row, "ColleagueRole")), QStringLiteral("Technician"));
        EXPECT_EQ(Named(row, "ColleagueName")->property("textFormat").toInt(), int(Qt::PlainText));
        // the row and its two buttons stay inside the menu's width
        EXPECT_EQ(row->width(), picker->width());
        for (const char* button : { "ColleagueInvite", "ColleaguePass" }) {
            QQuickItem* b = Named(row, button);
            ASSERT_TRUE(Shown(b)) << button;
            EXPECT_TRUE(b->isEnabled()) << button;
            // The button's right edge is mapped into the picker; half a pixel is allowed for
            // fractional layout.
            EXPECT_LE(b->mapToItem(picker, QPointF(b->width(), 0)).x(), picker->width() + 0.5) << button;
        }
    }
    EXPECT_EQ(names, (QStringList { "Bob Kent", "Cleo Park" }));
    // the open menu fits in the window
    auto* popupItem = qvariant_cast<QQuickItem*>(menu->property("contentItem"));
    ASSERT_TRUE(popupItem);
    // The popup is drawn above the page, so its own coordinates say nothing about the window.
    // Mapped to the scene, they can be compared with the window's edges.
    const QRectF onScene = popupItem->mapRectToScene(QRectF(0, 0, popupItem->width(), popupItem->height()));
    EXPECT_LE(onScene.bottom(), window.height());
    EXPECT_GE(onScene.left(), 0);
    Picture("menu-colleagues");

    // A pass to Bob: the proposal waits with its withdraw button, the menu stays.
    Click(Named(rows[0], "ColleaguePass"));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return item->IsTransferPending(); }));
    Settle();
    // The menu has to survive the change, because the button to withdraw the proposal is inside
    // it.
    EXPECT_TRUE(IsOpen(menu));
    EXPECT_TRUE(Shown(InMenu(item, "TransferPendingPart")));
    EXPECT_TRUE(Shown(InMenu(item, "CancelTransfer")));
    // The pending part takes the picker's place, so no second colleague can be chosen while one
    // proposal is waiting.
    EXPECT_FALSE(Shown(InMenu(item, "ColleaguePicker")));
    Picture("menu-pending");
}

// Ending a session with a customer takes two clicks on the same button. Closing the menu in
// between must forget the first, or a single later click would end the session.
TEST_F(Sessions, TheEndButtonArmsWithTheMenuOpenClosingDisarmsAndASecondClickEnds)
{
    SupportRequestItemViewModel* item = Listed(Seed(Connected()));
    ASSERT_TRUE(item);
    // Copied now, since the item may be gone by the time the test asks whether the request has
    // left the list.
    const QUuid id = item->Id();
    OpenMenu(item);
    Click(InMenu(item, "EndButton"));
    EXPECT_EQ(TextOf(InMenu(item, "EndButton")), SessionsTexts::ConfirmEnd());
    // Time for a menu that wrongly closes on the first click to do so before it is checked.
    HomePage::Linger(100ms);
    EXPECT_TRUE(IsOpen(MenuOf(item)));

    // Closed in between: disarmed, and the label is back.
    Escape();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !IsOpen(MenuOf(item)); }));
    // Checked on the view model as well as by the label, as it is the armed state that decides
    // what the next click does.
    EXPECT_FALSE(item->Confirmation()->IsArmed());
    EXPECT_EQ(item->CloseLabel(), SessionsTexts::End());

    OpenMenu(item);
    Click(InMenu(item, "EndButton"));
    ASSERT_EQ(TextOf(InMenu(item, "EndButton")), SessionsTexts::ConfirmEnd());
    // The menu belongs to the tile and may be deleted with it. The guarded pointer then turns
    // null, which the wait accepts as closed.
    QPointer<QObject> menu = MenuOf(item);
    Click(InMenu(item, "EndButton"));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !menu || !IsOpen(menu); }));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return panel->Find(id) == nullptr; }));

    // A code without a customer goes on the first click.
    SupportRequestItemViewModel* code = Listed(Seed(Json::object()));
    ASSERT_TRUE(code);
    const QUuid codeId = code->Id();
    OpenMenu(code);
    menu = MenuOf(code);
    Click(InMenu(code, "EndButton"));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !menu || !IsOpen(menu); }));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return panel->Find(codeId) == nullptr; }));
}

TEST_F(Sessions, FilesAndCredentialButtonsReachTheirWindowsWithTheTilesChatAndRequest)
{
    SupportRequestItemViewModel* item
        = Listed(Seed({ { "status", "agent_connected" }, { "agent", Agent() }, { "control", "granted" } }));
    ASSERT_TRUE(item);
    QQuickItem* tile = DelegateOf(item);
    QQuickItem* files = Named(tile, "FilesButton");
    ASSERT_TRUE(files);
    // Enabled with the file link only; the tip shows on hover either way.
    EXPECT_EQ(files->isEnabled(), item->Chat()->CanSendFiles());
    if (!files->isEnabled()) {
        // A click on the disabled button must not get through to the file window.
        Click(files);
        EXPECT_TRUE(filesOpened.isEmpty());
    }
    QTest::mouseMove(&window, files->mapToScene(QPointF(files->width() / 2, files->height() / 2)).toPoint());
    // The tip is looked up as a plain object because a popup is not an item.
    QObject* tip = FindIn(tile, [](QObject* o) { return o->objectName() == QLatin1String("FilesTip"); });
    ASSERT_TRUE(tip);
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return tip->property("visible").toBool(); }));
    // The click's handler, as an enabled button runs it.
    QMetaObject::invokeMethod(files, "clicked");
    Settle();
    // Exactly one entry: a click on the disabled button above would have shown up here as a
    // second.
    ASSERT_EQ(filesOpened.size(), 1);
    EXPECT_EQ(filesOpened[0], item->Chat());

    // The two credential buttons: tagged apart, each closes the menu and opens the dialog for the request.
    ASSERT_TRUE(item->CanRequestAdmin());
    // The two buttons differ by their tag, empty for the one-time request and "permanent" for the
    // other.
    const struct {
        const char* Button;
        QString Tag;
    } rows[] = { { "AdminWithCredentials", QString() }, { "PermanentWithCredentials", QStringLiteral("permanent") } };
    // Opened once for the picture and closed again, so each round of the loop starts from a closed
    // menu.
    OpenMenu(item);
    Picture("menu");
    Escape();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Button);
        OpenMenu(item);
        QQuickItem* button = InMenu(item, row.Button);
        ASSERT_TRUE(Shown(button));
        EXPECT_EQ(button->property("tag").toString(), row.Tag);
        // The record grows over the rows, so each click is judged by the one entry it adds.
        const qsizetype before = credentials.size();
        Click(button);
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !IsOpen(MenuOf(item)); }));
        ASSERT_EQ(credentials.size(), before + 1);
        // The target has to name the machine of this request, which Agent() sets to PC-LEA.
        EXPECT_TRUE(credentials.last().contains(QStringLiteral("PC-LEA"))) << credentials.last().toStdString();
    }
}

TEST_F(Sessions, NotesAreCutAtFourThousandCharacters)
{
    SupportRequestItemViewModel* item = Listed(Seed(Connected()));
    ASSERT_TRUE(item);
    OpenMenu(item);
    QQuickItem* notes = InMenu(item, "NotesBox");
    ASSERT_TRUE(Shown(notes));
    // A paste (an insert) and typing beyond the limit.
    QMetaObject::invokeMethod(notes, "insert", Q_ARG(int, 0), Q_ARG(QString, QString(4100, u'a')));
    Settle();
    // Of the 4100 characters inserted the last 100 are dropped. The box and the draft behind it
    // must agree, or the notes kept would differ from those on screen.
    EXPECT_EQ(notes->property("text").toString().size(), 4000);
    EXPECT_EQ(item->NotesDraft().size(), 4000);
    Click(notes);
    // Puts the cursor behind the last character, so the next key tries to add at the very end of a
    // full box.
    QTest::keyClick(&window, Qt::Key_End, Qt::ControlModifier);
    // The pasted text is all "a", so a single "b" in the draft would show that the key got past
    // the limit.
    QTest::keyClick(&window, Qt::Key_B);
    Settle();
    EXPECT_EQ(item->NotesDraft().size(), 4000);
    EXPECT_FALSE(item->NotesDraft().contains(u'b'));
}

TEST_F(Sessions, OfferCardsCountDownAndAFailedAcceptShowsItsErrorInTheDangerColour)
{
    // An id the server has no request for, which is what makes the accept below fail.
    const QUuid gone = QUuid::createUuid();
    panel->ReceiveTransfer(Offer(gone, QStringLiteral("Bob Kent"), 65), false);
    panel->ReceiveTransfer(Offer(QUuid::createUuid(), QStringLiteral("Cleo Park"), 600), true);
    Settle();
    ASSERT_EQ(panel->IncomingTransfers().size(), 2);
    IncomingTransferViewModel* first = nullptr;
    IncomingTransferViewModel* second = nullptr;
    // The cards are told apart by their request id, so the test does not depend on the order of
    // the list.
    for (IncomingTransferViewModel* card : panel->IncomingTransfers())
        (card->RequestId() == gone ? first : second) = card;
    ASSERT_TRUE(first && second);
    QQuickItem* card = DelegateOf(first);
    ASSERT_TRUE(card);
    EXPECT_TRUE(Shown(Named("Transfers")));
    EXPECT_EQ(TextOf(Named(card, "TransferRemaining")), first->RemainingLabel());
    // 65 seconds are written as 1:05, with the seconds padded to two digits; the 600 of the other
    // card give 10:00.
    EXPECT_TRUE(TextOf(Named(card, "TransferRemaining")).contains(QStringLiteral("1:05")));
    EXPECT_TRUE(TextOf(Named(DelegateOf(second), "TransferRemaining")).contains(QStringLiteral("10:00")));
    EXPECT_EQ(TextOf(Named(card, "TransferTitle")), first->Title());
    EXPECT_EQ(TextOf(Named(card, "TransferAccept")), first->AcceptLabel());
    EXPECT_FALSE(Shown(Named(card, "TransferError")));

    // The accept of an offer the server does not know, held on its way: both buttons wait.
    const QString accept = Api + QStringLiteral("/support-requests/") + gone.toString(QUuid::WithoutBraces)
        + QStringLiteral("/transfer/accept");
    // The request is stopped on its way, so the state between click and answer lasts long enough
    // to be checked.
    Hold(accept, "POST");
    Click(Named(card, "TransferAccept"));
    ASSERT_TRUE(WaitHeld(accept, 1));
    Settle();
    // While the answer is out neither button may work, or the same offer could be accepted twice
    // or declined in between.
    EXPECT_FALSE(Named(card, "TransferAccept")->isEnabled());
    EXPECT_FALSE(Named(card, "TransferDecline")->isEnabled());
    // the shared command waits on the other card too
    EXPECT_FALSE(Named(DelegateOf(second), "TransferAccept")->isEnabled());
    // Lets the request go on to the server, whose refusal then appears as the card's error.
    Release(accept);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return first->HasError(); }));
    Settle();
    QQuickItem* error = Named(card, "TransferError");
    EXPECT_TRUE(Shown(error));
    EXPECT_EQ(TextOf(error), first->ErrorTextValue());
    // Compared with the palette at the item itself, so the check holds in whichever variant is in
    // force.
    EXPECT_EQ(error->property("color").value<QColor>(), Brush(error, "DangerBrush"));
    // After a failure both answers are available again, so the offer can be retried or declined.
    EXPECT_TRUE(Named(card, "TransferAccept")->isEnabled());
    EXPECT_TRUE(Named(card, "TransferDecline")->isEnabled());
    // the answers keep their column's width, whatever room the texts leave
    for (IncomingTransferViewModel* offer : { first, second })
        EXPECT_EQ(Named(DelegateOf(offer), "TransferAnswers")->width(), 130) << offer->Title().toStdString();
    Picture("offers");

    // Declining takes the card away at once.
    Click(Named(DelegateOf(second), "TransferDecline"));
    // The other card, with its error, stays in the list.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return panel->IncomingTransfers().size() == 1; }));
}

TEST_F(Sessions, SearchBannersEmptyStateAndFooter)
{
    // Loaded and empty: the empty state, no footer; the address as the customer types it.
    ASSERT_TRUE(panel->IsEmpty());
    EXPECT_TRUE(Shown(Named("EmptyState")));
    EXPECT_FALSE(Shown(Named("Footer")));
    const QString address = panel->SupportPageAddress();
    // The development server is "http://127.0.0.1:<port>": the scheme stays, and the port.
    EXPECT_EQ(address, QStringLiteral("http://127.0.0.1:%1").arg(server.Port()));
    // Read from plainText, so the address is compared without any markup around it.
    EXPECT_TRUE(Named("EmptyHint")->property("plainText").toString().contains(address));
    EXPECT_FALSE(Shown(Named("Transfers")));
    // An empty offers area must not leave a gap above the list.
    EXPECT_EQ(Named("Transfers")->height(), 0);
    Picture("empty");

    const QUuid a = Seed(Connected());
    // Only the machine name differs between the two requests, so a search for it can match just
    // this one.
    const QUuid b = Seed({ { "status", "agent_connected" }, { "agent", Agent({ { "machineName", "SRV-COMPTA" } }) } });
    ASSERT_TRUE(Listed(a) && Listed(b));
    EXPECT_FALSE(Shown(Named("EmptyState")));
    EXPECT_TRUE(Shown(Named("Footer")));
    // Its beginning and end are checked separately, because the expiry at the end comes from the
    // view model.
    const QString footer = Named("Footer")->property("plainText").toString();
    EXPECT_TRUE(footer.startsWith(SessionsTexts::FooterStart() + u' ' + address)) << footer.toStdString();
    EXPECT_TRUE(footer.endsWith(panel->FooterExpiry()));

    QQuickItem* search = Named("SearchBox");
    ASSERT_TRUE(search);
    // Blanks alone do not filter, and "srv-compta" finds SRV-COMPTA, so case does not count. The
    // empty query comes last and brings both tiles back for the banner checks.
    const struct {
        QString Query;
        bool ShowsA;
        bool ShowsB;
    } rows[] = { { QStringLiteral("   "), true, true }, { QStringLiteral("srv-compta"), false, true },
        { QStringLiteral("nothing-like-it"), false, false }, { QString(), true, true } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Query.toStdString());
        Click(search);
        // Everything is selected and deleted first, or each query would be added to the one
        // before.
        QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_Delete);
        for (const QChar c : row.Query)
            QTest::keyClick(&window, c.toLatin1());
        Settle();
        // The text is kept as typed, blanks included, even where it filters nothing.
        EXPECT_EQ(panel->SearchText(), row.Query);
        // A tile that does not match is still found by DelegateOf: the search hides it and does
        // not remove it from the list.
        EXPECT_EQ(Shown(DelegateOf(panel->Find(a))), row.ShowsA);
        EXPECT_EQ(Shown(DelegateOf(panel->Find(b))), row.ShowsB);
        // hidden tiles take no room; the list is not empty, so no empty state
        if (!row.ShowsA) {
            EXPECT_EQ(DelegateOf(panel->Find(a))->height(), 0);
        }
        // No match is not the same as no requests, so the empty state stays away and the footer
        // stays.
        EXPECT_FALSE(Shown(Named("EmptyState")));
        EXPECT_TRUE(Shown(Named("Footer")));
        // the figures count every request
        EXPECT_EQ(TextOf(Named("ConnectedFigureValue")), QStringLiteral("2"));
    }

    // The banners: an error, and a notice until it is dismissed; outside text stays plain.
    EXPECT_FALSE(Shown(Named("ErrorBanner")));
    EXPECT_FALSE(Shown(Named("NoticeBanner")));
    // The tags must appear as characters, as the text of a message may come from outside.
    panel->SetErrorMessage(QStringLiteral("<b>Server</b> unavailable"));
    panel->SetNoticeMessage(QStringLiteral("Bob Kent took the session over."));
    Settle();
    EXPECT_TRUE(Shown(Named("ErrorBanner")));
    EXPECT_EQ(TextOf(Named("ErrorText")), QStringLiteral("<b>Server</b> unavailable"));
    EXPECT_EQ(Named("ErrorText")->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_TRUE(Shown(Named("NoticeBanner")));
    Picture("banners");
    Click(Named("CloseNotice"));
    EXPECT_FALSE(Shown(Named("NoticeBanner")));
    // The click has to clear the message in the view model too; otherwise the view and its data
    // would disagree.
    EXPECT_FALSE(panel->HasNotice());
    // An empty message is what takes the error banner away; unlike the notice it is not closed by
    // a button here.
    panel->SetErrorMessage(QString());
    Settle();
    EXPECT_FALSE(Shown(Named("ErrorBanner")));
}

// The address copy on the system clock: the icon and tip for a moment, then back.
TEST_F(SessionsOnTheSystemClock, TheCopyButtonPutsTheAddressOnTheClipboardForAMoment)
{
    QStringList copied;
    // The text goes to a list instead of the system clipboard, so the test neither needs one nor
    // overwrites it.
    homeView->SetClipboard([&](const QString& text) { copied << text; });
    QQuickItem* copy = Named("CopyAddress");
    ASSERT_TRUE(copy);
    Click(copy);
    // Compares the whole list, so a click that copied twice would fail as well.
    ASSERT_EQ(copied, QStringList { home->Network()->ServerAddress() });
    EXPECT_EQ(TextOf(Named("ServerAddress")), home->Network()->ServerAddress());
    // The changed icon is checked right after the click, before the wait below sees it turn back.
    EXPECT_EQ(Named("CopyIcon")->property("kind").toString(), QStringLiteral("valide"));
    // Five seconds is the longest the test waits, not the time the icon is meant to stay.
    EXPECT_TRUE(OstrelTest::WaitUntil(
        [&] { return Named("CopyIcon")->property("kind").toString() == QStringLiteral("copier"); }, 5000ms));
}

} // namespace
