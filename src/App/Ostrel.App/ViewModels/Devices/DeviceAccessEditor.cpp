/*
 * Turns the server's access policy into tick rows for one device, and the ticks back into a save
 * request. Fill reads the whole policy, picks out what concerns m_deviceId and replaces both row
 * lists; each row reports a tick to Touch, which clears the pending loss and the saved line.
 * Request then reads the rows as they stand. The setters announce computed properties such as
 * CanSave and SaveLabel together with the field they depend on.
 */
#include "App/Ostrel.App/ViewModels/Devices/DeviceAccessEditor.h"

#include "App/Ostrel.App/Texts/DeviceAccessTexts.h"
#include "common/Errors.h"
#include "localization/CompositeFormat.h"

namespace Ostrel::App::ViewModels {

using Texts::DeviceAccessTexts;

namespace {

template <class T>
QList<T> ItemsOf(const std::optional<QList<T>>& list)
{
    return list.value_or(QList<T>());
}

const QString AdminRole = QStringLiteral("OrganizationAdmin");

// The rows are children of the editor, so old ones would otherwise pile up until it is destroyed.
// deleteLater keeps them alive until the event loop runs, because a view may hold them until Fill
// announces the new list.
void Replace(QList<AccessCheck*>& list, QList<AccessCheck*> rows)
{
    const QList<AccessCheck*> old = std::exchange(list, std::move(rows));
    for (AccessCheck* row : old)
        row->deleteLater();
}

} // namespace

DeviceAccessEditor::DeviceAccessEditor(const QUuid& deviceId, const QString& deviceName, QObject* parent)
    : ObservableObject(parent)
    , m_deviceId(deviceId)
    , m_deviceName(deviceName)
{
}

QString DeviceAccessEditor::Title() const
{
    return Localization::CompositeFormatValues(DeviceAccessTexts::DeviceTitle(), { m_deviceName })
        .value_or(DeviceAccessTexts::DeviceTitle());
}

void DeviceAccessEditor::Fill(const Contracts::App::DeviceAccessStateDto* state)
{
    if (!state)
        throw ArgumentError(QStringLiteral("state"));
    SetRestricted(state->Restricted);
    SetCanEdit(state->CanEdit);
    // A device the policy does not list leaves this empty, and then no account is ticked.
    QList<QUuid> granted;
    for (const auto& device : ItemsOf(state->Devices))
        if (device.Id == m_deviceId) {
            granted = ItemsOf(device.GrantedUserIds);
            break;
        }

    QList<AccessCheck*> groups;
    for (const auto& group : ItemsOf(state->Groups)) {
        std::optional<QString> detail;
        if (group.AllTechnicians)
            detail = DeviceAccessTexts::AllTechnicians();
        // The tick is passed to the constructor and the callback set afterwards, so filling the
        // list does not count as an edit.
        auto* row = new AccessCheck(group.Id, group.Name, detail, ItemsOf(group.DeviceIds).contains(m_deviceId), this);
        row->SetChanged([this] { Touch(); });
        groups.append(row);
    }
    Replace(m_groups, std::move(groups));
    OnPropertyChanged("Groups");

    QList<AccessCheck*> accounts;
    for (const auto& account : ItemsOf(state->Accounts)) {
        // The first matching state wins: a disabled administrator reads as disabled, not as seeing
        // everything.
        QString detail = !account.IsActive   ? DeviceAccessTexts::AccountDisabled()
            : account.Role == AdminRole ? DeviceAccessTexts::AdminSeesAll()
                                        : account.Email;
        auto* row = new AccessCheck(account.Id, account.DisplayName, detail, granted.contains(account.Id), this);
        row->SetChanged([this] { Touch(); });
        accounts.append(row);
    }
    Replace(m_accounts, std::move(accounts));
    OnPropertyChanged("Accounts");
    // A pending loss described the replaced ticks. The saved line is left alone, so it can outlast
    // a refill.
    SetLoss(std::nullopt);
}

Contracts::App::SetDeviceAccessRequest DeviceAccessEditor::Request(bool preview) const
{
    Contracts::App::SetDeviceAccessRequest request;
    // Both lists are made present here: the appends below need them, and with nothing ticked the
    // request carries empty lists, not absent ones.
    request.GroupIds = QList<QUuid>();
    request.GrantedUserIds = QList<QUuid>();
    for (const AccessCheck* row : m_groups)
        if (row->IsChecked())
            request.GroupIds->append(row->Id());
    for (const AccessCheck* row : m_accounts)
        if (row->IsChecked())
            request.GrantedUserIds->append(row->Id());
    request.Preview = preview;
    return request;
}

void DeviceAccessEditor::Touch()
{
    SetLoss(std::nullopt);
    SetSavedMessage(std::nullopt);
}

void DeviceAccessEditor::SetIsBusy(bool busy)
{
    SetProperty(m_isBusy, busy, "IsBusy", { "CanSave" });
}

void DeviceAccessEditor::SetLoss(const std::optional<QString>& loss)
{
    SetProperty(m_loss, loss, "Loss", { "HasLoss", "SaveLabel" });
}

QString DeviceAccessEditor::SaveLabel() const
{
    return m_loss ? DeviceAccessTexts::Confirm() : DeviceAccessTexts::Save();
}

void DeviceAccessEditor::SetErrorMessage(const std::optional<QString>& message)
{
    SetProperty(m_errorMessage, message, "ErrorMessage", { "HasError" });
}

void DeviceAccessEditor::SetSavedMessage(const std::optional<QString>& message)
{
    SetProperty(m_savedMessage, message, "SavedMessage", { "HasSavedMessage" });
}

void DeviceAccessEditor::SetRestricted(bool restricted)
{
    SetProperty(m_restricted, restricted, "Restricted");
}

void DeviceAccessEditor::SetCanEdit(bool canEdit)
{
    SetProperty(m_canEdit, canEdit, "CanEdit", { "IsReadOnly", "CanSave" });
}

} // namespace Ostrel::App::ViewModels
