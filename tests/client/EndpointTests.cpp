/*
 * Fixes how the client reads a server address, decides whether a URL belongs to that server,
 * announces its language and describes itself. Bad addresses go through TryParse for the refusal
 * texts and through Parse for the exception, while good ones are compared in their normalised
 * forms. The display language is static state in ServerHttp, so its test runs as one sequence in
 * which later checks depend on the value set before.
 */
#include "client/ClientInfo.h"
#include "client/ServerEndpoint.h"
#include "client/ServerHttp.h"
#include "common/Errors.h"

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace Ostrel::Client;

namespace {

// Expects the refusal and returns its text. On failure the endpoint must stay empty, so a caller
// cannot pick up a half-read address.
std::optional<QString> ParseError(const std::optional<QString>& value)
{
    std::optional<ServerEndpoint> endpoint;
    std::optional<QString> error;
    EXPECT_FALSE(ServerEndpoint::TryParse(value, endpoint, error));
    EXPECT_FALSE(endpoint);
    return error;
}

} // namespace

TEST(ServerEndpoint, NormalisesHostAndDefaultPort)
{
    // The base address ends in a slash and the origin does not. A default port is dropped, as with
    // :443 on https, while 8443, 5080 and 9000 are kept.
    struct Case {
        const char* value;
        const char* base;
        const char* origin;
    } cases[] = {
        { "https://SUPPORT.Example.COM:443", "https://support.example.com/", "https://support.example.com" },
        { "https://support.example.com:8443/", "https://support.example.com:8443/", "https://support.example.com:8443" },
        { "http://127.0.0.1:5080", "http://127.0.0.1:5080/", "http://127.0.0.1:5080" },
        { "http://localhost/", "http://localhost/", "http://localhost" },
        { "http://[::1]:9000", "http://[::1]:9000/", "http://[::1]:9000" },
    };
    for (const auto& c : cases) {
        ServerEndpoint endpoint = ServerEndpoint::Parse(QString(c.value));
        EXPECT_EQ(endpoint.BaseAddress().toString(), c.base) << c.value;
        EXPECT_EQ(endpoint.Origin(), c.origin) << c.value;
        EXPECT_EQ(endpoint.ToString(), c.origin) << c.value;
    }
}

TEST(ServerEndpoint, RefusesWithTheirTexts)
{
    const QString onlyParts = QString::fromUtf8(" ». Indiquez seulement le schéma, l'hôte et le port.");
    // Each address is valid https apart from one extra part: a path, user info, a query or a
    // fragment.
    for (const char* value : { "https://a.example/api", "https://user:pw@a.example", "https://a.example/?x=1",
                               "https://a.example/#f" })
        EXPECT_EQ(ParseError(QString(value)), QString::fromUtf8("Adresse du serveur refusée : « ") + value + onlyParts);
    // Plain HTTP is a matter of the host: the loopback addresses in the test above are accepted
    // with it.
    EXPECT_EQ(ParseError(QString("http://support.example.com")),
              QString::fromUtf8("Adresse du serveur refusée : « http://support.example.com ». HTTPS est obligatoire "
                                "(HTTP n'est admis que sur la boucle locale)."));
    EXPECT_TRUE(ParseError(QString("ftp://a.example"))->contains("HTTPS est obligatoire"));
    // Without a scheme the text is not an address at all, hence "invalide" here and "refusée"
    // above.
    EXPECT_EQ(ParseError(QString("support.example.com")),
              QString::fromUtf8("Adresse du serveur invalide : « support.example.com »."));
    EXPECT_EQ(ParseError(std::nullopt), QString::fromUtf8("Adresse du serveur invalide : «  »."));
    try {
        ServerEndpoint::Parse(QString("nope"));
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.Parameter(), "url");
    }
    EXPECT_FALSE(ServerEndpoint::Default().Origin().isEmpty());
}

TEST(ServerEndpoint, SameOrigin)
{
    ServerEndpoint endpoint = ServerEndpoint::Parse(QString("https://support.example.com"));
    EXPECT_TRUE(endpoint.IsSameOrigin(QUrl("https://SUPPORT.example.com/api/app/v1/me?x=1")));
    EXPECT_TRUE(endpoint.IsSameOrigin(QUrl("https://support.example.com:443/x")));
    // User info makes Parse refuse an address, but it plays no part in comparing origins; scheme,
    // host and port do.
    EXPECT_TRUE(endpoint.IsSameOrigin(QUrl("https://user@support.example.com/x")));
    EXPECT_FALSE(endpoint.IsSameOrigin(QUrl("http://support.example.com/x")));
    EXPECT_FALSE(endpoint.IsSameOrigin(QUrl("https://support.example.com:8443/x")));
    // The host has to match as a whole; beginning with the server's name is not enough.
    EXPECT_FALSE(endpoint.IsSameOrigin(QUrl("https://support.example.com.evil.example/x")));
    // A relative URL has neither scheme nor host, so it does not count as the server's own.
    EXPECT_FALSE(endpoint.IsSameOrigin(QUrl("/api/app/v1/me")));
}

TEST(ServerHttp, DisplayLanguageAndAnnouncement)
{
    ServerHttp::SetDisplayLanguage(QString("de"));
    EXPECT_EQ(ServerHttp::DisplayLanguage(), "de");
    for (std::optional<QString> bad : { std::optional<QString>(), std::optional<QString>(""), std::optional<QString>("  ") })
        EXPECT_THROW(ServerHttp::SetDisplayLanguage(bad), ArgumentError);
    try {
        ServerHttp::SetDisplayLanguage(QString("de,fr"));
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.Parameter(), "value");
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf("Langue invalide : de,fr."), -1);
    }
    EXPECT_EQ(ServerHttp::DisplayLanguage(), "de") << "a refused value leaves the old one";
    // The setter accepts a quality value, but the header announced below carries the bare tag,
    // it-CH.
    ServerHttp::SetDisplayLanguage(QString("it-CH;q=0.8"));

    // Both language headers go, whatever their case, and a single new one is appended at the end;
    // the unrelated header keeps its place before it.
    Http::HeaderList headers { { "Accept-Language", "en" }, { "X-Other", "1" }, { "accept-language", "fr" } };
    ServerHttp::AnnounceLanguage(&headers);
    EXPECT_EQ(headers, (Http::HeaderList { { "X-Other", "1" }, { "Accept-Language", "it-CH" } }));
    EXPECT_THROW(ServerHttp::AnnounceLanguage(nullptr), ArgumentError);
    // The value outlives this test, so later tests in the same process start from "fr" and not
    // from it-CH.
    ServerHttp::SetDisplayLanguage(QString("fr"));
}

TEST(ClientInfo, UserAgentAndVersion)
{
    ClientInfo info("1.4.2", "PC-01 (Debian)");
    EXPECT_EQ(info.UserAgent(), "Ostrel.App/1.4.2 (Linux)");
    EXPECT_THROW(ClientInfo(" ", "x"), ArgumentError);
    EXPECT_THROW(ClientInfo("1.0.0", ""), ArgumentError);

    // The first argument wins and is cut at the plus sign: 2.1.0+abc123 becomes 2.1.0.
    EXPECT_EQ(ClientInfo::CurrentVersion(QString("2.1.0+abc123"), QString("2.1.0.0")), "2.1.0");
    // Cutting at a leading plus would leave nothing, so the text is kept whole instead of falling
    // back to the second argument.
    EXPECT_EQ(ClientInfo::CurrentVersion(QString("+abc"), QString("2.1.0.0")), "+abc");
    // A blank first argument falls back to the first three numbers of the second, 3.2.1 out of
    // 3.2.1.7.
    EXPECT_EQ(ClientInfo::CurrentVersion(QString(" "), QString("3.2.1.7")), "3.2.1");
    EXPECT_EQ(ClientInfo::CurrentVersion(std::nullopt, std::nullopt), "0.0.0");
    EXPECT_FALSE(ClientInfo::Current().Version().isEmpty());
    EXPECT_FALSE(ClientInfo::Current().DeviceName().isEmpty());
}

TEST(ClientInfo, DeviceNames)
{
    EXPECT_EQ(ClientInfo::BuildDeviceName("  PC \t  01\t", ""), "PC 01");
    EXPECT_EQ(ClientInfo::BuildDeviceName("PC", " Debian\n 12 "), "PC (Debian 12)");
    // The soft hyphen, the joiner and the escape character vanish without leaving a gap, while the
    // no-break space becomes a plain one. The space after \x1B also ends the escape sequence,
    // which would otherwise swallow the c as a hex digit.
    EXPECT_EQ(ClientInfo::Clean(QString::fromUtf8("a\u00AD\u200Db\x1B c\u00A0d")), "ab c d");
    EXPECT_FALSE(ClientInfo::BuildDeviceName(" ", "\t").isEmpty()) << "the unknown-computer text";

    // One character outside the basic plane, stored as two UTF-16 units. After 99 letters it would
    // straddle the limit of 100, so it is dropped whole and 99 units remain.
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_EQ(ClientInfo::TruncateDeviceName(QString(99, 'a') + pair).size(), 99);
    EXPECT_EQ(ClientInfo::TruncateDeviceName(QString(100, 'a')).size(), 100);
    EXPECT_EQ(ClientInfo::TruncateDeviceName(QString(150, 'a')).size(), 100);
}
