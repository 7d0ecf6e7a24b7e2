/*
 * Checks the server's directory answer and seals one password for each connector it lists. Seal
 * runs IsUsable first, and that check is what lets it dereference the decoded nonce, the issue
 * time and the connector list without further tests. Base64 text goes through one strict decoder
 * for both the check and the real decoding, so the two cannot disagree.
 */
#include "DirectoryPasswords.h"

#include "common/Errors.h"
#include "contracts/Connector/DirectoryPasswordSeal.h"

namespace Ostrel::App::Core::Auth {

using namespace Contracts::App;

namespace {

bool IsBase64Space(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool IsBase64Char(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
}

// The decoded bytes, or nothing for text that is not standard padded Base64.
std::optional<QByteArray> DecodeBase64(const QString& text)
{
    QByteArray compact;
    compact.reserve(text.size());
    for (QChar c : text) {
        if (IsBase64Space(c))
            continue;
        if (!IsBase64Char(c) && c != u'=')
            return std::nullopt;
        // The narrowing cast loses nothing, since the checks above let just ASCII through.
        compact.append(static_cast<char>(c.unicode()));
    }
    if (compact.size() % 4 != 0)
        return std::nullopt;
    const qsizetype firstPad = compact.indexOf('=');
    if (firstPad >= 0) {
        // At most two pads may end the text: QUI= passes, while Q=== has three from index 1 and is
        // refused.
        if (compact.size() - firstPad > 2)
            return std::nullopt;
        // A pad must not be followed by data: QQ=A passes the count above but fails here on its
        // last character.
        for (qsizetype i = firstPad; i < compact.size(); ++i) {
            if (compact[i] != '=')
                return std::nullopt;
        }
    }
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

bool DirectoryPasswords::IsBase64(const QString& text, std::optional<qsizetype> requiredLength)
{
    // The limit counts the text as given, white space included, so oversized input is refused
    // before any decoding.
    if (text.isEmpty() || text.size() > 1024)
        return false;
    auto decoded = DecodeBase64(text);
    if (!decoded)
        return false;
    if (requiredLength)
        return decoded->size() == *requiredLength;
    // Text made of white space alone decodes to zero bytes and is refused here.
    return !decoded->isEmpty();
}

bool DirectoryPasswords::IsUsable(const SignInMethodResponse& method)
{
    if (method.Method != QStringLiteral("directory"))
        return false;
    if (method.ChallengeId.isEmpty() || method.ChallengeId.size() > MaxChallengeIdLength)
        return false;
    if (!method.IssuedAt || !method.Connectors)
        return false;
    if (!IsBase64(method.Nonce, NonceBytes))
        return false;
    // An empty connector list passes, and Seal then returns an empty list.
    for (const DirectoryConnectorKey& connector : *method.Connectors) {
        if (!IsBase64(connector.PublicKey))
            return false;
    }
    return true;
}

QList<DirectoryPasswordEnvelope> DirectoryPasswords::Seal(const SignInMethodResponse& method, const QString& password)
{
    // Null is refused, but an empty, non-null string passes this check.
    if (password.isNull())
        throw ArgumentError(QStringLiteral("password"));
    if (!IsUsable(method))
        throw ArgumentError(QStringLiteral("method"), QStringLiteral("Demande de connexion incomplète."));
    const QByteArray nonce = *DecodeBase64(method.Nonce);
    QList<DirectoryPasswordEnvelope> envelopes;
    envelopes.reserve(method.Connectors->size());
    for (const DirectoryConnectorKey& connector : *method.Connectors) {
        const QByteArray publicKey = *DecodeBase64(connector.PublicKey);
        envelopes.append(DirectoryPasswordEnvelope{
            connector.ConnectorId,
            Contracts::Connector::DirectoryPasswordSeal::Seal(password, publicKey, connector.ConnectorId,
                                                              method.ChallengeId, nonce, *method.IssuedAt) });
    }
    return envelopes;
}

bool DirectoryPasswords::IsWindowsLogin(const QString& login)
{
    if (login.isNull())
        throw ArgumentError(QStringLiteral("login"));
    return login.contains(u'\\') || !login.contains(u'@');
}

} // namespace Ostrel::App::Core::Auth
