#pragma once

#include "ISecurityKeyPlatform.h"

#include "client/ServerEndpoint.h"

#include <memory>

namespace Ostrel::Client::SecurityKeys {

// Answers the server's security-key ceremonies through a platform: checks
// that the ceremony belongs to the configured server, has the authenticator
// sign it, and builds the assertion the server verifies.
class SecurityKeyClient {
public:
    // Without a platform, the shared unavailable one.
    SecurityKeyClient(std::shared_ptr<ISecurityKeyPlatform> platform, ServerEndpoint server);

    bool IsAvailable() const { return m_platform->IsAvailable(); }
    bool AsksForPin() const { return m_platform->AsksForPin(); }
    ISecurityKeyPlatform& Platform() const { return *m_platform; }

    // Throws ArgumentError("challenge") without a challenge; every other
    // failure is a status of the result.
    QCoro::Task<SecurityKeyResult> AnswerAsync(std::optional<Contracts::App::SecurityKeyChallenge> challenge,
                                               quintptr window, std::optional<QString> pin,
                                               CancellationToken token = {});

    // The credential JSON of an assertion, binary values in unpadded base64url.
    static QString CredentialJson(const QByteArray& clientData, const SecurityKeySignature& signature);

private:
    std::shared_ptr<ISecurityKeyPlatform> m_platform;
    ServerEndpoint m_server;
};

} // namespace Ostrel::Client::SecurityKeys
