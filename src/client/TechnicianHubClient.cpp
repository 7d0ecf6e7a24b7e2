/*
 * Keeps one hub connection going and republishes its messages as Qt signals. The constructor wires
 * the handlers and connection events; TryStartLoop then runs a loop that repeats StartAsync and a
 * Ping until both succeed. Later drops go through the connection's reconnect policy, and a Closed
 * event starts the loop again. Loop and policy take their delays from ReconnectBackoff. Once
 * m_disposing is set the signals stop, and DisposeAsync cancels the loop, waits for it and then
 * disposes of the connection.
 */
#include "client/TechnicianHubClient.h"

#include "client/ServerFailures.h"
#include "client/ServerHttp.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "common/Trace.h"

#include <QCoroSignal>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace Ostrel::Client {

using namespace Contracts::App;

namespace {

double SharedJitter()
{
    // QRandomGenerator::global() is thread-safe.
    return QRandomGenerator::global()->generateDouble();
}

} // namespace

// Doubles a base from 1 s up to 60 s, then lets the jitter pick a point in its upper half. Attempt
// 4 with jitter 0.5 has base 8 and gives 4 + 2 = 6 s; from attempt 7 on the range is 30 to 60 s. A
// larger minimum replaces the result, even above 60 s.
ReconnectBackoff::Duration ReconnectBackoff::GetDelay(int attempt, std::optional<Duration> minimum, double jitter)
{
    const int n = std::clamp(attempt - 1, 0, 10);
    const double base = std::min(std::pow(2.0, n), 60.0);
    if (!(jitter >= 0.0))
        jitter = 0.0; // also NaN
    jitter = std::min(jitter, 1.0);
    double seconds = base * 0.5 + jitter * base * 0.5;
    // Attempt 1 computes 0.5 to 1 s, so this floor makes its delay exactly 1 s whatever the
    // jitter.
    if (seconds < 1.0)
        seconds = 1.0;
    const Duration delay(static_cast<int64_t>(std::llround(seconds * 1e7)));
    if (minimum && *minimum > delay)
        return *minimum;
    return delay;
}

// Always yields a delay, never an empty optional. The first retry is immediate; after that the
// count serves as the attempt number, so count 1 waits 1 s and count 2 waits 1 to 2 s.
std::optional<std::chrono::milliseconds> TechnicianHubClient::ForeverRetryPolicy::NextRetryDelay(const Hub::RetryContext& context) const
{
    if (context.PreviousRetryCount == 0)
        return std::chrono::milliseconds(0);
    const double jitter = m_jitter ? m_jitter() : SharedJitter();
    return std::chrono::ceil<std::chrono::milliseconds>(ReconnectBackoff::GetDelay(context.PreviousRetryCount, std::nullopt, jitter));
}

TechnicianHubClient::TechnicianHubClient(const ServerEndpoint& server, const ClientInfo& client, AccessTokenSource tokens,
                                         Hub::HandlerFactory handlerFactory, Timing timing, QObject* parent)
    : QObject(parent)
    , m_tokens(std::move(tokens))
    , m_timing(std::move(timing))
{
    if (!m_tokens)
        throw ArgumentError(QStringLiteral("tokens"));
    // Must precede the copy taken by the reconnect policy below, so that both draw from the same
    // source.
    if (!m_timing.Jitter)
        m_timing.Jitter = SharedJitter;

    Hub::HubConnectionOptions options;
    // The relative path has no leading slash, so a base path ending in a slash is kept in front of
    // it.
    options.Url = server.BaseAddress().resolved(QUrl(QStringLiteral("hubs/technician")));
    options.Headers.append({ "X-Ostrel-Version", client.Version().toUtf8() });
    ServerHttp::AnnounceLanguage(&options.Headers);
    options.AccessToken = [this] { return GetAccessTokenAsync(); };
    // A missing factory and a factory that returns null both end at the primary handler.
    options.Handler = [factory = std::move(handlerFactory)]() -> std::shared_ptr<Http::IHttpHandler> {
        if (factory)
            if (auto handler = factory())
                return handler;
        return ServerHttp::CreatePrimaryHandler();
    };
    options.Reconnect = [policy = ForeverRetryPolicy(m_timing.Jitter)](const Hub::RetryContext& context) {
        return policy.NextRetryDelay(context);
    };
    options.Delay = m_timing.Delay;
    m_connection = std::make_unique<Hub::HubConnection>(std::move(options));

    OnRecord<SupportRequestDto>(QStringLiteral("SupportRequestUpdated"), &TechnicianHubClient::SupportRequestUpdated);
    OnRecord<ChatMessageDto>(QStringLiteral("ChatMessageReceived"), &TechnicianHubClient::ChatMessageReceived);
    OnRecord<DeviceDto>(QStringLiteral("DeviceUpdated"), &TechnicianHubClient::DeviceUpdated);
    OnEmpty(QStringLiteral("DeviceTabsChanged"), &TechnicianHubClient::DeviceTabsChanged);
    OnEmpty(QStringLiteral("DeviceAccessChanged"), &TechnicianHubClient::DeviceAccessChanged);
    OnRecord<SupportTransferOfferDto>(QStringLiteral("SupportTransferOffered"), &TechnicianHubClient::TransferOffered);
    OnRecord<SupportTransferOfferDto>(QStringLiteral("SupportInvitationOffered"), &TechnicianHubClient::InvitationOffered);
    // This message carries a bare GUID string instead of a record. The empty check comes first so
    // that arguments[0] is not read from an empty array.
    m_connection->On(QStringLiteral("SupportTransferWithdrawn"), [this](const Hub::Json& arguments) {
        QUuid id;
        if (arguments.empty() || !arguments[0].is_string() || !Contracts::Records::ParseGuid(arguments[0].get<std::string>(), id))
            throw InvalidOperation(QStringLiteral("The argument is not a GUID."));
        if (!Quiet())
            emit TransferWithdrawn(id);
    });
    OnRecord<SupportTransferAnswerDto>(QStringLiteral("SupportTransferAnswered"), &TechnicianHubClient::TransferAnswered);

    connect(m_connection.get(), &Hub::HubConnection::Reconnecting, this, [this] {
        if (Quiet())
            return;
        emit ConnectionChanged(false);
        emit Resynchronize();
    });
    connect(m_connection.get(), &Hub::HubConnection::Reconnected, this, [this] {
        if (Quiet())
            return;
        emit ConnectionChanged(true);
        emit Resynchronize();
    });
    connect(m_connection.get(), &Hub::HubConnection::Closed, this, [this] {
        // The loop's own stop of a failed attempt was never announced as connected.
        if (Quiet() || m_stoppingAttempt)
            return;
        emit ConnectionChanged(false);
        emit Resynchronize();
        // If the loop is still running, for instance waiting for its Ping, this call does nothing
        // and that loop carries on.
        TryStartLoop();
    });
}

TechnicianHubClient::~TechnicianHubClient()
{
    // Set before Cancel, which runs registered callbacks on this thread, so that nothing they
    // trigger reaches the owner. A destructor cannot await, hence the separate DisposeAsync.
    m_disposing = true;
    m_loopCancellation.Cancel();
}

template <class T>
void TechnicianHubClient::OnRecord(const QString& method, void (TechnicianHubClient::*event)(const T&))
{
    // A malformed argument throws even during disposal; only the signal is held back.
    m_connection->On(method, [this, event](const Hub::Json& arguments) {
        std::optional<T> record = arguments.empty() ? std::nullopt : Contracts::Records::Read<T>(arguments[0]);
        if (!record)
            throw InvalidOperation(QStringLiteral("The argument is not a valid record."));
        if (!Quiet())
            emit (this->*event)(*record);
    });
}

void TechnicianHubClient::OnEmpty(const QString& method, void (TechnicianHubClient::*event)())
{
    m_connection->On(method, [this, event](const Hub::Json&) {
        if (!Quiet())
            emit (this->*event)();
    });
}

QCoro::Task<std::optional<QString>> TechnicianHubClient::GetAccessTokenAsync()
{
    try {
        // Other exceptions pass through to the caller. The token request gets no cancellation, so
        // cancelling the loop does not cut it short.
        co_return co_await m_tokens(CancellationToken::None());
    } catch (const SessionEndedException&) {
    } catch (const ServerUnavailableException&) {
    } catch (const ClientOutdatedException&) {
    }
    // The server refuses the attempt; the next one asks again.
    co_return std::nullopt;
}

std::chrono::milliseconds TechnicianHubClient::Wait(int attempt) const
{
    // Rounds up to whole milliseconds, so the wait is not shorter than the computed delay.
    return std::chrono::ceil<std::chrono::milliseconds>(ReconnectBackoff::GetDelay(attempt, std::nullopt, m_timing.Jitter()));
}

// May be called repeatedly: it does nothing while a loop runs or once the loop has been cancelled
// for good.
void TechnicianHubClient::TryStartLoop()
{
    if (m_loopCancellation.IsCancellationRequested())
        return;
    int idle = 0;
    // Only the caller that turns 0 into 1 goes on, so two loops cannot run at once.
    if (!m_loopRunning.compare_exchange_strong(idle, 1))
        return;
    auto done = std::make_shared<Detail::Completion>();
    // Stored before the coroutine is started, because it runs at once up to its first suspension
    // and DisposeAsync must be able to find it.
    m_loopTask = done;
    // Everything is passed as a parameter, since parameters are kept in the coroutine frame while
    // captures would die with this local lambda.
    auto run = [](TechnicianHubClient* self, CancellationToken token, std::shared_ptr<Detail::Completion> done) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await self->ConnectLoopAsync(token);
        } catch (...) {
            failure = std::current_exception();
        }
        // Cleared before Complete so that whoever wakes up can start a new loop. After Complete
        // the client may be destroyed, so self must not be touched from there on.
        self->m_loopRunning = 0;
        done->Complete();
        if (failure)
            std::rethrow_exception(failure);
    };
    FireAndForget(run(this, m_loopCancellation.Token(), std::move(done)), QStringLiteral("Hub connect loop"));
}

QCoro::Task<void> TechnicianHubClient::ConnectLoopAsync(CancellationToken token)
{
    int attempt = 0;
    while (!token.IsCancellationRequested()) {
        bool failed = false;
        try {
            co_await m_connection->StartAsync(token);
            // An attempt counts as connected only after this round trip.
            co_await m_connection->InvokeAsync(QStringLiteral("Ping"), Hub::Json::array(), token);
        } catch (const OperationCanceled&) {
            if (token.IsCancellationRequested())
                co_return;
            // A cancellation that did not come from our token, such as an inner timeout, is an
            // ordinary failed attempt.
            failed = true;
        } catch (const std::bad_alloc&) {
            // Ends the loop instead of retrying. This handler must stand before the std::exception
            // one, which would catch it too.
            throw;
        } catch (const std::exception& error) {
            Trace(QStringLiteral("Hub: connection attempt failed: %1").arg(Hub::HubConnection::Describe(error)));
            failed = true;
        }
        if (!failed) {
            if (!Quiet()) {
                emit ConnectionChanged(true);
                emit Resynchronize();
            }
            co_return;
        }
        if (!Quiet())
            emit Resynchronize();
        // A start that worked followed by a failed Ping can leave the connection open; it is
        // stopped so that the next StartAsync begins from Disconnected.
        if (m_connection->State() != Hub::HubConnectionState::Disconnected) {
            m_stoppingAttempt = true;
            co_await m_connection->StopAsync();
            m_stoppingAttempt = false;
        }
        // The counter starts at 0, so the first failure waits 1 s, the second 1 to 2 s and the
        // third 2 to 4 s. Each new loop counts afresh.
        const auto delay = Wait(attempt + 1);
        if (m_timing.Delay)
            co_await m_timing.Delay(delay, token);
        else
            co_await DelayAsync(delay, token);
        ++attempt;
    }
}

QCoro::Task<void> TechnicianHubClient::DisposeAsync()
{
    m_disposing = true;
    m_loopCancellation.Cancel();
    // The local copy keeps the completion alive during the wait. IsDone is checked first because a
    // signal already emitted would not come again.
    if (auto loop = m_loopTask; loop && !loop->IsDone())
        co_await qCoro(loop.get(), &Detail::Completion::completed);
    co_await m_connection->DisposeAsync();
}

} // namespace Ostrel::Client
