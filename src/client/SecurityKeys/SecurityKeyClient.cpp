/*
 * Turns a server's challenge into a signed assertion, or into a status that tells why there is
 * none. The challenge is first checked and converted into a request, the platform then signs that
 * request, and the outcome is checked again before it is written as JSON. The client data handed
 * to the platform inside the request is the same byte array that goes into the JSON, so the server
 * can verify the signature against it.
 */
#include "SecurityKeyClient.h"

#include "UnavailableSecurityKeys.h"

#include "common/Errors.h"
#include "contracts/Json/JsonWriter.h"

namespace Ostrel::Client::SecurityKeys {

namespace {

QString Base64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

// The fallback for a null platform lets the other methods dereference m_platform without a check.
SecurityKeyClient::SecurityKeyClient(std::shared_ptr<ISecurityKeyPlatform> platform, ServerEndpoint server)
    : m_platform(platform ? std::move(platform) : UnavailableSecurityKeys::Shared())
    , m_server(std::move(server))
{
}

QCoro::Task<SecurityKeyResult> SecurityKeyClient::AnswerAsync(
    std::optional<Contracts::App::SecurityKeyChallenge> challenge, quintptr window, std::optional<QString> pin,
    CancellationToken token)
{
    if (!challenge)
        throw ArgumentError(QStringLiteral("challenge"));
    std::optional<SecurityKeyRequest> request;
    // This status also covers malformed options, since TryCreate reports every refusal as a plain
    // false.
    if (!SecurityKeyRequest::TryCreate(*challenge, m_server, request))
        co_return SecurityKeyResult{ SecurityKeyStatus::ForeignRequest, std::nullopt };

    // Keeps the platform alive for the wait, should this client go first.
    std::shared_ptr<ISecurityKeyPlatform> platform = m_platform;
    // The request is passed as a copy because its allow list and client data are needed again
    // after the wait.
    SecurityKeyOutcome outcome = co_await platform->SignAsync(*request, window, std::move(pin), token);
    if (outcome.Status != SecurityKeyStatus::Succeeded)
        co_return SecurityKeyResult{ outcome.Status, std::nullopt };
    if (!outcome.Signature)
        co_return SecurityKeyResult{ SecurityKeyStatus::Failed, std::nullopt };

    const QByteArray& id = outcome.Signature->CredentialId;
    // An empty allow list accepts any credential; otherwise the returned id must equal a listed
    // one byte for byte.
    if (!request->AllowCredentials.isEmpty() && !request->AllowCredentials.contains(id))
        co_return SecurityKeyResult{ SecurityKeyStatus::NotRecognized, std::nullopt };

    co_return SecurityKeyResult{ SecurityKeyStatus::Succeeded,
                                 Contracts::App::SecurityKeyAssertion{
                                     challenge->CeremonyId, CredentialJson(request->ClientData, *outcome.Signature) } };
}

QString SecurityKeyClient::CredentialJson(const QByteArray& clientData, const SecurityKeySignature& signature)
{
    Contracts::Json::JsonWriter w(Contracts::Json::Escaping::Relaxed);
    const QString id = Base64Url(signature.CredentialId);
    w.StartObject();
    w.String(u"id", id);
    w.String(u"rawId", id);
    w.String(u"type", QString::fromLatin1(SecurityKeyRequest::CredentialType));
    w.Name(u"response").StartObject();
    w.String(u"clientDataJSON", Base64Url(clientData));
    w.String(u"authenticatorData", Base64Url(signature.AuthenticatorData));
    w.String(u"signature", Base64Url(signature.Signature));
    // The member is always written, and a missing or empty handle becomes null.
    w.Name(u"userHandle");
    if (signature.UserHandle && !signature.UserHandle->isEmpty())
        w.String(Base64Url(*signature.UserHandle));
    else
        w.Null();
    w.EndObject();
    w.Name(u"clientExtensionResults").StartObject().EndObject();
    w.EndObject();
    return w.Text();
}

} // namespace Ostrel::Client::SecurityKeys
