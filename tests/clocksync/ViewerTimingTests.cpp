// The viewer's reports, pongs, latency and sound on the screen viewer tests'
// scripted peer.
#include "FakeClock.h"
#include "SoundFixtures.h"

#include "screenviewer/ViewerFixture.h"

#include "App/Ostrel.App.Core/Realtime/LatencyText.h"
#include "contracts/Screen/LatencyProtocol.h"
#include "media/Audio/AudioDevices.h"

#include <future>

using namespace ViewerTest;
using namespace ClockSyncTests;
using namespace std::chrono_literals;
using Ostrel::App::Core::Realtime::LatencyText;
using Ostrel::App::Core::Realtime::ScreenImage;
using Ostrel::Contracts::Screen::ReceiverReport;
using Ostrel::Contracts::Screen::ScreenFeedback;
using Ostrel::Transport::ReceivedFrame;

namespace {

// The data channel label under which the tests look up what the viewer sent and deliver the
// agent's pongs.
const QString Feedback = QStringLiteral("screen-feedback");

QByteArray Shape()
{
    // qCompress puts a four-byte length before the zlib stream; mid(4) drops it, so the message
    // carries the plain stream in base64.
    const QByteArray packed = qCompress(QByteArray("\x01\x02\x03\xff", 4)).mid(4).toBase64();
    return R"({"v":1,"t":"shape","w":1,"h":1,"hx":0,"hy":0,"px":")" + packed + "\"}";
}

// A pong for ping `id` with the figures of screen 0. Without an interval the "rr" field is left
// out altogether, not sent as zero.
QByteArray Pong(int id, std::optional<int> interval)
{
    QByteArray pong = R"({"v":1,"t":"pong","id":)" + QByteArray::number(id)
        + R"(,"s":[{"i":0,"r":900000,"e50":4.2,"e95":7.9,"enc":"OpenH264"}])";
    if (interval)
        pong += R"(,"rr":)" + QByteArray::number(*interval);
    return pong + "}";
}

// A peer whose "report" sends can be held, to catch disposal during one.
class HoldingPeer : public FakePeer {
public:
    using FakePeer::FakePeer;

    bool SendOnChannel(const QString& label, const QString& message) override
    {
        // The exchange lets only the first matching report in. A second one must not get here,
        // since setting the promise twice throws.
        if (holdReports && message.contains(QStringLiteral("\"t\":\"report\"")) && !held.exchange(true)) {
            entered.set_value();
            std::this_thread::sleep_for(300ms);
            // Taken before the message is passed on, so the send itself ends slightly later than
            // this time.
            releasedAt = std::chrono::steady_clock::now();
        }
        return FakePeer::SendOnChannel(label, message);
    }

    // Atomic because the test switches it on while the viewer's own timer may be sending.
    std::atomic<bool> holdReports { false };
    std::atomic<bool> held { false };
    std::promise<void> entered;
    // Stays at its default value until a held report is let go, which is how the disposal test
    // tells whether that happened.
    std::chrono::steady_clock::time_point releasedAt {};
};

class ViewerTiming : public ViewerFixture {
protected:
    void SetUp() override
    {
        Media::Audio::AudioDevices::Prefer(std::nullopt, std::nullopt);
        ViewerFixture::SetUp();
    }

    // Starts a viewer on the fake clock and a HoldingPeer, and returns once StartAsync has ended.
    // The clock and the peer factory are always replaced; a player factory given by the test is
    // kept.
    std::unique_ptr<ScreenViewer> Started(ScreenViewerParts parts = {})
    {
        if (!agent)
            AttachAgent();
        parts.Time = &clock;
        parts.CreatePeer = [this](const std::optional<QStringList>& ice) -> std::unique_ptr<Transport::IScreenPeer> {
            auto made = std::make_unique<HoldingPeer>(ice);
            // Both pointers only borrow the peer, whose ownership goes to the caller of the
            // factory. They must not be used once that owner has let it go.
            holding = made.get();
            peer = made.get();
            return made;
        };
        // By default no endpoint opens, so tests that are not about sound need no device.
        if (!parts.CreatePlayer)
            parts.CreatePlayer = PlayerOn(SilentEndpoints());
        auto viewer = std::make_unique<ScreenViewer>(&*api, requestId, std::move(parts));
        OstrelTest::Run(viewer->StartAsync());
        return viewer;
    }

    // Picks the sent feedback messages whose "t" field is `kind`, by plain text search. It relies
    // on the exact spelling without spaces.
    QStringList Kinds(const QString& kind) const { return peer->Sent(Feedback).filter("\"t\":\"" + kind + "\""); }

    FakeClock clock;
    // Null until the viewer asks the factory for a peer.
    HoldingPeer* holding = nullptr;
};

} // namespace

TEST_F(ViewerTiming, ReportsPingOnceASecondAndAskForThePointerUntilAShape)
{
    auto viewer = MakeViewer();
    viewer->SendReport(); // no peer yet: nothing
    viewer.reset();

    viewer = Started();
    // The timer's own ticks may come too; the fake clock stands still, so
    // only the first report pings.
    viewer->SendReport();
    // No time has passed on the fake clock, so this one reports without a ping.
    viewer->SendReport();
    const QStringList reports = Kinds(QStringLiteral("report"));
    ASSERT_GE(reports.size(), 2);
    EXPECT_EQ(reports.front(), ScreenFeedback::Format(ReceiverReport { 0, 0, 0, 0, 0 }));
    EXPECT_EQ(Kinds(QStringLiteral("ping")), QStringList { QStringLiteral(R"({"v":1,"t":"ping","id":1})") });
    // Each of the two reports asks for the pointer again while no shape has come.
    EXPECT_GE(peer->pointerRefreshes.load(), 2);

    // One second on the fake clock makes the next ping due, and its id goes up by one.
    clock.Advance(1s);
    viewer->SendReport();
    EXPECT_EQ(Kinds(QStringLiteral("ping")).size(), 2);
    EXPECT_EQ(Kinds(QStringLiteral("ping")).back(), QStringLiteral(R"({"v":1,"t":"ping","id":2})"));

    peer->Message(QStringLiteral("pointer-shape"), Shape());
    // Read after the shape has arrived: from here on a report must leave the count as it is.
    const int refreshes = peer->pointerRefreshes.load();
    viewer->SendReport();
    EXPECT_EQ(peer->pointerRefreshes.load(), refreshes);
    Dispose(*viewer);
}

TEST_F(ViewerTiming, PongsSyncTheClockAndSetTheInterval)
{
    auto viewer = Started();
    EXPECT_EQ(viewer->CurrentReportInterval(), 1000ms);
    viewer->SendReport(); // ping 1
    clock.Advance(40ms);

    // An unknown ping id: refused, but its interval still applies.
    peer->Message(Feedback, Pong(7, 50));
    // The asked 50 ms is raised to the lower limit of 200 ms. The pong with 5000 below meets the
    // upper limit and gives 1000 ms.
    EXPECT_EQ(viewer->CurrentReportInterval(), 200ms);
    EXPECT_EQ(viewer->Latency().RoundTrip, std::nullopt);
    EXPECT_TRUE(viewer->Latency().Encoders.isEmpty());

    peer->Message(Feedback, Pong(1, 5000));
    EXPECT_EQ(viewer->CurrentReportInterval(), 1000ms);
    const auto latency = viewer->Latency();
    ASSERT_TRUE(latency.RoundTrip);
    // Ping 1 left at 0 ms and its pong came at 40 ms.
    EXPECT_DOUBLE_EQ(*latency.RoundTrip, 40.0);
    ASSERT_EQ(latency.Encoders.size(), 1);
    EXPECT_EQ(latency.Encoders.front().Encoder, QStringLiteral("OpenH264"));

    // The agent stamped 900000 at 20 ms; a frame 10 ms later on its clock,
    // drawn 70 ms after that.
    const auto captured = viewer->CaptureTime(0, 900000 + 900);
    ASSERT_TRUE(captured);
    // The agent's stamp is placed halfway through the round trip, at 40 / 2 = 20 ms. The frame is
    // 900 ticks later, at 90 ticks per ms another 10 ms, which makes 30 ms.
    EXPECT_EQ(*captured, 30ms);
    clock.Advance(60ms); // now 100 ms
    ScreenImage image;
    image.Screen = 0;
    // Captured at 30 ms, arrived at 95 ms and shown at 100 ms: 70 ms end to end, of which 5 ms for
    // display.
    image.Timing = Ostrel::App::Core::Realtime::ImageTiming { 900000 + 900, clock.Now() - 5ms };
    viewer->ImageShown(image);
    viewer->ImageShown(ScreenImage {}); // no timing: nothing
    const auto shown = viewer->Latency();
    ASSERT_TRUE(shown.EndToEnd);
    EXPECT_DOUBLE_EQ(shown.EndToEnd->Median, 70.0);
    ASSERT_TRUE(shown.Display);
    // Still one: the image without timing added no sample.
    EXPECT_EQ(shown.Display->Count, 1);
    EXPECT_DOUBLE_EQ(shown.Display->Median, 5.0);
    EXPECT_EQ(LatencyText::Summary(shown), QStringLiteral("latency 70 ms"));
    Dispose(*viewer);
}

TEST_F(ViewerTiming, DisposalWaitsForAReportBeingSent)
{
    auto viewer = Started();
    // A shorter interval brings the timer's next report sooner. The test never calls SendReport
    // itself, so the held send comes from the timer.
    viewer->SetReportInterval(200ms);
    holding->holdReports = true;
    // Disposal must start while the send is inside the peer; the promise is set just before the
    // 300 ms sleep.
    ASSERT_EQ(holding->entered.get_future().wait_for(5s), std::future_status::ready);
    Dispose(*viewer);
    const auto disposedAt = std::chrono::steady_clock::now();
    // A default value here would mean that disposal returned while the report was still held.
    EXPECT_NE(holding->releasedAt, std::chrono::steady_clock::time_point {});
    EXPECT_LE(holding->releasedAt, disposedAt);
    // No report after disposal, and a late interval change is dropped.
    const auto reports = Kinds(QStringLiteral("report")).size();
    viewer->SetReportInterval(500ms);
    // Longer than the 500 ms just asked for, so a timer that had been started again would have
    // sent a report by now.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(Kinds(QStringLiteral("report")).size(), reports);
}

TEST_F(ViewerTiming, SoundFollowsTheSwitchAndTheVolume)
{
    auto endpoints = std::make_shared<AudioTests::FakeEndpoints>();
    int players = 0;
    ScreenViewerParts parts;
    parts.CreatePlayer = PlayerOn(endpoints, &players);
    auto viewer = Started(std::move(parts));
    EXPECT_TRUE(viewer->AudioEnabled());
    EXPECT_FLOAT_EQ(viewer->Volume(), 1.0f);
    viewer->SetVolume(0.5);
    // The gain is the square of the volume set: 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(viewer->Volume(), 0.25f);

    // Hands the viewer one 20 ms packet. The timestamps used below go up by 960, the samples in a
    // packet.
    auto send = [&](quint32 timestamp) {
        peer->FromNative([&](auto& h) { h.Audio(ReceivedFrame { TonePacket(), timestamp, 0 }); });
    };
    send(960);
    EXPECT_EQ(players, 1);

    // Drops the messages sent so far, as the next check compares the whole list of audio messages.
    peer->Clear();
    viewer->SetAudio(false);
    EXPECT_FALSE(viewer->AudioEnabled());
    EXPECT_EQ(Kinds(QStringLiteral("audio")), QStringList { QStringLiteral(R"({"v":1,"t":"audio","on":0})") });
    send(1920);
    // A packet that comes while sound is off creates no player.
    EXPECT_EQ(players, 1);

    viewer->SetAudio(true);
    EXPECT_EQ(Kinds(QStringLiteral("audio")).back(), QStringLiteral(R"({"v":1,"t":"audio","on":1})"));
    send(2880);
    // Switching sound back on leads to a new player for the next packet; the first one is not
    // taken up again.
    EXPECT_EQ(players, 2);
    Dispose(*viewer);
}
