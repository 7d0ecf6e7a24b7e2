// The libfido2 platform against scripted keys plugged into libfido2's own
// transport hooks: what goes to the key, what comes back, cancel requests and
// time-outs, without hardware.

#include "client/SecurityKeys/Fido2SecurityKeys.h"
#include "client/SecurityKeys/SecurityKeyClient.h"
#include "support/TestSupport.h"

#include <fido.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

using namespace Ostrel;
using namespace Ostrel::Client;
using namespace Ostrel::Client::SecurityKeys;
using namespace std::chrono_literals;

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a typing error shortens the
// bytes without any complaint.
QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// authenticatorGetInfo answer: FIDO_2_0 with the given options map.
QByteArray InfoWithOptions(const QByteArray& options)
{
    // The options close the message, so they have to be one complete CBOR map.
    return Hex("00a30181684649444f5f325f300350") + QByteArray(16, '\0') + Hex("04") + options;
}
const QByteArray BuiltInUv = Hex("a2627570f5627576f5"); // {"up": true, "uv": true}

const QByteArray AuthData = QByteArray(32, '\x11') + Hex("0500000007");
const QByteArray SignatureBytes = Hex("3006020101020102");

// authenticatorGetAssertion success: credential {id: 010203}, authData,
// signature, user {id: "usr1"}.
QByteArray AssertionResponse()
{
    // The parts are joined by hand-written CBOR with fixed length prefixes: 5825 announces the 32
    // + 5 = 37 bytes of AuthData. A part of another length needs another prefix.
    return Hex("00a401a26269644301020364747970656a7075626c69632d6b657902") + Hex("5825") + AuthData + Hex("0348")
        + SignatureBytes + Hex("04a16269644475737231");
}

enum class Behaviour {
    Sign,          // answers every assertion at once
    WaitForCancel, // answers only a cancel request
    Refuse,        // answers with the refusal code
};

// A key at the level of CTAPHID messages.
class FakeKey {
public:
    // Guards the whole state, since a request may reach the key from another thread than the
    // test's. Tests take it as well when they look at a key around a cancel or a time-out.
    std::mutex Mutex;
    QByteArray AssertionRequest; // the last authenticatorGetAssertion payload
    int Cancels = 0;

    // Gives the key a new script and forgets the last request, its cancels and unread replies. The
    // script stays in force for all requests until the next Reset. The default refusal is the one
    // used for a key that holds no allowed credential.
    void Reset(QByteArray info, Behaviour answer, char refusal = '\x2e')
    {
        std::lock_guard lock(Mutex);
        m_info = std::move(info);
        m_answer = answer;
        m_refusal = refusal;
        m_replies.clear();
        AssertionRequest.clear();
        Cancels = 0;
        m_pending = false;
    }

    // Takes one whole message and queues the scripted reply for Receive. The mutex is held
    // throughout, which Reply relies on. A command that is not handled here gets no reply, so the
    // reader runs into its time-out.
    void Send(uint8_t cmd, const unsigned char* data, size_t length)
    {
        const QByteArray payload(reinterpret_cast<const char*>(data), qsizetype(length));
        std::lock_guard lock(Mutex);
        // The nonce is echoed so that the sender can recognise the answer as its own.
        if (cmd == CTAP_CMD_INIT) {
            // nonce, channel, protocol 2, version 1.0.0, CBOR and no U2F
            Reply(payload.left(8) + Hex("01020304") + Hex("020100000c"));
        } else if (cmd == CTAP_CMD_CANCEL) {
            ++Cancels;
            // Every cancel is counted, but only a waiting assertion is answered. An unasked reply
            // would stay in the queue and be taken for the answer to the next request.
            if (m_pending) {
                m_pending = false;
                Reply(Hex("2d"));
            }
        } else if (cmd == CTAP_CMD_CBOR && payload.startsWith('\x04')) {
            // The first byte of the payload is the CTAP command: 4 asks for the key's information,
            // 2 below for an assertion.
            Reply(m_info);
        } else if (cmd == CTAP_CMD_CBOR && payload.startsWith('\x02')) {
            // Stored before the answer is chosen, so tests can also see requests that were refused
            // or left waiting.
            AssertionRequest = payload;
            switch (m_answer) {
            case Behaviour::Sign: Reply(AssertionResponse()); break;
            case Behaviour::Refuse: Reply(QByteArray(1, m_refusal)); break;
            case Behaviour::WaitForCancel: m_pending = true; break;
            }
        }
    }

    // Hands over the oldest reply, waiting up to ms milliseconds for one, or without limit if ms
    // is negative. Gives -1 on a time-out or when the buffer is too small. The mutex is released
    // during the wait, so that Send can queue a reply or take a cancel meanwhile.
    int Receive(unsigned char* buffer, size_t length, int ms)
    {
        std::unique_lock lock(Mutex);
        // Checked before and after each wait, so a reply queued earlier is found at once and a
        // spurious wake-up does no harm.
        auto ready = [this] { return !m_replies.empty(); };
        if (ms < 0)
            m_changed.wait(lock, ready);
        else if (!m_changed.wait_for(lock, std::chrono::milliseconds(ms), ready))
            return -1;
        QByteArray reply = m_replies.front();
        m_replies.pop_front();
        // A reply is never cut short; one that does not fit has already left the queue and is
        // lost.
        if (size_t(reply.size()) > length)
            return -1;
        std::memcpy(buffer, reply.constData(), size_t(reply.size()));
        return int(reply.size());
    }

private:
    // The caller must hold Mutex, which cannot be locked twice by the same thread.
    void Reply(QByteArray message)
    {
        m_replies.push_back(std::move(message));
        m_changed.notify_all();
    }

    std::condition_variable m_changed;
    QByteArray m_info;
    Behaviour m_answer = Behaviour::Sign;
    char m_refusal = 0;
    std::deque<QByteArray> m_replies;
    // True from an unanswered assertion until its cancel, so that repeated cancels produce a
    // single reply.
    bool m_pending = false;
};

// libfido2's hooks reach the keys through these.
FakeKey g_keys[2];
// How many keys appear plugged in. It must not exceed 2, the size of g_keys and of the path list
// in DiscoverKeys.
size_t g_keyCount = 1;

// The path is the key's digit, so "1" leads to g_keys[1]. The pointer becomes the device handle
// that the transport hooks get back from libfido2.
void* OpenKey(const char* path)
{
    return &g_keys[path[0] - '0'];
}
// The keys are globals, so there is nothing to free, and what they recorded can still be read
// after the device is closed.
void CloseKey(void*) {}
// Whole messages travel through the transport hooks below, so the report-level read and write
// merely fill their places in the table and fail if called.
int ReadUnused(void*, unsigned char*, size_t, int)
{
    return -1;
}
int WriteUnused(void*, const unsigned char*, size_t)
{
    return -1;
}
// The expected command is ignored: replies leave in the order in which they were queued.
int ReceiveFromKey(fido_dev_t* dev, uint8_t, unsigned char* buffer, size_t length, int ms)
{
    return static_cast<FakeKey*>(fido_dev_io_handle(dev))->Receive(buffer, length, ms);
}
int SendToKey(fido_dev_t* dev, uint8_t cmd, const unsigned char* data, size_t length)
{
    static_cast<FakeKey*>(fido_dev_io_handle(dev))->Send(cmd, data, length);
    return int(length);
}
const fido_dev_io_t KeyIo{ &OpenKey, &CloseKey, &ReadUnused, &WriteUnused };
const fido_dev_transport_t KeyTransport{ &ReceiveFromKey, &SendToKey };

// Stands in for libfido2's device search. It lists the first g_keyCount keys, as far as the list
// has room, and found counts the entries really filled, also when one fails.
int DiscoverKeys(fido_dev_info* list, size_t capacity, size_t* found)
{
    static const char* const paths[] = { "0", "1" };
    *found = 0;
    for (size_t i = 0; i < g_keyCount && i < capacity; ++i) {
        if (int r = fido_dev_info_set(list, i, paths[i], "Fake", "Key", &KeyIo, &KeyTransport); r != FIDO_OK)
            return r;
        ++*found;
    }
    return FIDO_OK;
}

struct FakeKeys : ::testing::Test {
    // Built before SetUp and the test body, so a key count changed there takes effect because the
    // keys are looked up later, when signing.
    Fido2SecurityKeys platform{ &DiscoverKeys };

    void SetUp() override
    {
        // The keys outlive each test, so what the previous one left has to be cleared.
        g_keyCount = 1;
        g_keys[0].Reset(InfoWithOptions(BuiltInUv), Behaviour::Sign);
        g_keys[1].Reset(InfoWithOptions(BuiltInUv), Behaviour::Sign);
    }

    // The allowed id, 010203, is the one AssertionResponse signs with. Ten seconds is ample for a
    // key that answers at once; the time-out test passes a shorter limit.
    static SecurityKeyRequest Request(std::chrono::milliseconds timeout = 10s,
                                      QList<QByteArray> allowed = { Hex("010203") })
    {
        return SecurityKeyRequest{ "support.example.com",
                                   SecurityKeyRequest::ClientDataFor("Y2g", "https://support.example.com"),
                                   std::move(allowed), timeout };
    }

    // Waits until the request is over. A test that has to act while the key is busy calls
    // SignAsync itself.
    SecurityKeyOutcome Sign(const SecurityKeyRequest& request, std::optional<QString> pin = std::nullopt,
                            CancellationToken token = {})
    {
        return OstrelTest::Run(platform.SignAsync(request, 0, std::move(pin), token));
    }
};

} // namespace

TEST_F(FakeKeys, KeyWithItsOwnVerificationSigns)
{
    SecurityKeyOutcome outcome = Sign(Request());
    ASSERT_EQ(outcome.Status, SecurityKeyStatus::Succeeded);
    ASSERT_TRUE(outcome.Signature);
    EXPECT_EQ(outcome.Signature->CredentialId, Hex("010203"));
    EXPECT_EQ(outcome.Signature->AuthenticatorData, AuthData);
    EXPECT_EQ(outcome.Signature->Signature, SignatureBytes);
    EXPECT_EQ(outcome.Signature->UserHandle, QByteArray("usr1"));

    // Looks for pieces instead of comparing the whole request, so parts not named here may differ.
    // In the credential id, the leading 43 is CBOR for a byte string of length three.
    const QByteArray& sent = g_keys[0].AssertionRequest;
    EXPECT_TRUE(sent.contains("support.example.com"));
    EXPECT_TRUE(sent.contains(Hex("43010203"))) << "allowed credential id";
    EXPECT_TRUE(sent.contains(Hex("627570f5627576f5"))) << "user presence and verification asked";
}

TEST_F(FakeKeys, SignedAssertionReachesTheServerAsCredentialJson)
{
    SecurityKeyClient client(std::make_shared<Fido2SecurityKeys>(&DiscoverKeys),
                             ServerEndpoint::Parse(QStringLiteral("https://support.example.com")));
    // Repeats the challenge and origin of Request, so that its client data can serve as the
    // expected value. AQID is base64url for the bytes 01 02 03, the credential the key answers
    // with.
    Contracts::App::SecurityKeyChallenge challenge{ "c1", R"({"challenge":"Y2g","allowCredentials":[{"id":"AQID"}]})",
                                                    "https://support.example.com" };
    SecurityKeyResult result = OstrelTest::Run(client.AnswerAsync(challenge, 0, std::nullopt));
    ASSERT_TRUE(result.Succeeded()) << StatusName(result.Status).toStdString();
    // Both sides use CredentialJson, so this checks that the key's bytes arrive unchanged, not how
    // the JSON is laid out.
    EXPECT_EQ(result.Assertion->Credential,
              SecurityKeyClient::CredentialJson(Request().ClientData,
                                                SecurityKeySignature{ Hex("010203"), AuthData, SignatureBytes,
                                                                      QByteArray("usr1") }));
}

TEST_F(FakeKeys, CancellingTheTokenCancelsTheRequestOnTheKey)
{
    g_keys[0].Reset(InfoWithOptions(BuiltInUv), Behaviour::WaitForCancel);
    CancellationTokenSource source;
    auto signing = platform.SignAsync(Request(), 0, std::nullopt, source.Token());
    // The cancel must wait until the key has the request; cancelled sooner, the test might never
    // reach the key.
    ASSERT_TRUE(OstrelTest::WaitUntil([] {
        std::lock_guard lock(g_keys[0].Mutex);
        return !g_keys[0].AssertionRequest.isEmpty();
    }));
    source.Cancel();
    EXPECT_EQ(OstrelTest::Run(std::move(signing)), (SecurityKeyOutcome{ SecurityKeyStatus::Cancelled, {} }));
    std::lock_guard lock(g_keys[0].Mutex);
    // At least one, since more than one cancel for the same request is acceptable.
    EXPECT_GE(g_keys[0].Cancels, 1);
}

TEST_F(FakeKeys, TimeOutCancelsTheRequestOnTheKey)
{
    g_keys[0].Reset(InfoWithOptions(BuiltInUv), Behaviour::WaitForCancel);
    // The key never answers by itself, so the limit of one second ends the request, with the same
    // status as a cancel by the user.
    EXPECT_EQ(Sign(Request(1s)).Status, SecurityKeyStatus::Cancelled);
    std::lock_guard lock(g_keys[0].Mutex);
    EXPECT_FALSE(g_keys[0].AssertionRequest.isEmpty());
    EXPECT_GE(g_keys[0].Cancels, 1);
}

TEST_F(FakeKeys, MovesOnToTheNextKeyWhenOneHoldsNoAllowedCredential)
{
    g_keyCount = 2;
    // The first key refuses and the second, still scripted by SetUp, signs. Once both refuse, no
    // key is left to try and the outcome is NotRecognized.
    g_keys[0].Reset(InfoWithOptions(BuiltInUv), Behaviour::Refuse);
    EXPECT_EQ(Sign(Request()).Status, SecurityKeyStatus::Succeeded);
    EXPECT_FALSE(g_keys[1].AssertionRequest.isEmpty());

    g_keys[1].Reset(InfoWithOptions(BuiltInUv), Behaviour::Refuse);
    EXPECT_EQ(Sign(Request()).Status, SecurityKeyStatus::NotRecognized);
}

TEST_F(FakeKeys, RefusalsOfTheKeyBecomeStatuses)
{
    // Two different codes end as Cancelled, and 0x7f shows the general Failed. With a single key
    // plugged in, its refusal decides the outcome.
    struct Case {
        char code;
        SecurityKeyStatus status;
    } cases[] = {
        { '\x3f', SecurityKeyStatus::UvInvalid },  { '\x3c', SecurityKeyStatus::UvBlocked },
        { '\x36', SecurityKeyStatus::PinRequired }, { '\x27', SecurityKeyStatus::Cancelled },
        { '\x2f', SecurityKeyStatus::Cancelled },   { '\x7f', SecurityKeyStatus::Failed },
    };
    for (const auto& c : cases) {
        g_keys[0].Reset(InfoWithOptions(BuiltInUv), Behaviour::Refuse, c.code);
        EXPECT_EQ(Sign(Request()), (SecurityKeyOutcome{ c.status, std::nullopt })) << int(c.code);
    }
}

TEST_F(FakeKeys, KeyThatCannotVerifyTheUserIsNotAsked)
{
    // None of these keys reports built-in verification, so a PIN is the only way left. An empty
    // PIN counts as none, and a PIN typed for a key without one does not help.
    struct Case {
        QByteArray options;
        std::optional<QString> pin;
        SecurityKeyStatus status;
    } cases[] = {
        // {"up": true, "clientPin": true}: a PIN is set on the key
        { Hex("a2627570f569636c69656e7450696ef5"), std::nullopt, SecurityKeyStatus::PinRequired },
        { Hex("a2627570f569636c69656e7450696ef5"), QString(), SecurityKeyStatus::PinRequired },
        // {"up": true, "clientPin": false}: the key could have a PIN but has none
        { Hex("a2627570f569636c69656e7450696ef4"), std::nullopt, SecurityKeyStatus::PinNotSet },
        { Hex("a2627570f569636c69656e7450696ef4"), QStringLiteral("1234"), SecurityKeyStatus::PinNotSet },
        // {"up": true}: no way to verify the user at all
        { Hex("a1627570f5"), std::nullopt, SecurityKeyStatus::Failed },
    };
    for (const auto& c : cases) {
        // The key would sign if asked, so a request sent by mistake would show up as a success and
        // in AssertionRequest.
        g_keys[0].Reset(InfoWithOptions(c.options), Behaviour::Sign);
        EXPECT_EQ(Sign(Request(), c.pin).Status, c.status) << c.options.toHex().toStdString();
        EXPECT_TRUE(g_keys[0].AssertionRequest.isEmpty());
    }
}
