/*
 * Holds the state of one device row in stored fields and works out from them, in inline getters,
 * which buttons, chips and labels the row offers. The server's record enters through the
 * constructor and Update, the passing of time through RefreshPresence, and the page sets the busy
 * flag, the wake answer, the search and tab matches and the access editor. Derived getters keep no
 * cache, so whoever changes a stored field has to signal the derived properties that read it, or a
 * bound view keeps the old value. A change of IsBusy, for example, touches CanConnect,
 * CanReturnToSession, CanTakeOver and CanUpdateNow.
 */
#pragma once

#include "App/Ostrel.App/ViewModels/Devices/DeviceTabChoice.h"
#include "App/Ostrel.App/ViewModels/ObservableObject.h"
#include "App/Ostrel.App/ViewModels/RowListModel.h"
#include "common/TimeSource.h"
#include "contracts/App/DeviceRecords.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace Ostrel::App::ViewModels {

// Declared only, which keeps their headers out of the files that include this one; a caller that
// uses what an accessor returns includes the full type itself.
class Confirmation;
class DeviceAccessEditor;
class DeviceTabViewModel;

// The check boxes of a row's filing menu, one row per personal tab, its
// object in the role "choice".
using DeviceTabChoiceList = RowListModel<DeviceTabChoice*, QUuid>;

// One managed computer of the Devices section, everything its row shows
// made from the server's DeviceDto. Rows hold no connection: every change
// comes through Update. Stored properties announce a real change only, then
// the derived properties that read them. UI thread only.
class DeviceItemViewModel : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name NOTIFY NameChanged)
    Q_PROPERTY(QString EditName READ EditName WRITE SetEditName NOTIFY EditNameChanged)
    Q_PROPERTY(QString DetailLabel READ DetailLabel NOTIFY DetailLabelChanged)
    Q_PROPERTY(bool IsOnline READ IsOnline NOTIFY IsOnlineChanged)
    Q_PROPERTY(bool CanWake READ CanWake NOTIFY CanWakeChanged)
    Q_PROPERTY(QString WakeStatus READ WakeStatusText NOTIFY WakeStatusChanged)
    Q_PROPERTY(QString PresenceLabel READ PresenceLabel NOTIFY PresenceLabelChanged)
    Q_PROPERTY(QString PresenceTip READ PresenceTipText NOTIFY PresenceTipChanged)
    Q_PROPERTY(QString EnrolledLabel READ EnrolledLabel NOTIFY EnrolledLabelChanged)
    Q_PROPERTY(bool IsInSession READ IsInSession NOTIFY IsInSessionChanged)
    Q_PROPERTY(bool IsMine READ IsMine NOTIFY IsMineChanged)
    Q_PROPERTY(QString SessionLabel READ SessionLabel NOTIFY SessionLabelChanged)
    Q_PROPERTY(bool CanManage READ CanManage NOTIFY CanManageChanged)
    Q_PROPERTY(bool IsBusy READ IsBusy NOTIFY IsBusyChanged)
    Q_PROPERTY(bool IsUpdating READ IsUpdating NOTIFY IsUpdatingChanged)
    Q_PROPERTY(bool HasUpdate READ HasUpdate NOTIFY HasUpdateChanged)
    Q_PROPERTY(bool IsUpdateFailed READ IsUpdateFailed NOTIFY IsUpdateFailedChanged)
    Q_PROPERTY(QString UpdateLabel READ UpdateLabel NOTIFY UpdateLabelChanged)
    Q_PROPERTY(QString UpdateChipLabel READ UpdateChipLabel NOTIFY UpdateChipLabelChanged)
    Q_PROPERTY(bool MatchesSearch READ MatchesSearch NOTIFY MatchesSearchChanged)
    Q_PROPERTY(bool MatchesTab READ MatchesTab NOTIFY MatchesTabChanged)
    Q_PROPERTY(Ostrel::App::ViewModels::ValueListModel* TabChoices READ TabChoiceModel CONSTANT)
    Q_PROPERTY(bool HasTabChoices READ HasTabChoices NOTIFY HasTabChoicesChanged)
    Q_PROPERTY(QString NewTabName READ NewTabName WRITE SetNewTabName NOTIFY NewTabNameChanged)
    Q_PROPERTY(bool ShowWake READ ShowWake NOTIFY ShowWakeChanged)
    Q_PROPERTY(bool ShowConnect READ ShowConnect NOTIFY ShowConnectChanged)
    Q_PROPERTY(bool CanConnect READ CanConnect NOTIFY CanConnectChanged)
    Q_PROPERTY(QString ConnectLabel READ ConnectLabel NOTIFY ConnectLabelChanged)
    Q_PROPERTY(bool IsOwnSession READ IsOwnSession NOTIFY IsOwnSessionChanged)
    Q_PROPERTY(bool IsOtherSession READ IsOtherSession NOTIFY IsOtherSessionChanged)
    Q_PROPERTY(bool CanReturnToSession READ CanReturnToSession NOTIFY CanReturnToSessionChanged)
    Q_PROPERTY(bool CanTakeOver READ CanTakeOver NOTIFY CanTakeOverChanged)
    Q_PROPERTY(QString TakeOverLabel READ TakeOverLabel NOTIFY TakeOverLabelChanged)
    Q_PROPERTY(QString RevokeLabel READ RevokeLabel NOTIFY RevokeLabelChanged)
    Q_PROPERTY(bool CanUpdateNow READ CanUpdateNow NOTIFY CanUpdateNowChanged)
    Q_PROPERTY(bool HasUpdateChip READ HasUpdateChip NOTIFY HasUpdateChipChanged)
    Q_PROPERTY(bool HasWakeStatus READ HasWakeStatus NOTIFY HasWakeStatusChanged)
    Q_PROPERTY(bool IsShown READ IsShown NOTIFY IsShownChanged)
    Q_PROPERTY(QObject* AccessEditor READ AccessEditorObject NOTIFY AccessEditorChanged)
public:
    // The clock of the presence texts and of the two confirmations is `time`,
    // which must outlive the row.
    DeviceItemViewModel(const Contracts::App::DeviceDto& dto, bool canManage, const QUuid& technicianId,
        const TimeSource& time = TimeSource::System(), QObject* parent = nullptr);
    ~DeviceItemViewModel() override;

    // A newer state of the same device (dto.Id equals Id).
    void Update(const Contracts::App::DeviceDto& dto, bool canManage, const QUuid& technicianId);
    // The presence texts again, from the current time: the list calls it every minute.
    void RefreshPresence();
    // One check box per tab that has an id, in the order given; building them
    // never reaches `filing`.
    void SetTabs(const QList<DeviceTabViewModel*>& tabs, DeviceTabChoice::FilingCallback filing);

    // The key of the page's row table and of its list model, so it has to stay the same while the
    // row lives.
    const QUuid& Id() const { return m_id; }
    // Name, machine name and operating system, for the list's search.
    const QString& SearchText() const { return m_searchText; }
    const std::optional<QDateTime>& LastSeen() const { return m_lastSeen; }
    // Both accessors dereference their pointer unchecked, so the constructor has to set both
    // confirmations.
    Confirmation& TakeOverConfirmation() const { return *m_takeOverConfirmation; }
    Confirmation& RemoveConfirmation() const { return *m_removeConfirmation; }

    const QString& Name() const { return m_name; }
    // The text of the rename box, kept apart from Name: the page trims it, sends it only if it
    // differs, and puts Name back here after an empty, unchanged or refused name.
    const QString& EditName() const { return m_editName; }
    void SetEditName(const QString& name);
    const QString& DetailLabel() const { return m_detailLabel; }
    bool IsOnline() const { return m_isOnline; }
    bool CanWake() const { return m_canWake; }
    const std::optional<QString>& WakeStatus() const { return m_wakeStatus; }
    // The property is a plain QString, so no status and an empty one look the same to the view;
    // C++ callers that need the difference use WakeStatus.
    QString WakeStatusText() const { return m_wakeStatus.value_or(QString()); }
    void SetWakeStatus(std::optional<QString> status);
    const QString& PresenceLabel() const { return m_presenceLabel; }
    const std::optional<QString>& PresenceTip() const { return m_presenceTip; }
    QString PresenceTipText() const { return m_presenceTip.value_or(QString()); }
    const QString& EnrolledLabel() const { return m_enrolledLabel; }
    bool IsInSession() const { return m_isInSession; }
    bool IsMine() const { return m_isMine; }
    const QString& SessionLabel() const { return m_sessionLabel; }
    bool CanManage() const { return m_canManage; }
    bool IsBusy() const { return m_isBusy; }
    // The page sets it before a request goes out and clears it when the request ends, failed or
    // not; in between, connecting, returning, taking over and updating are switched off.
    void SetIsBusy(bool busy);
    bool IsUpdating() const { return m_isUpdating; }
    bool HasUpdate() const { return m_hasUpdate; }
    bool IsUpdateFailed() const { return m_isUpdateFailed; }
    const QString& UpdateLabel() const { return m_updateLabel; }
    const QString& UpdateChipLabel() const { return m_updateChipLabel; }
    bool MatchesSearch() const { return m_matchesSearch; }
    // The page sets both matches for each row in one pass; IsShown joins them.
    void SetMatchesSearch(bool matches);
    bool MatchesTab() const { return m_matchesTab; }
    void SetMatchesTab(bool matches);
    // Compared by address; the editor belongs to whoever set it.
    DeviceAccessEditor* AccessEditor() const { return m_accessEditor; }
    // Defined out of line, because turning the editor into a QObject pointer needs its full type,
    // which is only declared here.
    QObject* AccessEditorObject() const;
    // Whoever replaces an editor has to set the new one first and delete the old one after, or the
    // view could follow a dangling pointer.
    void SetAccessEditor(DeviceAccessEditor* editor);
    const QList<DeviceTabChoice*>& TabChoices() const { return m_tabChoices->Rows(); }
    ValueListModel* TabChoiceModel() const { return m_tabChoices; }
    bool HasTabChoices() const { return m_hasTabChoices; }
    const QString& NewTabName() const { return m_newTabName; }
    void SetNewTabName(const QString& name);

    // Waking is offered only where it can help: offline, able to wake and in no session. A busy
    // row still shows it, since m_isBusy isn't read here.
    bool ShowWake() const { return !m_isInSession && !m_isOnline && m_canWake; }
    // The opposite of ShowWake outside a session, so such a row shows exactly one of the two, and
    // a row in a session neither. Offline and unable to wake gives ShowWake false and ShowConnect
    // true, while CanConnect is false: the button shows but can't be used.
    bool ShowConnect() const { return !m_isInSession && !ShowWake(); }
    bool CanConnect() const { return m_isOnline && !m_isInSession && !m_isBusy && !m_isUpdating; }
    QString ConnectLabel() const;
    bool IsOwnSession() const { return m_isInSession && m_isMine; }
    bool IsOtherSession() const { return m_isInSession && !m_isMine; }
    // Doesn't ask for m_isOnline, unlike taking over: the way back to the technician's own session
    // stays open while the row reads offline.
    bool CanReturnToSession() const { return m_isInSession && m_isMine && !m_isBusy; }
    // Needs the opposite of m_isMine, so this and CanReturnToSession are never true together.
    bool CanTakeOver() const { return m_isOnline && IsOtherSession() && !m_isBusy; }
    QString TakeOverLabel() const;
    QString RevokeLabel() const;
    // The conditions of CanConnect plus a waiting update; whoever changes one of the two should
    // look at the other.
    bool CanUpdateNow() const { return m_hasUpdate && m_isOnline && !m_isInSession && !m_isBusy && !m_isUpdating; }
    bool HasUpdateChip() const { return !m_updateChipLabel.isEmpty(); }
    // Tests for a value before looking inside, since reading an empty optional is undefined.
    bool HasWakeStatus() const { return m_wakeStatus && !m_wakeStatus->isEmpty(); }
    // A row that matches the search but isn't in the selected tab stays hidden, and the other way
    // round.
    bool IsShown() const { return m_matchesSearch && m_matchesTab; }

signals:
    void NameChanged();
    void EditNameChanged();
    void DetailLabelChanged();
    void IsOnlineChanged();
    void CanWakeChanged();
    void WakeStatusChanged();
    void PresenceLabelChanged();
    void PresenceTipChanged();
    void EnrolledLabelChanged();
    void IsInSessionChanged();
    void IsMineChanged();
    void SessionLabelChanged();
    void CanManageChanged();
    void IsBusyChanged();
    void IsUpdatingChanged();
    void HasUpdateChanged();
    void IsUpdateFailedChanged();
    void UpdateLabelChanged();
    void UpdateChipLabelChanged();
    void MatchesSearchChanged();
    void MatchesTabChanged();
    void HasTabChoicesChanged();
    void NewTabNameChanged();
    // The signals from here to IsShownChanged belong to derived properties, which have no field of
    // their own and change only with the stored ones they read.
    void ShowWakeChanged();
    void ShowConnectChanged();
    void CanConnectChanged();
    void ConnectLabelChanged();
    void IsOwnSessionChanged();
    void IsOtherSessionChanged();
    void CanReturnToSessionChanged();
    void CanTakeOverChanged();
    void TakeOverLabelChanged();
    void RevokeLabelChanged();
    void CanUpdateNowChanged();
    void HasUpdateChipChanged();
    void HasWakeStatusChanged();
    void IsShownChanged();
    void AccessEditorChanged();

private:
    // Declared first and so initialized before the confirmations, which run on it.
    const TimeSource& m_time;
    QUuid m_id;
    QString m_searchText;
    std::optional<QDateTime> m_lastSeen;
    Confirmation* m_takeOverConfirmation;
    Confirmation* m_removeConfirmation;

    QString m_name;
    QString m_editName;
    QString m_detailLabel;
    bool m_isOnline = false;
    bool m_canWake = false;
    std::optional<QString> m_wakeStatus;
    QString m_presenceLabel;
    std::optional<QString> m_presenceTip;
    QString m_enrolledLabel;
    bool m_isInSession = false;
    bool m_isMine = false;
    QString m_sessionLabel;
    bool m_canManage = false;
    bool m_isBusy = false;
    bool m_isUpdating = false;
    bool m_hasUpdate = false;
    bool m_isUpdateFailed = false;
    QString m_updateLabel;
    QString m_updateChipLabel;
    // True from the start, so a row that no filter has judged yet isn't hidden; the page's next
    // refresh sets the real values.
    bool m_matchesSearch = true;
    bool m_matchesTab = true;
    // Null until an editor is set, and not cleared by itself when the editor is destroyed.
    DeviceAccessEditor* m_accessEditor = nullptr;
    // Has no default and is read unchecked by TabChoices, so the constructor has to set it.
    DeviceTabChoiceList* m_tabChoices;
    bool m_hasTabChoices = false;
    QString m_newTabName;
};

} // namespace Ostrel::App::ViewModels
