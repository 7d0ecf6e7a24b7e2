/*
 * Builds the assertion a test sends back for a sign-in ceremony, signed by a scripted key. The
 * ceremony's options supply the challenge and relying party id, and the members of KeyAnswer
 * override single values. The client data is serialised once, and those bytes go both to the key
 * and into the response. The credential then travels as a JSON string inside the assertion.
 */
#include "KeyAnswer.h"

namespace DevServerTests {

QString B64Url(const QByteArray& bytes)
{
    // One byte gives two characters here, since the "==" that padding would add is left off.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

namespace {

// The console's client data: these members in this order, compact.
QByteArray ClientData(const QString& type, const QString& challenge, const QString& origin)
{
    Json data;
    data["type"] = Str(type);
    data["challenge"] = Str(challenge);
    data["origin"] = Str(origin);
    data["crossOrigin"] = false;
    return QByteArray::fromStdString(data.dump());
}

} // namespace

Json KeyAnswer::For(const Json& challenge, OstrelTest::ScriptedSecurityKey& key) const
{
    // optionsJson is a string that itself holds JSON, so it needs its own parse.
    const Json options = Json::parse(challenge["optionsJson"].get<std::string>());
    const QString challengeText = Challenge.value_or(QString::fromStdString(options["challenge"].get<std::string>()));
    const QString origin = Origin.value_or(QString::fromStdString(challenge["origin"].get<std::string>()));
    const QByteArray clientData = ClientData(Type, challengeText, origin);
    const QString rpId = RpId.value_or(QString::fromStdString(options["rpId"].get<std::string>()));
    // The added space is still valid JSON but changes the signed bytes, so the signature no longer
    // matches the clientDataJSON sent below.
    OstrelTest::ScriptedSecurityKey::Signature signature = key.Sign(rpId, SignOtherData ? clientData + ' ' : clientData);

    const QString id = B64Url(CredentialId.value_or(OstrelTest::ScriptedSecurityKey::CredentialId));
    Json response;
    response["clientDataJSON"] = Str(B64Url(clientData));
    response["authenticatorData"] = Str(B64Url(signature.AuthenticatorData));
    response["signature"] = Str(B64Url(signature.Signature));
    response["userHandle"] = nullptr;
    Json credential;
    credential["id"] = Str(id);
    credential["rawId"] = Str(id);
    credential["type"] = "public-key";
    credential["response"] = response;
    credential["clientExtensionResults"] = Json::object();
    Json assertion;
    assertion["ceremonyId"] = challenge["ceremonyId"];
    assertion["credential"] = credential.dump();
    return assertion;
}

} // namespace DevServerTests
