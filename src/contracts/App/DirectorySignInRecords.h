/*
 * Carries sign-in through a directory connector and the setup of a second factor. A login name
 * goes out in SignInMethodRequest; the response can bring a challenge and connector keys, and
 * DirectoryLoginRequest has members for the challenge id and one envelope per connector. The setup
 * records share a SetupToken between the request and its confirmation, which can end in tokens and
 * recovery codes. Sensitive values are kept out of text forms either by Secret entries or by a
 * hand-written ToString().
 */
#pragma once

#include "contracts/App/SignInRecords.h"
#include "contracts/Connector/SealedDirectoryPassword.h"

namespace Ostrel::Contracts::App {

using Records::List;

struct SignInMethodRequest {
    QString Login{};

    static constexpr auto Fields() { return std::tuple{ Member("login", &SignInMethodRequest::Login) }; }
    OSTREL_RECORD(SignInMethodRequest)
};

// ConnectorId is the link to DirectoryPasswordEnvelope, which repeats it to say which connector
// its sealed password belongs to.
struct DirectoryConnectorKey {
    QUuid ConnectorId{};
    QString PublicKey{};
    QString Fingerprint{};

    static constexpr auto Fields()
    {
        using T = DirectoryConnectorKey;
        return std::tuple{ Member("connectorId", &T::ConnectorId), Member("publicKey", &T::PublicKey),
                           Member("fingerprint", &T::Fingerprint) };
    }
    OSTREL_RECORD(DirectoryConnectorKey)
};

// Everything besides Method can stay at its default, so check that the challenge values, IssuedAt
// and Connectors are filled before building a DirectoryLoginRequest from them.
struct SignInMethodResponse {
    QString Method{};
    QString ChallengeId{};
    QString Nonce{};
    std::optional<QDateTime> IssuedAt{};
    List<DirectoryConnectorKey> Connectors{};

    static constexpr auto Fields()
    {
        using T = SignInMethodResponse;
        return std::tuple{ Member("method", &T::Method), Member("challengeId", &T::ChallengeId), Member("nonce", &T::Nonce),
                           Member("issuedAt", &T::IssuedAt), Member("connectors", &T::Connectors) };
    }
    OSTREL_RECORD(SignInMethodResponse)
};

struct DirectoryPasswordEnvelope {
    QUuid ConnectorId{};
    // Holds the password only in sealed form. Unset is possible, so test it before use.
    std::optional<Connector::SealedDirectoryPassword> Password{};

    static constexpr auto Fields()
    {
        using T = DirectoryPasswordEnvelope;
        return std::tuple{ Member("connectorId", &T::ConnectorId), Member("password", &T::Password) };
    }
    OSTREL_RECORD(DirectoryPasswordEnvelope)
};

// ToString() is written by hand for this record. A member added here and to Fields() doesn't show
// up there by itself, and one that holds a secret must be added masked or left out.
struct DirectoryLoginRequest {
    QString ChallengeId{};
    List<DirectoryPasswordEnvelope> Envelopes{};
    QString TwoFactorCode{};
    QString RecoveryCode{};
    QString DeviceName{};
    bool RememberMe = false;
    QString TwoFactorMethod{};
    bool SupportsEmailCode = false;
    bool SupportsSecurityKey = false;
    std::optional<SecurityKeyAssertion> SecurityKey{};

    // The codes and the security key are plain Member entries, not Secret; what hides them in text
    // is the record's own ToString(). Switching to the generated text would lose that.
    static constexpr auto Fields()
    {
        using T = DirectoryLoginRequest;
        return std::tuple{ Member("challengeId", &T::ChallengeId),
                           Member("envelopes", &T::Envelopes),
                           Member("twoFactorCode", &T::TwoFactorCode),
                           Member("recoveryCode", &T::RecoveryCode),
                           Member("deviceName", &T::DeviceName),
                           Member("rememberMe", &T::RememberMe),
                           Member("twoFactorMethod", &T::TwoFactorMethod),
                           Member("supportsEmailCode", &T::SupportsEmailCode),
                           Member("supportsSecurityKey", &T::SupportsSecurityKey),
                           Member("securityKey", &T::SecurityKey) };
    }
    OSTREL_RECORD_OWN_TEXT(DirectoryLoginRequest)
};

struct TwoFactorSetupRequest {
    QString SetupToken{};

    // Secret keeps the token out of the record's text form, which is why this struct needs no
    // ToString() of its own.
    static constexpr auto Fields() { return std::tuple{ Secret("setupToken", &TwoFactorSetupRequest::SetupToken) }; }
    OSTREL_RECORD(TwoFactorSetupRequest)
};

// All three members can reveal the shared key, so ToString() returns one fixed masked text and
// reads none of them.
struct TwoFactorSetupResponse {
    QString SharedKey{};
    QString AuthenticatorUri{};
    QString QrCodePng{};

    static constexpr auto Fields()
    {
        using T = TwoFactorSetupResponse;
        return std::tuple{ Member("sharedKey", &T::SharedKey), Member("authenticatorUri", &T::AuthenticatorUri),
                           Member("qrCodePng", &T::QrCodePng) };
    }
    OSTREL_RECORD_OWN_TEXT(TwoFactorSetupResponse)
};

// Repeats the SetupToken of TwoFactorSetupRequest and adds the code that proves the setup. Both
// are Secret; the device name and the flag stay readable.
struct TwoFactorSetupConfirmRequest {
    QString SetupToken{};
    QString Code{};
    QString DeviceName{};
    bool RememberMe = false;

    static constexpr auto Fields()
    {
        using T = TwoFactorSetupConfirmRequest;
        return std::tuple{ Secret("setupToken", &T::SetupToken), Secret("code", &T::Code),
                           Member("deviceName", &T::DeviceName), Member("rememberMe", &T::RememberMe) };
    }
    OSTREL_RECORD(TwoFactorSetupConfirmRequest)
};

struct TwoFactorSetupConfirmResponse {
    // Unset when the reply brings no tokens, so test it before reading. TokenResponse marks its
    // own two tokens Secret, hence the plain Member entry for it below.
    std::optional<TokenResponse> Tokens{};
    List<QString> RecoveryCodes{};

    static constexpr auto Fields()
    {
        using T = TwoFactorSetupConfirmResponse;
        return std::tuple{ Member("tokens", &T::Tokens), Secret("recoveryCodes", &T::RecoveryCodes) };
    }
    OSTREL_RECORD(TwoFactorSetupConfirmResponse)
};

} // namespace Ostrel::Contracts::App
