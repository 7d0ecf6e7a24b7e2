/*
 * Turns successive support records into bindable state for one tile. The constructor fixes the
 * identity of the request, and later records, ticks, connecting calls and caller-side setters
 * change the remaining state, which views read through notifying properties. Part of that state is
 * stored in fields. The rest has a getter and a signal but no field, so its value is worked out on
 * read and depends on being announced along with the fields it comes from. Optional values come in
 * two forms, an std::optional for C++ callers and a plain string for the views.
 */
#pragma once

#include "App/Ostrel.App/ViewModels/ObservableObject.h"
#include "App/Ostrel.App/ViewModels/RowListModel.h"
#include "App/Ostrel.App/ViewModels/Support/TransferColleagueViewModel.h"
#include "common/TimeSource.h"
#include "contracts/App/SupportRecords.h"
#include "contracts/App/TransferRecords.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace Ostrel::App::ViewModels {

// Forward declarations are enough for the pointers held here. Code that calls into either class,
// or converts its pointer to QObject, needs the full header. The generated meta-object code is one
// such user, which is why the class names both headers in Q_MOC_INCLUDE.
class ChatSessionViewModel;
class Confirmation;

// Pill colours of a tile: at most one of them.
struct SupportPill {
    // A default pill has an empty label and no colour flag, which is a valid state of its own and
    // not an error.
    QString Label {};
    // The three flags are independent booleans, so the type itself does not stop two from being
    // true. Whoever fills a pill has to keep to one at most.
    bool IsSuccess = false;
    bool IsInfo = false;
    bool IsWarning = false;

    // Compares the label and all three flags. Two pills that both read "Online" are still
    // different if one has IsSuccess set and the other IsInfo, so a change of colour alone counts
    // as a change.
    bool operator==(const SupportPill&) const = default;
};

// One tile of the support panel: a request opened with a code, or a
// code-less session on a managed device. The panel builds it from the first
// record, feeds it every newer record of the request through Update, ticks it
// once a second and writes its busy, notes and transfer members. Every
// setter announces a real change only: changing for the member and the
// members derived from it, the store, then changed for the same names (see
// the table in the source). UI thread only.
class SupportRequestItemViewModel : public ObservableObject {
    Q_OBJECT
    // The chat and the confirmation reach the views as the objects they are.
    Q_MOC_INCLUDE("App/Ostrel.App/ViewModels/Chat/ChatSessionViewModel.h")
    Q_MOC_INCLUDE("App/Ostrel.App/ViewModels/Confirmation.h")
    Q_PROPERTY(QUuid Id READ Id CONSTANT)
    Q_PROPERTY(QDateTime CreatedAt READ CreatedAt CONSTANT)
    Q_PROPERTY(bool IsDeviceSession READ IsDeviceSession CONSTANT)
    Q_PROPERTY(QString CodeTitle READ CodeTitle CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::ChatSessionViewModel* Chat READ Chat CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::Confirmation* Confirmation READ Confirmation CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::ValueListModel* Colleagues READ ColleagueModel CONSTANT)
    Q_PROPERTY(bool IsPending READ IsPending NOTIFY IsPendingChanged)
    Q_PROPERTY(bool IsCodeEntered READ IsCodeEntered NOTIFY IsCodeEnteredChanged)
    Q_PROPERTY(bool HasAgent READ HasAgent NOTIFY HasAgentChanged)
    Q_PROPERTY(bool IsAgentOnline READ IsAgentOnline NOTIFY IsAgentOnlineChanged)
    Q_PROPERTY(bool IsRestarting READ IsRestarting NOTIFY IsRestartingChanged)
    Q_PROPERTY(QString Control READ ControlText NOTIFY ControlChanged)
    Q_PROPERTY(QString Elevation READ ElevationText NOTIFY ElevationChanged)
    Q_PROPERTY(QString ElevationMode READ ElevationModeText NOTIFY ElevationModeChanged)
    Q_PROPERTY(bool IsLinuxAgent READ IsLinuxAgent NOTIFY IsLinuxAgentChanged)
    Q_PROPERTY(QString MachineName READ MachineName NOTIFY MachineNameChanged)
    Q_PROPERTY(QString OperatingSystemLabel READ OperatingSystemLabel NOTIFY OperatingSystemLabelChanged)
    Q_PROPERTY(QString UserLabel READ UserLabel NOTIFY UserLabelChanged)
    Q_PROPERTY(QString AgentLabel READ AgentLabel NOTIFY AgentLabelChanged)
    Q_PROPERTY(QString AgentPresenceLabel READ AgentPresenceLabel NOTIFY AgentPresenceLabelChanged)
    Q_PROPERTY(QString MachineLabel READ MachineLabel NOTIFY MachineLabelChanged)
    Q_PROPERTY(bool HasMachine READ HasMachine NOTIFY HasMachineChanged)
    Q_PROPERTY(QString TitleLabel READ TitleLabel NOTIFY TitleLabelChanged)
    Q_PROPERTY(QString AddressLabel READ AddressLabel NOTIFY AddressLabelChanged)
    Q_PROPERTY(QString AddressWarning READ AddressWarning NOTIFY AddressWarningChanged)
    Q_PROPERTY(QString ClientCountry READ ClientCountryText NOTIFY ClientCountryChanged)
    Q_PROPERTY(bool IsClientLocationHidden READ IsClientLocationHidden NOTIFY IsClientLocationHiddenChanged)
    Q_PROPERTY(QString ClientLocationLabel READ ClientLocationLabel NOTIFY ClientLocationLabelChanged)
    Q_PROPERTY(QString StatusLabel READ StatusLabel NOTIFY StatusLabelChanged)
    Q_PROPERTY(QString PillLabel READ PillLabel NOTIFY PillLabelChanged)
    Q_PROPERTY(bool IsPillSuccess READ IsPillSuccess NOTIFY IsPillSuccessChanged)
    Q_PROPERTY(bool IsPillInfo READ IsPillInfo NOTIFY IsPillInfoChanged)
    Q_PROPERTY(bool IsPillWarning READ IsPillWarning NOTIFY IsPillWarningChanged)
    Q_PROPERTY(qint64 ExpiresAtTick READ ExpiresAtTick NOTIFY ExpiresAtTickChanged)
    Q_PROPERTY(QString RemainingLabel READ RemainingLabel NOTIFY RemainingLabelChanged)
    Q_PROPERTY(QString InfoBase READ InfoBase NOTIFY InfoBaseChanged)
    Q_PROPERTY(QString InfoLabel READ InfoLabel NOTIFY InfoLabelChanged)
    Q_PROPERTY(QString SavedNotes READ SavedNotes NOTIFY SavedNotesChanged)
    Q_PROPERTY(QString NotesDraft READ NotesDraft WRITE SetNotesDraft NOTIFY NotesDraftChanged)
    Q_PROPERTY(QString InvitedBy READ InvitedByText NOTIFY InvitedByChanged)
    Q_PROPERTY(QString GuestName READ GuestNameText NOTIFY GuestNameChanged)
    Q_PROPERTY(QString LeavingGuestName READ LeavingGuestNameText NOTIFY LeavingGuestNameChanged)
    Q_PROPERTY(bool IsBusy READ IsBusy NOTIFY IsBusyChanged)
    Q_PROPERTY(bool IsSavingNotes READ IsSavingNotes NOTIFY IsSavingNotesChanged)
    Q_PROPERTY(QString NotesStatus READ NotesStatusText NOTIFY NotesStatusChanged)
    Q_PROPERTY(bool IsLoadingColleagues READ IsLoadingColleagues NOTIFY IsLoadingColleaguesChanged)
    Q_PROPERTY(QString TransferPendingTo READ TransferPendingToText NOTIFY TransferPendingToChanged)
    Q_PROPERTY(bool IsInvitationPending READ IsInvitationPending NOTIFY IsInvitationPendingChanged)
    Q_PROPERTY(QString TransferStatus READ TransferStatusText NOTIFY TransferStatusChanged)
    Q_PROPERTY(bool MatchesSearch READ MatchesSearch NOTIFY MatchesSearchChanged)
    Q_PROPERTY(bool IsConnecting READ IsConnecting NOTIFY IsConnectingChanged)
    Q_PROPERTY(bool IsScreenAllowed READ IsScreenAllowed NOTIFY IsScreenAllowedChanged)
    Q_PROPERTY(bool IsAwaitingControl READ IsAwaitingControl NOTIFY IsAwaitingControlChanged)
    Q_PROPERTY(bool CanRequestControl READ CanRequestControl NOTIFY CanRequestControlChanged)
    Q_PROPERTY(bool CanRequestAdmin READ CanRequestAdmin NOTIFY CanRequestAdminChanged)
    Q_PROPERTY(bool CanRequestPermanent READ CanRequestPermanent NOTIFY CanRequestPermanentChanged)
    Q_PROPERTY(bool CanUpgradeToPermanent READ CanUpgradeToPermanent NOTIFY CanUpgradeToPermanentChanged)
    Q_PROPERTY(QString ElevationLabel READ ElevationLabelText NOTIFY ElevationLabelChanged)
    Q_PROPERTY(QString ElevationChipLabel READ ElevationChipLabelText NOTIFY ElevationChipLabelChanged)
    Q_PROPERTY(bool HasElevationChip READ HasElevationChip NOTIFY HasElevationChipChanged)
    Q_PROPERTY(bool IsElevationWarning READ IsElevationWarning NOTIFY IsElevationWarningChanged)
    Q_PROPERTY(QString CloseLabel READ CloseLabel NOTIFY CloseLabelChanged)
    Q_PROPERTY(bool IsCodeTitle READ IsCodeTitle NOTIFY IsCodeTitleChanged)
    Q_PROPERTY(QString TileIcon READ TileIcon NOTIFY TileIconChanged)
    Q_PROPERTY(bool HasAddressWarning READ HasAddressWarning NOTIFY HasAddressWarningChanged)
    Q_PROPERTY(bool HasClientLocation READ HasClientLocation NOTIFY HasClientLocationChanged)
    Q_PROPERTY(bool HasNotesStatus READ HasNotesStatus NOTIFY HasNotesStatusChanged)
    Q_PROPERTY(bool IsGuest READ IsGuest NOTIFY IsGuestChanged)
    Q_PROPERTY(bool HasHostGuest READ HasHostGuest NOTIFY HasHostGuestChanged)
    Q_PROPERTY(bool IsGuestLeaving READ IsGuestLeaving NOTIFY IsGuestLeavingChanged)
    Q_PROPERTY(QString InvitedByLabel READ InvitedByLabel NOTIFY InvitedByLabelChanged)
    Q_PROPERTY(QString GuestHint READ GuestHint NOTIFY GuestHintChanged)
    Q_PROPERTY(QString GuestChipLabel READ GuestChipLabel NOTIFY GuestChipLabelChanged)
    Q_PROPERTY(QString GuestSectionText READ GuestSectionText NOTIFY GuestSectionTextChanged)
    Q_PROPERTY(QString GuestLeavingLabel READ GuestLeavingLabel NOTIFY GuestLeavingLabelChanged)
    Q_PROPERTY(QString GuestLeavingHint READ GuestLeavingHint NOTIFY GuestLeavingHintChanged)
    Q_PROPERTY(bool ShowsColleagues READ ShowsColleagues NOTIFY ShowsColleaguesChanged)
    Q_PROPERTY(bool ShowsNotes READ ShowsNotes NOTIFY ShowsNotesChanged)
    Q_PROPERTY(bool CanTransfer READ CanTransfer NOTIFY CanTransferChanged)
    Q_PROPERTY(bool HasNoColleague READ HasNoColleague NOTIFY HasNoColleagueChanged)
    Q_PROPERTY(bool IsTransferPending READ IsTransferPending NOTIFY IsTransferPendingChanged)
    Q_PROPERTY(QString TransferPendingLabel READ TransferPendingLabel NOTIFY TransferPendingLabelChanged)
    Q_PROPERTY(bool HasTransferStatus READ HasTransferStatus NOTIFY HasTransferStatusChanged)
public:
    // The colleague rows, each in the role "colleague".
    using ColleagueList = RowListModel<TransferColleagueViewModel*, TransferColleagueViewModel*>;

    // The chat belongs to the caller and outlives the tile (or is its child);
    // none is an argument error naming "chat". Countdowns, the connecting
    // state and the confirmation run on `time`, which outlives the tile.
    SupportRequestItemViewModel(const Contracts::App::SupportRequestDto& request, ChatSessionViewModel* chat,
        const TimeSource& time = TimeSource::System(), QObject* parent = nullptr);
    // Chat, confirmation and colleague model are held as raw pointers, so destroying the fields
    // frees none of them. What happens to those objects depends on their QObject parents or on
    // this destructor, not on the member types.
    ~SupportRequestItemViewModel() override;

    // A newer record of the same request.
    void Update(const Contracts::App::SupportRequestDto& request);
    // The per-second refresh: false once a pending code's time is up.
    bool Tick();
    // A device session is being opened: its connecting texts until the agent
    // shows up online (nothing for a code tile or an online agent).
    void StartConnecting();
    // The connecting texts for the time since ConnectingSince.
    void ShowConnecting();
    // The server stored `sent`; what was typed since stays in the draft.
    void NotesWereSaved(const QString& sent);
    // The colleague rows again, one per member in the order given.
    void SetColleagues(
        const QList<Contracts::App::TeamMemberDto>& members, ColleagueOperation pass, ColleagueOperation invite);

    // The status sentence and the pill of a record.
    static QString Describe(const Contracts::App::SupportRequestDto& request);
    // Static like Describe, so both work from the record alone and can be called without a tile.
    // What only the tile knows, such as a running connection attempt, cannot influence their
    // result. The tile does not store the returned struct: its four parts live in separate fields.
    static SupportPill Pill(const Contracts::App::SupportRequestDto& request);

    // The getters that return a const reference give access to the live field, not to a snapshot.
    // For the fields that can change, a caller that wants to compare before and after Update has
    // to copy the value first.
    const QUuid& Id() const { return m_id; }
    const QDateTime& CreatedAt() const { return m_createdAt; }
    // Decided once from the first record and const afterwards, so a tile never turns from a code
    // request into a device session or back. That is why the property can be CONSTANT and needs no
    // signal.
    bool IsDeviceSession() const { return m_isDeviceSession; }
    const QString& CodeTitle() const { return m_codeTitle; }
    // The pointer stays the same for the life of the tile, while the chat behind it may change and
    // announces that through its own object. The same split applies to the confirmation and the
    // colleague model.
    ChatSessionViewModel* Chat() const { return m_chat; }
    // The type is written in full because this method has the same name as the class. Inside the
    // tile the plain word Confirmation means the method, and a declaration using it as a type
    // would not compile.
    Ostrel::App::ViewModels::Confirmation* Confirmation() const { return m_confirmation; }
    // C++ callers get the typed row list here. ColleagueModel returns the same pointer as its base
    // type, which is what the Colleagues property exposes, so both always refer to one model.
    ColleagueList* Colleagues() const { return m_colleagues; }
    ValueListModel* ColleagueModel() const { return m_colleagues; }

    bool IsPending() const { return m_isPending; }
    bool IsCodeEntered() const { return m_isCodeEntered; }
    bool HasAgent() const { return m_hasAgent; }
    bool IsAgentOnline() const { return m_isAgentOnline; }
    bool IsRestarting() const { return m_isRestarting; }
    // C++ code can tell a missing value from an empty one here. Keep using this form for
    // decisions, because the string form below loses that difference.
    const std::optional<QString>& Control() const { return m_control; }
    // Gives the views a plain string: no value becomes a null QString, and a stored "" stays "".
    // Qt compares the two as equal, so a binding cannot tell them apart. The Text suffix exists on
    // the C++ side only; the property and its signal use the name without it. The other optional
    // fields follow the same pattern.
    QString ControlText() const { return m_control.value_or(QString()); }
    const std::optional<QString>& Elevation() const { return m_elevation; }
    QString ElevationText() const { return m_elevation.value_or(QString()); }
    const std::optional<QString>& ElevationMode() const { return m_elevationMode; }
    QString ElevationModeText() const { return m_elevationMode.value_or(QString()); }
    bool IsLinuxAgent() const { return m_isLinuxAgent; }
    const QString& MachineName() const { return m_machineName; }
    const QString& OperatingSystemLabel() const { return m_operatingSystemLabel; }
    const QString& UserLabel() const { return m_userLabel; }
    const QString& AgentLabel() const { return m_agentLabel; }
    const QString& AgentPresenceLabel() const { return m_agentPresenceLabel; }
    const QString& MachineLabel() const { return m_machineLabel; }
    bool HasMachine() const { return m_hasMachine; }
    const QString& TitleLabel() const { return m_titleLabel; }
    const QString& AddressLabel() const { return m_addressLabel; }
    const QString& AddressWarning() const { return m_addressWarning; }
    const std::optional<QString>& ClientCountry() const { return m_clientCountry; }
    QString ClientCountryText() const { return m_clientCountry.value_or(QString()); }
    bool IsClientLocationHidden() const { return m_isClientLocationHidden; }
    const QString& ClientLocationLabel() const { return m_clientLocationLabel; }
    const QString& StatusLabel() const { return m_statusLabel; }
    const QString& PillLabel() const { return m_pillLabel; }
    bool IsPillSuccess() const { return m_isPillSuccess; }
    bool IsPillInfo() const { return m_isPillInfo; }
    bool IsPillWarning() const { return m_isPillWarning; }
    // An absolute point in time and not a duration, so it stays valid between records while the
    // remaining time shrinks. It is only meaningful against the clock in m_time; comparing it with
    // another clock would give a wrong countdown.
    int64_t ExpiresAtTick() const { return m_expiresAtTick; }
    const QString& RemainingLabel() const { return m_remainingLabel; }
    const QString& InfoBase() const { return m_infoBase; }
    const QString& InfoLabel() const { return m_infoLabel; }
    // The text known to be on the server, kept apart from the draft. If "call back" was sent and
    // the draft has since become "call back at five", NotesWereSaved gets "call back" as its
    // argument because the draft no longer says what was stored.
    const QString& SavedNotes() const { return m_savedNotes; }
    const QString& NotesDraft() const { return m_notesDraft; }
    // The one setter that is also the WRITE side of a property, so a view can bind an editor to
    // the draft. Writing back an equal text is not a change and stays silent, which ends the round
    // trip between editor and property.
    void SetNotesDraft(const QString& value);
    const std::optional<QString>& InvitedBy() const { return m_invitedBy; }
    QString InvitedByText() const { return m_invitedBy.value_or(QString()); }
    const std::optional<QString>& GuestName() const { return m_guestName; }
    QString GuestNameText() const { return m_guestName.value_or(QString()); }
    const std::optional<QString>& LeavingGuestName() const { return m_leavingGuestName; }
    QString LeavingGuestNameText() const { return m_leavingGuestName.value_or(QString()); }
    bool IsBusy() const { return m_isBusy; }
    // Written from outside the tile. The setter, and not the field, must be the way in, since
    // other properties may be computed from this state and have to be announced with it.
    void SetIsBusy(bool value);
    bool IsSavingNotes() const { return m_isSavingNotes; }
    void SetIsSavingNotes(bool value);
    const std::optional<QString>& NotesStatus() const { return m_notesStatus; }
    QString NotesStatusText() const { return m_notesStatus.value_or(QString()); }
    // Taken by value so that a caller can move a text in. Passing std::nullopt clears the status,
    // which C++ readers can distinguish from an empty message.
    void SetNotesStatus(std::optional<QString> value);
    bool IsLoadingColleagues() const { return m_isLoadingColleagues; }
    void SetIsLoadingColleagues(bool value);
    const std::optional<QString>& TransferPendingTo() const { return m_transferPendingTo; }
    QString TransferPendingToText() const { return m_transferPendingTo.value_or(QString()); }
    // Carries a name or nothing. The kind of transfer is not part of it: whether the pending one
    // is an invitation is held separately in IsInvitationPending, so a caller starting or ending a
    // transfer has two values to keep in step.
    void SetTransferPendingTo(std::optional<QString> value);
    bool IsInvitationPending() const { return m_isInvitationPending; }
    void SetIsInvitationPending(bool value);
    const std::optional<QString>& TransferStatus() const { return m_transferStatus; }
    QString TransferStatusText() const { return m_transferStatus.value_or(QString()); }
    void SetTransferStatus(std::optional<QString> value);
    bool MatchesSearch() const { return m_matchesSearch; }
    // The tile does not search by itself. It supplies SearchKey, the caller matches against that
    // and reports the outcome here. SearchKey has no change signal, so after a new record the
    // caller has to read the key again and set the result anew.
    void SetMatchesSearch(bool value);
    bool IsConnecting() const { return m_isConnecting; }
    // Public, so the connecting state can also be switched from outside and not just through
    // StartConnecting. It changes the flag of that name; the texts shown meanwhile come from
    // ShowConnecting.
    void SetIsConnecting(bool value);
    // From here to HasTransferStatus no getter has a field behind it. Each is evaluated on call,
    // so it cannot go stale for C++ callers, but a view re-reads it only after its signal. A new
    // input for one of these methods therefore also needs an entry in the table of derived names,
    // or the view keeps showing the old value.
    bool IsScreenAllowed() const;
    bool IsAwaitingControl() const;
    bool CanRequestControl() const;
    bool CanRequestAdmin() const;
    bool CanRequestPermanent() const;
    bool CanUpgradeToPermanent() const;
    // Returned by value, as there is no stored label to refer to. The Text variant evaluates this
    // method again on each call and turns a missing label into a null string for the views.
    std::optional<QString> ElevationLabel() const;
    QString ElevationLabelText() const { return ElevationLabel().value_or(QString()); }
    std::optional<QString> ElevationChipLabel() const;
    QString ElevationChipLabelText() const { return ElevationChipLabel().value_or(QString()); }
    // A separate yes or no for the views, because ElevationChipLabelText hands them a null string
    // when there is no label and leaves them no optional to test.
    bool HasElevationChip() const;
    bool IsElevationWarning() const;
    QString CloseLabel() const;
    bool IsCodeTitle() const;
    QString TileIcon() const;
    bool HasAddressWarning() const;
    bool HasClientLocation() const;
    bool HasNotesStatus() const;
    bool IsGuest() const;
    bool HasHostGuest() const;
    bool IsGuestLeaving() const;
    // The guest texts below return a finished QString in all cases, with no optional to signal
    // absence. IsGuest, HasHostGuest and IsGuestLeaving are the separate flags a view has for
    // deciding what to show.
    QString InvitedByLabel() const;
    QString GuestHint() const;
    QString GuestChipLabel() const;
    QString GuestSectionText() const;
    QString GuestLeavingLabel() const;
    QString GuestLeavingHint() const;
    bool ShowsColleagues() const;
    bool ShowsNotes() const;
    bool CanTransfer() const;
    // Besides the rows themselves, a loading flag exists for the colleague list. Rows are replaced
    // through SetColleagues, which is not a property setter, so this value has to be announced
    // there too and not just when a field changes.
    bool HasNoColleague() const;
    bool IsTransferPending() const;
    QString TransferPendingLabel() const;
    bool HasTransferStatus() const;

    // Code (as shown and without spaces), machine, user and address, for the panel's search.
    QString SearchKey() const;
    // How notices name the request: the machine, else the code.
    QString NoticeName() const;

    // The panel's bookkeeping, announced to no one.
    int64_t LiveVersion = 0;
    // Like its two neighbours it is a plain public field and not a property: assigning it runs no
    // setter, and no binding can follow it. State that a view should show does not belong here.
    bool WantsScreen = false;
    // Start of the interval that ShowConnecting measures, so it must hold a reading of the same
    // clock before that method runs. It starts at 0, and measuring from there would give the whole
    // clock value as the elapsed time.
    int64_t ConnectingSince = 0;

signals:
    // The signals carry no value, so a listener reads the getter when it is told. Each one belongs
    // to the property with the same stem; the CONSTANT properties have none. Adding a notifying
    // property means adding the declaration above, a getter and a signal here.
    void IsPendingChanged();
    void IsCodeEnteredChanged();
    void HasAgentChanged();
    void IsAgentOnlineChanged();
    void IsRestartingChanged();
    void ControlChanged();
    void ElevationChanged();
    void ElevationModeChanged();
    void IsLinuxAgentChanged();
    void MachineNameChanged();
    void OperatingSystemLabelChanged();
    void UserLabelChanged();
    void AgentLabelChanged();
    void AgentPresenceLabelChanged();
    void MachineLabelChanged();
    void HasMachineChanged();
    void TitleLabelChanged();
    void AddressLabelChanged();
    void AddressWarningChanged();
    void ClientCountryChanged();
    void IsClientLocationHiddenChanged();
    void ClientLocationLabelChanged();
    void StatusLabelChanged();
    void PillLabelChanged();
    void IsPillSuccessChanged();
    void IsPillInfoChanged();
    void IsPillWarningChanged();
    void ExpiresAtTickChanged();
    void RemainingLabelChanged();
    void InfoBaseChanged();
    void InfoLabelChanged();
    void SavedNotesChanged();
    void NotesDraftChanged();
    void InvitedByChanged();
    void GuestNameChanged();
    void LeavingGuestNameChanged();
    void IsBusyChanged();
    void IsSavingNotesChanged();
    void NotesStatusChanged();
    void IsLoadingColleaguesChanged();
    void TransferPendingToChanged();
    void IsInvitationPendingChanged();
    void TransferStatusChanged();
    void MatchesSearchChanged();
    void IsConnectingChanged();
    // From here on the signals belong to the computed properties. No field of their own changes,
    // so they are raised because something they are derived from did.
    void IsScreenAllowedChanged();
    void IsAwaitingControlChanged();
    void CanRequestControlChanged();
    void CanRequestAdminChanged();
    void CanRequestPermanentChanged();
    void CanUpgradeToPermanentChanged();
    void ElevationLabelChanged();
    void ElevationChipLabelChanged();
    void HasElevationChipChanged();
    void IsElevationWarningChanged();
    void CloseLabelChanged();
    void IsCodeTitleChanged();
    void TileIconChanged();
    void HasAddressWarningChanged();
    void HasClientLocationChanged();
    void HasNotesStatusChanged();
    void IsGuestChanged();
    void HasHostGuestChanged();
    void IsGuestLeavingChanged();
    void InvitedByLabelChanged();
    void GuestHintChanged();
    void GuestChipLabelChanged();
    void GuestSectionTextChanged();
    void GuestLeavingLabelChanged();
    void GuestLeavingHintChanged();
    void ShowsColleaguesChanged();
    void ShowsNotesChanged();
    void CanTransferChanged();
    void HasNoColleagueChanged();
    void IsTransferPendingChanged();
    void TransferPendingLabelChanged();
    void HasTransferStatusChanged();

private:
    // The common route for storing a field: it takes the field by reference, so the old value is
    // there to compare with the new one, and the property name for the announcements. As only the
    // declaration is here, the template can be used just where its body is visible. Assigning a
    // field directly would change the value without telling the views.
    template <class T, class U> bool Set(T& field, U&& value, const char* name);
    // Spreads a pill over the label and the three flags, which are separate properties with
    // separate signals. There is no signal for the pill as a whole.
    void SetPill(const SupportPill& pill);
    // Takes presence, status sentence and pill together because they describe the same moment.
    // Changing one of them alone could leave a tile whose pill contradicts its sentence.
    void SetStatus(const QString& presence, const QString& status, const SupportPill& pill);

    // Held by reference and not owned, so a temporary must not be passed to the constructor. It is
    // declared first, and members are initialised in declaration order, so the clock is available
    // when the confirmation that runs on it is set up.
    const TimeSource& m_time;
    // This field and the ones down to m_colleagues are const and get their values in the
    // constructor's initialiser list. Update cannot alter them, which is what makes their CONSTANT
    // properties true. No copy of the record itself is kept; what later calls need has to be in a
    // field.
    const QUuid m_id;
    const QDateTime m_createdAt;
    const bool m_isDeviceSession;
    const QString m_codeTitle;
    ChatSessionViewModel* const m_chat;
    Ostrel::App::ViewModels::Confirmation* const m_confirmation;
    // The pointer is const but the model is not: SetColleagues changes the rows inside it. Views
    // keep their binding to this one object and learn of new rows from the model, not from a
    // signal of the tile.
    ColleagueList* const m_colleagues;

    // The initial values below are what the first record is compared with. A first value that
    // equals the default, such as false here, is no change and raises no signal, so listeners must
    // read the state once and not wait for a signal.
    bool m_isPending = false;
    bool m_isCodeEntered = false;
    bool m_hasAgent = false;
    bool m_isAgentOnline = false;
    bool m_isRestarting = false;
    // Empty optional means that there is no value, which is kept apart from an empty text.
    // Comparing two optionals respects that, so going from no value to "" is a change even though
    // the views read an equal string.
    std::optional<QString> m_control;
    std::optional<QString> m_elevation;
    std::optional<QString> m_elevationMode;
    bool m_isLinuxAgent = false;
    QString m_machineName;
    QString m_operatingSystemLabel;
    QString m_userLabel;
    QString m_agentLabel;
    QString m_agentPresenceLabel;
    QString m_machineLabel;
    bool m_hasMachine = false;
    QString m_titleLabel;
    QString m_addressLabel;
    QString m_addressWarning;
    std::optional<QString> m_clientCountry;
    bool m_isClientLocationHidden = false;
    QString m_clientLocationLabel;
    QString m_statusLabel;
    QString m_pillLabel;
    bool m_isPillSuccess = false;
    bool m_isPillInfo = false;
    bool m_isPillWarning = false;
    // Signed 64-bit, so subtracting the current tick gives a negative number once the time has
    // passed instead of wrapping to a huge one.
    int64_t m_expiresAtTick = 0;
    QString m_remainingLabel;
    QString m_infoBase;
    QString m_infoLabel;
    QString m_savedNotes;
    QString m_notesDraft;
    std::optional<QString> m_invitedBy;
    std::optional<QString> m_guestName;
    std::optional<QString> m_leavingGuestName;
    bool m_isBusy = false;
    bool m_isSavingNotes = false;
    std::optional<QString> m_notesStatus;
    bool m_isLoadingColleagues = false;
    std::optional<QString> m_transferPendingTo;
    bool m_isInvitationPending = false;
    std::optional<QString> m_transferStatus;
    // Starts as false, so a tile does not count as a match until a result has been set.
    bool m_matchesSearch = false;
    bool m_isConnecting = false;
};

} // namespace Ostrel::App::ViewModels
