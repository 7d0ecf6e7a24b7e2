/*
 * Checks a server's challenge against the configured server and turns it into the request an
 * authenticator signs. TryCreate compares the origin before parsing anything, then reads the
 * challenge, the relying party id, the allowed credentials and the timeout from the options JSON.
 * The first check that fails ends it with false and an empty request, so a partly filled one never
 * gets out. The client data is built last, from values that have passed.
 */
#include "SecurityKeyRequest.h"

#include "client/ServerEndpoint.h"
#include "contracts/Json/JsonRead.h"
#include "contracts/Json/JsonWriter.h"
#include "contracts/Records/Record.h"

namespace Ostrel::Client::SecurityKeys {

namespace Json = Contracts::Json;

namespace {

bool IsBase64UrlChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Strict base64url: its own alphabet, padding only when complete, and no
// length that leaves a lone character.
std::optional<QByteArray> DecodeBase64Url(const std::string& text)
{
    size_t length = text.size();
    // Padding is dropped only from a text whose length is a multiple of four. "QQ==" shrinks to
    // two characters and decodes to one byte, while "QQ=" keeps its sign and fails the alphabet
    // check below.
    if (length % 4 == 0) {
        size_t pads = 0;
        while (pads < 2 && length > pads && text[length - 1 - pads] == '=')
            ++pads;
        length -= pads;
    }
    // One leftover character carries six bits, too few for a byte.
    if (length % 4 == 1)
        return std::nullopt;
    for (size_t i = 0; i < length; ++i) {
        if (!IsBase64UrlChar(text[i]))
            return std::nullopt;
    }
    auto result = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text.substr(0, length)),
                                                 QByteArray::Base64UrlEncoding
                                                     | QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return std::move(result.decoded);
}

} // namespace

// Writes days only when there are any, and the fraction only when it is not zero: 90,061,500 ms
// becomes "1.01:01:01.5000000".
QString Detail::TimeSpanText(std::chrono::milliseconds value)
{
    long long ms = value.count();
    QString sign;
    if (ms < 0) {
        sign = QStringLiteral("-");
        ms = -ms;
    }
    const long long days = ms / 86'400'000;
    const long long hours = ms / 3'600'000 % 24;
    const long long minutes = ms / 60'000 % 60;
    const long long seconds = ms / 1000 % 60;
    const long long fraction = ms % 1000;
    QString text = sign;
    if (days != 0)
        text += QString::number(days) + QLatin1Char('.');
    text += QStringLiteral("%1:%2:%3")
                .arg(hours, 2, 10, QLatin1Char('0'))
                .arg(minutes, 2, 10, QLatin1Char('0'))
                .arg(seconds, 2, 10, QLatin1Char('0'));
    // The fraction has seven digits, so milliseconds are scaled by 10,000: 5 ms gives ".0050000".
    if (fraction != 0)
        text += QStringLiteral(".%1").arg(fraction * 10'000, 7, 10, QLatin1Char('0'));
    return text;
}

bool SecurityKeyRequest::TryCreate(const Contracts::App::SecurityKeyChallenge& challenge, const ServerEndpoint& server,
                                   std::optional<SecurityKeyRequest>& request)
{
    request.reset();
    if (challenge.Origin.isNull() || challenge.Origin.compare(server.Origin(), Qt::CaseInsensitive) != 0)
        return false;

    auto options = Json::Parse(challenge.OptionsJson.toUtf8());
    if (!options || !options->is_object())
        return false;

    const Json::json* challengeMember = Json::Member(*options, "challenge");
    if (!challengeMember || !challengeMember->is_string())
        return false;
    const std::string& challengeText = challengeMember->get_ref<const std::string&>();
    // Decoding only proves the text well formed; the bytes are dropped and the original text goes
    // into the client data. The empty check is separate because an empty text decodes without
    // error.
    if (challengeText.empty() || !DecodeBase64Url(challengeText))
        return false;

    // The id must equal the whole host, in its encoded ASCII form; a parent domain is refused. A
    // missing or non-string rpId falls back to the host.
    const QString host = server.BaseAddress().host(QUrl::FullyEncoded);
    QString rpId = host;
    if (const Json::json* member = Json::Member(*options, "rpId"); member && member->is_string())
        rpId = Json::ToQString(member->get_ref<const std::string&>());
    if (rpId.compare(host, Qt::CaseInsensitive) != 0)
        return false;

    QList<QByteArray> allowed;
    if (const Json::json* list = Json::Member(*options, "allowCredentials"); list && list->is_array()) {
        for (const Json::json& entry : *list) {
            // Tested before the append, so a list of exactly MaxAllowCredentials passes and one
            // more entry refuses the whole request instead of being cut off.
            if (allowed.size() == MaxAllowCredentials || !entry.is_object())
                return false;
            const Json::json* id = Json::Member(entry, "id");
            if (!id || !id->is_string() || id->get_ref<const std::string&>().empty())
                return false;
            auto bytes = DecodeBase64Url(id->get_ref<const std::string&>());
            if (!bytes)
                return false;
            allowed.append(std::move(*bytes));
        }
    }

    std::chrono::milliseconds timeout = DefaultTimeout;
    if (const Json::json* member = Json::Member(*options, "timeout")) {
        if (!member->is_number())
            return false;
        // A number that is zero, negative or not readable as an Int32 keeps the default, and a
        // larger one than MaxTimeout is capped.
        auto ms = Json::AsInt32(member);
        if (ms && *ms > 0)
            timeout = std::min(std::chrono::milliseconds(*ms), MaxTimeout);
    }

    // The origin comes from the server's own settings, as the challenge's may differ in case.
    request = SecurityKeyRequest{ rpId, ClientDataFor(Json::ToQString(challengeText), server.Origin()),
                                  std::move(allowed), timeout };
    return true;
}

// The signature covers a hash of these exact bytes, so they are built once and kept; serializing
// again with another order or escaping would break verification.
QByteArray SecurityKeyRequest::ClientDataFor(const QString& challenge, const QString& origin)
{
    Json::JsonWriter w(Json::Escaping::Relaxed);
    w.StartObject();
    w.String(u"type", QString::fromLatin1(ClientDataType));
    w.String(u"challenge", challenge);
    w.String(u"origin", origin);
    w.Bool(u"crossOrigin", false);
    w.EndObject();
    return w.Bytes();
}

QString SecurityKeyRequest::ToString() const
{
    // Client data and credential ids appear as fixed type names, which keeps their contents out of
    // the text.
    return Contracts::Records::TextForm("SecurityKeyRequest")
        .Raw(u"RpId", RpId)
        .Raw(u"ClientData", QStringLiteral("Byte[]"))
        .Raw(u"AllowCredentials", QStringLiteral("List<Byte[]>"))
        .Raw(u"Timeout", Detail::TimeSpanText(Timeout))
        .Done();
}

} // namespace Ostrel::Client::SecurityKeys
