// The chat's voice and camera side against the test agent through the
// development server, in the veth namespace of tests/transport/veth.sh: a
// real file-link peer and voice link over the real library and codecs, with
// fake sound endpoints and a synthetic camera on this side.
#include "testagent/AgentSession.h"

#include "audio/FakeEndpoints.h"
#include "camera/FakeCameraCapture.h"
#include "chat/ChatFixture.h"
#include "support/TestSupport.h"

#include "media/Audio/AudioDevices.h"
#include "transport/FileLinkPeer.h"
#include "transport/Rtc.h"
#include "transport/VoiceLink.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace Ostrel::Transport;
using namespace std::chrono_literals;
using ChatTests::ChatSessionViewModel;
using DevServer::Json;

namespace {

class ChatMediaAgent : public AgentSession::AgentSessionTest {
protected:
    void SetUp() override
    {
        Rtc::SetLibraryPath(QStringLiteral(OSTREL_DATACHANNEL_PATH));
        Ostrel::Media::Audio::AudioDevices::Prefer(std::nullopt, std::nullopt);
        AgentSessionTest::SetUp();
    }

    bool AgentReceived(const QByteArray& text)
    {
        for (const auto& [label, received] : m_session->Received())
            if (label == QStringLiteral("voice") && received == text)
                return true;
        return false;
    }

    ChatTests::ScriptedApi m_api;
    Ostrel::TestAgent::PeerSession* m_session = nullptr;
};

} // namespace

TEST_F(ChatMediaAgent, TheMicrophoneReachesTheAgentAndItsCameraAndStatesReachTheChat)
{
    FileLinkPeer peer(QStringList {}, true, true, true);
    std::atomic<bool> connected { false };
    QObject::connect(
        &peer, &RtcPeer::StateChanged, &peer, [&](PeerState state) { connected = state == PeerState::Connected; },
        Qt::DirectConnection);
    const QString offer = OstrelTest::Run(peer.CreateOfferAsync());
    const auto answer = Post(QStringLiteral("/api/app/v1/support-requests/%1/file-link").arg(m_requestId),
        Json { { "sdp", offer.toStdString() } });
    ASSERT_EQ(answer.first, 200) << answer.second.toStdString();
    peer.ApplyAnswer(QString::fromStdString(Json::parse(answer.second.toStdString())["sdp"].get<std::string>()));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return connected.load(); }, 20s));
    m_session = m_agent->LatestSession(QStringLiteral("file-link"));
    ASSERT_NE(m_session, nullptr);

    VoiceLinkDevices devices;
    devices.AudioEndpoints = std::make_shared<AudioTests::FakeEndpoints>();
    devices.OpenCamera = [](Ostrel::Media::ICameraCapture::FrameCallback onFrame) {
        auto camera
            = std::make_unique<OstrelTest::Camera::FakeCameraCapture>(320, 240, std::move(onFrame), QString(), 33ms);
        camera->Start();
        return camera;
    };
    auto link = std::make_unique<VoiceLink>(peer, std::move(devices));
    auto chat = std::make_unique<ChatSessionViewModel>(
        m_api.api, QUuid::fromString(m_requestId), std::make_shared<ChatTests::MemoryHistory>(), nullptr, std::nullopt);
    chat->AttachVoice(link.get());
    EXPECT_TRUE(chat->HasVoice());
    EXPECT_TRUE(chat->HasCamera());
    chat->ViewOpened();

    // The technician's microphone: the agent hears the state it reached.
    chat->ToggleMicrophone();
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return AgentReceived(R"({"v":1,"t":"mic","on":1})"); }, 20s));
    EXPECT_TRUE(chat->IsMicrophoneOn());

    // The customer's states, sent by the agent, reach the chat.
    ASSERT_TRUE(m_session->SendMicrophoneState(true));
    ASSERT_TRUE(m_session->SendCameraState(true));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return chat->IsClientMicrophoneOn() && chat->IsClientCameraOn(); }, 20s));
    EXPECT_TRUE(chat->HasVideo());

    // The agent's camera pictures are drawn into the customer's picture.
    int changes = 0;
    QObject::connect(
        chat->ClientCamera(), &Ostrel::App::ViewModels::CameraPicture::Changed, chat.get(), [&] { ++changes; });
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return changes >= 3; }, 20s));
    const QImage bitmap = chat->ClientCamera()->Bitmap();
    EXPECT_FALSE(bitmap.isNull());
    EXPECT_EQ(bitmap.format(), QImage::Format_RGB32);
    EXPECT_GT(bitmap.width(), 0);

    // The agent's camera goes off: the picture is dropped.
    ASSERT_TRUE(m_session->SendCameraState(false));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return !chat->IsClientCameraOn(); }, 20s));
    EXPECT_TRUE(chat->ClientCamera()->Bitmap().isNull());

    // The last view closing switches the microphone off, and the agent hears it.
    chat->ViewClosed();
    EXPECT_FALSE(chat->IsMicrophoneOn());
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return AgentReceived(R"({"v":1,"t":"mic","on":0})"); }, 20s));

    chat->DetachVoiceLink();
    chat.reset();
    link->Dispose();
    link.reset();
    peer.Dispose();
}
