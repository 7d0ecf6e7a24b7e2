/*
 * Sends the sign-in requests and folds each answer into a result record. Calls that can end in
 * tokens share PostForTokensAsync, which tells apart tokens, a second-factor challenge, a required
 * second-factor setup and a plain failure; calls that need only a yes or no share
 * PostForSuccessAsync. The remaining calls send for themselves and check their own kind of body.
 * They all treat exceptions alike: IsNoResponse decides whether one becomes a result or is
 * rethrown. A success status with an unusable body is reported as a failure. The client keeps no
 * tokens between calls.
 */
#include "AuthClient.h"

#include "client/ApiResponses.h"
#include "client/Http/HttpHandler.h"
#include "common/Errors.h"
#include "contracts/Json/JsonRead.h"

#include "client/Auth/DirectoryPasswords.h"

namespace Ostrel::App::Core::Auth {

using namespace Contracts::App;
using Client::ApiResponses;
using Client::Http::HttpResponse;
namespace Json = Contracts::Json;
namespace Records = Contracts::Records;

namespace {

const QString SignInMethodPath = QStringLiteral("/api/app/v1/auth/sign-in-method");
const QString LoginPath = QStringLiteral("/api/app/v1/auth/login");
const QString DirectoryLoginPath = QStringLiteral("/api/app/v1/auth/directory/login");
const QString SecurityKeyOptionsPath = QStringLiteral("/api/app/v1/auth/security-key/options");
const QString SecurityKeyLoginPath = QStringLiteral("/api/app/v1/auth/security-key/login");
const QString TwoFactorSetupPath = QStringLiteral("/api/app/v1/auth/two-factor/setup");
const QString TwoFactorSetupConfirmPath = QStringLiteral("/api/app/v1/auth/two-factor/setup/confirm");
const QString RefreshPath = QStringLiteral("/api/app/v1/auth/refresh");
const QString EmailLinkPollPath = QStringLiteral("/api/app/v1/auth/email-link/poll");
const QString EmailLinkCodePath = QStringLiteral("/api/app/v1/auth/email-link/code");
const QString EmailLinkCancelPath = QStringLiteral("/api/app/v1/auth/email-link/cancel");
const QString LogoutPath = QStringLiteral("/api/app/v1/auth/logout");

// These codes choose the branch in PostForTokensAsync. AuthResult writes the same two texts into
// its results, so a change here needs the same change there.
const QString TwoFactorRequired = QStringLiteral("two_factor_required");
const QString TwoFactorSetupRequired = QStringLiteral("two_factor_setup_required");

// Rejects only the empty string; text made of spaces passes. The error carries the parameter's
// name.
void RequireText(const QString& value, const char* parameter)
{
    if (value.isEmpty())
        throw ArgumentError(QString::fromLatin1(parameter));
}

// Stands for a success status whose body failed its checks. A 200 with broken tokens therefore
// reaches the caller as status 502, with no error code and no retry delay.
AuthResult BadAnswer()
{
    return AuthResult::Failure(502, std::nullopt, std::nullopt);
}

// Gives the text only when it is a well-formed token and starts with the prefix, so a token of
// another kind is treated like a missing one.
std::optional<QString> PrefixedToken(const Json::json* value, const QString& prefix)
{
    auto text = Json::AsString(value);
    if (!text || !AuthClient::IsWellFormedToken(*text) || !text->startsWith(prefix))
        return std::nullopt;
    return text;
}

// The members of a "two_factor_required" body, read until one cannot be.
AuthResult ReadTwoFactorChallenge(const HttpResponse& response)
{
    std::optional<QString> method;
    std::optional<QList<QString>> methods;
    std::optional<QString> linkToken;
    std::optional<std::chrono::seconds> linkLifetime;
    std::optional<QString> linkError;
    std::optional<SecurityKeyChallenge> securityKey;

    auto document = Json::Parse(response.Body);
    if (document && document->is_object()) {
        method = Json::AsString(Json::Member(*document, "twoFactorMethod"));
        // Names outside the three known methods and repeats are dropped, and the server's order is
        // kept. The list is created even if nothing survives: an empty list then means that no
        // method is usable, while a missing list lets AuthResult fall back to the single method.
        if (const Json::json* list = Json::Member(*document, "twoFactorMethods"); list && list->is_array()) {
            methods.emplace();
            for (const Json::json& item : *list) {
                auto name = Json::AsString(&item);
                if (!name || methods->contains(*name))
                    continue;
                if (*name == QLatin1String(AuthResult::MethodAuthenticator) || *name == QLatin1String(AuthResult::MethodEmail)
                    || *name == QLatin1String(AuthResult::MethodSecurityKey))
                    methods->append(*name);
            }
        }
        linkToken = PrefixedToken(Json::Member(*document, "emailLinkToken"), AuthClient::EmailLinkTokenPrefix);
        // Zero and negative lifetimes are treated as not given.
        if (auto seconds = Json::AsInt32(Json::Member(*document, "emailLinkExpiresIn")); seconds && *seconds > 0)
            linkLifetime = std::chrono::seconds(*seconds);
        linkError = Json::AsString(Json::Member(*document, "emailLinkError"));
        // An incomplete challenge is dropped alone; the other members still reach the caller, who
        // can go on with another method.
        if (const Json::json* key = Json::Member(*document, "securityKey"); key && !key->is_null()) {
            auto challenge = Records::Read<SecurityKeyChallenge>(*key);
            if (AuthClient::IsComplete(challenge))
                securityKey = std::move(challenge);
        }
    }
    return AuthResult::TwoFactorChallenge(response.StatusCode, std::move(method), std::move(linkToken), linkLifetime,
                                          std::move(methods), std::move(linkError), std::move(securityKey));
}

// An empty result does not change the outcome: the caller still gets the setup-required result,
// only without a token to start the setup with.
std::optional<QString> ReadSetupToken(const HttpResponse& response)
{
    auto document = Json::Parse(response.Body);
    if (!document || !document->is_object())
        return std::nullopt;
    return PrefixedToken(Json::Member(*document, "twoFactorSetupToken"), AuthClient::TwoFactorSetupTokenPrefix);
}

} // namespace

// The HTTP client is shared, but the time source is held as a plain pointer and must outlive this
// object, because failures read it to turn a Retry-After date into a delay.
AuthClient::AuthClient(std::shared_ptr<Client::Http::HttpClient> http, const TimeSource* time)
    : m_http(std::move(http))
    , m_time(time)
{
    if (!m_http)
        throw ArgumentError(QStringLiteral("http"));
    if (!m_time)
        throw ArgumentError(QStringLiteral("time"));
}

bool AuthClient::IsWellFormedToken(const QString& text)
{
    return TokenResponse::IsWellFormedToken(text);
}

// All parts must hold at once: a positive access token lifetime, a user and two well-formed
// tokens. A lifetime of 0 makes the whole answer invalid.
bool AuthClient::IsValid(const std::optional<TokenResponse>& response)
{
    return response && response->AccessTokenExpiresIn > 0 && response->User
        && IsWellFormedToken(response->AccessToken) && IsWellFormedToken(response->RefreshToken);
}

// The bounds are inclusive: a ceremony id of 64 passes and one of 65 does not, and likewise 16384
// for the options. The origin only has to be present.
bool AuthClient::IsComplete(const std::optional<SecurityKeyChallenge>& challenge)
{
    return challenge && !challenge->CeremonyId.isEmpty() && challenge->CeremonyId.size() <= 64
        && !challenge->OptionsJson.isEmpty() && challenge->OptionsJson.size() <= 16384 && !challenge->Origin.isEmpty();
}

// A cancellation counts as no response only while the caller's own token is not cancelled;
// otherwise the answer is false and the callers here rethrow it. Connection and timeout errors
// count whatever the state of that token. The error must not be null, as it is rethrown to find
// its type.
bool AuthClient::IsNoResponse(std::exception_ptr error, const CancellationToken& caller)
{
    try {
        std::rethrow_exception(error);
    } catch (const Client::Http::HttpRequestError&) {
        return true;
    } catch (const Client::Http::HttpTimeoutError&) {
        return true;
    } catch (const OperationCanceled&) {
        return !caller.IsCancellationRequested();
    } catch (...) {
        return false;
    }
}

// Works for every failed status, not just 429 or 503: the code and the delay are each left empty
// when the response does not give them.
AuthResult AuthClient::FailureOf(const HttpResponse& response) const
{
    return AuthResult::Failure(response.StatusCode, ApiResponses::ReadErrorCode(response),
                               ApiResponses::GetRetryAfter(response, *m_time));
}

// The path and body are taken by value because the coroutine outlives the call that started it:
// the wrappers below pass temporaries and return before the answer arrives.
QCoro::Task<AuthResult> AuthClient::PostForTokensAsync(QString path, QByteArray body, CancellationToken cancellation)
{
    std::optional<HttpResponse> response;
    try {
        response = co_await m_http->SendAsync("POST", path, cancellation, body);
    } catch (...) {
        // Swallowing the exception leaves the response empty, which is what the check after the
        // block turns into a NoResponse result.
        if (!IsNoResponse(std::current_exception(), cancellation))
            throw;
    }
    if (!response)
        co_return AuthResult::NoResponse();
    if (response->IsSuccess()) {
        auto tokens = Records::FromJson<TokenResponse>(response->Body);
        // The tokens are dereferenced only after IsValid has confirmed that they are there.
        AuthResult result = IsValid(tokens) ? AuthResult::Success(std::move(*tokens)) : BadAnswer();
        co_return result;
    }
    // The error code alone picks the branch and the status is passed on as it came. A code other
    // than these two, or none, ends as a plain failure with its retry delay.
    const auto code = ApiResponses::ReadErrorCode(*response);
    AuthResult result = code == TwoFactorRequired ? ReadTwoFactorChallenge(*response)
        : code == TwoFactorSetupRequired
        ? AuthResult::TwoFactorSetup(response->StatusCode, ReadSetupToken(*response))
        : AuthResult::Failure(response->StatusCode, code, ApiResponses::GetRetryAfter(*response, *m_time));
    co_return result;
}

// A refusal by the server and a missing answer both give false, so the caller cannot tell them
// apart; the caller's own cancellation is still thrown.
QCoro::Task<bool> AuthClient::PostForSuccessAsync(QString path, QByteArray body, CancellationToken cancellation)
{
    bool success = false;
    try {
        HttpResponse response = co_await m_http->SendAsync("POST", path, cancellation, body);
        success = response.IsSuccess();
    } catch (...) {
        if (!IsNoResponse(std::current_exception(), cancellation))
            throw;
    }
    co_return success;
}

// Exactly one of Method and Failure is set in the result. As this is a coroutine, the error for an
// empty login arrives when the task is awaited, not at the call.
QCoro::Task<SignInMethodResult> AuthClient::GetSignInMethodAsync(QString login, CancellationToken cancellation)
{
    RequireText(login, "login");
    const QByteArray body = Records::ToJson(SignInMethodRequest{ login });
    std::optional<HttpResponse> response;
    try {
        response = co_await m_http->SendAsync("POST", SignInMethodPath, cancellation, body);
    } catch (...) {
        if (!IsNoResponse(std::current_exception(), cancellation))
            throw;
    }
    SignInMethodResult result;
    if (!response) {
        result.Failure = AuthResult::NoResponse();
    } else if (response->StatusCode == 404) {
        // A server without the query signs every login in with its password.
        SignInMethodResponse password;
        password.Method = QStringLiteral("password");
        result.Method = std::move(password);
    } else if (!response->IsSuccess()) {
        result.Failure = FailureOf(*response);
    } else {
        // Any method other than password must pass the DirectoryPasswords check; one that does not
        // becomes a bad answer, so the caller never receives a method it cannot carry out.
        auto method = Records::FromJson<SignInMethodResponse>(response->Body);
        if (method && (method->Method == QStringLiteral("password") || DirectoryPasswords::IsUsable(*method)))
            result.Method = std::move(method);
        else
            result.Failure = BadAnswer();
    }
    co_return result;
}

QCoro::Task<AuthResult> AuthClient::LoginAsync(LoginRequest request, CancellationToken cancellation)
{
    return PostForTokensAsync(LoginPath, Records::ToJson(request), std::move(cancellation));
}

QCoro::Task<AuthResult> AuthClient::DirectoryLoginAsync(DirectoryLoginRequest request, CancellationToken cancellation)
{
    return PostForTokensAsync(DirectoryLoginPath, Records::ToJson(request), std::move(cancellation));
}

// Sets either Challenge or Failure. The same completeness check guards the challenge inside a
// two-factor answer, but here an incomplete one fails the whole call, since nothing else was asked
// for.
QCoro::Task<SecurityKeyChallengeResult> AuthClient::GetSecurityKeyChallengeAsync(CancellationToken cancellation)
{
    std::optional<HttpResponse> response;
    try {
        // No content at all: zero bytes and no content type on the wire.
        response = co_await m_http->SendAsync("POST", SecurityKeyOptionsPath, cancellation);
    } catch (...) {
        if (!IsNoResponse(std::current_exception(), cancellation))
            throw;
    }
    SecurityKeyChallengeResult result;
    if (!response) {
        result.Failure = AuthResult::NoResponse();
    } else if (!response->IsSuccess()) {
        result.Failure = FailureOf(*response);
    } else {
        auto challenge = Records::FromJson<SecurityKeyChallenge>(response->Body);
        if (IsComplete(challenge))
            result.Challenge = std::move(challenge);
        else
            result.Failure = BadAnswer();
    }
    co_return result;
}

QCoro::Task<AuthResult> AuthClient::SecurityKeyLoginAsync(SecurityKeyLoginRequest request, CancellationToken cancellation)
{
    return PostForTokensAsync(SecurityKeyLoginPath, Records::ToJson(request), std::move(cancellation));
}

// The setup token is the one a TwoFactorSetup result carries. An answer without a shared key
// counts as a bad answer, because the setup could not go on without it.
QCoro::Task<TwoFactorSetupResult> AuthClient::StartTwoFactorSetupAsync(QString setupToken, CancellationToken cancellation)
{
    RequireText(setupToken, "setupToken");
    const QByteArray body = Records::ToJson(TwoFactorSetupRequest{ setupToken });
    std::optional<HttpResponse> response;
    try {
        response = co_await m_http->SendAsync("POST", TwoFactorSetupPath, cancellation, body);
    } catch (...) {
        if (!IsNoResponse(std::current_exception(), cancellation))
            throw;
    }
    TwoFactorSetupResult result;
    if (!response) {
        result.Failure = AuthResult::NoResponse();
    } else if (!response->IsSuccess()) {
        result.Failure = FailureOf(*response);
    } else {
        auto key = Records::FromJson<TwoFactorSetupResponse>(response->Body);
        if (key && !key->SharedKey.isEmpty())
            result.Key = std::move(key);
        else
            result.Failure = BadAnswer();
    }
    co_return result;
}

// Unlike the other setup call, this one does not check its request for empty text before sending
// it.
QCoro::Task<std::pair<AuthResult, QList<QString>>> AuthClient::ConfirmTwoFactorSetupAsync(
    TwoFactorSetupConfirmRequest request, CancellationToken cancellation)
{
    const QByteArray body = Records::ToJson(request);
    std::optional<HttpResponse> response;
    try {
        response = co_await m_http->SendAsync("POST", TwoFactorSetupConfirmPath, cancellation, body);
    } catch (...) {
        if (!IsNoResponse(std::current_exception(), cancellation))
            throw;
    }
    // Starts empty and is filled in every branch below, which is what allows the dereference when
    // the pair is built.
    std::optional<AuthResult> result;
    QList<QString> codes;
    if (!response) {
        result = AuthResult::NoResponse();
    } else if (!response->IsSuccess()) {
        result = FailureOf(*response);
    } else {
        auto confirmed = Records::FromJson<TwoFactorSetupConfirmResponse>(response->Body);
        if (confirmed && IsValid(confirmed->Tokens)) {
            result = AuthResult::Success(std::move(*confirmed->Tokens));
            // Missing recovery codes do not spoil the sign-in: the tokens are still returned, with
            // an empty list.
            codes = confirmed->RecoveryCodes.value_or(QList<QString>());
        } else {
            result = BadAnswer();
        }
    }
    std::pair<AuthResult, QList<QString>> pair(std::move(*result), std::move(codes));
    co_return pair;
}

// Not a coroutine itself, so an empty token throws at the call, before a task exists. The same
// holds for the email link calls and LogoutAsync.
QCoro::Task<AuthResult> AuthClient::RefreshAsync(QString refreshToken, CancellationToken cancellation)
{
    RequireText(refreshToken, "refreshToken");
    return PostForTokensAsync(RefreshPath, Records::ToJson(RefreshRequest{ refreshToken }), std::move(cancellation));
}

// Goes through the token path because a poll can end in tokens; any error code in the answer is
// left for the caller to interpret.
QCoro::Task<AuthResult> AuthClient::PollEmailLinkAsync(QString token, CancellationToken cancellation)
{
    RequireText(token, "token");
    return PostForTokensAsync(EmailLinkPollPath, Records::ToJson(EmailLinkRequest{ token }), std::move(cancellation));
}

QCoro::Task<AuthResult> AuthClient::SubmitEmailCodeAsync(QString token, QString code, CancellationToken cancellation)
{
    RequireText(token, "token");
    RequireText(code, "code");
    return PostForTokensAsync(EmailLinkCodePath, Records::ToJson(EmailCodeRequest{ token, code }),
                              std::move(cancellation));
}

// Answers with a bool, as no tokens or error details are expected from a cancellation.
QCoro::Task<bool> AuthClient::CancelEmailLinkAsync(QString token, CancellationToken cancellation)
{
    RequireText(token, "token");
    return PostForSuccessAsync(EmailLinkCancelPath, Records::ToJson(EmailLinkRequest{ token }), std::move(cancellation));
}

QCoro::Task<bool> AuthClient::LogoutAsync(QString refreshToken, CancellationToken cancellation)
{
    RequireText(refreshToken, "refreshToken");
    return PostForSuccessAsync(LogoutPath, Records::ToJson(LogoutRequest{ refreshToken }), std::move(cancellation));
}

} // namespace Ostrel::App::Core::Auth
