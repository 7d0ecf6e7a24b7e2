/*
 * Declares the state and actions behind a sign-in page as one Qt object that a view binds to. The
 * view writes typed text through the writable properties and starts work through command objects,
 * while coroutines carry the sign-in on and report back through fields and change signals. A
 * single step value decides which part of the page is current, and several read-only properties
 * are computed from it. Waits for an e-mail answer or a security key live in shared, cancellable
 * objects, so a running coroutine can keep its own wait while the page moves on.
 */
#pragma once

#include "App/Ostrel.App/ViewModels/PageViewModel.h"
#include "client/Auth/AuthResult.h"
#include "client/SecurityKeys/SecurityKeyResult.h"
#include "common/CancellationToken.h"
#include "contracts/App/SignInRecords.h"

#include <QImage>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace Ostrel::App::ViewModels {

// Only a pointer to it is used here, so the full type stays out of the header; source that calls
// into it needs the real include.
class Navigator;

// The sign-in page: credentials, the second factors, the forced two-factor
// setup and the one-time display of new recovery codes. UI thread only.
class LoginViewModel : public PageViewModel {
    Q_OBJECT
public:
    // Exactly one value holds at a time. RecoveryCode and RecoveryCodes differ by one letter: the
    // first (2) counts as a step where a code is entered, the second (6) does not, see IsCodeStep.
    enum class LoginStep : int32_t {
        Credentials = 0,
        TwoFactorCode = 1,
        RecoveryCode = 2,
        EmailLink = 3,
        SecurityKey = 4,
        TwoFactorSetup = 5,
        RecoveryCodes = 6,
    };
    // Must come after the enum it registers. It gives the meta-object the names and values, so the
    // enum can serve as a property type and be read by name.
    Q_ENUM(LoginStep)

    enum class LoginField : int32_t {
        // These numbers are unrelated to LoginStep: TwoFactorCode is 1 there and 2 here, and 5 is
        // TwoFactorSetup there but SetupCode here. A value cast from one enum to the other through
        // an integer lands on the wrong entry.
        Email = 0,
        Password = 1,
        TwoFactorCode = 2,
        RecoveryCode = 3,
        EmailCode = 4,
        SetupCode = 5,
        SecurityKeyPin = 6,
    };
    Q_ENUM(LoginField)

private:
    // The private section does not hide these properties, since they are reached through the
    // meta-object, and moc's code is a class member that may call private READ functions such as
    // ErrorText. A property with NOTIFY needs its signal after each change, or bindings keep the
    // old value. CONSTANT ones are read once by a binding, so their value must be settled before
    // the view sees the object. InitialFocus has neither, so ask for it again whenever the current
    // value is needed.
    Q_PROPERTY(LoginStep Step READ Step NOTIFY StepChanged)
    Q_PROPERTY(QString Email READ Email WRITE SetEmail NOTIFY EmailChanged)
    Q_PROPERTY(QString Password READ Password WRITE SetPassword NOTIFY PasswordChanged)
    Q_PROPERTY(bool RememberMe READ RememberMe WRITE SetRememberMe NOTIFY RememberMeChanged)
    Q_PROPERTY(QString TwoFactorCode READ TwoFactorCode WRITE SetTwoFactorCode NOTIFY TwoFactorCodeChanged)
    Q_PROPERTY(QString RecoveryCode READ RecoveryCode WRITE SetRecoveryCode NOTIFY RecoveryCodeChanged)
    Q_PROPERTY(QString EmailCode READ EmailCode WRITE SetEmailCode NOTIFY EmailCodeChanged)
    Q_PROPERTY(QString SecurityKeyPin READ SecurityKeyPin WRITE SetSecurityKeyPin NOTIFY SecurityKeyPinChanged)
    Q_PROPERTY(QString SetupKey READ SetupKey NOTIFY SetupKeyChanged)
    Q_PROPERTY(QImage SetupQrCode READ SetupQrCodeImage NOTIFY SetupQrCodeChanged)
    Q_PROPERTY(QString SetupCode READ SetupCode WRITE SetSetupCode NOTIFY SetupCodeChanged)
    Q_PROPERTY(QString RecoveryCodesText READ RecoveryCodesText NOTIFY RecoveryCodesTextChanged)
    Q_PROPERTY(bool IsSecurityKeyOnly READ IsSecurityKeyOnly NOTIFY IsSecurityKeyOnlyChanged)
    Q_PROPERTY(bool IsWaitingForSecurityKey READ IsWaitingForSecurityKey NOTIFY IsWaitingForSecurityKeyChanged)
    Q_PROPERTY(bool CanUseSecurityKey READ CanUseSecurityKey NOTIFY CanUseSecurityKeyChanged)
    Q_PROPERTY(bool CanUseEmailLink READ CanUseEmailLink NOTIFY CanUseEmailLinkChanged)
    Q_PROPERTY(bool CanUseAuthenticator READ CanUseAuthenticator NOTIFY CanUseAuthenticatorChanged)
    Q_PROPERTY(bool ShowForgetDirectoryLogin READ ShowForgetDirectoryLogin NOTIFY ShowForgetDirectoryLoginChanged)
    Q_PROPERTY(bool ShowTwoFactorSetup READ ShowTwoFactorSetup NOTIFY ShowTwoFactorSetupChanged)
    Q_PROPERTY(bool IsBusy READ IsBusy NOTIFY IsBusyChanged)
    Q_PROPERTY(bool IsWaitingForEmailLink READ IsWaitingForEmailLink NOTIFY IsWaitingForEmailLinkChanged)
    Q_PROPERTY(QString ErrorMessage READ ErrorText NOTIFY ErrorMessageChanged)
    Q_PROPERTY(QString InformationMessage READ InformationText NOTIFY InformationMessageChanged)

    Q_PROPERTY(bool IsCredentialsStep READ IsCredentialsStep NOTIFY IsCredentialsStepChanged)
    Q_PROPERTY(bool IsTwoFactorCodeStep READ IsTwoFactorCodeStep NOTIFY IsTwoFactorCodeStepChanged)
    Q_PROPERTY(bool IsRecoveryCodeStep READ IsRecoveryCodeStep NOTIFY IsRecoveryCodeStepChanged)
    Q_PROPERTY(bool IsEmailLinkStep READ IsEmailLinkStep NOTIFY IsEmailLinkStepChanged)
    Q_PROPERTY(bool IsTwoFactorSetupStep READ IsTwoFactorSetupStep NOTIFY IsTwoFactorSetupStepChanged)
    Q_PROPERTY(bool IsRecoveryCodesStep READ IsRecoveryCodesStep NOTIFY IsRecoveryCodesStepChanged)
    Q_PROPERTY(bool IsSecurityKeyStep READ IsSecurityKeyStep NOTIFY IsSecurityKeyStepChanged)
    Q_PROPERTY(bool IsCodeStep READ IsCodeStep NOTIFY IsCodeStepChanged)
    Q_PROPERTY(QString SubmitLabel READ SubmitLabel NOTIFY SubmitLabelChanged)
    Q_PROPERTY(QString AlternativeFactorLabel READ AlternativeFactorLabel NOTIFY AlternativeFactorLabelChanged)
    Q_PROPERTY(bool ShowSecurityKeySignIn READ ShowSecurityKeySignIn NOTIFY ShowSecurityKeySignInChanged)
    Q_PROPERTY(bool HasError READ HasError NOTIFY HasErrorChanged)
    Q_PROPERTY(bool HasInformation READ HasInformation NOTIFY HasInformationChanged)
    Q_PROPERTY(bool CanRememberMe READ CanRememberMe CONSTANT)
    Q_PROPERTY(bool AsksSecurityKeyPin READ AsksSecurityKeyPin CONSTANT)
    Q_PROPERTY(QString SecurityKeyHint READ SecurityKeyHint CONSTANT)
    Q_PROPERTY(QString SecurityKeyWaitingText READ SecurityKeyWaitingText CONSTANT)
    Q_PROPERTY(LoginField InitialFocus READ InitialFocus)

    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* SubmitCommand READ SubmitCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* ResendEmailCodeCommand READ ResendEmailCodeCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* ForgetDirectoryLoginCommand READ ForgetDirectoryLoginCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* SignInWithSecurityKeyOnlyCommand READ
                   SignInWithSecurityKeyOnlyCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* UseSecurityKeyInsteadCommand READ UseSecurityKeyInsteadCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* UseRecoveryCodeCommand READ UseRecoveryCodeCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* UseEmailLinkCommand READ UseEmailLinkCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* UseAuthenticatorCommand READ UseAuthenticatorCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* UseAlternativeFactorCommand READ UseAlternativeFactorCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* BackToCredentialsCommand READ BackToCredentialsCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* OpenTwoFactorSetupCommand READ OpenTwoFactorSetupCommand CONSTANT)

public:
    using SecurityKeyResult = Client::SecurityKeys::SecurityKeyResult;
    using AuthResult = Core::Auth::AuthResult;

    // A running wait for the e-mail link or code; never changed once made.
    struct EmailLinkWait {
        // The wait carries its own copy of token and remember choice, so later edits to the page's
        // fields do not reach it.
        QString Token;
        bool RememberMe = false;
        // The initializer runs for each newly made wait, giving it a source of its own: cancelling
        // one wait leaves the next untouched. Copying the struct instead would share the source.
        std::shared_ptr<CancellationTokenSource> Source = std::make_shared<CancellationTokenSource>();
    };

    // The optionals let a caller tell "nothing given" from an empty text. The navigator arrives as
    // a raw pointer, which does not keep it alive, so it has to outlive its use here.
    LoginViewModel(Navigator* navigator, std::optional<QString> email, std::optional<QString> information,
                   QObject* parent = nullptr);
    ~LoginViewModel() override;

    Navigator* GetNavigator() const { return m_navigator; }

    LoginStep Step() const { return m_step; }
    QString Email() const { return m_email; }
    void SetEmail(const QString& value);
    // QString copies share one buffer until somebody writes. While a caller still holds this copy,
    // overwriting the field detaches first and the caller's text stays as it was, so keep returned
    // secrets only briefly.
    QString Password() const { return m_password; }
    void SetPassword(const QString& value);
    bool RememberMe() const { return m_rememberMe; }
    void SetRememberMe(bool value);
    QString TwoFactorCode() const { return m_twoFactorCode; }
    void SetTwoFactorCode(const QString& value);
    QString RecoveryCode() const { return m_recoveryCode; }
    void SetRecoveryCode(const QString& value);
    QString EmailCode() const { return m_emailCode; }
    void SetEmailCode(const QString& value);
    QString SecurityKeyPin() const { return m_securityKeyPin; }
    void SetSecurityKeyPin(const QString& value);
    QString SetupKey() const { return m_setupKey; }
    // Gives C++ callers the optional itself, so they can tell "no image" from an image; the Qt
    // property goes through SetupQrCodeImage instead. The reference follows the field and is valid
    // only while this object lives.
    const std::optional<QImage>& SetupQrCode() const { return m_setupQrCode; }
    QString SetupCode() const { return m_setupCode; }
    void SetSetupCode(const QString& value);
    QString RecoveryCodesText() const { return m_recoveryCodesText; }
    bool IsSecurityKeyOnly() const { return m_isSecurityKeyOnly; }
    bool IsWaitingForSecurityKey() const { return m_isWaitingForSecurityKey; }
    bool CanUseSecurityKey() const { return m_canUseSecurityKey; }
    bool CanUseEmailLink() const { return m_canUseEmailLink; }
    bool CanUseAuthenticator() const { return m_canUseAuthenticator; }
    bool ShowForgetDirectoryLogin() const { return m_showForgetDirectoryLogin; }
    bool ShowTwoFactorSetup() const { return m_showTwoFactorSetup; }
    bool IsBusy() const { return m_isBusy; }
    bool IsWaitingForEmailLink() const { return m_isWaitingForEmailLink; }
    const std::optional<QString>& ErrorMessage() const { return m_errorMessage; }
    const std::optional<QString>& InformationMessage() const { return m_information; }
    void SetInformationMessage(std::optional<QString> information);

    // This and the checks below are computed from m_step, yet each has its own signal. Moving from
    // Credentials to EmailLink changes IsCredentialsStep, IsEmailLinkStep and IsCodeStep, so all
    // three signals are due besides StepChanged.
    bool IsCredentialsStep() const { return m_step == LoginStep::Credentials; }
    bool IsTwoFactorCodeStep() const { return m_step == LoginStep::TwoFactorCode; }
    bool IsRecoveryCodeStep() const { return m_step == LoginStep::RecoveryCode; }
    bool IsEmailLinkStep() const { return m_step == LoginStep::EmailLink; }
    bool IsSecurityKeyStep() const { return m_step == LoginStep::SecurityKey; }
    bool IsTwoFactorSetupStep() const { return m_step == LoginStep::TwoFactorSetup; }
    bool IsRecoveryCodesStep() const { return m_step == LoginStep::RecoveryCodes; }
    // Defined by exclusion: SecurityKey and TwoFactorSetup count as code steps too, and a newly
    // added step will count as one unless it is excluded here.
    bool IsCodeStep() const { return m_step != LoginStep::Credentials && m_step != LoginStep::RecoveryCodes; }
    // No message and an empty message both give false; the first test also guards the dereference.
    // As the result hangs on m_errorMessage, a change there concerns HasErrorChanged as well as
    // ErrorMessageChanged.
    bool HasError() const { return m_errorMessage && !m_errorMessage->isEmpty(); }
    bool HasInformation() const { return m_information && !m_information->isEmpty(); }
    bool CanRememberMe() const { return m_canRememberMe; }
    bool AsksSecurityKeyPin() const { return m_asksSecurityKeyPin; }
    // Published as CONSTANT, like the waiting text below, so the wording must not vary during the
    // object's life.
    QString SecurityKeyHint() const;
    QString SecurityKeyWaitingText() const;
    // Has no field of its own, as with the two getters below it, so whatever changes the state it
    // is computed from must also raise its signal.
    QString SubmitLabel() const;
    QString AlternativeFactorLabel() const;
    bool ShowSecurityKeySignIn() const;
    LoginField InitialFocus() const;

    // The command getters are non-const and their fields start null, but the properties are
    // CONSTANT: once a view has a pointer, later calls must return the same one.
    RelayCommand* SubmitCommand();
    RelayCommand* ResendEmailCodeCommand();
    RelayCommand* ForgetDirectoryLoginCommand();
    RelayCommand* SignInWithSecurityKeyOnlyCommand();
    RelayCommand* UseSecurityKeyInsteadCommand();
    RelayCommand* UseRecoveryCodeCommand();
    RelayCommand* UseEmailLinkCommand();
    RelayCommand* UseAuthenticatorCommand();
    RelayCommand* UseAlternativeFactorCommand();
    RelayCommand* BackToCredentialsCommand();
    RelayCommand* OpenTwoFactorSetupCommand();

    // A QCoro task starts running at the call, not at the await, and continues until its first
    // suspension. After each suspension the step, the texts and the current waits may have
    // changed, so values read earlier can be stale. The coroutine reaches the fields through a
    // plain this, so the object has to stay alive until it finishes.
    QCoro::Task<void> SubmitAsync();
    QCoro::Task<void> ResendEmailCodeAsync();
    void ForgetDirectoryLogin();
    void UseRecoveryCode();
    void UseAuthenticator();
    void BackToCredentials();

    // Arguments are taken by value on purpose of lifetime: the coroutine frame owns them, whereas
    // a reference could dangle once the caller has gone on after the first suspension.
    QCoro::Task<void> SignInWithPasswordAsync(std::optional<QString> method,
                                              std::optional<Contracts::App::SecurityKeyAssertion> assertion);
    // Hands back an AuthResult, the type HandleSignInResultAsync takes, rather than finishing the
    // sign-in through a void task as the password variant is declared to do.
    QCoro::Task<AuthResult> SignInWithDirectoryAsync(Contracts::App::SignInMethodResponse method, QString login,
                                                     std::optional<QString> twoFactorCode,
                                                     std::optional<QString> recoveryCode,
                                                     std::optional<QString> twoFactorMethod,
                                                     std::optional<Contracts::App::SecurityKeyAssertion> assertion);
    // Both flags are fixed at the call, so ticking the box during a suspension does not alter
    // them. They are adjacent bools the compiler cannot tell apart: (result, true, false) means
    // remember, not directory.
    QCoro::Task<void> HandleSignInResultAsync(AuthResult result, bool remember, bool directory);

    // Holding the shared pointer by value keeps this wait and its cancellation source alive even
    // if m_emailWait is replaced meanwhile.
    QCoro::Task<void> SubmitEmailCodeAsync(std::shared_ptr<EmailLinkWait> wait);
    QCoro::Task<void> UseEmailLinkAsync();
    QCoro::Task<void> UseAlternativeFactorAsync();
    QCoro::Task<void> AnswerSecurityKeyAsync();
    // The result may be none, so test it before use. The challenge is a copy, which leaves the
    // call unaffected when m_pendingChallenge is reset.
    QCoro::Task<std::optional<SecurityKeyResult>> CallSecurityKeyAsync(Contracts::App::SecurityKeyChallenge challenge);
    QCoro::Task<void> SignInWithSecurityKeyOnlyAsync();
    QCoro::Task<void> UseSecurityKeyInsteadAsync();
    QCoro::Task<void> StartTwoFactorSetupAsync(QString setupToken);
    QCoro::Task<void> ConfirmTwoFactorSetupAsync();
    QCoro::Task<void> ContinueAfterRecoveryCodesAsync();
    QCoro::Task<void> OpenTwoFactorSetupAsync();

    // None for text that is not Base64 or bytes that are no readable image.
    static std::optional<QImage> LoadQrCode(const QString& base64);

signals:
    // The field type is spelled out in full because moc records type names as text, and a
    // shortened name can fail to match in string-based connections or at run time.
    void FocusRequested(QObject* sender, Ostrel::App::ViewModels::LoginViewModel::LoginField field);

    // The change signals carry no value: receivers call the getter, so the field must be written
    // before the signal is emitted.
    void StepChanged();
    void EmailChanged();
    void PasswordChanged();
    void RememberMeChanged();
    void TwoFactorCodeChanged();
    void RecoveryCodeChanged();
    void EmailCodeChanged();
    void SecurityKeyPinChanged();
    void SetupKeyChanged();
    void SetupQrCodeChanged();
    void SetupCodeChanged();
    void RecoveryCodesTextChanged();
    void IsSecurityKeyOnlyChanged();
    void IsWaitingForSecurityKeyChanged();
    void CanUseSecurityKeyChanged();
    void CanUseEmailLinkChanged();
    void CanUseAuthenticatorChanged();
    void ShowForgetDirectoryLoginChanged();
    void ShowTwoFactorSetupChanged();
    void IsBusyChanged();
    void IsWaitingForEmailLinkChanged();
    void ErrorMessageChanged();
    void InformationMessageChanged();
    void IsCredentialsStepChanged();
    void IsTwoFactorCodeStepChanged();
    void IsRecoveryCodeStepChanged();
    void IsEmailLinkStepChanged();
    void IsTwoFactorSetupStepChanged();
    void IsRecoveryCodesStepChanged();
    void IsSecurityKeyStepChanged();
    void IsCodeStepChanged();
    void SubmitLabelChanged();
    void AlternativeFactorLabelChanged();
    void ShowSecurityKeySignInChanged();
    void HasErrorChanged();
    void HasInformationChanged();

private:
    // These wrappers turn the optionals into plain types the property system handles directly.
    // None becomes a null QString or null QImage, so a view cannot tell a missing message from an
    // empty one.
    QString ErrorText() const { return m_errorMessage.value_or(QString()); }
    QString InformationText() const { return m_information.value_or(QString()); }
    QImage SetupQrCodeImage() const { return m_setupQrCode.value_or(QImage()); }

    void SetStep(LoginStep step);
    void SetError(std::optional<QString> text);
    void SetBusy(bool value);
    // Nothing ties the field to the name, so a mismatched pair compiles without complaint; pass
    // the two for the same property.
    void SetFlag(bool& field, bool value, const char* name);
    void SetText(QString& field, const QString& value, const char* name);
    // Overwrites the text's buffer before letting it go.
    void ClearSecret(QString& field, const char* name);
    // Any new field that holds a secret needs to be covered here as well, since nothing in its
    // declaration marks it as one.
    void ClearSecrets();
    void ClearSetupQrCode();
    void RequestFocus(LoginField field);
    void SignedIn(const Contracts::App::AppUserProfile& profile);
    void SetAvailableMethods(const AuthResult& result);
    void StartEmailLinkWait(const QString& token, bool remember);
    // A shared_ptr converts to bool only explicitly, so passing a wait selects the overload below.
    // A raw pointer would convert silently and land here as true.
    void StopEmailLinkWait(bool withdraw);
    // Names one particular wait, which need not be the current one. The parameter is a reference:
    // if m_emailWait itself is passed, resetting that field empties the parameter too, so work
    // from a local copy after such a reset.
    void StopEmailLinkWait(const std::shared_ptr<EmailLinkWait>& wait);
    void CancelSecurityKeyWait();
    bool RememberValue() const;
    QCoro::Task<void> WaitForEmailLinkAsync(std::shared_ptr<EmailLinkWait> wait, bool remember);
    QCoro::Task<void> EmailLinkAlternativeAsync();

    // Private here but still reached through the base class by virtual dispatch.
    void OnDispose() override;

    // The one pointer without an initializer, so the constructor has to set it.
    Navigator* m_navigator;
    LoginStep m_step = LoginStep::Credentials;
    QString m_email;
    QString m_password;
    bool m_rememberMe = false;
    QString m_twoFactorCode;
    QString m_recoveryCode;
    QString m_emailCode;
    QString m_securityKeyPin;
    QString m_setupKey;
    std::optional<QImage> m_setupQrCode;
    QString m_setupCode;
    QString m_recoveryCodesText;
    bool m_isSecurityKeyOnly = false;
    bool m_isWaitingForSecurityKey = false;
    bool m_canUseSecurityKey = false;
    bool m_canUseEmailLink = false;
    bool m_canUseAuthenticator = false;
    bool m_showForgetDirectoryLogin = false;
    bool m_showTwoFactorSetup = false;
    bool m_isBusy = false;
    bool m_isWaitingForEmailLink = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_information;
    // This and the next flag back CONSTANT properties and have no change signal, so a value
    // assigned after the view has read them goes unnoticed.
    bool m_canRememberMe = false;
    bool m_asksSecurityKeyPin = false;

    std::optional<QString> m_chosenMethod;
    // Null when no wait is held. m_isWaitingForEmailLink is a separate flag that does not follow
    // this pointer by itself, so update the two together.
    std::shared_ptr<EmailLinkWait> m_emailWait;
    std::optional<QString> m_setupToken;
    std::optional<Contracts::App::AppUserProfile> m_pendingProfile;
    std::optional<Contracts::App::SecurityKeyChallenge> m_pendingChallenge;
    // Starts null, unlike the source inside EmailLinkWait, so check it before cancelling.
    std::shared_ptr<CancellationTokenSource> m_securityKeyWait;

    RelayCommand* m_submitCommand = nullptr;
    RelayCommand* m_resendEmailCodeCommand = nullptr;
    RelayCommand* m_forgetDirectoryLoginCommand = nullptr;
    RelayCommand* m_signInWithSecurityKeyOnlyCommand = nullptr;
    RelayCommand* m_useSecurityKeyInsteadCommand = nullptr;
    RelayCommand* m_useRecoveryCodeCommand = nullptr;
    RelayCommand* m_useEmailLinkCommand = nullptr;
    RelayCommand* m_useAuthenticatorCommand = nullptr;
    RelayCommand* m_useAlternativeFactorCommand = nullptr;
    RelayCommand* m_backToCredentialsCommand = nullptr;
    RelayCommand* m_openTwoFactorSetupCommand = nullptr;
};

} // namespace Ostrel::App::ViewModels
