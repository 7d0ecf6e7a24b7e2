#pragma once

#include "client/Auth/AsyncGate.h"
#include "client/Auth/AuthClient.h"
#include "client/ServerEndpoint.h"
#include "client/Storage/ITokenStore.h"
#include "common/TimeSource.h"

#include <QObject>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace Ostrel::App::Core::Auth {

// Owns the technician's session: the access token, the refresh token that
// renews it, the profile and whether the session is remembered. One lock
// guards the state and is never held across a network exchange; refreshes run
// one at a time behind a gate taken before the lock, and every caller that
// needs a token meanwhile shares the refresh under way.
class TokenManager : public QObject {
    Q_OBJECT
public:
    struct AccessToken {
        QString Value;
        // Monotonic time stamps (TimeSource::Now ticks).
        qint64 RefreshAt = 0;
        qint64 ExpiresAt = 0;

        bool operator==(const AccessToken&) const = default;
        QString ToString() const { return QStringLiteral("AccessToken { Value = *** }"); }
    };

    TokenManager(std::shared_ptr<AuthClient> auth, std::shared_ptr<Storage::ITokenStore> store,
                 Client::ServerEndpoint server, const TimeSource* time, QObject* parent = nullptr);
    ~TokenManager() override;

    // Adopts the remembered session when it belongs to this server.
    bool LoadStoredSession();

    // The sign-in calls. A cancellation ends only the caller's wait: a call
    // under way still replaces the session when it yields tokens.
    QCoro::Task<AuthResult> LoginAsync(Contracts::App::LoginRequest request, CancellationToken cancellation = {});
    QCoro::Task<AuthResult> DirectoryLoginAsync(Contracts::App::DirectoryLoginRequest request,
                                                CancellationToken cancellation = {});
    QCoro::Task<AuthResult> SecurityKeyLoginAsync(Contracts::App::SecurityKeyLoginRequest request,
                                                  CancellationToken cancellation = {});
    QCoro::Task<std::pair<AuthResult, QList<QString>>> ConfirmTwoFactorSetupAsync(
        Contracts::App::TwoFactorSetupConfirmRequest request, CancellationToken cancellation = {});
    QCoro::Task<AuthResult> PollEmailLinkAsync(QString emailLinkToken, bool remember, CancellationToken cancellation = {});
    QCoro::Task<AuthResult> SubmitEmailCodeAsync(QString emailLinkToken, QString code, bool remember,
                                                 CancellationToken cancellation = {});
    QCoro::Task<void> CancelEmailLinkAsync(QString emailLinkToken);

    // A usable access token, refreshed first when due. Throws
    // SessionEndedException, ServerUnavailableException or ClientOutdatedException.
    QCoro::Task<QString> GetAccessTokenAsync(CancellationToken cancellation = {});
    // The shared refresh. `rejected` is the token the server refused, if any;
    // with `fallback` a failed refresh hands out the old token while it lasts.
    QCoro::Task<QString> RefreshCoreAsync(std::optional<QString> rejected, bool fallback);

    QCoro::Task<void> SignOutAsync();
    void NotifyClientOutdated();
    // Waits at most the timeout until no refresh runs; never starts one.
    QCoro::Task<void> WaitForPendingRefreshAsync(std::chrono::milliseconds timeout);

    std::optional<Contracts::App::AppUserProfile> User() const;
    std::optional<QString> Email() const;

    void Dispose();

    static constexpr std::chrono::seconds CallLimit { 30 };
    static constexpr std::chrono::seconds ServerNoticeLimit { 5 };
    static constexpr std::chrono::seconds MaxRefreshMargin { 60 };

signals:
    // The server refused the refresh token: the technician signs in again.
    void SessionEnded();
    void ClientOutdated();

private:
    enum class Notice { None, SessionEnded, ClientOutdated };
    using CodesResult = std::pair<AuthResult, QList<QString>>;
    using SignInCall = std::function<QCoro::Task<CodesResult>(CancellationToken)>;

    QCoro::Task<CodesResult> SignInCoreAsync(SignInCall call, bool remember);
    QCoro::Task<CodesResult> CallWithTimeoutAsync(SignInCall call);
    QCoro::Task<QString> RefreshHoldingGateAsync(std::optional<QString> rejected, bool fallback, int notedCount,
                                                 Notice* notice);
    void ApplyTokensLocked(const Contracts::App::TokenResponse& tokens);
    void EndSessionLocked();
    void ClearStoreQuietly();
    bool IsUsable(const std::optional<AccessToken>& token) const;
    qint64 MonotonicNow() const;
    bool CanRemember() const;

    std::shared_ptr<AuthClient> m_auth;
    std::shared_ptr<Storage::ITokenStore> m_store;
    Client::ServerEndpoint m_server;
    const TimeSource* m_time;

    mutable std::mutex m_lock;
    std::optional<AccessToken> m_accessToken;
    std::optional<QString> m_refreshToken;
    std::optional<Contracts::App::AppUserProfile> m_user;
    std::optional<QString> m_email;
    std::optional<AuthResult> m_lastRefreshFailure;
    int m_sessionGeneration = 0;
    int m_refreshCount = 0;
    bool m_remember = false;

    AsyncGate m_refreshGate { 1, 1 };
};

} // namespace Ostrel::App::Core::Auth
