// The viewer's three menus, its Close and Files buttons and the transfer
// submenu over scripted sessions and recording actions: what each opening
// refreshes, what each item calls, the lock held disabled while it runs, and
// each form of the transfer submenu, including a rebuild that finishes last.
#include "viewerwindows/ViewerWindows.h"

#include "App/Ostrel.App/ViewModels/Support/TransferColleagueViewModel.h"
#include "chat/VoiceRig.h"
#include "client/TraceCapture.h"

#include <QCoroSignal>
#include <QKeySequence>

#include <stdexcept>
#include <thread>

namespace ViewerWindowsTests {

using Ostrel::App::ViewModels::ScreenTransferActions;
using Ostrel::App::ViewModels::TransferColleagueViewModel;
using Ostrel::Detail::Completion;

namespace {

// Waits, inside an action, until the test lets it go on.
QCoro::Task<void> Held(Completion& gate)
{
    if (!gate.IsDone())
        co_await qCoro(&gate, &Completion::completed);
}

// A host that records its full-screen requests.
class RecordingHost : public Ostrel::App::Views::IScreenViewerHost {
public:
    void SetFullScreen(ScreenViewerView* view, bool on) override { requests.append({ view, on }); }
    QWindow* OwnWindow(ScreenViewerView*) override { return nullptr; }
    QList<std::pair<ScreenViewerView*, bool>> requests;
};

// One shown entry of a menu: its text as drawn, and whether it can be used.
struct Entry {
    QString text;
    bool enabled = true;
    bool submenu = false;
    bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& entry, std::ostream* out)
{
    *out << "{" << entry.text.toStdString() << (entry.enabled ? "" : ", disabled") << (entry.submenu ? ", submenu" : "")
         << "}";
}

QQuickItem* EntryAt(QObject* menu, int position)
{
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, position));
    return item;
}

QString Drawn(QQuickItem* entry)
{
    auto* text = entry->findChild<QQuickItem*>(QStringLiteral("EntryText"));
    return text ? text->property("text").toString() : QString();
}

QList<Entry> Entries(QObject* menu)
{
    QList<Entry> entries;
    const int count = menu->property("count").toInt();
    for (int position = 0; position < count; ++position)
        if (QQuickItem* item = EntryAt(menu, position))
            entries.append({ Drawn(item), item->isEnabled(), item->property("subMenu").value<QObject*>() != nullptr });
    return entries;
}

} // namespace

class MenusTest : public ScreensTest {
protected:
    void TearDown() override
    {
        ScreensTest::TearDown();
        ScreenViewerView::SetDefaultFilesOpener({});
    }

    ScreenViewerView& MakeWith(ScreenViewerView::RestartAction restart, ScreenViewerView::NoticeAction lock)
    {
        const auto direct = [](ViewerViewTests::SessionLog& log) { log.route = QStringLiteral("direct"); };
        views.push_back(ScreenViewerView::Create(engine, QStringLiteral("Screen of PC-LEA"), Factory(direct), &chat,
            std::move(restart), std::move(lock)));
        ScreenViewerView& view = *views.back();
        QObject::connect(&view, &ScreenViewerView::Closed, &view, [this, v = &view] { closed.push_back(v); });
        return view;
    }

    // Opens the toolbar menu, as a click on its button does, and closes it
    // unless told to keep it open.
    void OpenMenu(ScreenViewerView& view, const char* name, bool keepOpen = false)
    {
        QObject* menu = view.findChild<QObject*>(QLatin1String(name));
        ASSERT_TRUE(menu) << name;
        QMetaObject::invokeMethod(menu, "open");
        Settle();
        if (keepOpen)
            return;
        QMetaObject::invokeMethod(menu, "close");
        Settle();
    }
    void CloseMenu(ScreenViewerView& view, const char* name)
    {
        QMetaObject::invokeMethod(view.findChild<QObject*>(QLatin1String(name)), "close");
        Settle();
    }

    static void Click(ScreenViewerView& view, const char* name)
    {
        QQuickItem* item = Item(view, name);
        ASSERT_TRUE(item) << name;
        if (item->metaObject()->indexOfSignal("triggered()") >= 0)
            QMetaObject::invokeMethod(item, "triggered");
        else
            QMetaObject::invokeMethod(item, "clicked");
        Settle();
    }

    static bool IsChecked(ScreenViewerView& view, const char* name)
    {
        return Item(view, name)->property("checked").toBool();
    }

    static QString Status(ScreenViewerView& view) { return Item(view, "StatusText")->property("text").toString(); }

    static QObject* Transfer(ScreenViewerView& view) { return view.Control(QStringLiteral("MenuTransfer")); }

    TransferColleagueViewModel* Colleague(const QString& name, const QString& role = QStringLiteral("Technician"))
    {
        return new TransferColleagueViewModel(nullptr, {}, {}, name, role, QUuid::createUuid(), &owner);
    }

    // Transfer actions that record what they were asked; every text is the
    // notice to show.
    struct Recorded {
        std::optional<QString> guest;
        std::optional<QString> leaving;
        std::optional<QString> pending;
        QList<TransferColleagueViewModel*> colleagues;
        std::optional<QString> error;
        QStringList calls;
    };
    ScreenTransferActions ActionsOf(Recorded& r)
    {
        ScreenTransferActions actions;
        actions.Guest = [&r] { return r.guest; };
        actions.LeavingGuest = [&r] { return r.leaving; };
        actions.PendingLabel = [&r] { return r.pending; };
        actions.LoadColleagues = [&r]() -> QCoro::Task<ScreenTransferActions::Colleagues> {
            r.calls << QStringLiteral("load");
            co_return ScreenTransferActions::Colleagues { r.colleagues, r.error };
        };
        actions.Invite = [&r](TransferColleagueViewModel* c) -> QCoro::Task<QString> {
            r.calls << QStringLiteral("invite ") + c->Name();
            co_return QStringLiteral("Invitation sent to ") + c->Name() + QStringLiteral(".");
        };
        actions.Offer = [&r](TransferColleagueViewModel* c) -> QCoro::Task<QString> {
            r.calls << QStringLiteral("offer ") + c->Name();
            co_return QStringLiteral("Proposed to ") + c->Name() + QStringLiteral(".");
        };
        actions.Cancel = [&r]() -> QCoro::Task<QString> {
            r.calls << QStringLiteral("cancel");
            r.pending.reset();
            co_return QStringLiteral("Proposal withdrawn.");
        };
        actions.RemoveGuest = [&r]() -> QCoro::Task<QString> {
            r.calls << QStringLiteral("remove");
            co_return QStringLiteral("Removing the guest.");
        };
        return actions;
    }

    QObject owner;
};

TEST_F(MenusTest, LockAndRestartShowOnlyWithTheirActionsAndComputerInformationWithItsAction)
{
    ScreenViewerView& bare = Make();
    Open(bare);
    for (int opening = 0; opening < 2; ++opening) {
        OpenMenu(bare, "ActionsMenu", true);
        EXPECT_TRUE(Item(bare, "MenuClose")->isVisible());
        EXPECT_FALSE(Item(bare, "MenuLock")->isVisible());
        EXPECT_FALSE(Item(bare, "MenuRestart")->isVisible());
        EXPECT_FALSE(Item(bare, "MenuComputerInfo")->isVisible());
        EXPECT_EQ(Transfer(bare)->property("entryVisible").toBool(), false);
        CloseMenu(bare, "ActionsMenu");
    }
    Finish(bare);
    bare.setParentItem(nullptr);

    ScreenViewerView& full = MakeWith([]() -> QCoro::Task<Ostrel::App::ViewModels::RestartAnswer> { co_return {}; },
        []() -> QCoro::Task<QString> { co_return QString(); });
    full.SetComputerInfo([]() -> QCoro::Task<Ostrel::App::ViewModels::ComputerInfoAnswer> { co_return {}; });
    Recorded none;
    full.SetTransferActions(ActionsOf(none));
    Open(full);
    OpenMenu(full, "ActionsMenu", true);
    EXPECT_TRUE(Item(full, "MenuLock")->isVisible());
    EXPECT_TRUE(Item(full, "MenuRestart")->isVisible());
    EXPECT_TRUE(Item(full, "MenuComputerInfo")->isVisible());
    EXPECT_TRUE(Transfer(full)->property("entryVisible").toBool());
    CloseMenu(full, "ActionsMenu");
    Finish(full);
}

TEST_F(MenusTest, TheViewMenuShowsTheSharedChoicesAtEachOpening)
{
    ScreenViewerView& view = Make();
    Open(view);
    struct Case {
        int quality;
        bool actual;
        bool plain;
    } cases[] = { { 0, false, true }, { 1, true, false }, { 2, false, true }, { 2, true, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << ", actual " << c.actual);
        ScreenViewerView::Choices().Quality = c.quality;
        ScreenViewerView::Choices().ActualSize = c.actual;
        ScreenViewerView::Choices().PlainBackground = c.plain;
        OpenMenu(view, "ViewMenu");
        EXPECT_EQ(IsChecked(view, "MenuQualityAutomatic"), c.quality == 0);
        EXPECT_EQ(IsChecked(view, "MenuQualitySpeed"), c.quality == 1);
        EXPECT_EQ(IsChecked(view, "MenuQualityQuality"), c.quality == 2);
        EXPECT_EQ(IsChecked(view, "MenuFitWindow"), !c.actual);
        EXPECT_EQ(IsChecked(view, "MenuActualSize"), c.actual);
        EXPECT_EQ(IsChecked(view, "MenuBackground"), c.plain);
    }
    // The detach item follows the toolbar's button.
    for (bool shown : { false, true, false }) {
        Item(view, "DetachButton")->setVisible(shown);
        OpenMenu(view, "ViewMenu");
        EXPECT_EQ(Item(view, "MenuDetach")->isEnabled(), shown);
    }
    Finish(view);
}

TEST_F(MenusTest, CapturesAreEnabledAtTheOpeningAfterAMainAreaPicture)
{
    ScreenViewerView& view = Make();
    Open(view);
    Layout(Monitors(2, 0));
    OpenMenu(view, "ViewMenu");
    EXPECT_FALSE(Item(view, "MenuCaptureSave")->isEnabled());
    EXPECT_FALSE(Item(view, "MenuCaptureCopy")->isEnabled());

    // A detached screen's picture does not count.
    view.DetachSelected();
    Settle();
    ASSERT_TRUE(view.DetachedWindow(0));
    ASSERT_EQ(MainScreens(view), QList<int> { 1 });
    for (Ostrel::App::Views::ScreenSurface* surface : view.SurfacesOf(0))
        surface->Present(SurfaceTest::Solid(1920, 1080, Qt::red));
    OpenMenu(view, "ViewMenu");
    EXPECT_FALSE(Item(view, "MenuCaptureSave")->isEnabled());

    view.SurfacesOf(1).first()->Present(SurfaceTest::Solid(1920, 1080, Qt::blue));
    EXPECT_FALSE(Item(view, "MenuCaptureSave")->isEnabled()) << "only refreshed as the menu opens";
    OpenMenu(view, "ViewMenu");
    EXPECT_TRUE(Item(view, "MenuCaptureSave")->isEnabled());
    EXPECT_TRUE(Item(view, "MenuCaptureCopy")->isEnabled());
    Finish(view);
}

TEST_F(MenusTest, FullScreenGoesThroughTheHostAndDoesNothingWhenAlreadyFullScreen)
{
    ScreenViewerView& view = Make();
    RecordingHost host;
    Open(view);
    view.SetHost(&host);
    QQuickItem* elsewhere = Item(view, "ChatToggle");

    elsewhere->forceActiveFocus();
    Click(view, "MenuFullScreen");
    ASSERT_EQ(host.requests.size(), 1);
    EXPECT_EQ(host.requests[0], std::make_pair(&view, true));
    EXPECT_TRUE(qobject_cast<Ostrel::App::Views::ScreenSurface*>(window.activeFocusItem())) << "the screen has the focus";

    view.ApplyFullScreen(true);
    elsewhere->forceActiveFocus();
    Click(view, "MenuFullScreen");
    EXPECT_EQ(host.requests.size(), 1);
    EXPECT_EQ(window.activeFocusItem(), elsewhere);
    view.ApplyFullScreen(false);
    view.SetHost(nullptr);
    Finish(view);
}

TEST_F(MenusTest, ActionsItemsCallTheirOperations)
{
    ScreenViewerView& view = Make(Factory([](ViewerViewTests::SessionLog& log) { log.route = QStringLiteral("direct"); }));
    Open(view);
    std::thread([&] { emit live[0]->StateChanged(live[0], Ostrel::Transport::PeerState::Connected); }).join();
    Settle();
    ViewerViewTests::SessionLog& log = *logs[0];

    // The input item mirrors the toolbar's toggle at each opening and flips it.
    for (bool input : { false, true }) {
        Item(view, "InputBox")->setProperty("checked", input);
        OpenMenu(view, "ActionsMenu");
        EXPECT_EQ(IsChecked(view, "MenuInput"), input);
        Click(view, "MenuInput");
        EXPECT_EQ(IsChecked(view, "InputBox"), !input);
    }
    const int fullImages = log.fullImages;
    Click(view, "MenuRefresh");
    EXPECT_EQ(log.fullImages, fullImages + 1);
    Item(view, "InputBox")->setProperty("checked", true);
    Settle();
    const int wakes = log.wakes;
    Click(view, "MenuWakeDisplay");
    EXPECT_EQ(log.wakes, wakes + 1);
    Finish(view);
}

TEST_F(MenusTest, TheLockIsDisabledWhileItRunsAndEnabledAgainWhateverItsOutcome)
{
    struct Case {
        const char* name;
        bool fails;
        QString notice;
    } cases[] = {
        { "locked", false, QStringLiteral("The customer's session is locked.") },
        { "empty notice", false, QString() },
        { "throws", true, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Completion gate;
        int runs = 0;
        ScreenViewerView& view = MakeWith({}, [&]() -> QCoro::Task<QString> {
            ++runs;
            co_await Held(gate);
            if (c.fails)
                throw std::runtime_error("hub gone");
            co_return c.notice;
        });
        Open(view);
        // Live, so that the statistics take the status line back.
        std::thread([&] { emit live.back()->StateChanged(live.back(), Ostrel::Transport::PeerState::Connected); }).join();
        Settle();
        TraceCapture traces;
        Click(view, "MenuLock");
        EXPECT_FALSE(Item(view, "MenuLock")->isEnabled());
        EXPECT_EQ(Status(view), QStringLiteral("Locking the customer's session…"));
        gate.Complete();
        Settle();
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(Item(view, "MenuLock")->isEnabled());
        EXPECT_EQ(Status(view), c.notice.isEmpty() ? QStringLiteral("Locking the customer's session…") : c.notice);
        EXPECT_EQ(traces.Lines().filter(QStringLiteral("Verrouillage non demandé")).size(), c.fails ? 1 : 0);
        if (c.notice.isEmpty()) {
            // the locking notice stays until its time is over
            for (int second = 0; second < 5; ++second) {
                clock.Advance(1s);
                Settle();
            }
            EXPECT_EQ(Status(view), QStringLiteral("Locking the customer's session…"));
            for (int second = 0; second < 2; ++second) {
                clock.Advance(1s);
                Settle();
            }
            EXPECT_NE(Status(view), QStringLiteral("Locking the customer's session…"));
        }
        Finish(view);
        view.setParentItem(nullptr);
    }
}

TEST_F(MenusTest, RestartItemOpensTheConfirmationReadyAndCancelClosesIt)
{
    ScreenViewerView& view = MakeWith([]() -> QCoro::Task<Ostrel::App::ViewModels::RestartAnswer> { co_return {}; }, {});
    Open(view);
    QObject* flyout = view.findChild<QObject*>(QStringLiteral("RestartConfirmation"));
    Item(view, "RestartError")->setVisible(true);
    Item(view, "RestartConfirmButton")->setEnabled(false);
    Click(view, "MenuRestart");
    EXPECT_TRUE(flyout->property("visible").toBool());
    EXPECT_FALSE(Item(view, "RestartError")->isVisible());
    EXPECT_TRUE(Item(view, "RestartConfirmButton")->isEnabled());
    Click(view, "RestartCancelButton");
    EXPECT_FALSE(flyout->property("visible").toBool());
    Finish(view);
}

TEST_F(MenusTest, CommunicationItemsFollowTheChatAndToggleTheToolbar)
{
    ScreenViewerView& view = Make();
    Open(view);
    OpenMenu(view, "CommunicationMenu");
    EXPECT_FALSE(Item(view, "MenuMicrophone")->isEnabled()) << "no voice yet";

    ChatTests::VoiceRig rig(false);
    chat.AttachVoice(rig.link.get());
    const DetachAtEnd detach { &chat };
    Settle();
    ASSERT_TRUE(chat.HasVoice());
    OpenMenu(view, "CommunicationMenu");
    EXPECT_TRUE(Item(view, "MenuMicrophone")->isEnabled());
    EXPECT_FALSE(IsChecked(view, "MenuMicrophone"));
    Click(view, "MenuMicrophone");
    EXPECT_TRUE(chat.IsMicrophoneOn());
    OpenMenu(view, "CommunicationMenu");
    EXPECT_TRUE(IsChecked(view, "MenuMicrophone"));

    const struct {
        const char* Item;
        const char* Toolbar;
    } toggles[] = { { "MenuChat", "ChatToggle" }, { "MenuAudio", "AudioSwitch" } };
    for (const auto& toggle : toggles) {
        SCOPED_TRACE(toggle.Item);
        const QByteArray item = toggle.Item, toolbar = toggle.Toolbar;
        for (int round = 0; round < 2; ++round) {
            const bool before = IsChecked(view, toolbar.constData());
            OpenMenu(view, "CommunicationMenu");
            EXPECT_EQ(IsChecked(view, item.constData()), before);
            Click(view, item.constData());
            EXPECT_EQ(IsChecked(view, toolbar.constData()), !before);
        }
    }

    QObject* sound = Item(view, "AudioButton")->findChild<QObject*>(QStringLiteral("SoundFlyout"));
    ASSERT_TRUE(sound);
    EXPECT_FALSE(sound->property("visible").toBool());
    Click(view, "MenuVolume");
    EXPECT_TRUE(sound->property("visible").toBool());
    QMetaObject::invokeMethod(sound, "close");
    Finish(view);
}

TEST_F(MenusTest, FilesOpensTheCommanderOverTheViewersWindowAndCloseClosesOnce)
{
    QList<std::pair<Ostrel::App::ViewModels::ChatSessionViewModel*, QWindow*>> opened;
    ScreenViewerView::SetDefaultFilesOpener([&](auto* chat, QWindow* owner) { opened.append({ chat, owner }); });
    ScreenViewerView& view = Make();
    Open(view);
    Click(view, "FilesButton");
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].first, &chat);
    EXPECT_EQ(opened[0].second, &window);

    // Outside a window there is no owner.
    ScreenViewerView& loose = Make();
    Click(loose, "FilesButton");
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1].second, nullptr);

    Click(view, "MenuClose");
    Click(view, "CloseButton");
    Settle();
    EXPECT_EQ(ClosedCount(&view), 1);
}

TEST_F(MenusTest, TheTransferSubmenuInEachOfItsForms)
{
    TransferColleagueViewModel* ana = Colleague(QStringLiteral("Ana Ruiz"));
    TransferColleagueViewModel* bob = Colleague(QStringLiteral("Bob Kent"), QStringLiteral("Administrator"));
    struct Case {
        const char* name;
        Recorded state;
        QList<Entry> entries;
        bool loads;
    } cases[] = {
        { "guest, even with a proposal",
            { QStringLiteral("Cleo Park"), std::nullopt, QStringLiteral("Proposed to Ana Ruiz…"), { ana }, {}, {} },
            { { QStringLiteral("With Cleo Park"), false }, { QStringLiteral("Remove from the support session"), true } },
            false },
        { "leaving guest", { std::nullopt, QStringLiteral("Cleo Park"), std::nullopt, { ana }, {}, {} },
            { { QStringLiteral("Removing Cleo Park…"), false } }, false },
        { "pending proposal", { std::nullopt, std::nullopt, QStringLiteral("Proposed to Ana Ruiz…"), { ana }, {}, {} },
            { { QStringLiteral("Proposed to Ana Ruiz…"), false }, { QStringLiteral("Withdraw the proposal"), true } },
            false },
        { "colleagues", { std::nullopt, std::nullopt, std::nullopt, { ana, bob }, {}, {} },
            { { QStringLiteral("Ana Ruiz · Technician"), true, true },
                { QStringLiteral("Bob Kent · Administrator"), true, true } },
            true },
        { "no colleague", { std::nullopt, std::nullopt, std::nullopt, {}, {}, {} },
            { { QStringLiteral("No colleague has Tavrin Console open right now."), false } }, true },
        { "loading failed", { std::nullopt, std::nullopt, std::nullopt, {}, QStringLiteral("The server is unreachable."), {} },
            { { QStringLiteral("The server is unreachable."), false } }, true },
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenViewerView& view = Make();
        view.SetTransferActions(ActionsOf(c.state));
        Open(view);
        OpenMenu(view, "ActionsMenu");
        EXPECT_EQ(Entries(Transfer(view)), c.entries);
        EXPECT_EQ(c.state.calls, c.loads ? QStringList { QStringLiteral("load") } : QStringList {});
        Finish(view);
        view.setParentItem(nullptr);
    }
}

TEST_F(MenusTest, TransferItemsCallTheirOwnActionAndShowItsNotice)
{
    TransferColleagueViewModel* ana = Colleague(QStringLiteral("Ana Ruiz"));
    Recorded r { std::nullopt, std::nullopt, std::nullopt, { ana }, {}, {} };
    ScreenViewerView& view = Make();
    view.SetTransferActions(ActionsOf(r));
    Open(view);
    OpenMenu(view, "ActionsMenu");

    // Invite, from the colleague's own submenu in the menu.
    QObject* submenu = EntryAt(Transfer(view), 0)->property("subMenu").value<QObject*>();
    ASSERT_TRUE(submenu);
    EXPECT_EQ(Entries(submenu), (QList<Entry> { { QStringLiteral("Invite"), true }, { QStringLiteral("Pass"), true } }));
    QMetaObject::invokeMethod(EntryAt(submenu, 0), "triggered");
    Settle();
    EXPECT_EQ(r.calls, (QStringList { QStringLiteral("load"), QStringLiteral("invite Ana Ruiz") }));
    EXPECT_EQ(Status(view), QStringLiteral("Invitation sent to Ana Ruiz."));
    view.PickTransfer(0, 1);
    Settle();
    EXPECT_EQ(r.calls.last(), QStringLiteral("offer Ana Ruiz"));

    // A pending proposal hides the colleagues until it is withdrawn.
    r.pending = QStringLiteral("Proposed to Ana Ruiz…");
    OpenMenu(view, "ActionsMenu");
    ASSERT_EQ(Entries(Transfer(view)).size(), 2);
    QMetaObject::invokeMethod(EntryAt(Transfer(view), 1), "triggered");
    Settle();
    EXPECT_EQ(r.calls.last(), QStringLiteral("cancel"));
    EXPECT_EQ(Status(view), QStringLiteral("Proposal withdrawn."));
    OpenMenu(view, "ActionsMenu");
    EXPECT_EQ(Entries(Transfer(view)), (QList<Entry> { { QStringLiteral("Ana Ruiz · Technician"), true, true } }));

    // The tile dropped its colleague rows while the menu was open: nothing is sent.
    const qsizetype calls = r.calls.size();
    delete ana;
    view.PickTransfer(0, 0);
    Settle();
    EXPECT_EQ(r.calls.size(), calls);
    Finish(view);
}

TEST_F(MenusTest, TheRebuildThatFinishesLastSetsTheSubmenu)
{
    TransferColleagueViewModel* ana = Colleague(QStringLiteral("Ana Ruiz"));
    TransferColleagueViewModel* bob = Colleague(QStringLiteral("Bob Kent"));
    Completion first, second;
    int loads = 0;
    ScreenTransferActions actions;
    actions.LoadColleagues = [&]() -> QCoro::Task<ScreenTransferActions::Colleagues> {
        const int load = ++loads;
        co_await Held(load == 1 ? first : second);
        co_return ScreenTransferActions::Colleagues { { load == 1 ? ana : bob }, std::nullopt };
    };
    ScreenViewerView& view = Make();
    view.SetTransferActions(actions);
    Open(view);
    OpenMenu(view, "ActionsMenu");
    EXPECT_EQ(Entries(Transfer(view)), (QList<Entry> { { QStringLiteral("Looking for colleagues online…"), false } }));
    OpenMenu(view, "ActionsMenu");
    ASSERT_EQ(loads, 2);
    second.Complete();
    Settle();
    EXPECT_EQ(Entries(Transfer(view)), (QList<Entry> { { QStringLiteral("Bob Kent · Technician"), true, true } }));
    first.Complete();
    Settle();
    EXPECT_EQ(Entries(Transfer(view)), (QList<Entry> { { QStringLiteral("Ana Ruiz · Technician"), true, true } }));

    // A load that ends after a proposal went out shows the proposal, not the colleagues.
    Completion third;
    std::optional<QString> pending;
    actions.PendingLabel = [&pending] { return pending; };
    actions.LoadColleagues = [&]() -> QCoro::Task<ScreenTransferActions::Colleagues> {
        co_await Held(third);
        co_return ScreenTransferActions::Colleagues { { ana }, std::nullopt };
    };
    view.SetTransferActions(actions);
    OpenMenu(view, "ActionsMenu");
    pending = QStringLiteral("Proposed to Ana Ruiz…");
    third.Complete();
    Settle();
    EXPECT_EQ(Entries(Transfer(view)),
        (QList<Entry> { { QStringLiteral("Proposed to Ana Ruiz…"), false }, { QStringLiteral("Withdraw the proposal"), false } }));
    Finish(view);
}

TEST_F(MenusTest, AnAmpersandInANameStaysAnAmpersandAndNoMnemonic)
{
    Recorded r { std::nullopt, std::nullopt, std::nullopt, { Colleague(QStringLiteral("R&D Ana")) }, {}, {} };
    ScreenViewerView& view = Make();
    view.SetTransferActions(ActionsOf(r));
    Open(view);
    OpenMenu(view, "ActionsMenu");
    QQuickItem* entry = EntryAt(Transfer(view), 0);
    ASSERT_TRUE(entry);
    EXPECT_EQ(Drawn(entry), QStringLiteral("R&D Ana · Technician"));
    EXPECT_TRUE(QKeySequence::mnemonic(entry->property("text").toString()).isEmpty());

    r.colleagues.clear();
    r.guest = QStringLiteral("Tom & Jerry");
    OpenMenu(view, "ActionsMenu");
    entry = EntryAt(Transfer(view), 0);
    ASSERT_TRUE(entry);
    EXPECT_EQ(Drawn(entry), QStringLiteral("With Tom & Jerry"));
    EXPECT_TRUE(QKeySequence::mnemonic(entry->property("text").toString()).isEmpty());
    Finish(view);
}

} // namespace ViewerWindowsTests
