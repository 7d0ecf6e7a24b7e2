// A real session with the test agent: its tone reaches the player, its
// pongs give the latency summary.
#include "SoundFixtures.h"

#include "screenviewer/ViewerAgentFixture.h"

#include "App/Ostrel.App.Core/Realtime/LatencyText.h"
#include "media/Audio/AudioDevices.h"

using namespace ViewerTest;
using namespace ClockSyncTests;
using namespace std::chrono_literals;
using Ostrel::App::Core::Realtime::LatencyText;
using Ostrel::App::Core::Realtime::ScreenImage;

namespace {

class ViewerAgentTiming : public ViewerAgentFixture {
protected:
    void SetUp() override
    {
        Media::Audio::AudioDevices::Prefer(std::nullopt, std::nullopt);
        ViewerAgentFixture::SetUp();
    }
};

} // namespace

TEST_F(ViewerAgentTiming, TheAgentsToneIsPlayedAndItsPongsGiveTheLatency)
{
    const auto testAgent = StartAgent(320, 180);
    ASSERT_TRUE(testAgent);

    auto endpoints = std::make_shared<AudioTests::FakeEndpoints>();
    ScreenViewerParts parts;
    parts.CreatePlayer = PlayerOn(endpoints);
    ScreenViewer viewer(&*api, requestId, std::move(parts));
    viewer.SetVolume(0.5);
    // The view's part: every image is drawn at once and given back.
    QObject::connect(&viewer, &ScreenViewer::ImageReady, &viewer,
                     [](IScreenSession* sender, const ScreenImage& image) {
                         static_cast<ScreenViewer*>(sender)->ImageShown(image);
                         sender->ReturnBuffer(image.Image.Bgra);
                     },
                     Qt::DirectConnection);
    OstrelTest::Run(viewer.StartAsync());

    // The first report (after 1 s) pings; the pong anchors screen 0. A picture
    // that arrived before the anchor and is shown after it gives an end-to-end
    // figure without an arrival one, and the pong's encoders are stored just
    // after the anchor: wait for the whole set.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] {
        const auto report = viewer.Latency();
        return !LatencyText::Summary(report).isEmpty() && report.Arrival && !report.Encoders.isEmpty();
    }, 20s));
    const auto latency = viewer.Latency();
    EXPECT_TRUE(latency.RoundTrip);
    ASSERT_EQ(latency.Encoders.size(), 1);
    EXPECT_EQ(latency.Encoders.front().Encoder, QStringLiteral("OpenH264"));
    EXPECT_TRUE(latency.Arrival);
    EXPECT_TRUE(LatencyText::Summary(latency).startsWith(QStringLiteral("latency ")));
    EXPECT_TRUE(LatencyText::Detail(latency).contains(QStringLiteral("· encoding, screen 1 (OpenH264): ")));

    // The agent's 440 Hz tone, at a gain of a quarter.
    std::vector<float> left;
    EXPECT_TRUE(OstrelTest::WaitUntil([&] {
        left = PlayedLeft(*endpoints);
        return left.size() >= 48000 / 2;
    }, 20s));
    ASSERT_GE(left.size(), 24000u);
    const std::vector<float> steady(left.end() - 14400, left.end()); // the last 300 ms
    float peak = 0;
    for (float sample : steady)
        peak = std::max(peak, std::abs(sample));
    // 8000 / 32768 of full scale from the agent.
    EXPECT_NEAR(peak, 0.244 * 0.25, 0.02);
    EXPECT_NEAR(ZeroCrossings(steady), 264, 12);

    OstrelTest::Run(viewer.DisposeAsync());
}
