// Transfers and invitations between technicians: the colleagues of a tile,
// offering, inviting, withdrawing, taking a guest out, the colleague's answer,
// and the cards of offers made to this technician.
#include "App/Ostrel.App/Texts/SessionsTexts.h"
#include "App/Ostrel.App/ViewModels/Chat/ChatSessionViewModel.h"
#include "App/Ostrel.App/ViewModels/Support/FailureType.h"
#include "App/Ostrel.App/ViewModels/Support/SupportPanelViewModel.h"
#include "client/Api/ApiClient.h"
#include "client/ServerFailures.h"
#include "common/Errors.h"
#include "common/Trace.h"
#include "contracts/App/SupportApi.h"
#include "localization/CompositeFormat.h"

#include <QPointer>

#include <new>
#include <utility>

namespace Ostrel::App::ViewModels {

using Contracts::App::ChatMessageDto;
using Contracts::App::SupportApi;
using Contracts::App::SupportTransferAcceptResponse;
using Contracts::App::SupportTransferAnswerDto;
using Contracts::App::SupportTransferOfferDto;
using Contracts::App::TeamDto;
using Contracts::App::TeamMemberDto;
using Texts::SessionsTexts;

namespace {

// Handles handing a request to a colleague, inviting one into it, and the offers this technician
// receives. The colleague rows carry stored operations that lead back through RowCall to
// OfferAsync, which marks the tile as pending until OnTransferAnswered or a withdrawal clears it.
// Incoming offers become cards; accepting one drops the card, allows the request id again and
// passes the record through Apply before the chat history is loaded. The small coroutines at the
// top turn refusals that amount to an expected result into flags or success, so that only real
// failures reach FailureTextAsync.
QString Format(const QString& format, const QStringList& arguments)
{
    return Localization::CompositeFormat(format, arguments).value_or(format);
}

bool HasCode(const Client::AppApiException& refusal, QLatin1String code)
{
    return refusal.ErrorCode() == QString(code);
}

// A copy, so that what is sent never changes under the panel's own list.
QList<ChatMessageDto> HistoryOf(const SupportRequestItemViewModel* tile)
{
    // A tile without a chat sends an empty history.
    return tile->Chat() ? QList<ChatMessageDto>(tile->Chat()->History()) : QList<ChatMessageDto>();
}

// The panel is checked when the row is used, not when the operation was built, since a stored
// operation may be called after the panel has gone. In that case the text is empty.
QCoro::Task<QString> RowCall(QPointer<SupportPanelViewModel> panel, TransferColleagueViewModel* row, bool invitation)
{
    if (!panel)
        co_return QString();
    QCoro::Task<QString> task
        = invitation ? panel->InviteColleagueAsync(row) : panel->OfferTransferAsync(row);
    co_return co_await std::move(task);
}

// Wraps the call as a task without a result, the form given to FailureTextAsync. The target of the
// pointer must outlive the task; callers keep it in their own frame while they await.
QCoro::Task<void> Team(Client::ApiClient& api, CancellationToken cancellation, std::optional<TeamDto>* out)
{
    out->emplace(co_await api.GetTeamAsync(cancellation));
}

// Both "transfer_expired" and success mean the offer is gone.
QCoro::Task<void> Withdraw(Client::ApiClient& api, QUuid id, CancellationToken cancellation)
{
    try {
        co_await api.CancelTransferAsync(id, cancellation);
    } catch (const Client::AppApiException& refusal) {
        // An offer that has already expired needs no withdrawing, so the caller sees success;
        // other refusals go on.
        if (!HasCode(refusal, QLatin1String("transfer_expired")))
            throw;
    }
}

// A guest who already left counts as taken out; `left` tells so.
QCoro::Task<void> RemoveGuest(Client::ApiClient& api, QUuid id, CancellationToken cancellation, bool* left)
{
    try {
        co_await api.RemoveGuestAsync(id, cancellation);
    } catch (const Client::AppApiException& refusal) {
        if (!HasCode(refusal, QLatin1String("not_found")))
            throw;
        *left = true;
    }
}

// Leaves either a response or the expired flag. Other refusals are thrown on and become the
// failure text.
QCoro::Task<void> Accept(Client::ApiClient& api, QString path, CancellationToken cancellation,
    std::optional<SupportTransferAcceptResponse>* out, bool* expired)
{
    try {
        out->emplace(co_await api.SendAsync<SupportTransferAcceptResponse>("POST", path, cancellation));
    } catch (const Client::AppApiException& refusal) {
        if (!HasCode(refusal, QLatin1String("transfer_expired")))
            throw;
        *expired = true;
    }
}

} // namespace

// Built at first use and returned by reference, so each colleague list gets the same operation. It
// holds the panel by a guarded pointer and does not keep it alive.
const ColleagueOperation& SupportPanelViewModel::PassOperation()
{
    if (!m_passOperation)
        m_passOperation = ColleagueOperation([panel = QPointer(this)](TransferColleagueViewModel* row) {
            return RowCall(panel, row, false);
        });
    return m_passOperation;
}

const ColleagueOperation& SupportPanelViewModel::InviteOperation()
{
    if (!m_inviteOperation)
        m_inviteOperation = ColleagueOperation([panel = QPointer(this)](TransferColleagueViewModel* row) {
            return RowCall(panel, row, true);
        });
    return m_inviteOperation;
}

// Fills the tile's list with the colleagues who can be asked. It does nothing when a transfer is
// not possible or a load is already running, so repeated requests do not overlap.
QCoro::Task<std::optional<QString>> SupportPanelViewModel::LoadColleaguesAsync(SupportRequestItemViewModel* tile)
{
    if (!tile || !tile->CanTransfer() || tile->IsLoadingColleagues())
        co_return std::nullopt;
    QPointer<SupportRequestItemViewModel> target(tile);
    const auto loading = BusyWhile(tile, &SupportRequestItemViewModel::SetIsLoadingColleagues);
    std::optional<TeamDto> team;
    std::optional<QString> failure;
    try {
        QCoro::Task<void> call = Team(Api(), Cancellation(), &team);
        failure = co_await FailureTextAsync(std::move(call));
    } catch (const OperationCanceled&) {
        co_return std::nullopt;
    }
    // The tile may have gone during the call; the failure text is still returned, but nothing is
    // written to the tile.
    if (!target)
        co_return failure;
    if (failure || !team) {
        // The old list is cleared on failure, so that no outdated colleague remains on offer
        // beside the error.
        target->SetColleagues({}, PassOperation(), InviteOperation());
        target->SetTransferStatus(failure);
        co_return failure;
    }
    QList<TeamMemberDto> members;
    // Of three members, one being the technician and one offline, only the third is listed. A team
    // without a member list gives an empty one.
    for (const TeamMemberDto& member : team->Members.value_or(QList<TeamMemberDto>()))
        if (member.Online && !member.IsYou)
            members.append(member);
    target->SetColleagues(members, PassOperation(), InviteOperation());
    co_return std::nullopt;
}

QCoro::Task<QString> SupportPanelViewModel::OfferTransferAsync(TransferColleagueViewModel* row)
{
    co_return co_await OfferAsync(row, false);
}

QCoro::Task<QString> SupportPanelViewModel::InviteColleagueAsync(TransferColleagueViewModel* row)
{
    co_return co_await OfferAsync(row, true);
}

// Shared by transfer and invitation, which differ in the server call and in the pending flag. The
// returned text is the pending label or the failure, and is empty for a missing row or tile, a
// cancellation or a tile that has gone.
QCoro::Task<QString> SupportPanelViewModel::OfferAsync(TransferColleagueViewModel* row, bool invitation)
{
    if (!row || !row->Item())
        co_return QString();
    SupportRequestItemViewModel* tile = row->Item();
    QPointer<SupportRequestItemViewModel> target(tile);
    // The row may go with a new colleague list meanwhile: what it says is kept.
    const QString name = row->Name();
    const QUuid technician = row->TechnicianId();
    const QUuid id = tile->Id();
    // The status of an earlier attempt is cleared first, so it cannot be taken for the result of
    // this one.
    tile->SetTransferStatus(std::nullopt);
    const auto busy = BusyWhile(tile, &SupportRequestItemViewModel::SetIsBusy);
    std::optional<QString> failure;
    try {
        QCoro::Task<void> call = invitation ? Api().InviteAsync(id, technician, HistoryOf(tile), Cancellation())
                                            : Api().OfferTransferAsync(id, technician, HistoryOf(tile), Cancellation());
        failure = co_await FailureTextAsync(std::move(call));
    } catch (const OperationCanceled&) {
        co_return QString();
    }
    if (failure) {
        if (target)
            target->SetTransferStatus(failure);
        co_return *failure;
    }
    if (!target)
        co_return QString();
    // Both values are set before the label is read, so that it reflects this offer and not the
    // state before it.
    target->SetIsInvitationPending(invitation);
    target->SetTransferPendingTo(name);
    co_return target->TransferPendingLabel();
}

// Takes back a pending offer or invitation. The pending state is cleared only after the server has
// agreed or the offer has already expired.
QCoro::Task<QString> SupportPanelViewModel::WithdrawTransferAsync(SupportRequestItemViewModel* tile)
{
    if (!tile)
        co_return QString();
    QPointer<SupportRequestItemViewModel> target(tile);
    std::optional<QString> failure;
    try {
        QCoro::Task<void> call = Withdraw(Api(), tile->Id(), Cancellation());
        failure = co_await FailureTextAsync(std::move(call));
    } catch (const OperationCanceled&) {
        co_return QString();
    }
    // The pending offer stays shown.
    if (failure) {
        if (target)
            target->SetTransferStatus(failure);
        co_return *failure;
    }
    // Read before the reset below, which clears the flag that decides the wording.
    const bool invitation = target && target->IsInvitationPending();
    if (target) {
        target->SetTransferPendingTo(std::nullopt);
        target->SetIsInvitationPending(false);
    }
    co_return invitation ? SessionsTexts::InvitationWithdrawn() : SessionsTexts::TransferWithdrawn();
}

QCoro::Task<void> SupportPanelViewModel::CancelTransferAsync(SupportRequestItemViewModel* tile)
{
    (void)co_await WithdrawTransferAsync(tile);
}

QCoro::Task<QString> SupportPanelViewModel::TakeGuestOutAsync(SupportRequestItemViewModel* tile)
{
    if (!tile)
        co_return QString();
    QPointer<SupportRequestItemViewModel> target(tile);
    // Copied before the await, because the tile may no longer name the guest once the removal has
    // taken effect.
    const QString name = tile->GuestName().value_or(QString());
    tile->SetTransferStatus(std::nullopt);
    const auto busy = BusyWhile(tile, &SupportRequestItemViewModel::SetIsBusy);
    bool left = false;
    std::optional<QString> failure;
    try {
        QCoro::Task<void> call = RemoveGuest(Api(), tile->Id(), Cancellation(), &left);
        failure = co_await FailureTextAsync(std::move(call));
    } catch (const OperationCanceled&) {
        co_return QString();
    }
    if (failure) {
        if (target)
            target->SetTransferStatus(failure);
        co_return *failure;
    }
    const QString text = Format(SessionsTexts::GuestRemoved(), { name });
    // If the guest had already left, the text is still returned but the tile's status is not set.
    // A guest actually removed by this call gets both.
    if (!left && target)
        target->SetTransferStatus(text);
    co_return text;
}

QCoro::Task<void> SupportPanelViewModel::RemoveGuestAsync(SupportRequestItemViewModel* tile)
{
    (void)co_await TakeGuestOutAsync(tile);
}

// Handles the colleague's answer: clears the pending state and shows one text on the tile, as the
// panel's notice and through the signal. An answer for a request without a tile is dropped.
void SupportPanelViewModel::OnTransferAnswered(const SupportTransferAnswerDto& answer)
{
    if (m_disposed)
        return;
    SupportRequestItemViewModel* tile = Find(answer.RequestId);
    if (!tile)
        return;
    // Must be worked out before the flag is reset. "joined" occurs only for invitations, so it
    // counts as one even if the tile is no longer marked as pending.
    const bool invitation = tile->IsInvitationPending() || answer.Outcome == QLatin1String("joined");
    tile->SetTransferPendingTo(std::nullopt);
    tile->SetIsInvitationPending(false);
    const QString& name = answer.TechnicianName;
    const QString where = tile->NoticeName();
    QString text;
    if (answer.Outcome == QLatin1String("joined")) {
        text = Format(SessionsTexts::InvitationJoined(), { name, where });
    } else if (answer.Outcome == QLatin1String("declined")) {
        text = Format(invitation ? SessionsTexts::InvitationDeclined() : SessionsTexts::TransferDeclined(), { name, where });
    } else if (answer.Outcome == QLatin1String("expired")) {
        text = Format(invitation ? SessionsTexts::InvitationNoAnswer() : SessionsTexts::TransferNoAnswer(), { name, where });
    } else {
        const QString reason = InSentence(RefusalText(answer.FailureReason()));
        text = Format(invitation ? SessionsTexts::InvitationFailed() : SessionsTexts::TransferFailed(),
            { where, name, reason });
    }
    tile->SetTransferStatus(text);
    SetNoticeMessage(text);
    emit TransferNoticeRaised(TransferNotice { tile->Id(), text });
}

void SupportPanelViewModel::ReceiveTransfer(const SupportTransferOfferDto& offer, bool isInvitation)
{
    if (m_disposed)
        return;
    // An idle card for the same request is dropped first, so that a repeated offer replaces it.
    RemoveIncomingTransfer(offer.RequestId);
    QList<IncomingTransferViewModel*> cards = m_transfers->Rows();
    cards.append(new IncomingTransferViewModel(offer, isInvitation, Time(), this));
    m_transfers->Update(std::move(cards));
    emit TransferOfferArrived();
}

void SupportPanelViewModel::RemoveIncomingTransfer(const QUuid& requestId)
{
    for (IncomingTransferViewModel* card : m_transfers->Rows()) {
        if (card->RequestId() != requestId)
            continue;
        // An accept of it runs: it decides.
        if (!card->IsBusy())
            DropCard(card);
        // Leaves the loop right after the match, since DropCard has just replaced the list being
        // walked through.
        return;
    }
}

// Does nothing if the card is no longer listed, so a card is not scheduled for deletion twice.
void SupportPanelViewModel::DropCard(IncomingTransferViewModel* card)
{
    QList<IncomingTransferViewModel*> cards = m_transfers->Rows();
    if (!cards.removeOne(card))
        return;
    m_transfers->Update(std::move(cards));
    // Deletion waits for the event loop, because callers still use the card when this returns:
    // AcceptTransferAsync drops it while its busy guard is active.
    card->deleteLater();
}

// Accepts the offer and takes the request over. The card is marked busy for the whole call, which
// keeps RemoveIncomingTransfer from dropping it in the meantime.
QCoro::Task<void> SupportPanelViewModel::AcceptTransferAsync(IncomingTransferViewModel* card)
{
    if (!card)
        co_return;
    QPointer<IncomingTransferViewModel> target(card);
    const QUuid offered = card->RequestId();
    const bool invitation = card->IsInvitation();
    const auto busy = BusyWhile(card, &IncomingTransferViewModel::SetIsBusy);
    card->SetErrorText(std::nullopt);
    std::optional<SupportTransferAcceptResponse> answer;
    bool expired = false;
    std::optional<QString> failure;
    try {
        const QString path
            = invitation ? SupportApi::InvitationAcceptPath(offered) : SupportApi::TransferAcceptPath(offered);
        QCoro::Task<void> call = Accept(Api(), path, Cancellation(), &answer, &expired);
        failure = co_await FailureTextAsync(std::move(call));
    } catch (const OperationCanceled&) {
        co_return;
    }
    // The card stays.
    if (expired || failure || !answer) {
        // Expiry has its own text and comes first. If there is neither a failure text nor an
        // answer, Describe(nullptr) supplies the general one.
        if (target)
            target->SetErrorText(expired ? SessionsTexts::TransferOfferGone() : failure.value_or(Describe(nullptr)));
        co_return;
    }
    if (target)
        DropCard(target);
    // Closed here earlier, it is this technician's again.
    const QUuid id = answer->Request ? answer->Request->Id : offered;
    // Must come before Apply, which ignores ids in this set: a request passed on earlier and now
    // returned would otherwise get no tile.
    m_closedIds.remove(id);
    if (answer->Request)
        Apply(*answer->Request, true);
    // Looked up only after Apply, which may just have created it. If the answer carries no record,
    // only a tile that already exists is found.
    SupportRequestItemViewModel* tile = Find(id);
    if (!tile)
        co_return;
    tile->Chat()->LoadTransferred(answer->History);
    SetNoticeMessage(Format(invitation ? SessionsTexts::InvitationTaken() : SessionsTexts::TransferTaken(),
        { tile->NoticeName(), answer->FromName }));
    // Opens the screen if it is allowed; otherwise the chat is brought up, so the technician lands
    // on the request either way.
    if (tile->IsScreenAllowed())
        OpenScreen(tile);
    else
        emit ChatViewRequested(ChatViewRequest { tile, true });
}

QCoro::Task<void> SupportPanelViewModel::DeclineTransferAsync(IncomingTransferViewModel* card)
{
    if (!card)
        co_return;
    // Both values are read before the card is dropped, as the call below needs them and runs after
    // the card has been given up for deletion.
    const QUuid id = card->RequestId();
    const bool invitation = card->IsInvitation();
    DropCard(card);
    // Nothing is shown: the colleague's offer runs out on its own.
    try {
        Client::ApiClient& api = Api();
        QCoro::Task<void> call
            = invitation ? api.DeclineInvitationAsync(id, Cancellation()) : api.DeclineTransferAsync(id, Cancellation());
        co_await std::move(call);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        // The card has already gone, so there is nowhere to show a failure; it is only traced.
        // Exhausted memory is the one exception passed on.
        Trace(QStringLiteral("Refus de la proposition non transmis : ") + FailureTypeName(std::current_exception()));
    }
}

} // namespace Ostrel::App::ViewModels
