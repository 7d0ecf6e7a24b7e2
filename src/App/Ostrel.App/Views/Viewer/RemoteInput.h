#pragma once

#include "App/Ostrel.App.Core/Realtime/IInputSession.h"
#include "common/TimeSource.h"
#include "common/UiTimer.h"

#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <set>

class QKeyEvent;
class QMouseEvent;
class QSinglePointEvent;
class QWheelEvent;

namespace Ostrel::App::Views {

class ScreenSurface;

// The technician's keyboard, pointer and wheel over the screen surfaces of
// one screen session, as the session's input messages: moves merged to the
// newest position on "input-motion" (one each 8 ms at most, none while that
// channel still holds bytes), everything else on "input-reliable"; the guide
// pointer instead while the technician does not control the computer and
// guide mode is wanted. Remembers what it reported pressed, to release it
// all when the input goes elsewhere. UI thread only.
class RemoteInput : public QObject {
    Q_OBJECT

public:
    using SessionAccessor = std::function<Core::Realtime::IInputSession*()>;
    using Predicate = std::function<bool()>;
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr std::chrono::milliseconds MoveInterval { 8 };
    static constexpr std::chrono::milliseconds GuideInterval { 30 };

    // The session accessor answers null while there is no session; an empty
    // guide predicate is one that is always false. The clock outlives this.
    RemoteInput(SessionAccessor session, Predicate control, Predicate guide = {},
        const TimeSource& time = TimeSource::System(), QObject* parent = nullptr);
    ~RemoteInput() override;

    // Takes the surface's input that nothing above it accepted, for the
    // surface's life. A null surface is an argument error naming "surface".
    void Attach(ScreenSurface* surface);

    void HideGuide();
    // Keys, then buttons, reported up; both sets emptied even without a session.
    void ReleaseAll();
    // Each code down in order, then up in reverse order.
    void SendCombo(const QStringList& codes);
    // False, sending nothing, without control, without a session, or for an
    // empty text or one of more than 2000 UTF-16 units.
    bool SendText(const QString& text);

    // When the local pointer last moved over a surface (zero before).
    TimePoint LastLocalMove() const { return m_lastLocalMove; }
    // The surface the local pointer is over, or null.
    ScreenSurface* PointerOver() const;

signals:
    void LocalPointerMoved(Ostrel::App::Views::RemoteInput* sender);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Pending {
        bool Present = false;
        double X = 0;
        double Y = 0;
        int Screen = 0;
    };

    bool OnPointerMoved(ScreenSurface* surface, QSinglePointEvent* event);
    bool OnPointerPressed(ScreenSurface* surface, QMouseEvent* event);
    bool OnPointerReleased(ScreenSurface* surface, QMouseEvent* event);
    bool OnWheel(ScreenSurface* surface, QWheelEvent* event);
    bool OnKey(ScreenSurface* surface, QKeyEvent* event, bool down);
    // tick: called by the timer, which then runs again for the next try.
    void FlushMove(bool tick = false);
    void FlushGuide(bool tick = false);
    // Sends a merged position on the motion channel, or waits on the timer;
    // true when sent.
    bool SendMotion(bool tick, TimePoint& lastSent, IUiTimer& timer, std::chrono::milliseconds interval,
        const std::function<QString()>& message);
    bool Enabled(const ScreenSurface* surface) const;
    bool Guiding(const ScreenSurface* surface) const;
    static int ButtonOf(const QMouseEvent* event);

    Core::Realtime::IInputSession* Session() const;
    bool SendReliable(const QString& text) const;

    const SessionAccessor m_session;
    const Predicate m_control;
    const Predicate m_guide;
    const TimeSource* const m_time;
    const std::unique_ptr<IUiTimer> m_moveTimer;
    const std::unique_ptr<IUiTimer> m_guideTimer;

    std::set<int> m_pressedButtons;
    std::set<QString> m_pressedKeys;
    TimePoint m_lastMoveSent {};
    TimePoint m_lastGuideSent {};
    TimePoint m_lastLocalMove {};
    QPointer<ScreenSurface> m_pointerOver;
    bool m_guideShown = false;
    Pending m_pendingGuide;
    Pending m_pendingMove;
    double m_lastX = 0;
    double m_lastY = 0;
    int m_lastScreen = 0;
};

} // namespace Ostrel::App::Views
