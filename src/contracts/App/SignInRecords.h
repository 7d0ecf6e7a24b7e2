/*
 * Holds the sign-in exchanges of the app: password, security key, emailed link or code, token
 * refresh and logout, with TokenResponse as the record that brings tokens and the user's profile.
 * Values that must not appear in logs or other text are handled in two ways: most small requests
 * mark them Secret in Fields(), while LoginRequest and SecurityKeyAssertion supply their own
 * ToString(). Anyone adding a sensitive member has to use the way its struct already follows.
 */
#pragma once

#include "contracts/Records/Record.h"

namespace Ostrel::Contracts::App {

using Records::Member;
using Records::Secret;

// CeremonyId also appears in SecurityKeyChallenge; the assertion carries it back so that the
// answer can be matched to its challenge.
struct SecurityKeyAssertion {
    QString CeremonyId{};
    QString Credential{};

    static constexpr auto Fields()
    {
        return std::tuple{ Member("ceremonyId", &SecurityKeyAssertion::CeremonyId),
                           Member("credential", &SecurityKeyAssertion::Credential) };
    }
    OSTREL_RECORD_OWN_TEXT(SecurityKeyAssertion)
};

// One record serves both the first attempt and a later one with a second step: the code members
// and SecurityKey may stay empty, and the Supports flags say what the client can handle. Both
// flags default to false, so a client must opt in.
struct LoginRequest {
    QString Email{};
    QString Password{};
    QString TwoFactorCode{};
    QString RecoveryCode{};
    QString DeviceName{};
    bool RememberMe = false;
    QString TwoFactorMethod{};
    bool SupportsEmailCode = false;
    bool SupportsSecurityKey = false;
    std::optional<SecurityKeyAssertion> SecurityKey{};

    // Password is a plain Member here, so its value does go out with the record. Only the
    // hand-written ToString(), which leaves it out, keeps it from text forms; don't replace that
    // with the generated one.
    static constexpr auto Fields()
    {
        using T = LoginRequest;
        return std::tuple{ Member("email", &T::Email),
                           Member("password", &T::Password),
                           Member("twoFactorCode", &T::TwoFactorCode),
                           Member("recoveryCode", &T::RecoveryCode),
                           Member("deviceName", &T::DeviceName),
                           Member("rememberMe", &T::RememberMe),
                           Member("twoFactorMethod", &T::TwoFactorMethod),
                           Member("supportsEmailCode", &T::SupportsEmailCode),
                           Member("supportsSecurityKey", &T::SupportsSecurityKey),
                           Member("securityKey", &T::SecurityKey) };
    }
    OSTREL_RECORD_OWN_TEXT(LoginRequest)
};

// OptionsJson holds JSON as text inside a single string member, so it has to be parsed separately
// from the record around it.
struct SecurityKeyChallenge {
    QString CeremonyId{};
    QString OptionsJson{};
    QString Origin{};

    static constexpr auto Fields()
    {
        using T = SecurityKeyChallenge;
        return std::tuple{ Member("ceremonyId", &T::CeremonyId), Member("optionsJson", &T::OptionsJson),
                           Member("origin", &T::Origin) };
    }
    OSTREL_RECORD(SecurityKeyChallenge)
};

struct SecurityKeyLoginRequest {
    // Unset in a default-constructed request, so fill it before sending. Its text is masked by
    // SecurityKeyAssertion itself, which lets the entry below be a plain Member.
    std::optional<SecurityKeyAssertion> Assertion{};
    QString DeviceName{};
    bool RememberMe = false;

    static constexpr auto Fields()
    {
        using T = SecurityKeyLoginRequest;
        return std::tuple{ Member("assertion", &T::Assertion), Member("deviceName", &T::DeviceName),
                           Member("rememberMe", &T::RememberMe) };
    }
    OSTREL_RECORD(SecurityKeyLoginRequest)
};

// The token is its only member and is Secret, so the text form gives no hint of its value.
// LogoutRequest has the same shape but is a separate type, which stops one being passed for the
// other.
struct RefreshRequest {
    QString RefreshToken{};

    static constexpr auto Fields() { return std::tuple{ Secret("refreshToken", &RefreshRequest::RefreshToken) }; }
    OSTREL_RECORD(RefreshRequest)
};

struct LogoutRequest {
    QString RefreshToken{};

    static constexpr auto Fields() { return std::tuple{ Secret("refreshToken", &LogoutRequest::RefreshToken) }; }
    OSTREL_RECORD(LogoutRequest)
};

struct EmailLinkRequest {
    QString Token{};

    static constexpr auto Fields() { return std::tuple{ Secret("token", &EmailLinkRequest::Token) }; }
    OSTREL_RECORD(EmailLinkRequest)
};

// Adds a Code to what EmailLinkRequest carries. Both values are Secret, because either one is part
// of the proof of identity.
struct EmailCodeRequest {
    QString Token{};
    QString Code{};

    static constexpr auto Fields()
    {
        return std::tuple{ Secret("token", &EmailCodeRequest::Token), Secret("code", &EmailCodeRequest::Code) };
    }
    OSTREL_RECORD(EmailCodeRequest)
};

// Role and RoleLabel are separate texts; base decisions on Role and keep RoleLabel for display.
struct AppUserProfile {
    QUuid Id{};
    QString DisplayName{};
    QString Email{};
    QString Role{};
    QString RoleLabel{};
    QUuid OrganizationId{};
    QString OrganizationName{};
    QString PreferredLanguage{};
    bool FromDirectory = false;

    static constexpr auto Fields()
    {
        using T = AppUserProfile;
        return std::tuple{ Member("id", &T::Id),
                           Member("displayName", &T::DisplayName),
                           Member("email", &T::Email),
                           Member("role", &T::Role),
                           Member("roleLabel", &T::RoleLabel),
                           Member("organizationId", &T::OrganizationId),
                           Member("organizationName", &T::OrganizationName),
                           Member("preferredLanguage", &T::PreferredLanguage),
                           Member("fromDirectory", &T::FromDirectory) };
    }
    OSTREL_RECORD(AppUserProfile)
};

struct TokenResponse {
    // The rule for both tokens, also applied to a remembered refresh token:
    // 1 to 512 characters, each printable ASCII other than space.
    static bool IsWellFormedToken(const QString& text);
    // Counts QChar units. As accepted characters are all ASCII, it equals the byte length in UTF-8
    // too.
    static constexpr qsizetype MaxTokenLength = 512;

    QString AccessToken{};
    int32_t AccessTokenExpiresIn = 0;
    QString RefreshToken{};
    QDateTime SessionExpiresAt{};
    // Unset when no profile comes with the tokens, so test it before reading a name or role.
    std::optional<AppUserProfile> User{};

    // Just the two tokens are Secret, so expiry values and profile stay readable in text. Listing
    // a token here doesn't check it; that takes a call to IsWellFormedToken().
    static constexpr auto Fields()
    {
        using T = TokenResponse;
        return std::tuple{ Secret("accessToken", &T::AccessToken), Member("accessTokenExpiresIn", &T::AccessTokenExpiresIn),
                           Secret("refreshToken", &T::RefreshToken), Member("sessionExpiresAt", &T::SessionExpiresAt),
                           Member("user", &T::User) };
    }
    OSTREL_RECORD(TokenResponse)
};

struct AppLanguageChoice {
    QString Language{};

    static constexpr auto Fields() { return std::tuple{ Member("language", &AppLanguageChoice::Language) }; }
    OSTREL_RECORD(AppLanguageChoice)
};

} // namespace Ostrel::Contracts::App
