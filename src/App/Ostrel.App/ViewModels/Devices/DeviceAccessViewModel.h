/*
 * Presents an organisation's device-access policy to a view through Qt properties, list models and
 * commands, and holds what is being edited apart from the received state. DeviceAccessViewModel
 * takes a state through Apply and keeps group and intake rows as plain values. The selected group
 * gets its own GroupEditor, whose AccessCheck rows carry the ticks. Pending confirmations are
 * optional texts, so the text shown and the question whether a second click is awaited cannot
 * disagree. Server calls are meant to be awaited through Alive, because the object can be
 * destroyed while a coroutine is suspended.
 */
#pragma once

#include "App/Ostrel.App/ViewModels/ObservableObject.h"
#include "App/Ostrel.App/ViewModels/PageViewModel.h"
#include "App/Ostrel.App/ViewModels/RelayCommand.h"
#include "App/Ostrel.App/ViewModels/RowListModel.h"
#include "common/CancellationToken.h"
#include "contracts/App/DeviceAccessRecords.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace Ostrel::Client {
// A declaration is enough here because only references to the client appear below, so users of
// this header do not pull in the client's own.
class ApiClient;
}

namespace Ostrel::App::ViewModels {

// One entry of the group list.
struct AccessGroupItem {
    // Not among the roles offered to the view, which are Name and Summary. C++ code needs it to
    // address the group, for example as the argument of BuildEditor.
    QUuid Id;
    QString Name;
    QString Summary;

    // Compares all three fields, not just the id. A group whose summary goes from "2 computers" to
    // "3 computers" is unequal to its earlier item although the id is the same, so finding a group
    // again after a reload has to compare Id.
    bool operator==(const AccessGroupItem&) const = default;
};

// One entry of the intake-group choice; no group id for "no intake group".
struct IntakeChoice {
    // An absent value and a null QUuid are different here: an optional that holds a null QUuid
    // does not compare equal to an empty one, so "no intake group" must be written as an empty
    // optional.
    std::optional<QUuid> GroupId;
    QString Label;

    QString ToString() const { return Label; }
    // The label takes part in the comparison. After a group is renamed, its old and new choices
    // are unequal despite the same GroupId, so a selection that must survive a rename has to be
    // matched by GroupId.
    bool operator==(const IntakeChoice&) const = default;
};

// One checkable computer, group or account.
class AccessCheck : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(bool IsChecked READ IsChecked WRITE SetIsChecked NOTIFY IsCheckedChanged)
    Q_PROPERTY(QString Label READ Label CONSTANT)
    Q_PROPERTY(QString Detail READ DetailText CONSTANT)
    Q_PROPERTY(bool HasDetail READ HasDetail CONSTANT)
public:
    // The id, label and detail have no setters, and their properties are CONSTANT, so a view reads
    // them once. A computer or account whose name changed needs a new AccessCheck; only the tick
    // can change on an existing one.
    AccessCheck(const QUuid& id, QString label, std::optional<QString> detail, bool isChecked,
        QObject* parent = nullptr);

    const QUuid& Id() const { return m_id; }
    const QString& Label() const { return m_label; }
    const std::optional<QString>& Detail() const { return m_detail; }
    // Flattens a missing detail to an empty string, since the property type is a plain QString. A
    // missing detail and an empty one look the same here; HasDetail tells them apart and is true
    // even for an empty text.
    QString DetailText() const { return m_detail.value_or(QString()); }
    bool HasDetail() const { return m_detail.has_value(); }
    bool IsChecked() const { return m_isChecked; }
    void SetIsChecked(bool checked);
    // Attached once the initial tick is set, so that filling a list never calls it.
    void SetChanged(std::function<void()> changed) { m_changed = std::move(changed); }

signals:
    void IsCheckedChanged();

private:
    QUuid m_id;
    QString m_label;
    std::optional<QString> m_detail;
    bool m_isChecked = false;
    // Empty until SetChanged is called, and calling an empty std::function throws
    // std::bad_function_call, so it has to be tested before use. It holds a single callback: a
    // second SetChanged replaces the first.
    std::function<void()> m_changed;
};

// The editable copy of the selected group.
class GroupEditor : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName NOTIFY NameChanged)
    Q_PROPERTY(bool AllTechnicians READ AllTechnicians WRITE SetAllTechnicians NOTIFY AllTechniciansChanged)
    Q_PROPERTY(bool HasMemberList READ HasMemberList NOTIFY HasMemberListChanged)
    // The rows are all in place before the editor is shown.
    Q_PROPERTY(QList<QObject*> Devices READ DeviceObjects CONSTANT)
    Q_PROPERTY(QList<QObject*> Technicians READ TechnicianObjects CONSTANT)
    Q_PROPERTY(bool HasLoss READ HasLoss NOTIFY HasLossChanged)
    Q_PROPERTY(QString Loss READ LossText NOTIFY LossChanged)
    Q_PROPERTY(bool IsDeleteConfirming READ IsDeleteConfirming NOTIFY IsDeleteConfirmingChanged)
    Q_PROPERTY(QString DeleteConfirmation READ DeleteConfirmationText NOTIFY DeleteConfirmationChanged)
    Q_PROPERTY(QString DeleteLabel READ DeleteLabel NOTIFY DeleteLabelChanged)
    Q_PROPERTY(QString SaveLabel READ SaveLabel NOTIFY SaveLabelChanged)
public:
    // The rows are not passed in here; they follow one by one through AddDevice and AddTechnician,
    // so a new editor starts with both lists empty.
    GroupEditor(const QUuid& id, const QString& name, bool allTechnicians, QObject* parent = nullptr);

    const QUuid& Id() const { return m_id; }
    // Has no setter, unlike Name, so typing in the name field leaves it alone and a text can still
    // refer to the group by the name it was loaded with.
    const QString& LoadedName() const { return m_loadedName; }
    const QString& Name() const { return m_name; }
    void SetName(const QString& name);
    bool AllTechnicians() const { return m_allTechnicians; }
    void SetAllTechnicians(bool all);
    // The inverse of AllTechnicians, not a state of its own, so a change of that flag has to
    // signal both properties. It says nothing about the rows: Technicians() still returns them
    // while all technicians are admitted.
    bool HasMemberList() const { return !m_allTechnicians; }
    const QList<AccessCheck*>& Devices() const { return m_devices; }
    const QList<AccessCheck*>& Technicians() const { return m_technicians; }
    // QList<AccessCheck*> does not convert to QList<QObject*>, even though each element does, so a
    // new list is built on each read. Only the pointers are copied; both lists refer to the same
    // rows.
    QList<QObject*> DeviceObjects() const { return { m_devices.begin(), m_devices.end() }; }
    QList<QObject*> TechnicianObjects() const { return { m_technicians.begin(), m_technicians.end() }; }
    // Devices and Technicians have no notify signal. A row added after a view has read the list
    // would not appear there, so rows have to be added before the editor is handed to SetEditor.
    void AddDevice(AccessCheck* check);
    void AddTechnician(AccessCheck* check);
    const std::optional<QString>& Loss() const { return m_loss; }
    QString LossText() const { return m_loss.value_or(QString()); }
    void SetLoss(const std::optional<QString>& loss);
    // Tests whether a sentence is present, not whether it has text: an empty string would count as
    // a loss. Pass an empty optional to SetLoss to say that there is none.
    bool HasLoss() const { return m_loss.has_value(); }
    QString SaveLabel() const;
    const std::optional<QString>& DeleteConfirmation() const { return m_deleteConfirmation; }
    QString DeleteConfirmationText() const { return m_deleteConfirmation.value_or(QString()); }
    void SetDeleteConfirmation(const std::optional<QString>& text);
    // The presence of the text is the confirming state. Setting a text arms the second click and
    // an empty optional withdraws it, with no separate flag to keep in step.
    bool IsDeleteConfirming() const { return m_deleteConfirmation.has_value(); }
    QString DeleteLabel() const;
    bool IsTouched() const { return m_isTouched; }
    // Writes the flag without raising a signal, as no property exposes it and no view can be bound
    // to it.
    void SetIsTouched(bool touched) { m_isTouched = touched; }
    // Any edit withdraws a pending confirmation: a second click confirms what was previewed.
    void Touch();

signals:
    void NameChanged();
    void AllTechniciansChanged();
    void HasMemberListChanged();
    void HasLossChanged();
    void LossChanged();
    void IsDeleteConfirmingChanged();
    void DeleteConfirmationChanged();
    void DeleteLabelChanged();
    void SaveLabelChanged();

private:
    QUuid m_id;
    QString m_loadedName;
    QString m_name;
    bool m_allTechnicians = false;
    // The lists hold plain pointers, and destroying a QList does not delete what they point to.
    // Each row therefore needs another owner, such as a QObject parent, that lives as long as the
    // editor uses it.
    QList<AccessCheck*> m_devices;
    QList<AccessCheck*> m_technicians;
    std::optional<QString> m_loss;
    std::optional<QString> m_deleteConfirmation;
    bool m_isTouched = false;
};

// The organisation's device-access policy: mode, groups, the selected group's
// editor, new-group fields and the intake group. Changes that can take access
// away are previewed first and committed by a second click. UI thread only.
class DeviceAccessViewModel : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString ModeTitle READ ModeTitle NOTIFY ModeTitleChanged)
    Q_PROPERTY(QString ModeDescription READ ModeDescription NOTIFY ModeDescriptionChanged)
    Q_PROPERTY(bool CanEdit READ CanEdit NOTIFY CanEditChanged)
    Q_PROPERTY(bool IsReadOnly READ IsReadOnly NOTIFY IsReadOnlyChanged)
    Q_PROPERTY(bool IsModeConfirming READ IsModeConfirming NOTIFY IsModeConfirmingChanged)
    Q_PROPERTY(QString ModeConfirmation READ ModeConfirmationText NOTIFY ModeConfirmationChanged)
    Q_PROPERTY(bool Restricted READ Restricted NOTIFY RestrictedChanged)
    Q_PROPERTY(QString ModeButtonLabel READ ModeButtonLabel NOTIFY ModeButtonLabelChanged)
    Q_PROPERTY(bool IsBusy READ IsBusy NOTIFY IsBusyChanged)
    Q_PROPERTY(bool HasError READ HasError NOTIFY HasErrorChanged)
    Q_PROPERTY(QString ErrorMessage READ ErrorMessageText NOTIFY ErrorMessageChanged)
    Q_PROPERTY(bool HasInfo READ HasInfo NOTIFY HasInfoChanged)
    Q_PROPERTY(QString InfoMessage READ InfoMessageText NOTIFY InfoMessageChanged)
    Q_PROPERTY(QString NewGroupName READ NewGroupName WRITE SetNewGroupName NOTIFY NewGroupNameChanged)
    Q_PROPERTY(bool NewGroupAllTechnicians READ NewGroupAllTechnicians WRITE SetNewGroupAllTechnicians
            NOTIFY NewGroupAllTechniciansChanged)
    // Roles: Name, Summary.
    Q_PROPERTY(Ostrel::App::ViewModels::ValueListModel* Groups READ GroupModel CONSTANT)
    Q_PROPERTY(int SelectedGroupIndex READ SelectedGroupIndex WRITE SetSelectedGroupIndex NOTIFY SelectedGroupIndexChanged)
    // Role: Label.
    Q_PROPERTY(Ostrel::App::ViewModels::ValueListModel* IntakeChoices READ IntakeChoiceModel CONSTANT)
    Q_PROPERTY(int SelectedIntakeIndex READ SelectedIntakeIndex WRITE SetSelectedIntakeIndex
            NOTIFY SelectedIntakeIndexChanged)
    Q_PROPERTY(bool HasEditor READ HasEditor NOTIFY HasEditorChanged)
    Q_PROPERTY(Ostrel::App::ViewModels::GroupEditor* Editor READ Editor NOTIFY EditorChanged)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* ToggleModeCommand READ ToggleModeCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* CancelModeCommand READ CancelModeCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* CreateGroupCommand READ CreateGroupCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* SaveGroupCommand READ SaveGroupCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* DeleteGroupCommand READ DeleteGroupCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* SaveIntakeCommand READ SaveIntakeCommand CONSTANT)
public:
    // `api` must outlive this object.
    DeviceAccessViewModel(Client::ApiClient& api, CancellationToken cancellation, QObject* parent = nullptr);

    QCoro::Task<void> LoadAsync();
    QCoro::Task<void> ReloadAfterRemoteChangeAsync();

    // Operations of the commands, each through RunAsync.
    QCoro::Task<void> ToggleModeAsync();
    // Synchronous, unlike the operations beside it, so its command is a plain RelayCommand and
    // there is no task for a caller to await.
    void CancelMode();
    QCoro::Task<void> CreateGroupAsync();
    QCoro::Task<void> SaveGroupAsync();
    QCoro::Task<void> DeleteGroupAsync();
    QCoro::Task<void> SaveIntakeAsync();
    // The operation is taken by value so that it moves into the coroutine's frame. With a
    // reference, a temporary lambda would be gone after the first suspension, and a coroutine
    // lambda would lose its captures in the middle of its run.
    QCoro::Task<void> RunAsync(std::function<QCoro::Task<void>()> operation);

    void Apply(const Contracts::App::DeviceAccessStateDto& state);
    static QString Summary(const Contracts::App::DeviceAccessGroupDto& group);
    // Takes an id because an AccessGroupItem carries only display texts; what the ticks and the
    // all-technicians flag need is not in the list row.
    GroupEditor* BuildEditor(const QUuid& groupId);

    // The loss sentence, none when nobody loses anything.
    static std::optional<QString> AccessLoss(const Contracts::App::DeviceAccessImpactDto* impact);
    // Spares callers that hold an impact from taking its address. The result is an optional
    // returned by value, so the impact may be a temporary.
    static std::optional<QString> AccessLoss(const Contracts::App::DeviceAccessImpactDto& impact)
    {
        return AccessLoss(&impact);
    }
    // An exception_ptr can be carried out of a catch block. That matters in coroutines, because
    // C++ does not allow co_await inside a handler.
    static QString Describe(std::exception_ptr failure);
    // False for what must reach the command: out of memory, cancellation, an ended session.
    static bool Handled(std::exception_ptr failure);

    const QList<AccessGroupItem>& Groups() const { return m_groups; }
    const QList<IntakeChoice>& IntakeChoices() const { return m_intakeChoices; }
    // Returned as ValueListModel because that is the type the property names; the field itself is
    // an instance of the RowListModel template.
    ValueListModel* GroupModel() const { return m_groupModel; }
    ValueListModel* IntakeChoiceModel() const { return m_intakeModel; }
    // The rows of the lists above, -1 for none. A view's write while a state
    // is applied is its own reaction to the refill and is left alone.
    int SelectedGroupIndex() const;
    void SetSelectedGroupIndex(int index);
    int SelectedIntakeIndex() const;
    void SetSelectedIntakeIndex(int index);
    const std::optional<AccessGroupItem>& SelectedGroup() const { return m_selectedGroup; }
    void SetSelectedGroup(const std::optional<AccessGroupItem>& item);
    GroupEditor* Editor() const { return m_editor; }
    void SetEditor(GroupEditor* editor);
    bool HasEditor() const { return m_editor != nullptr; }
    const QString& NewGroupName() const { return m_newGroupName; }
    void SetNewGroupName(const QString& name);
    bool NewGroupAllTechnicians() const { return m_newGroupAllTechnicians; }
    void SetNewGroupAllTechnicians(bool all);
    const std::optional<IntakeChoice>& SelectedIntake() const { return m_selectedIntake; }
    void SetSelectedIntake(const std::optional<IntakeChoice>& choice);
    bool Restricted() const { return m_restricted; }
    bool CanEdit() const { return m_canEdit; }
    // True right after construction, since m_canEdit starts as false: the page is read-only until
    // editing has been granted.
    bool IsReadOnly() const { return !m_canEdit; }
    QString ModeTitle() const;
    QString ModeDescription() const;
    QString ModeButtonLabel() const;
    const std::optional<QString>& ModeConfirmation() const { return m_modeConfirmation; }
    QString ModeConfirmationText() const { return m_modeConfirmation.value_or(QString()); }
    bool IsModeConfirming() const { return m_modeConfirmation.has_value(); }
    bool IsBusy() const { return m_isBusy; }
    const std::optional<QString>& ErrorMessage() const { return m_errorMessage; }
    QString ErrorMessageText() const { return m_errorMessage.value_or(QString()); }
    // An empty message counts as no error, unlike in IsModeConfirming, where the mere presence of
    // a text is enough. HasInfo follows the same rule, so either an empty optional or an empty
    // string hides the message.
    bool HasError() const { return m_errorMessage && !m_errorMessage->isEmpty(); }
    const std::optional<QString>& InfoMessage() const { return m_infoMessage; }
    QString InfoMessageText() const { return m_infoMessage.value_or(QString()); }
    bool HasInfo() const { return m_infoMessage && !m_infoMessage->isEmpty(); }

    // The command getters are not const because the command fields start as null and can be filled
    // on first use. Their properties are CONSTANT, so later reads have to return the same pointer.
    AsyncRelayCommand* ToggleModeCommand();
    RelayCommand* CancelModeCommand();
    AsyncRelayCommand* CreateGroupCommand();
    AsyncRelayCommand* SaveGroupCommand();
    AsyncRelayCommand* DeleteGroupCommand();
    AsyncRelayCommand* SaveIntakeCommand();

signals:
    void ModeTitleChanged();
    void ModeDescriptionChanged();
    void CanEditChanged();
    void IsReadOnlyChanged();
    void IsModeConfirmingChanged();
    void ModeConfirmationChanged();
    void RestrictedChanged();
    void ModeButtonLabelChanged();
    void IsBusyChanged();
    void HasErrorChanged();
    void ErrorMessageChanged();
    void HasInfoChanged();
    void InfoMessageChanged();
    void NewGroupNameChanged();
    void NewGroupAllTechniciansChanged();
    void SelectedGroupIndexChanged();
    void SelectedIntakeIndexChanged();
    void HasEditorChanged();
    void EditorChanged();

private:
    void SetRestricted(bool restricted);
    void SetCanEdit(bool canEdit);
    void SetModeConfirmation(const std::optional<QString>& text);
    void SetIsBusy(bool busy);
    void SetErrorMessage(const std::optional<QString>& message);
    void SetInfoMessage(const std::optional<QString>& message);
    void OnSelectedGroupChanged(const std::optional<AccessGroupItem>& item);
    // The Core operations share the shape that RunAsync accepts, with no arguments and a
    // Task<void>, so a small lambda is enough to pass one on.
    QCoro::Task<void> ToggleModeCoreAsync();
    QCoro::Task<void> CreateGroupCoreAsync();
    QCoro::Task<void> SaveGroupCoreAsync();
    QCoro::Task<void> DeleteGroupCoreAsync();
    QCoro::Task<void> SaveIntakeCoreAsync();
    // The field is taken by reference so that the created command can be stored in it. The member
    // pointer fits the public operations that return Task<void> and take no arguments; CancelMode
    // returns void and does not fit.
    AsyncRelayCommand* Command(AsyncRelayCommand*& field, QCoro::Task<void> (DeviceAccessViewModel::*run)());
    // Awaits a server call; throws PageClosed when this object was destroyed
    // meanwhile, so that nothing after it touches it.
    template <typename T> QCoro::Task<T> Alive(QCoro::Task<T> task);

    Client::ApiClient& m_api;
    CancellationToken m_cancellation;
    // Empty until a state has been stored, which tells "nothing loaded yet" from a policy that has
    // no groups. Code that reads it has to check for that first.
    std::optional<Contracts::App::DeviceAccessStateDto> m_state;
    QList<AccessGroupItem> m_groups;
    QList<IntakeChoice> m_intakeChoices;
    // Holds rows for the view while m_groups holds them for C++ code. A view's index counts rows
    // of the model, so both must have the same order, or a click would select another group.
    RowListModel<AccessGroupItem, QUuid>* m_groupModel = nullptr;
    RowListModel<IntakeChoice>* m_intakeModel = nullptr;
    // Refilling a model can make a view move its current row and write, say, -1 back through
    // SetSelectedGroupIndex. This flag lets the index setters tell such an echo from a choice by
    // the user, which would otherwise be lost on a reload.
    bool m_applying = false;
    // The selection is kept as a value and no row number is stored beside it, so it stays
    // meaningful while rows are replaced or reordered. It is a copy and does not follow later
    // changes in m_groups.
    std::optional<AccessGroupItem> m_selectedGroup;
    GroupEditor* m_editor = nullptr;
    // The editor Apply restores, not to be dropped while the selection moves.
    GroupEditor* m_keptEditor = nullptr;
    QString m_newGroupName;
    bool m_newGroupAllTechnicians = false;
    std::optional<IntakeChoice> m_selectedIntake;
    bool m_restricted = false;
    bool m_canEdit = false;
    std::optional<QString> m_modeConfirmation;
    bool m_isBusy = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_infoMessage;
    // Loads by their start: one applies only while no later one has.
    quint64 m_loadsStarted = 0;
    // If loads 1 and 2 are started and 2 answers first, this becomes 2 and the late answer of 1 is
    // dropped, as 1 is below 2. If 1 answers first, it applies and 2 then replaces it. An old
    // answer thus cannot overwrite a newer one.
    quint64 m_loadApplied = 0;

    AsyncRelayCommand* m_toggleModeCommand = nullptr;
    RelayCommand* m_cancelModeCommand = nullptr;
    AsyncRelayCommand* m_createGroupCommand = nullptr;
    AsyncRelayCommand* m_saveGroupCommand = nullptr;
    AsyncRelayCommand* m_deleteGroupCommand = nullptr;
    AsyncRelayCommand* m_saveIntakeCommand = nullptr;
};

// Defined in the header because a template's body must be visible wherever it is instantiated. It
// is not a coroutine itself: it returns the wrapping task, and the caller has to co_await that to
// get the value or the exception.
template <typename T> QCoro::Task<T> DeviceAccessViewModel::Alive(QCoro::Task<T> task)
{
    // The task is moved because a QCoro::Task cannot be copied; the caller's task must not be used
    // afterwards.
    return AwaitWhileAlive<T>(this, std::move(task));
}

} // namespace Ostrel::App::ViewModels
