// Security keys: the ceremony options under /api/app/v1/auth/security-key/,
// and the assertion checked against the key registered for the account, both
// for the key alone and as the second step of a password sign-in.
#include "DevServer.h"

#include "Secrets.h"
#include "WebAuthn.h"

#include <QtEndian>

#include <algorithm>

namespace DevServer {

namespace {

// Longer than the 120 seconds the key is given, so an answer made at the last moment still finds
// its ceremony.
constexpr int CeremonySeconds = 300;
constexpr int KeyTimeoutMilliseconds = 120000;
constexpr qsizetype MaxCeremonies = 256; // the options request needs no account
constexpr qsizetype MaxAllowedKeys = 32; // the most a console takes
constexpr quint8 UserPresent = 0x01;

Reply Refused(const QString& detail)
{
    return Problem(401, QStringLiteral("invalid_security_key"), detail);
}

} // namespace

// The demo's security-key technician: the public half of the key pair of the
// test tools' scripted key.
const QByteArray Server::DemoSecurityKeyId = QByteArray::fromHex("6f7374726c2d73637269707465642d6b6579");
const QByteArray Server::DemoSecurityKeyPublicKey = QByteArray::fromBase64(
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE35UD42jr9stJ7knCY7e0xJwMp+FP2UHBbPnn6L7WnJc1Ucv5iVtwkMX+SlFkLoHU5za24pRzoV8Ehkvv0JhBHw==");

Reply Server::SecurityKeyOptions()
{
    // No account is named yet. A development server lists every registered key,
    // so that a key without a resident credential answers too; past what a
    // console takes, the key picks its own.
    QList<QByteArray> keys;
    for (const Account& account : m_accounts)
        if (account.SecurityKey)
            keys.append(account.SecurityKey->CredentialId);
    if (keys.size() > MaxAllowedKeys)
        keys.clear();
    // The ceremony is bound to no account; the key that answers decides who signs in.
    return JsonReply(200, NewKeyCeremony(std::nullopt, keys));
}

// Signs in with the key alone: the account is whichever one the accepted credential is registered
// to.
Reply Server::SecurityKeyLogin(const Json& body)
{
    const Json* assertion = Member(body, "assertion");
    if (!assertion || !assertion->is_object())
        return Problem(400, QStringLiteral("validation_failed"), QStringLiteral("A security-key assertion is required."));
    QString refusal;
    const auto id = AcceptAssertion(*assertion, std::nullopt, refusal);
    if (!id || !m_accounts.contains(*id))
        return Refused(refusal);
    const Account& account = m_accounts[*id];
    // Tested after the assertion, so by now the ceremony is spent and the key's counter has moved,
    // even though no tokens are given out.
    if (account.FromDirectory)
        return Problem(401, QStringLiteral("directory_sign_in_required"), QStringLiteral("This account signs in with its directory password first."));
    return JsonReply(200, Tokens(account));
}

// Stores a fresh challenge with everything the answer will be checked against, and returns the
// options for the key. Given an account, the ceremony can be answered by that account's key alone.
// An empty list of allowed keys leaves the choice to the authenticator.
Json Server::NewKeyCeremony(const std::optional<QUuid>& account, const QList<QByteArray>& allowed)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Expired ceremonies go first, so that they don't push out a live one at the limit below.
    for (auto it = m_keyCeremonies.begin(); it != m_keyCeremonies.end();)
        it = it->ExpiresAt <= now ? m_keyCeremonies.erase(it) : std::next(it);
    // All ceremonies are given the same lifetime, so the one that expires first is the oldest.
    // Dropping it makes room for the new one; its owner would then be told that there is no such
    // request.
    if (m_keyCeremonies.size() >= MaxCeremonies) {
        const auto oldest = std::min_element(m_keyCeremonies.begin(), m_keyCeremonies.end(),
            [](const KeyCeremony& a, const KeyCeremony& b) { return a.ExpiresAt < b.ExpiresAt; });
        m_keyCeremonies.erase(oldest);
    }

    KeyCeremony ceremony;
    ceremony.Challenge = RandomBytes(32);
    ceremony.RpId = m_authHost;
    // The origin is later compared as text with the one in the client data, where the default port
    // is left out: port 80 gives no suffix, port 8080 gives ":8080".
    ceremony.Origin = QStringLiteral("http://") + m_authHost + (m_port == 80 ? QString() : QStringLiteral(":%1").arg(m_port));
    ceremony.AccountId = account;
    ceremony.ExpiresAt = now.addSecs(CeremonySeconds);
    const QString id = NewToken(QStringLiteral("skc_"));
    m_keyCeremonies.insert(id, ceremony);

    Json keys = Json::array();
    for (const QByteArray& credential : allowed) {
        Json key;
        key["type"] = "public-key";
        key["id"] = Base64Url(credential).toStdString();
        keys.push_back(key);
    }
    Json options;
    options["challenge"] = Base64Url(ceremony.Challenge).toStdString();
    options["timeout"] = KeyTimeoutMilliseconds;
    options["rpId"] = ceremony.RpId.toStdString();
    options["allowCredentials"] = keys;
    options["userVerification"] = "preferred";
    Json answer;
    answer["ceremonyId"] = id.toStdString();
    // The options travel as a string holding JSON, not as a nested object.
    answer["optionsJson"] = options.dump();
    answer["origin"] = ceremony.Origin.toStdString();
    return answer;
}

// Checks an answer in stages: the ceremony, the credential's shape, its owner, the signed client
// data, the authenticator data, the signature and last the counter. A failure sets the refusal
// text and gives nothing; success gives the owner's id. A caller that already knows the account
// passes it, and then a key of another account is refused.
std::optional<QUuid> Server::AcceptAssertion(const Json& assertion, const std::optional<QUuid>& account, QString& refusal)
{
    const auto ceremonyId = StringMember(assertion, "ceremonyId");
    const auto found = ceremonyId ? m_keyCeremonies.constFind(*ceremonyId) : m_keyCeremonies.constEnd();
    if (found == m_keyCeremonies.constEnd()) {
        refusal = QStringLiteral("No such security-key request.");
        return std::nullopt;
    }
    // Copied because the erase on the next line ends the entry's life, while the checks below
    // still need its values.
    const KeyCeremony ceremony = *found;
    m_keyCeremonies.erase(found); // one answer per ceremony, right or wrong
    if (ceremony.ExpiresAt <= QDateTime::currentDateTimeUtc()) {
        refusal = QStringLiteral("The security-key request has expired.");
        return std::nullopt;
    }

    // The credential as the console writes it: binary values in base64url.
    const Json credential = Json::parse(StringMember(assertion, "credential").value_or(QString()).toStdString(), nullptr, false);
    const Json* response = Member(credential, "response");
    const auto id = FromBase64Url(StringMember(credential, "id").value_or(QString()));
    const auto rawId = StringMember(credential, "rawId");
    const auto bytes = [response](const char* name) {
        return response && response->is_object() ? FromBase64Url(StringMember(*response, name).value_or(QString())) : std::nullopt;
    };
    const auto clientData = bytes("clientDataJSON");
    const auto authenticatorData = bytes("authenticatorData");
    const auto signature = bytes("signature");
    // rawId may be absent, but when present it has to be the same text as id.
    if (StringMember(credential, "type") != QStringLiteral("public-key") || !id || id->isEmpty()
        || (rawId && *rawId != StringMember(credential, "id")) || !clientData || !authenticatorData || !signature) {
        refusal = QStringLiteral("The security-key answer is malformed.");
        return std::nullopt;
    }

    Account* owner = nullptr;
    for (Account& candidate : m_accounts)
        if (candidate.SecurityKey && candidate.SecurityKey->CredentialId == *id)
            owner = &candidate;
    // Both bindings have to hold where they are set: the account the ceremony was made for and the
    // account the caller expects.
    if (!owner || (ceremony.AccountId && *ceremony.AccountId != owner->Id) || (account && *account != owner->Id)) {
        refusal = QStringLiteral("This key is not registered to the account.");
        return std::nullopt;
    }

    // The challenge ties the answer to this ceremony, and the origin to this server's address.
    // These fields count for something because the signature checked below covers the hash of the
    // same bytes.
    const Json client = Json::parse(clientData->toStdString(), nullptr, false);
    if (StringMember(client, "type") != QStringLiteral("webauthn.get") || StringMember(client, "challenge") != Base64Url(ceremony.Challenge)
        || StringMember(client, "origin") != ceremony.Origin || BoolMember(client, "crossOrigin").value_or(false)) {
        refusal = QStringLiteral("The key signed another request or for another address.");
        return std::nullopt;
    }

    // Authenticator data: the relying party's SHA-256, the flags, the counter (big-endian).
    if (authenticatorData->size() < 37 || authenticatorData->left(32) != Sha256(ceremony.RpId.toUtf8())) {
        refusal = QStringLiteral("The key signed for another relying party.");
        return std::nullopt;
    }
    // The flags are byte 32, right after the hash; the size check above guarantees that they and
    // the four counter bytes are there.
    if (!(static_cast<quint8>(authenticatorData->at(32)) & UserPresent)) {
        refusal = QStringLiteral("The key was not touched.");
        return std::nullopt;
    }
    // The key signs the authenticator data followed by the SHA-256 of the client data. The hash is
    // taken over the bytes as received, since writing the parsed JSON out again could change them.
    if (!VerifyEs256(owner->SecurityKey->PublicKey, *authenticatorData + Sha256(*clientData), *signature)) {
        refusal = QStringLiteral("The signature does not match the registered key.");
        return std::nullopt;
    }
    // Bytes 33 to 36, read after the signature check so that an unsigned value can't move the
    // stored counter.
    const quint32 counter = qFromBigEndian<quint32>(authenticatorData->constData() + 33);
    if (counter <= owner->SecurityKey->SignCount) {
        // A replayed answer, or a copy of the key.
        refusal = QStringLiteral("The key's signature counter did not go up.");
        return std::nullopt;
    }
    // Remembered for the next sign-in: after a 6 is accepted, another 6 is refused and a 7 passes.
    owner->SecurityKey->SignCount = counter;
    return owner->Id;
}

} // namespace DevServer
