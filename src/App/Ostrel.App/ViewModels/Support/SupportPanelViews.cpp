// The support panel's screen and chat view requests, the file link of each
// request whose customer is online, the chat history's re-sending and the
// device sessions opened from the devices section.
#include "App/Ostrel.App.Core/Links/FileLink.h"
#include "App/Ostrel.App/Texts/SessionsTexts.h"
#include "App/Ostrel.App/ViewModels/Chat/ChatSessionViewModel.h"
#include "App/Ostrel.App/ViewModels/Support/SupportPanelViewModel.h"
#include "client/Api/ApiClient.h"
#include "common/Errors.h"
#include "common/PostToUi.h"
#include "localization/CompositeFormat.h"
#include "transport/Files/FileTransferEngine.h"
#include "transport/Files/PartialReceipts.h"
#include "transport/VoiceLink.h"

#include <QMetaMethod>
#include <QPointer>
#include <QSet>

#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

namespace Ostrel::App::ViewModels {

using Contracts::App::SupportRequestDto;
using Core::Links::FileLink;
using Texts::SessionsTexts;
using Transport::FileTransferEngine;
using Transport::VoiceLink;

// The link's events arrive on its own thread. Each is posted to the panel in
// its order; the set of engines and voice links between their opening and
// their closing, kept under the lock, lets the UI thread attach only what the
// link has not let go yet, and the link cannot let it go while it is being
// attached.
struct SupportPanelViewModel::LinkEvents {
    // Guards both members below. OnLinkOpened and OnVoiceOpened hold it for the whole attachment,
    // so a closing raised meanwhile on the link's thread waits in Raise until the attachment is
    // done.
    std::mutex Lock;
    // Null once DetachLinkEvents has run; Raise then still keeps the set current but posts nothing
    // more.
    SupportPanelViewModel* Panel = nullptr;
    QSet<const QObject*> Live;

    // Runs on the thread that raises the event, because the connections are direct. The set
    // changes before the reaction is posted: if an engine opens and closes before the UI thread
    // gets a turn, the queued opening no longer finds it in the set and leaves it alone.
    void Raise(const QObject* subject, bool opened, std::function<void(SupportPanelViewModel&)> reaction)
    {
        std::lock_guard lock(Lock);
        if (opened)
            Live.insert(subject);
        else
            Live.remove(subject);
        if (!Panel)
            return;
        // The post happens with the lock still held, so the panel cannot be cleared between the
        // check above and the post, and two events are queued in the order in which they took the
        // lock.
        SupportPanelViewModel* panel = Panel;
        PostTo(panel, [panel, reaction = std::move(reaction)] { reaction(*panel); });
    }
};

namespace {

// A template that cannot be composed is shown as it stands, rather than leaving the text empty.
QString Format(const QString& format, const QStringList& arguments)
{
    return Localization::CompositeFormat(format, arguments).value_or(format);
}

// An operation of the screen view, bound to the panel and the tile: both may
// go while the view stays open, and then it does nothing.
template <typename R>
QCoro::Task<R> RunBound(QPointer<SupportPanelViewModel> panel, QPointer<SupportRequestItemViewModel> tile,
    QCoro::Task<R> (SupportPanelViewModel::*call)(SupportRequestItemViewModel*))
{
    // With either object gone the caller still gets an answer: a default-constructed R, or plain
    // completion for void.
    if (!panel || !tile) {
        if constexpr (std::is_void_v<R>)
            co_return;
        else
            co_return R {};
    }
    // The pointers are tested once, before the call. What happens to the tile while the called
    // operation is suspended is for that operation to handle.
    QCoro::Task<R> task = (panel.data()->*call)(tile.data());
    if constexpr (std::is_void_v<R>)
        co_await std::move(task);
    else
        co_return co_await std::move(task);
}

// The stored lambda is not a coroutine itself. It hands copies of both weak pointers to RunBound,
// whose frame keeps them, so a running task does not depend on the lambda staying alive.
template <typename R>
Operation<QCoro::Task<R>()> Bound(SupportPanelViewModel* panel, SupportRequestItemViewModel* tile,
    QCoro::Task<R> (SupportPanelViewModel::*call)(SupportRequestItemViewModel*))
{
    return Operation<QCoro::Task<R>()>([panel = QPointer(panel), tile = QPointer(tile), call] {
        return RunBound<R>(panel, tile, call);
    });
}

// Loads the colleagues through the panel, then pairs the tile's rows with the failure text, if
// there is one. The rows are handed over after a failed load too.
QCoro::Task<ScreenTransferActions::Colleagues> ColleaguesOf(
    QPointer<SupportPanelViewModel> panel, QPointer<SupportRequestItemViewModel> tile)
{
    if (!panel || !tile)
        co_return ScreenTransferActions::Colleagues {};
    QCoro::Task<std::optional<QString>> load = panel->LoadColleaguesAsync(tile);
    std::optional<QString> failure = co_await std::move(load);
    ScreenTransferActions::Colleagues answer;
    // Tested again because the tile may have been destroyed during the wait; the row list then
    // stays empty and the failure is still reported.
    if (tile)
        answer.first = tile->Colleagues()->Rows();
    answer.second = std::move(failure);
    co_return answer;
}

} // namespace

// The label functions capture weak pointers and read the tile on each call, so the view gets the
// state of that moment and not the state at opening. A destroyed tile reads as no label.
ScreenTransferActions SupportPanelViewModel::TransferActionsFor(SupportRequestItemViewModel* tile)
{
    const QPointer<SupportPanelViewModel> panel(this);
    const QPointer<SupportRequestItemViewModel> target(tile);
    ScreenTransferActions actions;
    actions.LoadColleagues = [panel, target] { return ColleaguesOf(panel, target); };
    actions.Offer = PassOperation();
    actions.PendingLabel = [target]() -> std::optional<QString> {
        if (!target || !target->TransferPendingTo())
            return std::nullopt;
        return target->TransferPendingLabel();
    };
    actions.Cancel = Bound<QString>(this, tile, &SupportPanelViewModel::WithdrawTransferAsync);
    actions.Invite = InviteOperation();
    actions.Guest = [target]() -> std::optional<QString> { return target ? target->GuestName() : std::nullopt; };
    actions.RemoveGuest = Bound<QString>(this, tile, &SupportPanelViewModel::TakeGuestOutAsync);
    actions.LeavingGuest
        = [target]() -> std::optional<QString> { return target ? target->LeavingGuestName() : std::nullopt; };
    return actions;
}

void SupportPanelViewModel::OpenScreen(SupportRequestItemViewModel* tile)
{
    // With no view listening for the request there is nobody to take it, so nothing is built.
    if (!tile || !isSignalConnected(QMetaMethod::fromSignal(&SupportPanelViewModel::ScreenViewRequested)))
        return;
    // An invited technician gets the viewer and the chat, but none of the session's operations:
    // those members keep their defaults below.
    const bool guest = tile->InvitedBy().has_value();
    ScreenViewRequest request;
    request.RequestId = tile->Id();
    request.Title = tile->IsDeviceSession()
        ? Format(SessionsTexts::ScreenTitlePermanent(), { tile->MachineName() })
        : Format(SessionsTexts::ScreenTitleCode(), { tile->MachineName(), tile->CodeTitle() });
    request.CreateViewer = ScreenViewRequest::ViewerFactoryFor(Api(), tile->Id());
    request.Chat = tile->Chat();
    // Closing the view ends the session only for a device session held by its own technician. With
    // a code session, or for a guest, closing the screen leaves the session running.
    if (tile->IsDeviceSession() && !guest)
        request.EndWhenClosed = Bound<void>(this, tile, &SupportPanelViewModel::EndAsync);
    if (!guest) {
        request.Restart = Bound<RestartAnswer>(this, tile, &SupportPanelViewModel::RestartComputerAsync);
        request.Lock = Bound<QString>(this, tile, &SupportPanelViewModel::LockSessionAsync);
        if (!tile->IsLinuxAgent())
            request.SecureAttention = Bound<QString>(this, tile, &SupportPanelViewModel::SecureAttentionAsync);
        request.ComputerInfo = Bound<ComputerInfoAnswer>(this, tile, &SupportPanelViewModel::ComputerInfoAsync);
        request.Transfer = TransferActionsFor(tile);
    }
    request.MachineName = tile->MachineName();
    request.IsLinuxAgent = tile->IsLinuxAgent();
    request.ClientSoundAtStart
        = m_audioOptions ? m_audioOptions().ClientSoundAtStart : Client::AudioOptions {}.ClientSoundAtStart;
    emit ScreenViewRequested(request);
}

void SupportPanelViewModel::ViewScreen(SupportRequestItemViewModel* tile)
{
    OpenScreen(tile);
}

void SupportPanelViewModel::OpenChat(SupportRequestItemViewModel* tile)
{
    if (tile)
        emit ChatViewRequested(ChatViewRequest { tile, true });
}

// ---- File links -------------------------------------------------------------------

void SupportPanelViewModel::UpdateFileLink(SupportRequestItemViewModel* tile)
{
    if (!tile)
        return;
    const QUuid id = tile->Id();
    // All four conditions are needed. When the agent drops offline, the next call closes the link;
    // when it returns, another call opens a new one with the same receipts.
    const bool wanted = !m_disposed && tile->HasAgent() && tile->IsAgentOnline() && !tile->InvitedBy();
    if (!wanted) {
        CloseFileLink(id);
        return;
    }
    // An existing link is left alone, so this can be called after every change of the record
    // without cutting a transfer.
    if (m_fileLinks.count(id))
        return;
    // Kept across links, so that a transfer cut by a reconnection resumes.
    std::shared_ptr<Transport::PartialReceipts>& receipts = m_partialReceipts[id];
    if (!receipts)
        receipts = std::make_shared<Transport::PartialReceipts>();
    // A copy, since it is moved into this link while the stored parts must serve the next ones.
    Core::Links::FileLinkParts parts = m_linkParts ? *m_linkParts : Core::Links::FileLinkParts {};
    if (!parts.Time)
        parts.Time = &Time();
    auto link = std::make_unique<FileLink>(Api(), id, receipts, std::move(parts));
    // One object is shared by the links of every request and made with the first of them. The
    // handlers below hold it by shared pointer instead of capturing the panel.
    if (!m_linkEvents) {
        m_linkEvents = std::make_shared<LinkEvents>();
        m_linkEvents->Panel = this;
    }
    const std::shared_ptr<LinkEvents> events = m_linkEvents;
    // A direct connection runs the handler before the signal's emission returns. With Closed, the
    // engine has therefore left the live set before the link goes on to release it; a queued call
    // would come too late.
    connect(
        link.get(), &FileLink::Opened, link.get(),
        [events, id](QObject*, FileTransferEngine* engine) {
            events->Raise(engine, true, [id, engine](SupportPanelViewModel& panel) { panel.OnLinkOpened(id, engine); });
        },
        Qt::DirectConnection);
    connect(
        link.get(), &FileLink::Closed, link.get(),
        [events, id](QObject*, FileTransferEngine* engine) {
            events->Raise(engine, false, [id, engine](SupportPanelViewModel& panel) { panel.OnLinkClosed(id, engine); });
        },
        Qt::DirectConnection);
    connect(
        link.get(), &FileLink::VoiceOpened, link.get(),
        [events, id](QObject*, VoiceLink* voice) {
            events->Raise(voice, true, [id, voice](SupportPanelViewModel& panel) { panel.OnVoiceOpened(id, voice); });
        },
        Qt::DirectConnection);
    connect(
        link.get(), &FileLink::VoiceClosed, link.get(),
        [events, id](QObject*, VoiceLink* voice) {
            events->Raise(voice, false, [id, voice](SupportPanelViewModel& panel) { panel.OnVoiceClosed(id, voice); });
        },
        Qt::DirectConnection);
    // The map takes ownership before the start, and the handlers are connected before it too, so
    // the first opening cannot be missed.
    FileLink* started = link.get();
    m_fileLinks.emplace(id, std::move(link));
    started->Start();
}

void SupportPanelViewModel::OnLinkOpened(const QUuid& requestId, FileTransferEngine* engine)
{
    // Held while attaching: the link lets the engine go only after its Closed.
    std::lock_guard lock(m_linkEvents->Lock);
    // The link closed this engine before the posted opening was reached, so the pointer must not
    // be used.
    if (!m_linkEvents->Live.contains(engine))
        return;
    SupportRequestItemViewModel* tile = Find(requestId);
    if (!tile)
        return;
    ChatSessionViewModel* chat = tile->Chat();
    chat->SetFileLinkEngine(engine);
    chat->Attach(engine);
    // Remembered so that OnLinkClosed can tell that this engine was attached, even when the chat
    // already reads it as gone.
    m_linkAttachments[requestId].Engine = engine;
}

void SupportPanelViewModel::OnLinkClosed(const QUuid& requestId, FileTransferEngine* engine)
{
    const auto attached = m_linkAttachments.find(requestId);
    // Compares addresses only. If engine B was attached before the closing of engine A is handled,
    // the record holds B, so this is false and B stays recorded.
    const bool ours = attached != m_linkAttachments.end() && attached->Engine == engine;
    if (ours)
        attached->Engine = nullptr;
    SupportRequestItemViewModel* tile = Find(requestId);
    if (!tile)
        return;
    ChatSessionViewModel* chat = tile->Chat();
    // A newer link's engine stays; a gone engine reads as none in the chat.
    const FileTransferEngine* current = chat->FileLinkEngine();
    // Goes on in two cases: the chat still holds this very engine, or it reads none and the record
    // says this engine was the one attached.
    if (current != engine && !(current == nullptr && ours))
        return;
    chat->SetFileLinkEngine(nullptr);
    chat->Detach(engine);
}

void SupportPanelViewModel::OnVoiceOpened(const QUuid& requestId, VoiceLink* voice)
{
    // The same rule as for engines: the lock keeps the voice link alive until it is attached and
    // recorded.
    std::lock_guard lock(m_linkEvents->Lock);
    if (!m_linkEvents->Live.contains(voice))
        return;
    SupportRequestItemViewModel* tile = Find(requestId);
    if (!tile)
        return;
    tile->Chat()->AttachVoice(voice);
    m_linkAttachments[requestId].Voice = voice;
}

void SupportPanelViewModel::OnVoiceClosed(const QUuid& requestId, VoiceLink* voice)
{
    const auto attached = m_linkAttachments.find(requestId);
    const bool ours = attached != m_linkAttachments.end() && attached->Voice == voice;
    if (ours)
        attached->Voice = nullptr;
    SupportRequestItemViewModel* tile = Find(requestId);
    if (!tile)
        return;
    ChatSessionViewModel* chat = tile->Chat();
    const VoiceLink* current = chat->Voice();
    // A voice link opened later is kept. Only the one being closed, or an already vanished one
    // recorded as attached, is detached.
    if (current != voice && !(current == nullptr && ours))
        return;
    chat->DetachVoiceLink();
}

void SupportPanelViewModel::DetachLinkEvents()
{
    if (!m_linkEvents)
        return;
    // Taking the lock waits for a Raise in progress, so once this returns no link thread posts to
    // the panel.
    std::lock_guard lock(m_linkEvents->Lock);
    m_linkEvents->Panel = nullptr;
}

// The map keeps ownership; the pointer is null when the request has no link and must not be kept
// past the link's closing.
Core::Links::FileLink* SupportPanelViewModel::FileLinkOf(const QUuid& requestId) const
{
    const auto found = m_fileLinks.find(requestId);
    return found == m_fileLinks.end() ? nullptr : found->second.get();
}

// Gives a null pointer for a request that has never had a link.
std::shared_ptr<Transport::PartialReceipts> SupportPanelViewModel::PartialReceiptsOf(const QUuid& requestId) const
{
    return m_partialReceipts.value(requestId);
}

// Takes effect for links created afterwards; a link already running keeps the parts it was built
// with.
void SupportPanelViewModel::SetFileLinkParts(Core::Links::FileLinkParts parts)
{
    m_linkParts = std::make_shared<const Core::Links::FileLinkParts>(std::move(parts));
}

// ---- Chat history and device sessions ---------------------------------------------

QCoro::Task<void> SupportPanelViewModel::SyncChatHistoryAsync(
    QUuid requestId, QList<Contracts::App::ChatMessageDto> messages)
{
    Client::ApiClient& api = Api();
    const CancellationToken cancellation = Cancellation();
    try {
        co_await api.SyncChatHistoryAsync(requestId, std::move(messages), cancellation);
    } catch (const std::bad_alloc&) {
        // Exhausted memory and cancellation still reach the caller; only other failures are
        // swallowed.
        throw;
    } catch (const OperationCanceled&) {
        throw;
    } catch (...) {
        // The history is the customer's too: a copy that did not arrive is not the technician's business.
    }
}

QCoro::Task<void> SupportPanelViewModel::OpenDeviceSessionAsync(SupportRequestDto request)
{
    // The record is applied first, so that the lookup below can find the tile for it.
    Apply(request, true);
    // Otherwise the screen opens as soon as a record allows it.
    if (SupportRequestItemViewModel* tile = Find(request.Id)) {
        tile->StartConnecting();
        tile->WantsScreen = true;
        // The wish is withdrawn before the screen opens, so that it is not left standing to open
        // the same screen a second time.
        if (tile->IsScreenAllowed()) {
            tile->WantsScreen = false;
            OpenScreen(tile);
        }
    }
    emit DeviceSessionStarted();
    co_return;
}

} // namespace Ostrel::App::ViewModels
