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
    ShootMenus(Folder, QStringLiteral("actions"), { Named(view, "ActionsMenu") });
    ScreenViewerView::Choices().Quality = 2;
    ShootMenus(Folder, QStringLiteral("view"), { Named(view, "ViewMenu") });
    ShootMenus(Folder, QStringLiteral("view-quality"), { Named(view, "ViewMenu"), Named(view, "QualityMenu") });
    ShootMenus(Folder, QStringLiteral("communication"), { Named(view, "CommunicationMenu") });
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
        ShootMenus(Folder, QString::fromLatin1(form.state), { Named(view, "ActionsMenu"), view.Control(QStringLiteral("MenuTransfer")) },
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
    ShootMenus(Folder, QStringLiteral("screens"), { Named(view, "ViewMenu"), view.Control(QStringLiteral("MenuScreens")) });
    Finish(view);
}


// A guest's viewer: no lock, restart, computer information or transfer.
TEST_F(MenuPictures, TheActionsMenuWithoutTheOwnersActions)
{
    ScreenViewerView& view = Make();
    Open(view);
    Paint(view);
    ShootMenus(Folder, QStringLiteral("actions-guest"), { Named(view, "ActionsMenu") });
    Finish(view);
}

} // namespace ViewerWindowsTests
