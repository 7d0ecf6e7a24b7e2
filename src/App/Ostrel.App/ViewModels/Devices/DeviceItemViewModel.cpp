/*
 * Turns a device record into the flags and texts of one row in the device list. The constructor
 * wires the two confirmations and then runs Update, which also serves later records for the same
 * device. Update stores the online, session and update flags before it builds the texts that
 * depend on them, so its order matters. RefreshPresence works from stored values and the clock and
 * can run between records, while SetTabs rebuilds the tab choices separately.
 */
#include "App/Ostrel.App/ViewModels/Devices/DeviceItemViewModel.h"

#include "App/Ostrel.App.Core/Presentation/DevicePresence.h"
#include "App/Ostrel.App.Core/Presentation/DeviceSessionActions.h"
#include "App/Ostrel.App/Texts/DevicesTexts.h"
#include "App/Ostrel.App/ViewModels/Confirmation.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceAccessEditor.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceTabViewModel.h"
#include "localization/CompositeFormat.h"
#include "localization/CurrentLanguage.h"
#include "localization/DateTimeFormat.h"
#include "localization/ReceivedTexts.h"

#include <QVariant>

namespace Ostrel::App::ViewModels {

using Core::Presentation::DevicePresence;
using Core::Presentation::DeviceSessionActions;
using Core::Presentation::DeviceSessionKind;
using Texts::DevicesTexts;

namespace {

// Compared with the record's update status by exact, case-sensitive equality, so "Installing"
// would not match.
const QString Installing = QStringLiteral("installing");
const QString Failed = QStringLiteral("failed");
const QString Separator = QStringLiteral(" \u00B7 ");

// When the pattern cannot be filled in, the raw pattern is returned, so the user sees a text with
// its placeholders instead of a blank label.
QString Format(const QString& format, const QStringList& args)
{
    return Localization::CompositeFormat(format, args).value_or(format);
}

} // namespace

// The id is taken once, here. Update does not set it, so an item must only be given records of the
// device it was created for.
DeviceItemViewModel::DeviceItemViewModel(const Contracts::App::DeviceDto& dto, bool canManage,
    const QUuid& technicianId, const TimeSource& time, QObject* parent)
    : ObservableObject(parent)
    , m_time(time)
    , m_id(dto.Id)
    , m_takeOverConfirmation(new Confirmation(time, this))
    , m_removeConfirmation(new Confirmation(time, this))
    , m_tabChoices(new DeviceTabChoiceList([](DeviceTabChoice* const& choice) { return choice->TabId(); },
          { { "choice", [](DeviceTabChoice* const& choice) { return QVariant::fromValue<QObject*>(choice); } } }, this))
{
    // TakeOverLabel is worked out from the armed state on each read and is not stored. Without
    // this forwarding, a view would keep the old wording after the confirmation is armed or runs
    // out.
    connect(m_takeOverConfirmation, &ObservableObject::PropertyChanged, this,
        [this] { OnPropertyChanged("TakeOverLabel"); });
    connect(
        m_removeConfirmation, &ObservableObject::PropertyChanged, this, [this] { OnPropertyChanged("RevokeLabel"); });
    Update(dto, canManage, technicianId);
    SetEditName(m_name);
}

DeviceItemViewModel::~DeviceItemViewModel() = default;

void DeviceItemViewModel::Update(const Contracts::App::DeviceDto& dto, bool canManage, const QUuid& technicianId)
{
    // A name that stays leaves a rename the technician is typing alone.
    if (SetProperty(m_name, dto.Name, "Name"))
        SetEditName(dto.Name);

    // The machine name is left out when it would only repeat the title. A device named "Front
    // desk" on machine "PC-07" shows "PC-07" and the system; one named "PC-07" shows the system
    // alone.
    QString detail
        = dto.Name == dto.MachineName ? dto.OperatingSystem : dto.MachineName + Separator + dto.OperatingSystem;
    if (!dto.AgentVersion.isEmpty())
        detail += Separator + Format(DevicesTexts::AgentVersion(), { dto.AgentVersion });
    SetProperty(m_detailLabel, detail, "DetailLabel");

    // The names in braces are computed properties that are signalled together with the flag. A new
    // property that reads m_isOnline has to be added here, or views bound to it go stale; the same
    // holds for the lists below.
    SetProperty(m_isOnline, dto.IsOnline, "IsOnline",
        { "CanConnect", "CanTakeOver", "ConnectLabel", "ShowWake", "ShowConnect", "CanUpdateNow" });
    SetProperty(m_canWake, dto.CanWake, "CanWake", { "ShowWake", "ShowConnect" });
    // While the device stays offline the wake status is left alone, so a record that arrives
    // during a wake attempt does not erase its message.
    if (dto.IsOnline)
        SetWakeStatus(std::nullopt);
    // Must be stored, like m_isOnline above, before RefreshPresence, which reads both.
    m_lastSeen = dto.LastSeenAt;
    RefreshPresence();

    // Converted to local time before the date is cut out, because the day can differ: 23:30 UTC on
    // 4 May is already 5 May at UTC+2.
    const QString enrolledOn = Localization::ShortDate(
        dto.EnrolledAt.toLocalTime().date(), Localization::CurrentLanguage::FormattingCulture());
    SetProperty(
        m_enrolledLabel, Format(DevicesTexts::EnrolledBy(), { enrolledOn, dto.EnrolledByName }), "EnrolledLabel");

    // Two flags carry the session kind: None gives false and false, Own gives true and true, and
    // OtherTechnician sets only m_isInSession.
    const DeviceSessionKind session = DeviceSessionActions::For(dto, technicianId);
    SetProperty(m_isInSession, session != DeviceSessionKind::None, "IsInSession",
        { "CanConnect", "CanTakeOver", "IsOtherSession", "IsOwnSession", "CanReturnToSession", "ShowWake",
            "ShowConnect", "CanUpdateNow" });
    SetProperty(m_isMine, session == DeviceSessionKind::Own, "IsMine",
        { "CanTakeOver", "IsOtherSession", "IsOwnSession", "CanReturnToSession" });
    // An armed take-over never outlives the other technician's session.
    if (session != DeviceSessionKind::OtherTechnician)
        m_takeOverConfirmation->Disarm();

    // A text is chosen even when there is no session, so the label does not prove that one exists;
    // IsInSession does. The generic wording covers a session without a technician name.
    QString sessionLabel;
    if (m_isMine)
        sessionLabel = DevicesTexts::OwnSession();
    else if (!dto.ActiveTechnicianName.isEmpty())
        sessionLabel = Format(DevicesTexts::SessionOf(), { dto.ActiveTechnicianName });
    else
        sessionLabel = DevicesTexts::SessionInProgress();
    SetProperty(m_sessionLabel, sessionLabel, "SessionLabel");

    SetProperty(m_canManage, canManage, "CanManage");

    // Any other status, none included, is neither installing nor failed.
    SetProperty(
        m_isUpdating, dto.UpdateStatus == Installing, "IsUpdating", { "CanConnect", "CanUpdateNow", "ConnectLabel" });
    SetProperty(m_isUpdateFailed, dto.UpdateStatus == Failed, "IsUpdateFailed");
    const QString& version = dto.AvailableVersion;
    SetProperty(m_hasUpdate, !version.isEmpty(), "HasUpdate", { "CanUpdateNow" });

    // Worked out whatever the status is, but used only by the two failure texts below. The
    // fallback keeps those from showing a gap when no text came or it rendered empty.
    QString reason;
    if (const auto text = dto.UpdateText())
        reason = Localization::ReceivedTexts::Render(*text);
    if (reason.isEmpty())
        reason = DevicesTexts::UnknownReason();

    // Installing wins over failed, and failed over available; with none of them the label is
    // empty. CanUpdateNow depends on the online, session, updating and has-update flags, so this
    // has to stay below their assignments.
    QString updateLabel;
    if (m_isUpdating)
        updateLabel = DevicesTexts::UpdateInstalling();
    else if (m_isUpdateFailed && m_hasUpdate)
        updateLabel = Format(DevicesTexts::UpdateFailedRetry(), { reason, version });
    else if (m_isUpdateFailed)
        updateLabel = Format(DevicesTexts::UpdateFailed(), { reason });
    else if (m_hasUpdate)
        updateLabel = Format(
            CanUpdateNow() ? DevicesTexts::UpdateAvailableNow() : DevicesTexts::UpdateAvailableLater(), { version });
    SetProperty(m_updateLabel, updateLabel, "UpdateLabel");

    // Follows the same precedence in shorter form. After a failure with a version still available,
    // the label above gives reason and version, while the chip only says that it failed.
    QString chip;
    if (m_isUpdating)
        chip = DevicesTexts::Updating();
    else if (m_isUpdateFailed)
        chip = DevicesTexts::UpdateChipFailed();
    else if (m_hasUpdate)
        chip = Format(DevicesTexts::UpdateChip(), { version });
    SetProperty(m_updateChipLabel, chip, "UpdateChipLabel", { "HasUpdateChip" });

    // The spaces keep the end of one field and the start of the next from forming a false match.
    // No signal is raised and the match flag is not re-evaluated here; that comes through
    // SetMatchesSearch.
    m_searchText = dto.Name + u' ' + dto.MachineName + u' ' + dto.OperatingSystem;
}

// The offline text is relative to the current time, so it ages without a new record: the same
// last-seen time reads differently an hour later. Calling this again is enough to bring it up to
// date.
void DeviceItemViewModel::RefreshPresence()
{
    QString label;
    // Stays empty when the device is online or was never seen, which also clears a tip left from
    // an earlier offline spell.
    std::optional<QString> tip;
    if (m_isOnline) {
        label = DevicesTexts::Online();
    } else if (m_lastSeen) {
        label = Format(DevicesTexts::OfflineSince(), { DevicePresence::LastSeen(*m_lastSeen, m_time.UtcNow()) });
        tip = DevicePresence::LastSeenExact(*m_lastSeen);
    } else {
        label = DevicesTexts::Offline();
    }
    SetProperty(m_presenceLabel, label, "PresenceLabel");
    SetProperty(m_presenceTip, std::move(tip), "PresenceTip");
}

void DeviceItemViewModel::SetTabs(const QList<DeviceTabViewModel*>& tabs, DeviceTabChoice::FilingCallback filing)
{
    // Copied before the model is updated, since the replaced choices could not be reached through
    // it afterwards to be deleted.
    const QList<DeviceTabChoice*> old = m_tabChoices->Rows();
    QList<DeviceTabChoice*> choices;
    for (DeviceTabViewModel* tab : tabs) {
        // A tab without an id cannot be the target of a filing and offers nothing to dereference
        // below, so it gets no choice.
        if (!tab || !tab->Id())
            continue;
        auto* choice = new DeviceTabChoice(tab->Name(), *tab->Id(), m_id, filing, this);
        // Ticked before it is ready, so that the server's state never goes back to it.
        choice->SetIsChecked(tab->DeviceIds().contains(m_id));
        choice->MarkReady();
        choices.append(choice);
    }
    m_tabChoices->Update(choices);
    // Later, not now: the rebuild may run inside a tick of one of them.
    for (DeviceTabChoice* choice : old)
        choice->deleteLater();
    SetProperty(m_hasTabChoices, !choices.isEmpty(), "HasTabChoices");
}

void DeviceItemViewModel::SetEditName(const QString& name)
{
    SetProperty(m_editName, name, "EditName");
}

void DeviceItemViewModel::SetWakeStatus(std::optional<QString> status)
{
    SetProperty(m_wakeStatus, std::move(status), "WakeStatus", { "HasWakeStatus" });
}

void DeviceItemViewModel::SetIsBusy(bool busy)
{
    // ConnectLabel is not in this list because it does not read m_isBusy: the button can be
    // blocked while its text stays the same.
    SetProperty(m_isBusy, busy, "IsBusy", { "CanConnect", "CanTakeOver", "CanReturnToSession", "CanUpdateNow" });
}

void DeviceItemViewModel::SetMatchesSearch(bool matches)
{
    // Search and tab matches are stored apart, so changing one filter keeps the result of the
    // other. IsShown is signalled by both setters.
    SetProperty(m_matchesSearch, matches, "MatchesSearch", { "IsShown" });
}

void DeviceItemViewModel::SetMatchesTab(bool matches)
{
    SetProperty(m_matchesTab, matches, "MatchesTab", { "IsShown" });
}

// Defined here, where DeviceAccessEditor is a complete type, because converting its pointer to
// QObject* needs the class definition.
QObject* DeviceItemViewModel::AccessEditorObject() const
{
    return m_accessEditor;
}

void DeviceItemViewModel::SetAccessEditor(DeviceAccessEditor* editor)
{
    SetProperty(m_accessEditor, editor, "AccessEditor");
}

void DeviceItemViewModel::SetNewTabName(const QString& name)
{
    SetProperty(m_newTabName, name, "NewTabName");
}

QString DeviceItemViewModel::ConnectLabel() const
{
    // Checked before the online state, so a device that is offline during its update reads as
    // updating.
    if (m_isUpdating)
        return DevicesTexts::Updating();
    return m_isOnline ? DevicesTexts::Connect() : DevicesTexts::Offline();
}

QString DeviceItemViewModel::TakeOverLabel() const
{
    return m_takeOverConfirmation->IsArmed() ? DevicesTexts::ConfirmTakeOver() : DevicesTexts::TakeOver();
}

QString DeviceItemViewModel::RevokeLabel() const
{
    return m_removeConfirmation->IsArmed() ? DevicesTexts::ConfirmRevoke() : DevicesTexts::RevokeAccess();
}

} // namespace Ostrel::App::ViewModels
