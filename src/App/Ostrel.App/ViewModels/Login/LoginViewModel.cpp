/*
 * Drives the sign-in form as a state machine: SubmitAsync picks the action from the current step,
 * the server's answer becomes an outcome, and HandleSignInResultAsync turns that into the next
 * step, an error or the home page. The password stays in the form while a second factor is asked,
 * because authenticator, recovery and key answers go out with a full login again. Two waits run
 * beside the form, for the mailed link and for the security key, and each is known by its shared
 * object, so a late one cannot disturb its successor. Successful routes meet in SignedIn;
 * BackToCredentials drops an unfinished attempt.
 */
#include "LoginViewModel.h"

#include "App/Ostrel.App/Texts/LoginTexts.h"
#include "App/Ostrel.App/ViewModels/Navigator.h"
#include "client/Auth/DirectoryPasswords.h"
#include "client/Auth/LoginInput.h"
#include "client/Auth/LoginMessages.h"
#include "common/Errors.h"
#include "common/SecretText.h"
#include "common/Tasks.h"
#include "localization/CompositeFormat.h"
#include "localization/Texts/AuthTexts.h"

#include <QByteArray>

namespace Ostrel::App::ViewModels {

using Core::Auth::AuthResult;
using Core::Auth::DirectoryPasswords;
using Core::Auth::LoginInput;
using Core::Auth::LoginMessages;
using Core::Auth::LoginOutcome;
using Core::Texts::AuthTexts;
using Texts::LoginTexts;
using Client::SecurityKeys::SecurityKeyStatus;
using namespace std::chrono_literals;

namespace {

// Kept as QString to compare directly with m_chosenMethod; an unset choice equals none of the
// three.
const QString MethodAuthenticator = QString::fromLatin1(AuthResult::MethodAuthenticator);
const QString MethodEmail = QString::fromLatin1(AuthResult::MethodEmail);
const QString MethodSecurityKey = QString::fromLatin1(AuthResult::MethodSecurityKey);

// Codes are compared exactly, case included; an answer without an error code matches nothing.
bool HasCode(const AuthResult& result, std::initializer_list<const char*> codes)
{
    if (!result.ErrorCode())
        return false;
    for (const char* code : codes)
        if (*result.ErrorCode() == QLatin1String(code))
            return true;
    return false;
}

// Missing tokens or a missing user give an empty profile, not a failure, so the caller can go on
// to the home page.
Contracts::App::AppUserProfile ProfileOf(const AuthResult& result)
{
    if (result.Tokens() && result.Tokens()->User)
        return *result.Tokens()->User;
    return {};
}

using Ostrel::Wipe;

// Wipes the text before dropping it, since reset alone would free the memory with the secret still
// in it. The using declaration above keeps the plain QString overload visible, which this one
// would otherwise hide.
void Wipe(std::optional<QString>& text)
{
    if (text)
        Wipe(*text);
    text.reset();
}

// Waits for the delay on the given clock; a cancellation of the token ends it.
QCoro::Task<void> PauseAsync(const TimeSource& time, std::chrono::milliseconds delay, CancellationToken token)
{
    token.ThrowIfCancellationRequested();
    // One source that fires on whichever comes first, the caller's cancellation or the end of the
    // delay.
    CancellationTokenSource either { token, time.CancelAfter(delay) };
    auto completion = std::make_unique<Detail::Completion>();
    // Declared after the completion and so destroyed before it, which keeps the callback from
    // outliving the object it points to.
    auto registration = either.Token().Register([c = completion.get()] { c->PostComplete(); });
    // The callback may already have run, and awaiting a signal that has been emitted would never
    // resume.
    if (!completion->IsDone())
        co_await qCoro(completion.get(), &Detail::Completion::completed);
    // The joint source does not tell which side fired, so the caller's token is asked: an elapsed
    // delay returns normally, a cancellation throws.
    token.ThrowIfCancellationRequested();
}

} // namespace

LoginViewModel::LoginViewModel(Navigator* navigator, std::optional<QString> email,
                               std::optional<QString> information, QObject* parent)
    : PageViewModel(parent)
    , m_navigator(navigator)
    , m_email(email.value_or(QString()))
    , m_information(std::move(information))
{
    // Tested before the services are read through it. The two answers below are taken once and
    // hold for the life of the page.
    if (!m_navigator)
        throw ArgumentError(QStringLiteral("navigator"));
    m_canRememberMe = m_navigator->Services().CanRemember();
    m_asksSecurityKeyPin = m_navigator->Services().SecurityKeys().AsksForPin();
}

LoginViewModel::~LoginViewModel()
{
    // Must happen in this destructor, while the override of OnDispose can still be reached.
    Dispose();
}

// --- properties -----------------------------------------------------------

void LoginViewModel::SetText(QString& field, const QString& value, const char* name)
{
    SetProperty(field, value, name);
}

void LoginViewModel::SetFlag(bool& field, bool value, const char* name)
{
    SetProperty(field, value, name);
}

void LoginViewModel::SetEmail(const QString& value) { SetText(m_email, value, "Email"); }
void LoginViewModel::SetPassword(const QString& value) { SetText(m_password, value, "Password"); }
void LoginViewModel::SetRememberMe(bool value) { SetFlag(m_rememberMe, value, "RememberMe"); }
void LoginViewModel::SetTwoFactorCode(const QString& value) { SetText(m_twoFactorCode, value, "TwoFactorCode"); }
void LoginViewModel::SetRecoveryCode(const QString& value) { SetText(m_recoveryCode, value, "RecoveryCode"); }
void LoginViewModel::SetEmailCode(const QString& value) { SetText(m_emailCode, value, "EmailCode"); }
void LoginViewModel::SetSecurityKeyPin(const QString& value) { SetText(m_securityKeyPin, value, "SecurityKeyPin"); }
void LoginViewModel::SetSetupCode(const QString& value) { SetText(m_setupCode, value, "SetupCode"); }

void LoginViewModel::SetInformationMessage(std::optional<QString> information)
{
    // HasInformation is derived from the text, so its change is announced along with it; SetError
    // does the same for HasError.
    SetProperty(m_information, std::move(information), "InformationMessage", { "HasInformation" });
}

void LoginViewModel::SetError(std::optional<QString> text)
{
    SetProperty(m_errorMessage, std::move(text), "ErrorMessage", { "HasError" });
}

void LoginViewModel::SetBusy(bool value) { SetFlag(m_isBusy, value, "IsBusy"); }

void LoginViewModel::SetStep(LoginStep step)
{
    // The names after the step are all derived from it. AlternativeFactorLabel also reads
    // m_chosenMethod, which announces nothing itself, so a caller changes the method first and the
    // step afterwards.
    SetProperty(m_step, step, "Step",
                { "IsCredentialsStep", "IsTwoFactorCodeStep", "IsRecoveryCodeStep", "IsEmailLinkStep",
                  "IsTwoFactorSetupStep", "IsRecoveryCodesStep", "IsSecurityKeyStep", "IsCodeStep", "SubmitLabel",
                  "AlternativeFactorLabel", "ShowSecurityKeySignIn" });
}

// Wipes the characters in place; assigning an empty string through SetProperty would let go of
// them unwiped. That is why the two notices are raised by hand. An empty field raises none.
void LoginViewModel::ClearSecret(QString& field, const char* name)
{
    if (field.isEmpty())
        return;
    OnPropertyChanging(name);
    Wipe(field);
    OnPropertyChanged(name);
}

// Covers what the user types to prove who they are, the password included, so a later login needs
// it typed again. The setup token, the setup code and the recovery code list are cleared by the
// setup methods and BackToCredentials.
void LoginViewModel::ClearSecrets()
{
    ClearSecret(m_password, "Password");
    ClearSecret(m_twoFactorCode, "TwoFactorCode");
    ClearSecret(m_recoveryCode, "RecoveryCode");
    ClearSecret(m_emailCode, "EmailCode");
    ClearSecret(m_securityKeyPin, "SecurityKeyPin");
}

void LoginViewModel::ClearSetupQrCode()
{
    if (!m_setupQrCode)
        return;
    OnPropertyChanging("SetupQrCode");
    m_setupQrCode.reset();
    OnPropertyChanged("SetupQrCode");
}

QString LoginViewModel::SecurityKeyHint() const
{
    return m_asksSecurityKeyPin ? LoginTexts::SecurityKeyHintPin() : LoginTexts::SecurityKeyHintWindows();
}

QString LoginViewModel::SecurityKeyWaitingText() const
{
    return m_asksSecurityKeyPin ? LoginTexts::SecurityKeyWaitingTouch() : LoginTexts::SecurityKeyWaitingWindows();
}

QString LoginViewModel::SubmitLabel() const
{
    switch (m_step) {
    case LoginStep::Credentials:
        return LoginTexts::SignIn();
    case LoginStep::EmailLink:
        // While the wait runs, submitting sends the typed code; once it has ended, submitting asks
        // for a new message. The label follows SubmitAsync's own choice, and changes of the
        // waiting flag announce it.
        return m_isWaitingForEmailLink ? LoginTexts::SignIn() : LoginTexts::SendNewCode();
    case LoginStep::SecurityKey:
        return LoginTexts::UseMySecurityKey();
    case LoginStep::TwoFactorSetup:
        return LoginTexts::EnableAndSignIn();
    case LoginStep::RecoveryCodes:
        return LoginTexts::RecoveryCodesNoted();
    case LoginStep::TwoFactorCode:
    case LoginStep::RecoveryCode:
        break;
    }
    return LoginTexts::Confirm();
}

QString LoginViewModel::AlternativeFactorLabel() const
{
    if (m_chosenMethod == MethodEmail)
        return LoginTexts::ReceiveEmailCode();
    if (m_chosenMethod == MethodSecurityKey)
        return LoginTexts::UseMySecurityKey();
    // Also the answer when no method was chosen, in step with the last branch of
    // UseAlternativeFactorAsync.
    return LoginTexts::UseAuthenticatorCode();
}

bool LoginViewModel::ShowSecurityKeySignIn() const
{
    return m_step == LoginStep::Credentials && m_navigator->Services().SupportsSecurityKey();
}

LoginViewModel::LoginField LoginViewModel::InitialFocus() const
{
    switch (m_step) {
    case LoginStep::TwoFactorCode:
        return LoginField::TwoFactorCode;
    case LoginStep::RecoveryCode:
        return LoginField::RecoveryCode;
    case LoginStep::EmailLink:
        return LoginField::EmailCode;
    case LoginStep::SecurityKey:
        return LoginField::SecurityKeyPin;
    case LoginStep::TwoFactorSetup:
        return LoginField::SetupCode;
    default:
        // Reached by the credentials step, where a prefilled address sends the focus straight to
        // the password, and by the recovery code list, which has no field of its own.
        return m_email.isEmpty() ? LoginField::Email : LoginField::Password;
    }
}

void LoginViewModel::RequestFocus(LoginField field)
{
    emit FocusRequested(this, field);
}

bool LoginViewModel::RememberValue() const
{
    return m_rememberMe && m_canRememberMe;
}

// --- commands -------------------------------------------------------------

RelayCommand* LoginViewModel::SubmitCommand() { return AsyncCommand(m_submitCommand, &LoginViewModel::SubmitAsync); }
RelayCommand* LoginViewModel::ResendEmailCodeCommand()
{
    return AsyncCommand(m_resendEmailCodeCommand, &LoginViewModel::ResendEmailCodeAsync);
}
RelayCommand* LoginViewModel::ForgetDirectoryLoginCommand()
{
    return Command(m_forgetDirectoryLoginCommand, &LoginViewModel::ForgetDirectoryLogin);
}
RelayCommand* LoginViewModel::SignInWithSecurityKeyOnlyCommand()
{
    return AsyncCommand(m_signInWithSecurityKeyOnlyCommand, &LoginViewModel::SignInWithSecurityKeyOnlyAsync);
}
RelayCommand* LoginViewModel::UseSecurityKeyInsteadCommand()
{
    return AsyncCommand(m_useSecurityKeyInsteadCommand, &LoginViewModel::UseSecurityKeyInsteadAsync);
}
RelayCommand* LoginViewModel::UseRecoveryCodeCommand()
{
    return Command(m_useRecoveryCodeCommand, &LoginViewModel::UseRecoveryCode);
}
RelayCommand* LoginViewModel::UseEmailLinkCommand()
{
    return AsyncCommand(m_useEmailLinkCommand, &LoginViewModel::UseEmailLinkAsync);
}
RelayCommand* LoginViewModel::UseAuthenticatorCommand()
{
    return Command(m_useAuthenticatorCommand, &LoginViewModel::UseAuthenticator);
}
RelayCommand* LoginViewModel::UseAlternativeFactorCommand()
{
    return AsyncCommand(m_useAlternativeFactorCommand, &LoginViewModel::UseAlternativeFactorAsync);
}
RelayCommand* LoginViewModel::BackToCredentialsCommand()
{
    return Command(m_backToCredentialsCommand, &LoginViewModel::BackToCredentials);
}
RelayCommand* LoginViewModel::OpenTwoFactorSetupCommand()
{
    return AsyncCommand(m_openTwoFactorSetupCommand, &LoginViewModel::OpenTwoFactorSetupAsync);
}

QCoro::Task<void> LoginViewModel::SubmitAsync()
{
    switch (m_step) {
    case LoginStep::Credentials:
    case LoginStep::TwoFactorCode:
    case LoginStep::RecoveryCode:
        // The three steps send the same login; SignInWithPasswordAsync looks at the step to decide
        // which code goes with it.
        co_await SignInWithPasswordAsync(std::nullopt, std::nullopt);
        break;
    case LoginStep::EmailLink:
        // A live wait means a message is out and its code can be checked. With none, for example
        // after expiry, the login is repeated to get a new message.
        if (m_emailWait)
            co_await SubmitEmailCodeAsync(m_emailWait);
        else
            co_await SignInWithPasswordAsync(std::nullopt, std::nullopt);
        break;
    case LoginStep::SecurityKey:
        // Without a password the key is the whole sign-in; otherwise it answers as a second factor
        // to the login already typed.
        if (m_isSecurityKeyOnly)
            co_await SignInWithSecurityKeyOnlyAsync();
        else
            co_await AnswerSecurityKeyAsync();
        break;
    case LoginStep::TwoFactorSetup:
        co_await ConfirmTwoFactorSetupAsync();
        break;
    case LoginStep::RecoveryCodes:
        co_await ContinueAfterRecoveryCodesAsync();
        break;
    }
}

QCoro::Task<void> LoginViewModel::ResendEmailCodeAsync()
{
    // On the e-mail step the repeated login asks for the mail method again, and the EmailLinkSent
    // answer replaces the running wait, so only the newest token is polled.
    co_await SignInWithPasswordAsync(std::nullopt, std::nullopt);
}

// --- immediate operations -------------------------------------------------

void LoginViewModel::UseRecoveryCode()
{
    // Only the key wait ends. An e-mail wait goes on, so opening the mailed link still signs in
    // while a recovery code is being typed. The chosen method stays too, for
    // UseAlternativeFactorAsync to return to.
    CancelSecurityKeyWait();
    SetError(std::nullopt);
    ClearSecret(m_twoFactorCode, "TwoFactorCode");
    SetStep(LoginStep::RecoveryCode);
    RequestFocus(LoginField::RecoveryCode);
}

void LoginViewModel::UseAuthenticator()
{
    CancelSecurityKeyWait();
    SetError(std::nullopt);
    ClearSecret(m_recoveryCode, "RecoveryCode");
    m_chosenMethod = MethodAuthenticator;
    SetStep(LoginStep::TwoFactorCode);
    RequestFocus(LoginField::TwoFactorCode);
}

// Returns to an empty attempt with the address kept, hence the focus on the password. It clears
// the error, so callers that have one to show set it after this call.
void LoginViewModel::BackToCredentials()
{
    // The one stop that withdraws the request at the server: the user or an error has given up the
    // attempt, so its link should no longer wait for an answer.
    StopEmailLinkWait(true);
    CancelSecurityKeyWait();
    SetError(std::nullopt);
    ClearSecrets();
    m_chosenMethod.reset();
    m_pendingChallenge.reset();
    SetFlag(m_isSecurityKeyOnly, false, "IsSecurityKeyOnly");
    SetFlag(m_canUseSecurityKey, false, "CanUseSecurityKey");
    Wipe(m_setupToken);
    SetText(m_setupKey, QString(), "SetupKey");
    SetText(m_setupCode, QString(), "SetupCode");
    ClearSetupQrCode();
    SetFlag(m_canUseEmailLink, false, "CanUseEmailLink");
    SetFlag(m_canUseAuthenticator, false, "CanUseAuthenticator");
    SetStep(LoginStep::Credentials);
    RequestFocus(LoginField::Password);
}

void LoginViewModel::ForgetDirectoryLogin()
{
    // Normalized the same way as in SignInWithPasswordAsync, so that the key equals the one that
    // was pinned.
    const auto [ok, login] = LoginInput::TryNormalizeEmail(m_email);
    if (ok && login)
        m_navigator->Services().DirectoryPins().Forget(*login);
    SetFlag(m_showForgetDirectoryLogin, false, "ShowForgetDirectoryLogin");
    SetError(std::nullopt);
    SetInformationMessage(LoginTexts::DirectoryLoginForgotten());
    RequestFocus(LoginField::Password);
}

// The common end of the sign-in routes. Some callers still touch the page after this returns, for
// instance to clear the busy flag, so showing the home page must not destroy this object at once.
void LoginViewModel::SignedIn(const Contracts::App::AppUserProfile& profile)
{
    StopEmailLinkWait(false);
    m_pendingChallenge.reset();
    ClearSecrets();
    m_navigator->ShowHome(profile);
}

void LoginViewModel::SetAvailableMethods(const AuthResult& result)
{
    SetFlag(m_canUseEmailLink, result.CanUseTwoFactorMethod(MethodEmail), "CanUseEmailLink");
    SetFlag(m_canUseAuthenticator, result.CanUseTwoFactorMethod(MethodAuthenticator), "CanUseAuthenticator");
    // A key needs both sides: the server must offer it for this login and this computer must
    // support it.
    SetFlag(m_canUseSecurityKey,
            result.CanUseTwoFactorMethod(MethodSecurityKey) && m_navigator->Services().SupportsSecurityKey(),
            "CanUseSecurityKey");
}

void LoginViewModel::StartEmailLinkWait(const QString& token, bool remember)
{
    // Keeps at most one wait current; the earlier one is cancelled here but not withdrawn at the
    // server.
    StopEmailLinkWait(false);
    auto wait = std::make_shared<EmailLinkWait>();
    wait->Token = token;
    wait->RememberMe = remember;
    m_emailWait = wait;
    SetProperty(m_isWaitingForEmailLink, true, "IsWaitingForEmailLink", { "SubmitLabel" });
    // The polling holds its own share of the wait, so the wait survives a reset of m_emailWait.
    Launch(WaitForEmailLinkAsync(wait, remember));
}

void LoginViewModel::StopEmailLinkWait(bool withdraw)
{
    if (!m_emailWait)
        return;
    // Taken out of the field before Cancel, because cancelling can run callbacks at once and these
    // must find no current wait. A nested stop then returns at the first test.
    std::shared_ptr<EmailLinkWait> wait = std::move(m_emailWait);
    m_emailWait.reset();
    SetProperty(m_isWaitingForEmailLink, false, "IsWaitingForEmailLink", { "SubmitLabel" });
    wait->Source->Cancel();
    // Not awaited: going back to the credentials does not depend on the server's reply.
    if (withdraw)
        FireAndForget(m_navigator->Services().Tokens()->CancelEmailLinkAsync(wait->Token), QStringLiteral("connexion"));
}

void LoginViewModel::StopEmailLinkWait(const std::shared_ptr<EmailLinkWait>& wait)
{
    // Compares the object, not the token: a poll that ends late must not stop the wait that has
    // taken its place.
    if (m_emailWait == wait)
        StopEmailLinkWait(false);
}

void LoginViewModel::CancelSecurityKeyWait()
{
    // Only signals. CallSecurityKeyAsync resets the field and the waiting flag when its own await
    // comes back.
    if (m_securityKeyWait)
        m_securityKeyWait->Cancel();
}

void LoginViewModel::OnDispose()
{
    StopEmailLinkWait(false);
    CancelSecurityKeyWait();
    // Dropped without the notices of ClearSetupQrCode, since the page is going away.
    m_setupQrCode.reset();
    Wipe(m_setupToken);
}

// --- password and directory sign-in ----------------------------------------

QCoro::Task<void> LoginViewModel::SignInWithPasswordAsync(std::optional<QString> method,
                                                          std::optional<Contracts::App::SecurityKeyAssertion> assertion)
{
    // The full login, used for the first attempt and again for each second factor. It checks the
    // input locally, asks the server how this login signs in, then takes the directory or the
    // server route. Flags left by an earlier attempt go first, so an early return does not leave
    // them showing.
    SetError(std::nullopt);
    SetFlag(m_isSecurityKeyOnly, false, "IsSecurityKeyOnly");
    SetFlag(m_showTwoFactorSetup, false, "ShowTwoFactorSetup");
    SetFlag(m_showForgetDirectoryLogin, false, "ShowForgetDirectoryLogin");

    const auto [emailOk, normalizedLogin] = LoginInput::TryNormalizeEmail(m_email);
    if (!emailOk || !normalizedLogin) {
        SetError(LoginTexts::EnterEmailOrLogin());
        RequestFocus(LoginField::Email);
        co_return;
    }
    const QString login = *normalizedLogin;
    // Each second factor resends the password, so when it is missing the form falls back to the
    // credentials from whatever step it was on.
    if (!LoginInput::IsAcceptablePassword(m_password)) {
        StopEmailLinkWait(false);
        SetStep(LoginStep::Credentials);
        SetError(LoginTexts::EnterPassword());
        RequestFocus(LoginField::Password);
        co_return;
    }
    std::optional<QString> twoFactorCode;
    // Only the current step's code is checked and sent; text left in another code field plays no
    // part.
    if (m_step == LoginStep::TwoFactorCode) {
        auto [ok, code] = LoginInput::TryNormalizeTwoFactorCode(m_twoFactorCode);
        if (!ok) {
            SetError(LoginTexts::CodeHasSixDigits());
            RequestFocus(LoginField::TwoFactorCode);
            co_return;
        }
        twoFactorCode = std::move(code);
    }
    std::optional<QString> recoveryCode;
    if (m_step == LoginStep::RecoveryCode) {
        auto [ok, code] = LoginInput::TryNormalizeRecoveryCode(m_recoveryCode);
        if (!ok) {
            SetError(LoginTexts::EnterRecoveryCode());
            RequestFocus(LoginField::RecoveryCode);
            co_return;
        }
        recoveryCode = std::move(code);
    }

    Core::AppServices& services = m_navigator->Services();
    SetBusy(true);
    try {
        // On the e-mail step the method is named, so that repeating the login asks for a message
        // and not for the default factor.
        if (!method && m_step == LoginStep::EmailLink)
            method = MethodEmail;
        const bool remember = RememberValue();
        // Asked on every attempt, second factors included, because a directory answer carries the
        // challenge and connectors needed to seal the password this time.
        Core::Auth::SignInMethodResult answer = co_await Guard(services.Auth()->GetSignInMethodAsync(login));
        if (answer.Failure) {
            // A refusal at this stage goes through the shared handler, so it gets the same texts
            // and steps as a refused login.
            co_await HandleSignInResultAsync(*answer.Failure, remember, false);
        } else if (answer.Method && answer.Method->Method == QLatin1String("directory")) {
            // Recorded before the password is sent and whether or not the login then succeeds.
            // From now on this login is held to the directory route until ForgetDirectoryLogin
            // removes it.
            services.DirectoryPins().Pin(login);
            AuthResult result = co_await SignInWithDirectoryAsync(*answer.Method, login, twoFactorCode, recoveryCode,
                                                                  method, assertion);
            co_await HandleSignInResultAsync(result, remember, true);
        } else if (services.DirectoryPins().IsPinned(login)) {
            // The server no longer names the directory for a login that was seen there. The route
            // below would send the password without the directory's sealing, so nothing is sent
            // and the user is offered to forget the record.
            SetError(AuthTexts::DirectoryPinned());
            RequestFocus(LoginField::Email);
            SetFlag(m_showForgetDirectoryLogin, true, "ShowForgetDirectoryLogin");
        } else if (DirectoryPasswords::IsWindowsLogin(login)) {
            // Such a login has no server password to try, so when the directory route is not
            // offered the password stays here.
            SetError(AuthTexts::UnknownWindowsLogin());
            RequestFocus(LoginField::Email);
        } else {
            Contracts::App::LoginRequest request = services.CreateLoginRequest(
                login, m_password, twoFactorCode, recoveryCode, remember, method, assertion);
            AuthResult result = co_await Guard(services.Tokens()->LoginAsync(std::move(request)));
            co_await HandleSignInResultAsync(result, remember, false);
        }
    } catch (...) {
        TraceHandledFailure();
        SetError(LoginMessages::ServerUnavailable());
    }
    // The catch ends the exception, so success and failure both come through here to wipe the
    // codes and release the form.
    Wipe(twoFactorCode);
    Wipe(recoveryCode);
    SetBusy(false);
}

QCoro::Task<AuthResult> LoginViewModel::SignInWithDirectoryAsync(
    Contracts::App::SignInMethodResponse method, QString login, std::optional<QString> twoFactorCode,
    std::optional<QString> recoveryCode, std::optional<QString> twoFactorMethod,
    std::optional<Contracts::App::SecurityKeyAssertion> assertion)
{
    Core::AppServices& services = m_navigator->Services();
    bool retried = false;
    // At most two passes. If the first result is sign_in_expired, a new method is fetched and
    // retried becomes true; a second sign_in_expired is then returned as it is.
    for (;;) {
        // With no connector there is nobody to seal the password for. The failure has the shape of
        // a server answer, so the shared handler can describe it.
        if (!method.Connectors || method.Connectors->isEmpty())
            co_return AuthResult::Failure(503, QStringLiteral("directory_unavailable"));
        Contracts::App::DirectoryLoginRequest request;
        request.ChallengeId = method.ChallengeId;
        // Sealed anew in each pass, because the second one works with a new challenge and possibly
        // other connectors.
        request.Envelopes = DirectoryPasswords::Seal(method, m_password);
        request.TwoFactorCode = twoFactorCode.value_or(QString());
        request.RecoveryCode = recoveryCode.value_or(QString());
        request.DeviceName = services.Client().DeviceName();
        request.RememberMe = RememberValue();
        request.TwoFactorMethod = twoFactorMethod.value_or(QString());
        request.SupportsEmailCode = true;
        request.SupportsSecurityKey = services.SupportsSecurityKey();
        // Copied, not moved, as are the codes above: a second pass has to send them again.
        request.SecurityKey = assertion;
        AuthResult result = co_await Guard(services.Tokens()->DirectoryLoginAsync(std::move(request)));
        // A success has no error code, which differs from the text, so it returns here like any
        // other final answer.
        if (result.ErrorCode() != QStringLiteral("sign_in_expired") || retried)
            co_return result;
        Core::Auth::SignInMethodResult again = co_await Guard(services.Auth()->GetSignInMethodAsync(login));
        if (again.Method && again.Method->Method == QLatin1String("directory")) {
            method = *again.Method;
            retried = true;
            continue;
        }
        // A login that is no longer offered the directory ends with the new failure or the old
        // result; it does not slip over to the password route.
        if (again.Failure)
            co_return *again.Failure;
        co_return result;
    }
}

QCoro::Task<void> LoginViewModel::HandleSignInResultAsync(AuthResult result, bool remember, bool directory)
{
    // The handler acts on the outcome alone, except in the default branch, which looks at the
    // error codes. The step and the typed password stay unless a branch changes them.
    const auto [text, outcome] = LoginMessages::Describe(result, directory);
    switch (outcome) {
    case LoginOutcome::SignedIn:
        SignedIn(ProfileOf(result));
        break;
    case LoginOutcome::TwoFactorRequired:
        m_chosenMethod = MethodAuthenticator;
        SetAvailableMethods(result);
        StopEmailLinkWait(false);
        SetInformationMessage(std::nullopt);
        ClearSecret(m_twoFactorCode, "TwoFactorCode");
        ClearSecret(m_recoveryCode, "RecoveryCode");
        SetStep(LoginStep::TwoFactorCode);
        RequestFocus(LoginField::TwoFactorCode);
        break;
    case LoginOutcome::EmailLinkSent:
        m_chosenMethod = MethodEmail;
        SetAvailableMethods(result);
        SetInformationMessage(std::nullopt);
        ClearSecret(m_twoFactorCode, "TwoFactorCode");
        ClearSecret(m_recoveryCode, "RecoveryCode");
        // A code typed earlier belongs to the previous message.
        ClearSecret(m_emailCode, "EmailCode");
        SetStep(LoginStep::EmailLink);
        StartEmailLinkWait(result.EmailLinkToken().value_or(QString()), remember);
        RequestFocus(LoginField::EmailCode);
        break;
    case LoginOutcome::EmailLinkUnavailable:
        m_chosenMethod = MethodEmail;
        SetAvailableMethods(result);
        StopEmailLinkWait(false);
        SetInformationMessage(std::nullopt);
        ClearSecret(m_recoveryCode, "RecoveryCode");
        // With no message to wait for, the recovery code is the way left. The password is kept,
        // since it is sent again with that code.
        SetStep(LoginStep::RecoveryCode);
        SetError(text);
        RequestFocus(LoginField::RecoveryCode);
        break;
    case LoginOutcome::InvalidTwoFactorCode:
        ClearSecret(m_twoFactorCode, "TwoFactorCode");
        ClearSecret(m_recoveryCode, "RecoveryCode");
        SetError(text);
        // The same outcome serves two steps, so the focus follows the one shown; only the code has
        // to be retyped.
        RequestFocus(m_step == LoginStep::RecoveryCode ? LoginField::RecoveryCode : LoginField::TwoFactorCode);
        break;
    case LoginOutcome::SecurityKeyRequired:
        m_chosenMethod = MethodSecurityKey;
        SetAvailableMethods(result);
        StopEmailLinkWait(false);
        SetInformationMessage(std::nullopt);
        ClearSecret(m_twoFactorCode, "TwoFactorCode");
        ClearSecret(m_recoveryCode, "RecoveryCode");
        SetFlag(m_isSecurityKeyOnly, false, "IsSecurityKeyOnly");
        // Stored before the key is asked, because AnswerSecurityKeyAsync takes it from here;
        // without one it would start another login.
        m_pendingChallenge = result.SecurityKey();
        SetStep(LoginStep::SecurityKey);
        // The key is asked at once if no PIN is needed or one is already typed; otherwise the user
        // types it and submits. CallSecurityKeyAsync clears the PIN after use, so a second
        // challenge stops at the PIN field again.
        if (!(m_asksSecurityKeyPin && m_securityKeyPin.isEmpty()))
            co_await AnswerSecurityKeyAsync();
        else
            RequestFocus(LoginField::SecurityKeyPin);
        break;
    case LoginOutcome::InvalidSecurityKey:
        // The refused challenge is dropped, so the next submit finds none and fetches a new one.
        m_pendingChallenge.reset();
        SetError(text);
        RequestFocus(LoginField::SecurityKeyPin);
        break;
    case LoginOutcome::TwoFactorSetupRequired:
        BackToCredentials();
        SetError(text);
        SetFlag(m_showTwoFactorSetup, true, "ShowTwoFactorSetup");
        break;
    case LoginOutcome::TwoFactorSetupInApp:
        co_await StartTwoFactorSetupAsync(result.TwoFactorSetupToken().value_or(QString()));
        break;
    default:
        // These codes concern the login or its password, so the attempt starts over. Other errors
        // leave the step and fields alone, and the user can simply submit again.
        if (HasCode(result, { "invalid_credentials", "directory_account_restricted", "directory_attempts_limited",
                              "directory_password_expired", "directory_sign_in_required", "directory_account_locked",
                              "locked_out", "not_allowed" })) {
            BackToCredentials();
            SetError(text);
            RequestFocus(LoginField::Password);
        } else {
            SetError(text);
        }
        break;
    }
}

// --- e-mail code ------------------------------------------------------------

QCoro::Task<void> LoginViewModel::WaitForEmailLinkAsync(std::shared_ptr<EmailLinkWait> wait, bool remember)
{
    const CancellationToken token = wait->Source->Token();
    const TimeSource& time = m_navigator->Services().Time();
    // A share of its own keeps the token manager alive across the awaits.
    std::shared_ptr<Core::Auth::TokenManager> tokens = m_navigator->Services().Tokens();
    // The pause comes before the poll: the first request goes out after three seconds and so does
    // each one after a pending answer. After an exception or an unexpected answer the next waits
    // ten.
    std::chrono::milliseconds pause = 3s;
    while (!token.IsCancellationRequested()) {
        std::optional<AuthResult> result;
        try {
            co_await Guard(PauseAsync(time, pause, token));
            result.emplace(co_await Guard(tokens->PollEmailLinkAsync(wait->Token, remember, token)));
        } catch (...) {
            TraceHandledFailure();
            // A cancelled pause throws too and lands here; the token tells a wait that was stopped
            // from a network failure worth another try.
            if (token.IsCancellationRequested())
                co_return;
            pause = 10s;
            continue;
        }
        // An answer can arrive after the wait was stopped; acting on it would move a form that has
        // gone on to something else.
        if (token.IsCancellationRequested())
            co_return;
        const auto [text, outcome] = LoginMessages::Describe(*result, false);
        if (outcome == LoginOutcome::SignedIn) {
            // Stopped by identity first, so the waiting flag is cleared before the page changes.
            StopEmailLinkWait(wait);
            SignedIn(ProfileOf(*result));
            co_return;
        }
        if (outcome == LoginOutcome::EmailLinkPending) {
            pause = 3s;
            continue;
        }
        if (outcome == LoginOutcome::EmailLinkExpired) {
            StopEmailLinkWait(wait);
            // The wait may expire while the user is on another step, such as the recovery code,
            // where this error would make no sense. The wait is gone either way, so a later submit
            // on the e-mail step asks for a new message.
            if (m_step == LoginStep::EmailLink)
                SetError(text);
            co_return;
        }
        if (outcome == LoginOutcome::EmailLinkDenied || HasCode(*result, { "locked_out", "client_outdated" })) {
            // Because the wait is already stopped, BackToCredentials finds none and sends no
            // withdrawal for a request the server has just ended.
            StopEmailLinkWait(wait);
            BackToCredentials();
            SetError(text);
            co_return;
        }
        pause = 10s;
    }
}

QCoro::Task<void> LoginViewModel::SubmitEmailCodeAsync(std::shared_ptr<EmailLinkWait> wait)
{
    SetError(std::nullopt);
    auto [ok, code] = LoginInput::TryNormalizeTwoFactorCode(m_emailCode);
    if (!ok || !code) {
        SetError(LoginTexts::EmailCodeHasSixDigits());
        RequestFocus(LoginField::EmailCode);
        co_return;
    }
    SetBusy(true);
    // The poll pauses while the typed code is checked, so the two cannot both sign in. It is not
    // withdrawn, as the same token is submitted next and may be polled again. The parameter keeps
    // the wait alive after the field is cleared.
    StopEmailLinkWait(wait);
    try {
        AuthResult result = co_await Guard(
            m_navigator->Services().Tokens()->SubmitEmailCodeAsync(wait->Token, *code, wait->RememberMe));
        Wipe(code);
        const auto [text, outcome] = LoginMessages::Describe(result, false);
        switch (outcome) {
        case LoginOutcome::SignedIn:
            SignedIn(ProfileOf(result));
            break;
        case LoginOutcome::EmailLinkDenied:
            BackToCredentials();
            SetError(text);
            break;
        case LoginOutcome::EmailLinkExpired:
            // The wait stays stopped here, which turns the submit button into a request for a new
            // code.
            ClearSecret(m_emailCode, "EmailCode");
            SetError(text);
            break;
        case LoginOutcome::InvalidEmailCode:
            ClearSecret(m_emailCode, "EmailCode");
            // Polling resumes with the same token, so the link in the message still works after a
            // mistyped code.
            StartEmailLinkWait(wait->Token, wait->RememberMe);
            SetError(text);
            RequestFocus(LoginField::EmailCode);
            break;
        default:
            if (HasCode(result, { "locked_out", "client_outdated" })) {
                BackToCredentials();
                SetError(text);
            } else {
                // The failure says nothing against the code, so it stays in the field for another
                // try while polling resumes.
                StartEmailLinkWait(wait->Token, wait->RememberMe);
                SetError(text);
            }
            break;
        }
    } catch (...) {
        // The exception may have skipped the wipe after the call, so it is done here too.
        Wipe(code);
        TraceHandledFailure();
        StartEmailLinkWait(wait->Token, wait->RememberMe);
        SetError(LoginMessages::ServerUnavailable());
    }
    SetBusy(false);
}

QCoro::Task<void> LoginViewModel::EmailLinkAlternativeAsync()
{
    // Set before the login, because SignInWithPasswordAsync derives the e-mail method from this
    // step. If a wait still runs, the message already sent will do and no new one is asked for.
    SetStep(LoginStep::EmailLink);
    if (m_emailWait)
        RequestFocus(LoginField::EmailCode);
    else
        co_await SignInWithPasswordAsync(std::nullopt, std::nullopt);
}

QCoro::Task<void> LoginViewModel::UseEmailLinkAsync()
{
    CancelSecurityKeyWait();
    SetError(std::nullopt);
    ClearSecret(m_twoFactorCode, "TwoFactorCode");
    m_chosenMethod = MethodEmail;
    co_await EmailLinkAlternativeAsync();
}

QCoro::Task<void> LoginViewModel::UseAlternativeFactorAsync()
{
    CancelSecurityKeyWait();
    SetError(std::nullopt);
    ClearSecret(m_recoveryCode, "RecoveryCode");
    // Leads back from the recovery code to the method chosen before it, or to the authenticator if
    // none was.
    if (m_chosenMethod == MethodSecurityKey) {
        co_await UseSecurityKeyInsteadAsync();
    } else if (m_chosenMethod == MethodEmail) {
        co_await EmailLinkAlternativeAsync();
    } else {
        SetStep(LoginStep::TwoFactorCode);
        RequestFocus(LoginField::TwoFactorCode);
    }
}

// --- security key -----------------------------------------------------------

QCoro::Task<std::optional<LoginViewModel::SecurityKeyResult>> LoginViewModel::CallSecurityKeyAsync(
    Contracts::App::SecurityKeyChallenge challenge)
{
    // Only one request may hold the key, so an earlier one is cancelled before this one takes the
    // field.
    CancelSecurityKeyWait();
    auto source = std::make_shared<CancellationTokenSource>();
    m_securityKeyWait = source;
    SetFlag(m_isWaitingForSecurityKey, true, "IsWaitingForSecurityKey");
    std::optional<QString> pin;
    if (m_asksSecurityKeyPin)
        pin = m_securityKeyPin;
    const auto& owner = m_navigator->OwnerHandle();
    // The window that the system's key dialog can attach to; 0 when the navigator has no handle to
    // give.
    const quintptr window = owner ? owner() : 0;
    std::optional<SecurityKeyResult> result;
    try {
        SecurityKeyResult answer = co_await Guard(m_navigator->Services().SecurityKeys().AnswerAsync(
            challenge, window, std::move(pin), source->Token()));
        // An empty result means cancelled, and callers then show no error. A failure that nobody
        // cancelled is reported as Failed instead.
        if (!source->IsCancellationRequested())
            result = std::move(answer);
    } catch (...) {
        Wipe(pin);
        TraceHandledFailure();
        if (!source->IsCancellationRequested())
            result = SecurityKeyResult { SecurityKeyStatus::Failed, std::nullopt };
    }
    Wipe(pin);
    // If a newer call has replaced this one, the field and the flag belong to that call and stay
    // as they are.
    if (m_securityKeyWait == source) {
        m_securityKeyWait.reset();
        SetFlag(m_isWaitingForSecurityKey, false, "IsWaitingForSecurityKey");
    }
    // The PIN serves a single call, whatever its result, and must be typed again for the next.
    ClearSecret(m_securityKeyPin, "SecurityKeyPin");
    co_return result;
}

QCoro::Task<void> LoginViewModel::AnswerSecurityKeyAsync()
{
    SetError(std::nullopt);
    // Without a challenge, a login naming the key method fetches one; its SecurityKeyRequired
    // answer stores it and leads back here.
    if (!m_pendingChallenge) {
        co_await SignInWithPasswordAsync(MethodSecurityKey, std::nullopt);
        co_return;
    }
    SetBusy(true);
    // Passed by value, since BackToCredentials may reset the field while the key is awaited.
    std::optional<SecurityKeyResult> result = co_await CallSecurityKeyAsync(*m_pendingChallenge);
    if (result) {
        if (result->Succeeded()) {
            // Cleared before the login and not after it, because the server may answer with a new
            // challenge that must be kept.
            m_pendingChallenge.reset();
            co_await SignInWithPasswordAsync(std::nullopt, result->Assertion);
        } else {
            SetError(LoginMessages::Describe(result->Status));
            RequestFocus(LoginField::SecurityKeyPin);
        }
    }
    SetBusy(false);
}

QCoro::Task<void> LoginViewModel::UseSecurityKeyInsteadAsync()
{
    SetError(std::nullopt);
    ClearSecret(m_twoFactorCode, "TwoFactorCode");
    ClearSecret(m_recoveryCode, "RecoveryCode");
    m_chosenMethod = MethodSecurityKey;
    SetFlag(m_isSecurityKeyOnly, false, "IsSecurityKeyOnly");
    SetStep(LoginStep::SecurityKey);
    // With a PIN to type, this only shows the step and the next submit asks the key; without one
    // the key is asked now.
    if (m_asksSecurityKeyPin)
        RequestFocus(LoginField::SecurityKeyPin);
    else
        co_await AnswerSecurityKeyAsync();
}

QCoro::Task<void> LoginViewModel::SignInWithSecurityKeyOnlyAsync()
{
    SetError(std::nullopt);
    SetFlag(m_showTwoFactorSetup, false, "ShowTwoFactorSetup");
    SetFlag(m_showForgetDirectoryLogin, false, "ShowForgetDirectoryLogin");
    // With a PIN this runs twice: the first call prepares the step and returns, and the submit
    // calls again with the step already set. Without a PIN one call does it all and the form stays
    // on the credentials.
    if (m_step != LoginStep::SecurityKey) {
        m_chosenMethod.reset();
        m_pendingChallenge.reset();
        SetFlag(m_canUseAuthenticator, false, "CanUseAuthenticator");
        SetFlag(m_canUseEmailLink, false, "CanUseEmailLink");
        SetFlag(m_canUseSecurityKey, false, "CanUseSecurityKey");
        SetFlag(m_isSecurityKeyOnly, true, "IsSecurityKeyOnly");
        if (m_asksSecurityKeyPin) {
            // The password goes as well, since this route sends none.
            ClearSecrets();
            SetStep(LoginStep::SecurityKey);
            RequestFocus(LoginField::SecurityKeyPin);
            co_return;
        }
    }
    Core::AppServices& services = m_navigator->Services();
    SetBusy(true);
    try {
        const bool remember = RememberValue();
        Core::Auth::SecurityKeyChallengeResult challenge = co_await Guard(services.Auth()->GetSecurityKeyChallengeAsync());
        if (!challenge.Challenge) {
            if (challenge.Failure)
                SetError(LoginMessages::Describe(*challenge.Failure, false).first);
            else
                SetError(LoginMessages::ServerUnavailable());
        } else {
            std::optional<SecurityKeyResult> key = co_await CallSecurityKeyAsync(*challenge.Challenge);
            // Three cases: a key failure gets its own text, a success goes to the server, and an
            // empty result was cancelled and changes nothing.
            if (key && !key->Succeeded()) {
                SetError(LoginMessages::Describe(key->Status));
                RequestFocus(LoginField::SecurityKeyPin);
            } else if (key) {
                AuthResult result = co_await Guard(services.Tokens()->SecurityKeyLoginAsync(
                    services.CreateSecurityKeyLoginRequest(key->Assertion, m_rememberMe)));
                // Two error codes get a text for this route before the shared handler sees the
                // result; the second also returns to the credentials, where the password can be
                // typed.
                if (result.ErrorCode() == QStringLiteral("invalid_security_key")) {
                    SetError(AuthTexts::UnknownSecurityKey());
                } else if (result.ErrorCode() == QStringLiteral("directory_sign_in_required")) {
                    BackToCredentials();
                    SetError(AuthTexts::SecurityKeyAfterWindowsPassword());
                } else {
                    co_await HandleSignInResultAsync(result, remember, false);
                }
            }
        }
    } catch (...) {
        TraceHandledFailure();
        SetError(LoginMessages::ServerUnavailable());
    }
    SetBusy(false);
}

// --- forced two-factor setup --------------------------------------------------

QCoro::Task<void> LoginViewModel::StartTwoFactorSetupAsync(QString setupToken)
{
    StopEmailLinkWait(false);
    // Nothing is caught here: an exception passes up to the try block of the sign-in that received
    // the setup token.
    Core::Auth::TwoFactorSetupResult setup =
        co_await Guard(m_navigator->Services().Auth()->StartTwoFactorSetupAsync(setupToken));
    if (setup.Key) {
        // The password is no longer needed, as the setup token stands for this sign-in until the
        // code is confirmed.
        ClearSecrets();
        m_setupToken = setupToken;
        SetText(m_setupKey, setup.Key->SharedKey, "SetupKey");
        // The old image goes first, so an unreadable new one leaves no image instead of one for
        // another key. The setup can still go on with the key as text.
        ClearSetupQrCode();
        std::optional<QImage> qr = LoadQrCode(setup.Key->QrCodePng);
        if (qr) {
            OnPropertyChanging("SetupQrCode");
            m_setupQrCode = std::move(qr);
            OnPropertyChanged("SetupQrCode");
        }
        SetText(m_setupCode, QString(), "SetupCode");
        SetInformationMessage(std::nullopt);
        SetStep(LoginStep::TwoFactorSetup);
        RequestFocus(LoginField::SetupCode);
    } else {
        BackToCredentials();
        if (setup.Failure)
            SetError(LoginMessages::Describe(*setup.Failure, true).first);
        else
            SetError(LoginMessages::ServerUnavailable());
    }
    Wipe(setupToken);
}

std::optional<QImage> LoginViewModel::LoadQrCode(const QString& base64)
{
    // Strict decoding: a stray character makes the whole text fail, where the lenient default
    // would skip it and yield damaged bytes.
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    QImage image;
    if (!image.loadFromData(decoded.decoded) || image.isNull())
        return std::nullopt;
    return image;
}

QCoro::Task<void> LoginViewModel::ConfirmTwoFactorSetupAsync()
{
    SetError(std::nullopt);
    // Nothing can be confirmed without the token, so the sign-in starts over.
    if (!m_setupToken) {
        BackToCredentials();
        co_return;
    }
    auto [ok, code] = LoginInput::TryNormalizeTwoFactorCode(m_setupCode);
    if (!ok || !code) {
        SetError(LoginTexts::SetupCodeHasSixDigits());
        RequestFocus(LoginField::SetupCode);
        co_return;
    }
    Core::AppServices& services = m_navigator->Services();
    SetBusy(true);
    try {
        auto [result, codes] = co_await Guard(services.Tokens()->ConfirmTwoFactorSetupAsync(
            services.CreateTwoFactorSetupConfirmRequest(*m_setupToken, *code, m_rememberMe)));
        Wipe(code);
        const auto [text, outcome] = LoginMessages::Describe(result, true);
        if (outcome == LoginOutcome::SignedIn) {
            Wipe(m_setupToken);
            // The sign-in is complete, but the home page waits: the profile is parked here until
            // the user has noted the recovery codes.
            m_pendingProfile = ProfileOf(result);
            SetText(m_setupKey, QString(), "SetupKey");
            SetText(m_setupCode, QString(), "SetupCode");
            ClearSetupQrCode();
            // One code per line, with Windows line ends so that the list pastes as separate lines.
            SetText(m_recoveryCodesText, QStringList(codes).join(QStringLiteral("\r\n")), "RecoveryCodesText");
            SetStep(LoginStep::RecoveryCodes);
        } else if (outcome == LoginOutcome::InvalidTwoFactorCode) {
            // The token and the key are kept, so only the six digits have to be typed again.
            SetText(m_setupCode, QString(), "SetupCode");
            SetError(text);
            RequestFocus(LoginField::SetupCode);
        } else {
            // A refused token cannot be used again and ends the setup; other errors leave the step
            // for another try. The error is set last because BackToCredentials clears it.
            if (result.ErrorCode() == QStringLiteral("invalid_setup_token"))
                BackToCredentials();
            SetError(text);
        }
    } catch (...) {
        Wipe(code);
        TraceHandledFailure();
        SetError(LoginMessages::ServerUnavailable());
    }
    SetBusy(false);
}

QCoro::Task<void> LoginViewModel::ContinueAfterRecoveryCodesAsync()
{
    ClearSecret(m_recoveryCodesText, "RecoveryCodesText");
    if (m_pendingProfile) {
        // Moved to a local and the field emptied before the page changes, so a second submit finds
        // no profile and does nothing.
        Contracts::App::AppUserProfile profile = std::move(*m_pendingProfile);
        m_pendingProfile.reset();
        SignedIn(profile);
    }
    // Nothing is awaited, but the co_return makes this a coroutine that SubmitAsync can await like
    // the other steps.
    co_return;
}

QCoro::Task<void> LoginViewModel::OpenTwoFactorSetupAsync()
{
    // Resolved as a relative path, so the base's last slash matters: /portal/ gives
    // /portal/account/login, while /portal gives /account/login.
    const QUrl address = m_navigator->Services().Server().BaseAddress().resolved(QUrl(QStringLiteral("account/login")));
    const bool opened = co_await Guard(m_navigator->OpenUri()(address));
    if (!opened) {
        const QString full = address.toString();
        // Shows the address for the user to open by hand; if the text cannot be formatted, it
        // appears unfilled instead of being lost.
        SetError(Localization::CompositeFormatValues(LoginTexts::BrowserNotOpened(), { full })
                     .value_or(LoginTexts::BrowserNotOpened()));
    }
}

} // namespace Ostrel::App::ViewModels
