/*
 * Keeps the session's tokens, signs in and out, and hands out an access token that is renewed
 * before it expires. Sign-ins run through SignInCoreAsync and refreshes through RefreshCoreAsync;
 * both store new tokens with ApplyTokensLocked. m_lock guards the session fields and is let go
 * before a network wait, while m_refreshGate admits one refresh at a time. Because the session can
 * change during such a wait, m_sessionGeneration is raised at each change, and a refresh that
 * finds a different number drops its own answer. Signals go out with neither lock nor gate held.
 */
#include "TokenManager.h"

#include "client/ServerFailures.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "contracts/Crypto/CryptographicError.h"
#include "localization/CompositeFormat.h"
#include "localization/Texts/ServerTexts.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <system_error>

namespace Ostrel::App::Core::Auth {

using namespace Contracts::App;
using Texts::ServerTexts;

namespace {

// The store failures a session outlives; anything else reaches the caller.
// Any store's system errors, our own StorageError among them.
template <class F>
bool StoreQuietly(F&& operation)
{
    try {
        operation();
        return true;
    } catch (const std::system_error&) {
    } catch (const Contracts::Crypto::CryptographicError&) {
    } catch (const nlohmann::json::exception&) {
    }
    return false;
}

// Turns a failed refresh into an exception. The outdated client is tested first because the status
// branches would otherwise report it as an unavailable server.
[[noreturn]] void ThrowFor(const AuthResult& result)
{
    if (result.IsClientOutdated())
        throw Client::ClientOutdatedException();
    QString message;
    if (!result.StatusCode()) {
        message = ServerTexts::Unreachable();
    } else if (*result.StatusCode() >= 500) {
        message = ServerTexts::TemporarilyUnavailable();
    } else if (*result.StatusCode() == 429) {
        message = ServerTexts::RateLimited();
    } else {
        const QString pattern = ServerTexts::UnexpectedResponse();
        message = Localization::CompositeFormatValues(pattern, { QVariant(*result.StatusCode()) }).value_or(pattern);
    }
    throw Client::ServerUnavailableException(message, result.RetryAfter(), result.StatusCode());
}

qint64 SaturatingAdd(qint64 a, qint64 b)
{
    if (b > 0 && a > std::numeric_limits<qint64>::max() - b)
        return std::numeric_limits<qint64>::max();
    return a + b;
}

// Gives a plain sign-in the result shape of ConfirmTwoFactorSetupAsync, with an empty list, so
// that both fit the SignInCall type; ResultOnly drops the list again.
QCoro::Task<std::pair<AuthResult, QList<QString>>> WithoutCodes(QCoro::Task<AuthResult> call)
{
    AuthResult result = co_await std::move(call);
    std::pair<AuthResult, QList<QString>> pair(std::move(result), QList<QString>());
    co_return pair;
}

QCoro::Task<AuthResult> ResultOnly(QCoro::Task<std::pair<AuthResult, QList<QString>>> call)
{
    std::pair<AuthResult, QList<QString>> pair = co_await std::move(call);
    co_return std::move(pair.first);
}

} // namespace

TokenManager::TokenManager(std::shared_ptr<AuthClient> auth, std::shared_ptr<Storage::ITokenStore> store,
                           Client::ServerEndpoint server, const TimeSource* time, QObject* parent)
    : QObject(parent)
    , m_auth(std::move(auth))
    , m_store(std::move(store))
    , m_server(std::move(server))
    , m_time(time)
{
    if (!m_auth)
        throw ArgumentError(QStringLiteral("auth"));
    if (!m_store)
        throw ArgumentError(QStringLiteral("store"));
    if (!m_time)
        throw ArgumentError(QStringLiteral("time"));
}

TokenManager::~TokenManager() = default;

void TokenManager::Dispose()
{
    m_refreshGate.Dispose();
}

qint64 TokenManager::MonotonicNow() const
{
    return m_time->Now().time_since_epoch().count();
}

bool TokenManager::IsUsable(const std::optional<AccessToken>& token) const
{
    return token && MonotonicNow() < token->ExpiresAt;
}

// PollEmailLinkAsync and SubmitEmailCodeAsync use this to turn remembering off when the store is a
// MemoryOnlyTokenStore.
bool TokenManager::CanRemember() const
{
    return dynamic_cast<Storage::MemoryOnlyTokenStore*>(m_store.get()) == nullptr;
}

void TokenManager::ClearStoreQuietly()
{
    StoreQuietly([&] { m_store->Clear(); });
}

std::optional<AppUserProfile> TokenManager::User() const
{
    std::lock_guard lock(m_lock);
    return m_user;
}

std::optional<QString> TokenManager::Email() const
{
    std::lock_guard lock(m_lock);
    return m_email;
}

// The caller holds m_lock, has settled m_remember, and passes tokens whose User is set, as it is
// dereferenced here.
void TokenManager::ApplyTokensLocked(const TokenResponse& tokens)
{
    if (m_remember) {
        const Storage::StoredSession session{ m_server.Origin(), tokens.RefreshToken, tokens.User->Email,
                                              m_time->UtcNow() };
        // A failed save may leave an earlier session in the store, whose refresh token is no
        // longer the current one, so the store is cleared and the session goes on in memory.
        if (!StoreQuietly([&] { m_store->Save(session); }))
            ClearStoreQuietly();
    }
    using Ticks = std::chrono::steady_clock::duration;
    constexpr double frequency = static_cast<double>(Ticks::period::den) / Ticks::period::num;
    auto toTicks = [&](double seconds) {
        const double ticks = seconds * frequency;
        // Converting a double beyond the qint64 range is undefined, so a huge lifetime is capped
        // first.
        if (ticks >= static_cast<double>(std::numeric_limits<qint64>::max()))
            return std::numeric_limits<qint64>::max();
        return static_cast<qint64>(ticks);
    };
    const qint64 now = MonotonicNow();
    const double lifetime = tokens.AccessTokenExpiresIn;
    // The margin is at most half the lifetime, so a short-lived token is not due for renewal at
    // once: a lifetime of 10 seconds gives a margin of 5 at most, and the refresh falls due 5
    // seconds or more from now.
    const double margin = std::min(lifetime / 2, static_cast<double>(MaxRefreshMargin.count()));
    m_accessToken = AccessToken{ tokens.AccessToken, SaturatingAdd(now, toTicks(lifetime - margin)),
                                 SaturatingAdd(now, toTicks(lifetime)) };
    m_refreshToken = tokens.RefreshToken;
    m_user = tokens.User;
    m_email = tokens.User->Email;
}

// The caller holds m_lock. Raising the generation makes a refresh in flight drop its answer
// instead of reviving the session. m_email is kept, so Email still returns the last address after
// a sign-out.
void TokenManager::EndSessionLocked()
{
    ++m_sessionGeneration;
    m_lastRefreshFailure.reset();
    m_accessToken.reset();
    m_refreshToken.reset();
    m_user.reset();
    m_remember = false;
    ClearStoreQuietly();
}

bool TokenManager::LoadStoredSession()
{
    std::optional<Storage::StoredSession> stored;
    StoreQuietly([&] { stored = m_store->Load(); });
    std::lock_guard lock(m_lock);
    if (!stored)
        return false;
    // A refresh token saved for another origin must not be sent to this server, and a malformed
    // one is of no use, so either is removed from the store.
    if (stored->Origin != m_server.Origin() || !AuthClient::IsWellFormedToken(stored->RefreshToken)) {
        ClearStoreQuietly();
        return false;
    }
    ++m_sessionGeneration;
    m_refreshToken = stored->RefreshToken;
    m_email = stored->Email;
    m_remember = true;
    // With no access token, the next GetAccessTokenAsync has to refresh, and a successful refresh
    // also brings the user profile back.
    m_accessToken.reset();
    m_user.reset();
    return true;
}

QCoro::Task<TokenManager::CodesResult> TokenManager::CallWithTimeoutAsync(SignInCall call)
{
    CancellationToken limit = m_time->CancelAfter(CallLimit);
    // Optional because AuthResult has no public default constructor; it stays empty if the call is
    // cancelled, and NoResponse then takes its place.
    std::optional<CodesResult> result;
    try {
        result = co_await call(limit);
    } catch (const OperationCanceled&) {
    }
    if (!result)
        result.emplace(AuthResult::NoResponse(), QList<QString>());
    co_return std::move(*result);
}

QCoro::Task<TokenManager::CodesResult> TokenManager::SignInCoreAsync(SignInCall call, bool remember)
{
    CodesResult result = co_await CallWithTimeoutAsync(std::move(call));
    // A result without tokens leaves the present session untouched.
    if (const auto& tokens = result.first.Tokens()) {
        std::lock_guard lock(m_lock);
        ++m_sessionGeneration;
        m_lastRefreshFailure.reset();
        m_remember = remember;
        // ApplyTokensLocked writes to the store just when remembering, so a session remembered
        // earlier must be removed here.
        if (!remember)
            ClearStoreQuietly();
        ApplyTokensLocked(*tokens);
    }
    co_return result;
}

QCoro::Task<AuthResult> TokenManager::LoginAsync(LoginRequest request, CancellationToken cancellation)
{
    const bool remember = request.RememberMe;
    auto auth = m_auth;
    // The lambda owns copies of the request and the client pointer, as it runs inside a coroutine
    // that can outlast this function.
    SignInCall call = [auth, request](CancellationToken limit) { return WithoutCodes(auth->LoginAsync(request, limit)); };
    // The caller's token goes to the wait alone; the server call sees its own time limit instead,
    // and SignInCoreAsync does not consult the caller's token before it stores tokens.
    return ResultOnly(WaitAsync(SignInCoreAsync(std::move(call), remember), std::move(cancellation)));
}

QCoro::Task<AuthResult> TokenManager::DirectoryLoginAsync(DirectoryLoginRequest request, CancellationToken cancellation)
{
    const bool remember = request.RememberMe;
    auto auth = m_auth;
    SignInCall call = [auth, request](CancellationToken limit) {
        return WithoutCodes(auth->DirectoryLoginAsync(request, limit));
    };
    return ResultOnly(WaitAsync(SignInCoreAsync(std::move(call), remember), std::move(cancellation)));
}

QCoro::Task<AuthResult> TokenManager::SecurityKeyLoginAsync(SecurityKeyLoginRequest request,
                                                            CancellationToken cancellation)
{
    const bool remember = request.RememberMe;
    auto auth = m_auth;
    SignInCall call = [auth, request](CancellationToken limit) {
        return WithoutCodes(auth->SecurityKeyLoginAsync(request, limit));
    };
    return ResultOnly(WaitAsync(SignInCoreAsync(std::move(call), remember), std::move(cancellation)));
}

QCoro::Task<std::pair<AuthResult, QList<QString>>> TokenManager::ConfirmTwoFactorSetupAsync(
    TwoFactorSetupConfirmRequest request, CancellationToken cancellation)
{
    const bool remember = request.RememberMe;
    auto auth = m_auth;
    SignInCall call = [auth, request](CancellationToken limit) {
        return auth->ConfirmTwoFactorSetupAsync(request, limit);
    };
    return WaitAsync(SignInCoreAsync(std::move(call), remember), std::move(cancellation));
}

QCoro::Task<AuthResult> TokenManager::PollEmailLinkAsync(QString emailLinkToken, bool remember,
                                                         CancellationToken cancellation)
{
    if (emailLinkToken.isEmpty())
        throw ArgumentError(QStringLiteral("emailLinkToken"));
    auto auth = m_auth;
    SignInCall call = [auth, emailLinkToken](CancellationToken limit) {
        return WithoutCodes(auth->PollEmailLinkAsync(emailLinkToken, limit));
    };
    return ResultOnly(WaitAsync(SignInCoreAsync(std::move(call), remember && CanRemember()), std::move(cancellation)));
}

QCoro::Task<AuthResult> TokenManager::SubmitEmailCodeAsync(QString emailLinkToken, QString code, bool remember,
                                                           CancellationToken cancellation)
{
    if (emailLinkToken.isEmpty())
        throw ArgumentError(QStringLiteral("emailLinkToken"));
    if (code.isEmpty())
        throw ArgumentError(QStringLiteral("code"));
    auto auth = m_auth;
    SignInCall call = [auth, emailLinkToken, code](CancellationToken limit) {
        return WithoutCodes(auth->SubmitEmailCodeAsync(emailLinkToken, code, limit));
    };
    return ResultOnly(WaitAsync(SignInCoreAsync(std::move(call), remember && CanRemember()), std::move(cancellation)));
}

QCoro::Task<void> TokenManager::CancelEmailLinkAsync(QString emailLinkToken)
{
    if (emailLinkToken.isEmpty())
        throw ArgumentError(QStringLiteral("emailLinkToken"));
    CancellationToken limit = m_time->CancelAfter(ServerNoticeLimit);
    try {
        // Running out of time is accepted here, while other exceptions reach the caller through
        // the task.
        co_await WaitAsync(m_auth->CancelEmailLinkAsync(emailLinkToken, limit), limit);
    } catch (const OperationCanceled&) {
    }
}

QCoro::Task<QString> TokenManager::GetAccessTokenAsync(CancellationToken cancellation)
{
    std::optional<QString> taken;
    bool fresh = false;
    {
        std::lock_guard lock(m_lock);
        if (m_accessToken) {
            taken = m_accessToken->Value;
            // Between RefreshAt and ExpiresAt the token still works. It is passed on as rejected,
            // to ask for a new one, and the fallback flag lets it be used if the refresh fails.
            fresh = MonotonicNow() < m_accessToken->RefreshAt;
        }
    }
    if (fresh)
        co_return QString(*taken);
    auto refresh = WaitAsync(RefreshCoreAsync(std::move(taken), true), std::move(cancellation));
    QString value = co_await std::move(refresh);
    co_return value;
}

QCoro::Task<QString> TokenManager::RefreshCoreAsync(std::optional<QString> rejected, bool fallback)
{
    int notedCount = 0;
    {
        std::lock_guard lock(m_lock);
        // Noted before the wait at the gate: if it reads 4 here and 5 once inside, another refresh
        // finished meanwhile and its outcome can be shared.
        notedCount = m_refreshCount;
    }
    co_await m_refreshGate.WaitAsync();

    Notice notice = Notice::None;
    std::exception_ptr failure;
    QString token;
    try {
        token = co_await RefreshHoldingGateAsync(std::move(rejected), fallback, notedCount, &notice);
    } catch (...) {
        failure = std::current_exception();
    }
    // Released before the signals, as a directly connected slot may ask for a refresh and would
    // find the gate still held. The exception was kept aside so that success and failure both pass
    // here.
    m_refreshGate.Release();
    if (notice == Notice::SessionEnded)
        emit SessionEnded();
    else if (notice == Notice::ClientOutdated)
        emit ClientOutdated();
    if (failure)
        std::rethrow_exception(failure);
    co_return token;
}

QCoro::Task<QString> TokenManager::RefreshHoldingGateAsync(std::optional<QString> rejected, bool fallback,
                                                           int notedCount, Notice* notice)
{
    std::optional<AccessToken> snapshot;
    QString refreshToken;
    int generation = 0;
    {
        std::lock_guard lock(m_lock);
        snapshot = m_accessToken;
        // Another caller may have renewed the token during the wait. An empty rejected value
        // differs from every string, so any usable token will do then.
        if (IsUsable(snapshot) && snapshot->Value != rejected)
            co_return QString(snapshot->Value);
        if (!m_refreshToken)
            throw Client::SessionEndedException();
        if (m_refreshCount != notedCount && m_lastRefreshFailure) {
            // A refresh failed while this caller waited: share its outcome.
            if (fallback && !m_lastRefreshFailure->IsClientOutdated() && IsUsable(snapshot))
                co_return QString(snapshot->Value);
            ThrowFor(*m_lastRefreshFailure);
        }
        generation = m_sessionGeneration;
        refreshToken = *m_refreshToken;
    }

    auto auth = m_auth;
    SignInCall call = [auth, refreshToken](CancellationToken limit) {
        return WithoutCodes(auth->RefreshAsync(refreshToken, limit));
    };
    AuthResult result = (co_await CallWithTimeoutAsync(call)).first;
    // One more try when no status came back, with the same refresh token and a new time limit.
    if (!result.StatusCode())
        result = (co_await CallWithTimeoutAsync(call)).first;

    std::lock_guard lock(m_lock);
    ++m_refreshCount;
    // For example, a refresh begun at generation 3 finds 4 after a sign-out: its tokens are
    // dropped, and with no access token left the caller gets SessionEndedException.
    if (m_sessionGeneration != generation) {
        // Signed in, out or adopted meanwhile: the newer session stands.
        if (IsUsable(m_accessToken))
            co_return QString(m_accessToken->Value);
        throw Client::SessionEndedException();
    }
    if (const auto& tokens = result.Tokens()) {
        m_lastRefreshFailure.reset();
        ApplyTokensLocked(*tokens);
        co_return QString(m_accessToken->Value);
    }
    if (result.IsInvalidGrant()) {
        EndSessionLocked();
        *notice = Notice::SessionEnded;
        throw Client::SessionEndedException();
    }
    // Kept for the callers waiting at the gate; they throw from it without setting a notice, so
    // the signal goes out once for the refresh that failed.
    m_lastRefreshFailure = result;
    if (result.IsClientOutdated()) {
        *notice = Notice::ClientOutdated;
        ThrowFor(result);
    }
    if (fallback && IsUsable(snapshot))
        co_return QString(snapshot->Value);
    ThrowFor(result);
}

QCoro::Task<void> TokenManager::SignOutAsync()
{
    std::optional<QString> refreshToken;
    {
        std::lock_guard lock(m_lock);
        // Copied first, since EndSessionLocked clears it. The local session ends before the server
        // is told, so the sign-out takes effect here even if the server does not answer.
        refreshToken = m_refreshToken;
        EndSessionLocked();
    }
    if (!refreshToken)
        co_return;
    CancellationToken limit = m_time->CancelAfter(ServerNoticeLimit);
    try {
        co_await WaitAsync(m_auth->LogoutAsync(*refreshToken, limit), limit);
    } catch (const OperationCanceled&) {
    }
}

void TokenManager::NotifyClientOutdated()
{
    emit ClientOutdated();
}

QCoro::Task<void> TokenManager::WaitForPendingRefreshAsync(std::chrono::milliseconds timeout)
{
    CancellationToken limit = m_time->CancelAfter(timeout);
    // Getting the gate shows that no refresh is running, so it is given back at once; after a
    // timeout it was not obtained and must not be released.
    if (co_await m_refreshGate.WaitAsync(limit))
        m_refreshGate.Release();
}

} // namespace Ostrel::App::Core::Auth
