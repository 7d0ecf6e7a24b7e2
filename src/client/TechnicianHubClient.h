#pragma once

#include "client/ClientInfo.h"
#include "client/Hub/HubConnection.h"
#include "client/ServerEndpoint.h"
#include "common/CancellationToken.h"
#include "contracts/App/DeviceRecords.h"
#include "contracts/App/SupportRecords.h"
#include "contracts/App/TransferRecords.h"

#include <QObject>
#include <QUuid>

#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Ostrel::Detail {
class Completion;
}

namespace Ostrel::Client {

// The spacing of connection attempts, shared by the connect loop and the
// reconnect policy.
class ReconnectBackoff {
public:
    // 100 ns ticks.
    using Duration = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;

    static Duration GetDelay(int attempt, std::optional<Duration> minimum, double jitter);
};

// The token manager's access token, for the given cancellation.
using AccessTokenSource = std::function<QCoro::Task<QString>(CancellationToken)>;

// The console's live connection to the technician hub: turns the server's
// methods into signals (one at a time, in arrival order, on the thread that
// owns the client), keeps the connection up until disposal, and asks the
// owner to resynchronise whenever live updates may have been missed.
class TechnicianHubClient : public QObject {
    Q_OBJECT

public:
    // Where the waits between attempts and their jitter come from; tests
    // replace them.
    struct Timing {
        Hub::DelayFunction Delay;            // absent: real time
        std::function<double()> Jitter;      // absent: a shared random source, [0, 1)
    };

    class ForeverRetryPolicy {
    public:
        explicit ForeverRetryPolicy(std::function<double()> jitter)
            : m_jitter(std::move(jitter))
        {
        }
        std::optional<std::chrono::milliseconds> NextRetryDelay(const Hub::RetryContext& context) const;

    private:
        std::function<double()> m_jitter;
    };

    TechnicianHubClient(const ServerEndpoint& server, const ClientInfo& client, AccessTokenSource tokens,
                        Hub::HandlerFactory handlerFactory = {}, Timing timing = {}, QObject* parent = nullptr);
    ~TechnicianHubClient() override;

    void TryStartLoop();
    // Await it before destroying the client: the loop and the connection hold on to it until then.
    QCoro::Task<void> DisposeAsync();
    QCoro::Task<std::optional<QString>> GetAccessTokenAsync();

    Hub::HubConnection& Connection() { return *m_connection; }

signals:
    void SupportRequestUpdated(const Ostrel::Contracts::App::SupportRequestDto& request);
    void ChatMessageReceived(const Ostrel::Contracts::App::ChatMessageDto& message);
    void DeviceUpdated(const Ostrel::Contracts::App::DeviceDto& device);
    void DeviceTabsChanged();
    void DeviceAccessChanged();
    void TransferOffered(const Ostrel::Contracts::App::SupportTransferOfferDto& offer);
    void InvitationOffered(const Ostrel::Contracts::App::SupportTransferOfferDto& offer);
    void TransferWithdrawn(const QUuid& requestId);
    void TransferAnswered(const Ostrel::Contracts::App::SupportTransferAnswerDto& answer);
    void ConnectionChanged(bool connected);
    void Resynchronize();

private:
    template <class T>
    void OnRecord(const QString& method, void (TechnicianHubClient::*event)(const T&));
    void OnEmpty(const QString& method, void (TechnicianHubClient::*event)());
    QCoro::Task<void> ConnectLoopAsync(CancellationToken token);
    std::chrono::milliseconds Wait(int attempt) const;
    // Owner-facing events stop once disposal has begun.
    bool Quiet() const { return m_disposing; }

    AccessTokenSource m_tokens;
    Timing m_timing;
    std::unique_ptr<Hub::HubConnection> m_connection;
    CancellationTokenSource m_loopCancellation;
    std::shared_ptr<Detail::Completion> m_loopTask;
    std::atomic<int> m_loopRunning { 0 };
    bool m_disposing = false;
    bool m_stoppingAttempt = false;
};

} // namespace Ostrel::Client
