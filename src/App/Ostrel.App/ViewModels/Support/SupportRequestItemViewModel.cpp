/*
 * Turns each server record of a support request into the labels, flags and pill that its tile
 * shows. Update copies the record into fields, and every field goes through Set, which looks up in
 * one table the derived members to announce with it. The derived members are computed on reading
 * from those fields and store nothing. Tick refreshes the texts that depend on time, and while a
 * device session is connecting its own texts override those of the record. Update must therefore
 * run in its given order: fields first, then the connecting texts, then Tick.
 */
#include "App/Ostrel.App/ViewModels/Support/SupportRequestItemViewModel.h"

#include "App/Ostrel.App.Core/Presentation/ElevationOffers.h"
#include "App/Ostrel.App/Texts/SessionsTexts.h"
#include "App/Ostrel.App/ViewModels/Chat/ChatSessionViewModel.h"
#include "App/Ostrel.App/ViewModels/Confirmation.h"
#include "App/Ostrel.App/ViewModels/Support/Countdown.h"
#include "common/Errors.h"
#include "contracts/App/SupportApi.h"
#include "localization/CompositeFormat.h"
#include "localization/Countries.h"
#include "localization/CurrentLanguage.h"
#include "localization/Plural.h"

#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <utility>

namespace Ostrel::App::ViewModels {

using Contracts::App::SupportRequestDto;
using Core::Presentation::ElevationOffers;
using Texts::SessionsTexts;

namespace {

// The words of the server's records, compared exactly. The first three are values of the status,
// the others belong to the control, the elevation, its mode and the platform; "requested" and
// "refused" serve both control and elevation.
const QString Waiting = QStringLiteral("waiting");
const QString CodeEntered = QStringLiteral("code_entered");
const QString AgentConnected = QStringLiteral("agent_connected");
const QString Requested = QStringLiteral("requested");
const QString Granted = QStringLiteral("granted");
const QString Refused = QStringLiteral("refused");
const QString NoAnswer = QStringLiteral("no_answer");
const QString Stopped = QStringLiteral("stopped");
const QString Elevating = QStringLiteral("elevating");
const QString Installed = QStringLiteral("installed");
const QString Failed = QStringLiteral("failed");
const QString Removed = QStringLiteral("removed");
const QString Permanent = QStringLiteral("permanent");
const QString Linux = QStringLiteral("linux");
const QString Separator = QStringLiteral(" \u00B7 ");
const QString NoValue = QStringLiteral("\u2014");

// The connecting texts turn to "not responding" after this long.
constexpr int64_t ConnectingPatienceMs = 30'000;
// What the sentences promise: a restart is back within 20 minutes, a
// device session is abandoned after 2.
constexpr int RestartMinutes = 20;
constexpr int AbandonMinutes = 2;

// Names and addresses from the server go in as arguments, never as templates.
QString Format(const QString& format, const QStringList& args)
{
    // Falls back to the bare template when the arguments cannot be composed into it.
    return Localization::CompositeFormat(format, args).value_or(format);
}

// Only a null string counts as absent. An empty one that is not null stays a value, so an empty
// InvitedBy would still make the tile a guest's.
std::optional<QString> Present(const QString& text)
{
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

// An absent word equals nothing, not even an empty value.
bool Is(const std::optional<QString>& word, const QString& value)
{
    return word && *word == value;
}

// Who is notified besides a member when it changes: `Notified` hear the
// change coming and done, `ChangedOnly` only done.
struct Notification {
    // Must be spelled exactly as the name given to Set, which compares the text.
    const char* Property;
    QList<const char*> Notified;
    QList<const char*> ChangedOnly;
};

// A derived member has to be listed under every field it reads, or its bindings keep the old
// value. CanTransfer reads the guest's name, for example, so it stands in the row of GuestName.
const QList<Notification>& Notifications()
{
    static const QList<Notification> table = {
        { "HasAgent",
            { "CanRequestControl", "IsScreenAllowed", "CanRequestAdmin", "CanRequestPermanent", "CanUpgradeToPermanent",
                "CloseLabel", "IsAwaitingControl" },
            { "CanTransfer", "HasNoColleague", "ShowsColleagues", "ShowsNotes" } },
        { "IsAgentOnline",
            { "CanRequestControl", "IsScreenAllowed", "CanRequestAdmin", "CanRequestPermanent", "CanUpgradeToPermanent",
                "IsAwaitingControl" },
            { "CanTransfer", "HasNoColleague", "ShowsColleagues", "ShowsNotes" } },
        { "Control",
            { "CanRequestControl", "IsScreenAllowed", "CanRequestAdmin", "CanRequestPermanent", "CanUpgradeToPermanent",
                "IsAwaitingControl" },
            {} },
        { "IsLinuxAgent", { "CanRequestAdmin", "CanRequestPermanent", "CanUpgradeToPermanent" }, {} },
        { "Elevation",
            { "ElevationLabel", "ElevationChipLabel", "HasElevationChip", "IsElevationWarning", "CanRequestAdmin",
                "CanRequestPermanent", "CanUpgradeToPermanent" },
            {} },
        { "ElevationMode", { "ElevationLabel", "ElevationChipLabel", "HasElevationChip", "CanUpgradeToPermanent" },
            {} },
        { "HasMachine", { "IsCodeTitle", "TileIcon" }, {} },
        { "AddressWarning", { "HasAddressWarning" }, {} },
        { "ClientLocationLabel", { "HasClientLocation" }, {} },
        { "NotesStatus", { "HasNotesStatus" }, {} },
        { "GuestName", { "GuestChipLabel", "GuestSectionText", "CanTransfer", "HasNoColleague", "HasHostGuest" }, {} },
        { "LeavingGuestName",
            { "IsGuestLeaving", "GuestLeavingLabel", "GuestLeavingHint", "CanTransfer", "HasNoColleague" }, {} },
        { "InvitedBy",
            { "IsGuest", "InvitedByLabel", "GuestHint", "CanTransfer", "HasNoColleague", "ShowsColleagues",
                "ShowsNotes", "HasHostGuest", "CanRequestControl", "CanRequestAdmin", "CanRequestPermanent",
                "CanUpgradeToPermanent", "CloseLabel" },
            {} },
        { "IsLoadingColleagues", { "HasNoColleague" }, {} },
        { "TransferPendingTo", { "IsTransferPending", "TransferPendingLabel", "CanTransfer", "HasNoColleague" }, {} },
        { "IsInvitationPending", { "TransferPendingLabel" }, {} },
        { "TransferStatus", { "HasTransferStatus" }, {} },
    };
    return table;
}

} // namespace

// Every change of a field comes through here, so callers name only the field and the table
// supplies the rest. The result is that of SetProperty.
template <class T, class U> bool SupportRequestItemViewModel::Set(T& field, U&& value, const char* name)
{
    static const QList<const char*> none;
    for (const Notification& row : Notifications())
        if (qstrcmp(row.Property, name) == 0)
            return SetProperty(field, std::forward<U>(value), name, row.Notified, row.ChangedOnly);
    // A field without a row has no dependents to announce.
    return SetProperty(field, std::forward<U>(value), name, none, none);
}

// The kind of session and the code title are settled here and Update does not touch them. The code
// title's initializer reads m_isDeviceSession, which must therefore be declared before it.
SupportRequestItemViewModel::SupportRequestItemViewModel(
    const SupportRequestDto& request, ChatSessionViewModel* chat, const TimeSource& time, QObject* parent)
    : ObservableObject(parent)
    , m_time(time)
    , m_id(request.Id)
    , m_createdAt(request.CreatedAt)
    , m_isDeviceSession(request.DeviceId.has_value() && request.Code.isEmpty())
    , m_codeTitle(
          m_isDeviceSession ? SessionsTexts::PermanentCode() : Contracts::App::SupportApi::FormatCode(request.Code))
    , m_chat(chat)
    , m_confirmation(new Ostrel::App::ViewModels::Confirmation(time, this))
    , m_colleagues(new ColleagueList([](TransferColleagueViewModel* const& row) { return row; },
          { { "colleague",
              [](TransferColleagueViewModel* const& row) { return QVariant::fromValue<QObject*>(row); } } },
          this))
    , m_userLabel(NoValue)
    , m_addressLabel(NoValue)
    , m_matchesSearch(true)
{
    // Checked before Update, which uses the chat without testing it.
    if (!chat)
        throw ArgumentError(QStringLiteral("chat"));
    // CloseLabel depends on whether the confirmation is armed, which is not a field of this class,
    // so the table cannot announce it.
    connect(m_confirmation, &ObservableObject::PropertyChanged, this, [this] { OnPropertyChanged("CloseLabel"); });
    Update(request);
}

SupportRequestItemViewModel::~SupportRequestItemViewModel() = default;

// Called by the constructor and again with each new record. Later steps read fields set by earlier
// ones, so the order of the blocks matters.
void SupportRequestItemViewModel::Update(const SupportRequestDto& request)
{
    const auto& agent = request.Agent;

    // Guests.
    Set(m_invitedBy, Present(request.InvitedBy), "InvitedBy");
    Set(m_guestName, Present(request.GuestName), "GuestName");
    Set(m_leavingGuestName, Present(request.LeavingGuestName), "LeavingGuestName");
    // The chat is told of the inviter with every record, so it follows a change in either
    // direction.
    m_chat->SetGuest(m_invitedBy);

    // The code's validity, from now.
    Set(m_expiresAtTick, Countdown::ExpiryTick(m_time, request.ExpiresInSeconds), "ExpiresAtTick");

    // State words. An agent counts once the request says it is connected.
    const bool hasAgent = agent && request.Status == AgentConnected;
    // Pending covers both states before the agent connects. Tick counts down the code's validity
    // only while this is set.
    Set(m_isPending, request.Status == Waiting || request.Status == CodeEntered, "IsPending");
    Set(m_isCodeEntered, request.Status == CodeEntered, "IsCodeEntered");
    Set(m_hasAgent, hasAgent, "HasAgent");
    // Online and restarting are both tied to a connected status, so a record in another state
    // clears them even if it still carries an agent.
    Set(m_isAgentOnline, hasAgent && agent->IsOnline, "IsAgentOnline");
    Set(m_isRestarting, hasAgent && request.Restarting, "IsRestarting");
    Set(m_control, Present(request.Control), "Control");
    Set(m_elevation, Present(request.Elevation), "Elevation");
    Set(m_elevationMode, Present(request.ElevationMode), "ElevationMode");

    // Notes: what the technician is typing wins over the server's copy.
    const QString notes = request.Notes.isNull() ? QStringLiteral("") : request.Notes;
    // Must run before the saved copy changes. With "a" saved, "ab" typed and "c" arriving, the
    // draft stays "ab" and the saved copy becomes "c"; with "a" still in the draft, both become
    // "c".
    if (m_notesDraft == m_savedNotes)
        Set(m_notesDraft, notes, "NotesDraft");
    Set(m_savedNotes, notes, "SavedNotes");

    // Nothing to end without an agent but the code.
    if (!m_hasAgent)
        m_confirmation->Disarm();

    // Chatting needs an agent that is connected and online, not merely known.
    m_chat->SetCanChat(m_hasAgent && m_isAgentOnline);
    m_chat->SetConsent(request.Control == Granted);

    // The agent's own members stay as they were while no agent is known.
    if (agent) {
        // An unattended agent shows the permanent chip's text in place of a user name.
        const QString user = agent->IsUnattended() ? SessionsTexts::ChipPermanent() : agent->WindowsUser;
        Set(m_agentLabel, agent->MachineName + Separator + user + Separator + agent->OperatingSystem, "AgentLabel");
        Set(m_machineName, agent->MachineName, "MachineName");
        Set(m_operatingSystemLabel, agent->OperatingSystem, "OperatingSystemLabel");
        Set(m_isLinuxAgent, agent->Platform == Linux, "IsLinuxAgent");
        Set(m_userLabel, user, "UserLabel");
        // Online wins over restarting: a computer that is already back reads as online even if the
        // record still says it is restarting.
        QString presence;
        if (agent->IsOnline)
            presence = agent->Address.isEmpty() ? SessionsTexts::Online()
                                                : Format(SessionsTexts::OnlineAt(), { agent->Address });
        else if (request.Restarting)
            presence = Localization::Plural::Format(
                RestartMinutes, SessionsTexts::RestartingPresenceOne(), SessionsTexts::RestartingPresenceOther());
        else
            presence = SessionsTexts::OfflinePresence();
        Set(m_agentPresenceLabel, presence, "AgentPresenceLabel");
    }

    // Without an agent the label tells how far the customer has come: the code is still unused, or
    // it has been entered.
    QString machineLabel;
    if (agent)
        machineLabel = agent->MachineName;
    else
        machineLabel = m_isCodeEntered ? SessionsTexts::MachineDownloading() : SessionsTexts::MachineWaiting();
    Set(m_machineLabel, machineLabel, "MachineLabel");
    // True as soon as the record carries an agent, whatever its status, while HasAgent also needs
    // the connected status. The title and the icon follow this one.
    Set(m_hasMachine, agent.has_value(), "HasMachine");
    // Reads two fields set above. When a later record has no agent, the title returns to the code
    // although the machine name is kept.
    Set(m_titleLabel, m_hasMachine ? m_machineName : m_codeTitle, "TitleLabel");

    QString infoBase;
    if (agent) {
        QStringList parts;
        // Blank parts are dropped so that no separator stands alone: with no user and no address,
        // the system is followed directly by the code.
        for (const QString& part : { agent->WindowsUser, agent->OperatingSystem, agent->Address })
            if (!part.trimmed().isEmpty())
                parts.append(part);
        // A device session has no code to show.
        if (!m_isDeviceSession)
            parts.append(Format(SessionsTexts::CodeName(), { m_codeTitle }));
        infoBase = parts.join(Separator);
    }
    Set(m_infoBase, infoBase, "InfoBase");

    Set(m_statusLabel, Describe(request), "StatusLabel");
    // The agent's own address comes first, then the one recorded for the client, then a dash.
    QString address = NoValue;
    if (agent && !agent->Address.isEmpty())
        address = agent->Address;
    else if (!request.ClientAddress.isEmpty())
        address = request.ClientAddress;
    Set(m_addressLabel, address, "AddressLabel");

    // A code the table does not know shows no location.
    const bool hidden = agent && agent->Anonymized;
    // The country of an anonymized agent is not even looked up, so neither its code nor its name
    // reaches the tile.
    const Localization::Country* country
        = agent && !agent->Anonymized ? Localization::Countries::Find(agent->Country) : nullptr;
    Set(m_clientCountry, country ? std::optional<QString>(country->Code) : std::nullopt, "ClientCountry");
    Set(m_isClientLocationHidden, hidden, "IsClientLocationHidden");
    QString location;
    if (hidden)
        location = SessionsTexts::ClientLocationHidden();
    else if (country)
        location = Format(
            SessionsTexts::ClientConnectedFrom(), { country->NameIn(Localization::CurrentLanguage::Current()) });
    Set(m_clientLocationLabel, location, "ClientLocationLabel");

    // Whether the computer is really the one whose owner entered the code.
    QString warning;
    // Only a code session can be compared. A missing entry time gives the first warning; otherwise
    // two known but different addresses give the second. If either address is empty there is
    // nothing to compare and no warning.
    if (agent && !m_isDeviceSession) {
        if (!request.CodeEnteredAt)
            warning = SessionsTexts::AddressNotEntered();
        else if (!agent->Address.isEmpty() && !request.ClientAddress.isEmpty()
            && agent->Address != request.ClientAddress)
            warning = Format(SessionsTexts::AddressMismatch(), { agent->Address, request.ClientAddress });
    }
    Set(m_addressWarning, warning, "AddressWarning");

    // Uses the user label set above, so an unattended agent's chat is titled with the permanent
    // chip's text.
    m_chat->SetTitle(agent ? Format(SessionsTexts::ChatTitle(), { agent->MachineName, m_userLabel })
                           : Format(SessionsTexts::ChatTitleCode(), { m_codeTitle }));

    // The record's own pill is set first; the connecting state below may replace it.
    SetPill(Pill(request));

    // A device session stops connecting once its agent is online.
    if (m_isConnecting) {
        // Once the agent is online the texts set from this record stand. Until then ShowConnecting
        // has to overwrite them again, because the lines above have just replaced them.
        if (m_isAgentOnline)
            SetIsConnecting(false);
        else
            ShowConnecting();
    }

    // Comes last because it builds the info line from labels set above.
    Tick();
}

// Returns false only when a pending code has run out of time; a request that is no longer pending
// always gives true.
bool SupportRequestItemViewModel::Tick()
{
    // Repeated on each tick so that the texts change when the patience runs out, even if no record
    // arrives.
    if (m_isConnecting)
        ShowConnecting();
    if (!m_isPending) {
        QString info;
        // Connecting comes before restarting, and both before the plain description. Restarting
        // counts only while the agent is away.
        if (m_isConnecting)
            info = m_agentPresenceLabel;
        else if (m_isRestarting && !m_isAgentOnline)
            info = SessionsTexts::RestartingInfo();
        else
            info = m_infoBase;
        Set(m_infoLabel, info, "InfoLabel");
        return true;
    }
    // Clamped at zero: a code that expired 5 seconds ago shows no time left, not a negative time.
    const int64_t remaining = std::max<int64_t>(m_expiresAtTick - Countdown::NowTick(m_time), 0);
    Set(m_remainingLabel, Format(SessionsTexts::ExpiresIn(), { Countdown::Text(remaining) }), "RemainingLabel");
    // Embeds the remaining time composed just above, so the two must stay in this order.
    Set(m_infoLabel,
        Format(m_isCodeEntered ? SessionsTexts::InfoCodeEntered() : SessionsTexts::InfoWaiting(), { m_remainingLabel }),
        "InfoLabel");
    return remaining > 0;
}

// Starts the waiting display of a device session. For a code session, or when the agent is already
// online, it does nothing.
void SupportRequestItemViewModel::StartConnecting()
{
    if (!m_isDeviceSession || m_isAgentOnline)
        return;
    SetIsConnecting(true);
    // Set before ShowConnecting, which measures the patience from this moment.
    ConnectingSince = Countdown::NowTick(m_time);
    ShowConnecting();
}

void SupportRequestItemViewModel::ShowConnecting()
{
    // At 29,999 ms the tile still says connecting; from 30,000 ms on it says not responding yet
    // and the pill turns from info to warning. The session itself is not touched.
    if (Countdown::NowTick(m_time) - ConnectingSince < ConnectingPatienceMs)
        SetStatus(SessionsTexts::Connecting(), SessionsTexts::ConnectingStatus(),
            { SessionsTexts::PillConnecting(), false, true, false });
    else
        SetStatus(SessionsTexts::NotRespondingYet(),
            Localization::Plural::Format(
                AbandonMinutes, SessionsTexts::ConnectingSlowOne(), SessionsTexts::ConnectingSlowOther()),
            { SessionsTexts::PillNoAnswer(), false, false, true });
}

// Writes over the presence, status and pill that Update took from the record, which is why it has
// to come after them.
void SupportRequestItemViewModel::SetStatus(const QString& presence, const QString& status, const SupportPill& pill)
{
    Set(m_agentPresenceLabel, presence, "AgentPresenceLabel");
    Set(m_statusLabel, status, "StatusLabel");
    SetPill(pill);
}

// The flags are given in the order success, info, warning wherever a pill is built with braces.
void SupportRequestItemViewModel::SetPill(const SupportPill& pill)
{
    Set(m_pillLabel, pill.Label, "PillLabel");
    Set(m_isPillSuccess, pill.IsSuccess, "IsPillSuccess");
    Set(m_isPillInfo, pill.IsInfo, "IsPillInfo");
    Set(m_isPillWarning, pill.IsWarning, "IsPillWarning");
}

// Only the saved copy moves. Text typed while the save was under way stays in the draft and
// differs from the copy, so the next Update does not overwrite it.
void SupportRequestItemViewModel::NotesWereSaved(const QString& sent)
{
    Set(m_savedNotes, sent.trimmed(), "SavedNotes");
    SetNotesStatus(SessionsTexts::NotesSaved());
}

void SupportRequestItemViewModel::SetColleagues(
    const QList<Contracts::App::TeamMemberDto>& members, ColleagueOperation pass, ColleagueOperation invite)
{
    // The old rows are copied before the list is refilled, as they would be out of reach
    // afterwards.
    const QList<TransferColleagueViewModel*> old = m_colleagues->Rows();
    QList<TransferColleagueViewModel*> rows;
    rows.reserve(members.size());
    for (const auto& member : members)
        rows.append(
            new TransferColleagueViewModel(this, pass, invite, member.DisplayName, member.RoleLabel, member.Id, this));
    // The list switches to the new rows while the old ones still exist, so at no time does it hold
    // a destroyed row.
    m_colleagues->Update(rows);
    // Later, not now: a row's own command may be what refills the list.
    for (TransferColleagueViewModel* row : old)
        row->deleteLater();
    // Whether the list is empty is not a field that goes through Set, so this has to be announced
    // by hand.
    OnPropertyChanged("HasNoColleague");
}

// The first match wins, so the order is a ranking: status, then restarting, then the state of the
// control. A restarting computer whose control is granted reads as restarting.
QString SupportRequestItemViewModel::Describe(const SupportRequestDto& request)
{
    if (request.Status == Waiting)
        return SessionsTexts::StatusWaiting();
    if (request.Status == CodeEntered)
        return request.ClientAddress.isEmpty()
            ? SessionsTexts::StatusCodeEntered()
            : Format(SessionsTexts::StatusCodeEnteredAt(), { request.ClientAddress });
    // A status other than the three known words gives a neutral text, and the control is not
    // looked at.
    if (request.Status != AgentConnected)
        return SessionsTexts::StatusInProgress();
    if (request.Restarting)
        return SessionsTexts::StatusRestarting();
    if (request.Control == Requested)
        return SessionsTexts::StatusConsentRequested();
    if (request.Control == Granted)
        return SessionsTexts::StatusGranted();
    if (request.Control == Stopped)
        return SessionsTexts::StatusStopped();
    if (request.Control == Refused)
        return SessionsTexts::StatusRefused();
    if (request.Control == NoAnswer)
        return SessionsTexts::StatusNoAnswer();
    // Reached when the control is absent or a word not listed above.
    return SessionsTexts::StatusConnected();
}

// Ranks like Describe with one difference: being offline comes before the control, and restarting
// shows only while the agent is offline. A granted control on an offline agent therefore gives the
// offline pill.
SupportPill SupportRequestItemViewModel::Pill(const SupportRequestDto& request)
{
    if (request.Status == Waiting)
        return { SessionsTexts::PillWaiting() };
    if (request.Status == CodeEntered)
        return { SessionsTexts::PillCodeEntered(), false, true, false };
    if (request.Status != AgentConnected)
        return { SessionsTexts::PillInProgress() };
    // An absent agent is not an offline one.
    const bool offline = request.Agent && !request.Agent->IsOnline;
    // Tested before plain offline, since a restart is an expected absence and gets the info look,
    // not the warning.
    if (offline && request.Restarting)
        return { SessionsTexts::PillRestarting(), false, true, false };
    if (offline)
        return { SessionsTexts::PillOffline(), false, false, true };
    if (request.Control == Requested)
        return { SessionsTexts::PillConsentRequested(), false, true, false };
    if (request.Control == Granted)
        return { SessionsTexts::PillRemoteControl(), true, false, false };
    if (request.Control == Refused)
        return { SessionsTexts::PillRefused(), false, false, true };
    if (request.Control == NoAnswer)
        return { SessionsTexts::PillNoAnswer(), false, false, true };
    if (request.Control == Stopped)
        return { SessionsTexts::PillSharingStopped(), false, false, true };
    // Also covers a connected status whose record carries no agent.
    return { SessionsTexts::PillConnected(), true, false, false };
}

// Settable members.

void SupportRequestItemViewModel::SetNotesDraft(const QString& value)
{
    Set(m_notesDraft, value, "NotesDraft");
}
void SupportRequestItemViewModel::SetIsBusy(bool value)
{
    Set(m_isBusy, value, "IsBusy");
}
void SupportRequestItemViewModel::SetIsSavingNotes(bool value)
{
    Set(m_isSavingNotes, value, "IsSavingNotes");
}
// Null and empty both hide the line, as HasNotesStatus tests for either.
void SupportRequestItemViewModel::SetNotesStatus(std::optional<QString> value)
{
    Set(m_notesStatus, std::move(value), "NotesStatus");
}
void SupportRequestItemViewModel::SetIsLoadingColleagues(bool value)
{
    Set(m_isLoadingColleagues, value, "IsLoadingColleagues");
}
void SupportRequestItemViewModel::SetTransferPendingTo(std::optional<QString> value)
{
    Set(m_transferPendingTo, std::move(value), "TransferPendingTo");
}
void SupportRequestItemViewModel::SetIsInvitationPending(bool value)
{
    // Changes only the wording of the pending label; whether anything is pending depends on
    // TransferPendingTo.
    Set(m_isInvitationPending, value, "IsInvitationPending");
}
void SupportRequestItemViewModel::SetTransferStatus(std::optional<QString> value)
{
    Set(m_transferStatus, std::move(value), "TransferStatus");
}
void SupportRequestItemViewModel::SetMatchesSearch(bool value)
{
    Set(m_matchesSearch, value, "MatchesSearch");
}
void SupportRequestItemViewModel::SetIsConnecting(bool value)
{
    Set(m_isConnecting, value, "IsConnecting");
}

// Derived members.

bool SupportRequestItemViewModel::IsScreenAllowed() const
{
    // Consent alone is not enough: when the agent goes offline the screen is barred, even though
    // the record still says granted.
    return m_hasAgent && m_isAgentOnline && Is(m_control, Granted);
}

bool SupportRequestItemViewModel::IsAwaitingControl() const
{
    return m_hasAgent && m_isAgentOnline && Is(m_control, Requested);
}

bool SupportRequestItemViewModel::CanRequestControl() const
{
    // After a refusal, no answer or a stop the control may be asked for again; only a request
    // under way or a consent already given blocks it.
    return m_hasAgent && m_isAgentOnline && !IsGuest() && !Is(m_control, Requested) && !Is(m_control, Granted);
}

bool SupportRequestItemViewModel::CanRequestAdmin() const
{
    // Neither a Linux agent nor a guest gets the offer, whatever the other states say.
    if (m_isLinuxAgent || IsGuest())
        return false;
    // Absent words are passed as null strings.
    return ElevationOffers::CanRequestAdmin(
        m_hasAgent && m_isAgentOnline, m_control.value_or(QString()), m_elevation.value_or(QString()));
}

bool SupportRequestItemViewModel::CanRequestPermanent() const
{
    // The permanent installation is offered under the same conditions as the administrator one, so
    // the two cannot drift apart.
    return CanRequestAdmin();
}

bool SupportRequestItemViewModel::CanUpgradeToPermanent() const
{
    if (m_isLinuxAgent || IsGuest())
        return false;
    // Unlike CanRequestAdmin, this also depends on the mode of the elevation and on whether the
    // session is a device's.
    return ElevationOffers::CanUpgradeToPermanent(m_hasAgent && m_isAgentOnline, m_control.value_or(QString()),
        m_elevation.value_or(QString()), m_elevationMode.value_or(QString()), m_isDeviceSession);
}

// Null when the elevation is absent or a word not handled here, and then there is no line to show.
// The mode changes the wording only while requested, elevating or installed.
std::optional<QString> SupportRequestItemViewModel::ElevationLabel() const
{
    const bool permanent = Is(m_elevationMode, Permanent);
    if (Is(m_elevation, Requested))
        return permanent ? SessionsTexts::ElevationPermanentRequested() : SessionsTexts::ElevationRequested();
    if (Is(m_elevation, Elevating))
        return permanent ? SessionsTexts::ElevationPermanentInstalling() : SessionsTexts::ElevationInstalling();
    if (Is(m_elevation, Installed)) {
        // A device session has its own sentence, whatever the mode says.
        if (m_isDeviceSession)
            return SessionsTexts::ElevationDeviceSession();
        return permanent ? SessionsTexts::ElevationPermanentInstalled() : SessionsTexts::ElevationInstalled();
    }
    if (Is(m_elevation, Refused))
        return SessionsTexts::ElevationRefused();
    if (Is(m_elevation, Failed))
        return SessionsTexts::ElevationFailed();
    if (Is(m_elevation, Removed))
        return SessionsTexts::ElevationRemoved();
    return std::nullopt;
}

// The short form of ElevationLabel. A removed elevation has a sentence there but no chip here.
std::optional<QString> SupportRequestItemViewModel::ElevationChipLabel() const
{
    if (Is(m_elevation, Requested))
        return SessionsTexts::ChipAdminRequested();
    if (Is(m_elevation, Elevating))
        return SessionsTexts::ChipAdminInstalling();
    // A device session counts as permanent even when the record gives no mode.
    if (Is(m_elevation, Installed))
        return m_isDeviceSession || Is(m_elevationMode, Permanent) ? SessionsTexts::ChipPermanent()
                                                                   : SessionsTexts::ChipAdmin();
    if (Is(m_elevation, Refused))
        return SessionsTexts::ChipAdminRefused();
    if (Is(m_elevation, Failed))
        return SessionsTexts::ChipAdminFailed();
    return std::nullopt;
}

bool SupportRequestItemViewModel::HasElevationChip() const
{
    return ElevationChipLabel().has_value();
}

bool SupportRequestItemViewModel::IsElevationWarning() const
{
    return Is(m_elevation, Refused) || Is(m_elevation, Failed);
}

// The guest's case comes first: a guest leaves the session and does not end it, with or without an
// agent.
QString SupportRequestItemViewModel::CloseLabel() const
{
    const bool armed = m_confirmation->IsArmed();
    if (IsGuest())
        return armed ? SessionsTexts::ConfirmLeave() : SessionsTexts::LeaveSession();
    // Cancelling a code has no confirming text, which fits Update disarming the confirmation while
    // there is no agent.
    if (!m_hasAgent)
        return SessionsTexts::CancelCode();
    return armed ? SessionsTexts::ConfirmEnd() : SessionsTexts::End();
}

bool SupportRequestItemViewModel::IsCodeTitle() const
{
    return !m_hasMachine;
}

QString SupportRequestItemViewModel::TileIcon() const
{
    return m_hasMachine ? QStringLiteral("ecran") : QStringLiteral("cle");
}

bool SupportRequestItemViewModel::HasAddressWarning() const
{
    return !m_addressWarning.isEmpty();
}
bool SupportRequestItemViewModel::HasClientLocation() const
{
    return !m_clientLocationLabel.isEmpty();
}
bool SupportRequestItemViewModel::HasNotesStatus() const
{
    // An empty status counts as none, unlike HasTransferStatus, which only asks whether a value is
    // there.
    return m_notesStatus && !m_notesStatus->isEmpty();
}
bool SupportRequestItemViewModel::IsGuest() const
{
    return m_invitedBy.has_value();
}
bool SupportRequestItemViewModel::HasHostGuest() const
{
    // True on the host's side only: a guest's own tile also has an inviter and gives false.
    return m_guestName && !m_invitedBy;
}
bool SupportRequestItemViewModel::IsGuestLeaving() const
{
    return m_leavingGuestName.has_value();
}

QString SupportRequestItemViewModel::InvitedByLabel() const
{
    // Null without an inviter, so the template is never shown with a gap; the guest labels below
    // keep to the same rule.
    return m_invitedBy ? Format(SessionsTexts::InvitedByChip(), { *m_invitedBy }) : QString();
}

QString SupportRequestItemViewModel::GuestHint() const
{
    return m_invitedBy ? Format(SessionsTexts::GuestHint(), { *m_invitedBy }) : QString();
}

QString SupportRequestItemViewModel::GuestChipLabel() const
{
    return m_guestName ? Format(SessionsTexts::GuestChip(), { *m_guestName }) : QString();
}

QString SupportRequestItemViewModel::GuestSectionText() const
{
    return m_guestName ? Format(SessionsTexts::GuestSectionText(), { *m_guestName }) : QString();
}

QString SupportRequestItemViewModel::GuestLeavingLabel() const
{
    return m_leavingGuestName ? Format(SessionsTexts::GuestLeavingChip(), { *m_leavingGuestName }) : QString();
}

QString SupportRequestItemViewModel::GuestLeavingHint() const
{
    return m_leavingGuestName ? Format(SessionsTexts::GuestLeavingHint(), { *m_leavingGuestName }) : QString();
}

bool SupportRequestItemViewModel::ShowsColleagues() const
{
    // Being online is not required, so the section stays in place while the agent is briefly away;
    // CanTransfer decides whether it can be used.
    return m_hasAgent && !IsGuest();
}
bool SupportRequestItemViewModel::ShowsNotes() const
{
    return m_hasAgent && !IsGuest();
}

bool SupportRequestItemViewModel::CanTransfer() const
{
    // One handover at a time: a pending offer, a guest present, a guest on the way out or being a
    // guest oneself each rule out another.
    return m_hasAgent && m_isAgentOnline && !m_transferPendingTo && !m_guestName && !m_leavingGuestName && !m_invitedBy;
}

bool SupportRequestItemViewModel::HasNoColleague() const
{
    // Says that there is nobody only when a transfer would be possible and loading has finished,
    // so the message does not flash up during a load.
    return CanTransfer() && !m_isLoadingColleagues && m_colleagues->Rows().isEmpty();
}

bool SupportRequestItemViewModel::IsTransferPending() const
{
    return m_transferPendingTo.has_value();
}

QString SupportRequestItemViewModel::TransferPendingLabel() const
{
    if (!m_transferPendingTo)
        return QString();
    // An invitation and a transfer share the same pending name; only the template differs.
    return Format(m_isInvitationPending ? SessionsTexts::InvitationPending() : SessionsTexts::TransferPending(),
        { *m_transferPendingTo });
}

bool SupportRequestItemViewModel::HasTransferStatus() const
{
    return m_transferStatus.has_value();
}

// Holds the code with and without its spaces, so a title such as "123 456" is found by typing
// "123456" too. The user and address may be the dash that stands for no value.
QString SupportRequestItemViewModel::SearchKey() const
{
    QString compact = m_codeTitle;
    compact.remove(u' ');
    return QStringList { m_codeTitle, compact, m_machineName, m_userLabel, m_addressLabel }.join(u' ');
}

QString SupportRequestItemViewModel::NoticeName() const
{
    // The machine name is empty until an agent has been seen and is kept afterwards, so a notice
    // goes on naming the computer even when a later record carries no agent.
    return m_machineName.isEmpty() ? Format(SessionsTexts::CodeName(), { m_codeTitle }) : m_machineName;
}

} // namespace Ostrel::App::ViewModels
