// The technician's input over a surface showing a 1920 x 1080 picture in an
// offscreen window: moves merged on the motion channel and held while it is
// full, buttons only inside the picture and released only after a press,
// keys by their physical position, the release of everything on focus loss,
// the guide pointer, the wheel, typed text and key combinations.
#include "RecordingSession.h"

#include "App/Ostrel.App/Views/Viewer/PhysicalKeys.h"
#include "App/Ostrel.App/Views/Viewer/RemoteInput.h"
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"
#include "contracts/Screen/InputProtocol.h"
#include "screensurfaces/Frames.h"
#include "support/ManualClock.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QSet>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <memory>

using Ostrel::App::Views::PhysicalKeys;
using Ostrel::App::Views::RemoteInput;
using Ostrel::App::Views::ScreenSurface;
using Ostrel::Contracts::Screen::GuideProtocol;
using Ostrel::Contracts::Screen::InputProtocol;
using namespace RemoteInputTest;
using namespace std::chrono_literals;

namespace {

using Sent = QList<QPair<QString, QString>>;

const QString ReliableLabel = QStringLiteral("input-reliable");
const QString MotionLabel = QStringLiteral("input-motion");
constexpr int Screen = 1;

QPair<QString, QString> Reliable(const QString& text)
{
    return { ReliableLabel, text };
}

QPair<QString, QString> Motion(const QString& text)
{
    return { MotionLabel, text };
}

quint32 Native(int kernelCode)
{
    return quint32(kernelCode + 8);
}

// An annotation layer, say, that takes the left button for itself.
class AcceptingLayer : public QQuickItem {
protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

class InputOverSurface : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(1100, 1100);
        surface = std::make_unique<ScreenSurface>(Screen);
        surface->setParentItem(window.contentItem());
        surface->setPosition(QPointF(50, 40));
        surface->setSize(QSizeF(1000, 1000));
        surface->Present(SurfaceTest::Solid(1920, 1080, Qt::blue));
        window.show();
        Make();
    }

    void TearDown() override
    {
        input.reset();
        surface.reset();
    }

    // A new input on the same surface (the old one lets go of it).
    void Make(const Ostrel::TimeSource* time = nullptr)
    {
        input.reset();
        input = std::make_unique<RemoteInput>(
            [this]() -> Ostrel::App::Core::Realtime::IInputSession* { return hasSession ? &session : nullptr; },
            [this] { return control; }, [this] { return guide; }, time ? *time : clock);
        input->Attach(surface.get());
    }

    // The window position of a fraction of the picture, which fills the
    // surface's width: (0, 218.75) to (1000, 781.25) inside it.
    static QPointF At(double x, double y) { return QPointF(50 + 1000 * x, 40 + 218.75 + 562.5 * y); }

    bool Mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, window.mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
        return event.isAccepted();
    }
    void Move(QPointF at) { Mouse(QEvent::MouseMove, at, Qt::NoButton, held); }
    void Press(QPointF at, Qt::MouseButton button = Qt::LeftButton)
    {
        held |= button;
        Mouse(QEvent::MouseButtonPress, at, button, held);
    }
    void Release(QPointF at, Qt::MouseButton button = Qt::LeftButton)
    {
        held &= ~button;
        Mouse(QEvent::MouseButtonRelease, at, button, held);
    }
    bool Key(QEvent::Type type, quint32 nativeScanCode, bool autoRepeat = false)
    {
        QKeyEvent event(type, Qt::Key_A, Qt::NoModifier, nativeScanCode, 0, 0, QString(), autoRepeat);
        QCoreApplication::sendEvent(&window, &event);
        return event.isAccepted();
    }
    bool Wheel(QPointF at, QPoint angleDelta)
    {
        QWheelEvent event(at, window.mapToGlobal(at), QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&window, &event);
        return event.isAccepted();
    }

    Sent& sent() { return session.peer.sent; }

    OstrelTest::ManualClock clock;
    QQuickWindow window;
    std::unique_ptr<ScreenSurface> surface;
    RecordingSession session;
    bool hasSession = true;
    bool control = true;
    bool guide = false;
    Qt::MouseButtons held;
    std::unique_ptr<RemoteInput> input;
};

} // namespace

QT_BEGIN_NAMESPACE
// Readable failures: the channel and the text.
inline void PrintTo(const QPair<QString, QString>& message, std::ostream* out)
{
    *out << message.first.toStdString() << ' ' << message.second.toStdString();
}
QT_END_NAMESPACE

TEST_F(InputOverSurface, MergesMovesToTheNewestPositionAndHoldsThemWhileTheMotionChannelIsFull)
{
    int moved = 0;
    QObject::connect(input.get(), &RemoteInput::LocalPointerMoved, input.get(),
        [&](RemoteInput* sender) { moved += sender == input.get(); });
    Move(At(0.125, 0.125));
    ASSERT_EQ(sent(), Sent({ Motion(InputProtocol::MoveMessage(0.125, 0.125, Screen)) }));
    EXPECT_EQ(input->LastLocalMove(), clock.Now());

    // Ten moves within the interval: the timer sends the last one.
    for (int k = 1; k <= 10; ++k) {
        Move(At(0.0625 * k, 0.5));
        if (k % 2 == 0)
            clock.Advance(1ms);
    }
    EXPECT_EQ(moved, 11);
    EXPECT_EQ(sent().size(), 1);
    clock.Advance(3ms);
    ASSERT_EQ(sent().size(), 2);
    EXPECT_EQ(sent().last(), Motion(InputProtocol::MoveMessage(0.625, 0.5, Screen)));
    EXPECT_EQ(clock.RunningTimers(), 0);

    // Bytes still queued on the motion channel: nothing leaves, however long.
    session.peer.motionBuffered = 1;
    clock.Advance(20ms);
    Move(At(0.25, 0.25));
    Move(At(0.75, 0.75));
    clock.Advance(40ms);
    EXPECT_EQ(sent().size(), 2);
    session.peer.motionBuffered = 0;
    clock.Advance(8ms);
    ASSERT_EQ(sent().size(), 3);
    EXPECT_EQ(sent().last(), Motion(InputProtocol::MoveMessage(0.75, 0.75, Screen)));

    // Held back partway through the interval, whole or part milliseconds in:
    // it goes when the interval since the last move is over, not a whole
    // interval after it came.
    const struct {
        std::chrono::microseconds after;
        double x, y;
    } heldBack[] = { { 3ms, 0.375, 0.375 }, { 2500us, 0.25, 0.125 } };
    for (const auto& held : heldBack) {
        const auto before = sent().size();
        clock.Advance(held.after);
        Move(At(held.x, held.y));
        clock.Advance(RemoteInput::MoveInterval - held.after - 1us);
        EXPECT_EQ(sent().size(), before) << held.after.count();
        clock.Advance(1us);
        ASSERT_EQ(sent().size(), before + 1) << held.after.count();
        EXPECT_EQ(sent().last(), Motion(InputProtocol::MoveMessage(held.x, held.y, Screen)));
    }
    // Held back by the channel after that first try: tried again every interval.
    session.peer.motionBuffered = 1;
    clock.Advance(2ms);
    Move(At(0.125, 0.375));
    clock.Advance(6ms);
    session.peer.motionBuffered = 0;
    clock.Advance(7ms);
    EXPECT_EQ(sent().size(), 5);
    clock.Advance(1ms);
    ASSERT_EQ(sent().size(), 6);
    EXPECT_EQ(sent().last(), Motion(InputProtocol::MoveMessage(0.125, 0.375, Screen)));

    // A failed send keeps the position for the next tick.
    clock.Advance(20ms);
    session.peer.failing = true;
    Move(At(0.5, 0.5));
    clock.Advance(8ms);
    session.peer.failing = false;
    clock.Advance(8ms);
    EXPECT_EQ(sent().last(), Motion(InputProtocol::MoveMessage(0.5, 0.5, Screen)));
    EXPECT_EQ(clock.RunningTimers(), 0);
}

TEST_F(InputOverSurface, SendsButtonsOnlyInsideThePictureAndClampsWhileTheButtonIsHeld)
{
    // Over the black bar above the picture: nothing, held or not.
    Move(QPointF(550, 100));
    Press(QPointF(550, 100));
    Release(QPointF(550, 100));
    EXPECT_EQ(sent(), Sent());

    // The fourth and fifth buttons go nowhere.
    Press(At(0.5, 0.5), Qt::BackButton);
    Release(At(0.5, 0.5), Qt::BackButton);
    Press(At(0.5, 0.5), Qt::ForwardButton);
    Release(At(0.5, 0.5), Qt::ForwardButton);
    EXPECT_EQ(sent(), Sent());

    // Held inside, dragged over the bar: clamped to the picture's top edge.
    clock.Advance(100ms);
    Press(At(0.5, 0.5), Qt::RightButton);
    EXPECT_TRUE(surface->hasActiveFocus());
    Move(QPointF(300, 100));
    Release(QPointF(300, 100), Qt::RightButton);
    EXPECT_EQ(sent(), Sent({
                          Reliable(InputProtocol::MoveMessage(0.5, 0.5, Screen)),
                          Reliable(InputProtocol::ButtonMessage(2, true)),
                          Motion(InputProtocol::MoveMessage(0.25, 0, Screen)),
                          Reliable(InputProtocol::MoveMessage(0.25, 0, Screen)),
                          Reliable(InputProtocol::ButtonMessage(2, false)),
                      }));
}

TEST_F(InputOverSurface, LeavesWhatALayerAboveAcceptedToIt)
{
    AcceptingLayer layer;
    layer.setParentItem(surface.get());
    layer.setSize(surface->size());
    layer.setAcceptedMouseButtons(Qt::LeftButton);
    Press(At(0.5, 0.5));
    Release(At(0.5, 0.5));
    EXPECT_EQ(sent(), Sent());
    // The button it does not take reaches the surface.
    Press(At(0.5, 0.5), Qt::MiddleButton);
    EXPECT_EQ(sent().last(), Reliable(InputProtocol::ButtonMessage(1, true)));
}

TEST_F(InputOverSurface, ReleasesAButtonThatWentDownEvenAfterControlWasWithdrawn)
{
    Press(At(0.5, 0.5));
    control = false;
    Release(At(0.75, 0.5));
    EXPECT_EQ(sent().mid(2), Sent({ Reliable(InputProtocol::MoveMessage(0.75, 0.5, Screen)),
                                 Reliable(InputProtocol::ButtonMessage(0, false)) }));
    // Without control a press sends nothing, and its release nothing.
    sent().clear();
    Press(At(0.5, 0.5));
    control = true;
    Release(At(0.5, 0.5));
    EXPECT_EQ(sent(), Sent());
}

TEST_F(InputOverSurface, SendsKeysByPhysicalPositionOnceReleasedAndOnlyAfterAPress)
{
    surface->forceActiveFocus();
    ASSERT_TRUE(surface->hasActiveFocus());
    // Held A: the repeats go again, X11's repeat releases are swallowed.
    EXPECT_TRUE(Key(QEvent::KeyPress, Native(KEY_A)));
    EXPECT_TRUE(Key(QEvent::KeyRelease, Native(KEY_A), true));
    EXPECT_TRUE(Key(QEvent::KeyPress, Native(KEY_A), true));
    EXPECT_TRUE(Key(QEvent::KeyPress, Native(KEY_A), true));
    EXPECT_TRUE(Key(QEvent::KeyRelease, Native(KEY_A)));
    const QString down = InputProtocol::KeyMessage(QStringLiteral("KeyA"), true);
    EXPECT_EQ(sent(), Sent({ Reliable(down), Reliable(down), Reliable(down),
                          Reliable(InputProtocol::KeyMessage(QStringLiteral("KeyA"), false)) }));

    // Pressed without control, released with it: nothing, left to others.
    sent().clear();
    control = false;
    EXPECT_FALSE(Key(QEvent::KeyPress, Native(KEY_KP5)));
    control = true;
    EXPECT_FALSE(Key(QEvent::KeyRelease, Native(KEY_KP5)));
    // No physical identity (the offscreen platform's 0) or a key we do not know.
    EXPECT_FALSE(Key(QEvent::KeyPress, 0));
    EXPECT_FALSE(Key(QEvent::KeyPress, Native(KEY_BRIGHTNESSUP)));
    // No session.
    hasSession = false;
    EXPECT_FALSE(Key(QEvent::KeyPress, Native(KEY_B)));
    hasSession = true;
    // A hidden surface takes no key down.
    surface->setVisible(false);
    EXPECT_FALSE(Key(QEvent::KeyPress, Native(KEY_B)));
    EXPECT_EQ(sent(), Sent());
}

TEST_F(InputOverSurface, ReleasesKeysThenButtonsWhenTheFocusGoes)
{
    QQuickItem elsewhere(window.contentItem());
    surface->forceActiveFocus();
    ASSERT_TRUE(Key(QEvent::KeyPress, Native(KEY_LEFTCTRL)));
    Press(At(0.25, 0.75));
    sent().clear();

    elsewhere.forceActiveFocus();
    EXPECT_EQ(sent(), Sent({ Reliable(InputProtocol::KeyMessage(QStringLiteral("ControlLeft"), false)),
                          Reliable(InputProtocol::MoveMessage(0.25, 0.75, Screen)),
                          Reliable(InputProtocol::ButtonMessage(0, false)) }));
    // Both sets are empty: the late releases send nothing, a second release neither.
    sent().clear();
    Release(At(0.25, 0.75));
    input->ReleaseAll();
    EXPECT_EQ(sent(), Sent());

    // Without a session the sets empty all the same.
    surface->forceActiveFocus();
    ASSERT_TRUE(Key(QEvent::KeyPress, Native(KEY_LEFTSHIFT)));
    sent().clear();
    hasSession = false;
    input->ReleaseAll();
    hasSession = true;
    input->ReleaseAll();
    EXPECT_EQ(sent(), Sent());
}

TEST_F(InputOverSurface, GuidesWithTheLeftButtonAndHidesTheGuideOnceOnLeaving)
{
    control = false;
    guide = true;
    Press(At(0.5, 0.5), Qt::RightButton);
    Release(At(0.5, 0.5), Qt::RightButton);
    EXPECT_EQ(sent(), Sent());
    Press(At(0.5, 0.5));
    Release(At(0.5, 0.5));
    EXPECT_EQ(sent(), Sent({ Reliable(GuideProtocol::Positioned(u"guide-click", Screen, 0.5, 0.5)) }));

    // Out of the surface: one hide; back over the bar and out again nothing.
    Move(QPointF(5, 5));
    Move(QPointF(550, 100));
    Move(QPointF(5, 5));
    EXPECT_EQ(sent().mid(1), Sent({ Reliable(GuideProtocol::HideMessage()) }));

    // Positions: one every 30 ms, the newest; the leave drops a waiting one.
    clock.Advance(100ms);
    sent().clear();
    Move(At(0.25, 0.25));
    Move(At(0.375, 0.25));
    clock.Advance(29ms);
    EXPECT_EQ(sent(), Sent({ Motion(GuideProtocol::Positioned(u"guide", Screen, 0.25, 0.25)) }));
    clock.Advance(1ms);
    EXPECT_EQ(sent().last(), Motion(GuideProtocol::Positioned(u"guide", Screen, 0.375, 0.25)));
    Move(At(0.5, 0.25));
    Move(QPointF(5, 5));
    clock.Advance(100ms);
    EXPECT_EQ(sent().size(), 3);
    EXPECT_EQ(sent().last(), Reliable(GuideProtocol::HideMessage()));
    EXPECT_EQ(clock.RunningTimers(), 0);
}

TEST_F(InputOverSurface, SendsTheWheelsAngleOverThePictureOnly)
{
    EXPECT_TRUE(Wheel(At(0.5, 0.5), QPoint(0, 120)));
    EXPECT_TRUE(Wheel(At(0.5, 0.5), QPoint(0, -15)));
    EXPECT_TRUE(Wheel(At(0.5, 0.5), QPoint(0, 15)));
    EXPECT_EQ(sent(), Sent({ Reliable(InputProtocol::WheelMessage(120)), Reliable(InputProtocol::WheelMessage(-15)),
                          Reliable(InputProtocol::WheelMessage(15)) }));
    EXPECT_TRUE(sent().first().second.contains(QStringLiteral("\"d\":120")));
    sent().clear();
    EXPECT_FALSE(Wheel(QPointF(550, 100), QPoint(0, 120)));
    control = false;
    EXPECT_FALSE(Wheel(At(0.5, 0.5), QPoint(0, 120)));
    EXPECT_EQ(sent(), Sent());
    // Taken without a peer too.
    control = true;
    session.hasPeer = false;
    EXPECT_TRUE(Wheel(At(0.5, 0.5), QPoint(0, 120)));
}

TEST_F(InputOverSurface, TypesTextsOfOneTo2000UnitsWithControl)
{
    const QString longest(InputProtocol::MaxTextLength, QChar(u'é'));
    EXPECT_TRUE(input->SendText(longest));
    EXPECT_EQ(sent(), Sent({ Reliable(InputProtocol::TextMessage(longest)) }));
    sent().clear();
    EXPECT_FALSE(input->SendText(longest + u'x'));
    EXPECT_FALSE(input->SendText(QString()));
    control = false;
    EXPECT_FALSE(input->SendText(QStringLiteral("abc")));
    control = true;
    hasSession = false;
    EXPECT_FALSE(input->SendText(QStringLiteral("abc")));
    EXPECT_EQ(sent(), Sent());
    // A session without a peer still says the text went.
    hasSession = true;
    session.hasPeer = false;
    EXPECT_TRUE(input->SendText(QStringLiteral("abc")));
}

TEST_F(InputOverSurface, SendsACombinationDownInOrderAndUpInReverseWithoutTouchingThePressedKeys)
{
    control = false;
    input->SendCombo({ QStringLiteral("ControlLeft"), QStringLiteral("ShiftLeft"), QStringLiteral("Escape") });
    const auto key = [](const char* code, bool down) {
        return Reliable(InputProtocol::KeyMessage(QString::fromLatin1(code), down));
    };
    EXPECT_EQ(sent(), Sent({ key("ControlLeft", true), key("ShiftLeft", true), key("Escape", true),
                          key("Escape", false), key("ShiftLeft", false), key("ControlLeft", false) }));
    sent().clear();
    input->ReleaseAll();
    hasSession = false;
    input->SendCombo({ QStringLiteral("MetaLeft"), QStringLiteral("KeyD") });
    EXPECT_EQ(sent(), Sent());
}

TEST_F(InputOverSurface, DropsInputWithoutASessionOrAPicture)
{
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { input->Attach(nullptr); }), QStringLiteral("surface"));
    hasSession = false;
    Move(At(0.5, 0.5));
    Press(At(0.5, 0.5));
    Release(At(0.5, 0.5));
    hasSession = true;
    session.hasPeer = false;
    Move(At(0.25, 0.5));
    clock.Advance(50ms);
    // A pending move waits for a peer, on the timer.
    session.hasPeer = true;
    clock.Advance(8ms);
    EXPECT_EQ(sent(), Sent({ Motion(InputProtocol::MoveMessage(0.25, 0.5, Screen)) }));

    ScreenSurface blank(0, window.contentItem());
    blank.setSize(QSizeF(40, 40));
    input->Attach(&blank);
    sent().clear();
    Move(QPointF(10, 10));
    Press(QPointF(10, 10));
    Release(QPointF(10, 10));
    EXPECT_EQ(sent(), Sent());
}

TEST_F(InputOverSurface, MergesMovesOnTheRealClock)
{
    Make(&Ostrel::TimeSource::System());
    const auto started = std::chrono::steady_clock::now();
    for (int k = 1; k <= 10; ++k)
        Move(At(0.0625 * k, 0.5));
    const auto movesTook = std::chrono::steady_clock::now() - started;
    const auto last = Motion(InputProtocol::MoveMessage(0.625, 0.5, Screen));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !sent().isEmpty() && sent().last() == last; }, 10s));
    // However slowly the moves came, never two within the interval.
    const auto& times = session.peer.times;
    for (std::size_t k = 1; k < times.size(); ++k)
        EXPECT_GE(times[k] - times[k - 1], RemoteInput::MoveInterval) << k;
    if (movesTook < RemoteInput::MoveInterval) {
        EXPECT_EQ(sent().size(), 2);
    }
}

TEST(PhysicalKeyTable, GivesTheW3CCodesOfThePhysicalKeys)
{
    const struct {
        int kernel;
        const char* code;
    } examples[] = {
        { KEY_A, "KeyA" }, { KEY_KP5, "Numpad5" }, { KEY_1, "Digit1" }, { KEY_LEFTMETA, "MetaLeft" },
        { KEY_KPENTER, "NumpadEnter" }, { KEY_RIGHTCTRL, "ControlRight" }, { KEY_F24, "F24" },
        { KEY_GRAVE, "Backquote" }, { KEY_102ND, "IntlBackslash" }, { KEY_SYSRQ, "PrintScreen" },
        { KEY_COMPOSE, "ContextMenu" }, { KEY_UP, "ArrowUp" },
    };
    for (const auto& e : examples)
        EXPECT_EQ(PhysicalKeys::ToW3CCode(Native(e.kernel)), QString::fromLatin1(e.code)) << e.code;
    EXPECT_FALSE(PhysicalKeys::ToW3CCode(0));
    // Below the keycodes' offset of 8.
    EXPECT_FALSE(PhysicalKeys::ToW3CCode(KEY_ESC));

    QSet<QString> codes;
    QSet<quint32> scanCodes;
    for (const auto& entry : PhysicalKeys::Table()) {
        EXPECT_FALSE(codes.contains(entry.Code)) << qPrintable(entry.Code);
        EXPECT_FALSE(scanCodes.contains(entry.NativeScanCode)) << qPrintable(entry.Code);
        codes.insert(entry.Code);
        scanCodes.insert(entry.NativeScanCode);
        EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { InputProtocol::KeyMessage(entry.Code, true); }),
            QStringLiteral("<no error>"))
            << qPrintable(entry.Code);
        EXPECT_EQ(PhysicalKeys::ToW3CCode(entry.NativeScanCode), entry.Code);
    }
    // Letters, digits, F1 to F24 and the keypad's digits at least.
    EXPECT_GE(codes.size(), 26 + 10 + 24 + 10);
}
