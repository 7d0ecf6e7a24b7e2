// The console's screen and file-link peers against the test agent, through
// the development server, in the veth namespace of tests/transport/veth.sh.
#include "testagent/AgentSession.h"

#include "contracts/Files/FileTransferProtocol.h"
#include "rtc/Encoder.h"
#include "support/H264Units.h"
#include "support/TestSupport.h"
#include "transport/FileLinkPeer.h"
#include "transport/Files/FileTransferEngine.h"
#include "transport/Files/RtcFileChannel.h"
#include "support/FileHash.h"
#include "transport/Rtc.h"
#include "transport/ScreenReceiverPeer.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <opus.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

using namespace Ostrel::Transport;
using namespace std::chrono_literals;
using DevServer::Json;
using OstrelTest::DecodedSize;
using OstrelTest::HasIdr;

namespace {

// What a console peer reported, from the library's threads.
struct Seen {
    // Guards the vectors below, which the peer's signal handlers fill while the test thread reads
    // them; the two atomics need no lock. It is mutable so that const readers can take it.
    mutable std::mutex mutex;
    // Indexed directly by the frame's Screen, so that value must lie between 0 and 3.
    std::vector<ReceivedFrame> frames[4]; // by screen
    std::vector<ReceivedFrame> audio;
    std::vector<ReceivedFrame> voice;
    std::vector<ReceivedFrame> camera;
    std::vector<std::pair<QString, QByteArray>> messages;
    std::atomic<int> keyFrameRequests { 0 };
    std::atomic<bool> connected { false };

    // Runs the reader under the lock and returns its result by value, so nothing handed back
    // refers to guarded data unless the reader returns a pointer. The mutex is not recursive: a
    // reader must not call Count, Units or Messages, which lock it again.
    template <typename F> auto Locked(F read) const
    {
        std::lock_guard lock(mutex);
        return read();
    }

    // The connections are direct, so each handler runs in the thread that emits the signal and
    // needs no event loop. That is why the message handler locks.
    void WatchBase(RtcPeer& peer)
    {
        // Holds the latest state, not a latch: any state other than Connected sets it back to
        // false.
        QObject::connect(
            &peer, &RtcPeer::StateChanged, &peer,
            [this](PeerState state) { connected = state == PeerState::Connected; }, Qt::DirectConnection);
        QObject::connect(
            &peer, &RtcPeer::MessageReceived, &peer,
            [this](const DataChannelMessage& message) {
                std::lock_guard lock(mutex);
                messages.emplace_back(message.Label, message.Data);
            },
            Qt::DirectConnection);
    }

    void Watch(ScreenReceiverPeer& peer)
    {
        WatchBase(peer);
        QObject::connect(
            &peer, &ScreenReceiverPeer::FrameReceived, &peer,
            [this](const ReceivedFrame& frame) {
                std::lock_guard lock(mutex);
                frames[frame.Screen].push_back(frame);
            },
            Qt::DirectConnection);
        QObject::connect(
            &peer, &ScreenReceiverPeer::AudioReceived, &peer,
            [this](const ReceivedFrame& frame) {
                std::lock_guard lock(mutex);
                audio.push_back(frame);
            },
            Qt::DirectConnection);
    }

    void Watch(FileLinkPeer& peer)
    {
        WatchBase(peer);
        QObject::connect(
            &peer, &FileLinkPeer::VoiceReceived, &peer,
            [this](const ReceivedFrame& frame) {
                std::lock_guard lock(mutex);
                voice.push_back(frame);
            },
            Qt::DirectConnection);
        QObject::connect(
            &peer, &FileLinkPeer::CameraReceived, &peer,
            [this](const ReceivedFrame& frame) {
                std::lock_guard lock(mutex);
                camera.push_back(frame);
            },
            Qt::DirectConnection);
        QObject::connect(
            &peer, &FileLinkPeer::CameraKeyFrameRequested, &peer, [this] { ++keyFrameRequests; }, Qt::DirectConnection);
    }

    // Copies the payloads in arrival order, so position n here is position n in frames[screen].
    // The key-frame check relies on that to skip the units it had already seen.
    std::vector<QByteArray> Units(int screen) const
    {
        return Locked([&] {
            std::vector<QByteArray> units;
            for (const auto& frame : frames[screen])
                units.push_back(frame.Data);
            return units;
        });
    }
    // The list must be one of this object's own vectors, since it is this object's mutex that
    // protects the read.
    size_t Count(const std::vector<ReceivedFrame>& list) const
    {
        return Locked([&] { return list.size(); });
    }
    // Matches the raw text "t":"kind" without parsing the JSON, so a message with a space after
    // the colon would not count.
    int Messages(const QString& label, const QByteArray& kind) const
    {
        return Locked([&] {
            int found = 0;
            for (const auto& [name, data] : messages)
                if (name == label && data.contains("\"t\":\"" + kind + "\""))
                    ++found;
            return found;
        });
    }
};

// The m= sections of an SDP text, each with its attribute lines.
QStringList Sections(const QString& sdp)
{
    // The text before the first m= line is the session part and is dropped. The separator goes
    // too, so a section starts with its media type: "v=0\r\nm=audio 9\r\na=mid:x" gives the single
    // section "audio 9\r\na=mid:x". Every section but the last also loses its final line break.
    QStringList sections = sdp.split(QStringLiteral("\r\nm="));
    sections.removeFirst();
    return sections;
}

// For tests that only create offers and read their SDP; no server or agent takes part.
class PeerOffers : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("OSTREL_TEST_NETNS") != QStringLiteral("veth"))
            GTEST_SKIP() << "needs the network namespace of veth.sh";
        Rtc::SetLibraryPath(QStringLiteral(OSTREL_DATACHANNEL_PATH));
    }
};

class ConsoleAgentPeers : public AgentSession::AgentSessionTest {
protected:
    void SetUp() override
    {
        // Set before the base SetUp, so that whatever the base starts already finds the library
        // path in place.
        Rtc::SetLibraryPath(QStringLiteral(OSTREL_DATACHANNEL_PATH));
        AgentSessionTest::SetUp();
    }

    // Three screens means indexes 0 to 2, which leaves index 3 free to prove that nothing arrives
    // there. The size is the one the screen test expects from its decoder.
    void Configure(Ostrel::TestAgent::AgentOptions& options) override
    {
        options.Session.Screens = 3;
        options.Session.Width = 640;
        options.Session.Height = 360;
    }

    // Offers through the server ("screen" or "file-link") and applies the agent's answer.
    void Offer(RtcPeer& peer, const QString& kind, Seen& seen)
    {
        // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop as well. The offer must already contain an address of the test network, because
        // it is posted once and no candidates follow it from here.
        const QString offer = OstrelTest::Run(peer.CreateOfferAsync());
        ASSERT_TRUE(offer.contains(QStringLiteral("198.18.0."))) << offer.toStdString();
        const auto answer = Post(QStringLiteral("/api/app/v1/support-requests/%1/%2").arg(m_requestId, kind),
            Json { { "sdp", offer.toStdString() } });
        ASSERT_EQ(answer.first, 200) << answer.second.toStdString();
        peer.ApplyAnswer(QString::fromStdString(Json::parse(answer.second.toStdString())["sdp"].get<std::string>()));
        // The flag is set by WatchBase, so the peer must be watched before it is offered;
        // otherwise this wait runs its full 20 seconds and fails.
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return seen.connected.load(); }, 20s));
    }
};

// 20 ms of a 440 Hz tone per packet, as the voice call would send.
class Tone {
public:
    // A constructor cannot report the failure by value, so the error is kept and Ready must be
    // checked before the first Next.
    Tone() { m_encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_VOIP, &m_error); }
    ~Tone() { opus_encoder_destroy(m_encoder); }
    bool Ready() const { return m_encoder && m_error == OPUS_OK; }
    QByteArray Next()
    {
        // 960 samples per channel at 48000 Hz are 20 ms. The buffer is interleaved stereo, so
        // sample i fills places 2i and 2i+1, with the same value in both.
        std::vector<opus_int16> pcm(960 * 2);
        for (int i = 0; i < 960; ++i)
            pcm[2 * i] = pcm[2 * i + 1]
                = static_cast<opus_int16>(std::sin(2 * M_PI * 440.0 * (m_samples + i) / 48000.0) * 8000);
        // Carries the phase into the next packet, so the tone runs on without a jump at the packet
        // border.
        m_samples += 960;
        QByteArray packet(1500, 0);
        const int size = opus_encode(m_encoder, pcm.data(), 960, reinterpret_cast<unsigned char*>(packet.data()),
            static_cast<opus_int32>(packet.size()));
        // The encoder returns a negative code on failure, which becomes an empty packet; otherwise
        // the 1500-byte buffer shrinks to the bytes written.
        packet.resize(std::max(0, size));
        return packet;
    }

private:
    OpusEncoder* m_encoder = nullptr;
    int m_error = 0;
    int64_t m_samples = 0;
};

} // namespace

TEST_F(PeerOffers, OffersCarryTheirSectionsByPeerAndFlags)
{
    ScreenReceiverPeer screen(QStringList {});
    QStringList sections = Sections(OstrelTest::Run(screen.CreateOfferAsync()));
    // The seven channels share one section; the library puts it after the media.
    EXPECT_EQ(
        sections.removeIf([](const QString& section) { return section.startsWith(QStringLiteral("application ")); }),
        1);
    // Four video sections and one audio section remain. This has to be an ASSERT, because the loop
    // below indexes all five.
    ASSERT_EQ(sections.size(), 5) << sections.join(QStringLiteral("\n")).toStdString();
    const char* mids[] = { "video", "video1", "video2", "video3", "audio" };
    for (int i = 0; i < 5; ++i) {
        const QString& section = sections[i];
        const bool video = i < 4;
        EXPECT_TRUE(section.startsWith(video ? QStringLiteral("video ") : QStringLiteral("audio "))) << i;
        EXPECT_TRUE(section.contains(QStringLiteral("a=mid:%1\r\n").arg(QLatin1String(mids[i])))) << i;
        EXPECT_TRUE(section.contains(QStringLiteral("a=recvonly"))) << i;
        // Each video section has a payload type of its own, counted up from 96: "video2" at index
        // 2 uses 98. Audio uses 111.
        const int payloadType = video ? 96 + i : 111;
        // The pattern accepts either codec; the fmtp parameters checked next are what tell video
        // from sound.
        EXPECT_TRUE(section.contains(
            QRegularExpression(QStringLiteral("a=rtpmap:%1 (H264/90000|opus/48000/2)").arg(payloadType))))
            << section.toStdString();
        EXPECT_TRUE(section.contains(QStringLiteral("a=fmtp:%1 ").arg(payloadType)
            + (video ? QStringLiteral("level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f")
                     : QStringLiteral("minptime=10;useinbandfec=1;stereo=1;sprop-stereo=1"))))
            << section.toStdString();
    }

    struct Case {
        bool voice, camera;
        const char* media; // the media sections' mids, in order
    };
    // The second row is the special one: a camera asked for without voice adds no media section at
    // all.
    const Case cases[] = {
        { false, false, "" },
        { false, true, "" },
        { true, false, "voice-tech voice-client" },
        { true, true, "voice-tech voice-client cam-tech cam-client" },
    };
    // Stops at the carriage return, so the captured name carries no line ending and can be joined
    // and compared directly.
    const QRegularExpression mid(QStringLiteral("a=mid:([^\r]*)"));
    for (const auto& c : cases) {
        FileLinkPeer peer(QStringList {}, true, c.voice, c.camera);
        const QStringList fileSections = Sections(OstrelTest::Run(peer.CreateOfferAsync()));
        QStringList mids;
        int applications = 0;
        for (const QString& section : fileSections) {
            if (section.startsWith(QStringLiteral("application ")))
                ++applications;
            else
                mids.append(mid.match(section).captured(1));
        }
        // Checks names and order together: with voice alone, the two captured mids join to
        // "voice-tech voice-client". With no media the list is empty and joins to an empty text.
        EXPECT_EQ(mids.join(QLatin1Char(' ')).toStdString(), c.media) << c.voice << c.camera;
        EXPECT_EQ(applications, 1); // the channels share one section
        for (const QString& section : fileSections) {
            // A sending section names its stream, track and packetizer's cname.
            if (section.contains(QStringLiteral("-tech\r\n"))) {
                // The section's mid doubles as its track name in the msid line, and it selects
                // which cname to expect.
                const QString label = mid.match(section).captured(1);
                EXPECT_TRUE(section.contains(QStringLiteral("a=sendonly"))) << section.toStdString();
                EXPECT_TRUE(section.contains(QStringLiteral("a=msid:ostrel ") + label)) << section.toStdString();
                EXPECT_TRUE(
                    section.contains(label == QStringLiteral("cam-tech") ? QStringLiteral(" cname:ostrel-camera")
                                                                         : QStringLiteral(" cname:ostrel-voice")))
                    << section.toStdString();
            }
            if (section.contains(QStringLiteral("-client\r\n"))) {
                EXPECT_TRUE(section.contains(QStringLiteral("a=recvonly"))) << section.toStdString();
            }
        }
    }
}

TEST_F(ConsoleAgentPeers, AScreenSessionDeliversScreensSoundAndPointer)
{
    ScreenReceiverPeer peer(QStringList {});
    Seen seen;
    seen.Watch(peer);
    ASSERT_NO_FATAL_FAILURE(Offer(peer, QStringLiteral("screen"), seen));
    Ostrel::TestAgent::PeerSession* session = m_agent->LatestSession(QStringLiteral("screen"));
    ASSERT_NE(session, nullptr);
    // Repeated until the send succeeds, since a connected peer does not mean that this data
    // channel is open yet. The message asks for screens 0 and 2 and leaves out 1, which the
    // empty-list checks below depend on.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] {
        return peer.SendOnChannel(
            QStringLiteral("screen-feedback"), QStringLiteral("{\"v\":1,\"t\":\"show\",\"screens\":[0,2]}"));
    }));

    // Screen 2 arrives as decodable H.264 with its own index; sound comes too.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return seen.Count(seen.frames[2]) >= 10; }, 20s));
    EXPECT_EQ(DecodedSize(seen.Units(2)), std::make_pair(640, 360));
    seen.Locked([&] {
        for (const auto& frame : seen.frames[2])
            EXPECT_EQ(frame.Screen, 2);
        // Screen 1 exists but was not asked for; index 3 lies beyond the agent's three screens.
        EXPECT_TRUE(seen.frames[1].empty());
        EXPECT_TRUE(seen.frames[3].empty());
        return 0;
    });
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return seen.Count(seen.audio) >= 5; }, 20s));

    // With the screens still, the counters hold exactly the video seen, and sound leaves them alone.
    session->StopFrames(true);
    // A condition that never holds turns WaitUntil into a plain pause. It lets frames already
    // under way arrive, so that the totals and the peer's counters are compared at rest.
    OstrelTest::WaitUntil([] { return false; }, 700ms);
    // Sums bytes and frames over all the screens, because the peer's counters are not split by
    // screen.
    const auto totals = [&] {
        return seen.Locked([&] {
            std::pair<int64_t, int64_t> sum { 0, 0 };
            for (const auto& screen : seen.frames)
                for (const auto& frame : screen) {
                    sum.first += frame.Data.size();
                    ++sum.second;
                }
            return sum;
        });
    };
    const auto before = totals();
    EXPECT_EQ(peer.ReceivedBytes(), before.first);
    EXPECT_EQ(peer.ReceivedFrames(), before.second);
    // Ten more sound packets must arrive before the counters are read again; without them,
    // unchanged counters would prove nothing about sound.
    const size_t sound = seen.Count(seen.audio);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return seen.Count(seen.audio) >= sound + 10; }, 10s));
    EXPECT_EQ(peer.ReceivedBytes(), before.first);
    EXPECT_EQ(peer.ReceivedFrames(), before.second);
    seen.Locked([&] {
        for (const auto& frame : seen.audio) {
            EXPECT_EQ(frame.Screen, 0);
            EXPECT_FALSE(frame.Data.isEmpty());
        }
        return 0;
    });

    // A key-frame request for screen 2 reaches the agent, and an IDR picture follows.
    session->StopFrames(false);
    // Both baselines are taken before the request. The agent may have been asked for key frames
    // earlier, so only an increase counts.
    const int requests = session->KeyFramesRequested();
    const size_t seenBefore = seen.Count(seen.frames[2]);
    peer.RequestKeyFrame(2);
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return session->KeyFramesRequested() > requests; }));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] {
        const auto units = seen.Units(2);
        // Searches only the units that arrived after the baseline. The stream's beginning already
        // held an IDR picture, or it could not have been decoded above, and would satisfy the
        // check at once.
        return std::any_of(units.begin() + static_cast<std::ptrdiff_t>(seenBefore), units.end(), HasIdr);
    }));

    // The pointer's shape comes at the start and again on request.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return seen.Messages(QStringLiteral("pointer-shape"), "shape") >= 1; }));
    // The shape sent at the start has already been counted, so the refresh must push the count
    // above this value.
    const int shapes = seen.Messages(QStringLiteral("pointer-shape"), "shape");
    EXPECT_TRUE(peer.RequestPointerRefresh());
    EXPECT_TRUE(
        OstrelTest::WaitUntil([&] { return seen.Messages(QStringLiteral("pointer-shape"), "shape") > shapes; }));

    // The input channels carry the console's texts; nothing waits in the motion queue.
    EXPECT_TRUE(
        peer.Send(peer.InputMotionChannel(), QStringLiteral("{\"v\":1,\"t\":\"move\",\"x\":0.5,\"y\":0.5,\"i\":0}")));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] {
        for (const auto& [label, text] : session->Received())
            if (label == QStringLiteral("input-motion") && text.contains("\"move\""))
                return true;
        return false;
    }));
    // Polled rather than read once, because a sent message may stay in the queue for a moment.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return peer.MotionBuffered() == 0; }));

    // After disposal the calls still return plain values: an empty queue and a refused send.
    peer.Dispose();
    EXPECT_EQ(peer.MotionBuffered(), 0);
    EXPECT_FALSE(peer.Send(peer.InputReliableChannel(), QStringLiteral("{}")));
}

TEST_F(ConsoleAgentPeers, AFileLinkCarriesVoiceAndCameraBothWays)
{
    FileLinkPeer peer(QStringList {}, true, true, true);
    ASSERT_TRUE(peer.HasVoice());
    ASSERT_TRUE(peer.HasCamera());
    Seen seen;
    seen.Watch(peer);
    ASSERT_NO_FATAL_FAILURE(Offer(peer, QStringLiteral("file-link"), seen));
    Ostrel::TestAgent::PeerSession* session = m_agent->LatestSession(QStringLiteral("file-link"));
    ASSERT_NE(session, nullptr);

    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return peer.SendMicrophoneState(true); }));
    // Returns on the first message labelled "voice", so the microphone state must be the first one
    // there. The comparison is byte for byte and expects the state as the number 1, not as true.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] {
        for (const auto& [label, text] : session->Received())
            if (label == QStringLiteral("voice"))
                return text == QByteArray("{\"v\":1,\"t\":\"mic\",\"on\":1}");
        return false;
    }));

    // The client's voice and camera arrive; its camera decodes.
    ASSERT_TRUE(
        OstrelTest::WaitUntil([&] { return seen.Count(seen.voice) >= 5 && seen.Count(seen.camera) >= 10; }, 20s));
    // Payloads are copied under the lock and decoded after it is released, so decoding does not
    // hold up the handlers that deliver frames.
    std::vector<QByteArray> units;
    seen.Locked([&] {
        for (const auto& frame : seen.camera)
            units.push_back(frame.Data);
        for (const auto& frame : seen.voice)
            EXPECT_EQ(frame.Screen, 0);
        return 0;
    });
    EXPECT_EQ(DecodedSize(units), std::make_pair(320, 240));

    // This side's voice reaches the agent.
    Tone tone;
    ASSERT_TRUE(tone.Ready());
    // Counts samples per channel, so it grows by 960 with each 20 ms packet. The loop sends at
    // about real-time pace and gives up after 250 packets, roughly 5 seconds.
    int64_t position = 0;
    for (int i = 0; i < 250 && session->VoiceFramesReceived() < 10; ++i, position += 960) {
        peer.SendVoice(tone.Next(), position);
        OstrelTest::WaitUntil([] { return false; }, 20ms);
    }
    EXPECT_GE(session->VoiceFramesReceived(), 10);

    // A picture-loss indication on the voice track asks nothing of the camera.
    EXPECT_TRUE(session->RequestKeyFrame(false));
    // Nothing is expected to happen, so there is no condition to wait for; a wrongly forwarded
    // request gets half a second to show up.
    OstrelTest::WaitUntil([] { return false; }, 500ms);
    EXPECT_EQ(seen.keyFrameRequests.load(), 0);

    // This side's camera reaches the agent and decodes there; the agent's
    // key-frame request on it comes back as CameraKeyFrameRequested.
    RtcTest::CameraEncoder encoder(320, 240);
    ASSERT_TRUE(encoder.Ready());
    int64_t ticks = 0;
    // The time stamp advances on every pass, even when the encoder returns no unit and nothing is
    // sent, so a skipped picture leaves a gap in time instead of shifting the later ones.
    for (int i = 0; i < 250 && session->CameraFramesDecoded() < 5; ++i, ticks += 400000) {
        const std::vector<uint8_t> unit = encoder.Next();
        if (!unit.empty())
            peer.SendCamera(
                QByteArrayView(reinterpret_cast<const char*>(unit.data()), static_cast<qsizetype>(unit.size())), ticks);
        OstrelTest::WaitUntil([] { return false; }, 20ms);
    }
    EXPECT_GE(session->CameraFramesDecoded(), 5);
    // The argument selects the track: false above asked on voice, true asks on the camera, and
    // only this one may raise the counter.
    EXPECT_TRUE(session->RequestKeyFrame(true));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return seen.keyFrameRequests.load() >= 1; }));

    peer.Dispose();
    EXPECT_FALSE(peer.SendVoice(tone.Next(), position));
    EXPECT_FALSE(peer.SendMicrophoneState(false));
}

namespace {

using CodedText = Ostrel::Contracts::Texts::CodedText;
using Ostrel::Contracts::Files::FileTransferProtocol;

using OstrelTest::FileHash;

// A file engine over the "files" channel of a file link to the agent.
struct FileLink {
    // The peer is built first because the engine's channel takes its address. Voice and camera are
    // off, so the link carries data channels only. The receipts come from the caller, so they can
    // outlive this link and serve the next one.
    explicit FileLink(std::shared_ptr<PartialReceipts> receipts)
        : peer(QStringList {}, true, false, false)
        , engine(std::make_unique<FileTransferEngine>(std::make_shared<RtcFileChannel>(&peer)))
    {
        engine->SetReceipts(std::move(receipts));
        // Messages on other labels are left alone; those on "files" reach the engine directly in
        // the emitting thread.
        QObject::connect(&peer, &RtcPeer::MessageReceived, &peer,
            [this](const DataChannelMessage& message) {
                if (message.Label == QStringLiteral("files"))
                    engine->OnMessage(message.Data);
            },
            Qt::DirectConnection);
        // Any of the three end states closes the engine, so active transfers end instead of
        // waiting for a lost link. The destructor closes it as well, so Close may run twice.
        QObject::connect(&peer, &RtcPeer::StateChanged, &peer,
            [this](PeerState state) {
                if (state == PeerState::Disconnected || state == PeerState::Failed || state == PeerState::Closed)
                    engine->Close(CodedText(QStringLiteral("file_link_lost"), QStringLiteral("La liaison avec l'autre poste a été perdue.")));
            },
            Qt::DirectConnection);
    }
    ~FileLink()
    {
        // The order matters. The engine is closed while its channel still has a live peer, then
        // the peer is disposed, and the engine is freed last because the peer's handlers call it
        // and disposal may still change the state.
        engine->Close(CodedText(QStringLiteral("file_link_lost"), QStringLiteral("La liaison avec l'autre poste a été perdue.")));
        peer.Dispose();
        engine.reset();
    }
    // Must stay declared before the engine: members are built in this order and destroyed in
    // reverse, and the engine's channel points to this peer.
    FileLinkPeer peer;
    std::unique_ptr<FileTransferEngine> engine;
};


// A file of mebibytes whose blocks all differ.
bool WriteFile(const QString& path, int mebibytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < mebibytes; ++i) {
        // Each block is the previous one with every byte raised by one, modulo 256: block 0 starts
        // 0, 131, 6 and block 1 starts 1, 132, 7. A block lost or misplaced therefore changes the
        // hash. Blocks repeat after 256 MiB, well above the sizes used here.
        for (qsizetype j = 0; j < block.size(); ++j)
            block[j] = static_cast<char>(j * 131 + i);
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

} // namespace

TEST_F(ConsoleAgentPeers, FilesGoBothWaysAndACutDownloadResumes)
{
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    const QString source = local.filePath(QStringLiteral("big.bin"));
    ASSERT_TRUE(WriteFile(source, 64));
    const QByteArray expected = FileHash(source);
    // The receipts and the transfer id are created outside the first link's scope, because the
    // second link needs both to recognise the download as the same one.
    auto receipts = std::make_shared<PartialReceipts>();
    const QUuid downloadId = QUuid::createUuid();
    const QString downloaded = local.filePath(QStringLiteral("down.bin"));
    {
        FileLink link(receipts);
        Seen seen;
        seen.WatchBase(link.peer);
        ASSERT_NO_FATAL_FAILURE(Offer(link.peer, QStringLiteral("file-link"), seen));
        Ostrel::TestAgent::PeerSession* session = m_agent->LatestSession(QStringLiteral("file-link"));
        ASSERT_NE(session, nullptr);
        // The greeting is repeated until it yields a non-zero result; transfers start only after
        // that.
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return OstrelTest::Run(link.engine->HelloAsync()) != 0; }));

        // Up: 64 MiB into the agent's folder, the same SHA-256 there.
        const auto up = link.engine->Send(source, std::nullopt, QStringLiteral("/"), QUuid::createUuid(), true);
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !up->IsActive(); }, 120s));
        // The streamed text is evaluated only when the check fails, so the error is not
        // dereferenced after a completed transfer.
        ASSERT_EQ(up->State(), FileTransferState::Completed) << up->Error()->Text.toStdString();
        // The path is built from the name reported by SavedAs, not from the source's own name.
        EXPECT_EQ(FileHash(QDir(m_folder.path()).filePath(*up->SavedAs())), expected);

        // Down, cut after 8 MiB when the agent drops the link.
        session->Files().SetFaults({ 8 << 20, false, false });
        // Fetches the file that the upload has just placed in the agent's folder, so the two
        // halves cannot be swapped.
        const auto fetch = OstrelTest::Run(link.engine->FetchAsync(QStringLiteral("/big.bin"), downloaded, false, downloadId));
        ASSERT_FALSE(fetch.Error.has_value());
        const auto down = link.engine->TryGetTransfer(downloadId);
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !down->IsActive(); }, 60s));
        EXPECT_EQ(down->State(), FileTransferState::Failed);
        // The failed download leaves one receipt behind, which the second engine resumes from.
        EXPECT_EQ(receipts->Count(), 1);
    }

    // A new link and engine go on from the kept part: its bytes are the
    // offset of the "accept", and only the rest comes again.
    const QFileInfo part(local.filePath(QStringLiteral("down.bin.part")));
    ASSERT_TRUE(part.exists());
    // Read before the second link starts, since the resumed download changes the file.
    const qint64 kept = part.size();
    // A kept size of zero would make a resume look the same as a fresh start, so the offset check
    // below needs this.
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, 8 << 20);
    FileLink link(receipts);
    Seen seen;
    seen.WatchBase(link.peer);
    ASSERT_NO_FATAL_FAILURE(Offer(link.peer, QStringLiteral("file-link"), seen));
    Ostrel::TestAgent::PeerSession* session = m_agent->LatestSession(QStringLiteral("file-link"));
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return OstrelTest::Run(link.engine->HelloAsync()) != 0; }));
    const auto fetch = OstrelTest::Run(link.engine->FetchAsync(QStringLiteral("/big.bin"), downloaded, false, downloadId));
    ASSERT_FALSE(fetch.Error.has_value());
    const auto down = link.engine->TryGetTransfer(downloadId);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !down->IsActive(); }, 120s));
    ASSERT_EQ(down->State(), FileTransferState::Completed) << down->Error()->Text.toStdString();
    // Exactly one accept, at the kept size. A restart from zero would record 0 here, and a second
    // attempt would add an entry.
    EXPECT_EQ(session->Files().AcceptedOffsets(), QList<qint64> { kept });
    // The kept bytes count as transferred too: the total is the whole 67108864 bytes, not just the
    // part sent over the second link.
    EXPECT_EQ(down->Transferred(), 64 << 20);
    EXPECT_EQ(FileHash(downloaded), expected);
    // Asks the file system by path again, because the QFileInfo object above may still hold what
    // it read earlier.
    EXPECT_FALSE(QFileInfo::exists(part.filePath()));
    EXPECT_EQ(receipts->Count(), 0);
}

TEST_F(ConsoleAgentPeers, ASendPausesWhileTheAgentHoldsItsReads)
{
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    const QString source = local.filePath(QStringLiteral("held.bin"));
    ASSERT_TRUE(WriteFile(source, 16));
    FileLink link(std::make_shared<PartialReceipts>());
    Seen seen;
    seen.WatchBase(link.peer);
    ASSERT_NO_FATAL_FAILURE(Offer(link.peer, QStringLiteral("file-link"), seen));
    Ostrel::TestAgent::PeerSession* session = m_agent->LatestSession(QStringLiteral("file-link"));
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return OstrelTest::Run(link.engine->HelloAsync()) != 0; }));

    Ostrel::TestAgent::FileSide::Faults hold;
    // Set before the send starts, so the agent is already holding its reads when the first data
    // arrives.
    hold.HoldReads = true;
    session->Files().SetFaults(hold);
    const auto up = link.engine->Send(source, std::nullopt, QStringLiteral("/"), QUuid::createUuid(), true);
    constexpr int pauseAbove = 1 << 20;
    // The size of a whole data frame, header included, measured with a 16384-byte payload.
    const int frame = static_cast<int>(FileTransferProtocol::FormatData(QUuid(), QByteArray(16384, 0)).size());
    // Waits for the queue to pass the limit, which shows that the pause was caused by the queue
    // and not by a slow start.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return link.peer.BufferedAmount(QStringLiteral("files")) > pauseAbove; }, 20s));

    // Nothing is acknowledged: the sender stops at the limit and one frame more, and waits.
    OstrelTest::WaitUntil([] { return false; }, 200ms);
    const int64_t paused = up->Transferred();
    // The file must be larger than what fits under way; had all 16 MiB been taken already, the
    // constant count below would say nothing about pausing.
    EXPECT_LT(paused, 16 << 20);
    for (int i = 0; i < 20; ++i) {
        // A queue just at the limit still admits one frame, so it may reach 1048576 bytes plus one
        // frame but no more. Twenty looks, 50 ms apart, watch this for about a second.
        EXPECT_LE(link.peer.BufferedAmount(QStringLiteral("files")), pauseAbove + frame);
        EXPECT_EQ(up->Transferred(), paused);
        OstrelTest::WaitUntil([] { return false; }, 50ms);
    }
    // A held send stays active; waiting is neither a failure nor an end.
    EXPECT_EQ(up->State(), FileTransferState::Transferring);

    // Reads go on, and so does the send, to the same SHA-256 at the agent.
    session->Files().SetFaults({});
    // Completion after the hold is lifted shows that the sender wakes up by itself: the test does
    // not call the engine again.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !up->IsActive(); }, 60s));
    ASSERT_EQ(up->State(), FileTransferState::Completed) << up->Error()->Text.toStdString();
    EXPECT_EQ(FileHash(QDir(m_folder.path()).filePath(*up->SavedAs())), FileHash(source));
}
