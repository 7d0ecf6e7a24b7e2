#pragma once

#include "SecurityKeyRequest.h"
#include "SecurityKeyStatus.h"

#include "contracts/App/SignInRecords.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Ostrel::Client::SecurityKeys {

// What the authenticator returned for one signature.
struct SecurityKeySignature {
    QByteArray CredentialId{};
    QByteArray AuthenticatorData{};
    QByteArray Signature{};
    // Absent when the authenticator returned none.
    std::optional<QByteArray> UserHandle{};

    friend bool operator==(const SecurityKeySignature& a, const SecurityKeySignature& b)
    {
        if (a.UserHandle.has_value() != b.UserHandle.has_value())
            return false;
        return Detail::SameBytes(a.CredentialId, b.CredentialId)
            && Detail::SameBytes(a.AuthenticatorData, b.AuthenticatorData)
            && Detail::SameBytes(a.Signature, b.Signature)
            && (!a.UserHandle || Detail::SameBytes(*a.UserHandle, *b.UserHandle));
    }
    QString ToString() const;
};

// The platform's answer: a signature only on success.
struct SecurityKeyOutcome {
    SecurityKeyStatus Status = SecurityKeyStatus::Failed;
    std::optional<SecurityKeySignature> Signature{};

    friend bool operator==(const SecurityKeyOutcome&, const SecurityKeyOutcome&) = default;
    QString ToString() const;
};

// The answer to one ceremony: an assertion only on success.
struct SecurityKeyResult {
    SecurityKeyStatus Status = SecurityKeyStatus::Failed;
    std::optional<Contracts::App::SecurityKeyAssertion> Assertion{};

    bool Succeeded() const { return Status == SecurityKeyStatus::Succeeded && Assertion.has_value(); }

    friend bool operator==(const SecurityKeyResult&, const SecurityKeyResult&) = default;
    // Never shows the assertion's members.
    QString ToString() const;
};

} // namespace Ostrel::Client::SecurityKeys
