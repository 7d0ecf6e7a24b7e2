// Keys, a move and a click over a surface reach the test agent through a
// real screen viewer, each on its channel and in order.
#include "screenviewer/ViewerAgentFixture.h"

#include "App/Ostrel.App/Views/Viewer/RemoteInput.h"
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"
#include "contracts/Screen/InputProtocol.h"
#include "screensurfaces/Frames.h"
#include "transport/Rtc.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickWindow>

#include <linux/input-event-codes.h>

using namespace ViewerTest;
using namespace std::chrono_literals;
using Ostrel::App::Views::RemoteInput;
using Ostrel::App::Views::ScreenSurface;
using Ostrel::Contracts::Screen::InputProtocol;

namespace {

using RemoteInputSession = ViewerAgentFixture;

// Drives one key stroke, one move and one click through a window into a connected viewer and
// compares what the agent received. The viewer must have both input channels open and the surface
// needs a picture and the focus before the events are sent. The agent's messages are then filtered
// by channel and kind: the reliable ones must match in full and in order, while the motion channel
// need only contain the expected move.
QList<QByteArray> On(const QList<QPair<QString, QByteArray>>& received, const QString& label, QByteArrayView kinds)
{
    QList<QByteArray> texts;
    // The kind is the one character after the five of "t":" in the message, so a text starting
    // {"t":"k" is found at index 1 and gives the k at index 6.
    for (const auto& [channel, text] : received)
        if (channel == label && kinds.contains(text.mid(text.indexOf("\"t\":\"") + 5, 1)))
            texts.append(text);
    return texts;
}

} // namespace

TEST_F(RemoteInputSession, KeysMovesAndButtonsReachTheAgentOnTheirChannels)
{
    const auto testAgent = StartAgent(640, 360);
    ASSERT_TRUE(testAgent);
    ScreenViewer viewer(&*api, requestId);
    OstrelTest::Run(viewer.StartAsync());
    ASSERT_TRUE(OstrelTest::WaitUntil(
        [&] {
            // There may be no peer yet, and the two channels are checked separately because the
            // events below use both and are made only once.
            auto* peer = viewer.Peer();
            return peer && Transport::Rtc::IsOpen(peer->InputReliableChannel())
                && Transport::Rtc::IsOpen(peer->InputMotionChannel());
        },
        20s));
    auto* agentSession = testAgent->LatestSession(QStringLiteral("screen"));
    ASSERT_TRUE(agentSession);

    QQuickWindow window;
    window.resize(700, 400);
    ScreenSurface surface(0, window.contentItem());
    surface.setSize(QSizeF(640, 360));
    surface.Present(SurfaceTest::Solid(640, 360, Qt::blue));
    window.show();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return window.isExposed(); }));
    // The lambda refers to the viewer; being declared after viewer and surface, the input is
    // destroyed before them.
    RemoteInput input([&]() -> App::Core::Realtime::IInputSession* { return &viewer; }, [] { return true; });
    input.Attach(&surface);
    surface.forceActiveFocus();

    // Each event made just before it goes: a pointer event copies the
    // device's point as it stands.
    const auto key = [&](QEvent::Type type) {
        // X11 keycodes are the kernel's plus 8, and the expected KeyZ comes from this scan code.
        QKeyEvent event(type, Qt::Key_Z, Qt::NoModifier, KEY_Z + 8, 0, 0);
        QCoreApplication::sendEvent(&window, &event);
    };
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, window.mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    };
    key(QEvent::KeyPress);
    key(QEvent::KeyRelease);
    // The picture fills the 640 x 360 surface, so 160/640 and 90/360 give 0.25, 0.25, and the
    // click at (320, 270) gives 0.5, 0.75.
    mouse(QEvent::MouseMove, QPointF(160, 90), Qt::NoButton, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, QPointF(320, 270), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPointF(320, 270), Qt::LeftButton, Qt::NoButton);

    // The click's position appears twice because press and release are each preceded by their own
    // move on this channel.
    const QList<QByteArray> reliable {
        InputProtocol::KeyMessage(QStringLiteral("KeyZ"), true).toUtf8(),
        InputProtocol::KeyMessage(QStringLiteral("KeyZ"), false).toUtf8(),
        InputProtocol::MoveMessage(0.5, 0.75, 0).toUtf8(),
        InputProtocol::ButtonMessage(0, true).toUtf8(),
        InputProtocol::MoveMessage(0.5, 0.75, 0).toUtf8(),
        InputProtocol::ButtonMessage(0, false).toUtf8(),
    };
    const QByteArray motion = InputProtocol::MoveMessage(0.25, 0.25, 0).toUtf8();
    // Keys ("k"), moves ("m"), buttons ("d", "u").
    EXPECT_TRUE(OstrelTest::WaitUntil(
        [&] {
            const auto received = agentSession->Received();
            // At least as many, not equal: a surplus message ends the wait too and then fails the
            // exact comparison below.
            return On(received, QStringLiteral("input-reliable"), "kmdu").size() >= reliable.size()
                && On(received, QStringLiteral("input-motion"), "m").contains(motion);
        },
        10s));
    const auto received = agentSession->Received();
    EXPECT_EQ(On(received, QStringLiteral("input-reliable"), "kmdu"), reliable);
    // The platform's own hover events may add moves of theirs.
    EXPECT_TRUE(On(received, QStringLiteral("input-motion"), "m").contains(motion));
    OstrelTest::Run(viewer.DisposeAsync());
}
