/*
 * Declares the editable state behind the access settings of one device and offers it as Qt
 * properties for binding. The editor sends nothing itself: the code that uses it passes the policy
 * to Fill, takes a message from Request and reports the outcome through SetIsBusy, SetLoss,
 * SetErrorMessage and SetSavedMessage. A loss that is set marks the save as waiting for its second
 * click, and the next tick or Fill withdraws it.
 */
#pragma once

#include "App/Ostrel.App/ViewModels/Devices/DeviceAccessViewModel.h"
#include "App/Ostrel.App/ViewModels/ObservableObject.h"
#include "contracts/App/DeviceAccessRecords.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace Ostrel::App::ViewModels {

// Access to one managed computer: the device groups it belongs to and the
// accounts granted it directly. A save is previewed first; when somebody
// would lose access the second click commits. UI thread only.
class DeviceAccessEditor : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title CONSTANT)
    Q_PROPERTY(bool Restricted READ Restricted NOTIFY RestrictedChanged)
    Q_PROPERTY(bool CanEdit READ CanEdit NOTIFY CanEditChanged)
    Q_PROPERTY(bool IsReadOnly READ IsReadOnly NOTIFY IsReadOnlyChanged)
    Q_PROPERTY(bool IsBusy READ IsBusy NOTIFY IsBusyChanged)
    Q_PROPERTY(bool CanSave READ CanSave NOTIFY CanSaveChanged)
    Q_PROPERTY(QList<QObject*> Groups READ GroupObjects NOTIFY GroupsChanged)
    Q_PROPERTY(QList<QObject*> Accounts READ AccountObjects NOTIFY AccountsChanged)
    Q_PROPERTY(QString Loss READ LossText NOTIFY LossChanged)
    Q_PROPERTY(bool HasLoss READ HasLoss NOTIFY HasLossChanged)
    Q_PROPERTY(QString SaveLabel READ SaveLabel NOTIFY SaveLabelChanged)
    Q_PROPERTY(QString ErrorMessage READ ErrorMessageText NOTIFY ErrorMessageChanged)
    Q_PROPERTY(bool HasError READ HasError NOTIFY HasErrorChanged)
    Q_PROPERTY(QString SavedMessage READ SavedMessageText NOTIFY SavedMessageChanged)
    Q_PROPERTY(bool HasSavedMessage READ HasSavedMessage NOTIFY HasSavedMessageChanged)
public:
    DeviceAccessEditor(const QUuid& deviceId, const QString& deviceName, QObject* parent = nullptr);

    // A null state is an argument error ("state").
    void Fill(const Contracts::App::DeviceAccessStateDto* state);
    void Fill(const Contracts::App::DeviceAccessStateDto& state) { Fill(&state); }
    // Reads the ticks at the time of the call, so a preview and the commit after it match only if
    // no tick changed in between; a change makes Touch withdraw the loss.
    Contracts::App::SetDeviceAccessRequest Request(bool preview) const;
    // Any tick withdraws a pending confirmation and the saved line.
    void Touch();

    const QUuid& DeviceId() const { return m_deviceId; }
    const QString& DeviceName() const { return m_deviceName; }
    QString Title() const;
    bool Restricted() const { return m_restricted; }
    bool CanEdit() const { return m_canEdit; }
    bool IsReadOnly() const { return !m_canEdit; }
    bool IsBusy() const { return m_isBusy; }
    void SetIsBusy(bool busy);
    // False until a Fill grants editing, as m_canEdit starts false, and false again while the busy
    // flag is set.
    bool CanSave() const { return m_canEdit && !m_isBusy; }
    // The rows belong to the editor and are replaced by each Fill, so a pointer taken from here
    // must not be kept across one.
    const QList<AccessCheck*>& Groups() const { return m_groups; }
    const QList<AccessCheck*>& Accounts() const { return m_accounts; }
    const std::optional<QString>& Loss() const { return m_loss; }
    void SetLoss(const std::optional<QString>& loss);
    // A set value counts even when its text is empty, while HasError and HasSavedMessage treat an
    // empty text as none.
    bool HasLoss() const { return m_loss.has_value(); }
    QString SaveLabel() const;
    const std::optional<QString>& ErrorMessage() const { return m_errorMessage; }
    void SetErrorMessage(const std::optional<QString>& message);
    bool HasError() const { return m_errorMessage && !m_errorMessage->isEmpty(); }
    const std::optional<QString>& SavedMessage() const { return m_savedMessage; }
    void SetSavedMessage(const std::optional<QString>& message);
    bool HasSavedMessage() const { return m_savedMessage && !m_savedMessage->isEmpty(); }

    // What the access menu binds: lists as objects, absent texts as empty.
    QList<QObject*> GroupObjects() const { return { m_groups.begin(), m_groups.end() }; }
    QList<QObject*> AccountObjects() const { return { m_accounts.begin(), m_accounts.end() }; }
    QString LossText() const { return m_loss.value_or(QString()); }
    QString ErrorMessageText() const { return m_errorMessage.value_or(QString()); }
    QString SavedMessageText() const { return m_savedMessage.value_or(QString()); }

signals:
    void RestrictedChanged();
    void CanEditChanged();
    void IsReadOnlyChanged();
    void IsBusyChanged();
    void CanSaveChanged();
    void GroupsChanged();
    void AccountsChanged();
    void LossChanged();
    void HasLossChanged();
    void SaveLabelChanged();
    void ErrorMessageChanged();
    void HasErrorChanged();
    void SavedMessageChanged();
    void HasSavedMessageChanged();

private:
    // Called from Fill alone, so both values change only with a new policy.
    void SetRestricted(bool restricted);
    void SetCanEdit(bool canEdit);

    // Fixed for the editor's lifetime; Fill uses it to find the device's direct grants and its
    // group memberships.
    QUuid m_deviceId;
    QString m_deviceName;
    bool m_restricted = false;
    bool m_canEdit = false;
    bool m_isBusy = false;
    // Children of the editor, in the order the policy lists them.
    QList<AccessCheck*> m_groups;
    QList<AccessCheck*> m_accounts;
    // Decides the wording of SaveLabel: the confirming text while set, the plain save text
    // otherwise.
    std::optional<QString> m_loss;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_savedMessage;
};

} // namespace Ostrel::App::ViewModels
