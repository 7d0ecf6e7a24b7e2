/*
 * Connects pairs of peers within one process and checks what their data channels do with content,
 * order, size limits, labels, loss, closing and deletion. Most tests start with Connect, which
 * leaves four ids: two channels, each with one id per end. What is sent on an id at one peer is
 * recorded by the other peer under the id of its own end. The tests that alter a description go
 * through offer and answer by hand, because the text must change on its way between the peers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "Channels.h"
#include "rtc/IceTransport.h"

using namespace RtcTest;

namespace {

std::string Pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return data;
}

// Two connected peers with one channel made by the offerer and one made by
// the answerer, each seen open on both sides.
class ConnectedPeers : public testing::Test
{
protected:
    // The filter is static and outlives a test. Clearing it here, also after a failure, keeps one
    // test's packet loss out of the next.
    void TearDown() override { Ostrel::Rtc::IceTransport::SetSendFilter({}); }

    void Connect(bool unreliable)
    {
        // The first channel comes before the negotiation so that the offer has a data section. The
        // ids are left in members because the ASSERT macros need a function that returns nothing.
        fromOfferer = offerer.CreateChannel("from-offerer", unreliable);
        ASSERT_GT(fromOfferer, 0);
        ASSERT_TRUE(Negotiate(offerer, answerer));
        ASSERT_TRUE(offerer.WaitState(RTC_CONNECTED));
        ASSERT_TRUE(answerer.WaitState(RTC_CONNECTED));
        ASSERT_TRUE(offerer.WaitOpen(fromOfferer));
        atAnswerer = answerer.WaitRemoteChannel();
        ASSERT_GT(atAnswerer, 0);

        // The second channel is made on the connected pair and needs no new negotiation. Each peer
        // sees one remote channel, so index 0 is right on both sides.
        fromAnswerer = answerer.CreateChannel("from-answerer", unreliable);
        ASSERT_GT(fromAnswerer, 0);
        ASSERT_TRUE(answerer.WaitOpen(fromAnswerer));
        atOfferer = offerer.WaitRemoteChannel();
        ASSERT_GT(atOfferer, 0);
    }

    ChannelPeer offerer;
    ChannelPeer answerer;
    // A "from" id belongs to the peer that made the channel, the matching "at" id to the peer that
    // was told of it. They stay -1 until Connect gets that far.
    int fromOfferer = -1, atAnswerer = -1, fromAnswerer = -1, atOfferer = -1;
};

// One parameter set: the kind of channel and the sizes to send, each once as binary and once as
// text.
struct Exchange
{
    bool unreliable;
    std::vector<size_t> sizes;
};

class ChannelSettings : public ConnectedPeers, public testing::WithParamInterface<Exchange>
{
};

TEST_P(ChannelSettings, CarryTextAndBinaryOfEverySizeBothWays)
{
    const Exchange& exchange = GetParam();
    Connect(exchange.unreliable);

    struct Direction
    {
        int send;
        ChannelPeer* receiver;
        int receive;
    };
    // The third entry sends back on the offerer's channel from its far end. No receiving id occurs
    // twice, so each round starts with an empty list of messages.
    const Direction directions[] = {{fromOfferer, &answerer, atAnswerer}, {fromAnswerer, &offerer, atOfferer},
                                    {atAnswerer, &offerer, fromOfferer}};
    for (const Direction& direction : directions) {
        std::vector<Message> sent;
        for (size_t size : exchange.sizes) {
            const std::string data = Pattern(size);
            ASSERT_EQ(rtcSendMessage(direction.send, data.data(), static_cast<int>(size)), RTC_ERR_SUCCESS);
            sent.push_back({data, false});
            ASSERT_EQ(rtcSendMessage(direction.send, data.c_str(), -1), RTC_ERR_SUCCESS);
            sent.push_back({data, true});
        }
        ASSERT_TRUE(direction.receiver->WaitMessages(direction.receive, sent.size()));
        const auto received = direction.receiver->Messages(direction.receive);
        // The wait accepts more messages than were sent, so a duplicate would show here.
        ASSERT_EQ(received.size(), sent.size());
        // The unordered channel may reorder: compare as sets of (data, kind).
        auto key = [](const Message& m) { return std::make_pair(m.data, m.text); };
        std::multiset<std::pair<std::string, bool>> want, got;
        for (const auto& m : sent)
            want.insert(key(m));
        for (const auto& m : received)
            got.insert(key(m));
        EXPECT_TRUE(want == got);
    }
}

// Four sizes make 8 messages per direction, three make 6. The unreliable channel is left without
// the largest size.
INSTANTIATE_TEST_SUITE_P(Settings, ChannelSettings,
                         testing::Values(Exchange{false, {0, 1, 16384, 262144}}, Exchange{true, {0, 1, 16384}}),
                         [](const auto& info) { return info.param.unreliable ? "UnorderedUnreliable" : "Reliable"; });

TEST_F(ConnectedPeers, LabelsReadBackOnBothSides)
{
    Connect(false);
    EXPECT_EQ(Label(fromOfferer), "from-offerer");
    EXPECT_EQ(Label(atAnswerer), "from-offerer");
    EXPECT_EQ(Label(atOfferer), "from-answerer");
    char small[4];
    // The label has 12 characters and cannot fit into 4 bytes. The next call uses an id that names
    // no channel, which is a different error.
    EXPECT_EQ(rtcGetDataChannelLabel(fromOfferer, small, sizeof small), RTC_ERR_TOO_SMALL);
    EXPECT_EQ(rtcGetDataChannelLabel(987654, small, sizeof small), RTC_ERR_INVALID);
    // Channels and connections draw from one id space.
    for (int dc : {fromOfferer, atAnswerer, fromAnswerer, atOfferer}) {
        EXPECT_NE(dc, offerer.id);
        EXPECT_NE(dc, answerer.id);
    }
}

TEST_F(ConnectedPeers, TextKeepsNonAsciiCharacters)
{
    Connect(false);
    // Characters of one to four UTF-8 bytes, 9 characters in 18 bytes.
    const std::string text = "\xC3\xA9t\xC3\xA9 \xE2\x80\x94 \xE2\x9C\x93 \xF0\x9D\x84\x9E";
    ASSERT_EQ(rtcSendMessage(fromOfferer, text.c_str(), -1), RTC_ERR_SUCCESS);
    ASSERT_TRUE(answerer.WaitMessages(atAnswerer, 1));
    const auto received = answerer.Messages(atAnswerer);
    EXPECT_EQ(received[0].data, text);
    EXPECT_TRUE(received[0].text);
}

TEST_F(ConnectedPeers, ReliableChannelKeepsTheOrder)
{
    Connect(false);
    const int count = 2000;
    for (int i = 0; i < count; ++i) {
        // The number in front identifies the message. The padding varies the size from 1 byte for
        // message 0 to 1503 for message 1499, so short and long messages alternate in the queue
        // and must not overtake one another.
        const std::string data = std::to_string(i) + std::string(static_cast<size_t>(i % 1500), 'x');
        ASSERT_EQ(rtcSendMessage(fromOfferer, data.data(), static_cast<int>(data.size())), RTC_ERR_SUCCESS);
    }
    ASSERT_TRUE(answerer.WaitMessages(atAnswerer, count));
    const auto received = answerer.Messages(atAnswerer);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(received[static_cast<size_t>(i)].data.substr(0, std::to_string(i).size()), std::to_string(i)) << i;
}

TEST_F(ConnectedPeers, BufferedAmountFallsBackAsTheQueueDrains)
{
    Connect(false);
    const std::string chunk = Pattern(16384);
    // 8 MiB in chunks of 16384 bytes, which makes 512 messages.
    const size_t total = 8u << 20;
    size_t sent = 0;
    int peak = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // If the queue stops draining, the deadline ends the loop and the check of the sent total
    // fails, where the test would otherwise hang.
    while (sent < total && std::chrono::steady_clock::now() < deadline) {
        const int buffered = rtcGetBufferedAmount(fromOfferer);
        ASSERT_GE(buffered, 0);
        peak = std::max(peak, buffered);
        // Above 1 MiB the loop pauses and measures again, so the queue stays within about that
        // size plus one chunk.
        if (buffered > 1 << 20) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        ASSERT_EQ(rtcSendMessage(fromOfferer, chunk.data(), static_cast<int>(chunk.size())), RTC_ERR_SUCCESS);
        sent += chunk.size();
    }
    ASSERT_EQ(sent, total);
    ASSERT_TRUE(answerer.WaitMessages(atAnswerer, total / chunk.size(), 30s));
    EXPECT_TRUE(offerer.waiter.WaitFor([&] { return rtcGetBufferedAmount(fromOfferer) == 0; }));
    EXPECT_GT(peak, 0); // the queue did fill at some point
}

// A path that loses one datagram in twenty, both ways, loses no message:
// each round of messages up to the largest size arrives whole and in order.
TEST_F(ConnectedPeers, ReliableChannelRepairsALossyPath)
{
    Connect(false);
    // The fixed seed repeats the same series of random numbers in each run. Generator and mutex
    // are shared with the filter, which stays installed until TearDown, after this function's
    // locals are gone; the mutex is there because both peers send through it.
    auto random = std::make_shared<std::mt19937>(20261215);
    auto mutex = std::make_shared<std::mutex>();
    Ostrel::Rtc::IceTransport::SetSendFilter([random, mutex](Ostrel::Rtc::Bytes datagram) {
        if (datagram.empty() || datagram[0] != 23) // DTLS application data only
            return true;
        std::lock_guard lock(*mutex);
        // The datagram is dropped when the number is a multiple of 20.
        return (*random)() % 20 != 0;
    });
    const std::vector<size_t> sizes{13, 0, 1, 16384, 262144, 262144};
    size_t expected = 0;
    for (int round = 0; round < 4; ++round) {
        for (size_t size : sizes) {
            const std::string data(size, static_cast<char>('a' + round));
            ASSERT_EQ(rtcSendMessage(fromOfferer, data.data(), static_cast<int>(data.size())), RTC_ERR_SUCCESS);
            ASSERT_EQ(rtcSendMessage(fromAnswerer, data.data(), static_cast<int>(data.size())), RTC_ERR_SUCCESS);
        }
        // The counts run over the whole channel: 6, 12, 18 and 24 messages. Waiting in each round
        // finds the round in which a message got stuck.
        expected += sizes.size();
        ASSERT_TRUE(answerer.WaitMessages(atAnswerer, expected, 30s)) << round;
        ASSERT_TRUE(offerer.WaitMessages(atOfferer, expected, 30s)) << round;
    }
    // Index and sizes give back what was sent: message 8 is 8 % 6 = 2 and 8 / 6 = 1, so one byte
    // of 'b'.
    for (const auto& received : {answerer.Messages(atAnswerer), offerer.Messages(atOfferer)})
        for (size_t i = 0; i < received.size(); ++i)
            ASSERT_EQ(received[i].data, std::string(sizes[i % sizes.size()], static_cast<char>('a' + i / sizes.size())))
                << i;
}

// Each side keeps to the limit the other announces, and drops what a peer
// sends beyond its own.
TEST(MessageSize, LimitsHoldBothWays)
{
    ChannelPeer sender;
    ChannelPeer receiver(true, 1024);
    const int dc = sender.CreateChannel("files", false);
    ASSERT_EQ(rtcSetLocalDescription(sender.id, "offer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(sender.WaitGathered());
    ASSERT_EQ(rtcSetRemoteDescription(receiver.id, sender.LocalDescription().c_str(), "offer"), 0);
    ASSERT_EQ(rtcSetLocalDescription(receiver.id, "answer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(receiver.WaitGathered());
    std::string answer = receiver.LocalDescription();
    // The limit travels in the description, which is how the sender learns of it.
    ASSERT_NE(answer.find("a=max-message-size:1024\r\n"), std::string::npos);

    {
        // The honest sender refuses what the receiver would not take.
        ASSERT_EQ(rtcSetRemoteDescription(sender.id, answer.c_str(), "answer"), 0);
        ASSERT_TRUE(sender.WaitOpen(dc));
        const std::string big(1025, 'b');
        // The limit itself is still allowed: 1025 bytes are refused at once, 1024 go out.
        EXPECT_EQ(rtcSendMessage(dc, big.data(), 1025), RTC_ERR_INVALID);
        EXPECT_EQ(rtcSendMessage(dc, big.data(), 1024), RTC_ERR_SUCCESS);
        const int at = receiver.WaitRemoteChannel();
        ASSERT_TRUE(receiver.WaitMessages(at, 1));
    }

    // A sender told a larger limit than the receiver's own: the oversized
    // message is dropped on arrival, the next one still arrives.
    ChannelPeer liar;
    ChannelPeer strict(true, 1024);
    const int lied = liar.CreateChannel("files", false);
    ASSERT_EQ(rtcSetLocalDescription(liar.id, "offer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(liar.WaitGathered());
    ASSERT_EQ(rtcSetRemoteDescription(strict.id, liar.LocalDescription().c_str(), "offer"), 0);
    ASSERT_EQ(rtcSetLocalDescription(strict.id, "answer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(strict.WaitGathered());
    std::string forged = strict.LocalDescription();
    const size_t at = forged.find("a=max-message-size:1024");
    ASSERT_NE(at, std::string::npos);
    // 23 is the length of the replaced text. The changed copy goes to the sender alone, so the
    // receiver still holds to 1024.
    forged.replace(at, 23, "a=max-message-size:1000000");
    ASSERT_EQ(rtcSetRemoteDescription(liar.id, forged.c_str(), "answer"), 0);
    ASSERT_TRUE(liar.WaitOpen(lied));
    // 200000 bytes lie below the forged limit and above the real one, so the sender lets the
    // message go and the receiver has to drop it.
    const std::string huge(200000, 'h');
    ASSERT_EQ(rtcSendMessage(lied, huge.data(), static_cast<int>(huge.size())), RTC_ERR_SUCCESS);
    ASSERT_EQ(rtcSendMessage(lied, "after", 5), RTC_ERR_SUCCESS);
    const int channel = strict.WaitRemoteChannel();
    ASSERT_TRUE(strict.WaitMessages(channel, 1));
    // Leaves time for a second message to turn up. On this ordered channel the large one would
    // have come before "after", so a single message with that text shows it was dropped.
    std::this_thread::sleep_for(100ms);
    const auto received = strict.Messages(channel);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].data, "after");
}

class CloseFromEitherSide : public ConnectedPeers, public testing::WithParamInterface<bool>
{
};

TEST_P(CloseFromEitherSide, ReachesTheOtherPeer)
{
    Connect(false);
    // True lets the offerer close. Both ids below are ends of the same channel, the closer's and
    // the other peer's.
    ChannelPeer& closer = GetParam() ? offerer : answerer;
    ChannelPeer& other = GetParam() ? answerer : offerer;
    const int closerChannel = GetParam() ? fromOfferer : atAnswerer;
    const int otherChannel = GetParam() ? atAnswerer : fromOfferer;

    ASSERT_EQ(rtcClosePeerConnection(closer.id), RTC_ERR_SUCCESS);
    EXPECT_TRUE(closer.WaitState(RTC_CLOSED));
    // Nothing closes this peer locally; it has to learn of the end from the remote.
    EXPECT_TRUE(other.WaitState(RTC_CLOSED));
    EXPECT_FALSE(rtcIsOpen(closerChannel));
    EXPECT_TRUE(other.waiter.WaitFor([&] { return !rtcIsOpen(otherChannel); }));
    // Closing keeps the ids known, so sending reports "closed". After a deletion the same call
    // reports an invalid id, as the storm test checks.
    EXPECT_EQ(rtcSendMessage(closerChannel, "x", 1), RTC_ERR_CLOSED);
    EXPECT_EQ(rtcSendMessage(otherChannel, "x", 1), RTC_ERR_CLOSED);
}

INSTANTIATE_TEST_SUITE_P(Sides, CloseFromEitherSide, testing::Bool(),
                         [](const auto& info) { return info.param ? "Offerer" : "Answerer"; });

// A description whose fingerprint is not the certificate's: the side that
// checks it refuses the handshake, and nothing connects.
class FingerprintMismatch : public testing::TestWithParam<bool>
{
};

std::string Tamper(std::string sdp)
{
    const size_t at = sdp.find("a=fingerprint:sha-256 ");
    EXPECT_NE(at, std::string::npos);
    // 22 is the length of "a=fingerprint:sha-256 ", so this is the first hex digit. 'A' becomes
    // 'B' and anything else becomes 'A', so the digit changes in each case and the line stays well
    // formed.
    char& digit = sdp[at + 22];
    digit = digit == 'A' ? 'B' : 'A';
    return sdp;
}

TEST_P(FingerprintMismatch, IsRefused)
{
    const bool tamperOffer = GetParam();
    ChannelPeer offerer;
    ChannelPeer answerer;
    const int dc = offerer.CreateChannel("files", false);
    ASSERT_GT(dc, 0);
    ASSERT_EQ(rtcSetLocalDescription(offerer.id, "offer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(offerer.WaitGathered());
    std::string offer = offerer.LocalDescription();
    ASSERT_EQ(rtcSetRemoteDescription(answerer.id, (tamperOffer ? Tamper(offer) : offer).c_str(), "offer"), 0);
    ASSERT_EQ(rtcSetLocalDescription(answerer.id, "answer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(answerer.WaitGathered());
    std::string answer = answerer.LocalDescription();
    ASSERT_EQ(rtcSetRemoteDescription(offerer.id, (tamperOffer ? answer : Tamper(answer)).c_str(), "answer"), 0);

    // The peer that was given the altered text is the one that compares it with the certificate,
    // and so the one that must fail.
    ChannelPeer& checker = tamperOffer ? answerer : offerer;
    EXPECT_TRUE(checker.WaitState(RTC_FAILED));
    // The recorded states are searched, so a connection that came up briefly would be noticed too.
    for (auto* peer : {&offerer, &answerer})
        for (rtcState state : peer->States())
            EXPECT_NE(state, RTC_CONNECTED);
    EXPECT_FALSE(rtcIsOpen(dc));
}

INSTANTIATE_TEST_SUITE_P(Sides, FingerprintMismatch, testing::Bool(),
                         [](const auto& info) { return info.param ? "InTheOffer" : "InTheAnswer"; });

// Deleting a peer while messages pour in, from another thread or from
// inside its own message callback: no crash, and no callback afterwards.
class DeleteDuringStorm : public ConnectedPeers, public testing::WithParamInterface<bool>
{
};

// Shared by the test and its message callback, which captures nothing and so reaches this through
// a global. The counters are atomic because callbacks run while the test thread reads them.
struct StormState
{
    std::atomic<int> answererId{-1};
    std::atomic<bool> deleted{false};
    std::atomic<int> received{0};
    std::atomic<int> late{0};
    bool deleteInside = false;
};

StormState g_storm;

TEST_P(DeleteDuringStorm, CrashesNothing)
{
    Connect(false);
    // The global keeps its values from the previous parameter, so it is reset before the callbacks
    // below can run.
    g_storm.deleteInside = GetParam();
    g_storm.answererId = answerer.id;
    g_storm.deleted = false;
    g_storm.received = 0;
    g_storm.late = 0;
    // Replaces the recording callbacks on both of the answerer's ids; from here on messages are
    // counted and no longer stored.
    for (int dc : {atAnswerer, fromAnswerer})
        rtcSetMessageCallback(dc, [](int, const char*, int, void*) {
            if (g_storm.deleted) {
                ++g_storm.late;
                return;
            }
            // The increment gives each callback its own number, so exactly one sees 200 and
            // deletes the connection. The flag is set after the deletion returns, so "late" counts
            // callbacks that start afterwards, not those that overlap with it.
            if (++g_storm.received == 200 && g_storm.deleteInside) {
                rtcDeletePeerConnection(g_storm.answererId);
                g_storm.deleted = true;
            }
        });

    std::atomic<bool> stop{false};
    std::thread sender([&] {
        const std::string data(512, 'm');
        while (!stop) {
            // Results are ignored, since the connection may disappear between any two sends. The
            // pause above 256 KiB keeps the queue from growing without end.
            rtcSendMessage(fromOfferer, data.data(), static_cast<int>(data.size()));
            rtcSendMessage(atOfferer, data.c_str(), -1);
            if (rtcGetBufferedAmount(fromOfferer) > 256 * 1024)
                std::this_thread::sleep_for(1ms);
        }
    });
    // With deletion inside the callback the flag ends this wait; otherwise it takes 400 messages,
    // so that the deletion below hits running traffic.
    ASSERT_TRUE(answerer.waiter.WaitFor([&] { return g_storm.received >= 400 || g_storm.deleted; }));
    if (!g_storm.deleteInside) {
        ASSERT_EQ(rtcDeletePeerConnection(answerer.id), RTC_ERR_SUCCESS);
        g_storm.deleted = true;
    }
    // The connection is gone, so the fixture's peer must not go on naming it.
    answerer.id = -1;
    // The sender keeps going for these 300 ms, which gives a late callback the chance to show
    // itself. It is joined before the result is read.
    std::this_thread::sleep_for(300ms);
    stop = true;
    sender.join();
    EXPECT_EQ(g_storm.late, 0);
    EXPECT_EQ(rtcSendMessage(atAnswerer, "x", 1), RTC_ERR_INVALID); // the channels went with their connection
}

INSTANTIATE_TEST_SUITE_P(Where, DeleteDuringStorm, testing::Bool(),
                         [](const auto& info) { return info.param ? "InsideACallback" : "FromAnotherThread"; });

}
