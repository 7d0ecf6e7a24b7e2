// The viewer's menus as pictures, in the light and the dark variant: each
// toolbar menu open as a live session shows it, the transfer submenu in each
// of its forms, and the screens submenu of three screens.
#include "viewerwindows/ViewerWindows.h"

#include "App/Ostrel.App/ViewModels/Support/TransferColleagueViewModel.h"
#include "chat/VoiceRig.h"

#include <QCoroSignal>

#include <thread>

namespace ViewerWindowsTests {

namespace {

using Ostrel::App::ViewModels::ScreenTransferActions;
using Ostrel::App::ViewModels::TransferColleagueViewModel;

const QString Folder = QStringLiteral("viewermenus");

void Paint(ScreenViewerView& view)
{
    for (QQuickItem* child : Item(view, "ScreenArea")->childItems())
        if (auto* surface = qobject_cast<Ostrel::App::Views::ScreenSurface*>(child))
            surface->Present(SurfaceTest::Solid(1920, 1080, QColor(40, 110, 200)));
    Item(view, "Overlay")->setProperty("shown", false);
}

} // namespace

class MenuPictures : public ScreensTest {
protected:
    void TearDown() override
    {
        colleagues.clear();
        ScreensTest::TearDown();
    }

    // A live viewer with every action, in the test's window.
    ScreenViewerView& Live(std::optional<ScreenTransferActions> transfer)
    {
        const auto direct = [](ViewerViewTests::SessionLog& log) { log.route = QStringLiteral("direct"); };
        views.push_back(ScreenViewerView::Create(engine, QStringLiteral("Screen of PC-LEA"), Factory(direct), &chat,
            []() -> QCoro::Task<Ostrel::App::ViewModels::RestartAnswer> { co_return {}; },
            []() -> QCoro::Task<QString> { co_return QString(); },
            []() -> QCoro::Task<QString> { co_return QString(); }));
        ScreenViewerView& view = *views.back();
        view.SetComputerInfo([]() -> QCoro::Task<Ostrel::App::ViewModels::ComputerInfoAnswer> { co_return {}; });
        view.SetTransferActions(std::move(transfer));
        Open(view);
        std::thread([&] { emit live.back()->StateChanged(live.back(), Ostrel::Transport::PeerState::Connected); }).join();
        Settle();
        Paint(view);
        return view;
    }

    // Opens each named menu in turn (a submenu through its own object),
    // and `entry`'s submenu inside the last one when given.
    void Shoot(ScreenViewerView& view, const QString& state, QList<QObject*> menus, int entry = -1)
    {
        for (QObject* menu : menus) {
            ASSERT_TRUE(menu);
            QMetaObject::invokeMethod(menu, "open");
            Settle();
        }
        if (entry >= 0) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(menus.last(), "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, entry));
            ASSERT_TRUE(item);
            QObject* submenu = item->property("subMenu").value<QObject*>();
            ASSERT_TRUE(submenu);
            QMetaObject::invokeMethod(submenu, "open");
            Settle();
            menus.append(submenu);
        }
        ViewTest::Pictures(window, Folder, state, [this] { Settle(); });
        for (auto at = menus.rbegin(); at != menus.rend(); ++at)
            QMetaObject::invokeMethod(*at, "close");
        Settle();
    }

    QObject* Named(ScreenViewerView& view, const char* name) { return view.findChild<QObject*>(QLatin1String(name)); }

    TransferColleagueViewModel* Colleague(const QString& name, const QString& role)
    {
        colleagues.push_back(std::make_unique<TransferColleagueViewModel>(nullptr, Ostrel::App::ViewModels::ColleagueOperation {},
            Ostrel::App::ViewModels::ColleagueOperation {}, name, role, QUuid::createUuid()));
        return colleagues.back().get();
    }

    std::vector<std::unique_ptr<TransferColleagueViewModel>> colleagues;
};

TEST_F(MenuPictures, EachToolbarMenuOpen)
{
    ChatTests::VoiceRig rig(false);
    chat.AttachVoice(rig.link.get());
    const DetachAtEnd detach { &chat };
    ScreenTransferActions none;
    none.LoadColleagues = []() -> QCoro::Task<ScreenTransferActions::Colleagues> { co_return {}; };
    ScreenViewerView& view = Live(none);
    Item(view, "InputBox")->setProperty("checked", true);
    Settle();
    Shoot(view, QStringLiteral("actions"), { Named(view, "ActionsMenu") });
    ScreenViewerView::Choices().Quality = 2;
    Shoot(view, QStringLiteral("view"), { Named(view, "ViewMenu") });
    Shoot(view, QStringLiteral("view-quality"), { Named(view, "ViewMenu"), Named(view, "QualityMenu") });
    Shoot(view, QStringLiteral("communication"), { Named(view, "CommunicationMenu") });
    Finish(view);
}

TEST_F(MenuPictures, TheTransferSubmenuInEachOfItsForms)
{
    TransferColleagueViewModel* ana = Colleague(QStringLiteral("Ana Ruiz"), QStringLiteral("Technician"));
    TransferColleagueViewModel* rd = Colleague(QStringLiteral("R&D Marc Dubois-Lefèvre"), QStringLiteral("Administrator"));
    Ostrel::Detail::Completion never;
    struct Form {
        const char* state;
        std::optional<QString> guest, leaving, pending;
        QList<TransferColleagueViewModel*> found;
        bool loading;
    } forms[] = {
        { "transfer-guest", QStringLiteral("Cleo Park"), {}, QStringLiteral("Proposed to Ana Ruiz…"), {}, false },
        { "transfer-leaving-guest", {}, QStringLiteral("Cleo Park"), {}, {}, false },
        { "transfer-pending", {}, {}, QStringLiteral("Waiting for Ana Ruiz to accept…"), {}, false },
        { "transfer-loading", {}, {}, {}, {}, true },
        { "transfer-colleagues", {}, {}, {}, { ana, rd }, false },
        { "transfer-no-colleague", {}, {}, {}, {}, false },
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.state);
        ScreenTransferActions actions;
        actions.Guest = [&form] { return form.guest; };
        actions.LeavingGuest = [&form] { return form.leaving; };
        actions.PendingLabel = [&form] { return form.pending; };
        actions.LoadColleagues = [&form, &never]() -> QCoro::Task<ScreenTransferActions::Colleagues> {
            if (form.loading)
                co_await qCoro(&never, &Ostrel::Detail::Completion::completed);
            co_return ScreenTransferActions::Colleagues { form.found, std::nullopt };
        };
        actions.Invite = [](TransferColleagueViewModel*) -> QCoro::Task<QString> { co_return QString(); };
        actions.Offer = actions.Invite;
        actions.Cancel = []() -> QCoro::Task<QString> { co_return QString(); };
        actions.RemoveGuest = actions.Cancel;
        ScreenViewerView& view = Live(actions);
        Shoot(view, QString::fromLatin1(form.state), { Named(view, "ActionsMenu"), view.Control(QStringLiteral("MenuTransfer")) },
            form.found.isEmpty() ? -1 : 1);
        Finish(view);
        view.setParentItem(nullptr);
    }
    never.Complete();
    Settle();
}

TEST_F(MenuPictures, TheScreensSubmenuOfThreeScreens)
{
    ScreenViewerView& view = Live(std::nullopt);
    Layout(Monitors(3, 1));
    Paint(view);
    Shoot(view, QStringLiteral("screens"), { Named(view, "ViewMenu"), view.Control(QStringLiteral("MenuScreens")) });
    Finish(view);
}

} // namespace ViewerWindowsTests

namespace ViewerWindowsTests {

// A guest's viewer: no lock, restart, computer information or transfer.
TEST_F(MenuPictures, TheActionsMenuWithoutTheOwnersActions)
{
    ScreenViewerView& view = Make();
    Open(view);
    Paint(view);
    Shoot(view, QStringLiteral("actions-guest"), { Named(view, "ActionsMenu") });
    Finish(view);
}

} // namespace ViewerWindowsTests
