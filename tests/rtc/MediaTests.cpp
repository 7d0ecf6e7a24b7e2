/*
 * Connects two peers in one process through the rtc C API and checks the H.264 and Opus media that
 * crosses between them. The fixture negotiates before each of its tests and waits until the media
 * tracks are open, so a test body can send at once. Sending tracks run through a packetizer, a
 * sender report reporter and a store for repeats; receiving tracks rebuild whole frames and hand
 * them to a sink, where the tests wait for them. The send filter is static and outlives a test, so
 * it has to be taken away afterwards. The tests without the fixture look at what is refused, in
 * adding tracks and in answering.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>

#include "Media.h"
#include "rtc/IceTransport.h"
#include "rtc/Rtp.h"

using namespace RtcTest;

namespace {

constexpr uint32_t VideoSsrc = 4444; // the answerer's screen
constexpr uint32_t SoundSsrc = 5555;
constexpr uint32_t VoiceSsrc = 3333; // the offerer's voice

// Our two peers as the console and the agent use them: the offerer receives
// a screen (H.264) and sound (Opus) and sends voice (Opus); a data channel
// shares the bundle.
class MediaLink : public testing::Test
{
protected:
    // The order matters. The offerer's tracks and channel exist before its offer is made, since a
    // track added later is refused. The answerer adds its tracks once the offer is applied and
    // before it answers, with the same mids, and those pair each track with its offered section.
    // An ASSERT that fails here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_GT(offerer.id, 0);
        ASSERT_GT(answerer.id, 0);
        // The SSRCs given to receiving tracks (1111, 2222, 6666) are not what arrives: the media
        // comes under the sender's SSRC, and the offer does not announce 1111.
        video = AddReceiving(offerer, TrackInit(RTC_DIRECTION_RECVONLY, RTC_CODEC_H264, 96, 1111, "video"), screen);
        sound = AddReceiving(offerer, TrackInit(RTC_DIRECTION_RECVONLY, RTC_CODEC_OPUS, 111, 2222, "audio"), heardSound);
        voiceOut = AddSending(offerer, TrackInit(RTC_DIRECTION_SENDONLY, RTC_CODEC_OPUS, 111, VoiceSsrc, "voice"),
                              voiceRequests);
        // A zeroed init leaves negotiated and manualStream false, so no stream number is fixed by
        // the caller.
        rtcDataChannelInit reliable{};
        channel = rtcCreateDataChannelEx(offerer.id, "files", &reliable);
        ASSERT_GT(channel, 0);

        ASSERT_EQ(rtcSetLocalDescription(offerer.id, "offer"), RTC_ERR_SUCCESS);
        ASSERT_TRUE(offerer.WaitGathered());
        offer = offerer.LocalDescription();
        ASSERT_EQ(rtcSetRemoteDescription(answerer.id, offer.c_str(), "offer"), RTC_ERR_SUCCESS);
        screenOut = AddSending(answerer, TrackInit(RTC_DIRECTION_SENDONLY, RTC_CODEC_H264, 96, VideoSsrc, "video"),
                               screenRequests);
        soundOut = AddSending(answerer, TrackInit(RTC_DIRECTION_SENDONLY, RTC_CODEC_OPUS, 111, SoundSsrc, "audio"),
                              soundRequests);
        voiceIn = AddReceiving(answerer, TrackInit(RTC_DIRECTION_RECVONLY, RTC_CODEC_OPUS, 111, 6666, "voice"), heardVoice);
        ASSERT_EQ(rtcSetLocalDescription(answerer.id, "answer"), RTC_ERR_SUCCESS);
        ASSERT_TRUE(answerer.WaitGathered());
        answer = answerer.LocalDescription();
        ASSERT_EQ(rtcSetRemoteDescription(offerer.id, answer.c_str(), "answer"), RTC_ERR_SUCCESS);
        ASSERT_TRUE(offerer.WaitState(RTC_CONNECTED));
        ASSERT_TRUE(answerer.WaitState(RTC_CONNECTED));
        // Being connected is not taken to mean that each track is open, and the tests send without
        // further waiting. The offerer's waiter serves the answerer's tracks too, because the
        // condition asks only for the track's id.
        for (int track : {video, sound, voiceOut, screenOut, soundOut, voiceIn})
            ASSERT_TRUE(offerer.waiter.WaitFor([&] { return rtcIsOpen(track); })) << track;
    }

    // The filter belongs to the class, not to a peer. Left in place, it would go on dropping
    // packets in the next test.
    void TearDown() override { Ostrel::Rtc::IceTransport::SetSendFilter({}); }

    // Makes a track that delivers whole frames: the depacketizer is set first, the RTCP receiving
    // session is chained behind it, and the sink is stored as user pointer before OnFrame is
    // registered, so the first frame already finds its sink.
    int AddReceiving(Peer& peer, const rtcTrackInit& init, TrackSink& sink)
    {
        const int track = rtcAddTrackEx(peer.id, &init);
        EXPECT_GT(track, 0);
        // The long separator puts a four-byte start code before each NAL unit. The tests compare
        // received frames byte for byte with what was sent, so the separator must match the one
        // AccessUnit writes.
        const int codec = init.codec == RTC_CODEC_H264
                              ? rtcSetH264Depacketizer(track, RTC_NAL_SEPARATOR_LONG_START_SEQUENCE)
                              : rtcSetOpusDepacketizer(track);
        EXPECT_EQ(codec, RTC_ERR_SUCCESS);
        EXPECT_EQ(rtcChainRtcpReceivingSession(track), RTC_ERR_SUCCESS);
        rtcSetUserPointer(track, &sink);
        EXPECT_EQ(rtcSetFrameCallback(track, &TrackSink::OnFrame), RTC_ERR_SUCCESS);
        return track;
    }

    // The counterpart of AddReceiving. Its sink collects keyframe requests rather than frames, and
    // is again stored before the handler that uses it.
    int AddSending(Peer& peer, const rtcTrackInit& init, TrackSink& sink)
    {
        const int track = rtcAddTrackEx(peer.id, &init);
        EXPECT_GT(track, 0);
        const bool video = init.codec == RTC_CODEC_H264;
        // RTP clocks differ by codec: H.264 counts 90000 ticks a second and Opus 48000. A step of
        // 3000 video ticks is thus one frame at 30 per second, and 960 Opus ticks are 20 ms.
        auto packetizer = PacketizerInit(init.ssrc, static_cast<uint8_t>(init.payloadType), video ? 90000 : 48000,
                                         65000, 1000);
        EXPECT_EQ(video ? rtcSetH264Packetizer(track, &packetizer) : rtcSetOpusPacketizer(track, &packetizer),
                  RTC_ERR_SUCCESS);
        EXPECT_EQ(rtcChainRtcpSrReporter(track), RTC_ERR_SUCCESS);
        // Keeps up to 512 sent packets for repeating. A 200 KiB frame cut into packets of about
        // 1000 bytes makes some 205, so a whole frame is still there when a repeat is asked for.
        EXPECT_EQ(rtcChainRtcpNackResponder(track, 512), RTC_ERR_SUCCESS);
        // A 200 KB burst would overflow the receiving socket's buffer.
        if (video) {
            // 40 Mbit/s in steps of 5 ms is 25000 bytes a step, so a 200 KiB frame leaves over
            // about 41 ms.
            EXPECT_EQ(rtcChainPacingHandler(track, 40'000'000.0, 5), RTC_ERR_SUCCESS);
        }
        rtcSetUserPointer(track, &sink);
        EXPECT_EQ(rtcChainPliHandler(track, &TrackSink::OnPli), RTC_ERR_SUCCESS);
        return track;
    }

    // The timestamp is state of the track that the following message takes up, so it has to be set
    // before the send. The result is that of the send alone.
    static int SendFrame(int track, uint32_t timestamp, const std::vector<uint8_t>& data)
    {
        rtcSetTrackRtpTimestamp(track, timestamp);
        return rtcSendMessage(track, reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()));
    }

    // True turns automatic negotiation off. SetUp then decides when each description is made,
    // which gives the answerer time to add its tracks before answering.
    Peer offerer{true};
    Peer answerer{true};
    // The first three collect frames from receiving tracks, the others the keyframe requests that
    // reach sending tracks.
    TrackSink screen, heardSound, heardVoice, screenRequests, soundRequests, voiceRequests;
    // Ids on the offerer's side, followed by those on the answerer's. Valid ids are positive, so 0
    // means not made yet.
    int video = 0, sound = 0, voiceOut = 0, channel = 0;
    int screenOut = 0, soundOut = 0, voiceIn = 0;
    std::string offer, answer;
};

TEST_F(MediaLink, SectionsAreBundledWithTheDataChannel)
{
    // The mids stand in the order in which the tracks were added, with the data channel's section
    // last.
    EXPECT_NE(offer.find("a=group:BUNDLE video audio voice data\r\n"), std::string::npos) << offer;
    EXPECT_NE(offer.find("m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"), std::string::npos);
    EXPECT_NE(offer.find("a=rtpmap:96 H264/90000\r\n"), std::string::npos);
    EXPECT_NE(offer.find("a=fmtp:96 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n"),
              std::string::npos);
    EXPECT_NE(offer.find("a=rtpmap:111 opus/48000/2\r\n"), std::string::npos);
    EXPECT_NE(offer.find("a=rtcp-fb:96 nack pli\r\n"), std::string::npos);
    EXPECT_NE(offer.find("a=ssrc:3333 msid:ostrel voice\r\n"), std::string::npos);
    EXPECT_EQ(offer.find("a=ssrc:1111"), std::string::npos); // a receiver announces no stream
    EXPECT_NE(answer.find("a=group:BUNDLE video audio voice data\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("a=ssrc:4444 cname:ostrel\r\n"), std::string::npos); // the packetizer's
    // The answerer sends screen and sound but receives voice, so both directions occur in one
    // answer. The search covers the whole text and does not tie a direction to its section.
    EXPECT_NE(answer.find("a=sendonly\r\n"), std::string::npos);
    EXPECT_NE(answer.find("a=recvonly\r\n"), std::string::npos);
    // SetUp waits for the tracks but not for the channel, so the wait is made here.
    EXPECT_TRUE(offerer.waiter.WaitFor([&] { return rtcIsOpen(channel); }));

    // Sending on a receiving track is refused.
    const char byte = 1;
    EXPECT_LT(rtcSendMessage(video, &byte, 1), 0);
}

TEST_F(MediaLink, AccessUnitsAndOpusPacketsCrossWithTheirTimestamps)
{
    // The sizes take different ways through the packetizer: 200 KiB has to be split over many
    // packets, 900 bytes fit into one, and the two tiny units of stapSized are small enough to
    // share one.
    const auto big = AccessUnit({{7, 14}, {8, 4}, {5, 200 * 1024}}, 1); // a 1080p key frame's size
    const auto small = AccessUnit({{1, 900}}, 2);
    const auto stapSized = AccessUnit({{6, 30}, {1, 40}}, 3);
    ASSERT_EQ(SendFrame(screenOut, 90000, big), RTC_ERR_SUCCESS);
    ASSERT_EQ(SendFrame(screenOut, 93000, small), RTC_ERR_SUCCESS);
    // This is 296 ticks short of the 32-bit wrap, so it lies 93296 ticks behind the 93000 before
    // it. The frame must still arrive third with its value unchanged: delivery follows the order
    // of sending, and the full unsigned range is carried.
    ASSERT_EQ(SendFrame(screenOut, 4294967000u, stapSized), RTC_ERR_SUCCESS);
    const std::vector<uint8_t> opus{0xfc, 1, 2, 3};
    ASSERT_EQ(SendFrame(soundOut, 48000, opus), RTC_ERR_SUCCESS);
    ASSERT_EQ(SendFrame(voiceOut, 960, opus), RTC_ERR_SUCCESS);

    ASSERT_TRUE(screen.WaitFrames(3));
    const auto frames = screen.Frames();
    // Guards the indexing below and shows that no access unit was delivered in pieces or twice.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].data, big);
    EXPECT_EQ(frames[0].timestamp, 90000u);
    EXPECT_EQ(frames[1].data, small);
    EXPECT_EQ(frames[1].timestamp, 93000u);
    EXPECT_EQ(frames[2].data, stapSized);
    EXPECT_EQ(frames[2].timestamp, 4294967000u);

    ASSERT_TRUE(heardSound.WaitFrames(1));
    EXPECT_EQ(heardSound.Frames()[0].data, opus);
    EXPECT_EQ(heardSound.Frames()[0].timestamp, 48000u);
    ASSERT_TRUE(heardVoice.WaitFrames(1));
    EXPECT_EQ(heardVoice.Frames()[0].timestamp, 960u);
}

TEST_F(MediaLink, LostPacketsAreAskedForAgainAndRepaired)
{
    // The path loses every seventh video packet once.
    auto dropped = std::make_shared<std::set<uint16_t>>();
    // The filter stays installed after the test body has returned, until TearDown, so what it uses
    // is shared and not local. The count is atomic because the test reads it while the filter may
    // be running.
    auto count = std::make_shared<std::atomic<int>>(0);
    // True lets a datagram go out, false loses it.
    Ostrel::Rtc::IceTransport::SetSendFilter([dropped, count](Ostrel::Rtc::Bytes datagram) {
        // Only the screen's RTP is of interest. The length is checked first so that the 12 header
        // bytes can be read; a first byte of 128 to 191 means RTP version 2, which leaves out STUN
        // and DTLS; RTCP shares that range and needs its own check. The SSRC sits at byte 8 and
        // the sequence number at byte 2, both readable because SRTP leaves the header unencrypted.
        if (datagram.size() < 12 || datagram[0] < 128 || datagram[0] > 191 || Ostrel::Rtc::Rtp::IsRtcp(datagram)
            || Ostrel::Rtc::Rtp::Read32(&datagram[8]) != VideoSsrc)
            return true;
        const uint16_t sequence = Ostrel::Rtc::Rtp::Read16(&datagram[2]);
        // Sequence 10 gives 10 % 7 = 3 and is lost the first time. Its repeat is found in the set
        // and passes; without the set the repeat would be lost as well and the frame never
        // completed.
        if (sequence % 7 != 3 || dropped->contains(sequence))
            return true;
        dropped->insert(sequence);
        ++*count;
        return false;
    });
    const auto big = AccessUnit({{5, 200 * 1024}}, 5);
    // A gap shows only when a later packet arrives. This frame supplies such packets for a loss
    // near the end of the big one.
    const auto next = AccessUnit({{1, 3000}}, 6);
    ASSERT_EQ(SendFrame(screenOut, 3000, big), RTC_ERR_SUCCESS);
    ASSERT_EQ(SendFrame(screenOut, 6000, next), RTC_ERR_SUCCESS);
    ASSERT_TRUE(screen.WaitFrames(2));
    // Proves that the filter really bit: 21 losses, one in seven, need a run of about 140 packets.
    // Without this the test would also pass if nothing had been lost.
    EXPECT_GT(count->load(), 20);
    const auto frames = screen.Frames();
    EXPECT_EQ(frames[0].data, big);
    EXPECT_EQ(frames[1].data, next);
}

TEST_F(MediaLink, KeyframeRequestReachesTheSender)
{
    // Asked on the offerer's receiving track, the request travels back as RTCP and ends in OnPli
    // of the answerer's screen track.
    EXPECT_EQ(rtcRequestKeyframe(video), RTC_ERR_SUCCESS);
    EXPECT_TRUE(screenRequests.waiter.WaitFor([&] { return screenRequests.keyframeRequests == 1; }));
    EXPECT_EQ(soundRequests.keyframeRequests, 0); // another stream's sender hears nothing
    EXPECT_LT(rtcRequestKeyframe(screenOut), 0);   // a sender has no one to ask
}

TEST_F(MediaLink, PacingSpreadsALargeFrameOverTime)
{
    // SetUp already chained 40 Mbit/s, at which this frame would take only about 20 ms. At 8
    // Mbit/s a 5 ms step carries 5000 bytes, so 102400 bytes need 21 steps. The limit of 80 ms
    // below lies between the two and leaves room for timer jitter.
    ASSERT_EQ(rtcChainPacingHandler(screenOut, 8'000'000.0, 5), RTC_ERR_SUCCESS);
    const auto frame = AccessUnit({{5, 100 * 1024}}, 8);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(SendFrame(screenOut, 1, frame), RTC_ERR_SUCCESS);
    ASSERT_TRUE(screen.WaitFrames(1));
    // 100 KiB at 8 Mbit/s takes at least about 100 ms; unpaced it takes ~1 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(80));
    EXPECT_EQ(screen.Frames()[0].data, frame);
}

TEST(Tracks, AddingRefusesWhatTheExchangeCannotCarry)
{
    // Each refused track below has a mid of its own, so a duplicate mid cannot be the reason for
    // the refusal.
    Peer peer(true);
    auto init = TrackInit(RTC_DIRECTION_RECVONLY, RTC_CODEC_H264, 96, 1, "video");
    EXPECT_GT(rtcAddTrackEx(peer.id, &init), 0);
    EXPECT_EQ(rtcAddTrackEx(peer.id, &init), RTC_ERR_INVALID); // the mid is taken
    // An RTP payload type has seven bits, so 127 is the highest.
    auto bad = TrackInit(RTC_DIRECTION_RECVONLY, RTC_CODEC_H264, 128, 1, "v2");
    EXPECT_EQ(rtcAddTrackEx(peer.id, &bad), RTC_ERR_INVALID);
    bad = TrackInit(RTC_DIRECTION_UNKNOWN, RTC_CODEC_H264, 97, 1, "v3");
    EXPECT_EQ(rtcAddTrackEx(peer.id, &bad), RTC_ERR_INVALID);
    bad = TrackInit(RTC_DIRECTION_RECVONLY, RTC_CODEC_H264, 97, 1, "v4");
    // The profile is written into the fmtp line. A line break in it would end that line and add an
    // attribute of its own, here one that switches the media off.
    bad.profile = "packetization-mode=1\r\na=inactive";
    EXPECT_EQ(rtcAddTrackEx(peer.id, &bad), RTC_ERR_INVALID);
    // The init itself was accepted above, so only the unknown peer id can be the cause.
    EXPECT_EQ(rtcAddTrackEx(9999, &init), RTC_ERR_INVALID);
    EXPECT_EQ(rtcSetFrameCallback(9999, nullptr), RTC_ERR_INVALID);

    ASSERT_EQ(rtcSetLocalDescription(peer.id, "offer"), RTC_ERR_SUCCESS);
    auto late = TrackInit(RTC_DIRECTION_RECVONLY, RTC_CODEC_OPUS, 111, 1, "audio");
    EXPECT_EQ(rtcAddTrackEx(peer.id, &late), RTC_ERR_INVALID); // no renegotiation
}

TEST(Tracks, AnswerRejectsSectionsItCannotServe)
{
    Peer offerer(true);
    Peer answerer(true);
    // H.264 without packetization mode 1 (no FU-A), and sound nobody here plays.
    auto video = TrackInit(RTC_DIRECTION_RECVONLY, RTC_CODEC_H264, 96, 1, "video");
    // With packetization-mode left out, H.264 over RTP means mode 0, which has no fragmentation.
    video.profile = "profile-level-id=42e01f";
    ASSERT_GT(rtcAddTrackEx(offerer.id, &video), 0);
    auto sound = TrackInit(RTC_DIRECTION_RECVONLY, RTC_CODEC_OPUS, 111, 2, "audio");
    ASSERT_GT(rtcAddTrackEx(offerer.id, &sound), 0);
    ASSERT_EQ(rtcSetLocalDescription(offerer.id, "offer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(offerer.WaitGathered());
    ASSERT_EQ(rtcSetRemoteDescription(answerer.id, offerer.LocalDescription().c_str(), "offer"), RTC_ERR_SUCCESS);
    auto sending = TrackInit(RTC_DIRECTION_SENDONLY, RTC_CODEC_H264, 96, 3, "video");
    // Adding the track succeeds although its section cannot be served. The refusal shows only in
    // the answer and in the track never opening.
    const int screen = rtcAddTrackEx(answerer.id, &sending);
    ASSERT_GT(screen, 0);
    ASSERT_EQ(rtcSetLocalDescription(answerer.id, "answer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(answerer.WaitGathered());
    const std::string answer = answerer.LocalDescription();
    // Port 0 is how SDP rejects a section. The section itself stays, since an answer must keep the
    // offer's sections in their order, but its mid leaves the bundle.
    EXPECT_NE(answer.find("m=video 0 "), std::string::npos) << answer;
    EXPECT_NE(answer.find("m=audio 0 "), std::string::npos);
    EXPECT_NE(answer.find("a=group:BUNDLE data\r\n"), std::string::npos);

    // The data channel still connects; the rejected track never opens.
    ASSERT_EQ(rtcSetRemoteDescription(offerer.id, answer.c_str(), "answer"), RTC_ERR_SUCCESS);
    // Neither side has made a channel here; the data section alone is enough to bring the
    // connection up.
    ASSERT_TRUE(answerer.WaitState(RTC_CONNECTED));
    EXPECT_FALSE(rtcIsOpen(screen));
}

}
