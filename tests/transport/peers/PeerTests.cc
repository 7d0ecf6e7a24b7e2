// Console peers against an answerer written here on the library's C API,
// over the veth pair of tests/transport/veth.sh.
#include "TestPeer.h"

#include "support/Turn.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace Ostrel::Transport;
using namespace std::chrono_literals;
using OstrelTest::TestPeer;

namespace {

// The agent's side: answers the console's offer, echoes nothing by itself.
class Answerer {
public:
    // The URL strings are copied into the object first, because the array handed to the library
    // holds only pointers into them. The callbacks are lambdas without captures, as the C API
    // takes plain function pointers, and they find their object through the user pointer.
    explicit Answerer(const std::vector<std::string>& iceServers = {}, bool relayOnly = false)
        : m_servers(iceServers)
    {
        std::vector<const char*> urls;
        for (const auto& url : m_servers)
            urls.push_back(url.c_str());
        rtcConfiguration config {};
        config.iceServers = urls.empty() ? nullptr : urls.data();
        config.iceServersCount = static_cast<int>(urls.size());
        config.iceTransportPolicy = relayOnly ? RTC_TRANSPORT_POLICY_RELAY : RTC_TRANSPORT_POLICY_ALL;
        id = rtcCreatePeerConnection(&config);
        // Set before any callback is registered, so that no callback can run without its Answerer.
        rtcSetUserPointer(id, this);
        rtcSetStateChangeCallback(id, [](int, rtcState state, void* ptr) {
            auto* self = static_cast<Answerer*>(ptr);
            self->Change([&] { self->state = state; });
        });
        rtcSetGatheringStateChangeCallback(id, [](int, rtcGatheringState state, void* ptr) {
            auto* self = static_cast<Answerer*>(ptr);
            self->Change([&] { self->gathered = state == RTC_GATHERING_COMPLETE; });
        });
        rtcSetDataChannelCallback(id, [](int, int dc, void* ptr) { static_cast<Answerer*>(ptr)->Adopt(dc); });
    }

    ~Answerer()
    {
        // A failed creation leaves a negative id, which must not be deleted. The connection goes
        // in the destructor's body, while the mutex and the maps its callbacks use still exist.
        if (id > 0)
            rtcDeletePeerConnection(id);
    }

    // Returns the complete answer, or an empty string when the offer is refused or no local
    // description can be read. Candidates are not sent separately here, so it waits for gathering
    // to finish before it reads the description.
    std::string Answer(const QString& offer)
    {
        if (rtcSetRemoteDescription(id, offer.toStdString().c_str(), "offer") < 0)
            return {};
        rtcSetLocalDescription(id, "answer");
        Wait([&] { return gathered; });
        std::vector<char> buffer(65536);
        return rtcGetLocalDescription(id, buffer.data(), 65536) > 0 ? std::string(buffer.data()) : std::string();
    }

    // The data channel callback announces only channels the other side opens, so one opened here
    // is adopted by hand. The returned channel is not open yet; a caller must wait before sending.
    int Open(const char* label)
    {
        rtcDataChannelInit init {};
        const int dc = rtcCreateDataChannelEx(id, label, &init);
        Adopt(dc);
        return dc;
    }

    // Gives -1 for an unknown label. It takes the mutex itself, so it must not be called from a
    // condition passed to Wait, which already holds it.
    int Channel(const std::string& label)
    {
        std::lock_guard lock(mutex);
        auto it = channels.find(label);
        return it == channels.end() ? -1 : it->second;
    }

    // The condition runs with the mutex held: it may read the fields directly but must not call
    // Channel or Change. The result is the condition's last value, so false means the limit
    // passed. Only Change wakes the waiter early.
    template <typename F>
    bool Wait(F condition, std::chrono::milliseconds limit = 20s)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, condition);
    }

    // Every write to the shared fields goes through here, so that a waiter sees it. Notifying
    // after the unlock spares the woken thread from blocking on the mutex at once.
    template <typename F>
    void Change(F change)
    {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }

    int id = -1;
    std::mutex mutex;
    std::condition_variable changed;
    rtcState state = RTC_NEW;
    bool gathered = false;
    std::map<std::string, int> channels;
    // Label and payload of each message, in order of arrival over all channels.
    std::vector<std::pair<std::string, std::string>> received;

private:
    // Runs on the library's thread for channels the console opened, and on the test's thread for
    // those from Open.
    void Adopt(int dc)
    {
        char label[64] = {};
        rtcGetDataChannelLabel(dc, label, sizeof label);
        Change([&] { channels[label] = dc; });
        rtcSetUserPointer(dc, this);
        rtcSetMessageCallback(dc, [](int dc, const char* message, int size, void* ptr) {
            auto* self = static_cast<Answerer*>(ptr);
            char label[64] = {};
            rtcGetDataChannelLabel(dc, label, sizeof label);
            // A negative size marks null-terminated text; otherwise exactly size bytes are taken,
            // so the binary message 01 00 02 keeps its zero byte and its length of 3.
            const std::string bytes = size < 0 ? std::string(message) : std::string(message, static_cast<size_t>(size));
            self->Change([&] { self->received.emplace_back(label, bytes); });
        });
    }

    std::vector<std::string> m_servers;
};

// What the console's peer reported, from the library's threads.
struct Observed {
    std::mutex mutex;
    std::vector<PeerState> states;
    std::vector<DataChannelMessage> messages;
    // Raised under the lock after the message is stored, so a test can poll it without locking and
    // then find at least that many entries in messages.
    std::atomic<int> messageCount { 0 };

    // Direct connections run the handlers on whichever thread emits, with no event loop needed,
    // which is why both lists are locked.
    void Watch(RtcPeer& peer)
    {
        QObject::connect(&peer, &RtcPeer::StateChanged, &peer, [this](PeerState state) {
            std::lock_guard lock(mutex);
            states.push_back(state);
        }, Qt::DirectConnection);
        QObject::connect(&peer, &RtcPeer::MessageReceived, &peer, [this](const DataChannelMessage& message) {
            std::lock_guard lock(mutex);
            messages.push_back(message);
            ++messageCount;
        }, Qt::DirectConnection);
    }
    // Looks at the latest state only: Connected followed by another state no longer counts as
    // reached.
    bool Reached(PeerState state)
    {
        return OstrelTest::WaitUntil([&] {
            std::lock_guard lock(mutex);
            return !states.empty() && states.back() == state;
        }, 20s);
    }
};

class ConsolePeers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping leaves SetUp before the library path is set, and the test body does not run.
        if (qEnvironmentVariable("OSTREL_TEST_NETNS") != QStringLiteral("veth"))
            GTEST_SKIP() << "needs the network namespace of veth.sh";
        Rtc::SetLibraryPath(QStringLiteral(OSTREL_DATACHANNEL_PATH));
    }

    // Offer, answer, and both sides connected with the console's channels open.
    void Connect(TestPeer& peer, Answerer& answerer, Observed& observed)
    {
        // The console's channels must be added before this call. The checks on the offer make sure
        // that gathering found candidates, and one on the veth network, before the answerer sees
        // it.
        const QString offer = OstrelTest::Run(peer.CreateOfferAsync());
        ASSERT_TRUE(offer.contains(QStringLiteral("a=candidate:"))) << offer.toStdString();
        ASSERT_TRUE(offer.contains(QStringLiteral("198.18.0."))) << offer.toStdString();
        const std::string answer = answerer.Answer(offer);
        ASSERT_FALSE(answer.empty());
        peer.ApplyAnswer(QString::fromStdString(answer));
        ASSERT_TRUE(observed.Reached(PeerState::Connected));
        // The condition reads the map directly because Wait already holds the mutex.
        ASSERT_TRUE(answerer.Wait([&] { return answerer.channels.count("control") && answerer.channels.count("input"); }));
        // Connected does not yet mean that channels accept data, so the send is retried until it
        // succeeds. This "hello" is the first message the answerer receives, and the tests count
        // it.
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return peer.SendOnChannel(QStringLiteral("control"), QStringLiteral("hello")); }));
    }
};

} // namespace

TEST_F(ConsolePeers, ConnectAndExchangeMessagesBothWays)
{
    Answerer answerer;
    Observed observed;
    TestPeer peer;
    observed.Watch(peer);
    peer.AddChannel(QStringLiteral("control"));
    peer.AddChannel(QStringLiteral("input"), DataChannelInit::UnorderedNoRetransmission());
    Connect(peer, answerer, observed);
    EXPECT_FALSE(peer.IsRelayed());

    // The length is given explicitly, since the payload contains a zero byte.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return peer.SendBinary(QStringLiteral("input"), QByteArray("\x01\x00\x02", 3)); }));
    EXPECT_TRUE(answerer.Wait([&] { return answerer.received.size() >= 2; }));
    {
        std::lock_guard lock(answerer.mutex);
        EXPECT_EQ(answerer.received[0], (std::pair<std::string, std::string>("control", "hello")));
        EXPECT_EQ(answerer.received[1], (std::pair<std::string, std::string>("input", std::string("\x01\x00\x02", 3))));
    }

    // The agent's own channel and its text and binary messages.
    const int agent = answerer.Open("agent");
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return rtcIsOpen(agent); }));
    // Size -1 sends null-terminated text. The two bytes are one UTF-8 character and must arrive
    // unchanged.
    rtcSendMessage(answerer.Channel("control"), "\xC3\xA9", -1);
    // An empty binary message must still be reported, not dropped.
    rtcSendMessage(agent, "", 0);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return observed.messageCount >= 2; }));
    // The console never added "agent" itself, so this shows that it can answer on a channel the
    // other side opened.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return peer.SendOnChannel(QStringLiteral("agent"), QStringLiteral("back")); }));
    EXPECT_TRUE(answerer.Wait([&] { return answerer.received.size() >= 3; }));
    {
        std::lock_guard lock(observed.mutex);
        ASSERT_EQ(observed.messages.size(), 2u);
        EXPECT_EQ(observed.messages[0].Label, QStringLiteral("control"));
        EXPECT_EQ(observed.messages[0].Data, QByteArray("\xC3\xA9"));
        EXPECT_EQ(observed.messages[1].Label, QStringLiteral("agent"));
        EXPECT_TRUE(observed.messages[1].Data.isEmpty());
    }
    EXPECT_FALSE(peer.SendOnChannel(QStringLiteral("unknown"), QStringLiteral("x")));

    // The agent goes away: channels close and sends fail without throwing.
    rtcClosePeerConnection(answerer.id);
    // The close arrives asynchronously, so some sends may still succeed before one fails.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return !peer.SendOnChannel(QStringLiteral("control"), QStringLiteral("x")); }));

    peer.Dispose();
    // A second Dispose must be harmless, and the calls after it must return false rather than
    // fail.
    peer.Dispose();
    EXPECT_FALSE(peer.SendOnChannel(QStringLiteral("control"), QStringLiteral("x")));
    EXPECT_FALSE(peer.IsRelayed());
}

TEST_F(ConsolePeers, DisposeDuringAMessageStorm)
{
    Answerer answerer;
    Observed observed;
    // Held by pointer so that the peer can be destroyed while the senders are still running.
    auto peer = std::make_unique<TestPeer>();
    observed.Watch(*peer);
    peer->AddChannel(QStringLiteral("control"));
    peer->AddChannel(QStringLiteral("input"), DataChannelInit::UnorderedNoRetransmission());
    Connect(*peer, answerer, observed);

    std::atomic<bool> stop { false };
    std::vector<std::thread> senders;
    for (const char* label : { "control", "input" }) {
        const int dc = answerer.Channel(label);
        senders.emplace_back([dc, &stop] {
            const std::string payload(200, 'x');
            while (!stop) {
                // Backs off for 1 ms when a send fails or more than 1 << 20, that is 1048576,
                // bytes are queued, which keeps the backlog bounded.
                if (rtcSendMessage(dc, payload.data(), static_cast<int>(payload.size())) < 0 || rtcGetBufferedAmount(dc) > 1 << 20)
                    std::this_thread::sleep_for(1ms);
            }
        });
    }
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return observed.messageCount > 200; }));
    peer->Dispose();
    // Once Dispose has returned no further message may be reported, although the senders keep
    // going; the count must stay the same for 200 ms.
    const int atDispose = observed.messageCount;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(observed.messageCount, atDispose);
    peer.reset();
    std::this_thread::sleep_for(100ms);
    // Must come before the joins, as the senders loop until they see it.
    stop = true;
    for (auto& sender : senders)
        sender.join();
}

TEST_F(ConsolePeers, RelayedThroughTurn)
{
    // On the veth address: peers without a bind address gather no relay candidate from 127.0.0.1.
    OstrelTest::Turn turn(34780, "198.18.0.1", 40000, 40200);
    if (!turn.Start())
        GTEST_SKIP() << "turnserver did not start";
    const std::string url = "turn:tech:s3cret@198.18.0.1:" + std::to_string(turn.Port()) + "?transport=udp";
    // Relay-only, so the answerer's end of any working pair is a relay candidate and IsRelayed has
    // to be true.
    Answerer answerer({ url }, true);
    Observed observed; // outlives the peer, whose callbacks write into it
    TestPeer peer(QStringList { QString::fromStdString(url) });
    observed.Watch(peer);
    peer.AddChannel(QStringLiteral("control"));
    peer.AddChannel(QStringLiteral("input"), DataChannelInit::UnorderedNoRetransmission());
    Connect(peer, answerer, observed);
    EXPECT_TRUE(peer.IsRelayed());
}

TEST_F(ConsolePeers, DisposeFromAHandlerOnTheLibrarysThread)
{
    Answerer answerer;
    Observed observed;
    TestPeer peer;
    observed.Watch(peer);
    peer.AddChannel(QStringLiteral("control"));
    peer.AddChannel(QStringLiteral("input"), DataChannelInit::UnorderedNoRetransmission());
    Connect(peer, answerer, observed);
    // An owner that closes the link when the agent says goodbye.
    QObject::connect(&peer, &RtcPeer::MessageReceived, &peer, [&peer](const DataChannelMessage& message) {
        // The direct connection makes Dispose run inside the library's message callback. A Dispose
        // that waited for that same callback to finish would hang here.
        if (message.Data == "bye")
            peer.Dispose();
    }, Qt::DirectConnection);
    rtcSendMessage(answerer.Channel("control"), "bye", -1);
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return peer.IsDisposed(); }));
    EXPECT_FALSE(peer.SendOnChannel(QStringLiteral("control"), QStringLiteral("x")));
}
