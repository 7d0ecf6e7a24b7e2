/*
 * Runs the access policy page: shows the groups and the intake choice as lists and edits one
 * selected group at a time. LoadAsync fetches a DeviceAccessStateDto and hands it to Apply, which
 * refills the lists, restores the selection and builds or keeps the GroupEditor. Server changes go
 * through RunAsync, which holds the busy flag and turns failures into messages, around a core
 * method that sends the change and reloads once it is committed. Changing the mode and deleting a
 * group take a preview and then a confirming call; saving a group needs the second call only when
 * access would be lost.
 */
#include "App/Ostrel.App/ViewModels/Devices/DeviceAccessViewModel.h"

#include "App/Ostrel.App/Texts/DeviceAccessTexts.h"
#include "client/Api/ApiClient.h"
#include "client/Auth/LoginMessages.h"
#include "client/ServerFailures.h"
#include "common/Errors.h"
#include "contracts/App/DeviceAccessApi.h"
#include "localization/CompositeFormat.h"
#include "localization/Plural.h"

#include <QPointer>
#include <QStringList>

#include <new>

namespace Ostrel::App::ViewModels {

using Contracts::App::DeviceAccessApi;
using Contracts::App::DeviceAccessGroupDto;
using Contracts::App::DeviceAccessImpactDto;
using Contracts::App::DeviceAccessStateDto;
using Localization::Plural;
using Texts::DeviceAccessTexts;

namespace {

template <class T>
QList<T> ItemsOf(const std::optional<QList<T>>& list)
{
    return list.value_or(QList<T>());
}

constexpr int MaxGroupNameLength = 100;
const QString TechnicianRole = QStringLiteral("Technician");

QString Formatted(const QString& text, const QList<QVariant>& values)
{
    return Localization::CompositeFormatValues(text, values).value_or(text);
}

} // namespace

// ---- AccessCheck ------------------------------------------------------------

AccessCheck::AccessCheck(
    const QUuid& id, QString label, std::optional<QString> detail, bool isChecked, QObject* parent)
    : ObservableObject(parent)
    , m_id(id)
    , m_label(std::move(label))
    , m_detail(std::move(detail))
    , m_isChecked(isChecked)
{
}

// The owner's callback runs before the change is announced, so listeners to IsChecked already find
// a pending confirmation withdrawn. Setting the present value again does nothing, so a view
// writing back the same state does not count as an edit.
void AccessCheck::SetIsChecked(bool checked)
{
    if (m_isChecked == checked)
        return;
    OnPropertyChanging("IsChecked");
    m_isChecked = checked;
    if (m_changed)
        m_changed();
    OnPropertyChanged("IsChecked");
}

// ---- GroupEditor ------------------------------------------------------------

GroupEditor::GroupEditor(const QUuid& id, const QString& name, bool allTechnicians, QObject* parent)
    : ObservableObject(parent)
    , m_id(id)
    , m_loadedName(name)
{
    SetName(name);
    SetAllTechnicians(allTechnicians);
}

void GroupEditor::SetName(const QString& name)
{
    if (SetProperty(m_name, name, "Name"))
        Touch();
}

void GroupEditor::SetAllTechnicians(bool all)
{
    if (SetProperty(m_allTechnicians, all, "AllTechnicians", { "HasMemberList" }))
        Touch();
}

// Takes ownership of the check, which BuildEditor creates without a parent, so it is destroyed
// with the editor. The initial tick is already in place when the callback is set, so only later
// changes count as edits.
void GroupEditor::AddDevice(AccessCheck* check)
{
    check->setParent(this);
    m_devices.append(check);
    check->SetChanged([this] { Touch(); });
}

void GroupEditor::AddTechnician(AccessCheck* check)
{
    check->setParent(this);
    m_technicians.append(check);
    check->SetChanged([this] { Touch(); });
}

void GroupEditor::SetLoss(const std::optional<QString>& loss)
{
    SetProperty(m_loss, loss, "Loss", { "HasLoss", "SaveLabel" });
}

QString GroupEditor::SaveLabel() const
{
    return m_loss ? DeviceAccessTexts::ConfirmSave() : DeviceAccessTexts::Save();
}

void GroupEditor::SetDeleteConfirmation(const std::optional<QString>& text)
{
    SetProperty(m_deleteConfirmation, text, "DeleteConfirmation", { "IsDeleteConfirming", "DeleteLabel" });
}

QString GroupEditor::DeleteLabel() const
{
    return m_deleteConfirmation ? DeviceAccessTexts::ConfirmDelete() : DeviceAccessTexts::DeleteGroup();
}

// A preview describes the values it was made from, so an edit withdraws both the save's loss and
// the delete's confirmation, and the next click previews again. The touched mark is what makes
// Apply keep this editor across a reload.
void GroupEditor::Touch()
{
    m_isTouched = true;
    SetLoss(std::nullopt);
    SetDeleteConfirmation(std::nullopt);
}

// ---- DeviceAccessViewModel --------------------------------------------------

DeviceAccessViewModel::DeviceAccessViewModel(Client::ApiClient& api, CancellationToken cancellation, QObject* parent)
    : ObservableObject(parent)
    , m_api(api)
    , m_cancellation(std::move(cancellation))
    , m_groupModel(new RowListModel<AccessGroupItem, QUuid>([](const AccessGroupItem& item) { return item.Id; },
          { { "Name", [](const AccessGroupItem& item) { return QVariant(item.Name); } },
              { "Summary", [](const AccessGroupItem& item) { return QVariant(item.Summary); } } },
          this))
    , m_intakeModel(new RowListModel<IntakeChoice>(
          [](const IntakeChoice& choice) { return choice.GroupId ? choice.GroupId->toString() : QString(); },
          { { "Label", [](const IntakeChoice& choice) { return QVariant(choice.Label); } } }, this))
{
}

QCoro::Task<void> DeviceAccessViewModel::LoadAsync()
{
    // Loads overlap (the window opening, a hub event): one that started
    // earlier must not replace the policy of a later one already applied.
    const quint64 started = ++m_loadsStarted;
    DeviceAccessStateDto state;
    std::exception_ptr failure;
    try {
        state = co_await Alive(m_api.GetDeviceAccessAsync(m_cancellation));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !Handled(failure))
        std::rethrow_exception(failure);
    // Example: loads 1 and 2 run together and 2 answers first, so m_loadApplied is 2; when 1 comes
    // back, 2 > 1 drops its answer or its message. In the other order both are applied. A failed
    // load leaves m_loadApplied alone, so an older one still running may yet fill the page.
    if (m_loadApplied > started)
        co_return;
    if (failure) {
        SetErrorMessage(Describe(failure));
        co_return;
    }
    m_loadApplied = started;
    Apply(state);
}

QCoro::Task<void> DeviceAccessViewModel::ReloadAfterRemoteChangeAsync()
{
    // Skipped while an operation runs, so a remote event does not start a refill of the lists and
    // the editor under it.
    if (m_isBusy)
        co_return;
    co_await LoadAsync();
}

void DeviceAccessViewModel::Apply(const DeviceAccessStateDto& state)
{
    // The lists' views follow the selection once it is settled.
    struct Applying {
        DeviceAccessViewModel* model;
        explicit Applying(DeviceAccessViewModel* m)
            : model(m)
        {
            // While this is set, SetSelectedGroupIndex and SetSelectedIntakeIndex ignore writes,
            // since a bound view may report a reset index while the lists are refilled.
            model->m_applying = true;
        }
        // Runs on every way out, also on the early return for a kept editor, and makes the views
        // read the settled indexes again even where the selected item did not change.
        ~Applying()
        {
            model->m_applying = false;
            model->OnPropertyChanged("SelectedGroupIndex");
            model->OnPropertyChanged("SelectedIntakeIndex");
        }
    } applying(this);
    // Stored before anything is selected, because BuildEditor reads the groups, devices and
    // accounts from m_state.
    m_state = state;
    SetRestricted(state.Restricted);
    SetCanEdit(state.CanEdit);
    // The selection is remembered by id, since the group's name and summary may differ after the
    // reload.
    const bool hadSelection = m_selectedGroup.has_value();
    const QUuid remembered = hadSelection ? m_selectedGroup->Id : QUuid();

    m_groups.clear();
    for (const DeviceAccessGroupDto& group : ItemsOf(state.Groups))
        m_groups.append(AccessGroupItem { group.Id, group.Name, Summary(group) });
    m_groupModel->Update(m_groups);
    OnPropertyChanged("Groups");

    m_intakeChoices.clear();
    m_intakeChoices.append(IntakeChoice { std::nullopt, DeviceAccessTexts::IntakeNone() });
    for (const DeviceAccessGroupDto& group : ItemsOf(state.Groups))
        m_intakeChoices.append(IntakeChoice { group.Id, group.Name });
    m_intakeModel->Update(m_intakeChoices);
    OnPropertyChanged("IntakeChoices");

    // The first entry stands for no intake group. It matches an unset id and also serves for an id
    // that none of the groups has. A choice not yet saved is replaced here by the server's.
    std::optional<IntakeChoice> intake = m_intakeChoices.first();
    for (const IntakeChoice& choice : m_intakeChoices)
        if (choice.GroupId == state.IntakeGroupId) {
            intake = choice;
            break;
        }
    SetSelectedIntake(intake);

    const auto find = [this](const QUuid& id) -> std::optional<AccessGroupItem> {
        for (const AccessGroupItem& item : m_groups)
            if (item.Id == id)
                return item;
        return std::nullopt;
    };

    // A touched editor keeps its unsaved edits while its group exists.
    GroupEditor* editor = m_editor;
    if (editor && editor->IsTouched()) {
        if (const auto item = find(editor->Id())) {
            // Selecting the item may build a fresh editor; the kept one must survive it.
            m_keptEditor = editor;
            SetSelectedGroup(item);
            m_keptEditor = nullptr;
            // SetSelectedGroup may have put a fresh editor in place. With m_keptEditor cleared
            // again, this call brings back the edited one and lets the fresh one go; if the item
            // was unchanged, the editor is still the same and nothing happens.
            SetEditor(editor);
            return;
        }
    }

    // The previous group is selected again if it still exists, otherwise the first one, and none
    // only when the list is empty. A touched editor whose group has gone also ends up here, and
    // its edits go with it.
    std::optional<AccessGroupItem> selected = hadSelection ? find(remembered) : std::nullopt;
    if (!selected && !m_groups.isEmpty())
        selected = m_groups.first();
    SetSelectedGroup(selected);
    // Needed even when the selection did not change: SetSelectedGroup returns early then, and the
    // editor would go on showing the old members and devices.
    SetEditor(selected ? BuildEditor(selected->Id) : nullptr);
}

QString DeviceAccessViewModel::Summary(const DeviceAccessGroupDto& group)
{
    const QString devices = Plural::Format(
        ItemsOf(group.DeviceIds).size(), DeviceAccessTexts::GroupDevicesOne(), DeviceAccessTexts::GroupDevicesOther());
    const QString technicians = group.AllTechnicians
        ? DeviceAccessTexts::GroupAllTechnicians()
        : Plural::Format(ItemsOf(group.MemberIds).size(), DeviceAccessTexts::GroupTechniciansOne(),
              DeviceAccessTexts::GroupTechniciansOther());
    return devices + QStringLiteral(" \u00B7 ") + technicians;
}

GroupEditor* DeviceAccessViewModel::BuildEditor(const QUuid& groupId)
{
    if (!m_state)
        return nullptr;
    std::optional<DeviceAccessGroupDto> group;
    for (const DeviceAccessGroupDto& candidate : ItemsOf(m_state->Groups))
        if (candidate.Id == groupId) {
            group = candidate;
            break;
        }
    if (!group)
        return nullptr;
    auto* editor = new GroupEditor(group->Id, group->Name, group->AllTechnicians, this);
    for (const auto& device : ItemsOf(m_state->Devices)) {
        std::optional<QString> detail;
        if (device.Name != device.MachineName)
            detail = device.MachineName;
        editor->AddDevice(new AccessCheck(device.Id, device.Name, detail, ItemsOf(group->DeviceIds).contains(device.Id)));
    }
    for (const auto& account : ItemsOf(m_state->Accounts)) {
        if (account.Role != TechnicianRole)
            continue;
        const QString detail = account.IsActive ? account.Email : DeviceAccessTexts::AccountDisabled();
        editor->AddTechnician(
            new AccessCheck(account.Id, account.DisplayName, detail, ItemsOf(group->MemberIds).contains(account.Id)));
    }
    // Setting the name and the all-technicians flag in the constructor can run Touch. Without this
    // reset, Apply would take a fresh editor for an edited one and keep it over newer values from
    // the server.
    editor->SetIsTouched(false);
    return editor;
}

void DeviceAccessViewModel::OnSelectedGroupChanged(const std::optional<AccessGroupItem>& item)
{
    SetEditor(item ? BuildEditor(item->Id) : nullptr);
}

// Common frame of the operations: clears old messages, holds the busy flag and sorts failures. One
// that Handled accepts becomes an error message and the task ends normally; the others reach the
// caller after the busy flag is lowered. The operation is taken by value, so its closure lives as
// long as this coroutine.
QCoro::Task<void> DeviceAccessViewModel::RunAsync(std::function<QCoro::Task<void>()> operation)
{
    SetErrorMessage(std::nullopt);
    SetInfoMessage(std::nullopt);
    SetIsBusy(true);
    // The operations' awaits end with PageClosed once this object is gone.
    QPointer<DeviceAccessViewModel> self(this);
    // C++ does not allow co_await inside a catch block, so the exception is stored and dealt with
    // after it, where the reload can be awaited.
    std::exception_ptr failure;
    try {
        co_await operation();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        throw PageClosed();
    if (failure && Handled(failure)) {
        SetErrorMessage(Describe(failure));
        bool gone = false;
        try {
            std::rethrow_exception(failure);
        } catch (const Client::AppApiException& refusal) {
            // The page shows something the server no longer has, so the policy is loaded again.
            // The message set above stays, because a successful load does not clear it.
            gone = refusal.ErrorCode() == QStringLiteral("not_found");
        } catch (...) {
        }
        failure = nullptr;
        if (gone) {
            try {
                co_await LoadAsync();
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self)
                throw PageClosed();
        }
    }
    SetIsBusy(false);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> DeviceAccessViewModel::ToggleModeAsync()
{
    return RunAsync([this] { return ToggleModeCoreAsync(); });
}

QCoro::Task<void> DeviceAccessViewModel::ToggleModeCoreAsync()
{
    const bool target = !m_restricted;
    // A standing confirmation makes this the second call, which commits. It is cleared before the
    // request, so after a failed commit the next call starts over with a preview.
    if (m_modeConfirmation) {
        SetModeConfirmation(std::nullopt);
        co_await Alive(m_api.SetDeviceAccessModeAsync(target, false, m_cancellation));
        SetInfoMessage(target ? DeviceAccessTexts::GroupsEnabled() : DeviceAccessTexts::AllEnabled());
        co_await LoadAsync();
        co_return;
    }
    const DeviceAccessImpactDto impact = co_await Alive(m_api.SetDeviceAccessModeAsync(target, true, m_cancellation));
    if (m_restricted) {
        SetModeConfirmation(DeviceAccessTexts::ModeConfirmAll());
        co_return;
    }
    const QString loss = AccessLoss(impact).value_or(DeviceAccessTexts::NoLossYet());
    SetModeConfirmation(Formatted(DeviceAccessTexts::ModeConfirmGroups(), { loss }));
}

void DeviceAccessViewModel::CancelMode()
{
    SetModeConfirmation(std::nullopt);
}

QCoro::Task<void> DeviceAccessViewModel::CreateGroupAsync()
{
    return RunAsync([this] { return CreateGroupCoreAsync(); });
}

QCoro::Task<void> DeviceAccessViewModel::CreateGroupCoreAsync()
{
    const QString name = m_newGroupName.trimmed();
    if (name.isEmpty())
        co_return;
    const DeviceAccessGroupDto created
        = co_await Alive(m_api.CreateDeviceGroupAsync(name, m_newGroupAllTechnicians, m_cancellation));
    // Cleared only after the server accepted the group, so a refused name stays in the box for
    // correction.
    SetNewGroupName(QString());
    SetNewGroupAllTechnicians(false);
    co_await LoadAsync();
    // The new group can be selected only once the reload has put it into m_groups; if that load
    // failed, the selection stays as it is.
    for (const AccessGroupItem& item : m_groups)
        if (item.Id == created.Id) {
            SetSelectedGroup(item);
            break;
        }
    SetInfoMessage(Formatted(DeviceAccessTexts::GroupCreated(), { created.Name }));
}

QCoro::Task<void> DeviceAccessViewModel::SaveGroupAsync()
{
    return RunAsync([this] { return SaveGroupCoreAsync(); });
}

QCoro::Task<void> DeviceAccessViewModel::SaveGroupCoreAsync()
{
    // A reload during an await may replace the editor and delete this one, so it is held by a
    // QPointer and checked again after each await.
    QPointer<GroupEditor> editor = m_editor;
    if (!editor)
        co_return;
    // Collected once before the first await, so a preview and a commit made in the same call carry
    // the same values even if the user edits in between.
    Contracts::App::SaveDeviceGroupRequest request;
    request.Name = editor->Name().trimmed();
    request.AllTechnicians = editor->AllTechnicians();
    request.MemberIds = QList<QUuid>();
    request.DeviceIds = QList<QUuid>();
    for (const AccessCheck* check : editor->Technicians())
        if (check->IsChecked())
            request.MemberIds->append(check->Id());
    for (const AccessCheck* check : editor->Devices())
        if (check->IsChecked())
            request.DeviceIds->append(check->Id());
    const QString path = DeviceAccessApi::GroupPath(editor->Id());
    // A loss still set was shown and not withdrawn by an edit, so this call is the confirmation
    // and skips the preview. Otherwise the preview comes first, and if it finds no loss the commit
    // follows in the same call.
    if (!editor->Loss()) {
        auto preview = request;
        preview.Preview = true;
        const auto impact
            = co_await Alive(m_api.SendAsync<DeviceAccessImpactDto>("PUT", path, m_cancellation, preview));
        if (const auto loss = AccessLoss(impact)) {
            if (editor)
                editor->SetLoss(loss);
            co_return;
        }
    }
    co_await Alive(m_api.SendAsync<DeviceAccessImpactDto>("PUT", path, m_cancellation, request));
    // Marked as unedited before the reload, or Apply would keep this editor instead of building
    // one from the saved state.
    if (editor)
        editor->SetIsTouched(false);
    SetInfoMessage(Formatted(DeviceAccessTexts::GroupSaved(), { request.Name }));
    co_await LoadAsync();
}

QCoro::Task<void> DeviceAccessViewModel::DeleteGroupAsync()
{
    return RunAsync([this] { return DeleteGroupCoreAsync(); });
}

QCoro::Task<void> DeviceAccessViewModel::DeleteGroupCoreAsync()
{
    QPointer<GroupEditor> editor = m_editor;
    if (!editor)
        co_return;
    const QString path = DeviceAccessApi::GroupPath(editor->Id());
    // Unlike a save, a delete takes two calls even when nobody loses access; the confirmation then
    // holds the no-loss text.
    if (!editor->DeleteConfirmation()) {
        const auto impact = co_await Alive(m_api.SendAsync<DeviceAccessImpactDto>(
            "DELETE", path + QStringLiteral("?preview=true"), m_cancellation));
        if (editor)
            editor->SetDeleteConfirmation(AccessLoss(impact).value_or(DeviceAccessTexts::NoLoss()));
        co_return;
    }
    // Read before the request, because the editor may be gone afterwards. The message names the
    // group as it was loaded, not by an unsaved new name.
    const QString loadedName = editor->LoadedName();
    co_await Alive(m_api.SendAsync<DeviceAccessImpactDto>("DELETE", path, m_cancellation));
    SetInfoMessage(Formatted(DeviceAccessTexts::GroupDeleted(), { loadedName }));
    if (editor)
        editor->SetIsTouched(false);
    SetSelectedGroup(std::nullopt);
    co_await LoadAsync();
}

QCoro::Task<void> DeviceAccessViewModel::SaveIntakeAsync()
{
    return RunAsync([this] { return SaveIntakeCoreAsync(); });
}

QCoro::Task<void> DeviceAccessViewModel::SaveIntakeCoreAsync()
{
    // Copied before the await, as a reload may change the selection while the request runs; the
    // message then still names the group that was sent. A choice without a group id clears the
    // intake.
    const std::optional<IntakeChoice> choice = m_selectedIntake;
    const std::optional<QUuid> groupId = choice ? choice->GroupId : std::nullopt;
    co_await Alive(m_api.SetDeviceIntakeGroupAsync(groupId, m_cancellation));
    SetInfoMessage(groupId ? Formatted(DeviceAccessTexts::IntakeSet(), { choice->Label })
                           : DeviceAccessTexts::IntakeCleared());
    co_await LoadAsync();
}

std::optional<QString> DeviceAccessViewModel::AccessLoss(const DeviceAccessImpactDto* impact)
{
    if (!impact)
        throw ArgumentError(QStringLiteral("impact"));
    // The number of lost accesses alone decides: at 0 there is no loss text, even if SessionsEnded
    // is above 0.
    if (impact->AccessesLost == 0)
        return std::nullopt;
    const QList<QString> names = ItemsOf(impact->AccountsLosingAccess);
    // Two to four names are spelled out: with A, B and C, mid(0, 2) joins to "A, B" and last()
    // gives C; with A and B the first part is just A. From five names on only their count is
    // given.
    const qsizetype n = names.size();
    QString who;
    // Accesses lost but nobody named: the count form, never an index into the empty list.
    if (n >= 5 || n == 0)
        who = Formatted(DeviceAccessTexts::AccountsCount(), { static_cast<qlonglong>(n) });
    else if (n == 1)
        who = names.first();
    else
        who = Formatted(DeviceAccessTexts::NamesAnd(), { QStringList(names.mid(0, n - 1)).join(QStringLiteral(", ")), names.last() });
    const QString accesses = Plural::Format(
        impact->AccessesLost, DeviceAccessTexts::AccessesLostOne(), DeviceAccessTexts::AccessesLostOther());
    const QString sessions = impact->SessionsEnded <= 0
        ? QString()
        : Plural::Format(
              impact->SessionsEnded, DeviceAccessTexts::SessionsEndedOne(), DeviceAccessTexts::SessionsEndedOther());
    const QString sentence = n == 1 ? DeviceAccessTexts::LossOne() : DeviceAccessTexts::LossOther();
    return Formatted(sentence, { who, accesses, sessions });
}

// Maps known server codes to texts; an unknown or absent code and any other kind of exception read
// as the server being unavailable. Call it only for failures that Handled accepts, or a
// cancellation would be reported that way too.
QString DeviceAccessViewModel::Describe(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Client::AppApiException& refusal) {
        const QString code = refusal.ErrorCode().value_or(QString());
        if (code == QStringLiteral("forbidden"))
            return DeviceAccessTexts::ReadOnly();
        if (code == QStringLiteral("device_group_name_taken"))
            return DeviceAccessTexts::GroupNameTaken();
        if (code == QStringLiteral("validation_failed"))
            return Formatted(DeviceAccessTexts::GroupNameInvalid(), { MaxGroupNameLength });
        if (code == QStringLiteral("not_found"))
            return DeviceAccessTexts::SettingsGone();
    } catch (...) {
    }
    return Core::Auth::LoginMessages::ServerUnavailable();
}

// Decides whether a failure becomes a message on the page. Running out of memory, a cancellation
// and an ended session are left to the caller; anything else is accepted, whatever its type.
bool DeviceAccessViewModel::Handled(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const OperationCanceled&) {
        return false;
    } catch (const Client::SessionEndedException&) {
        return false;
    } catch (...) {
    }
    return true;
}

void DeviceAccessViewModel::SetSelectedGroup(const std::optional<AccessGroupItem>& item)
{
    if (m_selectedGroup == item)
        return;
    OnPropertyChanging("SelectedGroup");
    m_selectedGroup = item;
    // The editor is exchanged before the selection is announced, so a listener that reads Editor
    // on that signal gets the matching one.
    OnSelectedGroupChanged(item);
    OnPropertyChanged("SelectedGroup");
    OnPropertyChanged("SelectedGroupIndex");
}

int DeviceAccessViewModel::SelectedGroupIndex() const
{
    if (!m_selectedGroup)
        return -1;
    for (int i = 0; i < m_groups.size(); ++i)
        if (m_groups[i].Id == m_selectedGroup->Id)
            return i;
    return -1;
}

void DeviceAccessViewModel::SetSelectedGroupIndex(int index)
{
    // A list box does not unselect by itself; -1 comes only from a refill.
    if (m_applying || index < 0 || index >= m_groups.size())
        return;
    SetSelectedGroup(m_groups[index]);
}

int DeviceAccessViewModel::SelectedIntakeIndex() const
{
    if (!m_selectedIntake)
        return -1;
    return static_cast<int>(m_intakeChoices.indexOf(*m_selectedIntake));
}

void DeviceAccessViewModel::SetSelectedIntakeIndex(int index)
{
    if (m_applying || index < 0 || index >= m_intakeChoices.size())
        return;
    SetSelectedIntake(m_intakeChoices[index]);
}

// The replaced editor is deleted later from the event loop, since a view or one of its own
// callbacks may still be using it, and it is spared while it is m_keptEditor. Setting the current
// editor again deletes nothing.
void DeviceAccessViewModel::SetEditor(GroupEditor* editor)
{
    GroupEditor* old = m_editor;
    if (SetProperty(m_editor, editor, "Editor", { "HasEditor" }) && old && old != m_keptEditor)
        old->deleteLater();
}

void DeviceAccessViewModel::SetNewGroupName(const QString& name)
{
    SetProperty(m_newGroupName, name, "NewGroupName");
}

void DeviceAccessViewModel::SetNewGroupAllTechnicians(bool all)
{
    SetProperty(m_newGroupAllTechnicians, all, "NewGroupAllTechnicians");
}

void DeviceAccessViewModel::SetSelectedIntake(const std::optional<IntakeChoice>& choice)
{
    SetProperty(m_selectedIntake, choice, "SelectedIntake", { "SelectedIntakeIndex" });
}

void DeviceAccessViewModel::SetRestricted(bool restricted)
{
    SetProperty(m_restricted, restricted, "Restricted", { "ModeTitle", "ModeDescription", "ModeButtonLabel" });
}

void DeviceAccessViewModel::SetCanEdit(bool canEdit)
{
    SetProperty(m_canEdit, canEdit, "CanEdit", { "IsReadOnly" });
}

void DeviceAccessViewModel::SetModeConfirmation(const std::optional<QString>& text)
{
    SetProperty(m_modeConfirmation, text, "ModeConfirmation", { "IsModeConfirming", "ModeButtonLabel" });
}

void DeviceAccessViewModel::SetIsBusy(bool busy)
{
    SetProperty(m_isBusy, busy, "IsBusy");
}

void DeviceAccessViewModel::SetErrorMessage(const std::optional<QString>& message)
{
    SetProperty(m_errorMessage, message, "ErrorMessage", { "HasError" });
}

void DeviceAccessViewModel::SetInfoMessage(const std::optional<QString>& message)
{
    SetProperty(m_infoMessage, message, "InfoMessage", { "HasInfo" });
}

QString DeviceAccessViewModel::ModeTitle() const
{
    return m_restricted ? DeviceAccessTexts::ModeTitleGroups() : DeviceAccessTexts::ModeTitleAll();
}

QString DeviceAccessViewModel::ModeDescription() const
{
    return m_restricted ? DeviceAccessTexts::ModeDescriptionGroups() : DeviceAccessTexts::ModeDescriptionAll();
}

QString DeviceAccessViewModel::ModeButtonLabel() const
{
    if (m_modeConfirmation)
        return DeviceAccessTexts::Confirm();
    return m_restricted ? DeviceAccessTexts::OpenToAll() : DeviceAccessTexts::EnableGroups();
}

// Creates a command on first use and stores it through the reference, so later calls return the
// same object. The command is a child of this model, whose pointer its closure holds, and is
// destroyed with it.
AsyncRelayCommand* DeviceAccessViewModel::Command(
    AsyncRelayCommand*& field, QCoro::Task<void> (DeviceAccessViewModel::*run)())
{
    if (!field)
        field = new AsyncRelayCommand([this, run](QVariant) { return (this->*run)(); }, {}, this);
    return field;
}

AsyncRelayCommand* DeviceAccessViewModel::ToggleModeCommand()
{
    return Command(m_toggleModeCommand, &DeviceAccessViewModel::ToggleModeAsync);
}

RelayCommand* DeviceAccessViewModel::CancelModeCommand()
{
    if (!m_cancelModeCommand)
        m_cancelModeCommand = new RelayCommand([this](const QVariant&) { CancelMode(); }, {}, this);
    return m_cancelModeCommand;
}

AsyncRelayCommand* DeviceAccessViewModel::CreateGroupCommand()
{
    return Command(m_createGroupCommand, &DeviceAccessViewModel::CreateGroupAsync);
}

AsyncRelayCommand* DeviceAccessViewModel::SaveGroupCommand()
{
    return Command(m_saveGroupCommand, &DeviceAccessViewModel::SaveGroupAsync);
}

AsyncRelayCommand* DeviceAccessViewModel::DeleteGroupCommand()
{
    return Command(m_deleteGroupCommand, &DeviceAccessViewModel::DeleteGroupAsync);
}

AsyncRelayCommand* DeviceAccessViewModel::SaveIntakeCommand()
{
    return Command(m_saveIntakeCommand, &DeviceAccessViewModel::SaveIntakeAsync);
}

} // namespace Ostrel::App::ViewModels
