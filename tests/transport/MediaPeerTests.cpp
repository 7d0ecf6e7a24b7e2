// The screen receiver peer, the file-link peer and the timer resolution,
// against the scripted stand-in for the library.
#include "shim/RtcShim.h"

#include "transport/FileLinkPeer.h"
#include "transport/Rtc.h"
#include "transport/ScreenReceiverPeer.h"
#include "transport/TimerResolution.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace Ostrel::Transport;

namespace {

// The format parameters expected on each H.264 track of both peers, sending or receiving. They are
// compared as one string, so the order of the parameters counts too.
constexpr const char* VideoProfile = "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f";
// The same for each Opus track. The voice tracks differ in payload type but share this text.
constexpr const char* OpusProfile = "minptime=10;useinbandfec=1;stereo=1;sprop-stereo=1";

// The shim's state is shared by the process, so the helpers take its mutex for a moment and hand
// back copies. A test can then assert on a copy while the peer goes on calling the shim.
class MediaPeers : public ::testing::Test {
protected:
    // The reset drops what the previous test recorded and scripted. Without it a scripted failure
    // would leak into the next peer's construction.
    void SetUp() override
    {
        Rtc::SetLibraryPath(QStringLiteral(OSTREL_RTC_SHIM_PATH));
        rtcShimReset();
    }

    // Tracks and data channels share the one map, so this serves both: the send tests open
    // voice.Id as well as channel ids. Until it is called, the peers' send methods return false.
    static void SetOpen(int id, bool open = true)
    {
        std::lock_guard lock(RtcShim::Get().mutex);
        RtcShim::Get().open[id] = open;
    }

    // The set-up calls with every id replaced by the mid or label it was
    // created with ("pc" for the connection), from the first track or channel on.
    static std::vector<std::string> Setup(int pc)
    {
        // Only the copy is made under the lock; the renaming below works on it alone.
        std::vector<std::string> log;
        {
            std::lock_guard lock(RtcShim::Get().mutex);
            log = RtcShim::Get().log;
        }
        std::map<std::string, std::string> names { { std::to_string(pc), "pc" } };
        // Captures the call, the id and the rest of the line. From "rtcAddTrackEx 5 video" the
        // loop learns that 5 means video and keeps "rtcAddTrackEx video", so the expected lists do
        // not depend on the ids handed out.
        const std::regex created("^(rtcAddTrackEx|rtcCreateDataChannelEx) (-?\\d+) (.*)$");
        std::vector<std::string> named;
        for (const auto& entry : log) {
            std::smatch match;
            // Names are learnt as the log is walked. A call logged before its id was created keeps
            // the bare number and so fails the comparison.
            if (std::regex_match(entry, match, created)) {
                names[match[2]] = match[3];
                named.push_back(match[1].str() + " " + match[3].str());
                continue;
            }
            // Splits off the second word and keeps what follows it: with 7 known as cam-tech,
            // "rtcChainRtcpNackResponder 7 512" becomes "rtcChainRtcpNackResponder cam-tech 512".
            // When no third word follows, end is npos and the id runs to the end of the line.
            const auto space = entry.find(' ');
            const auto end = entry.find(' ', space + 1);
            const std::string id
                = entry.substr(space + 1, end == std::string::npos ? std::string::npos : end - space - 1);
            const auto name = names.find(id);
            named.push_back(entry.substr(0, space) + " " + (name == names.end() ? id : name->second)
                + (end == std::string::npos ? "" : entry.substr(end)));
        }
        // The base peer's own set-up comes first: its user pointer on the connection.
        const auto first = std::find(named.begin(), named.end(), "rtcSetUserPointer pc");
        // If the marker is absent the list stays whole, so the failed comparison shows all the
        // calls made.
        if (first != named.end())
            named.erase(named.begin(), first + 1);
        return named;
    }

    // Gives the first track with that mid, or a value-initialised copy when there is none, so
    // callers need no null check.
    static RtcShim::State::TrackCopy TrackNamed(const std::string& mid)
    {
        std::lock_guard lock(RtcShim::Get().mutex);
        for (const auto& track : RtcShim::Get().tracks)
            if (track.mid == mid)
                return track;
        return {};
    }

    // A snapshot in sending order. Later sends do not change it, which lets a test compare its
    // size with a fresh one at the end.
    static std::vector<RtcShim::Sent> Sent()
    {
        std::lock_guard lock(RtcShim::Get().mutex);
        return RtcShim::Get().sent;
    }

    // The channel id the peer created for a label.
    static int ChannelOf(const std::string& label)
    {
        // Gives -1 when no channel has the label. With duplicate labels it would give the first in
        // the map's order, so it suits tests whose labels are unique.
        std::lock_guard lock(RtcShim::Get().mutex);
        for (const auto& [id, name] : RtcShim::Get().labels)
            if (name == label)
                return id;
        return -1;
    }
};

// What a peer's media signal delivered, on the calling thread (the shim fires inline).
struct Frames {
    // In order of arrival, and kept as copies. The slot holds this object's address, so a Frames
    // must stay where it is and no frame may be fired once it is gone.
    std::vector<ReceivedFrame> received;
    template <typename Peer, typename Signal> void Watch(Peer& peer, Signal signal)
    {
        // A direct connection runs the slot inside the emit, so the vector is already filled when
        // FireFrame returns and no event loop is needed.
        QObject::connect(
            &peer, signal, &peer, [this](const ReceivedFrame& frame) { received.push_back(frame); },
            Qt::DirectConnection);
    }
};

// Turns the outcome into one comparable string: the error's message, or a marker that no expected
// message equals when nothing was thrown. Exceptions of unrelated types pass through and fail the
// test.
QString InvalidOperationOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Ostrel::InvalidOperation& error) {
        return QString::fromStdString(error.what());
    }
    return QStringLiteral("<no error>");
}

} // namespace

// The whole sequence is compared, so a missing, extra or swapped call fails as surely as a wrong
// one.
TEST_F(MediaPeers, TheScreenPeerBuildsItsTracksAndChannelsInOrder)
{
    ScreenReceiverPeer peer(QStringList {});
    // In each group the user pointer is set before the callback. The library hands that pointer to
    // the callback, so the other order would leave a moment in which a frame arrives without its
    // peer.
    const std::vector<std::string> expected {
        "rtcAddTrackEx video",
        "rtcSetH264Depacketizer video 1",
        "rtcChainRtcpReceivingSession video",
        "rtcSetUserPointer video",
        "rtcSetFrameCallback video",
        "rtcAddTrackEx video1",
        "rtcSetH264Depacketizer video1 1",
        "rtcChainRtcpReceivingSession video1",
        "rtcSetUserPointer video1",
        "rtcSetFrameCallback video1",
        "rtcAddTrackEx video2",
        "rtcSetH264Depacketizer video2 1",
        "rtcChainRtcpReceivingSession video2",
        "rtcSetUserPointer video2",
        "rtcSetFrameCallback video2",
        "rtcAddTrackEx video3",
        "rtcSetH264Depacketizer video3 1",
        "rtcChainRtcpReceivingSession video3",
        "rtcSetUserPointer video3",
        "rtcSetFrameCallback video3",
        "rtcAddTrackEx audio",
        "rtcSetOpusDepacketizer audio",
        "rtcChainRtcpReceivingSession audio",
        "rtcSetUserPointer audio",
        "rtcSetFrameCallback audio",
        // The two input channels exist before either is registered.
        "rtcCreateDataChannelEx input-reliable",
        "rtcCreateDataChannelEx input-motion",
        "rtcSetUserPointer input-reliable",
        "rtcSetMessageCallback input-reliable",
        "rtcSetUserPointer input-motion",
        "rtcSetMessageCallback input-motion",
        "rtcCreateDataChannelEx screen-feedback",
        "rtcSetUserPointer screen-feedback",
        "rtcSetMessageCallback screen-feedback",
        "rtcCreateDataChannelEx pointer-motion",
        "rtcSetUserPointer pointer-motion",
        "rtcSetMessageCallback pointer-motion",
        "rtcCreateDataChannelEx pointer-shape",
        "rtcSetUserPointer pointer-shape",
        "rtcSetMessageCallback pointer-shape",
        "rtcCreateDataChannelEx files",
        "rtcSetUserPointer files",
        "rtcSetMessageCallback files",
        "rtcCreateDataChannelEx elevation",
        "rtcSetUserPointer elevation",
        "rtcSetMessageCallback elevation",
    };
    EXPECT_EQ(Setup(peer.PeerConnectionId()), expected);

    // The mid finds the track and the other fields are what the shim must have recorded for it.
    // The payload types all differ, since the tracks share one connection.
    struct Expected {
        const char* mid;
        const char* name;
        const char* trackId;
        rtcCodec codec;
        int payloadType;
        const char* profile;
    };
    const Expected tracks[] = {
        { "video", "video", "screen0", RTC_CODEC_H264, 96, VideoProfile },
        { "video1", "video", "screen1", RTC_CODEC_H264, 97, VideoProfile },
        { "video2", "video", "screen2", RTC_CODEC_H264, 98, VideoProfile },
        { "video3", "video", "screen3", RTC_CODEC_H264, 99, VideoProfile },
        { "audio", "audio", "sound", RTC_CODEC_OPUS, 111, OpusProfile },
    };
    // A set folds duplicates together, so five entries mean five distinct values. Were the draws
    // independent over the range checked below, two would meet about once in two hundred million
    // runs.
    std::set<uint32_t> ssrcs;
    for (const auto& e : tracks) {
        const auto t = TrackNamed(e.mid);
        EXPECT_EQ(t.direction, RTC_DIRECTION_RECVONLY) << e.mid;
        EXPECT_EQ(t.codec, e.codec) << e.mid;
        EXPECT_EQ(t.payloadType, e.payloadType) << e.mid;
        EXPECT_EQ(t.name, e.name) << e.mid;
        EXPECT_EQ(t.trackId, e.trackId) << e.mid;
        EXPECT_EQ(t.msid, "ostrel") << e.mid;
        EXPECT_EQ(t.profile, e.profile) << e.mid;
        // Zero is excluded, and the top is 2^31 - 2.
        EXPECT_GE(t.ssrc, 1u);
        EXPECT_LE(t.ssrc, 2147483646u);
        ssrcs.insert(t.ssrc);
    }
    EXPECT_EQ(ssrcs.size(), 5u); // fresh for every track

    // Declared after the peer, so it is released before the peer's destructor closes and deletes
    // the connection through the shim.
    std::lock_guard lock(RtcShim::Get().mutex);
    for (const auto& [id, init] : RtcShim::Get().channelInits) {
        const std::string& label = RtcShim::Get().labels[id];
        // The two motion channels may lose and reorder messages; the other five are ordered and
        // reliable. With unreliable set and both limits at zero, a lost motion message is not sent
        // again.
        const bool motion = label == "input-motion" || label == "pointer-motion";
        EXPECT_EQ(init.reliability.unordered, motion) << label;
        EXPECT_EQ(init.reliability.unreliable, motion) << label;
        EXPECT_EQ(init.reliability.maxRetransmits, 0u) << label;
        EXPECT_EQ(init.reliability.maxPacketLifeTime, 0u) << label;
        EXPECT_EQ(init.protocol, nullptr) << label;
        EXPECT_FALSE(init.negotiated) << label;
        EXPECT_FALSE(init.manualStream) << label;
    }
    // The loop above would pass on an empty map, so this count proves that it saw all seven
    // channels.
    EXPECT_EQ(RtcShim::Get().channelInits.size(), 7u);
    // The accessors must name the right channel of the two, since callers pass these ids straight
    // to Send.
    EXPECT_EQ(RtcShim::Get().labels[peer.InputReliableChannel()], "input-reliable");
    EXPECT_EQ(RtcShim::Get().labels[peer.InputMotionChannel()], "input-motion");
}

TEST_F(MediaPeers, AFailingCallLeavesTheScreenPeerUnbuilt)
{
    // A missing list is an argument error, while an empty one is valid and builds a peer without
    // servers.
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { ScreenReceiverPeer peer(std::nullopt); }), QStringLiteral("iceServers"));
    for (const char* entry :
        { "rtcAddTrackEx", "rtcSetH264Depacketizer", "rtcSetFrameCallback", "rtcCreateDataChannelEx" }) {
        // Needed in each round: with rtcAddTrackEx still scripted to fail, the second round would
        // stop there and report the wrong entry point. It also brings the delete count back to
        // zero.
        rtcShimReset();
        RtcShim::Script(entry, RTC_ERR_FAILURE);
        // RTC_ERR_FAILURE is -2, and the message carries that number with the name of the call
        // that returned it.
        EXPECT_EQ(InvalidOperationOf([] { ScreenReceiverPeer peer(QStringList {}); }),
            QString::fromLatin1(entry) + QStringLiteral(" a échoué (code libdatachannel -2)."));
        // The half-built peer's connection is gone with it.
        EXPECT_EQ(RtcShim::Calls("rtcDeletePeerConnection"), 1) << entry;
    }
}

// ReceivedFrames and ReceivedBytes describe the screens alone, so a sound frame must leave both
// untouched.
TEST_F(MediaPeers, ScreenFramesCountAndSoundDoesNot)
{
    ScreenReceiverPeer peer(QStringList {});
    Frames frames;
    Frames sound;
    frames.Watch(peer, &ScreenReceiverPeer::FrameReceived);
    sound.Watch(peer, &ScreenReceiverPeer::AudioReceived);

    // The length is given because the data starts with zero bytes; without it the array would end
    // at the first one and be empty.
    const QByteArray unit("\x00\x00\x00\x01\x65\x88\x84", 7);
    // Above 2^31 - 1 on purpose: a signed 32-bit step on the way would turn it into -1294967296.
    const rtcFrameInfo info { 3000000000u };
    RtcShim::FireFrame(peer.ScreenTrack(2), unit.constData(), static_cast<int>(unit.size()), &info);
    ASSERT_EQ(frames.received.size(), 1u);
    EXPECT_EQ(frames.received[0].Screen, 2);
    EXPECT_EQ(frames.received[0].Data, unit);
    // Different addresses prove that the frame owns its bytes. The library's buffer is only valid
    // during the callback, and a listener may keep the frame longer.
    EXPECT_NE(frames.received[0].Data.constData(), unit.constData());
    EXPECT_EQ(frames.received[0].RtpTimestamp, 3000000000u);
    EXPECT_EQ(peer.ReceivedFrames(), 1);
    EXPECT_EQ(peer.ReceivedBytes(), 7);

    RtcShim::FireFrame(peer.SoundTrack(), "\xfc\x01\x02", 3, &info);
    ASSERT_EQ(sound.received.size(), 1u);
    // Sound carries Screen 0, the same as the first screen, so it is the signal and not the index
    // that tells the two apart.
    EXPECT_EQ(sound.received[0].Screen, 0);
    EXPECT_EQ(sound.received[0].Data, QByteArray("\xfc\x01\x02"));
    EXPECT_EQ(peer.ReceivedFrames(), 1);
    EXPECT_EQ(peer.ReceivedBytes(), 7);

    // Counted whether or not anyone listens; a foreign track is dropped.
    QObject::disconnect(&peer, &ScreenReceiverPeer::FrameReceived, nullptr, nullptr);
    // A frame without info is accepted too. The total goes from 7 to 7 + 5 = 12 bytes.
    RtcShim::FireFrame(peer.ScreenTrack(0), "\x00\x00\x00\x01\x41", 5, nullptr);
    EXPECT_EQ(peer.ReceivedFrames(), 2);
    EXPECT_EQ(peer.ReceivedBytes(), 12);
    {
        // Id 500 borrows the callback and user pointer of a real track. It therefore resolves to
        // this peer, and only the peer's own check of the track id can drop the frame.
        std::lock_guard lock(RtcShim::Get().mutex);
        RtcShim::Get().frameCallbacks[500] = RtcShim::Get().frameCallbacks[peer.ScreenTrack(0)];
        RtcShim::Get().userPointers[500] = RtcShim::Get().userPointers[peer.ScreenTrack(0)];
    }
    RtcShim::FireFrame(500, "xx", 2, nullptr);
    // The counter is what tells here, as the screen watcher was disconnected above. The unchanged
    // sound list shows that the frame was not taken for sound either.
    EXPECT_EQ(peer.ReceivedFrames(), 2);
    EXPECT_EQ(frames.received.size(), 1u);
    EXPECT_EQ(sound.received.size(), 1u);
}

TEST_F(MediaPeers, ScreenPeerSendsAndAsks)
{
    ScreenReceiverPeer peer(QStringList {});
    const int reliable = peer.InputReliableChannel();
    // A closed channel gives false and leaves nothing in the shim's list of sends.
    EXPECT_FALSE(peer.Send(reliable, QStringLiteral("closed")));
    SetOpen(reliable);
    EXPECT_TRUE(peer.Send(reliable, QStringLiteral("{\"v\":1,\"t\":\"key\",\"k\":\"é\"}")));
    // A null string is a caller's error and throws, unlike a channel that is closed or refuses,
    // which gives false.
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { peer.Send(reliable, QString()); }), QStringLiteral("text"));
    // A scripted result stays until it is replaced, so success is restored before the pointer
    // refresh below.
    RtcShim::Script("rtcSendMessage", RTC_ERR_FAILURE);
    EXPECT_FALSE(peer.Send(reliable, QStringLiteral("refused")));
    RtcShim::Script("rtcSendMessage", 0);

    RtcShim::Script("rtcGetBufferedAmount", 1200);
    EXPECT_EQ(peer.MotionBuffered(), 1200);
    // The library reports errors as negative numbers. They become 0, so a caller never sees a
    // negative backlog.
    RtcShim::Script("rtcGetBufferedAmount", RTC_ERR_INVALID);
    EXPECT_EQ(peer.MotionBuffered(), 0);

    const int shape = ChannelOf("pointer-shape");
    // The refresh request travels on the pointer-shape channel and follows that channel's state,
    // not that of the input channels.
    EXPECT_FALSE(peer.RequestPointerRefresh());
    SetOpen(shape);
    EXPECT_TRUE(peer.RequestPointerRefresh());

    // Screens run from 0 to 3, so 4 and -1 are ignored and a single request reaches the library,
    // for screen 2.
    for (int screen : { 4, -1, 2 })
        peer.RequestKeyFrame(screen);
    EXPECT_EQ(RtcShim::Logged("rtcRequestKeyframe "),
        std::vector<std::string> { "rtcRequestKeyframe " + std::to_string(peer.ScreenTrack(2)) });

    const auto sent = Sent();
    // The key message, the refused one and the refresh. The shim records a send even when it
    // answers with a failure, so the refresh sits at index 2, while the closed attempts are not
    // there.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].id, reliable);
    EXPECT_EQ(sent[0].bytes, "{\"v\":1,\"t\":\"key\",\"k\":\"\xC3\xA9\"}");
    EXPECT_EQ(sent[2].id, shape);
    EXPECT_EQ(sent[2].bytes, "{\"v\":1,\"t\":\"refresh\"}");

    // The shim would still answer 1200 and still holds both channels open, so the zero and the
    // false results below come from the disposed peer itself.
    RtcShim::Script("rtcGetBufferedAmount", 1200);
    peer.Dispose();
    EXPECT_EQ(peer.MotionBuffered(), 0);
    EXPECT_FALSE(peer.Send(reliable, QStringLiteral("after")));
    EXPECT_FALSE(peer.RequestPointerRefresh());
    peer.RequestKeyFrame(2);
    // Both counts are those from before Dispose: the calls after it never reached the library.
    EXPECT_EQ(RtcShim::Logged("rtcRequestKeyframe ").size(), 1u);
    EXPECT_EQ(Sent().size(), 3u);
}

// Each row builds one peer and compares both what reached the library and what HasVoice and
// HasCamera say.
TEST_F(MediaPeers, TheFileLinkPeerBuildsWhatItsFlagsAsk)
{
    struct Case {
        bool offerer, voice, camera;
        std::vector<std::string> channels;
        std::vector<std::string> tracks;
    };
    // Voice needs the offerer and the camera needs voice. The last row asks for both without being
    // the offerer and gets neither channels nor tracks.
    const Case cases[] = {
        { true, false, false, { "files" }, {} },
        { true, false, true, { "files" }, {} }, // camera only with voice
        { true, true, false, { "files", "voice" }, { "voice-tech", "voice-client" } },
        { true, true, true, { "files", "voice" }, { "voice-tech", "voice-client", "cam-tech", "cam-client" } },
        { false, true, true, {}, {} },
    };
    for (const auto& c : cases) {
        // Clears the previous row's log; that row's peer was destroyed at the end of its round.
        rtcShimReset();
        FileLinkPeer peer(QStringList {}, c.offerer, c.voice, c.camera);
        std::vector<std::string> channels;
        std::vector<std::string> tracks;
        // The prefixes are 23 and 14 characters long with their space, so what is left is the
        // label or the mid.
        for (const auto& entry : Setup(peer.PeerConnectionId())) {
            if (entry.rfind("rtcCreateDataChannelEx ", 0) == 0)
                channels.push_back(entry.substr(23));
            if (entry.rfind("rtcAddTrackEx ", 0) == 0)
                tracks.push_back(entry.substr(14));
        }
        // Names the failing row by its flags: "101" is an offerer with a camera but no voice.
        const std::string flags = std::to_string(c.offerer) + std::to_string(c.voice) + std::to_string(c.camera);
        EXPECT_EQ(channels, c.channels) << flags;
        EXPECT_EQ(tracks, c.tracks) << flags;
        // The expected answers follow from the track count: none, two with voice, four with voice
        // and camera.
        EXPECT_EQ(peer.HasVoice(), tracks.size() >= 2) << flags;
        EXPECT_EQ(peer.HasCamera(), tracks.size() == 4) << flags;
        // The offerer starts negotiation itself, so the library must not do so as soon as a
        // channel is added. The other side leaves it to the library.
        EXPECT_EQ(RtcShim::Get().config.disableAutoNegotiation, c.offerer) << flags;
    }
}

// The packetizer or depacketizer installs the track's media handler and the rtcChain calls append
// to it, so on each track it has to come first.
TEST_F(MediaPeers, TheFileLinkPeersTracksGetTheirHandlersInOrder)
{
    FileLinkPeer peer(QStringList {}, true, true, true);
    // Of the two sending tracks only cam-tech has a user pointer: its key frame handler calls back
    // into the peer, while voice-tech has no callback. The numbers after a name are arguments and
    // must match as well.
    const std::vector<std::string> expected {
        "rtcCreateDataChannelEx files",
        "rtcSetUserPointer files",
        "rtcSetMessageCallback files",
        "rtcCreateDataChannelEx voice",
        "rtcSetUserPointer voice",
        "rtcSetMessageCallback voice",
        "rtcAddTrackEx voice-tech",
        "rtcSetOpusPacketizer voice-tech",
        "rtcChainRtcpSrReporter voice-tech",
        "rtcAddTrackEx voice-client",
        "rtcSetOpusDepacketizer voice-client",
        "rtcChainRtcpReceivingSession voice-client",
        "rtcSetUserPointer voice-client",
        "rtcSetFrameCallback voice-client",
        "rtcAddTrackEx cam-tech",
        "rtcSetH264Packetizer cam-tech",
        "rtcChainRtcpSrReporter cam-tech",
        "rtcChainRtcpNackResponder cam-tech 512",
        "rtcSetUserPointer cam-tech",
        "rtcChainPliHandler cam-tech",
        "rtcChainPacingHandler cam-tech 2000000 5",
        "rtcAddTrackEx cam-client",
        "rtcSetH264Depacketizer cam-client 1",
        "rtcChainRtcpReceivingSession cam-client",
        "rtcSetUserPointer cam-client",
        "rtcSetFrameCallback cam-client",
    };
    EXPECT_EQ(Setup(peer.PeerConnectionId()), expected);

    // The direction is as seen by this peer, which sends on the two "-tech" tracks and receives on
    // the two "-client" ones.
    struct Expected {
        const char* mid;
        rtcDirection direction;
        rtcCodec codec;
        int payloadType;
        const char* profile;
    };
    const Expected tracks[] = {
        { "voice-tech", RTC_DIRECTION_SENDONLY, RTC_CODEC_OPUS, 111, OpusProfile },
        { "voice-client", RTC_DIRECTION_RECVONLY, RTC_CODEC_OPUS, 112, OpusProfile },
        { "cam-tech", RTC_DIRECTION_SENDONLY, RTC_CODEC_H264, 102, VideoProfile },
        { "cam-client", RTC_DIRECTION_RECVONLY, RTC_CODEC_H264, 103, VideoProfile },
    };
    for (const auto& e : tracks) {
        const auto t = TrackNamed(e.mid);
        EXPECT_EQ(t.direction, e.direction) << e.mid;
        EXPECT_EQ(t.codec, e.codec) << e.mid;
        EXPECT_EQ(t.payloadType, e.payloadType) << e.mid;
        EXPECT_EQ(t.name, e.codec == RTC_CODEC_H264 ? "video" : "audio") << e.mid;
        // Here the track id repeats the mid, unlike the screen peer, where video1 has the id
        // screen1.
        EXPECT_EQ(t.trackId, e.mid);
        EXPECT_EQ(t.msid, "ostrel") << e.mid;
        EXPECT_EQ(t.profile, e.profile) << e.mid;
        EXPECT_GE(t.ssrc, 1u);
        EXPECT_LE(t.ssrc, 2147483646u);
    }

    // Released before the peer is destroyed, as it is declared later. The accessors used below run
    // while it is held, so they must not need the shim's mutex.
    std::lock_guard lock(RtcShim::Get().mutex);
    const auto& packetizers = RtcShim::Get().packetizers;
    // An assertion that stops the test, because the loop below indexes both entries.
    ASSERT_EQ(packetizers.size(), 2u);
    struct Packetizer {
        const FileLinkPeer::SendingTrack& out;
        const char* cname;
        int payloadType;
        uint32_t clockRate;
        rtcNalUnitSeparator separator;
    };
    // In creation order, voice first. 48000 and 90000 are the RTP clock rates of Opus and H.264.
    // The camera's units are split at start codes; Opus has no such units.
    const Packetizer expectedPacketizers[] = {
        { peer.VoiceOut(), "ostrel-voice", 111, 48000, RTC_NAL_SEPARATOR_LENGTH },
        { peer.CameraOut(), "ostrel-camera", 102, 90000, RTC_NAL_SEPARATOR_START_SEQUENCE },
    };
    for (size_t i = 0; i < 2; ++i) {
        const auto& p = packetizers[i];
        const auto& e = expectedPacketizers[i];
        EXPECT_EQ(p.track, e.out.Id);
        EXPECT_EQ(p.cname, e.cname);
        EXPECT_EQ(p.init.ssrc, e.out.Ssrc);
        // The tracks were added as voice-tech, voice-client, cam-tech, cam-client, so the sending
        // ones sit at 0 and 2. The packetizer must stamp packets with the very SSRC its track
        // announced.
        EXPECT_EQ(p.init.ssrc, RtcShim::Get().tracks[i * 2].ssrc);
        EXPECT_EQ(p.init.payloadType, e.payloadType);
        EXPECT_EQ(p.init.clockRate, e.clockRate);
        // SendVoice and SendCamera add positions to this base, so the packetizer has to start from
        // the same value.
        EXPECT_EQ(p.init.timestamp, e.out.BaseTimestamp);
        EXPECT_LE(p.init.timestamp, 2147483646u);
        EXPECT_LE(p.init.sequenceNumber, 65534);
        EXPECT_EQ(p.init.maxFragmentSize, 1200);
        EXPECT_EQ(p.init.nalSeparator, e.separator);
    }
}

// First the two conversions on their own, then the order of calls when a peer really sends.
TEST_F(MediaPeers, RtpTimestampsFollowTheCallersPosition)
{
    constexpr uint32_t B = 1000000;
    struct Case {
        uint32_t base;
        int64_t position;
        bool camera;
        uint32_t stamp;
    };
    // A voice position is added as it is. A camera position is multiplied by 9/1000, so 10,000,000
    // units make 90,000 stamps, one second of the video clock. The wrapped rows subtract 2^32:
    // 4294967000 + 960 = 4294967960, which leaves 664.
    const Case cases[] = {
        { B, 960, false, B + 960 },
        { B, 333333, true, B + 2999 }, // 2,999.997 toward zero
        { B, -333333, true, B - 2999 }, // toward zero, not down
        { 4294967000u, 960, false, 664 }, // past 2^32: wraps
        { 4294967000u, 333333, true, 2703 },
        { 0, 0, true, 0 },
    };
    for (const auto& c : cases) {
        const uint32_t stamp = c.camera ? FileLinkPeer::CameraTimestamp(c.base, c.position)
                                        : FileLinkPeer::VoiceTimestamp(c.base, c.position);
        EXPECT_EQ(stamp, c.stamp) << c.base << " + " << c.position;
    }
    // The largest positions: the exact product, never an overflow.
    for (const int64_t ticks : { std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min() }) {
        // Nine times the largest 64-bit value needs more than 64 bits. Divided by 1000 it fits
        // again, and the final cast keeps the low 32 bits, as the wrapping stamp does.
        const __int128 exact = static_cast<__int128>(ticks) * 9 / 1000;
        EXPECT_EQ(FileLinkPeer::CameraTimestamp(7, ticks), static_cast<uint32_t>(7 + static_cast<int64_t>(exact)));
    }

    // Over the library: the stamp is set right before each send, from the track's base.
    FileLinkPeer peer(QStringList {}, true, true, true);
    // Copies, so the ids and bases can be used freely in the expected log.
    const auto voice = peer.VoiceOut();
    const auto camera = peer.CameraOut();
    EXPECT_FALSE(peer.SendVoice(QByteArray("\xfc"), 960)); // not open yet: dropped
    SetOpen(voice.Id);
    SetOpen(camera.Id);
    {
        // Drops the construction calls, so that the log compared below holds only the sends.
        std::lock_guard lock(RtcShim::Get().mutex);
        RtcShim::Get().log.clear();
    }
    EXPECT_TRUE(peer.SendVoice(QByteArray("\xfc\x01"), 960));
    EXPECT_TRUE(peer.SendCamera(QByteArray("\x00\x00\x01\x65", 4), 333333));
    RtcShim::Script("rtcSendMessage", RTC_ERR_FAILURE);
    // The refused send still has its stamp set first, which is why the expected log has six
    // entries and not five.
    EXPECT_FALSE(peer.SendVoice(QByteArray("\xfc"), 1920));
    const auto id = [](int track) { return std::to_string(track); };
    const std::vector<std::string> expected {
        "rtcSetTrackRtpTimestamp " + id(voice.Id) + " " + std::to_string(uint32_t(voice.BaseTimestamp + 960)),
        "rtcSendMessage " + id(voice.Id),
        "rtcSetTrackRtpTimestamp " + id(camera.Id) + " " + std::to_string(uint32_t(camera.BaseTimestamp + 2999)),
        "rtcSendMessage " + id(camera.Id),
        "rtcSetTrackRtpTimestamp " + id(voice.Id) + " " + std::to_string(uint32_t(voice.BaseTimestamp + 1920)),
        "rtcSendMessage " + id(voice.Id),
    };
    {
        // The whole log is compared, so another logged call between a stamp and its send would
        // fail. The stamp applies to what is sent next on that track.
        std::lock_guard lock(RtcShim::Get().mutex);
        EXPECT_EQ(RtcShim::Get().log, expected);
    }
    RtcShim::Script("rtcSendMessage", 0);
    const auto sent = Sent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes, "\xfc\x01");
    EXPECT_EQ(sent[1].bytes, std::string("\x00\x00\x01\x65", 4));

    peer.Dispose();
    // Both tracks are still open in the shim, so it is the disposed peer that refuses.
    EXPECT_FALSE(peer.SendVoice(QByteArray("\xfc"), 2880));
    EXPECT_FALSE(peer.SendCamera(QByteArray("\x65"), 666666));

    // Built without voice or camera it has no track to send on. That gives false, not an
    // exception, and the final count covers these two calls and the two after Dispose.
    FileLinkPeer filesOnly(QStringList {}, true, false, false);
    EXPECT_FALSE(filesOnly.SendVoice(QByteArray("\xfc"), 960));
    EXPECT_FALSE(filesOnly.SendCamera(QByteArray("\x65"), 333333));
    EXPECT_EQ(Sent().size(), sent.size());
}

TEST_F(MediaPeers, FileLinkFramesKeyFramesAndStates)
{
    FileLinkPeer peer(QStringList {}, true, true, true);
    Frames voice;
    Frames camera;
    voice.Watch(peer, &FileLinkPeer::VoiceReceived);
    camera.Watch(peer, &FileLinkPeer::CameraReceived);
    int keyFrameRequests = 0;
    QObject::connect(
        &peer, &FileLinkPeer::CameraKeyFrameRequested, &peer, [&] { ++keyFrameRequests; }, Qt::DirectConnection);

    // The voice frame carries a timestamp; the camera frame comes without info and must report 0.
    const rtcFrameInfo info { 48000 };
    RtcShim::FireFrame(peer.VoiceInTrack(), "\xfc\x07", 2, &info);
    RtcShim::FireFrame(peer.CameraInTrack(), "\x00\x00\x00\x01\x67", 5, nullptr);
    ASSERT_EQ(voice.received.size(), 1u);
    EXPECT_EQ(voice.received[0].Data, QByteArray("\xfc\x07"));
    EXPECT_EQ(voice.received[0].RtpTimestamp, 48000u);
    EXPECT_EQ(voice.received[0].Screen, 0);
    ASSERT_EQ(camera.received.size(), 1u);
    EXPECT_EQ(camera.received[0].Data, QByteArray("\x00\x00\x00\x01\x67", 5));
    EXPECT_EQ(camera.received[0].RtpTimestamp, 0u);

    // The library's PLI callback, reporting the camera track or any other.
    rtcPliHandlerCallbackFunc pli = nullptr;
    void* pointer = nullptr;
    {
        // Callback and pointer are copied out so that the call below runs with the mutex free, as
        // a call from the library would.
        std::lock_guard lock(RtcShim::Get().mutex);
        pli = RtcShim::Get().pliCallbacks[peer.CameraOut().Id];
        pointer = RtcShim::Get().userPointers[peer.CameraOut().Id];
    }
    ASSERT_NE(pli, nullptr);
    pli(peer.CameraOut().Id, pointer);
    EXPECT_EQ(keyFrameRequests, 1);
    // The pointer still leads to this peer, so only the track id can make the difference. -1
    // stands for no track at all.
    for (int other : { peer.VoiceOut().Id, peer.CameraInTrack(), peer.VoiceInTrack(), -1 })
        pli(other, pointer);
    EXPECT_EQ(keyFrameRequests, 1);

    // The request goes out on the incoming camera track, because it asks the other side for a new
    // picture. The PLI above is the opposite direction.
    peer.RequestCameraKeyFrame();
    EXPECT_EQ(RtcShim::Logged("rtcRequestKeyframe "),
        std::vector<std::string> { "rtcRequestKeyframe " + std::to_string(peer.CameraInTrack()) });

    // The "voice" channel carries the microphone states and the camera states alike.
    const int channel = ChannelOf("voice");
    EXPECT_FALSE(peer.SendMicrophoneState(true));
    SetOpen(channel);
    EXPECT_TRUE(peer.SendMicrophoneState(true));
    EXPECT_TRUE(peer.SendMicrophoneState(false));
    EXPECT_TRUE(peer.SendCameraState(true));
    EXPECT_TRUE(peer.SendCameraState(false));
    std::vector<std::string> states;
    for (const auto& sent : Sent()) {
        EXPECT_EQ(sent.id, channel);
        states.push_back(sent.bytes);
    }
    // The state is written as the number 1 or 0, not as true or false. The text is compared whole,
    // so the order of the keys is fixed too.
    EXPECT_EQ(states,
        (std::vector<std::string> { "{\"v\":1,\"t\":\"mic\",\"on\":1}", "{\"v\":1,\"t\":\"mic\",\"on\":0}",
            "{\"v\":1,\"t\":\"cam\",\"on\":1}", "{\"v\":1,\"t\":\"cam\",\"on\":0}" }));

    // The earlier request stays the only one in the log.
    peer.Dispose();
    peer.RequestCameraKeyFrame();
    EXPECT_FALSE(peer.SendMicrophoneState(true));
    EXPECT_EQ(RtcShim::Logged("rtcRequestKeyframe ").size(), 1u);

    // Without a camera there is nothing to ask.
    FileLinkPeer voiceOnly(QStringList {}, true, true, false);
    voiceOnly.RequestCameraKeyFrame();
    EXPECT_EQ(RtcShim::Logged("rtcRequestKeyframe ").size(), 1u);
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { FileLinkPeer p(std::nullopt, true, true, true); }),
        QStringLiteral("iceServers"));
}

// A begin and its end have to balance: a request that was refused must not be ended.
TEST(TimerResolution, EndsOnlyARequestThatSucceeded)
{
    struct Case {
        unsigned beginResult;
        int ends;
    };
    // Zero counts as success, and one end must follow. A non-zero result counts as refusal, and
    // none may.
    for (const Case c : { Case { 0, 1 }, Case { 97, 0 } }) {
        std::vector<unsigned> begun;
        std::vector<unsigned> ended;
        {
            // The two calls are injected. The vectors live outside this block because the
            // destructor may still call the second lambda when the block ends.
            TimerResolution resolution(TimerPeriodCalls { [&](unsigned period) {
                                                             begun.push_back(period);
                                                             return c.beginResult;
                                                         },
                [&](unsigned period) {
                    ended.push_back(period);
                    return 0u;
                } });
            EXPECT_EQ(resolution.Succeeded(), c.beginResult == 0);
            // With the destructor there are three occasions to end the period, and at most one may
            // be used.
            resolution.Dispose();
            resolution.Dispose();
        }
        EXPECT_EQ(begun, std::vector<unsigned> { 1 });
        // Parentheses make this a count and a value: one 1 when ends is 1, an empty list when it
        // is 0. Braces would make a list of two numbers.
        EXPECT_EQ(ended, std::vector<unsigned>(static_cast<size_t>(c.ends), 1u)) << c.beginResult;
    }
    // Without injected calls the real ones are used, and they must succeed as well.
    TimerResolution system;
    EXPECT_TRUE(system.Succeeded());
}
