// The screen viewer's transfer menu over the real actions of Ann's support
// panel, with Bob's console (his own home page and panel) online on the same
// development server in this process, everything on the system's clock.
// The menus open and their items are clicked as a user would, offscreen;
// what reaches Bob is read from his panel.
#include "App/Ostrel.App/ViewModels/Support/IncomingTransferViewModel.h"
#include "App/Ostrel.App/ViewModels/Support/ScreenViewRequest.h"
#include "App/Ostrel.App/ViewModels/Support/SupportRequestItemViewModel.h"
#include "App/Ostrel.App/ViewModels/Support/TransferColleagueViewModel.h"
#include "App/Ostrel.App/Themes/VariantScope.h"
#include "App/Ostrel.App/Views/Viewer/ScreenViewerView.h"
#include "home/Colleagues.h"
#include "home/HomeFixture.h"
#include "views/QuickSearch.h"
#include "views/ViewPictures.h"

#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_SupportPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_ViewerPlugin)

namespace {

using namespace HomeTest;
using Ostrel::App::Views::ScreenViewerView;

// One entry of a menu as it shows: its text, and whether it can be clicked.
struct Entry {
    QString Text;
    bool Enabled = true;
    bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& entry, std::ostream* out)
{
    *out << '"' << entry.Text.toStdString() << '"' << (entry.Enabled ? "" : " (disabled)");
}

class TransferMenu : public ViewTest::PageViewTest<HomeTest::HomePageOnTheSystemClock> {
protected:
    void SetUp() override
    {
        PageViewTest::SetUp();
        if (HasFatalFailure())
            return;
        home = Home();
        ASSERT_TRUE(home);
        panel = home->Support();
        bob = colleagues.OpenHome(Bob, Clock(), Parts());
        ASSERT_TRUE(bob);
        QObject::connect(panel, &SupportPanelViewModel::ScreenViewRequested, panel,
            [this](const ScreenViewRequest& request) { screens.push_back(request); });
    }

    void TearDown() override
    {
        if (view)
            for (const char* name : { "ActionsMenu", "MenuTransfer" })
                if (QObject* menu = Menu(name))
                    QMetaObject::invokeMethod(menu, "close");
        Settle();
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        colleagues.Close();
        PageViewTest::TearDown();
    }

    static void Settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    // A request of Ann's under control, announced on her hub.
    SupportRequestItemViewModel* ControlledRequest()
    {
        Json spec = Connected();
        spec["control"] = "granted";
        const QUuid id = Seed(spec);
        Announce(id);
        EXPECT_TRUE(OstrelTest::WaitUntil([&] { return panel->Find(id) != nullptr; }));
        return panel->Find(id);
    }
    void Announce(const QUuid& id, const Json& change = Json::object())
    {
        Control("POST", QStringLiteral("support-requests/") + id.toString(QUuid::WithoutBraces), change);
    }

    // The viewer of the tile's screen as the home page makes it from the
    // panel's request, placed in the window; it never connects.
    void OpenViewer(SupportRequestItemViewModel* tile)
    {
        screens.clear();
        panel->ViewScreen(tile);
        ASSERT_EQ(screens.size(), 1u);
        const ScreenViewRequest& request = screens.front();
        ASSERT_TRUE(request.Transfer && request.Transfer->LoadColleagues);
        view = ScreenViewerView::Create(engine, request.Title, {}, request.Chat, request.Restart, request.Lock,
            request.SecureAttention);
        ASSERT_TRUE(view);
        view->SetMachineName(request.MachineName);
        view->SetTransferActions(request.Transfer);
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(1280, 800));
        window.resize(1280, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        Settle();
    }

    QObject* Menu(const char* name) const
    {
        return view ? ViewTest::FindIn(view.get(), [&](QObject* o) { return o->objectName() == QLatin1String(name); })
                    : nullptr;
    }
    // The variant whose palette the object's own bindings read.
    static QString VariantOf(QObject* object)
    {
        auto* scope = qobject_cast<Ostrel::App::Themes::VariantScope*>(
            qmlAttachedPropertiesObject<Ostrel::App::Themes::VariantScope>(object, false));
        return scope ? scope->inForce() : QStringLiteral("<none>");
    }
    static bool IsOpen(QObject* popup) { return popup && popup->property("opened").toBool(); }
    static int Count(QObject* menu) { return menu ? menu->property("count").toInt() : 0; }
    static QQuickItem* ItemAt(QObject* menu, int index)
    {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
        return item;
    }
    // The entry of a submenu in its parent menu.
    static QQuickItem* EntryOf(QObject* parent, QObject* submenu)
    {
        for (int i = 0; i < Count(parent); ++i)
            if (QQuickItem* item = ItemAt(parent, i); item && qvariant_cast<QObject*>(item->property("subMenu")) == submenu)
                return item;
        return nullptr;
    }
    // What the transfer submenu shows, entry by entry.
    QList<Entry> Shown() const
    {
        QList<Entry> shown;
        QObject* transfer = Menu("MenuTransfer");
        for (int i = 0; i < Count(transfer); ++i)
            if (QQuickItem* item = ItemAt(transfer, i))
                shown.append({ ViewTest::Named(item, "EntryText")->property("text").toString(), item->isEnabled() });
        return shown;
    }
    // What the view built for it, in the same form.
    QList<Entry> Built() const
    {
        QList<Entry> built;
        for (const ScreenViewerView::TransferMenuEntry& entry : view->TransferMenu())
            built.append({ entry.Text, entry.IsColleague || static_cast<bool>(entry.Action) });
        return built;
    }
    QString Status() const
    {
        return qobject_cast<QQuickItem*>(view->Control(QStringLiteral("StatusText")))->property("text").toString();
    }

    // A click on an entry of an open menu, once the menu's list has laid
    // its entries out (at a frame): before, the menu is still empty and the
    // click lands outside it.
    void Pick(QObject* menu, QQuickItem* entry)
    {
        ASSERT_TRUE(menu && entry);
        auto* list = qvariant_cast<QQuickItem*>(menu->property("contentItem"));
        ASSERT_TRUE(list);
        ASSERT_TRUE(OstrelTest::WaitUntil([&] {
            const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
            return IsOpen(menu) && shown.contains(entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height())));
        })) << entry->property("text").toString().toStdString();
        ViewTest::ClickCentre(window, entry);
        Settle();
    }
    // The Actions menu opened anew, and the transfer submenu opened over it
    // once it shows `expected`, the view's own entries the same.
    void OpenTransferMenu(const QList<Entry>& expected)
    {
        QObject* actions = Menu("ActionsMenu");
        ASSERT_TRUE(actions);
        if (IsOpen(actions)) {
            QMetaObject::invokeMethod(actions, "close");
            ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !IsOpen(actions); }));
        }
        QMetaObject::invokeMethod(actions, "open");
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return IsOpen(actions); }));
        EXPECT_TRUE(OstrelTest::WaitUntil([&] { return Shown() == expected && Built() == expected; }))
            << testing::PrintToString(Shown()) << " built " << testing::PrintToString(Built());
        QObject* transfer = Menu("MenuTransfer");
        QQuickItem* entry = EntryOf(actions, transfer);
        ASSERT_TRUE(entry);
        EXPECT_TRUE(entry->isVisible());
        Pick(actions, entry);
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return IsOpen(transfer); }));
        Settle();
    }
    // The colleague's submenu opened from the transfer submenu; its Invite
    // and Pass items.
    QObject* OpenColleague(int index)
    {
        QObject* transfer = Menu("MenuTransfer");
        QQuickItem* entry = ItemAt(transfer, index);
        EXPECT_TRUE(entry);
        if (!entry)
            return nullptr;
        auto* submenu = qvariant_cast<QObject*>(entry->property("subMenu"));
        EXPECT_TRUE(submenu);
        Pick(transfer, entry);
        EXPECT_TRUE(OstrelTest::WaitUntil([&] { return IsOpen(submenu); }));
        Settle();
        return submenu;
    }
    void Picture(const char* state)
    {
        QTest::mouseMove(&window, QPoint(window.width() - 2, window.height() - 2));
        Settle();
        ViewTest::Pictures(window, QStringLiteral("viewermenus"), QString::fromLatin1(state), [] {
            for (int i = 0; i < 8; ++i)
                QCoreApplication::processEvents();
        });
    }
    // The card of the request on Bob's panel, once it arrived.
    IncomingTransferViewModel* CardOnBob(const QUuid& id)
    {
        IncomingTransferViewModel* found = nullptr;
        EXPECT_TRUE(OstrelTest::WaitUntil([&] {
            found = nullptr;
            for (IncomingTransferViewModel* card : bob->Panel()->IncomingTransfers())
                if (card->RequestId() == id)
                    found = card;
            return found != nullptr;
        }));
        return found;
    }
    // After an invitation or a pass from the menu: the card on Bob's panel,
    // the returned notice in the viewer's status, and at the next opening
    // the pending line with its withdraw item. The card, or null.
    IncomingTransferViewModel* Offered(SupportRequestItemViewModel* tile, bool invitation, const QString& pending)
    {
        IncomingTransferViewModel* card = CardOnBob(tile->Id());
        if (!card)
            return nullptr;
        EXPECT_EQ(card->IsInvitation(), invitation);
        EXPECT_EQ(card->FromName(), QStringLiteral("Ann Lee"));
        EXPECT_TRUE(OstrelTest::WaitUntil([&] { return Status() == pending; })) << Status().toStdString();
        EXPECT_EQ(tile->IsInvitationPending(), invitation);
        OpenTransferMenu({ { pending, false }, { QStringLiteral("Withdraw the proposal"), true } });
        return card;
    }
    bool NoCardOnBob()
    {
        return OstrelTest::WaitUntil([&] { return bob->Panel()->IncomingTransfers().isEmpty(); });
    }

    HomeViewModel* home = nullptr;
    SupportPanelViewModel* panel = nullptr;
    Colleagues colleagues { server };
    OnlineColleague* bob = nullptr;
    std::vector<ScreenViewRequest> screens;
    std::unique_ptr<ScreenViewerView> view;
};

// Invite Bob from the menu, Bob joins, take him out again, then pass him
// the session and withdraw: each step reaches Bob's panel, its notice shows
// in the viewer's status, and the next opening shows the new state.
TEST_F(TransferMenu, TheRealPanelsInviteAndPassFromTheViewersMenu)
{
    SupportRequestItemViewModel* tile = ControlledRequest();
    ASSERT_TRUE(tile);
    const QUuid id = tile->Id();
    OpenViewer(tile);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(view->LookupFailures().isEmpty()) << view->LookupFailures().join(u' ').toStdString();

    // The colleagues online, Ann left out: only Bob, under his label.
    OpenTransferMenu({ { QStringLiteral("Bob Kent · Technician"), true } });
    if (HasFatalFailure())
        return;
    ASSERT_EQ(view->TransferMenu().size(), 1);
    const ScreenViewerView::TransferMenuEntry& entry = view->TransferMenu().front();
    ASSERT_TRUE(entry.Colleague);
    EXPECT_EQ(entry.Text, entry.Colleague->Label());
    EXPECT_EQ(entry.Colleague->Name(), QStringLiteral("Bob Kent"));
    QObject* colleague = OpenColleague(0);
    ASSERT_TRUE(colleague);
    ASSERT_EQ(Count(colleague), 2);
    QQuickItem* invite = ItemAt(colleague, 0);
    QQuickItem* pass = ItemAt(colleague, 1);
    EXPECT_EQ(invite->property("text").toString(), QStringLiteral("Invite"));
    EXPECT_EQ(pass->property("text").toString(), QStringLiteral("Pass"));
    // made by the submenu's instantiator, in the variant of the menu it opens from
    EXPECT_EQ(VariantOf(colleague), VariantOf(Menu("MenuTransfer")));
    Picture("colleagues");

    // Invite: Bob's panel gets the invitation, Ann's viewer the pending line.
    Pick(colleague, invite);
    IncomingTransferViewModel* card = Offered(tile, true, QStringLiteral("Invitation sent to Bob Kent, waiting for the answer…"));
    ASSERT_TRUE(card);
    if (HasFatalFailure())
        return;
    Picture("pending");

    // Bob joins: the next opening shows him as the guest, whatever else.
    QMetaObject::invokeMethod(Menu("ActionsMenu"), "close");
    OstrelTest::Run(bob->Panel()->AcceptTransferAsync(card));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return tile->GuestName() == QStringLiteral("Bob Kent"); }));
    EXPECT_FALSE(tile->TransferPendingTo());
    OpenTransferMenu({ { QStringLiteral("With Bob Kent"), false }, { QStringLiteral("Remove from the support session"), true } });
    if (HasFatalFailure())
        return;
    Picture("guest");

    // Taken out: the notice, then the leaving line until the server confirms.
    Pick(Menu("MenuTransfer"), ItemAt(Menu("MenuTransfer"), 1));
    const QString removed = QStringLiteral("Bob Kent is no longer in the support session.");
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return Status() == removed; })) << Status().toStdString();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return tile->LeavingGuestName() == QStringLiteral("Bob Kent"); }));
    OpenTransferMenu({ { QStringLiteral("Removing Bob Kent…"), false } });
    if (HasFatalFailure())
        return;
    Picture("leaving");
    QMetaObject::invokeMethod(Menu("ActionsMenu"), "close");
    Announce(id, { { "leavingGuestName", nullptr } });
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !tile->LeavingGuestName() && !tile->GuestName(); }));

    // Pass: Bob's panel gets the transfer; withdrawn from the menu, it leaves him.
    OpenTransferMenu({ { QStringLiteral("Bob Kent · Technician"), true } });
    if (HasFatalFailure())
        return;
    colleague = OpenColleague(0);
    ASSERT_TRUE(colleague);
    Pick(colleague, ItemAt(colleague, 1));
    ASSERT_TRUE(Offered(tile, false, QStringLiteral("Waiting for Bob Kent to answer…")));
    if (HasFatalFailure())
        return;
    Pick(Menu("MenuTransfer"), ItemAt(Menu("MenuTransfer"), 1));
    EXPECT_TRUE(OstrelTest::WaitUntil(
        [&] { return Status() == QStringLiteral("Proposal withdrawn: the support session stays with you."); }))
        << Status().toStdString();
    EXPECT_TRUE(NoCardOnBob());
    EXPECT_FALSE(tile->TransferPendingTo());
    // nothing left pending: the colleagues again
    OpenTransferMenu({ { QStringLiteral("Bob Kent · Technician"), true } });
    EXPECT_TRUE(uiFailures.empty());
}

} // namespace
