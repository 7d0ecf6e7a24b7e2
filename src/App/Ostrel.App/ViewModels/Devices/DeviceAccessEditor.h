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
public:
    DeviceAccessEditor(const QUuid& deviceId, const QString& deviceName, QObject* parent = nullptr);

    // A null state is an argument error ("state").
    void Fill(const Contracts::App::DeviceAccessStateDto* state);
    void Fill(const Contracts::App::DeviceAccessStateDto& state) { Fill(&state); }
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
    bool CanSave() const { return m_canEdit && !m_isBusy; }
    const QList<AccessCheck*>& Groups() const { return m_groups; }
    const QList<AccessCheck*>& Accounts() const { return m_accounts; }
    const std::optional<QString>& Loss() const { return m_loss; }
    void SetLoss(const std::optional<QString>& loss);
    bool HasLoss() const { return m_loss.has_value(); }
    QString SaveLabel() const;
    const std::optional<QString>& ErrorMessage() const { return m_errorMessage; }
    void SetErrorMessage(const std::optional<QString>& message);
    bool HasError() const { return m_errorMessage && !m_errorMessage->isEmpty(); }
    const std::optional<QString>& SavedMessage() const { return m_savedMessage; }
    void SetSavedMessage(const std::optional<QString>& message);
    bool HasSavedMessage() const { return m_savedMessage && !m_savedMessage->isEmpty(); }

private:
    void SetRestricted(bool restricted);
    void SetCanEdit(bool canEdit);

    QUuid m_deviceId;
    QString m_deviceName;
    bool m_restricted = false;
    bool m_canEdit = false;
    bool m_isBusy = false;
    QList<AccessCheck*> m_groups;
    QList<AccessCheck*> m_accounts;
    std::optional<QString> m_loss;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_savedMessage;
};

} // namespace Ostrel::App::ViewModels
