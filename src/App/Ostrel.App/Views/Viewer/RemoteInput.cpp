/*
 * Filters the events of attached surfaces and turns them into messages for the current session.
 * Positions wait in a pending slot that a newer one overwrites, and FlushMove or FlushGuide sends
 * them through SendMotion, at once or from a timer. Buttons, keys, wheel and text go out without
 * waiting. With control the input drives the remote computer; without it, and with guide mode
 * wanted, the pointer only guides. Presses are remembered so that ReleaseAll can undo them when
 * the focus goes.
 */
#include "RemoteInput.h"

#include "PhysicalKeys.h"
#include "ScreenSurface.h"

#include "common/Errors.h"
#include "contracts/Screen/InputProtocol.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QWheelEvent>

#include <algorithm>
#include <limits>

namespace Ostrel::App::Views {

using Contracts::Screen::GuideProtocol;
using Contracts::Screen::InputProtocol;
using Core::Realtime::IInputSession;

// control must hold a callable, since calling an empty std::function throws; session may be empty
// and then counts as no session.
RemoteInput::RemoteInput(SessionAccessor session, Predicate control, Predicate guide, const TimeSource& time,
    QObject* parent)
    : QObject(parent)
    , m_session(std::move(session))
    , m_control(std::move(control))
    , m_guide(guide ? std::move(guide) : Predicate([] { return false; }))
    , m_time(&time)
    , m_moveTimer(time.CreateUiTimer())
    , m_guideTimer(time.CreateUiTimer())
{
    // Ticks pass true so that SendMotion sets the timer again when the try fails.
    connect(m_moveTimer.get(), &IUiTimer::Tick, this, [this] { FlushMove(true); });
    connect(m_guideTimer.get(), &IUiTimer::Tick, this, [this] { FlushGuide(true); });
}

RemoteInput::~RemoteInput() = default;

void RemoteInput::Attach(ScreenSurface* surface)
{
    if (!surface)
        throw ArgumentError(QStringLiteral("surface"));
    // The surface takes pointer input only for this; what a layer above it
    // accepts never reaches it.
    surface->setAcceptedMouseButtons(Qt::AllButtons);
    surface->setAcceptHoverEvents(true);
    surface->installEventFilter(this);
}

bool RemoteInput::eventFilter(QObject* watched, QEvent* event)
{
    auto* surface = qobject_cast<ScreenSurface*>(watched);
    if (!surface)
        return false;
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::MouseMove:
        return OnPointerMoved(surface, static_cast<QSinglePointEvent*>(event));
    case QEvent::MouseButtonPress:
        return OnPointerPressed(surface, static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
        return OnPointerReleased(surface, static_cast<QMouseEvent*>(event));
    case QEvent::Wheel:
        return OnWheel(surface, static_cast<QWheelEvent*>(event));
    case QEvent::HoverLeave:
        // The enter of the next surface may come before the leave of this one, and must not be
        // wiped by it.
        if (m_pointerOver == surface)
            m_pointerOver = nullptr;
        HideGuide();
        return false;
    case QEvent::KeyPress:
        // Presses are dropped while the surface is not shown; releases below have no such test, so
        // a key already down can still be let go.
        if (!surface->isVisible() || !surface->window() || !surface->window()->isVisible())
            return false;
        return OnKey(surface, static_cast<QKeyEvent*>(event), true);
    case QEvent::KeyRelease:
        return OnKey(surface, static_cast<QKeyEvent*>(event), false);
    case QEvent::FocusOut:
        ReleaseAll();
        return false;
    default:
        return false;
    }
}

bool RemoteInput::OnPointerMoved(ScreenSurface* surface, QSinglePointEvent* event)
{
    // Noted and announced before any test of session or control, so local movement counts even
    // when nothing is sent.
    m_lastLocalMove = m_time->Now();
    m_pointerOver = surface;
    emit LocalPointerMoved(this);
    // A plain move reaches the surface only while it holds the pointer.
    const bool captured = event->type() == QEvent::MouseMove && event->pointCount() > 0
        && event->exclusiveGrabber(event->point(0)) == surface;
    if (Guiding(surface)) {
        if (const auto position = surface->Normalize(*event, false)) {
            m_pendingGuide = { true, position->x(), position->y(), surface->ScreenIndex() };
            FlushGuide();
        }
    } else if (Enabled(surface)) {
        if (const auto position = surface->Normalize(*event, captured)) {
            m_pendingMove = { true, position->x(), position->y(), surface->ScreenIndex() };
            // Kept for ReleaseAll, which has no event to take a position from.
            m_lastX = position->x();
            m_lastY = position->y();
            m_lastScreen = surface->ScreenIndex();
            FlushMove();
        }
    }
    // Kept by the surface while it holds the pointer.
    if (captured)
        event->accept();
    return captured;
}

ScreenSurface* RemoteInput::PointerOver() const
{
    return m_pointerOver;
}

void RemoteInput::FlushMove(bool tick)
{
    if (!m_pendingMove.Present) {
        m_moveTimer->Stop();
        return;
    }
    // The slot is emptied only after a send, so a refused position stays for the next try.
    if (SendMotion(tick, m_lastMoveSent, *m_moveTimer, MoveInterval,
            [this] { return InputProtocol::MoveMessage(m_pendingMove.X, m_pendingMove.Y, m_pendingMove.Screen); }))
        m_pendingMove = {};
}

void RemoteInput::FlushGuide(bool tick)
{
    if (!m_pendingGuide.Present) {
        m_guideTimer->Stop();
        return;
    }
    if (SendMotion(tick, m_lastGuideSent, *m_guideTimer, GuideInterval, [this] {
            return GuideProtocol::Positioned(u"guide", m_pendingGuide.Screen, m_pendingGuide.X, m_pendingGuide.Y);
        })) {
        m_pendingGuide = {};
        m_guideShown = true;
    }
}

bool RemoteInput::SendMotion(bool tick, TimePoint& lastSent, IUiTimer& timer, std::chrono::milliseconds interval,
    const std::function<QString()>& message)
{
    IInputSession* session = Session();
    if (!session) {
        timer.Stop();
        return false;
    }
    Transport::IScreenPeer* peer = session->Peer();
    const auto since = m_time->Now() - lastSent;
    // Nothing is sent while the channel still holds bytes, so old positions do not queue up behind
    // a slow link. Send stands last, so the message is built only when the other tests pass.
    if (since >= interval && peer && peer->MotionBuffered() <= 0 && peer->Send(peer->InputMotionChannel(), message())) {
        lastSent = m_time->Now();
        timer.Stop();
        return true;
    }
    // Held back by the interval, it goes when the interval since the last one
    // is over, not a whole interval after it came; held back by the channel or
    // the peer, it is tried again every interval.
    const std::chrono::microseconds wait
        = since < interval ? std::chrono::ceil<std::chrono::microseconds>(interval - since) : interval;
    // With an 8 ms interval and 3 ms gone, the wait is 5 ms. A new move leaves a running timer
    // alone; restarting it would push the retry back with each move while the channel is full.
    if (tick || !timer.IsRunning())
        timer.Start(wait);
    return false;
}

// Numbers as in the W3C MouseEvent.button; -1 marks a button that is not passed on.
int RemoteInput::ButtonOf(const QMouseEvent* event)
{
    switch (event->button()) {
    case Qt::LeftButton:
        return 0;
    case Qt::MiddleButton:
        return 1;
    case Qt::RightButton:
        return 2;
    default:
        return -1;
    }
}

bool RemoteInput::OnPointerPressed(ScreenSurface* surface, QMouseEvent* event)
{
    // Focus is taken before any test, so keys go to the surface last clicked, whatever the click
    // itself does.
    surface->forceActiveFocus(Qt::MouseFocusReason);
    const int button = ButtonOf(event);
    if (Guiding(surface)) {
        if (button != 0)
            return false;
        const auto position = surface->Normalize(*event, false);
        if (!position)
            return false;
        m_pendingGuide = {};
        m_guideShown = true;
        SendReliable(GuideProtocol::Positioned(u"guide-click", surface->ScreenIndex(), position->x(), position->y()));
        // Not kept: the guide pointer holds no button.
        return false;
    }
    if (!Enabled(surface) || button < 0)
        return false;
    const auto position = surface->Normalize(*event, false);
    if (!position)
        return false;
    // The press carries its own position; a move still waiting would go out after it and draw the
    // pointer back to an older place.
    m_pendingMove = {};
    m_lastX = position->x();
    m_lastY = position->y();
    m_lastScreen = surface->ScreenIndex();
    if (IInputSession* session = Session())
        session->SendButton(m_lastScreen, m_lastX, m_lastY, button, true);
    m_pressedButtons.insert(button);
    // Accepted, so that the surface holds the pointer until the release.
    event->accept();
    return true;
}

bool RemoteInput::OnPointerReleased(ScreenSurface* surface, QMouseEvent* event)
{
    const int button = ButtonOf(event);
    // Needs no control, only an earlier press: a button pressed under control is released even if
    // control has ended since.
    if (button < 0 || m_pressedButtons.erase(button) == 0)
        return false;
    IInputSession* session = Session();
    if (!session)
        return false;
    const auto position = surface->Normalize(*event, true);
    if (!position)
        return false;
    m_lastX = position->x();
    m_lastY = position->y();
    m_lastScreen = surface->ScreenIndex();
    session->SendButton(m_lastScreen, m_lastX, m_lastY, button, false);
    event->accept();
    return true;
}

bool RemoteInput::OnWheel(ScreenSurface* surface, QWheelEvent* event)
{
    if (!Enabled(surface) || !surface->Normalize(*event, false))
        return false;
    // Qt's angle delta is already in eighths of a degree: 120 a notch, less
    // for a high-resolution wheel or a touchpad.
    const qint64 delta = event->angleDelta().y();
    const auto d = std::int32_t(std::clamp<qint64>(
        delta, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    SendReliable(InputProtocol::WheelMessage(d));
    event->accept();
    return true;
}

// A press needs control, a release needs a press noted earlier, so a key held when control ends
// can still come up on the other side.
bool RemoteInput::OnKey(ScreenSurface*, QKeyEvent* event, bool down)
{
    const auto code = PhysicalKeys::ToW3CCode(event->nativeScanCode());
    if (!code || !Session())
        return false;
    if (down) {
        if (!m_control())
            return false;
        // Repeated presses of a held key are sent again, while the set keeps one entry.
        m_pressedKeys.insert(*code);
    } else {
        if (!m_pressedKeys.contains(*code))
            return false;
        // X11 repeats a held key as release and press pairs: the key stays
        // down until its real release.
        if (event->isAutoRepeat()) {
            event->accept();
            return true;
        }
        m_pressedKeys.erase(*code);
    }
    SendReliable(InputProtocol::KeyMessage(*code, down));
    event->accept();
    return true;
}

void RemoteInput::ReleaseAll()
{
    if (IInputSession* session = Session()) {
        for (const QString& code : m_pressedKeys)
            SendReliable(InputProtocol::KeyMessage(code, false));
        for (int button : m_pressedButtons)
            session->SendButton(m_lastScreen, m_lastX, m_lastY, button, false);
    }
    // A real release that arrives later finds its entry gone and is not sent a second time.
    m_pressedKeys.clear();
    m_pressedButtons.clear();
}

void RemoteInput::HideGuide()
{
    m_pendingGuide = {};
    m_guideTimer->Stop();
    // Nothing was shown, so there is nothing to hide; leaving several times in a row asks for one
    // hide at most.
    if (!m_guideShown)
        return;
    m_guideShown = false;
    if (IInputSession* session = Session())
        session->HideGuide();
}

// For ControlLeft, AltLeft, Delete it sends those three down, then Delete, AltLeft, ControlLeft
// up. The codes do not enter m_pressedKeys, as none stays down.
void RemoteInput::SendCombo(const QStringList& codes)
{
    if (!Session())
        return;
    for (const QString& code : codes)
        SendReliable(InputProtocol::KeyMessage(code, true));
    for (auto code = codes.crbegin(); code != codes.crend(); ++code)
        SendReliable(InputProtocol::KeyMessage(*code, false));
}

bool RemoteInput::SendText(const QString& text)
{
    if (!m_control() || !Session() || text.isEmpty() || text.size() > InputProtocol::MaxTextLength)
        return false;
    SendReliable(InputProtocol::TextMessage(text));
    return true;
}

bool RemoteInput::Enabled(const ScreenSurface* surface) const
{
    return m_control() && Session() && surface->Bitmap();
}

// Excludes Enabled, as the two want opposite answers from m_control; both need a session and a
// picture.
bool RemoteInput::Guiding(const ScreenSurface* surface) const
{
    return !m_control() && m_guide() && Session() && surface->Bitmap();
}

// Asked for on each use and not stored, as the session can come and go.
IInputSession* RemoteInput::Session() const
{
    return m_session ? m_session() : nullptr;
}

bool RemoteInput::SendReliable(const QString& text) const
{
    IInputSession* session = Session();
    Transport::IScreenPeer* peer = session ? session->Peer() : nullptr;
    return peer && peer->Send(peer->InputReliableChannel(), text);
}

} // namespace Ostrel::App::Views
