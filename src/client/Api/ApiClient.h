/*
 * Declares the typed server API client and the two small value types around it. A request record
 * is turned into JSON bytes as soon as it becomes a RequestBody, travels through the private send
 * steps, and the response comes back through ReadAnswer as the type the caller named. The methods
 * are asynchronous and take their arguments by value, so a running call does not depend on the
 * caller's variables. It does depend on the client itself, which must stay alive until its tasks
 * have finished.
 */
#pragma once

#include "client/Http/HttpClient.h"
#include "common/TimeSource.h"
#include "contracts/App/DeviceAccessRecords.h"
#include "contracts/App/DeviceRecords.h"
#include "contracts/App/RecordingRecords.h"
#include "contracts/App/SupportActionRecords.h"
#include "contracts/App/SupportRecords.h"
#include "contracts/App/TransferRecords.h"
#include "contracts/Records/Record.h"

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace Ostrel::App::Core::Auth {
// A forward declaration is enough, since the class is used here just through a shared_ptr; files
// that call the token manager include its header themselves.
class TokenManager;
}

namespace Ostrel::Client {

// A request body: any record, written once with its own member list.
class RequestBody {
public:
    // Implicit on purpose, so that a record can be passed wherever a body is expected. The JSON is
    // made here, which means later changes to the record do not reach the request.
    template <Contracts::Records::Record R>
    RequestBody(const R& record) // NOLINT: a record stands for its body
        : m_json(Contracts::Records::ToJson(record))
    {
    }
    const QByteArray& Json() const { return m_json; }

private:
    // Owns the finished bytes and keeps no reference to the record.
    QByteArray m_json;
};

// The outcome of one recording upload: whether the server took the piece, and
// the size it now holds (or, when it refused the offset, the offset it expects).
struct RecordingAppendResult {
    // False stands for a refused offset only; other failures of an upload arrive as exceptions.
    bool Accepted = false;
    // In both cases the offset to continue from: { true, 5096 } means the next piece starts at
    // 5096, { false, 2048 } means sending again from 2048.
    int64_t Size = 0;

    bool operator==(const RecordingAppendResult&) const = default;
};

// The typed client of the server's API. Every call goes through one send path
// that maps every transport failure and refusal to the server-layer failures.
class ApiClient {
public:
    // Throws ArgumentError when http or tokens is null. A null time is allowed and means the
    // system clock.
    ApiClient(std::shared_ptr<Http::HttpClient> http, std::shared_ptr<App::Core::Auth::TokenManager> tokens,
              const TimeSource* time);

    // T is a record or a QList of records.
    template <class T>
    QCoro::Task<T> SendAsync(QByteArray method, QString path, CancellationToken cancellation,
                             std::optional<RequestBody> body = std::nullopt)
    {
        // Returns only for a successful status; refusals and transport failures leave as
        // exceptions from this await, so the reading below sees no error bodies.
        Http::HttpResponse response = co_await SendCoreAsync(std::move(method), std::move(path),
                                                             std::move(cancellation), std::move(body));
        // T cannot be deduced from the arguments, so callers name it. It also picks the ReadValue
        // overload, and must be default constructible for ReadAnswer.
        T answer = ReadAnswer<T>(response);
        co_return answer;
    }

    // Support requests and actions.
    QCoro::Task<QList<Contracts::App::SupportRequestDto>> ListSupportRequestsAsync(CancellationToken cancellation = {});
    QCoro::Task<Contracts::App::SupportRequestDto> CreateSupportRequestAsync(CancellationToken cancellation = {});
    QCoro::Task<void> CancelSupportRequestAsync(QUuid id, CancellationToken cancellation = {});
    QCoro::Task<void> RequestControlAsync(QUuid id, CancellationToken cancellation = {});
    QCoro::Task<Contracts::App::IceServersDto> GetIceServersAsync(QUuid id, CancellationToken cancellation = {});
    QCoro::Task<void> RequestElevationAsync(QUuid id, QString method, QString mode, QString purpose,
                                            CancellationToken cancellation = {});
    // Gives the bare key text rather than the record it arrives in.
    QCoro::Task<QString> GetElevationKeyAsync(QUuid id, CancellationToken cancellation = {});
    QCoro::Task<void> SupplyElevationSecretAsync(QUuid id, QString envelope, CancellationToken cancellation = {});
    QCoro::Task<void> SetSupportNotesAsync(QUuid id, QString notes, CancellationToken cancellation = {});
    QCoro::Task<void> RemoveGuestAsync(QUuid id, CancellationToken cancellation = {});

    // Chat.
    QCoro::Task<Contracts::App::ChatMessageDto> SendChatAsync(QUuid id, QString text, CancellationToken cancellation = {});
    QCoro::Task<void> SyncChatHistoryAsync(QUuid id, QList<Contracts::App::ChatMessageDto> messages,
                                           CancellationToken cancellation = {});

    // Transfers and invitations between technicians.
    QCoro::Task<void> OfferTransferAsync(QUuid id, QUuid technicianId, QList<Contracts::App::ChatMessageDto> history,
                                         CancellationToken cancellation = {});
    QCoro::Task<void> CancelTransferAsync(QUuid id, CancellationToken cancellation = {});
    QCoro::Task<void> DeclineTransferAsync(QUuid id, CancellationToken cancellation = {});
    QCoro::Task<void> InviteAsync(QUuid id, QUuid technicianId, QList<Contracts::App::ChatMessageDto> history,
                                  CancellationToken cancellation = {});
    QCoro::Task<void> DeclineInvitationAsync(QUuid id, CancellationToken cancellation = {});

    // Screen sessions, file link and file reports.
    QCoro::Task<Contracts::App::ScreenAnswerResponse> StartScreenAsync(QUuid id, QString sdp,
                                                                       CancellationToken cancellation = {});
    // Needs the id of the session as well as that of the support request.
    QCoro::Task<void> StopScreenAsync(QUuid id, QUuid session, CancellationToken cancellation = {});
    QCoro::Task<Contracts::App::FileLinkAnswerResponse> StartFileLinkAsync(QUuid id, QString sdp,
                                                                           CancellationToken cancellation = {});
    QCoro::Task<void> ReportFileTransferAsync(QUuid id, Contracts::App::FileTransferReport report,
                                              CancellationToken cancellation = {});
    QCoro::Task<void> ReportFileOperationAsync(QUuid id, Contracts::App::FileOperationReport report,
                                               CancellationToken cancellation = {});

    // Session recordings.
    QCoro::Task<RecordingAppendResult> AppendRecordingAsync(QUuid id, QUuid recording, int64_t offset, QByteArray bytes,
                                                            CancellationToken cancellation = {});
    // The duration is given in nanoseconds but sent in whole milliseconds.
    QCoro::Task<void> CompleteRecordingAsync(QUuid id, QUuid recording, std::chrono::nanoseconds duration,
                                             CancellationToken cancellation = {});

    // Managed devices.
    QCoro::Task<QList<Contracts::App::DeviceDto>> ListDevicesAsync(CancellationToken cancellation = {});
    QCoro::Task<void> RequestDeviceUpdateAsync(QUuid device, CancellationToken cancellation = {});
    QCoro::Task<void> RenameDeviceAsync(QUuid device, QString name, CancellationToken cancellation = {});
    QCoro::Task<void> RevokeDeviceAsync(QUuid device, CancellationToken cancellation = {});

    // Personal device tabs.
    QCoro::Task<QList<Contracts::App::DeviceTabDto>> ListDeviceTabsAsync(CancellationToken cancellation = {});
    QCoro::Task<Contracts::App::DeviceTabDto> CreateDeviceTabAsync(QString name, CancellationToken cancellation = {});
    // Position may be left unset; the name is always part of the request.
    QCoro::Task<void> UpdateDeviceTabAsync(QUuid tab, QString name, std::optional<int32_t> position,
                                           CancellationToken cancellation = {});
    QCoro::Task<void> DeleteDeviceTabAsync(QUuid tab, CancellationToken cancellation = {});
    // Does both directions: filed true puts the device under the tab, false removes it.
    QCoro::Task<void> FileDeviceAsync(QUuid tab, QUuid device, bool filed, CancellationToken cancellation = {});

    // Device-access policy.
    QCoro::Task<Contracts::App::DeviceAccessStateDto> GetDeviceAccessAsync(CancellationToken cancellation = {});
    QCoro::Task<Contracts::App::DeviceAccessImpactDto> SetDeviceAccessModeAsync(bool restricted, bool preview,
                                                                                CancellationToken cancellation = {});
    QCoro::Task<Contracts::App::DeviceAccessGroupDto> CreateDeviceGroupAsync(QString name, bool allTechnicians,
                                                                             CancellationToken cancellation = {});
    // Takes nullopt as well as a group id.
    QCoro::Task<void> SetDeviceIntakeGroupAsync(std::optional<QUuid> group, CancellationToken cancellation = {});

    // Team, network and account.
    QCoro::Task<Contracts::App::TeamDto> GetTeamAsync(CancellationToken cancellation = {});
    QCoro::Task<Contracts::App::IceServersDto> GetNetworkCheckAsync(CancellationToken cancellation = {});
    QCoro::Task<void> SetLanguageAsync(QString language, CancellationToken cancellation = {});

private:
    // JSON in, checked response out. Used by both SendAsync and SendWithoutAnswerAsync, so a
    // change here affects every call but the recording upload.
    QCoro::Task<Http::HttpResponse> SendCoreAsync(QByteArray method, QString path, CancellationToken cancellation,
                                                  std::optional<RequestBody> body);
    // For calls whose answer does not matter: success is judged by the response check alone.
    QCoro::Task<void> SendWithoutAnswerAsync(QByteArray method, QString path, CancellationToken cancellation,
                                             std::optional<RequestBody> body = std::nullopt);
    // Does not check the status. Whoever calls it must run EnsureSuccess before trusting the body.
    QCoro::Task<Http::HttpResponse> SendRawAsync(QByteArray method, QString path, CancellationToken cancellation,
                                                 std::optional<QByteArray> content, QByteArray contentType);
    // Throws for a refusal and returns nothing otherwise.
    void EnsureSuccess(const Http::HttpResponse& response) const;

    // Empty, not JSON or not of T's shape: the unreadable-response failure.
    // The JSON literal null: a refusal with the response's status.
    template <class T>
    static T ReadAnswer(const Http::HttpResponse& response)
    {
        // The order of the tests matters: text that does not parse has no document to ask for
        // null, and null has to be caught before the shape check, which would report it as
        // unreadable instead.
        auto document = Contracts::Json::Parse(response.Body);
        if (!document)
            ThrowUnreadable("The answer is not JSON.");
        if (document->is_null())
            ThrowNullAnswer(response.StatusCode);
        // Filled in by ReadValue. If that fails the exception discards it, so a half-read value is
        // not returned.
        T value{};
        if (!ReadValue(*document, value))
            ThrowUnreadable("The answer does not have the expected shape.");
        return value;
    }
    // For a single record. On failure out keeps the value it had.
    template <Contracts::Records::Record R>
    static bool ReadValue(const Contracts::Json::json& document, R& out)
    {
        auto record = Contracts::Records::Read<R>(document);
        if (record)
            out = std::move(*record);
        // Still true after the move above: moving out the content does not empty the optional
        // itself.
        return record.has_value();
    }
    // For lists. The parameter type QList<V> selects this overload, and the elements are read by
    // the codec for the list.
    template <class V>
    static bool ReadValue(const Contracts::Json::json& document, QList<V>& out)
    {
        // The array test comes first, so an object or a plain value is refused before the codec is
        // called.
        return document.is_array() && Contracts::Records::Codec<QList<V>>::Read(&document, out);
    }
    // Marked noreturn because the callers dereference the parsed document or record right after
    // the check, without an else branch.
    [[noreturn]] static void ThrowUnreadable(const char* why);
    [[noreturn]] static void ThrowNullAnswer(int status);

    std::shared_ptr<Http::HttpClient> m_http;
    std::shared_ptr<App::Core::Auth::TokenManager> m_tokens;
    // Not owned, but not null either: the constructor puts the system clock in place of a null
    // argument.
    const TimeSource* m_time;
};

} // namespace Ostrel::Client
