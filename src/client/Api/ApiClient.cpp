/*
 * Turns each typed API call into one HTTP exchange and its outcome into a record, a plain
 * completion or an exception. The public methods build a path and, where needed, a request record,
 * then hand both to SendAsync or SendWithoutAnswerAsync. Those two meet in SendCoreAsync, which
 * adds the JSON body and rejects refusals, and SendRawAsync below it does the sending. Recording
 * uploads go straight to SendRawAsync, because their body is binary and one kind of refusal is a
 * normal result for them. The token manager is used here just to be told that the client is
 * outdated; no credentials are added at this level.
 */
#include "ApiClient.h"

#include "client/ApiResponses.h"
#include "client/Auth/TokenManager.h"
#include "client/ServerFailures.h"
#include "common/Errors.h"
#include "contracts/App/DeviceAccessApi.h"
#include "contracts/App/DevicesApi.h"
#include "contracts/App/RecordingApi.h"
#include "contracts/App/SignInRecords.h"
#include "contracts/App/SupportApi.h"
#include "localization/Texts/ServerTexts.h"

#include <limits>
#include <stdexcept>

namespace Ostrel::Client {

using namespace Contracts::App;
namespace CoreTexts = Ostrel::App::Core::Texts;

namespace {

// Root for the team, network check and language calls at the end of the file; the other calls take
// their paths from the contract headers.
const QString Api = QStringLiteral("/api/app/v1");

// The offset a refused upload names: digits only, within 64 bits.
std::optional<int64_t> ExpectedOffset(const AppApiException& refusal)
{
    // Both the error code and a detail are needed; any other refusal gives nullopt, which makes
    // AppendRecordingAsync rethrow it.
    if (refusal.ErrorCode() != QStringLiteral("recording_offset_mismatch") || !refusal.Detail())
        return std::nullopt;
    const QString& detail = *refusal.Detail();
    if (detail.isEmpty())
        return std::nullopt;
    // toLongLong alone would also take signs and surrounding spaces, so "-5", "+5" and " 5" are
    // turned away here first.
    for (QChar c : detail) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    // Digits can still be too large: "9223372036854775807" is read, while "9223372036854775808"
    // leaves ok false and gives nullopt.
    bool ok = false;
    const qlonglong value = detail.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

// A null time selects the system clock. A supplied time source is kept as a bare pointer, so it
// must outlive the client.
ApiClient::ApiClient(std::shared_ptr<Http::HttpClient> http, std::shared_ptr<App::Core::Auth::TokenManager> tokens,
                     const TimeSource* time)
    : m_http(std::move(http))
    , m_tokens(std::move(tokens))
    , m_time(time ? time : &TimeSource::System())
{
    // The members are tested rather than the parameters, which are already empty after the moves
    // above.
    if (!m_http)
        throw ArgumentError(QStringLiteral("http"));
    if (!m_tokens)
        throw ArgumentError(QStringLiteral("tokens"));
}

// The user sees the catalogue text; the technical reason travels inside as the nested exception,
// for whoever unwraps it.
void ApiClient::ThrowUnreadable(const char* why)
{
    throw AppApiException(CoreTexts::ServerTexts::UnreadableResponse(),
                          std::make_exception_ptr(std::runtime_error(why)));
}

// Carries nothing but the status, which is the one the response had. A 200 whose body is the
// literal null therefore ends as an exception with status 200, so a caller must not take a status
// in the 200s for success.
void ApiClient::ThrowNullAnswer(int status)
{
    throw AppApiException(status, std::nullopt, std::nullopt, std::nullopt);
}

// Passes a callback along with the response so that the shared response check can report an
// outdated client to the token manager without knowing that class.
void ApiClient::EnsureSuccess(const Http::HttpResponse& response) const
{
    ApiResponses::EnsureSuccess(response, [this] { m_tokens->NotifyClientOutdated(); }, *m_time);
}

// Lowest step of every call. It returns a response whatever its status, so callers must check for
// refusals themselves; just the failures that produced no response become exceptions here.
QCoro::Task<Http::HttpResponse> ApiClient::SendRawAsync(QByteArray method, QString path, CancellationToken cancellation,
                                                        std::optional<QByteArray> content, QByteArray contentType)
{
    // A null path is a caller's mistake. It is rejected before the try block so that it keeps its
    // own type and is not mapped to a transport failure.
    if (path.isNull())
        throw ArgumentError(QStringLiteral("uriString"));
    // Holds the mapped exception until the handler has ended; it is then thrown from the last
    // line, the one way out besides co_return.
    std::exception_ptr failure;
    try {
        Http::HttpResponse response = co_await m_http->SendAsync(std::move(method), std::move(path),
                                                                 std::move(cancellation), std::move(content),
                                                                 std::move(contentType));
        co_return response;
    } catch (...) {
        failure = ApiResponses::MapMissingResponse(std::current_exception());
    }
    std::rethrow_exception(failure);
}

// The step for JSON calls. Without a body, content stays nullopt, which differs from an empty byte
// array; the content type is passed in both cases.
QCoro::Task<Http::HttpResponse> ApiClient::SendCoreAsync(QByteArray method, QString path, CancellationToken cancellation,
                                                         std::optional<RequestBody> body)
{
    std::optional<QByteArray> content;
    if (body)
        content = body->Json();
    Http::HttpResponse response = co_await SendRawAsync(std::move(method), std::move(path), std::move(cancellation),
                                                        std::move(content), "application/json; charset=utf-8");
    // Has to come before the return: SendAsync goes on to parse the body as its answer type, and
    // the body of a refusal must not get that far.
    EnsureSuccess(response);
    co_return response;
}

// Awaits the checked response and drops it without parsing. An empty body or a JSON null is
// therefore fine here, while SendAsync would throw on both.
QCoro::Task<void> ApiClient::SendWithoutAnswerAsync(QByteArray method, QString path, CancellationToken cancellation,
                                                    std::optional<RequestBody> body)
{
    co_await SendCoreAsync(std::move(method), std::move(path), std::move(cancellation), std::move(body));
}

// Support requests and actions.

QCoro::Task<QList<SupportRequestDto>> ApiClient::ListSupportRequestsAsync(CancellationToken cancellation)
{
    // A JSON null throws instead of counting as an empty list, so a caller that gets a list knows
    // the server sent an array.
    return SendAsync<QList<SupportRequestDto>>("GET", SupportApi::Prefix, std::move(cancellation));
}

// Same path as the listing; the verb alone makes it a creation, and no body is sent.
QCoro::Task<SupportRequestDto> ApiClient::CreateSupportRequestAsync(CancellationToken cancellation)
{
    return SendAsync<SupportRequestDto>("POST", SupportApi::Prefix, std::move(cancellation));
}

QCoro::Task<void> ApiClient::CancelSupportRequestAsync(QUuid id, CancellationToken cancellation)
{
    return SendWithoutAnswerAsync("DELETE", SupportApi::RequestPath(id), std::move(cancellation));
}

QCoro::Task<void> ApiClient::RequestControlAsync(QUuid id, CancellationToken cancellation)
{
    return SendWithoutAnswerAsync("POST", SupportApi::ControlRequestPath(id), std::move(cancellation));
}

QCoro::Task<IceServersDto> ApiClient::GetIceServersAsync(QUuid id, CancellationToken cancellation)
{
    return SendAsync<IceServersDto>("GET", SupportApi::IceServersPath(id), std::move(cancellation));
}

// The three texts fill the record by position and share one type, so swapping two of them would
// still compile and send wrong values.
QCoro::Task<void> ApiClient::RequestElevationAsync(QUuid id, QString method, QString mode, QString purpose,
                                                   CancellationToken cancellation)
{
    RequestElevationRequest body { std::move(method), std::move(mode), std::move(purpose) };
    // The record is written to JSON while the arguments of this call are built. The task owns
    // those bytes, so the local body may go away when this plain function returns with the request
    // still running.
    return SendWithoutAnswerAsync("POST", SupportApi::ElevationPath(id), std::move(cancellation), body);
}

// A coroutine, unlike its neighbours, because it has to wait for the record to take the single
// field out of it.
QCoro::Task<QString> ApiClient::GetElevationKeyAsync(QUuid id, CancellationToken cancellation)
{
    ElevationKeyDto key = co_await SendAsync<ElevationKeyDto>("GET", SupportApi::ElevationKeyPath(id),
                                                              std::move(cancellation));
    co_return QString(key.PublicKey);
}

// The envelope goes into the body as given, so the caller has to prepare it beforehand.
QCoro::Task<void> ApiClient::SupplyElevationSecretAsync(QUuid id, QString envelope, CancellationToken cancellation)
{
    SupplyElevationSecretRequest body { std::move(envelope) };
    return SendWithoutAnswerAsync("POST", SupportApi::ElevationSecretPath(id), std::move(cancellation), body);
}

QCoro::Task<void> ApiClient::SetSupportNotesAsync(QUuid id, QString notes, CancellationToken cancellation)
{
    SupportNotesRequest body { std::move(notes) };
    return SendWithoutAnswerAsync("PUT", SupportApi::NotesPath(id), std::move(cancellation), body);
}

QCoro::Task<void> ApiClient::RemoveGuestAsync(QUuid id, CancellationToken cancellation)
{
    return SendWithoutAnswerAsync("DELETE", SupportApi::GuestPath(id), std::move(cancellation));
}

// Chat.

QCoro::Task<ChatMessageDto> ApiClient::SendChatAsync(QUuid id, QString text, CancellationToken cancellation)
{
    SendChatRequest body { std::move(text) };
    // The result is the message as read from the server's answer, not one built from the text
    // passed in.
    return SendAsync<ChatMessageDto>("POST", SupportApi::ChatPath(id), std::move(cancellation), body);
}

// Sends the whole list in one request; nothing is split or filtered here.
QCoro::Task<void> ApiClient::SyncChatHistoryAsync(QUuid id, QList<ChatMessageDto> messages,
                                                  CancellationToken cancellation)
{
    ChatHistorySyncRequest body { std::move(messages) };
    return SendWithoutAnswerAsync("POST", SupportApi::ChatSyncPath(id), std::move(cancellation), body);
}

// Transfers and invitations.

QCoro::Task<void> ApiClient::OfferTransferAsync(QUuid id, QUuid technicianId, QList<ChatMessageDto> history,
                                                CancellationToken cancellation)
{
    // InviteAsync sends the same record type, so the path is what tells a transfer from an
    // invitation.
    SupportTransferRequest body { technicianId, std::move(history) };
    return SendWithoutAnswerAsync("POST", SupportApi::TransferPath(id), std::move(cancellation), body);
}

// Withdraws with DELETE on the path the offer was posted to; declining has a path of its own.
QCoro::Task<void> ApiClient::CancelTransferAsync(QUuid id, CancellationToken cancellation)
{
    return SendWithoutAnswerAsync("DELETE", SupportApi::TransferPath(id), std::move(cancellation));
}

QCoro::Task<void> ApiClient::DeclineTransferAsync(QUuid id, CancellationToken cancellation)
{
    return SendWithoutAnswerAsync("POST", SupportApi::TransferDeclinePath(id), std::move(cancellation));
}

QCoro::Task<void> ApiClient::InviteAsync(QUuid id, QUuid technicianId, QList<ChatMessageDto> history,
                                         CancellationToken cancellation)
{
    SupportTransferRequest body { technicianId, std::move(history) };
    return SendWithoutAnswerAsync("POST", SupportApi::InvitationPath(id), std::move(cancellation), body);
}

QCoro::Task<void> ApiClient::DeclineInvitationAsync(QUuid id, CancellationToken cancellation)
{
    return SendWithoutAnswerAsync("POST", SupportApi::InvitationDeclinePath(id), std::move(cancellation));
}

// Screen sessions, file link and file reports.

QCoro::Task<ScreenAnswerResponse> ApiClient::StartScreenAsync(QUuid id, QString sdp, CancellationToken cancellation)
{
    ScreenOfferRequest body { std::move(sdp) };
    return SendAsync<ScreenAnswerResponse>("POST", SupportApi::ScreenPath(id), std::move(cancellation), body);
}

QCoro::Task<void> ApiClient::StopScreenAsync(QUuid id, QUuid session, CancellationToken cancellation)
{
    // The session is a further path segment after the screen path, so this stops one named session
    // rather than addressing the path StartScreenAsync posts to.
    return SendWithoutAnswerAsync("DELETE", SupportApi::ScreenPath(id) + u'/' + Contracts::Records::PathId(session),
                                  std::move(cancellation));
}

QCoro::Task<FileLinkAnswerResponse> ApiClient::StartFileLinkAsync(QUuid id, QString sdp, CancellationToken cancellation)
{
    FileLinkOfferRequest body { std::move(sdp) };
    return SendAsync<FileLinkAnswerResponse>("POST", SupportApi::FileLinkPath(id), std::move(cancellation), body);
}

QCoro::Task<void> ApiClient::ReportFileTransferAsync(QUuid id, FileTransferReport report, CancellationToken cancellation)
{
    // The report is already a record and converts to the request body directly, with no wrapper
    // around it.
    return SendWithoutAnswerAsync("POST", SupportApi::FileTransfersPath(id), std::move(cancellation), report);
}

QCoro::Task<void> ApiClient::ReportFileOperationAsync(QUuid id, FileOperationReport report,
                                                      CancellationToken cancellation)
{
    return SendWithoutAnswerAsync("POST", SupportApi::FileOperationsPath(id), std::move(cancellation), report);
}

// Session recordings.

QCoro::Task<RecordingAppendResult> ApiClient::AppendRecordingAsync(QUuid id, QUuid recording, int64_t offset,
                                                                   QByteArray bytes, CancellationToken cancellation)
{
    // Taken before the bytes are moved into the request, as the size is needed later to work out
    // the new end of the recording.
    const qsizetype sent = bytes.size();
    // Bypasses SendCoreAsync: the bytes must go out unchanged rather than as JSON, and the refusal
    // has to be looked at before it is thrown.
    Http::HttpResponse response = co_await SendRawAsync("PUT", RecordingApi::ContentPath(id, recording, offset),
                                                        std::move(cancellation), std::move(bytes),
                                                        "application/octet-stream");
    if (!response.IsSuccess()) {
        std::optional<int64_t> expected;
        // The check is run for its exception, which carries the parsed error code and detail. An
        // offset mismatch is turned into a result; every other refusal is rethrown unchanged.
        try {
            EnsureSuccess(response);
        } catch (const AppApiException& refusal) {
            expected = ExpectedOffset(refusal);
            if (!expected)
                throw;
        }
        // With offset 4096 and a refusal whose detail is "2048", the result is { false, 2048 },
        // and the caller can go on from 2048. The given offset is the fallback should the check
        // not throw.
        RecordingAppendResult refused { false, expected.value_or(offset) };
        co_return refused;
    }
    auto document = Contracts::Json::Parse(response.Body);
    if (!document)
        ThrowUnreadable("The answer is not JSON.");
    // Assumed size if the server states none: offset 4096 plus 1000 bytes sent gives 5096.
    RecordingAppendResult accepted { true, offset + sent };
    // A JSON null is accepted here, unlike in ReadAnswer, and keeps the computed size. A size in
    // the answer takes precedence over it.
    if (!document->is_null()) {
        auto answer = Contracts::Records::Read<RecordingAppendResponse>(*document);
        if (!answer)
            ThrowUnreadable("The answer does not have the expected shape.");
        accepted.Size = answer->Size;
    }
    co_return accepted;
}

// The part below a millisecond is lost: 1,999,999 ns is sent as 1.
QCoro::Task<void> ApiClient::CompleteRecordingAsync(QUuid id, QUuid recording, std::chrono::nanoseconds duration,
                                                    CancellationToken cancellation)
{
    // Whole milliseconds, cut toward zero.
    RecordingCompleteRequest body { std::chrono::duration_cast<std::chrono::milliseconds>(duration).count() };
    return SendWithoutAnswerAsync("POST", RecordingApi::CompletePath(id, recording), std::move(cancellation), body);
}

// Managed devices.

QCoro::Task<QList<DeviceDto>> ApiClient::ListDevicesAsync(CancellationToken cancellation)
{
    return SendAsync<QList<DeviceDto>>("GET", DevicesApi::Prefix, std::move(cancellation));
}

QCoro::Task<void> ApiClient::RequestDeviceUpdateAsync(QUuid device, CancellationToken cancellation)
{
    return SendWithoutAnswerAsync("POST", DevicesApi::UpdatePath(device), std::move(cancellation));
}

// Shares its path with RevokeDeviceAsync; PATCH renames the device and DELETE revokes it.
QCoro::Task<void> ApiClient::RenameDeviceAsync(QUuid device, QString name, CancellationToken cancellation)
{
    RenameDeviceRequest body { std::move(name) };
    return SendWithoutAnswerAsync("PATCH", DevicesApi::DevicePath(device), std::move(cancellation), body);
}

QCoro::Task<void> ApiClient::RevokeDeviceAsync(QUuid device, CancellationToken cancellation)
{
    return SendWithoutAnswerAsync("DELETE", DevicesApi::DevicePath(device), std::move(cancellation));
}

// Personal device tabs.

QCoro::Task<QList<DeviceTabDto>> ApiClient::ListDeviceTabsAsync(CancellationToken cancellation)
{
    return SendAsync<QList<DeviceTabDto>>("GET", DeviceTabsApi::Prefix, std::move(cancellation));
}

QCoro::Task<DeviceTabDto> ApiClient::CreateDeviceTabAsync(QString name, CancellationToken cancellation)
{
    CreateDeviceTabRequest body { std::move(name) };
    return SendAsync<DeviceTabDto>("POST", DeviceTabsApi::Prefix, std::move(cancellation), body);
}

// An unset position is handed to the record as unset, not as 0, so the two stay distinct up to the
// point of writing.
QCoro::Task<void> ApiClient::UpdateDeviceTabAsync(QUuid tab, QString name, std::optional<int32_t> position,
                                                  CancellationToken cancellation)
{
    UpdateDeviceTabRequest body { std::move(name), position };
    return SendWithoutAnswerAsync("PATCH", DeviceTabsApi::TabPath(tab), std::move(cancellation), body);
}

QCoro::Task<void> ApiClient::DeleteDeviceTabAsync(QUuid tab, CancellationToken cancellation)
{
    return SendWithoutAnswerAsync("DELETE", DeviceTabsApi::TabPath(tab), std::move(cancellation));
}

// One path for the pair of tab and device: PUT files the device under the tab, DELETE takes it
// out.
QCoro::Task<void> ApiClient::FileDeviceAsync(QUuid tab, QUuid device, bool filed, CancellationToken cancellation)
{
    return SendWithoutAnswerAsync(filed ? "PUT" : "DELETE", DeviceTabsApi::TabDevicePath(tab, device),
                                  std::move(cancellation));
}

// Device-access policy.

QCoro::Task<DeviceAccessStateDto> ApiClient::GetDeviceAccessAsync(CancellationToken cancellation)
{
    return SendAsync<DeviceAccessStateDto>("GET", DeviceAccessApi::Prefix, std::move(cancellation));
}

// Preview and real change use the same request and the same answer type, so the caller has to
// remember which of them it asked for.
QCoro::Task<DeviceAccessImpactDto> ApiClient::SetDeviceAccessModeAsync(bool restricted, bool preview,
                                                                       CancellationToken cancellation)
{
    SetDeviceAccessModeRequest body { restricted, preview };
    return SendAsync<DeviceAccessImpactDto>("PUT", QString::fromLatin1(DeviceAccessApi::Prefix) + QStringLiteral("/mode"),
                                            std::move(cancellation), body);
}

QCoro::Task<DeviceAccessGroupDto> ApiClient::CreateDeviceGroupAsync(QString name, bool allTechnicians,
                                                                    CancellationToken cancellation)
{
    CreateDeviceGroupRequest body { std::move(name), allTechnicians };
    return SendAsync<DeviceAccessGroupDto>("POST", QString::fromLatin1(DeviceAccessApi::Prefix) + QStringLiteral("/groups"),
                                           std::move(cancellation), body);
}

// A nullopt group is a legal argument and is passed on in the record; the request is still sent.
QCoro::Task<void> ApiClient::SetDeviceIntakeGroupAsync(std::optional<QUuid> group, CancellationToken cancellation)
{
    SetIntakeGroupRequest body { group };
    return SendWithoutAnswerAsync("PUT", QString::fromLatin1(DeviceAccessApi::Prefix) + QStringLiteral("/intake-group"),
                                  std::move(cancellation), body);
}

// Team, network and account.

QCoro::Task<TeamDto> ApiClient::GetTeamAsync(CancellationToken cancellation)
{
    return SendAsync<TeamDto>("GET", Api + QStringLiteral("/team"), std::move(cancellation));
}

// Returns the same record type as GetIceServersAsync but needs no support request id.
QCoro::Task<IceServersDto> ApiClient::GetNetworkCheckAsync(CancellationToken cancellation)
{
    return SendAsync<IceServersDto>("GET", Api + QStringLiteral("/network-check"), std::move(cancellation));
}

QCoro::Task<void> ApiClient::SetLanguageAsync(QString language, CancellationToken cancellation)
{
    AppLanguageChoice body { std::move(language) };
    return SendWithoutAnswerAsync("PUT", Api + QStringLiteral("/me/language"), std::move(cancellation), body);
}

} // namespace Ostrel::Client
