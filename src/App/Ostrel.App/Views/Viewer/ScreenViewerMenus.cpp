// The viewer's three toolbar menus, the Close and Files buttons and the
// transfer submenu: what each item does, and what each menu refreshes as it
// opens. Check marks and enabled states are refreshed at each opening only.
#include "ScreenViewerView.h"

#include "App/Ostrel.App/ViewModels/Chat/ChatSessionViewModel.h"
#include "App/Ostrel.App/ViewModels/RelayCommand.h"
#include "App/Ostrel.App/ViewModels/Support/TransferColleagueViewModel.h"
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"
#include "App/Ostrel.App/Views/Viewer/ViewerParts.h"
#include "common/Tasks.h"
#include "common/Trace.h"

#include <QVariantList>
#include <QVariantMap>

#include <new>

namespace Ostrel::App::Views {

namespace {

using ViewerParts::Text;
using ViewerParts::SessionsText;
using ViewerParts::Checked;
using ViewerParts::SetChecked;
using ViewerParts::SetEnabled;
using ViewerParts::Toggle;

// One opener serves every viewer in the process. It starts out empty, and a function-local static
// exists from its first use, so it can be set before a viewer is made.
ScreenViewerView::FilesOpener& DefaultOpener()
{
    static ScreenViewerView::FilesOpener opener;
    return opener;
}

// Calls open by its name at run time, so the popup's type need not be known here. A null popup is
// ignored, which lets callers pass a findChild result straight in.
void OpenPopup(QObject* popup)
{
    if (popup)
        QMetaObject::invokeMethod(popup, "open");
}

} // namespace

// Replaces the opener for viewers that are already open too, since OnFilesClicked reads it at each
// click and keeps no copy.
void ScreenViewerView::SetDefaultFilesOpener(FilesOpener opener)
{
    DefaultOpener() = std::move(opener);
}

// Connects by signal and slot names, because the items are held as plain QQuickItem pointers whose
// triggered, clicked and picked signals are unknown to C++ here. Missing items are skipped. Call
// it once per view: a second call would connect everything again and each pick would run twice.
void ScreenViewerView::WireMenus()
{
    const auto onClick = [this](QQuickItem* item, const char* slot) {
        if (item)
            connect(item, SIGNAL(triggered()), this, slot);
    };
    const auto onButton = [this](QQuickItem* item, const char* slot) {
        if (item)
            connect(item, SIGNAL(clicked()), this, slot);
    };
    // The menu is looked up by object name among the button's descendants, so the name given here
    // must match the one set on the menu. If it isn't found, that menu opens without being
    // refreshed.
    const auto onOpening = [this](QQuickItem* button, const char* menuName, const char* slot) {
        if (!button)
            return;
        if (QObject* menu = button->findChild<QObject*>(QLatin1String(menuName)))
            connect(menu, SIGNAL(aboutToShow()), this, slot);
    };

    // Actions
    onOpening(m_actionsMenuButton, "ActionsMenu", SLOT(RefreshActionsMenu()));
    onClick(m_menuInput, SLOT(OnMenuInputPicked()));
    onClick(m_menuClose, SLOT(OnClosePicked()));
    onClick(m_menuComputerInfo, SLOT(OnComputerInfoClicked()));
    onClick(m_menuLock, SLOT(OnLockPicked()));
    // Tested at wiring and not at each opening, unlike the computer information item in
    // RefreshActionsMenu, so m_lock and m_restart have to be set before this call for their items
    // to show.
    if (m_menuLock)
        m_menuLock->setVisible(static_cast<bool>(m_lock));
    onClick(m_menuRestart, SLOT(OnRestartPicked()));
    if (m_menuRestart)
        m_menuRestart->setVisible(static_cast<bool>(m_restart));
    onButton(m_restartCancelButton, SLOT(OnRestartCancelClicked()));
    onButton(m_restartConfirmButton, SLOT(OnRestartConfirmClicked()));
    onButton(m_closeButton, SLOT(OnClosePicked()));
    if (m_menuTransfer)
        connect(m_menuTransfer, SIGNAL(picked(int, int)), this, SLOT(OnTransferPicked(int, int)));

    // View
    onOpening(m_viewMenuButton, "ViewMenu", SLOT(OnViewMenuOpening()));
    onClick(m_menuDetach, SLOT(DetachSelected()));
    onClick(m_menuRefresh, SLOT(OnRefreshPicked()));
    onClick(m_menuWakeDisplay, SLOT(OnWakeDisplayPicked()));
    onClick(m_menuFullScreen, SLOT(EnterFullScreen()));
    onClick(m_menuFitWindow, SLOT(OnFitWindowPicked()));
    onClick(m_menuActualSize, SLOT(OnActualSizePicked()));
    // The three items share one slot that tells them apart by sender(), so each must be connected
    // directly and not through a lambda that calls the slot.
    for (QQuickItem* item : { m_menuQualityAutomatic.data(), m_menuQualitySpeed.data(), m_menuQualityQuality.data() })
        onClick(item, SLOT(OnQualityPicked()));
    // Applies the stored choice to the panel and scroll bars. The false leaves the keyboard focus
    // alone, since nobody has picked anything yet.
    SetActualSize(Choices().ActualSize, false);
    // The shared choices show from the start, not only from the first opening.
    RefreshViewMenu();

    // Communication
    onOpening(m_communicationMenuButton, "CommunicationMenu", SLOT(RefreshCommunicationMenu()));
    onClick(m_menuChat, SLOT(OnMenuChatPicked()));
    onClick(m_menuMicrophone, SLOT(OnMenuMicrophonePicked()));
    onClick(m_menuAudio, SLOT(OnMenuAudioPicked()));
    onClick(m_menuVolume, SLOT(OnMenuVolumePicked()));
    onClick(m_menuCaptureSave, SLOT(OnCaptureSavePicked()));
    onClick(m_menuCaptureCopy, SLOT(OnCaptureCopyPicked()));
    onButton(m_filesButton, SLOT(OnFilesClicked()));
}

// The two tasks are started without being awaited, so the menu can open before they end. The
// transfer submenu then fills in while it is already on screen.
void ScreenViewerView::RefreshActionsMenu()
{
    SetChecked(m_menuInput, Checked(m_inputBox));
    if (m_menuComputerInfo)
        m_menuComputerInfo->setVisible(static_cast<bool>(m_computerInfo));
    FireAndForget(PreparePasteAsync(), QStringLiteral("screen viewer"));
    FireAndForget(RebuildTransferMenuAsync(), QStringLiteral("screen viewer"));
}

// The resolution menu is rebuilt here and not in RefreshViewMenu, because WireMenus also calls
// that one at the start, when only the check marks are wanted.
void ScreenViewerView::OnViewMenuOpening()
{
    RefreshViewMenu();
    RebuildResolutionMenu();
}

void ScreenViewerView::RefreshViewMenu()
{
    SetChecked(m_menuFitWindow, !Choices().ActualSize);
    SetChecked(m_menuActualSize, Choices().ActualSize);
    // Follows the button, whose visibility RebuildScreens sets for one selected screen out of
    // several. isVisible() is also false while a parent item is hidden.
    SetEnabled(m_menuDetach, m_detachButton && m_detachButton->isVisible());
    SetChecked(m_menuBackground, Choices().PlainBackground);
    // The position in this array is the quality number: 0 automatic, 1 speed, 2 quality.
    // OnQualityPicked uses the same numbers, so a changed order would check the wrong item.
    const std::array<QQuickItem*, 3> qualities { m_menuQualityAutomatic, m_menuQualitySpeed, m_menuQualityQuality };
    for (int i = 0; i < int(qualities.size()); ++i)
        SetChecked(qualities[i], Choices().Quality == i);
    // One surface with a picture is enough: with two screens of which one still has no image, both
    // capture items are enabled.
    bool pictured = false;
    for (const ScreenSurface* surface : MainSurfaces())
        pictured = pictured || surface->ImageSize().has_value();
    SetEnabled(m_menuCaptureSave, pictured);
    SetEnabled(m_menuCaptureCopy, pictured);
}

// Without a chat session the microphone item ends up both disabled and unchecked. The chat and
// audio marks are read back from the toolbar controls that hold the state.
void ScreenViewerView::RefreshCommunicationMenu()
{
    SetChecked(m_menuChat, Checked(m_chatToggle));
    SetEnabled(m_menuMicrophone, m_chatSession && m_chatSession->HasVoice());
    SetChecked(m_menuMicrophone, m_chatSession && m_chatSession->IsMicrophoneOn());
    UpdateCameraMenu(m_chatSession);
    SetChecked(m_menuAudio, Checked(m_audioSwitch));
}

// The menu item keeps no state of its own. It flips the input box, and RefreshActionsMenu copies
// the box back into the check mark at the next opening.
void ScreenViewerView::OnMenuInputPicked()
{
    Toggle(m_inputBox);
}

// Shared by the menu item and the toolbar's Close button.
void ScreenViewerView::OnClosePicked()
{
    Close();
}

void ScreenViewerView::OnLockPicked()
{
    FireAndForget(LockAsync(), QStringLiteral("screen viewer"));
}

// No coroutine itself: it hands on the task of RunNoticeActionAsync, which OnLockPicked starts
// without waiting for it.
QCoro::Task<void> ScreenViewerView::LockAsync()
{
    return RunNoticeActionAsync(m_lock, m_menuLock, Text("Locking"), QStringLiteral("Verrouillage non demandé"));
}

// Restarts nothing yet; it opens the confirmation, whose confirm button is wired to
// OnRestartConfirmClicked. The error is hidden and the button enabled again first, so that nothing
// from an earlier attempt is left when the flyout opens.
void ScreenViewerView::OnRestartPicked()
{
    if (m_restartError)
        m_restartError->setVisible(false);
    SetEnabled(m_restartConfirmButton, true);
    OpenPopup(RestartFlyout());
}

void ScreenViewerView::OnRestartCancelClicked()
{
    if (QObject* flyout = RestartFlyout())
        QMetaObject::invokeMethod(flyout, "close");
}

// Looked up at each use and null without the panel or the flyout, so callers have to test the
// result.
QObject* ScreenViewerView::RestartFlyout() const
{
    return m_menusPanel ? m_menusPanel->findChild<QObject*>(QStringLiteral("RestartConfirmation")) : nullptr;
}

void ScreenViewerView::OnRefreshPicked()
{
    RefreshScreen();
}

void ScreenViewerView::OnWakeDisplayPicked()
{
    WakeDisplay();
}

void ScreenViewerView::OnMenuChatPicked()
{
    Toggle(m_chatToggle);
}

// The enabled state of the item dates from the menu's opening and may be stale by now, so both the
// session and CanExecute are tested again before the command runs.
void ScreenViewerView::OnMenuMicrophonePicked()
{
    if (!m_chatSession)
        return;
    ViewModels::RelayCommand* command = m_chatSession->ToggleMicrophoneCommand();
    if (command && command->CanExecute())
        command->Execute();
}

void ScreenViewerView::OnMenuAudioPicked()
{
    Toggle(m_audioSwitch);
}

// The flyout is searched for below the audio button, so without that button nothing opens.
void ScreenViewerView::OnMenuVolumePicked()
{
    if (m_audioButton)
        OpenPopup(m_audioButton->findChild<QObject*>(QStringLiteral("SoundFlyout")));
}

// The session is passed on as it stands, null included, so an opener has to cope with having no
// chat session.
void ScreenViewerView::OnFilesClicked()
{
    const FilesOpener& opener = DefaultOpener();
    if (opener)
        opener(m_chatSession, window());
}

// Takes effect at the next rebuild of the transfer menu. A rebuild that is already running works
// on its own copy and finishes with the earlier actions. Passing nullopt hides the submenu from
// the next rebuild on.
void ScreenViewerView::SetTransferActions(std::optional<TransferActions> actions)
{
    m_transferActions = std::move(actions);
}

// An entry with an empty action is a plain line of text: SetTransferMenu shows it disabled and
// PickTransfer ignores it.
ScreenViewerView::TransferMenuEntry ScreenViewerView::TransferMenuItem(
    const QString& text, std::function<QCoro::Task<QString>()> action)
{
    TransferMenuEntry entry;
    entry.Text = text;
    entry.Action = std::move(action);
    return entry;
}

// Fills the submenu in up to two steps. A guest, a leaving guest or a pending proposal is shown at
// once; otherwise a loading line stands in until the colleagues have arrived, and the state is
// asked for again before they are listed.
QCoro::Task<void> ScreenViewerView::RebuildTransferMenuAsync()
{
    // Set before the early return, so that the submenu is hidden when there are no actions.
    if (m_menuTransfer)
        m_menuTransfer->setProperty("entryVisible", m_transferActions.has_value());
    if (!m_transferActions)
        co_return;
    // The record can be replaced while the colleagues load.
    const TransferActions actions = *m_transferActions;
    // Wraps an operation so that its text is shown as a notice once it ends. The operation may
    // outlast the viewer, hence the guarded pointer tested after the co_await; the text is
    // returned in either case.
    const auto notice = [this](auto operation) {
        return [self = QPointer<ScreenViewerView>(this), operation]() -> QCoro::Task<QString> {
            QString text = co_await operation();
            if (self)
                self->ShowNotice(text);
            co_return text;
        };
    };

    // A guest or a pending proposal shows as it is now, also after the
    // colleagues load: the request may have moved on meanwhile.
    const auto stateForm = [&actions, &notice]() -> std::optional<QList<TransferMenuEntry>> {
        // The order decides: a present guest wins over a leaving one, and that one over a pending
        // proposal. The first line just names the state and has no action; a second line removes
        // or cancels, and is disabled if the record has no function for it.
        if (const std::optional<QString> guest = actions.Guest ? actions.Guest() : std::nullopt)
            return QList<TransferMenuEntry> { TransferMenuItem(SessionsText("GuestChip", { *guest }), {}),
                TransferMenuItem(SessionsText("GuestRemove"), actions.RemoveGuest ? notice(actions.RemoveGuest) : TransferAction()) };
        if (const std::optional<QString> leaving = actions.LeavingGuest ? actions.LeavingGuest() : std::nullopt)
            return QList<TransferMenuEntry> { TransferMenuItem(SessionsText("GuestLeavingChip", { *leaving }), {}) };
        if (const std::optional<QString> pending = actions.PendingLabel ? actions.PendingLabel() : std::nullopt)
            return QList<TransferMenuEntry> { TransferMenuItem(*pending, {}),
                TransferMenuItem(SessionsText("TransferCancel"), actions.Cancel ? notice(actions.Cancel) : TransferAction()) };
        return std::nullopt;
    };
    if (std::optional<QList<TransferMenuEntry>> form = stateForm()) {
        SetTransferMenu(std::move(*form));
        co_return;
    }

    SetTransferMenu({ TransferMenuItem(SessionsText("TransferLoading"), {}) });
    if (!actions.LoadColleagues) {
        SetTransferMenu({ TransferMenuItem(SessionsText("TransferNoColleague"), {}) });
        co_return;
    }
    // Taken before the co_await, because the viewer can be destroyed while the colleagues load. No
    // member may be used after the wait until this pointer has been tested.
    const QPointer<ScreenViewerView> self(this);
    const TransferActions::Colleagues loaded = co_await actions.LoadColleagues();
    if (!self)
        co_return;
    if (std::optional<QList<TransferMenuEntry>> form = stateForm()) {
        SetTransferMenu(std::move(*form));
        co_return;
    }
    QList<TransferMenuEntry> entries;
    for (ViewModels::TransferColleagueViewModel* colleague : loaded.first) {
        if (!colleague)
            continue;
        TransferMenuEntry entry = TransferMenuItem(colleague->Label(), {});
        entry.IsColleague = true;
        entry.Colleague = colleague;
        // The colleague rows belong to the tile, which may drop them while
        // the menu is open.
        const QPointer<ViewModels::TransferColleagueViewModel> held(colleague);
        // An operation the record lacks gives an empty function, which PickTransfer ignores.
        // Otherwise the row is tested when the action runs, not when the menu is built; if it has
        // gone, nothing is called and the text is empty.
        const auto with = [notice, held](auto operation) -> std::function<QCoro::Task<QString>()> {
            if (!operation)
                return {};
            return notice([held, operation]() -> QCoro::Task<QString> {
                if (!held)
                    co_return QString();
                co_return co_await operation(held.data());
            });
        };
        entry.Invite = with(actions.Invite);
        entry.Pass = with(actions.Offer);
        entries.append(std::move(entry));
    }
    // With nobody to list, the loader's own message is shown if it gave one, else the general
    // text, as a single disabled line.
    if (entries.isEmpty())
        entries.append(TransferMenuItem(loaded.second.value_or(SessionsText("TransferNoColleague")), {}));
    SetTransferMenu(std::move(entries));
}

// m_transferMenu is the list that picks are resolved against, so it is stored even without a menu
// item. As one model alone is filled, a row's position on screen equals its index in the list: the
// second colleague is index 1.
void ScreenViewerView::SetTransferMenu(QList<TransferMenuEntry> entries)
{
    m_transferMenu = std::move(entries);
    if (!m_menuTransfer)
        return;
    // Both models are replaced as a whole; only one of them is ever filled.
    QVariantList lines;
    QStringList colleagues;
    for (const TransferMenuEntry& entry : m_transferMenu) {
        if (entry.IsColleague)
            colleagues.append(entry.Text);
        else
            lines.append(QVariantMap { { QStringLiteral("text"), entry.Text },
                { QStringLiteral("enabled"), static_cast<bool>(entry.Action) } });
    }
    // Both are emptied first. Going from colleagues to lines would otherwise leave the old
    // colleagues beside the new lines until the last call.
    m_menuTransfer->setProperty("colleagues", QVariant());
    m_menuTransfer->setProperty("lines", QVariant());
    m_menuTransfer->setProperty("lines", lines);
    m_menuTransfer->setProperty("colleagues", colleagues);
}

void ScreenViewerView::OnTransferPicked(int index, int choice)
{
    PickTransfer(index, choice);
}

// The index comes from the menu as it was shown, and the list may have been replaced by a shorter
// one since, so it is checked against the present list.
void ScreenViewerView::PickTransfer(int index, int choice)
{
    if (index < 0 || index >= m_transferMenu.size())
        return;
    const TransferMenuEntry& entry = m_transferMenu[index];
    // For a colleague, choice 0 runs Invite and any other value Pass. For a plain line the choice
    // has no effect.
    const std::function<QCoro::Task<QString>()>& action = !entry.IsColleague ? entry.Action
        : choice == 0                                                     ? entry.Invite
                                                                          : entry.Pass;
    if (!action)
        return;
    // The action is copied into the coroutine's parameter, which lives until the coroutine ends. A
    // reference would dangle if the menu were rebuilt meanwhile, and the lambda coroutines inside
    // the action need their closure, which holds their captures, to outlive each wait.
    FireAndForget(
        [](std::function<QCoro::Task<QString>()> run) -> QCoro::Task<void> { co_await run(); }(action),
        QStringLiteral("screen viewer"));
}

} // namespace Ostrel::App::Views
