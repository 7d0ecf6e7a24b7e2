// The operations on the technician's own requests: codes, control, notes,
// ending, elevation and the screen view's computer actions.
#include "App/Ostrel.App/Texts/SessionsTexts.h"
#include "App/Ostrel.App/ViewModels/Confirmation.h"
#include "App/Ostrel.App/ViewModels/Support/FailureType.h"
#include "App/Ostrel.App/ViewModels/Support/SupportPanelViewModel.h"
#include "client/Api/ApiClient.h"
#include "client/ServerFailures.h"
#include "common/Errors.h"
#include "common/SecretText.h"
#include "common/Trace.h"
#include "contracts/App/ComputerInfoRecords.h"
#include "contracts/App/SupportActionRecords.h"
#include "contracts/App/SupportApi.h"
#include "contracts/Elevation/ElevationSealing.h"
#include "localization/CompositeFormat.h"

#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <vector>
#include <new>

namespace Ostrel::App::ViewModels {

using Contracts::App::ComputerInfoDto;
using Contracts::App::LockSessionResponse;
using Contracts::App::RestartComputerResponse;
using Contracts::App::SecureAttentionResponse;
using Contracts::App::SupportApi;
using Texts::SessionsTexts;

namespace {

// Sends the technician's commands on a request tile to the server and turns each outcome into
// something the panel can show. Calls mostly go through FailureTextAsync, which hands back a
// failure text or nothing; that text becomes the panel's error message, a tile's notes status or
// part of a returned answer. Ending a request leads on to Close, which takes the tile out of the
// list, and elevation leads to ScreenViewClosed. Values needed after an await are copied first,
// because the tile may change or go while the server answers. EndDeviceSessionsAsync stands apart:
// it has its own time limit and only traces a failure.
QString Format(const QString& format, const QString& argument)
{
    return Localization::CompositeFormat(format, { argument }).value_or(format);
}

// ErrorCode() is optional, so a refusal without a code compares unequal to every code and is never
// mistaken for the one asked about.
bool HasCode(const Client::AppApiException& refusal, QLatin1String code)
{
    return refusal.ErrorCode() == QString(code);
}

} // namespace

// Asks the server for a new request and puts the returned record through Apply as a live one, so
// that a list reload already on its way neither removes nor overwrites the new tile.
QCoro::Task<void> SupportPanelViewModel::CreateCodeAsync()
{
    const auto busy = BusyWhile(this, &SupportPanelViewModel::SetIsCreating);
    SetErrorMessage(std::nullopt);
    std::optional<Contracts::App::SupportRequestDto> created;
    // The inner coroutine takes what it needs as parameters, since these are copied into its
    // frame, whereas captures would stay in the lambda object. The result comes back through the
    // pointer because the wrapped task returns nothing.
    auto failure = co_await FailureTextAsync([](SupportPanelViewModel* self,
                                                 std::optional<Contracts::App::SupportRequestDto>* out) -> QCoro::Task<void> {
        out->emplace(co_await self->Api().CreateSupportRequestAsync(self->Cancellation()));
    }(this, &created));
    if (failure)
        SetErrorMessage(std::move(failure));
    else if (created)
        Apply(*created, true);
}

// Only asks for control. No tile state is set here on success: Apply reacts when a later record
// carries the granted control.
QCoro::Task<void> SupportPanelViewModel::RequestControlAsync(SupportRequestItemViewModel* tile)
{
    if (!tile)
        co_return;
    SetErrorMessage(std::nullopt);
    const auto busy = BusyWhile(tile, &SupportRequestItemViewModel::SetIsBusy);
    auto failure = co_await FailureTextAsync(Api().RequestControlAsync(tile->Id(), Cancellation()));
    if (failure)
        SetErrorMessage(std::move(failure));
}

QCoro::Task<void> SupportPanelViewModel::SaveNotesAsync(SupportRequestItemViewModel* tile)
{
    if (!tile)
        co_return;
    // The tile can be destroyed while the call runs, so it is reached only through this guarded
    // pointer once the await is over.
    QPointer<SupportRequestItemViewModel> target(tile);
    tile->SetNotesStatus(std::nullopt);
    const auto busy = BusyWhile(tile, &SupportRequestItemViewModel::SetIsSavingNotes);
    // What is sent is what counts as saved; typing goes on meanwhile.
    const QString sent = tile->NotesDraft();
    auto failure = co_await FailureTextAsync(Api().SetSupportNotesAsync(tile->Id(), sent, Cancellation()));
    if (!target)
        co_return;
    // A failure goes to the tile's own notes status and not to the panel's error message. On
    // success the tile gets the text that was sent: with "abc" sent and "abcd" typed since, it is
    // "abc" that counts as saved.
    if (failure)
        target->SetNotesStatus(Format(SessionsTexts::NotesNotSaved(), *failure));
    else
        target->NotesWereSaved(sent);
}

QCoro::Task<void> SupportPanelViewModel::CancelAsync(SupportRequestItemViewModel* tile)
{
    if (!tile)
        co_return;
    // The confirmation is consulted only when the tile has an agent, and the request goes on only
    // if Click() returns true. A request without an agent ends at once.
    if (tile->HasAgent() && !tile->Confirmation()->Click())
        co_return;
    co_await EndAsync(tile);
}

// Ends the request without asking for confirmation, which is CancelAsync's part. A guest is
// removed from the session, while an owner cancels the request itself; both then close the tile
// here.
QCoro::Task<void> SupportPanelViewModel::EndAsync(SupportRequestItemViewModel* tile)
{
    if (!tile)
        co_return;
    SetErrorMessage(std::nullopt);
    const auto busy = BusyWhile(tile, &SupportRequestItemViewModel::SetIsBusy);
    // The id and the guest role are read before the await, so closing the request afterwards does
    // not depend on the tile still being there.
    const QUuid id = tile->Id();
    const bool guest = tile->InvitedBy().has_value();
    bool gone = false;
    auto failure = co_await FailureTextAsync([](SupportPanelViewModel* self, QUuid id, bool guest,
                                                 bool* gone) -> QCoro::Task<void> {
        try {
            if (guest)
                co_await self->Api().RemoveGuestAsync(id, self->Cancellation());
            else
                co_await self->Api().CancelSupportRequestAsync(id, self->Cancellation());
        } catch (const Client::AppApiException& refusal) {
            // The server no longer knows the request: it is over all the same.
            if (!HasCode(refusal, QLatin1String("not_found")))
                throw;
        }
        *gone = true;
    }(this, id, guest, &gone));
    // Close runs only once the end is established; a failed call leaves the request in the list so
    // that it can be tried again.
    if (failure)
        SetErrorMessage(std::move(failure));
    else if (gone)
        Close(id);
}

QCoro::Task<void> SupportPanelViewModel::RequestAdminAsync(SupportRequestItemViewModel* tile)
{
    co_await RequestElevationAsync(tile, QStringLiteral("one_time"));
}

QCoro::Task<void> SupportPanelViewModel::RequestPermanentAsync(SupportRequestItemViewModel* tile)
{
    co_await RequestElevationAsync(tile, QStringLiteral("permanent"));
}

// Asks for elevation through the client's consent; the two callers differ only in the mode they
// pass. On success the screen view is closed unless the change happens in place.
QCoro::Task<void> SupportPanelViewModel::RequestElevationAsync(SupportRequestItemViewModel* tile, QString mode)
{
    if (!tile)
        co_return;
    SetErrorMessage(std::nullopt);
    const auto busy = BusyWhile(tile, &SupportRequestItemViewModel::SetIsBusy);
    const QUuid id = tile->Id();
    // The administrator component already runs: it only changes its mode, and the view stays.
    const bool inPlace = mode == QLatin1String("permanent") && tile->CanUpgradeToPermanent();
    auto failure = co_await FailureTextAsync(
        Api().RequestElevationAsync(id, QStringLiteral("client_consent"), mode, QString(), Cancellation()));
    if (failure) {
        SetErrorMessage(std::move(failure));
        co_return;
    }
    if (!inPlace)
        emit ScreenViewClosed(id);
}

// Fetches the elevation key, seals the credentials with it, hands over the envelope and then
// requests elevation, in that order. Returns a text when something failed. An empty result means
// success or cancellation, and only success emits ScreenViewClosed.
QCoro::Task<std::optional<QString>> SupportPanelViewModel::SealAndSendCredentialsAsync(
    QUuid requestId, QString user, QString domain, QString password, bool permanent)
{
    // Covers the paths on which the inner coroutine never reaches its own Wipe, such as a key
    // request that throws.
    const auto wipe = qScopeGuard([&password] { Wipe(password); });
    SetErrorMessage(std::nullopt);
    bool published = true;
    std::optional<QString> failure;
    try {
        // The password goes in by pointer, so that wiping inside the coroutine acts on the same
        // string the outer guard holds, not on another copy in a second frame.
        failure = co_await FailureTextAsync([](SupportPanelViewModel* self, QUuid id, QString user, QString domain,
                                                QString* password, bool permanent, bool* published) -> QCoro::Task<void> {
            const QString key = co_await self->Api().GetElevationKeyAsync(id, self->Cancellation());
            // An empty key means there is nothing to seal with. The flag carries this out as a
            // result of its own, and the caller gets KeyNotPublished instead of a server failure.
            if (key.isEmpty()) {
                Wipe(*password);
                *published = false;
                co_return;
            }
            QString envelope;
            try {
                envelope = Contracts::Elevation::ElevationSealing::Seal(key, user, domain, QStringView(*password));
            } catch (...) {
                Wipe(*password);
                throw;
            }
            // Wiped before the next awaits: from here only the sealed envelope is needed, and the
            // two server calls may take a while.
            Wipe(*password);
            co_await self->Api().SupplyElevationSecretAsync(id, std::move(envelope), self->Cancellation());
            // The envelope must have been supplied before this call, which names the technician's
            // credentials as the method but does not carry them.
            co_await self->Api().RequestElevationAsync(id, QStringLiteral("technician_credentials"),
                permanent ? QStringLiteral("permanent") : QStringLiteral("one_time"), QString(), self->Cancellation());
        }(this, requestId, std::move(user), std::move(domain), &password, permanent, &published));
    } catch (const OperationCanceled&) {
        co_return std::nullopt;
    }
    if (failure)
        co_return failure;
    if (!published)
        co_return SessionsTexts::KeyNotPublished();
    emit ScreenViewClosed(requestId);
    co_return std::nullopt;
}

// Returns the information or an error text. A null tile or a cancelled call gives an answer with
// neither.
QCoro::Task<ComputerInfoAnswer> SupportPanelViewModel::ComputerInfoAsync(SupportRequestItemViewModel* tile)
{
    if (!tile)
        co_return ComputerInfoAnswer {};
    std::optional<ComputerInfoDto> info;
    std::optional<QString> unavailable;
    std::optional<QString> failure;
    try {
        failure = co_await FailureTextAsync([](SupportPanelViewModel* self, QUuid id, std::optional<ComputerInfoDto>* info,
                                                std::optional<QString>* unavailable) -> QCoro::Task<void> {
            try {
                info->emplace(co_await self->Api().SendAsync<ComputerInfoDto>(
                    "GET", SupportApi::ComputerInfoPath(id), self->Cancellation()));
            } catch (const Client::AppApiException& refusal) {
                // This refusal gets its own wording and is not treated as a failed call; other
                // refusals go on to FailureTextAsync.
                if (!HasCode(refusal, QLatin1String("computer_info_unavailable")))
                    throw;
                *unavailable = SessionsTexts::ComputerInfoUnavailable();
            }
        }(this, tile->Id(), &info, &unavailable));
    } catch (const OperationCanceled&) {
        co_return ComputerInfoAnswer {};
    }
    ComputerInfoAnswer answer;
    answer.Info = std::move(info);
    answer.Error = failure ? failure : unavailable;
    co_return answer;
}

// The returned text is the whole outcome: sent, not sent with the reason, or a failed call. It is
// empty for a null tile or a cancellation, when there is nothing to say.
QCoro::Task<QString> SupportPanelViewModel::SecureAttentionAsync(SupportRequestItemViewModel* tile)
{
    if (!tile)
        co_return QString();
    std::optional<SecureAttentionResponse> response;
    std::optional<QString> failure;
    try {
        failure = co_await FailureTextAsync(
            [](SupportPanelViewModel* self, QUuid id, std::optional<SecureAttentionResponse>* out) -> QCoro::Task<void> {
                out->emplace(co_await self->Api().SendAsync<SecureAttentionResponse>(
                    "POST", SupportApi::SecureAttentionPath(id), self->Cancellation()));
            }(this, tile->Id(), &response));
    } catch (const OperationCanceled&) {
        co_return QString();
    }
    if (failure)
        co_return *failure;
    if (response->Sent)
        co_return SessionsTexts::SecureAttentionSent();
    // The call itself succeeded but the action was declined, so the reason from the response is
    // set into the sentence. RefusalText supplies a substitute when no reason can be rendered.
    co_return Format(SessionsTexts::SecureAttentionNotSent(), RefusalText(response->RefusalReason()));
}

// Follows the same path as SecureAttentionAsync: a failed call returns its failure text, while a
// declined lock returns a sentence with the reason.
QCoro::Task<QString> SupportPanelViewModel::LockSessionAsync(SupportRequestItemViewModel* tile)
{
    if (!tile)
        co_return QString();
    std::optional<LockSessionResponse> response;
    std::optional<QString> failure;
    try {
        failure = co_await FailureTextAsync(
            [](SupportPanelViewModel* self, QUuid id, std::optional<LockSessionResponse>* out) -> QCoro::Task<void> {
                out->emplace(co_await self->Api().SendAsync<LockSessionResponse>(
                    "POST", SupportApi::LockPath(id), self->Cancellation()));
            }(this, tile->Id(), &response));
    } catch (const OperationCanceled&) {
        co_return QString();
    }
    if (failure)
        co_return *failure;
    if (response->Locked)
        co_return SessionsTexts::SessionLocked();
    co_return Format(SessionsTexts::LockRefused(), RefusalText(response->RefusalReason()));
}

// The flag in the answer is true for "started" and "unconfirmed" and false for any other outcome,
// a failed call included. The text tells the cases apart.
QCoro::Task<RestartAnswer> SupportPanelViewModel::RestartComputerAsync(SupportRequestItemViewModel* tile)
{
    if (!tile)
        co_return RestartAnswer {};
    std::optional<RestartComputerResponse> response;
    std::optional<QString> failure;
    try {
        failure = co_await FailureTextAsync(
            [](SupportPanelViewModel* self, QUuid id, std::optional<RestartComputerResponse>* out) -> QCoro::Task<void> {
                out->emplace(co_await self->Api().SendAsync<RestartComputerResponse>(
                    "POST", SupportApi::RestartPath(id), self->Cancellation()));
            }(this, tile->Id(), &response));
    } catch (const OperationCanceled&) {
        co_return RestartAnswer {};
    }
    if (failure)
        co_return RestartAnswer { false, *failure };
    if (response->Outcome == QLatin1String("started"))
        co_return RestartAnswer { true, SessionsTexts::RestartStarted() };
    // An unconfirmed restart is reported with the flag set, like a started one, but with its own
    // wording.
    if (response->Outcome == QLatin1String("unconfirmed"))
        co_return RestartAnswer { true, SessionsTexts::RestartUnconfirmed() };
    co_return RestartAnswer { false, Format(SessionsTexts::RestartRefused(), RefusalText(response->RefusalReason())) };
}

} // namespace Ostrel::App::ViewModels

namespace Ostrel::App::ViewModels {

// Ends the device sessions on the server within one shared limit. The tiles are left as they are,
// and failures do not reach the caller, except for exhausted memory.
QCoro::Task<void> SupportPanelViewModel::EndDeviceSessionsAsync(std::chrono::milliseconds limit)
{
    // Ids and roles are copied out first, so no tile is touched once the calls are under way.
    QList<std::pair<QUuid, bool>> sessions;
    for (const SupportRequestItemViewModel* tile : m_requests->Rows())
        if (tile->IsDeviceSession())
            sessions.append({ tile->Id(), tile->InvitedBy().has_value() });
    if (sessions.isEmpty())
        co_return;
    // A guest's session is the owner's: the guest only leaves it.
    CancellationTokenSource source { Time().CancelAfter(limit) };
    Client::ApiClient& api = Api();
    std::vector<QCoro::Task<void>> ends;
    ends.reserve(static_cast<size_t>(sessions.size()));
    // A QCoro task starts running when it is created, so the calls are all under way before the
    // first is awaited. Three sessions share one limit and do not wait for each other in turn.
    for (const auto& [id, guest] : sessions)
        ends.push_back(guest ? api.RemoveGuestAsync(id, source.Token()) : api.CancelSupportRequestAsync(id, source.Token()));
    std::exception_ptr first;
    // Each task is awaited even after another failed, so one refusal does not cut the remaining
    // ends short. Only the first failure is kept for the trace.
    for (QCoro::Task<void>& end : ends) {
        try {
            co_await std::move(end);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        Trace(QStringLiteral("Connexions sans code non terminées à la fermeture : ") + FailureTypeName(first));
}

} // namespace Ostrel::App::ViewModels
