// The technician's input, from the toolkit's event to the customer's side: a
// key press and a pointer move delivered to a screen surface of a screen
// viewer started against the test agent (attached to the development server
// in this process), until the agent has read the message. Beside each, a raw
// message of the same size sent straight on the same channel, in the same
// run and interleaved with it, is the baseline. Moves are measured twice:
// spaced wider than the merge interval (each goes at once) and back to back
// (each waits out the rest of the merge interval after the one before).
#include "../common/SignedInAgent.h"
#include "../common/VethNamespace.h"
#include "Agent.h"

#include "App/Ostrel.App.Core/Realtime/ScreenViewer.h"
#include "App/Ostrel.App/Views/Viewer/RemoteInput.h"
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"
#include "contracts/Screen/InputProtocol.h"
#include "media/DecodedImage.h"
#include "transport/Rtc.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickWindow>

#include <QCoroTask>

#include <linux/input-event-codes.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

using namespace Ostrel;
using OstrelBench::Await;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Ostrel::Contracts::Screen::InputProtocol;

namespace {

constexpr int Width = 1280;
constexpr int Height = 720;
constexpr int WarmUp = 50;
constexpr int Samples = 3000;
// Before each measured message but the back-to-back move (which waits out
// the merge interval): the customer's side is idle for as long, so that no
// message is measured with the receiving threads still awake from the last
// one. A technician's keys and moves come after such pauses too.
constexpr std::chrono::milliseconds Idle { 10 };

double Ms(Clock::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = std::min(values.size() - 1, std::size_t(fraction * double(values.size())));
    return values[index];
}

// The same message with its kind made unknown to the agent: same size, same channel.
QString Raw(const QString& message)
{
    QString raw = message;
    const qsizetype start = raw.indexOf(QStringLiteral("\"t\":\"")) + 5;
    for (qsizetype k = start; k < raw.size() && raw[k] != u'"'; ++k)
        raw[k] = u'x';
    return raw;
}

// What the agent's reading thread saw: the awaited text's arrival.
class Arrival {
public:
    void Expect(const QByteArray& text)
    {
        std::lock_guard lock(m_mutex);
        m_expected = text;
        m_arrived.reset();
    }
    void Read(const QByteArray& text)
    {
        const auto now = Clock::now();
        std::lock_guard lock(m_mutex);
        if (!m_arrived && text == m_expected)
            m_arrived = now;
    }
    std::optional<Clock::time_point> Arrived() const
    {
        std::lock_guard lock(m_mutex);
        return m_arrived;
    }

private:
    mutable std::mutex m_mutex;
    QByteArray m_expected;
    std::optional<Clock::time_point> m_arrived;
};

struct Figures {
    std::vector<double> Values;
    void Print(const char* name) const
    {
        std::printf("%-28s median %7.3f ms   p99 %7.3f ms   (%zu)\n", name, Percentile(Values, 0.5),
            Percentile(Values, 0.99), Values.size());
    }
};

} // namespace

int main(int argc, char** argv)
{
    OstrelBench::EnterVethNamespace(argc, argv, OSTREL_VETH_SCRIPT);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Transport::Rtc::SetLibraryPath(QStringLiteral(OSTREL_DATACHANNEL_PATH));
    const auto waitFor = [&](auto condition, Clock::duration limit) {
        const auto deadline = Clock::now() + limit;
        while (!condition() && Clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        return condition();
    };

    OstrelBench::SignedInAgent rig;
    TestAgent::SessionOptions screen;
    screen.Width = 640;
    screen.Height = 360;
    if (!rig.Start(screen))
        return 1;
    TestAgent::Agent& agent = rig.Agent();

    App::Core::Realtime::ScreenViewer viewer(&rig.Api(), rig.RequestId());
    Await(viewer.StartAsync());
    const auto open = [&] {
        auto* peer = viewer.Peer();
        return peer && Transport::Rtc::IsOpen(peer->InputReliableChannel())
            && Transport::Rtc::IsOpen(peer->InputMotionChannel());
    };
    TestAgent::PeerSession* session = nullptr;
    if (!waitFor([&] { return open() && (session = agent.LatestSession(QStringLiteral("screen"))); }, 20s)) {
        std::fprintf(stderr, "the input channels did not open\n");
        return 1;
    }
    Arrival arrival;
    session->SetReceivedHook([&](const QString&, const QByteArray& text) { arrival.Read(text); });
    Transport::IScreenPeer* peer = viewer.Peer();

    QQuickWindow window;
    window.resize(Width, Height);
    App::Views::ScreenSurface surface(0, window.contentItem());
    surface.setSize(QSizeF(Width, Height));
    Media::DecodedImage picture;
    picture.Width = Width;
    picture.Height = Height;
    picture.Bgra = QByteArray(qsizetype(Width) * Height * 4, char(0x40));
    surface.Present(picture);
    window.show();
    waitFor([&] { return window.isExposed(); }, 5s);
    App::Views::RemoteInput input([&]() -> App::Core::Realtime::IInputSession* { return &viewer; },
        [] { return true; });
    input.Attach(&surface);
    surface.forceActiveFocus();

    // One message: sent by the step, timed until the agent read the text.
    bool lost = false;
    // The UI thread's part of the last message: the step's own duration.
    double stepMs = 0;
    const auto timed = [&](const QByteArray& expected, auto step) -> double {
        arrival.Expect(expected);
        const auto started = Clock::now();
        step();
        stepMs = Ms(Clock::now() - started);
        if (!waitFor([&] { return arrival.Arrived().has_value(); }, 2s)) {
            lost = true;
            return 0;
        }
        return Ms(*arrival.Arrived() - started);
    };
    const auto key = [&](QEvent::Type type) {
        QKeyEvent event(type, Qt::Key_A, Qt::NoModifier, KEY_A + 8, 0, 0);
        QCoreApplication::sendEvent(&window, &event);
    };
    // A key outside the table: the toolkit's delivery of the event alone.
    const auto unknownKey = [&] {
        const auto started = Clock::now();
        QKeyEvent event(QEvent::KeyPress, Qt::Key_MonBrightnessUp, Qt::NoModifier, KEY_BRIGHTNESSUP + 8, 0, 0);
        QCoreApplication::sendEvent(&window, &event);
        return Ms(Clock::now() - started);
    };
    const QString keyDown = InputProtocol::KeyMessage(QStringLiteral("KeyA"), true);
    const QString keyUp = InputProtocol::KeyMessage(QStringLiteral("KeyA"), false);
    const QString rawKey = Raw(keyDown);
    int position = 0;
    // A new position each time, so that each message is told apart.
    const auto nextPoint = [&] {
        ++position;
        return QPointF(1 + position % (Width - 2), 1 + (position / (Width - 2)) % (Height - 2));
    };
    const auto move = [&](QPointF at) {
        QMouseEvent event(QEvent::MouseMove, at, window.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    };
    const auto moveText = [&](QPointF at) {
        const auto fraction = surface.Normalize(at, false);
        return InputProtocol::MoveMessage(fraction->x(), fraction->y(), 0);
    };
    const auto pause = [&](Clock::duration span) { waitFor([] { return false; }, span); };

    Figures keys, rawKeys, spacedMoves, backToBackMoves, rawMoves;
    Figures keySteps, rawKeySteps, moveSteps, rawMoveSteps, deliverySteps;
    for (int k = 0; k < WarmUp + Samples; ++k) {
        const bool kept = k >= WarmUp;
        // Which of the two goes first alternates, so that neither always
        // follows the other's round trip.
        double keyMs = 0;
        double rawKeyMs = 0;
        double keyStepMs = 0;
        double rawKeyStepMs = 0;
        const auto keyPress = [&] {
            pause(Idle);
            keyMs = timed(keyDown.toUtf8(), [&] { key(QEvent::KeyPress); });
            keyStepMs = stepMs;
            timed(keyUp.toUtf8(), [&] { key(QEvent::KeyRelease); });
        };
        const auto rawKeyPress = [&] {
            pause(Idle);
            rawKeyMs = timed(rawKey.toUtf8(), [&] { peer->Send(peer->InputReliableChannel(), rawKey); });
            rawKeyStepMs = stepMs;
        };
        if (k % 2 == 0) {
            keyPress();
            rawKeyPress();
        } else {
            rawKeyPress();
            keyPress();
        }

        // Spaced beyond the merge interval, the move goes at once; right
        // after it, the next one waits out the interval. The raw message
        // goes before or after the two, in turn.
        double spacedMs = 0;
        double backToBackMs = 0;
        double rawMoveMs = 0;
        double moveStepMs = 0;
        double rawMoveStepMs = 0;
        const auto moves = [&] {
            pause(Idle);
            const QPointF spaced = nextPoint();
            spacedMs = timed(moveText(spaced).toUtf8(), [&] { move(spaced); });
            moveStepMs = stepMs;
            const QPointF next = nextPoint();
            backToBackMs = timed(moveText(next).toUtf8(), [&] { move(next); });
        };
        const auto rawMove = [&] {
            pause(Idle);
            const QString raw = Raw(moveText(nextPoint()));
            rawMoveMs = timed(raw.toUtf8(), [&] { peer->Send(peer->InputMotionChannel(), raw); });
            rawMoveStepMs = stepMs;
        };
        if (k % 2 == 0) {
            moves();
            rawMove();
        } else {
            rawMove();
            moves();
        }
        if (lost) {
            std::fprintf(stderr, "a message did not arrive\n");
            return 1;
        }
        if (!kept)
            continue;
        keys.Values.push_back(keyMs);
        rawKeys.Values.push_back(rawKeyMs);
        spacedMoves.Values.push_back(spacedMs);
        backToBackMoves.Values.push_back(backToBackMs);
        rawMoves.Values.push_back(rawMoveMs);
        keySteps.Values.push_back(keyStepMs);
        rawKeySteps.Values.push_back(rawKeyStepMs);
        moveSteps.Values.push_back(moveStepMs);
        rawMoveSteps.Values.push_back(rawMoveStepMs);
        deliverySteps.Values.push_back(unknownKey());
    }

    std::printf("input round trip to the test agent, %d samples each (%d bytes a key, %d a move)\n", Samples,
        int(keyDown.toUtf8().size()), int(moveText(QPointF(Width / 3.0, Height / 3.0)).toUtf8().size()));
    keys.Print("key press");
    rawKeys.Print("raw message, input-reliable");
    spacedMoves.Print("move, spaced 10 ms");
    backToBackMoves.Print("move, back to back");
    rawMoves.Print("raw message, input-motion");
    std::printf("the UI thread's part (event delivered and message handed to the peer):\n");
    keySteps.Print("  key press");
    rawKeySteps.Print("  raw send, input-reliable");
    deliverySteps.Print("  key event, no message");
    moveSteps.Print("  move, spaced");
    rawMoveSteps.Print("  raw send, input-motion");
    const auto ratio = [](const Figures& a, const Figures& b, double fraction) {
        const double base = Percentile(b.Values, fraction);
        return base > 0 ? Percentile(a.Values, fraction) / base : 0;
    };
    const double interval = double(App::Views::RemoteInput::MoveInterval.count());
    std::printf("key / raw: median %.3f, p99 %.3f (at most 1.2)\n", ratio(keys, rawKeys, 0.5),
        ratio(keys, rawKeys, 0.99));
    for (const auto* moves : { &spacedMoves, &backToBackMoves }) {
        std::printf("%s - raw: median %+.3f ms, p99 %+.3f ms (at most %.0f ms); / (raw + %.0f ms): median %.3f, p99 %.3f\n",
            moves == &spacedMoves ? "spaced move" : "back-to-back move",
            Percentile(moves->Values, 0.5) - Percentile(rawMoves.Values, 0.5),
            Percentile(moves->Values, 0.99) - Percentile(rawMoves.Values, 0.99), interval, interval,
            Percentile(moves->Values, 0.5) / (Percentile(rawMoves.Values, 0.5) + interval),
            Percentile(moves->Values, 0.99) / (Percentile(rawMoves.Values, 0.99) + interval));
    }
    Await(viewer.DisposeAsync());
    return 0;
}
