/*
 * Checks the relay probe from the bytes up: URL parsing, the STUN codec, the verdict drawn from a
 * list of checks, then whole probes over UDP. Probes run against a FakeRelay whose lambda builds
 * its replies with helpers such as AnswerTo, Challenge and Grant, and the test then reads both the
 * RelayCheck and the datagrams the relay recorded. The number of recorded requests matters as much
 * as the outcome, since it tells a retry from an answer that ended the attempt. The last two tests
 * need a name lookup or a fixed port and are skipped outside the loopback namespace.
 */
#include "FakeRelay.h"

#include "relay/RelayProbe.h"

#include "support/Turn.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace Ostrel::Relay;
using OstrelTest::FakeRelay;
using OstrelTest::XorAddress;

namespace {

using Server = RelayProbe::Server;

QList<RelayCheck> Check(const QStringList& urls)
{
    // A FakeRelay in the calling test lives on this same thread, so its replies are sent while Run
    // waits for the result.
    return OstrelTest::Run(RelayProbe::CheckAsync(urls));
}

// Uses EXPECT because the ASSERT macros need a void function. If the list is empty, value(0) gives
// a default RelayCheck, so the caller's expectations fail without reading out of range.
RelayCheck CheckOne(const QString& url)
{
    const auto checks = Check({ url });
    EXPECT_EQ(checks.size(), 1);
    return checks.value(0);
}

// Copies the request's transaction ID, without which the probe takes the datagram for a foreign
// one and goes on waiting.
StunMessage AnswerTo(const StunMessage& request, std::uint16_t type)
{
    return StunMessage(type, request.TransactionId);
}

// The 401 that asks for credentials. The realm must stay the one hashed into Key, or the probe
// would sign with a key other than the one Grant uses. Without a nonce the challenge cannot be
// taken up.
QByteArray Challenge(const StunMessage& request, bool withNonce = true)
{
    auto answer = AnswerTo(request, Stun::AllocateError);
    answer.Add(Stun::ErrorCode, OstrelTest::ErrorCodeValue(401));
    answer.Add(Stun::Realm, "ostrel.test");
    if (withNonce)
        answer.Add(Stun::Nonce, "n0nce");
    return answer.Encode();
}

// With no code the answer is still an Allocate error, but carries no ERROR-CODE attribute at all.
QByteArray RefusalOf(const StunMessage& request, std::optional<int> code)
{
    auto answer = AnswerTo(request, Stun::AllocateError);
    if (code)
        answer.Add(Stun::ErrorCode, OstrelTest::ErrorCodeValue(*code));
    return answer.Encode();
}

// The long-term key is the MD5 of username, realm and password joined by colons. The user is
// tech@x and the password p:ss, both in decoded form, so the tests' URLs must decode to exactly
// these.
const QByteArray Key = Md5("tech@x:ostrel.test:p:ss");

// An Allocate success with relayed port 49152, signed with Key by default. Passing nullopt leaves
// the integrity out, and another key gives a forged signature.
QByteArray Grant(const StunMessage& request, std::optional<QByteArray> key = Key)
{
    auto answer = AnswerTo(request, Stun::AllocateSuccess);
    answer.Add(Stun::XorRelayedAddress, XorAddress(QHostAddress(QStringLiteral("127.0.0.1")), 49152, request.TransactionId));
    return answer.Encode(key);
}

} // namespace

TEST(RelayProbeParse, Urls)
{
    struct Case {
        const char* url;
        bool parses;
        // The defaults serve the rows that are refused, where the fields below are not compared.
        bool isTurn = false;
        const char* host = "";
        int port = 0;
        std::optional<QString> user = std::nullopt;
        std::optional<QString> password = std::nullopt;
    };
    // The rows pin these rules: the scheme's case does not matter, a missing port means 3478, and
    // ports run from 1 to 65535. The last @ ends the credentials and their first colon ends the
    // user, so "a:b:c@x@h" gives user a, password b:c@x and host h. Percent codes are decoded
    // after that split, which lets p%3As%25 become p:s% without adding a separator. A query
    // containing transport=tcp in either case is refused, even inside another parameter's value.
    const Case cases[] = {
        { "stun:relay.example:3478", true, false, "relay.example", 3478 },
        { "STUN:relay.example", true, false, "relay.example", 3478 },
        { "turn:relay.example:3478", false },                       // TURN without credentials
        { "turn:u:p@relay.example", true, true, "relay.example", 3478, QStringLiteral("u"), QStringLiteral("p") },
        { "stun:u:p@relay.example:19302", true, false, "relay.example", 19302, QStringLiteral("u"), QStringLiteral("p") },
        { "TuRn:u:p@relay.example:3478?transport=TCP", false },
        { "turn:u:p@relay.example:3478?foo=transport=tcpx", false },
        { "turn:u:p@relay.example:3478?transport=udp", true, true, "relay.example", 3478, QStringLiteral("u"), QStringLiteral("p") },
        { "stun:relay.example:0", false },
        { "stun:relay.example:65536", false },
        { "stun:relay.example:65535", true, false, "relay.example", 65535 },
        { "stun:relay.example:x", false },
        { "stun:relay.example: +80 ", true, false, "relay.example", 80 },
        { "stun:relay.example:-1", false },
        { "turn:t%40x:p%3As%25@h:1", true, true, "h", 1, QStringLiteral("t@x"), QStringLiteral("p:s%") },
        { "turn:a:b:c@x@h", true, true, "h", 3478, QStringLiteral("a"), QStringLiteral("b:c@x") },
        { "turn:nocolon@h", false },
        { "turn::p@h", false },
        { "stun::3478", true, false, ":3478", 3478 }, // a colon at the start is no port separator
        { "stun:", false },
        { "stun", false },
        { "http:relay.example", false },
        { "stun;relay.example", false },
        { "   ", false },
        { "", false },
    };
    for (const auto& c : cases) {
        const auto server = RelayProbe::TryParse(QString::fromUtf8(c.url));
        // ASSERT stops here on a mismatch; the row's URL is printed to tell which one failed.
        ASSERT_EQ(server.has_value(), c.parses) << c.url;
        if (!server)
            continue;
        EXPECT_EQ(server->IsTurn, c.isTurn) << c.url;
        EXPECT_EQ(server->Host, QString::fromUtf8(c.host)) << c.url;
        EXPECT_EQ(server->Port, c.port) << c.url;
        EXPECT_EQ(server->Username, c.user) << c.url;
        EXPECT_EQ(server->Password, c.password) << c.url;
    }
    // A null QString, as distinct from the empty one in the table.
    EXPECT_FALSE(RelayProbe::TryParse(QString()));
}

TEST(RelayProbeParse, TextFormHidesCredentials)
{
    const auto server = RelayProbe::TryParse(QStringLiteral("turn:tech:s3cret@relay.example:3478"));
    ASSERT_TRUE(server);
    EXPECT_EQ(server->Display(), QStringLiteral("relay.example:3478"));
    // Compares the whole text, so a username or password added to it later would fail here.
    EXPECT_EQ(server->ToString(), QStringLiteral("Server { IsTurn = True, Host = relay.example, Port = 3478, Display = relay.example:3478 }"));
}

TEST(StunCodec, RoundTripPaddingAndIntegrity)
{
    StunMessage message(Stun::AllocateRequest);
    EXPECT_EQ(message.TransactionId.size(), 12);
    // Two messages built in a row must differ in their ID, since the ID is what ties an answer to
    // its request.
    EXPECT_NE(message.TransactionId, StunMessage(Stun::AllocateRequest).TransactionId);
    message.Add(Stun::Username, "abcde");
    // The length is given because the value contains zero bytes, at which a plain C string would
    // end.
    message.Add(Stun::RequestedTransport, QByteArray("\x11\0\0\0", 4));
    const QByteArray plain = message.Encode();
    // The header takes 20 bytes. The username takes 4 for its attribute header, 5 for the text and
    // 3 of padding, and the transport takes 4 + 4, which makes 40.
    EXPECT_EQ(plain.size(), 20 + 12 + 8);
    // Type 0x0003, then length 0x0014, then the cookie. The length is 20 because it leaves the
    // header out and counts the padding.
    EXPECT_EQ(plain.mid(0, 8), QByteArray::fromHex("000300142112a442"));
    // The attribute's own length stays 5, without the padding, so a decoder has to round up to a
    // multiple of four to find the next attribute.
    EXPECT_EQ(plain.mid(20, 12), QByteArray::fromHex("000600056162636465000000"));
    const auto decoded = StunMessage::Decode(plain);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, message);

    const QByteArray key = Md5("user:realm:pass");
    EXPECT_EQ(key.toHex(), QByteArray("8493fbc53ba582fb4c044c456bdc40eb"));
    const QByteArray signedMessage = message.Encode(key);
    // The integrity attribute adds a 4-byte header and a 20-byte HMAC-SHA1.
    EXPECT_EQ(signedMessage.size(), plain.size() + 24);
    // 0x002c is 44: the 20 bytes of before plus the 24 of the integrity attribute.
    EXPECT_EQ(signedMessage.mid(2, 2), QByteArray::fromHex("002c"));
    // The integrity starts where the plain message ended, at byte 40, with type 0x0008 and length
    // 20.
    EXPECT_EQ(signedMessage.mid(40, 4), QByteArray::fromHex("00080014"));
    EXPECT_TRUE(StunMessage::HasValidIntegrity(signedMessage, key));
    EXPECT_FALSE(StunMessage::HasValidIntegrity(signedMessage, Md5("user:realm:other")));
    // A message without the attribute counts as not valid, the same as one with a wrong signature.
    EXPECT_FALSE(StunMessage::HasValidIntegrity(plain, key));
    QByteArray tampered = signedMessage;
    // Byte 24 is the first of the username's value, after 20 bytes of header and 4 of attribute
    // header, so the message still has a valid shape and just the signature can tell.
    tampered[24] = 'X';
    EXPECT_FALSE(StunMessage::HasValidIntegrity(tampered, key));
    // An attribute after the integrity (a FINGERPRINT) does not break the check.
    QByteArray fingerprinted = signedMessage + QByteArray::fromHex("80280004c07d4c96");
    // The header length grows from 44 to 52 for the added attribute. The signature was made with
    // 44 in that field, so the check has to compute with the length up to the integrity and not
    // with the one received.
    fingerprinted[3] = static_cast<char>(fingerprinted[3] + 8);
    EXPECT_TRUE(StunMessage::HasValidIntegrity(fingerprinted, key));
    EXPECT_EQ(HmacSha1("key", "The quick brown fox jumps over the lazy dog").toHex(),
        QByteArray("de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9"));
}

TEST(StunCodec, DecodingRefusesMalformedDatagrams)
{
    // The smallest message that decodes: a type, length 0, the cookie and a 12-byte ID. The cases
    // below each change one thing in it.
    const QByteArray header = QByteArray::fromHex("010100002112a442") + QByteArray(12, '\x05');
    EXPECT_TRUE(StunMessage::Decode(header));
    // One byte short of a full header.
    EXPECT_FALSE(StunMessage::Decode(header.left(19)));
    QByteArray wrongCookie = header;
    wrongCookie[4] = 0;
    EXPECT_FALSE(StunMessage::Decode(wrongCookie));
    QByteArray tooLong = header;
    // Announces 4 bytes of attributes where none follow.
    tooLong[3] = 4;
    EXPECT_FALSE(StunMessage::Decode(tooLong));
    // An attribute whose value runs past the datagram.
    QByteArray overrun = header + QByteArray::fromHex("00200010") + QByteArray(4, '\0');
    // The message length is right, 4 bytes of attribute header plus 4 of value. The one fault is
    // the attribute's own length, which claims 16 bytes.
    overrun[3] = 8;
    EXPECT_FALSE(StunMessage::Decode(overrun));
    // A trailing partial attribute header is not read; the first of a type wins.
    QByteArray two = header + QByteArray::fromHex("0006000141000000") + QByteArray::fromHex("0006000142000000") + QByteArray::fromHex("0001");
    // The length covers the two whole attributes of 8 bytes each; the 2 bytes after them lie past
    // it and do not make the datagram malformed.
    two[3] = 16;
    const auto decoded = StunMessage::Decode(two);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->Find(Stun::Username), QByteArray("A"));
    // The duplicate stays in the list: Find passes over it, decoding does not drop it.
    EXPECT_EQ(decoded->Attributes.size(), 2);
}

TEST(StunCodec, XorAddressesAndErrorCodes)
{
    // The addresses of RFC 5769's sample responses.
    StunMessage answer(Stun::BindingSuccess, QByteArray::fromHex("b7e7a701bc34d686fa87dfae"));
    // Worked through: 0xa147 xor 0x2112 is 0x8055, port 32853, and 0xe112a643 xor the cookie
    // 0x2112a442 is 0xc0000201, which is 192.0.2.1.
    answer.Add(Stun::XorMappedAddress, QByteArray::fromHex("0001a147e112a643"));
    auto endpoint = answer.XorEndpoint(Stun::XorMappedAddress);
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(EndpointText(endpoint->first, endpoint->second), QStringLiteral("192.0.2.1:32853"));

    // For IPv6 the last 12 address bytes are masked with the transaction ID, so this answer
    // decodes to the expected address with this ID alone.
    StunMessage v6(Stun::BindingSuccess, QByteArray::fromHex("b7e7a701bc34d686fa87dfae"));
    v6.Add(Stun::XorMappedAddress, QByteArray::fromHex("0002a1470113a9faa5d3f179bc25f4b5bed2b9d9"));
    endpoint = v6.XorEndpoint(Stun::XorMappedAddress);
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(EndpointText(endpoint->first, endpoint->second), QStringLiteral("[2001:db8:1234:5678:11:2233:4455:6677]:32853"));

    // In turn: an IPv4 value one byte short, a family that is neither 1 nor 2, and an IPv6 value
    // with 8 address bytes in place of 16.
    for (const char* bad : { "0001a147e112a6", "0003a147e112a643", "0002a1470113a9faa5d3f179" }) {
        StunMessage m(Stun::BindingSuccess, QByteArray(12, '\0'));
        m.Add(Stun::XorMappedAddress, QByteArray::fromHex(bad));
        EXPECT_FALSE(m.XorEndpoint(Stun::XorMappedAddress)) << bad;
    }

    StunMessage error(Stun::AllocateError, QByteArray(12, '\0'));
    // No attribute gives no code, which is not the same as a code of 0.
    EXPECT_FALSE(error.ErrorCode());
    error.Add(Stun::ErrorCode, QByteArray::fromHex("0000fc26")); // class bits beyond 7 are masked off
    // 0xfc masked with 7 leaves class 4, and 0x26 is 38, so the code is 438.
    EXPECT_EQ(error.ErrorCode(), 438);
    StunMessage shortError(Stun::AllocateError, QByteArray(12, '\0'));
    // Three bytes end before the number, so there is nothing to read a code from.
    shortError.Add(Stun::ErrorCode, QByteArray::fromHex("000004"));
    EXPECT_FALSE(shortError.ErrorCode());
}

TEST(StunCodec, ErrorCodesOutOfRangeMakeTheMessageMalformed)
{
    // The ERROR-CODE value's bytes 2 and 3: class (low 3 bits) and number.
    struct Case {
        const char* classAndNumber;
        std::optional<int> code; // none: the message does not decode
    };
    // The number is a byte, not decimal text: 0x57 is 87 and 0x63 is 99. Accepted are classes 3 to
    // 6 with numbers 0 to 99. 0365 shows why the number is checked by itself: 3 * 100 + 101 gives
    // 401, a sum that looks like a proper code.
    const Case cases[] = {
        { "0401", 401 },
        { "0457", 487 },
        { "0300", 300 },
        { "0663", 699 },
        { "fc01", 401 }, // reserved bits above the class are ignored
        { "0364", std::nullopt }, // number 100
        { "0365", std::nullopt }, // would read as 401
        { "04ff", std::nullopt }, // number 255
        { "0263", std::nullopt }, // class 2
        { "0700", std::nullopt }, // class 7
        { "0001", std::nullopt }, // class 0
    };
    for (const auto& c : cases) {
        const QByteArray value = QByteArray::fromHex("0000") + QByteArray::fromHex(c.classAndNumber) + "Reason";
        StunMessage built(Stun::AllocateError, QByteArray(12, '\x07'));
        // A sound attribute stands in front, so a refusal below comes from the error code and
        // applies to the message as a whole.
        built.Add(Stun::Realm, "ostrel.test");
        built.Add(Stun::ErrorCode, value);
        // Reading the code from a message built by hand applies the same range as decoding does.
        EXPECT_EQ(built.ErrorCode(), c.code) << c.classAndNumber;
        const auto decoded = StunMessage::Decode(built.Encode());
        EXPECT_EQ(decoded.has_value(), c.code.has_value()) << c.classAndNumber;
        if (decoded && c.code) {
            EXPECT_EQ(decoded->ErrorCode(), *c.code) << c.classAndNumber;
        }
    }
    // An ERROR-CODE too short to hold a code still decodes, without a code.
    StunMessage shortError(Stun::AllocateError, QByteArray(12, '\0'));
    shortError.Add(Stun::ErrorCode, QByteArray::fromHex("0000"));
    const auto decoded = StunMessage::Decode(shortError.Encode());
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->ErrorCode());
}

TEST(RelayProbeSummary, Verdicts)
{
    // Sets just the kind and the success flag, as the verdicts below are expected to follow from
    // these two alone.
    auto check = [](const char* kind, bool succeeded) {
        RelayCheck c;
        c.Kind = QString::fromLatin1(kind);
        c.Succeeded = succeeded;
        return c;
    };
    struct Case {
        QList<RelayCheck> checks;
        NetworkReachability verdict;
        const char* sentence;
    };
    // One working TURN server is enough for Relay, even when STUN failed. Without it, a working
    // STUN gives DirectOnly, with a sentence that depends on whether a TURN check was made and
    // failed or none was in the list. When all checks failed the verdict is Blocked.
    const Case cases[] = {
        { {}, NetworkReachability::NotConfigured, "Aucun relais configuré sur le serveur : liaison directe seulement." },
        { { check("STUN", false), check("TURN", true) }, NetworkReachability::Relay, "Relais disponible : l'écran du client passera même à travers un pare-feu." },
        { { check("STUN", false), check("TURN", false) }, NetworkReachability::Blocked, "Aucune réponse en UDP : ce réseau bloque probablement l'affichage de l'écran du client." },
        { { check("STUN", true), check("TURN", false) }, NetworkReachability::DirectOnly, "Relais indisponible : seule la liaison directe est possible, l'écran peut ne pas s'afficher." },
        { { check("STUN", true) }, NetworkReachability::DirectOnly, "Pas de relais TURN configuré : seule la liaison directe est possible." },
    };
    for (const auto& c : cases) {
        const auto [sentence, verdict] = RelayProbe::Summarize(c.checks);
        EXPECT_EQ(verdict, c.verdict);
        EXPECT_EQ(sentence, QString::fromUtf8(c.sentence));
    }
    // A missing list is an argument error that names the parameter, whereas the empty list in the
    // first row has a verdict of its own.
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { RelayProbe::Summarize(std::nullopt); }), QStringLiteral("checks"));
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { OstrelTest::Run(RelayProbe::CheckAsync(std::nullopt)); }), QStringLiteral("urls"));
}

TEST(RelayProbeStun, ReachableWithTheMappedEndpoint)
{
    // Three datagrams to be passed over come before the real answer: one that is no STUN message,
    // one with a fresh random transaction ID, and one whose cookie is damaged. Sending them first
    // shows that the probe goes on listening within the same attempt.
    FakeRelay relay([](const StunMessage& request, int) {
        auto wrongId = StunMessage(Stun::BindingSuccess);
        QByteArray noCookie = AnswerTo(request, Stun::BindingSuccess).Encode();
        noCookie[4] = 0;
        auto answer = AnswerTo(request, Stun::BindingSuccess);
        answer.Add(Stun::XorMappedAddress, XorAddress(QHostAddress(QStringLiteral("203.0.113.7")), 40000, request.TransactionId));
        return QList<QByteArray> { "junk", wrongId.Encode(), noCookie, answer.Encode() };
    });
    // The credentials are there to show that a STUN check accepts them in the URL and does not
    // send them.
    const auto check = CheckOne(relay.Url(QStringLiteral("stun"), QStringLiteral("u:p@")));
    EXPECT_EQ(check.Kind, QStringLiteral("STUN"));
    EXPECT_EQ(check.Host, QStringLiteral("127.0.0.1:%1").arg(relay.Port()));
    EXPECT_TRUE(check.Succeeded);
    EXPECT_EQ(check.Message, QStringLiteral("Joignable : ce poste est vu comme 203.0.113.7:40000."));
    EXPECT_EQ(check.Address, QStringLiteral("203.0.113.7:40000"));
    EXPECT_EQ(check.Outcome, RelayCheckOutcome::Reachable);
    EXPECT_EQ(check.Detail, std::nullopt);
    ASSERT_EQ(relay.requests.size(), 1); // the foreign datagrams did not end the attempt
    const auto request = StunMessage::Decode(relay.requests[0]);
    EXPECT_EQ(request->Type, Stun::BindingRequest);
    EXPECT_TRUE(request->Attributes.isEmpty()); // STUN credentials are not used
}

TEST(RelayProbeStun, IPv6MappedAddressInBrackets)
{
    FakeRelay relay([](const StunMessage& request, int) {
        auto answer = AnswerTo(request, Stun::BindingSuccess);
        // The relay masks with this request's own ID, so the address comes out right just when the
        // probe unmasks with the ID it sent.
        answer.Add(Stun::XorMappedAddress, XorAddress(QHostAddress(QStringLiteral("2001:db8::1")), 3478, request.TransactionId));
        return QList<QByteArray> { answer.Encode() };
    });
    const auto check = CheckOne(relay.Url(QStringLiteral("stun")));
    EXPECT_EQ(check.Address, QStringLiteral("[2001:db8::1]:3478"));
    EXPECT_EQ(check.Message, QStringLiteral("Joignable : ce poste est vu comme [2001:db8::1]:3478."));
}

TEST(RelayProbeStun, NoAnswerAfterTwoAttemptsOfTwoSeconds)
{
    FakeRelay silent([](const StunMessage&, int) { return QList<QByteArray> {}; });
    QElapsedTimer clock;
    clock.start();
    const auto check = CheckOne(silent.Url(QStringLiteral("stun")));
    // Two attempts of two seconds make 4000 ms; the 100 ms below that leave room for timers that
    // fire a little early.
    EXPECT_GE(clock.elapsed(), 3900);
    EXPECT_FALSE(check.Succeeded);
    EXPECT_EQ(check.Outcome, RelayCheckOutcome::NoResponse);
    EXPECT_EQ(check.Message, QStringLiteral("Pas de réponse du serveur STUN (UDP bloqué, ou serveur arrêté)."));
    EXPECT_EQ(check.Address, std::nullopt);
    EXPECT_EQ(check.Detail, std::nullopt);
    EXPECT_EQ(silent.requests.size(), 2);
    // The time reported in the check spans both attempts, not just the last one.
    EXPECT_GE(check.Elapsed, std::chrono::milliseconds(3900));
}

TEST(RelayProbeStun, AnswersWithoutAnAddressOrOfAnotherTypeAreNoResponse)
{
    // The first type is the right one but gets no address below; the second carries an address but
    // is not a binding success. Neither is enough alone.
    for (const std::uint16_t type : { Stun::BindingSuccess, std::uint16_t(0x0111) }) {
        FakeRelay relay([type](const StunMessage& request, int) {
            auto answer = AnswerTo(request, type);
            if (type != Stun::BindingSuccess)
                answer.Add(Stun::XorMappedAddress, XorAddress(QHostAddress(QStringLiteral("127.0.0.1")), 9, request.TransactionId));
            return QList<QByteArray> { answer.Encode() };
        });
        const auto check = CheckOne(relay.Url(QStringLiteral("stun")));
        EXPECT_EQ(check.Outcome, RelayCheckOutcome::NoResponse) << type;
        // One request, unlike with a silent server: an answer with the right transaction ID ends
        // the check even when it is unusable, so there is no second attempt.
        EXPECT_EQ(relay.requests.size(), 1);
    }
}

TEST(RelayProbeTurn, NoAnswer)
{
    // No challenge ever comes, so the requests counted below are the plain Allocate and its
    // repeat.
    FakeRelay silent([](const StunMessage&, int) { return QList<QByteArray> {}; });
    const auto check = CheckOne(silent.Url(QStringLiteral("turn"), QStringLiteral("u:p@")));
    EXPECT_EQ(check.Outcome, RelayCheckOutcome::NoResponse);
    EXPECT_EQ(check.Message, QStringLiteral("Pas de réponse du relais TURN (UDP bloqué, ou relais arrêté)."));
    EXPECT_EQ(silent.requests.size(), 2);
}

TEST(RelayProbeStun, RefusedPortEndsEachAttemptAtOnce)
{
    quint16 closedPort = 0;
    {
        // The inner scope closes this socket before the probe starts, which leaves a port number
        // that was free a moment ago and has no listener. The number has to be read while the
        // socket is still bound.
        QUdpSocket probe;
        probe.bind(QHostAddress::LocalHost, 0);
        closedPort = probe.localPort();
    }
    QElapsedTimer clock;
    clock.start();
    const auto check = CheckOne(QStringLiteral("stun:127.0.0.1:%1").arg(closedPort));
    // Less than one two-second attempt, so the refusal reported by the system must have ended the
    // waiting, in both attempts together.
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_EQ(check.Outcome, RelayCheckOutcome::NoResponse);
}

TEST(RelayProbeTurn, ChallengeThenGrantThenRelease)
{
    // Plays the full exchange. The first request is told by its index and the second by its type,
    // as both are Allocate requests; what is left is the Refresh that gives the port back,
    // answered with a signed message.
    FakeRelay relay([](const StunMessage& request, int index) {
        if (index == 0)
            return QList<QByteArray> { Challenge(request) };
        if (request.Type == Stun::AllocateRequest)
            return QList<QByteArray> { Grant(request) };
        return QList<QByteArray> { AnswerTo(request, 0x0104).Encode(Key) };
    });
    // Decodes to tech@x and p:ss, the pair behind Key. An undecoded name or password would give
    // another key, and the grant would then be ignored.
    const auto check = CheckOne(relay.Url(QStringLiteral("turn"), QStringLiteral("tech%40x:p%3Ass@")));
    EXPECT_EQ(check.Kind, QStringLiteral("TURN"));
    EXPECT_TRUE(check.Succeeded);
    EXPECT_EQ(check.Message, QStringLiteral("Relais disponible : port 49152 attribué puis libéré."));
    EXPECT_EQ(check.Address, QStringLiteral("127.0.0.1:49152"));
    EXPECT_EQ(check.Detail, QStringLiteral("49152"));
    EXPECT_EQ(check.Outcome, RelayCheckOutcome::Reachable);

    ASSERT_EQ(relay.requests.size(), 3);
    const auto first = StunMessage::Decode(relay.requests[0]);
    // The first Allocate carries the transport and nothing else, so the username is not shown
    // before the server asks for it.
    EXPECT_EQ(first->Attributes, (QList<StunMessage::Attribute> { { Stun::RequestedTransport, QByteArray("\x11\0\0\0", 4) } }));
    const auto second = StunMessage::Decode(relay.requests[1]);
    EXPECT_EQ(second->Type, Stun::AllocateRequest);
    QList<std::uint16_t> order;
    for (const auto& attribute : second->Attributes)
        order.append(attribute.Type);
    // The integrity comes last because it signs what stands before it; an attribute placed after
    // it would not be covered.
    EXPECT_EQ(order, (QList<std::uint16_t> { Stun::Username, Stun::Realm, Stun::Nonce, Stun::RequestedTransport, Stun::MessageIntegrity }));
    EXPECT_EQ(second->Find(Stun::Username), QByteArray("tech@x"));
    EXPECT_EQ(second->Find(Stun::Nonce), QByteArray("n0nce"));
    EXPECT_TRUE(StunMessage::HasValidIntegrity(relay.requests[1], Key));
    const auto release = StunMessage::Decode(relay.requests[2]);
    EXPECT_EQ(release->Type, Stun::RefreshRequest);
    // A lifetime of zero ends the allocation at once, so the probe does not leave a port taken on
    // the relay.
    EXPECT_EQ(release->Find(Stun::Lifetime), QByteArray(4, '\0'));
    EXPECT_TRUE(StunMessage::HasValidIntegrity(relay.requests[2], Key));
}

TEST(RelayProbeTurn, UnexpectedFirstAnswers)
{
    struct Case {
        std::function<QByteArray(const StunMessage&)> answer;
        const char* message;
        std::optional<QString> detail;
    };
    // None of these lets the probe go on to authenticate. A success before any challenge has no
    // error code, hence the empty place in "(code )" and no detail. A 401 without a nonce is
    // reported like other unexpected codes, because there is nothing to sign the next request
    // with.
    const Case cases[] = {
        { [](const StunMessage& r) { return Grant(r, std::nullopt); }, "Réponse inattendue du relais (code ).", std::nullopt },
        { [](const StunMessage& r) { return RefusalOf(r, 400); }, "Réponse inattendue du relais (code 400).", QStringLiteral("400") },
        { [](const StunMessage& r) { return Challenge(r, false); }, "Réponse inattendue du relais (code 401).", QStringLiteral("401") },
    };
    for (const auto& c : cases) {
        // Capturing c by reference is fine here: the relay is destroyed at the end of the same
        // turn of the loop.
        FakeRelay relay([&](const StunMessage& request, int) { return QList<QByteArray> { c.answer(request) }; });
        const auto check = CheckOne(relay.Url(QStringLiteral("turn"), QStringLiteral("tech%40x:p:ss@")));
        EXPECT_FALSE(check.Succeeded);
        EXPECT_EQ(check.Outcome, RelayCheckOutcome::UnexpectedResponse);
        EXPECT_EQ(check.Message, QString::fromUtf8(c.message));
        EXPECT_EQ(check.Detail, c.detail);
        EXPECT_EQ(check.Address, std::nullopt);
        // Such an answer settles the check, and the probe neither repeats the request nor sends
        // its credentials.
        EXPECT_EQ(relay.requests.size(), 1);
    }
}

TEST(RelayProbeTurn, RefusalsOfTheAuthenticatedAllocate)
{
    struct Case {
        std::optional<int> code;
        RelayCheckOutcome outcome;
        const char* message;
    };
    // 437 and 438 share one outcome, and a code without its own sentence, such as 599, is printed
    // as a number. The last row does get an answer, but one without an error code, and that is
    // worded as no response.
    const Case cases[] = {
        { 401, RelayCheckOutcome::CredentialsRefused, "Allocation refusée : identifiants refusés (secret partagé différent entre le serveur et le relais ?)." },
        { 403, RelayCheckOutcome::AllocationForbidden, "Allocation refusée : allocation interdite." },
        { 437, RelayCheckOutcome::StaleNonce, "Allocation refusée : nonce périmé." },
        { 438, RelayCheckOutcome::StaleNonce, "Allocation refusée : nonce périmé." },
        { 486, RelayCheckOutcome::QuotaReached, "Allocation refusée : quota d'allocations atteint." },
        { 508, RelayCheckOutcome::NoFreePort, "Allocation refusée : plus de port de relais libre." },
        { 599, RelayCheckOutcome::AllocationRefused, "Allocation refusée : code 599." },
        { std::nullopt, RelayCheckOutcome::AllocationNoResponse, "Allocation refusée : pas de réponse." },
    };
    for (const auto& c : cases) {
        FakeRelay relay([&](const StunMessage& request, int index) {
            // Refusals carry no integrity (a 401 cannot): they still count.
            return QList<QByteArray> { index == 0 ? Challenge(request) : RefusalOf(request, c.code) };
        });
        const auto check = CheckOne(relay.Url(QStringLiteral("turn"), QStringLiteral("tech%40x:p:ss@")));
        EXPECT_FALSE(check.Succeeded);
        EXPECT_EQ(check.Outcome, c.outcome);
        EXPECT_EQ(check.Message, QString::fromUtf8(c.message));
        // The detail keeps the code as text, so 437 and 438 can still be told apart although their
        // messages are the same.
        EXPECT_EQ(check.Detail, c.code ? std::optional<QString>(QString::number(*c.code)) : std::nullopt);
        // The challenged Allocate and the signed one. The row without a code also stops at two,
        // where a relay whose answers are ignored would see the signed request again.
        EXPECT_EQ(relay.requests.size(), 2);
    }
}

TEST(RelayProbeTurn, AChallengeWithAnErrorNumberAboveNinetyNineIsIgnored)
{
    // Class 3, number 101: read unchecked it would be the 401 challenge.
    FakeRelay relay([](const StunMessage& request, int) {
        auto answer = AnswerTo(request, Stun::AllocateError);
        // 0x03 and 0x65 are class 3 and number 101. Realm and nonce are present, so the error code
        // is all that keeps this from being a usable challenge.
        answer.Add(Stun::ErrorCode, QByteArray::fromHex("00000365") + "Reason");
        answer.Add(Stun::Realm, "ostrel.test");
        answer.Add(Stun::Nonce, "n0nce");
        return QList<QByteArray> { answer.Encode() };
    });
    const auto check = CheckOne(relay.Url(QStringLiteral("turn"), QStringLiteral("tech%40x:p:ss@")));
    EXPECT_FALSE(check.Succeeded);
    // The datagram counts as malformed, so each attempt runs to its end as if the relay had been
    // silent.
    EXPECT_EQ(check.Outcome, RelayCheckOutcome::NoResponse);
    EXPECT_EQ(check.Detail, std::nullopt);
    // The plain Allocate twice; the credentials never went out.
    ASSERT_EQ(relay.requests.size(), 2);
    for (const QByteArray& sent : relay.requests) {
        const auto request = StunMessage::Decode(sent);
        ASSERT_TRUE(request);
        EXPECT_FALSE(request->Find(Stun::Username));
    }
}

TEST(RelayProbeTurn, ForgedGrantWithoutTheKeyIsIgnored)
{
    FakeRelay relay([](const StunMessage& request, int index) {
        if (index == 0)
            return QList<QByteArray> { Challenge(request) };
        // Both grants have the right type and transaction ID. One has no integrity and the other
        // is signed with the key of a wrong password, so the signature alone decides.
        return QList<QByteArray> { Grant(request, std::nullopt), Grant(request, Md5("tech@x:ostrel.test:guess")) };
    });
    const auto check = CheckOne(relay.Url(QStringLiteral("turn"), QStringLiteral("tech%40x:p:ss@")));
    EXPECT_FALSE(check.Succeeded);
    EXPECT_EQ(check.Outcome, RelayCheckOutcome::AllocationNoResponse);
    EXPECT_EQ(check.Message, QStringLiteral("Allocation refusée : pas de réponse."));
    EXPECT_EQ(relay.requests.size(), 3); // the authenticated Allocate went out twice
}

TEST(RelayProbe, ChecksInUrlOrderSkippingWhatDoesNotParse)
{
    FakeRelay relay([](const StunMessage& request, int) {
        auto answer = AnswerTo(request, Stun::BindingSuccess);
        answer.Add(Stun::XorMappedAddress, XorAddress(QHostAddress(QStringLiteral("127.0.0.1")), 1, request.TransactionId));
        return QList<QByteArray> { answer.Encode() };
    });
    // Two of these are refused by the parser for lack of credentials or for TCP, and "garbage" has
    // no scheme. They leave no entry in the result, not even a failed one, and send nothing to the
    // relay.
    const auto checks = Check({ relay.Url(QStringLiteral("turn")), QStringLiteral("turn:u:p@127.0.0.1:1?transport=tcp"),
        relay.Url(QStringLiteral("stun")), QStringLiteral("garbage") });
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(checks[0].Kind, QStringLiteral("STUN"));
    EXPECT_EQ(relay.requests.size(), 1);
}

TEST(RelayProbe, CancellationEndsTheCall)
{
    FakeRelay silent([](const StunMessage&, int) { return QList<QByteArray> {}; });
    Ostrel::CancellationTokenSource source;
    // Falls within the first two-second attempt, while the probe is waiting for an answer.
    source.CancelAfter(std::chrono::milliseconds(300));
    QElapsedTimer clock;
    clock.start();
    // Cancelling comes out as an exception, not as a NoResponse entry, so a caller cannot mistake
    // it for a blocked network.
    EXPECT_THROW(OstrelTest::Run(RelayProbe::CheckAsync(QStringList { silent.Url(QStringLiteral("stun")) }, source.Token())),
        Ostrel::OperationCanceled);
    // Under the two seconds of one attempt: the wait itself is cut short, not just the attempt
    // after it.
    EXPECT_LT(clock.elapsed(), 1500);
}

namespace {

bool InLoopbackNamespace()
{
    // When the variable is not set the value is empty, so the tests that depend on it are skipped
    // by default.
    return qEnvironmentVariable("OSTREL_TEST_NETNS") == QStringLiteral("loopback");
}

} // namespace

TEST(RelayProbeNames, UnknownNameIsAnUnreachableEntryAndTheNextUrlIsChecked)
{
    if (!InLoopbackNamespace())
        GTEST_SKIP() << "the name lookup must not leave the machine: needs loopback.sh";
    FakeRelay relay([](const StunMessage& request, int) {
        auto answer = AnswerTo(request, Stun::BindingSuccess);
        answer.Add(Stun::XorMappedAddress, XorAddress(QHostAddress(QStringLiteral("127.0.0.1")), 9, request.TransactionId));
        return QList<QByteArray> { answer.Encode() };
    });
    // The .invalid domain is reserved and does not exist, so both lookups must fail, once for TURN
    // and once for STUN. The working relay comes last to show that a failed name does not end the
    // run.
    const auto checks = Check({ QStringLiteral("turn:tech:s3cret@relay.ostrel.invalid:3478"),
        QStringLiteral("stun:relay.ostrel.invalid"), relay.Url(QStringLiteral("stun")) });
    // A name that cannot be resolved still gets its entry, at its URL's place, unlike a URL that
    // does not parse.
    ASSERT_EQ(checks.size(), 3);
    EXPECT_EQ(checks[0].Outcome, RelayCheckOutcome::Unreachable);
    // Without a reachable name server the resolver says "try again", with one "not found".
    EXPECT_TRUE(checks[0].Detail == QStringLiteral("HostNotFound") || checks[0].Detail == QStringLiteral("TryAgain"));
    // Guards the dereference in the next line, as the expectation above goes on after a failure.
    ASSERT_TRUE(checks[0].Detail);
    EXPECT_EQ(checks[0].Message, QStringLiteral("Relais TURN injoignable (") + *checks[0].Detail + QStringLiteral(")."));
    EXPECT_FALSE(checks[0].Message.contains(QStringLiteral("s3cret")));
    EXPECT_EQ(checks[1].Outcome, RelayCheckOutcome::Unreachable);
    EXPECT_EQ(checks[1].Message, QStringLiteral("Serveur STUN injoignable (") + *checks[1].Detail + QStringLiteral(")."));
    EXPECT_TRUE(checks[2].Succeeded);
}

TEST(RelayProbeCoturn, StunAndTurnChecksSucceed)
{
    if (!InLoopbackNamespace())
        GTEST_SKIP() << "coturn's fixed port needs the namespace of loopback.sh";
    // A real TURN server in place of the scripted one, so the probe's messages are also checked by
    // code that shares nothing with this test's helpers.
    OstrelTest::Turn coturn(34790);
    // A machine where the server cannot be started skips the test rather than failing it.
    if (!coturn.Start())
        GTEST_SKIP() << "turnserver did not start";
    const QString host = QStringLiteral("127.0.0.1:%1").arg(coturn.Port());
    const auto checks = Check({ QStringLiteral("stun:") + host, QStringLiteral("turn:tech:s3cret@") + host + QStringLiteral("?transport=udp") });
    ASSERT_EQ(checks.size(), 2);
    EXPECT_EQ(checks[0].Outcome, RelayCheckOutcome::Reachable) << checks[0].Message.toStdString();
    // value_or turns a missing address into an empty text, which fails the comparison instead of
    // reading an empty optional. The port is left open, since the system chooses it.
    EXPECT_TRUE(checks[0].Address.value_or(QString()).startsWith(QStringLiteral("127.0.0.1:")));
    EXPECT_EQ(checks[1].Outcome, RelayCheckOutcome::Reachable) << checks[1].Message.toStdString();
    EXPECT_TRUE(checks[1].Message.startsWith(QStringLiteral("Relais disponible : port ")));
    // Real results are passed on to the summary here, where the table above used hand-made ones.
    // One time with a fraction is enough below, as a single one may fall on a whole thousand by
    // chance.
    EXPECT_EQ(RelayProbe::Summarize(checks).second, NetworkReachability::Relay);
    // Loopback answers within a millisecond or so: the times keep their fraction.
    EXPECT_TRUE(checks[0].Elapsed.count() % 1000 != 0 || checks[1].Elapsed.count() % 1000 != 0)
        << checks[0].Elapsed.count() << " " << checks[1].Elapsed.count();
    EXPECT_GT(checks[0].Elapsed.count(), 0);

    // A wrong password is refused by the real relay.
    const auto refused = Check({ QStringLiteral("turn:tech:wrong@") + host });
    ASSERT_EQ(refused.size(), 1);
    // With the same user and host as before, this shows that the success above did depend on the
    // password.
    EXPECT_EQ(refused[0].Outcome, RelayCheckOutcome::CredentialsRefused) << refused[0].Message.toStdString();
}
