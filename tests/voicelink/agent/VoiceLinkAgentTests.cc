// The voice link on a file-link peer against the test agent, through the
// development server, in the veth namespace of tests/transport/veth.sh:
// voice and camera both ways over the real library and codecs, with fake
// sound endpoints and a synthetic camera on this side.
#include "testagent/AgentSession.h"

#include "audio/FakeEndpoints.h"
#include "camera/FakeCameraCapture.h"
#include "support/TestSupport.h"
#include "transport/FileLinkPeer.h"
#include "transport/Rtc.h"
#include "transport/VoiceLink.h"

#include "media/Audio/AudioDevices.h"
#include "media/Camera/CameraEncoders.h"
#include "media/H264Bitstream.h"

#include <gtest/gtest.h>


#include <atomic>
#include <cmath>
#include <cstring>

using namespace Ostrel::Transport;
using namespace std::chrono_literals;
using DevServer::Json;

namespace {

// The camera encoder, counting the key frames it gave out after being asked for one.
class WatchedEncoder : public Ostrel::Media::ICameraEncoder {
public:
    // Wraps the real encoder and holds references to two counters owned by the test, which
    // therefore have to outlive every encoder the link creates.
    WatchedEncoder(std::unique_ptr<Ostrel::Media::ICameraEncoder> inner, std::atomic<int>& requests,
                   std::atomic<int>& answered)
        : m_inner(std::move(inner))
        , m_requests(requests)
        , m_answered(answered)
    {
    }
    std::optional<QByteArray> Encode(const Ostrel::Media::CameraFrame& frame, qint64 time) override
    {
        std::optional<QByteArray> unit = m_inner->Encode(frame, time);
        // NAL type 5 is an H.264 IDR slice, the picture a decoder can start from. A key frame is
        // counted only while a request is open, so the one an encoder gives unasked at its start
        // does not count.
        if (unit && m_asked && Ostrel::Media::H264Bitstream::ContainsNal(*unit, 5)) {
            m_asked = false;
            ++m_answered;
        }
        return unit;
    }
    bool SetBitrate(int bitsPerSecond) override { return m_inner->SetBitrate(bitsPerSecond); }
    void RequestKeyFrame() override
    {
        ++m_requests;
        // The flag is set before the request is passed on and stays set until a key frame comes
        // out. Two requests before the next key frame therefore count as two requests but one
        // answer.
        m_asked = true;
        m_inner->RequestKeyFrame();
    }
    void Dispose() override { m_inner->Dispose(); }

private:
    std::unique_ptr<Ostrel::Media::ICameraEncoder> m_inner;
    std::atomic<int>& m_requests;
    std::atomic<int>& m_answered;
    bool m_asked = false;
};

// 20 ms blocks of a 440 Hz tone in the fake endpoint's float format.
std::deque<Ostrel::Media::Audio::CapturedPacket> TonePackets(int count)
{
    // One block holds 960 stereo frames, which at 48000 Hz is 20 ms, and takes 960 * 2 * 4 = 7680
    // bytes.
    std::deque<Ostrel::Media::Audio::CapturedPacket> packets;
    for (int p = 0; p < count; ++p) {
        QByteArray data(960 * 2 * sizeof(float), Qt::Uninitialized);
        auto* samples = reinterpret_cast<float*>(data.data());
        // The sample index runs on across blocks (p * 960 + i). A block spans 8.8 periods of the
        // tone, so starting each one at phase zero would put a jump at every block border.
        for (int i = 0; i < 960; ++i)
            samples[2 * i] = samples[2 * i + 1]
                = 0.3f * static_cast<float>(std::sin(2 * M_PI * 440.0 * (p * 960 + i) / 48000.0));
        packets.push_back({ data, 960, false });
    }
    return packets;
}

class VoiceLinkAgent : public AgentSession::AgentSessionTest {
protected:
    void SetUp() override
    {
        // The library path and the cleared device preference are static settings, made before the
        // base fixture sets up and before the test creates a peer.
        Rtc::SetLibraryPath(QStringLiteral(OSTREL_DATACHANNEL_PATH));
        Ostrel::Media::Audio::AudioDevices::Prefer(std::nullopt, std::nullopt);
        AgentSessionTest::SetUp();
    }

    // Compares whole messages byte for byte, so key order and spacing in the expected JSON matter.
    // The test has to set m_session before the first call.
    bool AgentReceived(const QByteArray& text)
    {
        for (const auto& [label, received] : m_session->Received())
            if (label == QStringLiteral("voice") && received == text)
                return true;
        return false;
    }

    Ostrel::TestAgent::PeerSession* m_session = nullptr;
};

} // namespace

TEST_F(VoiceLinkAgent, VoiceAndCameraGoBothWaysAndAPictureLossBringsAKeyFrame)
{
    FileLinkPeer peer(QStringList {}, true, true, true);
    std::atomic<bool> connected { false };
    // The direct connection runs the handler on whichever thread emits the signal, with no event
    // loop needed; hence the atomic flag.
    QObject::connect(&peer, &RtcPeer::StateChanged, &peer,
                     [&](PeerState state) { connected = state == PeerState::Connected; }, Qt::DirectConnection);
    // The offer is made here, the server hands back the agent's answer in "sdp", and the link can
    // only connect once that answer is applied.
    const QString offer = OstrelTest::Run(peer.CreateOfferAsync());
    const auto answer = Post(QStringLiteral("/api/app/v1/support-requests/%1/file-link").arg(m_requestId),
                             Json { { "sdp", offer.toStdString() } });
    ASSERT_EQ(answer.first, 200) << answer.second.toStdString();
    peer.ApplyAnswer(QString::fromStdString(Json::parse(answer.second.toStdString())["sdp"].get<std::string>()));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return connected.load(); }, 20s));
    m_session = m_agent->LatestSession(QStringLiteral("file-link"));
    ASSERT_NE(m_session, nullptr);
    ASSERT_TRUE(peer.HasCamera());

    auto endpoints = std::make_shared<AudioTests::FakeEndpoints>();
    // 500 blocks of 20 ms make ten seconds of tone.
    endpoints->Packets = TonePackets(500);
    std::atomic<int> keyFrameRequests { 0 };
    std::atomic<int> keyFramesAfterRequest { 0 };
    VoiceLinkDevices devices;
    devices.AudioEndpoints = endpoints;
    devices.OpenCamera = [](Ostrel::Media::ICameraCapture::FrameCallback onFrame) {
        auto camera = std::make_unique<OstrelTest::Camera::FakeCameraCapture>(320, 240, std::move(onFrame), QString(),
                                                                              33ms);
        camera->Start();
        return camera;
    };
    // Every encoder the link asks for is wrapped, so the counters add up over all of them if it
    // makes more than one.
    devices.CreateEncoder = [&](int width, int height, int frameRate, int bitrate) {
        return std::make_unique<WatchedEncoder>(
            Ostrel::Media::CameraEncoders::Create(width, height, frameRate, bitrate), keyFrameRequests,
            keyFramesAfterRequest);
    };
    auto link = std::make_unique<VoiceLink>(peer, std::move(devices));
    std::atomic<int> clientPictures { 0 };
    std::atomic<int> clientWidth { 0 };
    QObject::connect(link.get(), &VoiceLink::ClientCameraImage, link.get(),
                     [&](QObject*, const Ostrel::Media::DecodedImage& image) {
                         // The width is stored before the count goes up, so whoever sees three
                         // pictures also sees a width.
                         clientWidth = image.Width;
                         ++clientPictures;
                     }, Qt::DirectConnection);

    // Voice: ours reaches the agent, the agent's tone reaches our player.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return OstrelTest::Run(link->MicrophoneSwitch().SetAsync(true)); }));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return AgentReceived(R"({"v":1,"t":"mic","on":1})"); }));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return m_session->VoiceFramesReceived() >= 10; }, 20s));
    // Silent writes are skipped and the 0.01 threshold ignores near silence, so only audible sound
    // passes.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] {
        for (const auto& write : endpoints->Writes())
            if (!write.Silent)
                for (const float sample : write.Samples)
                    if (std::fabs(sample) > 0.01f)
                        return true;
        return false;
    }, 20s));

    // Camera: the agent decodes ours, and its own shows up here.
    EXPECT_TRUE(OstrelTest::Run(link->SetCameraAsync(true)));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return AgentReceived(R"({"v":1,"t":"cam","on":1})"); }));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return m_session->CameraFramesDecoded() >= 5; }, 20s));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return clientPictures.load() >= 3; }, 20s));
    EXPECT_EQ(clientWidth.load(), 320);

    // The agent's picture-loss indication makes the encoder give a key frame.
    const int before = keyFramesAfterRequest.load();
    ASSERT_TRUE(m_session->RequestKeyFrame(true));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return keyFramesAfterRequest.load() > before; }));
    EXPECT_GE(keyFrameRequests.load(), 1);

    // False is the expected result of switching off, so it tells the camera's state and not a
    // failure.
    EXPECT_FALSE(OstrelTest::Run(link->SetCameraAsync(false)));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return AgentReceived(R"({"v":1,"t":"cam","on":0})"); }));
    // The link goes before the peer it was built on, and is destroyed here while the counters its
    // handler writes to still exist.
    link->Dispose();
    link.reset();
    peer.Dispose();
}
