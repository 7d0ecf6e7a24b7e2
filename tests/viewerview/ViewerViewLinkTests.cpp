// The link as the technician sees it, over scripted sessions that raise
// their events on threads of their own, on a manual clock: the link dot, the
// message over the screen area, the failure texts and the retry countdown,
// the images through the session's adapter, the status line, its trace and
// the two watchdogs, the recording badge and the session's files engine.
#include "ViewerView.h"

#include "client/ServerFailures.h"
#include "client/TraceCapture.h"
#include "media/MediaErrors.h"
#include "screensurfaces/Frames.h"
#include "support/ManualClock.h"
#include "support/TestSupport.h"
#include "transport/Files/FileTransferEngine.h"
#include "views/ViewPictures.h"

#include <system_error>
#include <thread>

using namespace ViewerViewTests;
using namespace std::chrono_literals;
using Ostrel::App::Core::Realtime::ScreenImage;
using Ostrel::App::Views::ScreenSurface;
using Ostrel::Transport::PeerState;

namespace {

// The tests drive one view through fake sessions and read the result from its QML items or through
// the probe. A factory appends each new session to live and its record to logs, so one index names
// both; the record outlives the session and is the one to read after a replacement. Peer events
// are raised on another thread and take effect when Settle gives the UI thread its turn. Time
// passes by advancing the manual clock, so a countdown or watchdog is checked to the second.
const QString LinkLost = QStringLiteral("The link with the customer's screen was lost.");

// Helpers shared by the tests below. Started comes first, because Connect and State need a session
// that the view has already made.
class ViewerViewLinkTest : public ViewerViewTest {
protected:
    // A started, shown view on its first session.
    ScreenViewerView& Started()
    {
        // The order matters: the view is placed in the window, then started so that a session
        // exists, then shown.
        ScreenViewerView& view = Make();
        Place(view);
        Start(view);
        view.SetShown(true);
        return view;
    }

    // The session's event from a thread of its own, then the UI thread's turn.
    template <typename Raise>
    void FromPeer(Raise raise)
    {
        // Joining first means that the event has been raised in full before the UI thread turns,
        // and that lambdas capturing locals by reference stay valid while the thread runs.
        std::thread(raise).join();
        Settle();
    }
    void State(FakeSession* session, PeerState state)
    {
        // The session passes itself as the first argument, as every event here does, so an event
        // can be told apart from one of a session already replaced.
        FromPeer([&] { emit session->StateChanged(session, state); });
    }
    void Connect(int index)
    {
        // The route is filled in before the state is raised, because the view words its status
        // from it as soon as it handles Connected.
        logs[index]->route = QStringLiteral("direct");
        logs[index]->routeText = QStringLiteral("Direct");
        State(live[index], PeerState::Connected);
    }
    void Seconds(int count)
    {
        // One second at a time, with a turn of the UI thread after each, so that what falls due in
        // one second is handled before the next one passes.
        for (int i = 0; i < count; ++i) {
            clock.Advance(1s);
            Settle();
        }
    }

    static QString Overlay(ScreenViewerView& view) { return Item(view, "Overlay")->property("text").toString(); }
    static QString Status(ScreenViewerView& view) { return Item(view, "StatusText")->property("text").toString(); }
    static bool Visible(ScreenViewerView& view, const char* name) { return Item(view, name)->isVisible(); }
    static QStringList DotClasses(ScreenViewerView& view)
    {
        return Item(view, "LinkDot")->property("classes").toStringList();
    }
    // Builds the expected text, for example "The link with the customer's screen was lost.
    // Retrying in 2 s…" for LinkLost and 2. The number is put into the suffix before the two are
    // joined, so a percent sign in the reason is left alone.
    static QString Countdown(const QString& reason, int seconds)
    {
        return reason + QStringLiteral(" Retrying in %1 s…").arg(seconds);
    }
};

// Walks the retry delays in order, one failed session after another, then checks that a connection
// resets them. Session 0 fails and waits 2 s, session 1 waits 5 s, session 2 waits 15 s, and
// session 3 connects.
TEST_F(ViewerViewLinkTest, FailuresCountDownTwoFiveAndFifteenSecondsAndAConnectionStartsOverAtTwo)
{
    ScreenViewerView& view = Started();
    int linkEvents = 0;
    // Connected after the start, so the first "warning" is not counted and the sum at the end
    // covers the changes made below.
    QObject::connect(&view, &ScreenViewerView::LinkStateChanged, &view, [&] { ++linkEvents; });
    EXPECT_EQ(view.LinkState(), QStringLiteral("warning"));
    EXPECT_EQ(Overlay(view), QStringLiteral("Connecting to the customer's screen…"));
    EXPECT_EQ(DotClasses(view), QStringList { QStringLiteral("warning") });

    // The attempt number is also the index of the session that fails in that round, which is why
    // the round begins with attempt + 1 sessions and ends with one more.
    for (const auto& [attempt, seconds] : std::vector<std::pair<int, int>> { { 0, 2 }, { 1, 5 }, { 2, 15 } }) {
        SCOPED_TRACE(attempt);
        ASSERT_EQ(int(live.size()), attempt + 1);
        State(live[attempt], PeerState::Failed);
        EXPECT_EQ(view.LinkState(), QStringLiteral("failed"));
        EXPECT_EQ(DotClasses(view), QStringList { QStringLiteral("failed") });
        EXPECT_TRUE(Visible(view, "RetryButton"));
        EXPECT_FALSE(Probe::StatisticsRunning(view));
        EXPECT_EQ(Overlay(view), Countdown(LinkLost, seconds));
        EXPECT_EQ(Status(view), Overlay(view));
        // A second failure while counting down neither restarts nor lengthens it.
        Seconds(1);
        // One second into the countdown a Closed arrives as well. With the delay of 5 the text
        // must read 4, where a restarted countdown would read 5 again.
        State(live[attempt], PeerState::Closed);
        EXPECT_EQ(Overlay(view), Countdown(LinkLost, seconds - 1));
        // The rest of the delay: together with the second above exactly the full delay has passed,
        // and the next session must exist now.
        Seconds(seconds - 1);
        ASSERT_EQ(int(live.size()), attempt + 2);
        EXPECT_TRUE(logs[attempt]->disposed);
        EXPECT_EQ(view.LinkState(), QStringLiteral("warning"));
        EXPECT_EQ(Overlay(view), QStringLiteral("Reconnecting to the customer's screen…"));
        EXPECT_FALSE(Visible(view, "RetryButton"));
    }

    // Three failures have made three replacements, so the session in use is the fourth, at index
    // 3.
    Connect(3);
    EXPECT_EQ(view.LinkState(), QStringLiteral("ok"));
    EXPECT_EQ(DotClasses(view), QStringList { QStringLiteral("ok") });
    EXPECT_EQ(Status(view), QStringLiteral("Direct link established, waiting for the first image…"));
    // The message over the screen stays until the first image.
    EXPECT_TRUE(Visible(view, "Overlay"));
    // With the attempts back at zero the next failure waits 2 s again, as the lines below check.
    EXPECT_EQ(Probe::RetryAttempts(view), 0);
    State(live[3], PeerState::Failed);
    EXPECT_EQ(Overlay(view), Countdown(LinkLost, 2));
    Seconds(2);
    EXPECT_EQ(Overlay(view), QStringLiteral("Reconnecting to the customer's screen…"));
    // Nine changes: each of the three rounds gives "failed" and then "warning", which makes six;
    // then come "ok", "failed" and "warning" around the fourth session.
    EXPECT_EQ(linkEvents, 2 * 3 + 3);
    // Other peer states change nothing.
    State(live[4], PeerState::Disconnected);
    EXPECT_EQ(view.LinkState(), QStringLiteral("warning"));
}

// Events that a session queued before its replacement must not touch the view, yet an image among
// them still has to be handed back, since its buffer belongs to the session that raised it.
TEST_F(ViewerViewLinkTest, EventsOfAReplacedSessionAreIgnored)
{
    ScreenViewerView& view = Started();
    FakeSession* old = live[0];
    logs[0]->route = QStringLiteral("direct");
    // Reconnect does nothing on a healthy link, so the link is failed first.
    Probe::Fail(view, LinkLost, false);
    // On their way when the technician retries.
    std::thread([&] {
        // Raised and joined without a Settle: the three events are still waiting for the UI thread
        // when Reconnect replaces the session below.
        emit old->StateChanged(old, PeerState::Connected);
        Ostrel::Contracts::Screen::PointerPosition position;
        position.Visible = true;
        emit old->PointerMoved(old, position);
        ScreenImage image;
        image.Image = SurfaceTest::Solid(64, 32, Qt::red);
        emit old->ImageReady(old, image);
    }).join();
    view.Reconnect();
    Settle();
    ASSERT_EQ(live.size(), 2u);
    // The late Connected would have made this "ok".
    EXPECT_EQ(view.LinkState(), QStringLiteral("warning"));
    EXPECT_FALSE(Probe::PointerAt(view, 0));
    EXPECT_EQ(logs[0]->imagesShown, 0);
    EXPECT_EQ(logs[0]->returned.size(), 1); // the image went back to its own session
    EXPECT_TRUE(Visible(view, "Overlay"));
}

// Two failures that a countdown would not help: the view shows the matching text and leaves the
// retry to the button or to a call of Reconnect.
TEST_F(ViewerViewLinkTest, ARestartingComputerOrAnAgentsReasonShowsItsTextWithoutCountdown)
{
    ScreenViewerView& view = Started();
    // Set before the failure, because the text and the missing countdown are chosen when the
    // failure is handled.
    Probe::RestartingComputer(view) = true;
    State(live[0], PeerState::Failed);
    EXPECT_EQ(Overlay(view),
        QStringLiteral("The customer's computer is restarting: the screen will come back by itself as soon as the computer is back."));
    EXPECT_FALSE(Probe::RetryRunning(view));
    EXPECT_TRUE(Visible(view, "RetryButton"));
    // The home page's reconnect request, once the agent is back: at once.
    view.Reconnect();
    Settle();
    ASSERT_EQ(live.size(), 2u);
    // The reconnection clears the flag; otherwise the next failure would again be put down to a
    // restart.
    EXPECT_FALSE(Probe::RestartingComputer(view));

    // The agent's reason, in the technician's language, and as plain text.
    logs[1]->unavailable = Ostrel::Contracts::Texts::CodedText { QStringLiteral("no_such_code"), QStringLiteral("capture <b>off</b>") };
    State(live[1], PeerState::Closed);
    // The code is not a known one, so the text that came with it is shown after the fixed
    // introduction, its tags as ordinary characters.
    EXPECT_EQ(Overlay(view), QStringLiteral("The customer's screen cannot be displayed: capture <b>off</b>"));
    EXPECT_EQ(Item(view, "Overlay")->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_FALSE(Probe::RetryRunning(view));
}

// Runs each kind of start failure through a view of its own. The network and server failures are
// retried by themselves; refusals, a missing decoder and a platform error wait for the technician,
// because the same attempt would end the same way.
TEST_F(ViewerViewLinkTest, AFailedStartShowsItsTextAndCountsDownOnlyWhenARetryCanHelp)
{
    using Ostrel::Client::AppApiException;
    struct Case {
        const char* name;
        // An exception pointer lets one table hold failures of unrelated types without losing the
        // type by which the view picks its text.
        std::exception_ptr failure;
        QString text;
        bool countdown;
    };
    // A refusal as the server words it: status 409 and a code. The code decides the text; one that
    // differs from a known code just by its capitals gets the general text with the exception's
    // message.
    const auto refused = [](const char* code) {
        return std::make_exception_ptr(AppApiException(409, QString::fromLatin1(code), std::nullopt, std::nullopt));
    };
    const std::vector<Case> cases {
        { "consent", refused("control_not_granted"),
            QStringLiteral("The customer has not given (or has withdrawn) their consent: ask for it again."), false },
        { "agent", refused("agent_unavailable"), QStringLiteral("The customer's support program is not connected."), false },
        { "capture", refused("screen_unavailable"),
            QStringLiteral("The support program could not share the screen (capture impossible on this computer, or consent withdrawn)."),
            false },
        { "codes compare exactly", refused("Control_Not_Granted"),
            QStringLiteral("Unable to display the customer's screen (%1).")
                .arg(AppApiException(409, QStringLiteral("Control_Not_Granted"), std::nullopt, std::nullopt).Message()),
            false },
        { "network", std::make_exception_ptr(std::runtime_error("no route to the customer")),
            QStringLiteral("Unable to display the customer's screen (no route to the customer)."), true },
        { "server", std::make_exception_ptr(Ostrel::Client::ServerUnavailableException(QStringLiteral("busy"), std::nullopt, 503)),
            QStringLiteral("The server is temporarily unreachable."), true },
        { "decoder", std::make_exception_ptr(Ostrel::Media::NotSupportedError(QStringLiteral("No H.264 decoder here."))),
            QStringLiteral("No H.264 decoder here."), false },
        { "platform", std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::not_supported), "no capture")),
            QString::fromStdString(std::system_error(std::make_error_code(std::errc::not_supported), "no capture").what()), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The factory keeps its own copy of the exception and gives it to the session's log before
        // the start.
        ScreenViewerView& view = Make(Factory([failure = c.failure](SessionLog& log) { log.startFailure = failure; }));
        Place(view);
        Start(view);
        EXPECT_EQ(view.LinkState(), QStringLiteral("failed"));
        // Each case has a new view, so a countdown starts at the first delay, 2 s.
        EXPECT_EQ(Overlay(view), c.countdown ? Countdown(c.text, 2) : c.text);
        EXPECT_EQ(Probe::RetryRunning(view), c.countdown);
        EXPECT_TRUE(Visible(view, "RetryButton"));
        // The failed session stays until the next attempt disposes it.
        EXPECT_EQ(view.CurrentSession(), live.back());
        // Destroys this case's view and lets its session go before the next case adds another to
        // live and logs.
        views.clear();
        Settle();
    }
}

// The factory throws before there is a session, so nothing is added to live or logs; the view must
// still word the failure and count down as it does for a session whose start fails.
TEST_F(ViewerViewLinkTest, AFailingFactoryCountsAsAFailedStart)
{
    ScreenViewerView& view = Make([]() -> std::unique_ptr<IScreenSession> { throw std::runtime_error("no viewer"); });
    Place(view);
    Start(view);
    EXPECT_EQ(view.LinkState(), QStringLiteral("failed"));
    EXPECT_EQ(Overlay(view), Countdown(QStringLiteral("Unable to display the customer's screen (no viewer)."), 2));
}

// Changes the choices in both places they come from, the shared ones and the view's controls,
// before the start, and checks that the session was told each of them.
TEST_F(ViewerViewLinkTest, TheNewSessionGetsTheTechniciansChoices)
{
    // The choices are shared by all viewers, so they are set before the view is made and reads
    // them.
    ScreenViewerView::Choices().Quality = 2;
    ScreenViewerView::Choices().PlainBackground = false;
    ScreenViewerView& view = Make();
    Place(view);
    Item(view, "VolumeSlider")->setProperty("value", 50);
    Item(view, "InputBox")->setProperty("checked", false);
    Start(view);
    // Back to the defaults at once, so that later tests do not inherit these values; the session
    // has received its own by now.
    ScreenViewerView::Choices() = {};
    const SessionLog& log = *logs[0];
    // The optionals in the log tell a value that was passed from one that was never set, so a
    // false also proves that the call was made.
    EXPECT_EQ(log.audio, std::optional<bool>(true));
    EXPECT_EQ(log.control, std::optional<bool>(false));
    EXPECT_EQ(log.plain, std::optional<bool>(false));
    EXPECT_EQ(log.quality, std::optional<std::int32_t>(2));
    // The slider runs to 100 and the session takes a fraction: 50 becomes 0.5.
    EXPECT_EQ(log.volume, std::optional<double>(0.5));
    EXPECT_FALSE(Visible(view, "RecordingBadge"));
}

TEST_F(ViewerViewLinkTest, TheRecordingBadgeFollowsTheSessionAndItsInterruption)
{
    // The log says that it records before the view starts the session, so the badge is due as soon
    // as the view is shown.
    ScreenViewerView& view = Make(Factory([](SessionLog& log) { log.recording = true; }));
    Place(view);
    Start(view);
    view.SetShown(true);
    EXPECT_TRUE(Visible(view, "RecordingBadge"));
    FakeSession* session = live[0];
    FromPeer([&] { emit session->RecordingInterrupted(session); });
    EXPECT_FALSE(Visible(view, "RecordingBadge"));
    EXPECT_EQ(Status(view), QStringLiteral("Session recording interrupted (refused by the server)"));
}

// The chat takes its file engine from the current session until a file link supplies one; from
// then on reconnections must leave the link's engine in place. Engines are compared by address and
// transfer nothing here.
TEST_F(ViewerViewLinkTest, TheSessionsFilesEngineServesTheChatOnlyWithoutAFileLink)
{
    using Ostrel::Transport::FileTransferEngine;
    const auto channel = std::make_shared<DiscardingChannel>();
    FileTransferEngine first(channel);
    FileTransferEngine second(channel);
    FileTransferEngine link(channel);
    chat.SetConsent(true);

    // The engine that the next session made by the fixture will offer; it is changed before each
    // reconnection below to tell the sessions apart.
    sessionFiles = &first;
    ScreenViewerView& view = Started();
    EXPECT_EQ(chat.FileEngine(), &first);
    // The next session's engine takes over; the old one goes with its session.
    sessionFiles = &second;
    Probe::Fail(view, LinkLost, false);
    view.Reconnect();
    Settle();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(chat.FileEngine(), &second);

    // With a file link its engine stays, and a reconnection leaves it.
    chat.SetFileLinkEngine(&link);
    chat.Attach(&link);
    // The third session offers an engine again, so the check below shows that the chat refused it
    // in favour of the link's.
    sessionFiles = &first;
    Probe::Fail(view, LinkLost, false);
    view.Reconnect();
    Settle();
    ASSERT_EQ(live.size(), 3u);
    EXPECT_EQ(chat.FileEngine(), &link);
    Probe::Fail(view, LinkLost, false);
    view.Reconnect();
    Settle();
    EXPECT_EQ(chat.FileEngine(), &link);
    // The engines are locals of this test and die before the fixture does, so the views and their
    // sessions go first and the link is detached after them.
    views.clear();
    Settle();
    chat.Detach(&link);
}

TEST_F(ViewerViewLinkTest, TenImagesWhileTheUiThreadIsBusyGiveOneRenderOfTheTenth)
{
    ScreenViewerView& view = Started();
    Connect(0);
    FakeSession* session = live[0];
    // The UI thread does not turn while the decode thread delivers.
    std::thread([&] {
        for (int i = 1; i <= 10; ++i) {
            ScreenImage image;
            // The width identifies the image: 101 for the first, 110 for the tenth.
            image.Image = SurfaceTest::Solid(100 + i, 50, Qt::green);
            emit session->ImageReady(session, image);
        }
    }).join();
    {
        std::lock_guard lock(logs[0]->returnedMutex);
        // Each new image replaces the one still waiting, which goes back at once on the delivering
        // thread. Nine are back and the tenth waits for the UI thread.
        EXPECT_EQ(logs[0]->returned.size(), 9);
    }
    EXPECT_TRUE(Visible(view, "Overlay"));
    Settle();
    EXPECT_EQ(logs[0]->imagesShown, 1);
    // The tenth goes back too once it has been rendered, but counts as shown, so the skipped ones
    // stay at nine.
    EXPECT_EQ(logs[0]->returned.size(), 10);
    EXPECT_EQ(logs[0]->skipped.load(), 9);
    EXPECT_EQ(Probe::FramesShown(view).load(), 1);
    EXPECT_FALSE(Visible(view, "Overlay"));
    const auto surfaces = Item(view, "ScreenArea")->findChildren<ScreenSurface*>();
    ASSERT_EQ(surfaces.size(), 1);
    ASSERT_TRUE(surfaces.front()->ImageSize());
    EXPECT_EQ(surfaces.front()->ImageSize()->width(), 110);
    EXPECT_EQ(Probe::LastFrameAt(view), Milliseconds(clock));

    // Hidden, an image is given back and shown nowhere.
    view.SetShown(false);
    FromPeer([&] {
        ScreenImage image;
        image.Image = SurfaceTest::Solid(300, 50, Qt::green);
        emit session->ImageReady(session, image);
    });
    EXPECT_EQ(logs[0]->imagesShown, 1);
    // Ten from before and the hidden one. The surface keeps its width of 110, which proves that
    // the image of 300 was not presented.
    EXPECT_EQ(logs[0]->returned.size(), 11);
    EXPECT_EQ(surfaces.front()->ImageSize()->width(), 110);
}

// Compares the whole status line with known figures, once with every part present and once with
// the optional parts missing.
TEST_F(ViewerViewLinkTest, TheStatusLineReadsTheSessionsFigures)
{
    struct Case {
        const char* name;
        QString route;
        QString routeText;
        std::int64_t bytes;
        int shown;
        std::optional<Ostrel::Contracts::Screen::SenderRate> rate;
        std::optional<double> endToEnd;
        std::int64_t repaired;
        QString line;
    };
    // In the direct case 400,000 bytes in one second are 3.2 Mb/s. The relayed case has no rate
    // and no latency, so the target and the latency drop out of the line, and one repair takes the
    // singular.
    const std::vector<Case> cases {
        { "direct", QStringLiteral("direct"), QStringLiteral("Direct"), 400'000, 25,
            Ostrel::Contracts::Screen::SenderRate { 4'000'000, 30 }, 80.0, 2,
            QStringLiteral("Direct link · 25 fps shown · 3.2 Mb/s (target 4.0 Mb/s) · latency 80 ms · 2 images repaired") },
        { "relayed", QStringLiteral("relais"), QStringLiteral("Relayed"), 0, 0, std::nullopt, std::nullopt, 1,
            QStringLiteral("Relayed link · 0 fps shown · 0.0 Mb/s · 1 image repaired") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenViewerView& view = Started();
        SessionLog& log = *logs.back();
        log.route = c.route;
        log.routeText = c.routeText;
        log.rate = c.rate;
        log.decodeFailures = c.repaired;
        if (c.endToEnd)
            log.latency.EndToEnd = Ostrel::Media::LatencySummary { *c.endToEnd, *c.endToEnd, *c.endToEnd, 10 };
        // The byte counter does not start at zero, so the line comes out right only if the view
        // counts the difference between two ticks, not the total.
        log.peer.bytes = 1000;
        State(live.back(), PeerState::Connected);
        const QString established = Status(view);
        // The first tick takes the baselines only.
        Seconds(1);
        EXPECT_EQ(Status(view), established);
        log.peer.bytes += c.bytes;
        Probe::FramesShown(view) += c.shown;
        Seconds(1);
        EXPECT_EQ(Status(view), c.line);
        // The tooltip adds the latency detail.
        const QString tip = Item(view, "StatusText")->property("toolTip").toString();
        EXPECT_TRUE(tip.startsWith(c.line + QStringLiteral("\n\n"))) << tip.toStdString();
        // The next case reads logs.back() and live.back(), so this view and its session are
        // cleared away first.
        views.clear();
        Settle();
    }
}

// The detail is written at the first tick that has an end-to-end latency and then again when ten
// seconds have passed.
TEST_F(ViewerViewLinkTest, TheLatencyDetailGoesToTheTraceEveryTenSecondsOnceThereIsAnEndToEndLatency)
{
    ScreenViewerView& view = Started();
    Connect(0);
    TraceCapture trace;
    const auto traced = [&] {
        QList<int> lines;
        // Gives 1 for each matching line and -1 for one with a line break in it, so a single
        // comparison checks both the count and that the detail was put on one line.
        for (const QString& line : trace.Lines())
            if (line.contains(QStringLiteral("Écran du client, liaison direct : ")))
                lines.append(line.contains(u'\n') ? -1 : 1);
        return lines;
    };
    // Longer than the ten-second interval, so the empty trace is due to the missing latency and
    // not to the wait.
    Seconds(12);
    EXPECT_TRUE(traced().isEmpty());
    logs[0]->latency.EndToEnd = Ostrel::Media::LatencySummary { 80, 95, 120, 40 };
    Seconds(1);
    ASSERT_EQ(traced(), QList<int> { 1 }); // on one line
    // Nine seconds after the first line nothing new may appear; the tenth second below brings the
    // second line.
    Seconds(9);
    EXPECT_EQ(traced().size(), 1);
    Seconds(1);
    EXPECT_EQ(traced().size(), 2);
    EXPECT_TRUE(Status(view).contains(QStringLiteral("latency 80 ms")));
}

TEST_F(ViewerViewLinkTest, ANoticeHoldsSixSecondsOverTheStatistics)
{
    ScreenViewerView& view = Started();
    Connect(0);
    // The first tick takes the baselines and the second writes the first statistics.
    Seconds(2);
    ASSERT_TRUE(Status(view).startsWith(QStringLiteral("Direct link · ")));
    // Moves the notice off the whole second. Counted from the connection it appears at 2.9 s and
    // holds until 8.9 s, so the ticks in between must leave it alone.
    clock.Advance(900ms);
    view.ShowNotice(QStringLiteral("Quality: speed first"));
    view.ShowNotice(QString()); // nothing
    for (int second = 0; second < 5; ++second) {
        Seconds(1);
        EXPECT_EQ(Status(view), QStringLiteral("Quality: speed first")) << second;
    }
    // The loop ended at 7.9 s. This and the next second bring the clock to 9.0 s, 6.1 s after the
    // notice, and the statistics return.
    clock.Advance(100ms);
    Seconds(1);
    EXPECT_TRUE(Status(view).startsWith(QStringLiteral("Direct link · ")));
    // With an empty latency detail the tooltip is the status itself.
    Probe::SetLatencyDetail(view, QString());
    view.SetStatus(QStringLiteral("Plain"));
    EXPECT_EQ(Item(view, "StatusText")->property("toolTip").toString(), QStringLiteral("Plain"));
}

// The watchdog measures from the last image shown and runs while the view is visible. A last-image
// time of 0 means that there has been none, and then it does not fire.
TEST_F(ViewerViewLinkTest, AFrozenImageFailsOnceAfterSixSecondsOnlyWhileVisible)
{
    ScreenViewerView& view = Started();
    Connect(0);
    FakeSession* session = live[0];
    const auto image = [&] {
        FromPeer([&] {
            ScreenImage shown;
            shown.Image = SurfaceTest::Solid(64, 32, Qt::blue);
            emit session->ImageReady(session, shown);
        });
    };
    image();
    ASSERT_NE(Probe::LastFrameAt(view), 0);
    TraceCapture trace;

    // Hidden, no image is no freeze; showing again starts the wait anew.
    view.SetShown(false);
    // Well past the six seconds, so a watchdog still running while hidden would have failed the
    // link.
    Seconds(10);
    EXPECT_EQ(view.LinkState(), QStringLiteral("ok"));
    view.SetShown(true);
    // Exactly six seconds is still allowed; the seventh goes over the limit, and the trace below
    // therefore says 7 s.
    Seconds(6);
    EXPECT_EQ(view.LinkState(), QStringLiteral("ok"));
    Seconds(1);
    EXPECT_EQ(view.LinkState(), QStringLiteral("failed"));
    EXPECT_EQ(Overlay(view), Countdown(QStringLiteral("The customer's image froze."), 2));
    // The time is cleared with the failure, which keeps the watchdog from firing again during the
    // countdown or on the next session.
    EXPECT_EQ(Probe::LastFrameAt(view), 0);
    EXPECT_TRUE(trace.Lines().contains(QStringLiteral("Aucune image depuis 7 s (liaison direct) : écran rouvert.")))
        << trace.Lines().join(u'\n').toStdString();
    Seconds(2);
    ASSERT_EQ(live.size(), 2u);
    // The new session has shown nothing: no second freeze.
    Connect(1);
    Seconds(10);
    EXPECT_EQ(view.LinkState(), QStringLiteral("ok"));
    EXPECT_EQ(live.size(), 2u);
}

// A refresh takes one of two ways: without a connected link it opens a new session at once; with
// one it asks for a full image and opens a new session if none has arrived after three seconds.
TEST_F(ViewerViewLinkTest, RefreshAsksForAFullImageAndReopensWhenNoneFollows)
{
    ScreenViewerView& view = Started();
    // Without a link, refresh reconnects.
    view.RefreshScreen();
    Settle();
    ASSERT_EQ(live.size(), 2u);
    // The session not yet connected was replaced without being asked for an image.
    EXPECT_EQ(logs[0]->fullImages, 0);

    Connect(1);
    view.RefreshScreen();
    EXPECT_EQ(logs[1]->fullImages, 1);
    EXPECT_EQ(Status(view), QStringLiteral("Full image requested from the customer's computer…"));
    Seconds(2);
    EXPECT_EQ(live.size(), 2u);
    // The third second passes the limit. The new session opens without a countdown, and the
    // message is that of a first connection, not "Reconnecting".
    Seconds(1);
    ASSERT_EQ(live.size(), 3u);
    EXPECT_EQ(Overlay(view), QStringLiteral("Connecting to the customer's screen…"));
    EXPECT_EQ(view.LinkState(), QStringLiteral("warning"));

    // Answered in time, nothing reopens.
    Connect(2);
    view.RefreshScreen();
    FakeSession* session = live[2];
    FromPeer([&] {
        ScreenImage shown;
        shown.Image = SurfaceTest::Solid(64, 32, Qt::blue);
        emit session->ImageReady(session, shown);
    });
    // Longer than the refresh waits, but short of the image watchdog's six seconds, which would
    // fail the link for another reason.
    Seconds(5);
    EXPECT_EQ(live.size(), 3u);
}

// The checks come in a fixed order, first the link, then the input switch, then the session's own
// answer, and each has its own message. The first two stop the request before it reaches the
// session.
TEST_F(ViewerViewLinkTest, WakeNeedsALinkAndTheInputAndSaysWhetherItWasSent)
{
    ScreenViewerView& view = Started();
    view.WakeDisplay();
    EXPECT_EQ(Status(view), QStringLiteral("No link with the customer's screen: wait for it to come back, or use “Retry”."));
    Connect(0);
    Item(view, "InputBox")->setProperty("checked", false);
    view.WakeDisplay();
    EXPECT_EQ(Status(view), QStringLiteral("Turn on “Keyboard and mouse” (Actions menu) to turn on the customer's monitor."));
    EXPECT_EQ(logs[0]->wakes, 0);
    Item(view, "InputBox")->setProperty("checked", true);
    logs[0]->wakeSent = false;
    view.WakeDisplay();
    EXPECT_EQ(Status(view), QStringLiteral("Request not sent: the link with the customer's computer is down."));
    // No image is asked for when the wake was not sent; after the successful one below the count
    // is 1.
    EXPECT_EQ(logs[0]->fullImages, 0);
    logs[0]->wakeSent = true;
    view.WakeDisplay();
    EXPECT_EQ(Status(view), QStringLiteral("Customer's monitor turned on: the image comes back in a moment."));
    EXPECT_EQ(logs[0]->fullImages, 1);
}

// Takes pictures of three states of one view. The assertions before the second and third make sure
// that the state is the intended one, so a picture cannot quietly show something else.
TEST_F(ViewerViewLinkTest, PicturesOfConnectingLiveAndFailedWithCountdown)
{
    ScreenViewerView& view = Started();
    const auto settle = [] { Settle(); };
    ViewTest::Pictures(window, QStringLiteral("viewerview"), QStringLiteral("connecting"), settle);

    SessionLog& log = *logs[0];
    log.route = QStringLiteral("direct");
    log.routeText = QStringLiteral("Direct");
    log.rate = Ostrel::Contracts::Screen::SenderRate { 4'000'000, 30 };
    log.latency.EndToEnd = Ostrel::Media::LatencySummary { 80, 95, 120, 40 };
    log.decodeFailures = 2;
    State(live[0], PeerState::Connected);
    FakeSession* session = live[0];
    FromPeer([&] {
        ScreenImage image;
        image.Image = SurfaceTest::Solid(1920, 1080, QColor(40, 90, 160));
        emit session->ImageReady(session, image);
    });
    Seconds(1);
    // Changed between the two ticks: the first took the baselines, so the second shows a rate and
    // a frame count.
    log.peer.bytes = 400'000;
    Probe::FramesShown(view) += 25;
    Seconds(1);
    ASSERT_TRUE(Status(view).startsWith(QStringLiteral("Direct link · ")));
    ViewTest::Pictures(window, QStringLiteral("viewerview"), QStringLiteral("live-with-status"), settle);

    State(live[0], PeerState::Failed);
    ASSERT_EQ(Overlay(view), Countdown(LinkLost, 2));
    ViewTest::Pictures(window, QStringLiteral("viewerview"), QStringLiteral("failed-with-countdown"), settle);
}

} // namespace
