#pragma once

#include "App/Ostrel.App/ViewModels/ObservableObject.h"
#include "App/Ostrel.App/ViewModels/RelayCommand.h"
#include "common/CancellationToken.h"
#include "contracts/App/DeviceAccessRecords.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace Ostrel::Client {
class ApiClient;
}

namespace Ostrel::App::ViewModels {

// One entry of the group list.
struct AccessGroupItem {
    QUuid Id;
    QString Name;
    QString Summary;

    bool operator==(const AccessGroupItem&) const = default;
};

// One entry of the intake-group choice; no group id for "no intake group".
struct IntakeChoice {
    std::optional<QUuid> GroupId;
    QString Label;

    QString ToString() const { return Label; }
    bool operator==(const IntakeChoice&) const = default;
};

// One checkable computer, group or account.
class AccessCheck : public ObservableObject {
    Q_OBJECT
public:
    AccessCheck(const QUuid& id, QString label, std::optional<QString> detail, bool isChecked,
        QObject* parent = nullptr);

    const QUuid& Id() const { return m_id; }
    const QString& Label() const { return m_label; }
    const std::optional<QString>& Detail() const { return m_detail; }
    bool HasDetail() const { return m_detail.has_value(); }
    bool IsChecked() const { return m_isChecked; }
    void SetIsChecked(bool checked);
    // Attached once the initial tick is set, so that filling a list never calls it.
    void SetChanged(std::function<void()> changed) { m_changed = std::move(changed); }

private:
    QUuid m_id;
    QString m_label;
    std::optional<QString> m_detail;
    bool m_isChecked = false;
    std::function<void()> m_changed;
};

// The editable copy of the selected group.
class GroupEditor : public ObservableObject {
    Q_OBJECT
public:
    GroupEditor(const QUuid& id, const QString& name, bool allTechnicians, QObject* parent = nullptr);

    const QUuid& Id() const { return m_id; }
    const QString& LoadedName() const { return m_loadedName; }
    const QString& Name() const { return m_name; }
    void SetName(const QString& name);
    bool AllTechnicians() const { return m_allTechnicians; }
    void SetAllTechnicians(bool all);
    bool HasMemberList() const { return !m_allTechnicians; }
    const QList<AccessCheck*>& Devices() const { return m_devices; }
    const QList<AccessCheck*>& Technicians() const { return m_technicians; }
    void AddDevice(AccessCheck* check);
    void AddTechnician(AccessCheck* check);
    const std::optional<QString>& Loss() const { return m_loss; }
    void SetLoss(const std::optional<QString>& loss);
    bool HasLoss() const { return m_loss.has_value(); }
    QString SaveLabel() const;
    const std::optional<QString>& DeleteConfirmation() const { return m_deleteConfirmation; }
    void SetDeleteConfirmation(const std::optional<QString>& text);
    bool IsDeleteConfirming() const { return m_deleteConfirmation.has_value(); }
    QString DeleteLabel() const;
    bool IsTouched() const { return m_isTouched; }
    void SetIsTouched(bool touched) { m_isTouched = touched; }
    // Any edit withdraws a pending confirmation: a second click confirms what was previewed.
    void Touch();

private:
    QUuid m_id;
    QString m_loadedName;
    QString m_name;
    bool m_allTechnicians = false;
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
public:
    // `api` must outlive this object.
    DeviceAccessViewModel(Client::ApiClient& api, CancellationToken cancellation, QObject* parent = nullptr);

    QCoro::Task<void> LoadAsync();
    QCoro::Task<void> ReloadAfterRemoteChangeAsync();

    // Operations of the commands, each through RunAsync.
    QCoro::Task<void> ToggleModeAsync();
    void CancelMode();
    QCoro::Task<void> CreateGroupAsync();
    QCoro::Task<void> SaveGroupAsync();
    QCoro::Task<void> DeleteGroupAsync();
    QCoro::Task<void> SaveIntakeAsync();
    QCoro::Task<void> RunAsync(std::function<QCoro::Task<void>()> operation);

    void Apply(const Contracts::App::DeviceAccessStateDto& state);
    static QString Summary(const Contracts::App::DeviceAccessGroupDto& group);
    GroupEditor* BuildEditor(const QUuid& groupId);

    // The loss sentence, none when nobody loses anything.
    static std::optional<QString> AccessLoss(const Contracts::App::DeviceAccessImpactDto* impact);
    static std::optional<QString> AccessLoss(const Contracts::App::DeviceAccessImpactDto& impact)
    {
        return AccessLoss(&impact);
    }
    static QString Describe(std::exception_ptr failure);
    // False for what must reach the command: out of memory, cancellation, an ended session.
    static bool Handled(std::exception_ptr failure);

    const QList<AccessGroupItem>& Groups() const { return m_groups; }
    const QList<IntakeChoice>& IntakeChoices() const { return m_intakeChoices; }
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
    bool IsReadOnly() const { return !m_canEdit; }
    QString ModeTitle() const;
    QString ModeDescription() const;
    QString ModeButtonLabel() const;
    const std::optional<QString>& ModeConfirmation() const { return m_modeConfirmation; }
    bool IsModeConfirming() const { return m_modeConfirmation.has_value(); }
    bool IsBusy() const { return m_isBusy; }
    const std::optional<QString>& ErrorMessage() const { return m_errorMessage; }
    bool HasError() const { return m_errorMessage && !m_errorMessage->isEmpty(); }
    const std::optional<QString>& InfoMessage() const { return m_infoMessage; }
    bool HasInfo() const { return m_infoMessage && !m_infoMessage->isEmpty(); }

    AsyncRelayCommand* ToggleModeCommand();
    RelayCommand* CancelModeCommand();
    AsyncRelayCommand* CreateGroupCommand();
    AsyncRelayCommand* SaveGroupCommand();
    AsyncRelayCommand* DeleteGroupCommand();
    AsyncRelayCommand* SaveIntakeCommand();

private:
    void SetRestricted(bool restricted);
    void SetCanEdit(bool canEdit);
    void SetModeConfirmation(const std::optional<QString>& text);
    void SetIsBusy(bool busy);
    void SetErrorMessage(const std::optional<QString>& message);
    void SetInfoMessage(const std::optional<QString>& message);
    void OnSelectedGroupChanged(const std::optional<AccessGroupItem>& item);
    QCoro::Task<void> ToggleModeCoreAsync();
    QCoro::Task<void> CreateGroupCoreAsync();
    QCoro::Task<void> SaveGroupCoreAsync();
    QCoro::Task<void> DeleteGroupCoreAsync();
    QCoro::Task<void> SaveIntakeCoreAsync();
    AsyncRelayCommand* Command(AsyncRelayCommand*& field, QCoro::Task<void> (DeviceAccessViewModel::*run)());

    Client::ApiClient& m_api;
    CancellationToken m_cancellation;
    std::optional<Contracts::App::DeviceAccessStateDto> m_state;
    QList<AccessGroupItem> m_groups;
    QList<IntakeChoice> m_intakeChoices;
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
    quint64 m_loadApplied = 0;

    AsyncRelayCommand* m_toggleModeCommand = nullptr;
    RelayCommand* m_cancelModeCommand = nullptr;
    AsyncRelayCommand* m_createGroupCommand = nullptr;
    AsyncRelayCommand* m_saveGroupCommand = nullptr;
    AsyncRelayCommand* m_deleteGroupCommand = nullptr;
    AsyncRelayCommand* m_saveIntakeCommand = nullptr;
};

} // namespace Ostrel::App::ViewModels
