// One real screen session: the viewer, through the console's own peer and
// the development server, against the test agent in this process.
#include "ViewerAgentFixture.h"

using namespace ViewerTest;
using namespace std::chrono_literals;
using Ostrel::App::Core::Realtime::ScreenImage;

namespace {

using ViewerAgentSession = ViewerAgentFixture;

} // namespace

// Runs a whole session, from StartAsync to the stop the agent gets after DisposeAsync, and checks
// that the first image has the 640 x 360 the agent was started with. The viewer's signals are
// connected directly, so the handlers run on whichever thread emits them; hence the mutex around
// the image and the atomics for the flags. They are connected before the start so that no early
// signal is missed.
TEST_F(ViewerAgentSession, TheFirstImageHasTheAgentsPictureSize)
{
    const auto testAgent = StartAgent(640, 360);
    ASSERT_TRUE(testAgent);

    ScreenViewer viewer(&*api, requestId);
    std::mutex mutex;
    std::optional<ScreenImage> first;
    std::atomic<bool> connected { false };
    std::atomic<int> layouts { 0 };
    QObject::connect(&viewer, &ScreenViewer::ImageReady, &viewer,
                     [&](IScreenSession* sender, const ScreenImage& image) {
                         // The first image is kept with its buffer, since its size is read below;
                         // the buffers of later ones go back to the session.
                         std::lock_guard lock(mutex);
                         if (!first)
                             first = image;
                         else
                             sender->ReturnBuffer(image.Image.Bgra);
                     },
                     Qt::DirectConnection);
    QObject::connect(&viewer, &ScreenViewer::StateChanged, &viewer,
                     [&](IScreenSession*, PeerState state) { connected = connected || state == PeerState::Connected; },
                     Qt::DirectConnection);
    QObject::connect(&viewer, &ScreenViewer::LayoutChanged, &viewer,
                     [&](IScreenSession*, const QList<Contracts::Screen::ScreenInfo>&) { ++layouts; },
                     Qt::DirectConnection);
    OstrelTest::Run(viewer.StartAsync());
    EXPECT_TRUE(viewer.SessionId());

    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return connected.load(); }, 20s));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] {
        std::lock_guard lock(mutex);
        return first.has_value();
    }, 20s));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(first->Screen, 0);
        EXPECT_EQ(first->Image.Width, 640);
        EXPECT_EQ(first->Image.Height, 360);
        // Four bytes a pixel give 921600; a larger buffer is accepted.
        EXPECT_GE(first->Image.Bgra.size(), 640 * 360 * 4);
        EXPECT_TRUE(first->Timing);
    }
    EXPECT_GE(layouts.load(), 1);
    EXPECT_EQ(viewer.Screens().size(), 1);
    EXPECT_TRUE(viewer.Route());
    EXPECT_GE(viewer.DecodedImages(), 1);

    // Copied before disposal, to be compared with the id the agent reports as stopped.
    const QUuid session = *viewer.SessionId();
    QStringList stopped;
    QObject::connect(testAgent.get(), &Ostrel::TestAgent::Agent::SessionStopped,
                     [&](const QString& id) { stopped.append(id); });
    OstrelTest::Run(viewer.DisposeAsync());
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return !stopped.isEmpty(); }));
    EXPECT_EQ(stopped, QStringList { session.toString(QUuid::WithoutBraces) });
}
