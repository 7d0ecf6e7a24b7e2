// What the exchange settles between two peers: channel streams, the moment
// of being connected, media directions and parameters, consent.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Channels.h"
#include "Media.h"
#include "rtc/IceTransport.h"

using namespace RtcTest;

namespace {

// Opens a channel on a stream number agreed beforehand. Nothing announces it to the peer, so both
// sides must call this with the same number. manualStream makes the stream field count, which lets
// 0 be a real choice. An error code is passed back unchanged, and only a valid id is listened to.
int Negotiated(ChannelPeer& peer, const char* label, uint16_t stream)
{
    rtcDataChannelInit init{};
    init.negotiated = true;
    init.manualStream = true;
    init.stream = stream;
    const int dc = rtcCreateDataChannelEx(peer.id, label, &init);
    if (dc > 0)
        peer.Listen(dc);
    return dc;
}

// A length of -1 sends the text as a string up to its terminating zero, so text with a zero inside
// would be cut there.
bool Send(int dc, const std::string& text)
{
    return rtcSendMessage(dc, text.c_str(), -1) >= 0;
}

// Channels of fixed streams made before the association is up keep them, and
// the automatic channel made beside them takes none of them: the offerer (DTLS
// server) picks odd streams, so stream 1 is the one it would have taken.
TEST(NegotiatedChannels, KeepTheirStreamsAndAutomaticOnesAvoidThem)
{
    ChannelPeer offerer;
    ChannelPeer answerer;
    const int odd = Negotiated(offerer, "odd", 1);
    const int even = Negotiated(offerer, "even", 0);
    ASSERT_GT(odd, 0);
    ASSERT_GT(even, 0);
    EXPECT_EQ(Negotiated(offerer, "again", 1), RTC_ERR_INVALID); // taken while still waiting
    // Made before negotiation, while the DTLS roles and with them the parity of its stream are
    // still open. The number can be picked only later, when it has to step around those already
    // taken.
    const int automatic = offerer.CreateChannel("automatic", false);
    ASSERT_GT(automatic, 0);
    const int oddThere = Negotiated(answerer, "odd", 1);
    const int evenThere = Negotiated(answerer, "even", 0);
    ASSERT_TRUE(Negotiate(offerer, answerer));
    ASSERT_TRUE(offerer.WaitState(RTC_CONNECTED));
    ASSERT_TRUE(answerer.WaitState(RTC_CONNECTED));
    ASSERT_TRUE(offerer.WaitOpen(automatic));
    // Negotiated channels are not announced, so the only remote channel reported is the automatic
    // one. Its label confirms that.
    const int automaticThere = answerer.WaitRemoteChannel();
    ASSERT_GT(automaticThere, 0);
    EXPECT_EQ(Label(automaticThere), "automatic");

    // The negotiated channels are used without waiting for them to open: being connected is
    // enough.
    ASSERT_TRUE(Send(odd, "to odd"));
    ASSERT_TRUE(Send(even, "to even"));
    ASSERT_TRUE(Send(automatic, "to automatic"));
    ASSERT_TRUE(Send(evenThere, "back on even"));
    ASSERT_TRUE(answerer.WaitMessages(oddThere, 1));
    ASSERT_TRUE(answerer.WaitMessages(evenThere, 1));
    ASSERT_TRUE(answerer.WaitMessages(automaticThere, 1));
    ASSERT_TRUE(offerer.WaitMessages(even, 1));
    EXPECT_EQ(answerer.Messages(oddThere)[0].data, "to odd");
    EXPECT_EQ(answerer.Messages(evenThere)[0].data, "to even");
    EXPECT_EQ(answerer.Messages(automaticThere)[0].data, "to automatic");
    EXPECT_EQ(offerer.Messages(even)[0].data, "back on even");
    // Had the automatic channel ended up on stream 1, its text would have landed here as a second
    // message. The wait for automaticThere comes first, so such a message would have had time to
    // show.
    EXPECT_EQ(answerer.Messages(oddThere).size(), 1u);
}

// Connected means the association is up: a channel made in the callback that
// reports it is attached at once (a negotiated one is open right away).
TEST(NegotiatedChannels, ConnectedComesWithTheAssociation)
{
    // The callback is a plain C function pointer, so the lambda cannot capture, and the user
    // pointer is already taken by the peer. A static object is reachable without either.
    struct State
    {
        std::atomic<int> channel{0};
        std::atomic<bool> openAtOnce{false};
    };
    static State state;
    // Statics survive when the test is repeated in one process, so they are reset by hand. A
    // channel id left over would keep the callback from making a new one.
    state.channel = 0;
    state.openAtOnce = false;
    ChannelPeer offerer;
    ChannelPeer answerer;
    const int there = Negotiated(answerer, "late", 3);
    // The offerer's automatic streams are odd, beginning with 1, so this channel leaves 3 free for
    // the one made in the callback.
    ASSERT_GT(offerer.CreateChannel("first", false), 0);
    // This takes the place of the peer's own state callback, so it has to record the states
    // itself; otherwise WaitState would never see them.
    rtcSetStateChangeCallback(offerer.id, [](int pc, rtcState s, void* ptr) {
        auto* self = static_cast<ChannelPeer*>(ptr);
        if (s == RTC_CONNECTED && state.channel == 0) {
            rtcDataChannelInit init{};
            init.negotiated = true;
            init.manualStream = true;
            init.stream = 3;
            state.channel = rtcCreateDataChannelEx(pc, "late", &init);
            // Asked inside the callback, with no wait in between. Asked later, it would also hold
            // for a channel that opened with a delay.
            state.openAtOnce = state.channel > 0 && rtcIsOpen(state.channel);
        }
        // Recorded last on purpose: WaitState returns once the state is in the list, and by then
        // the channel id and openAtOnce are already set.
        self->waiter.Change([&] { self->states.push_back(s); });
    });
    ASSERT_TRUE(Negotiate(offerer, answerer));
    ASSERT_TRUE(offerer.WaitState(RTC_CONNECTED));
    ASSERT_GT(state.channel.load(), 0);
    EXPECT_TRUE(state.openAtOnce);
    ASSERT_TRUE(Send(state.channel, "made when connected"));
    ASSERT_TRUE(answerer.WaitMessages(there, 1));
}

// A channel of ours sends as soon as the connection is up, before the peer
// has acknowledged its open request; an unordered one goes ordered until
// then, so nothing overtakes the request and every message arrives.
TEST(InBandChannels, SendAsSoonAsConnected)
{
    struct State
    {
        std::atomic<int> channels[2]{0, 0};
        std::atomic<int> sent{0};
    };
    // Static for the same reason as in the test above. Only sent needs a reset, since both channel
    // ids are assigned anew.
    static State state;
    state.sent = 0;
    ChannelPeer offerer;
    ChannelPeer answerer;
    // The ids are stored before negotiation starts, so the callback finds them in place when the
    // connection comes up.
    state.channels[0] = offerer.CreateChannel("reliable", false);
    state.channels[1] = offerer.CreateChannel("unordered", true);
    ASSERT_GT(state.channels[0].load(), 0);
    ASSERT_GT(state.channels[1].load(), 0);
    rtcSetStateChangeCallback(offerer.id, [](int, rtcState s, void* ptr) {
        auto* self = static_cast<ChannelPeer*>(ptr);
        if (s == RTC_CONNECTED) {
            // A message counts only if its channel is open and the send is accepted. Two channels
            // with three texts each make the 6 expected below.
            for (const auto& channel : state.channels)
                for (const char* text : {"one", "two", "three"})
                    if (rtcIsOpen(channel) && rtcSendMessage(channel, text, -1) >= 0)
                        ++state.sent;
        }
        // As above, the state is recorded after the sends, so the count is final when WaitState
        // returns.
        self->waiter.Change([&] { self->states.push_back(s); });
    });
    ASSERT_TRUE(Negotiate(offerer, answerer));
    ASSERT_TRUE(offerer.WaitState(RTC_CONNECTED));
    EXPECT_EQ(state.sent.load(), 6);
    // Both channels carry the same texts, so it does not matter which of them the answerer hears
    // of first. Comparing the whole list checks the order too, for the unordered channel as well.
    for (size_t index : {0u, 1u}) {
        const int there = answerer.WaitRemoteChannel(index);
        ASSERT_GT(there, 0);
        ASSERT_TRUE(answerer.WaitMessages(there, 3)) << index;
        std::vector<std::string> texts;
        for (const Message& m : answerer.Messages(there))
            texts.push_back(m.data);
        EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three"})) << index;
    }
}

// Each direction is seen from the side that states it: offered by the offerer, ours and answered
// by the answerer.
struct DirectionCase
{
    rtcDirection offered;
    rtcDirection ours;
    const char* answered;
};

class MediaDirection : public testing::TestWithParam<DirectionCase>
{
};

std::string DirectionName(const testing::TestParamInfo<DirectionCase>& info)
{
    // Indexed by the enum's value, so the order must be that of rtcDirection. The underscore is
    // there because test names may hold only letters, digits and underscores, as in
    // sendonly_sendrecv.
    static const char* const names[] = {"unknown", "sendonly", "recvonly", "sendrecv", "inactive"};
    return std::string(names[info.param.offered]) + "_" + names[info.param.ours];
}

// The answer states what both sides allow (RFC 3264 6.1), never more than
// the offer leaves.
TEST_P(MediaDirection, AnswerIsWhatBothAllow)
{
    const DirectionCase c = GetParam();
    Peer offerer(true);
    Peer answerer(true);
    auto offered = TrackInit(c.offered, RTC_CODEC_OPUS, 111, 11, "audio");
    ASSERT_GT(rtcAddTrackEx(offerer.id, &offered), 0);
    ASSERT_EQ(rtcSetLocalDescription(offerer.id, "offer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(offerer.WaitGathered());
    ASSERT_EQ(rtcSetRemoteDescription(answerer.id, offerer.LocalDescription().c_str(), "offer"), RTC_ERR_SUCCESS);
    auto ours = TrackInit(c.ours, RTC_CODEC_OPUS, 111, 12, "audio");
    ASSERT_GT(rtcAddTrackEx(answerer.id, &ours), 0);
    ASSERT_EQ(rtcSetLocalDescription(answerer.id, "answer"), RTC_ERR_SUCCESS);
    // Read without waiting for candidates: the direction is settled when the answer is made, and
    // these peers never connect.
    const std::string answer = answerer.LocalDescription();
    EXPECT_NE(answer.find(std::string("a=") + c.answered + "\r\n"), std::string::npos) << answer;
}

// The offer is turned round and cut down to what ours allows. An offered sendonly leaves us
// recvonly: ours sendrecv keeps that, while ours sendonly has nothing in common with it and gives
// inactive. An offered sendrecv leaves everything, so our own direction stands.
INSTANTIATE_TEST_SUITE_P(Cases, MediaDirection,
                         testing::Values(DirectionCase{RTC_DIRECTION_SENDONLY, RTC_DIRECTION_SENDRECV, "recvonly"},
                                         DirectionCase{RTC_DIRECTION_SENDONLY, RTC_DIRECTION_SENDONLY, "inactive"},
                                         DirectionCase{RTC_DIRECTION_RECVONLY, RTC_DIRECTION_SENDRECV, "sendonly"},
                                         DirectionCase{RTC_DIRECTION_RECVONLY, RTC_DIRECTION_RECVONLY, "inactive"},
                                         DirectionCase{RTC_DIRECTION_SENDRECV, RTC_DIRECTION_SENDRECV, "sendrecv"},
                                         DirectionCase{RTC_DIRECTION_SENDRECV, RTC_DIRECTION_RECVONLY, "recvonly"}),
                         DirectionName);

// An H.264 answer names packetization mode 1 and keeps the offered payload
// type's own profile, whether or not ours is configured.
TEST(MediaParameters, H264AnswerKeepsTheOfferedProfile)
{
    for (const char* configured : {"", "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f"}) {
        Peer offerer(true);
        Peer answerer(true);
        // The offer uses payload type 102 and our track 96. The answer must speak in the offerer's
        // number, which is why fmtp:102 is looked for.
        auto offered = TrackInit(RTC_DIRECTION_SENDONLY, RTC_CODEC_H264, 102, 21, "video");
        offered.profile = "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=4d001f";
        ASSERT_GT(rtcAddTrackEx(offerer.id, &offered), 0);
        ASSERT_EQ(rtcSetLocalDescription(offerer.id, "offer"), RTC_ERR_SUCCESS);
        ASSERT_TRUE(offerer.WaitGathered());
        ASSERT_EQ(rtcSetRemoteDescription(answerer.id, offerer.LocalDescription().c_str(), "offer"), RTC_ERR_SUCCESS);
        auto ours = TrackInit(RTC_DIRECTION_RECVONLY, RTC_CODEC_H264, 96, 22, "video");
        // An empty entry becomes a null profile, which is how a track says that it has none of its
        // own.
        ours.profile = *configured ? configured : nullptr;
        ASSERT_GT(rtcAddTrackEx(answerer.id, &ours), 0);
        ASSERT_EQ(rtcSetLocalDescription(answerer.id, "answer"), RTC_ERR_SUCCESS);
        const std::string answer = answerer.LocalDescription();
        EXPECT_NE(answer.find("a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=4d001f\r\n"),
                  std::string::npos)
            << configured << "\n" << answer;
        // Our own profile must not slip into the answer, not even beside the offered one.
        EXPECT_EQ(answer.find("42e01f"), std::string::npos) << answer;
    }
}

class Consent : public testing::Test
{
protected:
    // Silence leaves its filter installed even after its time is up, and a test can end before
    // that. The next test would then begin with a mute network.
    void TearDown() override { Ostrel::Rtc::IceTransport::SetSendFilter({}); }

    // Brings up both ends and a channel before anything is silenced, so that what is lost later is
    // consent and not part of the setup.
    void Connect()
    {
        fromOfferer = offerer.CreateChannel("consent", false);
        ASSERT_GT(fromOfferer, 0);
        ASSERT_TRUE(Negotiate(offerer, answerer));
        ASSERT_TRUE(offerer.WaitState(RTC_CONNECTED));
        ASSERT_TRUE(answerer.WaitState(RTC_CONNECTED));
        ASSERT_TRUE(offerer.WaitOpen(fromOfferer));
        atAnswerer = answerer.WaitRemoteChannel();
        ASSERT_GT(atAnswerer, 0);
    }

    // Everything either side sends is lost for `duration`.
    static void Silence(std::chrono::seconds duration)
    {
        // The deadline is fixed now and captured by value, on a clock that does not jump with the
        // system time. One filter silences both peers because they share it.
        const auto until = std::chrono::steady_clock::now() + duration;
        Ostrel::Rtc::IceTransport::SetSendFilter(
            [until](Ostrel::Rtc::Bytes) { return std::chrono::steady_clock::now() >= until; });
    }

    ChannelPeer offerer;
    ChannelPeer answerer;
    // -1 is no valid id and means not connected yet.
    int fromOfferer = -1, atAnswerer = -1;
};

// Five seconds without an answer are within the allowance: both stay
// connected and the channel carries on.
TEST_F(Consent, SurvivesAShortSilence)
{
    Connect();
    Silence(5s);
    // Two seconds more than the silence, which gives the consent checks time to get through again
    // before the channel is used.
    std::this_thread::sleep_for(7s);
    ASSERT_TRUE(Send(fromOfferer, "after the silence"));
    ASSERT_TRUE(answerer.WaitMessages(atAnswerer, 1));
    // The list holds every state reported so far, so a failure that was passed through briefly
    // would be found too.
    for (Peer* peer : {static_cast<Peer*>(&offerer), static_cast<Peer*>(&answerer)})
        for (rtcState s : peer->States())
            EXPECT_NE(s, RTC_FAILED);
}

// Beyond the allowance the connection fails, and its channels close with it.
TEST_F(Consent, FailsAfterThirtySecondsAndClosesTheChannels)
{
    Connect();
    const auto start = std::chrono::steady_clock::now();
    // Longer than both the consent timeout and the 45 s wait, so the connection cannot recover
    // while the test is waiting.
    Silence(60s);
    ASSERT_TRUE(offerer.WaitState(RTC_FAILED, 45s));
    // The allowance runs from the last answer, which may have come shortly before start was taken.
    // One second of slack covers that.
    EXPECT_GE(std::chrono::steady_clock::now() - start, Ostrel::Rtc::IceTransport::ConsentTimeout - 1s);
    // Checked without a wait: the channels must already be closed when the failure is reported.
    EXPECT_FALSE(rtcIsOpen(fromOfferer));
    EXPECT_LT(rtcSendMessage(fromOfferer, "x", -1), 0);
    // The answerer lost its answers at about the same time, so little of its own allowance is
    // left.
    ASSERT_TRUE(answerer.WaitState(RTC_FAILED, 10s));
    EXPECT_FALSE(rtcIsOpen(atAnswerer));
}

}
