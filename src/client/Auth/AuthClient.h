#pragma once

#include "client/Auth/AuthResult.h"
#include "client/Http/HttpClient.h"
#include "common/CancellationToken.h"
#include "common/TimeSource.h"

#include <QCoroTask>

#include <exception>
#include <memory>
#include <utility>

namespace Ostrel::App::Core::Auth {

// The client of the server's sign-in endpoints. Every answer becomes a result
// record; it throws only for argument errors, the caller's cancellation and
// failures that fit no result. It sends no bearer token.
class AuthClient {
public:
    AuthClient(std::shared_ptr<Client::Http::HttpClient> http, const TimeSource* time);

    QCoro::Task<SignInMethodResult> GetSignInMethodAsync(QString login, CancellationToken cancellation = {});
    QCoro::Task<AuthResult> LoginAsync(Contracts::App::LoginRequest request, CancellationToken cancellation = {});
    QCoro::Task<AuthResult> DirectoryLoginAsync(Contracts::App::DirectoryLoginRequest request,
                                                CancellationToken cancellation = {});
    QCoro::Task<SecurityKeyChallengeResult> GetSecurityKeyChallengeAsync(CancellationToken cancellation = {});
    QCoro::Task<AuthResult> SecurityKeyLoginAsync(Contracts::App::SecurityKeyLoginRequest request,
                                                  CancellationToken cancellation = {});
    QCoro::Task<TwoFactorSetupResult> StartTwoFactorSetupAsync(QString setupToken, CancellationToken cancellation = {});
    // The recovery codes come only with tokens; otherwise the list is empty.
    QCoro::Task<std::pair<AuthResult, QList<QString>>> ConfirmTwoFactorSetupAsync(
        Contracts::App::TwoFactorSetupConfirmRequest request, CancellationToken cancellation = {});
    QCoro::Task<AuthResult> RefreshAsync(QString refreshToken, CancellationToken cancellation = {});
    QCoro::Task<AuthResult> PollEmailLinkAsync(QString token, CancellationToken cancellation = {});
    QCoro::Task<AuthResult> SubmitEmailCodeAsync(QString token, QString code, CancellationToken cancellation = {});
    // True for a success status; false for any other answer or none.
    QCoro::Task<bool> CancelEmailLinkAsync(QString token, CancellationToken cancellation = {});
    QCoro::Task<bool> LogoutAsync(QString refreshToken, CancellationToken cancellation = {});

    // TokenResponse::IsWellFormedToken.
    static bool IsWellFormedToken(const QString& text);
    static bool IsValid(const std::optional<Contracts::App::TokenResponse>& response);
    static bool IsComplete(const std::optional<Contracts::App::SecurityKeyChallenge>& challenge);
    // A request that got no answer: no connection, or the client's own
    // timeout (a cancellation the caller did not ask for).
    static bool IsNoResponse(std::exception_ptr error, const CancellationToken& caller);

    // Fixed by the server.
    static inline const QString EmailLinkTokenPrefix = QStringLiteral("eml1_");
    static inline const QString TwoFactorSetupTokenPrefix = QStringLiteral("tfs1_");
    static constexpr qsizetype MaxTokenLength = Contracts::App::TokenResponse::MaxTokenLength;

private:
    QCoro::Task<AuthResult> PostForTokensAsync(QString path, QByteArray body, CancellationToken cancellation);
    QCoro::Task<bool> PostForSuccessAsync(QString path, QByteArray body, CancellationToken cancellation);
    AuthResult FailureOf(const Client::Http::HttpResponse& response) const;

    std::shared_ptr<Client::Http::HttpClient> m_http;
    const TimeSource* m_time;
};

} // namespace Ostrel::App::Core::Auth
