// The viewer live on the test agent's screen: its picture, the link and the
// status line, a change of resolution, the agent gone and back, and frozen
// frames.
#include "ViewerViewAgent.h"

#include <QRegularExpression>

namespace {

using namespace ViewerViewAgentTests;
using Clock = std::chrono::steady_clock;

const QString LinkLost = QStringLiteral("The link with the customer's screen was lost.");
const QString ImageFrozen = QStringLiteral("The customer's image froze.");

QString Countdown(const QString& reason, int seconds)
{
    return reason + QStringLiteral(" Retrying in %1 s…").arg(seconds);
}

TEST_F(ViewerViewWithTheAgent, TheAgentsPictureIsInTheWindowWithTheLinkAndTheStatusLineAndRefreshAsksTheAgent)
{
    ASSERT_TRUE(StartLive());
    EXPECT_TRUE(overlay->Has(QStringLiteral("Connecting to the customer's screen…")));

    // The agent's eight colour bars, read back from the window at the middle
    // of each bar, below the moving block: white, yellow, cyan, green,
    // magenta, red, blue, black.
    ScreenSurface* surface = Surface();
    ASSERT_TRUE(surface);
    ASSERT_EQ(surface->ImageSize(), QSize(640, 360));
    const QRectF shown = surface->mapRectToScene(*surface->DisplayRect());
    ASSERT_GT(shown.width(), 100);
    const QImage grab = window.grabWindow();
    const double ratio = double(grab.width()) / window.width();
    const char* const bars[] = { "111", "110", "011", "010", "101", "100", "001", "000" };
    for (int bar = 0; bar < 8; ++bar) {
        const QPointF at(shown.left() + shown.width() * (bar + 0.5) / 8, shown.top() + shown.height() * 0.8);
        const QColor colour = grab.pixelColor((at * ratio).toPoint());
        QByteArray bits;
        for (int channel : { colour.red(), colour.green(), colour.blue() }) {
            EXPECT_TRUE(channel > 170 || channel < 85) << "bar " << bar << ": " << channel;
            bits.append(channel > 127 ? '1' : '0');
        }
        EXPECT_EQ(bits, QByteArray(bars[bar])) << "bar " << bar;
    }

    // From the second tick on, the session's figures.
    const QRegularExpression line(QStringLiteral(
        "^Direct link · (\\d+) fps shown · \\d+\\.\\d Mb/s( \\(target \\d+\\.\\d Mb/s\\))?( · .+)? · \\d+ images? repaired$"));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] {
        const auto match = line.match(Status());
        return match.hasMatch() && match.captured(1).toInt() > 0;
    }, 30s)) << Status().toStdString();
    ViewTest::Pictures(window, QStringLiteral("viewerviewagent"), QStringLiteral("live-agent"),
        [] { QCoreApplication::processEvents(); });

    // Refresh: the agent's encoder is asked for a full image.
    Ostrel::TestAgent::PeerSession* screen = AgentScreen();
    ASSERT_TRUE(screen);
    const int before = screen->KeyFramesRequested();
    view->RefreshScreen();
    EXPECT_EQ(Status(), QStringLiteral("Full image requested from the customer's computer…"));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return screen->KeyFramesRequested() > before; }, 20s));
    EXPECT_EQ(view->LinkState(), QStringLiteral("ok"));
}

TEST_F(ViewerViewWithTheAgent, PickingAModeChangesTheAgentsScreenAndThePictureTakesItsSize)
{
    if (IsSkipped())
        return;
    ASSERT_TRUE(StartLive());
    // The agent reports its modes soon after the link.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return view->CurrentSession()->ResolutionsOf(0).has_value(); }, 20s));
    view->RebuildResolutionMenu();
    const QList<Ostrel::App::Views::ResolutionEntry>& entries = view->ResolutionMenu();
    int smallest = -1;
    for (int position = 0; position < entries.size(); ++position)
        if (entries[position].Text == QStringLiteral("320 × 180"))
            smallest = position;
    ASSERT_GE(smallest, 0);
    TextLog status(view->Control(QStringLiteral("StatusText")));
    view->PickResolution(smallest);
    EXPECT_TRUE(status.Has(QStringLiteral("Changing the resolution of the customer's screen…")));
    // The agent's "resolution-done", as the technician reads it.
    EXPECT_TRUE(OstrelTest::WaitUntil(
        [&] { return status.Has(QStringLiteral("Customer's screen resolution: 320 × 180")); }, 30s))
        << status.texts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(OstrelTest::WaitUntil([&] {
        ScreenSurface* surface = Surface();
        return surface && surface->ImageSize() == QSize(320, 180);
    }, 30s));
}

TEST_F(ViewerViewWithTheAgent, TheAgentGoneFailsWithATwoSecondCountdownAndItsReturnReconnects)
{
    const std::optional<QUuid> first = StartLive();
    ASSERT_TRUE(first);

    testAgent.reset();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return view->LinkState() == QStringLiteral("failed"); }, 60s));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return overlay->Has(Countdown(LinkLost, 2)); }, 5s))
        << overlay->texts.join(u'\n').toStdString();
    EXPECT_TRUE(OverlayShown());
    EXPECT_TRUE(view->Control(QStringLiteral("RetryButton"))->property("visible").toBool());

    // Back before the countdown ends, as a customer's program that starts
    // again at once.
    testAgent = StartAgent(640, 360);
    ASSERT_TRUE(testAgent);
    // On a machine so slow that the retry came before the agent had
    // attached, the server's "not connected" leaves only the home page's
    // reconnect request, which the support panel raises when the agent is back.
    const QString notConnected = QStringLiteral("The customer's support program is not connected.");
    ASSERT_TRUE(OstrelTest::WaitUntil(
        [&] { return view->LinkState() == QStringLiteral("ok") || Status() == notConnected; }, 60s));
    if (Status() == notConnected)
        view->Reconnect();
    ASSERT_TRUE(WaitForLivePicture()) << overlay->texts.join(u'\n').toStdString();
    EXPECT_TRUE(overlay->Has(QStringLiteral("Reconnecting to the customer's screen…")));
    ASSERT_TRUE(SessionId());
    EXPECT_NE(*SessionId(), *first);
    EXPECT_TRUE(AgentScreen());
}

TEST_F(ViewerViewWithTheAgent, StoppedFramesFreezeAfterSixSecondsAndANewSessionFollows)
{
    const std::optional<QUuid> first = StartLive();
    ASSERT_TRUE(first);
    ASSERT_TRUE(AgentScreen());

    AgentScreen()->StopFrames(true);
    const auto stoppedAt = Clock::now();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return overlay->Has(Countdown(ImageFrozen, 2)); }, 30s))
        << overlay->texts.join(u'\n').toStdString();
    // The last image came after the stop, at the earliest.
    EXPECT_GE(Clock::now() - stoppedAt, 6s);

    // The countdown's end opens a new session, whose frames come.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return SessionId() && *SessionId() != *first; }, 30s));
    // The picture is back: the new session's first image hid the message.
    ASSERT_TRUE(WaitForLivePicture()) << overlay->texts.join(u'\n').toStdString();
}

} // namespace

