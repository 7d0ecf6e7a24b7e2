/*
 * Runs the technician's support panel: builds its hub client, timer, lists and devices section,
 * and carries events between them and the views. The constructor only wires things up; Start sets
 * the timer, the connect loop and the first reload going, and Dispose stops them and hands the
 * links and the hub client to disposals it doesn't wait for. Hub events arrive through the
 * UI-thread adapter and go on to request tiles, transfer cards or the devices section. Tick drops
 * expired rows, and SetRequests tells the views which tiles have gone. Commands are made on first
 * use and pass their parameter on as a tile or a card.
 */
#include "App/Ostrel.App/ViewModels/Support/SupportPanelViewModel.h"

#include "App/Ostrel.App.Core/Links/FileLink.h"
#include "App/Ostrel.App.Core/Shell/AppServices.h"
#include "App/Ostrel.App.Core/UiThread/TechnicianHubClientOnUi.h"
#include "App/Ostrel.App/Texts/SessionsTexts.h"
#include "App/Ostrel.App/Texts/ShellTexts.h"
#include "App/Ostrel.App/ViewModels/Chat/ChatSessionViewModel.h"
#include "App/Ostrel.App/ViewModels/Devices/DevicesViewModel.h"
#include "App/Ostrel.App/ViewModels/Navigator.h"
#include "App/Ostrel.App/ViewModels/PageViewModel.h"
#include "client/TechnicianHubClient.h"
#include "common/Errors.h"
#include "common/PostToUi.h"
#include "common/Tasks.h"
#include "localization/CurrentLanguage.h"
#include "localization/Plural.h"
#include "transport/Files/PartialReceipts.h"

#include <QPointer>

#include <utility>

namespace Ostrel::App::ViewModels {

using Contracts::App::SupportRequestDto;
using Contracts::App::SupportTransferAnswerDto;
using Contracts::App::SupportTransferOfferDto;
using Texts::SessionsTexts;
using Texts::ShellTexts;

namespace {

// Gives null for an empty variant, a value of another type or an object of another class, so the
// operations behind the commands can be handed a null tile.
SupportRequestItemViewModel* TileOf(const QVariant& parameter)
{
    return qobject_cast<SupportRequestItemViewModel*>(parameter.value<QObject*>());
}

// The same rule for cards: anything that is not an incoming transfer becomes null.
IncomingTransferViewModel* CardOf(const QVariant& parameter)
{
    return qobject_cast<IncomingTransferViewModel*>(parameter.value<QObject*>());
}

// Waits for the link's own end, keeping it alive until then.
QCoro::Task<void> DisposeLinkAsync(std::unique_ptr<Core::Links::FileLink> link)
{
    // The by-value parameter lives in the coroutine, so the link is destroyed after this await has
    // ended, not when the caller returns.
    co_await link->DisposeAsync();
}

// The same for the hub client: its loop and connection hold on to it until its disposal is done.
QCoro::Task<void> DisposeHubAsync(std::unique_ptr<Client::TechnicianHubClient> hub)
{
    co_await hub->DisposeAsync();
}

} // namespace

SupportPanelViewModel::SupportPanelViewModel(Navigator* navigator, std::shared_ptr<Client::IChatHistoryStore> history,
    const Contracts::App::AppUserProfile* profile, AudioOptionsFunction audioOptions, QObject* parent)
    : ViewModelBase(parent)
    , m_navigator(navigator)
    , m_history(std::move(history))
    , m_audioOptions(std::move(audioOptions))
{
    // Must come before Time() below, which reaches the services through this pointer; the
    // initialisers above merely store it.
    if (!navigator)
        throw ArgumentError(QStringLiteral("navigator"));
    // Tests the member because the parameter has been moved from and is null by now.
    if (!m_history)
        throw ArgumentError(QStringLiteral("history"));
    if (!profile)
        throw ArgumentError(QStringLiteral("profile"));

    // The timer (not started), the cancellation, the maps and the lists.
    m_timer = Time().CreateUiTimer();
    // Tiles are keyed by request id, the cards below by their own address, so two card objects
    // have different keys even when they concern one request.
    m_requests = new RequestList([](SupportRequestItemViewModel* const& tile) { return tile->Id(); },
        { { "request", [](SupportRequestItemViewModel* const& tile) { return QVariant::fromValue<QObject*>(tile); } } },
        this);
    m_transfers = new TransferList([](IncomingTransferViewModel* const& card) { return card; },
        { { "transfer", [](IncomingTransferViewModel* const& card) { return QVariant::fromValue<QObject*>(card); } } },
        this);

    // The parameters.
    m_profile = *profile;
    // The panel keeps its own copy of the profile, so the caller's object need not outlive this
    // constructor. The devices section is given the address of the copy.
    m_technicianId = profile->Id;

    // The hub client, whose events reach the panel through the adapter alone.
    m_hub = navigator->Services().CreateTechnicianHub();
    // The adapter gets a plain pointer; m_hub stays the owner until Dispose moves it out.
    m_hubOnUi = new Core::TechnicianHubClientOnUi(m_hub.get(), this);

    // The devices section.
    m_devices = new DevicesViewModel(
        navigator, &m_profile,
        [this](SupportRequestDto request) { return OpenDeviceSessionAsync(std::move(request)); },
        m_cancellation.Token(), this);

    // The hub's events, one at a time on this thread in their order.
    using Hub = Core::TechnicianHubClientOnUi;
    // The flag marks the record as live, pushed by the hub.
    connect(m_hubOnUi, &Hub::SupportRequestUpdated, this,
        [this](const SupportRequestDto& record) { Apply(record, true); });
    connect(m_hubOnUi, &Hub::DeviceUpdated, this, [this](const Contracts::App::DeviceDto& device) {
        // Dispose leaves these connections in place, so the handler has to test the flag itself.
        if (!m_disposed)
            m_devices->Apply(device);
    });
    connect(m_hubOnUi, &Hub::DeviceAccessChanged, this, [this] {
        if (m_disposed)
            return;
        // Without an access object there is nothing to reload, and the event is dropped.
        if (DeviceAccessViewModel* access = m_devices->Access())
            FireAndForget(access->ReloadAfterRemoteChangeAsync(),
                QStringLiteral("SupportPanelViewModel.DeviceAccessChanged"));
    });
    connect(m_hubOnUi, &Hub::DeviceTabsChanged, this, [this] {
        if (!m_disposed)
            FireAndForget(m_devices->ReloadTabsAsync(), QStringLiteral("SupportPanelViewModel.DeviceTabsChanged"));
    });
    connect(m_hubOnUi, &Hub::ChatMessageReceived, this, [this](const Contracts::App::ChatMessageDto& message) {
        if (m_disposed)
            return;
        // A message for a request that has no tile is dropped here.
        if (SupportRequestItemViewModel* tile = Find(message.RequestId))
            tile->Chat()->Receive(message);
    });
    // Offers and invitations share one handler; the flag alone tells them apart.
    connect(m_hubOnUi, &Hub::TransferOffered, this,
        [this](const SupportTransferOfferDto& offer) { ReceiveTransfer(offer, false); });
    connect(m_hubOnUi, &Hub::InvitationOffered, this,
        [this](const SupportTransferOfferDto& offer) { ReceiveTransfer(offer, true); });
    connect(m_hubOnUi, &Hub::TransferWithdrawn, this, [this](const QUuid& id) { RemoveIncomingTransfer(id); });
    connect(m_hubOnUi, &Hub::TransferAnswered, this,
        [this](const SupportTransferAnswerDto& answer) { OnTransferAnswered(answer); });
    connect(m_hubOnUi, &Hub::ConnectionChanged, this, [this](bool connected) { SetIsLive(connected); });
    connect(m_hubOnUi, &Hub::Resynchronize, this, [this] {
        if (!m_disposed)
            FireAndForget(ResynchronizeAsync(), QStringLiteral("SupportPanelViewModel.Resynchronize"));
    });

    // The tick, and the cards' count.
    connect(m_timer.get(), &IUiTimer::Tick, this, [this] {
        // Qt does not support exceptions that leave a slot, so a failing tick is reported here.
        // Nothing in this handler stops the timer.
        try {
            Tick();
        } catch (...) {
            ReportUiError(std::current_exception());
        }
    });
    // HasIncomingTransfers depends on the row count alone, so these three signals cover it. It is
    // announced even when its value stays the same, as when a second card joins the first.
    connect(m_transfers, &QAbstractItemModel::rowsInserted, this, &SupportPanelViewModel::OnTransfersChanged);
    connect(m_transfers, &QAbstractItemModel::rowsRemoved, this, &SupportPanelViewModel::OnTransfersChanged);
    connect(m_transfers, &QAbstractItemModel::modelReset, this, &SupportPanelViewModel::OnTransfersChanged);

    // The texts in the language chosen now.
    connect(&Localization::CurrentLanguage::Instance(), &Localization::CurrentLanguage::Changed, this, [this] {
        // The two labels have notify signals of their own, while EmptyHintValidity and
        // FooterExpiry share LanguageTextsChanged.
        OnPropertyChanged("LiveLabel");
        OnPropertyChanged("ServerChipLabel");
        emit LanguageTextsChanged();
    });
}

SupportPanelViewModel::~SupportPanelViewModel()
{
    // Returns at once if the panel was disposed earlier. Link disposals started by it can outlive
    // the panel, which is why the link events are detached as well.
    Dispose();
    DetachLinkEvents();
}

Client::ApiClient& SupportPanelViewModel::Api() const
{
    return m_navigator->Services().Api();
}

const TimeSource& SupportPanelViewModel::Time() const
{
    return m_navigator->Services().Time();
}

void SupportPanelViewModel::Start()
{
    // The disposed test also protects the call on m_hub below, which is null once Dispose has
    // moved the client out.
    if (m_started || m_disposed)
        return;
    // From now on a removed tile closes its views (SetRequests).
    m_started = true;
    m_timer->Start(TickInterval);
    m_hub->TryStartLoop();
    // The first reload starts here without waiting for the hub's Resynchronize event.
    FireAndForget(ResynchronizeAsync(), QStringLiteral("SupportPanelViewModel.Start"));
}

void SupportPanelViewModel::Tick()
{
    // A copy, so the loop is not disturbed if the model's rows change while a tile ticks.
    const QList<SupportRequestItemViewModel*> tiles = m_requests->Rows();
    QList<SupportRequestItemViewModel*> kept;
    kept.reserve(tiles.size());
    for (SupportRequestItemViewModel* tile : tiles) {
        // An expired code only leaves the list: it is not closed, and the server hears nothing.
        if (tile->Tick())
            kept.append(tile);
    }
    // The kept tiles are a subset in the same order, so equal sizes mean equal lists. With three
    // tiles and one expired code, 2 differs from 3 and the list is updated; otherwise the model is
    // left alone.
    if (kept.size() != tiles.size())
        SetRequests(std::move(kept));

    const QList<IncomingTransferViewModel*> cards = m_transfers->Rows();
    QList<IncomingTransferViewModel*> left;
    QList<IncomingTransferViewModel*> gone;
    for (IncomingTransferViewModel* card : cards) {
        // Tick comes first so that a busy card is still refreshed; with the tests swapped it would
        // be skipped. An expired card stays while it is busy and goes on a later tick that finds
        // it idle.
        if (card->Tick() || card->IsBusy())
            left.append(card);
        else
            gone.append(card);
    }
    if (!gone.isEmpty()) {
        // The cards leave the model before they are marked for deletion, so no view can reach a
        // dying card through it.
        m_transfers->Update(left);
        for (IncomingTransferViewModel* card : gone)
            card->deleteLater();
    }
}

void SupportPanelViewModel::Dispose()
{
    if (m_disposed)
        return;
    // Set before the steps below, so a nested Dispose, or a handler that tests the flag, already
    // finds the panel closed.
    m_disposed = true;
    m_timer->Stop();
    // Each link moves into its own disposal task, leaving a null entry until the map is cleared
    // below.
    for (auto& entry : m_fileLinks)
        FireAndForget(DisposeLinkAsync(std::move(entry.second)), QStringLiteral("SupportPanelViewModel.Dispose"));
    m_fileLinks.clear();
    // The stores are shared, so dropping the panel's reference alone might not end them; each is
    // told to explicitly.
    for (const std::shared_ptr<Transport::PartialReceipts>& receipts : std::as_const(m_partialReceipts))
        receipts->Dispose();
    m_partialReceipts.clear();
    // Operations in flight end on it quietly.
    m_cancellation.Cancel();
    // The adapter stays: it raises nothing once the client is gone.
    if (m_hub)
        FireAndForget(DisposeHubAsync(std::move(m_hub)), QStringLiteral("SupportPanelViewModel.Dispose"));
}

// ---- Properties -------------------------------------------------------------

void SupportPanelViewModel::SetIsLive(bool live)
{
    // Both labels are computed from this flag and have to be announced along with it.
    SetProperty(m_isLive, live, "IsLive", { "LiveLabel", "ServerChipLabel" }, {});
}

QString SupportPanelViewModel::LiveLabel() const
{
    return m_isLive ? SessionsTexts::LiveConnected() : SessionsTexts::LiveConnecting();
}

QString SupportPanelViewModel::ServerChipLabel() const
{
    return m_isLive ? ShellTexts::ServerConnected() : ShellTexts::ServerReconnecting();
}

void SupportPanelViewModel::SetErrorMessage(std::optional<QString> message)
{
    // HasError follows from the text: no value and an empty string both count as no error.
    SetProperty(m_errorMessage, std::move(message), "ErrorMessage", { "HasError" }, {});
}

void SupportPanelViewModel::SetNoticeMessage(std::optional<QString> message)
{
    SetProperty(m_noticeMessage, std::move(message), "NoticeMessage", { "HasNotice" }, {});
}

void SupportPanelViewModel::SetIsCreating(bool creating)
{
    // The create command is enabled by this flag, so it is told of a real change. It is null until
    // someone first asks for it.
    if (SetProperty(m_isCreating, creating, "IsCreating") && m_createCodeCommand)
        m_createCodeCommand->NotifyCanExecuteChanged();
}

void SupportPanelViewModel::SetSearchText(const QString& text)
{
    if (m_searchText == text)
        return;
    // Done by hand instead of through SetProperty, to fit the refresh between the assignment and
    // the announcement.
    OnPropertyChanging("SearchText");
    m_searchText = text;
    // The tiles match the new term before anyone hears of it.
    RefreshSummary();
    OnPropertyChanged("SearchText");
}

QString SupportPanelViewModel::SupportPageAddress() const
{
    return SupportPageAddressOf(m_navigator->Services().Server().BaseAddress());
}

QString SupportPanelViewModel::SupportPageAddressOf(const QUrl& baseAddress)
{
    // Scheme and authority; the scheme's own port is left out, as a browser shows it.
    QUrl origin;
    // Only scheme, host and port are carried over, so a path, query or user name in the base
    // address never shows.
    origin.setScheme(baseAddress.scheme());
    origin.setHost(baseAddress.host());
    const int port = baseAddress.port();
    // A scheme other than these two has no standard port here, so any port given with it is kept.
    const int standard = baseAddress.scheme() == QLatin1String("https") ? 443
        : baseAddress.scheme() == QLatin1String("http")                 ? 80
                                                                        : -1;
    // QUrl reports -1 when the address names no port. For https, 443 is left out and 8443 is kept;
    // for http, 80 is left out and 443 is kept.
    if (port != -1 && port != standard)
        origin.setPort(port);
    // Only the https prefix is cut; an http address keeps its scheme visible. The case-sensitive
    // match is enough because QUrl stores schemes in lower case.
    return origin.toString(QUrl::FullyEncoded).replace(QStringLiteral("https://"), QString(), Qt::CaseSensitive);
}

QString SupportPanelViewModel::EmptyHintValidity() const
{
    // Built anew on each read, so after a language switch the bindings only have to ask again.
    return Localization::Plural::Format(
        CodeValidityMinutes, SessionsTexts::EmptyHintValidityOne(), SessionsTexts::EmptyHintValidityOther());
}

QString SupportPanelViewModel::FooterExpiry() const
{
    // Uses the same constant as the hint above, so the two texts can't name different times.
    return Localization::Plural::Format(
        CodeValidityMinutes, SessionsTexts::FooterExpiryOne(), SessionsTexts::FooterExpiryOther());
}

bool SupportPanelViewModel::HasDeviceSessions() const
{
    // Looks at the rows themselves; m_hasDeviceSessions only remembers the value last announced.
    for (const SupportRequestItemViewModel* tile : m_requests->Rows())
        if (tile->IsDeviceSession())
            return true;
    return false;
}

// Gives null when no tile has the id. A tile is deleted soon after it leaves the list, so look it
// up again rather than keep the pointer across an await.
SupportRequestItemViewModel* SupportPanelViewModel::Find(const QUuid& id) const
{
    for (SupportRequestItemViewModel* tile : m_requests->Rows())
        if (tile->Id() == id)
            return tile;
    return nullptr;
}

void SupportPanelViewModel::SetRequests(QList<SupportRequestItemViewModel*> rows)
{
    const QList<SupportRequestItemViewModel*> before = m_requests->Rows();
    // Read before the update, since IsEmpty looks at the current rows. It is false as long as
    // m_isLoaded is, whatever the rows.
    const bool wasEmpty = IsEmpty();
    m_requests->Update(rows);
    QList<SupportRequestItemViewModel*> removed;
    // Tiles are compared by address: going from A, B, C to A, C removes B, and a tile replaced by
    // a new object for the same request counts as removed too.
    for (SupportRequestItemViewModel* tile : before)
        if (!rows.contains(tile))
            removed.append(tile);
    if (m_started) {
        for (SupportRequestItemViewModel* tile : std::as_const(removed)) {
            // Sent after the model's update, so a listener that looks the tile up by address in
            // the rows no longer finds it.
            emit ScreenViewClosed(tile->Id());
            emit ChatViewClosed(tile->Id());
        }
        if (IsEmpty() != wasEmpty)
            OnPropertyChanged("IsEmpty");
        RefreshSummary();
    }
    const bool hasDeviceSessions = HasDeviceSessions();
    // Announced only when the answer flips: going from one device session to two stays silent.
    // This runs before Start as well, unlike the block above.
    if (hasDeviceSessions != m_hasDeviceSessions) {
        m_hasDeviceSessions = hasDeviceSessions;
        OnPropertyChanged("HasDeviceSessions");
    }
    // A command or a view may still hold a removed tile for a moment.
    for (SupportRequestItemViewModel* tile : std::as_const(removed))
        tile->deleteLater();
}

void SupportPanelViewModel::OnTransfersChanged()
{
    OnPropertyChanged("HasIncomingTransfers");
}

// ---- Failures ----------------------------------------------------------------

QCoro::Task<std::optional<QString>> SupportPanelViewModel::FailureTextAsync(QCoro::Task<void> operation)
{
    try {
        co_await Alive(std::move(operation));
    } catch (const std::bad_alloc&) {
        // Named ahead of the catch-all, which would otherwise turn it into a text.
        throw;
    } catch (const PageClosed&) {
        // The panel no longer exists here, so this must leave before anything reads a member, as
        // the next handler does.
        throw;
    } catch (const OperationCanceled&) {
        // With the panel's own token not cancelled, the cancellation came from elsewhere and is
        // reported like any other failure.
        if (IsOwnCancellation())
            throw;
        co_return Describe(std::current_exception());
    } catch (...) {
        co_return Describe(std::current_exception());
    }
    co_return std::nullopt;
}

// ---- Commands ------------------------------------------------------------------

template <typename Field, typename F> Field* SupportPanelViewModel::MakeCommand(Field*& field, F execute)
{
    // Made on the first read and kept in the caller's field. The properties are declared CONSTANT,
    // so each later read has to return the same object; the panel, as parent, deletes it.
    if (!field)
        field = new RelayCommand([execute](const QVariant& parameter) { execute(parameter); }, {}, this);
    return field;
}

template <typename Field, typename F> Field* SupportPanelViewModel::MakeAsyncCommand(Field*& field, F execute)
{
    // Works like MakeCommand, but hands the operation's task back to the command instead of
    // dropping it.
    if (!field)
        field = new AsyncRelayCommand([execute](QVariant parameter) { return execute(parameter); }, {}, this);
    return field;
}

RelayCommand* SupportPanelViewModel::DismissNoticeCommand()
{
    return MakeCommand(m_dismissNoticeCommand, [this](const QVariant&) { SetNoticeMessage(std::nullopt); });
}

AsyncRelayCommand* SupportPanelViewModel::CreateCodeCommand()
{
    // Not made by MakeAsyncCommand, because that passes no condition, and this command has to be
    // off while a code is being created.
    if (!m_createCodeCommand)
        m_createCodeCommand = new AsyncRelayCommand([this](QVariant) { return CreateCodeAsync(); },
            [this](const QVariant&) { return !m_isCreating; }, this);
    return m_createCodeCommand;
}

AsyncRelayCommand* SupportPanelViewModel::RequestControlCommand()
{
    return MakeAsyncCommand(
        m_requestControlCommand, [this](const QVariant& p) { return RequestControlAsync(TileOf(p)); });
}

AsyncRelayCommand* SupportPanelViewModel::SaveNotesCommand()
{
    return MakeAsyncCommand(m_saveNotesCommand, [this](const QVariant& p) { return SaveNotesAsync(TileOf(p)); });
}

AsyncRelayCommand* SupportPanelViewModel::CancelCommand()
{
    return MakeAsyncCommand(m_cancelCommand, [this](const QVariant& p) { return CancelAsync(TileOf(p)); });
}

AsyncRelayCommand* SupportPanelViewModel::RequestAdminCommand()
{
    return MakeAsyncCommand(m_requestAdminCommand, [this](const QVariant& p) { return RequestAdminAsync(TileOf(p)); });
}

AsyncRelayCommand* SupportPanelViewModel::RequestPermanentCommand()
{
    return MakeAsyncCommand(
        m_requestPermanentCommand, [this](const QVariant& p) { return RequestPermanentAsync(TileOf(p)); });
}

RelayCommand* SupportPanelViewModel::OpenChatCommand()
{
    return MakeCommand(m_openChatCommand, [this](const QVariant& p) { OpenChat(TileOf(p)); });
}

RelayCommand* SupportPanelViewModel::ViewScreenCommand()
{
    return MakeCommand(m_viewScreenCommand, [this](const QVariant& p) { ViewScreen(TileOf(p)); });
}

AsyncRelayCommand* SupportPanelViewModel::RemoveGuestCommand()
{
    return MakeAsyncCommand(m_removeGuestCommand, [this](const QVariant& p) { return RemoveGuestAsync(TileOf(p)); });
}

AsyncRelayCommand* SupportPanelViewModel::CancelTransferCommand()
{
    return MakeAsyncCommand(
        m_cancelTransferCommand, [this](const QVariant& p) { return CancelTransferAsync(TileOf(p)); });
}

AsyncRelayCommand* SupportPanelViewModel::AcceptTransferCommand()
{
    // This command and the decline below expect a transfer card; a request tile passed by mistake
    // turns into null in CardOf.
    return MakeAsyncCommand(
        m_acceptTransferCommand, [this](const QVariant& p) { return AcceptTransferAsync(CardOf(p)); });
}

AsyncRelayCommand* SupportPanelViewModel::DeclineTransferCommand()
{
    return MakeAsyncCommand(
        m_declineTransferCommand, [this](const QVariant& p) { return DeclineTransferAsync(CardOf(p)); });
}

// ---- File links ------------------------------------------------------------------

void SupportPanelViewModel::CloseFileLink(const QUuid& requestId)
{
    // A request without a link is left as it is. The request's entry in m_partialReceipts is not
    // touched here either way.
    const auto found = m_fileLinks.find(requestId);
    if (found == m_fileLinks.end())
        return;
    // Taken out of the map before the disposal starts, so a second call for the same request finds
    // nothing, and the entry is free while the old link is still ending.
    std::unique_ptr<Core::Links::FileLink> link = std::move(found->second);
    m_fileLinks.erase(found);
    // The chat lets the engine and the voice link go on the link's own events.
    FireAndForget(DisposeLinkAsync(std::move(link)), QStringLiteral("SupportPanelViewModel.CloseFileLink"));
}

} // namespace Ostrel::App::ViewModels
