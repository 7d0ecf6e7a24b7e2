// The support panel's request list: one record applied to the tiles, a
// request closed, the list reloaded alongside the live records, the summary
// counts and the search.
#include "App/Ostrel.App/Texts/SessionsTexts.h"
#include "App/Ostrel.App/ViewModels/Chat/ChatSessionViewModel.h"
#include "App/Ostrel.App/ViewModels/Devices/DevicesViewModel.h"
#include "App/Ostrel.App/ViewModels/Support/SupportPanelViewModel.h"
#include "client/Api/ApiClient.h"
#include "client/ServerFailures.h"
#include "client/Stores/ChatHistoryStore.h"
#include "common/Tasks.h"
#include "contracts/App/SupportApi.h"
#include "localization/CompositeFormat.h"
#include "localization/ReceivedTexts.h"
#include "transport/Files/PartialReceipts.h"

#include <QPointer>
#include <QScopeGuard>

#include <new>
#include <utility>

namespace Ostrel::App::ViewModels {

using Contracts::App::SupportRequestDto;
using Texts::SessionsTexts;

namespace {

// Keeps the panel's tiles in step with the server's request records. Live records and reloaded
// lists both pass through Apply, which creates or updates a tile, compares it with its earlier
// state and triggers what the change calls for. Close removes a request and remembers its id, so
// that late records cannot bring it back. A counter stamped on tiles by live records lets a reload
// recognise those that changed while its list was on the way, and it leaves them alone. The
// summary counts and the search marks are refreshed after each applied record.
const QString Granted = QStringLiteral("granted");
const QString Installed = QStringLiteral("installed");
const QString UnreachableCode = QStringLiteral("end_agent_unreachable");
// The fallback text of the server's unreachable end, when it sends no code.
const QString UnreachableFallback = QStringLiteral("Agent injoignable");

// An absent word matches nothing, so a tile without a control or elevation state counts as neither
// granted nor installed.
bool Is(const std::optional<QString>& word, const QString& expected)
{
    return word && *word == expected;
}

QString Format(const QString& format, const QStringList& args)
{
    // If the pattern cannot be filled in, the pattern itself is shown rather than an empty text.
    return Localization::CompositeFormat(format, args).value_or(format);
}

} // namespace

// The single way a record reaches a tile. The live flag only decides whether the tile is stamped;
// everything else is the same for a reload. Records are ignored once the panel is disposed or the
// id has been closed.
void SupportPanelViewModel::Apply(const SupportRequestDto& record, bool live)
{
    if (m_disposed || m_closedIds.contains(record.Id))
        return;

    // The tile as it was.
    SupportRequestItemViewModel* tile = Find(record.Id);
    // These flags must be taken before Update overwrites the tile. The steps below act on changes,
    // so a record that repeats the same state opens, closes or synchronizes nothing a second time.
    // For a new tile they are all false.
    const bool existed = tile != nullptr;
    const bool wasGranted = existed && Is(tile->Control(), Granted);
    const bool wasInstalled = existed && Is(tile->Elevation(), Installed);
    const bool wasRestarting = existed && tile->IsRestarting();
    const bool wasOnline = existed && tile->IsAgentOnline();

    // A closed request leaves; later records of it are ignored.
    if (Contracts::App::SupportRequestStatuses::IsClosed(record.Status)) {
        // The notice needs the tile's name and state, so it is built before Close takes the tile
        // away. A request that never had a tile ends without a notice.
        if (tile) {
            if (std::optional<QString> notice = EndedNotice(tile, record.EndText()))
                SetNoticeMessage(std::move(notice));
        }
        Close(record.Id);
        return;
    }

    if (tile) {
        tile->Update(record);
    } else {
        // The microphone choice is passed as a function, so it is read from the audio options when
        // asked for and not fixed at creation; without options it is false.
        auto* chat = new ChatSessionViewModel(Api(), record.Id, m_history,
            [this] { return m_audioOptions && m_audioOptions().MicrophoneAtStart; }, m_technicianId);
        tile = new SupportRequestItemViewModel(record, chat, Time(), this);
        // Makes the tile the owner of its chat: Qt deletes the chat together with the tile.
        chat->setParent(tile);
        // The connection belongs to the panel and not to the tile, so the tile is held by a
        // guarded pointer and checked before it is sent on.
        connect(chat, &ChatSessionViewModel::AttentionNeeded, this, [this, made = QPointer(tile)] {
            if (made)
                emit ChatViewRequested(ChatViewRequest { made, false });
        });
        // Before the first tile that is not newer: a new tile goes before those of its own time.
        QList<SupportRequestItemViewModel*> rows = m_requests->Rows();
        qsizetype at = 0;
        // With rows created at 12:00, 11:00 and 10:00, a new tile of 11:00 stops at index 1 and
        // goes before the existing one of 11:00.
        while (at < rows.size() && rows[at]->CreatedAt() > record.CreatedAt)
            ++at;
        rows.insert(at, tile);
        SetRequests(std::move(rows));
    }

    // Marks the tile as newer than any list requested earlier. ResynchronizeOnceAsync compares
    // this number with the counter value it noted before its call.
    if (live)
        tile->LiveVersion = ++m_liveCounter;

    const bool granted = Is(tile->Control(), Granted);
    // Requires a tile that existed before: one that first appears with control already granted
    // does not open its screen by this path.
    if (existed && granted && !wasGranted && tile->IsScreenAllowed()) {
        // The screen a device session waited for opens here, once.
        tile->WantsScreen = false;
        OpenScreen(tile);
    } else if (wasGranted && !granted)
        emit ScreenViewClosed(tile->Id());

    // Handles a screen still being waited for, on new tiles too. The wish is cleared before
    // opening, and the branch above clears it as well, so one record cannot open the screen twice.
    if (tile->WantsScreen && tile->IsScreenAllowed()) {
        tile->WantsScreen = false;
        OpenScreen(tile);
    }

    if (existed) {
        // Only the owner synchronizes the chat history; a guest's tile skips both calls below.
        const bool owned = !tile->InvitedBy();
        if (owned && !wasInstalled && Is(tile->Elevation(), Installed) && !tile->Chat()->History().isEmpty())
            FireAndForget(SyncChatHistoryAsync(tile->Id(), tile->Chat()->History()),
                QStringLiteral("SupportPanelViewModel.Apply"));
        // Runs only on the change from offline to online. The view is asked to reconnect, and
        // after a restart the history is sent again.
        if (!wasOnline && tile->IsAgentOnline()) {
            emit ScreenViewReconnectRequested(tile->Id());
            if (wasRestarting && owned && !tile->Chat()->History().isEmpty())
                FireAndForget(SyncChatHistoryAsync(tile->Id(), tile->Chat()->History()),
                    QStringLiteral("SupportPanelViewModel.Apply"));
        }
    }

    // Done last, so that the file link and the counts are based on the tile's new state and on the
    // final list.
    UpdateFileLink(tile);
    RefreshSummary();
}

// Releases what the panel holds for a request. It works without a tile too, and a second call for
// the same id finds no receipts or row left to remove.
void SupportPanelViewModel::Close(const QUuid& requestId)
{
    // Recorded first: from here Apply ignores the id, until an accepted transfer takes it out of
    // the set again.
    m_closedIds.insert(requestId);
    CloseFileLink(requestId);
    m_linkAttachments.remove(requestId);
    // take() removes the entry and returns it, so the receipts are disposed of once even if Close
    // is called again.
    if (std::shared_ptr<Transport::PartialReceipts> receipts = m_partialReceipts.take(requestId))
        receipts->Dispose();
    // The store used without protected storage keeps nothing to delete.
    if (const auto* store = dynamic_cast<const Client::ProtectedChatHistoryStore*>(m_history.get()))
        Client::ProtectedChatHistoryStore::TryDelete(store->PathOf(requestId));
    if (SupportRequestItemViewModel* tile = Find(requestId)) {
        QList<SupportRequestItemViewModel*> rows = m_requests->Rows();
        rows.removeOne(tile);
        SetRequests(std::move(rows));
    }
}

// Runs one reload at a time. Calls made during a pass are merged: three of them lead to a single
// further pass, not three.
QCoro::Task<void> SupportPanelViewModel::ResynchronizeAsync()
{
    if (m_resynchronizing) {
        m_again = true;
        co_return;
    }
    m_resynchronizing = true;
    // The flag must be cleared on every way out, exceptions included, or later calls would only
    // set m_again and return. The guarded pointer covers a panel destroyed during an await.
    const auto done = qScopeGuard([self = QPointer(this)] {
        if (self)
            self->m_resynchronizing = false;
    });
    do {
        // Cleared before the pass begins, so that a call arriving while it runs is noticed by the
        // loop condition.
        m_again = false;
        co_await ResynchronizeOnceAsync();
        // The devices after the requests, their tabs last; they report their own failures.
        co_await Alive(m_devices->ReloadAsync());
        co_await Alive(m_devices->ReloadTabsAsync());
    } while (m_again && !m_cancellation.IsCancellationRequested());
}

// Fetches the list, closes tiles that are missing from it and applies the rest. If the fetch
// fails, the tiles stay as they were and the panel is not marked as loaded.
QCoro::Task<void> SupportPanelViewModel::ResynchronizeOnceAsync()
{
    // Tiles stamped beyond it met a live record while the list was on its way.
    const int64_t stamp = m_liveCounter;

    QList<SupportRequestDto> listed;
    try {
        listed = co_await Alive(Api().ListSupportRequestsAsync(m_cancellation.Token()));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const PageClosed&) {
        // Passed on instead of being shown as an error, which also ends the loop in
        // ResynchronizeAsync.
        throw;
    } catch (const OperationCanceled&) {
        // A cancellation by the panel itself passes silently; one from elsewhere is shown as a
        // failure.
        if (!IsOwnCancellation())
            SetErrorMessage(Describe(std::current_exception()));
        co_return;
    } catch (const Client::SessionEndedException&) {
        // The navigator signs out on it.
        co_return;
    } catch (...) {
        SetErrorMessage(Describe(std::current_exception()));
        co_return;
    }

    QSet<QUuid> ids;
    for (const SupportRequestDto& record : std::as_const(listed))
        ids.insert(record.Id);
    QList<QUuid> gone;
    // With a stamp of 7, a tile marked 8 received a live record after the request was sent. Its
    // absence from the list proves nothing, so it stays.
    for (const SupportRequestItemViewModel* tile : m_requests->Rows())
        if (!ids.contains(tile->Id()) && tile->LiveVersion <= stamp)
            gone.append(tile->Id());
    // The ids are collected before closing, because Close replaces the row list that the loop
    // above walks through.
    for (const QUuid& id : std::as_const(gone))
        Close(id);

    // Oldest first, so that each goes before the older ones.
    for (qsizetype i = listed.size() - 1; i >= 0; --i) {
        const SupportRequestDto& record = listed[i];
        const SupportRequestItemViewModel* tile = Find(record.Id);
        // The live record is newer than the listed one; applying the list here would turn the tile
        // back to an older state.
        if (tile && tile->LiveVersion > stamp)
            continue;
        Apply(record, false);
    }

    // Built from the tiles and not from the received ids, so a request that arrived live during
    // the call keeps its stored history.
    QSet<QUuid> open;
    for (const SupportRequestItemViewModel* tile : m_requests->Rows())
        open.insert(tile->Id());
    m_history->DeleteAllExcept(open);
    SetProperty(m_isLoaded, true, "IsLoaded", { "IsEmpty" }, {});
    SetErrorMessage(std::nullopt);
}

// Counts afresh over all rows instead of adjusting totals, and marks each tile for the current
// search in the same pass.
void SupportPanelViewModel::RefreshSummary()
{
    int pending = 0;
    int connected = 0;
    int control = 0;
    const QString term = m_searchText.trimmed();
    for (SupportRequestItemViewModel* tile : m_requests->Rows()) {
        if (tile->IsPending())
            ++pending;
        // A tile whose agent is known but offline is not counted as connected.
        if (tile->HasAgent() && tile->IsAgentOnline())
            ++connected;
        if (Is(tile->Control(), Granted))
            ++control;
        // A blank search, or one of spaces only, matches every tile. The counts do not depend on
        // the search.
        tile->SetMatchesSearch(term.isEmpty() || tile->SearchKey().contains(term, Qt::CaseInsensitive));
    }
    SetProperty(m_pendingCount, pending, "PendingCount");
    SetProperty(m_connectedCount, connected, "ConnectedCount");
    SetProperty(m_controlCount, control, "ControlCount");
}

// Returns the notice for an ended request, or nothing when there is nothing useful to say.
std::optional<QString> SupportPanelViewModel::EndedNotice(
    const SupportRequestItemViewModel* tile, const std::optional<Contracts::Texts::CodedText>& endText) const
{
    const QString name = tile->NoticeName();
    // A missing end text counts as unreachable, as does the fallback text without a code. On a
    // tile that is still connecting this gives the abandoned notice; on any other tile a present
    // text is shown as the reason for the end.
    const bool unreachable = !endText || endText->Code == UnreachableCode
        || (endText->Code.isEmpty() && endText->Text == UnreachableFallback);
    if (unreachable && tile->IsConnecting())
        return Format(SessionsTexts::ConnectionAbandoned(), { name });
    if (!endText)
        return std::nullopt;
    const QString rendered = Localization::ReceivedTexts::Render(*endText);
    if (rendered.isEmpty())
        return std::nullopt;
    return Format(SessionsTexts::SessionEnded(), { name, InSentence(rendered) });
}

} // namespace Ostrel::App::ViewModels
